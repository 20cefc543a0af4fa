// Text scenes: loading a generated 10,000-node ".tscn" (MB/s of text, nodes/s),
// instancing the loaded scene (a 1,000-instance run), building the same branch
// node by node in C++ (the peer of instancing: the ratio of the two is the cost of
// going through a packed scene), and saving the scene back to text.

#include "core/io/resource_loader.h"
#include "core/io/resource_saver.h"
#include "core/message_queue.h"
#include "core/register_core_types.h"
#include "drivers/unix/dir_access_unix.h"
#include "drivers/unix/file_access_unix.h"
#include "scene/main/node.h"
#include "scene/register_scene_types.h"
#include "scene/resources/packed_scene.h"
#include "scene/resources/scene_resource_types.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

const int NODE_COUNT = 10000;
const int BRANCHES = 100; // the root has 100 children, each with 99 of its own

std::string scene_path;
size_t scene_bytes = 0;

// Every tenth node has a non-default property, every seventh a persistent group.
std::string generate_scene() {
	std::string text = "[ov_scene format=2]\n\n[node name=\"Root\" type=\"Node\"]\n";
	int made = 1;
	for (int b = 0; b < BRANCHES && made < NODE_COUNT; b++) {
		const std::string branch = "B" + std::to_string(b);
		text += "\n[node name=\"" + branch + "\" type=\"Node\" parent=\".\"]\n";
		made++;
		for (int c = 0; c < NODE_COUNT / BRANCHES - 1 && made < NODE_COUNT; c++, made++) {
			text += "\n[node name=\"N" + std::to_string(c) + "\" type=\"Node\" parent=\"" + branch + "\"";
			if (made % 7 == 0) {
				text += " groups=[\n\"tagged\",\n]";
			}
			text += "]\n";
			if (made % 10 == 0) {
				text += "pause_mode = 2\n";
			}
		}
	}
	return text;
}

void setup() {
	static bool done = [] {
		_print_error_enabled = false;
		register_core_types();
		register_scene_types();
		register_scene_resource_types();
		memnew(MessageQueue);
		FileAccess::make_default<FileAccessUnix>(FileAccess::ACCESS_FILESYSTEM);
		FileAccess::make_default<FileAccessUnix>(FileAccess::ACCESS_RESOURCES);
		DirAccess::make_default<DirAccessUnix>(DirAccess::ACCESS_FILESYSTEM);
		scene_path = "/tmp/ov_bench_scene_" + std::to_string(getpid()) + ".tscn";
		const std::string text = generate_scene();
		scene_bytes = text.size();
		FILE *f = fopen(scene_path.c_str(), "wb");
		fwrite(text.data(), 1, text.size(), f);
		fclose(f);
		return true;
	}();
	(void)done;
}

Ref<PackedScene> loaded_scene() {
	static Ref<PackedScene> scene = ResourceLoader::load(String::utf8(scene_path.c_str()));
	return scene;
}

void BM_LoadScene(benchmark::State &state) {
	setup();
	for (auto _ : state) {
		Ref<PackedScene> scene = ResourceLoader::load(String::utf8(scene_path.c_str()), "", true);
		benchmark::DoNotOptimize(scene.ptr());
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(scene_bytes));
	state.SetItemsProcessed(int64_t(state.iterations()) * NODE_COUNT);
}
BENCHMARK(BM_LoadScene)->Unit(benchmark::kMillisecond);

void BM_InstanceLoadedScene(benchmark::State &state) {
	setup();
	Ref<PackedScene> scene = loaded_scene();
	for (auto _ : state) {
		Node *root = scene->instance();
		benchmark::DoNotOptimize(root);
		state.PauseTiming();
		memdelete(root);
		state.ResumeTiming();
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * NODE_COUNT);
}
BENCHMARK(BM_InstanceLoadedScene)->Unit(benchmark::kMillisecond)->Iterations(1000);

// The same branch built the way C++ code would: create, name, add, own, set.
void BM_BuildSameBranchInCpp(benchmark::State &state) {
	setup();
	for (auto _ : state) {
		Node *root = memnew(Node);
		root->set_name("Root");
		int made = 1;
		for (int b = 0; b < BRANCHES && made < NODE_COUNT; b++) {
			Node *branch = memnew(Node);
			branch->set_name("B" + itos(b));
			root->add_child(branch);
			branch->set_owner(root);
			made++;
			for (int c = 0; c < NODE_COUNT / BRANCHES - 1 && made < NODE_COUNT; c++, made++) {
				Node *n = memnew(Node);
				n->set_name("N" + itos(c));
				branch->add_child(n);
				n->set_owner(root);
				if (made % 7 == 0) {
					n->add_to_group("tagged", true);
				}
				if (made % 10 == 0) {
					n->set_pause_mode(Node::PAUSE_MODE_PROCESS);
				}
			}
		}
		benchmark::DoNotOptimize(root);
		state.PauseTiming();
		memdelete(root);
		state.ResumeTiming();
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * NODE_COUNT);
}
BENCHMARK(BM_BuildSameBranchInCpp)->Unit(benchmark::kMillisecond);

void BM_SaveScene(benchmark::State &state) {
	setup();
	Ref<PackedScene> scene = loaded_scene();
	const String out = String::utf8((scene_path + ".saved.tscn").c_str());
	for (auto _ : state) {
		Error err = ResourceSaver::save(out, scene);
		benchmark::DoNotOptimize(err);
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(scene_bytes));
	state.SetItemsProcessed(int64_t(state.iterations()) * NODE_COUNT);
}
BENCHMARK(BM_SaveScene)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
