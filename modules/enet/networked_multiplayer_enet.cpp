/*
 * Runs a star-shaped multiplayer network over ENet: one server with id 1, and clients whose
 * traffic to each other passes through it. Events enter through poll, which hands them to the
 * connect, disconnect, system-message and data handlers; data packets wait in incoming_packets
 * until get_packet takes them, and put_packet sends. Each data packet starts with its source and
 * target ids, which the server uses to check the sender and to route. peer_map ties ids to library
 * peers and is shared by nearly all of this. create_server or create_client must succeed before
 * poll or put_packet, and signal handlers may close the connection while poll is still running.
 */
#include "modules/enet/networked_multiplayer_enet.h"

#include "core/class_db.h"
#include "core/hashfuncs.h"
#include "core/io/compression.h"
#include "core/io/ip.h"
#include "core/io/marshalls.h"
#include "core/io/net_clock.h"
#include "core/os/os.h"
#include "modules/enet/enet_glue.h"

#include <enet/enet.h>

#include <climits>
#include <cstring>
#include <thread>

// The size of the source/target header in front of every data packet.
static const int HEADER_SIZE = 8;
// A peer id as it may travel: positive and within an int.
static inline bool is_valid_peer_id(uint32_t p_id) {
	return p_id > 0 && p_id <= uint32_t(INT_MAX);
}

// A refusal of a peer's packet or connection: reported within that peer's budget,
// then the loop or handler goes on with the next event.
#define ENET_REFUSE(m_from, m_cond)                                                                       \
	if (unlikely(m_cond)) {                                                                               \
		_report(m_from, FUNCTION_STR, __LINE__, "Condition ' " _STR(m_cond) " ' is true. Continuing..:"); \
		enet_packet_destroy(event.packet);                                                                \
		return;                                                                                           \
	}

// p_from picks the budget that is charged: a peer's id, 1 for the server as a client sees it, or 0
// shared by everyone not yet identified. Once the limiter says no, the message is dropped
// silently, so a peer sending bad packets cannot flood the log.
void NetworkedMultiplayerENet::_report(int p_from, const char *p_function, int p_line, const char *p_text) {
	if (report_limiter.may_report(p_from)) {
		_err_print_error(p_function, __FILE__, p_line, p_text);
	}
}

void NetworkedMultiplayerENet::set_transfer_mode(TransferMode p_mode) {
	transfer_mode = p_mode;
}

NetworkedMultiplayerPeer::TransferMode NetworkedMultiplayerENet::get_transfer_mode() const {
	return transfer_mode;
}

// 0 addresses everyone, n only peer n, and -n everyone except n. The value is stored unchecked;
// put_packet looks it up in peer_map when a packet is sent.
void NetworkedMultiplayerENet::set_target_peer(int p_peer) {
	target_peer = p_peer;
}

// Looks at the head of the queue, so it describes the packet the next get_packet will return.
// After that call it already speaks of the following one.
int NetworkedMultiplayerENet::get_packet_peer() const {
	ERR_FAIL_COND_V(!active, 1);
	ERR_FAIL_COND_V(incoming_packets.size() == 0, 1);
	return incoming_packets.front()->get().from;
}

int NetworkedMultiplayerENet::get_packet_channel() const {
	ERR_FAIL_COND_V(!active, -1);
	ERR_FAIL_COND_V(incoming_packets.size() == 0, -1);
	return incoming_packets.front()->get().channel;
}

// Unlike get_packet_channel, this describes the packet already handed out by get_packet. It fails
// once that packet has been released, for example by the next poll.
int NetworkedMultiplayerENet::get_last_packet_channel() const {
	ERR_FAIL_COND_V(!active, -1);
	ERR_FAIL_COND_V(!current_packet.packet, -1);
	return current_packet.channel;
}

// The library counts whole packets, so the header is added to the payload limit: 16777216 + 8 =
// 16777224 bytes. Without it a payload of the largest size put_packet accepts would be refused. It
// needs an existing host, because the limits are fields of the host.
void NetworkedMultiplayerENet::_limit_host() {
	const size_t limit = size_t(get_max_packet_size()) + HEADER_SIZE;
	host->maximumPacketSize = limit;
	host->maximumWaitingData = limit;
}

// State changes only after the host exists, so a failed call leaves the object inactive and it can
// be tried again. A bandwidth of 0 means no limit to the library.
Error NetworkedMultiplayerENet::create_server(int p_port, int p_max_clients, int p_in_bandwidth, int p_out_bandwidth) {
	ERR_FAIL_COND_V(active, ERR_ALREADY_IN_USE);
	ERR_FAIL_COND_V(p_port < 0 || p_port > 65535, ERR_INVALID_PARAMETER);
	ERR_FAIL_COND_V(p_max_clients < 0, ERR_INVALID_PARAMETER);
	ERR_FAIL_COND_V(p_in_bandwidth < 0, ERR_INVALID_PARAMETER);
	ERR_FAIL_COND_V(p_out_bandwidth < 0, ERR_INVALID_PARAMETER);

	ENetAddress address;
	if (!enet_glue::set_enet_address(address, bind_ip.is_wildcard() ? IP_Address("*") : bind_ip, uint16_t(p_port))) {
		address.host = ENET_HOST_ANY;
	}

	host = enet_host_create(&address, size_t(p_max_clients), size_t(channel_count), enet_uint32(p_in_bandwidth), enet_uint32(p_out_bandwidth));
	ERR_FAIL_COND_V(!host, ERR_CANT_CREATE);

	// Both steps come before the first service of the host, so that no datagram is handled with
	// the library's default limits or without the chosen compressor.
	_limit_host();
	_setup_compressor();
	active = true;
	server = true;
	refuse_connections = false;
	unique_id = 1;
	connection_status = CONNECTION_CONNECTED;
	return OK;
}

