// The ENet transport between a server and clients in one process, over loopback
// only (127.0.0.1 and ::1). Hostile peers are plain library hosts driven by the
// test, so every forged header and connect datum can be sent. Every wait is bounded,
// so a fault shows as a failure, never a hang.

#include "modules/enet/networked_multiplayer_enet.h"

#include "core/class_db.h"
#include "core/io/marshalls.h"
#include "core/io/multiplayer_api.h"
#include "core/io/net_clock.h"
#include "core/message_queue.h"
#include "core/register_core_types.h"
#include "drivers/unix/net_socket_posix.h"
#include "modules/enet/enet_glue.h"
#include "scene/main/scene_tree.h"
#include "scene/main/viewport.h"
#include "scene/register_scene_types.h"
#include "tests/core/captured_errors.h"

#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Records the transport's signals in arrival order, as "name" or "name:id".
class SignalLog : public Object {
	OVCLASS(SignalLog, Object);

protected:
	// Endpoint connects signals by method name, so each handler must be bound here under the exact
	// string given to connect(); a handler that is only a C++ method would not be found.
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("_peer_connected", "id"), &SignalLog::_peer_connected);
		ClassDB::bind_method(D_METHOD("_peer_disconnected", "id"), &SignalLog::_peer_disconnected);
		ClassDB::bind_method(D_METHOD("_connection_succeeded"), &SignalLog::_connection_succeeded);
		ClassDB::bind_method(D_METHOD("_connection_failed"), &SignalLog::_connection_failed);
		ClassDB::bind_method(D_METHOD("_server_disconnected"), &SignalLog::_server_disconnected);
		ClassDB::bind_method(D_METHOD("_packet", "id", "bytes"), &SignalLog::_packet);
	}

public:
	std::vector<std::string> events;
	void _peer_connected(int p_id) { events.push_back("peer_connected:" + std::to_string(p_id)); }
	void _peer_disconnected(int p_id) { events.push_back("peer_disconnected:" + std::to_string(p_id)); }
	void _connection_succeeded() { events.push_back("connection_succeeded"); }
	void _connection_failed() { events.push_back("connection_failed"); }
	void _server_disconnected() { events.push_back("server_disconnected"); }
	void _packet(int p_id, const PoolVector<uint8_t> &p_bytes) {
		std::string text;
		for (int i = 0; i < p_bytes.size(); i++) {
			text += char(p_bytes[i]);
		}
		events.push_back("packet:" + std::to_string(p_id) + ":" + text);
	}

	bool has(const std::string &p_event) const { return std::find(events.begin(), events.end(), p_event) != events.end(); }
	int count_prefix(const std::string &p_prefix) const {
		// rfind with position 0 can match only at the start, which makes this a starts-with test:
		// the prefix "peer_connected:" counts "peer_connected:1" but not "peer_disconnected:1".
		return int(std::count_if(events.begin(), events.end(), [&](const std::string &e) { return e.rfind(p_prefix, 0) == 0; }));
	}
};

// A node whose method hit(a, b) may be called remotely; it notes who called.
class Target : public Node {
	OVCLASS(Target, Node);

protected:
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("hit", "a", "b"), &Target::hit);
	}

public:
	std::vector<std::string> calls;
	void hit(int p_a, int p_b) {
		Ref<MultiplayerAPI> api = get_multiplayer();
		// The sender id is asked during the call, as it describes the call being handled; -1
		// stands for a node without a multiplayer API. A call by the server with 3 and 4 is noted
		// as "3,4 from 1".
		calls.push_back(std::to_string(p_a) + "," + std::to_string(p_b) + " from " + std::to_string(api.is_valid() ? api->get_rpc_sender_id() : -1));
	}
};

// Closes its transport from inside a signal handler.
class Closer : public Object {
	OVCLASS(Closer, Object);

protected:
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("_close", "id"), &Closer::_close);
		ClassDB::bind_method(D_METHOD("_close_now"), &Closer::_close_now);
	}

public:
	// A plain pointer that takes no reference: the Endpoint owning the transport must outlive its
	// use here. The test declares its closers after the endpoints, so they are destroyed first.
	NetworkedMultiplayerENet *peer = nullptr;
	int closes = 0;
	void _close(int) { _close_now(); }
	void _close_now() {
		closes++;
		peer->close_connection(0);
	}
};

void ensure_types() {
	// The comma operator runs these steps left to right, and the static initialiser makes that
	// happen once per process, however many tests call this function. Core types come first
	// because the later registrations build on them. The message queue is not deleted and serves
	// all later tests.
	static bool done = (register_core_types(), register_scene_types(), ClassDB::register_class<NetworkedMultiplayerENet>(), ClassDB::register_class<SignalLog>(), ClassDB::register_class<Target>(), ClassDB::register_class<Closer>(), new MessageQueue(), enet_initialize() == 0);
	(void)done;
}

struct Received {
	int from;
	int channel;
	std::string data;
};

// One transport with its signal log.
struct Endpoint {
	Ref<NetworkedMultiplayerENet> peer;
	SignalLog *log = nullptr;
	std::vector<Received> inbox;

	Endpoint() {
		peer.instance();
		log = memnew(SignalLog);
		peer->connect("peer_connected", log, "_peer_connected");
		peer->connect("peer_disconnected", log, "_peer_disconnected");
		peer->connect("connection_succeeded", log, "_connection_succeeded");
		peer->connect("connection_failed", log, "_connection_failed");
		peer->connect("server_disconnected", log, "_server_disconnected");
	}
	~Endpoint() {
		// The transport is let go before the log is deleted, so a signal raised while it shuts
		// down still has a live receiver.
		peer.unref();
		memdelete(log);
	}

	void poll() {
		// Polling an inactive transport reports an error, which would spoil the tests that expect
		// none. With this check a closed endpoint can stay in a list of pollers.
		if (peer->get_connection_status() == NetworkedMultiplayerPeer::CONNECTION_DISCONNECTED) {
			return;
		}
		peer->poll();
		while (peer->get_available_packet_count() > 0) {
			Received r;
			// Sender and channel describe the packet at the head of the queue, so they are read
			// before get_packet takes it off; afterwards they would belong to the next packet, or
			// report an error on an empty queue.
			r.from = peer->get_packet_peer();
			r.channel = peer->get_packet_channel();
			const uint8_t *buf;
			int size;
			if (peer->get_packet(&buf, size) == OK) {
				r.data.assign((const char *)buf, size_t(size));
				inbox.push_back(r);
			}
		}
	}

	Error send(int p_target, const std::string &p_data, NetworkedMultiplayerPeer::TransferMode p_mode = NetworkedMultiplayerPeer::TRANSFER_MODE_RELIABLE) {
		// Target and mode are settings that stay on the transport, so both are set for each send.
		// A put_packet called directly afterwards uses what was left here;
		// TransferModesPickFlagsAndChannels relies on that for its target.
		peer->set_target_peer(p_target);
		peer->set_transfer_mode(p_mode);
		return peer->put_packet((const uint8_t *)p_data.data(), int(p_data.size()));
	}

	bool received(const std::string &p_data, int p_from) const {
		for (const Received &r : inbox) {
			if (r.data == p_data && r.from == p_from) {
				return true;
			}
		}
		return false;
	}
};

// A plain library host that plays a hostile or unusual peer.
struct RawHost {
	ENetHost *host = nullptr;
	ENetPeer *peer = nullptr;
	std::vector<std::pair<int, std::string>> received; // channel, bytes
	// Runs parallel to received: entry i holds the flags of packet i, so both must be filled and
	// cleared together.
	std::vector<uint32_t> received_flags;
	bool connected = false;
	bool disconnected = false;

