// A multiplayer host for the multi-process tests: the engine's scene tree,
// multiplayer layer and ENet transport, with a small tree whose nodes serve
// methods and properties in every network mode, and one line on standard output
// for everything that arrives. The outside client (enet_client.c) and the drivers
// (net_test.py) talk to it.
//
//   net_host server PORT [SECONDS]
//   net_host client HOST PORT [SECONDS]
//
// Runs until SECONDS have passed (default: until SIGTERM or SIGINT), then closes
// the connection and exits 0. With NET_HOST_RANGE_CODER set in the environment
// the transport compresses with the range coder. Lines printed:
//   READY                            the server listens / the client is connected
//   ID <n>                           this process's peer id
//   CONNECTED <id> / DISCONNECTED <id>   the multiplayer layer's peer signals
//   SERVER_DISCONNECTED / CONNECTION_FAILED
//   CALL <node>.<method> <arg> from <sender>
//   SET <node>.<property> = <value> from <sender>
//   RAW <n> bytes from <sender>
//   LOAD sender=<id> reliable=<n> faults=<n> unreliable=<n>

#include "core/class_db.h"
#include "core/io/multiplayer_api.h"
#include "core/message_queue.h"
#include "core/register_core_types.h"
#include "drivers/unix/ip_unix.h"
#include "drivers/unix/net_socket_posix.h"
#include "modules/enet/networked_multiplayer_enet.h"
#include "modules/enet/register_types.h"
#include "scene/main/scene_tree.h"
#include "scene/main/viewport.h"
#include "scene/register_scene_types.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>

namespace {

// Raised by the signal handler and by the client's disconnect and failure callbacks, and read by
// the main loop once per pass. A volatile sig_atomic_t is the type a handler may portably write.
volatile sig_atomic_t stop_requested = 0;

// Does nothing but set the flag, because printing or closing the connection is not allowed inside
// a signal handler. The main loop sees the flag and runs the normal teardown.
void on_signal(int) {
	stop_requested = 1;
}

// Only STRING values get quotes, so an integer 5 prints as 5 and the string prints as "5"; a
// driver can tell which type arrived.
std::string text(const Variant &p_value) {
	// Peer text on one line, control characters escaped.
	return std::string(MultiplayerAPI::escape_for_log(p_value.get_type() == Variant::STRING ? String("\"") + String(p_value) + "\"" : String(p_value)).utf8().get_data());
}

void say(const std::string &p_line) {
	fputs(p_line.c_str(), stdout);
	fputc('\n', stdout);
	// When stdout is a pipe it is fully buffered, so without the flush a driver waiting for READY
	// would not see it in time.
	fflush(stdout);
}

class HostNode : public Node {
	OVCLASS(HostNode, Node);

	String label = "initial";
	String locked_label = "locked";

	// Counters for one sender. They start at zero when load[] first meets an id and accumulate
	// across load runs until the entry is erased.
	struct LoadStats {
		int64_t next_reliable = 0;
		int64_t reliable = 0;
		int64_t faults = 0;
		int64_t unreliable = 0;
	};
	std::map<int, LoadStats> load;

	Ref<MultiplayerAPI> api() const { return get_multiplayer(); }
	// Gives 0 when no remote call is being handled, which set_label uses to tell a local set from
	// a network one.
	int sender() const {
		Ref<MultiplayerAPI> mp = api();
		return mp.is_valid() ? mp->get_rpc_sender_id() : 0;
	}
	std::string where() const { return std::string(String(get_name()).utf8().get_data()); }

