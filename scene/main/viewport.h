#pragma once

// Viewport: the root of a node tree's view of the world. In this headless program
// nothing is rendered: a viewport keeps its size and input settings, dispatches
// input events to the nodes of its input groups and is where the tree's default
// world would live.

#include "core/math/rect2.h"
#include "scene/main/node.h"

class Viewport : public Node {
	OVCLASS(Viewport, Node);

	Size2 size;
	Rect2 screen_rect;
	bool handle_input_locally = true;
	bool disable_input = false;
	bool physics_object_picking = false;
	bool size_override = false;
	Size2 size_override_size;
	bool stretch_transform = false;
	int msaa = 0;
	bool hdr = true;

	String input_group;
	String unhandled_input_group;
	String unhandled_key_input_group;

	void _update_worlds() {}
	void _vp_input(const Variant &p_ev);
	void _vp_input_text(const String &p_text) {}
	void _vp_unhandled_input(const Variant &p_ev);

protected:
	void _notification(int p_what);
	static void _bind_methods();

public:
	void set_size(const Size2 &p_size) { size = p_size; }
	Size2 get_size() const { return size; }
	void set_screen_rect(const Rect2 &p_rect) { screen_rect = p_rect; }
	Rect2 get_screen_rect() const { return screen_rect; }
	void set_size_override(bool p_enable, const Size2 &p_size = Size2(-1, -1)) {
		size_override = p_enable;
		size_override_size = p_size;
	}
	bool is_size_override_enabled() const { return size_override; }
	Size2 get_size_override() const { return size_override_size; }
	void set_size_override_stretch(bool p_enable) { stretch_transform = p_enable; }
	bool is_size_override_stretch_enabled() const { return stretch_transform; }

	void set_handle_input_locally(bool p_enable) { handle_input_locally = p_enable; }
	bool is_handling_input_locally() const { return handle_input_locally; }
	void set_disable_input(bool p_disable) { disable_input = p_disable; }
	bool is_input_disabled() const { return disable_input; }
	void set_physics_object_picking(bool p_enable) { physics_object_picking = p_enable; }
	bool get_physics_object_picking() const { return physics_object_picking; }
	void set_msaa(int p_msaa) { msaa = p_msaa; }
	int get_msaa() const { return msaa; }
	void set_hdr(bool p_hdr) { hdr = p_hdr; }
	bool get_hdr() const { return hdr; }

	Viewport();
};
