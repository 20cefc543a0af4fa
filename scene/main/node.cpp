/*
 * Implements the nodes of a scene tree: linking parents and children, entering and leaving a tree,
 * names, paths, groups, owners, pausing, duplication and replacement. add_child() and
 * remove_child() link the nodes and call _set_tree(), whose passes walk the subtree: entering goes
 * parent first, ready and exit go children first. During such a walk data.blocked makes changes to
 * that child list fail, and data.held postpones a deletion. Memberships live in data.grouped and,
 * inside a tree, in the SceneTree as well; the processing and input switches work by joining
 * groups.
 */
#include "scene/main/node.h"

#include <alloca.h>

#include "core/class_db.h"
#include "core/message_queue.h"
#include "core/print_string.h"
#include "core/script_instance.h"
#include "core/set.h"
#include "scene/main/scene_tree.h"
#include "scene/main/viewport.h"

// Function pointers through which nodes reach the multiplayer code. They may be unset, so the
// callers here test a pointer before using it.
NodeMultiplayerHooks node_multiplayer_hooks;

// Counts the nodes that are in no tree. The constructor adds one, entering a tree takes it off,
// leaving adds it back and the destructor takes it off for good.
int Node::orphan_node_count = 0;
// Selects what stands between a name and its serial number: 0 is nothing, 2 an underscore, 3 a
// hyphen and other values a space.
int Node::name_num_separator = 0;
int Node::name_casing = 0;
Node::NameCounter Node::node_hrcr_count;

bool Node::NameCounter::ref() {
	// Once it wrapped to 0 it stays there: names handed out are never reused.
	uint32_t current = count.load();
	// A failed exchange loads the current value again, so the loop retries from there and no
	// increment is lost. The step from 0xFFFFFFFF stores 0 and already reports failure.
	while (current != 0) {
		if (count.compare_exchange_weak(current, current + 1)) {
			return current + 1 != 0;
		}
	}
	return false;
}

// The characters a name may not hold: they separate the parts of a node path.
static const char *const INVALID_NODE_NAME_CHARACTERS = ". : @ / \"";

namespace {

// Marks a node as worked on by a pass for the pass's duration (see node.h).
struct NodeHold {
	// Refers to a counter inside the node itself, so the node must outlive the scope; otherwise
	// the destructor would write into freed memory. The deferral in NOTIFICATION_PREDELETE serves
	// this.
	int &held;
	explicit NodeHold(int &p_held) :
		held(p_held) { held++; }
	~NodeHold() { held--; }
	NodeHold(const NodeHold &) = delete;
	NodeHold &operator=(const NodeHold &) = delete;
};

// Raises a node's blocked count for a scope.
struct NodeBlock {
	// While this is above 0, add_child(), remove_child() and move_child() on the node fail, which
	// keeps index loops over its children valid. It is a count because walks of the same node can
	// nest.
	int &blocked;
	explicit NodeBlock(int &p_blocked) :
		blocked(p_blocked) { blocked++; }
	~NodeBlock() { blocked--; }
	NodeBlock(const NodeBlock &) = delete;
	NodeBlock &operator=(const NodeBlock &) = delete;
};

// Like the accessors after it, builds its name on the first call and does not free it, so the
// reference stays usable even while static objects are destroyed at exit.
const StringName &sn_enter_tree() {
	static const StringName *n = new StringName("_enter_tree");
	return *n;
}
const StringName &sn_exit_tree() {
	static const StringName *n = new StringName("_exit_tree");
	return *n;
}
const StringName &sn_ready() {
	static const StringName *n = new StringName("_ready");
	return *n;
}
const StringName &sn_process() {
	static const StringName *n = new StringName("_process");
	return *n;
}
// The signals every node emits in each pass, interned once.
const StringName &sn_ready_signal() {
	static const StringName *n = new StringName("ready");
	return *n;
}
const StringName &sn_tree_entered() {
	static const StringName *n = new StringName("tree_entered");
	return *n;
}
const StringName &sn_tree_exiting() {
	static const StringName *n = new StringName("tree_exiting");
	return *n;
}
const StringName &sn_tree_exited() {
	static const StringName *n = new StringName("tree_exited");
	return *n;
}
const StringName &sn_physics_process() {
	static const StringName *n = new StringName("_physics_process");
	return *n;
}

} // namespace

/* Notifications */

void Node::_notification(int p_notification) {
	switch (p_notification) {
		case NOTIFICATION_PROCESS: {
			if (get_script_instance()) {
				Variant time = get_process_delta_time();
				const Variant *ptr[1] = { &time };
				get_script_instance()->call_multilevel(sn_process(), ptr, 1);
			}
		} break;
		case NOTIFICATION_PHYSICS_PROCESS: {
			if (get_script_instance()) {
				Variant time = get_physics_process_delta_time();
				const Variant *ptr[1] = { &time };
				get_script_instance()->call_multilevel(sn_physics_process(), ptr, 1);
			}
		} break;
		case NOTIFICATION_ENTER_TREE: {
			ERR_FAIL_COND(!get_viewport());
			ERR_FAIL_COND(!get_tree());

			// Parents enter before their children, so the parent's pause_owner is already settled
			// here. It stays null when no node up to the root has a mode of its own.
			if (data.pause_mode == PAUSE_MODE_INHERIT) {
				data.pause_owner = data.parent ? data.parent->data.pause_owner : nullptr;
			} else {
				data.pause_owner = this;
			}

			// Input groups are kept per viewport, with its instance id in the group name. Switches
			// turned on outside a tree had no viewport to name, so their groups are joined now.
			const String vp_id = itos(get_viewport()->get_instance_id());
			if (data.input) {
				add_to_group("_vp_input" + vp_id);
			}
			if (data.unhandled_input) {
				add_to_group("_vp_unhandled_input" + vp_id);
			}
			if (data.unhandled_key_input) {
				add_to_group("_vp_unhandled_key_input" + vp_id);
			}

			get_tree()->node_count++;
			orphan_node_count--;
		} break;
		// Needs data.tree and data.viewport, so _propagate_exit_tree() must send this before it
		// clears them. The viewport groups are left here because the node may enter under another
		// viewport next time.
		case NOTIFICATION_EXIT_TREE: {
			ERR_FAIL_COND(!get_viewport());
			ERR_FAIL_COND(!get_tree());

			get_tree()->node_count--;
			orphan_node_count++;

			const String vp_id = itos(get_viewport()->get_instance_id());
			if (data.input) {
				remove_from_group("_vp_input" + vp_id);
			}
			if (data.unhandled_input) {
				remove_from_group("_vp_unhandled_input" + vp_id);
			}
			if (data.unhandled_key_input) {
				remove_from_group("_vp_unhandled_key_input" + vp_id);
			}

			data.pause_owner = nullptr;
			// A cached absolute path is valid only inside the tree it was built in.
			if (data.path_cache) {
				memdelete(data.path_cache);
				data.path_cache = nullptr;
			}
		} break;
		// set_name() sends this to the whole subtree, because the paths of all descendants contain
		// the changed name. The next get_path() builds the path again.
		case NOTIFICATION_PATH_CHANGED: {
			if (data.path_cache) {
				memdelete(data.path_cache);
				data.path_cache = nullptr;
			}
		} break;
		// Turns on the callbacks the script defines, then calls _ready. That order lets a script
		// switch one off again in _ready, for example with set_process(false).
		case NOTIFICATION_READY: {
			if (get_script_instance()) {
				ScriptInstance *si = get_script_instance();
				if (si->has_method("_input")) {
					set_process_input(true);
				}
				if (si->has_method("_unhandled_input")) {
					set_process_unhandled_input(true);
				}
				if (si->has_method("_unhandled_key_input")) {
					set_process_unhandled_key_input(true);
				}
				if (si->has_method(sn_process())) {
					set_process(true);
				}
				if (si->has_method(sn_physics_process())) {
					set_physics_process(true);
				}
				si->call_multilevel_reversed(sn_ready(), nullptr, 0);
			}
		} break;
		case NOTIFICATION_POSTINITIALIZE: {
			// From here on, added children are ordinary ones. Those added earlier were marked as
			// parent_owned by _add_child_nocheck().
			data.in_constructor = false;
		} break;
		case NOTIFICATION_PREDELETE: {
			// A pass that is walking this node (or its parent's children) would go on
			// using it after the free: defer the deletion to the end of the frame.
			if (_is_held_by_traversal()) {
				WARN_PRINT("Node '" + String(get_name()) + "' was freed while a tree pass was running on it or its parent; it is deleted at the end of the frame instead (use queue_free()).");
				_set_predelete_state(0);
				// Returning before any link is cut leaves the node whole, with parent, children
				// and owner, until the queue deletes it.
				queue_delete();
				return;
			}

			set_owner(nullptr);

			// Each set_owner(nullptr) erases that node from this list, so the front moves on and
			// the loop ends. Without it the owned nodes would keep a pointer to freed memory.
			while (data.owned.size()) {
				data.owned.front()->get()->set_owner(nullptr);
			}

			// Goes through remove_child() so that the exit callbacks run while this node and its
			// children are still intact.
			if (data.parent) {
				data.parent->remove_child(this);
			}

			// Kill children as cleanly as possible, last first.
			while (data.children.size()) {
				// Taking the last child leaves no later siblings for remove_child() to renumber
				// and notify.
				Node *child = data.children[data.children.size() - 1];
				remove_child(child);
				memdelete(child);
			}
		} break;
	}
}

// Climbs from this node to the root. A hold on any node of that chain counts, but a block counts
// only on an ancestor, where it means that a child list leading here is being walked.
bool Node::_is_held_by_traversal() const {
	for (const Node *n = this; n; n = n->data.parent) {
		if (n->data.held > 0 || (n != this && n->data.blocked > 0)) {
			return true;
		}
	}
	return false;
}

/* Tree passes */

void Node::_propagate_ready() {
	NodeHold hold(data.held);
	// _set_tree() reads this flag on the parent. Once it is set, a newly added child is made ready
	// at once; before that, the child waits for this pass to reach it.
	data.ready_notified = true;
	{
		NodeBlock block(data.blocked);
		for (int i = 0; i < data.children.size(); i++) {
			data.children[i]->_propagate_ready();
		}
	}
	notification(NOTIFICATION_READY_PASS);
	// Cleared before the callbacks run. A node that leaves and enters again therefore gets
	// READY_PASS but not READY, unless ready_first has been set again.
	if (data.ready_first) {
		data.ready_first = false;
		notification(NOTIFICATION_READY);
		emit_signal(sn_ready_signal());
	}
}

// Fills in tree, depth and viewport before any callback runs, then goes down to the children,
// which copy these values from their parent. The callbacks come in a fixed order: notification,
// script, signal, and last the tree's node_added().
void Node::_propagate_enter_tree() {
	NodeHold hold(data.held);
	if (data.parent) {
		data.tree = data.parent->data.tree;
		data.depth = data.parent->data.depth + 1;
	} else {
		// A root keeps the tree that _set_tree() stored. Starting at 1 makes depth the number of
		// nodes from the root down to this one, which is_greater_than() uses as an array size.
		data.depth = 1;
	}

	// A node that is a viewport itself is its own viewport; other nodes take over the parent's.
	data.viewport = Object::cast_to<Viewport>(this);
	if (!data.viewport && data.parent) {
		data.viewport = data.parent->data.viewport;
	}

	data.inside_tree = true;

	// Groups joined outside a tree were recorded with a null pointer. They are registered before
	// the callbacks, so that those already find the node in its groups.
	for (Map<StringName, GroupData>::Element *E = data.grouped.front(); E; E = E->next()) {
		E->get().group = data.tree->add_to_group(E->key(), this);
	}

	notification(NOTIFICATION_ENTER_TREE);

	if (get_script_instance()) {
		get_script_instance()->call_multilevel_reversed(sn_enter_tree(), nullptr, 0);
	}

	emit_signal(sn_tree_entered());

	data.tree->node_added(this);

	{
		// The block starts after this node's own callbacks, so they may still add or remove its
		// children.
		NodeBlock block(data.blocked);
		for (int i = 0; i < data.children.size(); i++) {
			// A child added by a callback of this pass has already entered.
			if (!data.children[i]->is_inside_tree()) {
				data.children[i]->_propagate_enter_tree();
			}
		}
	}
}

