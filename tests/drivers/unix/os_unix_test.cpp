/*
 * Runs the Unix OS layer against the live system: child processes, signals, environment variables,
 * shared libraries, clocks and file paths, then checks the terminal logger's coloured text. A
 * small concrete subclass makes the abstract layer usable, and the fixture builds a new one for
 * each test. Several tests change state that belongs to the whole process, such as LANG, the
 * ORVANE_ variables and the error-printing flag, and put it back before they end. The tests need
 * sh, printf, sleep, cp and rm on the path and a writable /tmp.
 */
#include "drivers/unix/os_unix.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/error_macros.h"
#include "core/os/main_loop.h"

namespace {

// The POSIX layer with the headless platform's remaining duties stubbed out.
class TestOS : public OS_Unix {
public:
	// Fixed roots, so the folder rules can be checked against literal paths: data_path is the
	// parent of user data, resource_dir the fallback for a project without a name.
	String data_path = "/data";
	String resource_dir = "/project";

	Error initialize(const VideoMode &, int, int) override { return OK; }
	void set_main_loop(MainLoop *) override {}
	void delete_main_loop() override {}
	void finalize() override {}
	MainLoop *get_main_loop() const override { return nullptr; }
	bool can_draw() const override { return false; }
	int get_video_driver_count() const override { return 0; }
	const char *get_video_driver_name(int) const override { return ""; }
	int get_audio_driver_count() const override { return 0; }
	const char *get_audio_driver_name(int) const override { return ""; }
	String get_data_path() const override { return data_path; }
	String get_resource_dir() const override { return resource_dir; }

