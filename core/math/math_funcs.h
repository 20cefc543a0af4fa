#pragma once

// The scalar functions of the engine. Scripts reach most of them through the built-in
// functions, so their exact formulas (rounding direction, the order of operations,
// what a degenerate argument gives) are observable and kept as documented here.
// Functions come in double and float forms; the geometry types use the float ones.

#include "core/math/math_defs.h"

#include <cmath>

class RandomPCG;

class Math {
	static RandomPCG &default_rand();

public:
	Math() {} // Statics only.

	static const uint64_t RANDOM_32BIT_MAX = 0xFFFFFFFF;

	static _ALWAYS_INLINE_ double sin(double p_x) { return std::sin(p_x); }
	static _ALWAYS_INLINE_ float sin(float p_x) { return std::sin(p_x); }
	static _ALWAYS_INLINE_ double cos(double p_x) { return std::cos(p_x); }
	static _ALWAYS_INLINE_ float cos(float p_x) { return std::cos(p_x); }
	static _ALWAYS_INLINE_ double tan(double p_x) { return std::tan(p_x); }
	static _ALWAYS_INLINE_ float tan(float p_x) { return std::tan(p_x); }
	static _ALWAYS_INLINE_ double sinh(double p_x) { return std::sinh(p_x); }
	static _ALWAYS_INLINE_ float sinh(float p_x) { return std::sinh(p_x); }
	static _ALWAYS_INLINE_ double cosh(double p_x) { return std::cosh(p_x); }
	static _ALWAYS_INLINE_ float cosh(float p_x) { return std::cosh(p_x); }
	static _ALWAYS_INLINE_ double tanh(double p_x) { return std::tanh(p_x); }
	static _ALWAYS_INLINE_ float tanh(float p_x) { return std::tanh(p_x); }
	static _ALWAYS_INLINE_ double asin(double p_x) { return std::asin(p_x); }
	static _ALWAYS_INLINE_ float asin(float p_x) { return std::asin(p_x); }
	static _ALWAYS_INLINE_ double acos(double p_x) { return std::acos(p_x); }
	static _ALWAYS_INLINE_ float acos(float p_x) { return std::acos(p_x); }
	static _ALWAYS_INLINE_ double atan(double p_x) { return std::atan(p_x); }
	static _ALWAYS_INLINE_ float atan(float p_x) { return std::atan(p_x); }
	static _ALWAYS_INLINE_ double atan2(double p_y, double p_x) { return std::atan2(p_y, p_x); }
	static _ALWAYS_INLINE_ float atan2(float p_y, float p_x) { return std::atan2(p_y, p_x); }
	static _ALWAYS_INLINE_ double sqrt(double p_x) { return std::sqrt(p_x); }
	static _ALWAYS_INLINE_ float sqrt(float p_x) { return std::sqrt(p_x); }
	static _ALWAYS_INLINE_ double fmod(double p_x, double p_y) { return std::fmod(p_x, p_y); }
	static _ALWAYS_INLINE_ float fmod(float p_x, float p_y) { return std::fmod(p_x, p_y); }
	static _ALWAYS_INLINE_ double floor(double p_x) { return std::floor(p_x); }
	static _ALWAYS_INLINE_ float floor(float p_x) { return std::floor(p_x); }
	static _ALWAYS_INLINE_ double ceil(double p_x) { return std::ceil(p_x); }
	static _ALWAYS_INLINE_ float ceil(float p_x) { return std::ceil(p_x); }
	static _ALWAYS_INLINE_ double pow(double p_x, double p_y) { return std::pow(p_x, p_y); }
	static _ALWAYS_INLINE_ float pow(float p_x, float p_y) { return std::pow(p_x, p_y); }
	static _ALWAYS_INLINE_ double log(double p_x) { return std::log(p_x); }
	static _ALWAYS_INLINE_ float log(float p_x) { return std::log(p_x); }
	static _ALWAYS_INLINE_ double exp(double p_x) { return std::exp(p_x); }
	static _ALWAYS_INLINE_ float exp(float p_x) { return std::exp(p_x); }

	static _ALWAYS_INLINE_ bool is_nan(double p_val) { return std::isnan(p_val); }
	static _ALWAYS_INLINE_ bool is_nan(float p_val) { return std::isnan(p_val); }
	static _ALWAYS_INLINE_ bool is_inf(double p_val) { return std::isinf(p_val); }
	static _ALWAYS_INLINE_ bool is_inf(float p_val) { return std::isinf(p_val); }

