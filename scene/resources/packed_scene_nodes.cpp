/*
 * Packs a live node branch into a SceneState and builds new branches from it. Packing walks the
 * branch twice, first for node records and then for connections, while maps hand out the table
 * indices; pack() writes the tables last. Nodes that come with an instanced or inherited scene are
 * stored as differences from that scene. Building goes through the records in order, instancing
 * nested scenes by the same route, and then makes the connections. An InstanceBuild tracks what
 * exists so far so that a failed build can be freed.
 */
#include "scene/resources/packed_scene.h"

#include <cmath>

#include "core/io/resource_loader.h"
#include "core/script_instance.h"
#include "scene/main/node.h"
#include "scene/resources/class_defaults.h"
#include "scene/resources/instance_placeholder.h"

// Packing a live branch into a SceneState and building branches back from one.

namespace {

// Scenes instance other scenes; a state that (through a hand-built dictionary)
// ends up instancing itself must fail rather than recurse without end.
thread_local Vector<const SceneState *> states_being_instanced;

// Lists the state for the length of one instance() call. If A instances B and B instances A, the
// inner guard for A finds it listed and reports reentry, which makes the calls fail outwards one
// by one. The list is per thread, so another thread instancing the same state is not taken for a
// loop.
struct InstancingGuard {
	bool reentered = false;
	explicit InstancingGuard(const SceneState *p_state) {
		reentered = states_being_instanced.find(p_state) != -1;
		if (!reentered) {
			states_being_instanced.push_back(p_state);
		}
	}
	~InstancingGuard() {
		if (!reentered) {
			states_being_instanced.resize(states_being_instanced.size() - 1);
		}
	}
};

// What an instance gets for a stored value: its own copy of every Array and
// Dictionary (the state keeps the original for the next instance). Resources
// inside stay shared.
Variant value_for_instance(const Variant &p_value) {
	if (p_value.get_type() == Variant::ARRAY) {
		return Array(p_value).duplicate(true);
	}
	if (p_value.get_type() == Variant::DICTIONARY) {
		return Dictionary(p_value).duplicate(true);
	}
	return p_value;
}

bool variant_equal(const Variant &p_a, const Variant &p_b) {
	Variant result;
	bool valid = false;
	Variant::evaluate(Variant::OP_EQUAL, p_a, p_b, result, valid);
	// Types that cannot be compared count as different, so such a value is stored rather than
	// lost.
	return valid && bool(result);
}

// Reals count as equal within a relative tolerance, so that values that went
// through text or float conversions are not stored as overrides.
bool property_equal(const Variant &p_value, const Variant &p_other) {
	if (p_value.get_type() == Variant::REAL && p_other.get_type() == Variant::REAL) {
		const double a = p_value;
		const double b = p_other;
		// Equal infinities need this test, since their difference is NaN and would fail the
		// comparison below.
		if (a == b) {
			return true;
		}
		// The tolerance scales with the value but has a floor of 0.00001. At 1000 it is 0.01, so
		// 1000.005 counts as equal; at 0.5 the floor applies, so 0.50002 does not.
		const double tolerance = std::fmax(std::fabs(a) * 0.00001, 0.00001);
		return std::fabs(a - b) < tolerance;
	}
	return variant_equal(p_value, p_other);
}

// Picks a replacement for a node whose class could not be created, using the first kind in the
// list that the parent belongs to, so a branch under a Control continues with a Control. Without a
// parent or a match it is a plain Node.
Node *substitute_for(Node *p_parent) {
	const char *kinds[] = { "Spatial", "Control", "Node2D" };
	if (p_parent) {
		for (const char *kind : kinds) {
			if (p_parent->is_class(kind) && ClassDB::can_instance(kind)) {
				if (Node *n = Object::cast_to<Node>(ClassDB::instance(kind))) {
					return n;
				}
			}
		}
	}
	return memnew(Node);
}

} // namespace

// What an instancing pass has made so far, so that a failure part-way can free
// it: the root takes its attached children with it; nodes not yet attached and
// nodes whose parent was not found are freed one by one.
struct SceneState::InstanceBuild {
	Vector<Node *> ret_nodes;
	List<Node *> stray_instances;
	Node *pending = nullptr; // created, not yet attached

