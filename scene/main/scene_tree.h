#pragma once

// SceneTree: the default main loop. It owns the root Viewport, keeps the registry of
// node groups and walks them to deliver the processing notifications, group calls
// and input, deletes queued objects at safe points of the frame, runs one-shot
// timers, switches the current scene and handles pause.
//
// Group walks go over a copy of the member vector, so members may join or leave
// during the walk; a member that leaves the tree meanwhile is put in the skip set
// and not reached afterwards. Sorting is deferred until a walk finds the group
// changed.

#include <mutex>

#include "core/math/vector2.h"
#include "core/os/main_loop.h"
#include "core/reference.h"
#include "core/self_list.h"
#include "core/set.h"
#include "scene/main/node.h"

class Viewport;

class SceneTreeTimer : public Reference {
	OVCLASS(SceneTreeTimer, Reference);

	float time_left = 0;
	bool process_pause = true;

protected:
	static void _bind_methods();

public:
	void set_time_left(float p_time) { time_left = p_time; }
	float get_time_left() const { return time_left; }
	void set_pause_mode_process(bool p_pause_mode_process) { process_pause = p_pause_mode_process; }
	bool is_pause_mode_process() const { return process_pause; }

	SceneTreeTimer() {}
};

// Builds the node a packed scene instances, for change_scene_to; and loads a path
// for change_scene. Scenes arrive with the resource layer: until it installs these,
// every scene change reports that nothing could be loaded.
struct SceneTreeSceneHooks {
	// The loaded resource at p_path when it is a packed scene, else null.
	Ref<Reference> (*load_packed_scene)(const String &p_path) = nullptr;
	// A new node tree instanced from the packed scene, or null.
	Node *(*instance_packed_scene)(const Ref<Reference> &p_scene) = nullptr;
};
extern SceneTreeSceneHooks scene_tree_scene_hooks;

class SceneTree : public MainLoop {
	OVCLASS(SceneTree, MainLoop);

public:
	typedef void (*IdleCallback)();

	enum GroupCallFlags : int {
		GROUP_CALL_DEFAULT = 0,
		GROUP_CALL_REVERSE = 1,
		GROUP_CALL_REALTIME = 2,
		GROUP_CALL_UNIQUE = 4,
		GROUP_CALL_MULTILEVEL = 8,
	};

	enum StretchMode : int {
		STRETCH_MODE_DISABLED,
		STRETCH_MODE_2D,
		STRETCH_MODE_VIEWPORT,
	};

	enum StretchAspect : int {
		STRETCH_ASPECT_IGNORE,
		STRETCH_ASPECT_KEEP,
		STRETCH_ASPECT_KEEP_WIDTH,
		STRETCH_ASPECT_KEEP_HEIGHT,
		STRETCH_ASPECT_EXPAND,
	};

	struct Group {
		Vector<Node *> nodes;
		bool changed = false;
	};

	static constexpr int MAX_IDLE_CALLBACKS = 256;

private:
	struct UGCall {
		StringName group;
		StringName call;
		bool operator<(const UGCall &p_with) const { return group == p_with.group ? call < p_with.call : group < p_with.group; }
	};

	Viewport *root = nullptr;
	Node *current_scene = nullptr;
	Node *edited_scene_root = nullptr;

	Map<StringName, Group> group_map;
	int call_lock = 0;
	Set<Node *> call_skip;
	int root_lock = 0;

	Map<UGCall, Vector<Variant>> unique_group_calls;
	bool ugc_locked = false;

	std::mutex tree_mutex;
	List<ObjectID> delete_queue;

	List<Ref<SceneTreeTimer>> timers;

	bool paused = false;
	bool input_handled = false;
	bool quit_flag = false;
	int exit_code = 0;
	bool accept_quit = true;
	bool quit_on_go_back = true;
	bool initialized = false;
	bool debug_collisions_hint = false;
	bool debug_navigation_hint = false;
	bool use_font_oversampling = false;

	float physics_process_time = 1.0;
	float idle_process_time = 1.0;
	uint64_t current_frame = 0;
	uint64_t current_event = 0;
	int64_t tree_version = 1;
	int node_count = 0;

