#include "core/io/json.h"

#include "core/array.h"
#include "core/dictionary.h"
#include "core/error_macros.h"
#include "core/math/vector2.h"
#include "core/pool_vector.h"
#include "core/ustring.h"
#include "core/variant.h"

#include "../captured_errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <dirent.h>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

std::string to_std(const String &p_string) {
	return std::string(p_string.utf8().get_data());
}

String parse_ok(const char *p_text, Variant &r_value) {
	String err;
	int line = -1;
	const Error e = JSON::parse(String::utf8(p_text), r_value, err, line);
	EXPECT_EQ(e, OK) << p_text << " -> " << to_std(err);
	EXPECT_EQ(to_std(err), "") << p_text;
	return JSON::print(r_value, "", false);
}

/* Reading */

struct ParseCase {
	const char *text;
	const char *printed; // the value read back, printed compactly
};

// Accepted texts, including the lenient forms the reader takes on purpose.
const ParseCase parse_cases[] = {
	{ "[1, 2]", "[1,2]" },
	{ "  {\"a\" : [true, false, null]}  ", "{\"a\":[true,false,null]}" },
	{ "{}", "{}" },
	{ "[]", "[]" },
	{ "\"\"", "\"\"" },
	{ "1 and anything after it", "1" },
	{ "[1]]]garbage", "[1]" },
	{ "[1,]", "[1]" }, // a trailing comma ends the list like the bracket
	{ "{\"a\":1,}", "{\"a\":1}" },
	{ "{\"a\":1,\"a\":2,\"b\":3}", "{\"a\":2,\"b\":3}" },
	{ "{\"b\":1,\"a\":2,\"b\":3}", "{\"b\":3,\"a\":2}" }, // a repeated key keeps its place
	{ "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "\"\\\"\\\\/\\b\\f\\n\\r\\t\"" },
	{ "\"\\v\\q\\'\"", "\"vq'\"" }, // any other escaped character stands for itself
	{ "\"a\nb\"", "\"a\\nb\"" },	// a raw newline stays in the string
	{ "\"\\u0041\\u00e9\\u00E9\"", "\"A\xc3\xa9\xc3\xa9\"" },
	{ "\"\\ud83d\\ude00\"", "\"\xf0\x9f\x98\x80\"" }, // a surrogate pair is one character
	{ "\"\xf0\x9f\x98\x80\"", "\"\xf0\x9f\x98\x80\"" },
	{ "-", "-0" }, // a lone '-' reads as -0
	{ "-x", "-0" },
	{ "-.5", "-0.5" },
	{ "012", "12" },
	{ "1.", "1" },
	{ "1.e2", "100" },
	{ "1e", "1" }, // no digits after the exponent: the number ends before it
	{ "1.5E+3", "1500" },
	{ "2.5e-3", "0.0025" },
	{ "0x10", "0" },
	{ "-0.0", "-0" },
	{ "123456789012345678901234567890", "123456789012345677877719597056" },
	{ "[1e400, -1e400]", "[inf,-inf]" },
	{ "\ttrue\r\n", "true" },
	{ "[\x01\x02 1]", "[1]" }, // every code up to 32 separates tokens
	{ "{\"k\":{\"k\":{\"k\":[[[\"deep\"]]]}}}", "{\"k\":{\"k\":{\"k\":[[[\"deep\"]]]}}}" },
};

TEST(JSONParse, AcceptedTexts) {
	for (const ParseCase &c : parse_cases) {
		Variant v;
		EXPECT_EQ(to_std(parse_ok(c.text, v)), c.printed) << c.text;
	}
}

TEST(JSONParse, NumbersAreRealsAndStringsStayStrings) {
	Variant v;
	parse_ok("[1, 2.5, \"3\", -0, true]", v);
	const Array a = v;
	ASSERT_EQ(a.size(), 5);
	EXPECT_EQ(a[0].get_type(), Variant::REAL);
	EXPECT_EQ(double(a[0]), 1.0);
	EXPECT_EQ(a[1].get_type(), Variant::REAL);
	EXPECT_EQ(a[2].get_type(), Variant::STRING);
	EXPECT_TRUE(std::signbit(double(a[3])));
	EXPECT_EQ(a[4].get_type(), Variant::BOOL);
}

