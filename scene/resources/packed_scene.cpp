/*
 * Keeps a packed scene as tables that refer to one another by index, and turns them into a
 * dictionary and back. Node and connection records hold integers that point into the name, value
 * and path tables, so the add_ methods must fill those tables before the records that use them.
 * Lookups by node id try the state's own records first and then follow base_scene_node_remap into
 * the base scene's state, which may go on to its own base. PackedScene is a thin resource around
 * one SceneState and passes storage, clearing and path changes on to it.
 */
#include "scene/resources/packed_scene.h"

#include "core/pool_vector.h"
#include "scene/main/node.h"

// SceneState: tables, accessors and the dictionary form. Packing and instancing,
// which need the node classes, are in packed_scene_nodes.cpp.

void SceneState::clear() {
	// The tables are emptied together, since their indices mean nothing without each other. The
	// state's path and last_modified_time stay, so pack(), which starts with this call, does not
	// lose them.
	names.clear();
	variants.clear();
	nodes.clear();
	connections.clear();
	node_path_cache.clear();
	node_paths.clear();
	editable_instances.clear();
	base_scene_node_remap.clear();
	base_scene_idx = -1;
}

// Yields a null reference when no base is set, the index lies outside the value table or the value
// there is not a packed scene, so callers test is_valid() before going on.
Ref<SceneState> SceneState::get_base_scene_state() const {
	if (base_scene_idx >= 0 && base_scene_idx < variants.size()) {
		Ref<PackedScene> ps = variants[base_scene_idx];
		if (ps.is_valid()) {
			return ps->get_state();
		}
	}
	return Ref<SceneState>();
}

// Ids returned here may lie beyond the state's own records: a node known just to the base gets an
// id from nodes.size() upwards, and the remap ties it to the base's id. The lookups below rely on
// that entry, so for inherited nodes this call has to come before them. The result is -1 when the
// node is not found.
int SceneState::find_node_by_path(const NodePath &p_node) const {
	if (const int *cached = node_path_cache.getptr(p_node)) {
		const int nid = *cached;
		if (get_base_scene_state().is_valid() && !base_scene_node_remap.has(nid)) {
			const int base_idx = get_base_scene_state()->find_node_by_path(p_node);
			// A node with its own record may also exist in the base; noting the pair lets lookups
			// fall back to the base for what this record does not override.
			if (base_idx >= 0) {
				base_scene_node_remap[nid] = base_idx;
			}
		}
		return nid;
	}

	if (get_base_scene_state().is_valid()) {
		const int idx = get_base_scene_state()->find_node_by_path(p_node);
		if (idx < 0) {
			return -1;
		}
		// Reuses the id given out earlier for this base node, so repeated lookups of one path
		// agree and the remap does not grow.
		for (Map<int, int>::Element *E = base_scene_node_remap.front(); E; E = E->next()) {
			if (E->get() == idx) {
				return E->key();
			}
		}
		// Counting both the records and the remap entries keeps the new id apart from ids already
		// in use. With 3 records and an empty remap, base node 4 becomes id 3, and the next new
		// one becomes id 4.
		const int new_id = nodes.size() + base_scene_node_remap.size();
		base_scene_node_remap[new_id] = idx;
		return new_id;
	}
	return -1;
}

Variant SceneState::get_property_value(int p_node, const StringName &p_property, bool &found) const {
	// The flag tells a stored null value from a property that is not stored, as both return an
	// empty Variant.
	found = false;
	ERR_FAIL_COND_V(p_node < 0, Variant());

	if (p_node < nodes.size()) {
		const NodeData &nd = nodes[p_node];
		for (int i = 0; i < nd.properties.size(); i++) {
			if (names[nd.properties[i].name] == p_property) {
				found = true;
				return variants[nd.properties[i].value];
			}
		}
	}

	// Reached when the own record lacks the property, so an override here hides the base's value.
	// The base call sets found itself and may descend further.
	if (base_scene_node_remap.has(p_node) && get_base_scene_state().is_valid()) {
		return get_base_scene_state()->get_property_value(base_scene_node_remap[p_node], p_property, found);
	}
	return Variant();
}

