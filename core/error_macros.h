/*
 * Connects a check at the call site to the reporting functions, which pass the report to the log
 * and the registered handlers. The checks have to be macros: the function, file and line must
 * expand where the check stands, and return, continue or break must act on the caller's own
 * function or loop. In the names, _V adds a return value, _MSG adds an explanation and CRASH_ ends
 * the process. In the conditional macros the message and return value are evaluated only on
 * failure, while an index or size can be evaluated more than once and should have no side effects.
 */
#pragma once

// The check-and-report macros used by every part of the engine. Nothing throws: a
// failed check reports through _err_print_error with the calling function, the file,
// the line and a fixed text, then returns the neutral value the caller names.
//
// The texts are part of the engine's observable behaviour (tests and users match on
// them), so they are built here in one place:
//   "Condition ' <expr> ' is true."                 (+ " returned: <value>",
//                                                      " Continuing..:", " Breaking..:")
//   "Parameter ' <name> ' is null."
//   "Index <name>=<value> out of size (<size expr>=<size>)"
//   "Method/Function Failed, returning: <value>"  /  "Method/Function Failed."
// Fatal variants prefix "FATAL: " and stop the process; they guard invariants that no
// input can reach.

#include "core/typedefs.h"

// A declaration is enough for the reference parameters below and avoids including the string
// header here; code that passes a String needs the full type.
class String;

// The kind of a report, which selects the label in the default output. The macros below produce
// only the error and warning kinds; the other two need a direct call to _err_print_error.
enum ErrorHandlerType {
	ERR_HANDLER_ERROR = 0,
	ERR_HANDLER_WARNING = 1,
	ERR_HANDLER_SCRIPT = 2,
	ERR_HANDLER_SHADER = 3,
};

// The explanation is the caller's message or the pending OS text, and an empty string rather than
// null when there is neither. The texts can sit in buffers that last only for the call, so a
// handler that keeps one must copy it.
typedef void (*ErrorHandlerFunc)(void *p_userdata, const char *p_function, const char *p_file, int p_line, const char *p_error, const char *p_explanation, ErrorHandlerType p_type);

// A list node supplied and owned by the handler's owner. Fill errfunc and userdata before adding
// it, since a report can arrive at once; next belongs to the add and remove functions.
struct ErrorHandlerList {
	ErrorHandlerFunc errfunc = nullptr;
	void *userdata = nullptr;
	ErrorHandlerList *next = nullptr;
};

// Error handlers are called, newest first, for every report (under the global lock).
void add_error_handler(ErrorHandlerList *p_handler);
// Safe to call for a node that is not in the list. Because it takes the global lock, it waits for
// a report in progress on another thread, so once it returns the node can be freed.
void remove_error_handler(ErrorHandlerList *p_handler);

// The process-wide lock guarding the handler lists and the OS last-error text.
void _global_lock();
// Each lock needs a matching unlock on the same thread. The lock is recursive, so code that holds
// it can still use the reporting macros.
void _global_unlock();

// Where reports go once the OS object exists. Until then they are written to
// standard error in the default format. Installed by the OS object.
typedef void (*ErrorLogFunc)(const char *p_function, const char *p_file, int p_line, const char *p_error, const char *p_explanation, ErrorHandlerType p_type);
// Asked only when a report has no message of its own and _err_error_exists is set. The text must
// stay valid until the clear function runs, as the log and the handlers read it in between.
typedef const char *(*ErrorExplanationFunc)(); // pending explanation text, or null
// Called once the log and the handlers are done with a pending explanation; a report that never
// fetched one does not call it.
typedef void (*ErrorExplanationClearFunc)();
// Replaces all three hooks together. A null log function brings back the standard error output,
// and a null explanation function leaves pending texts unread.
void _err_set_log_hooks(ErrorLogFunc p_log, ErrorExplanationFunc p_get_explanation, ErrorExplanationClearFunc p_clear_explanation);

// True while an explanation text for the next report is pending (see OS::set_last_error).
extern bool _err_error_exists;
// Process-wide print flags (cleared by --quiet and the disable_stdout/stderr settings).
extern bool _print_line_enabled;
// Clearing this stops only the written output. Registered handlers still get each report.
extern bool _print_error_enabled;

