/*
 * Supplies the portable defaults of the OS object and routes error reports into its logger. The
 * constructor publishes the instance, gives it a logger, then hands three static functions to the
 * error macros; these look the instance up on each call and do nothing without one. Printing and
 * error output both pass through _logger and are dropped while it is null.
 */
#include "core/os/os.h"

#include <sys/time.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/error_macros.h"
#include "core/os/memory.h"

OS *OS::singleton = nullptr;

// The error-report sinks handed to core/error_macros.cpp while an OS object lives.
static void os_log_error(const char *p_function, const char *p_file, int p_line, const char *p_error, const char *p_explanation, ErrorHandlerType p_type) {
	if (OS *os = OS::get_singleton()) {
		// The cast carries the number over unchanged, so both enums must number their kinds alike.
		os->print_error(p_function, p_file, p_line, p_error, p_explanation, (Logger::ErrorType)p_type);
	}
}

static const char *os_get_explanation() {
	OS *os = OS::get_singleton();
	return os ? os->get_last_error() : nullptr;
}

static void os_clear_explanation() {
	if (OS *os = OS::get_singleton()) {
		os->clear_last_error();
	}
}

OS::OS() {
	singleton = this;
	// The logger must be in place before the hooks go in, because print_error discards reports
	// while _logger is null.
	_set_logger(memnew(CompositeLogger({ memnew(StdLogger) })));
	_err_set_log_hooks(os_log_error, os_get_explanation, os_clear_explanation);
}

OS::~OS() {
	// Unhooking comes first so that a report raised during teardown is not sent to a logger being
	// deleted.
	_err_set_log_hooks(nullptr, nullptr, nullptr);
	memdelete_notnull(_logger);
	_logger = nullptr;
	clear_last_error();
	if (singleton == this) {
		singleton = nullptr;
	}
}

void OS::_set_logger(CompositeLogger *p_logger) {
	memdelete_notnull(_logger);
	_logger = p_logger;
}

void OS::add_logger(Logger *p_logger) {
	if (!_logger) {
		_logger = memnew(CompositeLogger({ p_logger }));
	} else {
		_logger->add_logger(p_logger);
	}
}

void OS::print(const char *p_format, ...) {
	va_list argp;
	va_start(argp, p_format);
	if (_logger) {
		_logger->logv(p_format, argp, false);
	}
	va_end(argp);
}

void OS::printerr(const char *p_format, ...) {
	va_list argp;
	va_start(argp, p_format);
	if (_logger) {
		_logger->logv(p_format, argp, true);
	}
	va_end(argp);
}

void OS::print_error(const char *p_function, const char *p_file, int p_line, const char *p_code, const char *p_rationale, Logger::ErrorType p_type) {
	if (_logger) {
		_logger->log_error(p_function, p_file, p_line, p_code, p_rationale, p_type);
	}
}

void OS::set_last_error(const char *p_error) {
	if (!p_error) {
		p_error = "Unknown Error";
	}
	// Copying before the free lets p_error be the current last_error text itself, and keeps the
	// allocation outside the lock.
	char *copy = strdup(p_error);
	_global_lock();
	free(last_error);
	last_error = copy;
	_global_unlock();
}

const char *OS::get_last_error() const {
	return last_error ? last_error : "";
}

void OS::clear_last_error() {
	_global_lock();
	free(last_error);
	last_error = nullptr;
	_global_unlock();
}

uint64_t OS::get_unix_time() const {
	return (uint64_t)::time(nullptr);
}

uint64_t OS::get_system_time_msecs() const {
	struct timeval tv_now;
	gettimeofday(&tv_now, nullptr);
	// Widening before the multiplication avoids overflow where time_t is 32 bits. 12 s and 345678
	// us give 12000 + 345 = 12345.
	return uint64_t(tv_now.tv_sec) * 1000 + uint64_t(tv_now.tv_usec) / 1000;
}

void OS::set_cmdline(const char *p_execpath, const List<String> &p_args) {
	// Each byte becomes one character: the path is only a fallback for
	// get_executable_path, which decodes the real one.
	_execpath = p_execpath ? String(p_execpath) : String();
	_cmdline = p_args;
}

String OS::get_executable_path() const {
	return _execpath;
}

Error OS::set_cwd(const String &p_cwd) {
	return ERR_CANT_OPEN;
}

int OS::get_process_id() const {
	return -1;
}

String OS::get_locale() const {
	return "en";
}

String OS::get_project_setting(const String &p_key, const String &p_default) const {
	if (!project_setting_func) {
		return p_default;
	}
	String value = project_setting_func(p_key);
	// An empty answer counts as unset, so a setting cannot override a non-empty default with empty
	// text.
	return value.empty() ? p_default : value;
}

String OS::get_safe_dir_name(const String &p_dir_name, bool p_allow_dir_separator) const {
	static const char *invalid_chars[] = { ":", "*", "?", "\"", "<", ">", "|" };
	// Backslashes become slashes first, so separators written either way meet the same rule below:
	// "a\b:c" ends as "a/b-c" when separators are allowed and as "a-b-c" otherwise.
	String safe = p_dir_name.replace("\\", "/").strip_edges();
	for (const char *c : invalid_chars) {
		safe = safe.replace(c, "-");
	}
	if (p_allow_dir_separator) {
		// Separators stay, but nothing may climb out of the parent folder.
		safe = safe.replace("..", "-");
	} else {
		safe = safe.replace("/", "-");
	}
	return safe;
}

String OS::get_user_data_dir() const {
	return ".";
}

String OS::get_data_path() const {
	return ".";
}

String OS::get_config_path() const {
	return ".";
}

String OS::get_cache_path() const {
	return ".";
}

String OS::get_system_dir(SystemDir p_dir) const {
	return ".";
}

String OS::get_resource_dir() const {
	return get_project_setting("_resource_path");
}

// Stops at the first match: platform name, fixed tags, the platform's own check, then the optional
// callback, which is asked only about tags that nothing before it claimed.
bool OS::has_feature(const String &p_feature) {
	if (p_feature == get_name()) {
		return true;
	}
	static const char *builtin[] = { "release", "standalone", "64", "x86_64" };
	for (const char *f : builtin) {
		if (p_feature == f) {
			return true;
		}
	}
	if (_check_internal_feature_support(p_feature)) {
		return true;
	}
	if (has_server_feature_callback && has_server_feature_callback(p_feature)) {
		return true;
	}
	// FIXME: the project settings' custom feature set is consulted here once the
	// settings store exists.
	return false;
}

void OS::set_restart_on_exit(bool p_restart, const List<String> &p_restart_arguments) {
	restart_on_exit = p_restart;
	restart_commandline = p_restart_arguments;
}
