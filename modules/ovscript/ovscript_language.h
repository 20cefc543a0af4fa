/*
 * Declares the object through which the engine drives the script language and other module code
 * reaches the shared globals. A name is looked up in the global map to get an index, and the value
 * is then read from the global array at that index. The constructor prepares names and limits,
 * init() fills the globals, and frame() releases retired code between script runs. Several methods
 * of the contract are inline and give fixed answers, since no call records or profiling data are
 * kept.
 */
#pragma once

// The language singleton: the global values compiled code addresses by index, the
// lock over every script's instance set, parse-error state for the debugger and
// the language queries of the ScriptLanguage contract.

#include <mutex>

#include "core/hash_map.h"
#include "core/script_language.h"

// One instance is expected at a time; its constructor publishes it through get_singleton().
class OVScriptLanguage : public ScriptLanguage {
	// Null before the first construction and again after that instance is destroyed.
	static OVScriptLanguage *singleton;

	// Maps a name to its position in global_array. Both change only in _add_global(), which keeps
	// each stored index within the array.
	HashMap<StringName, int> globals;
	// Grown by appending only, so the interpreter's cached pointer is refreshed
	// after every append.
	Vector<Variant> global_array;
	// Values found by name instead of index; unlike the indexed globals, they can be removed.
	Map<StringName, Variant> named_globals;

	// -1 means no parse error. A value of 0 or more makes the stack queries report that error as
	// their only level.
	int _debug_parse_err_line = -1;
	// Returned as the source of that single level, so it has meaning only while the line above is
	// not negative.
	String _debug_parse_err_file;
	String _debug_error;
	// The number of recorded call levels and the exclusive upper bound for p_level. It stays 0
	// because no levels are recorded.
	int _debug_call_stack_pos = 0;
	// The capacity for debugger call records, not the recursion limit; that one is handed to
	// OVScriptFunction::set_max_call_depth().
	int _debug_max_call_stack = 0;

	// The single place where indexed globals are written, so that the interpreter's pointer is
	// renewed after each append.
	void _add_global(const StringName &p_name, const Variant &p_value);

public:
	// Guards the instance sets of all scripts.
	std::mutex lock;

	// Interned once by the constructor, so that lookups of these names need not build a StringName
	// from text each time. _script_source holds "script/source", which differs from its field
	// name.
	struct {
		StringName _init;
		StringName _notification;
		StringName _set;
		StringName _get;
		StringName _get_property_list;
		StringName _script_source;
		StringName _to_string;
	} strings;

	static OVScriptLanguage *get_singleton() { return singleton; }

	// Indices taken from this map stay valid for the lifetime of the language object, even when a
	// value is replaced.
	const HashMap<StringName, int> &get_global_map() const { return globals; }
	// Pointers to elements must not be kept across the addition of a global, because an append may
	// move the storage.
	const Vector<Variant> &get_global_array() const { return global_array; }
	const Map<StringName, Variant> &get_named_globals_map() const { return named_globals; }
	// Returns 0 after construction; it does not tell how deep scripts may recurse.
	int get_max_call_stack() const { return _debug_max_call_stack; }

	// Enters the script debugger with a parse error when one exists and this is the
	// main thread; false otherwise.
	bool debug_break_parse(const String &p_file, int p_line, const String &p_error);

	String get_name() const override { return "OVScript"; }
	void init() override;
	String get_type() const override { return "OVScript"; }
	String get_extension() const override { return "ov"; }
	Error execute_file(const String &p_path) override { return OK; }
	void finish() override {}

	void get_reserved_words(List<String> *p_words) const override;
	void get_comment_delimiters(List<String> *p_delimiters) const override;
	void get_string_delimiters(List<String> *p_delimiters) const override;
	Ref<Script> get_template(const String &p_class_name, const String &p_base_class_name) const override;
	void make_template(const String &p_class_name, const String &p_base_class_name, Ref<Script> &p_script) override;
	bool is_using_templates() override { return true; }
	bool validate(const String &p_script, int &r_line_error, int &r_col_error, String &r_test_error, const String &p_path = "", List<String> *r_functions = nullptr, List<String> *r_warnings = nullptr) const override;
	Script *create_script() const override;
	bool has_named_classes() const override { return false; }
	bool supports_builtin_mode() const override { return true; }
	bool can_inherit_from_file() override { return true; }
	int find_function(const String &p_function, const String &p_code) const override;
	String make_function(const String &p_class, const String &p_name, const PoolStringArray &p_args) const override;
	void auto_indent_code(String &p_code, int p_from_line, int p_to_line) const override;
	void add_global_constant(const StringName &p_variable, const Variant &p_value) override;
	void add_named_global_constant(const StringName &p_name, const Variant &p_value) override;
	void remove_named_global_constant(const StringName &p_name) override;

	String debug_get_error() const override { return _debug_error; }
	int debug_get_stack_level_count() const override;
	int debug_get_stack_level_line(int p_level) const override;
	String debug_get_stack_level_function(int p_level) const override;
	String debug_get_stack_level_source(int p_level) const override;
	// No call records exist, so this and the member query leave the caller's lists as they are.
	void debug_get_stack_level_locals(int p_level, List<String> *p_locals, List<Variant> *p_values, int p_max_subitems = -1, int p_max_depth = -1) override {}
	void debug_get_stack_level_members(int p_level, List<String> *p_members, List<Variant> *p_values, int p_max_subitems = -1, int p_max_depth = -1) override {}
	ScriptInstance *debug_get_stack_level_instance(int p_level) override;
	void debug_get_globals(List<String> *p_globals, List<Variant> *p_values, int p_max_subitems = -1, int p_max_depth = -1) override;
	String debug_parse_stack_level_expression(int p_level, const String &p_expression, int p_max_subitems = -1, int p_max_depth = -1) override { return ""; }
	Vector<ScriptLanguageStackInfo> debug_get_current_stack_info() override;

	void reload_all_scripts() override {}
	void reload_tool_script(const Ref<Script> &p_script, bool p_soft_reload) override {}
	void get_recognized_extensions(List<String> *p_extensions) const override;
	void get_public_functions(List<MethodInfo> *p_functions) const override;
	void get_public_constants(List<Pair<String, Variant>> *p_constants) const override;

	void profiling_start() override {}
	void profiling_stop() override {}
	// Zero tells the caller that no entry of p_info_arr was filled in.
	int profiling_get_accumulated_data(ProfilingInfo *p_info_arr, int p_info_max) override { return 0; }
	int profiling_get_frame_data(ProfilingInfo *p_info_arr, int p_info_max) override { return 0; }

	void frame() override;

	// The same type string that the script loader reports for its files; the two must stay equal.
	bool handles_global_class_type(const String &p_type) const override { return p_type == "OVScript"; }
	String get_global_class_name(const String &p_path, String *r_base_type = nullptr, String *r_icon_path = nullptr) const override;

	// Project settings should exist before this runs, or the default call depth is used instead of
	// the configured one.
	OVScriptLanguage();
	~OVScriptLanguage();
};
