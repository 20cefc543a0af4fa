/*
 * Exposes the OS object to scripts by registering thin wrappers with ClassDB. A call fetches the
 * singleton anew, reports and returns a neutral value if there is none, and otherwise forwards to
 * it; the processor count alone needs no OS object. The wrappers add what scripts need on top:
 * negative durations are clamped, structs become dictionaries, and lists are converted to and from
 * pool arrays. State such as the exit code stays in the OS object, so engine code and scripts see
 * the same values.
 */
#include "core/os/os_bind.h"

#include "core/class_db.h"
#include "core/error_macros.h"
#include "core/os/os.h"

#include <thread>

uint64_t _OS::get_ticks_usec() const {
	ERR_FAIL_NULL_V(OS::get_singleton(), 0);
	return OS::get_singleton()->get_ticks_usec();
}

uint64_t _OS::get_ticks_msec() const {
	ERR_FAIL_NULL_V(OS::get_singleton(), 0);
	// The division in OS truncates, so 1999 us reads as 1 ms.
	return OS::get_singleton()->get_ticks_msec();
}

uint64_t _OS::get_unix_time() const {
	ERR_FAIL_NULL_V(OS::get_singleton(), 0);
	return OS::get_singleton()->get_unix_time();
}

uint64_t _OS::get_system_time_msecs() const {
	ERR_FAIL_NULL_V(OS::get_singleton(), 0);
	return OS::get_singleton()->get_system_time_msecs();
}

// The int parameter limits one call to 2147483647 us, a little under 36 minutes; delay_msec covers
// longer waits.
void _OS::delay_usec(int p_usec) const {
	ERR_FAIL_NULL(OS::get_singleton());
	// A negative delay from a script is no delay, not four billion microseconds.
	OS::get_singleton()->delay_usec(p_usec > 0 ? uint32_t(p_usec) : 0);
}

void _OS::delay_msec(int p_msec) const {
	ERR_FAIL_NULL(OS::get_singleton());
	// Split so that long delays do not overflow the microsecond count.
	for (int left = p_msec > 0 ? p_msec : 0; left > 0;) {
		// A full chunk is 1000000 ms, or 1000000000 us, which fits in 32 bits. A delay of 2500000
		// ms sleeps in chunks of 1000000, 1000000 and 500000; zero or less never enters the loop.
		const int chunk = left > 1000000 ? 1000000 : left;
		OS::get_singleton()->delay_usec(uint32_t(chunk) * 1000u);
		left -= chunk;
	}
}

Dictionary _OS::get_date(bool p_utc) const {
	Dictionary date;
	ERR_FAIL_NULL_V(OS::get_singleton(), date);
	const OS::Date d = OS::get_singleton()->get_date(p_utc);
	date["year"] = d.year;
	date["month"] = d.month;
	date["day"] = d.day;
	// The enum goes out as a plain number, with 0 for Sunday and 6 for Saturday.
	date["weekday"] = int(d.weekday);
	date["dst"] = d.dst;
	return date;
}

Dictionary _OS::get_time(bool p_utc) const {
	Dictionary time;
	ERR_FAIL_NULL_V(OS::get_singleton(), time);
	const OS::Time t = OS::get_singleton()->get_time(p_utc);
	time["hour"] = t.hour;
	time["minute"] = t.min;
	time["second"] = t.sec;
	return time;
}

// Merges the time fields into the date dictionary. The two key sets do not overlap, so nothing is
// overwritten and the result has eight entries; without an OS object both helpers report and it
// stays empty.
Dictionary _OS::get_datetime(bool p_utc) const {
	Dictionary datetime = get_date(p_utc);
	const Dictionary time = get_time(p_utc);
	const Array keys = time.keys();
	for (int i = 0; i < keys.size(); i++) {
		datetime[keys[i]] = time[keys[i]];
	}
	return datetime;
}

String _OS::get_name() const {
	ERR_FAIL_NULL_V(OS::get_singleton(), String());
	return OS::get_singleton()->get_name();
}

String _OS::get_locale() const {
	ERR_FAIL_NULL_V(OS::get_singleton(), String());
	return OS::get_singleton()->get_locale();
}

String _OS::get_executable_path() const {
	ERR_FAIL_NULL_V(OS::get_singleton(), String());
	return OS::get_singleton()->get_executable_path();
}

PoolStringArray _OS::get_cmdline_args() const {
	PoolStringArray args;
	ERR_FAIL_NULL_V(OS::get_singleton(), args);
	// The getter returns the list by value, so this local copy has to outlive the loop that walks
	// its elements.
	const List<String> cmdline = OS::get_singleton()->get_cmdline_args();
	for (const List<String>::Element *E = cmdline.front(); E; E = E->next()) {
		args.push_back(E->get());
	}
	return args;
}