TEST(JSONParse, EscapesGiveTheUnitsTheyName) {
	struct Case {
		const char *text;
		std::vector<uint32_t> units;
	};
	const Case cases[] = {
		{ "\"\\u0000x\"", { 0, 'x' } }, // an escaped NUL is kept, not a terminator
		{ "\"\\ud83d\"", { 0xD83D } },	// lone surrogates stay the unit they name
		{ "\"\\ude00\\ud83d\"", { 0xDE00, 0xD83D } },
		{ "\"\\ud83d\\u0041\"", { 0xD83D, 'A' } },
		{ "\"\\ud83dx\\ude00\"", { 0xD83D, 'x', 0xDE00 } },
		{ "\"\\v\"", { 'v' } },
	};
	for (const Case &c : cases) {
		Variant v;
		parse_ok(c.text, v);
		ASSERT_EQ(v.get_type(), Variant::STRING) << c.text;
		const String s = v;
		ASSERT_EQ(s.length(), (int)c.units.size()) << c.text;
		for (int i = 0; i < s.length(); i++) {
			EXPECT_EQ((uint32_t)s[i], c.units[i]) << c.text << " unit " << i;
		}
	}
}

// The reader of numbers is String::to_double's: same value, same extent.
TEST(JSONParse, NumbersReadLikeToDouble) {
	const char *const numbers[] = { "0", "-0", "7", "-12.5", "3.14159265358979323846", "1e22", "1e23", "9007199254740993",
		"2.2250738585072011e-308", "4.9e-324", "1e-400", "-1e-400", "1.7976931348623157e308", "1.7976931348623159e308",
		"0.1", "0.30000000000000004", "123.456e-2", "5e+0", "1E2", "00001.5", "-.25", "8.", "1e+", "1e-x" };
	for (const char *n : numbers) {
		const String text = n;
		const CharType *end = nullptr;
		const double expected = String::to_double(text.ptr(), &end);
		const int consumed = int(end - text.ptr());
		// Wrapped in an array, the character after the number decides what follows.
		Variant v;
		String err;
		int line = 0;
		const String wrapped = "[" + text.substr(0, consumed) + "]";
		ASSERT_EQ(JSON::parse(wrapped, v, err, line), OK) << n << " " << to_std(err);
		const double got = double(Array(v)[0]);
		if (std::isnan(expected)) {
			EXPECT_TRUE(std::isnan(got)) << n;
		} else {
			EXPECT_EQ(got, expected) << n;
			EXPECT_EQ(std::signbit(got), std::signbit(expected)) << n;
		}
	}
}

TEST(JSONParse, LongNumbersAreReadWhole) {
	std::string digits = "[" + std::string(500, '1') + ".5e-480]";
	Variant v;
	String err;
	int line = 0;
	ASSERT_EQ(JSON::parse(String(digits.c_str()), v, err, line), OK);
	EXPECT_DOUBLE_EQ(double(Array(v)[0]), 1.1111111111111112e19);
}

struct ErrorCase {
	const char *text;
	const char *message;
	int line;
};

const ErrorCase error_cases[] = {
	{ "", "", 0 },
	{ "[1", "", 0 },
	{ "[", "", 0 },
	{ "{\"a\":1", "", 0 },
	{ "{1:2}", "Expected key", 0 },
	{ "{\"a\" 1}", "Expected ':'", 0 },
	{ "[1 2]", "Expected ','", 0 },
	{ "[1 ", "Expected ','", 0 },
	{ "{\"a\":1 \"b\":2}", "Expected '}' or ','", 0 },
	{ "nul", "Expected 'true','false' or 'null', got 'nul'.", 0 },
	{ "True", "Expected 'true','false' or 'null', got 'True'.", 0 },
	{ "tru_e", "Expected 'true','false' or 'null', got 'tru'.", 0 },
	{ "]", "Expected value, got ']'", 0 },
	{ "   ", "Expected value, got EOF", 0 },
	{ "[,1]", "Expected value, got ','", 0 },
	{ "{\"a\":}", "Expected value, got '}'", 0 },
	{ "{\"a\"::1}", "Expected value, got ':'", 0 },
	{ "{[]:1}", "Expected key", 0 },
	{ "[-]", "Expected ','", 0 }, // the '-' is read again as the next token
	{ "[\n1,\n+2]", "Unexpected character.", 2 },
	{ "'a'", "Unexpected character.", 0 },
	{ "\xc3\xa9", "Unexpected character.", 0 }, // only ASCII letters form words
	{ "\"abc", "Unterminated String", 0 },
	{ "\"abc\\", "Unterminated String", 0 },
	{ "\"\\u12", "Unterminated String", 0 },
	{ "\"\\u12g4\"", "Malformed hex constant in string", 0 },
	{ "\"\\u12\"", "Malformed hex constant in string", 0 },
	{ "[\"a\nb\" 1]", "Expected ','", 1 }, // raw newlines in strings count
	{ "\n\n[1,\n2,,]", "Expected value, got ','", 3 },
	{ "\n\n\"x", "Unterminated String", 2 },
};

