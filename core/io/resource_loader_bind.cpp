/*
 * Adapts the static ResourceLoader and ResourceSaver registries to bound methods that scripts can
 * call. Requests are passed on to the registries with little logic added here; has_cached() is the
 * exception, as it asks ResourceCache directly. Results that the registries deliver through a List
 * are turned into a PoolStringArray by one shared helper. Both classes register their methods and
 * defaults with ClassDB in _bind_methods(), and neither keeps state in the code here.
 */
#include "core/io/resource_loader_bind.h"

#include "core/class_db.h"
#include "core/error_macros.h"
#include "core/project_settings.h"
#include "core/resource.h"

// Copies the list in order and keeps duplicates, so an extension reported by two loaders appears
// twice in the script's array.
static PoolStringArray _to_pool(const List<String> &p_list) {
	PoolStringArray ret;
	for (const List<String>::Element *E = p_list.front(); E; E = E->next()) {
		ret.push_back(E->get());
	}
	return ret;
}

Ref<ResourceInteractiveLoader> _ResourceLoader::load_interactive(const String &p_path, const String &p_type_hint) {
	return ResourceLoader::load_interactive(p_path, p_type_hint);
}

// The optional r_error output is left out, so a script learns about a failed load only from the
// returned reference.
RES _ResourceLoader::load(const String &p_path, const String &p_type_hint, bool p_no_cache) {
	return ResourceLoader::load(p_path, p_type_hint, p_no_cache);
}

PoolStringArray _ResourceLoader::get_recognized_extensions_for_type(const String &p_type) {
	List<String> exts;
	ResourceLoader::get_recognized_extensions_for_type(p_type, &exts);
	return _to_pool(exts);
}

void _ResourceLoader::set_abort_on_missing_resources(bool p_abort) {
	ResourceLoader::set_abort_on_missing_resources(p_abort);
}

PoolStringArray _ResourceLoader::get_dependencies(const String &p_path) {
	List<String> deps;
	ResourceLoader::get_dependencies(p_path, &deps);
	return _to_pool(deps);
}

bool _ResourceLoader::has_cached(const String &p_path) {
	String local_path = ProjectSettings::get_singleton() ? ProjectSettings::get_singleton()->localize_path(p_path) : p_path;
	return ResourceCache::has(local_path);
}

bool _ResourceLoader::exists(const String &p_path, const String &p_type_hint) {
	return ResourceLoader::exists(p_path, p_type_hint);
}

bool _ResourceLoader::has(const String &p_path) {
	WARN_PRINT("ResourceLoader.has() is deprecated, please replace it with the equivalent has_cached() or the new exists().");
	return has_cached(p_path);
}

void _ResourceLoader::_bind_methods() {
	// Script calls don't see the C++ default arguments, so DEFVAL repeats them here. They fill the
	// trailing parameters, which means a default changed in the header must be changed here too.
	ClassDB::bind_method(D_METHOD("load_interactive", "path", "type_hint"), &_ResourceLoader::load_interactive, DEFVAL(""));
	ClassDB::bind_method(D_METHOD("load", "path", "type_hint", "no_cache"), &_ResourceLoader::load, DEFVAL(""), DEFVAL(false));
	ClassDB::bind_method(D_METHOD("get_recognized_extensions_for_type", "type"), &_ResourceLoader::get_recognized_extensions_for_type);
	ClassDB::bind_method(D_METHOD("set_abort_on_missing_resources", "abort"), &_ResourceLoader::set_abort_on_missing_resources);
	ClassDB::bind_method(D_METHOD("get_dependencies", "path"), &_ResourceLoader::get_dependencies);
	ClassDB::bind_method(D_METHOD("has_cached", "path"), &_ResourceLoader::has_cached);
	ClassDB::bind_method(D_METHOD("exists", "path", "type_hint"), &_ResourceLoader::exists, DEFVAL(""));
	ClassDB::bind_method(D_METHOD("has", "path"), &_ResourceLoader::has);
}

Error _ResourceSaver::save(const String &p_path, const RES &p_resource, uint32_t p_flags) {
	return ResourceSaver::save(p_path, p_resource, p_flags);
}

PoolStringArray _ResourceSaver::get_recognized_extensions(const RES &p_resource) {
	// A null resource yields an empty array before any saver is asked.
	ERR_FAIL_COND_V(p_resource.is_null(), PoolStringArray());
	List<String> exts;
	ResourceSaver::get_recognized_extensions(p_resource, &exts);
	return _to_pool(exts);
}

void _ResourceSaver::_bind_methods() {
	ClassDB::bind_method(D_METHOD("save", "path", "resource", "flags"), &_ResourceSaver::save, DEFVAL(0));
	// The argument is registered under the name "type", but what it takes is the resource itself.
	ClassDB::bind_method(D_METHOD("get_recognized_extensions", "type"), &_ResourceSaver::get_recognized_extensions);

	BIND_ENUM_CONSTANT(FLAG_RELATIVE_PATHS);
	BIND_ENUM_CONSTANT(FLAG_BUNDLE_RESOURCES);
	BIND_ENUM_CONSTANT(FLAG_CHANGE_PATH);
	BIND_ENUM_CONSTANT(FLAG_OMIT_EDITOR_PROPERTIES);
	BIND_ENUM_CONSTANT(FLAG_SAVE_BIG_ENDIAN);
	BIND_ENUM_CONSTANT(FLAG_COMPRESS);
	BIND_ENUM_CONSTANT(FLAG_REPLACE_SUBRESOURCE_PATHS);
}