int _OS::get_process_id() const {
	ERR_FAIL_NULL_V(OS::get_singleton(), 0);
	return OS::get_singleton()->get_process_id();
}

int _OS::get_processor_count() const {
	// The standard library may answer 0 when the count is unknown; scripts get at least 1, so they
	// can divide by it or size a thread pool with it.
	const unsigned int count = std::thread::hardware_concurrency();
	return count > 0 ? int(count) : 1;
}

String _OS::get_user_data_dir() const {
	ERR_FAIL_NULL_V(OS::get_singleton(), String());
	return OS::get_singleton()->get_user_data_dir();
}

bool _OS::has_feature(const String &p_feature) const {
	ERR_FAIL_NULL_V(OS::get_singleton(), false);
	return OS::get_singleton()->has_feature(p_feature);
}

bool _OS::is_debug_build() const {
	// The same answer the feature tags give, so scripts cannot see two build kinds.
	ERR_FAIL_NULL_V(OS::get_singleton(), false);
	// "debug" is not among the fixed tags in OS::has_feature, so a true answer has to come from
	// the platform name, the platform's check or the server callback.
	return OS::get_singleton()->has_feature("debug");
}

bool _OS::is_stdout_verbose() const {
	ERR_FAIL_NULL_V(OS::get_singleton(), false);
	return OS::get_singleton()->is_stdout_verbose();
}

bool _OS::can_draw() const {
	ERR_FAIL_NULL_V(OS::get_singleton(), false);
	return OS::get_singleton()->can_draw();
}

bool _OS::has_environment(const String &p_var) const {
	ERR_FAIL_NULL_V(OS::get_singleton(), false);
	return OS::get_singleton()->has_environment(p_var);
}

String _OS::get_environment(const String &p_var) const {
	ERR_FAIL_NULL_V(OS::get_singleton(), String());
	return OS::get_singleton()->get_environment(p_var);
}

bool _OS::set_environment(const String &p_var, const String &p_value) const {
	ERR_FAIL_NULL_V(OS::get_singleton(), false);
	return OS::get_singleton()->set_environment(p_var, p_value);
}

// The meaning of the result depends on p_blocking: the exit code of a finished program, or the id
// of one just started. On failure it is -1 and p_output keeps its old contents.
int _OS::execute(const String &p_path, const PoolStringArray &p_arguments, bool p_blocking, Array p_output, bool p_read_stderr) {
	ERR_FAIL_NULL_V(OS::get_singleton(), -1);
	List<String> args;
	for (int i = 0; i < p_arguments.size(); i++) {
		args.push_back(p_arguments[i]);
	}
	OS::ProcessID pid = -2;
	int exit_code = 0;
	String pipe;
	// The pipe is passed only for a blocking run, since a non-blocking call returns before the
	// child's output is complete.
	const Error err = OS::get_singleton()->execute(p_path, args, p_blocking, &pid, p_blocking ? &pipe : nullptr, &exit_code, p_read_stderr);
	if (err != OK) {
		return -1;
	}
	if (!p_blocking) {
		return int(pid);
	}
	// Earlier contents are dropped, so after a successful blocking run the array holds exactly one
	// string, even if the program printed nothing.
	p_output.clear();
	p_output.push_back(pipe);
	return exit_code;
}

// Takes the id that a non-blocking execute returned.
Error _OS::kill(int p_pid) {
	ERR_FAIL_NULL_V(OS::get_singleton(), FAILED);
	return OS::get_singleton()->kill(p_pid);
}

void _OS::set_exit_code(int p_code) {
	ERR_FAIL_NULL(OS::get_singleton());
	OS::get_singleton()->set_exit_code(p_code);
}

int _OS::get_exit_code() const {
	ERR_FAIL_NULL_V(OS::get_singleton(), 0);
	return OS::get_singleton()->get_exit_code();
}

void _OS::set_low_processor_usage_mode(bool p_enabled) {
	ERR_FAIL_NULL(OS::get_singleton());
	OS::get_singleton()->set_low_processor_usage_mode(p_enabled);
}

bool _OS::is_in_low_processor_usage_mode() const {
	ERR_FAIL_NULL_V(OS::get_singleton(), false);
	return OS::get_singleton()->is_in_low_processor_usage_mode();
}

void _OS::set_low_processor_usage_mode_sleep_usec(int p_usec) {
	ERR_FAIL_NULL(OS::get_singleton());
	// OS stores whatever it is given, so the clamp happens here: -5 is stored, and read back, as
	// 0.
	OS::get_singleton()->set_low_processor_usage_mode_sleep_usec(p_usec > 0 ? p_usec : 0);
}

