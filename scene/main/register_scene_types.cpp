/*
 * Sets up the scene module at startup: it fixes how Node builds automatic names, taking the choice
 * from the project settings when they exist, then registers the scene classes with ClassDB.
 * Teardown has nothing to undo.
 */
#include "scene/register_scene_types.h"

#include "core/class_db.h"
#include "core/project_settings.h"
#include "scene/main/node.h"
#include "scene/main/scene_tree.h"
#include "scene/main/viewport.h"

void register_scene_types() {
	// Without a settings store (tools and tests that build trees alone) the
	// defaults apply: no separator, PascalCase.
	Node::name_num_separator = 0;
	Node::name_casing = 0;
	if (ProjectSettings *ps = ProjectSettings::get_singleton()) {
		Node::name_num_separator = GLOBAL_DEF("node/name_num_separator", 0);
		ps->set_custom_property_info("node/name_num_separator", PropertyInfo(Variant::INT, "node/name_num_separator", PROPERTY_HINT_ENUM, "None,Space,Underscore,Dash"));
		Node::name_casing = GLOBAL_DEF("node/name_casing", 0);
		ps->set_custom_property_info("node/name_casing", PropertyInfo(Variant::INT, "node/name_casing", PROPERTY_HINT_ENUM, "PascalCase,camelCase,snake_case"));
	}

	ClassDB::register_class<Node>();
	ClassDB::register_class<Viewport>();
	ClassDB::register_class<SceneTree>();
	// Registered as virtual, so scripts can't create one by class name; they get their timers from
	// SceneTree::create_timer, which puts them in the list that is counted down.
	ClassDB::register_virtual_class<SceneTreeTimer>();
}

void unregister_scene_types() {}
