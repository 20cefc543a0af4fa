#pragma once

// Node: the element of the scene tree.
//
// A node owns its children (ordered, names unique among siblings), may name an
// ancestor as its owner (the root of the scene it is saved with), joins groups and
// switches per-frame processing on and off. While it is inside a SceneTree it gets
// the lifecycle notifications: ENTER_TREE parents first, READY children first,
// EXIT_TREE children first (last child first).
//
// Traversals (the enter, ready and exit passes, propagation) raise `blocked` on the
// node whose children they walk, so that a callback cannot change the child list
// under the walk. They also "hold" every node they are working on: a node that is
// held, or below a held or blocked node, is never destroyed at once. Freeing it
// turns into a deletion at the end of the frame (with a warning), because the pass
// would otherwise keep using the freed node.

#include <atomic>

#include "core/list.h"
#include "core/map.h"
#include "core/object.h"
#include "core/os/main_loop.h"
#include "core/reference.h"

class SceneTree;
class Viewport;

// Hooks through which the multiplayer layer serves a node's remote calls. The layer
// is built later; until it installs these, remote calls report that no multiplayer
// object exists. p_multiplayer is the node's get_multiplayer().
struct NodeMultiplayerHooks {
	// Creates the multiplayer object a new SceneTree installs (null: none).
	Ref<Reference> (*create_multiplayer)() = nullptr;
	// Sets the multiplayer object's root node.
	void (*set_root_node)(const Ref<Reference> &p_multiplayer, class Node *p_root) = nullptr;
	// The unique id of the local peer (0 without a network peer).
	int (*get_network_unique_id)(const Ref<Reference> &p_multiplayer) = nullptr;
	void (*rpcp)(const Ref<Reference> &p_multiplayer, class Node *p_node, int p_peer_id, bool p_unreliable, const StringName &p_method, const Variant **p_args, int p_argcount) = nullptr;
	void (*rsetp)(const Ref<Reference> &p_multiplayer, class Node *p_node, int p_peer_id, bool p_unreliable, const StringName &p_property, const Variant &p_value) = nullptr;
	void (*poll)(const Ref<Reference> &p_multiplayer) = nullptr;
};
extern NodeMultiplayerHooks node_multiplayer_hooks;

class Node : public Object {
	OVCLASS(Node, Object);

public:
	enum PauseMode : int {
		PAUSE_MODE_INHERIT,
		PAUSE_MODE_STOP,
		PAUSE_MODE_PROCESS,
	};

	enum DuplicateFlags : int {
		DUPLICATE_SIGNALS = 1,
		DUPLICATE_GROUPS = 2,
		DUPLICATE_SCRIPTS = 4,
		DUPLICATE_USE_INSTANCING = 8,
	};

	enum {
		NOTIFICATION_ENTER_TREE = 10,
		NOTIFICATION_EXIT_TREE = 11,
		NOTIFICATION_MOVED_IN_PARENT = 12,
		NOTIFICATION_READY = 13,
		NOTIFICATION_PAUSED = 14,
		NOTIFICATION_UNPAUSED = 15,
		NOTIFICATION_PHYSICS_PROCESS = 16,
		NOTIFICATION_PROCESS = 17,
		NOTIFICATION_PARENTED = 18,
		NOTIFICATION_UNPARENTED = 19,
		NOTIFICATION_INSTANCED = 20,
		NOTIFICATION_DRAG_BEGIN = 21,
		NOTIFICATION_DRAG_END = 22,
		NOTIFICATION_PATH_CHANGED = 23,
		NOTIFICATION_INTERNAL_PROCESS = 25,
		NOTIFICATION_INTERNAL_PHYSICS_PROCESS = 26,
		NOTIFICATION_READY_PASS = 27,
		// Window notifications relayed by the main loop, with its numbers.
		NOTIFICATION_WM_MOUSE_ENTER = MainLoop::NOTIFICATION_WM_MOUSE_ENTER,
		NOTIFICATION_WM_MOUSE_EXIT = MainLoop::NOTIFICATION_WM_MOUSE_EXIT,
		NOTIFICATION_WM_FOCUS_IN = MainLoop::NOTIFICATION_WM_FOCUS_IN,
		NOTIFICATION_WM_FOCUS_OUT = MainLoop::NOTIFICATION_WM_FOCUS_OUT,
		NOTIFICATION_WM_QUIT_REQUEST = MainLoop::NOTIFICATION_WM_QUIT_REQUEST,
		NOTIFICATION_WM_GO_BACK_REQUEST = MainLoop::NOTIFICATION_WM_GO_BACK_REQUEST,
		NOTIFICATION_WM_UNFOCUS_REQUEST = MainLoop::NOTIFICATION_WM_UNFOCUS_REQUEST,
		NOTIFICATION_OS_MEMORY_WARNING = MainLoop::NOTIFICATION_OS_MEMORY_WARNING,
		NOTIFICATION_TRANSLATION_CHANGED = MainLoop::NOTIFICATION_TRANSLATION_CHANGED,
		NOTIFICATION_WM_ABOUT = MainLoop::NOTIFICATION_WM_ABOUT,
		NOTIFICATION_CRASH = MainLoop::NOTIFICATION_CRASH,
		NOTIFICATION_OS_IME_UPDATE = MainLoop::NOTIFICATION_OS_IME_UPDATE,
	};

