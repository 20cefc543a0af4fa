/*
 * Pins down the binary form of Variants in both directions: exact bytes, round trips, refused
 * input, limits on nesting and cycles, objects sent as ids or in full, and the Base64 wrapper for
 * scripts. The helpers encode() and decode() wrap the library calls, while hex() and to_hex() let
 * bytes be written and compared as text. Tests that provoke errors run on fixtures that collect
 * the reports. take_errors() returns those reports and empties the list, so it has to be called
 * between two failures if the second check is to see its own reports.
 */
#include "core/io/marshalls.h"

#include "core/io/encoded_object_as_id.h"
#include "core/io/marshalls_bind.h"
#include "tests/core/io/marshalls_samples.h"
#include "tests/core/object_fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Byte strings here are in stream order, so the 32-bit word 1 is written 01000000.
typedef std::vector<uint8_t> Bytes;

// Encodes in two passes, as a caller of encode_variant does: a null buffer only measures, then the
// same call writes into a buffer of that size. Both lengths start at -1 so that a call which
// leaves them unset is noticed. String "abc" measures 12: four bytes of type, four of length,
// three of text and one of padding.
Bytes encode(const Variant &p_value, bool p_full_objects = false) {
	int len = -1;
	EXPECT_EQ(encode_variant(p_value, nullptr, len, p_full_objects), OK);
	// The filler is not zero, so a padding byte that the encoder forgets to write shows up as cc
	// in the comparisons.
	Bytes out(len > 0 ? len : 0, 0xCC);
	int len2 = -1;
	EXPECT_EQ(encode_variant(p_value, out.data(), len2, p_full_objects), OK);
	EXPECT_EQ(len, len2) << "measuring and writing disagree";
	return out;
}

// Hex digits, spaces ignored: "02000000 01000000".
Bytes hex(const char *p_hex) {
	Bytes out;
	std::string digits;
	for (const char *c = p_hex; *c; c++) {
		if (*c != ' ') {
			digits += *c;
		}
	}
	// Two digits make one byte. The bound i + 1 < size keeps substr on whole pairs, so an odd
	// digit at the end is dropped.
	for (size_t i = 0; i + 1 < digits.size(); i += 2) {
		out.push_back(uint8_t(std::stoi(digits.substr(i, 2), nullptr, 16)));
	}
	return out;
}

// Writes lower-case digits with a space before each fourth byte except the first, so five bytes
// read as "01020304 05". Comparing two results of this function makes a mismatch readable word by
// word.
std::string to_hex(const Bytes &p_bytes) {
	static const char *digits = "0123456789abcdef";
	std::string s;
	for (size_t i = 0; i < p_bytes.size(); i++) {
		if (i && i % 4 == 0) {
			s += ' ';
		}
		s += digits[p_bytes[i] >> 4];
		s += digits[p_bytes[i] & 15];
	}
	return s;
}

// Decodes from an exact-size heap copy, so that a read past the end is caught by the
// address sanitizer.
Error decode(const Bytes &p_bytes, Variant &r_value, int *r_used = nullptr, bool p_allow_objects = false) {
	uint8_t *copy = new uint8_t[p_bytes.size() ? p_bytes.size() : 1];
	// data() of an empty vector may be null, which memcpy must not be given. The decoder still
	// gets a real pointer, with length 0.
	if (!p_bytes.empty()) {
		memcpy(copy, p_bytes.data(), p_bytes.size());
	}
	const Error err = decode_variant(r_value, copy, int(p_bytes.size()), r_used, p_allow_objects);
	// The input is gone before the caller looks at r_value, so a decoded value that still pointed
	// into the buffer would be caught as well.
	delete[] copy;
	return err;
}

// Gives the contents as text, which lets containers be compared where == would compare identity.
std::string text(const Variant &p_value) {
	return std::string(p_value.stringify().utf8().get_data());
}

TEST(Marshalls, FixedWidthHelpersAreLittleEndian) {
	uint8_t b[8];
	EXPECT_EQ(encode_uint16(0x1234, b), 2u);
	EXPECT_EQ(to_hex(Bytes(b, b + 2)), "3412");
	EXPECT_EQ(decode_uint16(b), 0x1234);
	EXPECT_EQ(encode_uint32(0x89ABCDEF, b), 4u);
	EXPECT_EQ(to_hex(Bytes(b, b + 4)), "efcdab89");
	EXPECT_EQ(decode_uint32(b), 0x89ABCDEFu);
	EXPECT_EQ(encode_uint64(0x0102030405060708ull, b), 8u);
	EXPECT_EQ(to_hex(Bytes(b, b + 8)), "08070605 04030201");
	EXPECT_EQ(decode_uint64(b), 0x0102030405060708ull);
	EXPECT_EQ(encode_float(1.0f, b), 4u);
	EXPECT_EQ(to_hex(Bytes(b, b + 4)), "0000803f");
	EXPECT_EQ(decode_float(b), 1.0f);
	EXPECT_EQ(encode_double(-2.0, b), 8u);
	EXPECT_EQ(to_hex(Bytes(b, b + 8)), "00000000 000000c0");
	EXPECT_EQ(decode_double(b), -2.0);

	// The fourth byte is a guard: "ab" takes three bytes with its terminator, so the last 09 must
	// survive. With a null buffer encode_cstring only returns the size.
	uint8_t s[4] = { 9, 9, 9, 9 };
	EXPECT_EQ(encode_cstring("ab", nullptr), 3);
	EXPECT_EQ(encode_cstring("ab", s), 3);
	EXPECT_EQ(to_hex(Bytes(s, s + 4)), "61620009");
}