// remove_child() calls this after it has cut the links, so tree_exited handlers find these nodes
// outside the tree and the removed node without a parent.
void Node::_propagate_after_exit_tree() {
	NodeHold hold(data.held);
	{
		NodeBlock block(data.blocked);
		for (int i = 0; i < data.children.size(); i++) {
			data.children[i]->_propagate_after_exit_tree();
		}
	}
	emit_signal(sn_tree_exited());
}

// Undoes the enter pass in the opposite order: the last child leaves first and this node comes
// after its descendants. A callback can thus still rely on its ancestors being inside the tree.
void Node::_propagate_exit_tree() {
	NodeHold hold(data.held);
	{
		NodeBlock block(data.blocked);
		for (int i = data.children.size() - 1; i >= 0; i--) {
			data.children[i]->_propagate_exit_tree();
		}
	}

	// The script callback and the signal run first, while the tree, viewport, groups and path of
	// this node still work.
	if (get_script_instance()) {
		get_script_instance()->call_multilevel(sn_exit_tree(), nullptr, 0);
	}
	emit_signal(sn_tree_exiting());

	notification(NOTIFICATION_EXIT_TREE, true);
	if (data.tree) {
		data.tree->node_removed(this);
	}

	if (data.tree) {
		// The entries stay in data.grouped with a null pointer, so the node joins the same groups
		// again when it next enters a tree.
		for (Map<StringName, GroupData>::Element *E = data.grouped.front(); E; E = E->next()) {
			data.tree->remove_from_group(E->key(), this);
			E->get().group = nullptr;
		}
	}

	data.viewport = nullptr;

	if (data.tree) {
		data.tree->tree_changed();
	}

	data.inside_tree = false;
	// Reset so that children added after the next entry wait again for this node's ready pass.
	data.ready_notified = false;
	data.tree = nullptr;
	// Marks the node as outside a tree; is_greater_than() refuses a negative depth.
	data.depth = -1;
}

// Takes the whole subtree out of its present tree, if any, and into p_tree; null only takes it
// out. The parent link must be in place for both passes, so it is called after linking in
// _add_child_nocheck() and before unlinking in remove_child().
void Node::_set_tree(SceneTree *p_tree) {
	SceneTree *tree_changed_a = nullptr;
	SceneTree *tree_changed_b = nullptr;

	if (data.tree) {
		_propagate_exit_tree();
		tree_changed_a = data.tree;
	}

	data.tree = p_tree;

	if (data.tree) {
		_propagate_enter_tree();
		// Under a parent that is not ready yet nothing happens here, because the parent's own pass
		// will include this node. Running it now as well would make the node ready before its
		// siblings have entered.
		if (!data.parent || data.parent->data.ready_notified) {
			_propagate_ready();
		}
		tree_changed_b = data.tree;
	}

	if (tree_changed_a) {
		tree_changed_a->tree_changed();
	}
	if (tree_changed_b) {
		tree_changed_b->tree_changed();
	}
}

// Tells this node first and then its descendants, in child order. The child list is blocked during
// the node's own callback too, so a handler cannot add or remove children of this node directly.
void Node::propagate_notification(int p_notification) {
	NodeHold hold(data.held);
	NodeBlock block(data.blocked);
	notification(p_notification);
	for (int i = 0; i < data.children.size(); i++) {
		data.children[i]->propagate_notification(p_notification);
	}
}

// The mirror image of propagate_notification(): last child first, and this node after its
// descendants.
void Node::_propagate_reverse_notification(int p_notification) {
	NodeHold hold(data.held);
	NodeBlock block(data.blocked);
	for (int i = data.children.size() - 1; i >= 0; i--) {
		data.children[i]->_propagate_reverse_notification(p_notification);
	}
	notification(p_notification, true);
}

void Node::propagate_call(const StringName &p_method, const Array &p_args, bool p_parent_first) {
	NodeHold hold(data.held);
	NodeBlock block(data.blocked);

	// A node without the method is passed over, but its children are still visited.
	if (p_parent_first && has_method(p_method)) {
		callv(p_method, p_args);
	}
	for (int i = 0; i < data.children.size(); i++) {
		data.children[i]->propagate_call(p_method, p_args, p_parent_first);
	}
	if (!p_parent_first && has_method(p_method)) {
		callv(p_method, p_args);
	}
}

/* Processing switches */

// Each switch mirrors a membership of the group the tree walks for it.
void Node::_set_process_switch(bool &r_switch, bool p_on, const char *p_group) {
	// Needed because remove_from_group() reports an error for a group the node is not in, as a
	// repeated switch-off would.
	if (r_switch == p_on) {
		return;
	}
	r_switch = p_on;
	if (p_on) {
		// Joined as not persistent: the switch, not the group list, is the state that counts.
		add_to_group(p_group, false);
	} else {
		remove_from_group(p_group);
	}
}

void Node::set_physics_process(bool p_process) {
	_set_process_switch(data.physics_process, p_process, "physics_process");
}

void Node::set_process(bool p_idle_process) {
	_set_process_switch(data.idle_process, p_idle_process, "idle_process");
}

void Node::set_physics_process_internal(bool p_process_internal) {
	_set_process_switch(data.physics_process_internal, p_process_internal, "physics_process_internal");
}

void Node::set_process_internal(bool p_idle_process_internal) {
	_set_process_switch(data.idle_process_internal, p_idle_process_internal, "idle_process_internal");
}

void Node::set_process_priority(int p_priority) {
	// Stored before the tree check, so a priority set outside a tree is kept although the call
	// then reports an error.
	data.process_priority = p_priority;

	ERR_FAIL_COND(!data.tree);

	// Only the groups the node is processed through are told of the change, since the others do
	// not contain it.
	if (is_processing()) {
		data.tree->make_group_changed("idle_process");
	}
	if (is_processing_internal()) {
		data.tree->make_group_changed("idle_process_internal");
	}
	if (is_physics_processing()) {
		data.tree->make_group_changed("physics_process");
	}
	if (is_physics_processing_internal()) {
		data.tree->make_group_changed("physics_process_internal");
	}
}

// A node outside a tree gets 0 here, whereas get_tree() would report an error.
float Node::get_physics_process_delta_time() const {
	return data.tree ? data.tree->get_physics_process_time() : 0;
}

float Node::get_process_delta_time() const {
	return data.tree ? data.tree->get_idle_process_time() : 0;
}

// Input switches join their group of the node's viewport only while in a tree;
// entering and leaving the tree join and leave the groups of the switches that are on.
void Node::_set_input_switch(bool &r_switch, bool p_on, const char *p_group_prefix) {
	if (r_switch == p_on) {
		return;
	}
	r_switch = p_on;
	if (!is_inside_tree()) {
		return;
	}
	// With instance id 1187 this gives "_vp_input1187". The spelling must match the names built in
	// NOTIFICATION_ENTER_TREE and NOTIFICATION_EXIT_TREE, or the node would not leave the group it
	// joined.
	const String group = p_group_prefix + itos(get_viewport()->get_instance_id());
	if (p_on) {
		add_to_group(group);
	} else {
		remove_from_group(group);
	}
}

void Node::set_process_input(bool p_enable) {
	_set_input_switch(data.input, p_enable, "_vp_input");
}

void Node::set_process_unhandled_input(bool p_enable) {
	_set_input_switch(data.unhandled_input, p_enable, "_vp_unhandled_input");
}

void Node::set_process_unhandled_key_input(bool p_enable) {
	_set_input_switch(data.unhandled_key_input, p_enable, "_vp_unhandled_key_input");
}

/* Pause */

void Node::set_pause_mode(PauseMode p_mode) {
	if (data.pause_mode == p_mode) {
		return;
	}
	const bool prev_inherits = data.pause_mode == PAUSE_MODE_INHERIT;
	data.pause_mode = p_mode;
	// Outside a tree the mode alone is stored; entering the tree works out the pause owner from
	// it.
	if (!is_inside_tree()) {
		return;
	}
	// The owner links change only when inheriting starts or ends. Going from STOP to PROCESS needs
	// no walk, because can_process() reads the owner's mode at the time of the call.
	if ((data.pause_mode == PAUSE_MODE_INHERIT) == prev_inherits) {
		return;
	}

	Node *owner = nullptr;
	if (data.pause_mode == PAUSE_MODE_INHERIT) {
		if (data.parent) {
			owner = data.parent->data.pause_owner;
		}
	} else {
		owner = this;
	}
	_propagate_pause_owner(owner);
}

void Node::_propagate_pause_owner(Node *p_owner) {
	// A descendant with a mode of its own is its own pause owner, so the walk leaves it and its
	// subtree alone. The first test lets the starting node through when it has just become the
	// owner itself.
	if (this != p_owner && data.pause_mode != PAUSE_MODE_INHERIT) {
		return;
	}
	data.pause_owner = p_owner;
	for (int i = 0; i < data.children.size(); i++) {
		data.children[i]->_propagate_pause_owner(p_owner);
	}
}

bool Node::can_process() const {
	ERR_FAIL_COND_V(!is_inside_tree(), false);

	// The pause mode matters only while the tree is paused. If the root inherits, its child is set
	// to PROCESS and a grandchild inherits, then the grandchild's owner is the child and it runs,
	// while the root has no owner and stops.
	if (get_tree()->is_paused()) {
		if (data.pause_mode == PAUSE_MODE_STOP) {
			return false;
		}
		if (data.pause_mode == PAUSE_MODE_PROCESS) {
			return true;
		}
		if (data.pause_mode == PAUSE_MODE_INHERIT) {
			if (!data.pause_owner) {
				return false; // clearly no pause owner by default
			}
			if (data.pause_owner->data.pause_mode == PAUSE_MODE_PROCESS) {
				return true;
			}
			if (data.pause_owner->data.pause_mode == PAUSE_MODE_STOP) {
				return false;
			}
		}
	}
	return true;
}

/* Network */

void Node::set_network_master(int p_peer_id, bool p_recursive) {
	data.network_master = p_peer_id;
	// Reaches the descendants that exist now; a child added later keeps the id it came with.
	if (p_recursive) {
		for (int i = 0; i < data.children.size(); i++) {
			data.children[i]->set_network_master(p_peer_id, true);
		}
	}
}

bool Node::is_network_master() const {
	ERR_FAIL_COND_V(!is_inside_tree(), false);
	Ref<Reference> mp = get_multiplayer();
	// Stays 0 without a multiplayer object or hook, so the answer is then true only for a node
	// whose master id is 0.
	int unique_id = 0;
	if (mp.is_valid() && node_multiplayer_hooks.get_network_unique_id) {
		unique_id = node_multiplayer_hooks.get_network_unique_id(mp);
	}
	return unique_id == data.network_master;
}

void Node::rpc_config(const StringName &p_method, int p_mode) {
	// Mode 0 is the same as not being configured. The entry is erased, and the lookups below
	// return 0 for a name they do not find.
	if (p_mode == 0) {
		data.rpc_methods.erase(p_method);
	} else {
		data.rpc_methods[p_method] = p_mode;
	}
}

