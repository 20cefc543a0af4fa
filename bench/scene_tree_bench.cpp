// The scene tree at scale: a tree of 111,111 nodes (a root with 10 children, each
// with 10, five levels down: 100,000 leaves) built and attached, a node found by a
// deep path, one physics tick and one idle frame with 10,000 processing nodes, and
// freeing the tree. Bytes per node are measured from the heap (mallinfo2) for the
// engine's Node and for a minimal C++ tree of the same shape (a name, a parent
// pointer and a child vector), the lower bound any node type can reach.

#include "core/message_queue.h"
#include "core/register_core_types.h"
#include "scene/main/scene_tree.h"
#include "scene/main/viewport.h"
#include "scene/register_scene_types.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>
#include <vector>

namespace {

constexpr int BRANCHING = 10;
constexpr int LEVELS = 5;
constexpr int TREE_NODES = 111111; // 1 + 10 + ... + 100000

MessageQueue *queue = nullptr;

void setup() {
	static bool done = false;
	if (done) {
		return;
	}
	StringName::setup();
	register_core_types();
	register_scene_types();
	queue = new MessageQueue();
	done = true;
}

String child_name(int p_index) {
	return "N" + itos(p_index);
}

// Children are named N0..N9 under every node.
Node *build_subtree(int p_level, int *r_processing, int p_processing_max) {
	Node *n = memnew(Node);
	if (p_level == LEVELS) {
		if (*r_processing < p_processing_max) {
			n->set_process(true);
			n->set_physics_process(true);
			(*r_processing)++;
		}
		return n;
	}
	for (int i = 0; i < BRANCHING; i++) {
		Node *c = build_subtree(p_level + 1, r_processing, p_processing_max);
		c->set_name(child_name(i));
		n->add_child(c);
	}
	return n;
}

Node *build_tree(int p_processing = 0) {
	int processing = 0;
	Node *top = build_subtree(0, &processing, p_processing);
	top->set_name("T");
	return top;
}

// The last child at every level: the longest name scan on the way down.
const NodePath &deep_path() {
	static NodePath path(String("/root/T/N9/N9/N9/N9/N9"));
	return path;
}

size_t heap_in_use() {
	struct mallinfo2 mi = mallinfo2();
	return mi.uordblks + mi.hblkhd;
}

struct MinimalNode {
	std::string name;
	MinimalNode *parent = nullptr;
	std::vector<MinimalNode *> children;
};

MinimalNode *build_minimal(int p_level) {
	MinimalNode *n = new MinimalNode;
	if (p_level == LEVELS) {
		return n;
	}
	for (int i = 0; i < BRANCHING; i++) {
		MinimalNode *c = build_minimal(p_level + 1);
		c->name = "N" + std::to_string(i);
		c->parent = n;
		n->children.push_back(c);
	}
	return n;
}

void free_minimal(MinimalNode *p_node) {
	for (MinimalNode *c : p_node->children) {
		free_minimal(c);
	}
	delete p_node;
}

MinimalNode *find_minimal(MinimalNode *p_from, const std::vector<std::string> &p_names) {
	MinimalNode *n = p_from;
	for (const std::string &name : p_names) {
		MinimalNode *next = nullptr;
		for (MinimalNode *c : n->children) {
			if (c->name == name) {
				next = c;
				break;
			}
		}
		if (!next) {
			return nullptr;
		}
		n = next;
	}
	return n;
}

// Building the tree and attaching it to a running tree (enter and ready passes).
void BM_SceneTreeBuildAndAttach(benchmark::State &state) {
	setup();
	SceneTree *tree = memnew(SceneTree);
	tree->init();
	size_t bytes = 0;
	for (auto _ : state) {
		const size_t before = heap_in_use();
		Node *top = build_tree();
		tree->get_root()->add_child(top);
		bytes = heap_in_use() - before;
		state.PauseTiming();
		memdelete(top);
		state.ResumeTiming();
	}
	state.counters["bytes_per_node"] = double(bytes) / TREE_NODES;
	state.counters["ns_per_node"] = benchmark::Counter(double(TREE_NODES) * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
	tree->finish();
	memdelete(tree);
}
BENCHMARK(BM_SceneTreeBuildAndAttach)->Unit(benchmark::kMillisecond);

void BM_MinimalTreeBuild(benchmark::State &state) {
	size_t bytes = 0;
	for (auto _ : state) {
		const size_t before = heap_in_use();
		MinimalNode *top = build_minimal(0);
		bytes = heap_in_use() - before;
		benchmark::DoNotOptimize(top);
		state.PauseTiming();
		free_minimal(top);
		state.ResumeTiming();
	}
	state.counters["bytes_per_node"] = double(bytes) / TREE_NODES;
	state.counters["ns_per_node"] = benchmark::Counter(double(TREE_NODES) * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MinimalTreeBuild)->Unit(benchmark::kMillisecond);

// Detaching (exit passes) and freeing the whole tree.
void BM_SceneTreeFree(benchmark::State &state) {
	setup();
	SceneTree *tree = memnew(SceneTree);
	tree->init();
	for (auto _ : state) {
		state.PauseTiming();
		Node *top = build_tree();
		tree->get_root()->add_child(top);
		state.ResumeTiming();
		memdelete(top);
	}
	state.counters["ns_per_node"] = benchmark::Counter(double(TREE_NODES) * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
	tree->finish();
	memdelete(tree);
}
BENCHMARK(BM_SceneTreeFree)->Unit(benchmark::kMillisecond);

void BM_MinimalTreeFree(benchmark::State &state) {
	for (auto _ : state) {
		state.PauseTiming();
		MinimalNode *top = build_minimal(0);
		state.ResumeTiming();
		free_minimal(top);
	}
}
BENCHMARK(BM_MinimalTreeFree)->Unit(benchmark::kMillisecond);

void BM_SceneTreeGetNodeDeepPath(benchmark::State &state) {
	setup();
	SceneTree *tree = memnew(SceneTree);
	tree->init();
	Node *top = build_tree();
	tree->get_root()->add_child(top);
	Node *from = top->get_child(0);
	for (auto _ : state) {
		benchmark::DoNotOptimize(from->get_node(deep_path()));
	}
	tree->finish();
	memdelete(tree);
}
BENCHMARK(BM_SceneTreeGetNodeDeepPath);

void BM_MinimalTreeFindDeepPath(benchmark::State &state) {
	MinimalNode *top = build_minimal(0);
	const std::vector<std::string> names = { "N9", "N9", "N9", "N9", "N9" };
	for (auto _ : state) {
		benchmark::DoNotOptimize(find_minimal(top, names));
	}
	free_minimal(top);
}
BENCHMARK(BM_MinimalTreeFindDeepPath);

// One physics tick and one idle frame; 10,000 leaves process both.
void BM_SceneTreeFrameWith10kProcessing(benchmark::State &state) {
	setup();
	SceneTree *tree = memnew(SceneTree);
	tree->init();
	Node *top = build_tree(10000);
	tree->get_root()->add_child(top);
	tree->iteration(1.0f / 60);
	tree->idle(1.0f / 60); // sorts the processing groups once
	for (auto _ : state) {
		tree->iteration(1.0f / 60);
		tree->idle(1.0f / 60);
	}
	state.counters["ns_per_processing_node"] = benchmark::Counter(10000.0 * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
	tree->finish();
	memdelete(tree);
}
BENCHMARK(BM_SceneTreeFrameWith10kProcessing)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