	struct Comparator {
		bool operator()(const Node *p_a, const Node *p_b) const { return p_b->is_greater_than(p_a); }
	};
	struct ComparatorWithPriority {
		bool operator()(const Node *p_a, const Node *p_b) const {
			return p_b->data.process_priority == p_a->data.process_priority ? p_b->is_greater_than(p_a) : p_b->data.process_priority > p_a->data.process_priority;
		}
	};

	struct GroupInfo {
		StringName name;
		bool persistent = false;
	};

	// Class-wide: nodes existing outside any tree.
	static int orphan_node_count;

	// Naming settings ("node/name_num_separator", "node/name_casing"), read by the
	// human-readable naming of added children.
	static int name_num_separator;
	static int name_casing;

private:
	struct GroupData {
		bool persistent = false;
		void *group = nullptr; // the tree's group record while inside a tree
	};

	struct Data {
		String filename;
		Ref<Reference> instance_state;
		Ref<Reference> inherited_state;
		Vector<NodePath> editable_instances; // only the keys matter: a short list

		Node *parent = nullptr;
		Node *owner = nullptr;
		Vector<Node *> children;
		int pos = -1;
		int depth = -1;
		int blocked = 0;
		// Passes currently working on this very node (see the header comment).
		int held = 0;
		StringName name;
		SceneTree *tree = nullptr;
		bool inside_tree = false;
		bool ready_notified = false;
		bool ready_first = true;
		Viewport *viewport = nullptr;

		Map<StringName, GroupData> grouped;
		List<Node *>::Element *OW = nullptr; // this node inside its owner's owned list
		List<Node *> owned;

		PauseMode pause_mode = PAUSE_MODE_INHERIT;
		Node *pause_owner = nullptr;

		int network_master = 1;
		Map<StringName, int> rpc_methods;
		Map<StringName, int> rpc_properties;

		int process_priority = 0;
		bool physics_process = false;
		bool idle_process = false;
		bool physics_process_internal = false;
		bool idle_process_internal = false;
		bool input = false;
		bool unhandled_input = false;
		bool unhandled_key_input = false;

		bool parent_owned = false;
		bool in_constructor = true;
		bool use_placeholder = false;
		bool display_folded = false;

		mutable NodePath *path_cache = nullptr;
		Ref<Reference> multiplayer;
	} data;

	// Numbers the automatic names; starts at 1 and never goes back.
	struct NameCounter {
		std::atomic<uint32_t> count{ 1 };
		bool ref();
		uint32_t get() const { return count.load(); }
	};
	static NameCounter node_hrcr_count;

	void _print_tree_pretty(const String &prefix, bool last);
	void _print_tree(const Node *p_node);

	Node *_get_node(const NodePath &p_path) const;
	Node *_get_child_by_name(const StringName &p_name) const;

	void _replace_connections_target(Node *p_new_target);

	void _validate_child_name(Node *p_child, bool p_force_human_readable = false);
	void _generate_serial_child_name(const Node *p_child, StringName &name) const;

