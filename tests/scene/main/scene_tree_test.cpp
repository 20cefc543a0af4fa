// Node and SceneTree: notification order for tree shapes, naming, paths, groups,
// processing order under priorities and pause, deletion, timers, and the faults
// of freeing nodes while the tree is walking them.

#include "scene/main/scene_tree.h"

#include "core/class_db.h"
#include "core/message_queue.h"
#include "core/print_string.h"
#include "core/register_core_types.h"
#include "scene/main/viewport.h"
#include "scene/register_scene_types.h"

#include "../../core/captured_errors.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// One log shared by all probes and signal handlers, so the order between nodes can be compared.
// Tests empty it with take() after building their nodes, and an expected list then holds just what
// the step under test caused.
std::vector<std::string> events;

std::string u8(const String &p_text) {
	return std::string(p_text.utf8().get_data());
}

// Records its notifications and signals as "Name:WHAT"; each hook lets a test act
// from inside a callback.
class Probe : public Node {
	OVCLASS(Probe, Node);

public:
	// A hook runs after its own notification has been recorded, so whatever it causes stands later
	// in the log. An empty hook is skipped.
	std::function<void(Probe *)> on_enter, on_ready, on_exit, on_process, on_physics;
	// Off by default to keep per-frame entries out of the log. The on_process and on_physics hooks
	// run whether it is set or not.
	bool record_process = false;

protected:
	// Signals, group calls and property access find these methods by name, so they must be bound.
	// The value property is what set_group() writes and what duplicate() copies.
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("_sig", "what"), &Probe::_sig);
		ClassDB::bind_method(D_METHOD("hit", "a"), &Probe::hit);
		ClassDB::bind_method(D_METHOD("hit_count", "a", "b"), &Probe::hit_count);
		ClassDB::bind_method(D_METHOD("set_value", "v"), &Probe::set_value);
		ClassDB::bind_method(D_METHOD("get_value"), &Probe::get_value);
		ADD_PROPERTY(PropertyInfo(Variant::INT, "value"), "set_value", "get_value");
	}
	void _notification(int p_what) {
		const std::string n = u8(get_name());
		switch (p_what) {
			case NOTIFICATION_ENTER_TREE:
				events.push_back(n + ":ENTER");
				if (on_enter) {
					on_enter(this);
				}
				break;
			case NOTIFICATION_READY:
				events.push_back(n + ":READY");
				if (on_ready) {
					on_ready(this);
				}
				break;
			case NOTIFICATION_EXIT_TREE:
				events.push_back(n + ":EXIT");
				if (on_exit) {
					on_exit(this);
				}
				break;
			case NOTIFICATION_PARENTED:
				events.push_back(n + ":PARENTED");
				break;
			case NOTIFICATION_UNPARENTED:
				events.push_back(n + ":UNPARENTED");
				break;
			case NOTIFICATION_MOVED_IN_PARENT:
				events.push_back(n + ":MOVED");
				break;
			case NOTIFICATION_PAUSED:
				events.push_back(n + ":PAUSED");
				break;
			case NOTIFICATION_PROCESS:
				if (record_process) {
					events.push_back(n + ":PROCESS");
				}
				if (on_process) {
					on_process(this);
				}
				break;
			case NOTIFICATION_PHYSICS_PROCESS:
				if (record_process) {
					events.push_back(n + ":PHYSICS");
				}
				if (on_physics) {
					on_physics(this);
				}
				break;
		}
	}

public:
	int value = 0;
	void set_value(int p_v) { value = p_v; }
	int get_value() const { return value; }
	// A signal does not hand over its own name, so the name is bound as an argument when
	// connecting. These entries use the signal's lower-case name, which sets them apart from the
	// upper-case notifications.
	void _sig(const String &p_what) { events.push_back(u8(get_name()) + ":" + u8(p_what)); }
	// NIL is written as "null", so an argument that arrived as NIL can be told from an empty
	// string.
	void hit(const Variant &p_a) { events.push_back(u8(get_name()) + ":hit(" + (p_a.get_type() == Variant::NIL ? std::string("null") : u8(String(p_a))) + ")"); }
	// The arguments are not recorded: the entry shows that a call with two arguments got through.
	void hit_count(const Variant &p_a, const Variant &p_b) { events.push_back(u8(get_name()) + ":hit2"); }
	void listen() {
		connect("tree_entered", this, "_sig", varray("tree_entered"));
		connect("ready", this, "_sig", varray("ready"));
		connect("tree_exiting", this, "_sig", varray("tree_exiting"));
		connect("tree_exited", this, "_sig", varray("tree_exited"));
	}
};

// The name is set before the node gets a parent, so its events carry that name from PARENTED on. A
// probe made without a parent belongs to the test until it is added somewhere.
Probe *probe(const char *p_name, Node *p_parent = nullptr) {
	Probe *p = memnew(Probe);
	p->set_name(p_name);
	if (p_parent) {
		p_parent->add_child(p);
	}
	return p;
}

void ensure_types() {
	// A static initialiser runs once per process, however many tests call this. The comma operator
	// fixes the order: core types, then scene types, then Probe, which derives from a scene type.
	static bool done = (register_core_types(), register_scene_types(), ClassDB::register_class<Probe>(), true);
	(void)done;
}

class SceneTreeTest : public CapturedErrors {
protected:
	MessageQueue *queue = nullptr;
	SceneTree *tree = nullptr;

	void SetUp() override {
		// Error capture starts first and ends last, so errors raised while the tree is built or
		// torn down are caught too.
		CapturedErrors::SetUp();
		ensure_types();
		// The queue is made before the tree and deleted after it, so calls the tree defers while
		// starting or finishing still have a queue to go to.
		queue = new MessageQueue();
		tree = memnew(SceneTree);
		tree->init();
		events.clear();
	}
	void TearDown() override {
		tree->finish();
		memdelete(tree);
		delete queue;
		CapturedErrors::TearDown();
	}
	Node *root() { return tree->get_root(); }
	// Runs one physics step and then one idle step, without a main loop. Nodes whose deletion was
	// put off are gone when it returns.
	void frame(float p_delta = 1.0f / 60) {
		tree->iteration(p_delta);
		tree->idle(p_delta);
	}
	// Events from this point on.
	std::vector<std::string> take() {
		// Swapping empties the log while reading it, so two calls in a row never return the same
		// event.
		std::vector<std::string> out;
		out.swap(events);
		return out;
	}
};

