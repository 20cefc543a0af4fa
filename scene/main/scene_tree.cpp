/*
 * Runs the scene tree as the program's main loop. Each physics or idle frame notifies the
 * processing groups, flushes the queued unique calls, deferred messages and transform changes, and
 * only then deletes queued objects. Calls, notifications, property sets and input reach nodes
 * through named groups, walked over a copy with a shared lock count and skip set, so nodes may
 * leave or die midway. The same object owns the root viewport, its timers and its deletion queue,
 * swaps the current scene through a deferred call, fits the root to the window, and forwards
 * network requests to a multiplayer object held by reference.
 */
#include "scene/main/scene_tree.h"

#include "core/class_db.h"
#include "core/math/color.h"
#include "core/math/math_funcs.h"
#include "core/message_queue.h"
#include "core/os/os.h"
#include "core/print_string.h"
#include "core/project_settings.h"
#include "scene/main/viewport.h"

// Function pointers through which packed scenes are loaded and instanced. They may be left unset:
// change_scene then returns ERR_CANT_OPEN, and change_scene_to returns ERR_CANT_CREATE for a valid
// scene.
SceneTreeSceneHooks scene_tree_scene_hooks;
SceneTree *SceneTree::singleton = nullptr;

/* SceneTreeTimer */

void SceneTreeTimer::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_time_left", "time"), &SceneTreeTimer::set_time_left);
	ClassDB::bind_method(D_METHOD("get_time_left"), &SceneTreeTimer::get_time_left);

	ADD_PROPERTY(PropertyInfo(Variant::REAL, "time_left"), "set_time_left", "get_time_left");

	ADD_SIGNAL(MethodInfo("timeout"));
}

/* Structure */

void SceneTree::tree_changed() {
	// Raised before the signal, so a handler that compares versions already sees the new one.
	tree_version++;
	emit_signal(tree_changed_name);
}

void SceneTree::node_added(Node *p_node) {
	emit_signal(node_added_name, p_node);
}

// The current scene is forgotten before the signal goes out, so no handler can fetch a scene that
// is on its way out of the tree.
void SceneTree::node_removed(Node *p_node) {
	if (current_scene == p_node) {
		current_scene = nullptr;
	}
	emit_signal(node_removed_name, p_node);
	if (call_lock > 0) {
		// Walks hold raw pointers, and this node may be freed before a running walk reaches it.
		// The set is only filled during a walk, since outside one there is no copy that could
		// still name the node.
		call_skip.insert(p_node);
	}
}

void SceneTree::node_renamed(Node *p_node) {
	emit_signal(node_renamed_name, p_node);
}

// Creates the group on its first member. The returned pointer leads into group_map and lives as
// long as the group does, which ends when remove_from_group takes out the last member.
SceneTree::Group *SceneTree::add_to_group(const StringName &p_group, Node *p_node) {
	Map<StringName, Group>::Element *E = group_map.find(p_group);
	if (!E) {
		E = group_map.insert(p_group, Group());
	}

	// A node is in a group at most once, or each walk would call it twice. A second add reports an
	// error but still returns the group, so the caller gets a usable pointer either way.
	ERR_FAIL_COND_V(E->get().nodes.find(p_node) != -1, &E->get());
	E->get().nodes.push_back(p_node);
	// Appending ignores tree order; the sort is put off until somebody reads the group, so adding
	// many nodes in a row costs one sort.
	E->get().changed = true;
	return &E->get();
}

void SceneTree::remove_from_group(const StringName &p_group, Node *p_node) {
	Map<StringName, Group>::Element *E = group_map.find(p_group);
	ERR_FAIL_COND(!E);

	// Keep the others' order: a walk in progress works on its own copy.
	const int idx = E->get().nodes.find(p_node);
	if (idx != -1) {
		// Taking one out of a sorted list leaves it sorted, so changed need not be set here.
		E->get().nodes.remove(idx);
	}
	// Empty groups are dropped from the map. This destroys the Group itself, so references to it,
	// including one held by a running walk, must not be used after this point.
	if (E->get().nodes.empty()) {
		group_map.erase(E);
	}
}

void SceneTree::make_group_changed(const StringName &p_group) {
	Map<StringName, Group>::Element *E = group_map.find(p_group);
	if (E) {
		E->get().changed = true;
	}
}

// Sorts the members only when something marked the group as changed, and clears the mark
// afterwards. With p_use_priority the comparator that takes process priority into account is used,
// otherwise the plain node order.
void SceneTree::_update_group_order(Group &g, bool p_use_priority) {
	if (!g.changed) {
		return;
	}
	if (g.nodes.empty()) {
		return;
	}

	// ptrw gives this group its own buffer if a walk still shares it, so sorting here can't
	// reorder the copy that an outer walk is stepping through.
	Node **nodes = g.nodes.ptrw();
	const int node_count = g.nodes.size();

	if (p_use_priority) {
		SortArray<Node *, Node::ComparatorWithPriority> node_sort;
		node_sort.sort(nodes, node_count);
	} else {
		SortArray<Node *, Node::Comparator> node_sort;
		node_sort.sort(nodes, node_count);
	}
	g.changed = false;
}

// Appends to p_list without clearing it, and adds nothing for an unknown group. The caller gets
// plain pointers with no lock raised, so they are good only as long as the nodes live.
void SceneTree::get_nodes_in_group(const StringName &p_group, List<Node *> *p_list) {
	Map<StringName, Group>::Element *E = group_map.find(p_group);
	if (!E) {
		return;
	}

	_update_group_order(E->get()); // update order just in case
	const int nc = E->get().nodes.size();
	if (nc == 0) {
		return;
	}
	Node *const *ptr = E->get().nodes.ptr();
	for (int i = 0; i < nc; i++) {
		p_list->push_back(ptr[i]);
	}
}

Array SceneTree::_get_nodes_in_group(const StringName &p_group) {
	Array ret;
	List<Node *> nodes;
	get_nodes_in_group(p_group, &nodes);
	for (List<Node *>::Element *E = nodes.front(); E; E = E->next()) {
		ret.push_back(E->get());
	}
	return ret;
}

/* Group walks */

// Every walk goes over a copy of the members in the group's current order, with the
// call lock raised: members leaving the tree meanwhile are put in the skip set.
bool SceneTree::_begin_walk(const StringName &p_group, bool p_use_priority, Vector<Node *> &r_nodes) {
	Map<StringName, Group>::Element *E = group_map.find(p_group);
	if (!E || E->get().nodes.empty()) {
		return false;
	}
	_begin_walk(E->get(), p_use_priority, r_nodes);
	return true;
}

void SceneTree::_begin_walk(Group &p_group, bool p_use_priority, Vector<Node *> &r_nodes) {
	// The order must be settled before the copy is taken, as the copy is never sorted again.
	// Members that join later are not in it and are missed by this walk.
	_update_group_order(p_group, p_use_priority);
	// Vector shares its buffer until one side writes, so this is cheap unless the group changes
	// during the walk.
	r_nodes = p_group.nodes;
	call_lock++;
}

// Each successful _begin_walk needs exactly one _end_walk. Walks nest when a called node starts
// another group call, and they share one skip set, so only the outermost may clear it: an inner
// walk doing so would let the outer one reach a freed node.
void SceneTree::_end_walk() {
	call_lock--;
	if (call_lock == 0) {
		call_skip.clear();
	}
}

