#include "main/frame_timer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

const int IPS = 60;
const float TICK = (float)(1.0 / IPS);
const float JITTER_FIX = 0.5f;

struct Pass {
	int computed_steps; // before the real-time cap
	int steps;			// after it
	double idle_step;
};

// Drives a timer with a fake clock: each pass comes p_interval seconds after the
// previous one, measured in whole microseconds as the OS clock reports it. A steady
// 1/60 s is therefore 16667 us per pass: alternating 16666/16667 would be jitter,
// which the identity history may answer with a pass of zero ticks.
class FakeClockDriver {
public:
	FrameTimer timer;
	double now = 0.0; // seconds
	int fixed_fps = FrameTimer::REAL_TIME;

	FakeClockDriver() { timer.init(0); }

	Pass pass(double p_interval) {
		now += std::llround(p_interval * 1000000.0) / 1000000.0;
		timer.set_current_ticks((uint64_t)std::llround(now * 1000000.0));
		timer.set_fixed_rate(fixed_fps);
		FrameTime t = timer.advance(TICK, IPS, JITTER_FIX);
		Pass p;
		p.computed_steps = t.physics_steps;
		if (fixed_fps == FrameTimer::REAL_TIME) {
			FrameTimer::limit_physics_steps(t, TICK);
		}
		p.steps = t.physics_steps;
		p.idle_step = t.idle_step;
		return p;
	}

	std::vector<Pass> run(int p_passes, double p_interval) {
		std::vector<Pass> out;
		for (int i = 0; i < p_passes; i++) {
			out.push_back(pass(p_interval));
		}
		return out;
	}
};

struct SteadyCase {
	const char *name;
	double interval; // seconds between passes
	int fixed_fps;
	int first_pass_steps;
	int later_steps;	 // every pass from the second on
	double settled_idle; // idle step once settled
	int settle_passes;	 // passes after which the idle step has settled
};

void PrintTo(const SteadyCase &p_case, std::ostream *r_os) {
	*r_os << p_case.name;
}

class SteadyRate : public ::testing::TestWithParam<SteadyCase> {};

TEST_P(SteadyRate, RunsAConstantTickCountAndIdleStep) {
	const SteadyCase &c = GetParam();
	FakeClockDriver driver;
	driver.fixed_fps = c.fixed_fps;
	std::vector<Pass> passes = driver.run(120, c.interval);

	EXPECT_EQ(passes[0].steps, c.first_pass_steps);
	for (size_t i = 1; i < passes.size(); i++) {
		EXPECT_EQ(passes[i].steps, c.later_steps) << "pass " << i;
	}
	for (size_t i = c.settle_passes; i < passes.size(); i++) {
		EXPECT_NEAR(passes[i].idle_step, c.settled_idle, 1e-6) << "pass " << i;
	}
	// The owed time always stays within one tick.
	EXPECT_GE(driver.timer.owed_time, -1e-6f);
	EXPECT_LE(driver.timer.owed_time, TICK + 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(FrameTimer, SteadyRate,
	::testing::Values(
		SteadyCase{ "sixty_per_second", 1.0 / 60, FrameTimer::REAL_TIME, 1, 1, 1.0 / 60, 0 },
		// The identity history allows one tick on the first pass only.
		SteadyCase{ "thirty_per_second", 1.0 / 30, FrameTimer::REAL_TIME, 1, 2, 1.0 / 30, 6 },
		// A fixed rate ignores the clock: here the real passes are 1 ms apart.
		SteadyCase{ "fixed_thirty_fast_clock", 0.001, 30, 1, 2, 1.0 / 30, 6 },
		SteadyCase{ "fixed_thirty_slow_clock", 0.5, 30, 1, 2, 1.0 / 30, 6 }),
	[](const ::testing::TestParamInfo<SteadyCase> &p_info) { return std::string(p_info.param.name); });

TEST(FrameTimer, JitterDoesNotChangeTheCountAtThirtyPerSecond) {
	FakeClockDriver driver;
	driver.run(20, 1.0 / 30);
	// +-3 ms around 1/30 s, in a pattern that does not average out quickly.
	const double jitter[] = { 0.003, -0.002, -0.003, 0.001, 0.002, -0.001, 0.003, -0.003 };
	for (int i = 0; i < 80; i++) {
		Pass p = driver.pass(1.0 / 30 + jitter[i % 8]);
		EXPECT_EQ(p.steps, 2) << "pass " << i;
	}
}

TEST(FrameTimer, StallRunsEightOfTwentyNineTicks) {
	FakeClockDriver driver;
	driver.run(60, 1.0 / 60);
	Pass stall = driver.pass(0.5);
	// floor(30 - jitter fix) = 29 computed, capped to 8; the 21 dropped ticks come off
	// the idle step: 0.5 - 21/60 = 0.15 s.
	EXPECT_EQ(stall.computed_steps, 29);
	EXPECT_EQ(stall.steps, 8);
	EXPECT_NEAR(stall.idle_step, 0.15, 1e-5);
}

TEST(FrameTimer, FixedRateHasNoTickCap) {
	FakeClockDriver driver;
	driver.fixed_fps = 2; // half a second per pass: 30 ticks each
	driver.run(3, 0.0);
	Pass p = driver.pass(0.0);
	EXPECT_EQ(p.steps, 30);
	EXPECT_NEAR(p.idle_step, 0.5, TICK);
}

TEST(FrameTimer, PassesFasterThanTicksAlternateZeroAndOne) {
	FakeClockDriver driver;
	std::vector<Pass> passes = driver.run(144 * 3, 1.0 / 144);
	int total = 0;
	int zeros = 0;
	for (size_t i = 1; i < passes.size(); i++) {
		EXPECT_TRUE(passes[i].steps == 0 || passes[i].steps == 1) << "pass " << i << ": " << passes[i].steps;
		zeros += passes[i].steps == 0;
		total += passes[i].steps;
	}
	EXPECT_GT(zeros, 0);
	// Three seconds of passes run three seconds of ticks, within one.
	EXPECT_NEAR(total + passes[0].steps, 180, 1);
}

TEST(FrameTimer, NonPositiveFixedRateFollowsTheClock) {
	FakeClockDriver driver;
	driver.fixed_fps = 0; // never set by Main (it rejects --fixed-fps 0); must not divide by zero
	std::vector<Pass> passes = driver.run(10, 1.0 / 60);
	for (const Pass &p : passes) {
		EXPECT_EQ(p.steps, 1);
		EXPECT_TRUE(std::isfinite(p.idle_step));
	}
}

} // namespace
