#pragma once

// Registers the scene classes (nodes, the scene tree, viewports) in the class
// registry; start-up calls it after the servers exist.
void register_scene_types();
void unregister_scene_types();
