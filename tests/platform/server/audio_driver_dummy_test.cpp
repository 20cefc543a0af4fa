/*
 * Checks how the dummy audio driver turns a latency into a buffer size and a wake-up interval,
 * then how its mixing starts and stops. The second test hands record_mix() and a MixRecord to the
 * driver, which calls back while the test sleeps, so the record is made of atomics.
 */
#include "platform/server/audio_driver_dummy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

TEST(AudioDriverDummy, BufferIsTheNearestPowerOfTwo) {
	struct Case {
		int latency_msec;
		int frames;
	};
	const Case cases[] = {
		{ 15, 512 },  // 661 frames: 512 is nearer than 1024
		{ 10, 512 },  // 441
		{ 30, 1024 }, // 1323
		{ 40, 2048 }, // 1764
		{ 1, 32 },	  // 44
	};
	for (const Case &c : cases) {
		EXPECT_EQ(AudioDriverDummy::buffer_frames_for(c.latency_msec, 44100), c.frames) << c.latency_msec;
	}
	// A tie takes the larger power: 768 frames lies halfway between 512 and 1024.
	EXPECT_EQ(AudioDriverDummy::buffer_frames_for(768, 1000), 1024);
	EXPECT_EQ(AudioDriverDummy::buffer_frames_for(1024, 1000), 1024);
	// 512 frames at 44100 Hz last 11609.98 microseconds, and the fraction is dropped.
	EXPECT_EQ(AudioDriverDummy::mix_interval_usec(512, 44100), 11609u);
}

struct MixRecord {
	std::atomic<int> calls = 0;
	std::atomic<int> frames = 0;
};

void record_mix(void *p_userdata, int32_t *p_buffer, int p_frames) {
	MixRecord *record = static_cast<MixRecord *>(p_userdata);
	p_buffer[p_frames * AudioDriverDummy::CHANNELS - 1] = 1; // the whole buffer is writable
	record->frames = p_frames;
	record->calls++;
}

TEST(AudioDriverDummy, MixesOnlyOnceStartedAndStopsOnFinish) {
	AudioDriverDummy driver;
	MixRecord record;
	driver.set_mix_func(record_mix, &record);
	ASSERT_EQ(driver.init(), OK);
	EXPECT_EQ(driver.get_buffer_frames(), 512);
	EXPECT_EQ(record.calls, 0);

	driver.start();
	// Waits five seconds at the longest but leaves after the second mix, so a slow machine does
	// not fail the test.
	for (int i = 0; i < 500 && record.calls < 2; i++) {
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	EXPECT_GE(record.calls, 2);
	EXPECT_EQ(record.frames, 512);

	driver.finish();
	// Read after finish() has returned, so a mix that still ran later would change the count
	// during the 30 ms below.
	const int calls = record.calls;
	std::this_thread::sleep_for(std::chrono::milliseconds(30));
	EXPECT_EQ(record.calls, calls);
	driver.finish(); // twice is harmless
}

} // namespace
