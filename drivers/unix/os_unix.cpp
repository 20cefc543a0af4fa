/*
 * Supplies the engine's clock, processes, environment, dynamic libraries and user folders through
 * POSIX calls. The constructor installs the logger; initialize_core() then registers the file,
 * folder, socket and IP back ends and stores the clock's starting point, which get_ticks_usec()
 * subtracts. Both ways of running a program, with and without captured output, share one exec
 * helper and one decoder for the exit status. Library loading falls back on the executable's own
 * location when the given path does not exist.
 */
#include "drivers/unix/os_unix.h"

#include "drivers/unix/dir_access_unix.h"
#include "drivers/unix/file_access_unix.h"
#include "drivers/unix/ip_unix.h"
#include "drivers/unix/net_socket_posix.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "core/error_macros.h"
#include "core/os/memory.h"

void UnixTerminalLogger::log_error(const char *p_function, const char *p_file, int p_line, const char *p_code, const char *p_rationale, ErrorType p_type) {
	if (!should_log(true)) {
		return;
	}
	// A null or empty rationale falls back to the text of the failed code, so the report still has
	// a message.
	const char *err_details = (p_rationale && p_rationale[0]) ? p_rationale : p_code;

	// ESC[1;<c>m bold colour, ESC[0;<c>m plain colour, ESC[0m reset, ESC[1m bold.
	const char *label = "ERROR";
	int colour = 31;
	switch (p_type) {
		case ERR_WARNING:
			label = "WARNING";
			colour = 33;
			break;
		case ERR_SCRIPT:
			label = "SCRIPT ERROR";
			colour = 35;
			break;
		case ERR_SHADER:
			label = "SHADER ERROR";
			colour = 36;
			break;
		case ERR_ERROR:
		default:
			break;
	}
	// \E is a compiler extension for the escape byte. A warning prints its label and function in
	// bold yellow, then the message in bold without colour. Bold is still on at the end of this
	// line; the leading 0 in the next line's sequence clears it.
	logf_error("\E[1;%dm%s: %s: \E[0m\E[1m%s\n", colour, label, p_function, err_details);
	logf_error("\E[0;%dm   At: %s:%i.\E[0m\n", colour, p_file, p_line);
}

OS_Unix::OS_Unix() {
	_set_logger(memnew(CompositeLogger({ memnew(UnixTerminalLogger) })));
}

void OS_Unix::initialize_core() {
	// FIXME: the thread, mutex, semaphore and read-write-lock factories go first, as
	// that layer lands.
	FileAccess::make_default<FileAccessUnix>(FileAccess::ACCESS_RESOURCES);
	FileAccess::make_default<FileAccessUnix>(FileAccess::ACCESS_USERDATA);
	FileAccess::make_default<FileAccessUnix>(FileAccess::ACCESS_FILESYSTEM);
	DirAccess::make_default<DirAccessUnix>(DirAccess::ACCESS_RESOURCES);
	DirAccess::make_default<DirAccessUnix>(DirAccess::ACCESS_USERDATA);
	DirAccess::make_default<DirAccessUnix>(DirAccess::ACCESS_FILESYSTEM);
	NetSocketPosix::make_default();
	IP_Unix::make_default();
	struct timespec tv_now = { 0, 0 };
	// Must read the same clock as get_ticks_usec(), or the subtraction there means nothing. This
	// clock does not jump when the wall time is changed. If the read fails, ticks_start stays 0.
	ERR_FAIL_COND(clock_gettime(CLOCK_MONOTONIC_RAW, &tv_now) != 0);
	// Seconds are widened to 64 bits before multiplying. For example, 5 s and 250000999 ns give
	// 5250000 microseconds, the odd nanoseconds being dropped.
	ticks_start = (uint64_t)tv_now.tv_sec * 1000000 + (uint64_t)tv_now.tv_nsec / 1000;
}

void OS_Unix::finalize_core() {
	NetSocketPosix::cleanup();
}

void OS_Unix::alert(const String &p_alert, const String &p_title) {
	fprintf(stderr, "ERROR: %s\n", p_alert.utf8().get_data());
}