	RawHost(const char *p_server, int p_port, uint32_t p_connect_data) {
		// No address, as this host only connects outwards: one peer slot, three channels, no
		// bandwidth limits. The server takes p_connect_data as the id of the new peer, so a test
		// can claim any value. The request leaves with the later service() calls.
		host = enet_host_create(nullptr, 1, 3, 0, 0);
		ENetAddress address;
		enet_glue::set_enet_address(address, IP_Address(p_server), uint16_t(p_port));
		peer = enet_host_connect(host, &address, 3, p_connect_data);
	}
	// A raw server, for clients to connect to.
	explicit RawHost(int p_port) {
		ENetAddress address;
		enet_glue::set_enet_address(address, IP_Address("127.0.0.1"), uint16_t(p_port));
		// The host is null when the port is taken, which start_raw_server checks. peer stays null
		// until service() sees a client connect.
		host = enet_host_create(&address, 4, 3, 0, 0);
	}
	~RawHost() {
		if (host) {
			enet_host_destroy(host);
		}
	}
	void service() {
		ENetEvent event;
		// A timeout of 0 makes the call return at once, so several hosts can be driven in turn
		// from one thread. The loop drains the waiting events and ends on 0 (none left) or a
		// negative result (failure).
		while (host && enet_host_service(host, &event, 0) > 0) {
			if (event.type == ENET_EVENT_TYPE_CONNECT) {
				connected = true;
				peer = event.peer;
			} else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
				disconnected = true;
			} else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
				// The receiver owns a delivered packet: its bytes and flags are copied out before
				// it is destroyed.
				received.emplace_back(event.channelID, std::string((const char *)event.packet->data, event.packet->dataLength));
				received_flags.push_back(event.packet->flags);
				enet_packet_destroy(event.packet);
			}
		}
	}
	void send(int p_channel, const std::string &p_bytes, uint32_t p_flags = ENET_PACKET_FLAG_RELIABLE) {
		ENetPacket *packet = enet_packet_create(p_bytes.data(), p_bytes.size(), p_flags);
		// The library takes over the packet only when the send succeeds; after a refusal it must
		// be freed here.
		if (enet_peer_send(peer, enet_uint8(p_channel), packet) < 0) {
			enet_packet_destroy(packet);
		}
		enet_host_flush(host);
	}
};

// Builds a game packet as it travels: 4 bytes source, 4 bytes target, then the payload. A negative
// target is stored as its unsigned bit pattern, so -1 becomes 0xFFFFFFFF. Both ids are free to
// choose, which is how the forged packets are made.
std::string header(uint32_t p_source, int32_t p_target, const std::string &p_payload) {
	std::string out(8, '\0');
	encode_uint32(p_source, (uint8_t *)&out[0]);
	encode_uint32(uint32_t(p_target), (uint8_t *)&out[4]);
	return out + p_payload;
}

// Builds the 8 bytes of a system message, type then id, which the tests send on channel 0. Type 0
// with id 99 makes a client report "peer_connected:99".
std::string sysmsg(uint32_t p_type, uint32_t p_id) {
	std::string out(8, '\0');
	encode_uint32(p_type, (uint8_t *)&out[0]);
	encode_uint32(p_id, (uint8_t *)&out[4]);
	return out;
}

class NetworkedMultiplayerENetTest : public CapturedErrors {
protected:
	static int next_port;
	int port = 0;

	void SetUp() override {
		CapturedErrors::SetUp();
		NetSocketPosix::make_default();
		ensure_types();
		// A port of its own per test, so a slow close of one cannot disturb the next.
		port = next_port++;
	}

	// Drives every party until p_done or about three seconds have passed.
	static bool pump(const std::vector<std::function<void()>> &p_pollers, const std::function<bool()> &p_done) {
		// 1500 rounds of 2 ms make the three seconds, plus the time spent polling. All parties are
		// polled before the condition is checked, and the check comes before the sleep, so a
		// condition met in the first round costs no wait.
		for (int i = 0; i < 1500; i++) {
			for (const auto &p : p_pollers) {
				p();
			}
			if (p_done()) {
				return true;
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(2));
		}
		return p_done();
	}

	// Drives the parties for a fixed number of rounds (for things that must not happen).
	static void settle(const std::vector<std::function<void()>> &p_pollers, int p_rounds = 60) {
		for (int i = 0; i < p_rounds; i++) {
			for (const auto &p : p_pollers) {
				p();
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(2));
		}
	}

	// Another test process may hold the port: the next free one is taken then.
	bool start_server(Endpoint &p_server, const char *p_bind = "*") {
		p_server.peer->set_bind_ip(IP_Address(p_bind));
		for (int attempt = 0; attempt < 20; attempt++) {
			if (p_server.peer->create_server(port, 8) == OK) {
				return true;
			}
			// A failed attempt may leave captured errors. They are cleared so that a later check
			// for an empty list judges only the test itself. The member port is what moves on,
			// because connect_client and the tests read it afterwards.
			take_errors();
			port += 1009;
		}
		return false;
	}

	// A plain library host as the server, on a free port (null when none was).
	std::unique_ptr<RawHost> start_raw_server() {
		// The step runs only after a failed attempt, so on success port is the number the host is
		// bound to. A RawHost that got no host is destroyed at the end of its round, which its
		// destructor allows for.
		for (int attempt = 0; attempt < 20; attempt++, port += 1009) {
			std::unique_ptr<RawHost> raw = std::make_unique<RawHost>(port);
			if (raw->host) {
				return raw;
			}
		}
		return nullptr;
	}

	bool connect_client(Endpoint &p_server, Endpoint &p_client, const char *p_address = "127.0.0.1", std::vector<Endpoint *> p_others = {}) {
		if (p_client.peer->create_client(p_address, port) != OK) {
			return false;
		}
		// The id is chosen when the client is created, before any answer, so it can be awaited in
		// the other parties' logs.
		const int id = p_client.peer->get_unique_id();
		std::vector<std::function<void()>> pollers = { [&] { p_server.poll(); }, [&] { p_client.poll(); } };
		for (Endpoint *o : p_others) {
			// The pointer is captured by value: o ends with each round of this loop, while the
			// poller is called later.
			pollers.push_back([o] { o->poll(); });
		}
		return pump(pollers, [&] {
			bool others_know = true;
			for (Endpoint *o : p_others) {
				others_know = others_know && o->log->has("peer_connected:" + std::to_string(id));
			}
			// The sides learn of the connection at different moments, so all are awaited.
			// Returning on the client's signal alone would let a test send to a peer that the
			// server or another client does not know yet.
			return p_client.log->has("connection_succeeded") && p_server.log->has("peer_connected:" + std::to_string(id)) && others_know;
		});
	}

	bool has_error(const std::string &p_text) {
		return std::find(errors.begin(), errors.end(), p_text) != errors.end();
	}
};

// Processes start 7 ports apart, from 20000 up to 20000 + 1999 * 7 = 33993, and each test takes
// the next number. Two processes can still meet, which the retries in steps of 1009 cover: 19
// steps add 19171, so the highest start reaches 53164, well below 65535.
int NetworkedMultiplayerENetTest::next_port = 20000 + int(getpid() % 2000) * 7;

TEST_F(NetworkedMultiplayerENetTest, CreationStateAndIds) {
	Endpoint server, client;
	EXPECT_EQ(server.peer->get_connection_status(), NetworkedMultiplayerPeer::CONNECTION_DISCONNECTED);
	EXPECT_EQ(server.peer->get_unique_id(), 0);
	EXPECT_FALSE(server.peer->is_server());
	std::vector<std::string> errs = take_errors();
	// Asking the status of an idle transport is silent, while the id and server queries report one
	// error each, in call order.
	EXPECT_EQ(errs, (std::vector<std::string>{ "Condition ' !active ' is true. returned: 0", "Condition ' !active ' is true. returned: false" }));

	ASSERT_TRUE(start_server(server));
	EXPECT_EQ(server.peer->get_unique_id(), 1);
	EXPECT_TRUE(server.peer->is_server());
	EXPECT_EQ(server.peer->get_connection_status(), NetworkedMultiplayerPeer::CONNECTION_CONNECTED);
	EXPECT_EQ(server.peer->create_server(port), ERR_ALREADY_IN_USE);

	ASSERT_EQ(client.peer->create_client("127.0.0.1", port), OK);
	EXPECT_EQ(client.peer->get_connection_status(), NetworkedMultiplayerPeer::CONNECTION_CONNECTING);
	const int id = client.peer->get_unique_id();
	EXPECT_GT(id, 1);
	EXPECT_FALSE(client.peer->is_server());
	// The client counts itself connected on the server's answer, the server once the
	// client has acknowledged it.
	ASSERT_TRUE(pump({ [&] { server.poll(); }, [&] { client.poll(); } }, [&] { return client.log->has("connection_succeeded") && !server.log->events.empty(); }));
	EXPECT_EQ(client.log->events, (std::vector<std::string>{ "peer_connected:1", "connection_succeeded" }));
	EXPECT_EQ(server.log->events, (std::vector<std::string>{ "peer_connected:" + std::to_string(id) }));
	EXPECT_EQ(client.peer->get_connection_status(), NetworkedMultiplayerPeer::CONNECTION_CONNECTED);
	EXPECT_EQ(String(server.peer->get_peer_address(id)), "127.0.0.1");
	EXPECT_EQ(String(client.peer->get_peer_address(1)), "127.0.0.1");
	EXPECT_EQ(client.peer->get_peer_port(1), port);
	// Clears what was captured so far, so that the next list holds only the two lookups below.
	take_errors();

	// A client may ask only about the server.
	EXPECT_EQ(client.peer->get_peer_port(id), 0);
	EXPECT_EQ(server.peer->get_peer_port(12345), 0);
	EXPECT_EQ(take_errors(), (std::vector<std::string>{ "Condition ' !peer_map.has(p_peer_id) ' is true. returned: 0", "Condition ' !peer_map.has(p_peer_id) ' is true. returned: 0" }));
}

