// Remote calls per second from one client to the server over loopback, beside raw
// packets per second of the same size between two plain library hosts, in one run.
//
// The remote calls go the whole way: MultiplayerAPI encodes hit(a, b) for a node
// of the client's tree (path id already confirmed), NetworkedMultiplayerENet adds
// its header and flushes, the library sends through the engine's socket glue; the
// server's poll takes the datagram, checks the header, the multiplayer layer finds
// the node and the mode and calls the method. The method is measured twice: as an
// OVScript `remote func` run by the interpreter (what a game does), and as a bound
// native method, for reference.
//
// The raw side is the transport library loaded a second time into a namespace of
// its own (dlmopen), so it runs on its own sockets and clock, not on the engine's:
// reliable packets of the same size as the script call's (measured before the
// run) on the same channel, flushed one by one as the transport does. A second raw
// figure flushes once per batch, the library's best case, for reference.
//
// Both sides send batches of 64 and then drive both hosts until all have arrived.
// Each is run three times; at the end the ratios of the median rates are printed.

#include "core/io/multiplayer_api.h"
#include "core/message_queue.h"
#include "core/register_core_types.h"
#include "drivers/unix/net_socket_posix.h"
#include "modules/enet/networked_multiplayer_enet.h"
#include "modules/ovscript/ovscript.h"
#include "modules/ovscript/register_types.h"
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
#include <vector>

namespace {

constexpr int BATCH = 64;
// The transport's header before every packet: source and target id.
constexpr int TRANSPORT_HEADER_SIZE = 8;

// The server's method as a game writes it: the same work as Target::hit below.
const char *const TARGET_SOURCE = R"(extends Node
var calls = 0
var sum = 0

remote func hit(a, b):
	calls += 1
	sum += a + b
)";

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

// Compiled once; every scripted node shares it. Dropped at the end of main.
Ref<OVScript> target_script;

// The engine's start-up, as far as these processes need it: core and scene
// types, the transport, and the script language registered and initialised.
bool setup_engine() {
	static bool done = false;
	if (done) {
		return target_script.is_valid();
	}
	done = true;
	StringName::setup();
	register_core_types();
	register_scene_types();
	ClassDB::register_class<NetworkedMultiplayerENet>();
	ClassDB::register_class<Target>();
	NetSocketPosix::make_default();
	new MessageQueue();
	enet_initialize();
	register_ovscript_types();
	ScriptServer::init_languages();
	Ref<OVScript> script;
	script.instance();
	script->set_source_code(String::utf8(TARGET_SOURCE));
	if (script->reload() != OK) {
		fprintf(stderr, "the target script does not compile\n");
		return false;
	}
	target_script = script;
	return true;
}

enum class TargetKind {
	SCRIPT,
	NATIVE,
};

// One side's scene: the root with the node "game" that receives hit(a, b).
struct Process {
	SceneTree *tree = nullptr;
	Ref<MultiplayerAPI> api;
	Ref<NetworkedMultiplayerENet> peer;
	TargetKind kind;
	Node *game = nullptr;
	const StringName calls_name = "calls";
	const StringName sum_name = "sum";

