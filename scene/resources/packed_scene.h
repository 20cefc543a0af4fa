/*
 * Declares the tables that hold a node branch and the resource that wraps them. Node and
 * connection records point into the name, value and path tables by integer id, with a high bit
 * used as a flag. A SceneState is filled by pack(), by set_bundled_scene() or by the building
 * operations, and is then read through the accessors or turned into nodes by instance().
 * PackedScene holds one such state and passes its calls on.
 */
#pragma once

// Packed scenes: a branch of the node tree stored as flat tables (names, values,
// node records, connections, node paths) that can be saved, loaded and instanced
// any number of times. Instanced sub-scenes and the inherited base scene are
// PackedScene references in the value table.

#include "core/resource.h"

class Node;

class SceneState : public Reference {
	OVCLASS(SceneState, Reference);

public:
	enum {
		// A parent, owner or connection end with this bit set indexes node_paths instead of nodes,
		// so path 2 is stored as 1073741826.
		ID_PATH_FLAG = (1 << 30),
		INSTANCE_PLACEHOLDER_FLAG = (1 << 30),
		// Strips the flag bits, leaving indices from 0 to 16777215.
		FLAG_MASK = (1 << 24) - 1,
		TYPE_FROM_INSTANCE = 0x7FFFFFFF,
		// Includes the ID_PATH_FLAG bit, so compare with this value before testing that flag.
		PARENT_NOT_STORED = 0x7FFFFFFF,
		// Part of the saved layout: changing it would misread names and child indices in existing
		// dictionaries.
		NAME_INDEX_SHIFT = 18,
	};

	enum GenEditState {
		GEN_EDIT_STATE_DISABLED,
		GEN_EDIT_STATE_INSTANCE,
		GEN_EDIT_STATE_MAIN,
	};

	// One node as indices into the tables, where -1 means none. An index of -1 leaves the node
	// after the siblings added so far, and instance may carry INSTANCE_PLACEHOLDER_FLAG.
	struct NodeData {
		int parent = -1;
		int owner = -1;
		int type = -1;
		int name = -1;
		int instance = -1;
		int index = -1;
		struct Property {
			int name;
			int value;
		};
		Vector<Property> properties;
		Vector<int> groups;
	};

	struct ConnectionData {
		int from = -1;
		int to = -1;
		int signal = -1;
		int method = -1;
		int flags = 0;
		Vector<int> binds;
	};

private:
	// Order matters in this table and the ones after it that records point into, because entries
	// are referred to by position; removing one would shift the rest.
	Vector<StringName> names;
	Vector<Variant> variants;
	Vector<NodeData> nodes;
	Vector<ConnectionData> connections;
	Vector<NodePath> node_paths;
	Vector<NodePath> editable_instances;
	mutable HashMap<NodePath, int> node_path_cache;
	// Maps ids of this state to ids of the base scene's state. It is mutable because
	// find_node_by_path(), a const method, fills it on demand.
	mutable Map<int, int> base_scene_node_remap;
	int base_scene_idx = -1;
	String path;
	uint64_t last_modified_time = 0;

	// A state that already describes the node being packed, with the node's id in that state.
	struct PackState {
		Ref<SceneState> state;
		int node = -1;
	};

	// The name, value and path maps hand out indices during the walk, and pack() turns them into
	// tables afterwards.
	Error _parse_node(Node *p_owner, Node *p_node, int p_parent_idx, HashMap<StringName, int> &name_map, HashMap<Variant, int, VariantHasher, VariantComparator> &variant_map, HashMap<Node *, int> &node_map, HashMap<NodePath, int> &nodepath_map);
	Error _parse_connections(Node *p_owner, Node *p_node, HashMap<StringName, int> &name_map, HashMap<Variant, int, VariantHasher, VariantComparator> &variant_map, HashMap<Node *, int> &node_map, HashMap<NodePath, int> &nodepath_map);
	bool _has_connection_in(const Ref<SceneState> &p_state, const NodePath &p_from, const NodePath &p_to, const StringName &p_signal, const StringName &p_method, int p_depth) const;