TEST_F(NetworkedMultiplayerENetTest, ClientIdsAreRandomPositive31BitValues) {
	Endpoint server;
	ASSERT_TRUE(start_server(server));
	std::vector<int> ids;
	for (int i = 0; i < 8; i++) {
		Endpoint c;
		ASSERT_EQ(c.peer->create_client("127.0.0.1", port), OK);
		ids.push_back(c.peer->get_unique_id());
		c.peer->close_connection(0);
	}
	for (int id : ids) {
		EXPECT_GT(id, 1);
	}
	std::sort(ids.begin(), ids.end());
	// unique compares neighbours only, hence the sort. Eight ids form 28 pairs over about 2^31
	// values, so a chance collision is around one in 77 million.
	EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
}

TEST_F(NetworkedMultiplayerENetTest, ArgumentChecksAndSettings) {
	Endpoint e;
	EXPECT_EQ(e.peer->create_server(-1), ERR_INVALID_PARAMETER);
	EXPECT_EQ(e.peer->create_server(70000), ERR_INVALID_PARAMETER);
	EXPECT_EQ(e.peer->create_server(port, -1), ERR_INVALID_PARAMETER);
	EXPECT_EQ(e.peer->create_server(port, 1, -1), ERR_INVALID_PARAMETER);
	EXPECT_EQ(e.peer->create_server(port, 1, 0, -1), ERR_INVALID_PARAMETER);
	EXPECT_EQ(e.peer->create_client("127.0.0.1", port, 0, 0, 70000), ERR_INVALID_PARAMETER);
	EXPECT_EQ(e.peer->create_client("no.such.host.invalid", port), ERR_CANT_RESOLVE);
	EXPECT_EQ(take_errors(), (std::vector<std::string>{
								 "Condition ' p_port < 0 || p_port > 65535 ' is true. returned: ERR_INVALID_PARAMETER",
								 "Condition ' p_port < 0 || p_port > 65535 ' is true. returned: ERR_INVALID_PARAMETER",
								 "Condition ' p_max_clients < 0 ' is true. returned: ERR_INVALID_PARAMETER",
								 "Condition ' p_in_bandwidth < 0 ' is true. returned: ERR_INVALID_PARAMETER",
								 "Condition ' p_out_bandwidth < 0 ' is true. returned: ERR_INVALID_PARAMETER",
								 "Condition ' p_client_port < 0 || p_client_port > 65535 ' is true. returned: ERR_INVALID_PARAMETER",
								 "Condition ' !ip.is_valid() ' is true. returned: ERR_CANT_RESOLVE",
							 }));
	EXPECT_EQ(e.peer->get_connection_status(), NetworkedMultiplayerPeer::CONNECTION_DISCONNECTED);

	// Each of these four calls is refused. With the count still at 3, the valid transfer channels
	// are -1, 1 and 2: channel 0 is kept for system messages and 3 is one past the end. Had the
	// count of 2 been accepted, the count checked below would differ.
	e.peer->set_channel_count(2);
	e.peer->set_transfer_channel(0);
	e.peer->set_transfer_channel(3);
	e.peer->set_bind_ip(IP_Address());
	EXPECT_EQ(take_errors(), (std::vector<std::string>{
								 "Condition ' p_channel < SYSCH_MAX ' is true.",
								 "Condition ' p_channel == SYSCH_CONFIG ' is true.",
								 "Condition ' p_channel < -1 || p_channel >= channel_count ' is true.",
								 "Condition ' !p_ip.is_valid() && !p_ip.is_wildcard() ' is true.",
							 }));
	EXPECT_EQ(e.peer->get_channel_count(), 3);
	e.peer->set_transfer_channel(2);
	EXPECT_EQ(e.peer->get_transfer_channel(), 2);
	e.peer->set_transfer_channel(-1);
	EXPECT_EQ(e.peer->get_transfer_channel(), -1);
	e.peer->set_channel_count(5);
	EXPECT_EQ(e.peer->get_channel_count(), 5);

	ASSERT_TRUE(start_server(e));
	e.peer->set_channel_count(6);
	EXPECT_EQ(take_errors(), (std::vector<std::string>{ "Condition ' active ' is true." }));
	// Nobody to send to: an unknown target is refused, a broadcast is fine.
	e.peer->set_target_peer(7);
	EXPECT_EQ(e.peer->put_packet((const uint8_t *)"x", 1), ERR_INVALID_PARAMETER);
	// A negative target means everyone but that peer. INT_MIN has no positive counterpart in a
	// 32-bit int, so it names no peer to leave out and is refused like the unknown id 7.
	e.peer->set_target_peer(INT_MIN);
	EXPECT_EQ(e.peer->put_packet((const uint8_t *)"x", 1), ERR_INVALID_PARAMETER);
	e.peer->set_target_peer(0);
	EXPECT_EQ(e.peer->put_packet((const uint8_t *)"x", 1), OK);
	EXPECT_EQ(e.peer->put_packet((const uint8_t *)"x", -1), ERR_INVALID_PARAMETER);
	EXPECT_EQ(take_errors(), (std::vector<std::string>{
								 "Condition ' !E ' is true. returned: ERR_INVALID_PARAMETER",
								 "Condition ' !E ' is true. returned: ERR_INVALID_PARAMETER",
								 "Condition ' p_buffer_size < 0 || p_buffer_size > get_max_packet_size() ' is true. returned: ERR_INVALID_PARAMETER",
							 }));
	// With an empty queue these queries report an error and give fixed answers: 1 for the sender,
	// -1 for both channels.
	EXPECT_EQ(e.peer->get_packet_peer(), 1);
	EXPECT_EQ(e.peer->get_packet_channel(), -1);
	EXPECT_EQ(e.peer->get_last_packet_channel(), -1);
	const uint8_t *buf;
	int size;
	EXPECT_EQ(e.peer->get_packet(&buf, size), ERR_UNAVAILABLE);
	EXPECT_EQ(take_errors(), (std::vector<std::string>{
								 "Condition ' incoming_packets.size() == 0 ' is true. returned: 1",
								 "Condition ' incoming_packets.size() == 0 ' is true. returned: -1",
								 "Condition ' !current_packet.packet ' is true. returned: -1",
								 "Condition ' incoming_packets.size() == 0 ' is true. returned: ERR_UNAVAILABLE",
							 }));
	e.peer->disconnect_peer(9);
	// The first close is silent; the second, the poll and the send each find the transport
	// inactive. With the unknown peer 9 that makes the four reports below.
	e.peer->close_connection();
	e.peer->close_connection();
	e.peer->poll();
	EXPECT_EQ(e.peer->put_packet((const uint8_t *)"x", 1), ERR_UNCONFIGURED);
	EXPECT_EQ(take_errors(), (std::vector<std::string>{
								 "Condition ' !peer_map.has(p_peer) ' is true.",
								 "Condition ' !active ' is true.",
								 "Condition ' !active ' is true.",
								 "Condition ' !active ' is true. returned: ERR_UNCONFIGURED",
							 }));
}

