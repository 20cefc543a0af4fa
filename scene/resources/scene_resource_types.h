#pragma once

// Registration of the scene layer's resource classes and of the text format's
// loader and saver, which go to the front of their registries.
void register_scene_resource_types();
void unregister_scene_resource_types();
