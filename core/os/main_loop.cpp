/*
 * Passes the main loop's stages on to an attached script and registers the class with ClassDB.
 * init() attaches the start-up script if one was set, and the later stages look up the script
 * instance afresh on each call. finish() detaches the script, after which the other stages fall
 * back to doing nothing.
 */
#include "core/os/main_loop.h"

#include "core/class_db.h"
#include "core/script_instance.h"

// Without a script attached the base main loop does nothing and never asks to stop.

void MainLoop::init() {
	// Attached before the instance is looked up, so a script set here gets its "_initialize" call
	// in this same pass.
	if (init_script.is_valid()) {
		set_script(init_script);
	}
	if (get_script_instance()) {
		get_script_instance()->call("_initialize");
	}
}

bool MainLoop::iteration(float p_time) {
	if (get_script_instance()) {
		return get_script_instance()->call("_iteration", p_time);
	}
	return false;
}

bool MainLoop::idle(float p_time) {
	if (get_script_instance()) {
		return get_script_instance()->call("_idle", p_time);
	}
	return false;
}

void MainLoop::finish() {
	if (get_script_instance()) {
		// Must come before the script is cleared, since the call needs the live instance.
		get_script_instance()->call("_finalize");
		set_script(RefPtr()); // the script goes before the loop does
	}
}

void MainLoop::input_text(const String &p_text) {
	if (get_script_instance()) {
		get_script_instance()->call("_input_text", p_text);
	}
}

void MainLoop::_bind_methods() {
	ClassDB::bind_method(D_METHOD("init"), &MainLoop::init);
	ClassDB::bind_method(D_METHOD("iteration", "delta"), &MainLoop::iteration);
	ClassDB::bind_method(D_METHOD("idle", "delta"), &MainLoop::idle);
	ClassDB::bind_method(D_METHOD("finish"), &MainLoop::finish);
	ClassDB::bind_method(D_METHOD("input_text", "text"), &MainLoop::input_text);

	// Describes the callbacks that scripts may implement; names and arguments must match the
	// call() strings above.
	BIND_VMETHOD(MethodInfo("_initialize"));
	BIND_VMETHOD(MethodInfo(Variant::BOOL, "_iteration", PropertyInfo(Variant::REAL, "delta")));
	BIND_VMETHOD(MethodInfo(Variant::BOOL, "_idle", PropertyInfo(Variant::REAL, "delta")));
	BIND_VMETHOD(MethodInfo("_finalize"));
	BIND_VMETHOD(MethodInfo("_input_text", PropertyInfo(Variant::STRING, "text")));

	// Scripts see these by name, so a new notification in the enum needs its own line here.
	BIND_CONSTANT(NOTIFICATION_WM_MOUSE_ENTER);
	BIND_CONSTANT(NOTIFICATION_WM_MOUSE_EXIT);
	BIND_CONSTANT(NOTIFICATION_WM_FOCUS_IN);
	BIND_CONSTANT(NOTIFICATION_WM_FOCUS_OUT);
	BIND_CONSTANT(NOTIFICATION_WM_QUIT_REQUEST);
	BIND_CONSTANT(NOTIFICATION_WM_GO_BACK_REQUEST);
	BIND_CONSTANT(NOTIFICATION_WM_UNFOCUS_REQUEST);
	BIND_CONSTANT(NOTIFICATION_OS_MEMORY_WARNING);
	BIND_CONSTANT(NOTIFICATION_TRANSLATION_CHANGED);
	BIND_CONSTANT(NOTIFICATION_WM_ABOUT);
	BIND_CONSTANT(NOTIFICATION_CRASH);
	BIND_CONSTANT(NOTIFICATION_OS_IME_UPDATE);
}
