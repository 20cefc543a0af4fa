/*
 * Keeps a process-wide table from path to live resource and copies resources property by property.
 * set_path() enters a resource in the table and the destructor takes it out; entries hold no
 * count, so get_ref() and the listing functions try to take one and pass over objects already at
 * zero. One reader-writer lock guards both the table and the list of remapped resources. The
 * copying methods walk the stored properties and differ in how they treat nested resources.
 */
#include "core/resource.h"

#include <mutex>
#include <shared_mutex>

#include "core/io/resource_loader.h"
#include "core/script_instance.h"

HashMap<String, Resource *> ResourceCache::resources;
SelfList<Resource>::List ResourceCache::remapped_list;

namespace {

// The cache is read on every load and written when paths change: readers share.
std::shared_mutex &cache_lock() {
	// Built on first use, so a resource created during static initialisation already finds a
	// working lock.
	static std::shared_mutex lock;
	return lock;
}

// Nodes are not known to the core; local scenes are stored as plain pointers and
// handed to scripts as objects.
Object *as_object(Node *p_node) {
	// Node is an incomplete type here, so the pointer is reinterpreted without adjustment; this
	// holds only while Object sits at the very start of a Node.
	return reinterpret_cast<Object *>(p_node);
}

// The value a copy of a resource gets for one stored property: containers are
// deep-copied so the copy never aliases its original's Arrays and Dictionaries.
Variant detached(const Variant &p_value) {
	if (p_value.get_type() == Variant::ARRAY) {
		return Array(p_value).duplicate(true);
	}
	if (p_value.get_type() == Variant::DICTIONARY) {
		return Dictionary(p_value).duplicate(true);
	}
	return p_value;
}

} // namespace

Object *Resource::_get_local_scene_bind() const {
	return as_object(local_scene);
}

void Resource::emit_changed() {
	emit_signal("changed");
}

void Resource::set_path(const String &p_path, bool p_take_over) {
	if (path_cache == p_path) {
		return;
	}

	{
		// Leaving the old path and claiming the new one share one exclusive lock, so no reader
		// sees the table between the two steps.
		std::unique_lock<std::shared_mutex> w(cache_lock());
		if (!path_cache.empty()) {
			// Only our own entry leaves: a resource that took our path over owns it now.
			Resource **cur = ResourceCache::resources.getptr(path_cache);
			if (cur && *cur == this) {
				ResourceCache::resources.erase(path_cache);
			}
		}
		// Cleared before the new path is checked, so a refused claim leaves the resource with no
		// path and out of the cache.
		path_cache = "";

		if (!p_path.empty()) {
			Resource **existing = ResourceCache::resources.getptr(p_path);
			if (existing && *existing != this) {
				// The object still exists even at count zero, because its destructor needs this
				// lock to finish.
				Resource *other = *existing;
				// A resource whose last reference is gone is only waiting for its
				// destructor: it no longer counts as the owner of the path.
				const bool exists = other->reference_get_count() > 0;
				if (exists && !p_take_over) {
					// The lock is released before the error is reported, so a handler that touches
					// the cache cannot block on it.
					w.unlock();
					ERR_FAIL_COND(exists);
				}
				// The displaced resource loses its path, so that its own later
				// destruction cannot erase the entry that now names us.
				if (exists) {
					other->path_cache = "";
				}
			}
			path_cache = p_path;
			ResourceCache::resources.set(p_path, this);
		}
	}

	// Called with the lock released, since an override may use the cache and the lock is not
	// recursive.
	_resource_path_changed();
}

void Resource::reload_from_file() {
	const String path = get_path();
	if (!path.begins_with("res://") || path.find("::") != -1) {
		return;
	}
	// The last argument asks for a load that bypasses the cache; the cached resource would be this
	// very object, and nothing would change.
	Ref<Resource> s = ResourceLoader::load(ResourceLoader::path_remap(path), get_class(), true);
	if (s.is_null()) {
		return;
	}
	List<PropertyInfo> pi;
	s->get_property_list(&pi);
	for (const List<PropertyInfo>::Element *E = pi.front(); E; E = E->next()) {
		if (!(E->get().usage & PROPERTY_USAGE_STORAGE) || E->get().name == "resource_path") {
			continue;
		}
		set(E->get().name, s->get(E->get().name));
	}
}