void Node::rset_config(const StringName &p_property, int p_mode) {
	if (p_mode == 0) {
		data.rpc_properties.erase(p_property);
	} else {
		data.rpc_properties[p_property] = p_mode;
	}
}

int Node::get_node_rpc_mode(const StringName &p_method) const {
	const Map<StringName, int>::Element *E = data.rpc_methods.find(p_method);
	return E ? E->get() : 0;
}

int Node::get_node_rset_mode(const StringName &p_property) const {
	const Map<StringName, int>::Element *E = data.rpc_properties.find(p_property);
	return E ? E->get() : 0;
}

Ref<Reference> Node::get_multiplayer() const {
	// A multiplayer object set on the node itself wins over the tree's. Outside a tree the result
	// is an empty reference and no error, so callers have to test it.
	if (data.multiplayer.is_valid()) {
		return data.multiplayer;
	}
	if (!is_inside_tree()) {
		return Ref<Reference>();
	}
	return get_tree()->get_multiplayer();
}

void Node::rpcp(int p_peer_id, bool p_unreliable, const StringName &p_method, const Variant **p_args, int p_argcount) {
	ERR_FAIL_COND(!is_inside_tree());
	Ref<Reference> mp = get_multiplayer();
	ERR_FAIL_COND(mp.is_null() || !node_multiplayer_hooks.rpcp);
	node_multiplayer_hooks.rpcp(mp, this, p_peer_id, p_unreliable, p_method, p_args, p_argcount);
}

// Shared by the four rset methods, which differ in the peer id and the reliability they pass. The
// variants without an id pass 0.
static void _node_rsetp(Node *p_node, int p_peer_id, bool p_unreliable, const StringName &p_property, const Variant &p_value) {
	ERR_FAIL_COND(!p_node->is_inside_tree());
	Ref<Reference> mp = p_node->get_multiplayer();
	ERR_FAIL_COND(mp.is_null() || !node_multiplayer_hooks.rsetp);
	node_multiplayer_hooks.rsetp(mp, p_node, p_peer_id, p_unreliable, p_property, p_value);
}

void Node::rset(const StringName &p_property, const Variant &p_value) {
	_node_rsetp(this, 0, false, p_property, p_value);
}

void Node::rset_id(int p_peer_id, const StringName &p_property, const Variant &p_value) {
	_node_rsetp(this, p_peer_id, false, p_property, p_value);
}

void Node::rset_unreliable(const StringName &p_property, const Variant &p_value) {
	_node_rsetp(this, 0, true, p_property, p_value);
}

void Node::rset_unreliable_id(int p_peer_id, const StringName &p_property, const Variant &p_value) {
	_node_rsetp(this, p_peer_id, true, p_property, p_value);
}

Variant Node::_rpc_common(bool p_with_id, bool p_unreliable, const Variant **p_args, int p_argcount, Variant::CallError &r_error) {
	// Counts the leading arguments that are not sent along: the method name, and before it the
	// peer id in the variants with one. For rpc_id(5, "hit", 3) fixed is 2, the name is argument
	// 1, and 3 is the single argument handed to rpcp().
	const int fixed = p_with_id ? 2 : 1;
	if (p_argcount < fixed) {
		r_error.error = Variant::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS;
		r_error.argument = fixed;
		return Variant();
	}
	int peer_id = 0;
	if (p_with_id) {
		// Only a real integer is accepted. The error carries the argument's position and the
		// expected type back to the caller.
		if (p_args[0]->get_type() != Variant::INT) {
			r_error.error = Variant::CallError::CALL_ERROR_INVALID_ARGUMENT;
			r_error.argument = 0;
			r_error.expected = Variant::INT;
			return Variant();
		}
		peer_id = *p_args[0];
	}
	const int name_arg = fixed - 1;
	if (p_args[name_arg]->get_type() != Variant::STRING) {
		r_error.error = Variant::CallError::CALL_ERROR_INVALID_ARGUMENT;
		r_error.argument = name_arg;
		r_error.expected = Variant::STRING;
		return Variant();
	}
	StringName method = *p_args[name_arg];
	rpcp(peer_id, p_unreliable, method, &p_args[fixed], p_argcount - fixed);
	// Says that the arguments had the right form. Whether rpcp() could send anything is not
	// reported here, since it returns nothing.
	r_error.error = Variant::CallError::CALL_OK;
	return Variant();
}

Variant Node::_rpc_bind(const Variant **p_args, int p_argcount, Variant::CallError &r_error) {
	return _rpc_common(false, false, p_args, p_argcount, r_error);
}

Variant Node::_rpc_unreliable_bind(const Variant **p_args, int p_argcount, Variant::CallError &r_error) {
	return _rpc_common(false, true, p_args, p_argcount, r_error);
}

Variant Node::_rpc_id_bind(const Variant **p_args, int p_argcount, Variant::CallError &r_error) {
	return _rpc_common(true, false, p_args, p_argcount, r_error);
}

Variant Node::_rpc_unreliable_id_bind(const Variant **p_args, int p_argcount, Variant::CallError &r_error) {
	return _rpc_common(true, true, p_args, p_argcount, r_error);
}

/* Names */

void Node::_set_name_nocheck(const StringName &p_name) {
	data.name = p_name;
}

void Node::set_name(const String &p_name) {
	// Names are set far more often than they hold an invalid character: strip only
	// when one is there.
	String name = p_name;
	bool has_invalid = false;
	for (int i = 0; i < name.length() && !has_invalid; i++) {
		const char32_t c = name[i];
		has_invalid = c == '.' || c == ':' || c == '@' || c == '/' || c == '"';
	}
	if (has_invalid) {
		// The constant lists the characters with blanks between them, so splitting yields one
		// string per character. "a/b.c" becomes "abc".
		const Vector<String> chars = String(INVALID_NODE_NAME_CHARACTERS).split(" ");
		for (int i = 0; i < chars.size(); i++) {
			name = name.replace(chars[i], "");
		}
	}

	// Also catches a name made up of invalid characters alone, such as "..". The old name is still
	// in place then.
	ERR_FAIL_COND(name == "");
	data.name = name;

	// The parent may change the name again to keep it apart from its siblings. This has to happen
	// before the notification and the signal, whose receivers read the final name.
	if (data.parent) {
		data.parent->_validate_child_name(this);
	}

	propagate_notification(NOTIFICATION_PATH_CHANGED);

	if (is_inside_tree()) {
		emit_signal("renamed");
		get_tree()->node_renamed(this);
		get_tree()->tree_changed();
	}
}

// "09" -> "10", "99" -> "100".
static String increase_numeric_string(const String &s) {
	String res = s;
	// The initial carry is the one being added. In "199" both nines turn to 0 and pass it on, then
	// the 1 becomes 2, giving "200". An empty string has no carry and stays empty.
	bool carry = res.length() > 0;
	for (int i = res.length() - 1; i >= 0; i--) {
		if (!carry) {
			break;
		}
		char32_t n = res[i];
		if (n == '9') {
			res.set(i, '0');
		} else {
			res.set(i, n + 1);
			carry = false;
		}
	}
	if (carry) {
		res = "1" + res;
	}
	return res;
}

// Makes the child's name differ from those of this node's children. add_child() calls it before
// the child is in the list, set_name() when it is already there.
void Node::_validate_child_name(Node *p_child, bool p_force_human_readable) {
	if (p_force_human_readable) {
		StringName name = p_child->data.name;
		_generate_serial_child_name(p_child, name);
		p_child->data.name = name;
		return;
	}

	// Fast mode: a clash or an empty name gets "@name@N" with a process-wide number,
	// unique without checking again.
	bool unique = true;
	// The test for an empty name must come first, as it guards the read of character 0. A name
	// that begins with '@' gets a new number even without a clash.
	if (p_child->data.name == StringName() || p_child->data.name.operator String()[0] == '@') {
		unique = false;
	} else {
		for (int i = 0; i < data.children.size(); i++) {
			// In a rename the child is in the list itself and would otherwise clash with its own
			// name.
			if (data.children[i] == p_child) {
				continue;
			}
			if (data.children[i]->data.name == p_child->data.name) {
				unique = false;
				break;
			}
		}
	}

	if (!unique) {
		// Once the counter has run out, this reports an error and leaves the child with the name
		// it had.
		ERR_FAIL_COND(!node_hrcr_count.ref());
		String name = "@" + String(p_child->get_name()) + "@" + itos(node_hrcr_count.get());
		p_child->data.name = name;
	}
}

// Finds a free name for reading by people. It keeps the given name if possible and otherwise
// counts up a number at its end until no other child has the result.
void Node::_generate_serial_child_name(const Node *p_child, StringName &name) const {
	if (name == StringName()) {
		// An empty name takes the class name, cased per "node/name_casing".
		name = p_child->get_class();
		switch (name_casing) {
			case 0: // PascalCase
				break;
			case 1: { // camelCase
				String n = name;
				if (n.length()) {
					n = n.substr(0, 1).to_lower() + n.substr(1);
				}
				name = n;
			} break;
			case 2: // snake_case
				name = String(name).camelcase_to_underscore(true);
				break;
		}
	}

	const Node *existing = _get_child_by_name(name);
	// Finding the child itself is no clash, which happens when a child already in the list is
	// checked.
	if (!existing || existing == p_child) {
		return;
	}

	String name_string = name;
	String nums;
	// Collects the digits at the end from right to left: "Gun12" gives "12".
	for (int i = name_string.length() - 1; i >= 0; i--) {
		char32_t n = name_string[i];
		if (n >= '0' && n <= '9') {
			nums = String::chr(name_string[i]) + nums;
		} else {
			break;
		}
	}

	String nnsep;
	switch (name_num_separator) {
		case 0:
			nnsep = "";
			break;
		case 2:
			nnsep = "_";
			break;
		case 3:
			nnsep = "-";
			break;
		default:
			nnsep = " ";
			break;
	}

	// The base keeps the separator in front of the number ("Player 9" -> "Player ").
	String name_base = name_string;
	const int before_nums = name_string.length() - nums.length();
	// The digits count as a serial number only if the separator stands directly before them. With
	// a space as separator, "Player9" is kept whole and continues as "Player9 2"; with no
	// separator it splits into "Player" and "9" and continues as "Player10".
	if (nums.length() > 0 && before_nums >= nnsep.length() && name_string.substr(before_nums - nnsep.length(), nnsep.length()) == nnsep) {
		name_base = name_string.substr(0, before_nums);
	} else {
		nums = "";
	}

	// The first attempt is the original name, already known to be taken, so the number moves on
	// from there. If "Player 9" and "Player 10" both exist, the result is "Player 11".
	for (;;) {
		StringName attempt = name_base + nums;
		existing = _get_child_by_name(attempt);
		bool exists = existing != nullptr && existing != p_child;
		if (!exists) {
			name = attempt;
			return;
		}
		if (nums.length() == 0) {
			// An undecorated name goes on at 2, after the separator.
			nums = "2";
			name_base += nnsep;
		} else {
			nums = increase_numeric_string(nums);
		}
	}
}

Node *Node::_get_child_by_name(const StringName &p_name) const {
	const int cc = data.children.size();
	Node *const *cd = data.children.ptr();
	for (int i = 0; i < cc; i++) {
		if (cd[i]->data.name == p_name) {
			return cd[i];
		}
	}
	return nullptr;
}

/* Children */

