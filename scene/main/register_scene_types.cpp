#include "scene/register_scene_types.h"

#include "core/class_db.h"
#include "scene/main/node.h"
#include "scene/main/scene_tree.h"
#include "scene/main/viewport.h"

void register_scene_types() {
	// "node/name_num_separator" and "node/name_casing" come from the project
	// settings once the store exists; until then the defaults (no separator,
	// PascalCase) apply.
	Node::name_num_separator = 0;
	Node::name_casing = 0;

	ClassDB::register_class<Node>();
	ClassDB::register_class<Viewport>();
	ClassDB::register_class<SceneTree>();
	ClassDB::register_virtual_class<SceneTreeTimer>();
}

void unregister_scene_types() {}