	PoolStringArray _get_node_groups(int p_idx) const;

	struct InstanceBuild;
	Node *_instance_build(InstanceBuild &b, GenEditState p_edit_state) const;

protected:
	static void _bind_methods();

public:
	int find_node_by_path(const NodePath &p_node) const;
	Variant get_property_value(int p_node, const StringName &p_property, bool &found) const;
	bool is_node_in_group(int p_node, const StringName &p_group) const;
	bool is_connection(int p_node, const StringName &p_signal, int p_to_node, const StringName &p_to_method) const;

	void set_bundled_scene(const Dictionary &p_dictionary);
	Dictionary get_bundled_scene() const;

	Error pack(Node *p_scene);

	void set_path(const String &p_path) { path = p_path; }
	String get_path() const { return path; }

	void clear();

	bool can_instance() const { return nodes.size() > 0; }
	// The caller receives the new branch and has to free it; NULL means it could not be built.
	Node *instance(GenEditState p_edit_state) const;

	// Read accessors.
	int get_node_count() const { return nodes.size(); }
	StringName get_node_type(int p_idx) const;
	StringName get_node_name(int p_idx) const;
	NodePath get_node_path(int p_idx, bool p_for_parent = false) const;
	NodePath get_node_owner_path(int p_idx) const;
	Ref<class PackedScene> get_node_instance(int p_idx) const;
	String get_node_instance_placeholder(int p_idx) const;
	bool is_node_instance_placeholder(int p_idx) const;
	Vector<StringName> get_node_groups(int p_idx) const;
	int get_node_index(int p_idx) const;
	int get_node_property_count(int p_idx) const;
	StringName get_node_property_name(int p_idx, int p_prop) const;
	Variant get_node_property_value(int p_idx, int p_prop) const;

	int get_connection_count() const { return connections.size(); }
	NodePath get_connection_source(int p_idx) const;
	StringName get_connection_signal(int p_idx) const;
	NodePath get_connection_target(int p_idx) const;
	StringName get_connection_method(int p_idx) const;
	int get_connection_flags(int p_idx) const;
	Array get_connection_binds(int p_idx) const;

	Vector<NodePath> get_editable_instances() const { return editable_instances; }
	Ref<SceneState> get_base_scene_state() const;

	// Building operations: each appends without looking for an equal entry.
	int add_name(const StringName &p_name);
	int add_value(const Variant &p_value);
	int add_node_path(const NodePath &p_path);
	int add_node(int p_parent, int p_owner, int p_type, int p_name, int p_instance, int p_index);
	void add_node_property(int p_node, int p_name, int p_value);
	void add_node_group(int p_node, int p_group);
	void set_base_scene(int p_idx);
	void add_connection(int p_from, int p_to, int p_signal, int p_method, int p_flags, const Vector<int> &p_binds);
	void add_editable_instance(const NodePath &p_path);

	void set_last_modified_time(uint64_t p_time) { last_modified_time = p_time; }
	uint64_t get_last_modified_time() const { return last_modified_time; }

	SceneState() {}
};

class PackedScene : public Resource {
	OVCLASS(PackedScene, Resource);

	Ref<SceneState> state;

	void _set_bundled_scene(const Dictionary &p_scene);
	Dictionary _get_bundled_scene() const;
	// Scripts pass the edit state as an integer, hence the cast.
	Node *_instance_bind(int p_edit_state) const { return instance(SceneState::GenEditState(p_edit_state)); }

protected:
	static void _bind_methods();

public:
	Error pack(Node *p_scene);

	void clear();

	bool can_instance() const { return state->can_instance(); }
	Node *instance(SceneState::GenEditState p_edit_state = SceneState::GEN_EDIT_STATE_DISABLED) const;

	void set_path(const String &p_path, bool p_take_over = false) override;
	String get_base_extension() const override { return "scn"; }

	Ref<SceneState> get_state() const { return state; }

	PackedScene();
};
