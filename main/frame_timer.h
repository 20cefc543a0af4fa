#pragma once

// Frame timing of the main loop: how many fixed-length physics ticks a pass runs and
// how long its idle step is.
//
// Measured frame times jitter, and a monitor running at a multiple of the physics
// rate would, with a naive accumulator, get 1, 2, 1, 3, 2... ticks per frame. The
// timer instead keeps two short histories (12 passes): how many ticks the last 1..12
// passes ran, and the typical count for 1..12 consecutive passes. A new pass runs a
// count that keeps every window consistent with the typical one whenever the owed
// time allows it within the jitter fix, and the idle step is clamped so that the
// simulation clock never leaves real time by more than one tick. The arithmetic
// (float here, double there) is part of the behaviour: counts at the rounding edges
// depend on it, so it is kept exactly as documented beside each step.

#include <cstdint>

// The outcome of one pass of the timer.
struct FrameTime {
	double idle_step = 0.0;				 // seconds handed to the main loop's idle step (before time scale)
	int physics_steps = 0;				 // fixed ticks to run in this pass
	float interpolation_fraction = 0.0f; // owed time / tick length after the pass
};

class FrameTimer {
public:
	static constexpr int CONTROL_STEPS = 12;
	// Under real-time synchronisation a pass runs at most this many ticks; the time of
	// the ticks it drops is taken off its idle step.
	static constexpr int MAX_PHYSICS_STEPS_PER_PASS = 8;
	// `fixed_rate` value meaning "follow the real clock".
	static constexpr int REAL_TIME = -1;

	uint64_t previous_ticks_usec = 0;
	uint64_t current_ticks_usec = 0;
	float owed_time = 0.0f;			  // simulation time owed to physics, kept within one tick
	float idle_debt = 0.0f;			  // real time not yet given to the idle step
	int recent_steps[CONTROL_STEPS];  // [i]: ticks run in the last i+1 passes
	int typical_steps[CONTROL_STEPS]; // [i]: typical ticks in i+1 consecutive passes
	int fixed_rate = 0;				  // copied from --fixed-fps each pass; REAL_TIME when off

	FrameTimer();

	// Both clock fields start at p_ticks_usec, so the first pass measures only the
	// time since then.
	void init(uint64_t p_ticks_usec);
	void set_current_ticks(uint64_t p_ticks_usec) { current_ticks_usec = p_ticks_usec; }
	void set_fixed_rate(int p_fixed_rate) { fixed_rate = p_fixed_rate; }

	// One call per pass, after set_current_ticks and set_fixed_rate. Returns the
	// computed tick count (not yet limited, see limit_physics_steps).
	FrameTime advance(float p_tick_length, int p_iterations_per_second, float p_jitter_fix);

	// The real-time cap: at most MAX_PHYSICS_STEPS_PER_PASS ticks, the dropped ticks'
	// time removed from the idle step.
	static void limit_physics_steps(FrameTime &r_time, float p_tick_length);

private:
	float compute_idle_step(float p_requested_idle, double p_idle_minus_owed, float p_tick_length, float p_jitter_fix) const;
	int consistent_physics_steps(float p_jitter_fix, int p_iterations_per_second, bool &r_update_typical) const;
	void record_steps(int p_steps, bool p_update_typical);
};
