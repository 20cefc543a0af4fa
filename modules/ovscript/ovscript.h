#pragma once

// The class script of the language and its per-object instance.
//
// One OVScript exists per source file and one per inner class. The compiler fills
// it (members, constants, functions, signals, base links); the runtime turns it
// into instances, answers the Script queries and reloads it. Scripts implement the
// interpreter's OVScriptClassLink, so compiled functions reach their class through
// that seam only.
//
// Code lifetime. The functions of one compile are owned by an OVScriptCode
// generation (ovscript_function.h): running calls and suspended yield states keep
// their generation alive, so a reload that replaces the functions never frees code
// that is still executing or waiting to resume.

#include "core/map.h"
#include "core/script_language.h"
#include "core/set.h"
#include "modules/ovscript/ovscript_function.h"

class OVScriptInstance;
class OVScriptLanguage;
class OVScriptCompiler;
class OVScriptParser;

// Stands for an engine class inside scripts: its integer constants read as
// properties, and new() makes an object of it.
class OVScriptNativeClass : public Reference {
	OVCLASS(OVScriptNativeClass, Reference);

	StringName name;

protected:
	bool _get(const StringName &p_name, Variant &r_ret) const;
	static void _bind_methods();

public:
	const StringName &get_name() const { return name; }
	Variant _new();
	Object *instance();

	OVScriptNativeClass(const StringName &p_name = StringName());
};

class OVScript : public Script, public OVScriptClassLink {
	OVCLASS(OVScript, Script);

public:
	// One entry of member_indices.
	struct MemberInfo {
		int index = 0;
		StringName setter;
		StringName getter;
		int rpc_mode = 0;
		OVScriptDataType data_type;
	};

private:
	friend class OVScriptCompiler;
	friend class OVScriptInstance;
	friend class OVScriptFunction;
	friend class OVScriptLanguage;

	bool tool = false;
	bool valid = false;

	Ref<OVScriptNativeClass> native;
	Ref<OVScript> base;
	OVScript *_base = nullptr;	// the base script, without a count
	OVScript *_owner = nullptr; // the enclosing class of an inner class

	StringName name; // declared name of an inner class; empty for a file's class
	Set<StringName> members;
	Map<StringName, Variant> constants;
	// The functions of the current compile. The runtime hands the previous ones to
	// their code generation before each compile (the map is then empty) and adopts
	// whatever the compiler put here afterwards: the compiler only adds entries and
	// never deletes a function.
	Map<StringName, OVScriptFunction *> member_functions;
	Map<StringName, MemberInfo> member_indices;
	Map<StringName, Ref<OVScript>> subclasses;
	Map<StringName, Vector<StringName>> _signals;
	Map<StringName, PropertyInfo> member_info;
	OVScriptFunction *initializer = nullptr;

	// Owners of the live instances of this exact script; under the language lock.
	Set<Object *> instances;

	String source;
	String path; // the file the script was loaded from; empty when built in

	// The generation that owns member_functions (see the file comment).
	OVScriptCode *code = nullptr;

	// Hands the current functions to their generation and starts a new one; the old
	// generation dies with its last running call or yield state. Recursive over the
	// inner classes, which the compiler reuses.
	void _retire_code();
	// Gives the functions the compiler just made to the current generation.
	void _adopt_code();
	void _set_subclass_path(const String &p_path);
	// Compiles a parse tree into this class (and its inner classes) and reports a
	// failure as p_function.
	Error _compile(OVScriptParser *p_parser, bool p_keep_state, const char *p_function, bool p_debugger);
	Error _report_compile_failure(const char *p_function, const String &p_message, int p_line, bool p_parse, bool p_debugger);
	// Rebuilds the member array of every live instance after a compile that kept
	// state: values move by member name, new members start nil.
	void _update_instances_after_reload(const Map<StringName, MemberInfo> &p_old_indices);
	void _collect_instances(List<OVScriptInstance *> *r_instances);

	OVScriptInstance *_create_instance(const Variant **p_args, int p_argcount, Object *p_owner, bool p_is_reference, Variant::CallError &r_error);

protected:
	bool _get(const StringName &p_name, Variant &r_ret) const;
	bool _set(const StringName &p_name, const Variant &p_value);
	void _get_property_list(List<PropertyInfo> *p_properties) const;
	static void _bind_methods();

public:
	using Script::call;
	// Static functions and new() called on the class itself.
	Variant call(const StringName &p_method, const Variant **p_args, int p_argcount, Variant::CallError &r_error) override;
	Variant _new(const Variant **p_args, int p_argcount, Variant::CallError &r_error);
	PoolByteArray get_as_byte_code() const;

	bool is_valid() const override { return valid; }
	bool can_instance() const override { return valid; }
	bool is_tool() const override { return tool; }

