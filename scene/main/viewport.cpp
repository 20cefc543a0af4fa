/*
 * Hands input events to nodes in groups that belong to one viewport, by way of the scene tree. The
 * constructor derives the group names from the instance id, and the two dispatch methods pass an
 * event to those groups through the tree. How far an event travels depends on the tree's single
 * handled flag, so outside a tree the methods drop the event.
 */
#include "scene/main/viewport.h"

#include "core/class_db.h"
#include "scene/main/scene_tree.h"

// Joining on enter and leaving on exit keeps a walk of this group to viewports that are in the
// tree.
void Viewport::_notification(int p_what) {
	switch (p_what) {
		case NOTIFICATION_ENTER_TREE: {
			add_to_group("_viewports");
		} break;
		case NOTIFICATION_EXIT_TREE: {
			remove_from_group("_viewports");
		} break;
	}
}

// Events reach the nodes of this viewport's input groups, deepest and last first,
// until one of them marks the input as handled.
void Viewport::_vp_input(const Variant &p_ev) {
	if (disable_input || !is_inside_tree()) {
		return;
	}
	// With handle_input_locally on, the default, the event is dispatched even if the tree already
	// counts it as handled; with it off, an earlier handler stops it here.
	if (!handle_input_locally && get_tree()->is_input_handled()) {
		return;
	}
	get_tree()->_call_input_pause(input_group, "_input", p_ev);
}

void Viewport::_vp_unhandled_input(const Variant &p_ev) {
	if (disable_input || !is_inside_tree()) {
		return;
	}
	// This walk has to come first: the handled flag is read after it, so a node that takes the
	// event here keeps it from the key group.
	get_tree()->_call_input_pause(unhandled_input_group, "_unhandled_input", p_ev);
	// Key events go on to the key group; there are no input event classes yet to
	// tell a key event apart, so every event does.
	if (!get_tree()->is_input_handled()) {
		get_tree()->_call_input_pause(unhandled_key_input_group, "_unhandled_key_input", p_ev);
	}
}

void Viewport::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_size", "size"), &Viewport::set_size);
	ClassDB::bind_method(D_METHOD("get_size"), &Viewport::get_size);
	ClassDB::bind_method(D_METHOD("set_handle_input_locally", "enable"), &Viewport::set_handle_input_locally);
	ClassDB::bind_method(D_METHOD("is_handling_input_locally"), &Viewport::is_handling_input_locally);
	ClassDB::bind_method(D_METHOD("set_disable_input", "disable"), &Viewport::set_disable_input);
	ClassDB::bind_method(D_METHOD("is_input_disabled"), &Viewport::is_input_disabled);
	ClassDB::bind_method(D_METHOD("set_physics_object_picking", "enable"), &Viewport::set_physics_object_picking);
	ClassDB::bind_method(D_METHOD("get_physics_object_picking"), &Viewport::get_physics_object_picking);
	ClassDB::bind_method(D_METHOD("set_msaa", "msaa"), &Viewport::set_msaa);
	ClassDB::bind_method(D_METHOD("get_msaa"), &Viewport::get_msaa);
	ClassDB::bind_method(D_METHOD("set_hdr", "enable"), &Viewport::set_hdr);
	ClassDB::bind_method(D_METHOD("get_hdr"), &Viewport::get_hdr);
	ClassDB::bind_method(D_METHOD("update_worlds"), &Viewport::_update_worlds);
	ClassDB::bind_method(D_METHOD("_vp_input", "event"), &Viewport::_vp_input);
	ClassDB::bind_method(D_METHOD("_vp_input_text", "text"), &Viewport::_vp_input_text);
	ClassDB::bind_method(D_METHOD("_vp_unhandled_input", "event"), &Viewport::_vp_unhandled_input);

	ADD_PROPERTY(PropertyInfo(Variant::VECTOR2, "size"), "set_size", "get_size");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "handle_input_locally"), "set_handle_input_locally", "is_handling_input_locally");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "gui_disable_input"), "set_disable_input", "is_input_disabled");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "physics_object_picking"), "set_physics_object_picking", "get_physics_object_picking");
	// The stored number is a position in the hint list: 0 is Disabled, 3 is 8x.
	ADD_PROPERTY(PropertyInfo(Variant::INT, "msaa", PROPERTY_HINT_ENUM, "Disabled,2x,4x,8x,16x"), "set_msaa", "get_msaa");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "hdr"), "set_hdr", "get_hdr");
}

// The id keeps the groups of different viewports apart: ids 41 and 42 give _vp_input41 and
// _vp_input42.
Viewport::Viewport() {
	const String id = itos(get_instance_id());
	input_group = "_vp_input" + id;
	unhandled_input_group = "_vp_unhandled_input" + id;
	unhandled_key_input_group = "_vp_unhandled_key_input" + id;
}