	void _propagate_reverse_notification(int p_notification);
	void _propagate_deferred_notification(int p_notification, bool p_reverse);
	void _propagate_enter_tree();
	void _propagate_ready();
	void _propagate_exit_tree();
	void _propagate_after_exit_tree();
	void _propagate_validate_owner();
	void _propagate_replace_owner(Node *p_owner, Node *p_by_owner);
	static void find_owned_by(Node *p_by, Node *p_node, List<Node *> *p_owned);
	void _print_stray_nodes() {}
	void _propagate_pause_owner(Node *p_owner);
	Array _get_node_and_resource(const NodePath &p_path);

	void _duplicate_signals(const Node *p_original, Node *p_copy) const;
	void _duplicate_and_reown(Node *p_new_parent, const Map<Node *, Node *> &p_reown_map) const;
	Node *_duplicate(int p_flags, Map<const Node *, Node *> *r_duplimap = nullptr) const;

	Array _get_children() const;
	Array _get_groups() const;

	Variant _rpc_bind(const Variant **p_args, int p_argcount, Variant::CallError &r_error);
	Variant _rpc_unreliable_bind(const Variant **p_args, int p_argcount, Variant::CallError &r_error);
	Variant _rpc_id_bind(const Variant **p_args, int p_argcount, Variant::CallError &r_error);
	Variant _rpc_unreliable_id_bind(const Variant **p_args, int p_argcount, Variant::CallError &r_error);
	Variant _rpc_common(bool p_with_id, bool p_unreliable, const Variant **p_args, int p_argcount, Variant::CallError &r_error);

	friend class SceneTree;

	void _set_tree(SceneTree *p_tree);
	void _set_process_switch(bool &r_switch, bool p_on, const char *p_group);
	void _set_input_switch(bool &r_switch, bool p_on, const char *p_group_prefix);
	// True when a traversal holds this node or one of its ancestors.
	bool _is_held_by_traversal() const;

	void _set_editor_description(const String &p_editor_description);
	String _get_editor_description() const;
	void _set_import_path(const NodePath &p_import_path) {}
	NodePath _get_import_path() const { return NodePath(); }

protected:
	void _block() { data.blocked++; }
	void _unblock() { data.blocked--; }

	void _notification(int p_notification);

	virtual void add_child_notify(Node *p_child) {}
	virtual void remove_child_notify(Node *p_child) {}
	virtual void move_child_notify(Node *p_child) {}

	static void _bind_methods();

	friend class SceneState;

	void _add_child_nocheck(Node *p_child, const StringName &p_name);
	void _set_owner_nocheck(Node *p_owner);
	void _set_name_nocheck(const StringName &p_name);

public:
	StringName get_name() const { return data.name; }
	void set_name(const String &p_name);

	void add_child(Node *p_child, bool p_legible_unique_name = false);
	void add_child_below_node(Node *p_node, Node *p_child, bool p_legible_unique_name = false);
	void remove_child(Node *p_child);

	int get_child_count() const { return data.children.size(); }
	Node *get_child(int p_index) const;
	bool has_node(const NodePath &p_path) const;
	Node *get_node(const NodePath &p_path) const;
	Node *get_node_or_null(const NodePath &p_path) const;
	Node *find_node(const String &p_mask, bool p_recursive = true, bool p_owned = true) const;
	bool has_node_and_resource(const NodePath &p_path) const;
	Node *get_node_and_resource(const NodePath &p_path, Ref<Reference> &r_res, Vector<StringName> &r_leftovers, bool p_last_is_property = true) const;

	Node *get_parent() const { return data.parent; }
	Node *find_parent(const String &p_mask) const;

	SceneTree *get_tree() const;
	bool is_inside_tree() const { return data.inside_tree; }

	bool is_a_parent_of(const Node *p_node) const;
	bool is_greater_than(const Node *p_node) const;

	NodePath get_path() const;
	NodePath get_path_to(const Node *p_node) const;
	Node *find_common_parent_with(const Node *p_node) const;

	void add_to_group(const StringName &p_identifier, bool p_persistent = false);
	void remove_from_group(const StringName &p_identifier);
	bool is_in_group(const StringName &p_identifier) const { return data.grouped.has(p_identifier); }
	void get_groups(List<GroupInfo> *p_groups) const;
	int get_persistent_group_count() const;

	void move_child(Node *p_child, int p_pos);
	void raise();

	void set_owner(Node *p_owner);
	Node *get_owner() const { return data.owner; }
	void get_owned_by(Node *p_by, List<Node *> *p_owned);

	void remove_and_skip();
	int get_index() const { return data.pos; }
	int get_depth() const { return data.depth; }