	StretchMode stretch_mode = STRETCH_MODE_DISABLED;
	StretchAspect stretch_aspect = STRETCH_ASPECT_IGNORE;
	int stretch_min_w = 0;
	int stretch_min_h = 0;
	float stretch_shrink = 1.0;
	// The headless window keeps the size of the configured video mode.
	Size2 last_screen_size = Size2(1024, 600);
	float font_oversampling = 1.0;

	void _update_root_rect();

	Ref<Reference> multiplayer;
	bool multiplayer_poll = true;

	// Nodes waiting for NOTIFICATION_TRANSFORM_CHANGED; each owns its list element.
	SelfList<Node>::List xform_change_list;

	IdleCallback idle_callbacks[MAX_IDLE_CALLBACKS];
	int idle_callback_count = 0;

	StringName tree_changed_name = "tree_changed";
	StringName node_added_name = "node_added";
	StringName node_removed_name = "node_removed";
	StringName node_renamed_name = "node_renamed";

	static SceneTree *singleton;

	friend class Node;

	void _update_group_order(Group &g, bool p_use_priority = false);
	bool _begin_walk(const StringName &p_group, bool p_use_priority, Vector<Node *> &r_nodes);
	void _begin_walk(Group &p_group, bool p_use_priority, Vector<Node *> &r_nodes);
	void _end_walk();
	void _flush_ugc();
	void _flush_delete_queue();
	void _process_timers(float p_delta);
	void _call_idle_callbacks();

	Group *add_to_group(const StringName &p_group, Node *p_node);
	void remove_from_group(const StringName &p_group, Node *p_node);
	void make_group_changed(const StringName &p_group);

	void node_added(Node *p_node);
	void node_removed(Node *p_node);
	void node_renamed(Node *p_node);

	Variant _call_group_flags(const Variant **p_args, int p_argcount, Variant::CallError &r_error);
	Variant _call_group(const Variant **p_args, int p_argcount, Variant::CallError &r_error);
	Array _get_nodes_in_group(const StringName &p_group);
	void _change_scene(Node *p_to);
	void _quit_bind(int p_exit_code) { quit(p_exit_code); }

	// The multiplayer object's signals, re-emitted as the tree's.
	void _network_peer_connected(int p_id) { emit_signal("network_peer_connected", p_id); }
	void _network_peer_disconnected(int p_id) { emit_signal("network_peer_disconnected", p_id); }
	void _connected_to_server() { emit_signal("connected_to_server"); }
	void _connection_failed() { emit_signal("connection_failed"); }
	void _server_disconnected() { emit_signal("server_disconnected"); }

	void _notify_group_pause(const StringName &p_group, int p_notification);

protected:
	void _notification(int p_notification);
	static void _bind_methods();

public:
	static SceneTree *get_singleton() { return singleton; }

	void tree_changed();

	// The walks of one group. The fixed-argument form ends its arguments at the first
	// NIL (for C++ callers); the counted form passes exactly what it is given.
	void call_group_flags(uint32_t p_call_flags, const StringName &p_group, const StringName &p_function, VARIANT_ARG_LIST);
	void call_group_flagsp(uint32_t p_call_flags, const StringName &p_group, const StringName &p_function, const Variant **p_args, int p_argcount);
	void notify_group_flags(uint32_t p_call_flags, const StringName &p_group, int p_notification);
	void set_group_flags(uint32_t p_call_flags, const StringName &p_group, const String &p_name, const Variant &p_value);

	void call_group(const StringName &p_group, const StringName &p_function, VARIANT_ARG_LIST);
	void notify_group(const StringName &p_group, int p_notification);
	void set_group(const StringName &p_group, const String &p_name, const Variant &p_value);

	void _call_input_pause(const StringName &p_group, const StringName &p_method, const Variant &p_input);

	void init() override;
	bool iteration(float p_time) override;
	bool idle(float p_time) override;
	void finish() override;

	void set_auto_accept_quit(bool p_enable) { accept_quit = p_enable; }
	void set_quit_on_go_back(bool p_enable) { quit_on_go_back = p_enable; }