	static _ALWAYS_INLINE_ double abs(double p_value) { return std::fabs(p_value); }
	static _ALWAYS_INLINE_ float abs(float p_value) { return std::fabs(p_value); }
	static _ALWAYS_INLINE_ int32_t abs(int32_t p_value) { return p_value < 0 ? int32_t(0u - uint32_t(p_value)) : p_value; }
	static _ALWAYS_INLINE_ int64_t abs(int64_t p_value) { return p_value < 0 ? int64_t(0u - uint64_t(p_value)) : p_value; }
	static _ALWAYS_INLINE_ double absd(double p_value) { return std::fabs(p_value); }
	static _ALWAYS_INLINE_ float absf(float p_value) { return std::fabs(p_value); }

	// Floating remainder whose sign follows the divisor; a −0 result becomes +0.
	static _ALWAYS_INLINE_ double fposmod(double p_x, double p_y) {
		double value = std::fmod(p_x, p_y);
		if ((value < 0 && p_y > 0) || (value > 0 && p_y < 0)) {
			value += p_y;
		}
		value += 0.0;
		return value;
	}
	static _ALWAYS_INLINE_ float fposmod(float p_x, float p_y) {
		float value = std::fmod(p_x, p_y);
		if ((value < 0 && p_y > 0) || (value > 0 && p_y < 0)) {
			value += p_y;
		}
		value += 0.0f;
		return value;
	}
	// Integer remainder whose sign follows the divisor. A zero divisor gives 0 (there is
	// no meaningful remainder, and dividing would fault).
	static _ALWAYS_INLINE_ int64_t posmod(int64_t p_x, int64_t p_y) {
		if (p_y == 0 || p_y == -1) {
			return 0;
		}
		int64_t value = p_x % p_y;
		if ((value < 0 && p_y > 0) || (value > 0 && p_y < 0)) {
			value += p_y;
		}
		return value;
	}

	// Halves round away from zero.
	static _ALWAYS_INLINE_ double round(double p_val) { return (p_val >= 0) ? std::floor(p_val + 0.5) : -std::floor(-p_val + 0.5); }
	static _ALWAYS_INLINE_ float round(float p_val) { return (p_val >= 0) ? std::floor(p_val + 0.5f) : -std::floor(-p_val + 0.5f); }

	static _ALWAYS_INLINE_ double deg2rad(double p_y) { return p_y * Math_PI / 180.0; }
	static _ALWAYS_INLINE_ float deg2rad(float p_y) { return p_y * float(Math_PI) / 180.0f; }
	static _ALWAYS_INLINE_ double rad2deg(double p_y) { return p_y * 180.0 / Math_PI; }
	static _ALWAYS_INLINE_ float rad2deg(float p_y) { return p_y * 180.0f / float(Math_PI); }

	static _ALWAYS_INLINE_ double lerp(double p_from, double p_to, double p_weight) { return p_from + (p_to - p_from) * p_weight; }
	static _ALWAYS_INLINE_ float lerp(float p_from, float p_to, float p_weight) { return p_from + (p_to - p_from) * p_weight; }
	static _ALWAYS_INLINE_ double lerp_angle(double p_from, double p_to, double p_weight) {
		double difference = std::fmod(p_to - p_from, Math_TAU);
		double distance = std::fmod(2.0 * difference, Math_TAU) - difference;
		return p_from + distance * p_weight;
	}
	static _ALWAYS_INLINE_ float lerp_angle(float p_from, float p_to, float p_weight) {
		float difference = std::fmod(p_to - p_from, float(Math_TAU));
		float distance = std::fmod(2.0f * difference, float(Math_TAU)) - difference;
		return p_from + distance * p_weight;
	}
	static _ALWAYS_INLINE_ double inverse_lerp(double p_from, double p_to, double p_value) { return (p_value - p_from) / (p_to - p_from); }
	static _ALWAYS_INLINE_ float inverse_lerp(float p_from, float p_to, float p_value) { return (p_value - p_from) / (p_to - p_from); }
	static _ALWAYS_INLINE_ double range_lerp(double p_value, double p_istart, double p_istop, double p_ostart, double p_ostop) { return (p_value - p_istart) / (p_istop - p_istart) * (p_ostop - p_ostart) + p_ostart; }
	static _ALWAYS_INLINE_ float range_lerp(float p_value, float p_istart, float p_istop, float p_ostart, float p_ostop) { return (p_value - p_istart) / (p_istop - p_istart) * (p_ostop - p_ostart) + p_ostart; }