// Server and client exchange packets in every transfer mode and on a game channel,
// over IPv4 and over IPv6 (which the library's own address record cannot hold).
class ENetLoopbackTest : public NetworkedMultiplayerENetTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(ENetLoopbackTest, ConnectAndExchangeInEveryMode) {
	Endpoint server, client;
	ASSERT_TRUE(start_server(server, GetParam()));
	client.peer->set_channel_count(4);
	ASSERT_TRUE(connect_client(server, client, GetParam()));
	const int id = client.peer->get_unique_id();
	EXPECT_EQ(String(server.peer->get_peer_address(id)), String(IP_Address(GetParam())));
	EXPECT_EQ(String(client.peer->get_peer_address(1)), String(IP_Address(GetParam())));

	ASSERT_EQ(client.send(1, "reliable"), OK);
	ASSERT_EQ(client.send(1, "unordered", NetworkedMultiplayerPeer::TRANSFER_MODE_UNRELIABLE), OK);
	ASSERT_EQ(client.send(0, "ordered", NetworkedMultiplayerPeer::TRANSFER_MODE_UNRELIABLE_ORDERED), OK);
	ASSERT_EQ(server.send(id, "to the client"), OK);
	ASSERT_EQ(server.send(0, "to all"), OK);
	ASSERT_TRUE(pump({ [&] { server.poll(); }, [&] { client.poll(); } }, [&] {
		// The server gets the three client sends, as target 0 from the only client reaches just
		// the server. The client gets the packet addressed to it and the broadcast.
		return server.inbox.size() == 3 && client.inbox.size() == 2;
	}));
	EXPECT_TRUE(server.received("reliable", id));
	EXPECT_TRUE(server.received("unordered", id));
	EXPECT_TRUE(server.received("ordered", id));
	EXPECT_TRUE(client.received("to the client", 1));
	EXPECT_TRUE(client.received("to all", 1));
	for (const Received &r : server.inbox) {
		EXPECT_EQ(r.channel, r.data == "reliable" ? 1 : 2) << r.data;
	}

	// A game channel; the server was made with the default 3 channels, so it
	// takes only what fits.
	server.inbox.clear();
	// The next send is reliable and would otherwise go out on channel 1, so its arrival on 2 shows
	// that the chosen channel overrides the mode's.
	client.peer->set_transfer_channel(2);
	ASSERT_EQ(client.send(1, "on channel 2"), OK);
	ASSERT_TRUE(pump({ [&] { server.poll(); }, [&] { client.poll(); } }, [&] { return !server.inbox.empty(); }));
	EXPECT_EQ(server.inbox[0].channel, 2);
	EXPECT_EQ(server.peer->get_last_packet_channel(), 2);
	// errors[0] is evaluated only when the check fails, which means the list has an entry, so the
	// empty case does not index it.
	EXPECT_TRUE(errors.empty()) << errors[0];
}

INSTANTIATE_TEST_SUITE_P(Families, ENetLoopbackTest, ::testing::Values("127.0.0.1", "::1"));

TEST_F(NetworkedMultiplayerENetTest, ServerRelaysBetweenClientsWithTheTrueSource) {
	Endpoint server, a, b, c;
	ASSERT_TRUE(start_server(server));
	ASSERT_TRUE(connect_client(server, a));
	ASSERT_TRUE(connect_client(server, b, "127.0.0.1", { &a }));
	ASSERT_TRUE(connect_client(server, c, "127.0.0.1", { &a, &b }));
	const int ia = a.peer->get_unique_id(), ib = b.peer->get_unique_id(), ic = c.peer->get_unique_id();
	// The newcomer hears of every client already there, each of them of the newcomer.
	EXPECT_TRUE(c.log->has("peer_connected:" + std::to_string(ia)));
	EXPECT_TRUE(c.log->has("peer_connected:" + std::to_string(ib)));
	EXPECT_EQ(a.log->count_prefix("peer_connected:"), 3);
	EXPECT_EQ(b.log->count_prefix("peer_connected:"), 3);
	EXPECT_EQ(c.log->count_prefix("peer_connected:"), 3);

	// Builds the poller list afresh for each call. The inner lambdas refer to the endpoints of
	// this test, which outlive each pump and settle.
	auto all = [&] { return std::vector<std::function<void()>>{ [&] { server.poll(); }, [&] { a.poll(); }, [&] { b.poll(); }, [&] { c.poll(); } }; };
	ASSERT_EQ(a.send(ib, "a to b"), OK);
	ASSERT_EQ(a.send(0, "a to all"), OK);
	ASSERT_EQ(a.send(-1, "a to clients"), OK);
	ASSERT_EQ(a.send(-ic, "a to all but c"), OK);
	// b matches all four targets: its own id, 0 for everyone, -1 for everyone but the server, and
	// -ic for everyone but c. c is reached by 0 and -1, the server by 0 and -ic, and a, the
	// sender, by none.
	ASSERT_TRUE(pump(all(), [&] { return b.inbox.size() == 4 && c.inbox.size() == 2 && server.inbox.size() == 2; }));
	// The counts are already reached here; the extra rounds give a duplicate or misrouted copy
	// time to arrive before they are checked again.
	settle(all(), 20);
	EXPECT_TRUE(b.received("a to b", ia));
	EXPECT_TRUE(b.received("a to all", ia));
	EXPECT_TRUE(b.received("a to clients", ia));
	EXPECT_TRUE(b.received("a to all but c", ia));
	EXPECT_TRUE(c.received("a to all", ia));
	EXPECT_TRUE(c.received("a to clients", ia));
	EXPECT_TRUE(server.received("a to all", ia));
	EXPECT_TRUE(server.received("a to all but c", ia));
	EXPECT_EQ(b.inbox.size(), 4u);
	EXPECT_EQ(c.inbox.size(), 2u);
	EXPECT_EQ(server.inbox.size(), 2u);
	EXPECT_TRUE(a.inbox.empty());

	// The server's own exclusion send.
	ASSERT_EQ(server.send(-ib, "server to all but b"), OK);
	ASSERT_TRUE(pump(all(), [&] { return a.received("server to all but b", 1) && c.received("server to all but b", 1); }));
	settle(all(), 10);
	EXPECT_FALSE(b.received("server to all but b", 1));
	EXPECT_TRUE(errors.empty()) << errors[0];
}

TEST_F(NetworkedMultiplayerENetTest, DisconnectsAreAnnouncedAndSignalled) {
	Endpoint server, a, b;
	ASSERT_TRUE(start_server(server));
	ASSERT_TRUE(connect_client(server, a));
	ASSERT_TRUE(connect_client(server, b, "127.0.0.1", { &a }));
	const int ia = a.peer->get_unique_id(), ib = b.peer->get_unique_id();
	auto all = [&] { return std::vector<std::function<void()>>{ [&] { server.poll(); }, [&] { a.poll(); }, [&] { b.poll(); } }; };

	// Now: the server forgets a at once and tells b.
	server.peer->disconnect_peer(ia, true);
	// No poll lies in between, so the signal must come from within disconnect_peer.
	EXPECT_TRUE(server.log->has("peer_disconnected:" + std::to_string(ia)));
	ASSERT_TRUE(pump(all(), [&] { return b.log->has("peer_disconnected:" + std::to_string(ia)) && a.log->has("server_disconnected"); }));
	EXPECT_EQ(a.peer->get_connection_status(), NetworkedMultiplayerPeer::CONNECTION_DISCONNECTED);

	// A client that closes: the server notices through the library's event.
	b.peer->close_connection();
	ASSERT_TRUE(pump(all(), [&] { return server.log->has("peer_disconnected:" + std::to_string(ib)); }));

	// Later: the graceful form reaches the client after its queued packets.
	Endpoint c;
	ASSERT_TRUE(connect_client(server, c));
	const int ic = c.peer->get_unique_id();
	ASSERT_EQ(server.send(ic, "last words"), OK);
	server.peer->disconnect_peer(ic);
	// Unlike the immediate form, this call only starts the disconnect; the server signals it
	// during a later poll.
	EXPECT_FALSE(server.log->has("peer_disconnected:" + std::to_string(ic)));
	ASSERT_TRUE(pump({ [&] { server.poll(); }, [&] { c.poll(); } }, [&] { return c.log->has("server_disconnected") && server.log->has("peer_disconnected:" + std::to_string(ic)); }));
	EXPECT_TRUE(c.received("last words", 1));

	// The server closing: its last client is told.
	Endpoint d;
	ASSERT_TRUE(connect_client(server, d));
	server.peer->close_connection();
	EXPECT_EQ(server.peer->get_connection_status(), NetworkedMultiplayerPeer::CONNECTION_DISCONNECTED);
	// Only d is polled, so the notice must have left during close_connection.
	ASSERT_TRUE(pump({ [&] { d.poll(); } }, [&] { return d.log->has("server_disconnected"); }));
	EXPECT_TRUE(errors.empty()) << errors[0];
}