/* Notification order */

TEST_F(SceneTreeTest, AddAndRemoveSubtreeNotificationOrder) {
	Probe *p = probe("P");
	Probe *c1 = probe("C1", p);
	Probe *c2 = probe("C2", p);
	p->listen();
	c1->listen();
	c2->listen();
	// Drops the PARENTED entries of C1 and C2, which were written while the subtree was built.
	take();

	root()->add_child(p);
	// ENTER goes from the parent down and READY from the children up, so P can rely on its
	// children when it becomes ready. In both passes the notification comes before the signal.
	EXPECT_EQ(take(), (std::vector<std::string>{
						  "P:PARENTED", "P:ENTER", "P:tree_entered",
						  "C1:ENTER", "C1:tree_entered", "C2:ENTER", "C2:tree_entered",
						  "C1:READY", "C1:ready", "C2:READY", "C2:ready", "P:READY", "P:ready" }));

	root()->remove_child(p);
	// Leaving runs backwards, last child first. Here tree_exiting comes before EXIT, while the
	// tree is still there to use; tree_exited waits until the whole subtree is out and P is
	// unparented, and then goes in forward order.
	EXPECT_EQ(take(), (std::vector<std::string>{
						  "C2:tree_exiting", "C2:EXIT", "C1:tree_exiting", "C1:EXIT", "P:tree_exiting", "P:EXIT",
						  "P:UNPARENTED", "C1:tree_exited", "C2:tree_exited", "P:tree_exited" }));
	EXPECT_FALSE(p->is_inside_tree());

	// READY is not repeated on re-entry, unless requested.
	root()->add_child(p);
	take();
	root()->remove_child(p);
	// The request covers C1 alone: it is not passed up, so P enters again without a second READY.
	c1->request_ready();
	root()->add_child(p);
	std::vector<std::string> again = take();
	EXPECT_EQ(std::count(again.begin(), again.end(), "C1:READY"), 1);
	EXPECT_EQ(std::count(again.begin(), again.end(), "P:READY"), 0);
	memdelete(p);
}

// Tree shapes and the ENTER/READY/EXIT order each produces (no signals).
struct ShapeCase {
	const char *name;
	// Each entry: node name, parent index (-1 for the subtree root).
	std::vector<std::pair<const char *, int>> nodes;
	// Leaves out PARENTED and UNPARENTED, which the test adds for the subtree root because they
	// are the same in each shape.
	std::vector<std::string> enter_ready;
	std::vector<std::string> exit;
};

TEST_F(SceneTreeTest, NotificationTableForTreeShapes) {
	const std::vector<ShapeCase> cases = {
		{ "single", { { "A", -1 } }, { "A:ENTER", "A:READY" }, { "A:EXIT" } },
		{ "chain", { { "A", -1 }, { "B", 0 }, { "C", 1 } }, { "A:ENTER", "B:ENTER", "C:ENTER", "C:READY", "B:READY", "A:READY" }, { "C:EXIT", "B:EXIT", "A:EXIT" } },
		{ "wide", { { "A", -1 }, { "B", 0 }, { "C", 0 }, { "D", 0 } }, { "A:ENTER", "B:ENTER", "C:ENTER", "D:ENTER", "B:READY", "C:READY", "D:READY", "A:READY" }, { "D:EXIT", "C:EXIT", "B:EXIT", "A:EXIT" } },
		{ "mixed", { { "A", -1 }, { "B", 0 }, { "B1", 1 }, { "C", 0 }, { "C1", 3 }, { "C2", 3 } }, { "A:ENTER", "B:ENTER", "B1:ENTER", "C:ENTER", "C1:ENTER", "C2:ENTER", "B1:READY", "B:READY", "C1:READY", "C2:READY", "C:READY", "A:READY" }, { "C2:EXIT", "C1:EXIT", "C:EXIT", "B1:EXIT", "B:EXIT", "A:EXIT" } },
	};
	for (const ShapeCase &c : cases) {
		SCOPED_TRACE(c.name);
		std::vector<Probe *> built;
		for (const auto &e : c.nodes) {
			// A parent must be listed before its children, since the index looks into what has
			// been built so far. In "mixed", C1 names index 3, which is C.
			built.push_back(probe(e.first, e.second >= 0 ? built[e.second] : nullptr));
		}
		std::vector<std::string> want = c.enter_ready;
		// The root is linked to its parent before it enters the tree, so PARENTED goes in front.
		// On the way out the order is reversed and UNPARENTED goes last.
		want.insert(want.begin(), std::string(c.nodes[0].first) + ":PARENTED");
		take();
		root()->add_child(built[0]);
		EXPECT_EQ(take(), want);
		root()->remove_child(built[0]);
		std::vector<std::string> exit = c.exit;
		exit.push_back(std::string(c.nodes[0].first) + ":UNPARENTED");
		EXPECT_EQ(take(), exit);
		memdelete(built[0]);
	}
}

TEST_F(SceneTreeTest, ChildAddedDuringEnterTreeEntersOnceAndReadiesWithSiblings) {
	Probe *p = probe("P");
	probe("C1", p);
	// P is already inside the tree when this runs, so Late enters at once, ahead of C1. The enter
	// pass of P then meets Late among the children and must not enter it again. READY follows
	// child order instead: C1, then Late.
	p->on_enter = [](Probe *self) { probe("Late", self); };
	take();
	root()->add_child(p);
	EXPECT_EQ(take(), (std::vector<std::string>{ "P:PARENTED", "P:ENTER", "Late:PARENTED", "Late:ENTER", "C1:ENTER", "C1:READY", "Late:READY", "P:READY" }));
	memdelete(p);
}

TEST_F(SceneTreeTest, BlockedParentRefusesStructuralChanges) {
	Probe *p = probe("P");
	Probe *c = probe("C", p);
	// P is walking its children at this moment. Taking one out would change the list under the
	// walk, so the call is refused with an error and C stays where it is.
	c->on_ready = [p](Probe *self) { p->remove_child(self); };
	root()->add_child(p);
	EXPECT_EQ(c->get_parent(), p);
	std::vector<std::string> errs = take_errors();
	ASSERT_FALSE(errs.empty());
	EXPECT_EQ(errs[0], "Condition ' data.blocked > 0 ' is true.");
	memdelete(p);
}