uint64_t OS_Unix::get_ticks_usec() const {
	struct timespec tv_now = { 0, 0 };
	ERR_FAIL_COND_V(clock_gettime(CLOCK_MONOTONIC_RAW, &tv_now) != 0, 0);
	uint64_t longtime = (uint64_t)tv_now.tv_sec * 1000000 + (uint64_t)tv_now.tv_nsec / 1000;
	return longtime - ticks_start;
}

void OS_Unix::delay_usec(uint32_t p_usec) const {
	// Split in two because nanosleep rejects a nanosecond part of a full second or more: 2500000
	// becomes 2 s and 500000000 ns.
	struct timespec rem = { (time_t)(p_usec / 1000000), (long)(p_usec % 1000000) * 1000 };
	// A signal cuts nanosleep short; sleep the rest.
	while (nanosleep(&rem, &rem) == -1 && errno == EINTR) {
	}
}

// The _r calls fill a local struct instead of the static one shared by gmtime and localtime, so
// threads cannot overwrite each other's result.
static struct tm broken_down_now(bool p_utc) {
	time_t t = ::time(nullptr);
	struct tm lt;
	if (p_utc) {
		gmtime_r(&t, &lt);
	} else {
		localtime_r(&t, &lt);
	}
	return lt;
}

OS::Date OS_Unix::get_date(bool p_utc) const {
	const struct tm lt = broken_down_now(p_utc);
	Date ret;
	// tm_year counts from 1900 and tm_mon from 0: 100 and 11 become year 2000, month 12.
	ret.year = 1900 + lt.tm_year;
	ret.month = lt.tm_mon + 1;
	ret.day = lt.tm_mday;
	// The cast relies on Weekday counting from Sunday as 0, as tm_wday does.
	ret.weekday = (Weekday)lt.tm_wday;
	// tm_isdst is negative when the state is unknown, which reads as false here.
	ret.dst = lt.tm_isdst > 0;
	return ret;
}

OS::Time OS_Unix::get_time(bool p_utc) const {
	const struct tm lt = broken_down_now(p_utc);
	Time ret;
	ret.hour = lt.tm_hour;
	ret.min = lt.tm_min;
	ret.sec = lt.tm_sec;
	return ret;
}

bool OS_Unix::has_environment(const String &p_var) const {
	return getenv(p_var.utf8().get_data()) != nullptr;
}

String OS_Unix::get_environment(const String &p_var) const {
	const char *value = getenv(p_var.utf8().get_data());
	// Unset and set-but-empty variables both come back empty; has_environment() tells them apart.
	return value ? String::utf8(value) : String();
}

bool OS_Unix::set_environment(const String &p_var, const String &p_value) const {
	return setenv(p_var.utf8().get_data(), p_value.utf8().get_data(), 1) == 0;
}

String OS_Unix::get_executable_path() const {
	// The link target may be any length: grow the buffer until it fits, since the
	// pack search beside the executable needs the whole path.
	std::vector<char> buf(256);
	ssize_t len;
	// readlink cuts a long target without an error, so a completely filled buffer counts as too
	// small: 256 bytes returned for 256 leads to a retry with 512. The size is cast to signed so
	// that a failure's -1 ends the loop instead of comparing as a huge number.
	while ((len = readlink("/proc/self/exe", buf.data(), buf.size())) >= (ssize_t)buf.size()) {
		buf.resize(buf.size() * 2);
	}
	String path;
	// readlink writes no terminator, hence the explicit length. On failure the path stays empty
	// and the argv[0] fallback below applies.
	if (len > 0) {
		path.parse_utf8(buf.data(), (int)len);
	}
	if (path.empty()) {
		WARN_PRINT("Couldn't get executable path from /proc/self/exe, using argv[0]");
		return OS::get_executable_path();
	}
	return path;
}

Error OS_Unix::set_cwd(const String &p_cwd) {
	if (chdir(p_cwd.utf8().get_data()) != 0) {
		return ERR_CANT_OPEN;
	}
	return OK;
}

int OS_Unix::get_process_id() const {
	return getpid();
}

