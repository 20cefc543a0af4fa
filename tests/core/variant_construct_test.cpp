/*
 * Exercises Variant::construct with no arguments, with a table of accepted argument lists and with
 * lists it must refuse, then reads the constructor descriptions that VariantCall holds. The
 * fixture makes sure the built-in tables exist before the first test of the suite runs. Each
 * construction leaves its outcome in last_error, overwriting the one before, so a test reads that
 * record straight after the call it belongs to.
 */
#include "core/variant_call.h"

#include "core/variant_internal.h"
#include "tests/core/variant_methods_fixture.h"

namespace {

using CE = Variant::CallError;

class VariantConstruct : public VariantMethodsTest {};

TEST_F(VariantConstruct, NoArgumentsGiveTheDefault) {
	// Walks the type numbers themselves, so a type added below VARIANT_MAX is covered without an
	// edit here.
	for (int t = 0; t < Variant::VARIANT_MAX; t++) {
		Variant v = construct(Variant::Type(t), {});
		EXPECT_EQ(last_error.error, CE::CALL_OK);
		EXPECT_EQ(v.get_type(), Variant::Type(t)) << t;
		// Zero here means equal to the type's default, not that each component is 0: Quat() is (0,
		// 0, 0, 1), as the table in Forms shows, and must still pass.
		EXPECT_TRUE(v.is_zero()) << t;
	}
}

TEST_F(VariantConstruct, Forms) {
	struct Case {
		Variant::Type type;
		std::vector<Variant> args;
		Variant expected;
	} cases[] = {
		{ Variant::VECTOR2, { 1, 2 }, Vector2(1, 2) },
		{ Variant::VECTOR2, { "1", "2" }, Vector2(1, 2) }, // strings convert to numbers
		{ Variant::RECT2, { Vector2(1, 2), Vector2(3, 4) }, Rect2(1, 2, 3, 4) },
		{ Variant::RECT2, { 1, 2, 3, 4 }, Rect2(1, 2, 3, 4) },
		{ Variant::TRANSFORM2D, { 0, Vector2(5, 6) }, Transform2D(1, 0, 0, 1, 5, 6) },
		{ Variant::TRANSFORM2D, { Vector2(1, 2), Vector2(3, 4), Vector2(5, 6) }, Transform2D(1, 2, 3, 4, 5, 6) },
		{ Variant::VECTOR3, { 1, 2, 3 }, Vector3(1, 2, 3) },
		{ Variant::PLANE, { 0, 1, 0, 2 }, Plane(0, 1, 0, 2) },
		{ Variant::PLANE, { Vector3(0, 1, 0), 2 }, Plane(0, 1, 0, 2) },
		{ Variant::PLANE, { Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 0, 1) }, Plane(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 0, 1)) },
		{ Variant::QUAT, { 0, 0, 0, 1 }, Quat() },
		{ Variant::QUAT, { Vector3(0, 1, 0), 0 }, Quat() },
		// A single Vector3 is not a conversion to Quat: the Euler-angle constructor
		// takes it.
		{ Variant::QUAT, { Vector3(0, 0, 0) }, Quat() },
		{ Variant::COLOR, { 1, 0, 0 }, Color(1, 0, 0, 1) },
		{ Variant::COLOR, { 1, 0, 0, 0.5 }, Color(1, 0, 0, 0.5) },
		{ Variant::AABB, { Vector3(1, 2, 3), Vector3(4, 5, 6) }, ::AABB(Vector3(1, 2, 3), Vector3(4, 5, 6)) },
		// The three vectors are the columns.
		{ Variant::BASIS, { Vector3(1, 2, 3), Vector3(4, 5, 6), Vector3(7, 8, 9) }, Basis(1, 4, 7, 2, 5, 8, 3, 6, 9) },
		{ Variant::BASIS, { Vector3(0, 1, 0), 0 }, Basis() },
		{ Variant::TRANSFORM, { Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1), Vector3(7, 8, 9) }, Transform(Basis(), Vector3(7, 8, 9)) },
		{ Variant::TRANSFORM, { Basis(), Vector3(7, 8, 9) }, Transform(Basis(), Vector3(7, 8, 9)) },
		// One argument: copy, or conversion.
		{ Variant::VECTOR2, { Vector2(3, 4) }, Vector2(3, 4) },
		{ Variant::INT, { "42" }, 42 },
		{ Variant::INT, { 2.9 }, 2 },
		{ Variant::STRING, { 5 }, "5" },
		{ Variant::COLOR, { int64_t(0xFF0000FF) }, Color(1, 0, 0, 1) },
		{ Variant::BASIS, { Quat() }, Basis() },
		{ Variant::NODE_PATH, { "a/b" }, NodePath("a/b") },
	};
	for (const Case &c : cases) {
		// Four slots match the longest argument list in the table; a row with five arguments would
		// write past the end. The pointers refer into c.args, which outlives the call.
		const Variant *argv[4];
		for (size_t i = 0; i < c.args.size(); i++) {
			argv[i] = &c.args[i];
		}
		Variant v = Variant::construct(c.type, argv, int(c.args.size()), last_error);
		// A failed row ends the test, since its value would say nothing. The expected value is
		// printed because the rows have no names.
		ASSERT_EQ(last_error.error, CE::CALL_OK) << text(c.expected);
		// Checked apart from the value, so a result of the wrong type that happens to compare
		// equal does not pass.
		EXPECT_EQ(v.get_type(), c.type);
		EXPECT_TRUE(v == c.expected) << text(v) << " vs " << text(c.expected);
	}
}

