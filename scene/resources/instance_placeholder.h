#pragma once

// Stands in a tree for a sub-scene that is loaded later: it remembers the scene's
// path and every property set on it, and hands them to the real instance when
// asked to create it.

#include "scene/main/node.h"

class PackedScene;

class InstancePlaceholder : public Node {
	OVCLASS(InstancePlaceholder, Node);

	String path;
	struct PropSet {
		StringName name;
		Variant value;
	};
	List<PropSet> stored_values;

protected:
	bool _set(const StringName &p_name, const Variant &p_value);
	bool _get(const StringName &p_name, Variant &r_ret) const;
	void _get_property_list(List<PropertyInfo> *p_list) const;

	static void _bind_methods();

public:
	void set_instance_path(const String &p_name) { path = p_name; }
	String get_instance_path() const { return path; }

	Dictionary get_stored_values(bool p_with_order = false);

	Node *create_instance(bool p_replace = false, const Ref<PackedScene> &p_custom_scene = Ref<PackedScene>());
	void replace_by_instance(const Ref<PackedScene> &p_custom_scene = Ref<PackedScene>());
};
