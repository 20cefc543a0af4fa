#include "core/math/math_funcs.h"

#include "error_capture.h"

#include <cmath>
#include <limits>

namespace {

struct Case2 {
	double a, b, expected;
};

TEST(MathFuncs, Stepify) {
	const Case2 cases[] = {
		{ 7, 0, 7 },
		{ 7, 5, 5 },
		{ 8, 5, 10 },
		{ 7.5, 5, 10 },	 // floor(1.5 + 0.5) × 5
		{ -7.5, 5, -5 }, // floor(−1.5 + 0.5) × 5: halves go up, not away from zero
		{ 0.123456, 0.01, 0.12 },
		{ -1.26, 0.5, -1.5 },
	};
	for (const Case2 &c : cases) {
		EXPECT_NEAR(Math::stepify(c.a, c.b), c.expected, 1e-12) << c.a << " step " << c.b;
	}
	EXPECT_FLOAT_EQ(Math::stepify(7.0f, 0.0f), 7.0f);
	EXPECT_FLOAT_EQ(Math::stepify(7.0f, 5.0f), 5.0f);
}

TEST(MathFuncs, Ease) {
	const Case2 cases[] = {
		{ 0.5, 0, 0 }, // c = 0: no curve at all
		{ 0.5, 1, 0.5 },
		{ 0.5, 2, 0.25 },	 // x^c
		{ 0.5, 0.5, 0.75 },	 // 1 − (1 − x)^(1/c)
		{ 0.25, -2, 0.125 }, // (2x)^2 × 0.5
		{ 0.75, -2, 0.875 }, // (1 − (1 − 0.5)^2) × 0.5 + 0.5
		{ -3, 2, 0 },		 // x clamped to [0, 1]
		{ 4, 2, 1 },
		{ 4, 0.5, 1 },
	};
	for (const Case2 &c : cases) {
		EXPECT_NEAR(Math::ease(c.a, c.b), c.expected, 1e-12) << "ease(" << c.a << ", " << c.b << ")";
	}
}

TEST(MathFuncs, StepDecimals) {
	const struct {
		double step;
		int expected;
	} cases[] = {
		{ 1, 0 },
		{ 0, 0 },
		{ 0.1, 1 },
		{ 0.25, 1 }, // 0.25 ≥ 0.09999
		{ 0.01, 2 },
		{ 0.001, 3 },
		{ 0.0001, 4 },
		{ 1e-8, 8 },
		{ 1e-9, 9 },
		{ 1e-10, 0 },
		{ 2.5, 1 }, // the integer part is dropped
		{ -0.05, 2 },
		{ 0.99995, 0 },
		{ 1e12 + 0.5, 0 }, // beyond a 32-bit integer part
		{ std::numeric_limits<double>::quiet_NaN(), 0 },
		{ std::numeric_limits<double>::infinity(), 0 },
	};
	for (const auto &c : cases) {
		EXPECT_EQ(Math::step_decimals(c.step), c.expected) << c.step;
	}
	EXPECT_EQ(Math::range_step_decimals(1e-14), 16);
	EXPECT_EQ(Math::range_step_decimals(0.01), 2);
}

TEST(MathFuncs, Remainders) {
	EXPECT_EQ(Math::fposmod(-1.5, 1.0), 0.5);
	EXPECT_EQ(Math::fposmod(1.5, -1.0), -0.5);
	EXPECT_EQ(Math::fposmod(5.0, 3.0), 2.0);
	// −0 becomes +0.
	EXPECT_FALSE(std::signbit(Math::fposmod(-0.0, 1.0)));
	EXPECT_FALSE(std::signbit(Math::fposmod(-3.0, 3.0)));
	EXPECT_FALSE(std::signbit(Math::fposmod(-0.0f, 1.0f)));

	EXPECT_EQ(Math::posmod(-1, 3), 2);
	EXPECT_EQ(Math::posmod(7, 3), 1);
	EXPECT_EQ(Math::posmod(7, -3), -2);
	// No divisor, no fault.
	EXPECT_EQ(Math::posmod(7, 0), 0);
	EXPECT_EQ(Math::posmod(INT64_MIN, -1), 0);
}

TEST(MathFuncs, Wrap) {
	EXPECT_EQ(Math::wrapi(-1, 0, 3), 2);
	EXPECT_EQ(Math::wrapi(5, 2, 2), 2);
	EXPECT_EQ(Math::wrapi(7, 0, 3), 1);
	EXPECT_EQ(Math::wrapi(3, 0, 3), 0);
	EXPECT_EQ(Math::wrapi(INT64_MAX, INT64_MIN, INT64_MAX), INT64_MIN); // no overflow
	EXPECT_EQ(Math::wrapi(INT64_MIN, 0, INT64_MAX), INT64_MAX - 1);
	EXPECT_DOUBLE_EQ(Math::wrapf(-0.5, 0.0, 2.0), 1.5);
	EXPECT_DOUBLE_EQ(Math::wrapf(5.0, 1.0, 1.000001), 1.0); // empty range gives min
	EXPECT_FLOAT_EQ(Math::wrapf(370.0f, 0.0f, 360.0f), 10.0f);
}

TEST(MathFuncs, RoundsHalvesAwayFromZero) {
	EXPECT_EQ(Math::round(2.5), 3.0);
	EXPECT_EQ(Math::round(-2.5), -3.0);
	EXPECT_EQ(Math::round(-2.4), -2.0);
	EXPECT_EQ(Math::round(0.5f), 1.0f);
	EXPECT_EQ(Math::round(-0.5f), -1.0f);
}

TEST(MathFuncs, Interpolation) {
	EXPECT_DOUBLE_EQ(Math::lerp(2.0, 4.0, 0.25), 2.5);
	EXPECT_DOUBLE_EQ(Math::inverse_lerp(2.0, 4.0, 2.5), 0.25);
	EXPECT_DOUBLE_EQ(Math::range_lerp(5.0, 0.0, 10.0, 100.0, 200.0), 150.0);
	// The short way round: from just below 2π to just above 0.
	EXPECT_NEAR(Math::lerp_angle(Math_TAU - 0.1, 0.1, 0.5), Math_TAU, 1e-9);

	EXPECT_EQ(Math::smoothstep(1.0, 1.0, 5.0), 1.0);
	EXPECT_EQ(Math::smoothstep(0.0, 1.0, -1.0), 0.0);
	EXPECT_EQ(Math::smoothstep(0.0, 1.0, 2.0), 1.0);
	EXPECT_DOUBLE_EQ(Math::smoothstep(0.0, 2.0, 1.0), 0.5);

	EXPECT_EQ(Math::move_toward(0.0, 10.0, 3.0), 3.0);
	EXPECT_EQ(Math::move_toward(0.0, -10.0, 3.0), -3.0);
	EXPECT_EQ(Math::move_toward(0.0, 2.0, 3.0), 2.0);

	EXPECT_EQ(Math::dectime(5.0, 1.0, 2.0), 3.0);
	EXPECT_EQ(Math::dectime(-5.0, 1.0, 2.0), -3.0);
	EXPECT_EQ(Math::dectime(1.0, 1.0, 2.0), 0.0);
	EXPECT_TRUE(std::signbit(Math::dectime(-1.0, 1.0, 2.0)));
}

TEST(MathFuncs, Approximate) {
	EXPECT_TRUE(Math::is_equal_approx(1.0f, 1.000009f));
	EXPECT_FALSE(Math::is_equal_approx(1.0f, 1.00002f));
	EXPECT_TRUE(Math::is_equal_approx(INFINITY, INFINITY));
	EXPECT_FALSE(Math::is_equal_approx(NAN, NAN));
	// The ratio form scales the tolerance with the magnitude.
	EXPECT_TRUE(Math::is_equal_approx_ratio(100000.0f, 100000.5f));
	EXPECT_FALSE(Math::is_equal_approx(100000.0f, 100000.5f));
	EXPECT_TRUE(Math::is_zero_approx(0.000009f));
	EXPECT_FALSE(Math::is_zero_approx(0.00001f));
}

TEST(MathFuncs, Conversions) {
	EXPECT_DOUBLE_EQ(Math::deg2rad(180.0), Math_PI);
	EXPECT_DOUBLE_EQ(Math::rad2deg(Math_PI / 2), 90.0);
	EXPECT_NEAR(Math::linear2db(10.0), 20.0, 1e-12);
	EXPECT_NEAR(Math::db2linear(20.0), 10.0, 1e-12);
	EXPECT_NEAR(Math::db2linear(Math::linear2db(0.3)), 0.3, 1e-12);
}

} // namespace