void Node::_add_child_nocheck(Node *p_child, const StringName &p_name) {
	// Add a child node without checking the name (used by scene instancing).
	NodeHold hold_self(data.held);
	// Both nodes are held because the callbacks below may try to free either of them while this
	// method still uses them.
	NodeHold hold_child(p_child->data.held);

	p_child->data.name = p_name;
	// The index must be read before the push, while the size is still the position the child will
	// get.
	p_child->data.pos = data.children.size();
	data.children.push_back(p_child);
	p_child->data.parent = this;
	p_child->notification(NOTIFICATION_PARENTED);

	// Comes after the linking, since the enter pass copies tree, depth and viewport from
	// data.parent.
	if (data.tree) {
		p_child->_set_tree(data.tree);
	}

	// Internal children are those added while the parent was being constructed.
	p_child->data.parent_owned = data.in_constructor;
	add_child_notify(p_child);
}

void Node::add_child(Node *p_child, bool p_legible_unique_name) {
	ERR_FAIL_NULL(p_child);
	ERR_FAIL_COND(p_child == this);
	// A node has one parent at most; it must be removed from the old one before it can be added
	// here.
	ERR_FAIL_COND(p_child->data.parent);
	// An ancestor (a node without a parent, such as a tree root) would make a cycle.
	ERR_FAIL_COND_MSG(p_child->is_a_parent_of(this), "Can't add child '" + String(p_child->get_name()) + "' to '" + String(get_name()) + "': it is an ancestor of it.");
	// Refused while this node's children are being walked, for instance when a child's _ready
	// tries to add a sibling.
	ERR_FAIL_COND(data.blocked > 0);

	_validate_child_name(p_child, p_legible_unique_name);
	_add_child_nocheck(p_child, p_child->data.name);
}

void Node::add_child_below_node(Node *p_node, Node *p_child, bool p_legible_unique_name) {
	ERR_FAIL_NULL(p_node);
	ERR_FAIL_NULL(p_child);

	add_child(p_child, p_legible_unique_name);
	if (p_child->data.parent != this) {
		return; // refused above
	}

	// When p_node is not a direct child, the new child has still been added and stays at the end.
	if (is_a_parent_of(p_node) && p_node->data.parent == this) {
		// The new child is last, so taking it out does not shift p_node. With p_node at index 1
		// the child ends up at index 2.
		move_child(p_child, p_node->get_position_in_parent() + 1);
	} else {
		WARN_PRINT("Cannot move under node " + String(p_node->get_name()) + " as " + String(p_child->get_name()) + " does not share a parent.");
	}
}

// Keeps the rule that an owner is an ancestor of what it owns. After a removal, nodes whose owner
// lies outside the removed branch lose it, while those owned from within the branch keep theirs.
void Node::_propagate_validate_owner() {
	if (data.owner) {
		bool found = false;
		Node *parent = data.parent;
		while (parent) {
			if (parent == data.owner) {
				found = true;
				break;
			}
			parent = parent->data.parent;
		}
		if (!found) {
			data.owner->data.owned.erase(data.OW);
			data.OW = nullptr;
			data.owner = nullptr;
		}
	}

	for (int i = 0; i < data.children.size(); i++) {
		data.children[i]->_propagate_validate_owner();
	}
}

void Node::remove_child(Node *p_child) {
	ERR_FAIL_NULL(p_child);
	ERR_FAIL_COND(data.blocked > 0);

	int child_count = data.children.size();
	Node **children = data.children.ptrw();
	int idx = -1;

	// Tries the stored position first, which avoids a search in the usual case. The comparison
	// with the child's pointer also rejects a node that belongs to another parent.
	if (p_child->data.pos >= 0 && p_child->data.pos < child_count) {
		if (children[p_child->data.pos] == p_child) {
			idx = p_child->data.pos;
		}
	}

	if (idx == -1) { // maybe removed while unparenting or something and index was not updated, so just in case the above fails, try this.
		for (int i = 0; i < child_count; i++) {
			if (children[i] == p_child) {
				idx = i;
				break;
			}
		}
	}

	ERR_FAIL_COND(idx == -1);

	NodeHold hold_self(data.held);
	NodeHold hold_child(p_child->data.held);

	// Runs while the child is still linked, so its exit callbacks can use the parent and the path.
	p_child->_set_tree(nullptr);

	remove_child_notify(p_child);
	p_child->notification(NOTIFICATION_UNPARENTED);

	data.children.remove(idx);

	// Update pointer and size.
	child_count = data.children.size();
	// The pointer has to be fetched again because removing an element may have changed the
	// vector's storage.
	children = data.children.ptrw();

	// Children before idx keep their positions, so only the later ones are renumbered and told.
	for (int i = idx; i < child_count; i++) {
		children[i]->data.pos = i;
		children[i]->notification(NOTIFICATION_MOVED_IN_PARENT);
	}

	p_child->data.parent = nullptr;
	p_child->data.pos = -1;

	// Validate owner.
	p_child->_propagate_validate_owner();

	// This is the parent's flag; the child has already left. Without a tree around the parent
	// there was no exit to announce.
	if (data.inside_tree) {
		p_child->_propagate_after_exit_tree();
	}
}

Node *Node::get_child(int p_index) const {
	ERR_FAIL_INDEX_V(p_index, data.children.size(), nullptr);
	return data.children[p_index];
}

void Node::move_child(Node *p_child, int p_pos) {
	ERR_FAIL_NULL(p_child);
	ERR_FAIL_INDEX(p_pos, data.children.size() + 1);
	ERR_FAIL_COND(p_child->data.parent != this);
	ERR_FAIL_COND(data.blocked > 0);

	// Specifying one place beyond the end means the same as moving to the last
	// position.
	if (p_pos == data.children.size()) {
		p_pos--;
	}

	if (p_child->data.pos == p_pos) {
		return; // do nothing
	}

	// Only the children between the old and the new position get another index. A move from 1 to 4
	// changes 1 to 4 and leaves 0 and 5 alone.
	int motion_from = MIN(p_pos, p_child->data.pos);
	int motion_to = MAX(p_pos, p_child->data.pos);

	// The insert works on the shortened list, which makes p_pos the child's final index in either
	// direction.
	data.children.remove(p_child->data.pos);
	data.children.insert(p_pos, p_child);

	if (data.tree) {
		data.tree->tree_changed();
	}

	NodeHold hold(data.held);
	NodeBlock block(data.blocked);

	// All positions are corrected before the first callback, so that no handler sees a stale
	// index.
	for (int i = motion_from; i <= motion_to; i++) {
		data.children[i]->data.pos = i;
	}
	// Notification second.
	move_child_notify(p_child);
	for (int i = motion_from; i <= motion_to; i++) {
		data.children[i]->notification(NOTIFICATION_MOVED_IN_PARENT);
	}
	// Flags the moved child's groups as changed, because its place in tree order is now different.
	// The pointer is null for a node outside a tree.
	for (const Map<StringName, GroupData>::Element *E = p_child->data.grouped.front(); E; E = E->next()) {
		if (E->get().group) {
			static_cast<SceneTree::Group *>(E->get().group)->changed = true;
		}
	}
}

void Node::raise() {
	if (!data.parent) {
		return;
	}
	data.parent->move_child(this, data.parent->data.children.size() - 1);
}

/* Paths */

bool Node::has_node(const NodePath &p_path) const {
	return get_node_or_null(p_path) != nullptr;
}

Node *Node::get_node_or_null(const NodePath &p_path) const {
	if (p_path.is_empty()) {
		return nullptr;
	}

	// An absolute path starts at the tree's root, which a node outside a tree does not have.
	ERR_FAIL_COND_V(!data.inside_tree && p_path.is_absolute(), NULL);

	Node *current = nullptr;
	Node *root = nullptr;

	if (!p_path.is_absolute()) {
		current = const_cast<Node *>(this); // start from this
	} else {
		// For an absolute path current stays null, so the first name is compared with the root's
		// own name. In "/root/Level" the first step matches the root and the second looks for
		// Level among its children.
		root = const_cast<Node *>(this);
		while (root->data.parent) {
			root = root->data.parent; // start from root
		}
	}

	// Interned once: building them per step would look them up in the name table.
	static const StringName *dot = new StringName(".");
	static const StringName *dot_dot = new StringName("..");

	for (int i = 0; i < p_path.get_name_count(); i++) {
		StringName name = p_path.get_name(i);
		Node *next = nullptr;

		if (name == *dot) {
			next = current;
		} else if (name == *dot_dot) {
			// Climbing above the topmost node ends the search with null, without an error.
			if (current == nullptr || !current->data.parent) {
				return nullptr;
			}
			next = current->data.parent;
		} else if (current == nullptr) {
			if (name == root->get_name()) {
				next = root;
			}
		} else {
			next = current->_get_child_by_name(name);
		}

		if (next == nullptr) {
			return nullptr;
		}
		current = next;
	}

	return current;
}

// Reports an error when nothing is found; where a missing node is normal, get_node_or_null() does
// the same lookup quietly.
Node *Node::get_node(const NodePath &p_path) const {
	Node *node = get_node_or_null(p_path);
	ERR_FAIL_COND_V(!node, NULL);
	return node;
}

// Searches depth first: a child, then its whole subtree, then the next child. This node itself is
// not tested.
Node *Node::find_node(const String &p_mask, bool p_recursive, bool p_owned) const {
	Node *const *cptr = data.children.ptr();
	int ccount = data.children.size();
	for (int i = 0; i < ccount; i++) {
		// Skipping a child without an owner skips its subtree as well, even if nodes further down
		// have an owner.
		if (p_owned && !cptr[i]->data.owner) {
			continue;
		}
		// An empty mask matches no node, so the search then ends with null.
		if (!p_mask.empty() && cptr[i]->data.name.operator String().match(p_mask)) {
			return cptr[i];
		}
		if (!p_recursive) {
			continue;
		}
		Node *ret = cptr[i]->find_node(p_mask, true, p_owned);
		if (ret) {
			return ret;
		}
	}
	return nullptr;
}

Node *Node::find_parent(const String &p_mask) const {
	Node *p = data.parent;
	while (p) {
		if (!p_mask.empty() && p->data.name.operator String().match(p_mask)) {
			return p;
		}
		p = p->data.parent;
	}
	return nullptr;
}

// Any ancestor counts, not just the direct parent, but a node is not its own ancestor.
bool Node::is_a_parent_of(const Node *p_node) const {
	ERR_FAIL_NULL_V(p_node, false);
	Node *p = p_node->data.parent;
	while (p) {
		if (p == this) {
			return true;
		}
		p = p->data.parent;
	}
	return false;
}

// Tells whether this node comes after p_node in tree order, where a parent precedes its children.
// It writes the child positions from the root down for both nodes and compares them at the first
// difference.
bool Node::is_greater_than(const Node *p_node) const {
	ERR_FAIL_NULL_V(p_node, false);
	ERR_FAIL_COND_V(!data.inside_tree, false);
	ERR_FAIL_COND_V(!p_node->data.inside_tree, false);
	ERR_FAIL_COND_V(data.depth < 0, false);
	ERR_FAIL_COND_V(p_node->data.depth < 0, false);

	// The position lists from the top down, read from the bottom up in place.
	const int this_depth = data.depth;
	const int that_depth = p_node->data.depth;
	// Stack memory, released when the method returns; each array holds one position per level.
	int *this_stack = (int *)alloca(sizeof(int) * this_depth);
	int *that_stack = (int *)alloca(sizeof(int) * that_depth);

	const Node *n = this;
	int idx = this_depth - 1;
	while (n) {
		// Stops before a write outside the array if the parent chain is longer than the stored
		// depth. The check after the loop catches a chain that is shorter.
		ERR_FAIL_INDEX_V(idx, this_depth, false);
		this_stack[idx--] = n->data.pos;
		n = n->data.parent;
	}
	ERR_FAIL_COND_V(idx != -1, false);
	n = p_node;
	idx = that_depth - 1;
	while (n) {
		ERR_FAIL_INDEX_V(idx, that_depth, false);
		that_stack[idx--] = n->data.pos;
		n = n->data.parent;
	}
	ERR_FAIL_COND_V(idx != -1, false);
	// A list that has ended counts as -2, below any position. Comparing [-1, 0, 2] with [-1, 0]
	// gives 2 against -2 at the third step, so a descendant is greater than its ancestor. If both
	// end together the nodes are the same and the result is false.
	idx = 0;

	bool res;
	while (true) {
		// Using -2 since out-of-tree or nonroot nodes have -1.
		int this_idx = (idx >= this_depth) ? -2 : this_stack[idx];
		int that_idx = (idx >= that_depth) ? -2 : that_stack[idx];

		if (this_idx > that_idx) {
			res = true;
			break;
		} else if (this_idx < that_idx) {
			res = false;
			break;
		} else if (this_idx == -2) {
			res = false; // equal
			break;
		}
		idx++;
	}
	return res;
}

