/*
 * Pins the table of global constants: its size, its order, its names and selected values. The
 * fixture registers the table before each test, and the tests then read it by index or look up a
 * name to get its index. Landmark entries guard the order, a separate map guards values whatever
 * their position, and the error codes are compared with the error list itself. Repeated
 * registration and bad indices are covered at the end.
 */
#include "core/global_constants.h"

#include "core/error_list.h"
#include "core/variant.h"

#include "captured_errors.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace {

class GlobalConstantsTest : public CapturedErrors {
protected:
	void SetUp() override {
		CapturedErrors::SetUp();
		// This runs once per test in the same process, so it relies on repeated registration
		// leaving the table at one copy, which RegisteringTwiceKeepsOneTable checks.
		register_global_constants();
	}
};

// A missing name is recorded as a failure and read as 0, so the table is not indexed with -1 and
// the remaining names are still checked.
int value_of(const char *p_name) {
	const int idx = GlobalConstants::find_global_constant(p_name);
	EXPECT_GE(idx, 0) << p_name;
	return idx < 0 ? 0 : GlobalConstants::get_global_constant_value(idx);
}

TEST_F(GlobalConstantsTest, CountAndOrderOfTheTable) {
	ASSERT_EQ(GlobalConstants::get_global_constant_count(), 506);
	// Landmarks of the order: the first entry of each group and its index.
	const struct {
		int index;
		const char *name;
		int value;
	} landmarks[] = {
		{ 0, "MARGIN_LEFT", 0 },
		{ 8, "VERTICAL", 1 },
		{ 9, "HORIZONTAL", 0 },
		{ 16, "SPKEY", 16777216 },
		{ 17, "KEY_ESCAPE", 16777217 },
		{ 59, "KEY_F16", 16777259 },
		{ 60, "KEY_KP_MULTIPLY", 16777345 },
		{ 75, "KEY_SUPER_L", 16777260 },
		{ 83, "KEY_BACK", 16777280 },
		{ 122, "KEY_LAUNCHF", 16777319 },
		{ 123, "KEY_UNKNOWN", 33554431 },
		{ 124, "KEY_SPACE", 32 },
		{ 256, "KEY_SSHARP", 223 },
		{ 257, "KEY_DIVISION", 247 },
		{ 258, "KEY_YDIAERESIS", 255 },
		{ 259, "KEY_CODE_MASK", 33554431 },
		{ 268, "BUTTON_LEFT", 1 },
		{ 282, "JOY_BUTTON_0", 0 },
		{ 351, "MIDI_MESSAGE_NOTE_OFF", 8 },
		{ 358, "OK", 0 },
		{ 406, "ERR_PRINTER_ON_FIRE", 48 },
		{ 407, "PROPERTY_HINT_NONE", 0 },
		{ 413, "PROPERTY_HINT_KEY_ACCEL", 7 },
		{ 428, "PROPERTY_HINT_IMAGE_COMPRESS_LOSSLESS", 22 },
		{ 429, "PROPERTY_USAGE_STORAGE", 1 },
		{ 443, "PROPERTY_USAGE_NOEDITOR", 5 },
		{ 444, "METHOD_FLAG_NORMAL", 1 },
		{ 451, "METHOD_FLAGS_DEFAULT", 1 },
		{ 452, "TYPE_NIL", 0 },
		{ 472, "TYPE_RAW_ARRAY", 20 },
		{ 478, "TYPE_COLOR_ARRAY", 26 },
		{ 479, "TYPE_MAX", 27 },
		{ 480, "OP_EQUAL", 0 },
		{ 504, "OP_IN", 24 },
		{ 505, "OP_MAX", 25 },
	};
	// An entry added or removed in the middle shifts every later index, so the first landmark that
	// fails shows roughly where the table changed.
	for (const auto &l : landmarks) {
		EXPECT_STREQ(GlobalConstants::get_global_constant_name(l.index), l.name) << l.index;
		EXPECT_EQ(GlobalConstants::get_global_constant_value(l.index), l.value) << l.name;
	}
}