/* Faults: freeing while a pass holds the node */

TEST_F(SceneTreeTest, FreeingAChildDuringItsReadyIsDeferredToTheEndOfTheFrame) {
	Probe *p = probe("P");
	Probe *c = probe("C", p);
	probe("D", p);
	// Kept because the pointer may not be used once the node is freed, while looking up the id of
	// a dead object gives null.
	const ObjectID cid = c->get_instance_id();
	// The ready pass of P still holds this node, so memdelete() does not free it here. It reports
	// an error and leaves the deletion to the end of the frame.
	c->on_ready = [](Probe *self) { memdelete(self); };
	root()->add_child(p);
	// Still linked and alive: the ready pass of P went on over it.
	ASSERT_NE(ObjectDB::get_instance(cid), nullptr);
	EXPECT_EQ(c->get_parent(), p);
	std::vector<std::string> errs = take_errors();
	ASSERT_EQ(errs.size(), 1u);
	EXPECT_NE(errs[0].find("deleted at the end of the frame"), std::string::npos);
	frame();
	EXPECT_EQ(ObjectDB::get_instance(cid), nullptr);
	// Only D is left: C was unlinked from P when it was finally freed.
	EXPECT_EQ(p->get_child_count(), 1);
	memdelete(p);
}

TEST_F(SceneTreeTest, FreeingTheBusyParentFromAChildsExitIsDeferred) {
	Probe *p = probe("P");
	Probe *c = probe("C", p);
	root()->add_child(p);
	const ObjectID pid = p->get_instance_id();
	// Keeps the hook to a single request, should C leave the tree a second time.
	bool once = true;
	c->on_exit = [p, &once](Probe *) {
		if (once) {
			once = false;
			memdelete(p);
		}
	};
	root()->remove_child(p);
	ASSERT_NE(ObjectDB::get_instance(pid), nullptr);
	// P was put off as a whole, so its child is still attached until the frame ends.
	EXPECT_EQ(p->get_child_count(), 1);
	take_errors();
	frame();
	EXPECT_EQ(ObjectDB::get_instance(pid), nullptr);
}

TEST_F(SceneTreeTest, NodeFreeingItselfInEnterTreeOfAddChildIsDeferred) {
	Probe *c = probe("C");
	const ObjectID cid = c->get_instance_id();
	// Runs inside root's add_child(), which has not finished with the node yet. The deletion
	// therefore waits for the frame, after which root has no children.
	c->on_enter = [](Probe *self) { memdelete(self); };
	root()->add_child(c);
	ASSERT_NE(ObjectDB::get_instance(cid), nullptr);
	take_errors();
	frame();
	EXPECT_EQ(ObjectDB::get_instance(cid), nullptr);
	EXPECT_EQ(root()->get_child_count(), 0);
}

TEST_F(SceneTreeTest, NodeFreedByItsOwnProcessCallbackIsNotTouchedAgain) {
	Probe *a = probe("A", root());
	Probe *b = probe("B", root());
	a->set_process(true);
	b->set_process(true);
	b->record_process = true;
	// Unlike the cases above, this node goes at once: its EXIT is logged before B is processed. B
	// moves from index 1 to 0 in the middle of the walk and still gets its turn exactly once.
	a->on_process = [](Probe *self) { memdelete(self); };
	take();
	frame();
	EXPECT_EQ(root()->get_child_count(), 1);
	EXPECT_EQ(take(), (std::vector<std::string>{ "A:EXIT", "A:UNPARENTED", "B:MOVED", "B:PROCESS" }));
}

TEST_F(SceneTreeTest, AddChildRefusesAnAncestor) {
	Node *top = memnew(Node);
	Node *mid = memnew(Node);
	Node *leaf = memnew(Node);
	top->add_child(mid);
	mid->add_child(leaf);
	// Would close a ring of top, mid, leaf and top again, which no walk through the tree could
	// finish. Both nodes are left unchanged.
	leaf->add_child(top);
	EXPECT_EQ(top->get_parent(), nullptr);
	EXPECT_EQ(leaf->get_child_count(), 0);
	std::vector<std::string> errs = take_errors();
	ASSERT_EQ(errs.size(), 1u);
	// Searching backwards from position 0 is a starts-with test, so the explanation behind the
	// condition is free to vary.
	EXPECT_EQ(errs[0].rfind("Condition ' p_child->is_a_parent_of(this) ' is true.", 0), 0u);
	// The tree's root cannot go below one of its own nodes either.
	Node *inside = probe("Inside", root());
	// The root has no parent, so the refusal for nodes that already have one does not cover this
	// case.
	inside->add_child(root());
	EXPECT_EQ(root()->get_parent(), nullptr);
	EXPECT_EQ(take_errors().size(), 1u);
	memdelete(top);
}

TEST_F(SceneTreeTest, AddChildRefusals) {
	Node *n = memnew(Node);
	Node *other = memnew(Node);
	n->add_child(nullptr);
	n->add_child(n);
	// This call succeeds and gives other the parent that makes the next call fail, which is why
	// four calls leave three errors.
	n->add_child(other);
	root()->add_child(other);
	EXPECT_EQ(take_errors(), (std::vector<std::string>{ "Parameter ' p_child ' is null.", "Condition ' p_child == this ' is true.", "Condition ' p_child->data.parent ' is true." }));
	memdelete(n);
}

/* Names */

