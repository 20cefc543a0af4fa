/*
 * Pins down the behaviour of String: buffers shared until written, UTF-8 in both directions,
 * conversion between text and numbers, searching, slicing, case mapping and paths. Most tests loop
 * over a table and add the row's text to the failure message, so one bad row does not hide the
 * rest. Errors arrive by two routes: the fixture collects reports in errors, which grows until it
 * is cleared, while UTF-8 decoding prints to stdout, which parse_captured() catches. Several rows
 * record results that differ from what C or the standard library would give.
 */
#include "core/ustring.h"

#include "captured_errors.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Collects every error report instead of printing it.
class StringTest : public CapturedErrors {};

// Takes the length explicitly, so the terminator stays out. An empty String works too, because its
// c_str() is not null.
std::u32string units(const String &p_str) {
	return std::u32string(p_str.c_str(), p_str.length());
}

std::string bytes(const CharString &p_str) {
	return std::string(p_str.get_data(), p_str.length());
}

// Units with the top bit set encode to no bytes, so they vanish from the result and from failure
// messages built with it.
std::string to_std(const String &p_str) {
	return bytes(p_str.utf8());
}

// Runs parse_utf8 on a String holding "keep" and returns what it printed.
std::string parse_captured(String &r_str, const std::string &p_bytes, int p_len, bool &r_error) {
	// The old content lets a caller tell a String left untouched from one that was emptied.
	r_str = "keep";
	testing::internal::CaptureStdout();
	// A p_len of -1 reads up to the first zero byte, which data() guarantees at the end of the
	// std::string.
	r_error = r_str.parse_utf8(p_bytes.data(), p_len);
	// Moves text still buffered by stdio into the capture before it is read back.
	fflush(stdout);
	return testing::internal::GetCapturedStdout();
}

TEST_F(StringTest, EmptyStringHoldsNoBuffer) {
	String a;
	String b = "";
	String c = String(U"");
	EXPECT_EQ(a.ptr(), nullptr);
	EXPECT_EQ(b.ptr(), nullptr);
	EXPECT_EQ(c.ptr(), nullptr);
	EXPECT_EQ(a.length(), 0);
	EXPECT_EQ(a.size(), 0);
	// ptr() is null for empty text, but c_str() still has to give a readable terminator. ASSERT
	// stops the test before the next line would read through a null pointer.
	ASSERT_NE(a.c_str(), nullptr);
	EXPECT_EQ(a.c_str()[0], 0u);
	EXPECT_EQ(a[0], 0u);
	EXPECT_TRUE(a.empty());
	EXPECT_TRUE(a.is_empty());
	EXPECT_TRUE(a == b);
	EXPECT_STREQ(CharString().get_data(), "");
	EXPECT_EQ(a.utf8().size(), 0);
	EXPECT_EQ(a.ascii().size(), 0);
}

TEST_F(StringTest, ConstructionAndTerminator) {
	String s = "héllo"; // 8-bit text: each byte becomes one unit
	// The "é" is two bytes in UTF-8, so five letters make six units; size() also counts the
	// terminator and gives 7.
	EXPECT_EQ(s.length(), 6);
	EXPECT_EQ(s.size(), 7);
	EXPECT_EQ(s[s.length()], 0u);
	EXPECT_EQ(s[1], 0xC3u);

	// Byte 0xE9 must become unit 0xE9. Where char is signed, a plain conversion would extend the
	// sign to 0xFFFFFFE9.
	const char latin1[] = { 'a', (char)0xE9, 0 };
	EXPECT_EQ(units(String(latin1)), U"a\u00e9");
	EXPECT_EQ(units(String(U"x\U0001F600y")), U"x\U0001F600y");
	EXPECT_EQ(units(String(U"abcdef", 3)), U"abc");
	EXPECT_EQ(units(String::chr(U'€')), U"€");
	// A zero unit gives empty text, not a text of length one.
	EXPECT_TRUE(String::chr(0).empty());
	EXPECT_EQ(String("abc").get(1), U'b');
}

TEST_F(StringTest, OutOfRangeIndexReportsAndReadsZero) {
	String s = "abc";
	// size() counts the terminator, so index 3 would still be valid in "abc"; 7 and -1 are not.
	EXPECT_EQ(s[7], 0u);
	EXPECT_EQ(s.get(-1), 0u);
	ASSERT_EQ(errors.size(), 2u);
	EXPECT_EQ(errors[0], "Index p_index=7 out of size (size()=4)");
	EXPECT_EQ(errors[1], "Index p_index=-1 out of size (size()=4)");
}

TEST_F(StringTest, CopiesShareUntilWritten) {
	String a = "shared text";
	String b = a;
	// Equal pointers show that the copy shares the buffer; a write through either String must
	// first give the writer a buffer of its own.
	EXPECT_EQ(a.ptr(), b.ptr());

	b.set(0, 'S');
	EXPECT_NE(a.ptr(), b.ptr());
	EXPECT_EQ(a, "shared text");
	EXPECT_EQ(b, "Shared text");

	String c = a;
	c += "!";
	EXPECT_EQ(a, "shared text");
	EXPECT_EQ(c, "shared text!");

	String d = a;
	// ptrw() has to separate the buffers before it returns, since a later write through the
	// pointer is invisible to the String.
	d.ptrw()[1] = 'H';
	EXPECT_EQ(a, "shared text");
	EXPECT_EQ(d, "sHared text");

	String e = a;
	String upper = e.to_upper();
	EXPECT_EQ(e, "shared text");
	EXPECT_EQ(upper, "SHARED TEXT");

	String moved = std::move(c);
	EXPECT_EQ(moved, "shared text!");
	EXPECT_TRUE(c.empty()); // NOLINT(bugprone-use-after-move): a moved-from String is empty
}

