#pragma once

// A script the tests describe by hand (base, engine base class, constants,
// methods, members), and a resource loader that hands out such scripts by path:
// enough for the parser to resolve bases, global classes and preloads, and to
// type-check against them, without the language runtime.

#include "core/io/resource_loader.h"
#include "core/map.h"
#include "core/script_language.h"

class TestScript : public Script {
	OVCLASS(TestScript, Script);

public:
	bool valid = true;
	// Null marks the root of the chain. The recursive walks below stop only there, so a script
	// must not be its own ancestor.
	Ref<Script> base;
	// Consulted only when base is null: a script deriving from one whose value is "Node" answers
	// "Node", whatever its own field holds.
	StringName instance_base = "Reference";
	Map<StringName, Variant> constants;
	List<MethodInfo> methods;
	List<PropertyInfo> members;

	bool can_instance() const override { return valid; }
	Ref<Script> get_base_script() const override { return base; }
	StringName get_instance_base_type() const override { return base.is_valid() ? base->get_instance_base_type() : instance_base; }
	ScriptInstance *instance_create(Object *) override { return nullptr; }
	bool instance_has(const Object *) const override { return false; }
	bool has_source_code() const override { return false; }
	String get_source_code() const override { return String(); }
	void set_source_code(const String &) override {}
	Error reload(bool) override { return OK; }
	// Looks at this script's own list only, so an inherited method is found by following
	// get_base_script().
	bool has_method(const StringName &p_method) const override {
		for (const List<MethodInfo>::Element *E = methods.front(); E; E = E->next()) {
			if (E->get().name == p_method) {
				return true;
			}
		}
		return false;
	}
	// An unknown name yields a default-constructed MethodInfo, without an error. With duplicate
	// names the earliest entry wins.
	MethodInfo get_method_info(const StringName &p_method) const override {
		for (const List<MethodInfo>::Element *E = methods.front(); E; E = E->next()) {
			if (E->get().name == p_method) {
				return E->get();
			}
		}
		return MethodInfo();
	}
	bool is_tool() const override { return false; }
	bool is_valid() const override { return valid; }
	ScriptLanguage *get_language() const override { return nullptr; }
	bool has_script_signal(const StringName &) const override { return false; }
	void get_script_signal_list(List<MethodInfo> *) const override {}
	bool get_property_default_value(const StringName &, Variant &) const override { return false; }
	// Appends without clearing, own methods first and then the ancestors' methods. A method
	// overridden here is therefore listed twice, the derived one ahead.
	void get_script_method_list(List<MethodInfo> *p_list) const override {
		for (const List<MethodInfo>::Element *E = methods.front(); E; E = E->next()) {
			p_list->push_back(E->get());
		}
		if (base.is_valid()) {
			base->get_script_method_list(p_list);
		}
	}
	void get_script_property_list(List<PropertyInfo> *p_list) const override {
		for (const List<PropertyInfo>::Element *E = members.front(); E; E = E->next()) {
			p_list->push_back(E->get());
		}
		if (base.is_valid()) {
			base->get_script_property_list(p_list);
		}
	}
	// Covers this script's constants only and overwrites an entry already stored under the same
	// name.
	void get_constants(Map<StringName, Variant> *p_constants) override {
		for (const Map<StringName, Variant>::Element *E = constants.front(); E; E = E->next()) {
			(*p_constants)[E->key()] = E->value();
		}
	}
	void get_members(Set<StringName> *p_members) override {
		for (const List<PropertyInfo>::Element *E = members.front(); E; E = E->next()) {
			p_members->insert(E->get().name);
		}
	}
};

// Serves the scripts put into `scripts` by path; every other path fails to load.
class TestScriptLoader : public ResourceFormatLoader {
	OVCLASS(TestScriptLoader, ResourceFormatLoader);

public:
	// A function-local static is built on first use, so the map is ready even when a test fills it
	// during static initialization.
	static Map<String, Ref<Script>> &scripts() {
		static Map<String, Ref<Script>> map;
		return map;
	}

	// The map's own Ref is handed out, not a copy, so every load of a path shares one script
	// object. r_error may be null.
	Ref<Resource> load(const String &p_path, const String &p_original_path = "", Error *r_error = nullptr) override {
		const Map<String, Ref<Script>>::Element *E = scripts().find(p_path);
		if (r_error) {
			*r_error = E ? OK : ERR_FILE_NOT_FOUND;
		}
		return E ? Ref<Resource>(E->value()) : Ref<Resource>();
	}
	bool exists(const String &p_path) const override { return scripts().has(p_path); }
	void get_recognized_extensions(List<String> *p_extensions) const override { p_extensions->push_back("ov"); }
	// Accepts any path, leaving load() to decide by the map whether there is something to return.
	bool recognize_path(const String &p_path, const String &p_for_type = String()) const override { return true; }
	bool handles_type(const String &p_type) const override { return p_type == "Script"; }
	String get_resource_type(const String &p_path) const override { return "Script"; }

	// Registers the loader once per process.
	static void install() {
		// The comma expression turns the registration call into an initializer, which the language
		// runs once however often install() is called.
		static bool installed = (ResourceLoader::add_resource_format_loader(Ref<ResourceFormatLoader>(memnew(TestScriptLoader))), true);
		(void)installed;
	}
};