TEST_F(SceneTreeTest, FastAndHumanReadableNames) {
	Node *p = memnew(Node);
	Node *a1 = memnew(Node);
	Node *a2 = memnew(Node);
	a1->set_name("A");
	a2->set_name("A");
	p->add_child(a1);
	p->add_child(a2);
	EXPECT_EQ(u8(a1->get_name()), "A");
	const std::string fast = u8(a2->get_name());
	// By default a clash is settled with a generated name. Just its beginning is checked, because
	// the rest is not fixed.
	EXPECT_EQ(fast.rfind("@A@", 0), 0u) << fast;

	// Slash and colon have a meaning in node paths, so they are taken out of a name: "a/b:c"
	// becomes "abc".
	a2->set_name("a/b:c");
	EXPECT_EQ(u8(a2->get_name()), "abc");
	// Nothing is left of this name after cleaning, so the call is refused and "abc" stays.
	a2->set_name("@");
	EXPECT_EQ(u8(a2->get_name()), "abc");
	EXPECT_EQ(take_errors(), (std::vector<std::string>{ "Condition ' name == \"\" ' is true." }));

	// Human readable: Node, Node2, Node3; Item9 -> Item10.
	Node *h = memnew(Node);
	for (int i = 0; i < 3; i++) {
		// The second argument asks for readable names. A node without a name takes its class name,
		// and the first clash is numbered 2.
		h->add_child(memnew(Node), true);
	}
	EXPECT_EQ(u8(h->get_child(0)->get_name()), "Node");
	EXPECT_EQ(u8(h->get_child(1)->get_name()), "Node2");
	EXPECT_EQ(u8(h->get_child(2)->get_name()), "Node3");
	Node *i9a = memnew(Node);
	Node *i9b = memnew(Node);
	// A number at the end is counted up instead of getting another digit behind it, and it may
	// grow longer: 9 becomes 10.
	i9a->set_name("Item9");
	i9b->set_name("Item9");
	h->add_child(i9a, true);
	h->add_child(i9b, true);
	EXPECT_EQ(u8(i9b->get_name()), "Item10");

	// A static setting shared by all nodes, put back to 0 below so that later tests see the
	// default. With 1, the number after a space is counted up.
	Node::name_num_separator = 1;
	Node *s1 = memnew(Node);
	Node *s2 = memnew(Node);
	s1->set_name("Player 9");
	s2->set_name("Player 9");
	h->add_child(s1, true);
	h->add_child(s2, true);
	EXPECT_EQ(u8(s2->get_name()), "Player 10");
	Node::name_num_separator = 0;

	memdelete(p);
	memdelete(h);
}

/* Paths and order */

TEST_F(SceneTreeTest, PathsResolveRelativeAndAbsolute) {
	// A holds B and D, and B holds C; the paths below are read against this shape.
	Node *a = probe("A", root());
	Node *b = probe("B", a);
	Node *c = probe("C", b);
	Node *d = probe("D", a);
	EXPECT_EQ(root()->get_node(NodePath("/root")), root());
	EXPECT_EQ(d->get_node(NodePath("/root/A/B/C")), c);
	// From C, the first step up leads to B and the second to A, from where D is a child.
	EXPECT_EQ(c->get_node(NodePath("../../D")), d);
	// The part after the colon names a property and plays no role in finding the node.
	EXPECT_EQ(a->get_node(NodePath("./B/C:position")), c);
	EXPECT_EQ(root()->get_node_or_null(NodePath("..")), nullptr);
	EXPECT_EQ(u8(String(c->get_path())), "/root/A/B/C");
	EXPECT_EQ(u8(String(c->get_path_to(d))), "../../D");
	EXPECT_EQ(u8(String(c->get_path_to(c))), ".");
	// Greater means later in tree order. D comes after C because its branch follows B under A, and
	// a child comes after its own parent.
	EXPECT_TRUE(d->is_greater_than(c));
	EXPECT_TRUE(c->is_greater_than(b));
	EXPECT_FALSE(b->is_greater_than(c));
	EXPECT_EQ(a->find_node("?"), nullptr); // unowned children are skipped with owned=true
	EXPECT_EQ(a->find_node("C", true, false), c);
	EXPECT_EQ(c->find_parent("A"), a);
	take_errors();

	Node *orphan = memnew(Node);
	// An absolute path starts at the tree's root, which a node outside the tree cannot reach.
	EXPECT_EQ(orphan->get_node_or_null(NodePath("/root")), nullptr);
	EXPECT_EQ(take_errors(), (std::vector<std::string>{ "Condition ' !data.inside_tree && p_path.is_absolute() ' is true. returned: __null" }));
	// The two nodes have no ancestor in common, so there is no path between them and the result is
	// empty.
	EXPECT_TRUE(u8(String(orphan->get_path_to(c))).empty());
	take_errors();
	memdelete(orphan);
}

TEST_F(SceneTreeTest, MoveChildAndOwners) {
	Probe *p = probe("P", root());
	Probe *a = probe("A", p);
	Probe *b = probe("B", p);
	Probe *c = probe("C", p);
	take();
	// Position 3 equals the child count and means the end, so A lands at index 2. B and C shift to
	// 0 and 1 and are told before A.
	p->move_child(a, 3);
	EXPECT_EQ(a->get_index(), 2);
	EXPECT_EQ(take(), (std::vector<std::string>{ "B:MOVED", "C:MOVED", "A:MOVED" }));
	// A is already there, so nobody is notified.
	p->move_child(a, 2);
	EXPECT_TRUE(take().empty());

	b->set_owner(p);
	c->set_owner(b); // not an ancestor
	EXPECT_EQ(c->get_owner(), nullptr);
	EXPECT_EQ(take_errors(), (std::vector<std::string>{ "Condition ' !owner_valid ' is true." }));
	// Found without switching off the owned filter, because B has an owner now.
	EXPECT_EQ(p->find_node("B"), b);
	// Moving b out of p drops the ownership.
	p->remove_child(b);
	EXPECT_EQ(b->get_owner(), nullptr);
	memdelete(b);
}

/* Processing */

TEST_F(SceneTreeTest, ProcessingFollowsPriorityThenTreeOrder) {
	Probe *a = probe("A", root());
	Probe *b = probe("B", root());
	Probe *c = probe("C", b);
	Probe *d = probe("D", root());
	for (Probe *p : { a, b, c, d }) {
		p->set_process(true);
		p->set_physics_process(true);
		p->record_process = true;
	}
	// Lower numbers go first: D with -1 runs ahead of B and C, which keep the default and follow
	// tree order, and A with 2 comes last although it is the first child.
	d->set_process_priority(-1);
	a->set_process_priority(2);
	take();
	frame();
	EXPECT_EQ(take(), (std::vector<std::string>{ "D:PHYSICS", "B:PHYSICS", "C:PHYSICS", "A:PHYSICS", "D:PROCESS", "B:PROCESS", "C:PROCESS", "A:PROCESS" }));
}