// Builds the host, resolves the address, then starts the connection. Success only means the
// attempt has begun: the result arrives through poll as connection_succeeded or connection_failed.
// Each failure after the host is created destroys it again, which leaves the object inactive.
Error NetworkedMultiplayerENet::create_client(const String &p_address, int p_port, int p_in_bandwidth, int p_out_bandwidth, int p_client_port) {
	ERR_FAIL_COND_V(active, ERR_ALREADY_IN_USE);
	ERR_FAIL_COND_V(p_port < 0 || p_port > 65535, ERR_INVALID_PARAMETER);
	ERR_FAIL_COND_V(p_client_port < 0 || p_client_port > 65535, ERR_INVALID_PARAMETER);
	ERR_FAIL_COND_V(p_in_bandwidth < 0, ERR_INVALID_PARAMETER);
	ERR_FAIL_COND_V(p_out_bandwidth < 0, ERR_INVALID_PARAMETER);

	// A fixed local port needs a bound address, and bind_ip is used only in this case. With port 0
	// the host is created without an address and the system picks the port.
	if (p_client_port != 0) {
		ENetAddress c_client;
		if (!enet_glue::set_enet_address(c_client, bind_ip.is_wildcard() ? IP_Address("*") : bind_ip, uint16_t(p_client_port))) {
			c_client.host = ENET_HOST_ANY;
		}
		host = enet_host_create(&c_client, 1, size_t(channel_count), enet_uint32(p_in_bandwidth), enet_uint32(p_out_bandwidth));
	} else {
		host = enet_host_create(nullptr, 1, size_t(channel_count), enet_uint32(p_in_bandwidth), enet_uint32(p_out_bandwidth));
	}
	ERR_FAIL_COND_V(!host, ERR_CANT_CREATE);

	_limit_host();
	_setup_compressor();

	IP_Address ip;
	if (p_address.is_valid_ip_address()) {
		ip = IP_Address(p_address);
	} else if (IP::get_singleton()) {
		ip = IP::get_singleton()->resolve_hostname(p_address);
	}
	ENetAddress address;
	// An address that resolves but finds no room in the address table is cleared here, so it takes
	// the same cleanup path as a name that did not resolve.
	if (ip.is_valid() && !enet_glue::set_enet_address(address, ip, uint16_t(p_port))) {
		ip.clear();
	}
	if (!ip.is_valid()) {
		enet_host_destroy(host);
		host = nullptr;
		ERR_FAIL_COND_V(!ip.is_valid(), ERR_CANT_RESOLVE);
	}

	// The id must exist before the connect call, which carries it to the server as connect data.
	// The server reads it there as event.data and registers this client under it.
	unique_id = _gen_unique_id();

	ENetPeer *peer = enet_host_connect(host, &address, size_t(channel_count), unique_id);
	if (peer == nullptr) {
		enet_host_destroy(host);
		host = nullptr;
		ERR_FAIL_COND_V(!peer, ERR_CANT_CREATE);
	}

	refuse_connections = false;
	// put_packet refuses to send until _handle_connect raises this to connected.
	connection_status = CONNECTION_CONNECTING;
	active = true;
	server = false;
	return OK;
}

// A system message is 8 bytes, the type followed by the peer id it concerns, and is sent reliably
// so that the clients' lists of peers do not miss a change. p_peer must not be null; the callers
// skip empty map entries. The library owns the packet only after a successful send, so a failed
// one is freed here.
void NetworkedMultiplayerENet::_send_system_message(ENetPeer *p_peer, uint32_t p_type, uint32_t p_id) {
	ENetPacket *packet = enet_packet_create(nullptr, 8, ENET_PACKET_FLAG_RELIABLE);
	ERR_FAIL_NULL(packet);
	encode_uint32(p_type, &packet->data[0]);
	encode_uint32(p_id, &packet->data[4]);
	if (enet_peer_send(p_peer, SYSCH_CONFIG, packet) < 0) {
		enet_packet_destroy(packet);
	}
}

// Registers a new connection on either side. On the server event.data is the id the client chose;
// on a client it is 0, which becomes 1, the server's id.
void NetworkedMultiplayerENet::_handle_connect(ENetEvent &event) {
	if (server && refuse_connections) {
		// A reset drops the peer without telling the other side, which notices only by timeout. It
		// also raises no disconnect event, and no id has been attached yet, so there is nothing
		// else to undo.
		enet_peer_reset(event.peer);
		return;
	}
	// A client's id is its connect data. It must be a positive int of at least 2
	// (1 is the server) and not in use.
	if (server && (event.data < 2 || !is_valid_peer_id(event.data) || peer_map.has(int(event.data)))) {
		enet_peer_reset(event.peer);
		_report(0, FUNCTION_STR, __LINE__, "Condition ' true ' is true. Continuing..:");
		return;
	}

	// The id is kept on the heap and owned through peer->data. _handle_disconnect, disconnect_peer
	// and close_connection each detach and free it, so exactly one of them may do so for a given
	// peer.
	int *new_id = memnew(int);
	*new_id = int(event.data);
	if (*new_id == 0) {
		*new_id = 1; // The client's view of the server.
	}
	event.peer->data = new_id;
	peer_map[*new_id] = event.peer;
	connection_status = CONNECTION_CONNECTED;

	emit_signal("peer_connected", *new_id);

	if (server) {
		// Introduces the newcomer and the existing clients to each other. If 5 and 9 are connected
		// and 12 joins, 12 is told of 5 and 9, and both of them are told of 12.
		for (Map<int, ENetPeer *>::Element *E = peer_map.front(); E; E = E->next()) {
			if (E->key() == *new_id || !E->get()) {
				continue;
			}
			_send_system_message(event.peer, SYSMSG_ADD_PEER, uint32_t(E->key()));
			_send_system_message(E->get(), SYSMSG_ADD_PEER, uint32_t(*new_id));
		}
	} else {
		emit_signal("connection_succeeded");
	}
}

