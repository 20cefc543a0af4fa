#include "modules/enet/enet_glue.h"

#include "core/error_macros.h"
#include "core/io/net_clock.h"
#include "core/io/net_socket.h"

#include <enet/enet.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <list>
#include <mutex>
#include <sys/random.h>
#include <unordered_map>
#include <vector>

namespace {

// One datagram larger than the library ever sends: a datagram that fills the
// receive buffer completely was cut by the kernel and is dropped, not parsed.
static const int RECEIVE_SCRATCH_SIZE = ENET_PROTOCOL_MAXIMUM_MTU + 1;
// Datagrams from unmappable sources skipped within one receive call before it
// reports that nothing is waiting.
static const int MAX_SKIPPED_PER_RECEIVE = 256;

std::atomic<uint64_t> stat_sockets{ 0 };
std::atomic<uint64_t> stat_sent{ 0 };
std::atomic<uint64_t> stat_received{ 0 };
std::atomic<uint64_t> stat_dropped{ 0 };
std::atomic<uint64_t> stat_seeds{ 0 };

/* Sockets: the library's socket is an int, here an index into this table. */

struct SocketTable {
	std::mutex lock;
	std::vector<Ref<NetSocket>> sockets;
	std::vector<int> free_slots;

	int add(const Ref<NetSocket> &p_socket) {
		std::lock_guard<std::mutex> guard(lock);
		if (!free_slots.empty()) {
			int slot = free_slots.back();
			free_slots.pop_back();
			sockets[slot] = p_socket;
			return slot;
		}
		sockets.push_back(p_socket);
		return int(sockets.size()) - 1;
	}

	Ref<NetSocket> get(int p_handle) {
		std::lock_guard<std::mutex> guard(lock);
		if (p_handle < 0 || p_handle >= int(sockets.size())) {
			return Ref<NetSocket>();
		}
		return sockets[p_handle];
	}

	Ref<NetSocket> take(int p_handle) {
		std::lock_guard<std::mutex> guard(lock);
		if (p_handle < 0 || p_handle >= int(sockets.size()) || sockets[p_handle].is_null()) {
			return Ref<NetSocket>();
		}
		Ref<NetSocket> s = sockets[p_handle];
		sockets[p_handle] = Ref<NetSocket>();
		free_slots.push_back(p_handle);
		return s;
	}
};

SocketTable &socket_table() {
	static SocketTable *table = new SocketTable; // Lives until exit: hosts may outlive statics.
	return *table;
}

/* Addresses the library's 32-bit host cannot hold. */

struct AddressKey {
	uint8_t bytes[16];
	bool operator==(const AddressKey &p_other) const { return memcmp(bytes, p_other.bytes, 16) == 0; }
};

struct AddressKeyHash {
	size_t operator()(const AddressKey &p_key) const {
		IP_Address ip;
		ip.set_ipv6(p_key.bytes);
		return hash_ip_address(ip);
	}
};

struct MappedAddress {
	AddressKey key;
	uint64_t last_used = 0;
	std::list<uint32_t>::iterator order; // Position in the table's use order.
};

// Handles are 240.0.0.1 upwards; index i is handle 240.0.0.0 + i + 1.
static const uint32_t HANDLE_FIRST_OCTET = 240;

uint32_t handle_for_index(uint32_t p_index) {
	const uint32_t n = p_index + 1;
	uint8_t b[4] = { uint8_t(HANDLE_FIRST_OCTET + ((n >> 24) & 0x0f)), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n) };
	uint32_t host;
	memcpy(&host, b, 4);
	return host;
}

