#pragma once

// The contracts between objects and script languages. A Script is the shareable,
// loadable description of a class written in some language; a ScriptInstance (see
// core/script_instance.h) is its per-object half; a ScriptLanguage is the language
// itself, registered once with ScriptServer at start-up. ScriptServer also keeps
// the registry of global script classes (scripts that declared a class name), read
// from the project settings when the languages start.
//
// Object cannot include this header (scripts are objects), so the server installs
// the object hooks of core/object.h when the first language registers: instance
// creation, script signals, language bindings and the languages-finished flag.

#include "core/hash_map.h"
#include "core/map.h"
#include "core/pair.h"
#include "core/resource.h"
#include "core/script_instance.h"
#include "core/set.h"

class Script;

// A Script is a resource: loaded through the resource loader, cached by path and
// referenced from scenes like any other resource.
class Script : public Resource {
	OVCLASS(Script, Resource);

protected:
	static void _bind_methods();

	Array _get_script_property_list();
	Array _get_script_method_list();
	Array _get_script_signal_list();
	Dictionary _get_script_constant_map();
	Variant _get_property_default_value(const StringName &p_property);

public:
	// Told when a placeholder instance of this script is erased.
	virtual void _placeholder_erased(ScriptInstance *p_placeholder) {}
	virtual bool can_instance() const = 0;
	virtual Ref<Script> get_base_script() const = 0;
	// The native class every instance's owner must derive from.
	virtual StringName get_instance_base_type() const = 0;
	virtual ScriptInstance *instance_create(Object *p_this) = 0;
	virtual ScriptInstance *placeholder_instance_create(Object *p_this) { return nullptr; }
	virtual bool instance_has(const Object *p_this) const = 0;

	virtual bool has_source_code() const = 0;
	virtual String get_source_code() const = 0;
	virtual void set_source_code(const String &p_code) = 0;
	virtual Error reload(bool p_keep_state = false) = 0;

	virtual bool has_method(const StringName &p_method) const = 0;
	virtual MethodInfo get_method_info(const StringName &p_method) const = 0;

	virtual bool is_tool() const = 0;
	virtual bool is_valid() const = 0;

	virtual ScriptLanguage *get_language() const = 0;

	virtual bool has_script_signal(const StringName &p_signal) const = 0;
	virtual void get_script_signal_list(List<MethodInfo> *r_signals) const = 0;

	virtual bool get_property_default_value(const StringName &p_property, Variant &r_value) const = 0;

	virtual void update_exports() {}
	virtual void get_script_method_list(List<MethodInfo> *p_list) const = 0;
	virtual void get_script_property_list(List<PropertyInfo> *p_list) const = 0;

	virtual int get_member_line(const StringName &p_member) const { return -1; }

	virtual void get_constants(Map<StringName, Variant> *p_constants) {}
	virtual void get_members(Set<StringName> *p_members) {}

	virtual bool is_placeholder_fallback_enabled() const { return false; }

	Script() {}
};

// What a language reports for one level of the running script's call stack.
struct ScriptLanguageStackInfo {
	String file;
	String func;
	int line = 0;
};

class ScriptLanguage {
public:
	virtual String get_name() const = 0;

	virtual void init() = 0;
	virtual String get_type() const = 0;
	virtual String get_extension() const = 0;
	virtual Error execute_file(const String &p_path) = 0;
	virtual void finish() = 0;