	// Answers only the caller, and reliably (the false argument is the unreliable flag). A call
	// made outside an RPC has sender 0, and a sync method run locally has this process's own id;
	// neither gets an answer.
	void reply(const StringName &p_method, const Variant &p_arg) {
		const int to = sender();
		if (to > 0 && to != api()->get_network_unique_id()) {
			const Variant *args[1] = { &p_arg };
			rpcp(to, false, p_method, args, 1);
		}
	}

protected:
	static void _bind_methods();

public:
	// Every mode, one method each: runs print and answer the caller.
	void mode_call(const Variant &p_tag) {
		// Prints ".mode" whichever bound name was called, so the tag is what identifies the call
		// in the output.
		say("CALL " + where() + ".mode " + text(p_tag) + " from " + std::to_string(sender()));
		reply("mode_reply", p_tag);
	}
	void echo(const Variant &p_value) { reply("echo_reply", p_value); }
	// The reply handlers only print. If they answered in turn, two hosts would keep replying to
	// each other.
	void echo_reply(const Variant &p_value) { say("CALL " + where() + ".echo_reply " + text(p_value) + " from " + std::to_string(sender())); }
	void mode_reply(const Variant &p_value) { say("CALL " + where() + ".mode_reply " + text(p_value) + " from " + std::to_string(sender())); }
	void label_is(const Variant &p_value) { say("CALL " + where() + ".label_is " + text(p_value) + " from " + std::to_string(sender())); }
	void tell_label(const Variant &) { reply("label_is", label); }
	void claim(const Variant &) {
		say("CALL " + where() + ".claim from " + std::to_string(sender()));
		// The caller becomes master of this node and, as the call is recursive by default, of its
		// children: claiming "game" also moves "puppet". This changes who may call the master and
		// puppet methods afterwards.
		set_network_master(sender());
	}
	void set_label(const String &p_label) {
		label = p_label;
		if (sender() != 0) {
			say("SET " + where() + ".label = " + text(p_label) + " from " + std::to_string(sender()));
		}
	}
	String get_label() const { return label; }
	void set_locked_label(const String &p_label) { locked_label = p_label; }
	String get_locked_label() const { return locked_label; }

	// Expects sequence numbers from 0 without gaps. After a gap the expected number stays put: 0,
	// 1, 3, 4 leaves next_reliable at 2, with reliable 4 and faults 2.
	void load_rel(int p_seq) {
		LoadStats &s = load[sender()];
		s.reliable++;
		if (p_seq == s.next_reliable) {
			s.next_reliable++;
		} else {
			s.faults++;
		}
	}
	void load_unrel(int) { load[sender()].unreliable++; }
	void load_done(int p_sent_reliable, int p_sent_unreliable) {
		const int from = sender();
		LoadStats &s = load[from];
		// Catches calls missing at the end, which no later number would expose. It adds a single
		// fault however many are missing. Unreliable calls are only counted, since losing them is
		// permitted.
		if (s.reliable != p_sent_reliable) {
			s.faults++;
		}
		say("LOAD sender=" + std::to_string(from) + " reliable=" + std::to_string(s.reliable) + " faults=" + std::to_string(s.faults) + " unreliable=" + std::to_string(s.unreliable) + " sent_unreliable=" + std::to_string(p_sent_unreliable));
		// Named variants are needed because args holds pointers, which must stay valid through the
		// call.
		const Variant a(s.reliable), b(s.faults), c(s.unreliable);
		const Variant *args[3] = { &a, &b, &c };
		rpcp(from, false, "load_result", args, 3);
	}

	void on_peer_connected(int p_id) { say("CONNECTED " + std::to_string(p_id)); }
	void on_peer_disconnected(int p_id) {
		say("DISCONNECTED " + std::to_string(p_id));
		// A later peer with the same id then starts again from sequence 0.
		load.erase(p_id);
	}
	void on_server_disconnected() {
		say("SERVER_DISCONNECTED");
		stop_requested = 1;
	}
	// Ends the loop but leaves the exit status at 0, so the printed line is what reveals the
	// failure.
	void on_connection_failed() {
		say("CONNECTION_FAILED");
		stop_requested = 1;
	}
	void on_connected_to_server() { say("READY"); }
	void on_packet(int p_from, const PoolVector<uint8_t> &p_bytes) {
		say("RAW " + std::to_string(p_bytes.size()) + " bytes from " + std::to_string(p_from));
		Ref<MultiplayerAPI> mp = api();
		mp->send_bytes(p_bytes, p_from);
	}