// The index of a handle, or -1 when the host is not one.
int64_t index_for_handle(uint32_t p_host) {
	uint8_t b[4];
	memcpy(b, &p_host, 4);
	if (b[0] < HANDLE_FIRST_OCTET) {
		return -1;
	}
	const uint32_t n = (uint32_t(b[0] - HANDLE_FIRST_OCTET) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
	if (n == 0) {
		return -1;
	}
	return int64_t(n) - 1;
}

struct AddressTable {
	std::mutex lock;
	uint32_t max_entries = enet_glue::MAX_MAPPED_ADDRESSES;
	uint64_t idle_msec = enet_glue::MAPPED_ADDRESS_IDLE_MSEC;
	std::vector<MappedAddress> entries;
	std::unordered_map<AddressKey, uint32_t, AddressKeyHash> by_key;
	// Indices, most recently used first.
	std::list<uint32_t> use_order;

	void _touch(uint32_t p_index, uint64_t p_now) {
		MappedAddress &e = entries[p_index];
		e.last_used = p_now;
		use_order.splice(use_order.begin(), use_order, e.order);
	}

	bool map(const AddressKey &p_key, uint32_t &r_handle) {
		std::lock_guard<std::mutex> guard(lock);
		const uint64_t now = net_ticks_msec();
		auto found = by_key.find(p_key);
		if (found != by_key.end()) {
			_touch(found->second, now);
			r_handle = handle_for_index(found->second);
			return true;
		}
		uint32_t index;
		if (entries.size() < max_entries) {
			index = uint32_t(entries.size());
			entries.push_back(MappedAddress());
			use_order.push_front(index);
			entries[index].order = use_order.begin();
		} else {
			// Reuse the least recently used entry, but only one that no connection
			// can still be using.
			index = use_order.back();
			MappedAddress &oldest = entries[index];
			if (now - oldest.last_used < idle_msec) {
				return false;
			}
			by_key.erase(oldest.key);
			use_order.splice(use_order.begin(), use_order, oldest.order);
		}
		MappedAddress &e = entries[index];
		e.key = p_key;
		e.last_used = now;
		by_key[p_key] = index;
		r_handle = handle_for_index(index);
		return true;
	}

	bool resolve(uint32_t p_host, AddressKey &r_key) {
		const int64_t index = index_for_handle(p_host);
		std::lock_guard<std::mutex> guard(lock);
		if (index < 0 || index >= int64_t(entries.size())) {
			return false;
		}
		_touch(uint32_t(index), net_ticks_msec());
		r_key = entries[index].key;
		return true;
	}

	void reset(uint32_t p_max_entries, uint64_t p_idle_msec) {
		std::lock_guard<std::mutex> guard(lock);
		entries.clear();
		by_key.clear();
		use_order.clear();
		max_entries = p_max_entries;
		idle_msec = p_idle_msec;
	}

	uint32_t size() {
		std::lock_guard<std::mutex> guard(lock);
		return uint32_t(entries.size());
	}
};

AddressTable &address_table() {
	static AddressTable *table = new AddressTable; // Lives until exit, as the sockets.
	return *table;
}

std::atomic<uint32_t> time_base{ 0 };

} // namespace

namespace enet_glue {

bool set_enet_address(ENetAddress &r_address, const IP_Address &p_ip, uint16_t p_port) {
	r_address.port = p_port;
	if (p_ip.is_wildcard() || !p_ip.is_valid()) {
		r_address.host = ENET_HOST_ANY;
		return p_ip.is_wildcard();
	}
	const uint8_t *bytes = p_ip.get_ipv6();
	static const uint8_t broadcast[4] = { 255, 255, 255, 255 };
	// IPv4 below the reserved block, and the broadcast address, which the library
	// knows by its value (a connection to it accepts the answer of any host).
	if (p_ip.is_ipv4() && (bytes[12] < HANDLE_FIRST_OCTET || memcmp(bytes + 12, broadcast, 4) == 0)) {
		memcpy(&r_address.host, bytes + 12, 4);
		return true;
	}
	AddressKey key;
	memcpy(key.bytes, bytes, 16);
	return address_table().map(key, r_address.host);
}

bool get_ip_address(const ENetAddress &p_address, IP_Address &r_ip, uint16_t &r_port) {
	r_port = p_address.port;
	if (p_address.host == ENET_HOST_ANY) {
		r_ip = IP_Address("*");
		return true;
	}
	if (index_for_handle(p_address.host) < 0 || p_address.host == ENET_HOST_BROADCAST) {
		r_ip.set_ipv4((const uint8_t *)&p_address.host);
		return true;
	}
	AddressKey key;
	if (!address_table().resolve(p_address.host, key)) {
		r_ip.clear();
		return false;
	}
	r_ip.set_ipv6(key.bytes);
	return true;
}

Stats get_stats() {
	Stats s;
	s.sockets_created = stat_sockets.load();
	s.datagrams_sent = stat_sent.load();
	s.datagrams_received = stat_received.load();
	s.datagrams_dropped = stat_dropped.load();
	s.seeds_given = stat_seeds.load();
	s.mapped_addresses = address_table().size();
	return s;
}

void reset_address_table(uint32_t p_max_addresses, uint64_t p_idle_msec) {
	address_table().reset(p_max_addresses, p_idle_msec);
}

uint32_t random_u32() {
	uint32_t value = 0;
	if (getrandom(&value, sizeof(value), 0) == ssize_t(sizeof(value))) {
		return value;
	}
	// Without the kernel source (never expected on Linux) the clock is all there is.
	const uint64_t t = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
	return uint32_t(t ^ (t >> 32)) * 2654435761u;
}

} // namespace enet_glue