TEST_F(SceneTreeTest, PauseModes) {
	Probe *stop = probe("Stop", root());
	Probe *proc = probe("Proc", root());
	Probe *child = probe("Child", proc);
	Probe *plain = probe("Plain", root());
	// Child and Plain keep the inherit mode. Child follows Proc above it and keeps running in a
	// paused tree; Plain finds no such parent and stops.
	stop->set_pause_mode(Node::PAUSE_MODE_STOP);
	proc->set_pause_mode(Node::PAUSE_MODE_PROCESS);
	for (Probe *p : { stop, proc, child, plain }) {
		p->set_process(true);
		p->record_process = true;
	}
	take();
	tree->set_pause(true);
	std::vector<std::string> paused = take();
	// Counts one entry instead of comparing the list, since other nodes may be told about the
	// pause as well.
	EXPECT_EQ(std::count(paused.begin(), paused.end(), "Plain:PAUSED"), 1);
	tree->set_pause(true); // again: nothing
	EXPECT_TRUE(take().empty());

	EXPECT_FALSE(plain->can_process());
	EXPECT_TRUE(child->can_process());
	tree->idle(0.1f);
	EXPECT_EQ(take(), (std::vector<std::string>{ "Proc:PROCESS", "Child:PROCESS" }));

	// Switching the owner's mode is pushed down to inheriting children.
	proc->set_pause_mode(Node::PAUSE_MODE_INHERIT);
	EXPECT_FALSE(child->can_process());
	tree->set_pause(false);
	take();
	tree->idle(0.1f);
	// Without a pause the modes make no difference, so all four run, Stop included.
	EXPECT_EQ(take().size(), 4u);
}

/* Groups */

TEST_F(SceneTreeTest, GroupCallSkipsMembersRemovedDuringTheWalk) {
	Probe *a = probe("A", root());
	Probe *b = probe("B", root());
	Probe *c = probe("C", root());
	for (Probe *p : { a, b, c }) {
		p->add_to_group("units");
	}
	// A's handler removes C and adds a new member: C is skipped, the new one is not
	// part of this walk.
	Probe *late = probe("Late");
	// Late joins the group while it is outside the tree, so the call below does not reach it.
	late->add_to_group("units");
	take();
	// The realtime flag makes the calls right here, so no flush is needed before looking at the
	// log.
	tree->call_group_flags(SceneTree::GROUP_CALL_REALTIME, "units", "hit", "1");
	EXPECT_EQ(take(), (std::vector<std::string>{ "A:hit(1)", "B:hit(1)", "C:hit(1)" }));

	// Runs in the middle of the process walk, with B and C still to come. C has left by its turn
	// and must not be called; Late has processing switched on but waits for a later walk.
	a->on_process = [c, late](Probe *self) {
		self->get_parent()->remove_child(c);
		self->get_parent()->add_child(late);
	};
	a->set_process(true);
	b->set_process(true);
	c->set_process(true);
	late->set_process(true);
	for (Probe *p : { a, b, c, late }) {
		p->record_process = true;
	}
	tree->idle(0.1f);
	EXPECT_EQ(take(), (std::vector<std::string>{ "A:PROCESS", "C:EXIT", "C:UNPARENTED", "Late:PARENTED", "Late:ENTER", "Late:READY", "B:PROCESS" }));
	// C is outside the tree now and the test has to delete it, while Late is left below root.
	memdelete(c);
}

TEST_F(SceneTreeTest, ScriptFormOfCallGroupPassesNilArguments) {
	Probe *a = probe("A", root());
	a->add_to_group("units");
	Variant group = "units", method = "hit", nil;
	// The script form passes pointers and a count, so an explicit NIL is a real third argument and
	// not the end of the list.
	const Variant *args[3] = { &group, &method, &nil };
	Variant::CallError ce;
	take();
	tree->call("call_group", args, 3, ce);
	EXPECT_EQ(ce.error, Variant::CallError::CALL_OK);
	// Without flags the call waits in the message queue, and the log stays empty until this flush.
	queue->flush();
	EXPECT_EQ(take(), (std::vector<std::string>{ "A:hit(null)" }));

	// The C++ form stops at the first NIL: "hit" then gets its argument from NIL
	// padding, while a two-argument method given (NIL, 1) through the script form
	// receives both.
	Variant flags = SceneTree::GROUP_CALL_REALTIME, m2 = "hit_count", one = 1;
	const Variant *args2[5] = { &flags, &group, &m2, &nil, &one };
	tree->call("call_group_flags", args2, 5, ce);
	EXPECT_EQ(take(), (std::vector<std::string>{ "A:hit2" }));

	// Bad fixed arguments are reported.
	const Variant *bad[2] = { &one, &method };
	tree->call("call_group", bad, 2, ce);
	EXPECT_EQ(take_errors(), (std::vector<std::string>{ "Condition ' p_args[0]->get_type() != Variant::STRING ' is true. returned: Variant()" }));
}

TEST_F(SceneTreeTest, UniqueGroupCallsCoalesceAndSetNotifyGroup) {
	Probe *a = probe("A", root());
	Probe *b = probe("B", root());
	a->add_to_group("g");
	b->add_to_group("g");
	take();
	tree->call_group_flags(SceneTree::GROUP_CALL_UNIQUE, "g", "hit", "first");
	// The same group and method is already waiting, so this call is dropped together with its
	// argument: "first" is what arrives.
	tree->call_group_flags(SceneTree::GROUP_CALL_UNIQUE, "g", "hit", "second");
	// Realtime overtakes the waiting unique call, and reverse visits B before A.
	tree->call_group_flags(SceneTree::GROUP_CALL_REVERSE | SceneTree::GROUP_CALL_REALTIME, "g", "hit", "rev");
	EXPECT_EQ(take(), (std::vector<std::string>{ "B:hit(rev)", "A:hit(rev)" }));
	// The physics step sends the unique calls that were held back.
	tree->iteration(0.1f);
	EXPECT_EQ(take(), (std::vector<std::string>{ "A:hit(first)", "B:hit(first)" }));

	tree->set_group("g", "value", 7);
	EXPECT_EQ(a->value, 0); // queued
	queue->flush();
	EXPECT_EQ(a->value, 7);
	EXPECT_EQ(b->value, 7);
	tree->notify_group_flags(SceneTree::GROUP_CALL_REALTIME, "g", Node::NOTIFICATION_PAUSED);
	EXPECT_EQ(take(), (std::vector<std::string>{ "A:PAUSED", "B:PAUSED" }));

	EXPECT_TRUE(tree->has_group("g"));
	a->remove_from_group("g");
	b->remove_from_group("g");
	// A group goes away with its last member.
	EXPECT_FALSE(tree->has_group("g"));
	a->remove_from_group("g");
	EXPECT_EQ(take_errors(), (std::vector<std::string>{ "Condition ' !data.grouped.has(p_identifier) ' is true." }));
}