TEST_F(StringTest, Concatenation) {
	String s = "ab";
	// Source and destination are one object here: growing the buffer can move the text being read,
	// and the length to append must be the one from before the growth.
	s += s; // appending a String to itself
	EXPECT_EQ(s, "abab");
	s += U'ü';
	s += "c";
	s += U"€";
	EXPECT_EQ(units(s), U"ababüc€");
	EXPECT_EQ("x" + String("y"), "xy");
	EXPECT_EQ(U'z' + String("y"), "zy");
	EXPECT_EQ(String("a") + U'b', "ab");
	EXPECT_EQ(String() + String(), "");
	String e;
	// Appending nothing to an empty String must not allocate a buffer just for a terminator.
	e += "";
	EXPECT_EQ(e.ptr(), nullptr);
}

TEST_F(StringTest, Equality) {
	EXPECT_TRUE(String("abc") == "abc");
	EXPECT_TRUE("abc" == String("abc"));
	EXPECT_FALSE(String("abc") == "ab");
	EXPECT_FALSE(String("ab") == "abc");
	EXPECT_TRUE(String("abc") == U"abc");
	EXPECT_TRUE(String("abc") != String("abd"));
	EXPECT_TRUE(String() == "");
	// The range ends after three units with no terminator there, so the comparison has to respect
	// its length and not read on to "def".
	EXPECT_TRUE(String("abc") == StrRange(U"abcdef", 3));
}

TEST_F(StringTest, Ordering) {
	struct Case {
		const char32_t *a;
		const char32_t *b;
		bool less;
	};
	// The order is by unit value, without regard to language: "B" (0x42) comes before "a" (0x61),
	// and a text comes before any longer text that starts with it.
	const Case cases[] = {
		{ U"", U"", false },
		{ U"", U"a", true },
		{ U"a", U"", false },
		{ U"ab", U"abc", true },
		{ U"abc", U"ab", false },
		{ U"abc", U"abd", true },
		{ U"B", U"a", true },
		// Units compare as signed 32-bit values: one with the top bit set is negative.
		{ U"\x80000000", U"a", true },
		{ U"a", U"\x80000000", false },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(String(c.a) < String(c.b), c.less) << to_std(String(c.a)) << " < " << to_std(String(c.b));
	}
	EXPECT_TRUE(String("a") <= String("a"));
	EXPECT_TRUE(String("a") < "b");
	EXPECT_FALSE(String("a") < "");
}

TEST_F(StringTest, CaseInsensitiveAndNaturalOrder) {
	EXPECT_EQ(String("abc").nocasecmp_to("ABC"), 0);
	EXPECT_EQ(String("abc").nocasecmp_to("ABD"), -1);
	EXPECT_EQ(String("").nocasecmp_to(""), 0);
	EXPECT_EQ(String("").nocasecmp_to("a"), -1);
	EXPECT_EQ(String("b").nocasecmp_to(""), 1);
	// With case respected, "a" (0x61) comes after "B" (0x42); the case-blind comparison would put
	// it first.
	EXPECT_EQ(String("a").casecmp_to("B"), 1);
	EXPECT_EQ(String(U"straße").nocasecmp_to(String(U"STRAßE")), 0);

	struct Case {
		const char *a;
		const char *b;
		int expected;
	};
	// Runs of digits compare as numbers: "file2" comes before "file10" because 2 < 10, although
	// '2' > '1' as units. A leading dot sorts ahead of other text, one dot at a time, so "..b"
	// precedes ".a". The long run of nines exceeds a 64-bit integer and must still rank above 1.
	const Case cases[] = {
		{ "file2", "file10", -1 },
		{ "file10", "file2", 1 },
		{ "file10", "file10", 0 },
		{ ".hidden", "a", -1 },
		{ "a", ".hidden", 1 },
		{ "..b", ".a", -1 },
		{ "File3", "file3", 0 },
		{ "a1", "ab", -1 },
		{ "ab", "a1", 1 },
		{ "abc", "ab", 1 },
		{ "ab", "abc", -1 },
		{ "", "", 0 },
		{ "", "a", -1 },
		{ "x99999999999999999999999", "x1", 1 },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(String(c.a).naturalnocasecmp_to(c.b), c.expected) << c.a << " vs " << c.b;
	}
}

TEST_F(StringTest, Hash) {
	// The hash starts at 5381 and takes h * 33 + unit at each step. For "a" that is 177573 + 97 =
	// 177670.
	EXPECT_EQ(String().hash(), 5381u);
	EXPECT_EQ(String("a").hash(), 177670u);
	EXPECT_EQ(String("a").hash(), 5381u * 33u + 97u);
	const char *texts[] = { "", "a", "hello world", "node_path/child:prop" };
	for (const char *t : texts) {
		String s = t;
		// The routes must agree, because a name stored from one form of text is looked up from
		// another, as StringName::search() does.
		EXPECT_EQ(s.hash(), String::hash(t)) << t;
		EXPECT_EQ(s.hash(), String::hash(t, (int)strlen(t))) << t;
		EXPECT_EQ(s.hash(), String::hash(s.c_str())) << t;
	}
	// Bytes above 0x7F hash as unsigned values, like the units they become.
	const char high[] = { (char)0xE9, 0 };
	// 177573 + 233 = 177806; read as a signed char, the byte would be -23 and give 177550.
	EXPECT_EQ(String(high).hash(), 5381u * 33u + 0xE9u);
	EXPECT_EQ(String::hash(high), 5381u * 33u + 0xE9u);
}

