#pragma once

// Start-up, the frame loop and shutdown.
//
// setup() creates and registers every subsystem in a fixed order and reads the
// command line and the project; start() chooses the main loop and hands it to the OS
// object; the OS object then calls run_frame() until it returns true; cleanup()
// undoes everything in reverse order. Steps whose subsystem does not exist yet are
// named placeholders in main.cpp, kept in their place in the order.

#include "core/typedefs.h"
#include "main/frame_timer.h"

class String;

class Main {
	friend struct MainTestAccess;

	static void print_help(const char *p_binary);
	static Error setup_failed(bool p_show_help, const char *p_execpath);

	// Frame loop state (see run_frame).
	static FrameTimer main_timer_sync;
	static int fixed_fps;  // -1 unless --fixed-fps
	static bool auto_quit; // --quit
	static bool print_fps; // --print-fps or the print_fps setting
	static bool disable_render_loop;
	static uint64_t physics_process_max; // longest tick since the last report, usec
	static uint64_t idle_process_max;	 // longest idle frame since the last report, usec
	static uint64_t last_ticks;
	static uint64_t target_ticks;
	static uint32_t frames;
	static uint32_t frame;
	static bool force_redraw_requested;
	static int iterating;

public:
	static Error setup(const char *p_execpath, int p_argc, char *p_argv[]);
	static bool start();
	// One pass of the frame loop; true when the loop must stop.
	static bool run_frame();
	static void force_redraw();
	static void cleanup();
	static bool is_iterating() { return iterating > 0; }
};

// "3.2.alpha0.official", plus "." and the first 9 characters of the build hash when
// one is compiled in.
String get_full_version_string();
