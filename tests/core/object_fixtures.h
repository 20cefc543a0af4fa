#pragma once

// Shared set-up of the object model tests: the core classes registered once per
// process (the registry cannot be emptied and refilled, class records are
// initialised once), a message queue per test, and the error capture.

#include "core/class_db.h"
#include "core/message_queue.h"
#include "core/register_core_types.h"

#include "captured_errors.h"

#include <string>
#include <vector>

inline void ensure_core_types() {
	static bool registered = (register_core_types(), true);
	(void)registered;
}

class ObjectModelTest : public CapturedErrors {
protected:
	MessageQueue *queue = nullptr;

	void SetUp() override {
		CapturedErrors::SetUp();
		ensure_core_types();
		queue = new MessageQueue();
	}
	void TearDown() override {
		delete queue;
		queue = nullptr;
		CapturedErrors::TearDown();
	}
};

inline std::string utf8(const String &p_text) {
	return std::string(p_text.utf8().get_data());
}
