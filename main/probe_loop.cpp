/*
 * Counts physics ticks and idle frames with their times between init() and finish(), which prints
 * the totals. Just the physics side can end the run.
 */
#include "main/probe_loop.h"

#include "core/engine.h"
#include "core/os/os.h"
#include "core/print_string.h"
#include "core/ustring.h"

void ProbeLoop::init() {
	OS *os = OS::get_singleton();
	print_line("ProbeLoop: running on " + os->get_name() + ", locale " + os->get_locale() + ", " +
			   itos(Engine::get_singleton()->get_iterations_per_second()) + " physics ticks per second");
	print_line("ProbeLoop: user data folder " + os->get_user_data_dir());
	List<String> args = os->get_cmdline_args();
	if (!args.empty()) {
		// Bracketed, so spaces inside an argument show.
		String text;
		for (const List<String>::Element *E = args.front(); E; E = E->next()) {
			text += " [" + E->get() + "]";
		}
		print_line("ProbeLoop: user arguments" + text);
	}
}

bool ProbeLoop::iteration(float p_time) {
	physics_ticks++;
	// With run_seconds 1 and 0.25 s ticks, tick 3 tests 0.875 and goes on, while tick 4 tests
	// 1.125 and returns true.
	physics_time += p_time;
	// Half a tick of slack so float sums still end on the intended tick.
	return run_seconds > 0 && physics_time + p_time * 0.5 >= run_seconds;
}

bool ProbeLoop::idle(float p_time) {
	idle_frames++;
	idle_time += p_time;
	// False keeps the loop running, so idle time has no effect on its length.
	return false;
}

void ProbeLoop::finish() {
	print_line("ProbeLoop: " + itos(idle_frames) + " idle frames, " + itos(physics_ticks) + " physics ticks, " +
			   String::num(physics_time, 3) + " s simulated, " + String::num(idle_time, 3) + " s idle time");
}