// Groups add up along the base chain: the own record is checked first and the base is asked when
// it has no match, so a group from either counts.
bool SceneState::is_node_in_group(int p_node, const StringName &p_group) const {
	ERR_FAIL_COND_V(p_node < 0, false);

	if (p_node < nodes.size()) {
		const NodeData &nd = nodes[p_node];
		for (int i = 0; i < nd.groups.size(); i++) {
			if (names[nd.groups[i]] == p_group) {
				return true;
			}
		}
	}

	if (base_scene_node_remap.has(p_node) && get_base_scene_state().is_valid()) {
		return get_base_scene_state()->is_node_in_group(base_scene_node_remap[p_node], p_group);
	}
	return false;
}

bool SceneState::is_connection(int p_node, const StringName &p_signal, int p_to_node, const StringName &p_to_method) const {
	ERR_FAIL_COND_V(p_node < 0, false);
	ERR_FAIL_COND_V(p_to_node < 0, false);

	if (p_node < nodes.size() && p_to_node < nodes.size()) {
		int signal_idx = -1;
		int method_idx = -1;
		for (int i = 0; i < names.size(); i++) {
			if (names[i] == p_signal) {
				signal_idx = i;
			} else if (names[i] == p_to_method) {
				method_idx = i;
			}
		}
		if (signal_idx >= 0 && method_idx >= 0) {
			for (int i = 0; i < connections.size(); i++) {
				const ConnectionData &c = connections[i];
				if (c.from == p_node && c.to == p_to_node && c.signal == signal_idx && c.method == method_idx) {
					return true;
				}
			}
		}
	}

	// The ids mean nothing to the base, so both ends are translated first, and the base is asked
	// just when both have a known counterpart there.
	if (base_scene_node_remap.has(p_node) && base_scene_node_remap.has(p_to_node) && get_base_scene_state().is_valid()) {
		return get_base_scene_state()->is_connection(base_scene_node_remap[p_node], p_signal, base_scene_node_remap[p_to_node], p_to_method);
	}
	return false;
}