	// Equal bounds (within the single-precision approximate test) give from.
	static double smoothstep(double p_from, double p_to, double p_x);
	static _ALWAYS_INLINE_ double move_toward(double p_from, double p_to, double p_delta) {
		double diff = p_to - p_from;
		if (std::fabs(diff) > p_delta) {
			return diff < 0 ? p_from - p_delta : p_from + p_delta;
		}
		return p_to;
	}
	static _ALWAYS_INLINE_ float move_toward(float p_from, float p_to, float p_delta) {
		float diff = p_to - p_from;
		if (std::fabs(diff) > p_delta) {
			return diff < 0 ? p_from - p_delta : p_from + p_delta;
		}
		return p_to;
	}

	static _ALWAYS_INLINE_ double linear2db(double p_linear) { return std::log(p_linear) * 8.6858896380650365530225783783321; }
	static _ALWAYS_INLINE_ double db2linear(double p_db) { return std::exp(p_db * 0.11512925464970228420089957273422); }

	// Wraps into [min, max); an empty range gives min. Computed without overflow for
	// any 64-bit arguments.
	static int64_t wrapi(int64_t p_value, int64_t p_min, int64_t p_max);
	static double wrapf(double p_value, double p_min, double p_max);
	static float wrapf(float p_value, float p_min, float p_max);

	// Easing curve: c > 0 eases in (c > 1) or out (c < 1), c < 0 eases in and out,
	// c = 0 gives 0.
	static double ease(double p_x, double p_c);
	// Decimals of the fractional part of |step| (0 to 9).
	static int step_decimals(double p_step);
	// As step_decimals, but 16 for steps below 1e-13.
	static int range_step_decimals(double p_step);
	// Rounds to the nearest multiple of step (a zero step leaves the value).
	static _ALWAYS_INLINE_ double stepify(double p_value, double p_step) {
		if (p_step != 0) {
			p_value = std::floor(p_value / p_step + 0.5) * p_step;
		}
		return p_value;
	}
	static _ALWAYS_INLINE_ float stepify(float p_value, float p_step) {
		if (p_step != 0) {
			p_value = std::floor(p_value / p_step + 0.5f) * p_step;
		}
		return p_value;
	}
	// |value| − amount × step towards zero, keeping the sign; never past zero.
	static double dectime(double p_value, double p_amount, double p_step);

	// Exact equality, or a difference below max(|a| × 0.00001, 0.00001).
	static _ALWAYS_INLINE_ bool is_equal_approx_ratio(float p_a, float p_b) {
		if (p_a == p_b) {
			return true;
		}
		float tolerance = float(CMP_EPSILON) * std::fabs(p_a);
		if (tolerance < float(CMP_EPSILON)) {
			tolerance = float(CMP_EPSILON);
		}
		return std::fabs(p_a - p_b) < tolerance;
	}
	// Exact equality (so equal infinities pass) or an absolute difference below the
	// tolerance. This is the approximate equality of the geometry types.
	static _ALWAYS_INLINE_ bool is_equal_approx(float p_a, float p_b, float p_tolerance = float(CMP_EPSILON)) {
		if (p_a == p_b) {
			return true;
		}
		return std::fabs(p_a - p_b) < p_tolerance;
	}
	static _ALWAYS_INLINE_ bool is_zero_approx(float p_value) { return std::fabs(p_value) < float(CMP_EPSILON); }

	// The process-wide generator. It starts from a fixed seed, so the sequence is the
	// same in every run until seed() or randomize() is called.
	static void seed(uint64_t p_seed);
	static void randomize();
	static uint32_t rand();
	// The next 32-bit value scaled by 2^-32 in single precision.
	static float randf();
	static double randd();
	static double random(double p_from, double p_to);
	static float random(float p_from, float p_to);
	static int64_t random(int64_t p_from, int64_t p_to);
	static uint32_t rand_from_seed(uint64_t *p_seed);
	// Direct access for code that needs the full generator (RandomNumberGenerator
	// copies it, tests inspect it).
	static RandomPCG &get_default_rand() { return default_rand(); }
};
