/*
 * Connects packed scenes and the text format to the engine at startup and disconnects them at
 * shutdown. Registration fills in the class database, the scene tree's hooks and the loader and
 * saver lists; unregistration undoes the last two.
 */
#include "scene/resources/scene_resource_types.h"

#include "scene/main/scene_tree.h"
#include "scene/resources/class_defaults.h"
#include "scene/resources/instance_placeholder.h"
#include "scene/resources/packed_scene.h"
#include "scene/resources/resource_format_text.h"

static Ref<ResourceFormatLoaderText> resource_loader_text;

// The scene tree changes scenes through these: it knows nodes, not resources.
static Ref<Reference> load_packed_scene(const String &p_path) {
	Ref<PackedScene> scene = ResourceLoader::load(p_path, "PackedScene");
	return scene;
}

// A null reference, or one that isn't a PackedScene, leaves scene invalid and gives nullptr
// instead of a node.
static Node *instance_packed_scene(const Ref<Reference> &p_scene) {
	Ref<PackedScene> scene = p_scene;
	return scene.is_valid() ? scene->instance() : nullptr;
}
static Ref<ResourceFormatSaverText> resource_saver_text;

void register_scene_resource_types() {
	ClassDB::register_class<SceneState>();
	ClassDB::register_class<PackedScene>();
	ClassDB::register_class<InstancePlaceholder>();
	// Registered as virtual because it can't be created by class name; load_interactive() supplies
	// it.
	ClassDB::register_virtual_class<ResourceInteractiveLoaderText>();
	ClassDB::register_class<ResourceFormatLoaderText>();
	ClassDB::register_class<ResourceFormatSaverText>();

	scene_tree_scene_hooks.load_packed_scene = &load_packed_scene;
	scene_tree_scene_hooks.instance_packed_scene = &instance_packed_scene;

	// The object must exist before it is added, and building it also sets its class's singleton.
	resource_loader_text.instance();
	ResourceLoader::add_resource_format_loader(resource_loader_text, true);
	resource_saver_text.instance();
	ResourceSaver::add_resource_format_saver(resource_saver_text, true);
}

void unregister_scene_resource_types() {
	// The validity check makes a call without prior registration harmless. Removal comes before
	// unref() because it needs the reference to find the entry.
	if (resource_loader_text.is_valid()) {
		ResourceLoader::remove_resource_format_loader(resource_loader_text);
		resource_loader_text.unref();
	}
	if (resource_saver_text.is_valid()) {
		ResourceSaver::remove_resource_format_saver(resource_saver_text);
		resource_saver_text.unref();
	}
	scene_tree_scene_hooks.load_packed_scene = nullptr;
	scene_tree_scene_hooks.instance_packed_scene = nullptr;
	ClassDefaults::clear();
}