	void abandon() {
		// A pending node that is already the root is left to the last step, as freeing it here
		// would delete it twice.
		if (pending && (ret_nodes.empty() || pending != ret_nodes[0])) {
			memdelete(pending);
		}
		pending = nullptr;
		for (List<Node *>::Element *E = stray_instances.front(); E; E = E->next()) {
			memdelete(E->get());
		}
		stray_instances.clear();
		if (ret_nodes.size() && ret_nodes[0]) {
			memdelete(ret_nodes[0]);
		}
	}
};

Node *SceneState::instance(GenEditState p_edit_state) const {
	const int nc = nodes.size();
	ERR_FAIL_COND_V(nc == 0, NULL);

	InstancingGuard guard(this);
	ERR_FAIL_COND_V(guard.reentered, NULL);

	InstanceBuild build;
	Node *root = _instance_build(build, p_edit_state);
	if (!root) {
		build.abandon();
	}
	return root;
}

Node *SceneState::_instance_build(InstanceBuild &b, GenEditState p_edit_state) const {
	const int nc = nodes.size();
	const StringName *snames = names.ptr();
	const int sname_count = names.size();
	const Variant *props = variants.ptr();
	const int prop_count = variants.size();

	b.ret_nodes.resize(nc);
	for (int i = 0; i < nc; i++) {
		b.ret_nodes.write[i] = nullptr;
	}
	Map<Ref<Resource>, Ref<Resource>> resources_local_to_scene;

	// A flagged id names a path from the root; a plain one the node of a record.
	auto resolve = [&](int p_id, Node *p_root, bool &r_bad_index) -> Node * {
		// A bad index means a corrupt state and aborts the build, while a plain null means the
		// node is missing and is tolerated.
		r_bad_index = false;
		if (p_id & ID_PATH_FLAG) {
			const int pi = p_id & FLAG_MASK;
			if (pi >= node_paths.size()) {
				r_bad_index = true;
				return nullptr;
			}
			return p_root ? p_root->get_node_or_null(node_paths[pi]) : nullptr;
		}
		if ((p_id & FLAG_MASK) >= nc) {
			r_bad_index = true;
			return nullptr;
		}
		return b.ret_nodes[p_id & FLAG_MASK];
	};
	const int bad_index = FLAG_MASK + 1; // reported for ids that index nothing

	for (int i = 0; i < nc; i++) {
		const NodeData &n = nodes[i];

		Node *parent = nullptr;
		if (i > 0) {
			ERR_FAIL_COND_V(n.parent == -1, NULL);
			bool bad = false;
			parent = resolve(n.parent, b.ret_nodes[0], bad);
			if (bad) {
				_err_print_index_error(FUNCTION_STR, __FILE__, __LINE__, (n.parent & ID_PATH_FLAG) ? bad_index : (n.parent & FLAG_MASK), nc, "n.parent &FLAG_MASK", "nc");
				return nullptr;
			}
		}

		Node *node = nullptr;
		bool created = true; // false for nodes that came with an instanced scene

		if (n.instance >= 0) {
			const int vi = n.instance & FLAG_MASK;
			ERR_FAIL_INDEX_V(vi, prop_count, NULL);
			if (n.instance & INSTANCE_PLACEHOLDER_FLAG) {
				InstancePlaceholder *ip = memnew(InstancePlaceholder);
				ip->set_instance_path(props[vi]);
				node = ip;
				node->set_scene_instance_load_placeholder(true);
			} else {
				Ref<PackedScene> sdata = props[vi];
				ERR_FAIL_COND_V(!sdata.is_valid(), NULL);
				// Going through PackedScene also gives the new root a filename when the scene has
				// a suitable path, by which _parse_node() later recognises a sub-scene. A NULL
				// from the nested build makes this one fail too.
				node = sdata->instance(p_edit_state == GEN_EDIT_STATE_DISABLED ? GEN_EDIT_STATE_DISABLED : GEN_EDIT_STATE_INSTANCE);
				ERR_FAIL_COND_V(!node, NULL);
			}
		} else if (i == 0 && base_scene_idx >= 0) {
			// The root of an inherited scene is an instance of the base scene.
			ERR_FAIL_INDEX_V(base_scene_idx, prop_count, NULL);
			Ref<PackedScene> sdata = props[base_scene_idx];
			ERR_FAIL_COND_V(!sdata.is_valid(), NULL);
			node = sdata->instance(p_edit_state == GEN_EDIT_STATE_DISABLED ? GEN_EDIT_STATE_DISABLED : GEN_EDIT_STATE_INSTANCE);
			ERR_FAIL_COND_V(!node, NULL);
		} else if (n.type == TYPE_FROM_INSTANCE) {
			// The node already exists: it came with the instanced parent scene.
			if (!parent || n.name < 0 || n.name >= sname_count) {
				// Skipping leaves a null in ret_nodes, so new nodes recorded under this one end up
				// as strays.
				continue;
			}
			Vector<StringName> child_name;
			child_name.push_back(snames[n.name]);
			// The match is by name among the parent's direct children. If the sub-scene no longer
			// has that child, the record and its overrides are skipped.
			node = parent->get_node_or_null(NodePath(child_name, false));
			if (!node) {
				continue;
			}
			// It already belongs to the sub-scene's branch, so it must not be freed as pending or
			// attached again.
			created = false;
		} else {
			ERR_FAIL_INDEX_V(n.type, sname_count, NULL);
			const StringName &class_name = snames[n.type];
			// Only node classes are created: a file may name any class at all.
			if (ClassDB::is_class_enabled(class_name) && ClassDB::is_parent_class(class_name, "Node")) {
				Object *obj = ClassDB::instance(class_name);
				node = Object::cast_to<Node>(obj);
				if (!node && obj) {
					memdelete(obj);
				}
			}
			if (!node) {
				WARN_PRINT("Warning node of type " + String(class_name) + " does not exist.");
				Node *kind_parent = parent;
				if (!kind_parent && n.parent >= 0 && !(n.parent & ID_PATH_FLAG) && (n.parent & FLAG_MASK) < nc) {
					kind_parent = b.ret_nodes[n.parent & FLAG_MASK];
				}
				node = substitute_for(kind_parent);
			}
		}
		// From here until it is attached, an error return relies on pending to free the node.
		if (created) {
			b.pending = node;
		}

		for (int j = 0; j < n.properties.size(); j++) {
			const NodeData::Property &prop = n.properties[j];
			ERR_FAIL_INDEX_V(prop.name, sname_count, NULL);
			ERR_FAIL_INDEX_V(prop.value, prop_count, NULL);

			if (snames[prop.name] == "script") {
				// Setting a script replaces the instance: the values already set
				// through the old one are carried over.
				List<ScriptInstance::PropertyState> old_state;
				if (node->get_script_instance()) {
					node->get_script_instance()->get_property_state(old_state);
				}
				node->set(snames[prop.name], props[prop.value]);
				for (List<ScriptInstance::PropertyState>::Element *E = old_state.front(); E; E = E->next()) {
					node->set(E->get().name, E->get().value);
				}
				continue;
			}

			Variant value = props[prop.value];
			if (value.get_type() == Variant::OBJECT) {
				Ref<Resource> res = value;
				// A resource local to the scene is copied once per built branch. The first node to
				// use it makes the copy and later ones find it in the map, so they still share one
				// resource among themselves.
				if (res.is_valid() && res->is_local_to_scene()) {
					Map<Ref<Resource>, Ref<Resource>>::Element *E = resources_local_to_scene.find(res);
					if (E) {
						value = E->get();
					} else {
						// ret_nodes[0] is filled at the end of the first pass, so while the root
						// itself is being set up it has to be named directly.
						Node *base = i == 0 ? node : b.ret_nodes[0];
						Ref<Resource> local_dupe = res->duplicate_for_local_scene(base, resources_local_to_scene);
						resources_local_to_scene[res] = local_dupe;
						value = local_dupe;
					}
				}
			} else {
				value = value_for_instance(value);
			}
			node->set(snames[prop.name], value);
		}

		for (int j = 0; j < n.groups.size(); j++) {
			ERR_FAIL_INDEX_V(n.groups[j], sname_count, NULL);
			node->add_to_group(snames[n.groups[j]], true);
		}

		// Nodes that came with a sub-scene already have a parent and a name, so just the ones made
		// here are attached. The root has no parent to join and is named instead.
		if (n.instance >= 0 || n.type != TYPE_FROM_INSTANCE || i == 0) {
			if (i > 0) {
				if (parent) {
					parent->_add_child_nocheck(node, snames[n.name]);
					// The child was appended last, so moving is needed just for an earlier place.
					// With 5 children after adding, index 2 moves it, while 4 is where it already
					// is and -1 leaves it there.
					if (n.index >= 0 && n.index < parent->get_child_count() - 1) {
						parent->move_child(node, n.index);
					}
				} else {
					// The parent was not found: freed once instancing is done.
					b.stray_instances.push_back(node);
				}
			} else {
				ERR_FAIL_INDEX_V(n.name, sname_count, NULL);
				node->_set_name_nocheck(snames[n.name]);
			}
		}
		b.ret_nodes.write[i] = node;
		b.pending = nullptr;

		if (n.owner >= 0) {
			bool bad = false;
			Node *owner = resolve(n.owner, b.ret_nodes[0], bad);
			if (bad) {
				_err_print_index_error(FUNCTION_STR, __FILE__, __LINE__, (n.owner & ID_PATH_FLAG) ? bad_index : (n.owner & FLAG_MASK), nc, "n.owner &FLAG_MASK", "nc");
				return nullptr;
			}
			if (owner && owner != node) {
				node->_set_owner_nocheck(owner);
			}
		}
	}

	for (Map<Ref<Resource>, Ref<Resource>>::Element *E = resources_local_to_scene.front(); E; E = E->next()) {
		E->get()->setup_local_to_scene();
	}

	for (int i = 0; i < connections.size(); i++) {
		const ConnectionData &c = connections[i];
		bool bad = false;
		Node *cfrom = resolve(c.from, b.ret_nodes[0], bad);
		if (bad) {
			_err_print_index_error(FUNCTION_STR, __FILE__, __LINE__, (c.from & ID_PATH_FLAG) ? bad_index : (c.from & FLAG_MASK), nc, "c.from &FLAG_MASK", "nc");
			return nullptr;
		}
		Node *cto = resolve(c.to, b.ret_nodes[0], bad);
		if (bad) {
			_err_print_index_error(FUNCTION_STR, __FILE__, __LINE__, (c.to & ID_PATH_FLAG) ? bad_index : (c.to & FLAG_MASK), nc, "c.to &FLAG_MASK", "nc");
			return nullptr;
		}
		if (!cfrom || !cto) {
			continue;
		}
		ERR_FAIL_INDEX_V(c.signal, sname_count, NULL);
		ERR_FAIL_INDEX_V(c.method, sname_count, NULL);

		Vector<Variant> binds;
		for (int j = 0; j < c.binds.size(); j++) {
			ERR_FAIL_INDEX_V(c.binds[j], prop_count, NULL);
			binds.push_back(props[c.binds[j]]);
		}
		// CONNECT_PERSIST is added because _parse_connections() skips connections without it, and
		// the branch would lose them when packed again.
		cfrom->connect(snames[c.signal], cto, snames[c.method], binds, CONNECT_PERSIST | c.flags);
	}

	// Strays are kept until now since ret_nodes still points at them and the connection pass may
	// look them up. Each leaves the list as it is freed, so abandon() cannot free it again.
	while (b.stray_instances.size()) {
		memdelete(b.stray_instances.front()->get());
		b.stray_instances.pop_front();
	}

	Node *root = b.ret_nodes[0];
	ERR_FAIL_COND_V(!root, NULL);
	for (int i = 0; i < editable_instances.size(); i++) {
		Node *ei = root->get_node_or_null(editable_instances[i]);
		if (ei) {
			root->set_editable_instance(ei, true);
		}
	}
	return root;
}