// Returns the nearest node that is an ancestor of both. Each node counts as its own ancestor here,
// so if p_node lies above this node, p_node is the answer; nodes in separate trees give null.
Node *Node::find_common_parent_with(const Node *p_node) const {
	if (this == p_node) {
		return const_cast<Node *>(p_node);
	}

	Set<const Node *> visited;
	const Node *n = this;
	while (n) {
		visited.insert(n);
		n = n->data.parent;
	}

	const Node *common_parent = p_node;
	while (common_parent) {
		if (visited.has(common_parent)) {
			break;
		}
		common_parent = common_parent->data.parent;
	}

	if (!common_parent) {
		return nullptr;
	}
	return const_cast<Node *>(common_parent);
}

NodePath Node::get_path_to(const Node *p_node) const {
	ERR_FAIL_NULL_V(p_node, NodePath());

	if (this == p_node) {
		return NodePath(".");
	}

	Set<const Node *> visited;
	const Node *n = this;
	while (n) {
		visited.insert(n);
		n = n->data.parent;
	}

	const Node *common_parent = p_node;
	while (common_parent) {
		if (visited.has(common_parent)) {
			break;
		}
		common_parent = common_parent->data.parent;
	}

	ERR_FAIL_COND_V(!common_parent, NodePath()); // nodes not in the same tree

	visited.clear();

	// From /root/A/B to /root/C the list first gets "C" and then two "..", one for each level up
	// to the common ancestor. Reversed, this reads "../../C".
	Vector<StringName> path;

	n = p_node;
	while (n != common_parent) {
		path.push_back(n->get_name());
		n = n->data.parent;
	}

	n = this;
	StringName up = String("..");
	while (n != common_parent) {
		path.push_back(up);
		n = n->data.parent;
	}

	// Built target-first: reverse into reading order.
	Vector<StringName> ordered;
	for (int i = path.size() - 1; i >= 0; i--) {
		ordered.push_back(path[i]);
	}
	return NodePath(ordered, false);
}

NodePath Node::get_path() const {
	ERR_FAIL_COND_V(!is_inside_tree(), NodePath());

	// The cache is filled on the first call and dropped on a rename of this node or an ancestor
	// and on leaving the tree, so it need not be checked here.
	if (data.path_cache) {
		return *data.path_cache;
	}

	const Node *n = this;
	Vector<StringName> path;
	while (n) {
		path.push_back(n->get_name());
		n = n->data.parent;
	}
	Vector<StringName> ordered;
	for (int i = path.size() - 1; i >= 0; i--) {
		ordered.push_back(path[i]);
	}

	data.path_cache = memnew(NodePath(ordered, true));
	return *data.path_cache;
}

bool Node::has_node_and_resource(const NodePath &p_path) const {
	// Asked first because get_node(), used further down, reports an error for a missing node.
	if (!has_node(p_path)) {
		return false;
	}
	Ref<Reference> res;
	Vector<StringName> leftover_path;
	Node *node = get_node_and_resource(p_path, res, leftover_path, false);
	return node;
}

// The form for scripts: an array of three entries, with null standing in for a missing node or
// resource, and the part of the subpath that was not resolved as the last one.
Array Node::_get_node_and_resource(const NodePath &p_path) {
	Ref<Reference> res;
	Vector<StringName> leftover_path;
	Node *node = get_node_and_resource(p_path, res, leftover_path, false);
	Array result;

	if (node) {
		result.push_back(node);
	} else {
		result.push_back(Variant());
	}

	if (res.is_valid()) {
		result.push_back(res);
	} else {
		result.push_back(Variant());
	}

	result.push_back(NodePath(Vector<StringName>(), leftover_path, false));
	return result;
}

Node *Node::get_node_and_resource(const NodePath &p_path, Ref<Reference> &r_res, Vector<StringName> &r_leftover_subpath, bool p_last_is_property) const {
	Node *node = get_node(p_path);
	r_res = Ref<Reference>();
	r_leftover_subpath = Vector<StringName>();
	if (!node) {
		return nullptr;
	}

	// Follows the subnames through nested resources. In "Box:mesh:material:color" the node
	// supplies mesh and mesh supplies material; color is no resource, so the loop stops with
	// material in r_res and "color" left over. With p_last_is_property the last subname is not
	// read at all.
	if (p_path.get_subname_count()) {
		int j = 0;
		// If not p_last_is_property, we shouldn't consider the last one as part of the
		// resource.
		for (; j < p_path.get_subname_count() - (int)p_last_is_property; j++) {
			// The first subname is read from the node, later ones from the resource found just
			// before.
			Variant new_res_v = j == 0 ? node->get(p_path.get_subname(j)) : r_res->get(p_path.get_subname(j));

			if (new_res_v.get_type() == Variant::NIL) { // Found nothing on that path
				return nullptr;
			}

			Object *obj = new_res_v;
			if (!obj || !obj->is_reference() || !obj->is_class("Resource")) { // No longer a resource, assume property
				break;
			}
			r_res = Ref<Reference>(new_res_v);
		}
		for (; j < p_path.get_subname_count(); j++) {
			// Put the rest of the subpath in the leftover path.
			r_leftover_subpath.push_back(p_path.get_subname(j));
		}
	}

	return node;
}

/* Groups */

void Node::add_to_group(const StringName &p_identifier, bool p_persistent) {
	ERR_FAIL_COND(!p_identifier.operator String().length());

	// A second call changes nothing, so the persistence given by the first one stays.
	if (data.grouped.has(p_identifier)) {
		return;
	}

	GroupData gd;
	if (data.tree) {
		gd.group = data.tree->add_to_group(p_identifier, this);
	} else {
		// _propagate_enter_tree() fills in the pointer when the node gets a tree.
		gd.group = nullptr;
	}
	gd.persistent = p_persistent;
	data.grouped[p_identifier] = gd;
}

void Node::remove_from_group(const StringName &p_identifier) {
	ERR_FAIL_COND(!data.grouped.has(p_identifier));

	Map<StringName, GroupData>::Element *E = data.grouped.find(p_identifier);
	ERR_FAIL_COND(!E);

	// The tree is told before the erase, because the key is read from the element being erased.
	if (data.tree) {
		data.tree->remove_from_group(E->key(), this);
	}
	data.grouped.erase(E);
}

Array Node::_get_groups() const {
	Array groups;
	List<GroupInfo> gi;
	get_groups(&gi);
	for (List<GroupInfo>::Element *E = gi.front(); E; E = E->next()) {
		groups.push_back(E->get().name);
	}
	return groups;
}

void Node::get_groups(List<GroupInfo> *p_groups) const {
	for (const Map<StringName, GroupData>::Element *E = data.grouped.front(); E; E = E->next()) {
		GroupInfo gi;
		gi.name = E->key();
		gi.persistent = E->get().persistent;
		p_groups->push_back(gi);
	}
}

// Persistent groups are those joined with p_persistent set; the processing and viewport input
// groups are not among them.
int Node::get_persistent_group_count() const {
	int count = 0;
	for (const Map<StringName, GroupData>::Element *E = data.grouped.front(); E; E = E->next()) {
		if (E->get().persistent) {
			count += 1;
		}
	}
	return count;
}

/* Owners */

void Node::_set_owner_nocheck(Node *p_owner) {
	// Also covers null given to a node without an owner. Past the next check p_owner is therefore
	// not null.
	if (data.owner == p_owner) {
		return;
	}
	ERR_FAIL_COND(data.owner);
	data.owner = p_owner;
	data.owner->data.owned.push_back(this);
	// Keeps the node's own list element, so that it can be erased from the owner's list later
	// without a search.
	data.OW = data.owner->data.owned.back();
}

void Node::set_owner(Node *p_owner) {
	// The old owner is let go before the new one is checked, so a call that fails below leaves the
	// node without an owner.
	if (data.owner) {
		data.owner->data.owned.erase(data.OW);
		data.OW = nullptr;
		data.owner = nullptr;
	}

	ERR_FAIL_COND(p_owner == this);

	if (!p_owner) {
		return;
	}

	// An owner must be an ancestor. For this reason a node has to be added to its parent first and
	// given its owner afterwards.
	Node *check = this->get_parent();
	bool owner_valid = false;

	while (check) {
		if (check == p_owner) {
			owner_valid = true;
			break;
		}
		check = check->data.parent;
	}

	ERR_FAIL_COND(!owner_valid);

	_set_owner_nocheck(p_owner);
}

// Appends to the caller's list. Children are visited even if this node has another owner.
void Node::get_owned_by(Node *p_by, List<Node *> *p_owned) {
	if (data.owner == p_by) {
		p_owned->push_back(this);
	}
	for (int i = 0; i < get_child_count(); i++) {
		get_child(i)->get_owned_by(p_by, p_owned);
	}
}

void Node::set_editable_instance(Node *p_node, bool p_editable) {
	ERR_FAIL_NULL(p_node);
	ERR_FAIL_COND(!is_a_parent_of(p_node));
	// Stored as a path relative to this node, not as a pointer, so the list does not keep hold of
	// the node itself.
	NodePath p = get_path_to(p_node);
	const int idx = data.editable_instances.find(p);
	if (!p_editable) {
		if (idx != -1) {
			data.editable_instances.remove(idx);
		}
		// Avoid this flag being needlessly saved; it's also a tiny performance gain.
		p_node->data.display_folded = false;
	} else if (idx == -1) {
		data.editable_instances.push_back(p);
	}
}

bool Node::is_editable_instance(const Node *p_node) const {
	if (!p_node) {
		return false; // easier, null is never editable :)
	}
	ERR_FAIL_COND_V(!is_a_parent_of(p_node), false);
	NodePath p = get_path_to(p_node);
	return data.editable_instances.find(p) != -1;
}

// Takes this node out of the tree and hands its owned children to its parent. The node is not
// freed, and children without an owner stay with it.
void Node::remove_and_skip() {
	ERR_FAIL_COND(!data.parent);

	Node *new_owner = get_owner();

	List<Node *> children;

	// Each removal shifts the child list, so the scan starts over until a full pass finds no child
	// with an owner.
	while (true) {
		bool clear = true;
		for (int i = 0; i < data.children.size(); i++) {
			Node *c_node = data.children[i];
			if (!c_node->get_owner()) {
				continue;
			}

			remove_child(c_node);
			c_node->_propagate_replace_owner(this, nullptr);
			children.push_back(c_node);
			clear = false;
			break;
		}

		if (clear) {
			break;
		}
	}

	while (!children.empty()) {
		Node *c_node = children.front()->get();
		data.parent->add_child(c_node);
		// Must follow add_child(), as new_owner has to be an ancestor by then. It applies to each
		// node of the moved branch that has no owner.
		c_node->_propagate_replace_owner(nullptr, new_owner);
		children.pop_front();
	}

	data.parent->remove_child(this);
}