// The argument list ends at the first NIL, so (1, NIL, 3) passes one argument only. Callers that
// need to pass NIL have to use call_group_flagsp with an explicit count.
void SceneTree::call_group_flags(uint32_t p_call_flags, const StringName &p_group, const StringName &p_function, VARIANT_ARG_DECLARE) {
	const Variant *args[VARIANT_ARG_MAX] = { &p_arg1, &p_arg2, &p_arg3, &p_arg4, &p_arg5 };
	int argc = 0;
	while (argc < VARIANT_ARG_MAX && args[argc]->get_type() != Variant::NIL) {
		argc++;
	}
	call_group_flagsp(p_call_flags, p_group, p_function, args, argc);
}

// Has three ways to deliver: at once with REALTIME, once per flush with UNIQUE, or by default one
// deferred message per node. REALTIME wins when both flags are set. A missing or empty group ends
// the call first, so nothing is stored for members that might join later.
void SceneTree::call_group_flagsp(uint32_t p_call_flags, const StringName &p_group, const StringName &p_function, const Variant **p_args, int p_argcount) {
	Map<StringName, Group>::Element *E = group_map.find(p_group);
	if (!E) {
		return;
	}
	Group &g = E->get();
	if (g.nodes.empty()) {
		return;
	}
	// Keeps the count within the fixed pointer array that _flush_ugc later fills from the stored
	// arguments.
	p_argcount = MIN(p_argcount, VARIANT_ARG_MAX);

	if (p_call_flags & GROUP_CALL_UNIQUE && !(p_call_flags & GROUP_CALL_REALTIME)) {
		// While the unique calls are being flushed no new ones are accepted. Otherwise a method
		// that queues itself again would keep that loop going forever.
		ERR_FAIL_COND(ugc_locked);

		UGCall ug;
		ug.call = p_function;
		ug.group = p_group;

		// Calls are told apart by group and method alone. If f(1) and then f(2) are queued for one
		// group, the second is dropped and f(1) runs.
		if (unique_group_calls.has(ug)) {
			return;
		}

		// The values are copied, because the caller's pointers may refer to locals that are gone
		// by the time of the flush.
		Vector<Variant> args;
		for (int i = 0; i < p_argcount; i++) {
			args.push_back(*p_args[i]);
		}
		unique_group_calls[ug] = args;
		return;
	}

	Vector<Node *> nodes_copy;
	_begin_walk(g, false, nodes_copy);
	Node *const *nodes = nodes_copy.ptr();
	const int node_count = nodes_copy.size();

	for (int step = 0; step < node_count; step++) {
		// With three members, steps 0, 1, 2 visit indices 2, 1, 0 when reversed.
		const int i = (p_call_flags & GROUP_CALL_REVERSE) ? node_count - 1 - step : step;
		// Tested right before each delivery, since the member called just before may have removed
		// this one.
		if (call_skip.has(nodes[i])) {
			continue;
		}

		if (p_call_flags & GROUP_CALL_REALTIME) {
			if (p_call_flags & GROUP_CALL_MULTILEVEL) {
				nodes[i]->call_multilevel(p_function, p_args, p_argcount);
			} else {
				Variant::CallError err;
				nodes[i]->call(p_function, p_args, p_argcount, err);
			}
		} else {
			// Queued by instance id and not by pointer, so the message doesn't rely on the node
			// still existing when the queue is flushed.
			MessageQueue::get_singleton()->push_call(nodes[i]->get_instance_id(), p_function, p_args, p_argcount);
		}
	}

	_end_walk();
}

void SceneTree::notify_group_flags(uint32_t p_call_flags, const StringName &p_group, int p_notification) {
	Vector<Node *> nodes_copy;
	// No lock is raised when _begin_walk returns false, so this early return must not call
	// _end_walk.
	if (!_begin_walk(p_group, false, nodes_copy)) {
		return;
	}
	Node *const *nodes = nodes_copy.ptr();
	const int node_count = nodes_copy.size();

	for (int step = 0; step < node_count; step++) {
		const int i = (p_call_flags & GROUP_CALL_REVERSE) ? node_count - 1 - step : step;
		if (call_skip.has(nodes[i])) {
			continue;
		}
		if (p_call_flags & GROUP_CALL_REALTIME) {
			nodes[i]->notification(p_notification);
		} else {
			MessageQueue::get_singleton()->push_notification(nodes[i], p_notification);
		}
	}

	_end_walk();
}

void SceneTree::set_group_flags(uint32_t p_call_flags, const StringName &p_group, const String &p_name, const Variant &p_value) {
	Vector<Node *> nodes_copy;
	if (!_begin_walk(p_group, false, nodes_copy)) {
		return;
	}
	Node *const *nodes = nodes_copy.ptr();
	const int node_count = nodes_copy.size();

	for (int step = 0; step < node_count; step++) {
		const int i = (p_call_flags & GROUP_CALL_REVERSE) ? node_count - 1 - step : step;
		if (call_skip.has(nodes[i])) {
			continue;
		}
		// REALTIME sets the property before moving to the next member; otherwise the set waits for
		// the next flush of the message queue.
		if (p_call_flags & GROUP_CALL_REALTIME) {
			nodes[i]->set(p_name, p_value);
		} else {
			MessageQueue::get_singleton()->push_set(nodes[i], p_name, p_value);
		}
	}

	_end_walk();
}

void SceneTree::call_group(const StringName &p_group, const StringName &p_function, VARIANT_ARG_DECLARE) {
	// No flags means deferred and in forward order: the members are called when the message queue
	// is flushed, not before this returns.
	call_group_flags(0, p_group, p_function, VARIANT_ARG_PASS);
}

void SceneTree::notify_group(const StringName &p_group, int p_notification) {
	notify_group_flags(0, p_group, p_notification);
}

void SceneTree::set_group(const StringName &p_group, const String &p_name, const Variant &p_value) {
	set_group_flags(0, p_group, p_name, p_value);
}

// Runs each stored unique call at once on its group. The group is looked up again here, so members
// that joined after the call was queued are included and a group that has vanished is passed over.
// The flags of the request are not stored, so the order is always forward.
void SceneTree::_flush_ugc() {
	ugc_locked = true;

	while (unique_group_calls.size()) {
		// The map is ordered by key, so calls run in the order of their group and method keys and
		// not in the order they were queued.
		Map<UGCall, Vector<Variant>>::Element *E = unique_group_calls.front();

		const Variant *argptrs[VARIANT_ARG_MAX];
		const int argc = MIN(E->get().size(), VARIANT_ARG_MAX);
		for (int i = 0; i < argc; i++) {
			argptrs[i] = &E->get()[i];
		}

		call_group_flagsp(GROUP_CALL_REALTIME, E->key().group, E->key().call, argptrs, argc);

		// Erased only after the call, because argptrs and the key point into this element.
		unique_group_calls.erase(E);
	}

	ugc_locked = false;
}