// The layout, byte for byte, for values whose encoding is written out by hand.
TEST(Marshalls, LayoutMatchesHandWrittenBytes) {
	PoolVector<uint8_t> five;
	for (int i = 1; i <= 5; i++) {
		five.push_back(uint8_t(i));
	}
	// Integer pools store bare 32-bit words after the count, without a type word per element, so
	// -2 is just feffffff. String pools likewise store a length and padded text per element.
	PoolVector<int> ints;
	ints.push_back(-2);
	PoolVector<String> strings;
	strings.push_back("ab");
	Array arr;
	// Array elements carry their own type word: true takes eight bytes and the empty Variant four.
	arr.push_back(true);
	arr.push_back(Variant());
	Dictionary dict;
	// A Dictionary is its count followed by key and value pairs in insertion order, here "k" with
	// 7 and then 2 with the vector.
	dict["k"] = 7;
	dict[2] = Vector2(1, 2);

	// The first word holds the type in its low byte, and bit 16 (02000100) marks the 64-bit form
	// of a number or the id form of an object. Strings are a byte length, the text and zero
	// padding, without a terminator when the length is already a multiple of 4. A path starts with
	// its name count with bit 31 set, then the subname count and flags, then the strings: "/a:b"
	// gives 1, 1 and flag 1 for absolute, while "x/yz" gives 2, 0 and 0.
	struct Case {
		Variant value;
		const char *bytes;
	} cases[] = {
		{ Variant(), "00000000" },
		{ true, "01000000 01000000" },
		{ false, "01000000 00000000" },
		{ 1, "02000000 01000000" },
		{ -1, "02000000 ffffffff" },
		{ int64_t(1) << 40, "02000100 00000000 00010000" },
		{ int64_t(INT32_MIN) - 1, "02000100 ffffff7f ffffffff" },
		{ 0.5, "03000000 0000003f" },
		{ 0.1, "03000100 9a999999 9999b93f" },
		{ String("abc"), "04000000 03000000 61626300" },
		{ String(), "04000000 00000000" },
		{ String("abcd"), "04000000 04000000 61626364" },
		{ String::utf8("\xC3\xA9"), "04000000 02000000 c3a90000" },
		{ Vector2(1, 2), "05000000 0000803f 00000040" },
		{ Rect2(1, 2, 3, 4), "06000000 0000803f 00000040 00004040 00008040" },
		{ Vector3(1, 2, 3), "07000000 0000803f 00000040 00004040" },
		{ Transform2D(1, 2, 3, 4, 5, 6), "08000000 0000803f 00000040 00004040 00008040 0000a040 0000c040" },
		{ Plane(1, 2, 3, 4), "09000000 0000803f 00000040 00004040 00008040" },
		{ Quat(1, 2, 3, 4), "0a000000 0000803f 00000040 00004040 00008040" },
		{ ::AABB(Vector3(1, 2, 3), Vector3(4, 5, 6)), "0b000000 0000803f 00000040 00004040 00008040 0000a040 0000c040" },
		{ Basis(1, 2, 3, 4, 5, 6, 7, 8, 9), "0c000000 0000803f 00000040 00004040 00008040 0000a040 0000c040 0000e040 00000041 00001041" },
		{ Transform(Basis(1, 2, 3, 4, 5, 6, 7, 8, 9), Vector3(10, 11, 12)), "0d000000 0000803f 00000040 00004040 00008040 0000a040 0000c040 0000e040 00000041 00001041 00002041 00003041 00004041" },
		{ Color(1, 0, 0.5f, 1), "0e000000 0000803f 00000000 0000003f 0000803f" },
		{ NodePath("/a:b"), "0f000000 01000080 01000000 01000000 01000000 61000000 01000000 62000000" },
		{ NodePath("x/yz"), "0f000000 02000080 00000000 00000000 01000000 78000000 02000000 797a0000" },
		{ NodePath(), "0f000000 00000080 00000000 00000000" },
		{ RID(), "10000000" },
		{ (Object *)nullptr, "11000100 00000000 00000000" },
		{ dict, "12000000 02000000 04000000 01000000 6b000000 02000000 07000000 02000000 02000000 05000000 0000803f 00000040" },
		{ arr, "13000000 02000000 01000000 01000000 00000000" },
		{ five, "14000000 05000000 01020304 05000000" },
		{ ints, "15000000 01000000 feffffff" },
		{ strings, "17000000 01000000 02000000 61620000" },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(to_hex(encode(c.value)), to_hex(hex(c.bytes))) << text(c.value);
		// Decoding starts from the hand-written bytes, not from the encoder's output, so an error
		// shared by both directions cannot cancel itself out.
		Variant back;
		int used = -1;
		ASSERT_EQ(decode(hex(c.bytes), back, &used), OK) << c.bytes;
		EXPECT_EQ(used, int(hex(c.bytes).size()));
		EXPECT_EQ(back.get_type(), c.value.get_type());
	}
}

// Every sample decodes to a value of its type that encodes to the same bytes, with
// every length a multiple of 4 and reported in full as used.
TEST(Marshalls, EveryTypeRoundTrips) {
	// Indexed by type. The loop over it below turns a type without a sample into a failure, so a
	// new Variant type cannot slip past this test.
	bool seen[Variant::VARIANT_MAX] = {};
	for (const Variant &value : marshalls_sample_values()) {
		seen[value.get_type()] = true;
		const Bytes bytes = encode(value);
		ASSERT_EQ(bytes.size() % 4, 0u) << text(value);
		Variant back;
		int used = -1;
		ASSERT_EQ(decode(bytes, back, &used), OK) << text(value);
		EXPECT_EQ(used, int(bytes.size()));
		ASSERT_EQ(back.get_type(), value.get_type());
		// Encoding the decoded value again compares nested contents too, down to the order of
		// Dictionary entries.
		EXPECT_EQ(to_hex(encode(back)), to_hex(bytes)) << text(value);
		EXPECT_EQ(text(back), text(value));
		EXPECT_EQ(back.hash(), value.hash()) << text(value);
		if (value.get_type() < Variant::OBJECT || value.get_type() > Variant::ARRAY) {
			// Dictionaries (also inside Arrays) compare by identity; the bytes, hash and
			// text above compare the containers' contents.
			EXPECT_TRUE(back == value) << text(value);
		}
	}
	for (int t = 0; t < Variant::VARIANT_MAX; t++) {
		EXPECT_TRUE(seen[t]) << "no sample of " << text(Variant::get_type_name(Variant::Type(t)));
	}

	// The values travel one after another in a stream; used finds each start.
	Bytes stream;
	for (const Variant &value : marshalls_sample_values()) {
		const Bytes b = encode(value);
		stream.insert(stream.end(), b.begin(), b.end());
	}
	size_t pos = 0;
	for (const Variant &value : marshalls_sample_values()) {
		Variant back;
		int used = 0;
		// The decoder is given the whole rest of the stream, not just one value's bytes, so it
		// must find the end of the value by itself. A wrong used would make the next value start
		// in the wrong place.
		ASSERT_EQ(decode_variant(back, stream.data() + pos, int(stream.size() - pos), &used), OK);
		EXPECT_EQ(back.get_type(), value.get_type());
		pos += used;
	}
	EXPECT_EQ(pos, stream.size());
}