/* The library's platform functions. */

extern "C" {

enet_uint32 enet_host_random_seed(void) {
	stat_seeds++;
	return enet_glue::random_u32();
}

enet_uint32 enet_time_get(void) {
	return enet_uint32(net_ticks_msec()) - time_base.load(std::memory_order_relaxed);
}

void enet_time_set(enet_uint32 p_new_time_base) {
	time_base.store(enet_uint32(net_ticks_msec()) - p_new_time_base, std::memory_order_relaxed);
}

ENetSocket enet_socket_create(ENetSocketType p_type) {
	ERR_FAIL_COND_V(p_type != ENET_SOCKET_TYPE_DATAGRAM, ENET_SOCKET_NULL);
	Ref<NetSocket> sock = Ref<NetSocket>(NetSocket::create());
	ERR_FAIL_COND_V(sock.is_null(), ENET_SOCKET_NULL);
	IP::Type ip_type = IP::TYPE_ANY;
	if (sock->open(NetSocket::TYPE_UDP, ip_type) != OK) {
		return ENET_SOCKET_NULL;
	}
	sock->set_blocking_enabled(false);
	sock->set_broadcasting_enabled(true);
	stat_sockets++;
	return socket_table().add(sock);
}

int enet_socket_bind(ENetSocket p_socket, const ENetAddress *p_address) {
	Ref<NetSocket> sock = socket_table().get(p_socket);
	ERR_FAIL_COND_V(sock.is_null(), -1);
	IP_Address ip("*");
	uint16_t port = 0;
	if (p_address && !enet_glue::get_ip_address(*p_address, ip, port)) {
		return -1;
	}
	return sock->bind(ip, port) == OK ? 0 : -1;
}

int enet_socket_get_address(ENetSocket, ENetAddress *) {
	// The engine socket does not tell its local address; the library then keeps the
	// address it was asked to bind.
	return -1;
}

int enet_socket_listen(ENetSocket, int) {
	return -1; // Datagram sockets only.
}

ENetSocket enet_socket_accept(ENetSocket, ENetAddress *) {
	return ENET_SOCKET_NULL;
}

int enet_socket_connect(ENetSocket, const ENetAddress *) {
	return -1;
}

int enet_socket_shutdown(ENetSocket, ENetSocketShutdown) {
	return -1;
}

int enet_socket_set_option(ENetSocket p_socket, ENetSocketOption p_option, int p_value) {
	Ref<NetSocket> sock = socket_table().get(p_socket);
	ERR_FAIL_COND_V(sock.is_null(), -1);
	switch (p_option) {
		case ENET_SOCKOPT_NONBLOCK:
			sock->set_blocking_enabled(!p_value);
			return 0;
		case ENET_SOCKOPT_BROADCAST:
			sock->set_broadcasting_enabled(p_value != 0);
			return 0;
		case ENET_SOCKOPT_REUSEADDR:
			sock->set_reuse_address_enabled(p_value != 0);
			return 0;
		default:
			// Buffer sizes, timeouts and the rest: the system defaults serve.
			return 0;
	}
}

int enet_socket_get_option(ENetSocket p_socket, ENetSocketOption p_option, int *r_value) {
	ERR_FAIL_COND_V(socket_table().get(p_socket).is_null(), -1);
	if (p_option == ENET_SOCKOPT_ERROR && r_value) {
		*r_value = 0;
		return 0;
	}
	return -1;
}

void enet_socket_destroy(ENetSocket p_socket) {
	Ref<NetSocket> sock = socket_table().take(p_socket);
	if (sock.is_valid()) {
		sock->close();
	}
}

int enet_socket_send(ENetSocket p_socket, const ENetAddress *p_address, const ENetBuffer *p_buffers, size_t p_buffer_count) {
	Ref<NetSocket> sock = socket_table().get(p_socket);
	ERR_FAIL_COND_V(sock.is_null() || !p_address, -1);

	IP_Address ip;
	uint16_t port;
	if (!enet_glue::get_ip_address(*p_address, ip, port) || !ip.is_valid()) {
		// A handle whose address is gone: the datagram is lost, as on the wire.
		stat_dropped++;
		return 0;
	}

	thread_local std::vector<uint8_t> gathered;
	const uint8_t *data;
	size_t total = 0;
	if (p_buffer_count == 1) {
		data = (const uint8_t *)p_buffers[0].data;
		total = p_buffers[0].dataLength;
	} else {
		for (size_t i = 0; i < p_buffer_count; i++) {
			total += p_buffers[i].dataLength;
		}
		gathered.resize(total);
		size_t at = 0;
		for (size_t i = 0; i < p_buffer_count; i++) {
			if (p_buffers[i].dataLength) {
				memcpy(gathered.data() + at, p_buffers[i].data, p_buffers[i].dataLength);
			}
			at += p_buffers[i].dataLength;
		}
		data = gathered.data();
	}

	int sent = 0;
	Error err = sock->sendto(data, int(total), sent, ip, port);
	if (err == ERR_BUSY) {
		return 0;
	}
	if (err != OK) {
		ERR_PRINT("Sending failed!");
		return -1;
	}
	stat_sent++;
	return sent;
}

int enet_socket_receive(ENetSocket p_socket, ENetAddress *r_address, ENetBuffer *p_buffers, size_t p_buffer_count) {
	Ref<NetSocket> sock = socket_table().get(p_socket);
	ERR_FAIL_COND_V(sock.is_null() || !r_address, -1);

	size_t capacity = 0;
	for (size_t i = 0; i < p_buffer_count; i++) {
		capacity += p_buffers[i].dataLength;
	}

	thread_local std::vector<uint8_t> scratch;
	scratch.resize(size_t(RECEIVE_SCRATCH_SIZE) > capacity + 1 ? size_t(RECEIVE_SCRATCH_SIZE) : capacity + 1);

	// The socket is non-blocking: a receive with nothing queued says so at once, so
	// no poll is needed before it.
	for (int tries = 0; tries < MAX_SKIPPED_PER_RECEIVE; tries++) {
		int read = 0;
		IP_Address ip;
		uint16_t port = 0;
		Error err = sock->recvfrom(scratch.data(), int(scratch.size()), read, ip, port);
		if (err == ERR_BUSY) {
			return 0;
		}
		if (err != OK) {
			return -1;
		}
		if (size_t(read) > capacity) {
			stat_dropped++; // Cut by the kernel: not a datagram the library sent.
			continue;
		}
		if (!enet_glue::set_enet_address(*r_address, ip, port)) {
			stat_dropped++; // No room to name the sender: as if it never arrived.
			continue;
		}
		size_t at = 0;
		for (size_t i = 0; i < p_buffer_count && at < size_t(read); i++) {
			size_t n = p_buffers[i].dataLength;
			if (n > size_t(read) - at) {
				n = size_t(read) - at;
			}
			memcpy(p_buffers[i].data, scratch.data() + at, n);
			at += n;
		}
		stat_received++;
		return read;
	}
	return 0;
}

int enet_socket_wait(ENetSocket p_socket, enet_uint32 *r_condition, enet_uint32 p_timeout) {
	Ref<NetSocket> sock = socket_table().get(p_socket);
	ERR_FAIL_COND_V(sock.is_null() || !r_condition, -1);

	const bool want_receive = (*r_condition & ENET_SOCKET_WAIT_RECEIVE) != 0;
	const bool want_send = (*r_condition & ENET_SOCKET_WAIT_SEND) != 0;
	*r_condition = ENET_SOCKET_WAIT_NONE;
	if (!want_receive && !want_send) {
		return 0;
	}
	NetSocket::PollType type = want_receive && want_send ? NetSocket::POLL_TYPE_IN_OUT : (want_receive ? NetSocket::POLL_TYPE_IN : NetSocket::POLL_TYPE_OUT);
	Error err = sock->poll(type, int(p_timeout));
	if (err == ERR_BUSY) {
		return 0;
	}
	if (err != OK) {
		return -1;
	}
	if (type != NetSocket::POLL_TYPE_IN_OUT) {
		*r_condition = want_receive ? ENET_SOCKET_WAIT_RECEIVE : ENET_SOCKET_WAIT_SEND;
		return 0;
	}
	if (sock->poll(NetSocket::POLL_TYPE_IN, 0) == OK) {
		*r_condition |= ENET_SOCKET_WAIT_RECEIVE;
	}
	if (sock->poll(NetSocket::POLL_TYPE_OUT, 0) == OK) {
		*r_condition |= ENET_SOCKET_WAIT_SEND;
	}
	return 0;
}

int enet_socketset_select(ENetSocket, ENetSocketSet *, ENetSocketSet *, enet_uint32) {
	return -1; // Socket sets need descriptors, which the engine socket keeps to itself.
}

} // extern "C"