// Sends a notification at once to the members that may process under the current pause state. For
// the four process notifications, the node must also have that kind of processing switched on.
void SceneTree::_notify_group_pause(const StringName &p_group, int p_notification) {
	// Only the process notifications honour priority; others go out in plain node order.
	const bool use_priority = p_notification == Node::NOTIFICATION_PROCESS || p_notification == Node::NOTIFICATION_INTERNAL_PROCESS || p_notification == Node::NOTIFICATION_PHYSICS_PROCESS || p_notification == Node::NOTIFICATION_INTERNAL_PHYSICS_PROCESS;
	Vector<Node *> nodes_copy;
	if (!_begin_walk(p_group, use_priority, nodes_copy)) {
		return;
	}
	const int node_count = nodes_copy.size();
	Node *const *nodes = nodes_copy.ptr();

	for (int i = 0; i < node_count; i++) {
		Node *n = nodes[i];
		if (call_skip.has(n)) {
			continue;
		}
		// Asked at the moment of each visit, so a node that pauses the tree or switches off
		// another's processing affects the members after it in this same walk.
		if (!n->can_process()) {
			continue;
		}
		switch (p_notification) {
			case Node::NOTIFICATION_PHYSICS_PROCESS:
				if (!n->is_physics_processing()) {
					continue;
				}
				break;
			case Node::NOTIFICATION_PROCESS:
				if (!n->is_processing()) {
					continue;
				}
				break;
			case Node::NOTIFICATION_INTERNAL_PROCESS:
				if (!n->is_processing_internal()) {
					continue;
				}
				break;
			case Node::NOTIFICATION_INTERNAL_PHYSICS_PROCESS:
				if (!n->is_physics_processing_internal()) {
					continue;
				}
				break;
		}
		// The node may free itself here; it is not touched afterwards, and the
		// members after it that leave the tree meanwhile land in the skip set.
		n->notification(p_notification);
	}

	_end_walk();
}

// Offers an input event to the group from the last member to the first, so nodes later in the
// order get it before earlier ones. It stops as soon as one marks the input as handled.
void SceneTree::_call_input_pause(const StringName &p_group, const StringName &p_method, const Variant &p_input) {
	Vector<Node *> nodes_copy;
	if (!_begin_walk(p_group, false, nodes_copy)) {
		return;
	}
	const int node_count = nodes_copy.size();
	Node *const *nodes = nodes_copy.ptr();

	const Variant *arg[1] = { &p_input };

	for (int i = node_count - 1; i >= 0; i--) {
		// Leaves the loop and not the method, so _end_walk still lowers the lock. If the event was
		// handled before the walk began, nobody is called.
		if (input_handled) {
			break;
		}
		Node *n = nodes[i];
		if (call_skip.has(n)) {
			continue;
		}
		if (!n->can_process()) {
			continue;
		}
		n->call_multilevel(p_method, arg, 1);
	}

	_end_walk();
}

/* Script forms of the group calls: they pass the arguments the script gave, NILs
 * included. */

Variant SceneTree::_call_group_flags(const Variant **p_args, int p_argcount, Variant::CallError &r_error) {
	r_error.error = Variant::CallError::CALL_OK;

	// A bad argument prints an error and returns NIL, while r_error stays at CALL_OK: the script
	// sees a call that did nothing, not a failed call.
	ERR_FAIL_COND_V(p_argcount < 3, Variant());
	ERR_FAIL_COND_V(!p_args[0]->is_num(), Variant());
	ERR_FAIL_COND_V(p_args[1]->get_type() != Variant::STRING, Variant());
	ERR_FAIL_COND_V(p_args[2]->get_type() != Variant::STRING, Variant());

	int flags = *p_args[0];
	StringName group = *p_args[1];
	StringName method = *p_args[2];
	// The first three arguments are flags, group and method; what follows goes to the nodes. With
	// exactly three, the count is 0 and the pointer past the end is never read.
	call_group_flagsp(flags, group, method, &p_args[3], MIN(p_argcount - 3, VARIANT_ARG_MAX));
	return Variant();
}

Variant SceneTree::_call_group(const Variant **p_args, int p_argcount, Variant::CallError &r_error) {
	r_error.error = Variant::CallError::CALL_OK;

	ERR_FAIL_COND_V(p_argcount < 2, Variant());
	ERR_FAIL_COND_V(p_args[0]->get_type() != Variant::STRING, Variant());
	ERR_FAIL_COND_V(p_args[1]->get_type() != Variant::STRING, Variant());

	StringName group = *p_args[0];
	StringName method = *p_args[1];
	call_group_flagsp(0, group, method, &p_args[2], MIN(p_argcount - 2, VARIANT_ARG_MAX));
	return Variant();
}

/* Deletion queue */

void SceneTree::queue_delete(Object *p_object) {
	ERR_FAIL_NULL(p_object);
	// A Reference dies with its last counted reference: deleting it here would leave
	// the holders of those references with a dangling pointer.
	ERR_FAIL_COND_MSG(p_object->is_reference(), "Can't queue a reference for deletion: it is freed when its last reference goes.");
	std::lock_guard<std::mutex> lock(tree_mutex);
	// Marked under the same lock that guards the queue. The object lives on until the next flush,
	// so code can still meet it in this state and check the mark.
	p_object->set_queued_for_deletion(true);
	// The id is stored and not the pointer, so an object freed by other means before the flush is
	// simply not found. Queuing it twice is harmless for the same reason: the first entry deletes
	// it and the second finds nothing.
	delete_queue.push_back(p_object->get_instance_id());
}

// Deletes until the queue is empty, including objects queued by the destructors it runs.
void SceneTree::_flush_delete_queue() {
	std::lock_guard<std::mutex> lock(tree_mutex);
	while (delete_queue.size()) {
		const ObjectID id = delete_queue.front()->get();
		// Taken off before the delete, so a nested flush started from a destructor can't pick up
		// the same entry.
		delete_queue.pop_front();
		Object *obj = ObjectDB::get_instance(id);
		if (obj) {
			// Deleting may queue more (a deferred free of a held node): the mutex is
			// recursive for this thread through unlocking around the delete.
			tree_mutex.unlock();
			memdelete(obj);
			// The lock must be held again here: the loop condition reads the queue, and lock_guard
			// unlocks the mutex when the method ends.
			tree_mutex.lock();
		}
	}
}

/* Timers */

Ref<SceneTreeTimer> SceneTree::create_timer(float p_delay_sec, bool p_process_pause) {
	Ref<SceneTreeTimer> stt;
	stt.instance();
	stt->set_pause_mode_process(p_process_pause);
	stt->set_time_left(p_delay_sec);
	// The list holds its own reference, so a timer keeps running even if the caller drops the
	// returned one.
	timers.push_back(stt);
	return stt;
}

// Takes p_delta off each timer that was in the list at the start, and fires and removes those that
// fall below zero. While the tree is paused, timers not set to process in pause keep their
// remaining time.
void SceneTree::_process_timers(float p_delta) {
	List<Ref<SceneTreeTimer>>::Element *L = timers.back(); // last element
	for (List<Ref<SceneTreeTimer>>::Element *E = timers.front(); E;) {
		// The next element and the last-element test are read before anything fires, because E may
		// be erased below.
		List<Ref<SceneTreeTimer>>::Element *N = E->next();
		const bool was_last = E == L;
		if (!(paused && !E->get()->is_pause_mode_process())) {
			float time_left = E->get()->get_time_left();
			time_left -= p_delta;
			E->get()->set_time_left(time_left);

			// Zero itself does not fire. A delay of 0.5 with steps of 0.25 goes to 0.25, then 0,
			// and fires on the third step at -0.25.
			if (time_left < 0) {
				// The list may hold the only reference; this one keeps the timer alive until its
				// signal has been delivered. Erasing first means that handlers no longer find it
				// in the list.
				Ref<SceneTreeTimer> timer = E->get();
				timers.erase(E);
				timer->emit_signal("timeout");
			}
		}
		if (was_last) {
			break; // break on last, so if new timers were added during list traversal, ignore them.
		}
		E = N;
	}
}

/* Transform notifications */

