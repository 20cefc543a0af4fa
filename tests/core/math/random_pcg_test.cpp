#include "core/math/random_pcg.h"

#include "core/math/math_funcs.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The reference step of the generator, written independently of RandomPCG: the
// expected sequences below are derived from it and from the published start state.
struct ReferencePcg {
	uint64_t state;
	uint64_t inc;
	uint32_t next() {
		uint64_t old = state;
		state = old * 6364136223846793005ULL + (inc | 1);
		uint32_t x = uint32_t(((old >> 18) ^ old) >> 27);
		uint32_t rot = uint32_t(old >> 59);
		return (x >> rot) | (x << ((32 - rot) & 31));
	}
};

TEST(RandomPCG, DefaultStartState) {
	RandomPCG rng;
	EXPECT_EQ(rng.get_state(), 0xA81D966E14D85C11ULL);
	EXPECT_EQ(rng.get_increment(), 0x280AF6FDEECF029FULL);
	EXPECT_EQ(rng.get_seed(), 12047754176567800795ULL);
}

TEST(RandomPCG, FixedSeedSequences) {
	const struct {
		uint64_t seed;
		uint32_t first[3];
	} cases[] = {
		{ 12047754176567800795ULL, { 3161026589u, 2668139190u, 4134715227u } },
		{ 0, { 881477183u, 1327520283u, 692503688u } },
		{ 42, { 492690617u, 1919685028u, 3561993920u } },
	};
	for (const auto &c : cases) {
		RandomPCG rng;
		rng.seed(c.seed);
		for (int i = 0; i < 3; i++) {
			EXPECT_EQ(rng.rand(), c.first[i]) << "seed " << c.seed << " draw " << i;
		}
	}
}

TEST(RandomPCG, MatchesReferenceOverLongRun) {
	RandomPCG rng(987654321);
	ReferencePcg ref{ rng.get_state(), rng.get_increment() };
	for (int i = 0; i < 1000; i++) {
		ASSERT_EQ(rng.rand(), ref.next()) << i;
	}
}

TEST(RandomPCG, SeedReadsBackStateBeforeLatestStep) {
	RandomPCG rng(5);
	EXPECT_EQ(rng.get_seed(), 5u);
	uint64_t before = rng.get_state();
	rng.rand();
	EXPECT_EQ(rng.get_seed(), before);
	// Seeding with the read-back value does not restart the sequence (seeding
	// mixes the value again); restoring the state does.
	uint64_t state = rng.get_state();
	uint32_t next = rng.rand();
	rng.set_state(state);
	EXPECT_EQ(rng.rand(), next);
}

TEST(RandomPCG, SeedingUsesCurrentIncrement) {
	RandomPCG rng(1, 7);
	EXPECT_EQ(rng.get_increment(), 15u);
	EXPECT_EQ(rng.get_state(), (1u + 15u) * PCG_MULTIPLIER_64 + 15u);
}

TEST(RandomPCG, FloatDraws) {
	RandomPCG rng(42);
	RandomPCG replay(42);
	for (int i = 0; i < 200; i++) {
		float f = rng.randf();
		ASSERT_GE(f, 0.0f);
		ASSERT_LT(f, 1.0f);
		uint32_t e = replay.rand();
		uint32_t m = replay.rand();
		ASSERT_EQ(f, std::ldexp(float(m | 0x80000001u), -32 - __builtin_clz(e)));
	}
	for (int i = 0; i < 200; i++) {
		double d = rng.randd();
		ASSERT_GE(d, 0.0);
		ASSERT_LT(d, 1.0);
		uint32_t e = replay.rand();
		uint64_t hi = replay.rand();
		uint64_t lo = replay.rand();
		ASSERT_EQ(d, std::ldexp(double((hi << 32) | lo | 0x8000000000000001ULL), -64 - __builtin_clz(e)));
	}
}

TEST(RandomPCG, Ranges) {
	RandomPCG rng(3);
	for (int i = 0; i < 500; i++) {
		int64_t v = rng.random(int64_t(10), int64_t(-5)); // swapped bounds
		ASSERT_GE(v, -5);
		ASSERT_LE(v, 10);
		float f = rng.random(2.0f, 4.0f);
		ASSERT_GE(f, 2.0f);
		ASSERT_LE(f, 4.0f);
	}
	EXPECT_EQ(rng.random(int64_t(7), int64_t(7)), 7);
	// The full 64-bit span must neither overflow nor divide by zero.
	rng.random(INT64_MIN, INT64_MAX);
	// randi_range is rand() mod span, offset by from.
	RandomPCG a(11), b(11);
	EXPECT_EQ(a.random(int64_t(100), int64_t(103)), 100 + int64_t(b.rand() % 4));
}

TEST(RandomPCG, NormalDrawsUseTwoUniforms) {
	RandomPCG rng(8), replay(8);
	float g = rng.randfn(10.0f, 2.0f);
	float u1 = replay.randf();
	float u2 = replay.randf();
	EXPECT_FLOAT_EQ(g, 10.0f + 2.0f * std::sqrt(-2.0f * std::log(u2)) * std::cos(float(Math_TAU) * u1));
	// The mean of many draws is near the requested mean.
	double sum = 0;
	for (int i = 0; i < 4000; i++) {
		sum += rng.randfn(5.0f, 1.0f);
	}
	EXPECT_NEAR(sum / 4000, 5.0, 0.1);
}

TEST(RandomPCG, RandFromSeedAdvancesCallerState) {
	uint64_t s = 0;
	EXPECT_EQ(RandomPCG::rand_from_seed(&s), 881477183u); // the first draw after seed(0)
	EXPECT_EQ(s, 10116158231463745938ULL);
	uint64_t t = 42;
	EXPECT_EQ(Math::rand_from_seed(&t), 492690617u);
	EXPECT_EQ(t, 708718527385777908ULL);
}

TEST(MathRandom, GlobalGeneratorStartsFixed) {
	// Nothing in this test binary draws from the global generator before this test,
	// unless tests are shuffled; reseed with the start seed to be independent of that.
	Math::seed(RandomPCG::DEFAULT_SEED);
	EXPECT_EQ(Math::rand(), 3161026589u);
	uint64_t s = 0;
	Math::rand_from_seed(&s); // leaves the global generator alone
	EXPECT_EQ(Math::rand(), 2668139190u);
	// randf is the 32-bit draw scaled by 2^-32 in single precision.
	EXPECT_EQ(Math::randf(), float(4134715227u) * 2.3283064e-10f);
	Math::seed(42);
	EXPECT_EQ(Math::rand(), 492690617u);
	Math::randomize();
	Math::seed(RandomPCG::DEFAULT_SEED);
	EXPECT_EQ(Math::rand(), 3161026589u);
}

} // namespace
