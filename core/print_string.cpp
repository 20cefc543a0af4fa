/*
 * Sends a line to the OS object, or straight to stdout or stderr when there is none, and then to a
 * linked list of handlers. print_line and print_error share this path and differ in stream,
 * enabling flag and the p_error value handlers receive. The list links the callers' own nodes and
 * never frees them, so a node must stay alive until it is removed.
 */
#include "core/print_string.h"

#include "core/error_macros.h"
#include "core/os/os.h"
#include "core/ustring.h"

static PrintHandlerList *print_handler_list = nullptr;

void add_print_handler(PrintHandlerList *p_handler) {
	_global_lock();
	p_handler->next = print_handler_list;
	print_handler_list = p_handler;
	_global_unlock();
}

void remove_print_handler(PrintHandlerList *p_handler) {
	_global_lock();
	PrintHandlerList *prev = nullptr;
	// A handler that is not in the list leaves it unchanged.
	for (PrintHandlerList *l = print_handler_list; l; l = l->next) {
		if (l == p_handler) {
			if (prev) {
				prev->next = l->next;
			} else {
				print_handler_list = l->next;
			}
			break;
		}
		prev = l;
	}
	_global_unlock();
}

static void print_to_handlers(const String &p_string, bool p_error) {
	_global_lock();
	for (PrintHandlerList *l = print_handler_list; l; l = l->next) {
		// Runs with the lock held, so a slow handler holds up other threads that print or
		// register.
		l->printfunc(l->userdata, p_string, p_error);
	}
	_global_unlock();
}

void print_line(const String &p_string) {
	if (!_print_line_enabled) {
		return;
	}
	if (OS *os = OS::get_singleton()) {
		os->print("%s\n", p_string.utf8().get_data());
	} else {
		fprintf(stdout, "%s\n", p_string.utf8().get_data());
	}
	print_to_handlers(p_string, false);
}

void print_error(const String &p_string) {
	if (!_print_error_enabled) {
		return;
	}
	if (OS *os = OS::get_singleton()) {
		os->printerr("%s\n", p_string.utf8().get_data());
	} else {
		fprintf(stderr, "%s\n", p_string.utf8().get_data());
	}
	print_to_handlers(p_string, true);
}

void print_verbose(const String &p_string) {
	OS *os = OS::get_singleton();
	if (os && os->is_stdout_verbose()) {
		print_line(p_string);
	}
}