	virtual void get_reserved_words(List<String> *p_words) const = 0;
	virtual void get_comment_delimiters(List<String> *p_delimiters) const = 0;
	virtual void get_string_delimiters(List<String> *p_delimiters) const = 0;
	virtual Ref<Script> get_template(const String &p_class_name, const String &p_base_class_name) const = 0;
	virtual void make_template(const String &p_class_name, const String &p_base_class_name, Ref<Script> &p_script) {}
	virtual bool is_using_templates() { return false; }
	// Parses a script for errors only: the first error's line, column and message.
	virtual bool validate(const String &p_script, int &r_line_error, int &r_col_error, String &r_test_error, const String &p_path = "", List<String> *r_functions = nullptr, List<String> *r_warnings = nullptr) const = 0;
	virtual String validate_path(const String &p_path) const { return ""; }
	virtual Script *create_script() const = 0;
	virtual bool has_named_classes() const = 0;
	virtual bool supports_builtin_mode() const = 0;
	virtual bool can_inherit_from_file() { return false; }
	virtual int find_function(const String &p_function, const String &p_code) const = 0;
	virtual String make_function(const String &p_class, const String &p_name, const PoolStringArray &p_args) const = 0;
	virtual Error open_in_external_editor(const Ref<Script> &p_script, int p_line, int p_col) { return ERR_UNAVAILABLE; }
	virtual bool overrides_external_editor() { return false; }

	virtual Error complete_code(const String &p_code, const String &p_path, Object *p_owner, List<String> *r_options, bool &r_force, String &r_call_hint) { return ERR_UNAVAILABLE; }
	virtual Error lookup_code(const String &p_code, const String &p_symbol, const String &p_path, Object *p_owner) { return ERR_UNAVAILABLE; }
	virtual void auto_indent_code(String &p_code, int p_from_line, int p_to_line) const = 0;
	virtual void add_global_constant(const StringName &p_variable, const Variant &p_value) = 0;
	virtual void add_named_global_constant(const StringName &p_name, const Variant &p_value) {}
	virtual void remove_named_global_constant(const StringName &p_name) {}

	virtual void thread_enter() {}
	virtual void thread_exit() {}

	virtual String debug_get_error() const = 0;
	virtual int debug_get_stack_level_count() const = 0;
	virtual int debug_get_stack_level_line(int p_level) const = 0;
	virtual String debug_get_stack_level_function(int p_level) const = 0;
	virtual String debug_get_stack_level_source(int p_level) const = 0;
	virtual void debug_get_stack_level_locals(int p_level, List<String> *p_locals, List<Variant> *p_values, int p_max_subitems = -1, int p_max_depth = -1) = 0;
	virtual void debug_get_stack_level_members(int p_level, List<String> *p_members, List<Variant> *p_values, int p_max_subitems = -1, int p_max_depth = -1) = 0;
	virtual ScriptInstance *debug_get_stack_level_instance(int p_level) { return nullptr; }
	virtual void debug_get_globals(List<String> *p_globals, List<Variant> *p_values, int p_max_subitems = -1, int p_max_depth = -1) = 0;
	virtual String debug_parse_stack_level_expression(int p_level, const String &p_expression, int p_max_subitems = -1, int p_max_depth = -1) = 0;
	virtual Vector<ScriptLanguageStackInfo> debug_get_current_stack_info() { return Vector<ScriptLanguageStackInfo>(); }

	virtual void reload_all_scripts() = 0;
	virtual void reload_tool_script(const Ref<Script> &p_script, bool p_soft_reload) = 0;
	virtual void get_recognized_extensions(List<String> *p_extensions) const = 0;
	virtual void get_public_functions(List<MethodInfo> *p_functions) const = 0;
	virtual void get_public_constants(List<Pair<String, Variant>> *p_constants) const = 0;

	struct ProfilingInfo {
		StringName signature;
		uint64_t call_count = 0;
		uint64_t total_time = 0;
		uint64_t self_time = 0;
	};
	virtual void profiling_start() = 0;
	virtual void profiling_stop() = 0;
	virtual int profiling_get_accumulated_data(ProfilingInfo *p_info_arr, int p_info_max) = 0;
	virtual int profiling_get_frame_data(ProfilingInfo *p_info_arr, int p_info_max) = 0;

	virtual void *alloc_instance_binding_data(Object *p_object) { return nullptr; }
	virtual void free_instance_binding_data(void *p_data) {}
	virtual void refcount_incremented_instance_binding(Object *p_object) {}
	// Whether the object may be freed as far as this language's binding is concerned.
	virtual bool refcount_decremented_instance_binding(Object *p_object) { return true; }

