#pragma once

// Class registration of the ENet transport module, called by the start-up sequence.

void register_enet_types();
void unregister_enet_types();
