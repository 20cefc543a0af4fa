#pragma once

// PCG32 (XSH-RR output of a 64-bit LCG). Every engine-side random draw goes through
// one of these so that a fixed seed gives the same sequence in every run: the
// process-wide generator behind Math::rand() and RandomNumberGenerator objects alike.

#include "core/math/math_defs.h"

#define PCG_MULTIPLIER_64 6364136223846793005ULL
#define PCG_DEFAULT_INC_64 1442695040888963407ULL

class RandomPCG {
	uint64_t state = 0;
	uint64_t inc = 0;
	uint64_t current_seed = 0; // The state before the latest step, or the seed given.
	uint64_t current_inc = PCG_DEFAULT_INC_64;

	static uint32_t output(uint64_t p_old) {
		uint32_t xorshifted = uint32_t(((p_old >> 18u) ^ p_old) >> 27u);
		uint32_t rot = uint32_t(p_old >> 59u);
		return (xorshifted >> rot) | (xorshifted << ((-rot) & 31));
	}

public:
	static const uint64_t DEFAULT_SEED = 12047754176567800795ULL;
	static const uint64_t DEFAULT_INC = PCG_DEFAULT_INC_64;
	static const uint32_t RANDOM_MAX = 0xFFFFFFFF;

	RandomPCG(uint64_t p_seed = DEFAULT_SEED, uint64_t p_inc = DEFAULT_INC);

	// current seed = s; increment = current increment × 2 + 1; the state is then
	// (s + increment) × multiplier + increment.
	void seed(uint64_t p_seed);
	_FORCE_INLINE_ uint64_t get_seed() const { return current_seed; }
	// Seeds from the microsecond clock mixed with the current state.
	void randomize();

	_FORCE_INLINE_ uint64_t get_state() const { return state; }
	_FORCE_INLINE_ void set_state(uint64_t p_state) { state = p_state; }
	_FORCE_INLINE_ uint64_t get_increment() const { return inc; }

	// The next 32-bit value. The seed read back afterwards is the state before it.
	_FORCE_INLINE_ uint32_t rand() {
		current_seed = state;
		uint64_t old = state;
		state = old * PCG_MULTIPLIER_64 + (inc | 1);
		return output(old);
	}

	// Uniform in [0, 1), with the exponent taken from the leading zeros of one draw and
	// the significand from the next, so small values keep their full precision.
	double randd();
	float randf();
	// Gaussian by the Box–Muller transform; u1 is drawn before u2.
	float randfn(float p_mean, float p_deviation);

	double random(double p_from, double p_to);
	float random(float p_from, float p_to);
	// from + rand() mod (to − from + 1), with the bounds swapped when to < from.
	int64_t random(int64_t p_from, int64_t p_to);

	// One step of a generator whose state is held by the caller: *r_seed is advanced to
	// the state seed() would give with the default increment, and its output returned.
	static uint32_t rand_from_seed(uint64_t *r_seed);
};