TEST_F(StringTest, Utf8Decoding) {
	struct Case {
		const char *name;
		std::string input;
		int len; // -1: up to the first 0 byte
		bool error;
		std::u32string expected; // ignored when the String must stay unchanged
		const char *message;
	};
	// A marker for rows in which decoding must leave the String alone. Its leading unit 1 keeps it
	// apart from the decoded results. Failures found in the first pass, such as a truncated
	// sequence, use it.
	const std::u32string keep = U"\x01keep";
	// Sequence lengths go up to six bytes: FD BF BF BF BF BF carries 1 + 5 * 6 = 31 bits, which
	// gives 0x7FFFFFFF. In "truncated by length" the limit of 3 leaves two bytes of a three-byte
	// sequence after the "a". The "A" after the byte order mark is a separate literal, because a
	// hex escape would take it as another digit.
	const Case cases[] = {
		{ "ascii", "Az", -1, false, U"Az", "" },
		{ "bom skipped", "\xEF\xBB\xBF"
						 "A",
			-1, false, U"A", "" },
		{ "bom only", "\xEF\xBB\xBF", -1, false, U"", "" },
		{ "two bytes", "\xC3\xA9", -1, false, U"\u00e9", "" },
		{ "three bytes", "\xE2\x82\xAC", -1, false, U"\u20ac", "" },
		{ "four bytes", "\xF0\x9F\x98\x80", -1, false, U"\U0001F600", "" },
		{ "five bytes", "\xF8\x88\x80\x80\x80", -1, false, std::u32string(1, (char32_t)0x200000), "" },
		{ "six bytes", "\xFD\xBF\xBF\xBF\xBF\xBF", -1, false, std::u32string(1, (char32_t)0x7FFFFFFF), "" },
		{ "surrogate accepted", "\xED\xA0\x80", -1, false, std::u32string(1, (char32_t)0xD800), "" },
		{ "above U+10FFFF accepted", "\xF4\x90\x80\x80", -1, false, std::u32string(1, (char32_t)0x110000), "" },
		{ "length stops early", "abcdef", 3, false, U"abc", "" },
		{ "zero byte stops", std::string("ab\0cd", 5), 5, false, U"ab", "" },
		{ "empty", "", -1, false, U"", "" },
		{ "leading zero byte", std::string("\0a", 2), 2, false, U"", "" },
		{ "overlong two-byte", "\xC0\x80", -1, true, keep, "Unicode error: overlong rejected\n" },
		{ "overlong two-byte slash", "\xC1\xAF", -1, true, keep, "Unicode error: overlong rejected\n" },
		{ "truncated", "\xE2\x82", -1, true, keep, "Unicode error: no space left\n" },
		{ "truncated by length", "a\xE2\x82\xAC", 3, true, keep, "Unicode error: no space left\n" },
		{ "stray continuation", "a\x80", -1, true, keep, "Unicode error: invalid skip\n" },
		{ "byte FE", "\xFE", -1, true, keep, "Unicode error: invalid skip\n" },
		{ "byte FF", "ab\xFF", -1, true, keep, "Unicode error: invalid skip\n" },
		// Second-pass failures keep what was decoded before the bad sequence.
		{ "overlong three-byte", "ab\xE0\x80\x80z", -1, true, U"ab", "Unicode error: invalid utf8 overlong\n" },
		{ "overlong four-byte", "\xF0\x80\x80\x80", -1, true, U"", "Unicode error: invalid utf8 overlong\n" },
		{ "bad continuation", "x\xE2\x41\xAC", -1, true, U"x", "Unicode error: invalid utf8\n" },
		{ "bad second continuation", "\xC3\xA9\xE2\x82\x41", -1, true, U"\u00e9", "Unicode error: invalid utf8\n" },
	};
	for (const Case &c : cases) {
		String s;
		bool error = false;
		std::string printed = parse_captured(s, c.input, c.len, error);
		EXPECT_EQ(error, c.error) << c.name;
		EXPECT_EQ(printed, c.message) << c.name;
		if (c.expected == keep) {
			EXPECT_EQ(s, "keep") << c.name;
		} else {
			EXPECT_EQ(units(s), c.expected) << c.name;
			// Decoding to nothing leaves no buffer at all, so size() is 0 and not 1.
			EXPECT_EQ(s.size(), c.expected.empty() ? 0 : (int)c.expected.size() + 1) << c.name;
		}
	}
}

TEST_F(StringTest, Utf8DecodingNeverReadsPastTheGivenLength) {
	// The bytes live in exactly-sized heap blocks so that ASan sees any overread.
	const std::vector<std::string> inputs = { "\xE2", "\xF0\x9F\x98", "\xC3", "\xEF\xBB", "\xFD\xBF\xBF\xBF\xBF", "a\xE0\x80" };
	for (const std::string &in : inputs) {
		// A std::string keeps a terminator after its last byte, which would hide an overread of
		// one byte; the vector has none.
		std::vector<char> block(in.begin(), in.end());
		String s;
		// The messages are thrown away here; this test is about which bytes are read.
		testing::internal::CaptureStdout();
		s.parse_utf8(block.data(), (int)block.size());
		testing::internal::GetCapturedStdout();
	}
	EXPECT_TRUE(String::utf8(nullptr).empty());
}

