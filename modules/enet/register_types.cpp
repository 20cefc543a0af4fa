/*
 * Starts the ENet library and registers its transport class; enet_ok remembers whether start-up
 * succeeded, so that shutdown deinitialises only a started library.
 */
#include "modules/enet/register_types.h"

#include "core/class_db.h"
#include "modules/enet/networked_multiplayer_enet.h"

#include <enet/enet.h>

static bool enet_ok = false;

void register_enet_types() {
	if (enet_initialize() != 0) {
		ERR_PRINT("ENet initialization failure");
	} else {
		enet_ok = true;
	}
	ClassDB::register_class<NetworkedMultiplayerENet>();
}

void unregister_enet_types() {
	if (enet_ok) {
		enet_deinitialize();
		enet_ok = false;
	}
}