// Loads the tables from the dictionary form that get_bundled_scene() writes. The node and
// connection arrays are flat runs of integers of varying length, read front to back, so the read
// order here and the write order there must change together.
void SceneState::set_bundled_scene(const Dictionary &p_dictionary) {
	ERR_FAIL_COND(!p_dictionary.has("names"));
	ERR_FAIL_COND(!p_dictionary.has("variants"));
	ERR_FAIL_COND(!p_dictionary.has("node_count"));
	ERR_FAIL_COND(!p_dictionary.has("nodes"));
	ERR_FAIL_COND(!p_dictionary.has("conn_count"));
	ERR_FAIL_COND(!p_dictionary.has("conns"));

	// A dictionary without a version counts as 1. Versions 1 and 2 are read alike, and a higher
	// one is refused because its layout is unknown here.
	int version = 1;
	if (p_dictionary.has("version")) {
		version = p_dictionary["version"];
	}
	ERR_FAIL_COND(version > 2);

	// Everything is validated into fresh tables first so that a malformed
	// dictionary changes nothing and leaves no index pointing outside a table.
	PoolStringArray snames = p_dictionary["names"];
	Array svariants = p_dictionary["variants"];
	PoolIntArray snodes = p_dictionary["nodes"];
	PoolIntArray sconns = p_dictionary["conns"];
	const int node_count = p_dictionary["node_count"];
	const int conn_count = p_dictionary["conn_count"];
	ERR_FAIL_COND(node_count < 0 || conn_count < 0);

	Vector<StringName> new_names;
	new_names.resize(snames.size());
	for (int i = 0; i < snames.size(); i++) {
		new_names.write[i] = snames[i];
	}
	Vector<Variant> new_variants;
	new_variants.resize(svariants.size());
	for (int i = 0; i < svariants.size(); i++) {
		new_variants.write[i] = svariants[i];
	}

	const int nn = new_names.size();
	const int nv = new_variants.size();
	int idx = 0;
	const int ns = snodes.size();
	auto next = [&](int &r_v) -> bool {
		if (idx >= ns) {
			return false;
		}
		r_v = snodes[idx++];
		return true;
	};

	// A record is six integers, then a name and value pair per property, then a group count and
	// the groups. For example -1 -1 0 1 -1 1 2 0 0 is a root of type names[0] called names[1],
	// with no instance, one property names[2] = variants[0] and no groups.
	Vector<NodeData> new_nodes;
	for (int i = 0; i < node_count; i++) {
		NodeData nd;
		int name_index = 0;
		int count = 0;
		// Parent, owner and instance are taken as read, because they may carry flag bits; the
		// methods that resolve them mask and range-check them.
		ERR_FAIL_COND(!next(nd.parent) || !next(nd.owner) || !next(nd.type) || !next(name_index) || !next(nd.instance) || !next(count));
		// The low 18 bits are the name and the bits above them the child index plus one, so an
		// absent index is 0. For 786437 the name is 5 and the index is 3 - 1 = 2.
		nd.name = name_index & ((1 << NAME_INDEX_SHIFT) - 1);
		nd.index = (name_index >> NAME_INDEX_SHIFT) - 1;
		ERR_FAIL_INDEX(nd.name, nn);
		ERR_FAIL_COND(nd.type != TYPE_FROM_INSTANCE && (nd.type < 0 || nd.type >= nn));
		// A valid count cannot exceed the length of the whole array, and testing that before
		// resize() keeps a corrupt count from asking for a huge allocation.
		ERR_FAIL_COND(count < 0 || count > ns);
		nd.properties.resize(count);
		for (int j = 0; j < count; j++) {
			ERR_FAIL_COND(!next(nd.properties.write[j].name) || !next(nd.properties.write[j].value));
			ERR_FAIL_INDEX(nd.properties[j].name, nn);
			ERR_FAIL_INDEX(nd.properties[j].value, nv);
		}
		ERR_FAIL_COND(!next(count));
		ERR_FAIL_COND(count < 0 || count > ns);
		nd.groups.resize(count);
		for (int j = 0; j < count; j++) {
			ERR_FAIL_COND(!next(nd.groups.write[j]));
			ERR_FAIL_INDEX(nd.groups[j], nn);
		}
		new_nodes.push_back(nd);
	}

	// The cursor is shared by both readers, so it goes back to the start for the connection array.
	idx = 0;
	const int cs = sconns.size();
	auto cnext = [&](int &r_v) -> bool {
		if (idx >= cs) {
			return false;
		}
		r_v = sconns[idx++];
		return true;
	};
	Vector<ConnectionData> new_conns;
	for (int i = 0; i < conn_count; i++) {
		ConnectionData cd;
		int count = 0;
		ERR_FAIL_COND(!cnext(cd.from) || !cnext(cd.to) || !cnext(cd.signal) || !cnext(cd.method) || !cnext(cd.flags) || !cnext(count));
		// Name and value indices are checked now because the accessors use them directly; from and
		// to may be path ids and are checked when resolved.
		ERR_FAIL_INDEX(cd.signal, nn);
		ERR_FAIL_INDEX(cd.method, nn);
		ERR_FAIL_COND(count < 0 || count > cs);
		cd.binds.resize(count);
		for (int j = 0; j < count; j++) {
			ERR_FAIL_COND(!cnext(cd.binds.write[j]));
			ERR_FAIL_INDEX(cd.binds[j], nv);
		}
		new_conns.push_back(cd);
	}

	names = new_names;
	variants = new_variants;
	nodes = new_nodes;
	connections = new_conns;
	// These hold ids for the tables just replaced and would point at the wrong nodes if kept.
	node_path_cache.clear();
	base_scene_node_remap.clear();

	node_paths.clear();
	Array np;
	if (p_dictionary.has("node_paths")) {
		np = p_dictionary["node_paths"];
	}
	for (int i = 0; i < np.size(); i++) {
		node_paths.push_back(np[i]);
	}

	editable_instances.clear();
	Array ei;
	if (p_dictionary.has("editable_instances")) {
		ei = p_dictionary["editable_instances"];
	}
	for (int i = 0; i < ei.size(); i++) {
		editable_instances.push_back(ei[i]);
	}

	if (p_dictionary.has("base_scene")) {
		base_scene_idx = p_dictionary["base_scene"];
	}
}

