/*
 * Pins down the observable behaviour of Variant: its type numbers, conversions, hashing, three
 * different notions of equality, text forms, copying, object handles, operators, iteration and
 * keyed access. Most tests walk a table of cases and label a failure with the text() form of the
 * row, so a broken stringify() disturbs messages well beyond its own test. Key equality
 * (hash_compare) has to agree with hash(), while operator== is strict about types and evaluate()
 * lets int and real mix; the expectations differ on purpose between those three. Tests that need
 * live objects run on the VariantObjects fixture, which installs a fake object database before the
 * test body, and the error-message test runs on a fixture that captures errors.
 */
#include "core/variant.h"

#include "core/variant_internal.h"
#include "tests/core/captured_errors.h"
#include "tests/core/fake_objects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Converts to std::string so that gtest compares contents and prints them readably. The Variant
// parameter lets callers pass an Array, Dictionary or PoolVector directly through implicit
// conversion.
std::string text(const Variant &v) {
	return std::string(v.stringify().utf8().get_data());
}

// Negating this value flips the sign bit, so -NaN is a second bit pattern of NaN. The hash tests
// use the pair to show that both count as one key.
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

TEST(Variant, TypeNumbersAndNames) {
	// The numbers are stored in files and sent over the network.
	EXPECT_EQ(Variant::NIL, 0);
	EXPECT_EQ(Variant::STRING, 4);
	EXPECT_EQ(Variant::TRANSFORM2D, 8);
	EXPECT_EQ(Variant::COLOR, 14);
	EXPECT_EQ(Variant::OBJECT, 17);
	EXPECT_EQ(Variant::ARRAY, 19);
	EXPECT_EQ(Variant::POOL_COLOR_ARRAY, 26);
	EXPECT_EQ(Variant::VARIANT_MAX, 27);
	// Entry i must be the name of type number i. The loop below runs to VARIANT_MAX, so a new type
	// needs its name added here at the same position, or the loop would read past the end of the
	// list.
	const char *names[] = { "Nil", "bool", "int", "float", "String", "Vector2", "Rect2", "Vector3", "Transform2D", "Plane", "Quat", "AABB", "Basis", "Transform", "Color", "NodePath", "RID", "Object", "Dictionary", "Array", "PoolByteArray", "PoolIntArray", "PoolRealArray", "PoolStringArray", "PoolVector2Array", "PoolVector3Array", "PoolColorArray" };
	for (int i = 0; i < Variant::VARIANT_MAX; i++) {
		EXPECT_EQ(Variant::get_type_name(Variant::Type(i)), String(names[i])) << i;
	}
	// 27 is one past the last type and -1 is below the first. Both give an empty name rather than
	// an index into the name table.
	EXPECT_EQ(Variant::get_type_name(Variant::Type(27)), String());
	EXPECT_EQ(Variant::get_type_name(Variant::Type(-1)), String());
}

// A constructor's argument type decides the stored type, with several C++ types folding into one:
// int widths become INT, float and double become REAL, StringName becomes STRING. A null Object
// pointer is still OBJECT, not NIL. Vector<Plane> becomes a generic ARRAY, as does
// Vector<Variant>, while vectors of real_t or StringName become pool arrays.
TEST(Variant, ConstructionPicksType) {
	struct Case {
		Variant v;
		Variant::Type type;
	} cases[] = {
		{ Variant(), Variant::NIL },
		{ Variant(true), Variant::BOOL },
		{ Variant(int8_t(-3)), Variant::INT },
		{ Variant(uint16_t(3)), Variant::INT },
		{ Variant(7), Variant::INT },
		{ Variant(uint64_t(7)), Variant::INT },
		{ Variant(1.5f), Variant::REAL },
		{ Variant(1.5), Variant::REAL },
		{ Variant("abc"), Variant::STRING },
		{ Variant(StringName("abc")), Variant::STRING },
		{ Variant(Vector2(1, 2)), Variant::VECTOR2 },
		{ Variant(Transform2D()), Variant::TRANSFORM2D },
		{ Variant(::AABB()), Variant::AABB },
		{ Variant(Basis()), Variant::BASIS },
		{ Variant(Transform()), Variant::TRANSFORM },
		{ Variant(Color()), Variant::COLOR },
		{ Variant(NodePath("a/b")), Variant::NODE_PATH },
		{ Variant(RID()), Variant::_RID },
		{ Variant((Object *)nullptr), Variant::OBJECT },
		{ Variant(Array()), Variant::ARRAY },
		{ Variant(Dictionary()), Variant::DICTIONARY },
		{ Variant(PoolVector<uint8_t>()), Variant::POOL_BYTE_ARRAY },
		{ Variant(Vector<real_t>()), Variant::POOL_REAL_ARRAY },
		{ Variant(Vector<StringName>()), Variant::POOL_STRING_ARRAY },
		{ Variant(Vector<Variant>()), Variant::ARRAY },
		{ Variant(Vector<Plane>()), Variant::ARRAY },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(c.v.get_type(), c.type) << Variant::get_type_name(c.type).utf8().get_data();
	}
}