// Writes the record for one node and then visits its children. p_parent_idx is the parent's record
// index, -1 for the root, or PARENT_NOT_STORED when the parent was left out.
Error SceneState::_parse_node(Node *p_owner, Node *p_node, int p_parent_idx, HashMap<StringName, int> &name_map, HashMap<Variant, int, VariantHasher, VariantComparator> &variant_map, HashMap<Node *, int> &node_map, HashMap<NodePath, int> &nodepath_map) {
	// Only nodes of this scene are packed: those it owns, and the insides of
	// instanced sub-scenes it made editable.
	if (p_node != p_owner && p_node->get_owner() != p_owner && !p_owner->is_editable_instance(p_node->get_owner())) {
		return OK;
	}

	auto name_index = [&](const StringName &p_name) -> int {
		if (const int *idx = name_map.getptr(p_name)) {
			return *idx;
		}
		// Taken before the insertion, so with 3 names known the new one gets 3. The indices stay
		// dense from 0, which lets pack() size the table by the map.
		const int idx = name_map.size();
		name_map[p_name] = idx;
		return idx;
	};
	auto value_index = [&](const Variant &p_value) -> int {
		if (const int *idx = variant_map.getptr(p_value)) {
			return *idx;
		}
		const int idx = variant_map.size();
		variant_map[p_value] = idx;
		return idx;
	};

	if (p_node != p_owner && p_node->get_filename() != String() && p_owner->is_editable_instance(p_node)) {
		editable_instances.push_back(p_owner->get_path_to(p_node));
	}

	NodeData nd;
	nd.name = name_index(p_node->get_name());
	nd.instance = -1;

	// Collects the scenes that already describe this node, from the innermost instance up to the
	// scene the owner inherits. What they contain need not be stored again.
	List<PackState> pack_state_stack;
	bool instanced_by_owner = true;

	{
		Node *n = p_node;
		while (n) {
			if (n == p_owner) {
				// For the owner the base counts, since its own state is what is being packed. The
				// walk ends here, as scenes further out do not concern this one.
				Ref<SceneState> state = n->get_inherited_state();
				if (state.is_valid()) {
					const int node = state->find_node_by_path(n->get_path_to(p_node));
					if (node >= 0) {
						PackState ps;
						ps.node = node;
						ps.state = state;
						pack_state_stack.push_back(ps);
						// The base scene brings this node along, so no instance is recorded and it
						// is saved just for its differences.
						instanced_by_owner = false;
					}
				}

				if (p_node->get_filename() != String() && p_node->get_owner() == p_owner && instanced_by_owner) {
					if (p_node->get_scene_instance_load_placeholder()) {
						nd.instance = value_index(p_node->get_filename()) | INSTANCE_PLACEHOLDER_FLAG;
					} else {
						Ref<PackedScene> instance = ResourceLoader::load(p_node->get_filename(), "PackedScene");
						if (instance.is_null()) {
							return ERR_CANT_OPEN;
						}
						nd.instance = value_index(instance);
					}
				}
				break;
			} else if (n->get_filename() != String()) {
				Ref<SceneState> state = n->get_instance_state();
				if (state.is_valid()) {
					const int node = state->find_node_by_path(n->get_path_to(p_node));
					if (node >= 0) {
						PackState ps;
						ps.node = node;
						ps.state = state;
						pack_state_stack.push_back(ps);
					}
				}
			}
			n = n->get_owner();
		}
	}

	List<PropertyInfo> plist;
	p_node->get_property_list(&plist);
	const StringName type = p_node->get_class();

	for (List<PropertyInfo>::Element *E = plist.front(); E; E = E->next()) {
		if (!(E->get().usage & PROPERTY_USAGE_STORAGE)) {
			continue;
		}
		const String name = E->get().name;
		const Variant value = p_node->get(E->get().name);

		bool isdefault = false;
		bool has_default = false;
		Variant default_value = ClassDefaults::get(type, name, &has_default);
		if (has_default) {
			isdefault = property_equal(value, default_value);
		}

		if (pack_state_stack.size()) {
			if (E->get().usage & PROPERTY_USAGE_NO_INSTANCE_STATE || name == "__meta__") {
				continue;
			}
			bool found = false;
			Variant original;
			// Starts from the outermost scene, whose overrides are applied after those of the
			// scenes inside it and so decide the value the node would have.
			for (List<PackState>::Element *F = pack_state_stack.back(); F; F = F->prev()) {
				original = F->get().state->get_property_value(F->get().node, E->get().name, found);
				if (found) {
					break;
				}
			}
			// What counts is the value the scene gives, not the class default. If the class has 0,
			// the sub-scene 5 and the node 0, the 0 is stored, as it would otherwise come back as
			// 5.
			if (found) {
				if (property_equal(value, original)) {
					continue;
				}
			} else if (isdefault) {
				continue;
			}
		} else if (isdefault) {
			continue;
		}

		NodeData::Property prop;
		prop.name = name_index(name);
		prop.value = value_index(value);
		nd.properties.push_back(prop);
	}

	List<Node::GroupInfo> groups;
	p_node->get_groups(&groups);
	for (List<Node::GroupInfo>::Element *E = groups.front(); E; E = E->next()) {
		const Node::GroupInfo &gi = E->get();
		if (!gi.persistent) {
			continue;
		}
		bool skip = false;
		for (List<PackState>::Element *F = pack_state_stack.front(); F; F = F->next()) {
			if (F->get().state->is_node_in_group(F->get().node, gi.name)) {
				skip = true;
				break;
			}
		}
		if (skip) {
			continue;
		}
		nd.groups.push_back(name_index(gi.name));
	}

	// Nodes inside an editable sub-scene already get their owner when that sub-scene is instanced,
	// so no owner is written for them.
	if (p_node != p_owner && p_node->get_owner() == p_owner) {
		nd.owner = 0;
	} else {
		nd.owner = -1;
	}

	// Tells instancing to look the node up by name instead of creating it, unless the record also
	// has an instance, which is checked first.
	if (pack_state_stack.size()) {
		nd.type = TYPE_FROM_INSTANCE;
	} else {
		nd.type = name_index(type);
	}

	// Nodes of a plain scene are appended in record order, which restores their places. In an
	// inherited scene, or under a parent that came with a sub-scene, other children may exist
	// already and the position has to be stored.
	if (p_owner->get_inherited_state().is_null() && (p_node == p_owner || (p_node->get_owner() == p_owner && (p_node->get_parent() == p_owner || p_node->get_parent()->get_owner() == p_owner)))) {
		nd.index = -1;
	} else if (p_node == p_owner) {
		nd.index = -1;
	} else {
		nd.index = p_node->get_index();
	}

	const bool save_node = nd.properties.size() || nd.groups.size() || p_node == p_owner || (p_node->get_owner() == p_owner && instanced_by_owner);

	int idx = p_parent_idx;
	if (save_node) {
		if (p_parent_idx == PARENT_NOT_STORED) {
			// Suppose Enemy is an editable sub-scene whose child Body is unchanged while Body's
			// child Shape is not. Body gets no record, so Shape names its parent by the path
			// Enemy/Body, flagged as a path id.
			const NodePath path = p_owner->get_path_to(p_node->get_parent());
			int path_idx;
			if (const int *found = nodepath_map.getptr(path)) {
				path_idx = *found;
			} else {
				path_idx = nodepath_map.size();
				nodepath_map[path] = path_idx;
			}
			nd.parent = ID_PATH_FLAG | path_idx;
		} else {
			nd.parent = p_parent_idx;
		}

		idx = nodes.size();
		nodes.push_back(nd);
		node_map[p_node] = idx;
	} else {
		idx = PARENT_NOT_STORED;
	}

	// Follows the push above, so a parent's record precedes those of its children, as instancing
	// requires.
	for (int i = 0; i < p_node->get_child_count(); i++) {
		Node *c = p_node->get_child(i);
		Error err = _parse_node(p_owner, c, idx, name_map, variant_map, node_map, nodepath_map);
		if (err) {
			return err;
		}
	}
	return OK;
}