TEST(JSONParse, ErrorsWithTextAndLine) {
	for (const ErrorCase &c : error_cases) {
		Variant v;
		String err = "stale";
		int line = -1;
		EXPECT_EQ(JSON::parse(String::utf8(c.text), v, err, line), ERR_PARSE_ERROR) << c.text;
		EXPECT_EQ(to_std(err), c.message) << c.text;
		EXPECT_EQ(line, c.line) << c.text;
	}
}

TEST(JSONParse, TextEndsAtTheFirstNul) {
	String text = "[1,";
	text += CharType(0);
	text += "2]";
	Variant v;
	String err;
	int line = 0;
	// The terminator ends the text: the array is never closed.
	EXPECT_EQ(JSON::parse(text, v, err, line), ERR_PARSE_ERROR);
}

// Nesting is bounded, so deep input is an error rather than a stack overflow.
TEST(JSONParse, NestingDepthIsBounded) {
	auto nested = [](int p_depth, const char *p_open, const char *p_inner, const char *p_close) {
		std::string s;
		for (int i = 0; i < p_depth; i++) {
			s += p_open;
		}
		s += p_inner;
		for (int i = 0; i < p_depth; i++) {
			s += p_close;
		}
		return String(s.c_str());
	};
	Variant v;
	String err;
	int line = 0;
	EXPECT_EQ(JSON::parse(nested(JSON::MAX_DEPTH, "[", "1", "]"), v, err, line), OK);
	EXPECT_EQ(JSON::parse(nested(JSON::MAX_DEPTH, "{\"a\":", "1", "}"), v, err, line), OK);

	const std::string limit_message = "Too deeply nested: more than " + std::to_string(JSON::MAX_DEPTH) + " levels of arrays and objects.";
	EXPECT_EQ(JSON::parse(nested(JSON::MAX_DEPTH + 1, "[", "1", "]"), v, err, line), ERR_PARSE_ERROR);
	EXPECT_EQ(to_std(err), limit_message);
	EXPECT_EQ(JSON::parse(nested(100000, "[", "", ""), v, err, line), ERR_PARSE_ERROR);
	EXPECT_EQ(to_std(err), limit_message);
	EXPECT_EQ(JSON::parse(nested(100000, "{\"a\":", "", ""), v, err, line), ERR_PARSE_ERROR);
	EXPECT_EQ(to_std(err), limit_message);
}

/* Printing */

Dictionary dict_ba() {
	Dictionary d;
	d["b"] = 1;
	d["a"] = 2;
	return d;
}

TEST(JSONPrint, StructuresCompactIndentedAndSorted) {
	Dictionary d;
	Array list;
	list.push_back(1);
	list.push_back(2);
	d["a"] = list;
	EXPECT_EQ(to_std(JSON::print(d, "", false)), "{\"a\":[1,2]}");
	EXPECT_EQ(to_std(JSON::print(d, "\t", false)), "{\n\t\"a\": [\n\t\t1,\n\t\t2\n\t]\n}");
	EXPECT_EQ(to_std(JSON::print(d, "  ", false)), "{\n  \"a\": [\n    1,\n    2\n  ]\n}");

	EXPECT_EQ(to_std(JSON::print(dict_ba(), "", false)), "{\"b\":1,\"a\":2}");
	EXPECT_EQ(to_std(JSON::print(dict_ba(), "", true)), "{\"a\":2,\"b\":1}");

	// Sorting applies at every level and orders keys by the Variant order.
	Dictionary outer;
	outer["z"] = dict_ba();
	outer[2] = "int";
	outer["m"] = 0;
	outer[1] = "int";
	EXPECT_EQ(to_std(JSON::print(outer, "", true)), "{\"1\":\"int\",\"2\":\"int\",\"m\":0,\"z\":{\"a\":2,\"b\":1}}");

	EXPECT_EQ(to_std(JSON::print(Dictionary(), "", false)), "{}");
	EXPECT_EQ(to_std(JSON::print(Array(), "", false)), "[]");
	EXPECT_EQ(to_std(JSON::print(Dictionary(), "\t", false)), "{\n\n}");
	EXPECT_EQ(to_std(JSON::print(Array(), "\t", false)), "[\n\n]");
}