// Passing null as p_owner selects the nodes without an owner, which remove_and_skip() uses in its
// second step.
void Node::_propagate_replace_owner(Node *p_owner, Node *p_by_owner) {
	if (get_owner() == p_owner) {
		set_owner(p_by_owner);
	}

	NodeBlock block(data.blocked);
	for (int i = 0; i < data.children.size(); i++) {
		data.children[i]->_propagate_replace_owner(p_owner, p_by_owner);
	}
}

/* Printing */

static String utf8_text(const char *p_text) {
	String s;
	s.parse_utf8(p_text);
	return s;
}

void Node::print_tree_pretty() {
	_print_tree_pretty("", true);
}

void Node::print_tree() {
	_print_tree(this);
}

void Node::_print_tree_pretty(const String &prefix, bool last) {
	String new_prefix = last ? utf8_text(" ┖╴") : utf8_text(" ┠╴");
	print_line(prefix + new_prefix + String(get_name()));
	for (int i = 0; i < data.children.size(); i++) {
		// Continues the vertical line below a node that has further siblings and leaves blanks
		// below the last one.
		new_prefix = last ? String("   ") : utf8_text(" ┃ ");
		data.children[i]->_print_tree_pretty(prefix + new_prefix, i == data.children.size() - 1);
	}
}

void Node::_print_tree(const Node *p_node) {
	// Paths are relative to the node the printing started from, whose own line is ".".
	print_line(String(p_node->get_path_to(this)));
	for (int i = 0; i < data.children.size(); i++) {
		data.children[i]->_print_tree(p_node);
	}
}

/* Duplication */

Node *Node::_duplicate(int p_flags, Map<const Node *, Node *> *r_duplimap) const {
	// Builds the copy in steps: the node itself, its stored properties, name and groups, then its
	// children by recursion. The result has no parent and belongs to the caller; signals are left
	// to duplicate(), which runs them after the whole branch exists.
	Node *node = nullptr;

	bool instanced = false;

	if ((p_flags & DUPLICATE_USE_INSTANCING) && get_filename() != String()) {
		// Re-instancing a saved scene needs the resource layer: a node copy of the
		// instance is built instead until it exists.
		if (scene_tree_scene_hooks.load_packed_scene && scene_tree_scene_hooks.instance_packed_scene) {
			Ref<Reference> res = scene_tree_scene_hooks.load_packed_scene(get_filename());
			ERR_FAIL_COND_V(res.is_null(), nullptr);
			node = scene_tree_scene_hooks.instance_packed_scene(res);
			ERR_FAIL_COND_V(!node, nullptr);
			instanced = true;
		}
	}

	if (!node) {
		Object *obj = ClassDB::instance(get_class());
		ERR_FAIL_COND_V(!obj, nullptr);
		node = Object::cast_to<Node>(obj);
		// An object that is not a node is freed before the error return, because nobody else
		// refers to it.
		if (!node) {
			memdelete(obj);
		}
		ERR_FAIL_COND_V(!node, nullptr);
	}

	if (get_filename() != "") { // an instance
		node->set_filename(get_filename());
	}

	StringName script_property_name = "script";

	List<const Node *> hidden_roots;
	List<const Node *> node_tree;
	node_tree.push_front(this);

	if (instanced) {
		// Since nodes in the instanced hierarchy won't be duplicated explicitly, we
		// need to make an inventory of all the nodes in the tree of the instanced
		// scene in order to transfer the values of the properties.
		for (List<const Node *>::Element *N = node_tree.front(); N; N = N->next()) {
			// The list grows while it is being walked, which visits the instance level by level
			// without recursion.
			for (int i = 0; i < N->get()->get_child_count(); ++i) {
				Node *descendant = N->get()->get_child(i);
				// Skip nodes not really belonging to the instanced hierarchy; they'll be
				// processed normally later but remember non-instanced nodes that are
				// hidden below instanced ones.
				if (descendant->get_owner() != this) {
					// Take a part P of this instance and a node X that the outer scene placed
					// under P: X has another owner, but P is owned by this node, so X is noted for
					// later. Children directly under this node are left to the ordinary loop.
					if (descendant->get_parent() && descendant->get_parent() != this && descendant->get_parent()->get_owner() == this && descendant->get_owner() != descendant->get_parent()) {
						hidden_roots.push_back(descendant);
					}
					continue;
				}
				node_tree.push_back(descendant);
			}
		}
	}

	for (List<const Node *>::Element *N = node_tree.front(); N; N = N->next()) {
		// Without instancing the list holds just this node, whose path to itself is ".", and so
		// the new node is found.
		Node *current_node = node->get_node(get_path_to(N->get()));
		ERR_CONTINUE(!current_node);

		// The script goes first, so that the properties it declares exist when the loop below sets
		// them.
		if (p_flags & DUPLICATE_SCRIPTS) {
			bool is_valid = false;
			Variant script = N->get()->get(script_property_name, &is_valid);
			if (is_valid) {
				current_node->set(script_property_name, script);
			}
		}

		List<PropertyInfo> plist;
		N->get()->get_property_list(&plist);

		for (List<PropertyInfo>::Element *E = plist.front(); E; E = E->next()) {
			if (!(E->get().usage & PROPERTY_USAGE_STORAGE)) {
				continue;
			}
			String name = E->get().name;
			if (name == script_property_name) {
				continue;
			}

			// A deep copy, so the two nodes do not share arrays or dictionaries.
			Variant value = N->get()->get(name).duplicate(true);

			if (E->get().usage & (1 << 21)) { // do not share on duplicate
				Object *obj = value;
				Reference *res = Object::cast_to<Reference>(obj);
				if (res && res->is_class("Resource")) {
					// A copy of the resource: through its own "duplicate" method.
					current_node->set(name, res->call("duplicate"));
				}
			} else {
				current_node->set(name, value);
			}
		}
	}

	if (get_name() != String()) {
		node->set_name(get_name());
	}

	if (p_flags & DUPLICATE_GROUPS) {
		List<GroupInfo> gi;
		get_groups(&gi);
		for (List<GroupInfo>::Element *E = gi.front(); E; E = E->next()) {
			node->add_to_group(E->get().name, E->get().persistent);
		}
	}

	for (int i = 0; i < get_child_count(); i++) {
		// The new node's constructor has already created its own versions of these children;
		// copying them would double them.
		if (get_child(i)->data.parent_owned) {
			continue;
		}
		if (instanced && get_child(i)->data.owner == this) {
			continue; // part of instance
		}

		Node *dup = get_child(i)->_duplicate(p_flags, r_duplimap);
		if (!dup) {
			// Frees the children added so far too, since deleting a node deletes its children.
			memdelete(node);
			return nullptr;
		}

		node->add_child(dup);
		// add_child() appends, but the copy may already have children from its constructor or its
		// scene. Moving the new one to i restores the original order.
		if (i < node->get_child_count() - 1) {
			node->move_child(dup, i);
		}
	}

	for (List<const Node *>::Element *E = hidden_roots.front(); E; E = E->next()) {
		// The path from the original to the parent is resolved in the copy, where the instanced
		// scene has supplied the matching node.
		Node *parent = node->get_node(get_path_to(E->get()->data.parent));
		if (!parent) {
			memdelete(node);
			return nullptr;
		}

		Node *dup = E->get()->_duplicate(p_flags, r_duplimap);
		if (!dup) {
			memdelete(node);
			return nullptr;
		}

		parent->add_child(dup);
		int pos = E->get()->get_position_in_parent();
		if (pos < parent->get_child_count() - 1) {
			parent->move_child(dup, pos);
		}
	}

	return node;
}

Node *Node::duplicate(int p_flags) const {
	Node *dupe = _duplicate(p_flags);
	if (dupe && (p_flags & DUPLICATE_SIGNALS)) {
		_duplicate_signals(this, dupe);
	}
	return dupe;
}

// Duplication of signals must happen after all the node descendants have been
// copied, because re-targeting of connections from some descendant to another is
// not possible if the emitter node comes later in tree order than the receiver.
void Node::_duplicate_signals(const Node *p_original, Node *p_copy) const {
	if ((this != p_original) && !(p_original->is_a_parent_of(this))) {
		return;
	}

	if (this != p_original && get_owner() != p_original && get_owner() != p_original->get_owner()) {
		// Fall through: nodes owned elsewhere keep their own connections.
	} else {
		List<Connection> conns;
		get_all_signal_connections(&conns);

		for (List<Connection>::Element *E = conns.front(); E; E = E->next()) {
			// Connections without this flag were made for the running session and are not copied.
			if (!(E->get().flags & CONNECT_PERSIST)) {
				continue;
			}
			// Source and target of the copy, by their paths relative to the original.
			NodePath p = p_original->get_path_to(this);
			Node *copy = p_copy->get_node(p);

			Node *target = Object::cast_to<Node>(E->get().target);
			if (!target) {
				continue;
			}
			NodePath ptarget = p_original->get_path_to(target);

			// If A is connected to its child B, the copy of A connects to the copy of B. A target
			// outside the branch, such as "../H", cannot be found from the unparented copy, so the
			// copy connects to H itself.
			Node *copytarget = target;

			// Attempt to find a path to the duplicate target, if it seems it's not part
			// of the duplicated and not yet parented hierarchy then at least try to
			// connect to the same target as the original.
			if (p_copy->has_node(ptarget)) {
				copytarget = p_copy->get_node(ptarget);
			}

			// An instanced copy may have got this connection from its scene already; connecting
			// twice would be an error.
			if (copy && copytarget && !copy->is_connected(E->get().signal, copytarget, E->get().method)) {
				copy->connect(E->get().signal, copytarget, E->get().method, E->get().binds, E->get().flags);
			}
		}
	}

	for (int i = 0; i < get_child_count(); i++) {
		get_child(i)->_duplicate_signals(p_original, p_copy);
	}
}

// Copies this node and, by recursion, its children below p_new_parent, and gives each copy the
// owner that matches the original's. Unlike _duplicate(), it does not use instancing.
void Node::_duplicate_and_reown(Node *p_new_parent, const Map<Node *, Node *> &p_reown_map) const {
	// A node with a different owner than its parent belongs to another scene level and is left out
	// together with its subtree.
	if (get_owner() != get_parent()->get_owner()) {
		return;
	}

	Object *obj = ClassDB::instance(get_class());
	ERR_FAIL_COND_MSG(!obj, "Node: Could not duplicate: " + String(get_class()) + ".");
	Node *node = Object::cast_to<Node>(obj);
	if (!node) {
		memdelete(obj);
		ERR_FAIL_MSG("Node: Could not duplicate: " + String(get_class()) + ".");
	}

	List<PropertyInfo> plist;
	get_property_list(&plist);
	for (List<PropertyInfo>::Element *E = plist.front(); E; E = E->next()) {
		if (!(E->get().usage & PROPERTY_USAGE_STORAGE)) {
			continue;
		}
		String name = E->get().name;
		Variant value = get(name).duplicate(true);
		node->set(name, value);
	}

	List<GroupInfo> groups;
	get_groups(&groups);
	for (List<GroupInfo>::Element *E = groups.front(); E; E = E->next()) {
		node->add_to_group(E->get().name, E->get().persistent);
	}

	node->set_name(get_name());
	// Added before the owner is looked up, since a path such as "../.." cannot be followed from a
	// node without a parent.
	p_new_parent->add_child(node);

	Node *owner = get_owner();
	// The map lets the caller replace an owner; one that is not listed is used as it is.
	if (p_reown_map.has(owner)) {
		owner = p_reown_map[owner];
	}

	if (owner) {
		// The owner is found by position: if this node reaches it by "../..", the copy's owner is
		// the node that "../.." reaches from the copy.
		NodePath p = get_path_to(owner);
		if (owner != this) {
			Node *new_owner = node->get_node(p);
			if (new_owner) {
				node->set_owner(new_owner);
			}
		}
	}

	for (int i = 0; i < get_child_count(); i++) {
		get_child(i)->_duplicate_and_reown(node, p_reown_map);
	}
}