	// initialize() is a stub here, so the core set-up runs in the constructor and the object is
	// ready before a test body starts.
	TestOS() { initialize_core(); }
};

// Collects error texts for as long as it lives. The handler list keeps the address of the handler
// member, and userdata points back at this object, so it must stay where it was built and must not
// be copied.
struct Captured {
	std::vector<std::string> errors;
	ErrorHandlerList handler;
	Captured() {
		// A lambda converts to a plain function pointer only if it captures nothing, so the
		// instance comes in through p_userdata.
		handler.errfunc = [](void *p_userdata, const char *, const char *, int, const char *p_error, const char *, ErrorHandlerType) {
			static_cast<Captured *>(p_userdata)->errors.push_back(p_error);
		};
		handler.userdata = this;
		add_error_handler(&handler);
	}
	~Captured() { remove_error_handler(&handler); }
};

// Returns an owned copy, because the buffer behind get_data() belongs to a temporary that dies at
// the end of the statement.
std::string utf8(const String &p_text) {
	return p_text.utf8().get_data();
}

List<String> args(std::initializer_list<const char *> p_list) {
	List<String> out;
	for (const char *a : p_list) {
		out.push_back(String::utf8(a));
	}
	return out;
}

class OSUnix : public ::testing::Test {
protected:
	TestOS os;
};

struct ExecuteCase {
	// Becomes part of the test's name, so it must be unique and made of letters, digits and
	// underscores.
	const char *name;
	std::vector<const char *> command; // program, then arguments
	bool read_output;
	// Adds the child's standard error to the same output string.
	bool read_stderr;
	int exit_code;
	const char *output; // expected output when read
};

// Without this, GoogleTest prints an unknown struct as raw bytes. It is found through the
// argument's type, so it must stay in the same namespace.
void PrintTo(const ExecuteCase &p_case, std::ostream *r_os) {
	*r_os << p_case.name;
}

class Execute : public OSUnix, public ::testing::WithParamInterface<ExecuteCase> {};

TEST_P(Execute, ReportsTheChildsExitStatusAndOutput) {
	const ExecuteCase &c = GetParam();
	List<String> arguments;
	for (size_t i = 1; i < c.command.size(); i++) {
		arguments.push_back(String::utf8(c.command[i]));
	}
	String output;
	// No case expects -1, so a call that never stores an exit code fails the comparison.
	int exit_code = -1;
	// true waits for the child. A null output pointer asks for no capture, so the cases cover both
	// ways of running a blocking child.
	Error err = os.execute(String::utf8(c.command[0]), arguments, true, nullptr, c.read_output ? &output : nullptr, &exit_code, c.read_stderr);
	// The call succeeds even when the program is missing or killed; such failures appear only in
	// the exit code.
	EXPECT_EQ(err, OK);
	EXPECT_EQ(exit_code, c.exit_code);
	if (c.read_output) {
		EXPECT_EQ(utf8(output), c.output);
	}
}

// A wait status holds the exit code in its second byte, so exit 1 is stored as 1 << 8 = 256 and
// has to be shifted back. Signal 9 gives 128 + 9 = 137. printf reuses its format for each
// argument, so three arguments to "%s|" produce three bars, which shows that none was split or
// expanded. The final lambda names each test after its case.
INSTANTIATE_TEST_SUITE_P(OSUnix, Execute,
	::testing::Values(
		// Exit 1 reads as 1, not as the raw wait status 256.
		ExecuteCase{ "exit_one_with_output", { "sh", "-c", "exit 1" }, true, false, 1, "" },
		ExecuteCase{ "exit_three", { "sh", "-c", "exit 3" }, false, false, 3, "" },
		// Killed by a signal: 128 + the signal number.
		ExecuteCase{ "killed_by_signal", { "sh", "-c", "kill -9 $$" }, true, false, 128 + 9, "" },
		ExecuteCase{ "stdout_only", { "sh", "-c", "echo out; echo err >&2" }, true, false, 0, "out\n" },
		ExecuteCase{ "stdout_and_stderr", { "sh", "-c", "echo out; echo err >&2" }, true, true, 0, "out\nerr\n" },
		// No shell: spaces and metacharacters reach the program verbatim.
		ExecuteCase{ "arguments_verbatim", { "printf", "%s|", "a b", "$HOME;echo x", "'q'" }, true, false, 0, "a b|$HOME;echo x|'q'|" },
		ExecuteCase{ "utf8_arguments", { "printf", "%s", "h\xc3\xa9llo \xe2\x82\xac" }, true, false, 0, "h\xc3\xa9llo \xe2\x82\xac" },
		// A program that cannot be run exits with 127 after saying why.
		ExecuteCase{ "missing_program", { "/nonexistent/orvane-program" }, true, true, 127, "**ERROR** OS_Unix::execute - Could not create child process while executing: /nonexistent/orvane-program\n" },
		ExecuteCase{ "missing_program_no_output", { "/nonexistent/orvane-program" }, false, false, 127, "" }),
	[](const ::testing::TestParamInfo<ExecuteCase> &p_info) { return std::string(p_info.param.name); });

TEST_F(OSUnix, DetachedChildCanBeKilled) {
	OS::ProcessID pid = 0;
	// false returns without waiting, so the child's id is needed to reach it later. Thirty seconds
	// keeps it alive well past the kill.
	ASSERT_EQ(os.execute("sleep", args({ "30" }), false, &pid), OK);
	ASSERT_GT(pid, 0);
	// Signal 0 in the next check only asks whether the process exists. A killed child that nobody
	// has waited for still exists as a zombie, so the check passes only if kill() also waited for
	// it.
	EXPECT_EQ(os.kill(pid), OK);
	// Reaped by kill: the process is gone.
	EXPECT_NE(::kill((pid_t)pid, 0), 0);
}

TEST_F(OSUnix, KillRefusesProcessGroupsAndMissingProcesses) {
	// 0 and negative ids would signal whole process groups (-1: every process).
	EXPECT_EQ(os.kill(0), ERR_INVALID_PARAMETER);
	EXPECT_EQ(os.kill(-1), ERR_INVALID_PARAMETER);
	// Larger than any process id Linux hands out, so the system's own refusal is what must come
	// back as ERR_INVALID_PARAMETER.
	EXPECT_EQ(os.kill(999999999), ERR_INVALID_PARAMETER);
}

TEST_F(OSUnix, LocaleFromLang) {
	struct Case {
		const char *lang; // null: unset
		const char *locale;
	};
	// Everything from the first dot on is cut, so "pt_BR.ISO-8859-1@euro" leaves "pt_BR"; a value
	// without a dot is kept whole, and an unset variable falls back to "en".
	const Case cases[] = {
		{ nullptr, "en" },
		{ "de_DE.UTF-8", "de_DE" },
		{ "fr", "fr" },
		{ "pt_BR.ISO-8859-1@euro", "pt_BR" },
	};
	const char *saved = getenv("LANG");
	// Copied now, because setenv() and unsetenv() may invalidate the pointer from getenv().
	// Afterwards that pointer only tells whether the variable was set.
	std::string saved_value = saved ? saved : "";
	for (const Case &c : cases) {
		if (c.lang) {
			setenv("LANG", c.lang, 1);
		} else {
			unsetenv("LANG");
		}
		EXPECT_EQ(utf8(os.get_locale()), c.locale) << (c.lang ? c.lang : "(unset)");
	}
	// Unset and empty are different states, so each is restored as it was.
	if (saved) {
		setenv("LANG", saved_value.c_str(), 1);
	} else {
		unsetenv("LANG");
	}
}

TEST_F(OSUnix, EnvironmentRoundTripsUtf8) {
	const String value = String::utf8("caf\xc3\xa9 \xe2\x82\xac");
	EXPECT_FALSE(os.has_environment("ORVANE_TEST_VARIABLE"));
	// A missing variable reads as an empty string; only has_environment() tells it from one that
	// is set but empty.
	EXPECT_EQ(utf8(os.get_environment("ORVANE_TEST_VARIABLE")), "");
	EXPECT_TRUE(os.set_environment("ORVANE_TEST_VARIABLE", value));
	EXPECT_TRUE(os.has_environment("ORVANE_TEST_VARIABLE"));
	EXPECT_TRUE(os.get_environment("ORVANE_TEST_VARIABLE") == value);
	unsetenv("ORVANE_TEST_VARIABLE");
}

TEST_F(OSUnix, UserDataFolderRules) {
	struct Case {
		const char *app_name;
		bool use_custom;
		const char *custom;
		const char *expected;
	};
	// Names are trimmed, then characters unfit for a file name each become a dash: in the third
	// case the slash and backslash give a-b-c, and the five characters after c give five more. A
	// custom folder keeps its slashes, but each ".." turns into a dash, so "../../etc" stays below
	// /data. An empty custom folder falls back to the project name. The last name is only spaces,
	// which trims to nothing and overrides even a custom folder.
	const Case cases[] = {
		{ "My Game", false, "", "/data/orvane/app_userdata/My Game" },
		{ "Probe: test?", false, "", "/data/orvane/app_userdata/Probe- test-" },
		{ " a/b\\c*<>|\" ", false, "", "/data/orvane/app_userdata/a-b-c-----" },
		{ "My Game", true, "", "/data/My Game" },
		{ "My Game", true, "studio/game", "/data/studio/game" },
		{ "My Game", true, "../../etc", "/data/-/-/etc" },
		// An unnamed project keeps its data in its own folder.
		{ "", false, "", "/project" },
		{ "  ", true, "custom", "/project" },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(utf8(os.compute_user_data_dir(String::utf8(c.app_name), c.use_custom, String::utf8(c.custom))), c.expected) << c.app_name;
	}
}

TEST_F(OSUnix, DynamicLibraries) {
	// The C library this process already loaded, by its absolute path.
	std::string libc_path;
	// Visits the loaded libraries; the non-zero return stops the walk at the first match. The path
	// travels through p_data because the callback cannot capture.
	dl_iterate_phdr([](struct dl_phdr_info *p_info, size_t, void *p_data) {
		std::string name = p_info->dlpi_name ? p_info->dlpi_name : "";
		if (name.find("/libc.so") != std::string::npos) {
			*static_cast<std::string *>(p_data) = name;
			return 1;
		}
		return 0;
	},
		&libc_path);
	ASSERT_FALSE(libc_path.empty());
	const String libdl = String::utf8(libc_path.c_str());

	void *handle = nullptr;
	// Opening a library that is already loaded adds a reference, so closing the handle later does
	// not unload the C library from the running test.
	ASSERT_EQ(os.open_dynamic_library(libdl, handle), OK) << utf8(libdl);
	void *symbol = nullptr;
	EXPECT_EQ(os.get_dynamic_library_symbol_handle(handle, "dlsym", symbol), OK);
	EXPECT_NE(symbol, nullptr);

	Captured captured;
	// Mutes the printed output only; registered handlers still receive the errors, which the count
	// of two below relies on.
	_print_error_enabled = false;
	// The last argument marks the symbol as optional: the result is the same error code, but
	// nothing is logged. The call without it logs.
	EXPECT_EQ(os.get_dynamic_library_symbol_handle(handle, "orvane_no_such_symbol", symbol, true), ERR_CANT_RESOLVE);
	EXPECT_TRUE(captured.errors.empty());
	EXPECT_EQ(os.get_dynamic_library_symbol_handle(handle, "orvane_no_such_symbol", symbol), ERR_CANT_RESOLVE);
	EXPECT_EQ(os.close_dynamic_library(handle), OK);

	void *missing = nullptr;
	EXPECT_EQ(os.open_dynamic_library("/nonexistent/libnothing.so", missing), ERR_CANT_OPEN);
	// Restored before the ASSERT, which would leave the function on failure and keep later tests
	// silent.
	_print_error_enabled = true;
	ASSERT_EQ(captured.errors.size(), 2u);
	EXPECT_EQ(captured.errors[0], "Method/Function Failed, returning: ERR_CANT_RESOLVE");
	EXPECT_EQ(captured.errors[1], "Condition ' !p_library_handle ' is true. returned: ERR_CANT_OPEN");
}

TEST_F(OSUnix, ClockIsMonotonicAndDelaySleepsAtLeastTheRequest) {
	uint64_t before = os.get_ticks_usec();
	os.delay_usec(2000);
	uint64_t after = os.get_ticks_usec();
	// Only the lower bound is checked, since a busy system may sleep longer than asked.
	EXPECT_GE(after - before, 2000u);
	EXPECT_EQ(os.get_ticks_msec(), os.get_ticks_usec() / 1000);
}

TEST_F(OSUnix, DateAndTimeAreInRange) {
	OS::Date d = os.get_date(true);
	OS::Time t = os.get_time(true);
	EXPECT_GE(d.year, 2020);
	EXPECT_GE(d.month, 1);
	EXPECT_LE(d.month, 12);
	EXPECT_GE(d.day, 1);
	EXPECT_LE(d.day, 31);
	EXPECT_LE(t.hour, 23);
	// 60 leaves room for a leap second.
	EXPECT_LE(t.sec, 60);
	// The two clocks are read one after the other and cut to whole seconds, so they may differ by
	// a second without being wrong.
	EXPECT_NEAR((double)os.get_unix_time(), (double)(os.get_system_time_msecs() / 1000), 2.0);
}

// The executable path is read whole: run a copy of this test binary from a folder
// whose path is far longer than 256 bytes and let it print what it sees.
TEST_F(OSUnix, ExecutablePathIsReadWhole) {
	// The branch taken by the copy started below. It prints and returns, which also keeps the copy
	// from starting another copy.
	if (getenv("ORVANE_PRINT_EXECUTABLE_PATH")) {
		printf("%s", utf8(os.get_executable_path()).c_str());
		return;
	}
	// mkdtemp() writes the chosen name into this array, so it must be writable, and it later
	// serves as the root to delete.
	char tmpl[] = "/tmp/orvane-exe-XXXXXX";
	std::string dir = mkdtemp(tmpl);
	for (int i = 0; i < 6; i++) {
		// Each round adds 58 bytes: 22 for the root plus 6 * 58 makes 370. Parents are created one
		// level at a time, because mkdir() does not make missing ones.
		dir += "/a-rather-long-folder-name-to-push-the-path-past-256-bytes";
		mkdir(dir.c_str(), 0755);
	}
	ASSERT_GT(dir.size(), 300u);
	const std::string copy = dir + "/os_unix_tests";
	const std::string self = utf8(os.get_executable_path());
	ASSERT_EQ(std::system(("cp '" + self + "' '" + copy + "'").c_str()), 0);

	os.set_environment("ORVANE_PRINT_EXECUTABLE_PATH", "1");
	String output;
	int exit_code = -1;
	os.execute(String::utf8(copy.c_str()), args({ "--gtest_filter=OSUnix.ExecutablePathIsReadWhole" }), true, nullptr, &output, &exit_code);
	// Cleared so that a repeated run in this same process does not take the printing branch.
	unsetenv("ORVANE_PRINT_EXECUTABLE_PATH");
	std::system(("rm -rf '" + std::string(tmpl) + "'").c_str());

	EXPECT_EQ(exit_code, 0);
	// Searches instead of comparing, because the copy's own test report lands in the same output.
	EXPECT_NE(utf8(output).find(copy), std::string::npos) << utf8(output);
}

} // namespace

