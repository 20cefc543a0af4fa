#pragma once

// The POSIX layer of the OS object: clock, sleeping, environment, processes,
// dynamic libraries, the user-data folder rules and the coloured terminal logger.

#include "core/os/os.h"

// Error reports in colour on standard error (red errors, yellow warnings, magenta
// script errors, cyan shader errors); lines as the plain standard-stream logger.
class UnixTerminalLogger : public StdLogger {
public:
	void log_error(const char *p_function, const char *p_file, int p_line, const char *p_code, const char *p_rationale, ErrorType p_type = ERR_ERROR) override;
};

class OS_Unix : public OS {
	uint64_t ticks_start = 0;

protected:
	void initialize_core() override;
	void finalize_core() override;
	bool _check_internal_feature_support(const String &p_feature) override { return false; }

public:
	OS_Unix();

	String get_name() const override { return "Unix"; }
	void alert(const String &p_alert, const String &p_title = "ALERT!") override;

	uint64_t get_ticks_usec() const override;
	void delay_usec(uint32_t p_usec) const override;
	Date get_date(bool p_utc = false) const override;
	Time get_time(bool p_utc = false) const override;

	bool has_environment(const String &p_var) const override;
	String get_environment(const String &p_var) const override;
	bool set_environment(const String &p_var, const String &p_value) const override;

	String get_executable_path() const override;
	Error set_cwd(const String &p_cwd) override;
	int get_process_id() const override;
	Error kill(const ProcessID &p_pid) override;
	// Without output: fork and exec (searched on PATH); blocking waits and reports
	// the exit status. With output (blocking only): standard output, and standard
	// error when read_stderr is set (else discarded), is collected into r_pipe. In
	// both cases the reported code is the child's exit status, or 128 + the signal
	// number for a child killed by a signal; a program that cannot be executed exits
	// with 127 after printing why.
	Error execute(const String &p_path, const List<String> &p_arguments, bool p_blocking = true, ProcessID *r_child_id = nullptr, String *r_pipe = nullptr, int *r_exitcode = nullptr, bool read_stderr = false) override;

	String get_locale() const override;

	Error open_dynamic_library(const String p_path, void *&p_library_handle, bool p_also_set_library_path = false) override;
	Error close_dynamic_library(void *p_library_handle) override;
	Error get_dynamic_library_symbol_handle(void *p_library_handle, const String p_name, void *&p_symbol_handle, bool p_optional = false) override;

	String get_user_data_dir() const override;
	// The folder rules alone, for a given application name and settings.
	String compute_user_data_dir(const String &p_app_name, bool p_use_custom_dir, const String &p_custom_dir_name) const;
};