Node *Node::duplicate_and_reown(const Map<Node *, Node *> &p_reown_map) const {
	// A node that came from a scene file is refused; this way of copying builds nodes from their
	// class alone.
	ERR_FAIL_COND_V(get_filename() != "", nullptr);

	Object *obj = ClassDB::instance(get_class());
	ERR_FAIL_COND_V_MSG(!obj, nullptr, "Node: Could not duplicate: " + String(get_class()) + ".");
	Node *node = Object::cast_to<Node>(obj);
	if (!node) {
		memdelete(obj);
		ERR_FAIL_V_MSG(nullptr, "Node: Could not duplicate: " + String(get_class()) + ".");
	}
	node->set_name(get_name());

	List<PropertyInfo> plist;
	get_property_list(&plist);
	for (List<PropertyInfo>::Element *E = plist.front(); E; E = E->next()) {
		if (!(E->get().usage & PROPERTY_USAGE_STORAGE)) {
			continue;
		}
		String name = E->get().name;
		node->set(name, get(name));
	}

	List<GroupInfo> groups;
	get_groups(&groups);
	for (List<GroupInfo>::Element *E = groups.front(); E; E = E->next()) {
		node->add_to_group(E->get().name, E->get().persistent);
	}

	for (int i = 0; i < get_child_count(); i++) {
		get_child(i)->_duplicate_and_reown(node, p_reown_map);
	}

	// Duplication of signals must happen after all the node descendants have been
	// copied.
	_duplicate_signals(this, node);
	return node;
}

/* Replacing */

void Node::_replace_connections_target(Node *p_new_target) {
	List<Connection> cl;
	get_signals_connected_to_this(&cl);

	// Works on a list collected beforehand, so disconnecting inside the loop does not disturb it.
	for (List<Connection>::Element *E = cl.front(); E; E = E->next()) {
		Connection &c = E->get();

		if (c.flags & CONNECT_PERSIST) {
			c.source->disconnect(c.signal, this, c.method);
			// A new target without a script is accepted unchecked, while one with a script must
			// have the method in its class or script. The old connection is already cut here, so a
			// refused one is gone.
			bool valid = p_new_target->has_method(c.method) || Ref<Reference>(p_new_target->get_script()).is_null() || (p_new_target->get_script_instance() && p_new_target->get_script_instance()->has_method(c.method));
			ERR_CONTINUE_MSG(!valid, "Attempt to connect signal '" + String(c.source->get_class()) + "." + String(c.signal) + "' to nonexistent method '" + String(c.target->get_class()) + "." + String(c.method) + "'.");
			c.source->connect(c.signal, p_new_target, c.method, c.binds, c.flags);
		}
	}
}

// Puts p_node in this node's place: persistent connections, position, children, owners and file
// name go over, and groups if p_keep_data is set. This node ends up without a parent and is not
// freed.
void Node::replace_by(Node *p_node, bool p_keep_data) {
	ERR_FAIL_NULL(p_node);
	ERR_FAIL_COND(p_node->data.parent);

	// Copied now because the removals below clear owners and so empty the original list.
	List<Node *> owned = data.owned;
	List<Node *> owned_by_owner;
	Node *owner = (data.owner == this) ? p_node : data.owner;

	if (p_keep_data) {
		List<GroupInfo> groups;
		get_groups(&groups);
		for (List<GroupInfo>::Element *E = groups.front(); E; E = E->next()) {
			p_node->add_to_group(E->get().name, E->get().persistent);
		}
	}

	_replace_connections_target(p_node);

	// Collected before anything is moved, since removing a branch makes its nodes forget an owner
	// outside it.
	if (data.owner) {
		for (int i = 0; i < get_child_count(); i++) {
			find_owned_by(data.owner, get_child(i), &owned_by_owner);
		}
	}

	Node *parent = data.parent;
	// Saved before remove_child() resets the position to -1.
	int pos_in_parent = data.pos;

	if (data.parent) {
		parent->remove_child(this);
		parent->add_child(p_node);
		parent->move_child(p_node, pos_in_parent);
	}

	while (get_child_count()) {
		Node *child = get_child(0);
		remove_child(child);
		// Children that this node's constructor made belong to its class and are not handed over.
		if (!child->is_owned_by_parent()) {
			// Add the node to the new parent, keeping its name where possible.
			p_node->add_child(child);
		}
	}

	// Owners are set last, when p_node and the children are in place, because set_owner() accepts
	// only an ancestor.
	p_node->set_owner(owner);
	for (List<Node *>::Element *E = owned.front(); E; E = E->next()) {
		E->get()->set_owner(p_node);
	}
	for (List<Node *>::Element *E = owned_by_owner.front(); E; E = E->next()) {
		E->get()->set_owner(owner);
	}

	p_node->set_filename(get_filename());
}

// Collects the nodes at and below p_node that p_by owns, and also looks beneath nodes with other
// owners.
void Node::find_owned_by(Node *p_by, Node *p_node, List<Node *> *p_owned) {
	if (p_node->get_owner() == p_by) {
		p_owned->push_back(p_node);
	}
	for (int i = 0; i < p_node->get_child_count(); i++) {
		find_owned_by(p_by, p_node->get_child(i), p_owned);
	}
}

/* Misc */

Array Node::_get_children() const {
	Array arr;
	int cc = get_child_count();
	arr.resize(cc);
	for (int i = 0; i < cc; i++) {
		arr[i] = get_child(i);
	}
	return arr;
}

// Reports an error outside a tree, so code that may run there should ask is_inside_tree() first.
SceneTree *Node::get_tree() const {
	ERR_FAIL_COND_V(!data.tree, nullptr);
	return data.tree;
}

void Node::queue_delete() {
	// A node outside any tree has no queue of its own and uses that of the SceneTree singleton;
	// without one the call fails and the node is not queued.
	if (is_inside_tree()) {
		get_tree()->queue_delete(this);
	} else {
		SceneTree *tree = SceneTree::get_singleton();
		ERR_FAIL_NULL_MSG(tree, "Can't queue free a node when no SceneTree is available.");
		tree->queue_delete(this);
	}
}

String Node::get_configuration_warning() const {
	if (get_script_instance() && get_script_instance()->get_script().is_valid() && get_script_instance()->has_method("_get_configuration_warning")) {
		return get_script_instance()->call("_get_configuration_warning");
	}
	return String();
}

void Node::_set_editor_description(const String &p_editor_description) {
	// Kept as metadata under a fixed key, which the getter must spell in the same way.
	set_meta("_editor_description_", p_editor_description);
}

String Node::_get_editor_description() const {
	if (has_meta("_editor_description_")) {
		return get_meta("_editor_description_");
	}
	return "";
}

/* Registration */

