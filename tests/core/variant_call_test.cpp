/*
 * Drives the built-in methods of Variant by name and checks their results, error codes, reflection
 * data and constants. A call takes a receiver, a name and an array of argument pointers, and fills
 * a CallError that the tests check along with the result. Two kinds of failure are kept apart: a
 * wrong name, too few arguments or a dead object show in CallError, while a bad value inside a
 * well-formed call still gives CALL_OK and leaves a report for take_errors. The tests with real
 * objects stand first, because later ones install a FakeObjectDB that replaces the object hooks.
 */
#include "core/variant_call.h"

#include "core/list.h"
#include "core/variant_internal.h"
#include "tests/core/fake_objects.h"
#include "tests/core/object_fixtures.h"
#include "tests/core/variant_methods_fixture.h"

#include <cmath>
#include <limits>

namespace {

using CE = Variant::CallError;

// The trailing underscore keeps the fixture's name apart from VariantCall, whose static functions
// the tests call.
class VariantCall_ : public VariantMethodsTest {};

// Takes ints so that character literals and values such as 0xE2 can be listed together; each is
// narrowed to one byte.
PoolVector<uint8_t> bytes(std::initializer_list<int> p_values) {
	PoolVector<uint8_t> out;
	for (int v : p_values) {
		out.push_back(uint8_t(v));
	}
	return out;
}

// Real objects (before the fake object model below replaces the value layer's hooks
// in a whole-binary run).
class VariantCallObjects : public ObjectModelTest {};

TEST_F(VariantCallObjects, ObjectsAnswerThroughTheirClass) {
	ASSERT_TRUE(VariantCall::is_registered()); // start-up builds the tables
	Object *o = memnew(Object);
	Variant v = o;
	// An object has no fixed method table here: the answer comes from its class, so a String
	// method such as length is absent.
	EXPECT_TRUE(v.has_method("get_class"));
	EXPECT_FALSE(v.has_method("length"));
	CE ce;
	// With a count of 0 there is nothing to read, so the argument array may be null.
	EXPECT_EQ(v.call("get_class", nullptr, 0, ce), Variant("Object"));
	EXPECT_EQ(ce.error, CE::CALL_OK);

	List<MethodInfo> methods;
	v.get_method_list(&methods);
	bool found = false;
	for (const List<MethodInfo>::Element *E = methods.front(); E; E = E->next()) {
		found = found || E->get().name == "get_class";
	}
	EXPECT_TRUE(found);
	memdelete(o);
	// The Variant still refers to the deleted object. The lookup has to notice that it is gone and
	// answer false, not reach into freed memory.
	EXPECT_FALSE(v.has_method("get_class"));
}

TEST_F(VariantCallObjects, MethodAndConstructorInfo) {
	List<MethodInfo> methods;
	Variant("x").get_method_list(&methods);
	// The same 78 stands in the STRING row of EveryTypeHasItsMethodsInOrder, so adding a String
	// method means changing both.
	ASSERT_EQ(methods.size(), 78);
	// These point into elements of the list, so methods must stay alive and unchanged while they
	// are used.
	const MethodInfo *split = nullptr;
	const MethodInfo *erase = nullptr;
	for (const List<MethodInfo>::Element *E = methods.front(); E; E = E->next()) {
		if (E->get().name == "split") {
			split = &E->get();
		} else if (E->get().name == "erase") {
			erase = &E->get();
		}
	}
	ASSERT_TRUE(split && erase);
	EXPECT_EQ(split->return_val.type, Variant::POOL_STRING_ARRAY);
	EXPECT_EQ(split->flags, uint32_t(METHOD_FLAG_NORMAL | METHOD_FLAG_CONST));
	ASSERT_EQ(split->arguments.size(), 3);
	EXPECT_EQ(split->arguments.front()->get().name, "delimiter");
	EXPECT_EQ(split->arguments.back()->get().type, Variant::INT);
	// Three parameters with two defaults: only the delimiter is required.
	EXPECT_EQ(split->default_arguments.size(), 2);
	EXPECT_EQ(erase->flags, uint32_t(METHOD_FLAG_NORMAL));
	EXPECT_EQ(erase->return_val.type, Variant::NIL);
	// A NIL return type can mean "nothing" or "any value". This usage bit tells them apart: it is
	// clear for erase and set for the Dictionary's get below.
	EXPECT_EQ(erase->return_val.usage & PROPERTY_USAGE_NIL_IS_VARIANT, 0u);

	List<MethodInfo> get_list;
	Variant(Dictionary()).get_method_list(&get_list);
	// Relies on get being the last Dictionary method, which the method table test also pins.
	EXPECT_NE(get_list.back()->get().return_val.usage & PROPERTY_USAGE_NIL_IS_VARIANT, 0u); // get returns any value

	// Vector2: from nothing, from a value that converts (a Vector2 takes none), and
	// the registered (x, y).
	List<MethodInfo> ctors;
	Variant::get_constructor_list(Variant::VECTOR2, &ctors);
	ASSERT_EQ(ctors.size(), 2);
	EXPECT_EQ(ctors.front()->get().name, "Vector2");
	EXPECT_EQ(ctors.front()->get().arguments.size(), 0);
	EXPECT_EQ(ctors.back()->get().arguments.front()->get().name, "x");
	EXPECT_EQ(ctors.back()->get().return_val.type, Variant::VECTOR2);

	List<MethodInfo> color;
	Variant::get_constructor_list(Variant::COLOR, &color);
	// Nothing; from STRING and INT (the conversions); the two registered forms.
	EXPECT_EQ(color.size(), 5);
}

// Pins the size and both ends of each type's table. A method added, removed or placed first or
// last in a table must be matched here.
TEST_F(VariantCall_, EveryTypeHasItsMethodsInOrder) {
	struct Case {
		Variant::Type type;
		int count;
		const char *first;
		const char *last;
	} cases[] = {
		{ Variant::STRING, 78, "casecmp_to", "to_utf8" },
		{ Variant::VECTOR2, 32, "normalized", "sign" },
		{ Variant::RECT2, 12, "get_area", "abs" },
		{ Variant::VECTOR3, 32, "min_axis", "sign" },
		{ Variant::PLANE, 10, "normalized", "intersects_segment" },
		{ Variant::QUAT, 13, "length", "set_axis_angle" },
		{ Variant::COLOR, 15, "to_argb32", "from_hsv" },
		{ Variant::_RID, 1, "get_id", "get_id" },
		{ Variant::NODE_PATH, 8, "is_absolute", "is_empty" },
		{ Variant::DICTIONARY, 11, "size", "get" },
		{ Variant::ARRAY, 29, "size", "min" },
		{ Variant::POOL_BYTE_ARRAY, 15, "size", "decompress" },
		{ Variant::POOL_INT_ARRAY, 9, "size", "invert" },
		{ Variant::POOL_REAL_ARRAY, 9, "size", "invert" },
		{ Variant::POOL_STRING_ARRAY, 10, "size", "join" },
		{ Variant::POOL_VECTOR2_ARRAY, 9, "size", "invert" },
		{ Variant::POOL_VECTOR3_ARRAY, 9, "size", "invert" },
		{ Variant::POOL_COLOR_ARRAY, 9, "size", "invert" },
		{ Variant::AABB, 20, "get_area", "get_endpoint" },
		{ Variant::TRANSFORM2D, 14, "inverse", "interpolate_with" },
		{ Variant::BASIS, 17, "inverse", "get_rotation_quat" },
		{ Variant::TRANSFORM, 10, "inverse", "xform_inv" },
	};
	for (const Case &c : cases) {
		const Vector<const VariantBuiltInMethod *> &methods = VariantCall::get_methods(c.type);
		// Must stop the test on a mismatch, since the next lines index the first and last entries.
		ASSERT_EQ(methods.size(), c.count) << Variant::get_type_name(c.type).utf8().get_data();
		EXPECT_EQ(methods[0]->signature.name, StringName(c.first));
		EXPECT_EQ(methods[c.count - 1]->signature.name, StringName(c.last));
		for (const VariantBuiltInMethod *m : methods) {
			// HostileArgumentsComeBack passes its arguments in an array of five, so a method with
			// more parameters needs that array enlarged too.
			EXPECT_LE(m->signature.argument_types.size(), 5);
			EXPECT_EQ(m->signature.argument_names.size(), m->signature.argument_types.size());
		}
	}
	// Types without methods give an empty table, and asking for one reports no error.
	EXPECT_TRUE(VariantCall::get_methods(Variant::NIL).empty());
	EXPECT_TRUE(VariantCall::get_methods(Variant::INT).empty());
	EXPECT_TRUE(take_errors().empty());
}

// One row: the value, the method, its arguments, the expected result (compared with
// ==, or by text when the expected value is a String and the result is not).
struct Row {
	Variant self;
	const char *method;
	// Held by value, so pointers to these stay valid for as long as the row lives.
	std::vector<Variant> args;
	Variant expected;
};

// Looks up each method by name and supplies only the arguments listed, leaving the rest to the
// registered defaults. "hello".substr with { 1 } thus runs to the end, "ello", while { 1, 2 }
// gives "el". The row with { "1", 2.9 } gives "el" as well: the text converts to 1 and the real is
// cut to 2.
TEST_F(VariantCall_, ResultsWithAndWithoutDefaults) {
	// Some results worth tracing: 2D cross is 1 * 4 - 2 * 3 = -2; the plane at height 1 is 3 - 1 =
	// 2 away from y = 3; corner 7 of a box is the far one on all three axes; white in 64 bits has
	// all bits set, which reads as -1 when signed. In subarray the end is inclusive and -1 means
	// the last byte, so { 1, -1 } on four bytes gives three. A ray parallel to the plane, or an
	// xform argument of an unsuitable type, gives NIL with CALL_OK.
	const Row rows[] = {
		// String
		{ "hello", "length", {}, 5 },
		{ "hello", "find", { "l" }, 2 },
		{ "hello", "find", { "l", 3 }, 3 },
		{ "hello", "rfind", { "l" }, 3 },
		{ "hello", "findn", { "LL" }, 2 },
		{ "hello", "substr", { 1 }, "ello" },
		{ "hello", "substr", { 1, 2 }, "el" },
		{ "banana", "count", { "a" }, 3 },
		{ "a,b,,c", "split", { "," }, "[a, b, , c]" },
		{ "a,b,,c", "split", { ",", false }, "[a, b, c]" },
		{ "a,b,c", "split", { ",", true, 1 }, "[a, b,c]" },
		{ "a,b,c", "rsplit", { ",", true, 1 }, "[a,b, c]" },
		{ "1,2.5", "split_floats", { "," }, "[1, 2.5]" },
		{ "{0}{1}", "format", { Array() }, "{0}{1}" },
		{ "hi {name}", "format", { Variant() }, "hi {name}" },
		{ "  x  ", "strip_edges", {}, "x" },
		{ "  x  ", "strip_edges", { false }, "  x" },
		{ "abc", "casecmp_to", { "abd" }, -1 },
		{ "ABC", "nocasecmp_to", { "abc" }, 0 },
		{ "hello", "begins_with", { "he" }, true },
		{ "hello", "match", { "h*o" }, true },
		{ "hello", "to_upper", {}, "HELLO" },
		{ "a", "hash", {}, 177670 },
		{ "abc", "ord_at", { 1 }, 98 },
		{ "0xff", "hex_to_int", {}, 255 },
		{ "ff", "is_valid_hex_number", {}, true },
		{ "0xff", "is_valid_hex_number", {}, false },
		{ "0xff", "is_valid_hex_number", { true }, true },
		{ "12.9", "to_int", {}, 12 },
		{ "2.5e1", "to_float", {}, 25.0 },
		{ "3.14159", "pad_decimals", { 2 }, "3.14" },
		{ "7", "pad_zeros", { 3 }, "007" },
		{ "res://a/b.png", "get_extension", {}, "png" },
		{ "res://a/b.png", "get_file", {}, "b.png" },
		{ "a", "plus_file", { "b" }, "a/b" },
		{ "", "md5_text", {}, "d41d8cd98f00b204e9800998ecf8427e" },
		{ "AB", "to_ascii", {}, Variant(bytes({ 65, 66 })) },
		{ String::utf8("\xE2\x82\xAC"), "to_utf8", {}, Variant(bytes({ 0xE2, 0x82, 0xAC })) },
		{ "", "empty", {}, true },
		// Arguments are converted like those of bound methods.
		{ "hello", "substr", { "1", 2.9 }, "el" },
		// Math types
		{ Vector2(3, 4), "length", {}, 5.0 },
		{ Vector2(3, 4), "normalized", {}, Vector2(0.6f, 0.8f) },
		{ Vector2(1, 2), "dot", { Vector2(3, 4) }, 11.0 },
		{ Vector2(0, 0), "linear_interpolate", { Vector2(10, 20), 0.5 }, Vector2(5, 10) },
		{ Vector2(1, 2), "tangent", {}, Vector2(2, -1) },
		{ Vector2(-1, 2), "abs", {}, Vector2(1, 2) },
		{ Vector2(1, 2), "cross", { Vector2(3, 4) }, -2.0 },
		{ Rect2(0, 0, 2, 2), "grow", { 1 }, Rect2(-1, -1, 4, 4) },
		{ Rect2(0, 0, 2, 2), "get_area", {}, 4.0 },
		{ Rect2(0, 0, 2, 2), "has_point", { Vector2(1, 1) }, true },
		{ Vector3(1, 0, 0), "cross", { Vector3(0, 1, 0) }, Vector3(0, 0, 1) },
		{ Vector3(3, 1, 2), "min_axis", {}, 1 },
		{ Vector3(3, 1, 2), "max_axis", {}, 0 },
		{ Vector3(1, 2, 3), "to_diagonal_matrix", {}, Basis(1, 0, 0, 0, 2, 0, 0, 0, 3) },
		{ Plane(0, 1, 0, 1), "distance_to", { Vector3(0, 3, 0) }, 2.0 },
		{ Plane(0, 1, 0, 1), "has_point", { Vector3(5, 1, 5) }, true },
		{ Plane(0, 1, 0, 0), "intersects_ray", { Vector3(0, 1, 0), Vector3(0, -1, 0) }, Vector3(0, 0, 0) },
		{ Plane(0, 1, 0, 0), "intersects_ray", { Vector3(0, 1, 0), Vector3(1, 0, 0) }, Variant() },
		{ Quat(), "xform", { Vector3(1, 2, 3) }, Vector3(1, 2, 3) },
		{ Quat(), "length", {}, 1.0 },
		{ Color(1, 0, 0, 1), "to_html", {}, "ffff0000" },
		{ Color(1, 0, 0, 1), "to_html", { false }, "ff0000" },
		{ Color(1, 0, 0, 1), "to_rgba32", {}, int64_t(0xFF0000FF) },
		{ Color(1, 1, 1, 1), "to_rgba64", {}, int64_t(-1) },
		{ Color(1, 0, 0, 1), "inverted", {}, Color(0, 1, 1, 1) },
		{ Color(), "from_hsv", { 0, 1, 1 }, Color(1, 0, 0, 1) },
		{ ::AABB(Vector3(0, 0, 0), Vector3(1, 2, 3)), "get_endpoint", { 7 }, Vector3(1, 2, 3) },
		{ ::AABB(Vector3(0, 0, 0), Vector3(1, 2, 3)), "get_longest_axis_index", {}, 2 },
		{ ::AABB(Vector3(0, 0, 0), Vector3(1, 2, 3)), "get_area", {}, 6.0 },
		{ ::AABB(Vector3(0, 0, 0), Vector3(1, 1, 1)), "intersects_segment", { Vector3(-1, 0.5, 0.5), Vector3(2, 0.5, 0.5) }, true },
		{ Transform2D(0, Vector2(1, 2)), "xform", { Vector2(1, 1) }, Vector2(2, 3) },
		{ Transform2D(0, Vector2(1, 2)), "xform_inv", { Vector2(2, 3) }, Vector2(1, 1) },
		{ Transform2D(0, Vector2(1, 2)), "xform", { Rect2(0, 0, 1, 1) }, Rect2(1, 2, 1, 1) },
		{ Transform2D(0, Vector2(1, 2)), "xform", { "not a vector" }, Variant() },
		{ Transform2D(0, Vector2(1, 2)), "get_origin", {}, Vector2(1, 2) },
		{ Transform2D(0, Vector2(1, 2)), "xform", { Variant(Vector<Vector2>({ Vector2(0, 0), Vector2(1, 1) })) }, "[(1, 2), (2, 3)]" },
		{ Transform(Basis(), Vector3(1, 2, 3)), "xform_inv", { Variant(Vector<Vector3>({ Vector3(1, 2, 3) })) }, "[(0, 0, 0)]" },
		{ Basis(), "determinant", {}, 1.0 },
		{ Basis(), "is_equal_approx", { Basis(1, 0, 0, 0, 1.0001f, 0, 0, 0, 1) }, false },
		{ Basis(), "is_equal_approx", { Basis(1, 0, 0, 0, 1.0001f, 0, 0, 0, 1), 0.001 }, true },
		{ Basis(), "xform", { Vector3(1, 2, 3) }, Vector3(1, 2, 3) },
		{ Transform(Basis(), Vector3(1, 2, 3)), "xform", { Vector3(1, 1, 1) }, Vector3(2, 3, 4) },
		{ Transform(Basis(), Vector3(1, 2, 3)), "xform_inv", { Vector3(2, 3, 4) }, Vector3(1, 1, 1) },
		{ Transform(Basis(), Vector3(1, 2, 3)), "translated", { Vector3(1, 0, 0) }, Transform(Basis(), Vector3(2, 2, 3)) },
		// Paths and handles
		{ NodePath("/root/a:b:c"), "get_name", { 1 }, "a" },
		{ NodePath("/root/a:b:c"), "get_subname_count", {}, 2 },
		{ NodePath("/root/a:b:c"), "get_concatenated_subnames", {}, "b:c" },
		{ NodePath("/root/a:b:c"), "is_absolute", {}, true },
		{ NodePath("a/b:c"), "get_as_property_path", {}, NodePath(":a/b:c") },
		{ RID(), "get_id", {}, 0 },
		// Containers
		{ PoolVector<uint8_t>(bytes({ 1, 2, 3, 4 })), "subarray", { 1, -1 }, Variant(bytes({ 2, 3, 4 })) },
		{ PoolVector<uint8_t>(bytes({ 0xAB, 0x01 })), "hex_encode", {}, "ab01" },
		{ PoolVector<uint8_t>(bytes({ 'h', 'i', 0, 'x' })), "get_string_from_ascii", {}, "hi" },
		{ PoolVector<uint8_t>(bytes({ 0xE2, 0x82, 0xAC })), "get_string_from_utf8", {}, String::utf8("\xE2\x82\xAC") },
		{ PoolVector<uint8_t>(bytes({ 1, 2 })), "size", {}, 2 },
	};
	for (const Row &r : rows) {
		// The rows are const and a method may change its receiver, so the call works on a copy.
		Variant self = r.self;
		// Only the first args.size() entries are set and read; the rows pass three at most.
		const Variant *argv[8];
		for (size_t i = 0; i < r.args.size(); i++) {
			argv[i] = &r.args[i];
		}
		Variant got = self.call(StringName(r.method), argv, int(r.args.size()), last_error);
		// The result means nothing after a failed call, so the test stops here.
		ASSERT_EQ(last_error.error, CE::CALL_OK) << r.method;
		// Lists are written as text in the table: splitting "a,b,,c" gives an array that prints as
		// "[a, b, , c]".
		if (r.expected.get_type() == Variant::STRING && got.get_type() != Variant::STRING) {
			EXPECT_EQ(text(got), text(r.expected)) << r.method << " on " << text(r.self);
		} else {
			// The type is checked apart from the value, so an expected 5.0 needs a real result and
			// an expected 5 an integer, however == treats mixed numbers.
			EXPECT_EQ(got.get_type(), r.expected.get_type()) << r.method << " on " << text(r.self);
			EXPECT_TRUE(got == r.expected) << r.method << " on " << text(r.self) << ": " << text(got) << " vs " << text(r.expected);
		}
	}
}

TEST_F(VariantCall_, MethodsThatChangeTheValueChangeTheVariant) {
	Variant s = "hello";
	// Removes two characters from index 1, "el", in the Variant's own string.
	call(s, "erase", { 1, 2 });
	EXPECT_EQ(text(s), "hlo");

	Variant q = Quat();
	call(q, "set_euler", { Vector3(0, Math_PI, 0) });
	// Compared with a tolerance, because the rotation goes through trigonometric functions.
	EXPECT_TRUE(Quat(q).is_equal_approx(Quat(Vector3(0, Math_PI, 0))));

	Array shared;
	// Copying an Array into a Variant shares its contents, so the pushes through a must show up in
	// shared.
	Variant a = shared;
	call(a, "push_back", { 1 });
	call(a, "append", { 2 });
	call(a, "push_front", { 0 });
	EXPECT_EQ(text(shared), "[0, 1, 2]"); // the record is shared
	EXPECT_EQ(call(a, "pop_back"), Variant(2));
	call(a, "insert", { 1, "x" });
	EXPECT_EQ(text(a), "[0, x, 1]");
	call(a, "invert");
	EXPECT_EQ(text(a), "[1, x, 0]");
	// Takes out the "x" at index 1, leaving [1, 0] for the sort. bsearch comes after it because a
	// binary search needs sorted input.
	call(a, "remove", { 1 });
	call(a, "sort");
	EXPECT_EQ(text(a), "[0, 1]");
	EXPECT_EQ(call(a, "bsearch", { 1 }), Variant(1));
	EXPECT_EQ(call(a, "find", { 1 }), Variant(1));
	EXPECT_EQ(call(a, "has", { 5 }), Variant(false));
	call(a, "resize", { 3 });
	// The slot added by the resize is filled with NIL, printed as Null.
	EXPECT_EQ(text(a), "[0, 1, Null]");
	call(a, "clear");
	EXPECT_EQ(call(a, "empty"), Variant(true));

	Dictionary dict;
	dict["k"] = 1;
	Variant d = dict;
	EXPECT_EQ(call(d, "get", { "k" }), Variant(1));
	// Reading a missing key gives NIL or the supplied fallback and does not add the key: the
	// dictionary is empty once "k" is erased.
	EXPECT_EQ(call(d, "get", { "missing" }), Variant());
	EXPECT_EQ(call(d, "get", { "missing", 7 }), Variant(7));
	EXPECT_EQ(call(d, "erase", { "k" }), Variant(true));
	EXPECT_EQ(call(d, "erase", { "k" }), Variant(false));
	EXPECT_EQ(dict.size(), 0);

	// Pool arrays are copy-on-write handles: the Variant's own handle changes, the
	// copy it was made from does not.
	PoolVector<int> ints;
	ints.push_back(1);
	Variant p = ints;
	call(p, "set", { 0, 5 });
	call(p, "push_back", { 6 });
	// Appends the array to itself through a second handle, so [5, 6] doubles to [5, 6, 5, 6] and
	// must not keep growing while it is read.
	call(p, "append_array", { Variant(PoolVector<int>(p)) });
	EXPECT_EQ(text(p), "[5, 6, 5, 6]");
	// The result is a 0 status, not the index 1. The array is now [5, 9, 6, 5, 6]; removing the
	// first entry and inverting gives [6, 5, 6, 9].
	EXPECT_EQ(call(p, "insert", { 1, 9 }), Variant(0));
	call(p, "remove", { 0 });
	call(p, "invert");
	EXPECT_EQ(text(p), "[6, 5, 6, 9]");
	EXPECT_EQ(text(Variant(ints)), "[1]");

	PoolVector<String> strings;
	strings.push_back("a");
	strings.push_back("b");
	Variant ps = strings;
	// Here the array is the receiver and the separator the argument, the reverse of String's own
	// join.
	EXPECT_EQ(call(ps, "join", { "-" }), Variant("a-b"));
	EXPECT_TRUE(take_errors().empty());
}

TEST_F(VariantCall_, CallErrors) {
	Variant s = "abc";
	call(s, "no_such_method");
	EXPECT_EQ(last_error.error, CE::CALL_ERROR_INVALID_METHOD);

	// find(what, from = 0): one argument is required.
	call(s, "find");
	EXPECT_EQ(last_error.error, CE::CALL_ERROR_TOO_FEW_ARGUMENTS);
	// On this error, expected holds the least number of arguments: the declared ones minus the
	// defaults, 2 - 1 = 1 for find. For insert it is 2 even though one was given.
	EXPECT_EQ(last_error.expected, 1);
	// insert(position, what) has no defaults.
	call(s, "insert", { 1 });
	EXPECT_EQ(last_error.error, CE::CALL_ERROR_TOO_FEW_ARGUMENTS);
	EXPECT_EQ(last_error.expected, 2);

	// Arguments beyond the declared ones are ignored.
	EXPECT_EQ(call(s, "length", { 1, 2, 3, 4, 5, 6 }), Variant(3));
	EXPECT_EQ(last_error.error, CE::CALL_OK);

	// Values without methods.
	Variant i = 5;
	call(i, "length");
	EXPECT_EQ(last_error.error, CE::CALL_ERROR_INVALID_METHOD);
	Variant nil;
	call(nil, "length");
	EXPECT_EQ(last_error.error, CE::CALL_ERROR_INVALID_METHOD);

	// Objects: a null one, and a live one whose call is forwarded.
	Variant null_obj = static_cast<Object *>(nullptr);
	call(null_obj, "anything");
	EXPECT_EQ(last_error.error, CE::CALL_ERROR_INSTANCE_IS_NULL);

	FakeObjectDB db;
	db.install();
	Object *o = db.create();
	// The callback stands in for the object's own dispatch and echoes what it got: name, count and
	// first argument, so "greet" with "x" gives "greet:1x". It has to set the error itself.
	FakeObjectDB::get(o)->call = [](const StringName &m, const Variant **args, int argc, CE &err) -> Variant {
		err.error = CE::CALL_OK;
		return String(m) + ":" + itos(argc) + (argc ? String(*args[0]) : String());
	};
	Variant ov = o;
	EXPECT_EQ(call(ov, "greet", { "x" }), Variant("greet:1x"));
	db.free(o);
	// A freed object is reported just like a null one, although the Variant still holds the old
	// reference.
	call(ov, "greet");
	EXPECT_EQ(last_error.error, CE::CALL_ERROR_INSTANCE_IS_NULL);
}

// Each row has a valid name and enough arguments but a value out of range, such as corner 8 of a
// box whose corners run from 0 to 7, or an end of 2 in a two-byte array where the end is
// inclusive. The call itself counts as made, so CallError stays CALL_OK and the trouble shows as
// one reported error.
TEST_F(VariantCall_, BadIndicesAreReportedNotFatal) {
	struct Case {
		Variant self;
		const char *method;
		std::vector<Variant> args;
	} cases[] = {
		{ Array(), "remove", { 3 } },
		{ Array(), "insert", { 3, 1 } },
		{ Array(), "resize", { -1 } },
		{ "abc", "ord_at", { 5 } },
		{ NodePath("a"), "get_name", { 4 } },
		{ NodePath("a"), "get_subname", { -1 } },
		{ ::AABB(), "get_endpoint", { 8 } },
		{ PoolVector<uint8_t>(bytes({ 1, 2 })), "subarray", { 0, 2 } },
		{ PoolVector<uint8_t>(bytes({ 1, 2 })), "decompress", { -1 } },
		{ PoolVector<int>(), "set", { 0, 1 } },
		{ PoolVector<int>(), "remove", { 0 } },
	};
	for (const Case &c : cases) {
		Variant self = c.self;
		const Variant *argv[4];
		for (size_t i = 0; i < c.args.size(); i++) {
			argv[i] = &c.args[i];
		}
		self.call(StringName(c.method), argv, int(c.args.size()), last_error);
		EXPECT_EQ(last_error.error, CE::CALL_OK);
		// Taking the errors also empties the collection, so each row is held to exactly one of its
		// own.
		EXPECT_EQ(take_errors().size(), 1u) << c.method;
	}
	Variant p = bytes({ 1 });
	call(p, "decompress", { -1 });
	std::vector<std::string> errs = take_errors();
	ASSERT_EQ(errs.size(), 1u);
	// The loop above only counts reports; this checks the wording of one.
	EXPECT_EQ(errs[0], "Method/Function Failed.");
}

// Every method of every type, called with hostile arguments of the declared types
// (negative, zero, past the end, empty text, NIL for any-value parameters) and with
// NILs throughout: each call must come back (reported, not fatal), which the
// sanitizer builds check for memory and arithmetic faults.
TEST_F(VariantCall_, HostileArgumentsComeBack) {
	PoolVector<int> ints;
	ints.push_back(1);
	ints.push_back(-2);
	PoolVector<String> strings;
	strings.push_back("a");
	Array arr;
	arr.push_back(2);
	arr.push_back("x");
	Dictionary dict;
	dict[1] = 2;
	// One sample for each type that has a method table. A new type with methods must be added by
	// hand, or its methods go uncalled. The bytes 0xFF, 0x00, 0x80 are not valid UTF-8 and hold a
	// zero in the middle, and several arrays are left empty.
	const Variant samples[] = {
		"a,b.c/d",
		Vector2(1, -2),
		Rect2(0, 0, 1, 1),
		Vector3(1, 0, -1),
		Transform2D(),
		Plane(0, 1, 0, 1),
		Quat(),
		::AABB(Vector3(), Vector3(1, 1, 1)),
		Basis(),
		Transform(),
		Color(0.5, 0.5, 0.5, 1),
		NodePath("a/b:c"),
		RID(),
		dict,
		arr,
		PoolVector<uint8_t>(bytes({ 0xFF, 0x00, 0x80 })),
		ints,
		PoolVector<real_t>(),
		strings,
		PoolVector<Vector2>(),
		PoolVector<Vector3>(),
		PoolVector<Color>(),
	};
	// Picks one bad value per parameter type for rounds 0 and 1. For integers, -7 lies before the
	// start and 100000 past the end of each sample; for reals, negative zero and NaN. Round 2
	// skips this function and passes NIL for each parameter.
	auto hostile = [](Variant::Type p_type, int p_round) -> Variant {
		switch (p_type) {
			case Variant::INT:
				return p_round == 0 ? Variant(-7) : Variant(100000);
			case Variant::REAL:
				return p_round == 0 ? Variant(-0.0) : Variant(std::numeric_limits<double>::quiet_NaN());
			case Variant::STRING:
				return p_round == 0 ? Variant("") : Variant("*");
			case Variant::BOOL:
				return p_round == 0;
			default:
				return Variant(); // NIL, converted to the parameter's default
		}
	};
	int calls = 0;
	for (const Variant &sample : samples) {
		for (const VariantBuiltInMethod *m : VariantCall::get_methods(sample.get_type())) {
			for (int round = 0; round < 3; round++) {
				std::vector<Variant> args;
				for (Variant::Type t : m->signature.argument_types) {
					args.push_back(round == 2 ? Variant() : hostile(t, round));
				}
				// Large enough because the method table test limits signatures to five parameters.
				const Variant *argv[5];
				for (size_t i = 0; i < args.size(); i++) {
					argv[i] = &args[i];
				}
				// A fresh deep copy for each call: methods such as clear or erase would otherwise
				// empty the shared arrays and dictionaries, and later calls would test less.
				Variant self = sample.duplicate(true);
				self.call(m->signature.name, argv, int(args.size()), last_error);
				// Bad values alone must not fail the call; all declared arguments are passed, so
				// too few is ruled out.
				EXPECT_EQ(last_error.error, CE::CALL_OK) << String(m->signature.name).utf8().get_data();
				calls++;
			}
		}
	}
	// Guards against loops that pass because they did nothing. The table sizes pinned above add up
	// to 372 methods, so three rounds make 1116 calls, over the limit of 900.
	EXPECT_GT(calls, 3 * 300);
	// How many calls report an error does not matter here, so the reports are dropped uncounted.
	take_errors();
}

TEST_F(VariantCall_, SortCustomCallsTheObject) {
	FakeObjectDB db;
	db.install();
	Object *o = db.create();
	// Acts as the comparison method: true means that the first value goes before the second, so
	// "greater" sorts downwards.
	FakeObjectDB::get(o)->call = [](const StringName &m, const Variant **args, int argc, CE &err) -> Variant {
		err.error = CE::CALL_OK;
		// EXPECT and not ASSERT, because gtest's fatal checks return without a value and so do not
		// compile in a lambda that returns a Variant.
		EXPECT_EQ(m, StringName("greater"));
		EXPECT_EQ(argc, 2);
		return int(*args[0]) > int(*args[1]);
	};
	Array arr;
	arr.push_back(1);
	arr.push_back(3);
	arr.push_back(2);
	Variant a = arr;
	call(a, "sort_custom", { o, "greater" });
	EXPECT_EQ(text(a), "[3, 2, 1]");
	// The search must use the same order that the array was sorted with; in [3, 2, 1] the value 2
	// is at index 1.
	EXPECT_EQ(call(a, "bsearch_custom", { 2, o, "greater" }), Variant(1));
	// Freed last, since both calls above still go through the object.
	db.free(o);
}

TEST_F(VariantCall_, Reflection) {
	bool has_return = false;
	EXPECT_EQ(Variant::get_method_return_type(Variant::STRING, "find", &has_return), Variant::INT);
	EXPECT_TRUE(has_return);
	// NIL together with a false flag means that nothing is returned. For the Dictionary's get
	// below, NIL is also the answer although it does return a value, so the type alone does not
	// settle it.
	EXPECT_EQ(Variant::get_method_return_type(Variant::ARRAY, "push_back", &has_return), Variant::NIL);
	EXPECT_FALSE(has_return);
	EXPECT_EQ(Variant::get_method_return_type(Variant::DICTIONARY, "get"), Variant::NIL);
	// This is the declared type; the call itself can still give NIL when the ray misses.
	EXPECT_EQ(Variant::get_method_return_type(Variant::PLANE, "intersects_ray"), Variant::VECTOR3);
	EXPECT_EQ(Variant::get_method_return_type(Variant::STRING, "split"), Variant::POOL_STRING_ARRAY);
	EXPECT_EQ(Variant::get_method_return_type(Variant::VECTOR3, "outer"), Variant::BASIS);

	Vector<Variant> defs = Variant::get_method_default_arguments(Variant::STRING, "split");
	ASSERT_EQ(defs.size(), 2);
	// Defaults belong to the last parameters, so entry 0 is for split's second parameter and entry
	// 1 for maxsplit.
	EXPECT_EQ(defs[0], Variant(true));
	EXPECT_EQ(defs[1], Variant(0));
	EXPECT_EQ(Variant::get_method_default_arguments(Variant::STRING, "format")[0], Variant("{_}"));

	Vector<Variant::Type> types = Variant::get_method_argument_types(Variant::STRING, "split");
	ASSERT_EQ(types.size(), 3);
	EXPECT_EQ(types[0], Variant::STRING);
	EXPECT_EQ(types[1], Variant::BOOL);
	EXPECT_EQ(types[2], Variant::INT);
	EXPECT_EQ(Variant::get_method_argument_names(Variant::STRING, "split")[2], StringName("maxsplit"));
	// Stored elements are described by the matching Variant type: bytes as INT, reals as REAL.
	EXPECT_EQ(Variant::get_method_argument_types(Variant::POOL_BYTE_ARRAY, "set")[1], Variant::INT);
	EXPECT_EQ(Variant::get_method_argument_types(Variant::POOL_REAL_ARRAY, "set")[1], Variant::REAL);
	EXPECT_EQ(Variant::get_method_argument_types(Variant::ARRAY, "sort_custom")[0], Variant::OBJECT);

	EXPECT_TRUE(Variant::is_method_const(Variant::STRING, "find"));
	EXPECT_FALSE(Variant::is_method_const(Variant::STRING, "erase"));
	EXPECT_FALSE(Variant::is_method_const(Variant::ARRAY, "push_back"));

	EXPECT_TRUE(Variant("x").has_method("find"));
	EXPECT_FALSE(Variant("x").has_method("push_back"));
	EXPECT_TRUE(Variant::has_builtin_method(Variant::POOL_COLOR_ARRAY, "append_array"));
	// 99 has no method table, so the lookup has to answer false without indexing one.
	EXPECT_FALSE(Variant::has_builtin_method(Variant::Type(99), "size"));
}

// Axis numbers and ready-made values are read through the same lookup. UP depends on the type: (0,
// -1) in 2D, where y grows downwards, but (0, 1, 0) in 3D.
TEST_F(VariantCall_, Constants) {
	struct Case {
		Variant::Type type;
		const char *name;
		Variant value;
	} cases[] = {
		{ Variant::VECTOR2, "AXIS_Y", 1 },
		{ Variant::VECTOR2, "UP", Vector2(0, -1) },
		{ Variant::VECTOR2, "ONE", Vector2(1, 1) },
		{ Variant::VECTOR3, "AXIS_Z", 2 },
		{ Variant::VECTOR3, "UP", Vector3(0, 1, 0) },
		{ Variant::VECTOR3, "FORWARD", Vector3(0, 0, -1) },
		{ Variant::VECTOR3, "BACK", Vector3(0, 0, 1) },
		{ Variant::TRANSFORM2D, "FLIP_X", Transform2D(-1, 0, 0, 1, 0, 0) },
		{ Variant::BASIS, "FLIP_Z", Basis(1, 0, 0, 0, 1, 0, 0, 0, -1) },
		{ Variant::TRANSFORM, "FLIP_Y", Transform(Basis(1, 0, 0, 0, -1, 0, 0, 0, 1)) },
		{ Variant::PLANE, "PLANE_XZ", Plane(0, 1, 0, 0) },
		{ Variant::QUAT, "IDENTITY", Quat() },
	};
	for (const Case &c : cases) {
		// Starts as the opposite of what is expected, so the check passes only if the lookup
		// writes the flag; the failing lookup further down starts from true for the same reason.
		bool valid = false;
		EXPECT_EQ(Variant::get_constant_value(c.type, c.name, &valid), c.value) << c.name;
		EXPECT_TRUE(valid);
		EXPECT_TRUE(Variant::has_constant(c.type, c.name));
	}
	Vector2 inf = Variant::get_constant_value(Variant::VECTOR2, "INF");
	// Checks for infinity and its sign separately, as isinf accepts both signs.
	EXPECT_TRUE(std::isinf(inf.x) && inf.x > 0);

	bool valid = true;
	// AXIS_Z exists for VECTOR3 but not for VECTOR2: names are looked up per type, and an unknown
	// one gives NIL and a false flag.
	EXPECT_EQ(Variant::get_constant_value(Variant::VECTOR2, "AXIS_Z", &valid), Variant());
	EXPECT_FALSE(valid);
	EXPECT_FALSE(Variant::has_constant(Variant::STRING, "ZERO"));

	List<StringName> names;
	Variant::get_constants_for_type(Variant::VECTOR3, &names);
	// The list keeps a fixed order, axis numbers first, so both its size and its two ends can be
	// checked.
	ASSERT_EQ(names.size(), 12);
	EXPECT_EQ(names.front()->get(), StringName("AXIS_X"));
	EXPECT_EQ(names.back()->get(), StringName("BACK"));
}

} // namespace