// Taken for plain text literals: a literal matches const char * directly, while the String
// overload needs a conversion.
void _err_print_error(const char *p_function, const char *p_file, int p_line, const char *p_error, ErrorHandlerType p_type = ERR_HANDLER_ERROR);
// The overload that does the work. A null message counts as an empty one, and in both cases the
// pending OS explanation is used if there is one.
void _err_print_error(const char *p_function, const char *p_file, int p_line, const char *p_error, const char *p_message, ErrorHandlerType p_type = ERR_HANDLER_ERROR);
// For error texts put together at run time; the text is handed on as UTF-8.
void _err_print_error(const char *p_function, const char *p_file, int p_line, const String &p_error, ErrorHandlerType p_type = ERR_HANDLER_ERROR);
// Lets the _MSG macros take a String as well as a literal: the type of the fifth argument decides
// between message and report kind.
void _err_print_error(const char *p_function, const char *p_file, int p_line, const char *p_error, const String &p_message, ErrorHandlerType p_type = ERR_HANDLER_ERROR);
// Index and size are widened to 64 bits so that one function serves all the integer types used.
// The fatal flag only adds the prefix; the function returns, and stopping the process is up to the
// macro.
void _err_print_index_error(const char *p_function, const char *p_file, int p_line, int64_t p_index, int64_t p_size, const char *p_index_str, const char *p_size_str, bool p_fatal = false);
// Same index text, with the caller's message as the explanation. A literal message is converted to
// a String here, which happens only when a check fails.
void _err_print_index_error(const char *p_function, const char *p_file, int p_line, int64_t p_index, int64_t p_size, const char *p_index_str, const char *p_size_str, const String &p_message, bool p_fatal = false);
// Being marked noreturn, it lets a function with a return value end in a CRASH macro without a
// return statement after it.
[[noreturn]] void _err_abort();

// Accepts 0 up to size - 1: with size 3, index 2 passes while 3 and -1 are reported, and with size
// 0 no index passes. It returns without a value, so it fits void functions only. The do/while (0)
// makes the macro one statement, so it can stand between an if and its else without braces.
#define ERR_FAIL_INDEX(m_index, m_size)                                                                                 \
	do {                                                                                                                \
		if (unlikely((m_index) < 0 || (m_index) >= (m_size))) {                                                         \
			_err_print_index_error(FUNCTION_STR, __FILE__, __LINE__, (m_index), (m_size), _STR(m_index), _STR(m_size)); \
			return;                                                                                                     \
		}                                                                                                               \
	} while (0)

// The index text stays the error and the message becomes the explanation, so code that matches on
// the index text works with or without a message.
#define ERR_FAIL_INDEX_MSG(m_index, m_size, m_msg)                                                                             \
	do {                                                                                                                       \
		if (unlikely((m_index) < 0 || (m_index) >= (m_size))) {                                                                \
			_err_print_index_error(FUNCTION_STR, __FILE__, __LINE__, (m_index), (m_size), _STR(m_index), _STR(m_size), m_msg); \
			return;                                                                                                            \
		}                                                                                                                      \
	} while (0)

// The returned value does not appear in the report here, unlike in ERR_FAIL_COND_V. A value with a
// comma outside parentheses, such as a template with two arguments, must be wrapped in parentheses
// or the preprocessor splits it.
#define ERR_FAIL_INDEX_V(m_index, m_size, m_retval)                                                                     \
	do {                                                                                                                \
		if (unlikely((m_index) < 0 || (m_index) >= (m_size))) {                                                         \
			_err_print_index_error(FUNCTION_STR, __FILE__, __LINE__, (m_index), (m_size), _STR(m_index), _STR(m_size)); \
			return m_retval;                                                                                            \
		}                                                                                                               \
	} while (0)

// The arguments run index, size, return value, message; the value comes before the text in the
// other _V_MSG macros too, but ERR_FAIL_V_MSG starts with it.
#define ERR_FAIL_INDEX_V_MSG(m_index, m_size, m_retval, m_msg)                                                                 \
	do {                                                                                                                       \
		if (unlikely((m_index) < 0 || (m_index) >= (m_size))) {                                                                \
			_err_print_index_error(FUNCTION_STR, __FILE__, __LINE__, (m_index), (m_size), _STR(m_index), _STR(m_size), m_msg); \
			return m_retval;                                                                                                   \
		}                                                                                                                      \
	} while (0)