TEST(Marshalls, DecodedValuesKeepTheirDetails) {
	Variant v;
	// Neither value survives the short form: 1 << 40 does not fit 32 bits, and 0.1 as a float
	// would not compare equal to the double.
	ASSERT_EQ(decode(encode(int64_t(1) << 40), v), OK);
	EXPECT_EQ(int64_t(v), int64_t(1) << 40);
	ASSERT_EQ(decode(encode(0.1), v), OK);
	EXPECT_EQ(double(v), 0.1);
	ASSERT_EQ(decode(encode(NodePath("/root/a:b:c")), v), OK);
	const NodePath np = v;
	EXPECT_TRUE(np.is_absolute());
	EXPECT_EQ(np.get_name_count(), 2);
	EXPECT_EQ(np.get_subname_count(), 2);
	EXPECT_EQ(String(np), String("/root/a:b:c"));

	// Any non-zero word is true; bits above the type byte are ignored.
	ASSERT_EQ(decode(hex("01000000 07000000"), v), OK);
	EXPECT_EQ(v, Variant(true));
	// The third byte is 00, so bit 16 is clear and the number is read as 32 bits; with 01 there,
	// eight bytes would be needed.
	ASSERT_EQ(decode(hex("02fe00ff 05000000"), v), OK);
	EXPECT_EQ(v, Variant(5));

	// Bit 1 of the path flags: one more subname follows the counted ones.
	ASSERT_EQ(decode(hex("0f000000 01000080 00000000 02000000 01000000 61000000 01000000 62000000"), v), OK);
	// The header counts one name and no subname, and flags is 2, so two strings are read: "a" as
	// the name and "b" as the extra subname.
	EXPECT_EQ(String(NodePath(v)), String("a:b"));

	// A later duplicate key replaces the earlier value, in the first key's place.
	ASSERT_EQ(decode(hex("12000000 02000000 02000000 01000000 02000000 02000000 02000000 01000000 02000000 03000000"), v), OK);
	// The data holds the pair 1 and 2, then the pair 1 and 3, so one entry with the value 3
	// remains.
	const Dictionary d = v;
	EXPECT_EQ(d.size(), 1);
	EXPECT_EQ(d[1], Variant(3));

	// Bit 31 of container counts is ignored.
	ASSERT_EQ(decode(hex("13000000 01000080 00000000"), v), OK);
	// The count word is 0x80000001; without its top bit it is 1, and the one element is the empty
	// Variant.
	EXPECT_EQ(Array(v).size(), 1);

	// A byte array at the very end of the data without its padding is read to the
	// end, not past it.
	int used = 0;
	ASSERT_EQ(decode(hex("14000000 03000000 010203"), v, &used), OK);
	EXPECT_EQ(PoolVector<uint8_t>(v).size(), 3);
	// Four bytes of type, four of count and three of data: padding that is not there is not
	// counted as used.
	EXPECT_EQ(used, 11);
}

// Dictionaries used as keys of Dictionaries, 200 levels deep: inserting each key
// hashes it, and hashing must walk a nested key once, not once per lookup at every
// level (which made a 2 KB packet take longer than any peer can wait).
TEST(Marshalls, DictionariesAsKeysDecodeInLinearWork) {
	// The innermost Dictionary makes 201 levels, which must stay within ENCODE_MAX_DEPTH or the
	// decode below would be refused.
	const int depth = 200;
	Bytes bytes;
	// A key comes before its value, so the 200 openings follow one another, then the empty
	// innermost key, and only then the 200 empty values that complete the levels from the inside
	// out. That is 200 * 8 + 8 + 200 * 4 = 2408 bytes.
	for (int i = 0; i < depth; i++) {
		const Bytes open = hex("12000000 01000000");
		bytes.insert(bytes.end(), open.begin(), open.end());
	}
	const Bytes empty = hex("12000000 00000000");
	bytes.insert(bytes.end(), empty.begin(), empty.end());
	for (int i = 0; i < depth; i++) {
		const Bytes nil = hex("00000000");
		bytes.insert(bytes.end(), nil.begin(), nil.end());
	}
	Variant v;
	ASSERT_EQ(decode(bytes, v), OK);
	EXPECT_EQ(to_hex(encode(v)), to_hex(bytes));
	// A level adds seven characters, "{" and ":Null}", around the two of the innermost "{}", which
	// gives 1402. No time is measured: if a level hashed its key twice, the work would double 200
	// times over and the test would not end.
	EXPECT_EQ(text(v).size(), size_t(depth * 7 + 2)); // "{{...{}:Null...}:Null}"
	(void)v.hash();
}

// Fixture for input that must be refused. The expected messages contain the source text of the
// failed condition, so renaming a variable or rewording a check in the decoder means updating the
// tables below.
class MarshallsErrors : public CapturedErrors {
protected:
	// Decodes p_hex, expects p_error and the one report p_message (the text of a
	// failed check, or a prefix of it for the reports that carry an explanation).
	void expect_failure(const char *p_hex, Error p_error, const std::string &p_message) {
		Variant v = "untouched";
		EXPECT_EQ(decode(hex(p_hex), v), p_error) << p_hex;
		EXPECT_EQ(v, Variant("untouched")) << "a failed decode must not return a value";
		const std::vector<std::string> reports = take_errors();
		// Only the first report is compared, since a container adds more as it passes the error of
		// an element on. ASSERT leaves just this helper, so the caller's loop goes on with its
		// next case, and the reports have already been cleared for it.
		ASSERT_FALSE(reports.empty()) << p_hex;
		EXPECT_EQ(reports[0].substr(0, p_message.size()), p_message) << p_hex;
	}
};

