/*
 * Formats printed lines and error reports and sends them to the terminal, to a log file, or to
 * several loggers at once. logf() and logf_error() pack their arguments and call the virtual
 * logv(), where each kind of logger does its own writing. The default log_error() builds its
 * report from logf_error(), while the composite hands both calls on to its members. The file
 * logger rotates old logs once, in its constructor, and then holds the file open until it is
 * destroyed.
 */
#include "core/os/logger.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "core/error_macros.h"
#include "core/os/memory.h"
#include "core/ustring.h"

// Each half is decided outright by the other kind of message: for an error the second half is
// already true and only _print_error_enabled counts; for a line only _print_line_enabled does.
bool Logger::should_log(bool p_err) {
	return (!p_err || _print_error_enabled) && (p_err || _print_line_enabled);
}

void Logger::log_error(const char *p_function, const char *p_file, int p_line, const char *p_code, const char *p_rationale, ErrorType p_type) {
	if (!should_log(true)) {
		return;
	}
	// This starting value also serves the default case, so a report of unknown type is still
	// printed under a label.
	const char *err_type = "**ERROR**";
	switch (p_type) {
		case ERR_ERROR:
			err_type = "**ERROR**";
			break;
		case ERR_WARNING:
			err_type = "**WARNING**";
			break;
		case ERR_SCRIPT:
			err_type = "**SCRIPT ERROR**";
			break;
		case ERR_SHADER:
			err_type = "**SHADER ERROR**";
			break;
		default:
			ERR_PRINT("Unknown error type");
			break;
	}
	// Null is tested before the first character is read. With a null or empty rationale the error
	// text takes its place and so appears in both lines.
	const char *err_details = (p_rationale && *p_rationale) ? p_rationale : p_code;
	logf_error("%s: %s\n", err_type, err_details);
	logf_error("   At: %s:%i:%s() - %s\n", p_file, p_line, p_function, p_code);
}

void Logger::logf(const char *p_format, ...) {
	if (!should_log(false)) {
		return;
	}
	va_list argp;
	va_start(argp, p_format);
	logv(p_format, argp, false);
	va_end(argp);
}

void Logger::logf_error(const char *p_format, ...) {
	if (!should_log(true)) {
		return;
	}
	va_list argp;
	va_start(argp, p_format);
	logv(p_format, argp, true);
	va_end(argp);
}

void StdLogger::logv(const char *p_format, va_list p_list, bool p_err) {
	// Checked again here because logv() is also called directly, as CompositeLogger does, without
	// passing through logf().
	if (!should_log(p_err)) {
		return;
	}
	// Flushed per call: a server's supervisor reads these streams through a pipe and
	// must see each line when it happens, not when a buffer fills.
	if (p_err) {
		vfprintf(stderr, p_format, p_list);
		fflush(stderr);
	} else {
		vfprintf(stdout, p_format, p_list);
		fflush(stdout);
	}
}

/* RotatedFileLogger */

static String dir_of(const String &p_path) {
	String dir = p_path.get_base_dir();
	// A bare name such as "game.log" has no folder part; "." gives opendir() and mkdir() a usable
	// path.
	return dir.empty() ? String(".") : dir;
}

static bool file_exists(const String &p_path) {
	struct stat st;
	return stat(p_path.utf8().get_data(), &st) == 0 && !S_ISDIR(st.st_mode);
}

static void make_dir_recursive(const String &p_dir) {
	// Each prefix ending before a "/" in turn; existing folders are fine.
	for (int pos = 1; pos <= p_dir.length(); pos++) {
		// For "/a/b" this makes "/a" at pos 2 and "/a/b" at pos 4, the end. Starting at 1 skips
		// the empty prefix before a leading slash. Results are ignored, so a real failure shows up
		// when rotate_file() opens the file.
		if (pos == p_dir.length() || p_dir[pos] == '/') {
			mkdir(p_dir.substr(0, pos).utf8().get_data(), 0777);
		}
	}
}

void RotatedFileLogger::clear_old_backups() {
	const int max_backups = max_files - 1; // the log file itself is one of max_files
	const String dir = dir_of(base_path);
	const String file = base_path.get_file();
	const String basename = file.get_basename();
	const String extension = file.get_extension();

	DIR *d = opendir(dir.utf8().get_data());
	if (!d) {
		return;
	}
	Vector<String> backups;
	while (struct dirent *entry = readdir(d)) {
		String name = String::utf8(entry->d_name);
		if (name == "." || name == ".." || name == file) {
			continue;
		}
		if (!name.begins_with(basename) || name.get_extension() != extension) {
			continue;
		}
		struct stat st;
		if (stat(dir.plus_file(name).utf8().get_data(), &st) != 0 || S_ISDIR(st.st_mode)) {
			continue;
		}
		backups.push_back(name);
	}
	// Names are gathered first and deleted after the directory is closed, so the listing does not
	// change while it is being read.
	closedir(d);

	// Backup names carry the date, so name order is age order.
	backups.sort();
	// With max_files 3, two backups stay: of five, indexes 0 to 2 are removed, and at i = 3 the
	// test 3 + 2 < 5 fails. With two or fewer nothing is removed.
	for (int i = 0; i + max_backups < backups.size(); i++) {
		unlink(dir.plus_file(backups[i]).utf8().get_data());
	}
}