void SceneTree::add_transform_change(SelfList<Node> *p_element) {
	ERR_FAIL_NULL(p_element);
	// A node moved several times before a flush is listed once and so gets one notification.
	if (!p_element->in_list()) {
		xform_change_list.add(p_element);
	}
}

void SceneTree::flush_transform_notifications() {
	SelfList<Node> *n = xform_change_list.first();
	while (n) {
		Node *node = n->self();
		// The neighbour is read first because removal unlinks the element. The node is taken off
		// before it is notified, so if its handler moves it again, it can be listed anew.
		SelfList<Node> *nx = n->next();
		xform_change_list.remove(n);
		n = nx;
		node->notification(NOTIFICATION_TRANSFORM_CHANGED);
	}
}

/* Idle callbacks */

void SceneTree::add_idle_callback(IdleCallback p_callback) {
	// The callbacks sit in a fixed array, so registration fails with an error once it is full.
	// They run in the order they were added.
	ERR_FAIL_COND(idle_callback_count >= MAX_IDLE_CALLBACKS);
	idle_callbacks[idle_callback_count++] = p_callback;
}

void SceneTree::_call_idle_callbacks() {
	for (int i = 0; i < idle_callback_count; i++) {
		idle_callbacks[i]();
	}
}

/* Main loop */

void SceneTree::init() {
	initialized = true;
	// Puts the root and what is below it into the tree. The constructor only creates the root, so
	// nodes added before this enter the tree here.
	root->_set_tree(this);
	MainLoop::init();
}

// One physics step. The order matters: nodes process first, then the calls they queued run, then
// the resulting transform changes are reported, and objects are deleted last. The result is true
// once quitting was requested, but the step is always completed.
bool SceneTree::iteration(float p_time) {
	root_lock++;

	current_frame++;

	// Reports moves made since the last flush before this step's physics handlers run.
	flush_transform_notifications();

	MainLoop::iteration(p_time);
	// Stored before the signal and the process notifications, so their handlers read this step's
	// time.
	physics_process_time = p_time;

	// Made on the first step and kept for good, so the name isn't built again for each one.
	static const StringName *physics_frame = new StringName("physics_frame");
	emit_signal(*physics_frame);

	_notify_group_pause("physics_process_internal", Node::NOTIFICATION_INTERNAL_PHYSICS_PROCESS);
	_notify_group_pause("physics_process", Node::NOTIFICATION_PHYSICS_PROCESS);
	// Unique calls go before the message queue, so deferred calls that they make are still
	// delivered in this step.
	_flush_ugc();
	MessageQueue::get_singleton()->flush();
	flush_transform_notifications();
	call_group_flags(GROUP_CALL_REALTIME, "_viewports", "update_worlds");
	root_lock--;

	// Runs after the message queue, so deferred calls to an object queued for deletion reach it
	// before it goes. No group walk of this step is open any more either.
	_flush_delete_queue();
	_call_idle_callbacks();

	return quit_flag;
}

// One rendered frame's worth of work, in the same pattern as iteration, with network polling at
// the start and the timers near the end. Returns true once quitting was requested.
bool SceneTree::idle(float p_time) {
	root_lock++;

	MainLoop::idle(p_time);

	idle_process_time = p_time;

	// Polling needs all three: the switch, a multiplayer object and the poll hook. It comes before
	// the process notifications, so nodes work with the messages received in this frame.
	if (multiplayer_poll && multiplayer.is_valid() && node_multiplayer_hooks.poll) {
		node_multiplayer_hooks.poll(multiplayer);
	}

	static const StringName *idle_frame = new StringName("idle_frame");
	emit_signal(*idle_frame);

	// Delivers what was deferred since the last flush, network handlers included, before nodes
	// process; the second flush further down takes what their processing defers.
	MessageQueue::get_singleton()->flush();
	flush_transform_notifications();

	_notify_group_pause("idle_process_internal", Node::NOTIFICATION_INTERNAL_PROCESS);
	_notify_group_pause("idle_process", Node::NOTIFICATION_PROCESS);

	// The headless window never changes size: nothing to re-layout here.

	_flush_ugc();
	MessageQueue::get_singleton()->flush();
	flush_transform_notifications();
	call_group_flags(GROUP_CALL_REALTIME, "_viewports", "update_worlds");

	root_lock--;

	_flush_delete_queue();

	// Timers advance only here, by the idle time. Objects that a timeout handler queues for
	// deletion wait for the next flush, as this frame's has already run.
	_process_timers(p_time);

	_call_idle_callbacks();

	return quit_flag;
}

// Runs the pending deletes and unique calls while the root still exists, then takes the tree
// apart.
void SceneTree::finish() {
	_flush_delete_queue();

	_flush_ugc();

	initialized = false;

	MainLoop::finish();

	if (root) {
		// The nodes leave the tree while they are all still alive, and only then are they freed.
		// Clearing root afterwards keeps the destructor from deleting it a second time.
		root->_set_tree(nullptr);
		root->_propagate_after_exit_tree();
		memdelete(root); // delete root
		root = nullptr;
	}

	// Cleanup timers.
	timers.clear();
}

void SceneTree::_notification(int p_notification) {
	switch (p_notification) {
		case NOTIFICATION_WM_QUIT_REQUEST: {
			if (root) {
				root->propagate_notification(p_notification);
			}
			// Read after the nodes were told, so a handler can still refuse by switching automatic
			// quitting off, for example to ask about unsaved work.
			if (accept_quit) {
				quit_flag = true;
			}
		} break;
		case NOTIFICATION_WM_GO_BACK_REQUEST: {
			if (root) {
				root->propagate_notification(p_notification);
			}
			if (quit_on_go_back) {
				quit_flag = true;
			}
		} break;
		case NOTIFICATION_WM_UNFOCUS_REQUEST: {
			notify_group_flags(GROUP_CALL_REALTIME | GROUP_CALL_MULTILEVEL, "input", NOTIFICATION_WM_UNFOCUS_REQUEST);
			if (root) {
				root->propagate_notification(p_notification);
			}
		} break;
		case NOTIFICATION_WM_MOUSE_ENTER:
		case NOTIFICATION_WM_MOUSE_EXIT:
		case NOTIFICATION_WM_FOCUS_IN:
		case NOTIFICATION_WM_FOCUS_OUT:
		case NOTIFICATION_OS_MEMORY_WARNING:
		case NOTIFICATION_OS_IME_UPDATE:
		case NOTIFICATION_WM_ABOUT:
		case NOTIFICATION_CRASH:
		case NOTIFICATION_TRANSLATION_CHANGED: {
			if (root) {
				root->propagate_notification(p_notification);
			}
		} break;
		default:
			break;
	}
}

// Only asks for the end: iteration and idle return the flag when their frame is done. A negative
// code leaves the exit code held by OS as it is.
void SceneTree::quit(int p_exit_code) {
	if (p_exit_code >= 0 && OS::get_singleton()) {
		// Exit codes are taken as a byte by the process; keep what the caller gave.
		OS::get_singleton()->set_exit_code(p_exit_code);
	}
	exit_code = p_exit_code;
	quit_flag = true;
}

/* Pause */

void SceneTree::set_pause(bool p_enabled) {
	// Nodes are told only about real changes, so setting the same state twice sends nothing.
	if (p_enabled == paused) {
		return;
	}
	// Changed before the nodes are told, so a handler that asks for the pause state gets the new
	// one.
	paused = p_enabled;
	// The physics servers are switched with the pause when they exist.
	if (root) {
		root->propagate_notification(p_enabled ? Node::NOTIFICATION_PAUSED : Node::NOTIFICATION_UNPAUSED);
	}
}

