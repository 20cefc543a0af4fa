/*
 * Checks three-component vectors the same way: axis selection, lengths, products, rotation,
 * interpolation and ordering, with hand-worked expected values. Products that yield a matrix are
 * compared with a Basis written out row by row. The one deliberately bad index is checked through
 * the error report that the fixture captures.
 */
#include "core/math/basis.h"
#include "core/math/vector3.h"

#include "error_capture.h"

namespace {

using Vector3Test = MathTest;

// Axis numbers are 0, 1 and 2 for x, y and z. Ties are the delicate part: (1, 1, 2) has its
// minimum in x and y and must answer 1, while (1, 3, 3) has its maximum in y and z and must also
// answer 1.
TEST_F(Vector3Test, Axes) {
	const struct {
		Vector3 v;
		int min_axis, max_axis;
	} cases[] = {
		{ Vector3(1, 1, 1), 2, 0 }, // min ties go late, max ties early
		{ Vector3(1, 2, 3), 0, 2 },
		{ Vector3(3, 2, 1), 2, 0 },
		{ Vector3(2, 1, 3), 1, 2 },
		{ Vector3(1, 1, 2), 1, 2 },
		{ Vector3(2, 2, 1), 2, 0 },
		{ Vector3(1, 3, 3), 0, 1 },
		{ Vector3(3, 1, 1), 2, 0 },
	};
	for (const auto &c : cases) {
		// The components are streamed into the failure message because the loop would otherwise
		// not say which row failed.
		EXPECT_EQ(c.v.min_axis(), c.min_axis) << c.v.x << "," << c.v.y << "," << c.v.z;
		EXPECT_EQ(c.v.max_axis(), c.max_axis) << c.v.x << "," << c.v.y << "," << c.v.z;
	}
	Vector3 v(1, 2, 3);
	EXPECT_EQ(v[0], 1.0f);
	EXPECT_EQ(v[2], 3.0f);
	v[1] = 7;
	EXPECT_EQ(v.y, 7.0f);
	// Axis 5 is outside 0 to 2, so the write is refused with a single report.
	v.set_axis(5, 1);
	EXPECT_EQ(captured.errors.size(), 1u);
	EXPECT_EQ(captured.errors[0], "Index p_axis=5 out of size (3=3)");
}

TEST_F(Vector3Test, LengthAndNormalize) {
	EXPECT_EQ(Vector3().normalized(), Vector3());
	EXPECT_EQ(Vector3(2, 3, 6).length(), 7.0f);
	EXPECT_NEAR_V3(Vector3(2, 3, 6).normalized(), Vector3(2 / 7.0f, 3 / 7.0f, 6 / 7.0f), 1e-6);
	EXPECT_TRUE(Vector3(0, 0, 1).is_normalized());
	EXPECT_FALSE(Vector3(0, 0, 1.01f).is_normalized());
	EXPECT_EQ(Vector3(2, 4, -8).inverse(), Vector3(0.5f, 0.25f, -0.125f));
	EXPECT_EQ(Vector3(-2, 0, 3).sign(), Vector3(-1, 1, 1));
	EXPECT_EQ(Vector3(-1.5f, 0.5f, 2.4f).round(), Vector3(-2, 1, 2));
	// 9 lies midway between the multiples 8 and 10 of 2 and goes up to 10; the step of 0 keeps 8.
	EXPECT_EQ(Vector3(7, 8, 9).snapped(Vector3(5, 0, 2)), Vector3(5, 8, 10));
	// Float equality treats -0 and 0 as equal, so the last component passes with either sign.
	EXPECT_EQ(Vector3(-1, 4, -0.0f).posmod(3), Vector3(2, 1, 0));
}

TEST_F(Vector3Test, Products) {
	EXPECT_EQ(Vector3(1, 0, 0).cross(Vector3(0, 1, 0)), Vector3(0, 0, 1)); // right-handed
	EXPECT_EQ(Vector3(1, 2, 3).dot(Vector3(4, 5, 6)), 32.0f);
	// Row i is this vector's component i times the other vector: the second row is 2 * (4, 5, 6) =
	// (8, 10, 12).
	Basis o = Vector3(1, 2, 3).outer(Vector3(4, 5, 6));
	EXPECT_EQ(o, Basis(4, 5, 6, 8, 10, 12, 12, 15, 18));
	EXPECT_EQ(Vector3(1, 2, 3).to_diagonal_matrix(), Basis(1, 0, 0, 0, 2, 0, 0, 0, 3));
	// The second vector has length 3, so the angle must not depend on unit length.
	EXPECT_FLOAT_EQ(Vector3(1, 0, 0).angle_to(Vector3(0, 3, 0)), float(Math_PI / 2));
	EXPECT_FLOAT_EQ(Vector3(1, 0, 0).angle_to(Vector3(-1, 0, 0)), float(Math_PI));
	EXPECT_EQ(Vector3(3, 4, 5).project(Vector3(0, 0, 2)), Vector3(0, 0, 5));
	EXPECT_EQ(Vector3(1, -2, 3).slide(Vector3(0, 1, 0)), Vector3(1, 0, 3));
	// The dot product is -2, so 2 * n * dot - v = (0, -4, 0) - (1, -2, 3) = (-1, -2, -3).
	EXPECT_EQ(Vector3(1, -2, 3).reflect(Vector3(0, 1, 0)), Vector3(-1, -2, -3));
	EXPECT_EQ(Vector3(1, -2, 3).bounce(Vector3(0, 1, 0)), Vector3(1, 2, 3));
}

TEST_F(Vector3Test, RotationAndInterpolation) {
	EXPECT_NEAR_V3(Vector3(1, 0, 0).rotated(Vector3(0, 0, 1), float(Math_PI / 2)), Vector3(0, 1, 0), 1e-6);
	// A positive turn about y carries z onto x, which fixes the sense of rotation.
	EXPECT_NEAR_V3(Vector3(0, 0, 1).rotated(Vector3(0, 1, 0), float(Math_PI / 2)), Vector3(1, 0, 0), 1e-6);
	// Length 2 is kept at 45 degrees: 2 * cos(45°) is the square root of 2.
	EXPECT_NEAR_V3(Vector3(2, 0, 0).slerp(Vector3(0, 5, 0), 0.5f), Vector3(std::sqrt(2.0f), std::sqrt(2.0f), 0), 1e-5);
	// Parallel vectors have no rotation axis; the result stays this vector.
	EXPECT_NEAR_V3(Vector3(1, 0, 0).slerp(Vector3(3, 0, 0), 0.5f), Vector3(1, 0, 0), 1e-6);
	EXPECT_EQ(Vector3(0, 0, 0).linear_interpolate(Vector3(4, 8, 12), 0.25f), Vector3(1, 2, 3));
	Vector3 pre(-1, -1, -1), a(0, 0, 0), b(1, 1, 1), post(2, 2, 2);
	EXPECT_NEAR_V3(a.cubic_interpolate(b, pre, post, 0.5f), Vector3(0.5f, 0.5f, 0.5f), 1e-6);
	EXPECT_EQ(Vector3(0, 0, 0).move_toward(Vector3(0, 10, 0), 4), Vector3(0, 4, 0));
	EXPECT_EQ(Vector3(0, 0, 0).move_toward(Vector3(0, 1, 0), 4), Vector3(0, 1, 0));
}

TEST_F(Vector3Test, Ordering) {
	EXPECT_TRUE(Vector3(1, 2, 3) < Vector3(1, 2, 4));
	// The comparison is lexicographic: y already decides, so the larger z on the left does not
	// count.
	EXPECT_TRUE(Vector3(1, 2, 9) < Vector3(1, 3, 0));
	EXPECT_FALSE(Vector3(1, 2, 3) < Vector3(1, 2, 3));
	EXPECT_TRUE(Vector3(1, 2, 3) <= Vector3(1, 2, 3));
	EXPECT_TRUE(Vector3(2, 0, 0) > Vector3(1, 9, 9));
	EXPECT_TRUE(Vector3(1, 2, 3) >= Vector3(1, 2, 3));
	// NaN is unequal to itself, so equality must compare values and not bytes.
	EXPECT_FALSE(Vector3(NAN, 0, 0) == Vector3(NAN, 0, 0));
}

} // namespace