void RotatedFileLogger::rotate_file() {
	if (file) {
		fclose(file);
		file = nullptr;
	}

	if (file_exists(base_path)) {
		// With max_files 1 there is no backup: the existing file is left in place and emptied by
		// the "wb" open below.
		if (max_files > 1) {
			time_t now = time(nullptr);
			struct tm local;
			localtime_r(&now, &local);
			char timestamp[64];
			// Zero padding and largest unit first make text order match time order, which
			// clear_old_backups() relies on; unpadded, month 10 would sort before month 9.
			snprintf(timestamp, sizeof(timestamp), "-%04d-%02d-%02d-%02d-%02d-%02d",
				local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);

			const String file_name = base_path.get_file();
			const String extension = file_name.get_extension();
			String backup = dir_of(base_path).plus_file(file_name.get_basename() + timestamp);
			// The stamp has no dot, so the backup keeps the log's own extension, or none, and
			// clear_old_backups() can match it.
			if (!extension.empty()) {
				backup += "." + extension;
			}
			rename(base_path.utf8().get_data(), backup.utf8().get_data());
			// Runs after the rename so that the newest backup is counted too.
			clear_old_backups();
		}
	} else {
		make_dir_recursive(dir_of(base_path));
	}

	file = fopen(base_path.utf8().get_data(), "wb");
	if (!file) {
		// Logging to the file is off for this run; say so once, on the terminal only.
		fprintf(stderr, "WARNING: Cannot open log file '%s' (%s); file logging is disabled.\n", base_path.utf8().get_data(), strerror(errno));
	}
}

// A limit of zero or less becomes 1, which keeps max_files - 1 from going negative. Both members
// are set before rotate_file() reads them.
RotatedFileLogger::RotatedFileLogger(const String &p_base_path, int p_max_files) :
	base_path(p_base_path.simplify_path().utf8().get_data()),
	max_files(p_max_files > 0 ? p_max_files : 1) {
	rotate_file();
}

void RotatedFileLogger::logv(const char *p_format, va_list p_list, bool p_err) {
	if (!should_log(p_err) || !file) {
		return;
	}
	const int static_buf_size = 512;
	char static_buf[static_buf_size];
	// The first vsnprintf() uses up p_list, so a second pass for a long message needs this copy,
	// taken beforehand.
	va_list list_copy;
	va_copy(list_copy, p_list);
	int len = vsnprintf(static_buf, static_buf_size, p_format, p_list);
	if (len < 0) {
		va_end(list_copy);
		return;
	}
	// The length excludes the terminating zero: 511 characters fit in the 512-byte buffer, while
	// 512 need a heap block of 513.
	if (len >= static_buf_size) {
		char *buf = (char *)memalloc((size_t)len + 1);
		vsnprintf(buf, (size_t)len + 1, p_format, list_copy);
		fwrite(buf, 1, len, file);
		memfree(buf);
	} else {
		fwrite(static_buf, 1, len, file);
	}
	va_end(list_copy);

	// Errors reach the disk at once: they are what one reads after a crash.
	if (p_err) {
		fflush(file);
	}
}

RotatedFileLogger::~RotatedFileLogger() {
	// The file is null if opening failed. Closing also writes out ordinary lines still in the
	// buffer.
	if (file) {
		fclose(file);
	}
}

/* CompositeLogger */

CompositeLogger::CompositeLogger(Vector<Logger *> p_loggers) :
	loggers(std::move(p_loggers)) {
}

void CompositeLogger::logv(const char *p_format, va_list p_list, bool p_err) {
	if (!should_log(p_err)) {
		return;
	}
	for (int i = 0; i < loggers.size(); i++) {
		Logger *logger = loggers[i];
		va_list list_copy;
		// Each logger consumes the list it is given, so each gets a fresh copy; sharing one would
		// leave the second logger with spent arguments.
		va_copy(list_copy, p_list);
		logger->logv(p_format, list_copy, p_err);
		va_end(list_copy);
	}
}

void CompositeLogger::log_error(const char *p_function, const char *p_file, int p_line, const char *p_code, const char *p_rationale, ErrorType p_type) {
	if (!should_log(true)) {
		return;
	}
	for (int i = 0; i < loggers.size(); i++) {
		// Forwarded whole rather than as formatted text, so a member's own log_error() override
		// takes effect.
		loggers[i]->log_error(p_function, p_file, p_line, p_code, p_rationale, p_type);
	}
}

// Ownership passes to the composite, which deletes every entry in its destructor; add a given
// logger only once.
void CompositeLogger::add_logger(Logger *p_logger) {
	loggers.push_back(p_logger);
}

CompositeLogger::~CompositeLogger() {
	for (int i = 0; i < loggers.size(); i++) {
		memdelete(loggers[i]);
	}
}