/* Deletion queue and timers */

TEST_F(SceneTreeTest, DeletionQueue) {
	Node *a = probe("A", root());
	const ObjectID aid = a->get_instance_id();
	a->queue_delete();
	a->queue_delete();
	EXPECT_TRUE(a->is_queued_for_deletion());
	Node *orphan = memnew(Node);
	const ObjectID oid = orphan->get_instance_id();
	// A node outside the tree can be queued too. Queuing a node twice, as above, is harmless and
	// reports no error.
	orphan->queue_delete();
	frame();
	EXPECT_EQ(ObjectDB::get_instance(aid), nullptr);
	EXPECT_EQ(ObjectDB::get_instance(oid), nullptr);
	EXPECT_TRUE(take_errors().empty());

	// A Reference is never deleted by the queue: its counted holders keep it.
	Ref<SceneTreeTimer> held;
	held.instance();
	tree->queue_delete(held.ptr());
	EXPECT_FALSE(held->is_queued_for_deletion());
	frame();
	// The variable held is the single holder, so a count of 1 shows that the queue neither kept
	// nor dropped a reference.
	EXPECT_EQ(held->reference_get_count(), 1);
	std::vector<std::string> errs = take_errors();
	ASSERT_EQ(errs.size(), 1u);
	EXPECT_EQ(errs[0].rfind("Condition ' p_object->is_reference() ' is true.", 0), 0u);
}

TEST_F(SceneTreeTest, TimersCountDownAndRespectPause) {
	// Leaves out the second argument, and the timer fires while the tree is paused.
	Ref<SceneTreeTimer> zero = tree->create_timer(0);
	Ref<SceneTreeTimer> paused_stop = tree->create_timer(0.05f, false);
	Ref<SceneTreeTimer> paused_run = tree->create_timer(0.05f, true);
	Probe *sink = probe("Sink", root());
	zero->connect("timeout", sink, "_sig", varray("zero"));
	paused_stop->connect("timeout", sink, "_sig", varray("stop"));
	paused_run->connect("timeout", sink, "_sig", varray("run"));
	take();
	tree->set_pause(true);
	take();
	// Of its 0.05 seconds the running timer has 0.02 left after this step, and the next step of
	// 0.03 uses them up. The other one counts nothing during the pause.
	tree->idle(0.03f);
	EXPECT_EQ(take(), (std::vector<std::string>{ "Sink:zero" }));
	tree->idle(0.03f);
	EXPECT_EQ(take(), (std::vector<std::string>{ "Sink:run" }));
	EXPECT_EQ(tree->get_timer_count(), 1);
	tree->set_pause(false);
	take();
	// The stopped timer starts from its full 0.05 here: 0.02 remain after this step, and it fires
	// in the next.
	tree->idle(0.03f);
	EXPECT_TRUE(take().empty());
	tree->idle(0.03f);
	EXPECT_EQ(take(), (std::vector<std::string>{ "Sink:stop" }));
	EXPECT_EQ(tree->get_timer_count(), 0);
}

/* Duplication, replacing, scenes, quit */

TEST_F(SceneTreeTest, DuplicateCopiesPropertiesChildrenAndGroupsByFlags) {
	Probe *p = probe("P");
	Probe *c = probe("C", p);
	p->value = 5;
	c->value = 9;
	p->add_to_group("g", true);
	// Without flags, the properties and children are copied but the group is not.
	Node *copy = p->duplicate(0);
	ASSERT_NE(copy, nullptr);
	EXPECT_EQ(Object::cast_to<Probe>(copy)->value, 5);
	ASSERT_EQ(copy->get_child_count(), 1);
	EXPECT_EQ(Object::cast_to<Probe>(copy->get_child(0))->value, 9);
	EXPECT_EQ(u8(copy->get_child(0)->get_name()), "C");
	EXPECT_FALSE(copy->is_in_group("g"));
	Node *copy2 = p->duplicate(Node::DUPLICATE_GROUPS);
	EXPECT_TRUE(copy2->is_in_group("g"));
	memdelete(copy);
	memdelete(copy2);
	memdelete(p);
}

TEST_F(SceneTreeTest, ReplaceByTakesThePlaceAndChildren) {
	Probe *p = probe("P", root());
	Probe *a = probe("A", p);
	probe("B", p);
	probe("AC", a);
	a->add_to_group("g");
	Probe *r = probe("R");
	// R takes A's place at index 0, ahead of B, together with the child AC. With true it also
	// joins A's group. A ends up without a parent, so the test deletes it.
	a->replace_by(r, true);
	EXPECT_EQ(r->get_parent(), p);
	EXPECT_EQ(r->get_index(), 0);
	EXPECT_EQ(r->get_child_count(), 1);
	EXPECT_TRUE(r->is_in_group("g"));
	EXPECT_EQ(a->get_parent(), nullptr);
	memdelete(a);
}

TEST_F(SceneTreeTest, SceneChangeWithoutLoaderAndQuit) {
	EXPECT_EQ(tree->change_scene("res://missing.tscn"), ERR_CANT_OPEN);
	// There is no current scene yet, so there is nothing to reload.
	EXPECT_EQ(tree->reload_current_scene(), ERR_UNCONFIGURED);
	take_errors();
	Node *scene = probe("Scene", root());
	tree->set_current_scene(scene);
	EXPECT_EQ(tree->get_current_scene(), scene);
	// A null scene clears the current one when the deferred call runs.
	EXPECT_EQ(tree->change_scene_to(Ref<Reference>()), OK);
	EXPECT_EQ(tree->get_current_scene(), scene);
	queue->flush();
	EXPECT_EQ(tree->get_current_scene(), nullptr);
	// The old scene has left the root as well, not just the current-scene pointer.
	EXPECT_EQ(root()->get_child_count(), 0);

	EXPECT_FALSE(tree->iteration(0.1f));
	tree->quit(4);
	// True tells the caller to stop the main loop. quit() just notes the wish and the exit code;
	// the step that follows passes it on.
	EXPECT_TRUE(tree->idle(0.1f));
	EXPECT_EQ(tree->get_exit_code(), 4);
}