/* Scenes */

void SceneTree::set_current_scene(Node *p_scene) {
	// Null is allowed and means no current scene. Any other node must already be a direct child of
	// the root; this method doesn't add it.
	ERR_FAIL_COND(p_scene && p_scene->get_parent() != root);
	current_scene = p_scene;
}

// Frees the current scene and puts p_to in its place; with null it only unloads. It takes over
// p_to, which becomes a child of the root.
void SceneTree::_change_scene(Node *p_to) {
	if (current_scene) {
		memdelete(current_scene);
		current_scene = nullptr;
	}

	if (p_to) {
		// Set before add_child, so code that runs as the new nodes enter the tree already finds
		// its scene as the current one.
		current_scene = p_to;
		root->add_child(p_to);
	}
}

Error SceneTree::change_scene(const String &p_path) {
	Ref<Reference> new_scene;
	if (scene_tree_scene_hooks.load_packed_scene) {
		new_scene = scene_tree_scene_hooks.load_packed_scene(p_path);
	}
	// A failed load leaves the running scene untouched. It also means that null never gets from
	// here to change_scene_to, where it would unload the scene.
	if (new_scene.is_null()) {
		return ERR_CANT_OPEN;
	}
	return change_scene_to(new_scene);
}

// The new scene is instanced right away, so a failure is returned to the caller and the old scene
// stays. A null reference skips instancing and unloads the current scene.
Error SceneTree::change_scene_to(const Ref<Reference> &p_scene) {
	Node *new_scene = nullptr;
	if (p_scene.is_valid()) {
		if (scene_tree_scene_hooks.instance_packed_scene) {
			new_scene = scene_tree_scene_hooks.instance_packed_scene(p_scene);
		}
		ERR_FAIL_COND_V(!new_scene, ERR_CANT_CREATE);
	}

	// Deferred because the caller is often a node of the scene that is to be freed, which would
	// die inside its own method. Of two changes in one frame both are carried out in turn: the
	// second frees the first's scene.
	call_deferred("_change_scene", new_scene);
	return OK;
}

Error SceneTree::reload_current_scene() {
	ERR_FAIL_COND_V(!current_scene, ERR_UNCONFIGURED);
	// The scene is loaded anew from its file name, so the changes made while it ran are lost. The
	// name is copied before the scene can go.
	String fname = current_scene->get_filename();
	return change_scene(fname);
}

/* Stretch */

void SceneTree::set_screen_stretch(StretchMode p_mode, StretchAspect p_aspect, const Vector2 &p_minsize, float p_shrink) {
	stretch_mode = p_mode;
	stretch_aspect = p_aspect;
	// The size is cut to whole pixels, so 320.9 becomes 320.
	stretch_min_w = (int)p_minsize.x;
	stretch_min_h = (int)p_minsize.y;
	stretch_shrink = p_shrink;
	_update_root_rect();
}

void SceneTree::set_use_font_oversampling(bool p_oversampling) {
	if (use_font_oversampling == p_oversampling) {
		return;
	}
	use_font_oversampling = p_oversampling;
	_update_root_rect();
}

void SceneTree::set_window_size(const Size2 &p_size) {
	// Sizes that are nearly equal count as unchanged, so repeated reports of one size don't resize
	// the root or emit the signal again.
	if (Math::is_equal_approx_ratio(p_size.x, last_screen_size.x) && Math::is_equal_approx_ratio(p_size.y, last_screen_size.y)) {
		return;
	}
	last_screen_size = p_size;
	_update_root_rect();
	emit_signal("screen_resized");
}

static Size2 _floor_size(const Size2 &p_size) {
	return Size2(Math::floor(p_size.x), Math::floor(p_size.y));
}

// The root's size and screen rectangle for the stretch settings and the window.
void SceneTree::_update_root_rect() {
	// The settings can be changed with no root present; they are then only stored.
	if (!root) {
		return;
	}
	// Without stretching, the root follows the window. A 1200x600 window with a shrink of 2 gives
	// a root of 600x300 that still covers the full 1200x600 on screen.
	if (stretch_mode == STRETCH_MODE_DISABLED) {
		root->set_size(_floor_size(last_screen_size / stretch_shrink));
		root->set_screen_rect(Rect2(Point2(), last_screen_size));
		root->set_size_override_stretch(false);
		root->set_size_override(false, Size2());
		return;
	}

	const Size2 desired_res = Size2(stretch_min_w, stretch_min_h);
	const Size2 video_mode = last_screen_size;
	Size2 viewport_size;
	Size2 screen_size;

	// Comparing the two ratios tells which side has room to spare. A minimum of 300x200 gives 1.5;
	// a 1200x600 window gives 2.0 and is wider, a 600x600 one gives 1.0 and is taller.
	const float viewport_aspect = desired_res.x / desired_res.y;
	const float video_mode_aspect = video_mode.x / video_mode.y;

	// Nearly equal ratios count as the same, so rounding doesn't produce a thin black bar.
	if (stretch_aspect == STRETCH_ASPECT_IGNORE || Math::is_equal_approx_ratio(viewport_aspect, video_mode_aspect)) {
		// Same aspect or ignore aspect.
		viewport_size = desired_res;
		screen_size = video_mode;
	} else if (viewport_aspect < video_mode_aspect) {
		// Screen ratio is smaller vertically.
		if (stretch_aspect == STRETCH_ASPECT_KEEP_HEIGHT || stretch_aspect == STRETCH_ASPECT_EXPAND) {
			// Will stretch horizontally.
			viewport_size.x = desired_res.y * video_mode_aspect;
			// For 300x200 in 1200x600 the width grows to 200 * 2.0 = 400, so the view is 400x200
			// and fills the window with more to see at the sides.
			viewport_size.y = desired_res.y;
			screen_size = video_mode;
		} else {
			// Will need black bars.
			viewport_size = desired_res;
			// In the same window the picture is 600 * 1.5 = 900 wide, which leaves 300 unused.
			// Keep Width ends up here too, since a wider window gives it no extra height.
			screen_size.x = video_mode.y * viewport_aspect;
			screen_size.y = video_mode.y;
		}
	} else {
		// Screen ratio is smaller horizontally.
		if (stretch_aspect == STRETCH_ASPECT_KEEP_WIDTH || stretch_aspect == STRETCH_ASPECT_EXPAND) {
			// Will stretch vertically.
			viewport_size.x = desired_res.x;
			// For 300x200 in 600x600 the height grows to 300 / 1.0 = 300, so the view becomes
			// 300x300.
			viewport_size.y = desired_res.x / video_mode_aspect;
			screen_size = video_mode;
		} else {
			// Will need black bars.
			viewport_size = desired_res;
			screen_size.x = video_mode.x;
			// In the same window the picture is 600 / 1.5 = 400 high, which leaves 200 unused.
			// Keep Height ends up here too.
			screen_size.y = video_mode.x / viewport_aspect;
		}
	}

	// Rounded down, so the picture never exceeds the window by a fraction of a pixel.
	screen_size = _floor_size(screen_size);
	viewport_size = _floor_size(viewport_size);

	// Black bars centre the screen in the window (none with expand).
	Size2 margin;
	if (stretch_aspect != STRETCH_ASPECT_EXPAND && screen_size.x < video_mode.x) {
		// Half of the unused width goes to each side: (1200 - 900) / 2 = 150.
		margin.x = Math::round((video_mode.x - screen_size.x) / 2.0);
	} else if (stretch_aspect != STRETCH_ASPECT_EXPAND && screen_size.y < video_mode.y) {
		margin.y = Math::round((video_mode.y - screen_size.y) / 2.0);
	}

	switch (stretch_mode) {
		case STRETCH_MODE_DISABLED:
			break;
		case STRETCH_MODE_2D: {
			// Number of screen pixels per view unit, so glyphs can be rendered at the size they
			// are shown: 1200 / 400 = 3 in the example above.
			font_oversampling = use_font_oversampling ? screen_size.x / viewport_size.x : 1.0f;
			root->set_size(_floor_size(screen_size / stretch_shrink));
			root->set_screen_rect(Rect2(margin, screen_size));
			root->set_size_override_stretch(true);
			// The root renders at screen resolution, while its contents are laid out in view units
			// and scaled up. That is why both sizes are divided by the shrink.
			root->set_size_override(true, _floor_size(viewport_size / stretch_shrink));
		} break;
		case STRETCH_MODE_VIEWPORT: {
			font_oversampling = 1.0;
			// Here the root itself has the small view size and the finished image is enlarged to
			// the screen rectangle, so no size override is needed.
			root->set_size(_floor_size(viewport_size / stretch_shrink));
			root->set_screen_rect(Rect2(margin, screen_size));
			root->set_size_override_stretch(false);
			root->set_size_override(false, Size2());
			if (use_font_oversampling) {
				WARN_PRINT("Font oversampling does not work in 'Viewport' stretch mode, only '2D'.");
			}
		} break;
	}
	if (stretch_aspect == STRETCH_ASPECT_IGNORE && use_font_oversampling) {
		WARN_PRINT("Font oversampling only works with the resize modes 'Keep Width', 'Keep Height', and 'Expand'.");
	}
}

