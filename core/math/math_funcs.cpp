/*
 * Interpolates, wraps, eases and steps scalar values, and hands out random numbers. The random
 * functions share the one generator behind default_rand(), so seed() or randomize() changes what
 * later callers get; rand_from_seed() works from the caller's seed instead.
 */
#include "core/math/math_funcs.h"

#include "core/math/random_pcg.h"

RandomPCG &Math::default_rand() {
	// Built on first use so that code running from static initialisers sees the same
	// fixed starting sequence.
	static RandomPCG generator(RandomPCG::DEFAULT_SEED, RandomPCG::DEFAULT_INC);
	return generator;
}

double Math::smoothstep(double p_from, double p_to, double p_x) {
	// Tested in single precision: bounds closer than 0.00001 count as equal, which avoids dividing
	// by a vanishing difference.
	if (is_equal_approx_ratio(float(p_from), float(p_to))) {
		return p_from;
	}
	double s = (p_x - p_from) / (p_to - p_from);
	if (s < 0) {
		return 0;
	}
	if (s > 1) {
		return 1;
	}
	return s * s * (3.0 - 2.0 * s);
}

int64_t Math::wrapi(int64_t p_value, int64_t p_min, int64_t p_max) {
	__int128 range = __int128(p_max) - p_min;
	if (range == 0) {
		return p_min;
	}
	// % keeps the dividend's sign, so range is added before a second %: with bounds 0 and 3, -1
	// becomes 2. The 128-bit type is needed because max - min can exceed int64_t.
	__int128 offset = ((__int128(p_value) - p_min) % range + range) % range;
	return int64_t(p_min + offset);
}

double Math::wrapf(double p_value, double p_min, double p_max) {
	double range = p_max - p_min;
	if (is_zero_approx(float(range))) {
		return p_min;
	}
	return p_value - (range * std::floor((p_value - p_min) / range));
}

float Math::wrapf(float p_value, float p_min, float p_max) {
	float range = p_max - p_min;
	if (is_zero_approx(range)) {
		return p_min;
	}
	return p_value - (range * std::floor((p_value - p_min) / range));
}

double Math::ease(double p_x, double p_c) {
	if (p_x < 0) {
		p_x = 0;
	} else if (p_x > 1.0) {
		p_x = 1.0;
	}
	if (p_c > 0) {
		// Below 1 the power curve is mirrored: at x = 0.5, c = 0.5 gives 1 - 0.5^2 = 0.75, while c
		// = 2 gives 0.25.
		if (p_c < 1.0) {
			return 1.0 - std::pow(1.0 - p_x, 1.0 / p_c);
		}
		return std::pow(p_x, p_c);
	}
	if (p_c < 0) {
		if (p_x < 0.5) {
			return std::pow(p_x * 2.0, -p_c) * 0.5;
		}
		return (1.0 - std::pow(1.0 - (p_x - 0.5) * 2.0, -p_c)) * 0.5 + 0.5;
	}
	return 0;
}

int Math::step_decimals(double p_step) {
	static const int count = 10;
	static const double thresholds[count] = {
		0.9999, // ceil(log10(0.9999)) = 0 decimals
		0.09999,
		0.009999,
		0.0009999,
		0.00009999,
		0.000009999,
		0.0000009999,
		0.00000009999,
		0.000000009999,
		0.0000000009999,
	};
	double a = std::fabs(p_step);
	// The integer part is taken through a 32-bit integer; magnitudes beyond its range
	// (and NaN) have no representable fraction and count as 0 decimals, as the
	// truncation would make them.
	if (!(a < 2147483648.0)) {
		return 0;
	}
	double decs = a - double(int32_t(a));
	for (int i = 0; i < count; i++) {
		// The index found is the place of the first nonzero decimal, so 0.25 gives 1. The limits
		// sit just under powers of ten because 2.01 - 2 comes out slightly below 0.01 and must
		// still give 2.
		if (decs >= thresholds[i]) {
			return i;
		}
	}
	return 0;
}

int Math::range_step_decimals(double p_step) {
	if (p_step < 0.0000000000001) {
		return 16; // The most decimals String::num prints.
	}
	return step_decimals(p_step);
}

double Math::dectime(double p_value, double p_amount, double p_step) {
	double sgn = p_value < 0 ? -1.0 : 1.0;
	double val = std::fabs(p_value);
	val -= p_amount * p_step;
	if (val < 0.0) {
		val = 0.0;
	}
	return val * sgn;
}

void Math::seed(uint64_t p_seed) {
	default_rand().seed(p_seed);
}

void Math::randomize() {
	default_rand().randomize();
}

uint32_t Math::rand() {
	return default_rand().rand();
}

float Math::randf() {
	// Conversion to float can round the largest values up to 2^32, so 1.0 is a possible result.
	return float(rand()) * 2.3283064e-10f;
}

double Math::randd() {
	return default_rand().randd();
}

double Math::random(double p_from, double p_to) {
	return default_rand().random(p_from, p_to);
}

float Math::random(float p_from, float p_to) {
	return default_rand().random(p_from, p_to);
}

int64_t Math::random(int64_t p_from, int64_t p_to) {
	return default_rand().random(p_from, p_to);
}

uint32_t Math::rand_from_seed(uint64_t *p_seed) {
	return RandomPCG::rand_from_seed(p_seed);
}