TEST_F(NetworkedMultiplayerENetTest, HandlersMayCloseTheTransportInsideTheirSignal) {
	Endpoint server, a, b;
	ASSERT_TRUE(start_server(server));
	ASSERT_TRUE(connect_client(server, a));
	ASSERT_TRUE(connect_client(server, b, "127.0.0.1", { &a }));
	Closer server_closer, b_closer;
	server_closer.peer = server.peer.ptr();
	b_closer.peer = b.peer.ptr();
	// Added beside the log's own handler on the same signal. The close therefore happens inside
	// poll(), which must not go on using the closed host once the signal returns.
	server.peer->connect("peer_disconnected", &server_closer, "_close");
	b.peer->connect("server_disconnected", &b_closer, "_close_now");

	// a leaves; the server's handler closes the server; b's handler closes b.
	a.peer->close_connection();
	ASSERT_TRUE(pump({ [&] { server.poll(); } }, [&] { return server_closer.closes == 1; }));
	EXPECT_EQ(server.peer->get_connection_status(), NetworkedMultiplayerPeer::CONNECTION_DISCONNECTED);
	ASSERT_TRUE(pump({ [&] { b.poll(); } }, [&] { return b_closer.closes == 1; }));
	EXPECT_EQ(b.peer->get_connection_status(), NetworkedMultiplayerPeer::CONNECTION_DISCONNECTED);
	EXPECT_TRUE(errors.empty()) << errors[0];
}

TEST_F(NetworkedMultiplayerENetTest, FailedConnectionAndRefusedClients) {
	Endpoint server, refused;
	ASSERT_TRUE(start_server(server));
	server.peer->set_refuse_new_connections(true);
	EXPECT_TRUE(server.peer->is_refusing_new_connections());
	ASSERT_EQ(refused.peer->create_client("127.0.0.1", port), OK);
	// The expected outcome on the server is silence, so there is no event to wait for and a fixed
	// time of at least 200 ms passes instead.
	settle({ [&] { server.poll(); }, [&] { refused.poll(); } }, 100);
	// The library's handshake completes, then the server resets the peer without
	// ever counting it as connected.
	EXPECT_TRUE(server.log->events.empty());
	server.peer->set_target_peer(refused.peer->get_unique_id());
	EXPECT_EQ(server.peer->put_packet((const uint8_t *)"x", 1), ERR_INVALID_PARAMETER);
}

TEST_F(NetworkedMultiplayerENetTest, UnansweredConnectionFails) {
	Endpoint client;
	// Nobody listens on this port.
	ASSERT_EQ(client.peer->create_client("127.0.0.1", port), OK);
	// The library's shortest timeouts, so the attempt gives up within a second.
	ENetHost *h = const_cast<ENetHost *>(client.peer->get_enet_host());
	ASSERT_NE(h, nullptr);
	// The transport hands out its host as const, and the cast above lets the test shorten the
	// wait. peers[0] is the slot of this attempt, as connecting takes the first free one. The last
	// two arguments are the least and the greatest time before giving up, in milliseconds.
	enet_peer_timeout(&h->peers[0], 1, 50, 200);
	ASSERT_TRUE(pump({ [&] { client.poll(); } }, [&] { return client.log->has("connection_failed"); }));
	EXPECT_EQ(client.log->events, (std::vector<std::string>{ "connection_failed" }));
	// It stays active (and connecting) until closed.
	EXPECT_EQ(client.peer->get_connection_status(), NetworkedMultiplayerPeer::CONNECTION_CONNECTING);
	client.peer->close_connection();
	EXPECT_EQ(client.peer->get_connection_status(), NetworkedMultiplayerPeer::CONNECTION_DISCONNECTED);
	EXPECT_TRUE(errors.empty()) << errors[0];
}

TEST_F(NetworkedMultiplayerENetTest, BadConnectDataIsResetAndNeverSignalled) {
	Endpoint server, taken;
	ASSERT_TRUE(start_server(server));
	ASSERT_TRUE(connect_client(server, taken));
	server.log->events.clear();
	take_errors();

	// In order: 0, the broadcast target; 1, the server's own id; two values that are negative as
	// 32-bit ints, -2147483647 and -1, and would read as exclusion targets; and an id already in
	// use.
	const uint32_t bad_ids[] = { 0, 1, 0x80000001u, 0xFFFFFFFFu, uint32_t(taken.peer->get_unique_id()) };
	for (uint32_t bad : bad_ids) {
		RawHost raw("127.0.0.1", port, bad);
		ASSERT_NE(raw.peer, nullptr);
		settle({ [&] { server.poll(); }, [&] { taken.poll(); }, [&] { raw.service(); } }, 40);
		EXPECT_TRUE(server.log->events.empty()) << "connect data " << bad;
	}
	EXPECT_TRUE(has_error("Condition ' true ' is true. Continuing..:"));
	// The rightful owner of the id still talks.
	ASSERT_EQ(taken.send(1, "still here"), OK);
	ASSERT_TRUE(pump({ [&] { server.poll(); }, [&] { taken.poll(); } }, [&] { return server.received("still here", taken.peer->get_unique_id()); }));
}

TEST_F(NetworkedMultiplayerENetTest, ForgedShortAndMisaddressedPacketsAreDropped) {
	Endpoint server, victim;
	ASSERT_TRUE(start_server(server));
	ASSERT_TRUE(connect_client(server, victim));
	const int victim_id = victim.peer->get_unique_id();
	const uint32_t raw_id = 777777;
	RawHost raw("127.0.0.1", port, raw_id);
	auto all = [&] { return std::vector<std::function<void()>>{ [&] { server.poll(); }, [&] { victim.poll(); }, [&] { raw.service(); } }; };
	ASSERT_TRUE(pump(all(), [&] { return raw.connected && victim.log->has("peer_connected:" + std::to_string(raw_id)); }));
	take_errors();

	// Both packets carry another peer's id as their source, which the server compares with the id
	// of the connection they came in on.
	raw.send(1, header(uint32_t(victim_id), 1, "in the victim's name"));
	raw.send(1, header(uint32_t(victim_id), 0, "broadcast in the victim's name"));
	raw.send(1, "short");
	raw.send(1, header(raw_id, 424242, "to nobody"));
	// The server sees an exclusion whose excluded id cannot exist, so nobody is left out: it keeps
	// a copy and relays one to the victim. put_packet refuses this target on the sending side, but
	// a raw host does not go through that check.
	raw.send(1, header(raw_id, INT_MIN, "to everyone but nobody"));
	raw.send(0, sysmsg(0, 5)); // Servers take no system messages.
	raw.send(1, header(raw_id, 1, "honest"));
	// Reliable packets on one channel arrive in order, so once "honest" is in, the earlier ones on
	// channel 1 have been dealt with. Channel 0 has an order of its own, which the settling below
	// allows for.
	ASSERT_TRUE(pump(all(), [&] { return server.received("honest", int(raw_id)); }));
	ASSERT_TRUE(pump(all(), [&] { return victim.received("to everyone but nobody", int(raw_id)); }));
	settle(all(), 20);

	EXPECT_EQ(server.inbox.size(), 2u); // "honest" and the INT_MIN one
	EXPECT_TRUE(server.received("to everyone but nobody", int(raw_id)));
	EXPECT_EQ(victim.inbox.size(), 1u);
	EXPECT_TRUE(has_error("Condition ' source != *id ' is true. Continuing..:"));
	EXPECT_TRUE(has_error("Condition ' event.packet->dataLength < 8 ' is true. Continuing..:"));
	EXPECT_TRUE(has_error("Condition ' !peer_map.has(target) ' is true. Continuing..:"));
	EXPECT_TRUE(has_error("Condition ' server ' is true. Continuing..:"));
}