TEST_F(SceneTreeTest, NodeCountsAndNetworkTables) {
	// Nodes may be left over from elsewhere, so the counts are compared with this starting value
	// and not with zero.
	const int orphans = Node::orphan_node_count;
	Node *n = memnew(Node);
	EXPECT_EQ(Node::orphan_node_count, orphans + 1);
	root()->add_child(n);
	EXPECT_EQ(Node::orphan_node_count, orphans);
	// The root counts as a node too: root and n make 2.
	EXPECT_EQ(tree->get_node_count(), 2);

	n->rpc_config("fire", 1);
	n->rpc_config("walk", 2);
	// Mode 0 takes the earlier setting back, so the method reads like one that was never
	// configured.
	n->rpc_config("walk", 0);
	EXPECT_EQ(n->get_node_rpc_mode("fire"), 1);
	EXPECT_EQ(n->get_node_rpc_mode("walk"), 0);
	n->rset_config("hp", 3);
	EXPECT_EQ(n->get_node_rset_mode("hp"), 3);

	Node *c = memnew(Node);
	n->add_child(c);
	n->set_network_master(5);
	EXPECT_EQ(c->get_network_master(), 5);
	// By default the master is handed down to the children, as with 5 above. With false it stays
	// at n, and c keeps 5.
	n->set_network_master(7, false);
	EXPECT_EQ(c->get_network_master(), 5);
	EXPECT_FALSE(n->is_network_master());
	memdelete(n);
	EXPECT_EQ(Node::orphan_node_count, orphans);
}

/* Printing, propagation, input, structure helpers */

std::vector<std::string> printed;

// Ignores the userdata and writes to the global list, which is why the handler sets only its
// function.
void capture_print(void *, const String &p_text, bool) {
	printed.push_back(u8(p_text));
}

TEST_F(SceneTreeTest, PrintTreeAndPrettyPrint) {
	Node *a = probe("A", root());
	Node *b = probe("B", a);
	probe("C", b);
	probe("D", a);
	PrintHandlerList handler;
	handler.printfunc = capture_print;
	add_print_handler(&handler);
	printed.clear();
	a->print_tree();
	a->print_tree_pretty();
	remove_print_handler(&handler);
	// The plain form prints paths relative to A, so A itself is a dot. In the pretty form a last
	// child gets a corner and an earlier one a tee; the bar before C is there because D still
	// follows B.
	EXPECT_EQ(printed, (std::vector<std::string>{ ".", "B", "B/C", "D",
						   " \u2516\u2574A", "    \u2520\u2574B", "    \u2503  \u2516\u2574C", "    \u2516\u2574D" }));
}

TEST_F(SceneTreeTest, PropagateCallOrderAndNotification) {
	Probe *a = probe("A", root());
	probe("B", a);
	take();
	Array x, y;
	x.push_back("x");
	y.push_back("y");
	// With true the parent is called before its children; by default, as in the next call, the
	// children come first.
	a->propagate_call("hit", x, true);
	EXPECT_EQ(take(), (std::vector<std::string>{ "A:hit(x)", "B:hit(x)" }));
	a->propagate_call("hit", y);
	EXPECT_EQ(take(), (std::vector<std::string>{ "B:hit(y)", "A:hit(y)" }));
	a->propagate_notification(Node::NOTIFICATION_PAUSED);
	EXPECT_EQ(take(), (std::vector<std::string>{ "A:PAUSED", "B:PAUSED" }));
}

// Input reaches the viewport's input group deepest and last first, and stops once
// a node marks it handled.
class InputProbe : public Node {
	OVCLASS(InputProbe, Node);

protected:
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("_input", "event"), &InputProbe::_input);
	}

public:
	bool consume = false;
	void _input(const Variant &p_event) {
		events.push_back(u8(get_name()) + ":input(" + u8(String(p_event)) + ")");
		if (consume) {
			// Ends the delivery for nodes that have not been reached yet, not just for this one.
			get_tree()->set_input_as_handled();
		}
	}
};

TEST_F(SceneTreeTest, InputGroupsDeliverLastFirstUntilHandled) {
	InputProbe *a = memnew(InputProbe);
	InputProbe *b = memnew(InputProbe);
	InputProbe *c = memnew(InputProbe);
	a->set_name("A");
	b->set_name("B");
	c->set_name("C");
	root()->add_child(a);
	root()->add_child(b);
	// Gives the tree order A, C, B, so input arrives as B, C, A. B lets it pass and C consumes it,
	// so A sees nothing.
	a->add_child(c);
	for (InputProbe *p : { a, b, c }) {
		p->set_process_input(true);
	}
	b->consume = false;
	c->consume = true;
	take();
	// Goes through the viewports' own group, so the root viewport is what passes the event to its
	// input group.
	tree->call_group_flags(SceneTree::GROUP_CALL_REALTIME, "_viewports", "_vp_input", "key");
	EXPECT_EQ(take(), (std::vector<std::string>{ "B:input(key)", "C:input(key)" }));
	EXPECT_TRUE(tree->is_input_handled());

	// Leaving the tree leaves the input group; the switch stays on.
	root()->remove_child(b);
	EXPECT_TRUE(b->is_processing_input());
	// The group's name contains the viewport's instance id, which keeps the input of several
	// viewports apart.
	EXPECT_FALSE(b->is_in_group("_vp_input" + itos(tree->get_root()->get_instance_id())));
	memdelete(b);
}

TEST_F(SceneTreeTest, RemoveAndSkipAndAddBelow) {
	Node *p = probe("P", root());
	Node *mid = probe("Mid", p);
	Node *owned = probe("Owned", mid);
	Node *loose = probe("Loose", mid);
	owned->set_owner(p);
	mid->set_owner(p);
	// Owned belongs to P and not to Mid, so it moves up to P and keeps its owner while Mid leaves.
	mid->remove_and_skip();
	EXPECT_EQ(owned->get_parent(), p);
	EXPECT_EQ(owned->get_owner(), p);
	EXPECT_EQ(loose->get_parent(), mid); // unowned children stay below the removed node
	EXPECT_EQ(mid->get_parent(), nullptr);
	memdelete(mid);

	Node *x = probe("X");
	p->add_child_below_node(owned, x);
	EXPECT_EQ(x->get_index(), owned->get_index() + 1);
	Node *stranger = memnew(Node);
	Node *y = probe("Y");
	// The stranger is no child of P, so there is no place to insert below. The error is reported,
	// but Y is still added, at the end.
	p->add_child_below_node(stranger, y);
	EXPECT_EQ(y->get_index(), p->get_child_count() - 1);
	std::vector<std::string> errs = take_errors();
	ASSERT_EQ(errs.size(), 1u);
	EXPECT_NE(errs[0].find("does not share a parent."), std::string::npos);
	memdelete(stranger);
}

