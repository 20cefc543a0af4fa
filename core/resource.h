#pragma once

// Resources: counted data objects identified by a path. While a resource has a
// path it is findable in the process-wide cache, so every load of that path gets
// the same live object; sub-resources carry their file's path, "::" and their id.

#include "core/hash_map.h"
#include "core/map.h"
#include "core/reference.h"
#include "core/rid.h"
#include "core/self_list.h"
#include "core/set.h"

class Node;

class Resource : public Reference {
	OVCLASS(Resource, Reference);

	Set<ObjectID> owners;
	friend class ResourceCache;

	String name;
	String path_cache;
	int subindex = 0;
	bool local_to_scene = false;
	Node *local_scene = nullptr;

	SelfList<Resource> remapped_list;

	void _set_path(const String &p_path) { set_path(p_path, false); }
	void _take_over_path(const String &p_path) { set_path(p_path, true); }
	Ref<Resource> _duplicate_bind(bool p_subresources) const { return duplicate(p_subresources); }
	Object *_get_local_scene_bind() const;

protected:
	void emit_changed();
	void notify_change_to_owners();
	static void _bind_methods();

public:
	virtual String get_base_extension() const { return "res"; }
	virtual bool _is_resource() const { return true; }
	virtual void _resource_path_changed() {}
	virtual bool editor_can_reload_from_file() { return true; }
	virtual void reload_from_file();
	virtual void set_path(const String &p_path, bool p_take_over = false);
	virtual Ref<Resource> duplicate(bool p_subresources = false) const;
	virtual void setup_local_to_scene();
	virtual RID get_rid() const { return RID(); }

	void register_owner(Object *p_owner);
	void unregister_owner(Object *p_owner);

	void set_name(const String &p_name) { name = p_name; }
	String get_name() const { return name; }

	String get_path() const { return path_cache; }
	void take_over_path(const String &p_path) { set_path(p_path, true); }

	void set_subindex(int p_sub_index) { subindex = p_sub_index; }
	int get_subindex() const { return subindex; }

	void set_local_to_scene(bool p_enable) { local_to_scene = p_enable; }
	bool is_local_to_scene() const { return local_to_scene; }
	Node *get_local_scene() const { return local_scene; }

	// A copy for one instance of a scene: resources it holds that are local to the
	// scene are copied once per instance through p_remap_cache; containers are
	// deep-copied so that instances never share an Array or Dictionary.
	Ref<Resource> duplicate_for_local_scene(Node *p_for_scene, Map<Ref<Resource>, Ref<Resource>> &p_remap_cache);
	void configure_for_local_scene(Node *p_for_scene, Map<Ref<Resource>, Ref<Resource>> &p_remap_cache);

	void set_as_translation_remapped(bool p_remapped);

	Resource();
	~Resource();
};

typedef Ref<Resource> RES;

class ResourceCache {
	friend class Resource;
	friend class ResourceLoader;

	static HashMap<String, Resource *> resources;
	static SelfList<Resource>::List remapped_list;

public:
	static void clear();
	static bool has(const String &p_path);
	// A counted handle to the live resource cached under p_path; null when absent
	// or when that resource is already being destroyed.
	static Ref<Resource> get_ref(const String &p_path);
	// The raw cache entry (non-owning); prefer get_ref.
	static Resource *get(const String &p_path);
	static int get_cached_resource_count();
	static void get_cached_resources(List<Ref<Resource>> *p_resources);
	static void collect_remapped(List<Ref<Resource>> *p_resources);
};
