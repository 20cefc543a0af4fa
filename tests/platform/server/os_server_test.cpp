/*
 * Checks the server platform class without a display: folders taken from the environment, feature
 * tags, headless defaults, and the way errors and printed lines travel to loggers and print
 * handlers. Tests that change the environment do so through ScopedEnv, which puts the old values
 * back when its scope ends. Tests that look at output use TestServerOS, whose capturing logger
 * keeps lines and errors apart. Global print and error flags are shared by the whole process, so a
 * test has to leave them as it found them.
 */
#include "platform/server/os_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/error_macros.h"
#include "core/os/memory.h"
#include "core/print_string.h"
#include "tests/core/os/capturing_logger.h"

namespace {

std::string utf8(const String &p_text) {
	return p_text.utf8().get_data();
}

// Sets environment variables for one scope and restores them after.
class ScopedEnv {
	std::map<std::string, std::string> saved;
	std::vector<std::string> unset_after;

public:
	void set(const char *p_name, const char *p_value) {
		// The old value has to be recorded before it is overwritten. A null p_value removes the
		// variable, which is not the same as setting it to an empty string.
		remember(p_name);
		if (p_value) {
			setenv(p_name, p_value, 1);
		} else {
			unsetenv(p_name);
		}
	}
	// The first call for a name decides what is restored; later calls return early, so setting
	// HOME twice still brings back the value from before the scope. The value is copied into a
	// string because setenv() may invalidate what getenv() returned.
	void remember(const char *p_name) {
		if (saved.count(p_name) || std::find(unset_after.begin(), unset_after.end(), p_name) != unset_after.end()) {
			return;
		}
		if (const char *v = getenv(p_name)) {
			saved[p_name] = v;
		} else {
			unset_after.push_back(p_name);
		}
	}
	~ScopedEnv() {
		for (auto &kv : saved) {
			setenv(kv.first.c_str(), kv.second.c_str(), 1);
		}
		for (auto &name : unset_after) {
			unsetenv(name.c_str());
		}
	}
};

class TestServerOS : public OS_Server {
public:
	// Initialised before the constructor body runs, so the composite receives a live logger. The
	// pointer is kept so that tests can read what was logged.
	CapturingLogger *capture = memnew(CapturingLogger);
	// Only the capturing logger, so the test's own output stays clean.
	TestServerOS() { _set_logger(memnew(CompositeLogger({ capture }))); }
};

TEST(OSServer, XdgFolders) {
	struct Case {
		const char *home, *data, *config, *cache;
		const char *expected_data, *expected_config, *expected_cache;
	};
	const Case cases[] = {
		{ "/home/u", nullptr, nullptr, nullptr, "/home/u/.local/share", "/home/u/.config", "/home/u/.cache" },
		{ "/home/u", "/xd", "/xc", "/xk", "/xd", "/xc", "/xk" },
		// No HOME: data and cache fall back to the config folder, which is ".".
		{ nullptr, nullptr, nullptr, nullptr, ".", ".", "." },
		{ nullptr, nullptr, "/xc", nullptr, "/xc", "/xc", "/xc" },
	};
	OS_Server os;
	for (const Case &c : cases) {
		// Made anew for each case, so one case's variables are gone before the next. The single os
		// was built before any of them, so its getters must read the environment when called.
		ScopedEnv env;
		env.set("HOME", c.home);
		env.set("XDG_DATA_HOME", c.data);
		env.set("XDG_CONFIG_HOME", c.config);
		env.set("XDG_CACHE_HOME", c.cache);
		EXPECT_EQ(utf8(os.get_data_path()), c.expected_data);
		EXPECT_EQ(utf8(os.get_config_path()), c.expected_config);
		EXPECT_EQ(utf8(os.get_cache_path()), c.expected_cache);
	}
}

TEST(OSServer, SystemDirWithoutXdgUserDirIsTheCurrentFolder) {
	ScopedEnv env;
	// With no usable search path the xdg-user-dir program cannot be found, which forces the
	// fallback.
	env.set("PATH", "/nonexistent");
	OS_Server os;
	EXPECT_EQ(utf8(os.get_system_dir(OS::SYSTEM_DIR_DOCUMENTS)), ".");
}

bool accepts_dedicated(const String &p_feature) {
	return p_feature == "dedicated";
}

TEST(OSServer, FeatureTags) {
	OS_Server os;
	for (const char *yes : { "Server", "pc", "release", "standalone", "64", "x86_64" }) {
		EXPECT_TRUE(os.has_feature(yes)) << yes;
	}
	// Tags are case sensitive: "Server" is accepted above and "server" is not.
	for (const char *no : { "Windows", "debug", "mobile", "server", "" }) {
		EXPECT_FALSE(os.has_feature(no)) << no;
	}
	EXPECT_FALSE(os.has_feature("dedicated"));
	// A tag the class does not know itself is passed to this callback, so the same question now
	// gets a different answer.
	os.has_server_feature_callback = accepts_dedicated;
	EXPECT_TRUE(os.has_feature("dedicated"));
}

TEST(OSServer, HeadlessDefaults) {
	OS_Server os;
	EXPECT_EQ(utf8(os.get_name()), "Server");
	EXPECT_FALSE(os.can_draw());
	EXPECT_EQ(os.get_main_loop(), nullptr);
	EXPECT_EQ(os.get_video_mode().width, 1024);
	EXPECT_EQ(os.get_video_mode().height, 600);
	EXPECT_TRUE(os.get_video_mode().resizable);
	ASSERT_EQ(os.get_audio_driver_count(), 1);
	EXPECT_STREQ(os.get_audio_driver_name(0), "Dummy");
	EXPECT_STREQ(os.get_video_driver_name(0), "Dummy");
	EXPECT_EQ(os.get_low_processor_usage_mode_sleep_usec(), 10000);
	EXPECT_EQ(os.get_exit_code(), 0);
}

int fail_with_explanation(bool p_explain) {
	if (p_explain) {
		OS::get_singleton()->set_last_error("The file is locked.");
		_err_error_exists = true;
	}
	// True for either argument, so the macro reports and returns 7 both times. Its text is part of
	// the expected report.
	ERR_FAIL_COND_V(p_explain || !p_explain, 7);
	return 0;
}

TEST(OSServer, ErrorReportsReachTheLoggerWithTheirExplanation) {
	TestServerOS os;
	fail_with_explanation(true);
	// The explanation on the first line, the condition on the second; then it is used up.
	EXPECT_NE(os.capture->errors.find("**ERROR**: The file is locked.\n"), std::string::npos) << os.capture->errors;
	EXPECT_NE(os.capture->errors.find("fail_with_explanation() - Condition ' p_explain || !p_explain ' is true. returned: 7\n"), std::string::npos);
	EXPECT_STREQ(os.get_last_error(), "");
	EXPECT_FALSE(_err_error_exists);

	// Emptied so that the second report starts at position 0, which shows that no old explanation
	// stands before it.
	os.capture->errors.clear();
	fail_with_explanation(false);
	EXPECT_EQ(os.capture->errors.find("**ERROR**: Condition ' p_explain || !p_explain ' is true. returned: 7\n"), 0u) << os.capture->errors;
}

TEST(OSServer, LastErrorText) {
	OS_Server os;
	EXPECT_STREQ(os.get_last_error(), "");
	// A null text is still an error and reads "Unknown Error", unlike the cleared state, which
	// reads as an empty string.
	os.set_last_error(nullptr);
	EXPECT_STREQ(os.get_last_error(), "Unknown Error");
	os.set_last_error("second");
	EXPECT_STREQ(os.get_last_error(), "second");
	os.clear_last_error();
	EXPECT_STREQ(os.get_last_error(), "");
}

TEST(OSServer, PrintFunctionsGoThroughTheLoggerAndHandlers) {
	TestServerOS os;
	std::vector<std::string> handled;
	PrintHandlerList handler;
	handler.printfunc = [](void *p_userdata, const String &p_string, bool p_error) {
		static_cast<std::vector<std::string> *>(p_userdata)->push_back((p_error ? "E:" : "L:") + utf8(p_string));
	};
	// The handler keeps a raw pointer to handled, so it must be removed before that vector goes
	// out of scope.
	handler.userdata = &handled;
	add_print_handler(&handler);

	print_line("hello");
	print_error("oops");
	print_verbose("not verbose");
	os.set_stdout_verbose(true);
	print_verbose("verbose");
	// Silences both the logger and the handlers. The flag is global and is switched on again
	// before the next expected line.
	_print_line_enabled = false;
	print_line("quiet");
	_print_line_enabled = true;
	remove_print_handler(&handler);
	print_line("after removal");

	EXPECT_EQ(os.capture->lines, "hello\nverbose\nafter removal\n");
	EXPECT_EQ(os.capture->errors, "oops\n");
	EXPECT_EQ(handled, (std::vector<std::string>{ "L:hello", "E:oops", "L:verbose" }));
}

TEST(OSServer, FileLoggerJoinsTheComposite) {
	TestServerOS os;
	// mkdtemp() writes the chosen name over the X characters, so this must be a writable array and
	// not a pointer to a literal.
	char tmpl[] = "/tmp/orvane-os-XXXXXX";
	std::string dir = mkdtemp(tmpl);
	os.add_logger(memnew(RotatedFileLogger(String::utf8((dir + "/log.txt").c_str()), 1)));
	print_line("to both");
	EXPECT_EQ(os.capture->lines, "to both\n");
	FILE *f = fopen((dir + "/log.txt").c_str(), "rb");
	ASSERT_NE(f, nullptr);
	fclose(f);
	std::system(("rm -rf '" + dir + "'").c_str());
}

} // namespace