TEST_F(GlobalConstantsTest, NamesAreUniqueAndValuesAsPublished) {
	std::set<std::string> names;
	for (int i = 0; i < GlobalConstants::get_global_constant_count(); i++) {
		// insert().second is false when the name is already in the set. Only names have to be
		// unique; KEY_MASK_CTRL and KEY_MASK_CMD share a value below.
		EXPECT_TRUE(names.insert(GlobalConstants::get_global_constant_name(i)).second) << GlobalConstants::get_global_constant_name(i);
	}
	// KEY_MODIFIER_MASK is negative because 0xFF000000 read as a signed 32-bit int is 4278190080 -
	// 4294967296 = -16777216.
	const std::map<std::string, int> values = {
		{ "KEY_F1", 16777244 },
		{ "KEY_F8", 16777251 },
		{ "KEY_KP_0", 16777350 },
		{ "KEY_KP_9", 16777359 },
		{ "KEY_DIRECTION_R", 16777267 },
		{ "KEY_LAUNCH0", 16777304 },
		{ "KEY_A", 65 },
		{ "KEY_Z", 90 },
		{ "KEY_QUOTELEFT", 96 },
		{ "KEY_BRACELEFT", 123 },
		{ "KEY_NOBREAKSPACE", 160 },
		{ "KEY_MODIFIER_MASK", -16777216 },
		{ "KEY_MASK_SHIFT", 33554432 },
		{ "KEY_MASK_CTRL", 268435456 },
		{ "KEY_MASK_CMD", 268435456 },
		{ "KEY_MASK_GROUP_SWITCH", 1073741824 },
		{ "BUTTON_XBUTTON1", 8 },
		{ "BUTTON_MASK_XBUTTON2", 256 },
		{ "JOY_DS_X", 3 },
		{ "JOY_VR_PAD", 14 },
		{ "JOY_OCULUS_AX", 7 },
		{ "JOY_R3", 9 },
		{ "JOY_AXIS_MAX", 10 },
		{ "JOY_VR_ANALOG_GRIP", 4 },
		{ "MIDI_MESSAGE_PITCH_BEND", 14 },
		{ "ERR_PARSE_ERROR", ERR_PARSE_ERROR },
		{ "PROPERTY_USAGE_NO_INSTANCE_STATE", 2048 },
		{ "PROPERTY_USAGE_SCRIPT_VARIABLE", 8192 },
		{ "PROPERTY_USAGE_DEFAULT", 7 },
		{ "PROPERTY_USAGE_DEFAULT_INTL", 71 },
		{ "METHOD_FLAG_FROM_SCRIPT", 64 },
		{ "TYPE_OBJECT", Variant::OBJECT },
		{ "TYPE_RID", 16 },
		{ "OP_STRING_CONCAT", 13 },
	};
	for (const auto &v : values) {
		EXPECT_EQ(value_of(v.first.c_str()), v.second) << v.first;
	}
}

TEST_F(GlobalConstantsTest, ErrorCodesInNumericOrder) {
	// The codes must sit in one unbroken run starting at OK. With OK at index 358, code 48 is
	// found at 406, the index the landmarks give for ERR_PRINTER_ON_FIRE.
	const int first = GlobalConstants::find_global_constant("OK");
	for (int e = 0; e < ERR_MAX; e++) {
		EXPECT_STREQ(GlobalConstants::get_global_constant_name(first + e), error_get_name(e));
		EXPECT_EQ(GlobalConstants::get_global_constant_value(first + e), e);
	}
}

TEST_F(GlobalConstantsTest, RegisteringTwiceKeepsOneTable) {
	register_global_constants();
	EXPECT_EQ(GlobalConstants::get_global_constant_count(), 506);
}

TEST_F(GlobalConstantsTest, IndexOutsideTheTableIsReported) {
	// Valid indices are 0 to 505, so -1 and 506 are the nearest bad ones on either side.
	EXPECT_EQ(GlobalConstants::get_global_constant_name(-1), nullptr);
	EXPECT_EQ(GlobalConstants::get_global_constant_value(506), 0);
	const std::vector<std::string> errors = take_errors();
	ASSERT_EQ(errors.size(), 2u);
	EXPECT_EQ(errors[0], "Index p_idx=-1 out of size (global_constants.size()=506)");
	EXPECT_EQ(GlobalConstants::find_global_constant("NO_SUCH_CONSTANT"), -1);
}

} // namespace