TEST_F(StringTest, Utf8Encoding) {
	struct Case {
		char32_t unit;
		std::string bytes;
	};
	// The rows sit on both sides of the points where the encoding grows by a byte, after 7, 11,
	// 16, 21 and 26 bits. Traced for 0x20AC: its bits split into 0010, 000010 and 101100, which
	// with the marker bits become E2 82 AC.
	const Case cases[] = {
		{ U'A', "A" },
		{ 0x7F, "\x7F" },
		{ 0x80, "\xC2\x80" },
		{ 0x7FF, "\xDF\xBF" },
		{ 0x800, "\xE0\xA0\x80" },
		{ 0x20AC, "\xE2\x82\xAC" },
		{ 0xFFFF, "\xEF\xBF\xBF" },
		{ 0x10000, "\xF0\x90\x80\x80" },
		{ 0x1FFFFF, "\xF7\xBF\xBF\xBF" },
		{ 0x200000, "\xF8\x88\x80\x80\x80" },
		{ 0x3FFFFFF, "\xFB\xBF\xBF\xBF\xBF" },
		{ 0x4000000, "\xFC\x84\x80\x80\x80\x80" },
		{ 0x7FFFFFFF, "\xFD\xBF\xBF\xBF\xBF\xBF" },
		{ 0x80000000, "" }, // the top bit set: no bytes
	};
	for (const Case &c : cases) {
		String s = String::chr(c.unit);
		CharString cs = s.utf8();
		EXPECT_EQ(bytes(cs), c.bytes) << std::hex << (uint32_t)c.unit;
		// A unit that encodes to nothing cannot be decoded back, so its row skips the round trip.
		if (!c.bytes.empty()) {
			EXPECT_EQ(cs.size(), (int)c.bytes.size() + 1);
			EXPECT_EQ(cs.get_data()[cs.length()], 0);
			EXPECT_EQ(String::utf8(cs.get_data()), s);
		}
	}
	// The literal is split because "b" is a hex digit and would join the escape. The unit that
	// cannot be encoded drops out and its neighbours stay.
	String mixed = String(U"a\x80000001"
						  U"b");
	EXPECT_EQ(bytes(mixed.utf8()), "ab");
}

TEST_F(StringTest, AsciiKeepsLowBits) {
	// ascii() keeps the low eight bits of a unit, so the euro sign 0x20AC comes out as 0xAC. The
	// conversion loses information and does not signal it.
	String s = String(U"A\u00e9\u20ac");
	CharString cs = s.ascii();
	ASSERT_EQ(cs.length(), 3);
	EXPECT_EQ((uint8_t)cs[0], 'A');
	EXPECT_EQ((uint8_t)cs[1], 0xE9);
	EXPECT_EQ((uint8_t)cs[2], 0xAC);
}

TEST_F(StringTest, NumberToText) {
	struct Case {
		double value;
		int decimals;
		const char *expected;
	};
	// With decimals at -1 these values show at most six decimals, and trailing zeros go: 1.0 / 3
	// gives "0.333333" and 1e-7 rounds to "0". A count of 0 rounds to a whole number, so 1.5
	// becomes "2".
	const Case cases[] = {
		{ 1.0 / 3, -1, "0.333333" },
		{ 100.0, 2, "100" },
		{ 2.5, -1, "2.5" },
		{ 3.0, -1, "3" },
		{ 0.0, -1, "0" },
		{ -1.25, -1, "-1.25" },
		{ 1.23456, 2, "1.23" },
		{ 1.5, 0, "2" },
		{ 0.1, 20, "0.1" }, // precision is capped at 16
		{ 1e-7, -1, "0" },
		{ 1234567.0, -1, "1234567" },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(String::num(c.value, c.decimals), c.expected) << c.value << " " << c.decimals;
	}
	EXPECT_EQ(rtos(0.5), "0.5");

	// Very large values print in full (they used to overrun a fixed buffer).
	const double large[] = { 1e248, 1e300, -DBL_MAX, DBL_MAX };
	for (double v : large) {
		// Large enough for -DBL_MAX: a sign, 309 digits, the point and six decimals take 317
		// characters.
		char expected[512];
		snprintf(expected, sizeof(expected), "%lf", v);
		std::string e = expected;
		// Doubles of this size have no fraction, so the part before the point is the whole value
		// and the decimals asked for do not change the text.
		e = e.substr(0, e.find('.'));
		EXPECT_EQ(to_std(String::num(v)), e);
		EXPECT_EQ(to_std(String::num(v, 16)), e);
	}

	EXPECT_EQ(rtosfix(0.0), "0");
	EXPECT_EQ(rtosfix(0.5), "0.5");
	EXPECT_EQ(String::num_scientific(1e20), "1e+20");
	EXPECT_EQ(String::num_scientific(123.0), "123");
}

