/*
 * Checks two-component vector arithmetic against worked values, one group of operations per test:
 * lengths, angles, per-component math, ordering, interpolation and projections. Many results are
 * compared exactly, and those where rounding can creep in get a small tolerance. The fixture
 * captures error reports, and the projection test reads them at the end to show that its calls
 * raised none.
 */
#include "core/math/vector2.h"

#include "error_capture.h"

namespace {

using Vector2Test = MathTest;

TEST_F(Vector2Test, NormalizeAndLength) {
	EXPECT_EQ(Vector2(0, 0).normalized(), Vector2(0, 0));
	EXPECT_EQ(Vector2(3, 4).length(), 5.0f);
	EXPECT_EQ(Vector2(3, 4).length_squared(), 25.0f);
	EXPECT_NEAR_V2(Vector2(3, 4).normalized(), Vector2(0.6f, 0.8f), 1e-6);
	EXPECT_TRUE(Vector2(0.6f, 0.8f).is_normalized());
	EXPECT_TRUE(Vector2(1.0004f, 0).is_normalized()); // |l² − 1| ≈ 0.0008
	// 1.001 squared is about 1.002, so the tolerance on the squared length lies between 0.0008,
	// accepted above, and 0.002.
	EXPECT_FALSE(Vector2(1.001f, 0).is_normalized());
	EXPECT_FALSE(Vector2().is_normalized());
	EXPECT_EQ(Vector2(1, 1).distance_to(Vector2(4, 5)), 5.0f);
	EXPECT_EQ(Vector2(1, 1).distance_squared_to(Vector2(4, 5)), 25.0f);
	EXPECT_NEAR_V2(Vector2(1, 1).direction_to(Vector2(4, 5)), Vector2(0.6f, 0.8f), 1e-6);
	// Equal points have no direction between them; the answer is the zero vector, not NaN from
	// dividing by a zero length.
	EXPECT_EQ(Vector2(2, 2).direction_to(Vector2(2, 2)), Vector2());
}

TEST_F(Vector2Test, Angles) {
	EXPECT_FLOAT_EQ(Vector2(0, 1).angle(), float(Math_PI / 2));
	// The angle is signed: turning from x towards y is positive, and swapping the two vectors
	// flips the sign.
	EXPECT_FLOAT_EQ(Vector2(1, 0).angle_to(Vector2(0, 1)), float(Math_PI / 2));
	EXPECT_FLOAT_EQ(Vector2(0, 1).angle_to(Vector2(1, 0)), float(-Math_PI / 2));
	EXPECT_FLOAT_EQ(Vector2(1, 0).angle_to(Vector2(5, 0)), 0.0f);
	// From the other point to this one.
	EXPECT_FLOAT_EQ(Vector2(1, 1).angle_to_point(Vector2(0, 0)), float(Math_PI / 4));
	EXPECT_EQ(Vector2(1, 2).tangent(), Vector2(2, -1));
	// 3 * 2 - 4 * 1 = 2, the z component of the equivalent 3D product.
	EXPECT_EQ(Vector2(3, 4).cross(Vector2(1, 2)), 2.0f);
	EXPECT_EQ(Vector2(4, 2).aspect(), 2.0f);
	EXPECT_NEAR_V2(Vector2(2, 0).rotated(float(Math_PI / 2)), Vector2(0, 2), 1e-6);
	EXPECT_EQ(Vector2().rotated(1.0f), Vector2());
}

TEST_F(Vector2Test, PerComponent) {
	EXPECT_EQ(Vector2(-1.5f, 2.5f).abs(), Vector2(1.5f, 2.5f));
	EXPECT_EQ(Vector2(-1.5f, 2.5f).floor(), Vector2(-2, 2));
	EXPECT_EQ(Vector2(-1.5f, 2.5f).ceil(), Vector2(-1, 3));
	// Halves round away from zero, so -1.5 gives -2 and 2.5 gives 3.
	EXPECT_EQ(Vector2(-1.5f, 2.5f).round(), Vector2(-2, 3));
	EXPECT_EQ(Vector2(-3, 0).sign(), Vector2(-1, 1)); // zero gives 1
	// A step of 0 leaves its component as it was, here -7.
	EXPECT_EQ(Vector2(7, -7).snapped(Vector2(5, 0)), Vector2(5, -7));
	EXPECT_EQ(Vector2(-1, 5).posmod(3), Vector2(2, 2));
	// The result takes the sign of the divisor: 5 = (-2) * (-3) - 1, so 5 against -3 gives -1.
	EXPECT_EQ(Vector2(-1, 5).posmodv(Vector2(3, -3)), Vector2(2, -1));
	EXPECT_EQ(Vector2(1, 2) * Vector2(3, 4), Vector2(3, 8));
	EXPECT_EQ(Vector2(1, 2) * 2.0f, Vector2(2, 4));
	EXPECT_EQ(Vector2(3, 8) / Vector2(3, 4), Vector2(1, 2));
	EXPECT_EQ(-Vector2(1, -2), Vector2(-1, 2));
}

TEST_F(Vector2Test, Ordering) {
	EXPECT_TRUE(Vector2(1, 5) < Vector2(2, 0));
	// y decides only when the x values are equal.
	EXPECT_TRUE(Vector2(1, 0) < Vector2(1, 1));
	EXPECT_FALSE(Vector2(1, 1) < Vector2(1, 1));
	EXPECT_TRUE(Vector2(1, 1) <= Vector2(1, 1));
	EXPECT_TRUE(Vector2(2, 0) > Vector2(1, 5));
	EXPECT_TRUE(Vector2(1, 1) >= Vector2(1, 0));
	EXPECT_TRUE(Vector2(1, 1).is_equal_approx(Vector2(1.000005f, 0.999995f)));
	EXPECT_FALSE(Vector2(1, 1).is_equal_approx(Vector2(1.0001f, 1)));
}

TEST_F(Vector2Test, Interpolation) {
	EXPECT_EQ(Vector2(0, 0).linear_interpolate(Vector2(4, 8), 0.25f), Vector2(1, 2));
	// Catmull–Rom passes through its inner points and is linear on evenly spaced ones.
	Vector2 pre(-1, 0), a(0, 0), b(1, 0), post(2, 0);
	EXPECT_EQ(a.cubic_interpolate(b, pre, post, 0), a);
	EXPECT_EQ(a.cubic_interpolate(b, pre, post, 1), b);
	EXPECT_NEAR_V2(a.cubic_interpolate(b, pre, post, 0.5f), Vector2(0.5f, 0), 1e-6);
	// At the midpoint the weights are (-pre + 9a + 9b - post) / 16. For x that is (9 - 1) / 16 =
	// 0.5, and for y (-1 + 9) / 16 = 0.5.
	EXPECT_NEAR_V2(Vector2(0, 0).cubic_interpolate(Vector2(1, 1), Vector2(0, 1), Vector2(1, 0), 0.5f), Vector2(0.5f, 0.5f), 1e-6);
	// slerp keeps this vector's length; b's length plays no part.
	EXPECT_NEAR_V2(Vector2(2, 0).slerp(Vector2(0, 10), 0.5f), Vector2(std::sqrt(2.0f), std::sqrt(2.0f)), 1e-5);

	EXPECT_EQ(Vector2(0, 0).move_toward(Vector2(10, 0), 3), Vector2(3, 0));
	EXPECT_EQ(Vector2(0, 0).move_toward(Vector2(1, 0), 3), Vector2(1, 0));
	EXPECT_EQ(Vector2(0, 0).move_toward(Vector2(0.000001f, 0), 0), Vector2(0.000001f, 0)); // below epsilon
	EXPECT_EQ(Vector2(3, 4).clamped(2.5f), Vector2(1.5f, 2));
	EXPECT_EQ(Vector2(3, 4).clamped(10), Vector2(3, 4));
	// A zero vector has no length to scale by, so it must come back unchanged.
	EXPECT_EQ(Vector2().clamped(0), Vector2());
}

TEST_F(Vector2Test, Projections) {
	Vector2 n(0, 1);
	// The target need not be a unit vector: dot 8 over squared length 4 gives 2, and 2 * (0, 2) =
	// (0, 4).
	EXPECT_EQ(Vector2(3, 4).project(Vector2(0, 2)), Vector2(0, 4));
	EXPECT_EQ(Vector2(3, -4).slide(n), Vector2(3, 0));
	// reflect mirrors across the line along n, 2 * n * dot - v = (0, -8) - (3, -4); bounce below
	// is its negation.
	EXPECT_EQ(Vector2(3, -4).reflect(n), Vector2(-3, -4));
	EXPECT_EQ(Vector2(3, -4).bounce(n), Vector2(3, 4));
	EXPECT_TRUE(captured.errors.empty());
}

} // namespace
