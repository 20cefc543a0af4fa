#include "core/os/logger.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "core/error_macros.h"
#include "core/os/memory.h"
#include "core/ustring.h"

bool Logger::should_log(bool p_err) {
	return (!p_err || _print_error_enabled) && (p_err || _print_line_enabled);
}

void Logger::log_error(const char *p_function, const char *p_file, int p_line, const char *p_code, const char *p_rationale, ErrorType p_type) {
	if (!should_log(true)) {
		return;
	}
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

static std::string path_dir(const std::string &p_path) {
	size_t sep = p_path.rfind('/');
	if (sep == std::string::npos) {
		return ".";
	}
	return sep == 0 ? "/" : p_path.substr(0, sep);
}

static std::string path_file(const std::string &p_path) {
	size_t sep = p_path.rfind('/');
	return sep == std::string::npos ? p_path : p_path.substr(sep + 1);
}

static std::string file_extension(const std::string &p_file) {
	size_t dot = p_file.rfind('.');
	return dot == std::string::npos ? std::string() : p_file.substr(dot + 1);
}

static std::string file_basename(const std::string &p_file) {
	size_t dot = p_file.rfind('.');
	return dot == std::string::npos ? p_file : p_file.substr(0, dot);
}

static bool file_exists(const std::string &p_path) {
	struct stat st;
	return stat(p_path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

static void make_dir_recursive(const std::string &p_dir) {
	// Each prefix ending before a "/" in turn; existing folders are fine.
	for (size_t pos = 1; pos <= p_dir.size(); pos++) {
		if (pos == p_dir.size() || p_dir[pos] == '/') {
			std::string prefix = p_dir.substr(0, pos);
			mkdir(prefix.c_str(), 0777);
		}
	}
}

void RotatedFileLogger::clear_old_backups() {
	const int max_backups = max_files - 1; // the log file itself is one of max_files
	const std::string dir = path_dir(base_path);
	const std::string file = path_file(base_path);
	const std::string basename = file_basename(file);
	const std::string extension = file_extension(file);

	DIR *d = opendir(dir.c_str());
	if (!d) {
		return;
	}
	std::vector<std::string> backups;
	while (struct dirent *entry = readdir(d)) {
		std::string name = entry->d_name;
		if (name == "." || name == ".." || name == file) {
			continue;
		}
		if (name.compare(0, basename.size(), basename) != 0 || file_extension(name) != extension) {
			continue;
		}
		struct stat st;
		if (stat((dir + "/" + name).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
			continue;
		}
		backups.push_back(name);
	}
	closedir(d);

	// Backup names carry the date, so name order is age order.
	std::sort(backups.begin(), backups.end());
	for (size_t i = 0; i + max_backups < backups.size(); i++) {
		unlink((dir + "/" + backups[i]).c_str());
	}
}

void RotatedFileLogger::rotate_file() {
	if (file) {
		fclose(file);
		file = nullptr;
	}

	if (file_exists(base_path)) {
		if (max_files > 1) {
			time_t now = time(nullptr);
			struct tm local;
			localtime_r(&now, &local);
			char timestamp[64];
			snprintf(timestamp, sizeof(timestamp), "-%04d-%02d-%02d-%02d-%02d-%02d",
				local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);

			const std::string file_name = path_file(base_path);
			const std::string extension = file_extension(file_name);
			std::string backup = path_dir(base_path) + "/" + file_basename(file_name) + timestamp;
			if (!extension.empty()) {
				backup += "." + extension;
			}
			rename(base_path.c_str(), backup.c_str());
			clear_old_backups();
		}
	} else {
		make_dir_recursive(path_dir(base_path));
	}

	file = fopen(base_path.c_str(), "wb");
	if (!file) {
		// Logging to the file is off for this run; say so once, on the terminal only.
		fprintf(stderr, "WARNING: Cannot open log file '%s' (%s); file logging is disabled.\n", base_path.c_str(), strerror(errno));
	}
}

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
	va_list list_copy;
	va_copy(list_copy, p_list);
	int len = vsnprintf(static_buf, static_buf_size, p_format, p_list);
	if (len < 0) {
		va_end(list_copy);
		return;
	}
	if (len >= static_buf_size) {
		std::vector<char> buf(len + 1);
		vsnprintf(buf.data(), len + 1, p_format, list_copy);
		fwrite(buf.data(), 1, len, file);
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
	if (file) {
		fclose(file);
	}
}

/* CompositeLogger */

CompositeLogger::CompositeLogger(std::vector<Logger *> p_loggers) :
	loggers(std::move(p_loggers)) {
}

void CompositeLogger::logv(const char *p_format, va_list p_list, bool p_err) {
	if (!should_log(p_err)) {
		return;
	}
	for (Logger *logger : loggers) {
		va_list list_copy;
		va_copy(list_copy, p_list);
		logger->logv(p_format, list_copy, p_err);
		va_end(list_copy);
	}
}

void CompositeLogger::log_error(const char *p_function, const char *p_file, int p_line, const char *p_code, const char *p_rationale, ErrorType p_type) {
	if (!should_log(true)) {
		return;
	}
	for (Logger *logger : loggers) {
		logger->log_error(p_function, p_file, p_line, p_code, p_rationale, p_type);
	}
}

void CompositeLogger::add_logger(Logger *p_logger) {
	loggers.push_back(p_logger);
}

CompositeLogger::~CompositeLogger() {
	for (Logger *logger : loggers) {
		memdelete(logger);
	}
}
