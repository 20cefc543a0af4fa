#pragma once

// The interface the frame loop drives: init() once, then per pass iteration() for
// each fixed physics tick and idle() once, input when it arrives, finish() at
// shutdown. SceneTree is the usual implementation; a project may name another, or
// run a script whose instance base type is MainLoop: the base implementations
// forward to the attached script's "_initialize", "_iteration", "_idle",
// "_finalize" and "_input_text" callbacks. The OS object deletes it with memdelete
// (predelete notification included).

#include "core/object.h"

class MainLoop : public Object {
	OVCLASS(MainLoop, Object);

	RefPtr init_script;

protected:
	static void _bind_methods();

public:
	// Window and OS notifications relayed to the main loop (the same numbers as on
	// Node).
	enum {
		NOTIFICATION_WM_MOUSE_ENTER = 1002,
		NOTIFICATION_WM_MOUSE_EXIT = 1003,
		NOTIFICATION_WM_FOCUS_IN = 1004,
		NOTIFICATION_WM_FOCUS_OUT = 1005,
		NOTIFICATION_WM_QUIT_REQUEST = 1006,
		NOTIFICATION_WM_GO_BACK_REQUEST = 1007,
		NOTIFICATION_WM_UNFOCUS_REQUEST = 1008,
		NOTIFICATION_OS_MEMORY_WARNING = 1009,
		NOTIFICATION_TRANSLATION_CHANGED = 1010,
		NOTIFICATION_WM_ABOUT = 1011,
		NOTIFICATION_CRASH = 1012,
		NOTIFICATION_OS_IME_UPDATE = 1013,
	};

	virtual void init();
	// One fixed physics tick of p_time seconds; true asks the loop to stop.
	virtual bool iteration(float p_time);
	// One idle frame of p_time seconds; true asks the loop to stop.
	virtual bool idle(float p_time);
	virtual void finish();

	virtual void input_text(const String &p_text);

	// A script attached by init() (the start-up "--script" path).
	void set_init_script(const RefPtr &p_init_script) { init_script = p_init_script; }

	MainLoop() {}
	virtual ~MainLoop() {}
};
