/*
 * Stands in the tree for a scene not yet instanced. Property writes are recorded in arrival order;
 * create_instance then takes or loads the scene, replays the writes on it and puts it at the
 * placeholder's position. The record is not consumed, so without replacement it can serve further
 * instances.
 */
#include "scene/resources/instance_placeholder.h"

#include "core/io/resource_loader.h"
#include "core/pool_vector.h"
#include "scene/resources/packed_scene.h"

// Accepts any name and appends without looking for an earlier entry: x set to 1 and then 2 leaves
// two entries, and the replay ends with 2.
bool InstancePlaceholder::_set(const StringName &p_name, const Variant &p_value) {
	PropSet ps;
	ps.name = p_name;
	ps.value = p_value;
	stored_values.push_back(ps);
	return true;
}

bool InstancePlaceholder::_get(const StringName &p_name, Variant &r_ret) const {
	for (const List<PropSet>::Element *E = stored_values.front(); E; E = E->next()) {
		if (E->get().name == p_name) {
			r_ret = E->get().value;
			return true;
		}
	}
	return false;
}

void InstancePlaceholder::_get_property_list(List<PropertyInfo> *p_list) const {
	for (const List<PropSet>::Element *E = stored_values.front(); E; E = E->next()) {
		PropertyInfo pi;
		pi.name = E->get().name;
		pi.type = E->get().value.get_type();
		pi.usage = PROPERTY_USAGE_STORAGE;
		p_list->push_back(pi);
	}
}

Node *InstancePlaceholder::create_instance(bool p_replace, const Ref<PackedScene> &p_custom_scene) {
	ERR_FAIL_COND_V(!is_inside_tree(), NULL);

	Node *base = get_parent();
	if (!base) {
		return nullptr;
	}

	Ref<PackedScene> ps;
	if (p_custom_scene.is_valid()) {
		ps = p_custom_scene;
	} else {
		ps = ResourceLoader::load(path, "PackedScene");
	}
	if (!ps.is_valid()) {
		return nullptr;
	}
	Node *scene = ps->instance();
	if (!scene) {
		return nullptr;
	}
	scene->set_name(get_name());
	const int pos = get_position_in_parent();

	// Replayed before add_child, so the scene already has these values when it enters the tree.
	for (List<PropSet>::Element *E = stored_values.front(); E; E = E->next()) {
		scene->set(E->get().name, E->get().value);
	}

	// Deletion is only queued, so this object stays valid for the rest of the call. Removing it
	// first frees its name for the scene. With children A, B, P, C and pos 2, the scene is added
	// at 3 and moved to 2, giving A, B, scene, C.
	if (p_replace) {
		queue_delete();
		base->remove_child(this);
	}

	base->add_child(scene);
	base->move_child(scene, pos);
	return scene;
}

void InstancePlaceholder::replace_by_instance(const Ref<PackedScene> &p_custom_scene) {
	create_instance(true, p_custom_scene);
}

// Repeated names collapse to the last value, while .order lists every entry: x=1, y=2, x=3 gives x
// 3 and y 2, with the order x, y, x.
Dictionary InstancePlaceholder::get_stored_values(bool p_with_order) {
	Dictionary ret;
	PoolStringArray order;
	for (List<PropSet>::Element *E = stored_values.front(); E; E = E->next()) {
		ret[E->get().name] = E->get().value;
		if (p_with_order) {
			order.push_back(E->get().name);
		}
	}
	if (p_with_order) {
		ret[".order"] = order;
	}
	return ret;
}

void InstancePlaceholder::_bind_methods() {
	ClassDB::bind_method(D_METHOD("get_stored_values", "with_order"), &InstancePlaceholder::get_stored_values, DEFVAL(false));
	ClassDB::bind_method(D_METHOD("create_instance", "replace", "custom_scene"), &InstancePlaceholder::create_instance, DEFVAL(false), DEFVAL(Variant()));
	ClassDB::bind_method(D_METHOD("replace_by_instance", "custom_scene"), &InstancePlaceholder::replace_by_instance, DEFVAL(Variant()));
	ClassDB::bind_method(D_METHOD("get_instance_path"), &InstancePlaceholder::get_instance_path);
}
