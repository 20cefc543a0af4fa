/*
 * Trips the error macros through small functions and checks both what each function returns and
 * the exact text it reports. The fixture registers a handler that appends every reported message
 * to a vector, so one comparison at the end covers wording and order together. A separate test
 * pins error codes to their numbers and names.
 */
#include "core/error_macros.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Captured {
	std::vector<std::string> errors;
};

void capture(void *p_userdata, const char *, const char *, int, const char *p_error, const char *, ErrorHandlerType) {
	static_cast<Captured *>(p_userdata)->errors.push_back(p_error);
}

class ErrorMacros : public ::testing::Test {
protected:
	Captured captured;
	ErrorHandlerList handler;
	void SetUp() override {
		handler.errfunc = capture;
		handler.userdata = &captured;
		add_error_handler(&handler);
		_print_error_enabled = false;
	}
	void TearDown() override {
		// The handler and its userdata are members of this fixture, so they have to be
		// unregistered before the fixture is destroyed.
		remove_error_handler(&handler);
		_print_error_enabled = true;
	}
};

int fail_cond_v(int x) {
	ERR_FAIL_COND_V(x > 3, ERR_INVALID_PARAMETER);
	return 0;
}

int fail_index_v(int p_index, int p_size) {
	ERR_FAIL_INDEX_V(p_index, p_size, -1);
	return p_index;
}

void *fail_null(void *p_ptr) {
	ERR_FAIL_NULL_V(p_ptr, NULL);
	return p_ptr;
}

int fail_loop() {
	int seen = 0;
	for (int i = 0; i < 4; i++) {
		// Passes 0 and 2 are counted, pass 1 is skipped and pass 3 leaves the loop, so the result
		// is 2.
		ERR_CONTINUE(i == 1);
		ERR_BREAK(i == 3);
		seen++;
	}
	return seen;
}

Error fail_always() {
	ERR_FAIL_V(ERR_BUG);
}

} // namespace

TEST_F(ErrorMacros, ReportTextsAndReturns) {
	EXPECT_EQ(fail_cond_v(5), ERR_INVALID_PARAMETER);
	EXPECT_EQ(fail_cond_v(1), 0);
	EXPECT_EQ(fail_index_v(7, 3), -1);
	EXPECT_EQ(fail_null(nullptr), nullptr);
	EXPECT_EQ(fail_loop(), 2);
	EXPECT_EQ(fail_always(), ERR_BUG);

	std::vector<std::string> expected = {
		"Condition ' x > 3 ' is true. returned: ERR_INVALID_PARAMETER",
		"Index p_index=7 out of size (p_size=3)",
		"Parameter ' p_ptr ' is null.",
		"Condition ' i == 1 ' is true. Continuing..:",
		"Condition ' i == 3 ' is true. Breaking..:",
		"Method/Function Failed, returning: ERR_BUG",
	};
	// The passing fail_cond_v(1) adds no entry, while fail_loop adds two.
	EXPECT_EQ(captured.errors, expected);
}

TEST(ErrorList, NamesFollowTheFixedNumbers) {
	EXPECT_EQ(OK, 0);
	EXPECT_EQ(ERR_FILE_NOT_FOUND, 7);
	EXPECT_EQ(ERR_INVALID_DATA, 30);
	EXPECT_EQ(ERR_PARSE_ERROR, 43);
	EXPECT_EQ(ERR_PRINTER_ON_FIRE, 48);
	EXPECT_STREQ(error_get_name(ERR_CANT_FORK), "ERR_CANT_FORK");
	EXPECT_STREQ(error_get_name(49), "");
}