TEST_F(VariantConstruct, Errors) {
	construct(Variant::VECTOR2, { Vector3(), 1 });
	EXPECT_EQ(last_error.error, CE::CALL_ERROR_INVALID_ARGUMENT);
	EXPECT_EQ(last_error.argument, 0);
	EXPECT_EQ(last_error.expected, Variant::REAL);

	// Two arguments starting with a Basis select the Basis-and-origin form. Its first argument
	// fits, so the record must point at index 1 and name VECTOR3 as the type wanted there.
	construct(Variant::TRANSFORM, { Basis(), Vector2() });
	EXPECT_EQ(last_error.error, CE::CALL_ERROR_INVALID_ARGUMENT);
	EXPECT_EQ(last_error.argument, 1);
	EXPECT_EQ(last_error.expected, Variant::VECTOR3);

	// No constructor with that many arguments.
	construct(Variant::VECTOR2, { 1, 2, 3 });
	EXPECT_EQ(last_error.error, CE::CALL_ERROR_INVALID_METHOD);
	construct(Variant::INT, { 1, 2 });
	EXPECT_EQ(last_error.error, CE::CALL_ERROR_INVALID_METHOD);

	// One argument that does not convert (strict), and the same loosely.
	construct(Variant::VECTOR2, { 5 });
	EXPECT_EQ(last_error.error, CE::CALL_ERROR_INVALID_METHOD);
	// The last argument turns strict conversion off. 5 still cannot become a Vector2, so the call
	// succeeds with the default Vector2 instead of an error.
	Variant loose = construct(Variant::VECTOR2, { 5 }, false);
	EXPECT_EQ(last_error.error, CE::CALL_OK);
	EXPECT_EQ(loose, Variant(Vector2()));

	// A type outside the range gives NIL and a single captured report, which has to name both the
	// parameter and its limit.
	Variant bad = construct(Variant::Type(27), {});
	EXPECT_EQ(bad.get_type(), Variant::NIL);
	std::vector<std::string> errs = take_errors();
	ASSERT_EQ(errs.size(), 1u);
	EXPECT_NE(errs[0].find("p_type"), std::string::npos);
	EXPECT_NE(errs[0].find("VARIANT_MAX"), std::string::npos);
}

TEST_F(VariantConstruct, ConstructorInfo) {
	// The indexes below fix the order of the list: four numbers first, then three points, then a
	// normal with d. These are the three Plane forms built in Forms.
	const Vector<VariantBuiltInConstructor> &plane = VariantCall::get_constructors(Variant::PLANE);
	ASSERT_EQ(plane.size(), 3);
	EXPECT_EQ(plane[0].argument_names.size(), 4);
	EXPECT_EQ(plane[1].argument_names[0], StringName("v1"));
	EXPECT_EQ(plane[2].argument_names[1], StringName("d"));
	EXPECT_EQ(plane[2].argument_types[1], Variant::REAL);
	EXPECT_EQ(VariantCall::get_constructors(Variant::TRANSFORM)[1].argument_types[0], Variant::BASIS);
	EXPECT_EQ(VariantCall::get_constructors(Variant::QUAT).size(), 3);
	// An empty list does not mean that nothing converts: Forms builds a String from 5.
	// One-argument conversions work without an entry here.
	EXPECT_TRUE(VariantCall::get_constructors(Variant::STRING).empty());
}

} // namespace
