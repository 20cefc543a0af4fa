#pragma once

// The table of built-in functions scripts call by bare name. The tokenizer turns
// a name into its index, the parser folds calls of the deterministic ones, and the
// virtual machine calls them by index.

#include "modules/ovscript/ovscript_function_list.h"

class OVScriptFunctions {
public:
	enum Function {
#define OVSCRIPT_FUNCTION_ENUM(m_enum, m_name) m_enum,
		OVSCRIPT_FUNCTION_LIST(OVSCRIPT_FUNCTION_ENUM)
#undef OVSCRIPT_FUNCTION_ENUM
			FUNC_MAX
	};

	// The script name of a function; "" for FUNC_MAX and beyond.
	static const char *get_func_name(Function p_func);
	// Whether a call with constant arguments may be evaluated while parsing: true
	// for the pure functions, false for randomness, output, resources, references,
	// the call stack, instances and text conversion.
	static bool is_deterministic(Function p_func);
};
