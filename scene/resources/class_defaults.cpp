/*
 * Looks a default up in the class registry first, then in a process-wide cache that holds one
 * property map per class, filled on first demand. Threads share the cache; its mutex is held for
 * map access but not while an object is built.
 */
#include "scene/resources/class_defaults.h"

#include <mutex>

#include "core/class_db.h"
#include "core/hash_map.h"
#include "core/reference.h"

namespace {

struct DefaultsCache {
	std::mutex mutex;
	HashMap<StringName, HashMap<StringName, Variant>> values;
};

DefaultsCache &cache() {
	static DefaultsCache c;
	return c;
}

// Keeps only properties flagged for storage. A class that cannot be instanced yields an empty map,
// which is cached like any other.
HashMap<StringName, Variant> read_defaults(const StringName &p_class) {
	HashMap<StringName, Variant> result;
	if (!ClassDB::can_instance(p_class)) {
		return result;
	}
	Object *obj = ClassDB::instance(p_class);
	if (!obj) {
		return result;
	}
	// A Reference is handed to a counted handle so that it dies the usual way.
	Ref<Reference> ref(Object::cast_to<Reference>(obj));
	List<PropertyInfo> plist;
	obj->get_property_list(&plist);
	for (const List<PropertyInfo>::Element *E = plist.front(); E; E = E->next()) {
		if (E->get().usage & PROPERTY_USAGE_STORAGE) {
			result[E->get().name] = obj->get(E->get().name);
		}
	}
	// A null handle means obj is not a Reference and must be freed by hand; otherwise the handle
	// frees it on return, and memdelete would free it twice.
	if (ref.is_null()) {
		memdelete(obj);
	}
	return result;
}

} // namespace

Variant ClassDefaults::get(const StringName &p_class, const StringName &p_property, bool *r_valid) {
	bool registered = false;
	Variant v = ClassDB::get_property_default_value(p_class, p_property, &registered);
	if (registered) {
		if (r_valid) {
			*r_valid = true;
		}
		return v;
	}

	DefaultsCache &c = cache();
	HashMap<StringName, Variant> *defaults = nullptr;
	{
		std::lock_guard<std::mutex> lock(c.mutex);
		defaults = c.values.getptr(p_class);
	}
	if (!defaults) {
		// Built outside the lock: creating an object may itself ask for defaults.
		HashMap<StringName, Variant> fresh = read_defaults(p_class);
		std::lock_guard<std::mutex> lock(c.mutex);
		// Two threads may both have built the map; the first one stored stays.
		if (!c.values.has(p_class)) {
			c.values[p_class] = fresh;
		}
		defaults = c.values.getptr(p_class);
	}
	std::lock_guard<std::mutex> lock(c.mutex);
	const Variant *found = defaults->getptr(p_property);
	if (r_valid) {
		*r_valid = found != nullptr;
	}
	return found ? *found : Variant();
}

void ClassDefaults::clear() {
	std::lock_guard<std::mutex> lock(cache().mutex);
	cache().values.clear();
}