Error OS_Unix::kill(const ProcessID &p_pid) {
	// 0 and negative ids name process groups (-1 every process this user owns): never
	// a child of ours.
	if (p_pid <= 0 || ::kill((pid_t)p_pid, SIGKILL) != 0) {
		return ERR_INVALID_PARAMETER;
	}
	int st;
	// Reaps the killed child so that it does not linger as a zombie. Its exit status is discarded.
	waitpid((pid_t)p_pid, &st, 0);
	return OK;
}

// The child's exit status, or 128 + the signal that killed it (the shells' rule), so
// that a child's exit 1 reads as 1 and never as a raw wait status.
static int exit_code_from_wait_status(int p_status) {
	if (WIFEXITED(p_status)) {
		return WEXITSTATUS(p_status);
	}
	if (WIFSIGNALED(p_status)) {
		// SIGKILL is 9, so a child ended by kill() would read as 137.
		return 128 + WTERMSIG(p_status);
	}
	return p_status;
}

// Runs in the forked child; never returns.
[[noreturn]] static void exec_child(const std::vector<CharString> &p_argv) {
	std::vector<char *> argv;
	for (const CharString &arg : p_argv) {
		argv.push_back(const_cast<char *>(arg.get_data()));
	}
	argv.push_back(nullptr);
	// Returns only on failure; on success the new program replaces this process.
	execvp(argv[0], argv.data());
	fprintf(stderr, "**ERROR** OS_Unix::execute - Could not create child process while executing: %s\n", argv[0]);
	// _exit rather than exit: buffered output copied from the parent by fork would otherwise be
	// flushed a second time, and the parent's exit handlers would run in the child.
	_exit(127);
}

Error OS_Unix::execute(const String &p_path, const List<String> &p_arguments, bool p_blocking, ProcessID *r_child_id, String *r_pipe, int *r_exitcode, bool read_stderr) {
	// Everything the child needs is converted before forking: between fork and exec
	// only async-signal-safe calls are allowed.
	std::vector<CharString> argv;
	argv.push_back(p_path.utf8());
	for (const List<String>::Element *E = p_arguments.front(); E; E = E->next()) {
		argv.push_back(E->get().utf8());
	}

	// Without p_blocking, r_pipe is left untouched and the plain path below runs.
	if (p_blocking && r_pipe) {
		int fds[2];
		const bool piped = pipe(fds) == 0;
		// A failed pipe is treated like a failed fork: pid is -1, f stays null, and the one check
		// below reports both.
		pid_t pid = piped ? fork() : -1;
		FILE *f = nullptr;
		if (pid == 0) {
			close(fds[0]);
			dup2(fds[1], STDOUT_FILENO);
			if (read_stderr) {
				dup2(fds[1], STDERR_FILENO);
			} else {
				int devnull = open("/dev/null", O_WRONLY);
				if (devnull >= 0) {
					dup2(devnull, STDERR_FILENO);
				}
			}
			close(fds[1]);
			exec_child(argv);
		}
		if (pid > 0) {
			// The parent must drop its copy of the write end, or the read loop would never see end
			// of file, even after the child exits.
			close(fds[1]);
			f = fdopen(fds[0], "r");
		} else if (piped) {
			close(fds[0]);
			close(fds[1]);
		}
		ERR_FAIL_COND_V(!f, ERR_CANT_OPEN);

		std::vector<char> buf(65535);
		// Output is drained before waiting. In the other order, a child that fills the pipe would
		// block on its write while the parent blocks in waitpid. Text is appended, so what r_pipe
		// already held is kept.
		while (fgets(buf.data(), (int)buf.size(), f)) {
			(*r_pipe) += String::utf8(buf.data());
		}
		// Also closes fds[0], which the stream took over.
		fclose(f);

		int status = 0;
		waitpid(pid, &status, 0);
		if (r_exitcode) {
			*r_exitcode = exit_code_from_wait_status(status);
		}
		return OK;
	}

	pid_t pid = fork();
	ERR_FAIL_COND_V(pid < 0, ERR_CANT_FORK);

	if (pid == 0) {
		if (!p_blocking) {
			// A detached child survives its parent's terminal.
			setsid();
		}
		exec_child(argv);
	}

	// Only the blocking form sets r_exitcode, and only the non-blocking form sets r_child_id.
	if (p_blocking) {
		int status = 0;
		waitpid(pid, &status, 0);
		if (r_exitcode) {
			*r_exitcode = exit_code_from_wait_status(status);
		}
	} else if (r_child_id) {
		*r_child_id = pid;
	}
	return OK;
}