Ref<Resource> Resource::duplicate(bool p_subresources) const {
	List<PropertyInfo> plist;
	get_property_list(&plist);

	// Built through ClassDB by class name, so a derived resource yields a copy of its own class; a
	// class that cannot be instanced gives a null result.
	Resource *r = Object::cast_to<Resource>(ClassDB::instance(get_class()));
	ERR_FAIL_COND_V(!r, Ref<Resource>());
	Ref<Resource> result(r);

	for (const List<PropertyInfo>::Element *E = plist.front(); E; E = E->next()) {
		// resource_path is bound without the storage flag, so a copy starts with no path and stays
		// outside the cache.
		if (!(E->get().usage & PROPERTY_USAGE_STORAGE)) {
			continue;
		}
		Variant p = get(E->get().name);
		if (p.get_type() == Variant::DICTIONARY || p.get_type() == Variant::ARRAY) {
			if (p.get_type() == Variant::ARRAY) {
				// The flag also sets the depth for containers: with false only the outer Array is
				// copied and nested ones stay shared.
				r->set(E->get().name, Array(p).duplicate(p_subresources));
			} else {
				r->set(E->get().name, Dictionary(p).duplicate(p_subresources));
			}
		} else if (p.get_type() == Variant::OBJECT && (p_subresources || (E->get().usage & PROPERTY_USAGE_DO_NOT_SHARE_ON_DUPLICATE))) {
			// No map of finished copies is kept, so a sub-resource held by two properties becomes
			// two copies.
			Ref<Resource> sr = p;
			if (sr.is_valid()) {
				r->set(E->get().name, sr->duplicate(p_subresources));
			}
		} else {
			r->set(E->get().name, p);
		}
	}
	return result;
}

Ref<Resource> Resource::duplicate_for_local_scene(Node *p_for_scene, Map<Ref<Resource>, Ref<Resource>> &p_remap_cache) {
	List<PropertyInfo> plist;
	get_property_list(&plist);

	Resource *r = Object::cast_to<Resource>(ClassDB::instance(get_class()));
	ERR_FAIL_COND_V(!r, Ref<Resource>());
	Ref<Resource> result(r);
	r->local_scene = p_for_scene;

	for (const List<PropertyInfo>::Element *E = plist.front(); E; E = E->next()) {
		if (!(E->get().usage & PROPERTY_USAGE_STORAGE)) {
			continue;
		}
		Variant p = get(E->get().name);
		if (p.get_type() == Variant::OBJECT) {
			Ref<Resource> sr = p;
			// Resources that are not local to the scene skip this block and stay shared between
			// instances.
			if (sr.is_valid() && sr->is_local_to_scene()) {
				// If two local materials hold the same local texture, copying the first stores the
				// texture's copy in the map, and copying the second finds it there instead of
				// making another.
				Map<Ref<Resource>, Ref<Resource>>::Element *found = p_remap_cache.find(sr);
				if (found) {
					p = found->get();
				} else {
					Ref<Resource> dupe = sr->duplicate_for_local_scene(p_for_scene, p_remap_cache);
					p = dupe;
					p_remap_cache.insert(sr, dupe);
				}
			}
		} else {
			p = detached(p);
		}
		r->set(E->get().name, p);
	}
	return result;
}

// Assigns the scene in place, without copying, to this resource and the local ones it reaches
// through stored properties. The map records which resources were already handled.
void Resource::configure_for_local_scene(Node *p_for_scene, Map<Ref<Resource>, Ref<Resource>> &p_remap_cache) {
	List<PropertyInfo> plist;
	get_property_list(&plist);
	local_scene = p_for_scene;

	for (const List<PropertyInfo>::Element *E = plist.front(); E; E = E->next()) {
		if (!(E->get().usage & PROPERTY_USAGE_STORAGE)) {
			continue;
		}
		Variant p = get(E->get().name);
		if (p.get_type() != Variant::OBJECT) {
			continue;
		}
		Ref<Resource> sr = p;
		if (sr.is_valid() && sr->is_local_to_scene() && !p_remap_cache.has(sr)) {
			sr->configure_for_local_scene(p_for_scene, p_remap_cache);
			// Mapped to itself, so a later duplicate_for_local_scene() with the same map keeps
			// using this object.
			p_remap_cache.insert(sr, sr);
		}
	}
}

void Resource::setup_local_to_scene() {
	if (get_script_instance()) {
		Variant::CallError ce;
		get_script_instance()->call("_setup_local_to_scene", nullptr, 0, ce);
	}
}

void Resource::register_owner(Object *p_owner) {
	// Stored by ID, so a deleted owner can be noticed; registering twice leaves one entry, which
	// one unregister_owner() removes.
	owners.insert(p_owner->get_instance_id());
}

void Resource::unregister_owner(Object *p_owner) {
	owners.erase(p_owner->get_instance_id());
}

void Resource::notify_change_to_owners() {
	for (Set<ObjectID>::Element *E = owners.front(); E; E = E->next()) {
		Object *obj = ObjectDB::get_instance(E->get());
		// An owner deleted without unregistering is reported and skipped; the rest are still
		// called.
		ERR_CONTINUE(!obj);
		obj->call("resource_changed", Ref<Resource>(this));
	}
}