TEST(JSONPrint, Scalars) {
	struct Case {
		Variant value;
		const char *printed;
	};
	const Case cases[] = {
		{ Variant(), "null" },
		{ true, "true" },
		{ false, "false" },
		{ 42, "42" },
		{ int64_t(-9223372036854775807LL - 1), "-9223372036854775808" },
		{ 3.0, "3" },
		{ -0.0, "-0" },
		{ 0.1, "0.1" },
		{ 1.0 / 3.0, "0.333333" },
		{ 2.5e-7, "0" },
		{ -2.5e-7, "-0" },
		{ 0.00000051, "0.000001" },
		{ 1e20, "100000000000000000000" },
		{ 123456.789, "123456.789" },
		{ "text", "\"text\"" },
		{ Vector2(1, 2), "\"(1, 2)\"" },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(to_std(JSON::print(c.value, "", false)), c.printed) << c.printed;
	}
}

// Reals print exactly as rtos writes them.
TEST(JSONPrint, RealsMatchRtos) {
	uint64_t state = 0x9E3779B97F4A7C15ull;
	auto next = [&state]() {
		state ^= state << 13;
		state ^= state >> 7;
		state ^= state << 17;
		return state;
	};
	std::vector<double> values = { 0.5, 1.5, 2.5, 0.0000015, 0.0000025, 1e15, 1e16 + 2, 9007199254740993.0, 1e300, -1e-300,
		std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(), INFINITY, -INFINITY };
	for (int i = 0; i < 2000; i++) {
		const uint64_t bits = next();
		double d;
		memcpy(&d, &bits, sizeof(d));
		if (std::isnan(d)) {
			continue;
		}
		values.push_back(d);
		values.push_back(double(int64_t(bits % 2000000) - 1000000) / 1000.0);
		values.push_back(double(int64_t(bits % 200000000) - 100000000) * 1e-9);
	}
	for (double d : values) {
		EXPECT_EQ(to_std(JSON::print(d, "", false)), to_std(rtos(d))) << d;
	}
}

TEST(JSONPrint, PoolArraysAndOtherTypes) {
	PoolVector<int> ints;
	ints.push_back(1);
	ints.push_back(-2);
	PoolVector<real_t> reals;
	reals.push_back(0.5);
	PoolVector<String> strings;
	strings.push_back("x\"y");
	EXPECT_EQ(to_std(JSON::print(ints, "", false)), "[1,-2]");
	EXPECT_EQ(to_std(JSON::print(reals, "", false)), "[0.5]");
	EXPECT_EQ(to_std(JSON::print(strings, "", false)), "[\"x\\\"y\"]");
	EXPECT_EQ(to_std(JSON::print(ints, "\t", false)), "[\n\t1,\n\t-2\n]");

	// Other values are strings holding their text form.
	PoolVector<uint8_t> bytes;
	bytes.push_back(7);
	EXPECT_EQ(to_std(JSON::print(bytes, "", false)), "\"[PoolByteArray]\"");

	Dictionary d;
	d[Vector2(1, 2)] = 1;
	EXPECT_EQ(to_std(JSON::print(d, "", false)), "{\"(1, 2)\":1}");
}

TEST(JSONPrint, ControlCharactersAreEscaped) {
	String s = "a";
	for (CharType c = 0; c < 0x20; c++) {
		s += c;
	}
	s += "\"\\/\x7f";
	s += CharType(0xE9);
	s += CharType(0x1F600);
	const std::string expected = "\"a\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\n\\u000b\\f\\r\\u000e\\u000f"
								 "\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017\\u0018\\u0019\\u001a\\u001b\\u001c\\u001d\\u001e\\u001f"
								 "\\\"\\\\/\x7f\xc3\xa9\xf0\x9f\x98\x80\"";
	EXPECT_EQ(to_std(JSON::print(s, "", false)), expected);

	// Every character survives the round trip, the vertical tab included.
	Variant back;
	String err;
	int line = 0;
	ASSERT_EQ(JSON::parse(JSON::print(s, "", false), back, err, line), OK);
	EXPECT_TRUE(String(back) == s);
}

