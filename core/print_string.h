#pragma once

// The plain output functions. Lines go through the OS object's logger (terminal and
// optional log file) and then to every registered print handler, so a debugger can
// forward them; the process-wide print flags (--quiet, the disable_stdout/stderr
// settings) silence them.

#include "core/typedefs.h"

class String;

typedef void (*PrintHandlerFunc)(void *p_userdata, const String &p_string, bool p_error);

struct PrintHandlerList {
	PrintHandlerFunc printfunc = nullptr;
	void *userdata = nullptr;
	PrintHandlerList *next = nullptr;
};

// Handlers are linked at the head of the list and called newest first, under the
// global lock; removal is by address.
void add_print_handler(PrintHandlerList *p_handler);
void remove_print_handler(PrintHandlerList *p_handler);

void print_line(const String &p_string);
void print_error(const String &p_string);
// Forwards to print_line only in verbose mode (--verbose or the verbose_stdout setting).
void print_verbose(const String &p_string);
