/*
 * Mixes audio on a separate thread with no device behind it: each pass of thread_loop() calls the
 * registered mix function into a scratch buffer, then waits one buffer length or until told to
 * stop. init() sizes the buffer and must come before start(), which does not create a thread while
 * the frame count is 0. finish() joins the thread before freeing the mutex and samples it uses.
 */
#include "platform/server/audio_driver_dummy.h"

#include <chrono>

#include "core/os/memory.h"

int AudioDriverDummy::buffer_frames_for(int p_latency_msec, int p_mix_rate) {
	const int64_t wanted = (int64_t)p_latency_msec * p_mix_rate / 1000;
	if (wanted <= 1) {
		return 1;
	}
	int64_t high = 1;
	while (high < wanted) {
		high <<= 1;
	}
	const int64_t low = high >> 1;
	// For 15 ms at 44100 Hz wanted is 661, between 512 and 1024; 149 is less than 363, so 512
	// wins.
	if (high == wanted) {
		return (int)high;
	}
	return (int)((wanted - low < high - wanted) ? low : high);
}

uint32_t AudioDriverDummy::mix_interval_usec(int p_buffer_frames, int p_mix_rate) {
	return (uint32_t)((float)p_buffer_frames / (float)p_mix_rate * 1000000.0f);
}

Error AudioDriverDummy::init(int p_latency_msec) {
	finish();
	// Latencies past a second would make a buffer no device has; keep it sane.
	const int latency = p_latency_msec < 1 ? 1 : (p_latency_msec > 1000 ? 1000 : p_latency_msec);
	buffer_frames = buffer_frames_for(latency, MIX_RATE);
	interval_usec = mix_interval_usec(buffer_frames, MIX_RATE);
	samples.assign((size_t)buffer_frames * CHANNELS, 0);
	return OK;
}

void AudioDriverDummy::start() {
	if (!thread && buffer_frames > 0) {
		exit_thread = false;
		mutex = memnew(std::mutex);
		thread = memnew(std::thread(&AudioDriverDummy::thread_loop, this));
	}
	active = true;
}

void AudioDriverDummy::thread_loop() {
	while (!exit_thread) {
		if (active) {
			lock();
			if (mix_func) {
				mix_func(mix_userdata, samples.data(), buffer_frames);
			}
			mix_count++;
			unlock();
		}
		std::unique_lock<std::mutex> wait_lock(wait_mutex);
		wake.wait_for(wait_lock, std::chrono::microseconds(interval_usec), [this] { return exit_thread.load(); });
	}
}

void AudioDriverDummy::lock() {
	if (thread && mutex) {
		mutex->lock();
	}
}

void AudioDriverDummy::unlock() {
	if (thread && mutex) {
		mutex->unlock();
	}
}

void AudioDriverDummy::set_mix_func(MixFunc p_func, void *p_userdata) {
	lock();
	mix_func = p_func;
	mix_userdata = p_userdata;
	unlock();
}

void AudioDriverDummy::finish() {
	if (!thread) {
		active = false;
		return;
	}
	{
		std::lock_guard<std::mutex> wait_lock(wait_mutex);
		// Set under wait_mutex so the loop cannot test the flag, miss the notify and then sleep a
		// full interval.
		exit_thread = true;
	}
	wake.notify_all();
	thread->join();
	memdelete(thread);
	thread = nullptr;
	memdelete(mutex);
	mutex = nullptr;
	samples.clear();
	samples.shrink_to_fit();
	active = false;
}