	void configure() {
		static const char *const modes[] = { "m_disabled", "m_remote", "m_master", "m_puppet", "m_remotesync", "m_mastersync", "m_puppetsync" };
		// The array index is passed as the mode value, so the order of the names must match the
		// RPC mode enum: "m_master" is at index 2 and gets mode 2.
		for (int mode = 0; mode < 7; mode++) {
			rpc_config(modes[mode], mode);
		}
		for (const char *m : { "echo", "echo_reply", "mode_reply", "label_is", "tell_label", "claim", "load_rel", "load_unrel", "load_done", "load_result" }) {
			rpc_config(m, MultiplayerAPI::RPC_MODE_REMOTE);
		}
		// Only label is opened to remote sets; locked_label is a bound property with no mode
		// configured here.
		rset_config("label", MultiplayerAPI::RPC_MODE_REMOTE);
		// A mode for a method the node lacks: calls fail inside the method call.
		rpc_config("missing", MultiplayerAPI::RPC_MODE_REMOTE);
	}
};

void HostNode::_bind_methods() {
	// One handler is bound under eight names, so the modes differ only in configuration.
	// "not_configured" is callable locally but configure() gives it no mode.
	for (const char *m : { "m_disabled", "m_remote", "m_master", "m_puppet", "m_remotesync", "m_mastersync", "m_puppetsync", "not_configured" }) {
		ClassDB::bind_method(D_METHOD(m, "tag"), &HostNode::mode_call);
	}
	ClassDB::bind_method(D_METHOD("echo", "value"), &HostNode::echo);
	ClassDB::bind_method(D_METHOD("echo_reply", "value"), &HostNode::echo_reply);
	ClassDB::bind_method(D_METHOD("mode_reply", "value"), &HostNode::mode_reply);
	ClassDB::bind_method(D_METHOD("label_is", "value"), &HostNode::label_is);
	ClassDB::bind_method(D_METHOD("tell_label", "value"), &HostNode::tell_label);
	ClassDB::bind_method(D_METHOD("claim", "value"), &HostNode::claim);
	ClassDB::bind_method(D_METHOD("set_label", "label"), &HostNode::set_label);
	ClassDB::bind_method(D_METHOD("get_label"), &HostNode::get_label);
	ClassDB::bind_method(D_METHOD("set_locked_label", "label"), &HostNode::set_locked_label);
	ClassDB::bind_method(D_METHOD("get_locked_label"), &HostNode::get_locked_label);
	ClassDB::bind_method(D_METHOD("load_rel", "seq"), &HostNode::load_rel);
	ClassDB::bind_method(D_METHOD("load_unrel", "seq"), &HostNode::load_unrel);
	ClassDB::bind_method(D_METHOD("load_done", "reliable", "unreliable"), &HostNode::load_done);
	// The signal connections in main look these handlers up by name, so each one has to be bound.
	ClassDB::bind_method(D_METHOD("on_peer_connected", "id"), &HostNode::on_peer_connected);
	ClassDB::bind_method(D_METHOD("on_peer_disconnected", "id"), &HostNode::on_peer_disconnected);
	ClassDB::bind_method(D_METHOD("on_server_disconnected"), &HostNode::on_server_disconnected);
	ClassDB::bind_method(D_METHOD("on_connection_failed"), &HostNode::on_connection_failed);
	ClassDB::bind_method(D_METHOD("on_connected_to_server"), &HostNode::on_connected_to_server);
	ClassDB::bind_method(D_METHOD("on_packet", "id", "packet"), &HostNode::on_packet);
	ADD_PROPERTY(PropertyInfo(Variant::STRING, "label"), "set_label", "get_label");
	ADD_PROPERTY(PropertyInfo(Variant::STRING, "locked_label"), "set_locked_label", "get_locked_label");
}

int usage() {
	fprintf(stderr, "usage: net_host server PORT [SECONDS] | net_host client HOST PORT [SECONDS]\n");
	return 2;
}

// The monotonic clock keeps the run length right even if the system time is changed.
double now_seconds() {
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char **argv) {
	if (argc < 3) {
		return usage();
	}
	const bool server = !strcmp(argv[1], "server");
	if (!server && (strcmp(argv[1], "client") || argc < 4)) {
		return usage();
	}
	// The client form has HOST first, which shifts the later arguments by one: "client HOST 4000
	// 10" has the port in argv[3] and the seconds in argv[4].
	const int port = atoi(argv[server ? 2 : 3]);
	const int seconds_arg = server ? 3 : 4;
	// Zero means no time limit, and atof also gives zero for text that is not a number.
	const double seconds = argc > seconds_arg ? atof(argv[seconds_arg]) : 0.0;

	signal(SIGTERM, on_signal);
	signal(SIGINT, on_signal);

	// The socket and IP implementations are installed first, then the types, before any object
	// that relies on them is created.
	NetSocketPosix::make_default();
	IP_Unix::make_default();
	register_core_types();
	register_scene_types();
	register_enet_types();
	ClassDB::register_class<HostNode>();
	MessageQueue *queue = memnew(MessageQueue);

	SceneTree *tree = memnew(SceneTree);
	tree->init();
	HostNode *game = memnew(HostNode);
	// Remote calls address nodes by path, so both ends need the same names and nesting: "game"
	// with "puppet" beneath it.
	game->set_name("game");
	game->configure();
	tree->get_root()->add_child(game);
	HostNode *puppet = memnew(HostNode);
	puppet->set_name("puppet");
	puppet->configure();
	game->add_child(puppet);

	Ref<MultiplayerAPI> api = tree->get_multiplayer();
	// Only "game" listens, so each connection event prints one line rather than two.
	api->connect("network_peer_connected", game, "on_peer_connected");
	api->connect("network_peer_disconnected", game, "on_peer_disconnected");
	api->connect("server_disconnected", game, "on_server_disconnected");
	api->connect("connection_failed", game, "on_connection_failed");
	api->connect("connected_to_server", game, "on_connected_to_server");
	api->connect("network_peer_packet", game, "on_packet");

	Ref<NetworkedMultiplayerENet> peer;
	peer.instance();
	// Both ends must agree on the compressor; the outside client can use the
	// transport library's own range coder.
	if (getenv("NET_HOST_RANGE_CODER")) {
		// The mere presence of the variable counts, even with the value "0". The mode is chosen
		// before the host is created.
		peer->set_compression_mode(NetworkedMultiplayerENet::COMPRESS_RANGE_CODER);
	}
	Error err = server ? peer->create_server(port, 128) : peer->create_client(argv[2], port);
	int status = 0;
	if (err != OK) {
		fprintf(stderr, "cannot create the %s on port %d: error %d\n", server ? "server" : "client", port, int(err));
		status = 1;
	} else {
		// Done only after creation succeeds, because the multiplayer layer refuses a peer that is
		// not connecting or connected.
		api->set_network_peer(peer);
		if (server) {
			say("READY");
			say("ID 1");
		}
		bool told_id = server;
		const double end = now_seconds() + seconds;
		while (!stop_requested && (seconds <= 0 || now_seconds() < end)) {
			// Network polling happens in here, so the remote calls and signal handlers above run
			// on this thread, inside this call.
			tree->idle(0.001f);
			// A client has its id reported once, after the connection is up; the server printed
			// its own before the loop.
			if (!told_id && peer->get_connection_status() == NetworkedMultiplayerPeer::CONNECTION_CONNECTED) {
				say("ID " + std::to_string(peer->get_unique_id()));
				told_id = true;
			}
			const timespec ts = { 0, 1000000 };
			nanosleep(&ts, nullptr);
		}
		if (peer->get_connection_status() != NetworkedMultiplayerPeer::CONNECTION_DISCONNECTED) {
			peer->close_connection();
		}
	}
	// A failed start comes through here too. The multiplayer layer drops its reference first, then
	// the local ones go, so the transport is released before its module is unregistered.
	api->set_network_peer(Ref<NetworkedMultiplayerPeer>());
	peer.unref();
	api.unref();
	tree->finish();
	// The tree owns its root and the nodes under it, so "game" and "puppet" need no separate
	// delete. The message queue outlives the tree, and the types are unregistered in reverse order
	// of registration.
	memdelete(tree);
	memdelete(queue);
	unregister_enet_types();
	unregister_scene_types();
	unregister_core_types();
	return status;
}