// Returns true when the connection has been closed and poll must stop using the host.
bool NetworkedMultiplayerENet::_handle_disconnect(ENetEvent &event) {
	int *id = (int *)event.peer->data;
	// A peer without an id never got through _handle_connect. On a client that means the attempt
	// to reach the server failed.
	if (!id) {
		if (!server) {
			emit_signal("connection_failed");
		}
		return false;
	}
	if (!server) {
		emit_signal("server_disconnected");
		if (active) { // A handler may have closed it already.
			close_connection();
		}
		return true;
	}

	// The id is detached before the signal: a handler that closes the connection
	// must not find it still attached and free it a second time.
	const int gone = *id;
	event.peer->data = nullptr;
	memdelete(id);
	// The leaving peer is still in peer_map at this point and has to be skipped by its key; its
	// entry is removed only after the signal.
	for (Map<int, ENetPeer *>::Element *E = peer_map.front(); E; E = E->next()) {
		if (E->key() == gone || !E->get()) {
			continue;
		}
		_send_system_message(E->get(), SYSMSG_REMOVE_PEER, uint32_t(gone));
	}
	emit_signal("peer_disconnected", gone);
	// These removals also run when a handler has just closed the connection. The map is then
	// already empty and they find nothing.
	peer_map.erase(gone);
	report_limiter.forget(gone);
	return !active;
}

// Keeps a client's list of the other clients in step with the server's announcements. Only the
// server sends these, so one arriving at a server is refused. ENET_REFUSE frees the packet itself,
// which is why it may be used only before the destroy below.
void NetworkedMultiplayerENet::_handle_system_message(ENetEvent &event) {
	ENET_REFUSE(1, event.packet->dataLength < 8);
	ENET_REFUSE(1, server);

	const uint32_t msg = decode_uint32(&event.packet->data[0]);
	const uint32_t id = decode_uint32(&event.packet->data[4]);
	enet_packet_destroy(event.packet);

	// Only other clients are announced: an entry for the server itself or for
	// this client would replace a live connection with an empty one.
	const bool valid_id = is_valid_peer_id(id) && id != 1 && id != unique_id;
	if (!valid_id) {
		_report(1, FUNCTION_STR, __LINE__, "Condition ' !valid_id ' is true. Continuing..:");
		return;
	}
	switch (msg) {
		case SYSMSG_ADD_PEER: {
			// The entry is null because there is no direct link to another client; its packets
			// travel through the server. It still makes the id a valid target for put_packet, and
			// it is the reason loops over peer_map test the pointer before using it.
			peer_map[int(id)] = nullptr;
			emit_signal("peer_connected", int(id));
		} break;
		case SYSMSG_REMOVE_PEER: {
			peer_map.erase(int(id));
			emit_signal("peer_disconnected", int(id));
		} break;
		default:
			break;
	}
}

// Passes a client's packet on to the other clients. p_exclude 0 excludes nobody further, since no
// peer has id 0. The caller keeps ownership of p_packet, which may be waiting in incoming_packets
// at the same time; that is why a copy is sent.
void NetworkedMultiplayerENet::_relay(ENetPacket *p_packet, int p_channel, int p_source, int p_exclude) {
	// One copy for every receiver: the library counts its references and frees it
	// after the last one has been sent.
	ENetPacket *copy = nullptr;
	for (Map<int, ENetPeer *>::Element *E = peer_map.front(); E; E = E->next()) {
		if (E->key() == p_source || E->key() == p_exclude || !E->get()) {
			continue;
		}
		if (!copy) {
			// Made only when the first receiver is found. Keeping the flags gives the relayed
			// packet the same reliability and ordering as the one received.
			copy = enet_packet_create(p_packet->data, p_packet->dataLength, p_packet->flags);
			ERR_FAIL_NULL(copy);
		}
		enet_peer_send(E->get(), enet_uint8(p_channel), copy);
	}
	// Each successful send raises the reference count. Zero means no peer took the copy, so the
	// library will never free it.
	if (copy && copy->referenceCount == 0) {
		enet_packet_destroy(copy);
	}
}