TEST_F(MarshallsErrors, ShortAndMalformedInputIsRejectedWithItsReport) {
	// A few cases traced: a string of length 5 needs 5 + 3 bytes but only 4 remain. Type 1b is the
	// first number past the last valid type, 1a. An integer pool with count 0x40000000 must be
	// stopped before it is multiplied by 4, as the product would overflow 32 bits, which is why
	// its message differs from that of a count that is merely too large for the data.
	struct Case {
		const char *bytes;
		Error error;
		const char *message;
	} cases[] = {
		{ "", ERR_INVALID_DATA, "Condition ' len < 4 ' is true. returned: ERR_INVALID_DATA" },
		{ "010000", ERR_INVALID_DATA, "Condition ' len < 4 ' is true. returned: ERR_INVALID_DATA" },
		{ "1b000000", ERR_INVALID_DATA, "Condition ' (type & 0xFF) >= Variant::VARIANT_MAX ' is true. returned: ERR_INVALID_DATA" },
		{ "ff000000", ERR_INVALID_DATA, "Condition ' (type & 0xFF) >= Variant::VARIANT_MAX ' is true. returned: ERR_INVALID_DATA" },
		{ "01000000 000000", ERR_INVALID_DATA, "Condition ' len < 4 ' is true. returned: ERR_INVALID_DATA" },
		{ "02000000", ERR_INVALID_DATA, "Condition ' len < 4 ' is true. returned: ERR_INVALID_DATA" },
		{ "02000100 01000000", ERR_INVALID_DATA, "Condition ' len < 8 ' is true. returned: ERR_INVALID_DATA" },
		{ "03000000", ERR_INVALID_DATA, "Condition ' len < 4 ' is true. returned: ERR_INVALID_DATA" },
		{ "03000100 00000000", ERR_INVALID_DATA, "Condition ' len < 8 ' is true. returned: ERR_INVALID_DATA" },
		{ "05000000 00000000", ERR_INVALID_DATA, "Condition ' len < 4 * 2 ' is true. returned: ERR_INVALID_DATA" },
		{ "06000000 00000000", ERR_INVALID_DATA, "Condition ' len < 4 * 4 ' is true. returned: ERR_INVALID_DATA" },
		{ "07000000 00000000", ERR_INVALID_DATA, "Condition ' len < 4 * 3 ' is true. returned: ERR_INVALID_DATA" },
		{ "08000000 00000000", ERR_INVALID_DATA, "Condition ' len < 4 * 6 ' is true. returned: ERR_INVALID_DATA" },
		{ "09000000 00000000", ERR_INVALID_DATA, "Condition ' len < 4 * 4 ' is true. returned: ERR_INVALID_DATA" },
		{ "0a000000 00000000", ERR_INVALID_DATA, "Condition ' len < 4 * 4 ' is true. returned: ERR_INVALID_DATA" },
		{ "0b000000 00000000", ERR_INVALID_DATA, "Condition ' len < 4 * 6 ' is true. returned: ERR_INVALID_DATA" },
		{ "0c000000 00000000", ERR_INVALID_DATA, "Condition ' len < 4 * 9 ' is true. returned: ERR_INVALID_DATA" },
		{ "0d000000 00000000", ERR_INVALID_DATA, "Condition ' len < 4 * 12 ' is true. returned: ERR_INVALID_DATA" },
		{ "0e000000 00000000", ERR_INVALID_DATA, "Condition ' len < 4 * 4 ' is true. returned: ERR_INVALID_DATA" },
		// Strings.
		{ "04000000 0000", ERR_INVALID_DATA, "Condition ' len < 4 ' is true. returned: ERR_INVALID_DATA" },
		{ "04000000 05000000 61626364", ERR_FILE_EOF, "Condition ' strlen < 0 || strlen + pad > len ' is true. returned: ERR_FILE_EOF" },
		{ "04000000 03000000 616263", ERR_FILE_EOF, "Condition ' strlen < 0 || strlen + pad > len ' is true. returned: ERR_FILE_EOF" },
		{ "04000000 ffffffff", ERR_FILE_EOF, "Condition ' ((int32_t)pad) < 0 || ((int32_t)strlen) < 0 || ((int32_t)strlen) > 0x7fffffff - ((int32_t)pad) ' is true. returned: ERR_FILE_EOF" },
		{ "04000000 ffffff7f", ERR_FILE_EOF, "Condition ' ((int32_t)pad) < 0 || ((int32_t)strlen) < 0 || ((int32_t)strlen) > 0x7fffffff - ((int32_t)pad) ' is true. returned: ERR_FILE_EOF" },
		{ "04000000 02000000 c3280000", ERR_INVALID_DATA, "Condition ' str.parse_utf8((const char *)buf, strlen) ' is true. returned: ERR_INVALID_DATA" },
		// Node paths.
		{ "0f000000 01000000 61000000", ERR_INVALID_DATA, "Method/Function Failed, returning: ERR_INVALID_DATA" },
		{ "0f000000 01000080 00000000", ERR_INVALID_DATA, "Condition ' len < 12 ' is true. returned: ERR_INVALID_DATA" },
		{ "0f000000 01000080 00000000 00000000 05000000 61000000", ERR_FILE_EOF, "Condition ' strlen < 0 || strlen + pad > len ' is true. returned: ERR_FILE_EOF" },
		// Objects.
		{ "11000100 00000000", ERR_INVALID_DATA, "Condition ' len < 8 ' is true. returned: ERR_INVALID_DATA" },
		{ "11000000 00000000", ERR_UNAUTHORIZED, "Condition ' !p_allow_objects ' is true. returned: ERR_UNAUTHORIZED" },
		// Containers report the failing element, then pass its error on.
		{ "13000000 01000000 02000000", ERR_INVALID_DATA, "Condition ' len < 4 ' is true. returned: ERR_INVALID_DATA" },
		{ "12000000 01000000 04000000 09000000 00000000", ERR_FILE_EOF, "Condition ' strlen < 0 || strlen + pad > len ' is true. returned: ERR_FILE_EOF" },
		{ "13000000 01000000 11000000 00000000", ERR_UNAUTHORIZED, "Condition ' !p_allow_objects ' is true. returned: ERR_UNAUTHORIZED" },
		// Pool arrays.
		{ "14000000 05000000 01020304", ERR_INVALID_DATA, "Condition ' count < 0 || count > len ' is true. returned: ERR_INVALID_DATA" },
		{ "14000000 ffffffff", ERR_INVALID_DATA, "Condition ' count < 0 || count > len ' is true. returned: ERR_INVALID_DATA" },
		{ "15000000 02000000 01000000", ERR_INVALID_DATA, "Condition ' count < 0 || count * 4 > len ' is true. returned: ERR_INVALID_DATA" },
		{ "15000000 00000040", ERR_INVALID_DATA, "Condition ' ((int32_t)count) < 0 || ((int32_t)4) <= 0 || ((int32_t)count) > 0x7fffffff / ((int32_t)4) ' is true. returned: ERR_INVALID_DATA" },
		{ "16000000 00000080", ERR_INVALID_DATA, "Condition ' ((int32_t)count) < 0 || ((int32_t)4) <= 0 || ((int32_t)count) > 0x7fffffff / ((int32_t)4) ' is true. returned: ERR_INVALID_DATA" },
		{ "16000000 01000000", ERR_INVALID_DATA, "Condition ' count < 0 || count * 4 > len ' is true. returned: ERR_INVALID_DATA" },
		{ "17000000 01000000 05000000", ERR_FILE_EOF, "Condition ' strlen < 0 || strlen + pad > len ' is true. returned: ERR_FILE_EOF" },
		{ "18000000 01000000 00000000", ERR_INVALID_DATA, "Condition ' count < 0 || count * 4 * 2 > len ' is true. returned: ERR_INVALID_DATA" },
		{ "18000000 00000010", ERR_INVALID_DATA, "Condition ' ((int32_t)count) < 0 || ((int32_t)4 * 2) <= 0 || ((int32_t)count) > 0x7fffffff / ((int32_t)4 * 2) ' is true. returned: ERR_INVALID_DATA" },
		{ "19000000 01000000 00000000 00000000", ERR_INVALID_DATA, "Condition ' count < 0 || count * 4 * 3 > len ' is true. returned: ERR_INVALID_DATA" },
		{ "1a000000 01000000 00000000 00000000 00000000", ERR_INVALID_DATA, "Condition ' count < 0 || count * 4 * 4 > len ' is true. returned: ERR_INVALID_DATA" },
	};
	for (const Case &c : cases) {
		expect_failure(c.bytes, c.error, c.message);
	}
}