class JSONPrintErrors : public CapturedErrors {};

TEST_F(JSONPrintErrors, ContainersHoldingThemselvesAreCut) {
	Array a;
	a.push_back(1);
	a.push_back(a);
	EXPECT_EQ(to_std(JSON::print(a, "", false)), "[1,\"[...]\"]");
	EXPECT_EQ(take_errors(), std::vector<std::string>{ "An Array contains itself: its inner occurrence is written as \"[...]\"." });

	Dictionary d;
	d["self"] = d;
	Array holder;
	holder.push_back(d);
	EXPECT_EQ(to_std(JSON::print(holder, "", false)), "[{\"self\":\"{...}\"}]");
	EXPECT_EQ(take_errors().size(), 1u);

	// The same container twice side by side is no cycle.
	Array shared;
	shared.push_back(2);
	Array twice;
	twice.push_back(shared);
	twice.push_back(shared);
	EXPECT_EQ(to_std(JSON::print(twice, "", false)), "[[2],[2]]");
	EXPECT_TRUE(take_errors().empty());

	a.clear(); // breaks the cycle so that the array can be freed
	d.clear();
}

TEST_F(JSONPrintErrors, DeepNestingIsCut) {
	Array outer;
	Array current = outer;
	for (int i = 0; i < JSON::MAX_DEPTH; i++) {
		Array inner;
		current.push_back(inner);
		current = inner;
	}
	const String text = JSON::print(outer, "", false);
	// The innermost array is the one past the limit.
	EXPECT_TRUE(text.ends_with("[\"[...]\"]" + String("]").repeat(JSON::MAX_DEPTH - 1)));
	EXPECT_EQ(take_errors().size(), 1u);
}

TEST(JSONRoundTrip, PrintedTextReadsBack) {
	const char *const texts[] = {
		"{\"name\":\"Orvane\",\"list\":[1,2.5,-3,true,false,null,\"\"],\"nested\":{\"a\":{\"b\":[]}}}",
		"[\"\\\"quoted\\\"\",\"tab\\there\",\"\\u0001\"]",
	};
	for (const char *t : texts) {
		Variant v;
		const String printed = parse_ok(t, v);
		EXPECT_EQ(to_std(printed), t);
		Variant again;
		parse_ok(to_std(JSON::print(v, "\t", false)).c_str(), again);
		EXPECT_EQ(to_std(JSON::print(again, "", false)), t);
	}
}

/* The public JSON parsing test suite */

