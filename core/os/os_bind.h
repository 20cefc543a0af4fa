#pragma once

// _OS: the script-facing face of the OS object (scripts know it as the singleton
// "OS"). It forwards to OS::get_singleton(); without an OS object every query
// reports and answers 0.

#include "core/object.h"

class _OS : public Object {
	OVCLASS(_OS, Object);

protected:
	static void _bind_methods();

public:
	// Monotonic time since start-up.
	uint64_t get_ticks_usec() const;
	uint64_t get_ticks_msec() const;
	// Wall-clock time: seconds, and milliseconds, since the epoch.
	uint64_t get_unix_time() const;
	uint64_t get_system_time_msecs() const;
	void delay_usec(int p_usec) const;
	void delay_msec(int p_msec) const;
};