TEST(Variant, NumberConversions) {
	struct Case {
		Variant v;
		// Text parsed as an integer differs from text parsed as a real. "12.9" stops at the dot
		// and gives 12, and "a1b2" skips the letters and also gives 12, yet as a double "a1b2"
		// gives 0.0.
		int64_t as_int64;
		// Narrowing depends on the source type. An INT keeps its low 32 bits, so 1 << 40 becomes
		// 0, whereas a REAL saturates, so 3e9 becomes INT32_MAX.
		int as_int;
		double as_double;
	} cases[] = {
		{ Variant(), 0, 0, 0.0 },
		{ Variant(true), 1, 1, 1.0 },
		{ Variant(int64_t(1) << 40), int64_t(1) << 40, 0, 1099511627776.0 },
		{ Variant(3.9), 3, 3, 3.9 },
		{ Variant(-3.9), -3, -3, -3.9 },
		{ Variant("12.9"), 12, 12, 12.9 },
		{ Variant("a1b2"), 12, 12, 0.0 },
		{ Variant(Vector2(1, 2)), 0, 0, 0.0 },
		// Out-of-range and non-finite reals saturate; NaN gives 0. A plain cast is
		// undefined behaviour for each of these.
		{ Variant(NaN), 0, 0, NaN },
		{ Variant(Inf), INT64_MAX, INT32_MAX, Inf },
		{ Variant(-Inf), INT64_MIN, INT32_MIN, -Inf },
		{ Variant(1e300), INT64_MAX, INT32_MAX, 1e300 },
		{ Variant(9.3e18), INT64_MAX, INT32_MAX, 9.3e18 },
		{ Variant(-9.3e18), INT64_MIN, INT32_MIN, -9.3e18 },
		{ Variant(3e9), 3000000000LL, INT32_MAX, 3e9 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(text(c.v));
		EXPECT_EQ(int64_t(c.v), c.as_int64);
		EXPECT_EQ(int(c.v), c.as_int);
		double d = c.v;
		// NaN compares unequal to itself, so an ordinary equality check would fail on the NaN row
		// even when the conversion is right.
		if (std::isnan(c.as_double)) {
			EXPECT_TRUE(std::isnan(d));
		} else {
			EXPECT_DOUBLE_EQ(d, c.as_double);
		}
	}
	// Saturation uses the limits of the target type: 300.0 stops at 255 and negative reals stop at
	// 0 for unsigned targets. A wrapping conversion of -1.0 would instead give the largest
	// uint64_t.
	EXPECT_EQ(uint8_t(Variant(300.0)), 255);
	EXPECT_EQ(uint8_t(Variant(-5.0)), 0);
	EXPECT_EQ(uint64_t(Variant(-1.0)), 0u);
}

TEST(Variant, GeometryAndOtherConversions) {
	// INT as 0xRRGGBBAA.
	Color red = Variant(int64_t(0xFF0000FF));
	EXPECT_EQ(red, Color(1, 0, 0, 1));
	Color from_text = Variant("#ff0000");
	EXPECT_EQ(from_text, Color(1, 0, 0, 1));
	// A type with no conversion to Color gives opaque black, with alpha 1, not a fully transparent
	// colour.
	Color fallback = Variant(Vector2());
	EXPECT_EQ(fallback, Color(0, 0, 0, 1));

	// Six different numbers make a transposed matrix visible. The 2D axes (1, 2) and (3, 4) must
	// land in the columns of the 3D basis, so elements[1][0] is 2 and elements[0][1] is 3. The
	// added z axis is the unit axis and the origin gets z = 0.
	Transform2D t2(Vector2(1, 2), Vector2(3, 4), Vector2(5, 6));
	Transform t3 = Variant(t2);
	EXPECT_EQ(t3.basis.elements[0][0], 1);
	EXPECT_EQ(t3.basis.elements[1][0], 2);
	EXPECT_EQ(t3.basis.elements[0][1], 3);
	EXPECT_EQ(t3.basis.elements[1][1], 4);
	EXPECT_EQ(t3.basis.elements[2][2], 1);
	EXPECT_EQ(t3.origin, Vector3(5, 6, 0));
	// Going back to 2D drops only the parts that the first conversion added, so the round trip is
	// exact.
	Transform2D back = Variant(t3);
	EXPECT_EQ(back, t2);

	Transform from_basis = Variant(Basis());
	EXPECT_EQ(from_basis, Transform());
	Quat q = Variant(Basis());
	EXPECT_EQ(q, Quat());

	// Non-convertible sources give the target's default.
	EXPECT_EQ(Vector3(Variant("1,2,3")), Vector3());
	EXPECT_EQ(Transform2D(Variant(5)), Transform2D());
	EXPECT_EQ(Array(Variant(5)).size(), 0);
	EXPECT_EQ(Dictionary(Variant(5)).size(), 0);

	NodePath np = Variant("a/b:c");
	EXPECT_EQ(String(np), String("a/b:c"));
	StringName sn = Variant(12);
	EXPECT_EQ(String(sn), String("12"));

	// Pool arrays and Arrays convert element by element.
	Array arr;
	arr.push_back(1);
	arr.push_back(2.5);
	arr.push_back("3");
	// The elements go through the same int conversion as single values: 1 stays 1, 2.5 truncates
	// to 2 and "3" is parsed to 3.
	PoolVector<int> ints = Variant(arr);
	ASSERT_EQ(ints.size(), 3);
	EXPECT_EQ(ints[0], 1);
	EXPECT_EQ(ints[1], 2);
	EXPECT_EQ(ints[2], 3);
	Array back_arr = Variant(ints);
	ASSERT_EQ(back_arr.size(), 3);
	// The way back does not restore the original element types. The last element began as a String
	// and is now an INT.
	EXPECT_EQ(back_arr[2].get_type(), Variant::INT);
	// Converts from arr, not from ints, so the fraction of 2.5 is still there to be written out.
	Vector<String> strs = Variant(arr);
	ASSERT_EQ(strs.size(), 3);
	EXPECT_EQ(strs[1], String("2.5"));
}

TEST(Variant, Booleanize) {
	// Truth means "differs from the type's default", not "has a non-zero number". Quat() and
	// Color() are false, while Quat(0, 0, 0, 0) and a transparent black Color are true because
	// they are not the defaults. A String is false only when empty, so "0" is true.
	struct Case {
		Variant v;
		// Vectors are tested with a tolerance: 0.000001 counts as zero and 0.001 does not. Rect2
		// is compared exactly, so a height of 0.000001 already makes it true. NaN is true because
		// it is not equal to zero.
		bool truth;
	} cases[] = {
		{ Variant(), false },
		{ Variant(false), false },
		{ Variant(0), false },
		{ Variant(-1), true },
		{ Variant(0.0), false },
		{ Variant(-0.0), false },
		{ Variant(NaN), true },
		{ Variant(""), false },
		{ Variant("0"), true },
		{ Variant(Vector2(0.000001f, 0)), false },
		{ Variant(Vector2(0.001f, 0)), true },
		{ Variant(Vector3(0, 0.000001f, 0)), false },
		{ Variant(Rect2()), false },
		{ Variant(Rect2(0, 0, 0, 0.000001f)), true },
		{ Variant(Quat()), false },
		{ Variant(Quat(0, 0, 0, 0)), true },
		{ Variant(Color()), false },
		{ Variant(Color(0, 0, 0, 0)), true },
		{ Variant(Transform2D()), false },
		{ Variant(Basis()), false },
		{ Variant(Transform()), false },
		{ Variant(Plane()), false },
		{ Variant(::AABB()), false },
		{ Variant(NodePath()), false },
		{ Variant(RID()), false },
		{ Variant((Object *)nullptr), false },
		{ Variant(Array()), false },
		{ Variant(Dictionary()), false },
		{ Variant(PoolVector<int>()), false },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(c.v.booleanize(), c.truth) << Variant::get_type_name(c.v.get_type()).utf8().get_data() << " " << text(c.v);
		// is_zero() has to stay the exact opposite of booleanize() for these rows, including the
		// tolerant vector cases.
		EXPECT_EQ(c.v.is_zero(), !c.truth);
	}
}

TEST(Variant, CanConvert) {
	using V = Variant;
	// These answers concern pairs of types, not what a cast does. NIL to INT is refused here
	// although int(Variant()) yields 0, because casts fall back to a default where no conversion
	// exists.
	struct Case {
		V::Type from, to;
		// Strict accepts a subset of loose in this table. Numbers and strings convert to each
		// other only loosely, while REAL to INT, String to Color and String to NodePath pass both.
		// Pool arrays convert to and from ARRAY but not directly between pool types, and type
		// numbers outside the enum are refused on either side.
		bool loose, strict;
	} cases[] = {
		{ V::INT, V::INT, true, true },
		{ V::VECTOR2, V::NIL, true, true },
		{ V::NIL, V::OBJECT, true, true },
		{ V::NIL, V::INT, false, false },
		{ V::OBJECT, V::STRING, false, false },
		{ V::INT, V::VECTOR2, false, false },
		{ V::STRING, V::INT, true, false },
		{ V::REAL, V::INT, true, true },
		{ V::NODE_PATH, V::STRING, true, true },
		{ V::INT, V::STRING, true, false },
		{ V::STRING, V::COLOR, true, true },
		{ V::STRING, V::NODE_PATH, true, true },
		{ V::TRANSFORM, V::TRANSFORM2D, true, true },
		{ V::TRANSFORM2D, V::TRANSFORM, true, true },
		{ V::VECTOR3, V::BASIS, true, true },
		{ V::OBJECT, V::_RID, true, true },
		{ V::POOL_INT_ARRAY, V::ARRAY, true, true },
		{ V::ARRAY, V::POOL_COLOR_ARRAY, true, true },
		{ V::POOL_INT_ARRAY, V::POOL_REAL_ARRAY, false, false },
		{ V::ARRAY, V::DICTIONARY, false, false },
		{ V::INT, V::OBJECT, false, false },
		{ V::Type(40), V::INT, false, false },
		{ V::INT, V::Type(-1), false, false },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(V::can_convert(c.from, c.to), c.loose) << c.from << " -> " << c.to;
		EXPECT_EQ(V::can_convert_strict(c.from, c.to), c.strict) << c.from << " -> " << c.to;
	}
}

TEST(Variant, HashValues) {
	// The exact values are fixed, not just their relations. 0.0 and -0.0 are equal under ==, so
	// they need one hash, and the two NaN patterns need one hash because they count as the same
	// key.
	EXPECT_EQ(Variant(0.0).hash(), 720197712u);
	EXPECT_EQ(Variant(-0.0).hash(), 720197712u);
	EXPECT_EQ(Variant(NaN).hash(), 891729828u);
	EXPECT_EQ(Variant(-NaN).hash(), 891729828u);
	// 177573 is 5381 * 33, the start value of the string hash after one step. It turns up below
	// for an empty RID and for empty byte and int pool arrays too, so equal hashes do not imply
	// equal types.
	EXPECT_EQ(Variant(Array()).hash(), 177573u);
	EXPECT_EQ(Variant(Dictionary()).hash(), 177591u);
	EXPECT_EQ(Variant("").hash(), 5381u);
	// One step of the string hash: 5381 * 33 + 97 = 177670, where 97 is the character code of 'a'.
	// The empty string performs no step and keeps 5381.
	EXPECT_EQ(Variant("a").hash(), 177670u);
	EXPECT_EQ(Variant().hash(), 0u);
	EXPECT_EQ(Variant(true).hash(), 1u);
	// Only the low 32 bits of the integer count here, so 0x100000005 hashes to 5.
	EXPECT_EQ(Variant(int64_t(0x100000005)).hash(), 5u);
	EXPECT_EQ(Variant(RID()).hash(), 177573u);
	EXPECT_EQ(Variant(PoolVector<uint8_t>()).hash(), 177573u);
	EXPECT_EQ(Variant(PoolVector<int>()).hash(), 177573u);
	EXPECT_EQ(Variant(PoolVector<real_t>()).hash(), 720197712u);
	EXPECT_EQ(Variant(PoolVector<String>()).hash(), 5831u);
	EXPECT_EQ(Variant(PoolVector<Color>()).hash(), 5831u);
	// [1]: 177573 * 33 + 1.
	Array one;
	one.push_back(1);
	// Written as a formula to show the step: multiply the running hash by 33, then add the
	// element's hash. For [1] that is 5859909 + 1 = 5859910. The unsigned suffix keeps overflow
	// well defined for longer inputs.
	EXPECT_EQ(Variant(one).hash(), 177573u * 33 + 1);
	// {1: 2}: 177591 * 1089 + 1 * 33 + 2.
	Dictionary d;
	d[1] = 2;
	// The key and the value are one step each, which is why the start value is multiplied by 33 *
	// 33 = 1089 and the key's hash by 33. The total is 193396599 + 35 = 193396634.
	EXPECT_EQ(Variant(d).hash(), 177591u * 1089 + 33 + 2);
}

// Builds a pool array from a braced list, so that tables and dictionary keys can hold one inline.
PoolVector<real_t> reals(std::initializer_list<real_t> p_values) {
	PoolVector<real_t> p;
	for (real_t f : p_values) {
		p.push_back(f);
	}
	return p;
}

// Values that are equal as keys must hash alike; checked over every pair of a table
// that mixes types and the float corner cases.
TEST(Variant, HashAgreesWithKeyEquality) {
	// Vectors, colours and real pool arrays are built from single-precision values here, so they
	// need their own NaN besides the double one.
	const float fnan = std::numeric_limits<float>::quiet_NaN();
	Array nested_a;
	nested_a.push_back(-0.0);
	Array nested_b;
	nested_b.push_back(0.0);
	// The checks after the loops refer to entries by position, for example 17 and 18 for the two
	// one-element real arrays. Add new values at the end; an insertion further up would make those
	// checks compare other pairs.
	Vector<Variant> values;
	values.push_back(Variant());
	values.push_back(Variant(0));
	values.push_back(Variant(0.0));
	values.push_back(Variant(-0.0));
	values.push_back(Variant(NaN));
	values.push_back(Variant(-NaN));
	values.push_back(Variant(1));
	values.push_back(Variant(1.0));
	values.push_back(Variant(false));
	values.push_back(Variant("1"));
	values.push_back(Variant(NodePath("1")));
	values.push_back(Variant(Vector2(0, -0.0f)));
	values.push_back(Variant(Vector2(-0.0f, 0)));
	values.push_back(Variant(Vector2(fnan, 1)));
	values.push_back(Variant(Vector2(-fnan, 1)));
	values.push_back(Variant(Color(fnan, 0, 0, 1)));
	values.push_back(Variant(Color(fnan, -0.0f, 0, 1)));
	values.push_back(Variant(reals({ 0.0f })));
	values.push_back(Variant(reals({ -0.0f })));
	values.push_back(Variant(reals({ fnan, 1 })));
	values.push_back(Variant(reals({ -fnan, 1 })));
	values.push_back(Variant(nested_a));
	values.push_back(Variant(nested_b));
	values.push_back(Variant(Array()));
	values.push_back(Variant(PoolVector<int>()));
	values.push_back(Variant(Dictionary()));
	for (int i = 0; i < values.size(); i++) {
		for (int j = 0; j < values.size(); j++) {
			// Only one direction is required: equal keys need equal hashes. Different keys may
			// collide, as an empty Array and an empty int pool array do with 177573. Running over
			// i and j in full covers both argument orders and each value against itself.
			if (values[i].hash_compare(values[j])) {
				EXPECT_EQ(values[i].hash(), values[j].hash()) << text(values[i]) << " vs " << text(values[j]);
			}
		}
	}
	// The float corner cases that must be equal as keys.
	EXPECT_TRUE(values[2].hash_compare(values[3]));
	EXPECT_TRUE(values[4].hash_compare(values[5]));
	EXPECT_TRUE(values[17].hash_compare(values[18]));
	EXPECT_TRUE(values[19].hash_compare(values[20]));
	EXPECT_TRUE(values[21].hash_compare(values[22]));
	// Different types are different keys.
	EXPECT_FALSE(values[1].hash_compare(values[6]));
	// INT 1 and REAL 1.0 are separate dictionary keys, even though evaluate() with OP_EQUAL calls
	// them equal.
	EXPECT_FALSE(values[6].hash_compare(values[7]));
}

// Shows why the hash rules matter: entries stored under -0.0 or one NaN pattern must be found
// under 0.0 or the other pattern. If hash() and hash_compare() disagreed, a lookup would miss or a
// second entry would appear.
TEST(Variant, PoolRealArrayKeysFindEachOther) {
	const float fnan = std::numeric_limits<float>::quiet_NaN();
	Dictionary d;
	d[reals({ -0.0f, 2 })] = "zero";
	d[reals({ fnan })] = "nan";
	EXPECT_TRUE(d.has(reals({ 0.0f, 2 })));
	EXPECT_EQ(String(d[reals({ 0.0f, 2 })]), String("zero"));
	EXPECT_TRUE(d.has(reals({ -fnan })));
	// The size shows that the lookup through operator[] above found the existing entry and did not
	// insert a new one.
	EXPECT_EQ(d.size(), 2);
	// Writing through the 0.0 spelling must overwrite the entry made with -0.0, so the size stays
	// at 2.
	d[reals({ 0.0f, 2 })] = "again";
	EXPECT_EQ(d.size(), 2);
}

// operator== on Variants is stricter than OP_EQUAL, because operands of different types are
// unequal. It also differs from key equality: NaN is unequal to NaN here, but the two match under
// hash_compare().
TEST(Variant, Equality) {
	EXPECT_TRUE(Variant(1) == Variant(1));
	EXPECT_FALSE(Variant(1) == Variant(1.0)); // types differ
	EXPECT_TRUE(Variant(NaN) != Variant(NaN));
	EXPECT_TRUE(Variant(0.0) == Variant(-0.0));
	EXPECT_TRUE(Variant("a") == Variant("a"));
	EXPECT_TRUE(Variant(Transform2D()) == Variant(Transform2D()));
	Array a;
	a.push_back(1);
	Array b;
	b.push_back(1);
	EXPECT_TRUE(Variant(a) == Variant(b)); // by contents
	Dictionary d1;
	d1[1] = 1;
	Dictionary d2;
	d2[1] = 1;
	EXPECT_FALSE(Variant(d1) == Variant(d2)); // by identity
	// Copying a Dictionary shares its record, so d3 is d1 and not merely a dictionary with the
	// same contents.
	Dictionary d3 = d1;
	EXPECT_TRUE(Variant(d1) == Variant(d3));
	// Dictionary hashes follow the contents while == follows identity. Two unequal dictionaries
	// may therefore share a hash, which the key rule allows.
	EXPECT_EQ(Variant(d1).hash(), Variant(d2).hash());
}

// The type number is compared before the value, so INT 5 (type 2) sorts before REAL 1.0 (type 3).
// This gives mixed arrays and dictionary keys a definite order, unlike evaluate(), which compares
// 5 and 1.0 by value.
TEST(Variant, OrderSortsByTypeThenValue) {
	EXPECT_TRUE(Variant(5) < Variant(1.0)); // INT before REAL
	EXPECT_TRUE(Variant(1) < Variant(2));
	EXPECT_FALSE(Variant(2) < Variant(1));
	EXPECT_TRUE(Variant("a") < Variant("b"));
	EXPECT_TRUE(Variant() < Variant(false));
	EXPECT_FALSE(Variant(Vector2()) < Variant(Vector2())); // not less, equal
}

TEST(Variant, TextForms) {
	// The spacing and brackets are part of the expected text and vary by type: vectors use "(1, 2,
	// 3)", Color has no spaces and Plane has no brackets. Reals print about six significant digits
	// and drop a zero fraction, so 3.0 and INT 3 look the same. Byte and colour pool arrays print
	// a tag in place of their elements.
	struct Case {
		Variant v;
		const char *text;
	} cases[] = {
		{ Variant(), "Null" },
		{ Variant(true), "True" },
		{ Variant(false), "False" },
		{ Variant(-255), "-255" },
		{ Variant(2.5), "2.5" },
		{ Variant(1.0 / 3), "0.333333" },
		{ Variant(3.0), "3" },
		{ Variant("text"), "text" },
		{ Variant(Vector2(1.5, 2)), "(1.5, 2)" },
		{ Variant(Vector3(1, 2, 3)), "(1, 2, 3)" },
		{ Variant(Quat(0, 0, 0, 1)), "(0, 0, 0, 1)" },
		{ Variant(Rect2(1, 2, 3, 4)), "(1, 2, 3, 4)" },
		{ Variant(Transform2D()), "((1, 0), (0, 1), (0, 0))" },
		{ Variant(Plane(Vector3(0, 1, 0), 2)), "0, 1, 0, 2" },
		{ Variant(::AABB(Vector3(1, 2, 3), Vector3(4, 5, 6))), "1, 2, 3 - 4, 5, 6" },
		{ Variant(Basis()), "((1, 0, 0), (0, 1, 0), (0, 0, 1))" },
		{ Variant(Transform(Basis(), Vector3(7, 8, 9))), "1, 0, 0, 0, 1, 0, 0, 0, 1 - 7, 8, 9" },
		{ Variant(Color(1, 0, 0, 1)), "1,0,0,1" },
		{ Variant(NodePath("/root/a:b")), "/root/a:b" },
		{ Variant(RID()), "[RID]" },
		{ Variant((Object *)nullptr), "[Object:null]" },
		{ Variant(PoolVector<uint8_t>()), "[PoolByteArray]" },
		{ Variant(PoolVector<Color>()), "[PoolColorArray]" },
		{ Variant(reals({ 1, 2.5 })), "[1, 2.5]" },
		{ Variant(Vector<String>()), "[]" },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(text(c.v), c.text);
	}
	PoolVector<String> strs;
	strs.push_back("a");
	strs.push_back("b c");
	// Strings inside containers are printed without quotes, so the text cannot in general be
	// parsed back into the same elements.
	EXPECT_EQ(text(strs), "[a, b c]");
	Array arr;
	arr.push_back(1);
	arr.push_back("x");
	arr.push_back(Array());
	EXPECT_EQ(text(arr), "[1, x, []]");
	Dictionary d;
	d["b"] = 1;
	d["a"] = 2;
	// Keys are printed in sorted order, not insertion order: "b" was added first but "a" comes out
	// first.
	EXPECT_EQ(text(d), "{a:2, b:1}");
}

TEST(Variant, SelfContainingContainersTerminate) {
	Array a;
	a.push_back(1);
	// Stores another handle to the same record, so a[1] is a itself. A plain recursive walk for
	// text, hash or comparison would not end.
	a.push_back(a);
	EXPECT_EQ(text(a), "[1, [...]]");
	Array only_self;
	only_self.push_back(only_self);
	EXPECT_EQ(text(only_self), "[[...]]");
	// The value itself is left open for a cyclic array. What matters is that hashing returns at
	// all and gives the same result each time.
	uint32_t h = Variant(a).hash();
	EXPECT_EQ(h, Variant(a).hash());
	EXPECT_TRUE(Variant(a) == Variant(a));
	EXPECT_TRUE(Variant(a).hash_compare(Variant(a)));

	// Two distinct arrays of the same cyclic shape.
	Array b;
	b.push_back(1);
	b.push_back(b);
	// The two arrays are separate records that unfold identically. The comparison has to notice
	// that it is revisiting a pair of arrays, since no element ever differs. The hashes must agree
	// as well, because the arrays are equal as keys.
	EXPECT_TRUE(Variant(a) == Variant(b));
	EXPECT_TRUE(Variant(a).hash_compare(Variant(b)));
	EXPECT_EQ(Variant(a).hash(), Variant(b).hash());
	EXPECT_FALSE(Variant(a) < Variant(b));

	Dictionary d;
	d["self"] = d;
	d["arr"] = a;
	EXPECT_EQ(text(d), "{arr:[1, [...]], self:{...}}");
	EXPECT_EQ(Variant(d).hash(), Variant(d).hash());

	// A deep copy keeps the cycle, pointing at the copy.
	Array copy = a.duplicate(true);
	ASSERT_EQ(copy.size(), 2);
	EXPECT_NE(copy.id(), a.id());
	EXPECT_EQ(Array(copy[1]).id(), copy.id());
	Dictionary dcopy = d.duplicate(true);
	EXPECT_NE(dcopy.id(), d.id());
	EXPECT_EQ(Dictionary(dcopy["self"]).id(), dcopy.id());
	// The array nested in the dictionary must be copied too, with its own cycle redirected to the
	// new array and not to a.
	Array copied_arr = dcopy["arr"];
	EXPECT_NE(copied_arr.id(), a.id());
	EXPECT_EQ(Array(copied_arr[1]).id(), copied_arr.id());

	// Break the cycles so the records are freed.
	a.clear();
	b.clear();
	only_self.clear();
	d.clear();
	copy.clear();
	// This array refers to itself, so clearing dcopy would drop one handle but leave the array
	// kept alive by its own element.
	copied_arr.clear();
	dcopy.clear();
}

// Transform2D lives in a heap payload reached through get_heap(). Copying a Variant must allocate
// a new payload; if two Variants shared one, a write through either would change both.
TEST(Variant, CopiesOfHeapTypesAreIndependent) {
	Variant a = Transform2D(Vector2(1, 0), Vector2(0, 1), Vector2(5, 5));
	Variant b = a;
	Variant c = b;
	const void *pa = VariantInternal::get_heap<Transform2D>(&a);
	const void *pb = VariantInternal::get_heap<Transform2D>(&b);
	const void *pc = VariantInternal::get_heap<Transform2D>(&c);
	EXPECT_NE(pa, pb);
	EXPECT_NE(pb, pc);
	EXPECT_NE(pa, pc);
	// Writes directly into the payload of b, the middle link of the copy chain, so sharing with
	// its source a or with its copy c would show up.
	VariantInternal::get_heap<Transform2D>(&b)->elements[2] = Vector2(9, 9);
	EXPECT_EQ(Transform2D(a).elements[2], Vector2(5, 5));
	EXPECT_EQ(Transform2D(c).elements[2], Vector2(5, 5));
}

TEST(Variant, AssignmentIsSafeUnderAliasing) {
	// Self-assignment of each kind of payload.
	Variant t = Transform2D(Vector2(1, 2), Vector2(3, 4), Vector2(5, 6));
	Variant &t_alias = t;
	// If assignment released the old payload before reading the source, the source would be gone,
	// because here they are the same object.
	t = t_alias;
	EXPECT_EQ(Transform2D(t).elements[2], Vector2(5, 6));
	Variant s = "text";
	Variant &s_alias = s;
	s = s_alias;
	EXPECT_EQ(String(s), String("text"));
	// A self-move must keep the value. The usual effect of a move, leaving the source as NIL,
	// would otherwise wipe the target.
	s = static_cast<Variant &&>(s_alias);
	EXPECT_EQ(String(s), String("text"));

	// Assigning a value that lives inside the target: the Array held only by v is
	// released by the assignment, and its element with it.
	Variant v;
	{
		Array arr;
		arr.push_back(Transform2D(Vector2(1, 0), Vector2(0, 1), Vector2(7, 7)));
		arr.push_back("second");
		// After this block arr is gone and v holds the last reference to the record, so replacing
		// v really destroys the elements.
		v = arr;
	}
	const Variant &inside = VariantInternal::array(v)[0];
	// The source has to be copied or taken over before the old Array is released. In the other
	// order the Transform2D would be read from memory that was just freed.
	v = inside;
	ASSERT_EQ(v.get_type(), Variant::TRANSFORM2D);
	EXPECT_EQ(Transform2D(v).elements[2], Vector2(7, 7));

	Variant w;
	{
		Array arr;
		arr.push_back("moved");
		w = arr;
	}
	Variant &inside_w = const_cast<Variant &>(VariantInternal::array(w)[0]);
	// The move form of the same case: the source slot is part of the Array that the assignment
	// drops, so its String must be taken out before that happens.
	w = static_cast<Variant &&>(inside_w);
	EXPECT_EQ(String(w), String("moved"));

	// A Dictionary value assigned over the Dictionary.
	Variant dv;
	{
		Dictionary d;
		d["k"] = Array();
		dv = d;
	}
	const Variant &dval = VariantInternal::dictionary(dv)["k"];
	dv = dval;
	EXPECT_EQ(dv.get_type(), Variant::ARRAY);
}

// Covers both move construction and move assignment: the source gives up its payload and becomes
// NIL, so just one Variant is left owning it.
TEST(Variant, MoveLeavesNil) {
	Variant a = "x";
	Variant b = static_cast<Variant &&>(a);
	EXPECT_EQ(a.get_type(), Variant::NIL);
	EXPECT_EQ(String(b), String("x"));
	Variant c;
	c = static_cast<Variant &&>(b);
	EXPECT_EQ(b.get_type(), Variant::NIL);
	EXPECT_EQ(String(c), String("x"));
}

// gtest builds a new fixture for each test, so every test starts with its own database. The exact
// ids and deletion counts expected below depend on that.
class VariantObjects : public ::testing::Test {
protected:
	FakeObjectDB db;
	void SetUp() override { db.install(); }
};

// A Variant does not own a plain object, so the object can disappear while the Variant still
// refers to it. Reads must then behave as null instead of handing out the old pointer, while the
// stored instance id stays available.
TEST_F(VariantObjects, FreedObjectReadsAsNull) {
	Object *obj = db.create();
	Variant v = obj;
	EXPECT_EQ(v.get_object(), obj);
	EXPECT_TRUE(v.is_object_alive());
	EXPECT_TRUE(v.booleanize());
	EXPECT_EQ(text(v), "[Node:1]");
	ObjectID id = v.get_object_instance_id();
	EXPECT_EQ(id, 1u);

	db.free(obj);
	EXPECT_EQ(v.get_object(), nullptr);
	EXPECT_EQ((Object *)v, nullptr);
	EXPECT_FALSE(v.is_object_alive());
	EXPECT_FALSE(v.booleanize());
	EXPECT_TRUE(Variant::evaluate(Variant::OP_EQUAL, v, Variant()).booleanize());
	EXPECT_EQ(text(v), "[Object:null]");

	// A new object at the same address is not the freed one.
	Object *reused = db.create();
	// The rest of the test only means something if the new object really has the old address,
	// hence an assertion that stops the test. With the same address, only the instance id can tell
	// the two objects apart.
	ASSERT_EQ(reused, obj);
	EXPECT_EQ(v.get_object(), nullptr);
	EXPECT_FALSE(v.is_object_alive());
	EXPECT_EQ(v.get_object_instance_id(), id);
	Variant fresh = reused;
	EXPECT_TRUE(fresh.is_object_alive());
	EXPECT_FALSE(v.hash_compare(fresh));
	db.free(reused);
}

// Traces the count through construction, copy, assignment and destruction: 1, 2, 3, back to 2 when
// c becomes NIL, and then to zero when b and a leave the block. The object is deleted exactly
// once, at that last step.
TEST_F(VariantObjects, ReferencesAreCounted) {
	Object *obj = db.create(true);
	FakeObject *f = FakeObjectDB::get(obj);
	{
		Variant a = obj;
		EXPECT_TRUE(a.is_ref());
		EXPECT_EQ(f->refcount, 1); // the first counted reference takes over the initial one
		Variant b = a;
		EXPECT_EQ(f->refcount, 2);
		Variant c;
		c = b;
		EXPECT_EQ(f->refcount, 3);
		c = Variant();
		EXPECT_EQ(f->refcount, 2);
		EXPECT_EQ(db.deleted, 0);
	}
	EXPECT_EQ(db.deleted, 1);
	EXPECT_TRUE(db.live.empty());

	// A plain object is not counted, so the Variant holding it neither keeps it alive nor deletes
	// it. The test has to free it itself.
	Object *plain = db.create(false);
	Variant p = plain;
	EXPECT_FALSE(p.is_ref());
	db.free(plain);
}

TEST_F(VariantObjects, KeyedAccessAndMembership) {
	Object *obj = db.create();
	Variant v = obj;
	// The accessors report failure through this flag, not through their return value, since a NIL
	// result could also be a stored value.
	bool valid = false;
	v.set("hp", 10, &valid);
	EXPECT_TRUE(valid);
	EXPECT_EQ(v.get("hp", &valid), Variant(10));
	EXPECT_TRUE(valid);
	EXPECT_EQ(v.get_named("hp", &valid), Variant(10));
	v.get("missing", &valid);
	EXPECT_FALSE(valid);
	// For an object, OP_IN asks whether it has a property of that name.
	EXPECT_TRUE(Variant::evaluate(Variant::OP_IN, "hp", v).booleanize());
	EXPECT_FALSE(Variant::evaluate(Variant::OP_IN, "mp", v).booleanize());

	// A freed object is a null instance: every access is invalid.
	db.free(obj);
	v.get("hp", &valid);
	EXPECT_FALSE(valid);
	v.set("hp", 1, &valid);
	EXPECT_FALSE(valid);
	Variant res;
	// The form with an explicit result and flag is needed here, because the two-operand form has
	// no way to tell "not a member" from "cannot be asked".
	Variant::evaluate(Variant::OP_IN, "hp", v, res, valid);
	EXPECT_FALSE(valid);
}

// An empty payload, needed only so that a RID_Owner can hand out a valid RID.
struct VariantTestRidData : public RID_Data {};

TEST_F(VariantObjects, ObjectsConvertToTheirRid) {
	RID_Owner<VariantTestRidData> owner;
	VariantTestRidData data;
	RID rid = owner.make_rid(&data);
	EXPECT_EQ(Variant(rid).hash(), 177573u + rid.get_id());

	Object *with_rid = db.create();
	FakeObjectDB::get(with_rid)->call = [rid](const StringName &m, const Variant **, int, Variant::CallError &err) -> Variant {
		if (String(m) != "get_rid") {
			err.error = Variant::CallError::CALL_ERROR_INVALID_METHOD;
			return Variant();
		}
		return rid;
	};
	EXPECT_TRUE(RID(Variant(with_rid)) == rid);

	Object *wrong = db.create();
	// Returns an int for whatever is called. A result that is not a RID must give an invalid RID,
	// not a reinterpreted number.
	FakeObjectDB::get(wrong)->call = [](const StringName &, const Variant **, int, Variant::CallError &) -> Variant { return 5; };
	EXPECT_FALSE(RID(Variant(wrong)).is_valid());
	Object *none = db.create(); // no methods at all
	EXPECT_FALSE(RID(Variant(none)).is_valid());
	db.free(with_rid);
	db.free(wrong);
	db.free(none);
	// Freed while data, a local object the owner refers to, is still in scope.
	owner.free(rid);
}

TEST_F(VariantObjects, CallErrorTexts) {
	Object *obj = db.create();
	Variant arg = 5;
	const Variant *args[1] = { &arg };
	// One error record is reused and changed step by step, so each check depends on the fields set
	// before it. In its initial state it reports a successful call.
	Variant::CallError ce;
	EXPECT_EQ(Variant::get_call_error_text(obj, "m", args, 1, ce), String("'Node::m': Call OK"));
	ce.error = Variant::CallError::CALL_ERROR_INVALID_METHOD;
	EXPECT_EQ(Variant::get_call_error_text(obj, "m", args, 1, ce), String("'Node::m': Method not found."));
	ce.error = Variant::CallError::CALL_ERROR_INVALID_ARGUMENT;
	// The argument index counts from 0 but the message counts from 1, so 0 is shown as "argument
	// 1".
	ce.argument = 0;
	ce.expected = Variant::STRING;
	EXPECT_EQ(Variant::get_call_error_text(obj, "m", args, 1, ce), String("'Node::m': Cannot convert argument 1 from int to String."));
	// Only one argument was passed, so index 3 has no pointer behind it. The text must say so and
	// not read beyond args.
	ce.argument = 3;
	EXPECT_EQ(Variant::get_call_error_text(obj, "m", args, 1, ce), String("'Node::m': Cannot convert argument 4 from [missing argptr, type unknown] to String."));
	ce.error = Variant::CallError::CALL_ERROR_TOO_MANY_ARGUMENTS;
	// The meaning of expected depends on the error: a type number for an invalid argument, but an
	// argument count for too many or too few.
	ce.expected = 0;
	EXPECT_EQ(Variant::get_call_error_text(obj, "m", args, 1, ce), String("'Node::m': Method expected 0 arguments, but called with 1."));
	ce.error = Variant::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS;
	ce.expected = 2;
	EXPECT_EQ(Variant::get_call_error_text(obj, "m", args, 1, ce), String("'Node::m': Method expected 2 arguments, but called with 1."));
	ce.error = Variant::CallError::CALL_ERROR_INSTANCE_IS_NULL;
	EXPECT_EQ(Variant::get_call_error_text(obj, "m", args, 1, ce), String("'Node::m': Instance is null"));
	db.free(obj);
}

TEST(VariantOperators, Comparisons) {
	using V = Variant;
	// Comparisons that look symmetric are not always so. A String can be ordered against a
	// NodePath on its right, but not the other way round, although equality works in both
	// directions. BOOL, ARRAY and RID support OP_LESS, while OP_LESS_EQUAL is invalid for BOOL and
	// ARRAY.
	struct Case {
		V::Operator op;
		Variant a, b;
		// Invalid is different from false. Comparing "a" with 1 is invalid, whereas comparing NIL
		// with 0 is valid and false, so anything can be checked against NIL without an error.
		bool valid;
		// Checked only when valid is true. NaN rows are valid but false for both OP_LESS and
		// OP_GREATER_EQUAL, so neither may be computed as the negation of the other.
		bool result;
	} cases[] = {
		{ V::OP_EQUAL, Variant(), Variant(), true, true },
		{ V::OP_EQUAL, Variant(), Variant(0), true, false },
		{ V::OP_EQUAL, Variant(0), Variant(), true, false },
		{ V::OP_EQUAL, Variant((Object *)nullptr), Variant(), true, true },
		{ V::OP_NOT_EQUAL, Variant(), Variant("x"), true, true },
		{ V::OP_EQUAL, Variant(1), Variant(1.0), true, true },
		{ V::OP_EQUAL, Variant(1.5), Variant(1), true, false },
		{ V::OP_EQUAL, Variant(NaN), Variant(NaN), true, false },
		{ V::OP_EQUAL, Variant("a"), Variant(1), false, false },
		{ V::OP_EQUAL, Variant("a/b"), Variant(NodePath("a/b")), true, true },
		{ V::OP_EQUAL, Variant(NodePath("a//b")), Variant("a/b"), true, true },
		{ V::OP_EQUAL, Variant(Vector2(1, 2)), Variant(Vector2(1, 2)), true, true },
		{ V::OP_NOT_EQUAL, Variant(Vector2(1, 2)), Variant(Vector2(1, 3)), true, true },
		{ V::OP_LESS, Variant(true), Variant(false), true, false },
		{ V::OP_LESS, Variant(false), Variant(true), true, true },
		{ V::OP_LESS_EQUAL, Variant(true), Variant(false), false, false },
		{ V::OP_LESS, Variant(1), Variant(1.5), true, true },
		{ V::OP_GREATER_EQUAL, Variant(2.0), Variant(2), true, true },
		{ V::OP_LESS, Variant(NaN), Variant(1), true, false },
		{ V::OP_GREATER_EQUAL, Variant(NaN), Variant(1), true, false },
		{ V::OP_LESS, Variant("a"), Variant("b"), true, true },
		{ V::OP_GREATER, Variant("b"), Variant(NodePath("a")), true, true },
		{ V::OP_LESS, Variant(NodePath("a")), Variant("b"), false, false },
		{ V::OP_LESS, Variant("a"), Variant(1), false, false },
		{ V::OP_LESS, Variant(Vector2(1, 5)), Variant(Vector2(2, 0)), true, true },
		{ V::OP_LESS_EQUAL, Variant(Vector2(1, 5)), Variant(Vector2(1, 5)), true, true },
		{ V::OP_GREATER, Variant(Vector3(1, 2, 4)), Variant(Vector3(1, 2, 3)), true, true },
		{ V::OP_LESS, Variant(Color()), Variant(Color()), false, false },
		{ V::OP_LESS, Variant(Array()), Variant(Array()), true, false },
		{ V::OP_LESS_EQUAL, Variant(Array()), Variant(Array()), false, false },
		{ V::OP_LESS, Variant(PoolVector<int>()), Variant(PoolVector<int>()), true, false },
		{ V::OP_LESS, Variant(PoolVector<int>()), Variant(PoolVector<real_t>()), false, false },
		{ V::OP_LESS, Variant(RID()), Variant(RID()), true, false },
	};
	for (const Case &c : cases) {
		bool valid = false;
		Variant res;
		Variant::evaluate(c.op, c.a, c.b, res, valid);
		SCOPED_TRACE(std::string(V::get_operator_name(c.op).utf8().get_data()) + " " + text(c.a) + " " + text(c.b));
		EXPECT_EQ(valid, c.valid);
		if (valid) {
			EXPECT_EQ(res.get_type(), Variant::BOOL);
			EXPECT_EQ(res.booleanize(), c.result);
		}
	}
}

TEST(VariantOperators, ArraysCompareByContentsAndOrderLexicographically) {
	Array a;
	a.push_back(1);
	a.push_back(2);
	// A separate record with the same elements, so equality here cannot come from identity.
	Array b = a.duplicate();
	EXPECT_TRUE(Variant::evaluate(Variant::OP_EQUAL, a, b).booleanize());
	Array c;
	c.push_back(1);
	c.push_back(3);
	// The first differing element decides: 1 ties with 1, then 2 is less than 3.
	EXPECT_TRUE(Variant::evaluate(Variant::OP_LESS, a, c).booleanize());
	EXPECT_TRUE(Variant::evaluate(Variant::OP_GREATER, c, a).booleanize());
	Array prefix;
	prefix.push_back(1);
	// When one array runs out with no difference found, the shorter one is less, so [1] comes
	// before [1, 2].
	EXPECT_TRUE(Variant::evaluate(Variant::OP_LESS, prefix, a).booleanize());
	Array ints;
	ints.push_back(1);
	Array reals_arr;
	reals_arr.push_back(1.0);
	EXPECT_FALSE(Variant::evaluate(Variant::OP_EQUAL, ints, reals_arr).booleanize()); // elements compare type-strictly
}

TEST(VariantOperators, LogicalConcatAndIn) {
	// Unary operators take a NIL as their unused second operand. The logical operators work on any
	// types through their truth value, and an empty Array is false.
	EXPECT_TRUE(Variant::evaluate(Variant::OP_NOT, Array(), Variant()).booleanize());
	EXPECT_FALSE(Variant::evaluate(Variant::OP_AND, Array(), true).booleanize());
	EXPECT_TRUE(Variant::evaluate(Variant::OP_OR, Array(), true).booleanize());
	EXPECT_TRUE(Variant::evaluate(Variant::OP_XOR, 1, Variant()).booleanize());
	// Concatenation turns both sides into text, unlike OP_ADD, which rejects "a" and 1 as invalid.
	EXPECT_EQ(text(Variant::evaluate(Variant::OP_STRING_CONCAT, "a", 1)), "a1");

	Array arr;
	arr.push_back(1);
	arr.push_back(2);
	arr.push_back(3);
	EXPECT_TRUE(Variant::evaluate(Variant::OP_IN, 3, arr).booleanize());
	EXPECT_TRUE(Variant::evaluate(Variant::OP_IN, "b", "abc").booleanize());
	Dictionary d;
	d["k"] = 0;
	// Membership looks at the keys, not the values. The value 0 also shows that a false value does
	// not hide its key.
	EXPECT_TRUE(Variant::evaluate(Variant::OP_IN, "k", d).booleanize());
	// Starts as true so that the false seen below must have been written by evaluate().
	bool valid = true;
	Variant res;
	Variant::evaluate(Variant::OP_IN, 1, "abc", res, valid);
	EXPECT_FALSE(valid);
	// A pool array converts the searched number to its element type, so 2.0 finds the int 2. The
	// elements of an Array, in contrast, compare strictly by type.
	EXPECT_TRUE(Variant::evaluate(Variant::OP_IN, 2.0, PoolVector<int>(Variant(arr))).booleanize());
}

TEST(VariantOperators, Arithmetic) {
	using V = Variant;
	// Integer results stay integers and truncate toward zero: 7 / 2 is 3 and -7 % 3 is -1.
	// Overflow wraps at 64 bits, so INT64_MAX * 2 is -2. INT64_MIN / -1 has no 64-bit quotient and
	// gives INT64_MIN with remainder 0, a case that plain C++ division leaves undefined. One real
	// operand makes the result real.
	struct Case {
		V::Operator op;
		Variant a, b;
		// Operand order matters for some pairs: a number may stand to the left of a Vector2 but
		// not of a Color. Shift counts must lie within the 64-bit width, so 62 is accepted while
		// 64 and -1 are invalid. A right shift keeps the sign, giving -4 for -8 >> 1.
		bool valid;
		Variant result;
	} cases[] = {
		{ V::OP_ADD, 1, 2, true, 3 },
		{ V::OP_ADD, 1, 2.0, true, 3.0 },
		{ V::OP_MODULE, 7, 3, true, 1 },
		{ V::OP_MODULE, -7, 3, true, -1 },
		{ V::OP_DIVIDE, 7, 2, true, 3 },
		{ V::OP_DIVIDE, 7, 2.0, true, 3.5 },
		{ V::OP_DIVIDE, 7, 0, false, Variant() },
		{ V::OP_MODULE, 7, 0, false, Variant() },
		{ V::OP_DIVIDE, INT64_MIN, -1, true, INT64_MIN },
		{ V::OP_MODULE, INT64_MIN, -1, true, 0 },
		{ V::OP_ADD, INT64_MAX, 1, true, INT64_MIN },
		{ V::OP_MULTIPLY, INT64_MAX, 2, true, -2 },
		{ V::OP_NEGATE, INT64_MIN, Variant(), true, INT64_MIN },
		{ V::OP_SUBTRACT, 5, 7.5, true, -2.5 },
		{ V::OP_ADD, "a", "b", true, "ab" },
		{ V::OP_ADD, "a", 1, false, Variant() },
		{ V::OP_ADD, "a", NodePath("b/c"), true, "ab/c" },
		{ V::OP_MULTIPLY, Vector2(1, 2), 2, true, Vector2(2, 4) },
		{ V::OP_MULTIPLY, 2, Vector2(1, 2), true, Vector2(2, 4) },
		{ V::OP_MULTIPLY, Vector2(1, 2), Vector2(3, 4), true, Vector2(3, 8) },
		{ V::OP_ADD, Vector2(1, 2), 1, false, Variant() },
		{ V::OP_DIVIDE, Vector3(2, 4, 6), 2, true, Vector3(1, 2, 3) },
		{ V::OP_MULTIPLY, Transform2D(Vector2(1, 0), Vector2(0, 1), Vector2(5, 5)), Vector2(1, 1), true, Vector2(6, 6) },
		{ V::OP_MULTIPLY, Transform(Basis(), Vector3(1, 2, 3)), Vector3(1, 1, 1), true, Vector3(2, 3, 4) },
		{ V::OP_MULTIPLY, Quat(), Vector3(1, 2, 3), true, Vector3(1, 2, 3) },
		{ V::OP_MULTIPLY, Color(1, 1, 1, 1), 0.5, true, Color(0.5, 0.5, 0.5, 0.5) },
		{ V::OP_MULTIPLY, 2, Color(), false, Variant() },
		{ V::OP_POSITIVE, Color(), Variant(), false, Variant() },
		{ V::OP_NEGATE, Vector2(1, -2), Variant(), true, Vector2(-1, 2) },
		{ V::OP_SHIFT_LEFT, 1, 62, true, int64_t(1) << 62 },
		{ V::OP_SHIFT_LEFT, 1, 64, false, Variant() },
		{ V::OP_SHIFT_RIGHT, -8, 1, true, -4 },
		{ V::OP_SHIFT_RIGHT, 1, -1, false, Variant() },
		{ V::OP_BIT_AND, 6, 3, true, 2 },
		{ V::OP_BIT_OR, 6, 3, true, 7 },
		{ V::OP_BIT_XOR, 6, 3, true, 5 },
		{ V::OP_BIT_NEGATE, 0, Variant(), true, -1 },
		{ V::OP_BIT_AND, 6, 3.0, false, Variant() },
		{ V::OP_MODULE, "x=%d", 5, true, "x=5" },
		{ V::OP_MODULE, "%d", "q", false, "a number is required" },
	};
	for (const Case &c : cases) {
		bool valid = false;
		Variant res;
		Variant::evaluate(c.op, c.a, c.b, res, valid);
		SCOPED_TRACE(std::string(V::get_operator_name(c.op).utf8().get_data()) + " " + text(c.a) + " " + text(c.b));
		EXPECT_EQ(valid, c.valid);
		// A failed format still leaves its error text in the result, so a row that is invalid but
		// names a result is checked too. Invalid rows with a NIL result skip this check.
		if (valid || c.result.get_type() != Variant::NIL) {
			EXPECT_EQ(res.get_type(), c.result.get_type());
			EXPECT_TRUE(res == c.result) << text(res);
		}
	}
	Array a;
	a.push_back(1);
	Array b;
	b.push_back(2);
	Variant sum = Variant::evaluate(Variant::OP_ADD, a, b);
	EXPECT_EQ(text(sum), "[1, 2]");
	EXPECT_EQ(a.size(), 1); // operands unchanged
	// For pool arrays OP_ADD also appends instead of adding element by element: [1] plus [1] is
	// [1, 1], not [2].
	PoolVector<int> pa = Variant(a);
	Variant psum = Variant::evaluate(Variant::OP_ADD, pa, pa);
	EXPECT_EQ(text(psum), "[1, 1]");
}

TEST(VariantOperators, OperatorNames) {
	EXPECT_EQ(Variant::get_operator_name(Variant::OP_EQUAL), String("=="));
	EXPECT_EQ(Variant::get_operator_name(Variant::OP_NEGATE), String("- (negation)"));
	EXPECT_EQ(Variant::get_operator_name(Variant::OP_IN), String("in"));
}

// Drives the iterator protocol the way a loop would: iter_init() sets up the state, iter_get()
// reads the current item, and iter_next() advances. A false return means "no more items" if valid
// is still true and "cannot iterate" if it is not, so the two are reported differently.
std::string iterate(const Variant &p_v) {
	std::string out;
	Variant it;
	bool valid = true;
	if (!p_v.iter_init(it, valid)) {
		return valid ? "" : "invalid";
	}
	// Limits the walk to 100 items, so an iterator that fails to stop produces a mismatching "..."
	// and not a hanging test.
	for (int guard = 0; guard < 100; guard++) {
		out += text(p_v.iter_get(it, valid)) + " ";
		if (!valid) {
			return out + "invalid";
		}
		if (!p_v.iter_next(it, valid)) {
			return valid ? out : out + "invalid";
		}
	}
	return out + "...";
}

TEST(VariantAccess, Iteration) {
	Array arr;
	arr.push_back("a");
	arr.push_back(2);
	Dictionary d;
	d["k"] = 1;
	d[5] = 2;
	// A number counts up from 0 while below it, so 2.5 still yields 2. Vector2 is start and
	// exclusive end, and Vector3 adds a step: (10, 0, -3) gives 10, 7, 4, 1 and stops because -2
	// is past 0. A zero step or one pointing away from the end gives no items. A Dictionary yields
	// its keys, here in insertion order.
	struct Case {
		Variant v;
		const char *items;
	} cases[] = {
		{ 3, "0 1 2 " },
		{ 0, "" },
		{ -2, "" },
		{ 2.5, "0 1 2 " },
		{ Vector2(2, 5), "2 3 4 " },
		{ Vector2(5, 2), "" },
		{ Vector3(10, 0, -3), "10 7 4 1 " },
		{ Vector3(0, 6, 2), "0 2 4 " },
		{ Vector3(0, 6, -1), "" },
		{ Vector3(0, 6, 0), "" },
		{ Vector3(3, 3, 1), "" },
		{ "abc", "a b c " },
		{ "", "" },
		{ arr, "a 2 " },
		{ Array(), "" },
		{ d, "k 5 " },
		{ PoolVector<int>(Variant(Array())), "" },
		{ true, "invalid" },
		{ Color(), "invalid" },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(iterate(c.v), c.items) << text(c.v);
	}
}

TEST(VariantAccess, IndexAndMembers) {
	bool valid = false;
	Variant s = "abc";
	// Negative indices count from the end, so -1 in a three-character string is index 2. Index 3
	// is one past the end and is invalid.
	EXPECT_EQ(text(s.get(-1, &valid)), "c");
	EXPECT_TRUE(valid);
	s.get(3, &valid);
	EXPECT_FALSE(valid);
	s.set(1, "X", &valid);
	EXPECT_TRUE(valid);
	EXPECT_EQ(text(s), "aXc");

	Array arr;
	arr.push_back(1);
	arr.push_back(2);
	arr.push_back(3);
	Variant a = arr;
	a.get(3, &valid);
	EXPECT_FALSE(valid);
	EXPECT_EQ(a.get(-3, &valid), Variant(1));
	a.get("x", &valid);
	EXPECT_FALSE(valid);
	a.set(0, "first", &valid);
	EXPECT_TRUE(valid);
	EXPECT_EQ(text(arr), "[first, 2, 3]"); // shared with the Variant

	Variant v = Vector2(1, 2);
	// The cast is required because == is strict about types: components come back as REAL, and an
	// INT 2 would not match.
	EXPECT_EQ(v.get_named("y", &valid), Variant(real_t(2)));
	EXPECT_EQ(v.get(-2, &valid), Variant(real_t(1)));
	EXPECT_EQ(v.get("x", &valid), Variant(real_t(1)));
	v.set_named("x", 5, &valid);
	EXPECT_EQ(text(v), "(5, 2)");
	v.get_named("z", &valid);
	EXPECT_FALSE(valid);
	// An INT is accepted for a real component, as the assignment of 5 showed, but a String is
	// refused and not parsed.
	v.set_named("x", "no", &valid);
	EXPECT_FALSE(valid);

	Variant r = Rect2(1, 2, 3, 4);
	// The end is computed, not stored: position plus size, (1 + 3, 2 + 4) = (4, 6).
	EXPECT_EQ(text(r.get_named("end", &valid)), "(4, 6)");
	// Setting the end keeps the position and changes the size to (10 - 1, 10 - 2) = (9, 8).
	r.set_named("end", Vector2(10, 10), &valid);
	EXPECT_EQ(text(r), "(1, 2, 9, 8)");

	Variant t = Transform2D(Vector2(1, 0), Vector2(0, 1), Vector2(5, 6));
	EXPECT_EQ(text(t.get(2, &valid)), "(5, 6)");
	EXPECT_EQ(text(t.get_named("origin", &valid)), "(5, 6)");
	Variant other = t;
	other.set_named("origin", Vector2(0, 0), &valid);
	EXPECT_EQ(text(t.get_named("origin", &valid)), "(5, 6)"); // heap copies are independent

	Variant c = Color(1, 0.5, 0, 1);
	EXPECT_EQ(c.get_named("r8", &valid), Variant(255));
	// 0.5 * 255 is 127.5, which must round to 128; truncation would give 127.
	EXPECT_EQ(c.get_named("g8", &valid), Variant(128));
	EXPECT_EQ(c.get(3, &valid), Variant(real_t(1)));
	c.set_named("b8", 51, &valid);
	// 51 / 255 is 0.2, compared with a tolerance because the component is stored in single
	// precision.
	EXPECT_NEAR(double(c.get_named("b", &valid)), 0.2, 1e-6);

	Variant dv = Dictionary();
	// Reading an absent key is reported as invalid, whereas setting one is valid and creates the
	// entry.
	dv.get("missing", &valid);
	EXPECT_FALSE(valid);
	dv.set("k", 1, &valid);
	EXPECT_TRUE(valid);
	EXPECT_EQ(dv.get("k", &valid), Variant(1));
	EXPECT_EQ(dv.get_named("k", &valid), Variant(1));

	Variant b = Basis();
	EXPECT_EQ(text(b.get_named("y", &valid)), "(0, 1, 0)");
	Variant n = 5;
	n.get(0, &valid);
	EXPECT_FALSE(valid);
}

class VariantErrors : public CapturedErrors {};

TEST_F(VariantErrors, OperatorNameOutOfRange) {
	// OP_MAX is one past the last operator, so it is the smallest index that must be refused.
	EXPECT_EQ(Variant::get_operator_name(Variant::OP_MAX), String());
	std::vector<std::string> errs = take_errors();
	// Stops the test if nothing was captured, since the next line reads the first message. That
	// message contains the operator count, so adding an operator changes both occurrences of 25.
	ASSERT_EQ(errs.size(), 1u);
	EXPECT_EQ(errs[0], "Index p_op=25 out of size (OP_MAX=25)");
}

} // namespace