/* Input */

void SceneTree::input_event(const Variant &p_event) {
	current_event++;
	root_lock++;

	// The mark belongs to one event, so what was handled last time must not block this one.
	input_handled = false;

	call_group_flags(GROUP_CALL_REALTIME, "_viewports", "_vp_input", p_event); // special one for GUI, as controls use their own process check
	// Unique calls queued by the handlers run before the mark is read, so they too can still mark
	// the event as handled.
	_flush_ugc();
	if (!input_handled) {
		call_group_flags(GROUP_CALL_REALTIME, "_viewports", "_vp_unhandled_input", p_event);
		_flush_ugc();
	}

	root_lock--;
	_call_idle_callbacks();
}

void SceneTree::input_text(const String &p_text) {
	root_lock++;
	// Passed as the first argument after the method name, so the text goes to the viewports at
	// once and in full, even when it is empty: an empty string is not NIL.
	call_group_flags(GROUP_CALL_REALTIME, "_viewports", "_vp_input_text", p_text);
	root_lock--;
}

void SceneTree::drop_files(const Vector<String> &p_files, int p_from_screen) {
	emit_signal("files_dropped", p_files, p_from_screen);
}

void SceneTree::global_menu_action(const Variant &p_id, const Variant &p_meta) {
	emit_signal("global_menu_action", p_id, p_meta);
}

/* Multiplayer */

void SceneTree::set_multiplayer(const Ref<Reference> &p_multiplayer) {
	ERR_FAIL_COND(!p_multiplayer.is_valid());

	// The old object may live on through other references, so its signals are cut here; otherwise
	// the tree would go on reporting events from a connection it no longer uses.
	if (multiplayer.is_valid()) {
		multiplayer->disconnect("network_peer_connected", this, "_network_peer_connected");
		multiplayer->disconnect("network_peer_disconnected", this, "_network_peer_disconnected");
		multiplayer->disconnect("connected_to_server", this, "_connected_to_server");
		multiplayer->disconnect("connection_failed", this, "_connection_failed");
		multiplayer->disconnect("server_disconnected", this, "_server_disconnected");
	}

	multiplayer = p_multiplayer;
	// The root is handed over before the signals are connected. This is why the constructor
	// creates the root before it sets a multiplayer object.
	if (node_multiplayer_hooks.set_root_node) {
		node_multiplayer_hooks.set_root_node(multiplayer, root);
	}

	multiplayer->connect("network_peer_connected", this, "_network_peer_connected");
	multiplayer->connect("network_peer_disconnected", this, "_network_peer_disconnected");
	multiplayer->connect("connected_to_server", this, "_connected_to_server");
	multiplayer->connect("connection_failed", this, "_connection_failed");
	multiplayer->connect("server_disconnected", this, "_server_disconnected");
}

void SceneTree::set_network_peer(const Ref<Reference> &p_peer) {
	ERR_FAIL_COND(!multiplayer.is_valid());
	// The object is held as a plain Reference, so this and the methods below reach it by method
	// name. Without one they report an error and return false, 0 or an empty value.
	multiplayer->call("set_network_peer", p_peer);
}

Ref<Reference> SceneTree::get_network_peer() const {
	ERR_FAIL_COND_V(!multiplayer.is_valid(), Ref<Reference>());
	return multiplayer->call("get_network_peer");
}

bool SceneTree::is_network_server() const {
	ERR_FAIL_COND_V(!multiplayer.is_valid(), false);
	return multiplayer->call("is_network_server");
}

bool SceneTree::has_network_peer() const {
	// Reports no error without a multiplayer object, so this can be asked first to find out
	// whether the network is in use.
	return multiplayer.is_valid() && bool(multiplayer->call("has_network_peer"));
}

Variant SceneTree::get_network_connected_peers() const {
	ERR_FAIL_COND_V(!multiplayer.is_valid(), Variant());
	return multiplayer->call("get_network_connected_peers");
}

int SceneTree::get_network_unique_id() const {
	ERR_FAIL_COND_V(!multiplayer.is_valid(), 0);
	return multiplayer->call("get_network_unique_id");
}

int SceneTree::get_rpc_sender_id() const {
	ERR_FAIL_COND_V(!multiplayer.is_valid(), 0);
	return multiplayer->call("get_rpc_sender_id");
}

void SceneTree::set_refuse_new_network_connections(bool p_refuse) {
	ERR_FAIL_COND(!multiplayer.is_valid());
	multiplayer->call("set_refuse_new_network_connections", p_refuse);
}

bool SceneTree::is_refusing_new_network_connections() const {
	ERR_FAIL_COND_V(!multiplayer.is_valid(), false);
	return multiplayer->call("is_refusing_new_network_connections");
}