TEST_F(NetworkedMultiplayerENetTest, ReportsAboutOnePeerAreRateLimited) {
	Endpoint server;
	ASSERT_TRUE(start_server(server));
	const uint32_t raw_id = 4242;
	RawHost raw("127.0.0.1", port, raw_id);
	auto all = [&] { return std::vector<std::function<void()>>{ [&] { server.poll(); }, [&] { raw.service(); } }; };
	ASSERT_TRUE(pump(all(), [&] { return raw.connected && server.log->has("peer_connected:4242"); }));
	take_errors();
	for (int i = 0; i < 60; i++) {
		raw.send(1, "bad");
	}
	raw.send(1, header(raw_id, 1, "done"));
	ASSERT_TRUE(pump(all(), [&] { return server.received("done", int(raw_id)); }));
	const std::vector<std::string> errs = take_errors();
	// Each of the 60 packets is shorter than the 8-byte header and so at fault. They must end in
	// at most one report more than the budget for a peer and second, yet not in silence.
	EXPECT_LE(errs.size(), size_t(NetworkedMultiplayerENet::MAX_REPORTS_PER_PEER_PER_SECOND) + 1);
	EXPECT_GE(errs.size(), 1u);
}

TEST_F(NetworkedMultiplayerENetTest, HostileServerSystemMessagesCannotReplaceTheServer) {
	std::unique_ptr<RawHost> raw_server = start_raw_server();
	ASSERT_TRUE(raw_server);
	RawHost &raw = *raw_server;
	Endpoint client;
	ASSERT_EQ(client.peer->create_client("127.0.0.1", port), OK);
	auto all = [&] { return std::vector<std::function<void()>>{ [&] { raw.service(); }, [&] { client.poll(); } }; };
	ASSERT_TRUE(pump(all(), [&] { return raw.connected && client.log->has("connection_succeeded"); }));
	const uint32_t own = uint32_t(client.peer->get_unique_id());
	take_errors();

	// In order: adding the server's id, another message type naming it, the client's own id, an id
	// that is negative as a 32-bit int (-1879048192), and 4 bytes where 8 are needed. The valid id
	// 99 goes last on the same ordered channel, so its signal shows that the others have been
	// handled.
	raw.send(0, sysmsg(0, 1));
	raw.send(0, sysmsg(1, 1));
	raw.send(0, sysmsg(0, own));
	raw.send(0, sysmsg(0, 0x90000000u));
	raw.send(0, "tiny");
	raw.send(0, sysmsg(0, 99));
	ASSERT_TRUE(pump(all(), [&] { return client.log->has("peer_connected:99"); }));
	EXPECT_TRUE(has_error("Condition ' !valid_id ' is true. Continuing..:"));
	EXPECT_TRUE(has_error("Condition ' event.packet->dataLength < 8 ' is true. Continuing..:"));

	// The server entry is intact: the client still sends to it.
	ASSERT_EQ(client.send(1, "hello"), OK);
	ASSERT_TRUE(pump(all(), [&] {
		for (const auto &r : raw.received) {
			if (r.second == header(own, 1, "hello")) {
				return true;
			}
		}
		return false;
	}));
}

TEST_F(NetworkedMultiplayerENetTest, TransferModesPickFlagsAndChannels) {
	std::unique_ptr<RawHost> raw_server = start_raw_server();
	ASSERT_TRUE(raw_server);
	RawHost &raw = *raw_server;
	Endpoint client;
	ASSERT_EQ(client.peer->create_client("127.0.0.1", port), OK);
	auto all = [&] { return std::vector<std::function<void()>>{ [&] { raw.service(); }, [&] { client.poll(); } }; };
	ASSERT_TRUE(pump(all(), [&] { return raw.connected && client.log->has("connection_succeeded"); }));

	struct Case {
		NetworkedMultiplayerPeer::TransferMode mode;
		// With this set, the unreliable mode loses its unsequenced flag and so keeps order, as the
		// third case shows.
		bool always_ordered;
		int channel;
		uint32_t flags; // the library's flags as the receiver sees them (reliable, unsequenced)
	};
	const Case cases[] = {
		{ NetworkedMultiplayerPeer::TRANSFER_MODE_RELIABLE, false, 1, ENET_PACKET_FLAG_RELIABLE },
		{ NetworkedMultiplayerPeer::TRANSFER_MODE_UNRELIABLE, false, 2, ENET_PACKET_FLAG_UNSEQUENCED },
		{ NetworkedMultiplayerPeer::TRANSFER_MODE_UNRELIABLE, true, 2, 0 },
		{ NetworkedMultiplayerPeer::TRANSFER_MODE_UNRELIABLE_ORDERED, false, 2, 0 },
	};
	for (const Case &c : cases) {
		raw.received.clear();
		raw.received_flags.clear();
		client.peer->set_always_ordered(c.always_ordered);
		EXPECT_EQ(client.peer->is_always_ordered(), c.always_ordered);
		// This one is reliable and sets the target; the second "m" carries the mode under test and
		// is the one checked, at index 1.
		ASSERT_EQ(client.send(1, "m"), OK);
		client.peer->set_transfer_mode(c.mode);
		ASSERT_EQ(client.peer->put_packet((const uint8_t *)"m", 1), OK);
		ASSERT_TRUE(pump(all(), [&] { return raw.received.size() == 2; }));
		EXPECT_EQ(raw.received[1].first, c.channel) << int(c.mode);
		// The mask leaves out the other bits the library may set in a packet's flags.
		EXPECT_EQ(raw.received_flags[1] & (ENET_PACKET_FLAG_RELIABLE | ENET_PACKET_FLAG_UNSEQUENCED), c.flags) << int(c.mode);
		EXPECT_EQ(raw.received[1].second, header(uint32_t(client.peer->get_unique_id()), 1, "m"));
	}
}

// The whole way: remote calls and raw bytes between the trees of three processes.
TEST_F(NetworkedMultiplayerENetTest, RemoteCallsAndRawBytesOverTheTransport) {
	struct Process {
		Endpoint net;
		SceneTree *tree = nullptr;
		Ref<MultiplayerAPI> api;
		Target *game = nullptr;
		Process() {
			tree = memnew(SceneTree);
			tree->init();
			api.instance();
			tree->set_multiplayer(api);
			game = memnew(Target);
			// The same name under each root gives the node the same path in all three trees, so a
			// call made on one side finds its counterpart on the other.
			game->set_name("game");
			game->rpc_config("hit", MultiplayerAPI::RPC_MODE_REMOTE);
			tree->get_root()->add_child(game);
			api->connect("network_peer_packet", net.log, "_packet");
		}
		~Process() {
			// The API lets go of the transport while the tree still exists. The members are
			// destroyed after this body in reverse order, api before net, so the log outlives this
			// reference to the API that signals into it.
			api->set_network_peer(Ref<NetworkedMultiplayerPeer>());
			tree->finish();
			memdelete(tree);
		}
		// The API does the polling and takes the packets itself, so net.inbox stays empty here and
		// results are read from game->calls and the log.
		void poll() { api->poll(); }
	};
	Process server, a, b;
	ASSERT_TRUE(start_server(server.net));
	server.api->set_network_peer(server.net.peer);
	ASSERT_EQ(a.net.peer->create_client("127.0.0.1", port), OK);
	ASSERT_EQ(b.net.peer->create_client("127.0.0.1", port), OK);
	a.api->set_network_peer(a.net.peer);
	b.api->set_network_peer(b.net.peer);
	const int ia = a.net.peer->get_unique_id(), ib = b.net.peer->get_unique_id();
	auto all = [&] { return std::vector<std::function<void()>>{ [&] { server.poll(); }, [&] { a.poll(); }, [&] { b.poll(); } }; };
	ASSERT_TRUE(pump(all(), [&] { return server.api->get_network_connected_peers().size() == 2 && a.api->get_network_connected_peers().size() == 2 && b.api->get_network_connected_peers().size() == 2; }));

	const Variant x = 3, y = 4;
	const Variant *args[2] = { &x, &y };
	a.api->rpcp(a.game, 1, false, "hit", args, 2);
	a.api->rpcp(a.game, 1, false, "hit", args, 2);
	server.api->rpcp(server.game, 0, false, "hit", args, 2);
	// Target 1 reaches only the server, twice. Target 0 from the server runs hit once on each
	// client but not on the server itself, whose count stays at 2.
	ASSERT_TRUE(pump(all(), [&] { return server.game->calls.size() == 2 && a.game->calls.size() == 1 && b.game->calls.size() == 1; }));
	EXPECT_EQ(server.game->calls, (std::vector<std::string>{ "3,4 from " + std::to_string(ia), "3,4 from " + std::to_string(ia) }));
	EXPECT_EQ(b.game->calls, (std::vector<std::string>{ "3,4 from 1" }));

	// Raw bytes from one client to another are relayed with the true sender.
	PoolVector<uint8_t> bytes;
	bytes.push_back('h');
	bytes.push_back('i');
	ASSERT_EQ(a.api->send_bytes(bytes, ib), OK);
	ASSERT_TRUE(pump(all(), [&] { return b.net.log->has("packet:" + std::to_string(ia) + ":hi"); }));
	EXPECT_TRUE(errors.empty()) << errors[0];
}

