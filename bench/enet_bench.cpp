// Remote calls per second from one client to the server over loopback, beside raw
// packets per second of the same size between two plain library hosts, in one run.
//
// The remote calls go the whole way: MultiplayerAPI encodes hit(a, b) for a node
// of the client's tree (path id already confirmed), NetworkedMultiplayerENet adds
// its header and flushes, the library sends through the engine's socket glue; the
// server's poll takes the datagram, checks the header, the multiplayer layer finds
// the node and the mode and calls the bound method.
//
// The raw side is the transport library loaded a second time into a namespace of
// its own (dlmopen), so it runs on its own sockets and clock, not on the engine's:
// reliable packets of the same size on the same channel, flushed one by one as
// the transport does. A second raw figure flushes once per batch, the library's
// best case, for reference.
//
// Both sides send batches of 64 and then drive both hosts until all have arrived.
// Each is run three times; at the end the ratio of the median rates is printed.

#include "core/io/multiplayer_api.h"
#include "core/message_queue.h"
#include "core/register_core_types.h"
#include "drivers/unix/net_socket_posix.h"
#include "modules/enet/networked_multiplayer_enet.h"
#include "scene/main/scene_tree.h"
#include "scene/main/viewport.h"
#include "scene/register_scene_types.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <enet/enet.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>

namespace {

constexpr int BATCH = 64;
// hit(a, b) after the path is confirmed: command byte, path id, "hit" and its zero
// byte, the argument count, two encoded ints (type and value, 4 bytes each), and
// the transport's 8-byte header.
constexpr int CALL_PACKET_SIZE = 1 + 4 + 4 + 1 + 8 + 8 + 8;

class Target : public Node {
	OVCLASS(Target, Node);

protected:
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("hit", "a", "b"), &Target::hit);
	}

public:
	int64_t calls = 0;
	int64_t sum = 0;
	void hit(int p_a, int p_b) {
		calls++;
		sum += p_a + p_b;
	}
};

void setup_engine() {
	static bool done = false;
	if (done) {
		return;
	}
	StringName::setup();
	register_core_types();
	register_scene_types();
	ClassDB::register_class<NetworkedMultiplayerENet>();
	ClassDB::register_class<Target>();
	NetSocketPosix::make_default();
	new MessageQueue();
	enet_initialize();
	done = true;
}

struct Process {
	SceneTree *tree = nullptr;
	Ref<MultiplayerAPI> api;
	Ref<NetworkedMultiplayerENet> peer;
	Target *game = nullptr;

	Process() {
		tree = memnew(SceneTree);
		tree->init();
		api.instance();
		peer.instance();
		game = memnew(Target);
		game->set_name("game");
		game->rpc_config("hit", MultiplayerAPI::RPC_MODE_REMOTE);
		tree->get_root()->add_child(game);
		api->set_root_node(tree->get_root());
	}
	~Process() {
		api->set_network_peer(Ref<NetworkedMultiplayerPeer>());
		if (peer->get_connection_status() != NetworkedMultiplayerPeer::CONNECTION_DISCONNECTED) {
			peer->close_connection(0);
		}
		tree->finish();
		memdelete(tree);
	}
};

bool pump_until(const std::function<bool()> &p_done, const std::function<void()> &p_poll) {
	for (int i = 0; i < 2000000; i++) {
		p_poll();
		if (p_done()) {
			return true;
		}
	}
	return false;
}

void BM_RemoteCalls(benchmark::State &state) {
	setup_engine();
	Process server, client;
	int port = 24800;
	while (server.peer->create_server(port, 4) != OK && port < 24900) {
		port++;
	}
	server.api->set_network_peer(server.peer);
	client.peer->create_client("127.0.0.1", port);
	client.api->set_network_peer(client.peer);
	auto poll_both = [&] {
		server.api->poll();
		client.api->poll();
	};
	if (!pump_until([&] { return client.peer->get_connection_status() == NetworkedMultiplayerPeer::CONNECTION_CONNECTED && server.api->get_network_connected_peers().size() == 1; }, poll_both)) {
		state.SkipWithError("no connection");
		return;
	}
	// The first call announces the path; once confirmed, calls carry only its id.
	const Variant a = 3, b = 4;
	const Variant *args[2] = { &a, &b };
	client.api->rpcp(client.game, 1, false, "hit", args, 2);
	pump_until([&] { return server.game->calls == 1; }, poll_both);
	for (int i = 0; i < 1000; i++) {
		poll_both();
	}

	int64_t expected = server.game->calls;
	for (auto _ : state) {
		for (int i = 0; i < BATCH; i++) {
			client.api->rpcp(client.game, 1, false, "hit", args, 2);
		}
		expected += BATCH;
		if (!pump_until([&] { return server.game->calls >= expected; }, poll_both)) {
			state.SkipWithError("calls lost");
			return;
		}
	}
	state.SetItemsProcessed(state.iterations() * BATCH);
	state.counters["packet_bytes"] = CALL_PACKET_SIZE;
}
BENCHMARK(BM_RemoteCalls)->UseRealTime()->MinTime(1.0)->Repetitions(3)->ReportAggregatesOnly(true);

