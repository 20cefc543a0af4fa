#pragma once

// Collects the error reports made while a test runs, so tests can assert the exact
// texts the math types report.

#include "core/error_macros.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct ErrorCapture {
	std::vector<std::string> errors;
	std::vector<std::string> functions;
	ErrorHandlerList handler;

	static void capture(void *p_userdata, const char *p_function, const char *, int, const char *p_error, const char *, ErrorHandlerType) {
		ErrorCapture *self = static_cast<ErrorCapture *>(p_userdata);
		self->errors.push_back(p_error);
		self->functions.push_back(p_function);
	}

	ErrorCapture() {
		handler.errfunc = capture;
		handler.userdata = this;
		add_error_handler(&handler);
		_print_error_enabled = false;
	}
	~ErrorCapture() {
		remove_error_handler(&handler);
		_print_error_enabled = true;
	}
	void clear() {
		errors.clear();
		functions.clear();
	}
};

// Every math test runs with reports captured: a test that expects none checks that
// the list stays empty.
class MathTest : public ::testing::Test {
protected:
	ErrorCapture captured;
};

#define EXPECT_NEAR_V2(m_a, m_b, m_eps)       \
	do {                                      \
		EXPECT_NEAR((m_a).x, (m_b).x, m_eps); \
		EXPECT_NEAR((m_a).y, (m_b).y, m_eps); \
	} while (0)

#define EXPECT_NEAR_V3(m_a, m_b, m_eps)       \
	do {                                      \
		EXPECT_NEAR((m_a).x, (m_b).x, m_eps); \
		EXPECT_NEAR((m_a).y, (m_b).y, m_eps); \
		EXPECT_NEAR((m_a).z, (m_b).z, m_eps); \
	} while (0)