// A sender whose datagrams claim compression but hold garbage: each is dropped
// with a report, within the budget, and the server keeps serving.
TEST_F(NetworkedMultiplayerENetTest, UndecodableCompressedDatagramsAreDropped) {
	Endpoint server, honest;
	// Set before the hosts are created, and equal on both sides, as a datagram packed by one must
	// be unpacked by the other.
	server.peer->set_compression_mode(NetworkedMultiplayerENet::COMPRESS_ZLIB);
	honest.peer->set_compression_mode(NetworkedMultiplayerENet::COMPRESS_ZLIB);
	ASSERT_TRUE(start_server(server));
	RawHost raw("127.0.0.1", port, 5555);
	ENetCompressor garbage;
	// None of the callbacks use the context, but the library compresses only when it is not null.
	garbage.context = &raw;
	garbage.compress = [](void *, const ENetBuffer *, size_t, size_t p_in_limit, enet_uint8 *r_out, size_t p_out_limit) -> size_t {
		// The library takes the compressed form only if it is non-empty and shorter than the
		// input. For 40 bytes of input this gives 4 bytes of garbage, sent as compressed; for 4
		// bytes or fewer it returns 0 and the data goes out as it is.
		const size_t n = p_in_limit > 4 ? 4 : 0;
		memset(r_out, 0xAB, n < p_out_limit ? n : p_out_limit);
		return n;
	};
	garbage.decompress = [](void *, const enet_uint8 *, size_t, enet_uint8 *, size_t) -> size_t { return 0; };
	garbage.destroy = [](void *) {};
	// The library keeps a copy of the struct, so the local may end before the host does. Its
	// destroy callback has nothing to free, as the context is raw itself.
	enet_host_compress(raw.host, &garbage);
	// Its connect attempts are all that leave, each "compressed".
	settle({ [&] { server.poll(); }, [&] { raw.service(); } }, 50);
	EXPECT_TRUE(has_error("Condition ' ret < 0 ' is true. returned: 0"));
	EXPECT_LE(errors.size(), size_t(NetworkedMultiplayerENet::MAX_REPORTS_PER_PEER_PER_SECOND) + 1);
	EXPECT_TRUE(server.log->events.empty());
	take_errors();

	ASSERT_TRUE(connect_client(server, honest));
	ASSERT_EQ(honest.send(1, std::string(500, 'c')), OK);
	ASSERT_TRUE(pump({ [&] { server.poll(); }, [&] { honest.poll(); } }, [&] { return server.received(std::string(500, 'c'), honest.peer->get_unique_id()); }));
}

// Every compression mode carries compressible and incompressible data both ways.
class ENetCompressionTest : public NetworkedMultiplayerENetTest, public ::testing::WithParamInterface<NetworkedMultiplayerENet::CompressionMode> {};

TEST_P(ENetCompressionTest, ExchangesData) {
	Endpoint server, client;
	server.peer->set_compression_mode(GetParam());
	client.peer->set_compression_mode(GetParam());
	EXPECT_EQ(client.peer->get_compression_mode(), GetParam());
	ASSERT_TRUE(start_server(server));
	ASSERT_TRUE(connect_client(server, client));
	const int id = client.peer->get_unique_id();

	std::string text;
	for (int i = 0; i < 200; i++) {
		text += "position " + std::to_string(i % 7) + "; ";
	}
	std::string noise(1000, '\0');
	uint32_t x = 12345;
	for (char &ch : noise) {
		// A linear congruential generator with a fixed start, so each run sends the same bytes;
		// the unsigned product wraps modulo 2^32. The top byte is taken because the low bits of
		// such a generator repeat after short periods. The result hardly compresses, which covers
		// data where packing gains nothing.
		x = x * 1103515245u + 12345u;
		ch = char(x >> 24);
	}
	ASSERT_EQ(client.send(1, text), OK);
	ASSERT_EQ(client.send(1, noise), OK);
	ASSERT_EQ(server.send(id, text), OK);
	ASSERT_TRUE(pump({ [&] { server.poll(); }, [&] { client.poll(); } }, [&] { return server.inbox.size() == 2 && client.inbox.size() == 1; }));
	EXPECT_TRUE(server.received(text, id));
	EXPECT_TRUE(server.received(noise, id));
	EXPECT_TRUE(client.received(text, 1));
	EXPECT_TRUE(errors.empty()) << errors[0];
}

INSTANTIATE_TEST_SUITE_P(Modes, ENetCompressionTest,
	::testing::Values(NetworkedMultiplayerENet::COMPRESS_NONE, NetworkedMultiplayerENet::COMPRESS_RANGE_CODER, NetworkedMultiplayerENet::COMPRESS_FASTLZ, NetworkedMultiplayerENet::COMPRESS_ZLIB, NetworkedMultiplayerENet::COMPRESS_ZSTD));

TEST_F(NetworkedMultiplayerENetTest, LibraryRunsOnTheEngineGlue) {
	const enet_glue::Stats before = enet_glue::get_stats();
	Endpoint server;
	ASSERT_TRUE(start_server(server));
	const enet_glue::Stats after = enet_glue::get_stats();
	// The library's host creation went through the engine's socket and seed.
	EXPECT_EQ(after.sockets_created, before.sockets_created + 1);
	EXPECT_GT(after.seeds_given, before.seeds_given);

	// The clock is the engine's.
	enet_time_set(5000);
	// Read just after the set, so the clock must stand at 5000 plus the few milliseconds passed;
	// the upper bound leaves 100 ms for a slow machine.
	const uint32_t t = enet_time_get();
	EXPECT_GE(t, 5000u);
	EXPECT_LT(t, 5100u);
	// The library's clock is shared by all hosts in the process, so it is put back before other
	// tests use it.
	enet_time_set(uint32_t(net_ticks_msec()));

	// The host takes the transport's own maximum packet size (and as much waiting
	// data per peer), not the library's larger defaults.
	const ENetHost *h = server.peer->get_enet_host();
	ASSERT_NE(h, nullptr);
	// The 8 extra bytes hold the source and target ids in front of a payload of the largest size.
	EXPECT_EQ(h->maximumPacketSize, size_t(server.peer->get_max_packet_size()) + 8);
	EXPECT_EQ(h->maximumWaitingData, size_t(server.peer->get_max_packet_size()) + 8);
	EXPECT_LT(h->maximumPacketSize, size_t(ENET_HOST_DEFAULT_MAXIMUM_PACKET_SIZE));
}