	Ref<OVScript> get_base() const { return base; }
	const OVScript *get_enclosing_class() const { return _owner; }
	const StringName &get_declared_name() const { return name; }
	const Map<StringName, MemberInfo> &debug_get_member_indices() const { return member_indices; }
	const Map<StringName, OVScriptFunction *> &debug_get_member_functions() const { return member_functions; }
	const Map<StringName, PropertyInfo> &debug_get_member_info() const { return member_info; }
	const Map<StringName, Vector<StringName>> &debug_get_signals() const { return _signals; }
	const Map<StringName, Ref<OVScript>> &get_subclasses() const { return subclasses; }
	const Map<StringName, Variant> &debug_get_constants() const { return constants; }
	const Ref<OVScriptNativeClass> &get_native() const { return native; }
	OVScriptFunction *get_initializer() const { return initializer; }
	String get_script_path() const { return path; }
	void set_script_path(const String &p_path) { path = p_path; }

	Ref<Script> get_base_script() const override;
	StringName get_instance_base_type() const override;
	ScriptInstance *instance_create(Object *p_this) override;
	bool instance_has(const Object *p_this) const override;

	bool has_source_code() const override { return !source.empty(); }
	String get_source_code() const override { return source; }
	void set_source_code(const String &p_code) override;
	Error reload(bool p_keep_state = false) override;
	Error load_byte_code(const String &p_path);
	// The decrypted content of an ".ove" file.
	static Error _read_encrypted(const String &p_path, Vector<uint8_t> &r_content);
	Error load_source_code(const String &p_path);

	bool has_method(const StringName &p_method) const override;
	MethodInfo get_method_info(const StringName &p_method) const override;

	ScriptLanguage *get_language() const override;

	bool has_script_signal(const StringName &p_signal) const override;
	void get_script_signal_list(List<MethodInfo> *r_signals) const override;

	bool get_property_default_value(const StringName &p_property, Variant &r_value) const override { return false; }
	void get_script_method_list(List<MethodInfo> *p_list) const override;
	void get_script_property_list(List<PropertyInfo> *p_list) const override;

	void get_constants(Map<StringName, Variant> *p_constants) override;
	void get_members(Set<StringName> *p_members) override;

	// OVScriptClassLink
	const Variant *find_constant(const StringName &p_name) const override;
	OVScriptClassLink *get_base_class_link() const override { return _base; }
	OVScriptFunction *get_declared_function(const StringName &p_name) const override;
	StringName get_native_base_name() const override;
	bool is_class_of(const Object *p_object) const override;
	Reference *get_class_reference() override { return this; }
	String get_source_path() const override { return path; }

	OVScript();
	~OVScript();
};

// The instance of a script on one object: the member slots and the class chain's
// answers to property access, calls and notifications.
class OVScriptInstance : public ScriptInstance {
	friend class OVScript;
	friend class OVScriptLanguage;

	OVScriptInstanceLink link; // owner, script and member slots as the VM sees them
	Ref<OVScript> script;
	bool owner_is_reference = false;

	// Runs the function in every class of the chain that defines it, derived
	// first or base first, until the instance dies.
	void _call_levels(const StringName &p_method, const Variant **p_args, int p_argcount, bool p_base_first);

public:
	Object *get_owner() override { return link.owner; }
	OVScript *get_ovscript() const { return script.ptr(); }
	OVScriptInstanceLink *get_link() { return &link; }
	Vector<Variant> &get_members() { return link.members; }

	using ScriptInstance::call;
	using ScriptInstance::call_multilevel;

	bool set(const StringName &p_name, const Variant &p_value) override;
	bool get(const StringName &p_name, Variant &r_ret) const override;
	void get_property_list(List<PropertyInfo> *p_properties) const override;
	Variant::Type get_property_type(const StringName &p_name, bool *r_is_valid = nullptr) const override;

	void get_method_list(List<MethodInfo> *p_list) const override;
	bool has_method(const StringName &p_method) const override;
	Variant call(const StringName &p_method, const Variant **p_args, int p_argcount, Variant::CallError &r_error) override;
	void call_multilevel(const StringName &p_method, const Variant **p_args, int p_argcount) override;
	void call_multilevel_reversed(const StringName &p_method, const Variant **p_args, int p_argcount) override;
	void notification(int p_notification) override;
	String to_string(bool *r_valid) override;

	RefPtr get_script() const override;
	int get_rpc_mode(const StringName &p_method) const override;
	int get_rset_mode(const StringName &p_variable) const override;
	ScriptLanguage *get_language() override;

	// The direct_call_tag of every instance of this class (see OVScriptClassResolver).
	static const void *get_direct_call_tag();

	OVScriptInstance();
	~OVScriptInstance();
};
