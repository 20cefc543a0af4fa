// Arbitrary bytes as a text scene or resource file: loaded through the resource
// loader (both extensions), a loaded scene instanced and freed, and whatever
// loaded saved back out. Seeds: tests/fuzz/corpus/resource_text (hand-written
// scenes and resources with sub-resources, instances, connections and groups).

#include "core/error_macros.h"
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

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

static std::string work_dir;

static void write_file(const std::string &p_path, const uint8_t *p_data, size_t p_size) {
	// Opening with "wb" empties an existing file, so a short input leaves no tail of a longer one
	// before it.
	FILE *f = fopen(p_path.c_str(), "wb");
	if (!f) {
		return;
	}
	fwrite(p_data, 1, p_size, f);
	fclose(f);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	static bool initialized = [] {
		_print_error_enabled = false;
		register_core_types();
		register_scene_types();
		register_scene_resource_types();
		// The pointer is not kept: the flush after each saved file reaches the queue through its
		// singleton, and it lives as long as the process.
		memnew(MessageQueue);
		FileAccess::make_default<FileAccessUnix>(FileAccess::ACCESS_FILESYSTEM);
		FileAccess::make_default<FileAccessUnix>(FileAccess::ACCESS_RESOURCES);
		DirAccess::make_default<DirAccessUnix>(DirAccess::ACCESS_FILESYSTEM);
		DirAccess::make_default<DirAccessUnix>(DirAccess::ACCESS_RESOURCES);
		// mkdtemp replaces the six X characters in place, so this must be a writable array and not
		// a pointer to a literal. It gives null on failure, and /tmp itself is used then.
		char tmpl[] = "/tmp/ov_fuzz_text_XXXXXX";
		const char *made = mkdtemp(tmpl);
		work_dir = made ? made : "/tmp";
		return true;
	}();
	(void)initialized;

	static const char *names[] = { "input.tscn", "input.tres" };
	for (const char *name : names) {
		const std::string path = work_dir + "/" + name;
		write_file(path, p_data, p_size);
		Ref<Resource> res = ResourceLoader::load(String::utf8(path.c_str()), "", true);
		if (res.is_null()) {
			continue;
		}
		// The reference stays null when the loaded resource is not a scene, whatever the extension
		// was.
		Ref<PackedScene> scene = res;
		if (scene.is_valid() && scene->can_instance()) {
			Node *n = scene->instance();
			if (n) {
				// The instance was not added to a scene tree, so it has to be freed here.
				memdelete(n);
			}
		}
		const std::string out = work_dir + "/saved_" + name;
		ResourceSaver::save(String::utf8(out.c_str()), res);
		// Runs the calls deferred while this file was handled, so they do not pile up.
		MessageQueue::get_singleton()->flush();
	}
	return 0;
}
