#pragma once

// The headless platform's audio driver: it mixes like a real device, at 44100 Hz in
// stereo, one buffer every buffer-length of time, and sends the samples nowhere. It
// keeps audio players, timers driven by them and the audio server's state advancing
// exactly as they would with sound.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "core/error_list.h"

class AudioDriverDummy {
public:
	// Mixes p_frames frames of interleaved stereo into p_buffer (the audio server's
	// process step; null until the audio server exists).
	typedef void (*MixFunc)(void *p_userdata, int32_t *p_buffer, int p_frames);

	static constexpr int MIX_RATE = 44100;
	static constexpr int CHANNELS = 2;
	static constexpr int DEFAULT_LATENCY_MSEC = 15;

	// The power of two nearest to latency x mix rate / 1000 frames (integer
	// division); a tie takes the larger one. 512 for the defaults.
	static int buffer_frames_for(int p_latency_msec, int p_mix_rate);
	// The wait between two mixes: the buffer's length, computed in single precision
	// and truncated to whole microseconds (11609 for the defaults).
	static uint32_t mix_interval_usec(int p_buffer_frames, int p_mix_rate);

	// Sizes the buffer from p_latency_msec ("audio/output_latency").
	Error init(int p_latency_msec = DEFAULT_LATENCY_MSEC);
	// Starts mixing. The mixing thread is created here rather than by init(): until
	// now it would only sleep, and a process that never starts audio (a --quit run,
	// a server without an audio server) then never pays for a thread.
	void start();
	void lock();
	void unlock();
	void finish();

	void set_mix_func(MixFunc p_func, void *p_userdata);
	int get_buffer_frames() const { return buffer_frames; }
	uint64_t get_mix_count() const { return mix_count; }

	~AudioDriverDummy() { finish(); }

private:
	// FIXME: the engine's Thread and Mutex once the thread layer exists.
	std::thread *thread = nullptr;
	std::mutex *mutex = nullptr;
	// The thread waits on this between mixes, so finish() need not wait out a whole
	// buffer's length.
	std::mutex wait_mutex;
	std::condition_variable wake;
	std::vector<int32_t> samples;
	int buffer_frames = 0;
	uint32_t interval_usec = 0;
	std::atomic<bool> active = false;
	std::atomic<bool> exit_thread = false;
	std::atomic<uint64_t> mix_count = 0;
	MixFunc mix_func = nullptr;
	void *mix_userdata = nullptr;

	void thread_loop();
};