String OS_Unix::get_locale() const {
	if (!has_environment("LANG")) {
		return "en";
	}
	String locale = get_environment("LANG");
	// Drops the encoding: "en_US.UTF-8" becomes "en_US". A value without a dot is returned whole.
	int tp = locale.find(".");
	if (tp != -1) {
		locale = locale.substr(0, tp);
	}
	return locale;
}

Error OS_Unix::open_dynamic_library(const String p_path, void *&p_library_handle, bool p_also_set_library_path) {
	String path = p_path;
	struct stat st;
	auto exists = [&st](const String &p) { return stat(p.utf8().get_data(), &st) == 0; };

	// dlopen looks up a name without a slash in the system's library folders, so a file found
	// relative to the working directory needs the "./" prefix.
	if (exists(path) && !path.is_abs_path()) {
		path = "./" + path;
	}
	if (!exists(path)) {
		// Beside the executable, then in the lib folder next to its folder.
		String exe_dir = get_executable_path().get_base_dir();
		// Only the file name is kept from here on. For a program in /opt/app/bin, "x/libfoo.so" is
		// tried as /opt/app/bin/libfoo.so, then as /opt/app/bin/../lib/libfoo.so.
		path = exe_dir.plus_file(p_path.get_file());
		if (!exists(path)) {
			path = exe_dir.plus_file("../lib").plus_file(p_path.get_file());
		}
	}

	// RTLD_NOW resolves undefined functions at load time, so a missing one fails here and not at
	// its first call.
	p_library_handle = dlopen(path.utf8().get_data(), RTLD_NOW);
	ERR_FAIL_COND_V_MSG(!p_library_handle, ERR_CANT_OPEN, "Can't open dynamic library: " + p_path + ". Error: " + String(dlerror()) + ".");
	return OK;
}

Error OS_Unix::close_dynamic_library(void *p_library_handle) {
	if (dlclose(p_library_handle)) {
		return FAILED;
	}
	return OK;
}

Error OS_Unix::get_dynamic_library_symbol_handle(void *p_library_handle, const String p_name, void *&p_symbol_handle, bool p_optional) {
	dlerror(); // clear any stale error
	p_symbol_handle = dlsym(p_library_handle, p_name.utf8().get_data());
	// A symbol's value may itself be null, so dlerror() decides success, not the handle.
	const char *error = dlerror();
	if (error != nullptr) {
		// p_optional only silences the report; the caller gets the same error code.
		if (!p_optional) {
			ERR_FAIL_V_MSG(ERR_CANT_RESOLVE, "Can't resolve symbol " + p_name + ". Error: " + String(error) + ".");
		}
		return ERR_CANT_RESOLVE;
	}
	return OK;
}

String OS_Unix::compute_user_data_dir(const String &p_app_name, bool p_use_custom_dir, const String &p_custom_dir_name) const {
	String appname = get_safe_dir_name(p_app_name);
	if (appname.empty()) {
		// An unnamed project keeps its user data in its own folder.
		return get_resource_dir();
	}
	if (p_use_custom_dir) {
		String custom_dir = get_safe_dir_name(p_custom_dir_name, true);
		// An empty custom name falls back to the application name, placed directly under the data
		// path, without the "orvane/app_userdata" folders used below.
		if (custom_dir.empty()) {
			custom_dir = appname;
		}
		return get_data_path().plus_file(custom_dir);
	}
	return get_data_path().plus_file("orvane").plus_file("app_userdata").plus_file(appname);
}

String OS_Unix::get_user_data_dir() const {
	const String use_custom = get_project_setting("application/config/use_custom_user_dir", "false");
	// The setting is compared as text: anything but exactly "true" leaves the custom folder off.
	return compute_user_data_dir(get_project_setting("application/config/name"), use_custom == "true",
		get_project_setting("application/config/custom_user_dir_name"));
}
