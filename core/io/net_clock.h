#pragma once

// Milliseconds of a monotonic clock for network deadlines: the OS clock when the
// OS object exists, the system's own otherwise (tools and tests without one).

#include <cstdint>

uint64_t net_ticks_msec();