	virtual void frame() {}

	virtual bool handles_global_class_type(const String &p_type) const { return false; }
	virtual String get_global_class_name(const String &p_path, String *r_base_type = nullptr, String *r_icon_path = nullptr) const { return String(); }

	virtual ~ScriptLanguage() {}
};

class ScriptServer {
public:
	enum {
		MAX_LANGUAGES = 16
	};

	struct GlobalScriptClass {
		StringName language;
		String path;
		StringName base;
	};

	// Gives the value of the project setting "_global_script_classes" (false when it
	// is not set). Installed by the settings store; while null, no classes are read.
	static bool (*global_classes_setting)(Variant &r_value);

private:
	static ScriptLanguage *_languages[MAX_LANGUAGES];
	static int _language_count;
	static bool languages_finished;
	static HashMap<StringName, GlobalScriptClass> global_classes;

public:
	static void register_language(ScriptLanguage *p_language);
	static void unregister_language(ScriptLanguage *p_language);
	static int get_language_count() { return _language_count; }
	static ScriptLanguage *get_language(int p_idx);

	// Start-up: the global classes from the settings, then every language's init.
	static void init_languages();
	// Shutdown: every language's finish, then the global classes go.
	static void finish_languages();
	static bool are_languages_finished() { return languages_finished; }

	// Registers each Dictionary of the Array that has "class", "language", "path" and
	// "base"; other entries are skipped.
	static void add_global_classes_from(const Array &p_classes);
	static void global_classes_clear();
	static void add_global_class(const StringName &p_class, const StringName &p_base, const StringName &p_language, const String &p_path);
	static void remove_global_class(const StringName &p_class);
	static bool is_global_class(const StringName &p_class);
	static StringName get_global_class_language(const StringName &p_class);
	static String get_global_class_path(const String &p_class);
	static StringName get_global_class_base(const String &p_class);
	// Follows the bases while they are global classes; the first that is not.
	static StringName get_global_class_native_base(const String &p_class);
	// Every registered name, sorted alphabetically.
	static void get_global_class_list(List<StringName> *r_global_classes);

	// The script of an object, or null. Used by the instance hooks.
	static Ref<Script> script_of(const RefPtr &p_script);
};

// A script instance for scripts that cannot run here (a placeholder keeps the
// exported property values so they survive loading and saving unchanged).
class PlaceHolderScriptInstance : public ScriptInstance {
	Object *owner;
	List<PropertyInfo> properties;
	Map<StringName, Variant> values;
	ScriptLanguage *language;
	Ref<Script> script;

public:
	bool set(const StringName &p_name, const Variant &p_value) override;
	bool get(const StringName &p_name, Variant &r_ret) const override;
	void get_property_list(List<PropertyInfo> *p_properties) const override;
	Variant::Type get_property_type(const StringName &p_name, bool *r_is_valid = nullptr) const override;

	Object *get_owner() override { return owner; }
	void get_method_list(List<MethodInfo> *p_list) const override {}
	bool has_method(const StringName &p_method) const override { return false; }
	Variant call(const StringName &p_method, const Variant **p_args, int p_argcount, Variant::CallError &r_error) override;
	void notification(int p_notification) override {}
	RefPtr get_script() const override;
	bool is_placeholder() const override { return true; }
	int get_rpc_mode(const StringName &p_method) const override { return 0; }
	int get_rset_mode(const StringName &p_variable) const override { return 0; }
	ScriptLanguage *get_language() override { return language; }

	// Replaces the property list and the values (values of removed names are dropped).
	void update(const List<PropertyInfo> &p_properties, const Map<StringName, Variant> &p_values);

	PlaceHolderScriptInstance(ScriptLanguage *p_language, Ref<Script> p_script, Object *p_owner);
	~PlaceHolderScriptInstance();
};