// The library's entry points in its own namespace.
struct RawLibrary {
	void *handle = nullptr;
	int (*initialize)() = nullptr;
	ENetHost *(*host_create)(const ENetAddress *, size_t, size_t, enet_uint32, enet_uint32) = nullptr;
	void (*host_destroy)(ENetHost *) = nullptr;
	ENetPeer *(*host_connect)(ENetHost *, const ENetAddress *, size_t, enet_uint32) = nullptr;
	int (*host_service)(ENetHost *, ENetEvent *, enet_uint32) = nullptr;
	void (*host_flush)(ENetHost *) = nullptr;
	ENetPacket *(*packet_create)(const void *, size_t, enet_uint32) = nullptr;
	void (*packet_destroy)(ENetPacket *) = nullptr;
	int (*peer_send)(ENetPeer *, enet_uint8, ENetPacket *) = nullptr;
	int (*address_set_host_ip)(ENetAddress *, const char *) = nullptr;

	template <class F>
	bool get(F &r_fn, const char *p_name) {
		r_fn = reinterpret_cast<F>(dlsym(handle, p_name));
		return r_fn != nullptr;
	}

	bool load() {
		if (handle) {
			return true;
		}
		handle = dlmopen(LM_ID_NEWLM, "libenet.so.7", RTLD_NOW | RTLD_LOCAL);
		if (!handle) {
			return false;
		}
		return get(initialize, "enet_initialize") && get(host_create, "enet_host_create") && get(host_destroy, "enet_host_destroy") && get(host_connect, "enet_host_connect") && get(host_service, "enet_host_service") && get(host_flush, "enet_host_flush") && get(packet_create, "enet_packet_create") && get(packet_destroy, "enet_packet_destroy") && get(peer_send, "enet_peer_send") && get(address_set_host_ip, "enet_address_set_host_ip") && initialize() == 0;
	}
};

RawLibrary raw;

void raw_packets(benchmark::State &state, bool p_flush_each) {
	if (!raw.load()) {
		state.SkipWithError("the library could not be loaded a second time");
		return;
	}
	ENetAddress address;
	raw.address_set_host_ip(&address, "127.0.0.1");
	ENetHost *server = nullptr;
	for (address.port = 24900; !server && address.port < 25000; address.port++) {
		server = raw.host_create(&address, 4, 3, 0, 0);
	}
	address.port--;
	ENetHost *client = raw.host_create(nullptr, 1, 3, 0, 0);
	ENetPeer *to_server = raw.host_connect(client, &address, 3, 12345);
	int64_t received = 0;
	bool connected = false;
	auto service = [&](ENetHost *p_host) {
		ENetEvent event;
		while (raw.host_service(p_host, &event, 0) > 0) {
			if (event.type == ENET_EVENT_TYPE_RECEIVE) {
				received++;
				raw.packet_destroy(event.packet);
			} else if (event.type == ENET_EVENT_TYPE_CONNECT && p_host == client) {
				connected = true;
			}
		}
	};
	auto poll_both = [&] {
		service(server);
		service(client);
	};
	pump_until([&] { return connected; }, poll_both);
	for (int i = 0; i < 1000; i++) {
		poll_both();
	}

	uint8_t payload[CALL_PACKET_SIZE] = {};
	int64_t expected = 0;
	for (auto _ : state) {
		for (int i = 0; i < BATCH; i++) {
			ENetPacket *packet = raw.packet_create(payload, sizeof(payload), ENET_PACKET_FLAG_RELIABLE);
			raw.peer_send(to_server, 1, packet);
			if (p_flush_each) {
				raw.host_flush(client);
			}
		}
		if (!p_flush_each) {
			raw.host_flush(client);
		}
		expected += BATCH;
		if (!pump_until([&] { return received >= expected; }, poll_both)) {
			state.SkipWithError("packets lost");
			break;
		}
	}
	state.SetItemsProcessed(state.iterations() * BATCH);
	state.counters["packet_bytes"] = CALL_PACKET_SIZE;
	raw.host_destroy(client);
	raw.host_destroy(server);
}

void BM_RawPacketsFlushedEach(benchmark::State &state) {
	raw_packets(state, true);
}
BENCHMARK(BM_RawPacketsFlushedEach)->UseRealTime()->MinTime(1.0)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_RawPacketsFlushedPerBatch(benchmark::State &state) {
	raw_packets(state, false);
}
BENCHMARK(BM_RawPacketsFlushedPerBatch)->UseRealTime()->MinTime(1.0)->Repetitions(3)->ReportAggregatesOnly(true);

// Keeps each run's rate, to print the ratios after the table.
class RateReporter : public benchmark::ConsoleReporter {
public:
	std::map<std::string, double> rates;
	void ReportRuns(const std::vector<Run> &p_runs) override {
		ConsoleReporter::ReportRuns(p_runs);
		for (const Run &r : p_runs) {
			// The median of the repetitions: loopback rates swing with the machine's load.
			if (r.run_type != Run::RT_Aggregate || r.aggregate_name != "median") {
				continue;
			}
			auto it = r.counters.find("items_per_second");
			if (it != r.counters.end()) {
				rates[r.run_name.function_name] = it->second.value;
			}
		}
	}
};

} // namespace

int main(int argc, char **argv) {
	benchmark::Initialize(&argc, argv);
	RateReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	const double calls = reporter.rates["BM_RemoteCalls"];
	const double raw_each = reporter.rates["BM_RawPacketsFlushedEach"];
	const double raw_batch = reporter.rates["BM_RawPacketsFlushedPerBatch"];
	if (calls > 0 && raw_each > 0) {
		printf("remote calls / raw packets (flushed each): %.0f / %.0f per second = %.1f%%\n", calls, raw_each, 100.0 * calls / raw_each);
	}
	if (calls > 0 && raw_batch > 0) {
		printf("remote calls / raw packets (flushed per batch): %.0f / %.0f per second = %.1f%%\n", calls, raw_batch, 100.0 * calls / raw_batch);
	}
	benchmark::Shutdown();
	return 0;
}