void Resource::set_as_translation_remapped(bool p_remapped) {
	std::unique_lock<std::shared_mutex> w(cache_lock());
	if (p_remapped) {
		ResourceCache::remapped_list.add(&remapped_list);
	} else {
		ResourceCache::remapped_list.remove(&remapped_list);
	}
}

void Resource::_bind_methods() {
	// The wrappers fix p_take_over, so scripts call either method with just a path.
	ClassDB::bind_method(D_METHOD("set_path", "path"), &Resource::_set_path);
	ClassDB::bind_method(D_METHOD("take_over_path", "path"), &Resource::_take_over_path);
	ClassDB::bind_method(D_METHOD("get_path"), &Resource::get_path);
	ClassDB::bind_method(D_METHOD("set_name", "name"), &Resource::set_name);
	ClassDB::bind_method(D_METHOD("get_name"), &Resource::get_name);
	ClassDB::bind_method(D_METHOD("get_rid"), &Resource::get_rid);
	ClassDB::bind_method(D_METHOD("set_local_to_scene", "enable"), &Resource::set_local_to_scene);
	ClassDB::bind_method(D_METHOD("is_local_to_scene"), &Resource::is_local_to_scene);
	ClassDB::bind_method(D_METHOD("get_local_scene"), &Resource::_get_local_scene_bind);
	ClassDB::bind_method(D_METHOD("setup_local_to_scene"), &Resource::setup_local_to_scene);
	ClassDB::bind_method(D_METHOD("duplicate", "subresources"), &Resource::_duplicate_bind, DEFVAL(false));

	ADD_SIGNAL(MethodInfo("changed"));
	ADD_GROUP("Resource", "resource_");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "resource_local_to_scene"), "set_local_to_scene", "is_local_to_scene");
	ADD_PROPERTY(PropertyInfo(Variant::STRING, "resource_path", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_EDITOR), "set_path", "get_path");
	ADD_PROPERTY(PropertyInfo(Variant::STRING, "resource_name"), "set_name", "get_name");
}

Resource::Resource() :
	remapped_list(this) {}

Resource::~Resource() {
	{
		// get_ref() holds the lock shared while it tries for a count, so this waits for such
		// readers before the object's memory goes.
		std::unique_lock<std::shared_mutex> w(cache_lock());
		if (!path_cache.empty()) {
			Resource **cur = ResourceCache::resources.getptr(path_cache);
			if (cur && *cur == this) {
				ResourceCache::resources.erase(path_cache);
			}
		}
		if (remapped_list.in_list()) {
			ResourceCache::remapped_list.remove(&remapped_list);
		}
	}
	if (owners.size()) {
		WARN_PRINT("Resource is still owned.");
	}
}

void ResourceCache::clear() {
	std::unique_lock<std::shared_mutex> w(cache_lock());
	if (resources.size()) {
		ERR_PRINT("Resources Still in use at Exit!");
	}
	// Drops the entries, not the resources. One destroyed later finds no entry of its own and
	// leaves the table alone.
	resources.clear();
}

bool ResourceCache::has(const String &p_path) {
	std::shared_lock<std::shared_mutex> r(cache_lock());
	return resources.has(p_path);
}

// The lock covers only the lookup; the pointer is good only while something else holds the
// resource.
Resource *ResourceCache::get(const String &p_path) {
	std::shared_lock<std::shared_mutex> r(cache_lock());
	Resource **res = resources.getptr(p_path);
	return res ? *res : nullptr;
}

Ref<Resource> ResourceCache::get_ref(const String &p_path) {
	std::shared_lock<std::shared_mutex> r(cache_lock());
	Resource **res = resources.getptr(p_path);
	// A count taken from zero fails, so a resource being destroyed is not revived.
	return res ? Ref<Resource>(*res) : Ref<Resource>();
}

int ResourceCache::get_cached_resource_count() {
	std::shared_lock<std::shared_mutex> r(cache_lock());
	return resources.size();
}

void ResourceCache::get_cached_resources(List<Ref<Resource>> *p_resources) {
	std::shared_lock<std::shared_mutex> r(cache_lock());
	const String *K = nullptr;
	while ((K = resources.next(K))) {
		Ref<Resource> res(resources[*K]);
		if (res.is_valid()) {
			// The list's copy holds a count, so dropping res is not the last release; a last one
			// would run the destructor, which would wait for the lock this thread holds.
			p_resources->push_back(res);
		}
	}
}

// Walks the remapped list instead of the path table, so a remapped resource without a path is
// found too.
void ResourceCache::collect_remapped(List<Ref<Resource>> *p_resources) {
	std::shared_lock<std::shared_mutex> r(cache_lock());
	for (SelfList<Resource> *E = remapped_list.first(); E; E = E->next()) {
		Ref<Resource> res(E->self());
		if (res.is_valid()) {
			p_resources->push_back(res);
		}
	}
}
