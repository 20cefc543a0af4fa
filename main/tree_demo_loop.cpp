/*
 * Builds a small node tree, lets the base class drive it, and reports from counters kept partly in
 * the nodes and partly in the loop. init() creates the nodes, requests the group calls and the
 * deletion, and starts the timer whose callback pauses the tree. iteration() ends the run by
 * simulated time. finish() then looks the nodes up by path, so their names and nesting must match
 * what init() built.
 */
#include "main/tree_demo_loop.h"

#include "core/class_db.h"
#include "core/print_string.h"
#include "scene/main/viewport.h"

namespace {

// A node that reports its lifecycle and counts its processing.
class DemoNode : public Node {
	OVCLASS(DemoNode, Node);

public:
	int physics_count = 0;
	int idle_count = 0;
	int paused_idle = 0;
	String tag;

protected:
	static void _bind_methods() {
		// Group calls look the method up by its name, so it must be bound here.
		ClassDB::bind_method(D_METHOD("greet", "who"), &DemoNode::greet);
	}
	void _notification(int p_what) {
		switch (p_what) {
			case NOTIFICATION_ENTER_TREE:
				print_line("TreeDemo: enter " + String(get_path()));
				break;
			case NOTIFICATION_READY:
				print_line("TreeDemo: ready " + String(get_name()));
				break;
			case NOTIFICATION_EXIT_TREE:
				print_line("TreeDemo: exit " + String(get_name()));
				break;
			case NOTIFICATION_PHYSICS_PROCESS:
				physics_count++;
				break;
			case NOTIFICATION_PROCESS:
				idle_count++;
				// Counted apart from idle_count, so the final report can show which nodes went on
				// processing during the pause.
				if (get_tree()->is_paused()) {
					paused_idle++;
				}
				if (idle_count == 1) {
					tag += String(get_name()) + " ";
				}
				break;
		}
	}

public:
	void greet(const Variant &p_who) {
		print_line("TreeDemo: " + String(get_name()) + " greets " + (p_who.get_type() == Variant::NIL ? String("nobody (null)") : String(p_who)));
	}
};

DemoNode *make_node(const String &p_name, Node *p_parent, int p_priority) {
	DemoNode *n = memnew(DemoNode);
	n->set_name(p_name);
	n->set_process(true);
	n->set_physics_process(true);
	p_parent->add_child(n);
	n->set_process_priority(p_priority);
	n->add_to_group("units");
	return n;
}

// Gives null when the node found is of another type, so callers must test the result.
DemoNode *find_demo(Node *p_root, const char *p_path) {
	return Object::cast_to<DemoNode>(p_root->get_node_or_null(NodePath(String(p_path))));
}

} // namespace

void TreeDemoLoop::_bind_methods() {
	// The timer's signal is connected by method name, which needs this binding.
	ClassDB::bind_method(D_METHOD("_on_timeout"), &TreeDemoLoop::_on_timeout);
}

void TreeDemoLoop::init() {
	// The base set-up comes first because everything below uses the root and the tree.
	SceneTree::init();

	Node *world = memnew(Node);
	world->set_name("World");
	get_root()->add_child(world);

	// Added in this order, processed by priority: Late (5), Early (-5), Middle (0).
	make_node("Late", world, 5);
	make_node("Early", world, -5);
	DemoNode *middle = make_node("Middle", world, 0);
	DemoNode *keeper = make_node("Keeper", middle, 0);
	// Keeper goes on processing while the tree is paused, so its counts can be compared with those
	// of Early, which keeps the default mode.
	keeper->set_pause_mode(Node::PAUSE_MODE_PROCESS);
	DemoNode *doomed = make_node("Doomed", world, 10);

	print_line("TreeDemo: " + itos(get_node_count()) + " nodes in the tree");
	print_line("TreeDemo: /root/World/Middle/Keeper is " + String(get_root()->get_node(NodePath("/root/World/Middle/Keeper"))->get_name()));

	// Queued calls; the script form passes a null argument through.
	call_group("units", "greet", "the tree");
	Variant group = "units";
	Variant method = "greet";
	Variant nil;
	// The array holds pointers to local Variants. The third points to a nil Variant and is not
	// itself a null pointer, so greet() receives an argument and takes its "nobody" branch.
	const Variant *args[3] = { &group, &method, &nil };
	Variant::CallError ce;
	call("call_group", args, 3, ce);

	// Deletion is deferred, so the node is not destroyed in the middle of set-up; finish() checks
	// that it has gone.
	doomed->queue_delete();

	// The reference is held in a member until finish(). With a run of 1 s, the pause covers
	// roughly the second half.
	timer = create_timer(0.5);
	timer->connect("timeout", this, "_on_timeout");
}

void TreeDemoLoop::_on_timeout() {
	print_line("TreeDemo: timer fired after " + itos(physics_ticks) + " physics ticks; pausing");
	// The loop's own tick and time counters are not nodes, so they go on counting and the time
	// limit still ends the run.
	set_pause(true);
}

bool TreeDemoLoop::iteration(float p_time) {
	physics_ticks++;
	physics_time += p_time;
	// The base runs on the last tick too, and its result is kept so that a quit requested inside
	// the tree is not lost.
	bool quit_now = SceneTree::iteration(p_time);
	// Half a tick of slack so float sums still end on the intended tick.
	if (run_seconds > 0 && physics_time + p_time * 0.5 >= run_seconds) {
		// quit() passes on the exit code, while the flag stops the loop on this same tick. A
		// run_seconds of 0 or less leaves stopping to the base class.
		quit(exit_code);
		quit_now = true;
	}
	return quit_now;
}

bool TreeDemoLoop::idle(float p_time) {
	idle_frames++;
	return SceneTree::idle(p_time);
}

void TreeDemoLoop::finish() {
	// The counters live in the nodes, so they are read before the base class finishes.
	Node *root = get_root();
	DemoNode *early = find_demo(root, "World/Early");
	DemoNode *middle = find_demo(root, "World/Middle");
	DemoNode *late = find_demo(root, "World/Late");
	DemoNode *keeper = find_demo(root, "World/Middle/Keeper");
	// The counters are printed just when all four nodes were found, since each pointer may be
	// null.
	if (early && middle && late && keeper) {
		print_line("TreeDemo: first idle order " + early->tag + middle->tag + keeper->tag + late->tag);
		print_line("TreeDemo: Early " + itos(early->physics_count) + " physics, " + itos(early->idle_count) + " idle (" + itos(early->paused_idle) + " while paused)");
		print_line("TreeDemo: Keeper " + itos(keeper->physics_count) + " physics, " + itos(keeper->idle_count) + " idle (" + itos(keeper->paused_idle) + " while paused)");
	}
	print_line("TreeDemo: Doomed is " + String(find_demo(root, "World/Doomed") ? "alive" : "gone"));
	print_line("TreeDemo: " + itos(idle_frames) + " idle frames, " + itos(physics_ticks) + " physics ticks");
	// Drops the loop's reference to the timer before the base class shuts down.
	timer = Ref<SceneTreeTimer>();
	SceneTree::finish();
}
