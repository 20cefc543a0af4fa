// The intern table lives for the whole test process, as it does in the engine.

#include "core/string_name.h"

#include <gtest/gtest.h>

namespace {

class StringNameEnvironment : public ::testing::Environment {
public:
	void SetUp() override {
		if (!StringName::is_configured()) {
			StringName::setup();
		}
	}
};

const ::testing::Environment *const string_name_environment = ::testing::AddGlobalTestEnvironment(new StringNameEnvironment);

} // namespace