void Node::_bind_methods() {
	// Scripts call nodes by the names given here, so changing one breaks them even if the C++
	// method stays. DEFVAL values fill in the last arguments.
	ClassDB::bind_method(D_METHOD("add_child_below_node", "node", "child_node", "legible_unique_name"), &Node::add_child_below_node, DEFVAL(false));

	ClassDB::bind_method(D_METHOD("set_name", "name"), &Node::set_name);
	ClassDB::bind_method(D_METHOD("get_name"), &Node::get_name);
	ClassDB::bind_method(D_METHOD("add_child", "node", "legible_unique_name"), &Node::add_child, DEFVAL(false));
	ClassDB::bind_method(D_METHOD("remove_child", "node"), &Node::remove_child);
	ClassDB::bind_method(D_METHOD("get_child_count"), &Node::get_child_count);
	ClassDB::bind_method(D_METHOD("get_children"), &Node::_get_children);
	ClassDB::bind_method(D_METHOD("get_child", "idx"), &Node::get_child);
	ClassDB::bind_method(D_METHOD("has_node", "path"), &Node::has_node);
	ClassDB::bind_method(D_METHOD("get_node", "path"), &Node::get_node);
	ClassDB::bind_method(D_METHOD("get_node_or_null", "path"), &Node::get_node_or_null);
	ClassDB::bind_method(D_METHOD("get_parent"), &Node::get_parent);
	ClassDB::bind_method(D_METHOD("find_node", "mask", "recursive", "owned"), &Node::find_node, DEFVAL(true), DEFVAL(true));
	ClassDB::bind_method(D_METHOD("find_parent", "mask"), &Node::find_parent);
	ClassDB::bind_method(D_METHOD("has_node_and_resource", "path"), &Node::has_node_and_resource);
	ClassDB::bind_method(D_METHOD("get_node_and_resource", "path"), &Node::_get_node_and_resource);

	ClassDB::bind_method(D_METHOD("is_inside_tree"), &Node::is_inside_tree);
	ClassDB::bind_method(D_METHOD("is_a_parent_of", "node"), &Node::is_a_parent_of);
	ClassDB::bind_method(D_METHOD("is_greater_than", "node"), &Node::is_greater_than);
	ClassDB::bind_method(D_METHOD("get_path"), &Node::get_path);
	ClassDB::bind_method(D_METHOD("get_path_to", "node"), &Node::get_path_to);
	ClassDB::bind_method(D_METHOD("add_to_group", "group", "persistent"), &Node::add_to_group, DEFVAL(false));
	ClassDB::bind_method(D_METHOD("remove_from_group", "group"), &Node::remove_from_group);
	ClassDB::bind_method(D_METHOD("is_in_group", "group"), &Node::is_in_group);
	ClassDB::bind_method(D_METHOD("move_child", "child_node", "to_position"), &Node::move_child);
	ClassDB::bind_method(D_METHOD("get_groups"), &Node::_get_groups);
	ClassDB::bind_method(D_METHOD("raise"), &Node::raise);
	ClassDB::bind_method(D_METHOD("set_owner", "owner"), &Node::set_owner);
	ClassDB::bind_method(D_METHOD("get_owner"), &Node::get_owner);
	ClassDB::bind_method(D_METHOD("remove_and_skip"), &Node::remove_and_skip);
	ClassDB::bind_method(D_METHOD("get_index"), &Node::get_index);
	ClassDB::bind_method(D_METHOD("print_tree"), &Node::print_tree);
	ClassDB::bind_method(D_METHOD("print_tree_pretty"), &Node::print_tree_pretty);
	ClassDB::bind_method(D_METHOD("set_filename", "filename"), &Node::set_filename);
	ClassDB::bind_method(D_METHOD("get_filename"), &Node::get_filename);
	ClassDB::bind_method(D_METHOD("propagate_notification", "what"), &Node::propagate_notification);
	ClassDB::bind_method(D_METHOD("propagate_call", "method", "args", "parent_first"), &Node::propagate_call, DEFVAL(Array()), DEFVAL(false));
	ClassDB::bind_method(D_METHOD("set_physics_process", "enable"), &Node::set_physics_process);
	ClassDB::bind_method(D_METHOD("get_physics_process_delta_time"), &Node::get_physics_process_delta_time);
	ClassDB::bind_method(D_METHOD("is_physics_processing"), &Node::is_physics_processing);
	ClassDB::bind_method(D_METHOD("get_process_delta_time"), &Node::get_process_delta_time);
	ClassDB::bind_method(D_METHOD("set_process", "enable"), &Node::set_process);
	ClassDB::bind_method(D_METHOD("set_process_priority", "priority"), &Node::set_process_priority);
	ClassDB::bind_method(D_METHOD("is_processing"), &Node::is_processing);
	ClassDB::bind_method(D_METHOD("set_process_input", "enable"), &Node::set_process_input);
	ClassDB::bind_method(D_METHOD("is_processing_input"), &Node::is_processing_input);
	ClassDB::bind_method(D_METHOD("set_process_unhandled_input", "enable"), &Node::set_process_unhandled_input);
	ClassDB::bind_method(D_METHOD("is_processing_unhandled_input"), &Node::is_processing_unhandled_input);
	ClassDB::bind_method(D_METHOD("set_process_unhandled_key_input", "enable"), &Node::set_process_unhandled_key_input);
	ClassDB::bind_method(D_METHOD("is_processing_unhandled_key_input"), &Node::is_processing_unhandled_key_input);
	ClassDB::bind_method(D_METHOD("set_pause_mode", "mode"), &Node::set_pause_mode);
	ClassDB::bind_method(D_METHOD("get_pause_mode"), &Node::get_pause_mode);
	ClassDB::bind_method(D_METHOD("can_process"), &Node::can_process);
	ClassDB::bind_method(D_METHOD("print_stray_nodes"), &Node::_print_stray_nodes);
	ClassDB::bind_method(D_METHOD("get_position_in_parent"), &Node::get_position_in_parent);

	ClassDB::bind_method(D_METHOD("set_display_folded", "fold"), &Node::set_display_folded);
	ClassDB::bind_method(D_METHOD("is_displayed_folded"), &Node::is_displayed_folded);

	ClassDB::bind_method(D_METHOD("set_process_internal", "enable"), &Node::set_process_internal);
	ClassDB::bind_method(D_METHOD("is_processing_internal"), &Node::is_processing_internal);
	ClassDB::bind_method(D_METHOD("set_physics_process_internal", "enable"), &Node::set_physics_process_internal);
	ClassDB::bind_method(D_METHOD("is_physics_processing_internal"), &Node::is_physics_processing_internal);

	ClassDB::bind_method(D_METHOD("get_tree"), &Node::get_tree);

	ClassDB::bind_method(D_METHOD("duplicate", "flags"), &Node::duplicate, DEFVAL(DUPLICATE_USE_INSTANCING | DUPLICATE_SIGNALS | DUPLICATE_GROUPS | DUPLICATE_SCRIPTS));
	ClassDB::bind_method(D_METHOD("replace_by", "node", "keep_data"), &Node::replace_by, DEFVAL(false));

	ClassDB::bind_method(D_METHOD("set_scene_instance_load_placeholder", "load_placeholder"), &Node::set_scene_instance_load_placeholder);
	ClassDB::bind_method(D_METHOD("get_scene_instance_load_placeholder"), &Node::get_scene_instance_load_placeholder);

	ClassDB::bind_method(D_METHOD("get_viewport"), &Node::get_viewport);

	ClassDB::bind_method(D_METHOD("queue_free"), &Node::queue_delete);

	ClassDB::bind_method(D_METHOD("request_ready"), &Node::request_ready);

	ClassDB::bind_method(D_METHOD("set_network_master", "id", "recursive"), &Node::set_network_master, DEFVAL(true));
	ClassDB::bind_method(D_METHOD("get_network_master"), &Node::get_network_master);

	ClassDB::bind_method(D_METHOD("is_network_master"), &Node::is_network_master);

	ClassDB::bind_method(D_METHOD("get_multiplayer"), &Node::get_multiplayer);
	ClassDB::bind_method(D_METHOD("get_custom_multiplayer"), &Node::get_custom_multiplayer);
	ClassDB::bind_method(D_METHOD("set_custom_multiplayer", "api"), &Node::set_custom_multiplayer);
	ClassDB::bind_method(D_METHOD("rpc_config", "method", "mode"), &Node::rpc_config);
	ClassDB::bind_method(D_METHOD("rset_config", "property", "mode"), &Node::rset_config);

	ClassDB::bind_method(D_METHOD("_set_editor_description", "editor_description"), &Node::_set_editor_description);
	ClassDB::bind_method(D_METHOD("_get_editor_description"), &Node::_get_editor_description);
	ClassDB::bind_method(D_METHOD("_set_import_path", "import_path"), &Node::_set_import_path);
	ClassDB::bind_method(D_METHOD("_get_import_path"), &Node::_get_import_path);

	{
		// One description serves four methods. The peer id is put in front after the first two are
		// bound, so the order of these calls matters.
		MethodInfo mi;
		mi.arguments.push_back(PropertyInfo(Variant::STRING, "method"));

		mi.name = "rpc";
		ClassDB::bind_vararg_method(METHOD_FLAGS_DEFAULT, "rpc", &Node::_rpc_bind, mi);
		mi.name = "rpc_unreliable";
		ClassDB::bind_vararg_method(METHOD_FLAGS_DEFAULT, "rpc_unreliable", &Node::_rpc_unreliable_bind, mi);

		mi.arguments.push_front(PropertyInfo(Variant::INT, "peer_id"));

		mi.name = "rpc_id";
		ClassDB::bind_vararg_method(METHOD_FLAGS_DEFAULT, "rpc_id", &Node::_rpc_id_bind, mi);
		mi.name = "rpc_unreliable_id";
		ClassDB::bind_vararg_method(METHOD_FLAGS_DEFAULT, "rpc_unreliable_id", &Node::_rpc_unreliable_id_bind, mi);
	}

	ClassDB::bind_method(D_METHOD("rset", "property", "value"), &Node::rset);
	ClassDB::bind_method(D_METHOD("rset_id", "peer_id", "property", "value"), &Node::rset_id);
	ClassDB::bind_method(D_METHOD("rset_unreliable", "property", "value"), &Node::rset_unreliable);
	ClassDB::bind_method(D_METHOD("rset_unreliable_id", "peer_id", "property", "value"), &Node::rset_unreliable_id);

	BIND_CONSTANT(NOTIFICATION_ENTER_TREE);
	BIND_CONSTANT(NOTIFICATION_EXIT_TREE);
	BIND_CONSTANT(NOTIFICATION_MOVED_IN_PARENT);
	BIND_CONSTANT(NOTIFICATION_READY);
	BIND_CONSTANT(NOTIFICATION_PAUSED);
	BIND_CONSTANT(NOTIFICATION_UNPAUSED);
	BIND_CONSTANT(NOTIFICATION_PHYSICS_PROCESS);
	BIND_CONSTANT(NOTIFICATION_PROCESS);
	BIND_CONSTANT(NOTIFICATION_PARENTED);
	BIND_CONSTANT(NOTIFICATION_UNPARENTED);
	BIND_CONSTANT(NOTIFICATION_INSTANCED);
	BIND_CONSTANT(NOTIFICATION_DRAG_BEGIN);
	BIND_CONSTANT(NOTIFICATION_DRAG_END);
	BIND_CONSTANT(NOTIFICATION_PATH_CHANGED);
	BIND_CONSTANT(NOTIFICATION_INTERNAL_PROCESS);
	BIND_CONSTANT(NOTIFICATION_INTERNAL_PHYSICS_PROCESS);

	BIND_CONSTANT(NOTIFICATION_WM_MOUSE_ENTER);
	BIND_CONSTANT(NOTIFICATION_WM_MOUSE_EXIT);
	BIND_CONSTANT(NOTIFICATION_WM_FOCUS_IN);
	BIND_CONSTANT(NOTIFICATION_WM_FOCUS_OUT);
	BIND_CONSTANT(NOTIFICATION_WM_QUIT_REQUEST);
	BIND_CONSTANT(NOTIFICATION_WM_GO_BACK_REQUEST);
	BIND_CONSTANT(NOTIFICATION_WM_UNFOCUS_REQUEST);
	BIND_CONSTANT(NOTIFICATION_OS_MEMORY_WARNING);
	BIND_CONSTANT(NOTIFICATION_TRANSLATION_CHANGED);
	BIND_CONSTANT(NOTIFICATION_WM_ABOUT);
	BIND_CONSTANT(NOTIFICATION_CRASH);
	BIND_CONSTANT(NOTIFICATION_OS_IME_UPDATE);

	BIND_ENUM_CONSTANT(PAUSE_MODE_INHERIT);
	BIND_ENUM_CONSTANT(PAUSE_MODE_STOP);
	BIND_ENUM_CONSTANT(PAUSE_MODE_PROCESS);

	BIND_ENUM_CONSTANT(DUPLICATE_SIGNALS);
	BIND_ENUM_CONSTANT(DUPLICATE_GROUPS);
	BIND_ENUM_CONSTANT(DUPLICATE_SCRIPTS);
	BIND_ENUM_CONSTANT(DUPLICATE_USE_INSTANCING);

	ADD_SIGNAL(MethodInfo("ready"));
	ADD_SIGNAL(MethodInfo("renamed"));
	ADD_SIGNAL(MethodInfo("tree_entered"));
	ADD_SIGNAL(MethodInfo("tree_exiting"));
	ADD_SIGNAL(MethodInfo("tree_exited"));

	ADD_GROUP("Pause", "pause_");
	ADD_PROPERTY(PropertyInfo(Variant::INT, "pause_mode", PROPERTY_HINT_ENUM, "Inherit,Stop,Process"), "set_pause_mode", "get_pause_mode");

	// A usage of 0 leaves out the storage flag, so the property loop in _duplicate() passes over
	// these entries; it copies the name and file name itself.
	ADD_PROPERTY(PropertyInfo(Variant::STRING, "name", PROPERTY_HINT_NONE, "", 0), "set_name", "get_name");
	ADD_PROPERTY(PropertyInfo(Variant::STRING, "filename", PROPERTY_HINT_NONE, "", 0), "set_filename", "get_filename");
	ADD_PROPERTY(PropertyInfo(Variant::OBJECT, "owner", PROPERTY_HINT_RESOURCE_TYPE, "Node", 0), "set_owner", "get_owner");
	// Without a setter name this property can be read but not assigned.
	ADD_PROPERTY(PropertyInfo(Variant::OBJECT, "multiplayer", PROPERTY_HINT_RESOURCE_TYPE, "MultiplayerAPI", 0), "", "get_multiplayer");
	ADD_PROPERTY(PropertyInfo(Variant::OBJECT, "custom_multiplayer", PROPERTY_HINT_RESOURCE_TYPE, "MultiplayerAPI", 0), "set_custom_multiplayer", "get_custom_multiplayer");
	ADD_PROPERTY(PropertyInfo(Variant::STRING, "editor_description", PROPERTY_HINT_MULTILINE_TEXT, "", PROPERTY_USAGE_EDITOR | (1 << 20)), "_set_editor_description", "_get_editor_description");
	ADD_PROPERTY(PropertyInfo(Variant::NODE_PATH, "_import_path", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_NOEDITOR | (1 << 20)), "_set_import_path", "_get_import_path");
}

Node::Node() {
	orphan_node_count++;
}

Node::~Node() {
	orphan_node_count--;
	if (data.path_cache) {
		memdelete(data.path_cache);
		data.path_cache = nullptr;
	}
	// NOTIFICATION_PREDELETE should have cut these links by now. The checks only report a node
	// that is still linked; they repair nothing.
	ERR_FAIL_COND(data.parent);
	ERR_FAIL_COND(data.children.size());
}
