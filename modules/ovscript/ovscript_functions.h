#pragma once

// The table of built-in functions scripts call by bare name. The tokenizer turns
// a name into its index, the parser folds calls of the deterministic ones, and the
// virtual machine calls them by index.

#include "core/variant.h"
#include "modules/ovscript/ovscript_function_list.h"

class Object;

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
	// The argument counts a function accepts; -1 as the maximum means any number.
	static void get_argument_count_range(Function p_func, int &r_min, int &r_max);

	// Runs a built-in. r_error reports a wrong argument count or type; r_ret then
	// holds the failure's result (nil or an explanatory String), which scripts see.
	static void call(Function p_func, const Variant **p_args, int p_arg_count, Variant &r_ret, Variant::CallError &r_error);

	// Seams to the rest of the language, installed by the runtime: loading a resource
	// by path, and turning an instance into a dictionary and back.
	struct Hooks {
		Variant (*load)(const String &p_path) = nullptr;
		bool (*inst2dict)(Object *p_object, Variant &r_ret, Variant::CallError &r_error) = nullptr;
		bool (*dict2inst)(const Variant &p_dict, Variant &r_ret, Variant::CallError &r_error) = nullptr;
	};
	static void set_hooks(const Hooks &p_hooks);
};