void SceneTree::_bind_methods() {
	ClassDB::bind_method(D_METHOD("get_root"), &SceneTree::get_root);
	ClassDB::bind_method(D_METHOD("has_group", "name"), &SceneTree::has_group);

	ClassDB::bind_method(D_METHOD("set_auto_accept_quit", "enabled"), &SceneTree::set_auto_accept_quit);
	ClassDB::bind_method(D_METHOD("set_quit_on_go_back", "enabled"), &SceneTree::set_quit_on_go_back);

	ClassDB::bind_method(D_METHOD("set_debug_collisions_hint", "enable"), &SceneTree::set_debug_collisions_hint);
	ClassDB::bind_method(D_METHOD("is_debugging_collisions_hint"), &SceneTree::is_debugging_collisions_hint);
	ClassDB::bind_method(D_METHOD("set_debug_navigation_hint", "enable"), &SceneTree::set_debug_navigation_hint);
	ClassDB::bind_method(D_METHOD("is_debugging_navigation_hint"), &SceneTree::is_debugging_navigation_hint);

	ClassDB::bind_method(D_METHOD("set_edited_scene_root", "scene"), &SceneTree::set_edited_scene_root);
	ClassDB::bind_method(D_METHOD("get_edited_scene_root"), &SceneTree::get_edited_scene_root);

	ClassDB::bind_method(D_METHOD("set_pause", "enable"), &SceneTree::set_pause);
	ClassDB::bind_method(D_METHOD("is_paused"), &SceneTree::is_paused);
	ClassDB::bind_method(D_METHOD("set_input_as_handled"), &SceneTree::set_input_as_handled);
	ClassDB::bind_method(D_METHOD("is_input_handled"), &SceneTree::is_input_handled);

	ClassDB::bind_method(D_METHOD("create_timer", "time_sec", "pause_mode_process"), &SceneTree::create_timer, DEFVAL(true));

	ClassDB::bind_method(D_METHOD("get_node_count"), &SceneTree::get_node_count);
	ClassDB::bind_method(D_METHOD("get_frame"), &SceneTree::get_frame);
	ClassDB::bind_method(D_METHOD("quit", "exit_code"), &SceneTree::_quit_bind, DEFVAL(-1));

	ClassDB::bind_method(D_METHOD("set_screen_stretch", "mode", "aspect", "minsize", "shrink"), &SceneTree::set_screen_stretch, DEFVAL(1));

	ClassDB::bind_method(D_METHOD("queue_delete", "obj"), &SceneTree::queue_delete);

	// Bound as a variable argument method, since scripts may add arguments for the nodes after the
	// three named here.
	MethodInfo mi;
	mi.name = "call_group_flags";
	mi.arguments.push_back(PropertyInfo(Variant::INT, "flags"));
	mi.arguments.push_back(PropertyInfo(Variant::STRING, "group"));
	mi.arguments.push_back(PropertyInfo(Variant::STRING, "method"));
	ClassDB::bind_vararg_method(METHOD_FLAGS_DEFAULT, "call_group_flags", &SceneTree::_call_group_flags, mi);

	ClassDB::bind_method(D_METHOD("notify_group_flags", "call_flags", "group", "notification"), &SceneTree::notify_group_flags);
	ClassDB::bind_method(D_METHOD("set_group_flags", "call_flags", "group", "property", "value"), &SceneTree::set_group_flags);

	MethodInfo mi2;
	mi2.name = "call_group";
	mi2.arguments.push_back(PropertyInfo(Variant::STRING, "group"));
	mi2.arguments.push_back(PropertyInfo(Variant::STRING, "method"));
	ClassDB::bind_vararg_method(METHOD_FLAGS_DEFAULT, "call_group", &SceneTree::_call_group, mi2);

	ClassDB::bind_method(D_METHOD("notify_group", "group", "notification"), &SceneTree::notify_group);
	ClassDB::bind_method(D_METHOD("set_group", "group", "property", "value"), &SceneTree::set_group);

	ClassDB::bind_method(D_METHOD("get_nodes_in_group", "group"), &SceneTree::_get_nodes_in_group);

	ClassDB::bind_method(D_METHOD("set_current_scene", "child_node"), &SceneTree::set_current_scene);
	ClassDB::bind_method(D_METHOD("get_current_scene"), &SceneTree::get_current_scene);

	ClassDB::bind_method(D_METHOD("change_scene", "path"), &SceneTree::change_scene);
	ClassDB::bind_method(D_METHOD("change_scene_to", "packed_scene"), &SceneTree::change_scene_to);

	ClassDB::bind_method(D_METHOD("reload_current_scene"), &SceneTree::reload_current_scene);

	// Has to be bound although it is internal: change_scene_to defers it by name, and a deferred
	// call finds methods through ClassDB.
	ClassDB::bind_method(D_METHOD("_change_scene"), &SceneTree::_change_scene);

	ClassDB::bind_method(D_METHOD("set_multiplayer", "multiplayer"), &SceneTree::set_multiplayer);
	ClassDB::bind_method(D_METHOD("get_multiplayer"), &SceneTree::get_multiplayer);
	ClassDB::bind_method(D_METHOD("set_multiplayer_poll_enabled", "enabled"), &SceneTree::set_multiplayer_poll_enabled);
	ClassDB::bind_method(D_METHOD("is_multiplayer_poll_enabled"), &SceneTree::is_multiplayer_poll_enabled);

	ClassDB::bind_method(D_METHOD("set_network_peer", "peer"), &SceneTree::set_network_peer);
	ClassDB::bind_method(D_METHOD("get_network_peer"), &SceneTree::get_network_peer);
	ClassDB::bind_method(D_METHOD("is_network_server"), &SceneTree::is_network_server);
	ClassDB::bind_method(D_METHOD("has_network_peer"), &SceneTree::has_network_peer);
	ClassDB::bind_method(D_METHOD("get_network_connected_peers"), &SceneTree::get_network_connected_peers);
	ClassDB::bind_method(D_METHOD("get_network_unique_id"), &SceneTree::get_network_unique_id);
	ClassDB::bind_method(D_METHOD("get_rpc_sender_id"), &SceneTree::get_rpc_sender_id);
	ClassDB::bind_method(D_METHOD("set_refuse_new_network_connections", "refuse"), &SceneTree::set_refuse_new_network_connections);
	ClassDB::bind_method(D_METHOD("is_refusing_new_network_connections"), &SceneTree::is_refusing_new_network_connections);

	// These are bound because set_multiplayer connects them to signals by their names; renaming
	// one means changing it there as well.
	ClassDB::bind_method(D_METHOD("_network_peer_connected", "id"), &SceneTree::_network_peer_connected);
	ClassDB::bind_method(D_METHOD("_network_peer_disconnected", "id"), &SceneTree::_network_peer_disconnected);
	ClassDB::bind_method(D_METHOD("_connected_to_server"), &SceneTree::_connected_to_server);
	ClassDB::bind_method(D_METHOD("_connection_failed"), &SceneTree::_connection_failed);
	ClassDB::bind_method(D_METHOD("_server_disconnected"), &SceneTree::_server_disconnected);

	ClassDB::bind_method(D_METHOD("input_event", "event"), &SceneTree::input_event);

	ClassDB::bind_method(D_METHOD("set_use_font_oversampling", "enable"), &SceneTree::set_use_font_oversampling);
	ClassDB::bind_method(D_METHOD("is_using_font_oversampling"), &SceneTree::is_using_font_oversampling);

	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "debug_collisions_hint"), "set_debug_collisions_hint", "is_debugging_collisions_hint");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "debug_navigation_hint"), "set_debug_navigation_hint", "is_debugging_navigation_hint");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "paused"), "set_pause", "is_paused");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "use_font_oversampling"), "set_use_font_oversampling", "is_using_font_oversampling");
	ADD_PROPERTY(PropertyInfo(Variant::OBJECT, "edited_scene_root", PROPERTY_HINT_RESOURCE_TYPE, "Node", 0), "set_edited_scene_root", "get_edited_scene_root");
	ADD_PROPERTY(PropertyInfo(Variant::OBJECT, "current_scene", PROPERTY_HINT_RESOURCE_TYPE, "Node", 0), "set_current_scene", "get_current_scene");
	// An empty setter makes the property read-only: the root is made and freed by the tree alone.
	ADD_PROPERTY(PropertyInfo(Variant::OBJECT, "root", PROPERTY_HINT_RESOURCE_TYPE, "Node", 0), "", "get_root");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "refuse_new_network_connections"), "set_refuse_new_network_connections", "is_refusing_new_network_connections");
	ADD_PROPERTY(PropertyInfo(Variant::OBJECT, "network_peer", PROPERTY_HINT_RESOURCE_TYPE, "NetworkedMultiplayerPeer", 0), "set_network_peer", "get_network_peer");
	ADD_PROPERTY(PropertyInfo(Variant::OBJECT, "multiplayer", PROPERTY_HINT_RESOURCE_TYPE, "MultiplayerAPI", 0), "set_multiplayer", "get_multiplayer");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "multiplayer_poll"), "set_multiplayer_poll_enabled", "is_multiplayer_poll_enabled");

	// Signals are emitted by name, so each name here has to match the one used at the emit.
	ADD_SIGNAL(MethodInfo("tree_changed"));
	ADD_SIGNAL(MethodInfo("node_added", PropertyInfo(Variant::OBJECT, "node", PROPERTY_HINT_RESOURCE_TYPE, "Node")));
	ADD_SIGNAL(MethodInfo("node_removed", PropertyInfo(Variant::OBJECT, "node", PROPERTY_HINT_RESOURCE_TYPE, "Node")));
	ADD_SIGNAL(MethodInfo("node_renamed", PropertyInfo(Variant::OBJECT, "node", PROPERTY_HINT_RESOURCE_TYPE, "Node")));
	ADD_SIGNAL(MethodInfo("screen_resized"));
	ADD_SIGNAL(MethodInfo("node_configuration_warning_changed", PropertyInfo(Variant::OBJECT, "node", PROPERTY_HINT_RESOURCE_TYPE, "Node")));

	ADD_SIGNAL(MethodInfo("idle_frame"));
	ADD_SIGNAL(MethodInfo("physics_frame"));

	ADD_SIGNAL(MethodInfo("files_dropped", PropertyInfo(Variant::POOL_STRING_ARRAY, "files"), PropertyInfo(Variant::INT, "screen")));
	ADD_SIGNAL(MethodInfo("global_menu_action", PropertyInfo(Variant::NIL, "id"), PropertyInfo(Variant::NIL, "meta")));
	ADD_SIGNAL(MethodInfo("network_peer_connected", PropertyInfo(Variant::INT, "id")));
	ADD_SIGNAL(MethodInfo("network_peer_disconnected", PropertyInfo(Variant::INT, "id")));
	ADD_SIGNAL(MethodInfo("connected_to_server"));
	ADD_SIGNAL(MethodInfo("connection_failed"));
	ADD_SIGNAL(MethodInfo("server_disconnected"));

	BIND_ENUM_CONSTANT(GROUP_CALL_DEFAULT);
	BIND_ENUM_CONSTANT(GROUP_CALL_REVERSE);
	BIND_ENUM_CONSTANT(GROUP_CALL_REALTIME);
	BIND_ENUM_CONSTANT(GROUP_CALL_UNIQUE);

	BIND_ENUM_CONSTANT(STRETCH_MODE_DISABLED);
	BIND_ENUM_CONSTANT(STRETCH_MODE_2D);
	BIND_ENUM_CONSTANT(STRETCH_MODE_VIEWPORT);

	BIND_ENUM_CONSTANT(STRETCH_ASPECT_IGNORE);
	BIND_ENUM_CONSTANT(STRETCH_ASPECT_KEEP);
	BIND_ENUM_CONSTANT(STRETCH_ASPECT_KEEP_WIDTH);
	BIND_ENUM_CONSTANT(STRETCH_ASPECT_KEEP_HEIGHT);
	BIND_ENUM_CONSTANT(STRETCH_ASPECT_EXPAND);
}

