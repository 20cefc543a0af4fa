#pragma once

// _OS: the script-facing face of the OS object (scripts know it as the singleton
// "OS"). It forwards to OS::get_singleton(); without an OS object every query
// reports and answers 0.

#include "core/array.h"
#include "core/dictionary.h"
#include "core/object.h"
#include "core/pool_vector.h"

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
	// Calendar fields from the wall clock, local or UTC, as dictionaries.
	Dictionary get_date(bool p_utc = false) const;
	Dictionary get_time(bool p_utc = false) const;
	Dictionary get_datetime(bool p_utc = false) const;

	String get_name() const;
	String get_locale() const;
	String get_executable_path() const;
	PoolStringArray get_cmdline_args() const;
	int get_process_id() const;
	int get_processor_count() const;
	String get_user_data_dir() const;
	bool has_feature(const String &p_feature) const;
	bool is_debug_build() const;
	bool is_stdout_verbose() const;
	bool can_draw() const;

	bool has_environment(const String &p_var) const;
	String get_environment(const String &p_var) const;
	bool set_environment(const String &p_var, const String &p_value) const;

	// Runs a program directly (no shell). Blocking: returns its exit code and appends
	// its output to r_output; otherwise returns the child's process id. -1 on failure.
	int execute(const String &p_path, const PoolStringArray &p_arguments, bool p_blocking = true, Array p_output = Array(), bool p_read_stderr = false);
	Error kill(int p_pid);

	void set_exit_code(int p_code);
	int get_exit_code() const;
	void set_low_processor_usage_mode(bool p_enabled);
	bool is_in_low_processor_usage_mode() const;
	void set_low_processor_usage_mode_sleep_usec(int p_usec);
	int get_low_processor_usage_mode_sleep_usec() const;
};