// The colour codes of the terminal logger, captured before they reach the stream.
namespace {

// Replaces only the final write, so log_error() still does the real formatting. Pieces are
// appended, so the result is the same however many calls make up a message.
class CapturingTerminalLogger : public UnixTerminalLogger {
public:
	std::string errors;
	void logv(const char *p_format, va_list p_list, bool p_err) override {
		// Longer pieces would be cut at 1023 characters; the messages here are far shorter.
		char buf[1024];
		vsnprintf(buf, sizeof(buf), p_format, p_list);
		errors += buf;
	}
};

TEST(UnixTerminalLogger, ColoursByType) {
	struct Case {
		Logger::ErrorType type;
		const char *expected;
	};
	// The colour digit names the type: 31 red, 33 yellow, 35 magenta, 36 cyan. It appears twice,
	// bold (1;) in the heading and normal (0;) in the location line. The word "code" is absent
	// because an explanation, when given, takes its place.
	const Case cases[] = {
		{ Logger::ERR_ERROR, "\x1b[1;31mERROR: f: \x1b[0m\x1b[1mwhy\n\x1b[0;31m   At: core/a.cpp:7.\x1b[0m\n" },
		{ Logger::ERR_WARNING, "\x1b[1;33mWARNING: f: \x1b[0m\x1b[1mwhy\n\x1b[0;33m   At: core/a.cpp:7.\x1b[0m\n" },
		{ Logger::ERR_SCRIPT, "\x1b[1;35mSCRIPT ERROR: f: \x1b[0m\x1b[1mwhy\n\x1b[0;35m   At: core/a.cpp:7.\x1b[0m\n" },
		{ Logger::ERR_SHADER, "\x1b[1;36mSHADER ERROR: f: \x1b[0m\x1b[1mwhy\n\x1b[0;36m   At: core/a.cpp:7.\x1b[0m\n" },
	};
	for (const Case &c : cases) {
		// A new logger for each case, since the text accumulates.
		CapturingTerminalLogger logger;
		logger.log_error("f", "core/a.cpp", 7, "code", "why", c.type);
		EXPECT_EQ(logger.errors, c.expected);
	}
	CapturingTerminalLogger logger;
	// With an empty explanation the failing code itself is shown in the bold part.
	logger.log_error("f", "core/a.cpp", 7, "the code", "", Logger::ERR_ERROR);
	EXPECT_NE(logger.errors.find("\x1b[1mthe code\n"), std::string::npos);
}

} // namespace