// Decides who receives a data packet. Every path must pass event.packet on exactly once: into
// incoming_packets, to the library by a send, or to enet_packet_destroy.
void NetworkedMultiplayerENet::_handle_data(ENetEvent &event) {
	int *id = (int *)event.peer->data;
	const int from = id ? *id : 0;
	// Exactly 8 bytes is allowed and means an empty payload. get_packet relies on this check when
	// it subtracts the header size.
	ENET_REFUSE(from, event.packet->dataLength < 8);

	// The ids travel unsigned and the cast restores the sign: a target of -5 arrives as 4294967291
	// and becomes -5 again.
	const int source = int(decode_uint32(&event.packet->data[0]));
	const int target = int(decode_uint32(&event.packet->data[4]));

	Packet packet;
	packet.packet = event.packet;
	packet.channel = event.channelID;

	// Everything a client receives comes through the server, which compares the source with the
	// sender before relaying. The client therefore takes the source from the header and ignores
	// the target.
	if (!server) {
		packet.from = source;
		incoming_packets.push_back(packet);
		return;
	}

	ENET_REFUSE(from, !id);
	// The header must name the id registered for this connection; otherwise one client could send
	// in the name of another.
	ENET_REFUSE(from, source != *id);
	packet.from = *id;

	if (target == 0) {
		incoming_packets.push_back(packet);
		_relay(event.packet, event.channelID, *id, 0);
	} else if (target < 0) {
		// -n: everyone but n. The most negative int has no positive twin and
		// excludes nobody that exists.
		const int exclude = target == INT_MIN ? 0 : -target;
		// With target -5 sent by peer 3, everyone but 3 and 5 gets the packet, and the server
		// keeps it too. With -1 the server itself is left out, so it relays the packet and then
		// frees it.
		_relay(event.packet, event.channelID, *id, exclude);
		if (exclude == 1) {
			enet_packet_destroy(event.packet);
		} else {
			incoming_packets.push_back(packet);
		}
	} else if (target == 1) {
		incoming_packets.push_back(packet);
	} else {
		// The check must come before the lookup, since indexing peer_map with an unknown id can
		// add an entry.
		ENET_REFUSE(from, !peer_map.has(target));
		ENetPeer *to = peer_map[target];
		// With a single receiver the packet itself is forwarded without a copy. A successful send
		// gives it to the library, so it is freed here only if there is no peer or the send fails.
		if (!to || enet_peer_send(to, event.channelID, event.packet) < 0) {
			enet_packet_destroy(event.packet);
		}
	}
}

// Handles all waiting events and emits the signals they cause. It first releases the packet last
// returned by get_packet, so that buffer must not be used after this call.
void NetworkedMultiplayerENet::poll() {
	ERR_FAIL_COND(!active);

	_pop_current_packet();

	ENetEvent event;
	// Both are tested again on each round because a signal handler may have closed the connection,
	// which destroys the host.
	while (host && active) {
		// Services without waiting: the caller polls once per frame.
		const int ret = enet_host_service(host, &event, 0);
		if (ret <= 0) {
			break;
		}
		switch (event.type) {
			case ENET_EVENT_TYPE_CONNECT:
				_handle_connect(event);
				break;
			case ENET_EVENT_TYPE_DISCONNECT:
				if (_handle_disconnect(event)) {
					// No flush is needed on this way out: close_connection has already cleared the
					// limiter.
					return;
				}
				break;
			case ENET_EVENT_TYPE_RECEIVE:
				if (event.channelID == SYSCH_CONFIG) {
					_handle_system_message(event);
				} else if (event.channelID >= channel_count) {
					_report(event.peer->data ? *(int *)event.peer->data : 0, FUNCTION_STR, __LINE__, "Condition ' true ' is true. Continuing..:");
					enet_packet_destroy(event.packet);
				} else {
					_handle_data(event);
				}
				break;
			case ENET_EVENT_TYPE_NONE:
				break;
		}
	}
	report_limiter.flush();
}

bool NetworkedMultiplayerENet::is_server() const {
	ERR_FAIL_COND_V(!active, false);
	return server;
}

// Tells the connected peers, destroys the host and returns the object to its inactive state, ready
// for another create call. Settings such as the channel count, compression mode and transfer mode
// are kept. On the server it emits no peer_disconnected signals.
void NetworkedMultiplayerENet::close_connection(uint32_t wait_usec) {
	ERR_FAIL_COND(!active);

	_pop_current_packet();

	bool peers_disconnected = false;
	for (Map<int, ENetPeer *>::Element *E = peer_map.front(); E; E = E->next()) {
		if (!E->get()) {
			continue;
		}
		int *id = (int *)E->get()->data;
		E->get()->data = nullptr;
		enet_peer_disconnect_now(E->get(), unique_id);
		// The id can be missing when a peer_disconnected handler calls this: the leaving peer is
		// still in peer_map then, but its id has already been detached and freed.
		if (id) {
			memdelete(id);
		}
		peers_disconnected = true;
	}

	if (peers_disconnected) {
		enet_host_flush(host);
		// The wait happens only if some peer was told, so closing a server without clients does
		// not block.
		if (wait_usec > 0) {
			// Lets the disconnect datagrams leave before the socket closes.
			if (OS::get_singleton()) {
				OS::get_singleton()->delay_usec(wait_usec);
			} else {
				std::this_thread::sleep_for(std::chrono::microseconds(wait_usec));
			}
		}
	}

	enet_host_destroy(host);
	host = nullptr;

	// Packets delivered by the host belong to this object, and destroying the host does not free
	// them.
	for (List<Packet>::Element *E = incoming_packets.front(); E; E = E->next()) {
		enet_packet_destroy(E->get().packet);
	}
	incoming_packets.clear();
	peer_map.clear();
	report_limiter.clear();
	unique_id = 1;
	active = false;
	connection_status = CONNECTION_DISCONNECTED;
}

