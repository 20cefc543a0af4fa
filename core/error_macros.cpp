/*
 * Turns a report from the check macros into output and handler calls. The overloads and the index
 * variants convert their arguments and end in one _err_print_error(), which picks the explanation,
 * writes to the log hook or standard error, then calls the registered handlers under the global
 * lock. The handler list, the hooks and the pending-explanation flag are process-wide state. Their
 * starting values are constants, so reporting works before the hooks are installed.
 */
#include "core/error_macros.h"

#include "core/ustring.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <mutex>

bool _err_error_exists = false;
bool _print_line_enabled = true;
bool _print_error_enabled = true;

// Head of a linked list whose nodes belong to the code that registered them; nothing here
// allocates or frees a node.
static ErrorHandlerList *error_handler_list = nullptr;
static ErrorLogFunc log_hook = nullptr;
static ErrorExplanationFunc explanation_hook = nullptr;
static ErrorExplanationClearFunc explanation_clear_hook = nullptr;

// The mutex is recursive because handlers run while it is held: a handler that reports an error or
// changes the handler list locks it again on the same thread, which would deadlock with a plain
// mutex.
static std::recursive_mutex &global_mutex() {
	// Constructed on first use so reports from static initialisers work too.
	static std::recursive_mutex mutex;
	return mutex;
}

void _global_lock() {
	global_mutex().lock();
}

void _global_unlock() {
	global_mutex().unlock();
}

// Links the caller's node itself, so it must stay alive until it is removed. A node may be in the
// list only once: adding the head again would make it its own next and the report loop would never
// end.
void add_error_handler(ErrorHandlerList *p_handler) {
	_global_lock();
	p_handler->next = error_handler_list;
	error_handler_list = p_handler;
	_global_unlock();
}

// Unlinks the node without freeing it; a node that is not in the list changes nothing. With C, B,
// A in the list, removing B points C at A, and removing C makes B the head.
void remove_error_handler(ErrorHandlerList *p_handler) {
	_global_lock();
	ErrorHandlerList *prev = nullptr;
	ErrorHandlerList *l = error_handler_list;
	while (l) {
		if (l == p_handler) {
			if (prev) {
				prev->next = l->next;
			} else {
				error_handler_list = l->next;
			}
			break;
		}
		prev = l;
		l = l->next;
	}
	_global_unlock();
}

void _err_set_log_hooks(ErrorLogFunc p_log, ErrorExplanationFunc p_get_explanation, ErrorExplanationClearFunc p_clear_explanation) {
	_global_lock();
	log_hook = p_log;
	explanation_hook = p_get_explanation;
	explanation_clear_hook = p_clear_explanation;
	_global_unlock();
}

static void default_log_error(const char *p_function, const char *p_file, int p_line, const char *p_error, const char *p_explanation, ErrorHandlerType p_type) {
	const char *label = "**ERROR**";
	switch (p_type) {
		case ERR_HANDLER_WARNING:
			label = "**WARNING**";
			break;
		case ERR_HANDLER_SCRIPT:
			label = "**SCRIPT ERROR**";
			break;
		case ERR_HANDLER_SHADER:
			label = "**SHADER ERROR**";
			break;
		default:
			break;
	}
	// The explanation leads when there is one, and the second line carries the fixed text in both
	// cases, so that text can be matched whether or not a message was given.
	const char *message = (p_explanation && p_explanation[0]) ? p_explanation : p_error;
	fprintf(stderr, "%s: %s\n", label, message);
	fprintf(stderr, "   At: %s:%i:%s() - %s\n", p_file, p_line, p_function, p_error);
}