// Compares by path and name because indices of another state mean nothing here, and goes on to
// that state's base if it has no match.
bool SceneState::_has_connection_in(const Ref<SceneState> &p_state, const NodePath &p_from, const NodePath &p_to, const StringName &p_signal, const StringName &p_method, int p_depth) const {
	// Base scenes chain; a chain longer than any sane inheritance is cut off.
	if (p_state.is_null() || p_depth > 64) {
		return false;
	}
	for (int i = 0; i < p_state->get_connection_count(); i++) {
		if (p_state->get_connection_source(i) == p_from && p_state->get_connection_target(i) == p_to && p_state->get_connection_signal(i) == p_signal && p_state->get_connection_method(i) == p_method) {
			return true;
		}
	}
	return _has_connection_in(p_state->get_base_scene_state(), p_from, p_to, p_signal, p_method, p_depth + 1);
}

// Runs after _parse_node(), whose node_map tells which nodes have records. A connection is handled
// at its source node, so it comes up once.
Error SceneState::_parse_connections(Node *p_owner, Node *p_node, HashMap<StringName, int> &name_map, HashMap<Variant, int, VariantHasher, VariantComparator> &variant_map, HashMap<Node *, int> &node_map, HashMap<NodePath, int> &nodepath_map) {
	if (p_node != p_owner && p_node->get_owner() != p_owner && !p_owner->is_editable_instance(p_node->get_owner())) {
		return OK;
	}

	auto name_index = [&](const StringName &p_name) -> int {
		if (const int *idx = name_map.getptr(p_name)) {
			return *idx;
		}
		const int idx = name_map.size();
		name_map[p_name] = idx;
		return idx;
	};
	auto path_index = [&](const NodePath &p_path) -> int {
		if (const int *idx = nodepath_map.getptr(p_path)) {
			return *idx;
		}
		const int idx = nodepath_map.size();
		nodepath_map[p_path] = idx;
		return idx;
	};

	List<MethodInfo> _signals;
	p_node->get_signal_list(&_signals);
	// Signals and their connections are sorted so that the records do not depend on the order in
	// which connections were made.
	_signals.sort();

	for (List<MethodInfo>::Element *E = _signals.front(); E; E = E->next()) {
		List<Node::Connection> conns;
		p_node->get_signal_connection_list(E->get().name, &conns);
		conns.sort();

		for (List<Node::Connection>::Element *F = conns.front(); F; F = F->next()) {
			const Node::Connection &c = F->get();
			if (!(c.flags & CONNECT_PERSIST)) {
				continue;
			}
			Node *target = Object::cast_to<Node>(c.target);
			if (!target) {
				continue;
			}

			Node *common_parent = target->find_common_parent_with(p_node);
			ERR_CONTINUE(!common_parent);

			// The states searched below hang on the roots of scenes, so the search moves from an
			// ordinary node to its owner.
			if (common_parent != p_owner && common_parent->get_filename() == String()) {
				common_parent = common_parent->get_owner();
			}

			bool exists = false;

			// The connection may come with a scene the owner instances or inherits.
			while (common_parent) {
				Ref<SceneState> ps;
				if (common_parent == p_owner) {
					ps = common_parent->get_inherited_state();
				} else {
					ps = common_parent->get_instance_state();
				}
				if (ps.is_null()) {
					break;
				}
				const NodePath signal_from = common_parent->get_path_to(p_node);
				const NodePath signal_to = common_parent->get_path_to(target);
				if (_has_connection_in(ps, signal_from, signal_to, c.signal, c.method, 0)) {
					exists = true;
					break;
				}
				if (common_parent == p_owner) {
					break;
				}
				common_parent = common_parent->get_owner();
			}

			if (exists) {
				continue;
			}

			{
				Node *nl = p_node;
				bool exists2 = false;
				while (nl) {
					if (nl == p_owner) {
						Ref<SceneState> state = nl->get_inherited_state();
						if (state.is_valid()) {
							const int from_node = state->find_node_by_path(nl->get_path_to(p_node));
							const int to_node = state->find_node_by_path(nl->get_path_to(target));
							if (from_node >= 0 && to_node >= 0 && state->is_connection(from_node, c.signal, to_node, c.method)) {
								exists2 = true;
								break;
							}
						}
						nl = nullptr;
					} else {
						if (nl->get_filename() != String()) {
							Ref<SceneState> state = nl->get_instance_state();
							if (state.is_valid()) {
								const int from_node = state->find_node_by_path(nl->get_path_to(p_node));
								const int to_node = state->find_node_by_path(nl->get_path_to(target));
								if (from_node >= 0 && to_node >= 0 && state->is_connection(from_node, c.signal, to_node, c.method)) {
									exists2 = true;
									break;
								}
							}
						}
						nl = nl->get_owner();
					}
				}
				if (exists2) {
					continue;
				}
			}

			int src_id;
			// Either end may be a node without a record, such as an unchanged one in an editable
			// sub-scene, and is then named by its path from the root.
			if (const int *found = node_map.getptr(p_node)) {
				src_id = *found;
			} else {
				src_id = ID_PATH_FLAG | path_index(p_owner->get_path_to(p_node));
			}
			int target_id;
			if (const int *found = node_map.getptr(target)) {
				target_id = *found;
			} else {
				target_id = ID_PATH_FLAG | path_index(p_owner->get_path_to(target));
			}

			ConnectionData cd;
			cd.from = src_id;
			cd.to = target_id;
			cd.method = name_index(c.method);
			cd.signal = name_index(c.signal);
			cd.flags = c.flags;
			for (int i = 0; i < c.binds.size(); i++) {
				if (const int *found = variant_map.getptr(c.binds[i])) {
					cd.binds.push_back(*found);
				} else {
					const int idx = variant_map.size();
					variant_map[c.binds[i]] = idx;
					cd.binds.push_back(idx);
				}
			}
			connections.push_back(cd);
		}
	}

	for (int i = 0; i < p_node->get_child_count(); i++) {
		Node *c = p_node->get_child(i);
		Error err = _parse_connections(p_owner, c, name_map, variant_map, node_map, nodepath_map);
		if (err) {
			return err;
		}
	}
	return OK;
}