// Counts are checked against the bytes that remain before anything is allocated,
// so a small packet cannot ask for gigabytes.
TEST_F(MarshallsErrors, CountsBeyondTheDataAreRefusedBeforeAllocating) {
	// The limits follow from the smallest possible element: four bytes for an Array element or a
	// string, eight for a Dictionary pair. Three elements in 8 remaining bytes fail since 8 / 4 is
	// 2, and two pairs in 12 bytes fail since 12 / 8 is 1. The path counts are added up in 64
	// bits, and the last case has two zero counts but flag 2, which promises one string where no
	// bytes are left.
	struct Case {
		const char *bytes;
		const char *message;
	} cases[] = {
		{ "13000000 ffffff7f 00000000 00000000 00000000", "Condition ' count > in.len / 4 ' is true. returned: ERR_INVALID_DATA" },
		{ "13000000 03000000 00000000 00000000", "Condition ' count > in.len / 4 ' is true. returned: ERR_INVALID_DATA" },
		{ "12000000 ffffff7f 00000000 00000000 00000000", "Condition ' count > in.len / 8 ' is true. returned: ERR_INVALID_DATA" },
		{ "12000000 02000000 00000000 00000000 00000000", "Condition ' count > in.len / 8 ' is true. returned: ERR_INVALID_DATA" },
		{ "17000000 ffffff7f 00000000 00000000 00000000", "Condition ' count < 0 || count > in.len / 4 ' is true. returned: ERR_INVALID_DATA" },
		{ "17000000 ffffffff 00000000", "Condition ' count < 0 || count > in.len / 4 ' is true. returned: ERR_INVALID_DATA" },
		{ "0f000000 ffffffff ffffffff 02000000 00000000", "Condition ' total > uint64_t(in.len / 4) ' is true. returned: ERR_INVALID_DATA" },
		{ "0f000000 00000080 00000000 02000000", "Condition ' total > uint64_t(in.len / 4) ' is true. returned: ERR_INVALID_DATA" },
	};
	for (const Case &c : cases) {
		expect_failure(c.bytes, ERR_INVALID_DATA, c.message);
	}
}

// Nesting is bounded in both directions at the same depth, so whatever encodes also
// decodes and a hostile packet cannot exhaust the C stack.
TEST_F(MarshallsErrors, NestingIsBoundedAtTheSameDepthBothWays) {
	Array outer;
	Array a = outer;
	// Starts at 1 because outer is the first level, so the chain has exactly ENCODE_MAX_DEPTH
	// arrays. Array copies share their contents, so a moves down the chain while outer keeps the
	// whole of it.
	for (int i = 1; i < ENCODE_MAX_DEPTH; i++) {
		Array next;
		a.push_back(next);
		a = next;
	}
	const Bytes ok = encode(outer);
	Variant v;
	ASSERT_EQ(decode(ok, v), OK);
	EXPECT_TRUE(take_errors().empty());

	// One empty container at the bottom is enough to pass the limit, as a container counts as a
	// level even without elements.
	a.push_back(Dictionary());
	int len = 0;
	EXPECT_EQ(encode_variant(outer, nullptr, len), ERR_INVALID_DATA);
	// errors is read in place here; take_errors() afterwards empties it for the decoding half.
	ASSERT_FALSE(errors.empty());
	EXPECT_NE(errors[0].find("nested too deep"), std::string::npos) << errors[0];
	take_errors();

	// The same depth in bytes: one more level than allowed.
	Bytes deep;
	for (int i = 0; i < ENCODE_MAX_DEPTH; i++) {
		Bytes level = hex("13000000 01000000");
		deep.insert(deep.end(), level.begin(), level.end());
	}
	Bytes tail = hex("12000000 00000000");
	deep.insert(deep.end(), tail.begin(), tail.end());
	EXPECT_EQ(decode(deep, v), ERR_INVALID_DATA);
	ASSERT_FALSE(errors.empty());
	EXPECT_NE(errors[0].find("nested too deep"), std::string::npos) << errors[0];
	take_errors();

	// A 16 MiB packet of nothing but nested one-element arrays.
	const Bytes level = hex("13000000 01000000");
	Bytes flood;
	flood.reserve(16 << 20);
	while (flood.size() + 8 <= size_t(16 << 20)) {
		flood.insert(flood.end(), level.begin(), level.end());
	}
	// About two million levels (16 MiB / 8 bytes). Coming back with an error at all shows that the
	// recursion stops at the limit instead of following the data.
	EXPECT_EQ(decode(flood, v), ERR_INVALID_DATA);
}

