/*
 * Connects the script language to the engine and takes it out again. Registration exposes the
 * script classes, creates the language object, then installs function pointers through which the
 * interpreter, the built-in functions and the parser reach class lookup, resource loading and the
 * conversion between instances and dictionaries. The hooks report by two routes: the bool tells
 * whether the hook dealt with the call, and the call error tells whether it succeeded.
 * Unregistration clears those pointers before it deletes the language.
 */
#include "modules/ovscript/register_types.h"

#include "core/class_db.h"
#include "core/io/resource_loader.h"
#include "core/io/resource_saver.h"
#include "core/os/dir_access.h"
#include "core/os/file_access.h"
#include "modules/ovscript/ovscript.h"
#include "modules/ovscript/ovscript_language.h"
#include "modules/ovscript/ovscript_loader.h"
#include "modules/ovscript/ovscript_parser.h"

// Owned here: created with memnew on registration, freed and reset to null on unregistration, so a
// second unregistration skips it.
static OVScriptLanguage *script_language = nullptr;
static Ref<ResourceFormatLoaderOVScript> resource_loader;
static Ref<ResourceFormatSaverOVScript> resource_saver;

// The interpreter's class operands: a script class object to its link, a native
// class object to its class name.
static OVScriptClassLink *script_class_of(Object *p_object) {
	return Object::cast_to<OVScript>(p_object);
}

static StringName native_class_of(Object *p_object) {
	OVScriptNativeClass *nc = Object::cast_to<OVScriptNativeClass>(p_object);
	return nc ? nc->get_name() : StringName();
}

// A refused argument: the built-in reports the call error and returns the text.
static bool refuse(Variant::CallError &r_error, Variant::Type p_expected, const char *p_text, Variant &r_ret) {
	// Returns true although the call failed, because the hook has dealt with the argument; false
	// is kept for objects that do not belong to this language. The argument index is fixed at 0,
	// the sole argument of both conversions.
	r_error.error = Variant::CallError::CALL_ERROR_INVALID_ARGUMENT;
	r_error.argument = 0;
	r_error.expected = p_expected;
	r_ret = String(p_text);
	return true;
}

static Variant hook_load(const String &p_path) {
	return ResourceLoader::load(p_path);
}

// inst2dict: the object's class path and the member values along its chain.
static bool hook_inst2dict(Object *p_object, Variant &r_ret, Variant::CallError &r_error) {
	ScriptInstance *si = p_object->get_script_instance();
	if (!si || si->get_language() != OVScriptLanguage::get_singleton()) {
		return false;
	}
	OVScriptInstance *ins = static_cast<OVScriptInstance *>(si);
	Ref<OVScript> base = ins->get_ovscript();
	if (base.is_null()) {
		return refuse(r_error, Variant::DICTIONARY, "Not based on a script", r_ret);
	}
	const OVScript *p = base.ptr();
	Vector<StringName> sname;
	// Climbs from the instance's class to the outermost one, which supplies the path. Names are
	// gathered innermost first, so for class B inside A the list is B, A and has to be inverted to
	// A, B before dict2inst can descend through it.
	while (p->get_enclosing_class()) {
		sname.push_back(p->get_declared_name());
		p = p->get_enclosing_class();
	}
	sname.invert();
	if (!p->get_path().is_resource_file()) {
		return refuse(r_error, Variant::DICTIONARY, "Not based on a resource file", r_ret);
	}
	NodePath cp(sname, Vector<StringName>(), false);
	Dictionary d;
	d["@subpath"] = cp;
	d["@path"] = p->get_path();
	for (const OVScript *s = base.ptr(); s; s = s->get_base().ptr()) {
		for (const Map<StringName, OVScript::MemberInfo>::Element *E = s->debug_get_member_indices().front(); E; E = E->next()) {
			// The walk starts at the most derived class, so a name already stored is skipped when
			// a base lists it again.
			if (!d.has(String(E->key()))) {
				Variant value;
				if (ins->get(E->key(), value)) {
					d[String(E->key())] = value;
				}
			}
		}
	}
	r_ret = d;
	return true;
}