// Replaces whatever the state held. If parsing fails the tables are left empty, not as they were
// before.
Error SceneState::pack(Node *p_scene) {
	ERR_FAIL_NULL_V(p_scene, ERR_INVALID_PARAMETER);

	clear();

	Node *scene = p_scene;

	HashMap<StringName, int> name_map;
	HashMap<Variant, int, VariantHasher, VariantComparator> variant_map;
	HashMap<Node *, int> node_map;
	HashMap<NodePath, int> nodepath_map;

	if (Ref<SceneState>(scene->get_inherited_state()).is_valid()) {
		Ref<SceneState> inherited = scene->get_inherited_state();
		// The base is loaded as a PackedScene because the value table needs the resource, not its
		// state. Being the first value, it gets index 0.
		Ref<PackedScene> instance = ResourceLoader::load(inherited->get_path());
		if (instance.is_valid()) {
			const int idx = variant_map.size();
			variant_map[instance] = idx;
			base_scene_idx = idx;
		}
	}

	Error err = _parse_node(scene, scene, -1, name_map, variant_map, node_map, nodepath_map);
	if (err) {
		clear();
		ERR_FAIL_V(err);
	}

	err = _parse_connections(scene, scene, name_map, variant_map, node_map, nodepath_map);
	if (err) {
		clear();
		ERR_FAIL_V(err);
	}

	// The records already hold final indices, so the map contents go to exactly those places and
	// the iteration order does not matter.
	names.resize(name_map.size());
	{
		const StringName *K = nullptr;
		while ((K = name_map.next(K))) {
			names.write[name_map[*K]] = *K;
		}
	}

	variants.resize(variant_map.size());
	{
		const Variant *K = nullptr;
		while ((K = variant_map.next(K))) {
			const int idx = variant_map[*K];
			variants.write[idx] = *K;
		}
	}

	node_paths.resize(nodepath_map.size());
	{
		const NodePath *K = nullptr;
		while ((K = nodepath_map.next(K))) {
			node_paths.write[nodepath_map[*K]] = *K;
		}
	}
	return OK;
}

// PackedScene

Error PackedScene::pack(Node *p_scene) {
	return state->pack(p_scene);
}

Node *PackedScene::instance(SceneState::GenEditState p_edit_state) const {
	ERR_FAIL_COND_V(p_edit_state != SceneState::GEN_EDIT_STATE_DISABLED, NULL);

	Node *s = state->instance(p_edit_state);
	if (!s) {
		return nullptr;
	}
	// A path containing :: is not set as the filename, nor is an empty one.
	if (get_path() != "" && get_path().find("::") == -1) {
		s->set_filename(get_path());
	}
	// Sent to the root once its branch is built and its filename handled; roots of nested scenes
	// got theirs from their own instance() call.
	s->notification(Node::NOTIFICATION_INSTANCED);
	return s;
}