TEST_F(MarshallsErrors, ContainersThatContainThemselvesAreNotEncoded) {
	Array a;
	a.push_back(1);
	a.push_back(a);
	int len = 0;
	EXPECT_EQ(encode_variant(a, nullptr, len), ERR_CYCLIC_LINK);
	// len was 0 before the call and must still be 0, so a failed measurement does not hand out a
	// usable size.
	EXPECT_EQ(len, 0);
	ASSERT_FALSE(errors.empty());
	EXPECT_NE(errors[0].find("contains itself"), std::string::npos) << errors[0];
	take_errors();

	Dictionary d;
	// A cycle through two kinds of container: the Dictionary holds the Array that holds the
	// Dictionary. Looking only at direct children would miss it.
	Array holder;
	holder.push_back(d);
	d["self"] = holder;
	EXPECT_EQ(encode_variant(d, nullptr, len), ERR_CYCLIC_LINK);
	take_errors();

	// The other walks over such values end too.
	EXPECT_EQ(text(a), "[1, [...]]");
	(void)a.hash();
	// Comparing and hashing must end as well, although the contents never do.
	EXPECT_TRUE(Variant(a) == Variant(a));
	a.clear(); // breaks the cycle so the arrays are freed
	d.clear();
}

// Objects, as ids and in full.

class MarshallsProbe : public Reference {
	OVCLASS(MarshallsProbe, Reference);

	int value = 0;
	// A Variant, so that it can hold and keep alive another probe. Left unset it is NIL, even
	// though the property is declared as an object, and the expected bytes of the full form depend
	// on that.
	Variant child;
	String note;

protected:
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("set_value", "value"), &MarshallsProbe::set_value);
		ClassDB::bind_method(D_METHOD("get_value"), &MarshallsProbe::get_value);
		ClassDB::bind_method(D_METHOD("set_child", "child"), &MarshallsProbe::set_child);
		ClassDB::bind_method(D_METHOD("get_child"), &MarshallsProbe::get_child);
		ClassDB::bind_method(D_METHOD("set_note", "note"), &MarshallsProbe::set_note);
		ClassDB::bind_method(D_METHOD("get_note"), &MarshallsProbe::get_note);
		// The full form lists stored properties in this order, value before child, so swapping the
		// two lines changes the bytes that FullObjectsCarryTheirStoredProperties expects.
		ADD_PROPERTY(PropertyInfo(Variant::INT, "value"), "set_value", "get_value");
		ADD_PROPERTY(PropertyInfo(Variant::OBJECT, "child"), "set_child", "get_child");
		// Shown in editors but not stored: not encoded.
		ADD_PROPERTY(PropertyInfo(Variant::STRING, "note", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_EDITOR), "set_note", "get_note");
	}

public:
	void set_value(int p_value) { value = p_value; }
	int get_value() const { return value; }
	void set_child(const Variant &p_child) { child = p_child; }
	Variant get_child() const { return child; }
	void set_note(const String &p_note) { note = p_note; }
	String get_note() const { return note; }
};

// Not reference counted: whoever decodes one owns it.
class MarshallsPlainProbe : public Object {
	OVCLASS(MarshallsPlainProbe, Object);

	int value = 0;

protected:
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("set_value", "value"), &MarshallsPlainProbe::set_value);
		ClassDB::bind_method(D_METHOD("get_value"), &MarshallsPlainProbe::get_value);
		ADD_PROPERTY(PropertyInfo(Variant::INT, "value"), "set_value", "get_value");
	}

public:
	void set_value(int p_value) { value = p_value; }
	int get_value() const { return value; }
};

class MarshallsObjects : public ObjectModelTest {
protected:
	void SetUp() override {
		ObjectModelTest::SetUp();
		// SetUp runs before each test, but the initialiser of a function-local static runs once
		// per process, so the two classes are registered a single time.
		static bool registered = [] {
			ClassDB::register_class<MarshallsProbe>();
			ClassDB::register_class<MarshallsPlainProbe>();
			return true;
		}();
		(void)registered;
	}
};

TEST_F(MarshallsObjects, ObjectsGoAsTheirIdAndComeBackAsEncodedIds) {
	Ref<MarshallsProbe> probe;
	probe.instance();
	const ObjectID id = probe->get_instance_id();
	// Bit 16 of the type word selects the id form, followed by the id as eight little-endian
	// bytes.
	Bytes expected = hex("11000100");
	uint8_t id_bytes[8];
	encode_uint64(id, id_bytes);
	expected.insert(expected.end(), id_bytes, id_bytes + 8);
	EXPECT_EQ(to_hex(encode(Variant(probe.ptr()))), to_hex(expected));

	Variant back;
	ASSERT_EQ(decode(expected, back), OK);
	// The probe is still alive, yet the decoder does not look it up: the result is a small new
	// object that only carries the id.
	EncodedObjectAsID *as_id = Object::cast_to<EncodedObjectAsID>(back.get_object());
	ASSERT_NE(as_id, nullptr);
	EXPECT_EQ(as_id->get_object_id(), id);
	EXPECT_EQ(as_id->get("object_id"), Variant(int64_t(id)));
	EXPECT_TRUE(back.is_ref()); // the value owns it

	// A freed object goes as none.
	MarshallsPlainProbe *plain = memnew(MarshallsPlainProbe);
	// The Variant is made while the object lives and encoded after it is freed, so the encoder has
	// to notice that the pointer is stale and write id 0.
	const Variant dangling = plain;
	memdelete(plain);
	EXPECT_EQ(to_hex(encode(dangling)), "11000100 00000000 00000000");
	ASSERT_EQ(decode(hex("11000100 00000000 00000000"), back), OK);
	EXPECT_EQ(back.get_type(), Variant::OBJECT);
	EXPECT_EQ(back.get_object(), nullptr);
}