// Server only. Without now, packets already queued for the peer are still sent first, and the peer
// stays registered until its disconnect event arrives.
void NetworkedMultiplayerENet::disconnect_peer(int p_peer, bool now) {
	ERR_FAIL_COND(!active);
	ERR_FAIL_COND(!is_server());
	ERR_FAIL_COND(!peer_map.has(p_peer));

	ENetPeer *peer = peer_map[p_peer];
	if (!now) {
		// The rest happens when the disconnect event arrives in poll.
		enet_peer_disconnect_later(peer, 0);
		return;
	}

	// An immediate disconnect raises no event on this side, so the work of _handle_disconnect is
	// done here: free the id, tell the others, emit the signal, drop the entry. As there, the id
	// is detached before the signal so that a handler that closes the connection does not free it
	// twice.
	int *id = (int *)peer->data;
	peer->data = nullptr;
	enet_peer_disconnect_now(peer, 0);
	if (id) {
		memdelete(id);
	}
	for (Map<int, ENetPeer *>::Element *E = peer_map.front(); E; E = E->next()) {
		if (E->key() == p_peer || !E->get()) {
			continue;
		}
		_send_system_message(E->get(), SYSMSG_REMOVE_PEER, uint32_t(p_peer));
	}
	emit_signal("peer_disconnected", p_peer);
	peer_map.erase(p_peer);
	report_limiter.forget(p_peer);
}

int NetworkedMultiplayerENet::get_available_packet_count() const {
	return incoming_packets.size();
}

// The buffer points into the packet held by current_packet and is not a copy. It stays valid until
// the next get_packet, poll or close_connection. The size leaves out the header: a packet of 20
// bytes gives 12.
Error NetworkedMultiplayerENet::get_packet(const uint8_t **r_buffer, int &r_buffer_size) {
	ERR_FAIL_COND_V(incoming_packets.size() == 0, ERR_UNAVAILABLE);

	_pop_current_packet();

	current_packet = incoming_packets.front()->get();
	incoming_packets.pop_front();

	*r_buffer = (const uint8_t *)(&current_packet.packet->data[HEADER_SIZE]);
	r_buffer_size = int(current_packet.packet->dataLength) - HEADER_SIZE;
	return OK;
}

// Sends one payload to target_peer, with flags and channel taken from the transfer mode. The
// caller keeps p_buffer, since its bytes are copied into the packet behind the header.
Error NetworkedMultiplayerENet::put_packet(const uint8_t *p_buffer, int p_buffer_size) {
	ERR_FAIL_COND_V(!active, ERR_UNCONFIGURED);
	ERR_FAIL_COND_V(connection_status != CONNECTION_CONNECTED, ERR_UNCONFIGURED);
	ERR_FAIL_COND_V(p_buffer_size < 0 || p_buffer_size > get_max_packet_size(), ERR_INVALID_PARAMETER);
	ERR_FAIL_COND_V(p_buffer_size > 0 && !p_buffer, ERR_INVALID_PARAMETER);

	int packet_flags = 0;
	int channel = SYSCH_RELIABLE;
	switch (transfer_mode) {
		case TRANSFER_MODE_UNRELIABLE: {
			// Unsequenced packets may arrive in any order. With no flags the library still does
			// not resend, but drops a packet that arrives after a newer one on the same channel;
			// always_ordered asks for that here as well.
			packet_flags = always_ordered ? 0 : ENET_PACKET_FLAG_UNSEQUENCED;
			channel = SYSCH_UNRELIABLE;
		} break;
		case TRANSFER_MODE_UNRELIABLE_ORDERED: {
			packet_flags = 0;
			channel = SYSCH_UNRELIABLE;
		} break;
		case TRANSFER_MODE_RELIABLE: {
			packet_flags = ENET_PACKET_FLAG_RELIABLE;
			channel = SYSCH_RELIABLE;
		} break;
	}
	// Replaces only the channel; the flags of the transfer mode stay. With -1 or 0 the mode's own
	// channel is used.
	if (transfer_channel > 0) {
		channel = transfer_channel;
	}

	// |target|, without overflow for the most negative int.
	const int64_t target_abs = target_peer < 0 ? -int64_t(target_peer) : int64_t(target_peer);
	Map<int, ENetPeer *>::Element *E = nullptr;
	if (target_peer != 0) {
		// The named peer must be known even when it is the one to leave out: -5 fails unless 5 is
		// in peer_map. The most negative int gives 2147483648, which is above INT_MAX, so it is
		// refused without a lookup.
		E = target_abs <= INT_MAX ? peer_map.find(int(target_abs)) : nullptr;
		ERR_FAIL_COND_V(!E, ERR_INVALID_PARAMETER);
	}

	ENetPacket *packet = enet_packet_create(nullptr, size_t(p_buffer_size) + HEADER_SIZE, enet_uint32(packet_flags));
	ERR_FAIL_NULL_V(packet, ERR_OUT_OF_MEMORY);
	encode_uint32(unique_id, &packet->data[0]);
	encode_uint32(uint32_t(target_peer), &packet->data[4]);
	if (p_buffer_size > 0) {
		memcpy(&packet->data[HEADER_SIZE], p_buffer, size_t(p_buffer_size));
	}

	if (server) {
		if (target_peer == 0) {
			// One packet for all; the library frees it when nobody took it.
			enet_host_broadcast(host, enet_uint8(channel), packet);
		} else if (target_peer < 0) {
			const int exclude = int(target_abs);
			for (Map<int, ENetPeer *>::Element *F = peer_map.front(); F; F = F->next()) {
				if (F->key() == exclude || !F->get()) {
					continue;
				}
				// All receivers share this one packet through its reference count, so it must not
				// be freed after a failed send; the count is checked once after the loop.
				enet_peer_send(F->get(), enet_uint8(channel), packet);
			}
			if (packet->referenceCount == 0) {
				enet_packet_destroy(packet);
			}
		} else if (!E->get() || enet_peer_send(E->get(), enet_uint8(channel), packet) < 0) {
			enet_packet_destroy(packet);
		}
	} else {
		// A client sends everything to the server, whatever the target. The target in the header
		// then tells the server in _handle_data where the packet goes.
		Map<int, ENetPeer *>::Element *S = peer_map.find(1);
		if (!S || !S->get()) {
			enet_packet_destroy(packet);
			ERR_FAIL_COND_V(!peer_map.has(1), ERR_BUG);
			return ERR_BUG;
		}
		if (enet_peer_send(S->get(), enet_uint8(channel), packet) < 0) {
			enet_packet_destroy(packet);
		}
	}

	// Sends the queued data now; otherwise it would wait for the next poll.
	enet_host_flush(host);
	return OK;
}

