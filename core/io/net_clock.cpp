/*
 * Picks the clock afresh on each call, so readings taken before and after the OS object appears
 * need not share an epoch.
 */
#include "core/io/net_clock.h"

#include "core/os/os.h"

#include <chrono>

uint64_t net_ticks_msec() {
	if (OS::get_singleton()) {
		return OS::get_singleton()->get_ticks_msec();
	}
	using namespace std::chrono;
	return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