// Leaves out the test for negative values, which could never be true for an unsigned index. A
// negative number already converted to unsigned is still caught, because -1 in 32 bits becomes
// 4294967295 and exceeds ordinary sizes.
#define ERR_FAIL_UNSIGNED_INDEX(m_index, m_size)                                                                        \
	do {                                                                                                                \
		if (unlikely((m_index) >= (m_size))) {                                                                          \
			_err_print_index_error(FUNCTION_STR, __FILE__, __LINE__, (m_index), (m_size), _STR(m_index), _STR(m_size)); \
			return;                                                                                                     \
		}                                                                                                               \
	} while (0)

// Index and size should both be unsigned: with two signed operands a negative index would pass, as
// only the upper bound is tested.
#define ERR_FAIL_UNSIGNED_INDEX_V(m_index, m_size, m_retval)                                                            \
	do {                                                                                                                \
		if (unlikely((m_index) >= (m_size))) {                                                                          \
			_err_print_index_error(FUNCTION_STR, __FILE__, __LINE__, (m_index), (m_size), _STR(m_index), _STR(m_size)); \
			return m_retval;                                                                                            \
		}                                                                                                               \
	} while (0)

// For an index that must be right for the program to go on, such as in an operator that returns a
// reference and has no neutral value to give back. The report goes out before the abort, so the
// log and the handlers see it.
#define CRASH_BAD_INDEX(m_index, m_size)                                                                                      \
	do {                                                                                                                      \
		if (unlikely((m_index) < 0 || (m_index) >= (m_size))) {                                                               \
			_err_print_index_error(FUNCTION_STR, __FILE__, __LINE__, (m_index), (m_size), _STR(m_index), _STR(m_size), true); \
			_err_abort();                                                                                                     \
		}                                                                                                                     \
	} while (0)

// The upper bound is the whole check, as in ERR_FAIL_UNSIGNED_INDEX, but a failure ends the
// process instead of the function.
#define CRASH_BAD_UNSIGNED_INDEX(m_index, m_size)                                                                             \
	do {                                                                                                                      \
		if (unlikely((m_index) >= (m_size))) {                                                                                \
			_err_print_index_error(FUNCTION_STR, __FILE__, __LINE__, (m_index), (m_size), _STR(m_index), _STR(m_size), true); \
			_err_abort();                                                                                                     \
		}                                                                                                                     \
	} while (0)

