/*
 * Stores the engine parameters after clamping or rejecting bad values, and registers named objects
 * in a list for ordered listing and a map for lookup, both filled by the same call.
 */
#include "core/engine.h"

#include "core/error_macros.h"

Engine *Engine::singleton = nullptr;

Engine::Engine() {
	singleton = this;
}

Engine::~Engine() {
	// A newer instance may have replaced this one in the pointer, and its entry must stay.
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

void Engine::add_singleton(const Singleton &p_singleton) {
	singletons.push_back(p_singleton);
	// A repeated name makes the lookup give the newer object, while the list keeps both entries.
	singleton_ptrs[p_singleton.name] = p_singleton.ptr;
}

void Engine::get_singletons(List<Singleton> *p_singletons) const {
	for (const List<Singleton>::Element *E = singletons.front(); E; E = E->next()) {
		p_singletons->push_back(E->get());
	}
}

bool Engine::has_singleton(const StringName &p_name) const {
	return singleton_ptrs.has(p_name);
}

Object *Engine::get_singleton_object(const StringName &p_name) const {
	Object *const *E = singleton_ptrs.getptr(p_name);
	ERR_FAIL_COND_V(!E, NULL);
	return *E;
}