Dictionary SceneState::get_bundled_scene() const {
	PoolStringArray rnames;
	rnames.resize(names.size());
	if (names.size()) {
		PoolStringArray::Write r = rnames.write();
		for (int i = 0; i < names.size(); i++) {
			r[i] = names[i];
		}
	}

	Dictionary d;
	d["names"] = rnames;
	Array rvariants;
	rvariants.resize(variants.size());
	for (int i = 0; i < variants.size(); i++) {
		rvariants[i] = variants[i];
	}
	d["variants"] = rvariants;

	Vector<int> rnodes;
	d["node_count"] = nodes.size();
	for (int i = 0; i < nodes.size(); i++) {
		const NodeData &nd = nodes[i];
		rnodes.push_back(nd.parent);
		rnodes.push_back(nd.owner);
		rnodes.push_back(nd.type);
		// Puts the child index into the bits above the name, plus one so that -1 becomes 0. Name 5
		// with index 2 gives 5 + 3 * 262144 = 786437. An index of 16383 or more does not fit in
		// the upper 14 bits and is dropped, to be read back as -1, which places the child last.
		uint32_t name_index = nd.name;
		if (nd.index < (1 << (32 - NAME_INDEX_SHIFT)) - 1) {
			name_index |= uint32_t(nd.index + 1) << NAME_INDEX_SHIFT;
		}
		rnodes.push_back(int(name_index));
		rnodes.push_back(nd.instance);
		rnodes.push_back(nd.properties.size());
		for (int j = 0; j < nd.properties.size(); j++) {
			rnodes.push_back(nd.properties[j].name);
			rnodes.push_back(nd.properties[j].value);
		}
		rnodes.push_back(nd.groups.size());
		for (int j = 0; j < nd.groups.size(); j++) {
			rnodes.push_back(nd.groups[j]);
		}
	}
	PoolIntArray pnodes;
	pnodes.resize(rnodes.size());
	if (rnodes.size()) {
		PoolIntArray::Write w = pnodes.write();
		for (int i = 0; i < rnodes.size(); i++) {
			w[i] = rnodes[i];
		}
	}
	d["nodes"] = pnodes;

	Vector<int> rconns;
	d["conn_count"] = connections.size();
	for (int i = 0; i < connections.size(); i++) {
		const ConnectionData &cd = connections[i];
		rconns.push_back(cd.from);
		rconns.push_back(cd.to);
		rconns.push_back(cd.signal);
		rconns.push_back(cd.method);
		rconns.push_back(cd.flags);
		rconns.push_back(cd.binds.size());
		for (int j = 0; j < cd.binds.size(); j++) {
			rconns.push_back(cd.binds[j]);
		}
	}
	PoolIntArray pconns;
	pconns.resize(rconns.size());
	if (rconns.size()) {
		PoolIntArray::Write w = pconns.write();
		for (int i = 0; i < rconns.size(); i++) {
			w[i] = rconns[i];
		}
	}
	d["conns"] = pconns;

	Array rnode_paths;
	rnode_paths.resize(node_paths.size());
	for (int i = 0; i < node_paths.size(); i++) {
		rnode_paths[i] = node_paths[i];
	}
	d["node_paths"] = rnode_paths;

	Array reditable_instances;
	reditable_instances.resize(editable_instances.size());
	for (int i = 0; i < editable_instances.size(); i++) {
		reditable_instances[i] = editable_instances[i];
	}
	d["editable_instances"] = reditable_instances;

	if (base_scene_idx >= 0) {
		d["base_scene"] = base_scene_idx;
	}
	d["version"] = 2;
	return d;
}

StringName SceneState::get_node_type(int p_idx) const {
	ERR_FAIL_INDEX_V(p_idx, nodes.size(), StringName());
	if (nodes[p_idx].type == TYPE_FROM_INSTANCE) {
		return StringName();
	}
	return names[nodes[p_idx].type];
}

StringName SceneState::get_node_name(int p_idx) const {
	ERR_FAIL_INDEX_V(p_idx, nodes.size(), StringName());
	return names[nodes[p_idx].name];
}

int SceneState::get_node_index(int p_idx) const {
	ERR_FAIL_INDEX_V(p_idx, nodes.size(), -1);
	return nodes[p_idx].index;
}

