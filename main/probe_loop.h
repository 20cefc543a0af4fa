#pragma once

// A main loop for projects that have no scene tree to run yet: it runs the frame loop
// for "probe/run_seconds" of simulated time (default 1; 0 runs until the process is
// told to stop), then prints what start-up set up and what the loop did. It proves
// start-up, the frame timer and shutdown end to end.

#include "core/os/main_loop.h"

class ProbeLoop : public MainLoop {
	OVCLASS(ProbeLoop, MainLoop);

	double run_seconds = 1.0;
	double physics_time = 0.0;
	double idle_time = 0.0;
	uint64_t physics_ticks = 0;
	uint64_t idle_frames = 0;

public:
	explicit ProbeLoop(double p_run_seconds) :
		run_seconds(p_run_seconds) {}

	void init() override;
	bool iteration(float p_time) override;
	bool idle(float p_time) override;
	void finish() override;
};