void _err_print_error(const char *p_function, const char *p_file, int p_line, const char *p_error, const char *p_message, ErrorHandlerType p_type) {
	// An explicit message takes the place of the pending OS explanation.
	const char *explanation = (p_message && p_message[0]) ? p_message : nullptr;
	bool pending = false;
	// An explicit message leaves the pending explanation untouched, so it remains for a later
	// report that has no message.
	if (!explanation && _err_error_exists && explanation_hook) {
		explanation = explanation_hook();
		pending = true;
	}
	if (!explanation) {
		explanation = "";
	}

	// The flag silences only the log output; the handlers below are called regardless.
	if (_print_error_enabled) {
		if (log_hook) {
			log_hook(p_function, p_file, p_line, p_error, explanation, p_type);
		} else {
			default_log_error(p_function, p_file, p_line, p_error, explanation, p_type);
		}
	}

	_global_lock();
	// The next pointer is read after the handler returns, so a handler may remove its own node but
	// must not free it during the call.
	for (ErrorHandlerList *l = error_handler_list; l; l = l->next) {
		l->errfunc(l->userdata, p_function, p_file, p_line, p_error, explanation, p_type);
	}
	_global_unlock();

	// Cleared last, because the log and the handlers read the text the hook returned.
	if (pending) {
		if (explanation_clear_hook) {
			explanation_clear_hook();
		}
		_err_error_exists = false;
	}
}

void _err_print_error(const char *p_function, const char *p_file, int p_line, const char *p_error, ErrorHandlerType p_type) {
	_err_print_error(p_function, p_file, p_line, p_error, "", p_type);
}

static void format_index_error(char *r_buf, size_t p_len, int64_t p_index, int64_t p_size, const char *p_index_str, const char *p_size_str, bool p_fatal) {
	// snprintf cuts an overlong text to fit the buffer. Index 5 with size 3 gives "Index i=5 out
	// of size (count=3)" for expressions i and count.
	snprintf(r_buf, p_len, "%sIndex %s=%" PRId64 " out of size (%s=%" PRId64 ")", p_fatal ? "FATAL: " : "", p_index_str, p_index, p_size_str, p_size);
}

void _err_print_index_error(const char *p_function, const char *p_file, int p_line, int64_t p_index, int64_t p_size, const char *p_index_str, const char *p_size_str, bool p_fatal) {
	char buf[1024];
	format_index_error(buf, sizeof(buf), p_index, p_size, p_index_str, p_size_str, p_fatal);
	_err_print_error(p_function, p_file, p_line, buf, "", ERR_HANDLER_ERROR);
}

void _err_print_error(const char *p_function, const char *p_file, int p_line, const String &p_error, ErrorHandlerType p_type) {
	// The temporary UTF-8 buffer lives until the call returns, so the pointer is valid for the log
	// and the handlers but not afterwards.
	_err_print_error(p_function, p_file, p_line, p_error.utf8().get_data(), "", p_type);
}

void _err_print_error(const char *p_function, const char *p_file, int p_line, const char *p_error, const String &p_message, ErrorHandlerType p_type) {
	_err_print_error(p_function, p_file, p_line, p_error, p_message.utf8().get_data(), p_type);
}

void _err_print_index_error(const char *p_function, const char *p_file, int p_line, int64_t p_index, int64_t p_size, const char *p_index_str, const char *p_size_str, const String &p_message, bool p_fatal) {
	char buf[1024];
	format_index_error(buf, sizeof(buf), p_index, p_size, p_index_str, p_size_str, p_fatal);
	_err_print_error(p_function, p_file, p_line, buf, p_message.utf8().get_data(), ERR_HANDLER_ERROR);
}

[[noreturn]] void _err_abort() {
	// abort() need not flush the stdio buffers, so without these calls the report that explains
	// the crash could be lost.
	fflush(stdout);
	fflush(stderr);
	abort();
}

const char *error_get_name(int p_error) {
	static const char *names[] = {
#define OV_ERROR_NAME(m_name) #m_name,
		OV_ERROR_LIST(OV_ERROR_NAME)
#undef OV_ERROR_NAME
	};
	// The table and the enum expand the same list, so a code is its own index: 7 gives
	// "ERR_FILE_NOT_FOUND". ERR_MAX is the number of entries and is therefore rejected.
	if (p_error < 0 || p_error >= ERR_MAX) {
		return "";
	}
	return names[p_error];
}