bool SceneState::is_node_instance_placeholder(int p_idx) const {
	ERR_FAIL_INDEX_V(p_idx, nodes.size(), false);
	// The sign is tested first because -1, meaning no instance, has the flag bit set as well.
	return nodes[p_idx].instance >= 0 && (nodes[p_idx].instance & INSTANCE_PLACEHOLDER_FLAG);
}

// Gives the scene this node instances. Placeholders return null, as their value is a path to be
// read with get_node_instance_placeholder(), and a root without an instance of its own returns the
// base scene it inherits.
Ref<PackedScene> SceneState::get_node_instance(int p_idx) const {
	ERR_FAIL_INDEX_V(p_idx, nodes.size(), Ref<PackedScene>());

	if (nodes[p_idx].instance >= 0) {
		if (nodes[p_idx].instance & INSTANCE_PLACEHOLDER_FLAG) {
			return Ref<PackedScene>();
		}
		const int vi = nodes[p_idx].instance & FLAG_MASK;
		ERR_FAIL_INDEX_V(vi, variants.size(), Ref<PackedScene>());
		return variants[vi];
	} else if (nodes[p_idx].parent < 0 || nodes[p_idx].parent == PARENT_NOT_STORED) {
		if (base_scene_idx >= 0 && base_scene_idx < variants.size()) {
			return variants[base_scene_idx];
		}
	}
	return Ref<PackedScene>();
}

String SceneState::get_node_instance_placeholder(int p_idx) const {
	ERR_FAIL_INDEX_V(p_idx, nodes.size(), String());
	if (nodes[p_idx].instance >= 0 && (nodes[p_idx].instance & INSTANCE_PLACEHOLDER_FLAG)) {
		// Without the mask an id such as 7 | INSTANCE_PLACEHOLDER_FLAG would be 1073741831, far
		// beyond the table.
		const int vi = nodes[p_idx].instance & FLAG_MASK;
		ERR_FAIL_INDEX_V(vi, variants.size(), String());
		return variants[vi];
	}
	return String();
}

Vector<StringName> SceneState::get_node_groups(int p_idx) const {
	ERR_FAIL_INDEX_V(p_idx, nodes.size(), Vector<StringName>());
	Vector<StringName> groups;
	for (int i = 0; i < nodes[p_idx].groups.size(); i++) {
		groups.push_back(names[nodes[p_idx].groups[i]]);
	}
	return groups;
}

PoolStringArray SceneState::_get_node_groups(int p_idx) const {
	Vector<StringName> groups = get_node_groups(p_idx);
	PoolStringArray ret;
	for (int i = 0; i < groups.size(); i++) {
		ret.push_back(groups[i]);
	}
	return ret;
}

// Builds the path from the scene root by following parents upwards and putting names in front.
// With records Main, A under Main and B under A, B gives ./A/B, and with p_for_parent it gives
// ./A. The root itself gives a lone dot, or an empty path when its parent is asked for.
NodePath SceneState::get_node_path(int p_idx, bool p_for_parent) const {
	ERR_FAIL_INDEX_V(p_idx, nodes.size(), NodePath());

	if (nodes[p_idx].parent < 0 || nodes[p_idx].parent == PARENT_NOT_STORED) {
		if (p_for_parent) {
			return NodePath();
		}
		return NodePath(".");
	}

	Vector<StringName> sub_path;
	NodePath base_path;
	int nidx = p_idx;
	// Parents come before their children, so the walk ends; the bound guards
	// against a state whose links were built by hand into a loop.
	for (int guard = 0; guard <= nodes.size(); guard++) {
		// PARENT_NOT_STORED has the path flag's bit set too, so it has to be ruled out before that
		// flag is tested.
		if (nodes[nidx].parent == PARENT_NOT_STORED || nodes[nidx].parent < 0) {
			sub_path.insert(0, ".");
			break;
		}
		if (!p_for_parent || p_idx != nidx) {
			sub_path.insert(0, names[nodes[nidx].name]);
		}
		// The parent is given as a path from the root instead of a record, which completes the
		// walk. If that path is Sub/X, a node C becomes Sub/X/C, without a leading dot.
		if (nodes[nidx].parent & ID_PATH_FLAG) {
			const int pi = nodes[nidx].parent & FLAG_MASK;
			ERR_FAIL_INDEX_V(pi, node_paths.size(), NodePath());
			base_path = node_paths[pi];
			break;
		}
		const int parent = nodes[nidx].parent & FLAG_MASK;
		ERR_FAIL_INDEX_V(parent, nodes.size(), NodePath());
		nidx = parent;
	}

	for (int i = base_path.get_name_count() - 1; i >= 0; i--) {
		sub_path.insert(0, base_path.get_name(i));
	}
	if (sub_path.empty()) {
		return NodePath(".");
	}
	return NodePath(sub_path, false);
}