static bool hook_dict2inst(const Variant &p_dict, Variant &r_ret, Variant::CallError &r_error) {
	Dictionary d = p_dict;
	const String path = d["@path"];
	Ref<Script> scr = ResourceLoader::load(path);
	if (scr.is_null()) {
		return refuse(r_error, Variant::OBJECT, "Invalid instance dictionary format (can't load script at @path)", r_ret);
	}
	Ref<OVScript> gdscr = scr;
	if (gdscr.is_null()) {
		return refuse(r_error, Variant::OBJECT, "Invalid instance dictionary format (invalid script at @path)", r_ret);
	}
	NodePath sub;
	if (d.has("@subpath")) {
		sub = d["@subpath"];
	}
	// Follows the subpath one nested class at a time from the script at the path; an empty subpath
	// leaves the outermost class selected.
	for (int i = 0; i < sub.get_name_count(); i++) {
		const Map<StringName, Ref<OVScript>>::Element *E = gdscr->get_subclasses().find(sub.get_name(i));
		if (!E) {
			return refuse(r_error, Variant::OBJECT, "Invalid instance dictionary (invalid subclasses)", r_ret);
		}
		gdscr = E->get();
	}
	// Constructs with no arguments, so a constructor that requires some ends in a call error,
	// passed on with a null result.
	r_ret = gdscr->_new(nullptr, 0, r_error);
	if (r_error.error != Variant::CallError::CALL_OK) {
		r_ret = Variant();
		return true;
	}
	Object *obj = r_ret;
	OVScriptInstance *ins = obj ? static_cast<OVScriptInstance *>(obj->get_script_instance()) : nullptr;
	if (!ins) {
		r_ret = Variant();
		return true;
	}
	for (const Map<StringName, OVScript::MemberInfo>::Element *E = gdscr->debug_get_member_indices().front(); E; E = E->next()) {
		const String key = E->key();
		// Values go straight into the member slots by index. With 3 members, indices 0 to 2 are
		// written and 3 is skipped; members absent from the dictionary keep what construction gave
		// them.
		if (d.has(key) && E->get().index >= 0 && E->get().index < ins->get_members().size()) {
			ins->get_members().write[E->get().index] = d[key];
		}
	}
	return true;
}

// preload(): existence while validating, the loaded resource otherwise.
static bool preload_resolver(const String &p_path, bool p_validating, Variant &r_value) {
	// Validation only tests for existence and leaves r_value untouched, so nothing is loaded at
	// this stage.
	if (p_validating) {
		return FileAccess::exists(p_path) || ResourceLoader::exists(p_path);
	}
	Ref<Resource> res = ResourceLoader::load(p_path);
	if (res.is_null()) {
		return false;
	}
	r_value = res;
	return true;
}

void register_ovscript_types() {
	ClassDB::register_class<OVScript>();
	ClassDB::register_virtual_class<OVScriptFunctionState>();
	ClassDB::register_class<OVScriptNativeClass>();

	script_language = memnew(OVScriptLanguage);
	ScriptServer::register_language(script_language);

	OVScriptClassResolver resolver;
	resolver.script_class_of = script_class_of;
	resolver.native_class_of = native_class_of;
	resolver.instance_tag = OVScriptInstance::get_direct_call_tag();
	OVScriptFunction::set_class_resolver(resolver);

	OVScriptFunctions::Hooks hooks;
	hooks.load = hook_load;
	hooks.inst2dict = hook_inst2dict;
	hooks.dict2inst = hook_dict2inst;
	OVScriptFunctions::set_hooks(hooks);
	// A resolver that is already set is kept, which is why unregistration compares the pointer
	// before clearing it.
	if (!OVScriptParser::preload_resolver) {
		OVScriptParser::preload_resolver = preload_resolver;
	}

	resource_loader.instance();
	ResourceLoader::add_resource_format_loader(resource_loader);
	resource_saver.instance();
	ResourceSaver::add_resource_format_saver(resource_saver);
}

void unregister_ovscript_types() {
	if (resource_loader.is_valid()) {
		ResourceLoader::remove_resource_format_loader(resource_loader);
		resource_loader.unref();
	}
	if (resource_saver.is_valid()) {
		ResourceSaver::remove_resource_format_saver(resource_saver);
		resource_saver.unref();
	}
	if (OVScriptParser::preload_resolver == preload_resolver) {
		OVScriptParser::preload_resolver = nullptr;
	}
	OVScriptFunctions::set_hooks(OVScriptFunctions::Hooks());
	OVScriptFunction::set_class_resolver(OVScriptClassResolver());
	if (script_language) {
		ScriptServer::unregister_language(script_language);
		memdelete(script_language);
		script_language = nullptr;
	}
}