TEST_F(StringTest, IntegerToText) {
	struct Case {
		int64_t value;
		int base;
		bool capitalize;
		const char *expected;
	};
	// A negative value prints as a sign and a magnitude in every base, so -255 in base 16 is
	// "-ff". INT64_MIN has no positive counterpart in int64_t, so its magnitude must be formed as
	// unsigned. Digits past 9 continue with letters up to "z" for 35.
	const Case cases[] = {
		{ 0, 10, false, "0" },
		{ -7, 10, false, "-7" },
		{ 10, 10, false, "10" },
		{ 99, 10, false, "99" },
		{ 100, 10, false, "100" },
		{ 1009, 10, false, "1009" },
		{ -255, 10, false, "-255" },
		{ 255, 16, true, "FF" },
		{ 255, 16, false, "ff" },
		{ -255, 16, false, "-ff" },
		{ 5, 2, false, "101" },
		{ 35, 36, false, "z" },
		{ INT64_MAX, 10, false, "9223372036854775807" },
		{ INT64_MIN, 10, false, "-9223372036854775808" },
		{ INT64_MIN, 16, false, "-8000000000000000" },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(String::num_int64(c.value, c.base, c.capitalize), c.expected) << c.value;
	}
	EXPECT_EQ(itos(-255), "-255");
	EXPECT_EQ(itos(INT64_MIN), "-9223372036854775808");
	EXPECT_EQ(String::num_uint64(UINT64_MAX), "18446744073709551615");
	EXPECT_EQ(String::num_uint64(0xABCu, 16, true), "ABC");
	EXPECT_EQ(uitos(7), "7");
}

TEST_F(StringTest, RealToText) {
	struct Case {
		double value;
		const char *expected;
	};
	// Whole values keep one decimal, as in "2.0". 1.9999999 is not whole, so it is printed with
	// six decimals, rounds up, and keeps its zeros: "2.000000".
	const Case cases[] = {
		{ 1.5, "1.5" },
		{ 2.0, "2.0" },
		{ 0.0, "0.0" },
		{ -0.25, "-0.25" },
		{ 0.05, "0.05" },
		{ 3.125, "3.125" },
		{ 1.9999999, "2.000000" },
		{ 5e9, "5000000000.0" },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(String::num_real(c.value), c.expected) << c.value;
	}
}

TEST_F(StringTest, TextToInteger) {
	struct Case {
		const char *text;
		int expected;
		bool overflow;
	};
	// Other characters are skipped, so "a1b2" reads as 12, but a point ends the number. A '-'
	// flips the sign while the value is still 0: "--5" flips twice and gives 5, and "0-5" gives
	// -5. After a nonzero digit it is ignored, as in "5-".
	const Case cases[] = {
		{ "", 0, false },
		{ "12.9", 12, false },
		{ "x-3", -3, false },
		{ "a1b2", 12, false },
		{ "-5.9", -5, false },
		{ "--5", 5, false },
		{ "0-5", -5, false },
		{ "5-", 5, false },
		{ "2147483647", INT32_MAX, false },
		{ "-2147483648", INT32_MIN, false },
		{ "2147483648", INT32_MAX, true },
		{ "99999999999", INT32_MAX, true },
		{ "-99999999999", INT32_MIN, true },
	};
	for (const Case &c : cases) {
		// Reports pile up over the rows, so the count of one below needs a fresh list.
		errors.clear();
		EXPECT_EQ(String(c.text).to_int(), c.expected) << c.text;
		if (c.overflow) {
			// Overflow clamps to the limit on the number's own side and reports once, even when
			// more digits follow.
			ASSERT_EQ(errors.size(), 1u) << c.text;
			EXPECT_EQ(errors[0], "Condition ' integer > (2147483647) / 10 ' is true. returned: sign == 1 ? (2147483647) : (-2147483647-1)");
		} else {
			EXPECT_TRUE(errors.empty()) << c.text;
		}
	}

	errors.clear();
	// Both limits must be accepted exactly, without a report; one step further clamps.
	EXPECT_EQ(String("9223372036854775807").to_int64(), INT64_MAX);
	EXPECT_EQ(String("-9223372036854775808").to_int64(), INT64_MIN);
	EXPECT_EQ(String("x-12.5").to_int64(), -12);
	EXPECT_TRUE(errors.empty());
	EXPECT_EQ(String("9223372036854775808").to_int64(), INT64_MAX);
	EXPECT_EQ(String("-99999999999999999999").to_int64(), INT64_MIN);
	EXPECT_EQ(errors.size(), 2u);
}

