/*
 * Checks two ways of putting values into text: String::sprintf, which takes values from an array
 * in order for its % conversions, and String::format, which fills placeholders by position or by
 * key. They fail differently, and the tests follow that. sprintf sets a flag and returns the
 * message in place of the text, so one table holds good and bad input; format leaves the
 * placeholder standing and reports an error, so its suite captures reports.
 */
#include "core/variant_internal.h"
#include "tests/core/captured_errors.h"

#include <gtest/gtest.h>

namespace {

// Copies the bytes while the temporary UTF-8 buffer is still alive; returning the raw pointer
// would leave it dangling.
std::string str(const String &s) {
	return std::string(s.utf8().get_data());
}

Array args(std::initializer_list<Variant> p_values) {
	Array a;
	for (const Variant &v : p_values) {
		a.push_back(v);
	}
	return a;
}

TEST(StringSprintf, Conversions) {
	struct Case {
		const char *format;
		Array values;
		bool error;
		// The formatted text, or the error message in rows where error is true.
		const char *result;
	} cases[] = {
		{ "x=%d", args({ 5 }), false, "x=5" },
		{ "%05d", args({ -42 }), false, "-00042" },
		{ "%5d", args({ -42 }), false, "   -42" },
		{ "%-5d|", args({ 7 }), false, "7    |" },
		{ "%+d", args({ 3 }), false, "+3" },
		{ "%d", args({ 3.9 }), false, "3" },
		{ "%d", args({ INT64_MIN }), false, "-9223372036854775808" },
		{ "%x %X %o", args({ 255, 255, 8 }), false, "ff FF 10" },
		{ "%.2f", args({ 3.14159 }), false, "3.14" },
		{ "%f", args({ 2 }), false, "2.000000" },
		{ "%+.1f", args({ 2.26 }), false, "+2.3" },
		{ "%8.3f|", args({ -1.5 }), false, "  -1.500|" },
		{ "%-6.1f|", args({ 1 }), false, "1.0   |" },
		{ "%s and %s", args({ "a", Vector2(1, 2) }), false, "a and (1, 2)" },
		{ "%5s|%-5s|", args({ "ab", "cd" }), false, "   ab|cd   |" },
		{ "%c%c", args({ 65, "z" }), false, "Az" },
		{ "%*d", args({ 4, 7 }), false, "   7" },
		{ "%.*f", args({ 1, 2.26 }), false, "2.3" },
		{ "100%%", Array(), false, "100%" },
		{ "%d", args({ "x" }), true, "a number is required" },
		{ "%d %d", args({ 1 }), true, "not enough arguments for format string" },
		{ "%d", args({ 1, 2 }), true, "not all arguments converted during string formatting" },
		{ "%c", args({ -1 }), true, "unsigned byte integer is lower than maximum" },
		{ "%c", args({ 256 }), true, "unsigned byte integer is greater than maximum" },
		{ "%c", args({ "ab" }), true, "%c requires number or single-character string" },
		{ "%*d", args({ "w", 1 }), true, "* wants number" },
		{ "%1.2.3f", args({ 1.0 }), true, "too many decimal points in format" },
		{ "%q", args({ 1 }), true, "unsupported format character" },
		{ "abc%", Array(), true, "incomplete format" },
		// Absurd fields are refused rather than padded to for minutes.
		{ "%99999999999999d", args({ 1 }), true, "format width or precision too large" },
		{ "%.99999999999999f", args({ 1 }), true, "format width or precision too large" },
		{ "%*d", args({ 1e12, 1 }), true, "format width or precision too large" },
	};
	for (const Case &c : cases) {
		bool error = false;
		// A * takes its number from the same array, ahead of the value: "%*d" with 4 and 7 uses 4
		// as the width and gives "   7". For %d the sign comes on top of the width, so "%5d" with
		// -42 pads 42 to five places and yields six characters. For %f the sign counts: "%8.3f"
		// with -1.5 yields exactly eight.
		String out = String(c.format).sprintf(c.values, &error);
		EXPECT_EQ(error, c.error) << c.format;
		if (c.result) {
			EXPECT_EQ(str(out), c.result) << c.format;
		}
	}
}

class StringFormat : public CapturedErrors {};

TEST_F(StringFormat, Placeholders) {
	// A pattern without an underscore has no room for an index, so the values fill its occurrences
	// from left to right.
	EXPECT_EQ(str(String("{}{}").format(args({ "a", "b" }), "{}")), "ab");
	EXPECT_EQ(str(String("{0}-{1}").format(args({ "a", "b" }))), "a-b");
	// Index 0 looks for {0}, so a literal {_} in the text matches nothing and stays.
	EXPECT_EQ(str(String("{_}").format(args({ "a" }))), "{_}");
	Dictionary d;
	d["x"] = 1;
	EXPECT_EQ(str(String("{x}").format(d)), "1");
	// An inner array of two elements is a key and its value, which lets an Array stand in for a
	// Dictionary.
	EXPECT_EQ(str(String("{name} is {age}").format(args({ args({ "name", "Ann" }), args({ "age", 30 }) }))), "Ann is 30");
	// Quotes that enclose a string value are dropped on insertion.
	EXPECT_EQ(str(String("{0}").format(args({ "\"quoted\"" }))), "quoted");
	// The calls so far must be silent, so the two reports counted below belong to the two calls
	// that follow.
	EXPECT_TRUE(take_errors().empty());

	// Three elements do not form a key and value pair, so nothing is replaced and the text comes
	// back as it was.
	EXPECT_EQ(str(String("{0}").format(args({ args({ 1, 2, 3 }) }))), "{0}");
	EXPECT_EQ(str(String("{0}").format(5)), "{0}");
	std::vector<std::string> errs = take_errors();
	ASSERT_EQ(errs.size(), 2u);
	EXPECT_EQ(errs[0], "STRING.format Inner Array size != 2 ");
	EXPECT_EQ(errs[1], "Invalid type: use Array or Dictionary.");
}

} // namespace
