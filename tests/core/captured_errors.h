#pragma once

// Test fixture that records every error report (texts only) and keeps them off the
// terminal, so tests can assert the exact messages a failure path produces.

#include "core/error_macros.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class CapturedErrors : public ::testing::Test {
protected:
	std::vector<std::string> errors;

	static void capture(void *p_userdata, const char *, const char *, int, const char *p_error, const char *p_explanation, ErrorHandlerType) {
		std::string text = p_error;
		if (p_explanation && p_explanation[0]) {
			text = text + " | " + p_explanation;
		}
		static_cast<CapturedErrors *>(p_userdata)->errors.push_back(text);
	}

	void SetUp() override {
		handler.errfunc = capture;
		handler.userdata = this;
		add_error_handler(&handler);
		_print_error_enabled = false;
	}
	void TearDown() override {
		remove_error_handler(&handler);
		_print_error_enabled = true;
	}

	// The reports so far, then forgets them.
	std::vector<std::string> take_errors() {
		std::vector<std::string> out;
		out.swap(errors);
		return out;
	}

private:
	ErrorHandlerList handler;
};