TEST_F(StringTest, TextToDouble) {
	struct Case {
		const char32_t *text;
		double expected;
	};
	// Leading spaces are skipped and reading stops at the first unit that cannot continue the
	// number, so "12abc" gives 12. The table uses 32-bit text because one row needs the euro sign.
	const Case cases[] = {
		{ U"", 0 },
		{ U"1.5", 1.5 },
		{ U"  -2.25", -2.25 },
		{ U"1e3", 1000 },
		{ U"2.5E-1", 0.25 },
		{ U"3.5\u20ac", 3.5 },
		{ U"abc", 0 },
		{ U".5", 0.5 },
		{ U"12abc", 12 },
	};
	for (const Case &c : cases) {
		EXPECT_DOUBLE_EQ(String(c.text).to_double(), c.expected) << to_std(String(c.text));
	}
	EXPECT_FLOAT_EQ(String("0.1").to_float(), 0.1f);

	// Decimal and scientific forms only; the end is where the number stops.
	struct Scan {
		const char32_t *text;
		double value;
		int consumed;
	};
	// consumed counts units from the start of the text, leading space included, so " 7" uses 2. An
	// exponent without digits is given back: "1e+x" stops after the "1". Nothing is consumed for
	// "-", yet the result is negative zero.
	const Scan scans[] = {
		{ U"12.5,", 12.5, 4 },
		{ U"-3e2]", -300, 4 },
		{ U"1e", 1, 1 },
		{ U"1e+x", 1, 1 },
		{ U"0x10", 0, 1 },
		{ U"inf", 0, 0 },
		{ U"-inf", -0.0, 0 },
		{ U"-", -0.0, 0 },
		{ U".", 0, 0 },
		{ U" 7", 7, 2 },
		{ U"5.", 5, 2 },
	};
	for (const Scan &c : scans) {
		const CharType *end = nullptr;
		const double v = String::to_double(c.text, &end);
		EXPECT_EQ(v, c.value) << to_std(String(c.text));
		// 0.0 and -0.0 compare equal, so the sign needs a check of its own.
		EXPECT_EQ(std::signbit(v), std::signbit(c.value)) << to_std(String(c.text));
		EXPECT_EQ(end - c.text, c.consumed) << to_std(String(c.text));
	}
	EXPECT_DOUBLE_EQ(String::to_double("2.5e1x"), 25);
	// A long number is read in full.
	String digits = String("1") + String("0").repeat(300);
	EXPECT_DOUBLE_EQ(digits.to_double(), 1e300);
}

TEST_F(StringTest, NumberValidity) {
	struct Case {
		const char *text;
		bool integer;
		bool real;
	};
	// The whole text has to match, unlike to_int(), which skips what it does not know: "12a" and "
	// 1" both fail. A point needs a digit on at least one side, so "1." and "-.5" pass and "."
	// does not.
	const Case cases[] = {
		{ "", false, false },
		{ "0", true, true },
		{ "-12", true, true },
		{ "+7", true, true },
		{ "-", false, false },
		{ "1.5", false, true },
		{ "-.5", false, true },
		{ "1.", false, true },
		{ ".", false, false },
		{ "1e5", false, true },
		{ "1e", false, false },
		{ "2E-3", false, true },
		{ "12a", false, false },
		{ " 1", false, false },
		{ "1.2.3", false, false },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(String(c.text).is_valid_integer(), c.integer) << c.text;
		EXPECT_EQ(String(c.text).is_valid_float(), c.real) << c.text;
	}
}

TEST_F(StringTest, Searching) {
	String s = "one two one";
	EXPECT_EQ(s.find("one"), 0);
	EXPECT_EQ(s.find("one", 1), 8);
	EXPECT_EQ(s.find(String("one"), 9), -1);
	// An empty needle or a negative start finds nothing, although begins_with("") and
	// ends_with("") are true below.
	EXPECT_EQ(s.find(""), -1);
	EXPECT_EQ(s.find("x", -1), -1);
	EXPECT_EQ(String().find("a"), -1);
	EXPECT_EQ(s.find_char('t'), 4);
	EXPECT_EQ(s.rfind("one"), 8);
	// The second argument is the last position where a match may begin. The "one" at 8 lies beyond
	// 7, so the search goes back to 0. A start of 100 is cut to 8, the last place where three
	// units fit in eleven.
	EXPECT_EQ(s.rfind("one", 7), 0);
	EXPECT_EQ(s.rfind("one", 100), 8);
	EXPECT_EQ(s.rfind("eleven"), -1);
	EXPECT_EQ(s.find_last("o"), 8);
	EXPECT_EQ(s.findn("TWO"), 4);
	EXPECT_EQ(s.rfindn("ONE"), 8);
	EXPECT_TRUE(s.begins_with("one"));
	EXPECT_TRUE(s.begins_with(String("one t")));
	EXPECT_TRUE(s.begins_with(""));
	EXPECT_FALSE(s.begins_with("two"));
	EXPECT_FALSE(String("on").begins_with("one"));
	EXPECT_TRUE(s.ends_with("one"));
	EXPECT_TRUE(s.ends_with(""));
	EXPECT_FALSE(s.ends_with("two"));
	EXPECT_FALSE(String("ne").ends_with("one"));

	// findmk() looks for several keys at once, and the earliest position wins, not the order of
	// the keys. From 0, "ne" matches at 1, ahead of "two" at 4, so the key index is 1; from 3,
	// "two" comes first.
	Vector<String> keys;
	keys.push_back("two");
	keys.push_back("ne");
	int key = -1;
	EXPECT_EQ(s.findmk(keys, 0, &key), 1);
	EXPECT_EQ(key, 1);
	EXPECT_EQ(s.findmk(keys, 3, &key), 4);
	EXPECT_EQ(key, 0);
}

