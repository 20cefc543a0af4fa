#include "core/math/random_pcg.h"

#include <cmath>
#include <ctime>

RandomPCG::RandomPCG(uint64_t p_seed, uint64_t p_inc) :
	current_inc(p_inc) {
	seed(p_seed);
}

void RandomPCG::seed(uint64_t p_seed) {
	current_seed = p_seed;
	inc = current_inc * 2u + 1u;
	state = (p_seed + inc) * PCG_MULTIPLIER_64 + inc;
}

static uint64_t ticks_usec() {
	// The same monotonic source the OS layer reports as its microsecond tick count.
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

void RandomPCG::randomize() {
	seed(ticks_usec() * state + PCG_DEFAULT_INC_64);
}

double RandomPCG::randd() {
	uint32_t proto_exp_offset = rand();
	if (unlikely(proto_exp_offset == 0)) {
		return 0;
	}
	// Two draws, high word first; the order is fixed so that sequences are reproducible.
	uint64_t high = rand();
	uint64_t low = rand();
	uint64_t significand = (high << 32) | low | 0x8000000000000001ULL;
	return std::ldexp(double(significand), -64 - __builtin_clz(proto_exp_offset));
}

float RandomPCG::randf() {
	uint32_t proto_exp_offset = rand();
	if (unlikely(proto_exp_offset == 0)) {
		return 0;
	}
	return std::ldexp(float(rand() | 0x80000001u), -32 - __builtin_clz(proto_exp_offset));
}

float RandomPCG::randfn(float p_mean, float p_deviation) {
	float u1 = randf();
	float u2 = randf();
	return p_mean + p_deviation * (std::sqrt(-2.0f * std::log(u2)) * std::cos(float(Math_TAU) * u1));
}

double RandomPCG::random(double p_from, double p_to) {
	return p_from + (p_to - p_from) * randd();
}

float RandomPCG::random(float p_from, float p_to) {
	return p_from + (p_to - p_from) * randf();
}

int64_t RandomPCG::random(int64_t p_from, int64_t p_to) {
	if (p_to < p_from) {
		int64_t tmp = p_from;
		p_from = p_to;
		p_to = tmp;
	}
	// Computed in unsigned arithmetic: the span of two extreme 64-bit bounds does not
	// fit a signed value, and a span of 2^64 wraps to 0, which means "any value".
	uint64_t span = uint64_t(p_to) - uint64_t(p_from) + 1u;
	uint64_t r = rand();
	uint64_t offset = span == 0 ? r : r % span;
	return int64_t(uint64_t(p_from) + offset);
}

uint32_t RandomPCG::rand_from_seed(uint64_t *r_seed) {
	const uint64_t inc_default = PCG_DEFAULT_INC_64 * 2u + 1u;
	uint64_t s = (*r_seed + inc_default) * PCG_MULTIPLIER_64 + inc_default;
	*r_seed = s;
	return output(s);
}
