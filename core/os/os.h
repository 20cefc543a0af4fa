#pragma once

// The process-wide OS object: the engine's only way to the operating system.
//
// Three classes stack: OS (this file: portable defaults, state and the logging front
// end), OS_Unix (drivers/unix: POSIX clock, environment, processes, libraries) and
// OS_Server (platform/server: the headless platform with its dummy drivers, XDG
// folders and the frame loop). Exactly one instance exists, created first by the
// entry function and destroyed last; it installs itself as the sink of every error
// report (core/error_macros.h) for as long as it lives.

#include <cstdarg>

#include "core/list.h"
#include "core/os/logger.h"
#include "core/typedefs.h"
#include "core/ustring.h"

class MainLoop;

class OS {
	static OS *singleton;

	String _execpath;
	List<String> _cmdline;
	bool _keep_screen_on = true;
	bool low_processor_usage_mode = false;
	int low_processor_usage_mode_sleep_usec = 10000;
	bool _verbose_stdout = false;
	String _local_clipboard;
	bool _no_window = false;
	int _exit_code = 0;
	int _orientation = 0;
	bool _allow_hidpi = false;
	bool _use_vsync = true;
	char *last_error = nullptr; // owned copy, guarded by the global lock
	CompositeLogger *_logger = nullptr;
	bool restart_on_exit = false;
	List<String> restart_commandline;

public:
	typedef bool (*HasServerFeatureCallback)(const String &p_feature);
	// Answers project setting lookups for the OS layer (user-data folder, project
	// path) until the project settings store exists; Main installs it.
	// FIXME: replaced by direct ProjectSettings reads when the store lands.
	typedef String (*ProjectSettingFunc)(const String &p_key);

	enum RenderThreadMode {
		RENDER_THREAD_UNSAFE,
		RENDER_THREAD_SAFE,
		RENDER_SEPARATE_THREAD,
	};

	struct VideoMode {
		int width = 1024;
		int height = 600;
		bool fullscreen = false;
		bool resizable = true;
		bool borderless_window = false;
		bool always_on_top = false;
		bool use_vsync = false;
		bool layered = false;
		VideoMode() {}
		VideoMode(int p_width, int p_height, bool p_fullscreen = false, bool p_resizable = true) :
			width(p_width), height(p_height), fullscreen(p_fullscreen), resizable(p_resizable) {}
	};

	enum Weekday {
		DAY_SUNDAY,
		DAY_MONDAY,
		DAY_TUESDAY,
		DAY_WEDNESDAY,
		DAY_THURSDAY,
		DAY_FRIDAY,
		DAY_SATURDAY,
	};

	struct Date {
		int year = 0;
		int month = 1; // 1-12
		int day = 1;
		Weekday weekday = DAY_SUNDAY;
		bool dst = false;
	};

	struct Time {
		int hour = 0;
		int min = 0;
		int sec = 0;
	};

	enum SystemDir {
		SYSTEM_DIR_DESKTOP,
		SYSTEM_DIR_DCIM,
		SYSTEM_DIR_DOCUMENTS,
		SYSTEM_DIR_DOWNLOADS,
		SYSTEM_DIR_MOVIES,
		SYSTEM_DIR_MUSIC,
		SYSTEM_DIR_PICTURES,
		SYSTEM_DIR_RINGTONES,
	};

	typedef int64_t ProcessID;

	static OS *get_singleton() { return singleton; }

	HasServerFeatureCallback has_server_feature_callback = nullptr;
	ProjectSettingFunc project_setting_func = nullptr;
	RenderThreadMode _render_thread_mode = RENDER_THREAD_SAFE;

protected:
	friend class Main;

	// Replaces (and deletes) the current logger.
	void _set_logger(CompositeLogger *p_logger);

	virtual void initialize_core() = 0;
	virtual Error initialize(const VideoMode &p_desired, int p_video_driver, int p_audio_driver) = 0;
	virtual void set_main_loop(MainLoop *p_main_loop) = 0;
	virtual void delete_main_loop() = 0;
	virtual void finalize() = 0;
	virtual void finalize_core() = 0;

	virtual bool _check_internal_feature_support(const String &p_feature) = 0;

	// A project setting's text through project_setting_func, or p_default.
	String get_project_setting(const String &p_key, const String &p_default = String()) const;

public:
	/* output */

	void add_logger(Logger *p_logger);
	void print(const char *p_format, ...) _PRINTF_FORMAT_ATTRIBUTE_2_3;
	void printerr(const char *p_format, ...) _PRINTF_FORMAT_ATTRIBUTE_2_3;
	// The sink of error reports: the logger's log_error.
	void print_error(const char *p_function, const char *p_file, int p_line, const char *p_code, const char *p_rationale, Logger::ErrorType p_type = Logger::ERR_ERROR);

