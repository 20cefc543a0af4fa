#pragma once

// The process-wide engine parameters and frame counters. Start-up creates the one
// instance and fills the parameters from the command line and the project settings;
// the frame loop advances the counters; scripts read both through the singleton.
// Counters are written only by Main (hence the friendship) so that nothing else can
// make them disagree with the loop.

#include "core/hash_map.h"
#include "core/list.h"
#include "core/string_name.h"
#include "core/typedefs.h"

class Object;

class Engine {
	friend class Main;
	friend struct MainTestAccess;

public:
	// A named object scripts see as a global (ProjectSettings, OS, ClassDB, ...).
	struct Singleton {
		StringName name;
		Object *ptr = nullptr;
		Singleton(const StringName &p_name = StringName(), Object *p_ptr = nullptr) :
			name(p_name),
			ptr(p_ptr) {}
	};

private:
	List<Singleton> singletons; // registration order
	HashMap<StringName, Object *> singleton_ptrs;

	static Engine *singleton;

	uint64_t frames_drawn = 0;
	uint32_t frame_delay = 0; // milliseconds slept after every pass
	uint64_t frame_ticks = 0; // clock reading at the start of the current pass
	float frame_step = 0.0f;  // idle step of the current pass
	int iterations_per_second = 60;
	float physics_jitter_fix = 0.5f;
	float fps = 1.0f; // measured, updated once a second
	int target_fps = 0;
	float time_scale = 1.0f;
	bool pixel_snap = false;
	uint64_t physics_frames = 0;
	float physics_interpolation_fraction = 0.0f;
	uint64_t idle_frames = 0;
	bool in_physics = false;
	bool editor_hint = false;

public:
	static Engine *get_singleton() { return singleton; }

	// Physics ticks per second. Values below 1 would make the tick infinitely long:
	// they are reported and ignored.
	void set_iterations_per_second(int p_ips);
	int get_iterations_per_second() const { return iterations_per_second; }

	// A negative jitter fix is stored as 0.
	void set_physics_jitter_fix(float p_threshold);
	float get_physics_jitter_fix() const { return physics_jitter_fix; }

	// 0 means uncapped; negative values are stored as 0.
	void set_target_fps(int p_fps);
	int get_target_fps() const { return target_fps; }

	float get_frames_per_second() const { return fps; }

	void set_frame_delay(uint32_t p_msec) { frame_delay = p_msec; }
	uint32_t get_frame_delay() const { return frame_delay; }

	void set_time_scale(float p_scale) { time_scale = p_scale; }
	float get_time_scale() const { return time_scale; }

	uint64_t get_frames_drawn() const { return frames_drawn; }
	uint64_t get_frame_ticks() const { return frame_ticks; }
	float get_frame_step() const { return frame_step; }
	uint64_t get_physics_frames() const { return physics_frames; }
	uint64_t get_idle_frames() const { return idle_frames; }
	bool is_in_physics_frame() const { return in_physics; }
	float get_physics_interpolation_fraction() const { return physics_interpolation_fraction; }

	void set_use_pixel_snap(bool p_enable) { pixel_snap = p_enable; }
	bool get_use_pixel_snap() const { return pixel_snap; }

	void set_editor_hint(bool p_enabled) { editor_hint = p_enabled; }
	bool is_editor_hint() const { return editor_hint; }

	void add_singleton(const Singleton &p_singleton);
	void get_singletons(List<Singleton> *p_singletons) const;
	bool has_singleton(const StringName &p_name) const;
	// The singleton of that name; an unknown name is reported and gives null.
	Object *get_singleton_object(const StringName &p_name) const;

	Engine();
	~Engine();
};