// The test is !(m_param), so it works for anything that can be negated, not just raw pointers. The
// parameter is evaluated once; its other use is as text, so a pointer called p_node is reported as
// "Parameter ' p_node ' is null."
#define ERR_FAIL_NULL(m_param)                                                                              \
	do {                                                                                                    \
		if (unlikely(!(m_param))) {                                                                         \
			_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Parameter ' " _STR(m_param) " ' is null."); \
			return;                                                                                         \
		}                                                                                                   \
	} while (0)

// The message is the place to say what the caller should have done, since the fixed text gives
// only the name of the parameter.
#define ERR_FAIL_NULL_MSG(m_param, m_msg)                                                                          \
	do {                                                                                                           \
		if (unlikely(!(m_param))) {                                                                                \
			_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Parameter ' " _STR(m_param) " ' is null.", m_msg); \
			return;                                                                                                \
		}                                                                                                          \
	} while (0)

// For functions with a result. The report names the parameter but not the value returned.
#define ERR_FAIL_NULL_V(m_param, m_retval)                                                                  \
	do {                                                                                                    \
		if (unlikely(!(m_param))) {                                                                         \
			_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Parameter ' " _STR(m_param) " ' is null."); \
			return m_retval;                                                                                \
		}                                                                                                   \
	} while (0)

// Building the message costs nothing while the parameter is valid, because its expression stands
// inside the failing branch.
#define ERR_FAIL_NULL_V_MSG(m_param, m_retval, m_msg)                                                              \
	do {                                                                                                           \
		if (unlikely(!(m_param))) {                                                                                \
			_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Parameter ' " _STR(m_param) " ' is null.", m_msg); \
			return m_retval;                                                                                       \
		}                                                                                                          \
	} while (0)

// The condition describes the failure, not the expectation: ERR_FAIL_COND(count < 0) returns when
// count is negative. It is evaluated once, and its source text becomes part of the report, so
// rewording a condition changes the reported text.
#define ERR_FAIL_COND(m_cond)                                                                                \
	do {                                                                                                     \
		if (unlikely(m_cond)) {                                                                              \
			_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Condition ' " _MKSTR(m_cond) " ' is true."); \
			return;                                                                                          \
		}                                                                                                    \
	} while (0)

// Engine::set_iterations_per_second() shows the use: with 0 the condition p_ips < 1 is reported
// along with the message, and the function returns before the assignment, leaving the old value.
#define ERR_FAIL_COND_MSG(m_cond, m_msg)                                                                            \
	do {                                                                                                            \
		if (unlikely(m_cond)) {                                                                                     \
			_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Condition ' " _MKSTR(m_cond) " ' is true.", m_msg); \
			return;                                                                                                 \
		}                                                                                                           \
	} while (0)

// The report quotes the return expression as source text, not its value at run time:
// ERR_FAIL_COND_V(count > 4, -1) ends in "is true. returned: -1". The whole text is joined from
// literals at compile time, so a failure needs no formatting.
#define ERR_FAIL_COND_V(m_cond, m_retval)                                                                                                \
	do {                                                                                                                                 \
		if (unlikely(m_cond)) {                                                                                                          \
			_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Condition ' " _MKSTR(m_cond) " ' is true. returned: " _MKSTR(m_retval)); \
			return m_retval;                                                                                                             \
		}                                                                                                                                \
	} while (0)

// The return value is evaluated after the report, so an expression with side effects runs once the
// log and the handlers have been called.
#define ERR_FAIL_COND_V_MSG(m_cond, m_retval, m_msg)                                                                                            \
	do {                                                                                                                                        \
		if (unlikely(m_cond)) {                                                                                                                 \
			_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Condition ' " _MKSTR(m_cond) " ' is true. returned: " _MKSTR(m_retval), m_msg); \
			return m_retval;                                                                                                                    \
		}                                                                                                                                       \
	} while (0)

// Has no do/while (0) around it, because continue would then act on that inner loop instead of the
// caller's. The else with an empty statement takes the semicolon and closes the if, so an else
// written after the macro still belongs to the caller's own if.
#define ERR_CONTINUE(m_cond)                                                                                           \
	if (unlikely(m_cond)) {                                                                                            \
		_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Condition ' " _MKSTR(m_cond) " ' is true. Continuing..:"); \
		continue;                                                                                                      \
	} else                                                                                                             \
		((void)0)

// Skips one bad element and goes on with the rest; each failing element makes its own report.
#define ERR_CONTINUE_MSG(m_cond, m_msg)                                                                                       \
	if (unlikely(m_cond)) {                                                                                                   \
		_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Condition ' " _MKSTR(m_cond) " ' is true. Continuing..:", m_msg); \
		continue;                                                                                                             \
	} else                                                                                                                    \
		((void)0)

// A plain if/else for the same reason as ERR_CONTINUE: break inside a do/while would leave only
// the macro. Used directly inside a switch it leaves the switch, not the loop around it.
#define ERR_BREAK(m_cond)                                                                                            \
	if (unlikely(m_cond)) {                                                                                          \
		_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Condition ' " _MKSTR(m_cond) " ' is true. Breaking..:"); \
		break;                                                                                                       \
	} else                                                                                                           \
		((void)0)

// The message is built before the loop is left, so it can still use the loop's variables.
#define ERR_BREAK_MSG(m_cond, m_msg)                                                                                        \
	if (unlikely(m_cond)) {                                                                                                 \
		_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Condition ' " _MKSTR(m_cond) " ' is true. Breaking..:", m_msg); \
		break;                                                                                                              \
	} else                                                                                                                  \
		((void)0)

// No build switch surrounds this check, so it is not dropped the way assert() is when NDEBUG is
// defined, and the condition is evaluated in each build.
#define CRASH_COND(m_cond)                                                                                          \
	do {                                                                                                            \
		if (unlikely(m_cond)) {                                                                                     \
			_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "FATAL: Condition ' " _MKSTR(m_cond) " ' is true."); \
			_err_abort();                                                                                           \
		}                                                                                                           \
	} while (0)

// The FATAL prefix is in the error text and not in the message, so it appears in the same place
// for the fatal variants with and without a message.
#define CRASH_COND_MSG(m_cond, m_msg)                                                                                      \
	do {                                                                                                                   \
		if (unlikely(m_cond)) {                                                                                            \
			_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "FATAL: Condition ' " _MKSTR(m_cond) " ' is true.", m_msg); \
			_err_abort();                                                                                                  \
		}                                                                                                                  \
	} while (0)

// Unconditional, for a branch that should not be taken, such as the default of a switch.
// Statements after it in the same block do not run.
#define ERR_FAIL()                                                                     \
	do {                                                                               \
		_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Method/Function Failed."); \
		return;                                                                        \
	} while (0)

// The fixed text says nothing about the cause, so the message and the reported position are what
// tell two such failures apart.
#define ERR_FAIL_MSG(m_msg)                                                                   \
	do {                                                                                      \
		_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Method/Function Failed.", m_msg); \
		return;                                                                               \
	} while (0)

// ERR_FAIL_V(-1) reports "Method/Function Failed, returning: -1". The expression is written once
// in the macro call and used for both text and result, so the two cannot drift apart.
#define ERR_FAIL_V(m_retval)                                                                                        \
	do {                                                                                                            \
		_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Method/Function Failed, returning: " _MKSTR(m_retval)); \
		return m_retval;                                                                                            \
	} while (0)

// Since there is no condition, the message is evaluated each time this line is reached.
#define ERR_FAIL_V_MSG(m_retval, m_msg)                                                                                    \
	do {                                                                                                                   \
		_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Method/Function Failed, returning: " _MKSTR(m_retval), m_msg); \
		return m_retval;                                                                                                   \
	} while (0)

// Reports and aborts without a test, for a point that control must never reach. It also serves in
// functions with a result, as no value has to be named.
#define CRASH_NOW()                                                                           \
	do {                                                                                      \
		_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "FATAL: Method/Function Failed."); \
		_err_abort();                                                                         \
	} while (0)

// The message reaches the log and the handlers before the abort, which makes it the last chance to
// record the state that led here.
#define CRASH_NOW_MSG(m_msg)                                                                         \
	do {                                                                                             \
		_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "FATAL: Method/Function Failed.", m_msg); \
		_err_abort();                                                                                \
	} while (0)

// Reports and carries on: control goes to the next statement. The text may be a literal or a
// String. With no message of its own, the report picks up a pending OS explanation and clears it.
#define ERR_PRINT(m_string) _err_print_error(FUNCTION_STR, __FILE__, __LINE__, m_string)

// The flag is a static inside the block, so each place of use has its own: two places with the
// same text print once each. The text expression is evaluated only for the first report, which
// keeps later passes through a hot path cheap.
#define ERR_PRINT_ONCE(m_string)                                          \
	do {                                                                  \
		static bool first_print = true;                                   \
		if (first_print) {                                                \
			_err_print_error(FUNCTION_STR, __FILE__, __LINE__, m_string); \
			first_print = false;                                          \
		}                                                                 \
	} while (0)

// The kind goes in as the fifth argument, and its enum type selects the overload without a
// message. Handlers receive warnings through the same call as errors and tell them apart by that
// kind.
#define WARN_PRINT(m_string) _err_print_error(FUNCTION_STR, __FILE__, __LINE__, m_string, ERR_HANDLER_WARNING)

// Meant for code that runs every frame, where a repeated warning would flood the log. The flag is
// never reset, so the warning stays silent for the rest of the process even if the cause goes away
// and returns.
#define WARN_PRINT_ONCE(m_string)                                                              \
	do {                                                                                       \
		static bool first_print = true;                                                        \
		if (first_print) {                                                                     \
			_err_print_error(FUNCTION_STR, __FILE__, __LINE__, m_string, ERR_HANDLER_WARNING); \
			first_print = false;                                                               \
		}                                                                                      \
	} while (0)