int _OS::get_low_processor_usage_mode_sleep_usec() const {
	ERR_FAIL_NULL_V(OS::get_singleton(), 0);
	return OS::get_singleton()->get_low_processor_usage_mode_sleep_usec();
}

// The names given here are what scripts call, so changing one breaks scripts even if the C++
// method keeps its name. Default values are repeated from the header by hand and must be kept in
// step with it.
void _OS::_bind_methods() {
	ClassDB::bind_method(D_METHOD("get_ticks_usec"), &_OS::get_ticks_usec);
	ClassDB::bind_method(D_METHOD("get_ticks_msec"), &_OS::get_ticks_msec);
	ClassDB::bind_method(D_METHOD("get_unix_time"), &_OS::get_unix_time);
	ClassDB::bind_method(D_METHOD("get_system_time_msecs"), &_OS::get_system_time_msecs);
	ClassDB::bind_method(D_METHOD("delay_usec", "usec"), &_OS::delay_usec);
	ClassDB::bind_method(D_METHOD("delay_msec", "msec"), &_OS::delay_msec);
	ClassDB::bind_method(D_METHOD("get_date", "utc"), &_OS::get_date, DEFVAL(false));
	ClassDB::bind_method(D_METHOD("get_time", "utc"), &_OS::get_time, DEFVAL(false));
	ClassDB::bind_method(D_METHOD("get_datetime", "utc"), &_OS::get_datetime, DEFVAL(false));
	ClassDB::bind_method(D_METHOD("get_name"), &_OS::get_name);
	ClassDB::bind_method(D_METHOD("get_locale"), &_OS::get_locale);
	ClassDB::bind_method(D_METHOD("get_executable_path"), &_OS::get_executable_path);
	ClassDB::bind_method(D_METHOD("get_cmdline_args"), &_OS::get_cmdline_args);
	ClassDB::bind_method(D_METHOD("get_process_id"), &_OS::get_process_id);
	ClassDB::bind_method(D_METHOD("get_processor_count"), &_OS::get_processor_count);
	ClassDB::bind_method(D_METHOD("get_user_data_dir"), &_OS::get_user_data_dir);
	ClassDB::bind_method(D_METHOD("has_feature", "tag_name"), &_OS::has_feature);
	ClassDB::bind_method(D_METHOD("is_debug_build"), &_OS::is_debug_build);
	ClassDB::bind_method(D_METHOD("is_stdout_verbose"), &_OS::is_stdout_verbose);
	ClassDB::bind_method(D_METHOD("can_draw"), &_OS::can_draw);
	ClassDB::bind_method(D_METHOD("has_environment", "environment"), &_OS::has_environment);
	ClassDB::bind_method(D_METHOD("get_environment", "environment"), &_OS::get_environment);
	ClassDB::bind_method(D_METHOD("set_environment", "environment", "value"), &_OS::set_environment);
	// The three defaults belong to the last three arguments, so path and arguments stay mandatory.
	ClassDB::bind_method(D_METHOD("execute", "path", "arguments", "blocking", "output", "read_stderr"), &_OS::execute, DEFVAL(true), DEFVAL(Array()), DEFVAL(false));
	ClassDB::bind_method(D_METHOD("kill", "pid"), &_OS::kill);
	ClassDB::bind_method(D_METHOD("set_exit_code", "code"), &_OS::set_exit_code);
	ClassDB::bind_method(D_METHOD("get_exit_code"), &_OS::get_exit_code);
	ClassDB::bind_method(D_METHOD("set_low_processor_usage_mode", "enable"), &_OS::set_low_processor_usage_mode);
	ClassDB::bind_method(D_METHOD("is_in_low_processor_usage_mode"), &_OS::is_in_low_processor_usage_mode);
	ClassDB::bind_method(D_METHOD("set_low_processor_usage_mode_sleep_usec", "usec"), &_OS::set_low_processor_usage_mode_sleep_usec);
	ClassDB::bind_method(D_METHOD("get_low_processor_usage_mode_sleep_usec"), &_OS::get_low_processor_usage_mode_sleep_usec);

	// Properties refer to their setter and getter by bound name, so these lines follow the
	// bindings above and must change with them.
	ADD_PROPERTY(PropertyInfo(Variant::INT, "exit_code"), "set_exit_code", "get_exit_code");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "low_processor_usage_mode"), "set_low_processor_usage_mode", "is_in_low_processor_usage_mode");
	ADD_PROPERTY(PropertyInfo(Variant::INT, "low_processor_usage_mode_sleep_usec"), "set_low_processor_usage_mode_sleep_usec", "get_low_processor_usage_mode_sleep_usec");
}