// Packing writes owner 0 for nodes the scene owns, which resolves to a dot, the root. An empty
// path means that the record sets no owner.
NodePath SceneState::get_node_owner_path(int p_idx) const {
	ERR_FAIL_INDEX_V(p_idx, nodes.size(), NodePath());
	if (nodes[p_idx].owner < 0 || nodes[p_idx].owner == PARENT_NOT_STORED) {
		return NodePath();
	}
	if (nodes[p_idx].owner & ID_PATH_FLAG) {
		const int pi = nodes[p_idx].owner & FLAG_MASK;
		ERR_FAIL_INDEX_V(pi, node_paths.size(), NodePath());
		return node_paths[pi];
	}
	const int oi = nodes[p_idx].owner & FLAG_MASK;
	ERR_FAIL_INDEX_V(oi, nodes.size(), NodePath());
	return get_node_path(oi);
}

int SceneState::get_node_property_count(int p_idx) const {
	ERR_FAIL_INDEX_V(p_idx, nodes.size(), -1);
	return nodes[p_idx].properties.size();
}

StringName SceneState::get_node_property_name(int p_idx, int p_prop) const {
	ERR_FAIL_INDEX_V(p_idx, nodes.size(), StringName());
	ERR_FAIL_INDEX_V(p_prop, nodes[p_idx].properties.size(), StringName());
	return names[nodes[p_idx].properties[p_prop].name];
}

Variant SceneState::get_node_property_value(int p_idx, int p_prop) const {
	ERR_FAIL_INDEX_V(p_idx, nodes.size(), Variant());
	ERR_FAIL_INDEX_V(p_prop, nodes[p_idx].properties.size(), Variant());
	return variants[nodes[p_idx].properties[p_prop].value];
}

// Turns a connection end into a path, whether it is a path id or a record index. The path table is
// passed in because SceneState has no public accessor for it.
static NodePath resolve_connection_end(const SceneState *p_state, int p_id, const Vector<NodePath> &p_node_paths) {
	if (p_id & SceneState::ID_PATH_FLAG) {
		const int pi = p_id & SceneState::FLAG_MASK;
		ERR_FAIL_INDEX_V(pi, p_node_paths.size(), NodePath());
		return p_node_paths[pi];
	}
	return p_state->get_node_path(p_id & SceneState::FLAG_MASK);
}

NodePath SceneState::get_connection_source(int p_idx) const {
	ERR_FAIL_INDEX_V(p_idx, connections.size(), NodePath());
	return resolve_connection_end(this, connections[p_idx].from, node_paths);
}

StringName SceneState::get_connection_signal(int p_idx) const {
	ERR_FAIL_INDEX_V(p_idx, connections.size(), StringName());
	return names[connections[p_idx].signal];
}

NodePath SceneState::get_connection_target(int p_idx) const {
	ERR_FAIL_INDEX_V(p_idx, connections.size(), NodePath());
	return resolve_connection_end(this, connections[p_idx].to, node_paths);
}

StringName SceneState::get_connection_method(int p_idx) const {
	ERR_FAIL_INDEX_V(p_idx, connections.size(), StringName());
	return names[connections[p_idx].method];
}

int SceneState::get_connection_flags(int p_idx) const {
	ERR_FAIL_INDEX_V(p_idx, connections.size(), -1);
	return connections[p_idx].flags;
}