// The limit for the payload alone, 16777216 bytes. _limit_host adds the header on top.
int NetworkedMultiplayerENet::get_max_packet_size() const {
	return 1 << 24;
}

// Frees the packet whose buffer get_packet gave out. Clearing the pointer makes repeated calls
// harmless, which matters because poll, get_packet and close_connection all start with it.
void NetworkedMultiplayerENet::_pop_current_packet() {
	if (current_packet.packet) {
		enet_packet_destroy(current_packet.packet);
		current_packet.packet = nullptr;
		current_packet.from = 0;
		current_packet.channel = -1;
	}
}

NetworkedMultiplayerPeer::ConnectionStatus NetworkedMultiplayerENet::get_connection_status() const {
	return connection_status;
}

// Makes the id a client proposes to the server. Nothing here rules out that another client has the
// same one; the server refuses a duplicate in _handle_connect.
uint32_t NetworkedMultiplayerENet::_gen_unique_id() const {
	uint32_t hash = 0;
	while (hash == 0 || hash == 1) {
		const OS *os = OS::get_singleton();
		hash = hash_djb2_one_32(uint32_t(os ? os->get_ticks_usec() : net_ticks_msec() * 1000));
		hash = hash_djb2_one_32(uint32_t(os ? os->get_unix_time() : 0), hash);
		hash = hash_djb2_one_32(uint32_t(os ? os->get_user_data_dir().hash() : 0), hash);
		hash = hash_djb2_one_32(uint32_t(uintptr_t(this)), hash);
		hash = hash_djb2_one_32(uint32_t(uintptr_t(&hash)), hash);
		// The clock and the addresses above are guessable; the kernel's random
		// source makes the id unpredictable.
		hash = hash_djb2_one_32(enet_glue::random_u32(), hash);
		// Clears the top bit so the id fits a positive int, as is_valid_peer_id demands. The
		// result can then be 0 or 1, for example 0x80000001 becomes 1. Those stand for everyone
		// and for the server, so the loop tries again.
		hash = hash & 0x7FFFFFFF;
	}
	return hash;
}

int NetworkedMultiplayerENet::get_unique_id() const {
	ERR_FAIL_COND_V(!active, 0);
	return int(unique_id);
}

void NetworkedMultiplayerENet::set_refuse_new_connections(bool p_enable) {
	refuse_connections = p_enable;
}

bool NetworkedMultiplayerENet::is_refusing_new_connections() const {
	return refuse_connections;
}

// Set this before creating the server or client: the host gets its compressor only once, in
// _setup_compressor.
void NetworkedMultiplayerENet::set_compression_mode(CompressionMode p_mode) {
	compression_mode = p_mode;
}

NetworkedMultiplayerENet::CompressionMode NetworkedMultiplayerENet::get_compression_mode() const {
	return compression_mode;
}

// Gives -1 for no compression and for the range coder, which have no counterpart in the engine;
// _setup_compressor handles those two without the callbacks below.
static int compression_mode_to_engine(NetworkedMultiplayerENet::CompressionMode p_mode) {
	switch (p_mode) {
		case NetworkedMultiplayerENet::COMPRESS_FASTLZ:
			return Compression::MODE_FASTLZ;
		case NetworkedMultiplayerENet::COMPRESS_ZLIB:
			return Compression::MODE_DEFLATE;
		case NetworkedMultiplayerENet::COMPRESS_ZSTD:
			return Compression::MODE_ZSTD;
		default:
			return -1;
	}
}

