#pragma once

// Registers the core classes in ClassDB (start-up step 2) and their script-facing
// singletons; undone in reverse at shutdown. Other core subsystems add their
// registrations here.

void register_core_types();
void register_core_singletons();
void unregister_core_types();