	void print_tree();
	void print_tree_pretty();

	void set_filename(const String &p_filename) { data.filename = p_filename; }
	String get_filename() const { return data.filename; }

	void set_editable_instance(Node *p_node, bool p_editable);
	bool is_editable_instance(const Node *p_node) const;

	void set_instance_state(const Ref<Reference> &p_state) { data.instance_state = p_state; }
	Ref<Reference> get_instance_state() const { return data.instance_state; }
	void set_inherited_state(const Ref<Reference> &p_state) { data.inherited_state = p_state; }
	Ref<Reference> get_inherited_state() const { return data.inherited_state; }

	void propagate_notification(int p_notification);
	void propagate_call(const StringName &p_method, const Array &p_args = Array(), bool p_parent_first = false);

	void set_physics_process(bool p_process);
	float get_physics_process_delta_time() const;
	bool is_physics_processing() const { return data.physics_process; }

	void set_process(bool p_idle_process);
	float get_process_delta_time() const;
	bool is_processing() const { return data.idle_process; }

	void set_physics_process_internal(bool p_process_internal);
	bool is_physics_processing_internal() const { return data.physics_process_internal; }

	void set_process_internal(bool p_idle_process_internal);
	bool is_processing_internal() const { return data.idle_process_internal; }

	void set_process_priority(int p_priority);
	int get_process_priority() const { return data.process_priority; }

	void set_process_input(bool p_enable);
	bool is_processing_input() const { return data.input; }
	void set_process_unhandled_input(bool p_enable);
	bool is_processing_unhandled_input() const { return data.unhandled_input; }
	void set_process_unhandled_key_input(bool p_enable);
	bool is_processing_unhandled_key_input() const { return data.unhandled_key_input; }

	int get_position_in_parent() const { return data.pos; }

	Node *duplicate(int p_flags = DUPLICATE_GROUPS | DUPLICATE_SIGNALS | DUPLICATE_SCRIPTS) const;
	Node *duplicate_and_reown(const Map<Node *, Node *> &p_reown_map) const;

	void replace_by(Node *p_node, bool p_keep_data = false);

	void set_pause_mode(PauseMode p_mode);
	PauseMode get_pause_mode() const { return data.pause_mode; }
	bool can_process() const;

	void set_display_folded(bool p_folded) { data.display_folded = p_folded; }
	bool is_displayed_folded() const { return data.display_folded; }

	void set_scene_instance_load_placeholder(bool p_enable) { data.use_placeholder = p_enable; }
	bool get_scene_instance_load_placeholder() const { return data.use_placeholder; }

	void request_ready() { data.ready_first = true; }
	void queue_delete();

	bool is_owned_by_parent() const { return data.parent_owned; }
	Viewport *get_viewport() const { return data.viewport; }

	virtual String get_configuration_warning() const;

	// Network settings.
	void set_network_master(int p_peer_id, bool p_recursive = true);
	int get_network_master() const { return data.network_master; }
	bool is_network_master() const;

	void rpc_config(const StringName &p_method, int p_mode);
	void rset_config(const StringName &p_property, int p_mode);
	// The mode configured for a method or property (0, disabled, when none).
	int get_node_rpc_mode(const StringName &p_method) const;
	int get_node_rset_mode(const StringName &p_property) const;
	const Map<StringName, int> &get_rpc_methods() const { return data.rpc_methods; }
	const Map<StringName, int> &get_rpc_properties() const { return data.rpc_properties; }

	void rpcp(int p_peer_id, bool p_unreliable, const StringName &p_method, const Variant **p_args, int p_argcount);
	void rset(const StringName &p_property, const Variant &p_value);
	void rset_id(int p_peer_id, const StringName &p_property, const Variant &p_value);
	void rset_unreliable(const StringName &p_property, const Variant &p_value);
	void rset_unreliable_id(int p_peer_id, const StringName &p_property, const Variant &p_value);

	Ref<Reference> get_multiplayer() const;
	Ref<Reference> get_custom_multiplayer() const { return data.multiplayer; }
	void set_custom_multiplayer(const Ref<Reference> &p_multiplayer) { data.multiplayer = p_multiplayer; }

	Node();
	~Node();
};

VARIANT_ENUM_CAST(Node::PauseMode);
VARIANT_ENUM_CAST(Node::DuplicateFlags);
