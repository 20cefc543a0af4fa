/*
 * Checks the two ways a String fills in values: sprintf() with C-like directives and format() with
 * named or numbered placeholders. They fail differently: sprintf() returns the error text as its
 * result and sets a flag, while format() reports through the error handler and leaves what it
 * cannot fill in the text. Most checks are table rows that build their values with args() and
 * compare the result as UTF-8.
 */
#include "core/array.h"
#include "core/dictionary.h"
#include "core/math/vector2.h"
#include "core/ustring.h"
#include "core/variant.h"
#include "tests/core/captured_errors.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// Lets a table row mix value types, since each item converts to Variant. Calls nest: an inner
// args() becomes an Array inside the Array, which is how the key and value pairs for format() are
// written.
Array args(std::initializer_list<Variant> p_values) {
	Array a;
	for (const Variant &v : p_values) {
		a.push_back(v);
	}
	return a;
}

std::string str(const String &p_s) {
	return std::string(p_s.utf8().get_data());
}

// When error is true, expected holds the message that sprintf() returns in place of the formatted
// text.
struct FormatCase {
	const char *format;
	Array values;
	const char *expected;
	bool error;
};

TEST(StringSprintf, ConversionsFlagsAndErrors) {
	// Integer widths leave out the sign: "%05d" of -42 pads to five digits and then adds the
	// minus, giving "-00042" where C gives "-0042". Float widths count it: "%8.3f" of -1.5 fills
	// eight places, two spaces and "-1.500".
	const FormatCase cases[] = {
		{ "x=%d", args({ 5 }), "x=5", false },
		{ "%05d", args({ -42 }), "-00042", false },
		{ "%5d", args({ -42 }), "   -42", false },
		{ "%-5d|", args({ 7 }), "7    |", false },
		{ "%-5d|", args({ -7 }), "-7    |", false },
		{ "%+d", args({ 3 }), "+3", false },
		{ "%+05d", args({ 3 }), "+00003", false },
		{ "%d", args({ 3.9 }), "3", false },
		{ "%x", args({ 255 }), "ff", false },
		{ "%X", args({ 255 }), "FF", false },
		{ "%o", args({ 8 }), "10", false },
		{ "%x", args({ -255 }), "-ff", false },
		{ "%4x", args({ 10 }), "   a", false },
		// The most negative integer prints its digits.
		{ "%d", args({ int64_t(INT64_MIN) }), "-9223372036854775808", false },
		{ "%x", args({ int64_t(INT64_MIN) }), "-8000000000000000", false },
		{ "%.2f", args({ 3.14159 }), "3.14", false },
		{ "%f", args({ 1.5 }), "1.500000", false },
		{ "%.0f", args({ 2.5 }), "2", false },
		{ "%8.3f|", args({ -1.5 }), "  -1.500|", false },
		{ "%-8.1f|", args({ 2 }), "2.0     |", false },
		{ "%+.1f", args({ 2 }), "+2.0", false },
		{ "%+.1f", args({ -2 }), "-2.0", false },
		{ "%s and %s", args({ "a", Vector2(1, 2) }), "a and (1, 2)", false },
		{ "%5s|%-5s|", args({ "ab", "cd" }), "   ab|cd   |", false },
		{ "%s", args({ Variant() }), "Null", false },
		{ "%c", args({ 65 }), "A", false },
		{ "%c", args({ "z" }), "z", false },
		{ "%3c", args({ 66 }), "  B", false },
		{ "100%%", args({}), "100%", false },
		{ "%*d", args({ 4, 7 }), "   7", false },
		{ "%.*f", args({ 1, 2.25 }), "2.2", false },
		{ "%-*s|", args({ 3, "a" }), "a  |", false },
		{ "no directives", args({}), "no directives", false },
		// Errors, with their texts as the result.
		{ "%d", args({ "q" }), "a number is required", true },
		{ "%f", args({ Vector2() }), "a number is required", true },
		{ "%d %d", args({ 1 }), "not enough arguments for format string", true },
		{ "%s", args({}), "not enough arguments for format string", true },
		{ "%d", args({ 1, 2 }), "not all arguments converted during string formatting", true },
		{ "plain", args({ 1 }), "not all arguments converted during string formatting", true },
		{ "%1.2.3f", args({ 1 }), "too many decimal points in format", true },
		{ "%*d", args({ "w", 1 }), "* wants number", true },
		{ "%*d", args({}), "not enough arguments for format string", true },
		{ "%c", args({ -1 }), "unsigned byte integer is lower than maximum", true },
		{ "%c", args({ 256 }), "unsigned byte integer is greater than maximum", true },
		{ "%c", args({ "ab" }), "%c requires number or single-character string", true },
		{ "%c", args({ Vector2() }), "%c requires number or single-character string", true },
		{ "%q", args({ 1 }), "unsupported format character", true },
		{ "50%", args({}), "incomplete format", true },
		{ "%-", args({ 1 }), "incomplete format", true },
	};
	for (const FormatCase &c : cases) {
		bool error = false;
		String out = String(c.format).sprintf(c.values, &error);
		EXPECT_EQ(str(out), c.expected) << c.format;
		EXPECT_EQ(error, c.error) << c.format;
	}
}

