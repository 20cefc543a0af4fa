#include "main/frame_timer.h"

#include <cmath>

static float clamp_step(float p_value, float p_low, float p_high) {
	if (p_value < p_low) {
		return p_low;
	}
	if (p_value > p_high) {
		return p_high;
	}
	return p_value;
}

FrameTimer::FrameTimer() {
	// An identity history behaves like a steady one-tick-per-pass past.
	for (int i = 0; i < CONTROL_STEPS; i++) {
		recent_steps[i] = i;
		typical_steps[i] = i;
	}
}

void FrameTimer::init(uint64_t p_ticks_usec) {
	previous_ticks_usec = p_ticks_usec;
	current_ticks_usec = p_ticks_usec;
}

int FrameTimer::consistent_physics_steps(float p_jitter_fix, int p_iterations_per_second, bool &r_update_typical) const {
	int steps = (int)std::floor(owed_time * p_iterations_per_second);

	// The window of counts that keeps every recent run of passes at its typical count.
	int low = typical_steps[0];
	int high = low + 1;
	r_update_typical = false;
	for (int i = 0; i < CONTROL_STEPS - 1; i++) {
		const int left = typical_steps[i + 1] - recent_steps[i];
		if (left > high || left + 1 < low) {
			r_update_typical = true;
			break;
		}
		if (left > low) {
			low = left;
		}
		if (left + 1 < high) {
			high = left + 1;
		}
	}

	// Stay inside the window when the owed time allows it within the jitter fix.
	if (steps < low) {
		const int max_possible = (int)std::floor(owed_time * p_iterations_per_second + p_jitter_fix);
		if (max_possible < low) {
			steps = max_possible;
			r_update_typical = true;
		} else {
			steps = low;
		}
	} else if (steps > high) {
		const int min_possible = (int)std::floor(owed_time * p_iterations_per_second - p_jitter_fix);
		if (min_possible > high) {
			steps = min_possible;
			r_update_typical = true;
		} else {
			steps = high;
		}
	}
	return steps;
}

void FrameTimer::record_steps(int p_steps, bool p_update_typical) {
	for (int i = CONTROL_STEPS - 2; i >= 0; i--) {
		recent_steps[i + 1] = recent_steps[i] + p_steps;
	}
	recent_steps[0] = p_steps;

	if (!p_update_typical) {
		return;
	}
	for (int i = 0; i < CONTROL_STEPS; i++) {
		if (typical_steps[i] > recent_steps[i]) {
			typical_steps[i] = recent_steps[i];
		} else if (typical_steps[i] < recent_steps[i] - 1) {
			typical_steps[i] = recent_steps[i] - 1;
		}
	}
}

float FrameTimer::compute_idle_step(float p_requested_idle, double p_idle_minus_owed, float p_tick_length, float p_jitter_fix) const {
	float idle_step = p_requested_idle;

	// Average clamp: only once the history has been consistent for more than three
	// windows does it pin the idle step to the typical tick rate.
	float avg_low = (float)typical_steps[0];
	float avg_high = avg_low + 1.0f;
	int consistent = CONTROL_STEPS;
	for (int i = 1; i < CONTROL_STEPS; i++) {
		const float cmin = typical_steps[i] / (float)(i + 1);
		if (cmin > avg_high) {
			consistent = i;
			break;
		}
		if (cmin > avg_low) {
			avg_low = cmin;
		}
		const float cmax = (typical_steps[i] + 1) / (float)(i + 1);
		if (avg_low > cmax) {
			consistent = i;
			break;
		}
		if (cmax < avg_high) {
			avg_high = cmax;
		}
	}
	if (consistent > 3) {
		idle_step = clamp_step(idle_step, avg_low * p_tick_length, avg_high * p_tick_length);
	}

	// Deviation clamp, then the accumulator clamp, which wins: the owed time must end
	// up within [0, one tick].
	const float max_deviation = p_jitter_fix * p_tick_length;
	idle_step = clamp_step(idle_step, p_requested_idle - max_deviation, p_requested_idle + max_deviation);
	idle_step = clamp_step(idle_step, (float)p_idle_minus_owed, (float)(p_idle_minus_owed + p_tick_length));
	return idle_step;
}

FrameTime FrameTimer::advance(float p_tick_length, int p_iterations_per_second, float p_jitter_fix) {
	float candidate;
	// Only positive rates are fixed: anything else follows the real clock rather than
	// dividing by zero.
	if (fixed_rate <= 0) {
		candidate = (float)((current_ticks_usec - previous_ticks_usec) / 1000000.0);
	} else {
		candidate = (float)(1.0 / fixed_rate);
	}
	previous_ticks_usec = current_ticks_usec;

	const float requested_idle = candidate + idle_debt;
	owed_time += requested_idle;

	bool update_typical = false;
	const int steps = consistent_physics_steps(p_jitter_fix, p_iterations_per_second, update_typical);
	owed_time -= steps * p_tick_length;
	record_steps(steps, update_typical);

	const double idle_minus_owed = (float)(requested_idle - owed_time);
	const float idle_step = compute_idle_step(requested_idle, idle_minus_owed, p_tick_length, p_jitter_fix);

	owed_time = (float)(idle_step - idle_minus_owed);
	idle_debt = requested_idle - idle_step;

	FrameTime result;
	result.idle_step = idle_step;
	result.physics_steps = steps;
	result.interpolation_fraction = owed_time / p_tick_length;
	return result;
}

void FrameTimer::limit_physics_steps(FrameTime &r_time, float p_tick_length) {
	if (r_time.physics_steps > MAX_PHYSICS_STEPS_PER_PASS) {
		r_time.idle_step -= (r_time.physics_steps - MAX_PHYSICS_STEPS_PER_PASS) * p_tick_length;
		r_time.physics_steps = MAX_PHYSICS_STEPS_PER_PASS;
	}
}
