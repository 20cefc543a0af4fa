// The text value syntax: every type's text form, the legacy spellings, strings
// with escapes, errors with their messages, and the writer's round trip.

#include "core/array.h"
#include "core/dictionary.h"
#include "core/math/aabb.h"
#include "core/math/basis.h"
#include "core/math/color.h"
#include "core/math/plane.h"
#include "core/math/quat.h"
#include "core/math/rect2.h"
#include "core/math/transform.h"
#include "core/math/transform_2d.h"
#include "core/node_path.h"
#include "core/pool_vector.h"
#include "core/variant_parser.h"

#include "tests/core/captured_errors.h"

#include <cmath>
#include <string>

namespace {

std::string s(const String &p_str) {
	return p_str.utf8().get_data();
}

// Collects all the outputs of one parse, so a test can check the status, value, message and line
// together.
struct Parsed {
	Error err;
	Variant value;
	std::string message;
	int line;
};

Parsed parse(const char *p_text) {
	VariantParser::StreamString ss;
	ss.s = String::utf8(p_text);
	Parsed p;
	String msg;
	p.line = 1;
	p.err = VariantParser::parse(&ss, p.value, msg, p.line);
	p.message = s(msg);
	return p;
}

std::string write(const Variant &p_value) {
	String out;
	VariantWriter::write_to_string(p_value, out);
	return s(out);
}

class VariantParserTest : public CapturedErrors {};

// Arrays and dictionaries compare by content here, not by identity.
bool deep_equal(const Variant &p_a, const Variant &p_b) {
	// Differing types are never equal here, so an INT 1 read back as REAL 1.0 is caught. It also
	// means that testing the type of p_a below is enough for both sides.
	if (p_a.get_type() != p_b.get_type()) {
		return false;
	}
	if (p_a.get_type() == Variant::ARRAY) {
		Array a = p_a, b = p_b;
		if (a.size() != b.size()) {
			return false;
		}
		for (int i = 0; i < a.size(); i++) {
			if (!deep_equal(a[i], b[i])) {
				return false;
			}
		}
		return true;
	}
	if (p_a.get_type() == Variant::DICTIONARY) {
		Dictionary a = p_a, b = p_b;
		// With equal sizes, finding each key of a in b proves that both have the same keys, so b
		// need not be walked as well.
		if (a.size() != b.size()) {
			return false;
		}
		Array keys = a.keys();
		for (int i = 0; i < keys.size(); i++) {
			if (!b.has(keys[i]) || !deep_equal(a[keys[i]], b[keys[i]])) {
				return false;
			}
		}
		return true;
	}
	// The remaining types, pool arrays among them, rely on Variant's own comparison.
	return p_a == p_b;
}

int pool_size(const Variant &p_value) {
	switch (p_value.get_type()) {
		case Variant::POOL_BYTE_ARRAY:
			return PoolVector<uint8_t>(p_value).size();
		case Variant::POOL_INT_ARRAY:
			return PoolVector<int>(p_value).size();
		case Variant::POOL_REAL_ARRAY:
			return PoolVector<real_t>(p_value).size();
		case Variant::POOL_STRING_ARRAY:
			return PoolVector<String>(p_value).size();
		case Variant::POOL_VECTOR2_ARRAY:
			return PoolVector<Vector2>(p_value).size();
		case Variant::POOL_VECTOR3_ARRAY:
			return PoolVector<Vector3>(p_value).size();
		case Variant::POOL_COLOR_ARRAY:
			return PoolVector<Color>(p_value).size();
		default:
			// No pool array has this size, so a value of another type cannot match an expected
			// size, not even 0.
			return -1;
	}
}

TEST_F(VariantParserTest, ScalarsAndStrings) {
	struct Case {
		const char *text;
		Variant expected;
	} cases[] = {
		{ "true", true },
		{ "false", false },
		{ "null", Variant() },
		{ "nil", Variant() },
		{ "42", 42 },
		{ "-7", -7 },
		{ "5000000000", (int64_t)5000000000LL },
		{ "-9223372036854775808", (int64_t)INT64_MIN },
		{ "1.5", 1.5 },
		{ "-0.25", -0.25 },
		{ "3e9", 3e9 },
		{ "1e-3", 1e-3 },
		{ "2.5e+2", 250.0 },
		{ "\"plain\"", "plain" },
		{ "\"a\\u0041\\n\"", "aA\n" },
		{ "\"\\q\\\"\\\\\"", "q\"\\" },
		{ "\"tab\\there\"", "tab\there" },
		{ "; comment\n  12", 12 },
	};
	for (const Case &c : cases) {
		Parsed p = parse(c.text);
		EXPECT_EQ(p.err, OK) << c.text << ": " << p.message;
		// The type tells how a number was read: "42" must be INT, while "3e9" must be REAL because
		// of its exponent, although it is a whole number.
		EXPECT_EQ(p.value.get_type(), c.expected.get_type()) << c.text;
		EXPECT_TRUE(p.value == c.expected) << c.text << " gave " << s(p.value.stringify());
	}
	// No row may raise a report. This matters for -9223372036854775808, whose digits without the
	// sign are one more than INT64_MAX and must not be treated as an overflow.
	EXPECT_TRUE(take_errors().empty());
}

TEST_F(VariantParserTest, IntegersBeyondSixtyFourBitsClampWithReport) {
	Parsed p = parse("99999999999999999999");
	// Twenty nines do not fit in 64 bits, yet the parse succeeds: the value stops at INT64_MAX and
	// the loss shows only in the captured report.
	EXPECT_EQ(p.err, OK);
	EXPECT_EQ((int64_t)p.value, INT64_MAX);
	EXPECT_EQ(take_errors().size(), 1u);
}

TEST_F(VariantParserTest, Utf8InStreamsAndStrings) {
	Parsed p = parse("\"caf\xc3\xa9 \\u00e9\"");
	ASSERT_EQ(p.err, OK);
	String str = p.value;
	EXPECT_EQ(str.length(), 6);
	EXPECT_EQ(str[3], 0xe9u);
	EXPECT_EQ(str[5], 0xe9u);
}

TEST_F(VariantParserTest, Constructors) {
	// The six numbers fill the elements in pairs: 1, 2 go to elements[0], 3, 4 to elements[1] and
	// 5, 6 to elements[2]. The older spelling Matrix32 must give the same value.
	Transform2D t2;
	t2.elements[0] = Vector2(1, 2);
	t2.elements[1] = Vector2(3, 4);
	t2.elements[2] = Vector2(5, 6);
	struct Case {
		const char *text;
		Variant expected;
	} cases[] = {
		{ "Vector2( 1, 2 )", Vector2(1, 2) },
		{ "Rect2( 1, 2, 3, 4 )", Rect2(1, 2, 3, 4) },
		{ "Vector3( 1, 2, 3 )", Vector3(1, 2, 3) },
		{ "Transform2D( 1, 2, 3, 4, 5, 6 )", t2 },
		{ "Matrix32( 1, 2, 3, 4, 5, 6 )", t2 },
		{ "Plane( 0, 1, 0, 2 )", Plane(0, 1, 0, 2) },
		{ "Quat( 0, 0, 0, 1 )", Quat(0, 0, 0, 1) },
		{ "AABB( 1, 2, 3, 4, 5, 6 )", AABB(Vector3(1, 2, 3), Vector3(4, 5, 6)) },
		{ "Rect3( 1, 2, 3, 4, 5, 6 )", AABB(Vector3(1, 2, 3), Vector3(4, 5, 6)) },
		{ "Basis( 1, 0, 0, 0, 1, 0, 0, 0, 1 )", Basis() },
		{ "Matrix3( 1, 0, 0, 0, 1, 0, 0, 0, 1 )", Basis() },
		{ "Transform( 1, 0, 0, 0, 1, 0, 0, 0, 1, 7, 8, 9 )", Transform(Basis(), Vector3(7, 8, 9)) },
		{ "Color( 1, 0.5, 0, 1 )", Color(1, 0.5, 0, 1) },
		{ "#ff0000", Color(1, 0, 0, 1) },
		{ "NodePath(\"a/b:c\")", NodePath("a/b:c") },
		{ "RID( 5 )", 5 },
	};
	for (const Case &c : cases) {
		Parsed p = parse(c.text);
		EXPECT_EQ(p.err, OK) << c.text << ": " << p.message;
		// Pins what each spelling turns into: Rect3 becomes an AABB, Matrix3 a Basis, and RID( 5 )
		// a plain INT 5.
		EXPECT_EQ(p.value.get_type(), c.expected.get_type()) << c.text;
		EXPECT_TRUE(p.value == c.expected) << c.text << " gave " << s(p.value.stringify());
	}
}

TEST_F(VariantParserTest, PoolArraysAndLegacyNames) {
	struct Case {
		const char *text;
		Variant::Type type;
		// Counts elements, not numbers in the text: the eight numbers of the longer PoolColorArray
		// row make two colors.
		int size;
	} cases[] = {
		{ "PoolByteArray( 1, 2, 255 )", Variant::POOL_BYTE_ARRAY, 3 },
		{ "ByteArray( )", Variant::POOL_BYTE_ARRAY, 0 },
		{ "PoolIntArray( 1, -2 )", Variant::POOL_INT_ARRAY, 2 },
		{ "IntArray(  )", Variant::POOL_INT_ARRAY, 0 },
		{ "PoolRealArray( 0.5, 1 )", Variant::POOL_REAL_ARRAY, 2 },
		{ "FloatArray( 1 )", Variant::POOL_REAL_ARRAY, 1 },
		{ "PoolStringArray( \"a\", \"b\" )", Variant::POOL_STRING_ARRAY, 2 },
		{ "PoolVector2Array( 1, 2, 3, 4 )", Variant::POOL_VECTOR2_ARRAY, 2 },
		{ "Vector2Array( 1, 2 )", Variant::POOL_VECTOR2_ARRAY, 1 },
		{ "PoolVector3Array( 1, 2, 3 )", Variant::POOL_VECTOR3_ARRAY, 1 },
		{ "Vector3Array( )", Variant::POOL_VECTOR3_ARRAY, 0 },
		{ "PoolColorArray( 1, 0, 0, 1, 0, 1, 0, 1 )", Variant::POOL_COLOR_ARRAY, 2 },
		{ "ColorArray( 1, 1, 1, 1 )", Variant::POOL_COLOR_ARRAY, 1 },
	};
	for (const Case &c : cases) {
		Parsed p = parse(c.text);
		EXPECT_EQ(p.err, OK) << c.text << ": " << p.message;
		EXPECT_EQ(p.value.get_type(), c.type) << c.text;
		EXPECT_EQ(pool_size(p.value), c.size) << c.text;
	}
	// The loop above checks only types and sizes, so the lines from here on look at the contents.
	// -2 and 5000 would not survive storage in a single unsigned byte.
	PoolVector<int> ints = parse("PoolIntArray( 1, -2, 5000 )").value;
	ASSERT_EQ(ints.size(), 3);
	EXPECT_EQ(ints[1], -2);
	PoolVector<uint8_t> bytes = parse("PoolByteArray( 1, 2, 255 )").value;
	ASSERT_EQ(bytes.size(), 3);
	// The largest byte; it would come back as -1 if it were read as signed.
	EXPECT_EQ(bytes[2], 255);
	PoolVector<String> strings = parse("PoolStringArray( \"a\", \"b\\n\" )").value;
	ASSERT_EQ(strings.size(), 2);
	EXPECT_EQ(s(strings[1]), "b\n");
	PoolVector<Color> colors = parse("PoolColorArray( 1, 0, 0, 1, 0, 1, 0, 0.5 )").value;
	ASSERT_EQ(colors.size(), 2);
	// The second color starts at the fifth number, and its alpha of 0.5 shows that the groups of
	// four did not shift.
	EXPECT_TRUE(colors[1] == Color(0, 1, 0, 0.5));
}

TEST_F(VariantParserTest, ArraysAndDictionaries) {
	// A trailing comma is allowed and adds no element. Constructors differ: "Vector2( 1, )" is an
	// error in the Errors table.
	Parsed p = parse("[ 1, 2, ]");
	ASSERT_EQ(p.err, OK);
	Array a = p.value;
	EXPECT_EQ(a.size(), 2);

	p = parse("{ \"a\": 1, }");
	ASSERT_EQ(p.err, OK);
	Dictionary d = p.value;
	EXPECT_EQ(d.size(), 1);
	EXPECT_TRUE(d["a"] == Variant(1));

	// Keys can be values of different types, here an integer and a Vector2, and containers nest
	// inside each other.
	p = parse("{ 1: [ Vector2( 1, 2 ), { \"x\": null } ], Vector2( 0, 0 ): \"v\" }");
	ASSERT_EQ(p.err, OK) << p.message;
	d = p.value;
	EXPECT_EQ(d.size(), 2);
	EXPECT_TRUE(d[Vector2(0, 0)] == Variant("v"));
	Array inner = d[1];
	EXPECT_TRUE(inner[0] == Variant(Vector2(1, 2)));
}

TEST_F(VariantParserTest, Errors) {
	struct Case {
		const char *text;
		// Arrays and dictionaries cut short by the end of the text give ERR_FILE_CORRUPT. The
		// other rows give ERR_PARSE_ERROR, even an unterminated string or a NodePath without its
		// closing parenthesis.
		Error err;
		const char *message;
		// The line on which the problem was noticed: two newlines before "}" make it 3, and an
		// array that breaks off after "[ 1,\n2" makes it 2.
		int line;
	} cases[] = {
		{ "Vector2( 1 )", ERR_PARSE_ERROR, "Expected 2 arguments for constructor", 1 },
		{ "Vector2( 1, )", ERR_PARSE_ERROR, "Expected float in constructor", 1 },
		{ "Vector2 1, 2", ERR_PARSE_ERROR, "Expected '(' in constructor", 1 },
		{ "Vector2( 1 2 )", ERR_PARSE_ERROR, "Expected ',' or ')' in constructor", 1 },
		{ "Transform( 1, 2 )", ERR_PARSE_ERROR, "Expected 12 arguments for constructor", 1 },
		{ "Color( 1, 2, 3 )", ERR_PARSE_ERROR, "Expected 4 arguments for constructor", 1 },
		{ "Basis( )", ERR_PARSE_ERROR, "Expected 9 arguments for constructor", 1 },
		{ "Bogus", ERR_PARSE_ERROR, "Unexpected identifier: 'Bogus'.", 1 },
		{ "\n\n}", ERR_PARSE_ERROR, "Expected value, got '}'.", 3 },
		{ "\"open", ERR_PARSE_ERROR, "Unterminated String", 1 },
		{ "\"\\u12x4\"", ERR_PARSE_ERROR, "Malformed hex constant in string", 1 },
		{ "@", ERR_PARSE_ERROR, "Unexpected character.", 1 },
		{ "[ 1 2 ]", ERR_PARSE_ERROR, "Expected ','", 1 },
		{ "[ 1,\n2", ERR_FILE_CORRUPT, "Unexpected End of File while parsing array", 2 },
		{ "{ \"a\" 1 }", ERR_PARSE_ERROR, "Expected ':'", 1 },
		{ "{ \"a\": 1 \"b\": 2 }", ERR_PARSE_ERROR, "Expected '}' or ','", 1 },
		{ "{ \"a\": ", ERR_FILE_CORRUPT, "Unexpected End of File while parsing dictionary", 1 },
		{ "NodePath( 5 )", ERR_PARSE_ERROR, "Expected string as argument for NodePath()", 1 },
		{ "NodePath( \"a\"", ERR_PARSE_ERROR, "Expected ')'", 1 },
		{ "PoolStringArray( 1 )", ERR_PARSE_ERROR, "Expected string", 1 },
		{ "PoolStringArray( \"a\" \"b\" )", ERR_PARSE_ERROR, "Expected ',' or ')'", 1 },
		{ "RID( \"x\" )", ERR_PARSE_ERROR, "Expected number as argument", 1 },
		{ "Resource( 5 )", ERR_PARSE_ERROR, "Expected string as argument for Resource().", 1 },
		{ "Resource( \"res://nothing.tres\" )", ERR_PARSE_ERROR, "Can't load resource at path: 'res://nothing.tres'.", 1 },
		{ "Object( NoSuchClass, )", ERR_PARSE_ERROR, "Can't instance Object() of type: NoSuchClass", 1 },
		{ "Object( 5 )", ERR_PARSE_ERROR, "Expected identifier with type of object", 1 },
		{ "InputEvent( WHATEVER )", ERR_PARSE_ERROR, "Invalid input event type.", 1 },
	};
	for (const Case &c : cases) {
		Parsed p = parse(c.text);
		EXPECT_EQ(p.err, c.err) << c.text;
		EXPECT_EQ(p.message, c.message) << c.text;
		EXPECT_EQ(p.line, c.line) << c.text;
	}
	// The rows are judged by what parse returns, so reports raised along the way are taken and
	// dropped.
	take_errors();
}

// Tokens longer than the parser's on-stack buffer move to the heap intact.
TEST_F(VariantParserTest, LongTokens) {
	// Long but small: 300 leading zeros must neither truncate the token nor count as an overflow.
	std::string digits = std::string(300, '0') + "42";
	Parsed p = parse(digits.c_str());
	ASSERT_EQ(p.err, OK);
	EXPECT_EQ((int64_t)p.value, 42);

	std::string text(1000, 'x');
	// Each seventh character gets a letter that depends on its position (a at 0, h at 7, o at 14),
	// so a block lost, repeated or moved while the token grows changes the text. A run of x alone
	// would hide that.
	for (size_t i = 0; i < text.size(); i += 7) {
		text[i] = 'a' + (i % 26);
	}
	p = parse(("\"" + text + "\"").c_str());
	ASSERT_EQ(p.err, OK);
	EXPECT_EQ(s(p.value), text);

	// Starts with a known type name, so matching only the beginning, or cutting the token short,
	// would not produce this message with the full identifier.
	std::string id = "Vector2" + std::string(400, 'q');
	p = parse(id.c_str());
	EXPECT_EQ(p.message, "Unexpected identifier: '" + id + "'.");
}

TEST_F(VariantParserTest, DeepNestingIsRefusedNotRecursedIntoForever) {
	// None of the brackets is closed, so without a depth limit the parser would either exhaust the
	// stack or complain about the end of the text. The message proves that the limit stopped it
	// first.
	std::string deep(100000, '[');
	Parsed p = parse(deep.c_str());
	EXPECT_EQ(p.err, ERR_PARSE_ERROR);
	EXPECT_EQ(p.message, "Too many nested values (more than 512)");
}

TEST_F(VariantParserTest, WriterForms) {
	struct Case {
		Variant value;
		const char *text;
	} cases[] = {
		{ Variant(), "null" },
		{ true, "true" },
		{ 5, "5" },
		{ (int64_t)5000000000LL, "5000000000" },
		{ 0.1, "0.1" },
		{ 1.0, "1.0" },
		{ 1e20, "1e+20" },
		{ 5.0, "5.0" },
		{ -2.5, "-2.5" },
		{ "say \"hi\"\n", "\"say \\\"hi\\\"\n\"" },
		{ Vector2(1, 2), "Vector2( 1, 2 )" },
		{ Vector2(0.1f, 2.5f), "Vector2( 0.1, 2.5 )" },
		{ Rect2(1, 2, 3, 4), "Rect2( 1, 2, 3, 4 )" },
		{ Vector3(1, 2, 3), "Vector3( 1, 2, 3 )" },
		{ Plane(0, 1, 0, 2), "Plane( 0, 1, 0, 2 )" },
		{ Quat(0, 0, 0, 1), "Quat( 0, 0, 0, 1 )" },
		{ AABB(Vector3(1, 2, 3), Vector3(4, 5, 6)), "AABB( 1, 2, 3, 4, 5, 6 )" },
		{ Basis(), "Basis( 1, 0, 0, 0, 1, 0, 0, 0, 1 )" },
		{ Transform(Basis(), Vector3(7, 8, 9)), "Transform( 1, 0, 0, 0, 1, 0, 0, 0, 1, 7, 8, 9 )" },
		{ Color(1, 0.5, 0, 1), "Color( 1, 0.5, 0, 1 )" },
		{ NodePath("a/b:c"), "NodePath(\"a/b:c\")" },
		{ PoolVector<int>(), "PoolIntArray(  )" },
		{ PoolVector<String>(), "PoolStringArray(  )" },
	};
	for (const Case &c : cases) {
		// A whole REAL keeps its point ("1.0"), or else it would read back as INT; "1e+20" needs
		// none because of the exponent. Inside a constructor the components drop it, as in
		// "Vector2( 1, 2 )", since the type is already known. In strings, quotes are escaped but a
		// newline is written as it is.
		EXPECT_EQ(write(c.value), c.text);
	}

	Array arr;
	arr.push_back(1);
	arr.push_back("two");
	EXPECT_EQ(write(arr), "[ 1, \"two\" ]");
	// The two spaces are the padding inside each bracket with nothing between them; empty pool
	// arrays show the same pattern.
	EXPECT_EQ(write(Array()), "[  ]");

	Dictionary d;
	// Inserted as 2, 1, "x" but expected as 1, 2, "x": the writer sorts the keys, so the text does
	// not depend on insertion order.
	d[2] = "b";
	d[1] = "a";
	d["x"] = 0;
	EXPECT_EQ(write(d), "{\n1: \"a\",\n2: \"b\",\n\"x\": 0\n}");
	EXPECT_EQ(write(Dictionary()), "{\n\n}");
}

TEST_F(VariantParserTest, RealsKeepTheirExactValue) {
	// Six significant digits are kept where they read back exactly; everything
	// else is written with the shortest exact text, so nothing is lost.
	const double values[] = { 1.0 / 3, 0.1 + 0.2, 123456789.125, 1e-300, -4.9e-324, 6.02214076e23, 2.0 / 3 * 1e10 };
	for (double v : values) {
		std::string text = write(v);
		Parsed p = parse(text.c_str());
		ASSERT_EQ(p.err, OK) << text;
		EXPECT_EQ(p.value.get_type(), Variant::REAL) << text;
		// Compared without a tolerance on purpose: 0.1 + 0.2 must not come back as 0.3, and
		// -4.9e-324, the negative double nearest to zero, must not become 0.
		EXPECT_EQ((double)p.value, v) << text;
	}
	// Six digits would read back as a different double, so the writer goes on to the sixteen it
	// takes to recover 1/3.
	EXPECT_EQ(write(1.0 / 3), "0.3333333333333333");

	const float floats[] = { 1.0f / 3, 0.1f, 16777217.0f, 1e-20f, 3.4e38f };
	for (float f : floats) {
		// Vector components are floats, so they need fewer digits than the doubles above. Each
		// value is tried with both signs.
		std::string text = write(Vector2(f, -f));
		Vector2 v = parse(text.c_str()).value;
		EXPECT_EQ(v.x, f) << text;
		EXPECT_EQ(v.y, -f) << text;
	}
}

// Every type's written form reads back as the same value.
TEST_F(VariantParserTest, RoundTripEveryType) {
	PoolVector<uint8_t> bytes;
	bytes.push_back(0);
	bytes.push_back(200);
	PoolVector<int> ints;
	ints.push_back(-5);
	// The largest 32-bit integer, next to a negative one, covers the range of the element type.
	ints.push_back(2147483647);
	PoolVector<real_t> reals;
	reals.push_back(1.0f / 3);
	PoolVector<String> strings;
	strings.push_back("q\"uote");
	// One character made of three UTF-8 bytes, to show that the elements of a string array keep
	// text outside ASCII.
	strings.push_back(String::utf8("\xe2\x82\xac"));
	PoolVector<Vector2> v2s;
	v2s.push_back(Vector2(1.5f, -2));
	PoolVector<Vector3> v3s;
	v3s.push_back(Vector3(1, 2, 3.25f));
	PoolVector<Color> colors;
	colors.push_back(Color(0.1f, 0.2f, 0.3f, 0.4f));
	Transform2D t2;
	// The other two elements keep their defaults, so this is a pure offset.
	t2.elements[2] = Vector2(10, 20);
	Array nested;
	// Empty containers inside a container have a text form of their own and must come back empty,
	// not vanish.
	nested.push_back(Dictionary());
	nested.push_back(Array());
	Dictionary dict;
	dict["k"] = nested;
	dict[Vector2(1, 1)] = 1.0 / 7;
	// A non-ASCII letter, a backslash and a tab in one value, stored under an integer key next to
	// a string key and a Vector2 key.
	dict[3] = String::utf8("\xc3\xa9\\\t");

	const Variant values[] = {
		Variant(), true, false, 0, -1, (int64_t)INT64_MAX, (int64_t)INT64_MIN, 0.0, -0.5, 1.0 / 7, 1e300,
		"", "line\nbreak", "back\\slash", String::utf8("\xe6\x97\xa5\xe6\x9c\xac"),
		Vector2(0.3f, 0.7f), Rect2(0.1f, 0.2f, 0.3f, 0.4f), Vector3(1e-5f, 2, 3), t2,
		Plane(0.6f, 0.8f, 0, -3), Quat(0.1f, 0.2f, 0.3f, 0.9f), AABB(Vector3(-1, -2, -3), Vector3(0.5f, 0.25f, 0.125f)),
		Basis(0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f), Transform(Basis(), Vector3(1.1f, 2.2f, 3.3f)),
		Color(0.9f, 0.8f, 0.7f, 0.6f), NodePath("../a/b:x:y"), NodePath("/root"),
		dict, nested, bytes, ints, reals, strings, v2s, v3s, colors
	};
	for (const Variant &v : values) {
		std::string text = write(v);
		Parsed p = parse(text.c_str());
		// Stops at the first value that fails to parse, as the comparisons below would have
		// nothing to compare.
		ASSERT_EQ(p.err, OK) << text << ": " << p.message;
		EXPECT_EQ(p.value.get_type(), v.get_type()) << text;
		// Parsing builds new arrays and dictionaries, so they are compared by content with
		// deep_equal.
		EXPECT_TRUE(deep_equal(p.value, v)) << text << " read back as " << s(p.value.stringify());
		// Writing the result again must give the same text, which also catches differences that
		// the comparison cannot see, such as another order of keys.
		EXPECT_EQ(write(p.value), text);
	}
}

TEST_F(VariantParserTest, TagsAndAssignments) {
	VariantParser::StreamString ss;
	// One stream serves the calls below. Each call consumes one tag or one assignment and the next
	// continues behind it, so their order has to follow the text.
	ss.s = String::utf8("[ section one ]\nmy key = 1 ; trailing comment\n\"quoted key\" = \"v\"\n[ext_resource path=\"res://a.tres\" type=\"Texture\" id=1]\n; only a comment\n");
	int line = 1;
	String err_text;
	VariantParser::Tag tag;
	String assign;
	Variant value;

	// The final true asks for a simple tag, whose name is the whole text between the brackets
	// without the outer spaces. The empty assign tells the caller that this was a tag and not an
	// assignment.
	ASSERT_EQ(VariantParser::parse_tag_assign_eof(&ss, line, err_text, tag, assign, value, nullptr, true), OK);
	EXPECT_EQ(s(tag.name), "section one");
	EXPECT_EQ(s(assign), "");

	ASSERT_EQ(VariantParser::parse_tag_assign_eof(&ss, line, err_text, tag, assign, value, nullptr, true), OK);
	// Spaces inside an unquoted key are dropped, so "my key" becomes "mykey"; the quoted key that
	// follows keeps its space. The comment behind the value is skipped.
	EXPECT_EQ(s(assign), "mykey");
	EXPECT_TRUE(value == Variant(1));

	ASSERT_EQ(VariantParser::parse_tag_assign_eof(&ss, line, err_text, tag, assign, value, nullptr, true), OK);
	EXPECT_EQ(s(assign), "quoted key");
	EXPECT_TRUE(value == Variant("v"));

	// The final false asks for a full tag, which is split into a name and fields whose values are
	// parsed like other values: id is an INT and path a string.
	ASSERT_EQ(VariantParser::parse_tag_assign_eof(&ss, line, err_text, tag, assign, value, nullptr, false), OK);
	EXPECT_EQ(s(tag.name), "ext_resource");
	EXPECT_EQ(tag.fields.size(), 3);
	EXPECT_TRUE(tag.fields["path"] == Variant("res://a.tres"));
	EXPECT_TRUE(tag.fields["id"] == Variant(1));
	// The line number carries through all the calls, and this tag sits on the fourth line of the
	// text.
	EXPECT_EQ(line, 4);

	// With only a comment left, the call returns ERR_FILE_EOF. That is how a reading loop learns
	// that it is done.
	EXPECT_EQ(VariantParser::parse_tag_assign_eof(&ss, line, err_text, tag, assign, value, nullptr, true), ERR_FILE_EOF);

	// Full tags may extend their name with '.' and ':'.
	VariantParser::StreamString ss2;
	ss2.s = "[node.sub:part name=\"n\"]";
	ASSERT_EQ(VariantParser::parse_tag(&ss2, line, err_text, tag), OK);
	EXPECT_EQ(s(tag.name), "node.sub:part");

	struct Bad {
		const char *text;
		// Chooses the kind of tag, which also decides the message: an unclosed simple tag fails
		// with other words than an unclosed full one.
		bool simple;
		const char *message;
	} bad[] = {
		{ "[unclosed", true, "Unexpected EOF while parsing simple tag" },
		{ "[5 x=1]", false, "Expected identifier (tag name)" },
		{ "[name 5=1]", false, "Expected Identifier" },
		{ "[name x=1", false, "Unexpected End of File while parsing tag: name" },
		{ "x", false, "Expected '['" },
	};
	for (const Bad &b : bad) {
		VariantParser::StreamString bs;
		bs.s = b.text;
		String msg;
		// Any status but OK will do here; the message below tells which check refused the text.
		EXPECT_NE(VariantParser::parse_tag(&bs, line, msg, tag, nullptr, b.simple), OK) << b.text;
		EXPECT_EQ(s(msg), b.message) << b.text;
	}
}

TEST_F(VariantParserTest, ResourceParserCallbacks) {
	struct Recorder {
		// A static member of a local struct, because a function cannot be defined inside another
		// one and the parser needs a plain function pointer. State reaches it through p_self,
		// which is the userdata set below.
		static Error ext(void *p_self, VariantParser::Stream *p_stream, Variant &r_res, int &line, String &r_err_str) {
			VariantParser::Token token;
			// The parser has already consumed the name and the opening parenthesis, so the first
			// token here is the argument.
			VariantParser::get_token(p_stream, token, line, r_err_str);
			if (token.type != VariantParser::TK_NUMBER) {
				r_err_str = "Expected number (ext id)";
				return ERR_PARSE_ERROR;
			}
			*(int *)p_self = token.value;
			// The callback has to consume the closing parenthesis too, otherwise the array around
			// it would meet ")" where it expects a comma.
			VariantParser::get_token(p_stream, token, line, r_err_str);
			r_res = String("ext#") + itos(*(int *)p_self);
			return token.type == VariantParser::TK_PARENTHESIS_CLOSE ? OK : ERR_PARSE_ERROR;
		}
	};
	int seen = 0;
	VariantParser::ResourceParser rp;
	// The callback writes through this pointer, so seen has to stay alive until parse returns.
	rp.userdata = &seen;
	rp.ext_func = Recorder::ext;
	VariantParser::StreamString ss;
	// Placed inside an array with another element behind it, so the parse succeeds only if the
	// callback leaves the stream just after its own parenthesis.
	ss.s = "[ ExtResource( 3 ), 1 ]";
	Variant value;
	String err;
	int line = 1;
	ASSERT_EQ(VariantParser::parse(&ss, value, err, line, &rp), OK) << s(err);
	Array a = value;
	EXPECT_EQ(seen, 3);
	EXPECT_TRUE(a[0] == Variant("ext#3"));
}

} // namespace