Array SceneState::get_connection_binds(int p_idx) const {
	ERR_FAIL_INDEX_V(p_idx, connections.size(), Array());
	Array binds;
	for (int i = 0; i < connections[p_idx].binds.size(); i++) {
		binds.push_back(variants[connections[p_idx].binds[i]]);
	}
	return binds;
}

int SceneState::add_name(const StringName &p_name) {
	names.push_back(p_name);
	return names.size() - 1;
}

int SceneState::add_value(const Variant &p_value) {
	variants.push_back(p_value);
	return variants.size() - 1;
}

// The flag is already in the result, so it can be passed on as a parent, owner or connection end.
// The first path gives 0 | ID_PATH_FLAG, that is 1073741824.
int SceneState::add_node_path(const NodePath &p_path) {
	node_paths.push_back(p_path);
	return (node_paths.size() - 1) | ID_PATH_FLAG;
}

// The arguments are not checked here, so a wrong id shows up when the node is read or instanced. A
// parent has to be added before its children: instancing goes through the records in order and
// frees a new node whose parent does not exist yet.
int SceneState::add_node(int p_parent, int p_owner, int p_type, int p_name, int p_instance, int p_index) {
	NodeData nd;
	nd.parent = p_parent;
	nd.owner = p_owner;
	nd.type = p_type;
	nd.name = p_name;
	nd.instance = p_instance;
	nd.index = p_index;
	nodes.push_back(nd);
	return nodes.size() - 1;
}

void SceneState::add_node_property(int p_node, int p_name, int p_value) {
	ERR_FAIL_INDEX(p_node, nodes.size());
	ERR_FAIL_INDEX(p_name, names.size());
	ERR_FAIL_INDEX(p_value, variants.size());
	NodeData::Property prop;
	prop.name = p_name;
	prop.value = p_value;
	nodes.write[p_node].properties.push_back(prop);
}

void SceneState::add_node_group(int p_node, int p_group) {
	ERR_FAIL_INDEX(p_node, nodes.size());
	ERR_FAIL_INDEX(p_group, names.size());
	nodes.write[p_node].groups.push_back(p_group);
}

void SceneState::set_base_scene(int p_idx) {
	ERR_FAIL_INDEX(p_idx, variants.size());
	base_scene_idx = p_idx;
}

// From and to may be record indices or flagged path ids, and are left unchecked. A bad name or
// value index leaves the connection table unchanged, since the record is appended last.
void SceneState::add_connection(int p_from, int p_to, int p_signal, int p_method, int p_flags, const Vector<int> &p_binds) {
	ERR_FAIL_INDEX(p_signal, names.size());
	ERR_FAIL_INDEX(p_method, names.size());
	for (int i = 0; i < p_binds.size(); i++) {
		ERR_FAIL_INDEX(p_binds[i], variants.size());
	}
	ConnectionData c;
	c.from = p_from;
	c.to = p_to;
	c.signal = p_signal;
	c.method = p_method;
	c.flags = p_flags;
	c.binds = p_binds;
	connections.push_back(c);
}

void SceneState::add_editable_instance(const NodePath &p_path) {
	editable_instances.push_back(p_path);
}