TEST_F(StringTest, Slicing) {
	String s = "hello";
	EXPECT_EQ(s.substr(1, 3), "ell");
	EXPECT_EQ(s.substr(1), "ello");
	// A count past the end is cut to what is there, but a negative start gives an empty text
	// instead of being moved to 0.
	EXPECT_EQ(s.substr(3, 100), "lo");
	EXPECT_EQ(s.substr(5), "");
	EXPECT_EQ(s.substr(-1, 2), "");
	EXPECT_EQ(s.substr(0, 0), "");
	EXPECT_EQ(s.substr(0).ptr(), s.ptr()); // the whole text is shared, not copied
	EXPECT_EQ(s.left(2), "he");
	EXPECT_EQ(s.left(0), "");
	EXPECT_EQ(s.left(9), "hello");
	// right() takes a starting index, not a count: right(2) drops the first two units of "hello"
	// and leaves "llo". An index past the end gives an empty text, and -1 gives the whole.
	EXPECT_EQ(s.right(2), "llo");
	EXPECT_EQ(s.right(9), "");
	EXPECT_EQ(s.right(-1), "hello");
	EXPECT_EQ(String("  \t a b \n").strip_edges(), "a b");
	EXPECT_EQ(String("  a ").strip_edges(true, false), "a ");
	EXPECT_EQ(String("  a ").strip_edges(false, true), "  a");
	EXPECT_EQ(String(" \t").strip_edges(), "");
	EXPECT_EQ(String("a-b-a").replace("a", "xy"), "xy-b-xy");
	// Matches are taken from the left and do not overlap, so the first two letters become "b" and
	// the last stays.
	EXPECT_EQ(String("aaa").replace("aa", "b"), "ba");
	// An empty pattern has no place to match and leaves the text as it was.
	EXPECT_EQ(String("abc").replace("", "x"), "abc");
	EXPECT_EQ(String("abc").replace("c", ""), "ab");
}

TEST_F(StringTest, Split) {
	struct Case {
		const char *text;
		const char *divisor;
		bool allow_empty;
		int maxsplit;
		std::vector<std::string> pieces;
	};
	// maxsplit limits the cuts, not the pieces, and 0 means no limit: with 1, "a,b,c" is cut once
	// and the rest stays whole as "b,c". A divisor at the end yields a final empty piece. Empty
	// text gives one empty piece, or none when empty pieces are not allowed.
	const Case cases[] = {
		{ "a,b,c", ",", true, 0, { "a", "b", "c" } },
		{ "a,,b,", ",", true, 0, { "a", "", "b", "" } },
		{ "a,,b,", ",", false, 0, { "a", "b" } },
		{ "a,b,c", ",", true, 1, { "a", "b,c" } },
		{ "a,b,c", ",", true, 2, { "a", "b", "c" } },
		{ "a::b::c", "::", true, 0, { "a", "b", "c" } },
		{ "abc", ",", true, 0, { "abc" } },
		{ "", ",", true, 0, { "" } },
		{ "", ",", false, 0, {} },
	};
	for (const Case &c : cases) {
		Vector<String> parts = String(c.text).split(c.divisor, c.allow_empty, c.maxsplit);
		std::vector<std::string> got;
		for (int i = 0; i < parts.size(); i++) {
			got.push_back(to_std(parts[i]));
		}
		EXPECT_EQ(got, c.pieces) << c.text << " by " << c.divisor;
	}
}

TEST_F(StringTest, Slices) {
	String s = "a/bb//c";
	EXPECT_EQ(s.get_slice_count("/"), 4);
	EXPECT_EQ(s.get_slice("/", 0), "a");
	EXPECT_EQ(s.get_slice("/", 1), "bb");
	EXPECT_EQ(s.get_slice("/", 2), "");
	EXPECT_EQ(s.get_slice("/", 3), "c");
	// An index out of range gives an empty text, just like the real empty slice at 2, so a caller
	// who must tell them apart needs get_slice_count().
	EXPECT_EQ(s.get_slice("/", 4), "");
	EXPECT_EQ(s.get_slice("/", -1), "");
	EXPECT_EQ(s.get_slicec('/', 1), "bb");
	EXPECT_EQ(s.get_slicec('/', 3), "c");
	EXPECT_EQ(s.get_slicec('/', 4), "");
	EXPECT_EQ(String("abc").get_slice(",", 0), "abc");
	EXPECT_EQ(String("abc").get_slice(",", 1), "");
	EXPECT_EQ(String("abc").get_slice_count(","), 1);
	// Empty text counts as no slices, whereas split() with empty pieces allowed returns one piece.
	EXPECT_EQ(String().get_slice_count(","), 0);
	EXPECT_EQ(String("abc").get_slice_count(""), 0);
}

TEST_F(StringTest, CaseMapping) {
	EXPECT_EQ(String("Hello, World 1").to_upper(), "HELLO, WORLD 1");
	EXPECT_EQ(String("Hello, World 1").to_lower(), "hello, world 1");
	// "ÿ" is U+00FF but its capital is U+0178, far from the fixed offset that the other accented
	// letters here share.
	EXPECT_EQ(units(String(U"àéîõü ÿ").to_upper()), U"ÀÉÎÕÜ Ÿ");
	EXPECT_EQ(units(String(U"ΑΒΓ ДЖЯ Ա").to_lower()), U"αβγ джя ա");
	EXPECT_EQ(units(String(U"αβγ джя ա").to_upper()), U"ΑΒΓ ДЖЯ Ա");
	EXPECT_EQ(units(String(U"\uff41\uff5a").to_upper()), U"\uff21\uff3a");
	EXPECT_EQ(units(String(U"\uff21\uff3a").to_lower()), U"\uff41\uff5a");
	// Units without a one-unit mapping are left alone.
	EXPECT_EQ(units(String(U"ß中").to_upper()), U"ß中");
	EXPECT_EQ(String::char_uppercase(U'q'), U'Q');
	EXPECT_EQ(String::char_lowercase(U'Ω'), U'ω');
	// A unit with the top bit set has no mapping and must come back unchanged.
	EXPECT_EQ(String::char_uppercase(0x80000000), 0x80000000u);
}