// Texts a strict reader must reject but this one accepts, with the value it gives.
// Each follows from one of the lenient rules.
const std::map<std::string, std::string> accepted_invalid = {
	// Text after the first value is not examined.
	{ "n_array_comma_after_close.json", "[\"\"]" },
	{ "n_array_extra_close.json", "[\"x\"]" },
	{ "n_multidigit_number_then_00.json", "123" },
	{ "n_object_trailing_comment.json", "{\"a\":\"b\"}" },
	{ "n_object_trailing_comment_open.json", "{\"a\":\"b\"}" },
	{ "n_object_trailing_comment_slash_open.json", "{\"a\":\"b\"}" },
	{ "n_object_trailing_comment_slash_open_incomplete.json", "{\"a\":\"b\"}" },
	{ "n_object_with_trailing_garbage.json", "{\"a\":\"b\"}" },
	{ "n_string_with_trailing_garbage.json", "\"\"" },
	{ "n_structure_array_trailing_garbage.json", "[1]" },
	{ "n_structure_array_with_extra_array_close.json", "[1]" },
	{ "n_structure_close_unopened_array.json", "1" },
	{ "n_structure_double_array.json", "[]" },
	{ "n_structure_number_with_trailing_garbage.json", "2" },
	{ "n_structure_object_followed_by_closing_object.json", "{}" },
	{ "n_structure_object_with_trailing_garbage.json", "{\"a\":true}" },
	{ "n_structure_trailing_#.json", "{\"a\":\"b\"}" },
	// A comma may end a list or object like its bracket.
	{ "n_array_extra_comma.json", "[\"\"]" },
	{ "n_array_number_and_comma.json", "[1]" },
	{ "n_object_trailing_comma.json", "{\"id\":0}" },
	// Numbers are read like String::to_double: leading zeros, a point without
	// decimals and a '-' before the point are fine.
	{ "n_number_-01.json", "[-1]" },
	{ "n_number_-2..json", "[-2]" },
	{ "n_number_0.e1.json", "[0]" },
	{ "n_number_2.e+3.json", "[2000]" },
	{ "n_number_2.e-3.json", "[0.002]" },
	{ "n_number_2.e3.json", "[2000]" },
	{ "n_number_neg_int_starting_with_zero.json", "[-12]" },
	{ "n_number_neg_real_without_int_part.json", "[-0.123]" },
	{ "n_number_real_without_fractional_part.json", "[1]" },
	{ "n_number_with_leading_zero.json", "[12]" },
	// Any escaped character stands for itself (\x, \a, \U, an escaped tab or
	// emoji), and lone surrogates stay the units they name.
	{ "n_string_escape_x.json", "[\"x00\"]" },
	{ "n_string_escaped_ctrl_char_tab.json", "[\"\\t\"]" },
	{ "n_string_escaped_emoji.json", "[\"\xf0\x9f\x8c\x80\"]" },
	{ "n_string_incomplete_surrogate_escape_invalid.json", "[\"\xed\xa0\x80\xed\xa0\x80x\"]" },
	{ "n_string_invalid_backslash_esc.json", "[\"a\"]" },
	{ "n_string_unicode_CapitalU.json", "\"UA66D\"" },
	// Control characters may stand raw inside strings and separate tokens outside.
	{ "n_string_unescaped_newline.json", "[\"new\\nline\"]" },
	{ "n_string_unescaped_tab.json", "[\"\\t\"]" },
	{ "n_structure_whitespace_formfeed.json", "[]" },
};

std::string read_file(const std::string &p_path) {
	std::string data;
	FILE *f = fopen(p_path.c_str(), "rb");
	if (!f) {
		return data;
	}
	char buf[4096];
	size_t n;
	while ((n = fread(buf, 1, sizeof(buf), f)) > 0) {
		data.append(buf, n);
	}
	fclose(f);
	return data;
}

class JSONTestSuite : public CapturedErrors {};

TEST_F(JSONTestSuite, EveryFile) {
	const std::string dir = std::string(ORVANE_TESTDATA_DIR) + "/json-test-suite/test_parsing";
	DIR *d = opendir(dir.c_str());
	if (!d) {
		GTEST_SKIP() << "no test data at " << dir;
	}
	std::vector<std::string> names;
	while (dirent *e = readdir(d)) {
		const std::string name = e->d_name;
		if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0) {
			names.push_back(name);
		}
	}
	closedir(d);
	std::sort(names.begin(), names.end());
	ASSERT_GT(names.size(), 300u);

	std::set<std::string> seen_accepted;
	for (const std::string &name : names) {
		const std::string bytes = read_file(dir + "/" + name);
		// Invalid UTF-8 decodes to what the decoder makes of it; the reader must
		// cope with whatever that is.
		String text;
		text.parse_utf8(bytes.data(), (int)bytes.size());
		Variant v;
		String err;
		int line = 0;
		const Error e = JSON::parse(text, v, err, line);
		ASSERT_TRUE(e == OK || e == ERR_PARSE_ERROR) << name;
		if (name[0] == 'y') {
			EXPECT_EQ(e, OK) << name << ": " << to_std(err) << " (line " << line << ")";
		} else if (name[0] == 'n') {
			const auto it = accepted_invalid.find(name);
			if (e == OK) {
				seen_accepted.insert(name);
				EXPECT_NE(it, accepted_invalid.end()) << name << " is accepted as " << to_std(JSON::print(v, "", false));
				if (it != accepted_invalid.end() && !it->second.empty()) {
					EXPECT_EQ(to_std(JSON::print(v, "", false)), it->second) << name;
				}
			} else {
				EXPECT_EQ(it, accepted_invalid.end()) << name << " is rejected: " << to_std(err);
			}
		} else if (e == OK) {
			// Either way is right; printing the value must work too.
			JSON::print(v, "", false);
		}
	}
	for (const auto &entry : accepted_invalid) {
		EXPECT_TRUE(seen_accepted.count(entry.first)) << entry.first << " was expected to be accepted";
	}
	take_errors(); // Unicode errors of the files with invalid UTF-8
}

} // namespace