	void quit(int p_exit_code = -1);
	bool is_quit_requested() const { return quit_flag; }
	// The code "quit" was given (-1: keep the process's own exit code).
	int get_exit_code() const { return exit_code; }

	float get_physics_process_time() const { return physics_process_time; }
	float get_idle_process_time() const { return idle_process_time; }

	Viewport *get_root() const { return root; }

	void set_pause(bool p_enabled);
	bool is_paused() const { return paused; }

	void set_input_as_handled() { input_handled = true; }
	bool is_input_handled() const { return input_handled; }

	void set_debug_collisions_hint(bool p_enabled) { debug_collisions_hint = p_enabled; }
	bool is_debugging_collisions_hint() const { return debug_collisions_hint; }
	void set_debug_navigation_hint(bool p_enabled) { debug_navigation_hint = p_enabled; }
	bool is_debugging_navigation_hint() const { return debug_navigation_hint; }

	void set_edited_scene_root(Node *p_node) { edited_scene_root = p_node; }
	Node *get_edited_scene_root() const { return edited_scene_root; }

	void set_current_scene(Node *p_scene);
	Node *get_current_scene() const { return current_scene; }
	Error change_scene(const String &p_path);
	Error change_scene_to(const Ref<Reference> &p_scene);
	Error reload_current_scene();

	int get_node_count() const { return node_count; }
	int64_t get_frame() const { return current_frame; }
	int64_t get_event_count() const { return current_event; }
	int64_t get_tree_version() const { return tree_version; }

	void queue_delete(Object *p_object);

	void get_nodes_in_group(const StringName &p_group, List<Node *> *p_list);
	bool has_group(const StringName &p_identifier) const { return group_map.has(p_identifier); }

	void set_screen_stretch(StretchMode p_mode, StretchAspect p_aspect, const Vector2 &p_minsize, float p_shrink = 1);

	void set_use_font_oversampling(bool p_oversampling);
	float get_font_oversampling() const { return font_oversampling; }
	// The window size the root rectangle follows; a change emits "screen_resized".
	void set_window_size(const Size2 &p_size);
	Size2 get_window_size() const { return last_screen_size; }

	void input_event(const Variant &p_event);
	void input_text(const String &p_text) override;
	void drop_files(const Vector<String> &p_files, int p_from_screen = 0);
	void global_menu_action(const Variant &p_id, const Variant &p_meta);
	bool is_using_font_oversampling() const { return use_font_oversampling; }

	Ref<SceneTreeTimer> create_timer(float p_delay_sec, bool p_process_pause = true);
	int get_timer_count() const { return timers.size(); }

	void add_idle_callback(IdleCallback p_callback);

	// The transform notification every 2D and 3D node sends itself when its
	// transform changed; nodes put their element at the front of the list.
	static constexpr int NOTIFICATION_TRANSFORM_CHANGED = 2000;
	void add_transform_change(SelfList<Node> *p_element);
	void flush_transform_notifications();

	void set_multiplayer(const Ref<Reference> &p_multiplayer);
	Ref<Reference> get_multiplayer() const { return multiplayer; }
	void set_multiplayer_poll_enabled(bool p_enabled) { multiplayer_poll = p_enabled; }
	bool is_multiplayer_poll_enabled() const { return multiplayer_poll; }

	// The network methods of the tree hand over to its multiplayer object, reached
	// by name: it lives in a library that builds on this one.
	void set_network_peer(const Ref<Reference> &p_peer);
	Ref<Reference> get_network_peer() const;
	bool is_network_server() const;
	bool has_network_peer() const;
	Variant get_network_connected_peers() const;
	int get_network_unique_id() const;
	int get_rpc_sender_id() const;
	void set_refuse_new_network_connections(bool p_refuse);
	bool is_refusing_new_network_connections() const;

	SceneTree();
	~SceneTree();
};

VARIANT_ENUM_CAST(SceneTree::StretchMode);
VARIANT_ENUM_CAST(SceneTree::StretchAspect);
VARIANT_ENUM_CAST(SceneTree::GroupCallFlags);