TEST_F(StringTest, Paths) {
	struct Case {
		const char *path;
		bool abs;
		const char *base_dir;
		const char *file;
		const char *basename;
		const char *extension;
	};
	const Case cases[] = {
		{ "res://a/b.txt", true, "res://a", "b.txt", "res://a/b", "txt" },
		{ "res://b.txt", true, "res://", "b.txt", "res://b", "txt" },
		{ "/usr/lib/x.so.1", true, "/usr/lib", "x.so.1", "/usr/lib/x.so", "1" },
		{ "/x", true, "/", "x", "/x", "" },
		{ "a/b", false, "a", "b", "a/b", "" },
		{ "a.d/b", false, "a.d", "b", "a.d/b", "" },
		{ "file.tar.gz", false, "", "file.tar.gz", "file.tar", "gz" },
		{ "C:\\dir\\f.png", true, "C:\\dir", "f.png", "C:\\dir\\f", "png" },
		{ "user://save.dat", true, "user://", "save.dat", "user://save", "dat" },
		{ "", false, "", "", "", "" },
	};
	for (const Case &c : cases) {
		String p = c.path;
		EXPECT_EQ(p.is_abs_path(), c.abs) << c.path;
		EXPECT_EQ(p.is_rel_path(), !c.abs) << c.path;
		EXPECT_EQ(p.get_base_dir(), c.base_dir) << c.path;
		EXPECT_EQ(p.get_file(), c.file) << c.path;
		EXPECT_EQ(p.get_basename(), c.basename) << c.path;
		EXPECT_EQ(p.get_extension(), c.extension) << c.path;
	}
	EXPECT_TRUE(String("res://a.tscn").is_resource_file());
	EXPECT_FALSE(String("res://a.tscn::1").is_resource_file());
	EXPECT_FALSE(String("user://a").is_resource_file());

	// A slash is added when the left side is not empty and does not already end in one.
	EXPECT_EQ(String("res://").plus_file("a"), "res://a");
	EXPECT_EQ(String("a").plus_file("b"), "a/b");
	EXPECT_EQ(String("a/").plus_file("b"), "a/b");
	EXPECT_EQ(String("").plus_file("b"), "b");

	struct Simplify {
		const char *path;
		const char *expected;
	};
	const Simplify simplify[] = {
		{ "res://a/./b/../c", "res://a/c" },
		{ "res://../a", "res://a" },
		{ "/a//b/", "/a/b" },
		{ "a/b/../../..", "" },
		{ "user://x\\y", "user://x/y" },
		{ "C:\\a\\..\\b", "C:/b" },
		{ "./a", "a" },
		{ "local://a/../b", "local://b" },
	};
	for (const Simplify &c : simplify) {
		EXPECT_EQ(String(c.path).simplify_path(), c.expected) << c.path;
	}
}

TEST_F(StringTest, IdentifiersAndHex) {
	struct Case {
		const char *text;
		bool identifier;
	};
	const Case identifiers[] = {
		{ "a", true },
		{ "_x1", true },
		{ "Node2D", true },
		{ "", false },
		{ "1a", false },
		{ "a-b", false },
		{ "a b", false },
	};
	for (const Case &c : identifiers) {
		EXPECT_EQ(String(c.text).is_valid_identifier(), c.identifier) << c.text;
	}
	// Letters outside ASCII are refused, even though case mapping knows them.
	EXPECT_FALSE(String(U"caf\u00e9").is_valid_identifier());

	EXPECT_EQ(String("0xff").hex_to_int(), 255);
	EXPECT_EQ(String("-0x10").hex_to_int(), -16);
	EXPECT_EQ(String("ff").hex_to_int(false), 255);
	EXPECT_EQ(String("FF").hex_to_int(false), 255);
	EXPECT_EQ(String("ff").hex_to_int(), 0); // the prefix is missing
	// One bad digit makes the whole result 0, without a report, as the check of errors below
	// confirms. A caller who must tell this from a real zero has to use is_valid_hex_number()
	// first.
	EXPECT_EQ(String("0xfg").hex_to_int(), 0);
	EXPECT_EQ(String("0x7fffffff").hex_to_int(), INT32_MAX);
	// The magnitude 2^31 fits when negative; without the sign, the same digits clamp to INT32_MAX
	// below and are reported.
	EXPECT_EQ(String("-0x80000000").hex_to_int(), INT32_MIN);
	EXPECT_TRUE(errors.empty());
	EXPECT_EQ(String("0x80000000").hex_to_int(), INT32_MAX);
	EXPECT_EQ(errors.size(), 1u);
	EXPECT_EQ(String("0xffffffffffffffff").hex_to_int64(), INT64_MAX);
	EXPECT_EQ(String("-0x8000000000000000").hex_to_int64(), INT64_MIN);

	// The argument states whether a "0x" prefix is required. The prefix alone is not a number, and
	// a sign may stand before it.
	EXPECT_TRUE(String("0x1F").is_valid_hex_number(true));
	EXPECT_TRUE(String("-0x1").is_valid_hex_number(true));
	EXPECT_FALSE(String("0x").is_valid_hex_number(true));
	EXPECT_FALSE(String("1F").is_valid_hex_number(true));
	EXPECT_TRUE(String("1F").is_valid_hex_number(false));
	EXPECT_FALSE(String("1G").is_valid_hex_number(false));
	EXPECT_FALSE(String("").is_valid_hex_number(false));
}

} // namespace