TEST_F(SceneTreeTest, DuplicateCopiesPersistentConnectionsInsideTheCopy) {
	Probe *p = probe("P");
	Probe *emitter = probe("E", p);
	Probe *target = probe("T", p);
	emitter->set_owner(p);
	target->set_owner(p);
	// Only this connection carries the persist flag. In the copy it must lead to the copy's own T
	// and not back to the original.
	emitter->connect("renamed", target, "_sig", varray("renamed"), Object::CONNECT_PERSIST);
	emitter->connect("ready", target, "_sig", varray("ready"));
	Node *copy = p->duplicate();
	Node *ce = copy->get_node(NodePath("E"));
	Node *ct = copy->get_node(NodePath("T"));
	EXPECT_TRUE(ce->is_connected("renamed", ct, "_sig"));
	EXPECT_FALSE(ce->is_connected("ready", ct, "_sig"));
	memdelete(copy);
	memdelete(p);
}

TEST_F(SceneTreeTest, QuitRequestAndFrameSignals) {
	Probe *sink = probe("Sink", root());
	tree->connect("physics_frame", sink, "_sig", varray("physics_frame"));
	tree->connect("idle_frame", sink, "_sig", varray("idle_frame"));
	take();
	frame();
	EXPECT_EQ(take(), (std::vector<std::string>{ "Sink:physics_frame", "Sink:idle_frame" }));
	EXPECT_EQ(tree->get_frame(), 1);

	// With automatic acceptance off, a request from the window has no effect by itself. Once
	// accepted, it leaves the exit code at 0.
	tree->set_auto_accept_quit(false);
	tree->notification(MainLoop::NOTIFICATION_WM_QUIT_REQUEST);
	EXPECT_FALSE(tree->is_quit_requested());
	tree->set_auto_accept_quit(true);
	tree->notification(MainLoop::NOTIFICATION_WM_QUIT_REQUEST);
	EXPECT_TRUE(tree->is_quit_requested());
	EXPECT_EQ(tree->get_exit_code(), 0);
}

TEST_F(SceneTreeTest, ScreenStretchSizesTheRoot) {
	Viewport *vp = tree->get_root();
	EXPECT_EQ(vp->get_size(), Size2(1024, 600));
	// Keep aspect with a 4:3 design in a 1024x600 window: black bars left and right.
	tree->set_screen_stretch(SceneTree::STRETCH_MODE_2D, SceneTree::STRETCH_ASPECT_KEEP, Vector2(640, 480));
	// The height sets the scale: 600 / 480 = 1.25, so the width is 640 * 1.25 = 800 and each bar
	// is (1024 - 800) / 2 = 112 wide.
	EXPECT_EQ(vp->get_screen_rect(), Rect2(112, 0, 800, 600));
	EXPECT_EQ(vp->get_size(), Size2(800, 600));
	// In 2D mode the viewport has the full 800x600 pixels, while the override lets the content go
	// on working in 640x480.
	EXPECT_TRUE(vp->is_size_override_enabled());
	EXPECT_EQ(vp->get_size_override(), Size2(640, 480));
	// Expand widens the view instead.
	tree->set_screen_stretch(SceneTree::STRETCH_MODE_VIEWPORT, SceneTree::STRETCH_ASPECT_EXPAND, Vector2(640, 480), 2);
	EXPECT_EQ(vp->get_screen_rect(), Rect2(0, 0, 1024, 600));
	// The window is wider than 4:3, so the height stays 480 and the width grows to 480 * 1024 /
	// 600 = 819.2. The shrink of 2 halves both, and the fraction is dropped: 409 by 240.
	EXPECT_EQ(vp->get_size(), Size2(409, 240));
	EXPECT_FALSE(vp->is_size_override_enabled());

	Probe *sink = probe("Sink", root());
	tree->connect("screen_resized", sink, "_sig", varray("resized"));
	take();
	// The window has this size already, so no signal is sent.
	tree->set_window_size(Size2(1024, 600));
	EXPECT_TRUE(take().empty());
	tree->set_window_size(Size2(800, 600));
	EXPECT_EQ(take(), (std::vector<std::string>{ "Sink:resized" }));
}

// A node type that owns its transform list element, as 2D and 3D nodes do.
class XformProbe : public Node {
	OVCLASS(XformProbe, Node);

public:
	// Holds a pointer back to its node, so the tree can notify the node from the list. As a member
	// it is destroyed together with the node.
	SelfList<Node> xform_element{ this };
	int changes = 0;

protected:
	void _notification(int p_what) {
		if (p_what == SceneTree::NOTIFICATION_TRANSFORM_CHANGED) {
			changes++;
		}
	}
};

TEST_F(SceneTreeTest, TransformChangesAreSentOncePerFlush) {
	XformProbe *a = memnew(XformProbe);
	root()->add_child(a);
	tree->add_transform_change(&a->xform_element);
	// The element is already in the list, so the second request adds nothing and one flush sends
	// one notification.
	tree->add_transform_change(&a->xform_element);
	tree->iteration(0.1f);
	EXPECT_EQ(a->changes, 1);
	// The flush takes the element out, which is what lets a later change add it again.
	EXPECT_FALSE(a->xform_element.in_list());
	tree->add_transform_change(&a->xform_element);
	memdelete(a); // the element leaves the list with its node
	// The walk would run into freed memory here if the element had stayed in the list.
	tree->idle(0.1f);
}

} // namespace

// Enum properties take whatever integer a file, script or peer gives (found by the
// scene-text fuzzer: an out-of-range pause mode was undefined behaviour before bound
// enums had a fixed underlying type).
TEST_F(SceneTreeTest, EnumPropertiesTakeAnyInteger) {
	Node *n = memnew(Node);
	n->set("pause_mode", 12345);
	// The number is stored and returned unchanged: it is neither clamped nor refused. The negative
	// value below shows that the sign survives too.
	EXPECT_EQ(int(n->get("pause_mode")), 12345);
	n->set("pause_mode", -7);
	EXPECT_EQ(int(n->get("pause_mode")), -7);
	memdelete(n);
}