void SceneState::_bind_methods() {
	ClassDB::bind_method(D_METHOD("get_node_count"), &SceneState::get_node_count);
	ClassDB::bind_method(D_METHOD("get_node_type", "idx"), &SceneState::get_node_type);
	ClassDB::bind_method(D_METHOD("get_node_name", "idx"), &SceneState::get_node_name);
	ClassDB::bind_method(D_METHOD("get_node_path", "idx", "for_parent"), &SceneState::get_node_path, DEFVAL(false));
	ClassDB::bind_method(D_METHOD("get_node_owner_path", "idx"), &SceneState::get_node_owner_path);
	ClassDB::bind_method(D_METHOD("is_node_instance_placeholder", "idx"), &SceneState::is_node_instance_placeholder);
	ClassDB::bind_method(D_METHOD("get_node_instance_placeholder", "idx"), &SceneState::get_node_instance_placeholder);
	ClassDB::bind_method(D_METHOD("get_node_instance", "idx"), &SceneState::get_node_instance);
	ClassDB::bind_method(D_METHOD("get_node_groups", "idx"), &SceneState::_get_node_groups);
	ClassDB::bind_method(D_METHOD("get_node_index", "idx"), &SceneState::get_node_index);
	ClassDB::bind_method(D_METHOD("get_node_property_count", "idx"), &SceneState::get_node_property_count);
	ClassDB::bind_method(D_METHOD("get_node_property_name", "idx", "prop_idx"), &SceneState::get_node_property_name);
	ClassDB::bind_method(D_METHOD("get_node_property_value", "idx", "prop_idx"), &SceneState::get_node_property_value);
	ClassDB::bind_method(D_METHOD("get_connection_count"), &SceneState::get_connection_count);
	ClassDB::bind_method(D_METHOD("get_connection_source", "idx"), &SceneState::get_connection_source);
	ClassDB::bind_method(D_METHOD("get_connection_signal", "idx"), &SceneState::get_connection_signal);
	ClassDB::bind_method(D_METHOD("get_connection_target", "idx"), &SceneState::get_connection_target);
	ClassDB::bind_method(D_METHOD("get_connection_method", "idx"), &SceneState::get_connection_method);
	ClassDB::bind_method(D_METHOD("get_connection_flags", "idx"), &SceneState::get_connection_flags);
	ClassDB::bind_method(D_METHOD("get_connection_binds", "idx"), &SceneState::get_connection_binds);

	ClassDB::bind_integer_constant(get_class_static(), "GenEditState", "GEN_EDIT_STATE_DISABLED", GEN_EDIT_STATE_DISABLED);
	ClassDB::bind_integer_constant(get_class_static(), "GenEditState", "GEN_EDIT_STATE_INSTANCE", GEN_EDIT_STATE_INSTANCE);
	ClassDB::bind_integer_constant(get_class_static(), "GenEditState", "GEN_EDIT_STATE_MAIN", GEN_EDIT_STATE_MAIN);
}

// PackedScene

void PackedScene::_set_bundled_scene(const Dictionary &p_scene) {
	state->set_bundled_scene(p_scene);
}

Dictionary PackedScene::_get_bundled_scene() const {
	return state->get_bundled_scene();
}

void PackedScene::clear() {
	// The old state is replaced, not emptied, so a reference obtained earlier from get_state()
	// keeps its content. The path has to be copied because a new state starts without one.
	state = Ref<SceneState>(memnew(SceneState));
	state->set_path(get_path());
}

void PackedScene::set_path(const String &p_path, bool p_take_over) {
	// The state keeps its own copy of the path because pack() uses it to load the base of an
	// inherited scene.
	state->set_path(p_path);
	Resource::set_path(p_path, p_take_over);
}

void PackedScene::_bind_methods() {
	ClassDB::bind_method(D_METHOD("pack", "path"), &PackedScene::pack);
	ClassDB::bind_method(D_METHOD("instance", "edit_state"), &PackedScene::_instance_bind, DEFVAL(0));
	ClassDB::bind_method(D_METHOD("can_instance"), &PackedScene::can_instance);
	ClassDB::bind_method(D_METHOD("_set_bundled_scene"), &PackedScene::_set_bundled_scene);
	ClassDB::bind_method(D_METHOD("_get_bundled_scene"), &PackedScene::_get_bundled_scene);
	ClassDB::bind_method(D_METHOD("get_state"), &PackedScene::get_state);

	// The whole state is stored as this one dictionary property.
	ADD_PROPERTY(PropertyInfo(Variant::DICTIONARY, "_bundled"), "_set_bundled_scene", "_get_bundled_scene");

	ClassDB::bind_integer_constant(get_class_static(), "GenEditState", "GEN_EDIT_STATE_DISABLED", SceneState::GEN_EDIT_STATE_DISABLED);
	ClassDB::bind_integer_constant(get_class_static(), "GenEditState", "GEN_EDIT_STATE_INSTANCE", SceneState::GEN_EDIT_STATE_INSTANCE);
	ClassDB::bind_integer_constant(get_class_static(), "GenEditState", "GEN_EDIT_STATE_MAIN", SceneState::GEN_EDIT_STATE_MAIN);
}

PackedScene::PackedScene() {
	// Created up front, as the other methods use state without a null check.
	state = Ref<SceneState>(memnew(SceneState));
}
