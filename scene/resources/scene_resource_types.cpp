#include "scene/resources/scene_resource_types.h"

#include "scene/resources/class_defaults.h"
#include "scene/resources/instance_placeholder.h"
#include "scene/resources/packed_scene.h"
#include "scene/resources/resource_format_text.h"

static Ref<ResourceFormatLoaderText> resource_loader_text;
static Ref<ResourceFormatSaverText> resource_saver_text;

void register_scene_resource_types() {
	ClassDB::register_class<SceneState>();
	ClassDB::register_class<PackedScene>();
	ClassDB::register_class<InstancePlaceholder>();
	ClassDB::register_virtual_class<ResourceInteractiveLoaderText>();
	ClassDB::register_class<ResourceFormatLoaderText>();
	ClassDB::register_class<ResourceFormatSaverText>();

	resource_loader_text.instance();
	ResourceLoader::add_resource_format_loader(resource_loader_text, true);
	resource_saver_text.instance();
	ResourceSaver::add_resource_format_saver(resource_saver_text, true);
}

void unregister_scene_resource_types() {
	if (resource_loader_text.is_valid()) {
		ResourceLoader::remove_resource_format_loader(resource_loader_text);
		resource_loader_text.unref();
	}
	if (resource_saver_text.is_valid()) {
		ResourceSaver::remove_resource_format_saver(resource_saver_text);
		resource_saver_text.unref();
	}
	ClassDefaults::clear();
}