// Called by the library for an outgoing datagram. The engine's compressor needs one continuous
// input, so the pieces are gathered first. The two scratch buffers belong to the object and only
// grow, which avoids an allocation for each datagram.
size_t NetworkedMultiplayerENet::_compress(void *p_context, const void *p_in_buffers, size_t p_in_buffer_count, size_t p_in_limit, uint8_t *r_out_data, size_t p_out_limit) {
	NetworkedMultiplayerENet *enet = (NetworkedMultiplayerENet *)(p_context);
	const ENetBuffer *buffers = (const ENetBuffer *)p_in_buffers;

	if (size_t(enet->src_compressor_mem.size()) < p_in_limit) {
		enet->src_compressor_mem.resize(int(p_in_limit));
	}

	// Counts down the bytes still allowed. With a limit of 1000 and two pieces of 600 bytes, 600
	// and then 400 are copied, so the scratch buffer is not overrun.
	size_t total = p_in_limit;
	size_t ofs = 0;
	for (size_t i = 0; i < p_in_buffer_count && total > 0; i++) {
		size_t to_copy = MIN(total, buffers[i].dataLength);
		memcpy(&enet->src_compressor_mem.write[int(ofs)], buffers[i].data, to_copy);
		ofs += to_copy;
		total -= to_copy;
	}

	const int mode = compression_mode_to_engine(enet->compression_mode);
	if (mode < 0) {
		ERR_FAIL_V(0);
	}

	// The scratch output is sized for the worst case, which can exceed p_out_limit. That is why
	// the result goes there first and is copied to the library's buffer only once it is known to
	// fit.
	const int req_size = Compression::get_max_compressed_buffer_size(int(ofs), Compression::Mode(mode));
	if (enet->dst_compressor_mem.size() < req_size) {
		enet->dst_compressor_mem.resize(req_size);
	}
	const int ret = Compression::compress(enet->dst_compressor_mem.ptrw(), enet->src_compressor_mem.ptr(), int(ofs), Compression::Mode(mode));
	if (ret < 0 || size_t(ret) > p_out_limit) {
		return 0; // The library then sends the data as it is.
	}
	memcpy(r_out_data, enet->dst_compressor_mem.ptr(), size_t(ret));
	return size_t(ret);
}

// The reverse of _compress, writing straight into the library's buffer. Returning 0 makes the
// library discard the datagram.
size_t NetworkedMultiplayerENet::_decompress(void *p_context, const uint8_t *p_in_data, size_t p_in_limit, uint8_t *r_out_data, size_t p_out_limit) {
	NetworkedMultiplayerENet *enet = (NetworkedMultiplayerENet *)(p_context);
	const int mode = compression_mode_to_engine(enet->compression_mode);
	if (mode < 0) {
		return 0;
	}
	// Datagrams come from anyone: a malformed one is dropped with a report within
	// the budget of peers not yet identified (the library does not say who sent it).
	const int ret = Compression::try_decompress(r_out_data, int(p_out_limit), p_in_data, int(p_in_limit), Compression::Mode(mode));
	if (ret < 0) {
		enet->_report(0, FUNCTION_STR, __LINE__, "Condition ' ret < 0 ' is true. returned: 0");
		return 0;
	}
	return size_t(ret);
}

// Needs a created host, and compression_mode must already have its final value. Both ends must use
// the same mode to understand each other.
void NetworkedMultiplayerENet::_setup_compressor() {
	switch (compression_mode) {
		case COMPRESS_NONE: {
			enet_host_compress(host, nullptr);
		} break;
		case COMPRESS_RANGE_CODER: {
			enet_host_compress_with_range_coder(host);
		} break;
		case COMPRESS_FASTLZ:
		case COMPRESS_ZLIB:
		case COMPRESS_ZSTD: {
			ENetCompressor compressor;
			// The callbacks are plain functions, so the object is reached through this pointer. It
			// must therefore outlive the host, which the destructor ensures by closing an active
			// connection.
			compressor.context = this;
			compressor.compress = [](void *p_context, const ENetBuffer *p_in, size_t p_count, size_t p_in_limit, enet_uint8 *r_out, size_t p_out_limit) -> size_t {
				return _compress(p_context, p_in, p_count, p_in_limit, r_out, p_out_limit);
			};
			compressor.decompress = [](void *p_context, const enet_uint8 *p_in, size_t p_in_limit, enet_uint8 *r_out, size_t p_out_limit) -> size_t {
				return _decompress(p_context, p_in, p_in_limit, r_out, p_out_limit);
			};
			compressor.destroy = [](void *) {}; // The compressor lives in this object.
			// The library copies the struct into the host, so the local variable may go out of
			// scope.
			enet_host_compress(host, &compressor);
		} break;
	}
}

// -1 leaves the choice to the transfer mode. The configuration channel is refused because poll
// reads whatever arrives there as a system message. The channel count itself is out of range,
// since channels are numbered from 0.
void NetworkedMultiplayerENet::set_transfer_channel(int p_channel) {
	ERR_FAIL_COND(p_channel < -1 || p_channel >= channel_count);
	ERR_FAIL_COND(p_channel == SYSCH_CONFIG);
	transfer_channel = p_channel;
}

int NetworkedMultiplayerENet::get_transfer_channel() const {
	return transfer_channel;
}

// The host is created with this number, so it cannot change while active. The minimum keeps the
// built-in channels available.
void NetworkedMultiplayerENet::set_channel_count(int p_channel) {
	ERR_FAIL_COND(active);
	ERR_FAIL_COND(p_channel < SYSCH_MAX);
	channel_count = p_channel;
}

int NetworkedMultiplayerENet::get_channel_count() const {
	return channel_count;
}

void NetworkedMultiplayerENet::set_always_ordered(bool p_ordered) {
	always_ordered = p_ordered;
}

bool NetworkedMultiplayerENet::is_always_ordered() const {
	return always_ordered;
}

// Clients know other clients only by id, without an address, so on a client only the server (1)
// can be asked about.
IP_Address NetworkedMultiplayerENet::get_peer_address(int p_peer_id) const {
	ERR_FAIL_COND_V(!peer_map.has(p_peer_id), IP_Address());
	ERR_FAIL_COND_V(!is_server() && p_peer_id != 1, IP_Address());
	ERR_FAIL_COND_V(peer_map[p_peer_id] == NULL, IP_Address());

	IP_Address out;
	uint16_t port;
	// The library's record may hold only a handle, for IPv6 for example, so the full address comes
	// from the glue's table. If the handle is unknown, the result is a cleared address.
	enet_glue::get_ip_address(peer_map[p_peer_id]->address, out, port);
	return out;
}

