/*
 * Forwards script calls to the one Engine instance and publishes the methods and properties to
 * ClassDB under fixed names. The forwarding calls go through Engine::get_singleton(), so an Engine
 * must have been constructed before they run. Two calls get their answer elsewhere:
 * get_main_loop() asks the OS object, and get_version_info() builds a Dictionary from the version
 * macros. Range checks are left to Engine, except that set_target_fps() also clamps here.
 */
#include "core/engine_bind.h"

#include "core/class_db.h"
#include "core/dictionary.h"
#include "core/engine.h"
#include "core/os/main_loop.h"
#include "core/os/os.h"
#include "main/version.h"

// A rate below 1 is reported by Engine and the old one stays, so a script that sets 0 and reads
// the property back still gets the previous number.
void _Engine::set_iterations_per_second(int p_ips) {
	Engine::get_singleton()->set_iterations_per_second(p_ips);
}

int _Engine::get_iterations_per_second() const {
	return Engine::get_singleton()->get_iterations_per_second();
}

void _Engine::set_physics_jitter_fix(float p_threshold) {
	Engine::get_singleton()->set_physics_jitter_fix(p_threshold);
}

float _Engine::get_physics_jitter_fix() const {
	return Engine::get_singleton()->get_physics_jitter_fix();
}

float _Engine::get_physics_interpolation_fraction() const {
	return Engine::get_singleton()->get_physics_interpolation_fraction();
}

void _Engine::set_target_fps(int p_fps) {
	// A negative cap such as -5 reaches Engine as 0, which means uncapped.
	Engine::get_singleton()->set_target_fps(p_fps > 0 ? p_fps : 0);
}

int _Engine::get_target_fps() const {
	return Engine::get_singleton()->get_target_fps();
}

void _Engine::set_time_scale(float p_scale) {
	Engine::get_singleton()->set_time_scale(p_scale);
}

float _Engine::get_time_scale() const {
	return Engine::get_singleton()->get_time_scale();
}

int _Engine::get_frames_drawn() const {
	return int(Engine::get_singleton()->get_frames_drawn());
}

float _Engine::get_frames_per_second() const {
	return Engine::get_singleton()->get_frames_per_second();
}

uint64_t _Engine::get_physics_frames() const {
	return Engine::get_singleton()->get_physics_frames();
}

uint64_t _Engine::get_idle_frames() const {
	return Engine::get_singleton()->get_idle_frames();
}

bool _Engine::is_in_physics_frame() const {
	return Engine::get_singleton()->is_in_physics_frame();
}

MainLoop *_Engine::get_main_loop() const {
	// The main loop is owned by the OS object; before start-up there is none.
	return OS::get_singleton() ? OS::get_singleton()->get_main_loop() : nullptr;
}

// Each call fills a new Dictionary, so a caller that changes the result does not affect what the
// next caller gets.
Dictionary _Engine::get_version_info() const {
	Dictionary info;
	info["major"] = VERSION_MAJOR;
	info["minor"] = VERSION_MINOR;
#ifdef VERSION_PATCH
	info["patch"] = VERSION_PATCH;
#else
	// The key is present even when no patch number is defined, because the hex line below and
	// scripts read it unconditionally.
	info["patch"] = 0;
#endif
	// Packs the version as one byte each for minor and patch below the major number, so versions
	// compare as plain integers while minor and patch stay below 256. With 3, 2 and 1 this gives
	// 196608 + 512 + 1 = 197121, or 0x030201.
	info["hex"] = (VERSION_MAJOR << 16) | (VERSION_MINOR << 8) | int(info["patch"]);
	info["status"] = VERSION_STATUS;
	info["build"] = VERSION_BUILD;
	info["hash"] = VERSION_HASH;
	String text = String(VERSION_FULL_BUILD);
	info["string"] = text;
	return info;
}

bool _Engine::has_singleton(const String &p_name) const {
	return Engine::get_singleton()->has_singleton(p_name);
}

// An unknown name is reported as an error as well as giving null; has_singleton() is the quiet way
// to test a name first.
Object *_Engine::get_singleton_object(const String &p_name) const {
	return Engine::get_singleton()->get_singleton_object(p_name);
}

void _Engine::set_editor_hint(bool p_enabled) {
	Engine::get_singleton()->set_editor_hint(p_enabled);
}

bool _Engine::is_editor_hint() const {
	return Engine::get_singleton()->is_editor_hint();
}

// The strings are the names scripts use, so changing one breaks scripts even when the C++ method
// is untouched. Names after the first in D_METHOD are the argument names, in order.
void _Engine::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_iterations_per_second", "iterations_per_second"), &_Engine::set_iterations_per_second);
	ClassDB::bind_method(D_METHOD("get_iterations_per_second"), &_Engine::get_iterations_per_second);
	ClassDB::bind_method(D_METHOD("set_physics_jitter_fix", "physics_jitter_fix"), &_Engine::set_physics_jitter_fix);
	ClassDB::bind_method(D_METHOD("get_physics_jitter_fix"), &_Engine::get_physics_jitter_fix);
	ClassDB::bind_method(D_METHOD("get_physics_interpolation_fraction"), &_Engine::get_physics_interpolation_fraction);
	ClassDB::bind_method(D_METHOD("set_target_fps", "target_fps"), &_Engine::set_target_fps);
	ClassDB::bind_method(D_METHOD("get_target_fps"), &_Engine::get_target_fps);
	ClassDB::bind_method(D_METHOD("set_time_scale", "time_scale"), &_Engine::set_time_scale);
	ClassDB::bind_method(D_METHOD("get_time_scale"), &_Engine::get_time_scale);
	ClassDB::bind_method(D_METHOD("get_frames_drawn"), &_Engine::get_frames_drawn);
	ClassDB::bind_method(D_METHOD("get_frames_per_second"), &_Engine::get_frames_per_second);
	ClassDB::bind_method(D_METHOD("get_physics_frames"), &_Engine::get_physics_frames);
	ClassDB::bind_method(D_METHOD("get_idle_frames"), &_Engine::get_idle_frames);
	ClassDB::bind_method(D_METHOD("is_in_physics_frame"), &_Engine::is_in_physics_frame);
	ClassDB::bind_method(D_METHOD("get_main_loop"), &_Engine::get_main_loop);
	ClassDB::bind_method(D_METHOD("get_version_info"), &_Engine::get_version_info);
	ClassDB::bind_method(D_METHOD("has_singleton", "name"), &_Engine::has_singleton);
	// The published name differs from the C++ one: scripts call get_singleton.
	ClassDB::bind_method(D_METHOD("get_singleton", "name"), &_Engine::get_singleton_object);
	ClassDB::bind_method(D_METHOD("set_editor_hint", "enabled"), &_Engine::set_editor_hint);
	ClassDB::bind_method(D_METHOD("is_editor_hint"), &_Engine::is_editor_hint);

	// Properties name their accessors by the strings bound above, so both places must change
	// together. The values that have a setter are properties; the counters have none and are
	// reachable only as methods.
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "editor_hint"), "set_editor_hint", "is_editor_hint");
	ADD_PROPERTY(PropertyInfo(Variant::INT, "iterations_per_second"), "set_iterations_per_second", "get_iterations_per_second");
	ADD_PROPERTY(PropertyInfo(Variant::INT, "target_fps"), "set_target_fps", "get_target_fps");
	ADD_PROPERTY(PropertyInfo(Variant::REAL, "time_scale"), "set_time_scale", "get_time_scale");
	ADD_PROPERTY(PropertyInfo(Variant::REAL, "physics_jitter_fix"), "set_physics_jitter_fix", "get_physics_jitter_fix");
}
