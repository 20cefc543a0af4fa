#pragma once

// A scene tree built in C++, for projects that name "TreeDemo" as their main loop
// type: it shows the tree running under the real frame loop before scenes can be
// loaded. Its root holds a small world of processing nodes (with priorities and a
// pause-aware member), a one-shot timer that pauses the tree, a group call and a
// deferred free. It runs for "tree_demo/run_seconds" of simulated time (default 1),
// then quits with the exit code "tree_demo/exit_code" (default 0) and prints what
// the tree did.

#include "scene/main/scene_tree.h"

class TreeDemoLoop : public SceneTree {
	OVCLASS(TreeDemoLoop, SceneTree);

	double run_seconds = 1.0;
	int exit_code = 0;
	double physics_time = 0.0;
	uint64_t physics_ticks = 0;
	uint64_t idle_frames = 0;
	Ref<SceneTreeTimer> timer;

	void _on_timeout();

protected:
	static void _bind_methods();

public:
	TreeDemoLoop(double p_run_seconds, int p_exit_code) :
		run_seconds(p_run_seconds), exit_code(p_exit_code) {}

	void init() override;
	bool iteration(float p_time) override;
	bool idle(float p_time) override;
	void finish() override;
};