TEST(ENetGlueAddressTest, AddressesMapBothWays) {
	struct Case {
		const char *ip;
		bool native; // Carried in the library's 32-bit host as it is.
	};
	const Case cases[] = {
		{ "127.0.0.1", true },
		{ "10.1.2.3", true },
		{ "239.255.255.255", true },
		{ "240.0.0.7", false },
		{ "255.255.255.255", true }, // the library's broadcast host
		{ "::1", false },
		{ "fe80::1234:5678", false },
	};
	for (const Case &c : cases) {
		ENetAddress a;
		ASSERT_TRUE(enet_glue::set_enet_address(a, IP_Address(c.ip), 4321)) << c.ip;
		EXPECT_EQ(a.port, 4321);
		const uint8_t *b = (const uint8_t *)&a.host;
		if (c.native) {
			EXPECT_EQ(memcmp(b, IP_Address(c.ip).get_ipv4(), 4), 0) << c.ip;
		} else {
			EXPECT_GE(b[0], 240) << c.ip;
			EXPECT_NE(a.host, ENET_HOST_BROADCAST) << c.ip;
		}
		IP_Address back;
		uint16_t port = 0;
		ASSERT_TRUE(enet_glue::get_ip_address(a, back, port)) << c.ip;
		EXPECT_EQ(String(back), String(IP_Address(c.ip))) << c.ip;
		EXPECT_EQ(port, 4321);
		// The same address maps to the same handle.
		ENetAddress again;
		// The port differs on purpose: the handle depends on the address alone.
		enet_glue::set_enet_address(again, IP_Address(c.ip), 1);
		EXPECT_EQ(again.host, a.host) << c.ip;
	}
	ENetAddress any;
	ASSERT_TRUE(enet_glue::set_enet_address(any, IP_Address("*"), 80));
	EXPECT_EQ(any.host, uint32_t(ENET_HOST_ANY));

	// A handle never handed out names nothing.
	ENetAddress unknown;
	const uint8_t bytes[4] = { 250, 1, 2, 3 };
	memcpy(&unknown.host, bytes, 4);
	unknown.port = 1;
	IP_Address ip;
	uint16_t port;
	EXPECT_FALSE(enet_glue::get_ip_address(unknown, ip, port));
}

} // namespace

namespace {

TEST(ENetGlueAddressTest, FullTableRefusesNewAddressesUntilAnEntryIsIdle) {
	// Three entries, reusable after 200 ms without use. Entry 0 is used only at the start, entries
	// 1 and 2 again after 120 ms. At 240 ms entry 0 has been idle for all of that time and may be
	// replaced, the others for just 120 ms.
	enet_glue::reset_address_table(3, 200);
	const char *live[] = { "2001:db8::1", "2001:db8::2", "2001:db8::3" };
	ENetAddress mapped[3];
	for (int i = 0; i < 3; i++) {
		ASSERT_TRUE(enet_glue::set_enet_address(mapped[i], IP_Address(live[i]), 1));
	}
	// A flood of new sources cannot push live ones out.
	ENetAddress extra;
	EXPECT_FALSE(enet_glue::set_enet_address(extra, IP_Address("2001:db8::99"), 1));
	EXPECT_EQ(enet_glue::get_stats().mapped_addresses, 3u);

	// Once one entry has been idle long enough, it serves the newcomer; the others
	// stay as they were.
	std::this_thread::sleep_for(std::chrono::milliseconds(120));
	IP_Address ip;
	uint16_t port;
	ASSERT_TRUE(enet_glue::get_ip_address(mapped[1], ip, port)); // in use again
	ASSERT_TRUE(enet_glue::get_ip_address(mapped[2], ip, port));
	std::this_thread::sleep_for(std::chrono::milliseconds(120));
	ASSERT_TRUE(enet_glue::set_enet_address(extra, IP_Address("2001:db8::99"), 1));
	EXPECT_EQ(extra.host, mapped[0].host); // the idle one's handle
	ASSERT_TRUE(enet_glue::get_ip_address(mapped[1], ip, port));
	EXPECT_EQ(String(ip), String(IP_Address(live[1])));
	ASSERT_TRUE(enet_glue::get_ip_address(extra, ip, port));
	EXPECT_EQ(String(ip), String(IP_Address("2001:db8::99")));
	// Puts the default limits back, since the table is shared by the whole process.
	enet_glue::reset_address_table();
}

} // namespace

namespace {

// The platform functions the library calls, driven directly.
class ENetGlueSocketTest : public CapturedErrors {};

TEST_F(ENetGlueSocketTest, SendReceiveWaitAndCutDatagrams) {
	NetSocketPosix::make_default();
	ensure_types();
	const ENetSocket a = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
	const ENetSocket b = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
	ASSERT_NE(a, ENET_SOCKET_NULL);
	ASSERT_NE(b, ENET_SOCKET_NULL);
	ENetAddress b_address;
	int port = 30000 + int(getpid() % 3000);
	for (int attempt = 0; attempt < 20; attempt++, port += 1009) {
		enet_glue::set_enet_address(b_address, IP_Address("::1"), uint16_t(port));
		if (enet_socket_bind(b, &b_address) == 0) {
			break;
		}
	}
	ASSERT_EQ(enet_socket_set_option(b, ENET_SOCKOPT_NONBLOCK, 1), 0);

	// Nothing waiting: the wait times out with no condition, the receive finds nothing.
	enet_uint32 condition = ENET_SOCKET_WAIT_RECEIVE;
	// The wait returns 0 both on a timeout and on readiness; the difference is in condition, which
	// is read as the request and overwritten with the result. It must therefore be set again
	// before the next wait.
	EXPECT_EQ(enet_socket_wait(b, &condition, 20), 0);
	EXPECT_EQ(condition, uint32_t(ENET_SOCKET_WAIT_NONE));
	uint8_t buffer[64];
	ENetBuffer in = { buffer, sizeof(buffer) };
	ENetAddress from;
	EXPECT_EQ(enet_socket_receive(b, &from, &in, 1), 0);

	// Several buffers leave as one datagram.
	char part1[] = "hello ", part2[] = "world";
	ENetBuffer out[2] = { { part1, 6 }, { part2, 5 } };
	// The result is the total of both parts, 6 + 5 = 11; the arrays' terminating zeros are not
	// sent.
	EXPECT_EQ(enet_socket_send(a, &b_address, out, 2), 11);
	condition = ENET_SOCKET_WAIT_RECEIVE | ENET_SOCKET_WAIT_SEND;
	EXPECT_EQ(enet_socket_wait(b, &condition, 1000), 0);
	EXPECT_TRUE(condition & ENET_SOCKET_WAIT_RECEIVE);
	EXPECT_TRUE(condition & ENET_SOCKET_WAIT_SEND);
	ASSERT_EQ(enet_socket_receive(b, &from, &in, 1), 11);
	EXPECT_EQ(std::string((const char *)buffer, 11), "hello world");
	IP_Address ip;
	uint16_t from_port;
	ASSERT_TRUE(enet_glue::get_ip_address(from, ip, from_port));
	EXPECT_EQ(String(ip), String(IP_Address("::1")));

	// A datagram larger than the library's buffer was cut: it is dropped, and the
	// next one is delivered.
	std::string big(200, 'b');
	ENetBuffer big_out = { big.data(), big.size() };
	ENetBuffer small_out = { part2, 5 };
	EXPECT_EQ(enet_socket_send(a, &b_address, &big_out, 1), 200);
	EXPECT_EQ(enet_socket_send(a, &b_address, &small_out, 1), 5);
	const uint64_t dropped = enet_glue::get_stats().datagrams_dropped;
	int got = 0;
	for (int i = 0; i < 200 && got == 0; i++) {
		// An attempt that delivers nothing gives 0 and is repeated, up to 200 times about 1 ms
		// apart. The first other result ends the loop and must be the 5-byte datagram, not a part
		// of the 200 bytes that exceed the 64-byte buffer.
		got = enet_socket_receive(b, &from, &in, 1);
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	EXPECT_EQ(got, 5);
	EXPECT_EQ(enet_glue::get_stats().datagrams_dropped, dropped + 1);

	// Unknown handles are refused, not dereferenced.
	EXPECT_EQ(enet_socket_send(9999, &b_address, out, 1), -1);
	EXPECT_EQ(enet_socket_receive(-5, &from, &in, 1), -1);
	enet_socket_destroy(a);
	enet_socket_destroy(b);
	enet_socket_destroy(b); // twice: nothing happens
	// A destroyed handle is treated like one that was not handed out. With the two above it makes
	// the three reports below; the second destroy adds none.
	EXPECT_EQ(enet_socket_send(a, &b_address, out, 1), -1);
	EXPECT_EQ(take_errors(), (std::vector<std::string>{
								 "Condition ' sock.is_null() || !p_address ' is true. returned: -1",
								 "Condition ' sock.is_null() || !r_address ' is true. returned: -1",
								 "Condition ' sock.is_null() || !p_address ' is true. returned: -1",
							 }));
}

} // namespace