int NetworkedMultiplayerENet::get_peer_port(int p_peer_id) const {
	ERR_FAIL_COND_V(!peer_map.has(p_peer_id), 0);
	ERR_FAIL_COND_V(!is_server() && p_peer_id != 1, 0);
	ERR_FAIL_COND_V(peer_map[p_peer_id] == NULL, 0);
	return peer_map[p_peer_id]->address.port;
}

// Only stored here; it takes effect when the next server, or client with a fixed port, is created.
void NetworkedMultiplayerENet::set_bind_ip(const IP_Address &p_ip) {
	ERR_FAIL_COND(!p_ip.is_valid() && !p_ip.is_wildcard());
	bind_ip = p_ip;
}

String NetworkedMultiplayerENet::_get_peer_address_bind(int p_peer_id) const {
	return String(get_peer_address(p_peer_id));
}

void NetworkedMultiplayerENet::_set_bind_ip_bind(const String &p_ip) {
	set_bind_ip(IP_Address(p_ip));
}

// Default values belong to the last arguments: create_server's 32, 0 and 0 are for max_clients and
// the two bandwidths, while port must be given. The address methods are bound through their String
// versions.
void NetworkedMultiplayerENet::_bind_methods() {
	ClassDB::bind_method(D_METHOD("create_server", "port", "max_clients", "in_bandwidth", "out_bandwidth"), &NetworkedMultiplayerENet::create_server, DEFVAL(32), DEFVAL(0), DEFVAL(0));
	ClassDB::bind_method(D_METHOD("create_client", "address", "port", "in_bandwidth", "out_bandwidth", "client_port"), &NetworkedMultiplayerENet::create_client, DEFVAL(0), DEFVAL(0), DEFVAL(0));
	ClassDB::bind_method(D_METHOD("close_connection", "wait_usec"), &NetworkedMultiplayerENet::close_connection, DEFVAL(100));
	ClassDB::bind_method(D_METHOD("disconnect_peer", "id", "now"), &NetworkedMultiplayerENet::disconnect_peer, DEFVAL(false));
	ClassDB::bind_method(D_METHOD("set_compression_mode", "mode"), &NetworkedMultiplayerENet::set_compression_mode);
	ClassDB::bind_method(D_METHOD("get_compression_mode"), &NetworkedMultiplayerENet::get_compression_mode);
	ClassDB::bind_method(D_METHOD("set_bind_ip", "ip"), &NetworkedMultiplayerENet::_set_bind_ip_bind);
	ClassDB::bind_method(D_METHOD("get_peer_address", "id"), &NetworkedMultiplayerENet::_get_peer_address_bind);
	ClassDB::bind_method(D_METHOD("get_peer_port", "id"), &NetworkedMultiplayerENet::get_peer_port);
	ClassDB::bind_method(D_METHOD("get_packet_channel"), &NetworkedMultiplayerENet::get_packet_channel);
	ClassDB::bind_method(D_METHOD("get_last_packet_channel"), &NetworkedMultiplayerENet::get_last_packet_channel);
	ClassDB::bind_method(D_METHOD("set_transfer_channel", "channel"), &NetworkedMultiplayerENet::set_transfer_channel);
	ClassDB::bind_method(D_METHOD("get_transfer_channel"), &NetworkedMultiplayerENet::get_transfer_channel);
	ClassDB::bind_method(D_METHOD("set_channel_count", "channels"), &NetworkedMultiplayerENet::set_channel_count);
	ClassDB::bind_method(D_METHOD("get_channel_count"), &NetworkedMultiplayerENet::get_channel_count);
	ClassDB::bind_method(D_METHOD("set_always_ordered", "ordered"), &NetworkedMultiplayerENet::set_always_ordered);
	ClassDB::bind_method(D_METHOD("is_always_ordered"), &NetworkedMultiplayerENet::is_always_ordered);

	// The names in the hint are matched to the enum by position, so they must stay in its order.
	ADD_PROPERTY(PropertyInfo(Variant::INT, "compression_mode", PROPERTY_HINT_ENUM, "None,Range Coder,FastLZ,ZLib,ZStd"), "set_compression_mode", "get_compression_mode");
	ADD_PROPERTY(PropertyInfo(Variant::INT, "transfer_channel"), "set_transfer_channel", "get_transfer_channel");
	ADD_PROPERTY(PropertyInfo(Variant::INT, "channel_count"), "set_channel_count", "get_channel_count");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "always_ordered"), "set_always_ordered", "is_always_ordered");

	BIND_ENUM_CONSTANT(COMPRESS_NONE);
	BIND_ENUM_CONSTANT(COMPRESS_RANGE_CODER);
	BIND_ENUM_CONSTANT(COMPRESS_FASTLZ);
	BIND_ENUM_CONSTANT(COMPRESS_ZLIB);
	BIND_ENUM_CONSTANT(COMPRESS_ZSTD);
}

NetworkedMultiplayerENet::NetworkedMultiplayerENet() {
	current_packet.channel = -1;
	bind_ip = IP_Address("*");
	// A static local is initialised once per process, so the library is set up by the first object
	// and later ones skip it.
	static const bool initialized = enet_initialize() == 0;
	(void)initialized;
}

NetworkedMultiplayerENet::~NetworkedMultiplayerENet() {
	// close_connection reports an error on an inactive object, hence the test. Closing here also
	// frees the queued packets and the peers' ids.
	if (active) {
		close_connection();
	}
}
