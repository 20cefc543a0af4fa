#include "core/engine.h"

#include "core/error_macros.h"

Engine *Engine::singleton = nullptr;

Engine::Engine() {
	singleton = this;
}

Engine::~Engine() {
	if (singleton == this) {
		singleton = nullptr;
	}
}

void Engine::set_iterations_per_second(int p_ips) {
	ERR_FAIL_COND_MSG(p_ips < 1, "Physics ticks per second must be at least 1.");
	iterations_per_second = p_ips;
}

void Engine::set_physics_jitter_fix(float p_threshold) {
	physics_jitter_fix = p_threshold < 0 ? 0.0f : p_threshold;
}

void Engine::set_target_fps(int p_fps) {
	target_fps = p_fps > 0 ? p_fps : 0;
}