TEST_F(MarshallsObjects, FullObjectsCarryTheirStoredProperties) {
	Ref<MarshallsProbe> inner;
	inner.instance();
	inner->set_value(7);
	Ref<MarshallsProbe> outer;
	outer.instance();
	outer->set_value(-3);
	outer->set_child(Variant(inner.ptr()));
	outer->set_note("not stored");

	// Class name, stored property count, then name and value of each (an unset child
	// is NIL; "script" is stored by every object).
	const Bytes leaf = encode(Variant(inner.ptr()), true);
	// Traced: the name is 14 bytes and two of padding, then three properties. "value" is the
	// integer 7, "child" is the bare type word of NIL, and "script" is a null object in the full
	// form, type 11 with an empty class name. The editor-only note is absent.
	EXPECT_EQ(to_hex(leaf), to_hex(hex("11000000 0e000000 4d617273 68616c6c 7350726f 62650000 03000000"
									   "05000000 76616c75 65000000 02000000 07000000"
									   "05000000 6368696c 64000000 00000000"
									   "06000000 73637269 70740000 11000000 00000000")));

	const Bytes full = encode(Variant(outer.ptr()), true);
	Variant back;
	int used = 0;
	ASSERT_EQ(decode(full, back, &used, true), OK);
	EXPECT_EQ(used, int(full.size()));
	MarshallsProbe *copy = Object::cast_to<MarshallsProbe>(back.get_object());
	ASSERT_NE(copy, nullptr);
	// The decoder must build a new object, not find the original that is still alive.
	EXPECT_NE(copy, outer.ptr());
	EXPECT_TRUE(back.is_ref());
	EXPECT_EQ(copy->get_value(), -3);
	// outer has a note, but it never entered the data, so the copy keeps the default.
	EXPECT_EQ(copy->get_note(), String());
	MarshallsProbe *copy_inner = Object::cast_to<MarshallsProbe>(copy->get_child().get_object());
	ASSERT_NE(copy_inner, nullptr);
	EXPECT_EQ(copy_inner->get_value(), 7);
	EXPECT_EQ(to_hex(encode(back, true)), to_hex(full));

	// Without permission, nothing is instanced.
	EXPECT_EQ(decode(full, back), ERR_UNAUTHORIZED);
	take_errors();

	// A plain object belongs to the caller.
	MarshallsPlainProbe *plain = memnew(MarshallsPlainProbe);
	plain->set_value(11);
	const Bytes plain_bytes = encode(Variant(plain), true);
	// The original is deleted before decoding, so the copy can come only from the bytes.
	memdelete(plain);
	ASSERT_EQ(decode(plain_bytes, back, nullptr, true), OK);
	MarshallsPlainProbe *plain_copy = Object::cast_to<MarshallsPlainProbe>(back.get_object());
	ASSERT_NE(plain_copy, nullptr);
	EXPECT_EQ(plain_copy->get_value(), 11);
	// The Variant holds no reference on a plain object, hence the memdelete by hand; for a probe,
	// dropping the Variant is enough.
	EXPECT_FALSE(back.is_ref());
	memdelete(plain_copy);

	// The null object is an empty class name.
	EXPECT_EQ(to_hex(encode((Object *)nullptr, true)), "11000000 00000000");
	// In the full form a null object takes eight bytes, type and an empty name, against twelve in
	// the id form.
	ASSERT_EQ(decode(hex("11000000 00000000"), back, nullptr, true), OK);
	EXPECT_EQ(back.get_type(), Variant::OBJECT);
	EXPECT_EQ(back.get_object(), nullptr);
}

TEST_F(MarshallsObjects, BadFullObjectsAreRefusedAndNothingIsLeftBehind) {
	Variant v = "untouched";
	// A class the registry cannot instance.
	EXPECT_EQ(decode(hex("11000000 07000000 4e6f5375 63684300"), v, nullptr, true), ERR_UNAVAILABLE);
	// The input ends right after the class name "NoSuchC". The class is therefore refused before a
	// property count is read, otherwise the error would be about missing data.
	std::vector<std::string> reports = take_errors();
	ASSERT_FALSE(reports.empty());
	EXPECT_EQ(reports.back(), "Condition ' !obj ' is true. returned: ERR_UNAVAILABLE");

	// A property value that fails part-way: the half-built object is freed (the leak
	// checker of the sanitizer build sees it otherwise), for both kinds of object.
	const char *broken[] = {
		"11000000 0e000000 4d617273 68616c6c 7350726f 62650000 01000000 05000000 76616c75 65000000 02000000",
		"11000000 13000000 4d617273 68616c6c 73506c61 696e5072 6f626500 01000000 05000000 76616c75 65000000 02000000",
		"11000000 13000000 4d617273 68616c6c 73506c61 696e5072 6f626500 ffffff7f 05000000 76616c75 65000000 02000000",
	};
	// The first two inputs name one property, "value", whose integer lacks its four bytes; they
	// differ in the class, one reference counted and one plain, since the two are freed in
	// different ways. The third claims 0x7fffffff properties but holds the same single broken one.
	for (const char *b : broken) {
		EXPECT_EQ(decode(hex(b), v, nullptr, true), ERR_INVALID_DATA) << b;
		EXPECT_EQ(v, Variant("untouched"));
		take_errors();
	}

	// An object whose stored properties lead back to itself.
	Ref<MarshallsProbe> a;
	a.instance();
	Ref<MarshallsProbe> b;
	b.instance();
	// The cycle runs through object properties instead of containers: a holds b as its child and b
	// holds a.
	a->set_child(Variant(b.ptr()));
	b->set_child(Variant(a.ptr()));
	int len = 0;
	EXPECT_EQ(encode_variant(Variant(a.ptr()), nullptr, len, true), ERR_CYCLIC_LINK);
	reports = take_errors();
	ASSERT_FALSE(reports.empty());
	EXPECT_NE(reports[0].find("contains itself"), std::string::npos) << reports[0];
	// As ids the same pair encodes fine.
	EXPECT_EQ(encode_variant(Variant(a.ptr()), nullptr, len), OK);
	// The two probes keep each other alive through their references; clearing one child lets both
	// be freed.
	b->set_child(Variant());
}

