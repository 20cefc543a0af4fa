#pragma once

// _Engine: the engine's frame counters and timing settings as scripts see them,
// through the engine singleton "Engine". Every call forwards to Engine; nothing is
// kept here, so C++ and scripts always read the same values.

#include "core/object.h"

class MainLoop;

class _Engine : public Object {
	OVCLASS(_Engine, Object);

protected:
	static void _bind_methods();

public:
	void set_iterations_per_second(int p_ips);
	int get_iterations_per_second() const;
	void set_physics_jitter_fix(float p_threshold);
	float get_physics_jitter_fix() const;
	float get_physics_interpolation_fraction() const;
	void set_target_fps(int p_fps);
	int get_target_fps() const;
	void set_time_scale(float p_scale);
	float get_time_scale() const;

	int get_frames_drawn() const;
	float get_frames_per_second() const;
	uint64_t get_physics_frames() const;
	uint64_t get_idle_frames() const;
	bool is_in_physics_frame() const;

	MainLoop *get_main_loop() const;
	Dictionary get_version_info() const;

	bool has_singleton(const String &p_name) const;
	Object *get_singleton_object(const String &p_name) const;

	void set_editor_hint(bool p_enabled);
	bool is_editor_hint() const;
};
