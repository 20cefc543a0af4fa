#pragma once

// A test logger shared by the logger and OS tests.

#include <string>

#include "core/os/logger.h"

// Keeps what a logger was asked to write, lines and errors apart.
class CapturingLogger : public Logger {
public:
	std::string lines;
	std::string errors;
	void logv(const char *p_format, va_list p_list, bool p_err) override {
		char buf[2048];
		vsnprintf(buf, sizeof(buf), p_format, p_list);
		(p_err ? errors : lines) += buf;
	}
};