	virtual void alert(const String &p_alert, const String &p_title = "ALERT!") = 0;

	void set_last_error(const char *p_error);
	// Empty when none is pending.
	const char *get_last_error() const;
	void clear_last_error();

	/* clock */

	virtual uint64_t get_ticks_usec() const = 0;
	uint64_t get_ticks_msec() const { return get_ticks_usec() / 1000; }
	virtual void delay_usec(uint32_t p_usec) const = 0;
	virtual uint64_t get_unix_time() const;
	virtual uint64_t get_system_time_msecs() const;
	virtual Date get_date(bool p_utc = false) const = 0;
	virtual Time get_time(bool p_utc = false) const = 0;

	/* environment and process */

	virtual bool has_environment(const String &p_var) const = 0;
	virtual String get_environment(const String &p_var) const = 0;
	virtual bool set_environment(const String &p_var, const String &p_value) const = 0;

	String get_executable_path_raw() const { return _execpath; }
	virtual String get_executable_path() const;
	// The executable path as given (argv[0]) and the user arguments (Main::setup).
	virtual void set_cmdline(const char *p_execpath, const List<String> &p_args);
	List<String> get_cmdline_args() const { return _cmdline; }
	virtual Error set_cwd(const String &p_cwd);
	virtual int get_process_id() const;
	virtual Error kill(const ProcessID &p_pid) = 0;
	// Runs p_path with p_arguments, never through a shell. See OS_Unix::execute.
	virtual Error execute(const String &p_path, const List<String> &p_arguments, bool p_blocking = true, ProcessID *r_child_id = nullptr, String *r_pipe = nullptr, int *r_exitcode = nullptr, bool read_stderr = false) = 0;

	virtual String get_locale() const;
	virtual String get_name() const = 0;

	virtual Error open_dynamic_library(const String p_path, void *&p_library_handle, bool p_also_set_library_path = false) = 0;
	virtual Error close_dynamic_library(void *p_library_handle) = 0;
	virtual Error get_dynamic_library_symbol_handle(void *p_library_handle, const String p_name, void *&p_symbol_handle, bool p_optional = false) = 0;

	/* folders */

	// Replaces characters that folder names cannot hold: see the definition.
	String get_safe_dir_name(const String &p_dir_name, bool p_allow_dir_separator = false) const;
	virtual String get_user_data_dir() const;
	virtual String get_data_path() const;
	virtual String get_config_path() const;
	virtual String get_cache_path() const;
	virtual String get_system_dir(SystemDir p_dir) const;
	// The project's resource folder ("res://" on disk), empty before one is loaded.
	virtual String get_resource_dir() const;

	bool has_feature(const String &p_feature);

	/* state */

	void set_exit_code(int p_code) { _exit_code = p_code; }
	int get_exit_code() const { return _exit_code; }

	void set_restart_on_exit(bool p_restart, const List<String> &p_restart_arguments);
	bool is_restart_on_exit_set() const { return restart_on_exit; }
	List<String> get_restart_on_exit_arguments() const { return restart_commandline; }

	virtual MainLoop *get_main_loop() const = 0;
	virtual bool can_draw() const = 0;
	virtual void initialize_debugging() {}

	void set_stdout_verbose(bool p_enabled) { _verbose_stdout = p_enabled; }
	bool is_stdout_verbose() const { return _verbose_stdout; }

	void set_low_processor_usage_mode(bool p_enabled) { low_processor_usage_mode = p_enabled; }
	bool is_in_low_processor_usage_mode() const { return low_processor_usage_mode; }
	void set_low_processor_usage_mode_sleep_usec(int p_usec) { low_processor_usage_mode_sleep_usec = p_usec; }
	int get_low_processor_usage_mode_sleep_usec() const { return low_processor_usage_mode_sleep_usec; }

	void set_keep_screen_on(bool p_enabled) { _keep_screen_on = p_enabled; }
	bool is_keep_screen_on() const { return _keep_screen_on; }
	void set_screen_orientation(int p_orientation) { _orientation = p_orientation; }
	int get_screen_orientation() const { return _orientation; }
	void set_clipboard(const String &p_text) { _local_clipboard = p_text; }
	String get_clipboard() const { return _local_clipboard; }
	void set_no_window_mode(bool p_enable) { _no_window = p_enable; }
	bool is_no_window_mode_enabled() const { return _no_window; }
	void set_render_thread_mode(RenderThreadMode p_mode) { _render_thread_mode = p_mode; }

	virtual int get_video_driver_count() const = 0;
	virtual const char *get_video_driver_name(int p_driver) const = 0;
	virtual int get_audio_driver_count() const = 0;
	virtual const char *get_audio_driver_name(int p_driver) const = 0;
	virtual void set_allow_focus_steal_pid(int64_t p_pid) {}
	virtual void disable_crash_handler() {}

	OS();
	virtual ~OS();
};
