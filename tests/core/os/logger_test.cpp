/*
 * Checks the loggers by what they leave behind: files in a temporary folder for the rotating
 * logger, captured strings for the default error format and the composite. Constructing a rotating
 * logger opens its file and moves an existing one to a dated backup, so one construction stands
 * for one program run. The inner scopes end a run by destroying the logger before the folder is
 * read. The print flags are globals shared by all tests, so each test that clears one sets it
 * again.
 */
#include "core/os/logger.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/error_macros.h"
#include "core/os/memory.h"
#include "core/ustring.h"
#include "tests/common/temp_dir.h"
#include "tests/core/os/capturing_logger.h"

namespace {

String to_string(const std::string &p_text) {
	return String::utf8(p_text.c_str());
}

// The text is passed as an argument, not as the format, so a percent sign in it would be written
// as it stands.
void log_line(Logger &p_logger, const char *p_text) {
	p_logger.logf("%s\n", p_text);
}

TEST(RotatedFileLogger, MaximumOfOneIsNeverRotated) {
	TempDir dir;
	{
		RotatedFileLogger logger(to_string(dir.path + "/log.txt"), 1);
		log_line(logger, "first run");
	}
	{
		// With a maximum of 1 there is no room for a backup, so the second run overwrites the
		// first run's text.
		RotatedFileLogger logger(to_string(dir.path + "/log.txt"), 1);
		log_line(logger, "second run");
	}
	EXPECT_EQ(dir.list(), std::vector<std::string>{ "log.txt" });
	EXPECT_EQ(dir.read("log.txt"), "second run\n");
}

TEST(RotatedFileLogger, KeepsTheNewestBackupsAndLeavesOtherFilesAlone) {
	TempDir dir;
	dir.write("log-2020-01-01-00-00-00.txt", "oldest");
	dir.write("log-2021-06-01-12-00-00.txt", "older");
	dir.write("log.txt", "previous run");
	dir.write("log-notes.dat", "other extension");
	dir.write("other.txt", "other name");
	// A folder whose name fits the backup pattern, "log-" up front and ".txt" at the end. Pruning
	// must pass over it.
	mkdir((dir.path + "/log-folder.txt").c_str(), 0755);

	{
		// Two files in all: the new log and the backup of the previous run.
		RotatedFileLogger logger(to_string(dir.path + "/log.txt"), 2);
		log_line(logger, "this run");
	}
	std::vector<std::string> names = dir.list();
	// Six entries existed before the run; the new backup makes seven and pruning the two old ones
	// leaves five.
	ASSERT_EQ(names.size(), 5u) << ::testing::PrintToString(names);
	// The one backup is the previous run's; both older backups were pruned.
	EXPECT_EQ(dir.read(names[0]), "previous run");
	// The indexes rely on names in byte order: after "log-" a digit sorts before 'f' and 'n', and
	// '-' sorts before '.', which puts "log.txt" after them.
	EXPECT_EQ(names[1], "log-folder.txt");
	EXPECT_EQ(names[2], "log-notes.dat");
	EXPECT_EQ(names[3], "log.txt");
	EXPECT_EQ(names[4], "other.txt");
}

TEST(RotatedFileLogger, BackupNameCarriesTheDate) {
	TempDir dir;
	dir.write("server.log", "previous run");
	{
		// Nothing is logged, since construction alone makes the backup.
		RotatedFileLogger logger(to_string(dir.path + "/server.log"), 5);
	}
	std::vector<std::string> names = dir.list();
	ASSERT_EQ(names.size(), 2u);
	// "server-YYYY-MM-DD-hh-mm-ss.log"
	const std::string &backup = names[0];
	ASSERT_EQ(backup.size(), std::string("server-2026-01-01-00-00-00.log").size()) << backup;
	// Searching backwards from position 0 can match just at the start, so this is a prefix test.
	EXPECT_EQ(backup.rfind("server-", 0), 0u);
	EXPECT_EQ(backup.substr(backup.size() - 4), ".log");
	EXPECT_EQ(dir.read(backup), "previous run");
}

TEST(RotatedFileLogger, CreatesMissingFoldersAndWritesLongLinesWhole) {
	TempDir dir;
	const std::string long_line(600, 'x');
	{
		RotatedFileLogger logger(to_string(dir.path + "/a/b/logs/log.txt"), 3);
		EXPECT_TRUE(logger.is_open());
		log_line(logger, long_line.c_str());
	}
	EXPECT_EQ(dir.read("a/b/logs/log.txt"), long_line + "\n");
}

TEST(RotatedFileLogger, UnopenableFileDisablesLogging) {
	// Folders cannot be created under /proc, even by root, so both creating the path and opening
	// the file fail.
	RotatedFileLogger logger("/proc/orvane-no-such-folder/log.txt", 3);
	EXPECT_FALSE(logger.is_open());
	log_line(logger, "goes nowhere"); // must not crash
}

TEST(RotatedFileLogger, PrintFlagsGateLinesAndErrors) {
	TempDir dir;
	{
		RotatedFileLogger logger(to_string(dir.path + "/log.txt"), 1);
		// The flags are read at each call, so one open logger can be switched between them. Lines
		// and errors are gated separately: the error still gets through while lines are off.
		_print_line_enabled = false;
		log_line(logger, "hidden line");
		logger.logf_error("%s\n", "shown error");
		_print_line_enabled = true;
		_print_error_enabled = false;
		logger.logf_error("%s\n", "hidden error");
		_print_error_enabled = true;
	}
	EXPECT_EQ(dir.read("log.txt"), "shown error\n");
}

// One row of the format table. An empty rationale makes the condition text the headline; otherwise
// the rationale takes its place, and the "At:" line shows the condition either way.
struct ErrorFormatCase {
	const char *rationale;
	Logger::ErrorType type;
	const char *expected;
};

TEST(Logger, DefaultErrorFormat) {
	const ErrorFormatCase cases[] = {
		{ "", Logger::ERR_ERROR, "**ERROR**: Condition ' x ' is true.\n   At: core/a.cpp:12:f() - Condition ' x ' is true.\n" },
		{ "Explained.", Logger::ERR_ERROR, "**ERROR**: Explained.\n   At: core/a.cpp:12:f() - Condition ' x ' is true.\n" },
		{ "", Logger::ERR_WARNING, "**WARNING**: Condition ' x ' is true.\n   At: core/a.cpp:12:f() - Condition ' x ' is true.\n" },
		{ "", Logger::ERR_SCRIPT, "**SCRIPT ERROR**: Condition ' x ' is true.\n   At: core/a.cpp:12:f() - Condition ' x ' is true.\n" },
		{ "", Logger::ERR_SHADER, "**SHADER ERROR**: Condition ' x ' is true.\n   At: core/a.cpp:12:f() - Condition ' x ' is true.\n" },
	};
	for (const ErrorFormatCase &c : cases) {
		// A fresh logger for each case, because the captured text accumulates.
		CapturingLogger logger;
		logger.log_error("f", "core/a.cpp", 12, "Condition ' x ' is true.", c.rationale, c.type);
		EXPECT_EQ(logger.errors, c.expected);
		EXPECT_EQ(logger.lines, "");
	}
}

TEST(CompositeLogger, ForwardsToEachInOrderAndOwnsThem) {
	// Allocated with memnew because the composite takes ownership and frees them. The pointers
	// stay usable for the checks while the composite is alive, and the test must not delete them
	// itself.
	CapturingLogger *a = memnew(CapturingLogger);
	CapturingLogger *b = memnew(CapturingLogger);
	CompositeLogger composite({ a });
	composite.add_logger(b);
	composite.logf("line %d\n", 1);
	composite.log_error("f", "x.cpp", 1, "text", "", Logger::ERR_ERROR);
	EXPECT_EQ(a->lines, "line 1\n");
	EXPECT_EQ(b->lines, "line 1\n");
	EXPECT_EQ(a->errors, b->errors);
	EXPECT_NE(a->errors.find("**ERROR**: text"), std::string::npos);

	// CapturingLogger::logv looks at no flag, so an error missing from its text was stopped before
	// reaching it.
	_print_error_enabled = false;
	composite.log_error("f", "x.cpp", 2, "hidden", "", Logger::ERR_ERROR);
	_print_error_enabled = true;
	EXPECT_EQ(a->errors.find("hidden"), std::string::npos);
}

} // namespace
