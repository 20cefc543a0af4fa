// The frame loop pass (Main::run_frame) on a fake clock: the order of calls into the
// main loop, the deltas it receives, the engine counters and the sleeping rules.

#include "main/main.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine.h"
#include "core/os/main_loop.h"
#include "core/print_string.h"
#include "core/ustring.h"
#include "platform/server/os_server.h"

struct MainTestAccess {
	static void reset(uint64_t p_now, int p_fixed_fps, bool p_auto_quit, bool p_print_fps) {
		Main::main_timer_sync = FrameTimer();
		Main::main_timer_sync.init(p_now);
		Main::fixed_fps = p_fixed_fps;
		Main::auto_quit = p_auto_quit;
		Main::print_fps = p_print_fps;
		Main::last_ticks = p_now;
		Main::target_ticks = 0;
		Main::frames = 0;
		Main::frame = 0;
	}
};

namespace {

// Time passes only when the loop sleeps or a main loop callback says it worked.
class FakeClockOS : public OS_Server {
public:
	mutable uint64_t now = 0;
	mutable std::vector<uint32_t> sleeps;

	uint64_t get_ticks_usec() const override { return now; }
	void delay_usec(uint32_t p_usec) const override {
		sleeps.push_back(p_usec);
		now += p_usec;
	}
	void use_main_loop(MainLoop *p_loop) { set_main_loop(p_loop); }
};

class RecordingLoop : public MainLoop {
public:
	FakeClockOS *os = nullptr;
	std::vector<std::string> events;
	int quit_at_iteration = -1;
	int iterations = 0;
	uint64_t work_usec = 0; // fake time each callback takes

	bool iteration(float p_time) override {
		EXPECT_TRUE(Engine::get_singleton()->is_in_physics_frame());
		events.push_back("iteration " + std::to_string(p_time));
		os->now += work_usec;
		return ++iterations == quit_at_iteration;
	}
	bool idle(float p_time) override {
		EXPECT_FALSE(Engine::get_singleton()->is_in_physics_frame());
		events.push_back("idle " + std::to_string(p_time));
		os->now += work_usec;
		return false;
	}
};

class RunFrame : public ::testing::Test {
protected:
	FakeClockOS os;
	Engine engine;
	RecordingLoop *loop = new RecordingLoop;

	void SetUp() override {
		loop->os = &os;
		os.use_main_loop(loop);
		os.set_low_processor_usage_mode_sleep_usec(0);
	}
	void TearDown() override { os.use_main_loop(nullptr), delete loop; }

	void start(int p_fixed_fps, bool p_auto_quit = false, bool p_print_fps = false) {
		MainTestAccess::reset(os.now, p_fixed_fps, p_auto_quit, p_print_fps);
	}
};

TEST_F(RunFrame, FixedRateWithTimeScaleTwo) {
	engine.set_time_scale(2.0f);
	start(30);
	EXPECT_FALSE(Main::run_frame());
	EXPECT_FALSE(Main::run_frame());

	// Time scale doubles both deltas, not the tick count: one tick on the first pass,
	// two on the second, each tick 2/60 s. The first idle step is held to 1.5 ticks
	// (the average clamp of the identity history, then the jitter fix), the second is
	// the whole 1/30 s; both doubled.
	const std::string tick = "iteration " + std::to_string(2.0f * (float)(1.0 / 60));
	std::vector<std::string> expected = { tick, "idle 0.050000", tick, tick, "idle 0.066667" };
	EXPECT_EQ(loop->events, expected);
	EXPECT_EQ(engine.get_physics_frames(), 3u);
	EXPECT_EQ(engine.get_idle_frames(), 2u);
	// A fixed rate never sleeps.
	EXPECT_TRUE(os.sleeps.empty());
}

TEST_F(RunFrame, ExitFromATickSkipsTheRestButKeepsTheIdleStep) {
	loop->quit_at_iteration = 2;
	start(30);
	EXPECT_FALSE(Main::run_frame()); // one tick
	EXPECT_TRUE(Main::run_frame());	 // stops at its first tick of two
	EXPECT_EQ(loop->events.back().rfind("idle", 0), 0u);
	EXPECT_EQ(loop->iterations, 2);
	EXPECT_EQ(engine.get_physics_frames(), 1u); // the interrupted tick does not count
}

TEST_F(RunFrame, QuitStopsAfterTheFirstRealTimePass) {
	start(-1, true);
	os.now += 20000;
	EXPECT_TRUE(Main::run_frame());
}

TEST_F(RunFrame, QuitHasNoEffectWithAFixedRate) {
	start(60, true);
	EXPECT_FALSE(Main::run_frame());
}

TEST_F(RunFrame, HeadlessSleepsTheLowProcessorTimeEachPass) {
	os.set_low_processor_usage_mode_sleep_usec(6900);
	start(-1);
	Main::run_frame();
	Main::run_frame();
	EXPECT_EQ(os.sleeps, (std::vector<uint32_t>{ 6900, 6900 }));
}

TEST_F(RunFrame, TargetFpsPacesPassesAndCatchesUpAfterAStall) {
	engine.set_target_fps(10);
	start(-1);
	for (int i = 0; i < 20; i++) {
		Main::run_frame();
	}
	// Passes a tenth of a second apart on average.
	EXPECT_NEAR((double)os.now, 2000000.0, 1000.0);

	// A stall of two seconds: the late pass does not sleep, the schedule is pulled
	// forward so that only one more pass runs without sleeping, then passes are a
	// tenth of a second apart again.
	os.now += 2000000;
	os.sleeps.clear();
	for (int i = 0; i < 4; i++) {
		Main::run_frame();
	}
	std::vector<uint32_t> cap_sleeps;
	for (uint32_t s : os.sleeps) {
		if (s != 0) {
			cap_sleeps.push_back(s);
		}
	}
	ASSERT_EQ(cap_sleeps.size(), 2u);
	EXPECT_EQ(cap_sleeps[0], 100000u);
	EXPECT_EQ(cap_sleeps[1], 100000u);
}

struct PrintCapture {
	std::vector<std::string> lines;
	PrintHandlerList handler;
	PrintCapture() {
		handler.printfunc = [](void *p_userdata, const String &p_string, bool) {
			static_cast<PrintCapture *>(p_userdata)->lines.push_back(p_string.utf8().get_data());
		};
		handler.userdata = this;
		add_print_handler(&handler);
	}
	~PrintCapture() { remove_print_handler(&handler); }
};

TEST_F(RunFrame, PrintsGameFpsOncePerSecond) {
	engine.set_target_fps(10);
	loop->work_usec = 0;
	PrintCapture capture;
	start(-1, false, true);
	for (int i = 0; i < 25; i++) {
		Main::run_frame();
	}
	// 2.5 s of passes: two reports, each counting the passes since the last one. The
	// first comes with the pass that has more than a second behind it: the twelfth,
	// at 1.1 s.
	ASSERT_EQ(capture.lines.size(), 2u);
	EXPECT_EQ(capture.lines[0], "Game FPS: 12");
	EXPECT_EQ(capture.lines[1].rfind("Game FPS: 1", 0), 0u);
	EXPECT_GE(engine.get_frames_per_second(), 9.0f);
}

} // namespace