	explicit Process(TargetKind p_kind) :
		kind(p_kind) {
		tree = memnew(SceneTree);
		tree->init();
		api.instance();
		peer.instance();
		if (kind == TargetKind::SCRIPT) {
			// The mode comes from the script's `remote` keyword.
			game = memnew(Node);
			game->set_script(target_script.get_ref_ptr());
		} else {
			game = memnew(Target);
			game->rpc_config("hit", MultiplayerAPI::RPC_MODE_REMOTE);
		}
		game->set_name("game");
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

	int64_t calls() const {
		return kind == TargetKind::SCRIPT ? int64_t(game->get(calls_name)) : static_cast<Target *>(game)->calls;
	}
	int64_t sum() const {
		return kind == TargetKind::SCRIPT ? int64_t(game->get(sum_name)) : static_cast<Target *>(game)->sum;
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

const Variant CALL_A = 3, CALL_B = 4;
const Variant *CALL_ARGS[2] = { &CALL_A, &CALL_B };

void call_hit(Process &p_client) {
	p_client.api->rpcp(p_client.game, 1, false, "hit", CALL_ARGS, 2);
}

// A server and a client, connected, with the path to "game" confirmed so that
// calls carry only its id, and nothing left in flight.
struct Session {
	Process server, client;
	bool ready = false;

	explicit Session(TargetKind p_kind) :
		server(p_kind), client(p_kind) {
		int port = 24800;
		while (server.peer->create_server(port, 4) != OK && port < 24900) {
			port++;
		}
		server.api->set_network_peer(server.peer);
		client.peer->create_client("127.0.0.1", port);
		client.api->set_network_peer(client.peer);
		if (!pump_until([&] { return client.peer->get_connection_status() == NetworkedMultiplayerPeer::CONNECTION_CONNECTED && server.api->get_network_connected_peers().size() == 1; }, [&] { poll(); })) {
			return;
		}
		// The first call announces the path; once confirmed, calls carry only its id.
		call_hit(client);
		if (!pump_until([&] { return server.calls() == 1; }, [&] { poll(); })) {
			return;
		}
		for (int i = 0; i < 1000; i++) {
			poll();
		}
		ready = true;
	}

	void poll() {
		server.api->poll();
		client.api->poll();
	}
};

// The size on the wire (transport header included) of one hit(a, b) call after
// the path is confirmed, taken from the server's transport before the multiplayer
// layer sees it; 0 when no call arrived.
int measure_call_packet(TargetKind p_kind) {
	if (!setup_engine()) {
		return 0;
	}
	Session session(p_kind);
	if (!session.ready) {
		return 0;
	}
	call_hit(session.client);
	for (int i = 0; i < 2000000; i++) {
		session.server.peer->poll();
		session.client.api->poll();
		if (session.server.peer->get_available_packet_count() > 0) {
			const uint8_t *data = nullptr;
			int size = 0;
			if (session.server.peer->get_packet(&data, size) != OK) {
				return 0;
			}
			return size + TRANSPORT_HEADER_SIZE;
		}
	}
	return 0;
}

// Measured in main before the run; the raw side sends packets of this size.
int script_call_packet_size = 0;
int native_call_packet_size = 0;

void remote_calls(benchmark::State &state, TargetKind p_kind) {
	if (!setup_engine()) {
		state.SkipWithError("the target script does not compile");
		return;
	}
	Session session(p_kind);
	if (!session.ready) {
		state.SkipWithError("no connection");
		return;
	}
	int64_t expected = session.server.calls();
	const int64_t sum_before = session.server.sum();
	for (auto _ : state) {
		for (int i = 0; i < BATCH; i++) {
			call_hit(session.client);
		}
		expected += BATCH;
		if (!pump_until([&] { return session.server.calls() >= expected; }, [&] { session.poll(); })) {
			state.SkipWithError("calls lost");
			return;
		}
	}
	// Every call ran the method once, with its arguments.
	const int64_t sent = int64_t(state.iterations()) * BATCH;
	if (session.server.calls() != expected || session.server.sum() - sum_before != sent * (int64_t(CALL_A) + int64_t(CALL_B))) {
		state.SkipWithError("the method's count or sum is not what was sent");
		return;
	}
	state.SetItemsProcessed(sent);
	state.counters["packet_bytes"] = p_kind == TargetKind::SCRIPT ? script_call_packet_size : native_call_packet_size;
}

void BM_RemoteCallsScript(benchmark::State &state) {
	remote_calls(state, TargetKind::SCRIPT);
}
BENCHMARK(BM_RemoteCallsScript)->UseRealTime()->MinTime(1.0)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_RemoteCallsNative(benchmark::State &state) {
	remote_calls(state, TargetKind::NATIVE);
}
BENCHMARK(BM_RemoteCallsNative)->UseRealTime()->MinTime(1.0)->Repetitions(3)->ReportAggregatesOnly(true);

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

	const std::vector<uint8_t> payload(size_t(script_call_packet_size), 0);
	int64_t expected = 0;
	for (auto _ : state) {
		for (int i = 0; i < BATCH; i++) {
			ENetPacket *packet = raw.packet_create(payload.data(), payload.size(), ENET_PACKET_FLAG_RELIABLE);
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
	state.counters["packet_bytes"] = script_call_packet_size;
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
	script_call_packet_size = measure_call_packet(TargetKind::SCRIPT);
	native_call_packet_size = measure_call_packet(TargetKind::NATIVE);
	if (script_call_packet_size <= 0 || native_call_packet_size <= 0) {
		fprintf(stderr, "could not measure the size of a call's packet\n");
		return 1;
	}
	if (native_call_packet_size != script_call_packet_size) {
		printf("note: the native call's packets are %d bytes, the script call's %d; raw packets are %d bytes\n", native_call_packet_size, script_call_packet_size, script_call_packet_size);
	}
	RateReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	const double script_calls = reporter.rates["BM_RemoteCallsScript"];
	const double native_calls = reporter.rates["BM_RemoteCallsNative"];
	const double raw_each = reporter.rates["BM_RawPacketsFlushedEach"];
	const double raw_batch = reporter.rates["BM_RawPacketsFlushedPerBatch"];
	printf("packets: %d bytes\n", script_call_packet_size);
	auto ratio = [](const char *p_what, double p_calls, double p_raw) {
		if (p_calls > 0 && p_raw > 0) {
			printf("%s: %.0f / %.0f per second = %.1f%%\n", p_what, p_calls, p_raw, 100.0 * p_calls / p_raw);
		}
	};
	ratio("script-method calls / raw packets (flushed each)", script_calls, raw_each);
	ratio("native-method calls / raw packets (flushed each)", native_calls, raw_each);
	ratio("script-method calls / raw packets (flushed per batch)", script_calls, raw_batch);
	ratio("native-method calls / raw packets (flushed per batch)", native_calls, raw_batch);
	benchmark::Shutdown();
	target_script.unref();
	return 0;
}