SceneTree::SceneTree() {
	// The first tree becomes the singleton; further ones work on their own without replacing it.
	if (singleton == nullptr) {
		singleton = this;
	}

	// The settings the tree defines; stored for the debug drawing and the root
	// viewport's rendering switches, which draw nothing here.
	int msaa = 0;
	bool hdr = true;
	bool picking = true;
	// GLOBAL_DEF stores the default if the project has no value and returns the value in force.
	// Without a settings store the three values above are used as they stand.
	if (ProjectSettings *ps = ProjectSettings::get_singleton()) {
		GLOBAL_DEF("debug/shapes/collision/shape_color", Color(0.0, 0.6, 0.7, 0.5));
		GLOBAL_DEF("debug/shapes/collision/contact_color", Color(1.0, 0.2, 0.1, 0.8));
		GLOBAL_DEF("debug/shapes/navigation/geometry_color", Color(0.1, 1.0, 0.7, 0.4));
		GLOBAL_DEF("debug/shapes/navigation/disabled_geometry_color", Color(1.0, 0.7, 0.1, 0.4));
		GLOBAL_DEF("debug/shapes/collision/max_contacts_displayed", 10000);
		ps->set_custom_property_info("debug/shapes/collision/max_contacts_displayed", PropertyInfo(Variant::INT, "debug/shapes/collision/max_contacts_displayed", PROPERTY_HINT_RANGE, "0,20000,1"));
		GLOBAL_DEF("rendering/quality/reflections/atlas_size", 2048);
		ps->set_custom_property_info("rendering/quality/reflections/atlas_size", PropertyInfo(Variant::INT, "rendering/quality/reflections/atlas_size", PROPERTY_HINT_RANGE, "0,8192,or_greater"));
		GLOBAL_DEF("rendering/quality/reflections/atlas_subdiv", 8);
		ps->set_custom_property_info("rendering/quality/reflections/atlas_subdiv", PropertyInfo(Variant::INT, "rendering/quality/reflections/atlas_subdiv", PROPERTY_HINT_RANGE, "0,32,or_greater"));
		msaa = GLOBAL_DEF("rendering/quality/filters/msaa", 0);
		ps->set_custom_property_info("rendering/quality/filters/msaa", PropertyInfo(Variant::INT, "rendering/quality/filters/msaa", PROPERTY_HINT_ENUM, "Disabled,2x,4x,8x,16x"));
		hdr = GLOBAL_DEF("rendering/quality/depth/hdr", true);
		// The suffix makes this an override for mobile platforms: there it replaces the value of
		// the setting it is named after.
		GLOBAL_DEF("rendering/quality/depth/hdr.mobile", false);
		GLOBAL_DEF("rendering/environment/default_environment", "");
		picking = GLOBAL_DEF("physics/common/enable_object_picking", true);
	}

	// Created outside the tree; init connects the two. The viewport settings below can therefore
	// be made before any node is notified of entering.
	root = memnew(Viewport);
	root->set_name("root");
	root->set_handle_input_locally(false);
	root->set_msaa(msaa);
	root->set_hdr(hdr);

	if (node_multiplayer_hooks.create_multiplayer) {
		Ref<Reference> mp = node_multiplayer_hooks.create_multiplayer();
		// The hook may decline by returning null, and the tree then runs without networking.
		if (mp.is_valid()) {
			set_multiplayer(mp);
		}
	}

	root->set_physics_object_picking(picking);
	_update_root_rect();
}

// Does the same teardown as finish for a tree that was never finished; after finish, root is null
// and this part is skipped.
SceneTree::~SceneTree() {
	if (root) {
		root->_set_tree(nullptr);
		root->_propagate_after_exit_tree();
		memdelete(root);
	}

	// A second tree must not clear the pointer to the first one when it goes.
	if (singleton == this) {
		singleton = nullptr;
	}
}
