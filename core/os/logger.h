#pragma once

// The logger family: every line the engine prints and every error it reports ends
// up in a Logger. The OS object owns one CompositeLogger that fans out to the
// terminal logger and, when the project enables it, a rotated log file.

#include <cstdarg>
#include <cstdio>

#include "core/typedefs.h"
#include "core/ustring.h"
#include "core/vector.h"

#define _PRINTF_FORMAT_ATTRIBUTE_2_0 __attribute__((format(printf, 2, 0)))
#define _PRINTF_FORMAT_ATTRIBUTE_2_3 __attribute__((format(printf, 2, 3)))

class Logger {
protected:
	// Lines and errors each have a process-wide switch (_print_line_enabled,
	// _print_error_enabled).
	bool should_log(bool p_err);

public:
	// Shares its numbering with ErrorHandlerType.
	enum ErrorType {
		ERR_ERROR,
		ERR_WARNING,
		ERR_SCRIPT,
		ERR_SHADER,
	};

	virtual void logv(const char *p_format, va_list p_list, bool p_err) _PRINTF_FORMAT_ATTRIBUTE_2_0 = 0;
	// Two lines: "<label>: <explanation or error text>" and "   At: file:line:function() - <error text>".
	virtual void log_error(const char *p_function, const char *p_file, int p_line, const char *p_code, const char *p_rationale, ErrorType p_type = ERR_ERROR);

	void logf(const char *p_format, ...) _PRINTF_FORMAT_ATTRIBUTE_2_3;
	void logf_error(const char *p_format, ...) _PRINTF_FORMAT_ATTRIBUTE_2_3;

	virtual ~Logger() {}
};

// Standard output for lines, standard error for errors.
class StdLogger : public Logger {
public:
	void logv(const char *p_format, va_list p_list, bool p_err) override _PRINTF_FORMAT_ATTRIBUTE_2_0;
};

// A log file that keeps the previous runs' files as dated backups.
//
// On construction an existing file is renamed to "<base>-YYYY-MM-DD-hh-mm-ss.<ext>"
// (local time) and the oldest backups beyond max_files - 1 are removed, so at most
// max_files files exist; a missing folder is created. An unopenable file disables
// file logging after one warning on the terminal.
class RotatedFileLogger : public Logger {
	String base_path;
	int max_files;
	FILE *file = nullptr;

	void rotate_file();
	void clear_old_backups();

public:
	// p_base_path is a file-system path (already globalised); at least one file is kept.
	RotatedFileLogger(const String &p_base_path, int p_max_files = 10);
	bool is_open() const { return file != nullptr; }

	void logv(const char *p_format, va_list p_list, bool p_err) override _PRINTF_FORMAT_ATTRIBUTE_2_0;
	~RotatedFileLogger() override;
};

// Owns its loggers (made with memnew) and forwards to each in insertion order.
class CompositeLogger : public Logger {
	Vector<Logger *> loggers;

public:
	explicit CompositeLogger(Vector<Logger *> p_loggers);

	void logv(const char *p_format, va_list p_list, bool p_err) override _PRINTF_FORMAT_ATTRIBUTE_2_0;
	void log_error(const char *p_function, const char *p_file, int p_line, const char *p_code, const char *p_rationale, ErrorType p_type = ERR_ERROR) override;

	void add_logger(Logger *p_logger);

	~CompositeLogger() override;
};