// Property setters take whatever number the data holds; for an enumeration (Error
// here) that must be a valid value, not undefined behaviour (the sanitizer build
// checks it).
TEST_F(MarshallsObjects, FullObjectsTakeAnyNumberForAnEnumProperty) {
	Variant v;
	// The class name is 15 bytes, followed by one property, "error", with the 32-bit integer
	// ffffffff, which is -1. Reading it back below must give the same -1.
	ASSERT_EQ(decode(hex("11000000 0f000000 4a534f4e 50617273 65526573 756c7400 01000000 05000000 6572726f 72000000 02000000 ffffffff"), v, nullptr, true), OK);
	ASSERT_NE(v.get_object(), nullptr);
	EXPECT_EQ(utf8(v.get_object()->get_class()), "JSONParseResult");
	EXPECT_EQ(v.get_object()->get("error"), Variant(-1));
}

// The script-facing singleton: Base64 around the encoding, raw bytes and UTF-8.
TEST_F(MarshallsObjects, Base64FormsForScripts) {
	_Marshalls *marshalls = memnew(_Marshalls);
	// The integer 1 encodes to eight bytes, 02000000 01000000. Base64 turns three bytes into four
	// characters, so eight bytes give twelve, with one "=" at the end.
	EXPECT_EQ(utf8(marshalls->variant_to_base64(1)), "AgAAAAEAAAA=");
	EXPECT_EQ(marshalls->base64_to_variant("AgAAAAEAAAA="), Variant(1));
	for (const Variant &value : marshalls_sample_values()) {
		const String text64 = marshalls->variant_to_base64(value);
		// Only type and text are compared, because decoded Dictionaries are new containers and ==
		// goes by identity for them.
		const Variant back = marshalls->base64_to_variant(text64);
		EXPECT_EQ(back.get_type(), value.get_type()) << utf8(text64);
		EXPECT_EQ(text(back), text(value));
	}

	PoolVector<uint8_t> raw;
	for (int i = 1; i <= 3; i++) {
		raw.push_back(uint8_t(i));
	}
	EXPECT_EQ(utf8(marshalls->raw_to_base64(raw)), "AQID");
	// The text form of a byte pool is just its type name, so the size checks after this line are
	// what cover the contents.
	EXPECT_EQ(text(marshalls->base64_to_raw("AQID")), "[PoolByteArray]");
	EXPECT_EQ(marshalls->base64_to_raw("AQID").size(), 3);
	EXPECT_EQ(marshalls->base64_to_raw("AQIDBA==").size(), 4);
	EXPECT_EQ(utf8(marshalls->raw_to_base64(PoolVector<uint8_t>())), "");
	EXPECT_EQ(utf8(marshalls->utf8_to_base64(String::utf8("h\xC3\xA9llo"))), "aMOpbGxv");
	EXPECT_EQ(marshalls->base64_to_utf8("aMOpbGxv"), String::utf8("h\xC3\xA9llo"));
	// The successful calls above, the empty pool included, must not have reported anything.
	EXPECT_TRUE(take_errors().empty());

	// Failures: NIL or the empty text, with the report.
	Ref<MarshallsProbe> probe;
	probe.instance();
	// Written in the full form on purpose: decoding it without permission gives NIL, and the same
	// text with the second argument set gives an object again.
	const String full = marshalls->variant_to_base64(Variant(probe.ptr()), true);
	EXPECT_FALSE(full.empty());
	EXPECT_EQ(marshalls->base64_to_variant(full), Variant());
	std::vector<std::string> reports = take_errors();
	ASSERT_FALSE(reports.empty());
	EXPECT_EQ(reports.back(), "Condition ' err != OK ' is true. returned: Variant()");
	EXPECT_EQ(marshalls->base64_to_variant(full, true).get_type(), Variant::OBJECT);

	// "@" is not in the Base64 alphabet, so this fails in the text decoding, before there are
	// bytes to read a value from.
	EXPECT_EQ(marshalls->base64_to_variant("@@@@"), Variant());
	EXPECT_FALSE(take_errors().empty());
	// Padding is valid only at the end, so a "=" in third place followed by a letter is refused,
	// and the result is an empty pool.
	EXPECT_EQ(marshalls->base64_to_raw("AQ=D").size(), 0);
	EXPECT_FALSE(take_errors().empty());

	Array cyclic;
	cyclic.push_back(cyclic);
	EXPECT_EQ(marshalls->variant_to_base64(cyclic), String());
	reports = take_errors();
	ASSERT_FALSE(reports.empty());
	EXPECT_EQ(reports.back(), "Condition ' err != OK ' is true. returned: \"\"");
	// The array holds a reference to itself and would never be freed without this.
	cyclic.clear();

	// The singleton's class cannot be instanced from data (it would take the
	// singleton over).
	Variant v;
	EXPECT_EQ(decode(hex("11000000 0a000000 5f4d6172 7368616c 6c730000 00000000"), v, nullptr, true), ERR_UNAVAILABLE);
	// The refused decode must leave the existing instance registered, so this is checked before
	// the instance is deleted.
	EXPECT_EQ(_Marshalls::get_singleton(), marshalls);
	take_errors();
	memdelete(marshalls);
}

} // namespace