TEST(StringSprintf, WidthsAreBounded) {
	// Widths and precisions from the format or from '*' are held at 2^20 units, so
	// neither wraps nor asks for gigabytes of padding.
	const int cap = 1 << 20;
	// Starts as true, so the check below shows that sprintf() clears the flag on success.
	bool error = true;
	EXPECT_EQ(String("%99999999999999999999d").sprintf(args({ 1 }), &error).length(), cap);
	EXPECT_FALSE(error);
	// The low 32 bits of 2^40 are all zero, so a width cut to 32 bits would give no padding and a
	// length of 1.
	EXPECT_EQ(String("%*s").sprintf(args({ int64_t(1) << 40, "x" }), &error).length(), cap);
	// The two extra units are the "1" and the decimal point before the capped run of decimals.
	EXPECT_EQ(String("%.*f").sprintf(args({ int64_t(1) << 40, 1 }), &error).length(), cap + 2);
	// A negative '*' width means no padding here, whereas C would align left in three places.
	EXPECT_EQ(String("%*d|").sprintf(args({ -3, 1 }), &error), String("1|"));
}

class StringFormat : public CapturedErrors {};

TEST_F(StringFormat, ArraysDictionariesAndPlaceholders) {
	Dictionary d;
	d["x"] = 1;
	d["y"] = "two";
	// The '_' in placeholder stands for the key, so "$_" with the key "name" looks for "$name".
	// Without a '_', as in "{}", the values fill the occurrences in order. Keys come from a
	// Dictionary, from the first item of inner pairs, or from the Array index.
	struct Case {
		const char *text;
		Variant values;
		const char *placeholder;
		const char *expected;
	} cases[] = {
		{ "{}{}", args({ "a", "b" }), "{}", "ab" },
		{ "{0}-{1}-{0}", args({ "a", "b" }), "{_}", "a-b-a" },
		{ "{_}", args({ "a" }), "{_}", "{_}" },
		{ "{x}", d, "{_}", "1" },
		{ "{x} {y} {z}", d, "{_}", "1 two {z}" },
		{ "$name is $age", args({ args({ "name", "Ann" }), args({ "age", 7 }) }), "$_", "Ann is 7" },
		{ "[0]", args({ Vector2(1, 2) }), "[_]", "(1, 2)" },
		// Quoted texts lose their quotes.
		{ "{0}", args({ "\"q\"" }), "{_}", "q" },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(str(String(c.text).format(c.values, c.placeholder)), c.expected) << c.text;
	}
	// "{z}" had no value and stayed in the text; that is not an error.
	EXPECT_TRUE(take_errors().empty());

	// Inner arrays must be pairs; other values are not value lists.
	EXPECT_EQ(str(String("{a}").format(args({ args({ "a" }), args({ "a", 1 }) }))), "1");
	// The text comes back unchanged. In the call above, the one-item array is skipped and the pair
	// after it still applies.
	EXPECT_EQ(str(String("{0}").format(5)), "{0}");
	std::vector<std::string> errs = take_errors();
	ASSERT_EQ(errs.size(), 2u);
	EXPECT_EQ(errs[0], "STRING.format Inner Array size != 2 ");
	EXPECT_EQ(errs[1], "Invalid type: use Array or Dictionary.");
}

} // namespace
