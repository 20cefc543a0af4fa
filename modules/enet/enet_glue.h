#pragma once

// The platform layer under the transport library: its sockets are the engine's UDP
// sockets (NetSocket), its clock is the engine's millisecond clock and its random
// seed comes from the kernel's random source.
//
// The library calls these functions (enet_socket_create, enet_socket_send,
// enet_time_get, enet_host_random_seed, ...) through its dynamic symbol table, so
// the definitions in enet_glue.cpp, exported from the executable (see the dynamic
// list in this folder), replace the library's own for every host in the process.
//
// The library's address record holds a 32-bit IPv4 host and a port. IPv4 hosts stay
// as they are (in network byte order, as the library expects), and so does the
// broadcast address; every other address (IPv6, and the rest of the reserved IPv4
// block 240.0.0.0/4, which no datagram ever comes from) is carried as a handle from that reserved block, mapped to the full address by a
// process-wide table. The table is bounded: an entry is reused only after it has been
// idle far longer than any connection may stay silent, so a flood of datagrams from
// forged sources can neither grow it without limit nor evict a live connection.

#include "core/io/ip_address.h"

#include <cstdint>

struct _ENetAddress;

namespace enet_glue {

// Most addresses the table holds at once.
static const uint32_t MAX_MAPPED_ADDRESSES = 65536;
// An entry idle for this long may be given to a new address.
static const uint64_t MAPPED_ADDRESS_IDLE_MSEC = 120000;

// Fills the library's address from an engine address and port; the wildcard gives
// the library's "any" host. False when the address cannot be mapped (table full).
bool set_enet_address(_ENetAddress &r_address, const IP_Address &p_ip, uint16_t p_port);
// The engine address and port of a library address; false for an unknown handle.
bool get_ip_address(const _ENetAddress &p_address, IP_Address &r_ip, uint16_t &r_port);

// Counters that show the glue is the layer in use (tests, diagnostics).
struct Stats {
	uint64_t sockets_created = 0;
	uint64_t datagrams_sent = 0;
	uint64_t datagrams_received = 0;
	uint64_t datagrams_dropped = 0;
	uint64_t seeds_given = 0;
	uint32_t mapped_addresses = 0;
};
Stats get_stats();

// Forgets every mapped address and sets the table's limits; for tests, with no
// host alive.
void reset_address_table(uint32_t p_max_addresses = MAX_MAPPED_ADDRESSES, uint64_t p_idle_msec = MAPPED_ADDRESS_IDLE_MSEC);

// A 32-bit value from the kernel's random source (the clock mixed in only when
// that source fails).
uint32_t random_u32();

} // namespace enet_glue
