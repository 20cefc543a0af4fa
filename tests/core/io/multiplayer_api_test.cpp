// The multiplayer layer between two (or three) processes' trees in one test: fake
// transports carry the packets, so every byte on the wire can be checked and
// hostile packets injected.

#include "core/io/multiplayer_api.h"

#include "core/class_db.h"
#include "core/io/marshalls.h"
#include "core/message_queue.h"
#include "core/register_core_types.h"
#include "scene/main/scene_tree.h"
#include "scene/main/viewport.h"
#include "scene/register_scene_types.h"
#include "tests/core/captured_errors.h"
#include "tests/core/io/fake_multiplayer_peer.h"

#include <climits>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

using Sent = FakeSentPacket;
using FakePeer = FakeMultiplayerPeer;

// One log for every Target in every Process, so with two trees an entry tells the node's name but
// not its process. Tests empty it before each call they want to judge.
std::vector<std::string> calls;

// The node that remote calls land on. Calls and property sets arrive by name, so what a packet may
// reach has to be bound in ClassDB as well as given a mode on the node.
class Target : public Node {
	OVCLASS(Target, Node);

protected:
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("hit", "a", "b"), &Target::hit);
		ClassDB::bind_method(D_METHOD("set_value", "v"), &Target::set_value);
		ClassDB::bind_method(D_METHOD("get_value"), &Target::get_value);
		ADD_PROPERTY(PropertyInfo(Variant::INT, "value"), "set_value", "get_value");
	}

public:
	// Not owned: the Ref in Process keeps the object alive longer than the node. While null, hit()
	// logs -1 as the sender.
	MultiplayerAPI *api = nullptr;
	int value = 0;
	void set_value(int p_v) { value = p_v; }
	int get_value() const { return value; }
	// Logs name, both arguments as text and the sender, so 3 and 4 from peer 2 on node "game" give
	// "game:3,4 from 2". The sender id has to be read here, during the call, because it is 0 again
	// once the packet is done.
	void hit(const Variant &p_a, const Variant &p_b) {
		calls.push_back(std::string(String(get_name()).utf8().get_data()) + ":" + std::string(String(p_a).utf8().get_data()) + "," + std::string(String(p_b).utf8().get_data()) + " from " + std::to_string(api ? api->get_rpc_sender_id() : -1));
	}
};

void ensure_types() {
	// The comma operator runs these left to right, and the static makes them run once however many
	// tests ask. Target derives from Node, so the scene types have to be registered before it.
	static bool done = (register_core_types(), register_scene_types(), ClassDB::register_class<Target>(), ClassDB::register_class<FakePeer>(), true);
	(void)done;
}

// One process: a tree with /root/game, a multiplayer object and its transport.
struct Process {
	SceneTree *tree = nullptr;
	Ref<MultiplayerAPI> api;
	Ref<FakePeer> peer;
	// Belongs to the tree once added, hence no delete of its own.
	Target *game = nullptr;

	explicit Process(int p_id) {
		tree = memnew(SceneTree);
		tree->init();
		api.instance();
		peer.instance();
		// The id is set before the transport is handed over, so the multiplayer object never sees
		// it without one.
		peer->id = p_id;
		api->set_network_peer(peer);
		// The tree's own multiplayer object: nodes ask it who is master.
		tree->set_multiplayer(api);
		game = memnew(Target);
		game->set_name("game");
		game->api = api.ptr();
		tree->get_root()->add_child(game);
	}
	// The tree goes first, in the body; the Refs to api and peer are released only after it, so
	// nodes being torn down still have a live multiplayer object.
	~Process() {
		tree->finish();
		memdelete(tree);
	}
};

// Base for tests that build one or more Process objects as locals. Those are destroyed when the
// test body ends, which is before TearDown() deletes the message queue.
class MultiplayerAPITest : public CapturedErrors {
protected:
	MessageQueue *queue = nullptr;

	void SetUp() override {
		CapturedErrors::SetUp();
		ensure_types();
		// Created after the types are registered and before any tree exists, since nodes and trees
		// use the queue for deferred calls.
		queue = new MessageQueue();
		calls.clear();
	}
	void TearDown() override {
		delete queue;
		CapturedErrors::TearDown();
	}

	// Delivers what p_from sent to p_to (ids taken from the peers) and polls p_to.
	static void deliver(Process &p_from, Process &p_to) {
		std::vector<Sent> out;
		// Taking the whole outbox means each packet is handed over once, and those not meant for
		// p_to are dropped. Whatever p_to answers while polling lands in its own outbox and needs
		// a deliver() in the other direction.
		out.swap(p_from.peer->outbox);
		for (const Sent &s : out) {
			const int to = p_to.peer->id;
			// Target 0 is everybody, a positive one is a single peer, and a negative one is
			// everybody but that peer: for receiver 2, target -3 is delivered and -2 is not.
			if (s.target == 0 || s.target == to || (s.target < 0 && -s.target != to)) {
				p_to.peer->inbox.push_back({ p_from.peer->id, s.bytes });
			}
		}
		p_to.api->poll();
	}

	// Puts raw bytes in front of p_to as if peer p_from had sent them. They are handled before
	// this returns, so effects can be checked on the next line.
	static void inject(Process &p_to, int p_from, const std::vector<uint8_t> &p_bytes) {
		p_to.peer->inbox.push_back({ p_from, p_bytes });
		p_to.api->poll();
	}

	// Builds a call in its long form: command 0, four bytes of path reference, method name with a
	// zero, argument count, arguments, then the path with a zero. The count is one byte, so pass
	// at most 255 arguments.
	static std::vector<uint8_t> call_packet(const std::string &p_path, const std::string &p_method, const std::vector<Variant> &p_args) {
		std::vector<uint8_t> pkt = { 0, 0, 0, 0, 0 };
		pkt.insert(pkt.end(), p_method.begin(), p_method.end());
		pkt.push_back(0);
		pkt.push_back(uint8_t(p_args.size()));
		for (const Variant &v : p_args) {
			int len = 0;
			// The first pass, without a buffer, only measures; the second writes into a buffer of
			// that size.
			encode_variant(v, nullptr, len);
			std::vector<uint8_t> buf(len);
			encode_variant(v, buf.data(), len);
			pkt.insert(pkt.end(), buf.begin(), buf.end());
		}
		// Must come before the path is appended, because the current size is the path's offset.
		// "hit" without arguments takes 5 + 3 + 1 + 1 = 10 bytes, so the reference is 0x8000000a;
		// the high bit marks an offset rather than an id.
		encode_uint32(0x80000000u | uint32_t(pkt.size()), &pkt[1]);
		pkt.insert(pkt.end(), p_path.begin(), p_path.end());
		pkt.push_back(0);
		return pkt;
	}
};

// Follows a path through its life: announced with an id, sent in full until the receiver confirms
// it, then replaced by the id alone.
TEST_F(MultiplayerAPITest, PathAnnouncementConfirmationAndShortForm) {
	Process server(1), client(2);
	server.api->_add_peer(2);
	client.api->_add_peer(1);
	server.game->rpc_config("hit", MultiplayerAPI::RPC_MODE_REMOTE);
	client.game->rpc_config("hit", MultiplayerAPI::RPC_MODE_REMOTE);

	const Variant a(3), b(4);
	const Variant *args[2] = { &a, &b };
	client.api->rpcp(client.game, 1, false, "hit", args, 2);
	// The reliable announcement, then the call with the full path by offset.
	ASSERT_EQ(2u, client.peer->outbox.size());
	// This and the reference to the second packet point into the outbox and are dead after
	// deliver(), which swaps it out.
	const Sent &ann = client.peer->outbox[0];
	EXPECT_EQ(2, ann.bytes[0]);
	EXPECT_EQ(1u, decode_uint32(&ann.bytes[1]));
	EXPECT_EQ(std::string("game"), std::string((const char *)&ann.bytes[5]));
	EXPECT_EQ(NetworkedMultiplayerPeer::TRANSFER_MODE_RELIABLE, ann.mode);
	const Sent &call = client.peer->outbox[1];
	EXPECT_EQ(0, call.bytes[0]);
	const uint32_t ref = decode_uint32(&call.bytes[1]);
	EXPECT_TRUE(ref & 0x80000000u);
	// Clearing the high bit leaves the offset from the start of the packet, where the path stands
	// as zero-terminated text.
	EXPECT_EQ(std::string("game"), std::string((const char *)&call.bytes[ref & 0x7fffffff]));

	deliver(client, server);
	EXPECT_EQ((std::vector<std::string>{ "game:3,4 from 2" }), calls);
	// Outside a call there is no sender, which reads as 0.
	EXPECT_EQ(0, server.api->get_rpc_sender_id());
	// The server confirmed; the next call carries only the id.
	deliver(server, client);
	calls.clear();
	client.api->rpcp(client.game, 1, true, "hit", args, 2);
	// A single packet this time: with the path confirmed, no announcement goes ahead of the call.
	ASSERT_EQ(1u, client.peer->outbox.size());
	EXPECT_EQ(1u, decode_uint32(&client.peer->outbox[0].bytes[1]));
	EXPECT_EQ(NetworkedMultiplayerPeer::TRANSFER_MODE_UNRELIABLE, client.peer->outbox[0].mode);
	deliver(client, server);
	EXPECT_EQ((std::vector<std::string>{ "game:3,4 from 2" }), calls);

	// Property sets the same way.
	server.game->rset_config("value", MultiplayerAPI::RPC_MODE_REMOTE);
	// Only the server's node has a mode for the property. The sender needs none for the set to go
	// out; the receiving node's mode lets it in.
	client.api->rsetp(client.game, 1, false, "value", Variant(99));
	deliver(client, server);
	EXPECT_EQ(99, server.game->value);
	EXPECT_TRUE(take_errors().empty());
}

// Checks, per mode and master, whether a broadcast runs on the caller, goes out, or both.
TEST_F(MultiplayerAPITest, LocalCallRulesOfTheModes) {
	Process server(1);
	server.api->_add_peer(2);
	const Variant a(1), b(2);
	const Variant *args[2] = { &a, &b };
	struct Case {
		int mode;
		// This process has id 1, so master 1 makes it the master and 2 makes it a puppet. In
		// puppet mode with master 2 the call therefore runs here and is sent too; in master mode
		// with master 1 it runs here and is not sent.
		int master;
		bool runs_locally;
		bool sent;
	} cases[] = {
		{ MultiplayerAPI::RPC_MODE_REMOTE, 1, false, true },
		{ MultiplayerAPI::RPC_MODE_MASTER, 1, true, false },
		{ MultiplayerAPI::RPC_MODE_MASTER, 2, false, true },
		{ MultiplayerAPI::RPC_MODE_PUPPET, 1, false, true },
		{ MultiplayerAPI::RPC_MODE_PUPPET, 2, true, true },
		{ MultiplayerAPI::RPC_MODE_REMOTESYNC, 1, true, true },
		{ MultiplayerAPI::RPC_MODE_MASTERSYNC, 1, true, false },
		{ MultiplayerAPI::RPC_MODE_MASTERSYNC, 2, true, true },
		{ MultiplayerAPI::RPC_MODE_PUPPETSYNC, 1, true, true },
	};
	for (const Case &c : cases) {
		calls.clear();
		// The rows share one server, so log and outbox must be empty for a row to be judged on its
		// own.
		server.peer->outbox.clear();
		server.game->rpc_config("hit", c.mode);
		server.game->set_network_master(c.master);
		server.api->rpcp(server.game, 0, false, "hit", args, 2);
		EXPECT_EQ(c.runs_locally, !calls.empty()) << c.mode << " master " << c.master;
		// A failed EXPECT does not stop the test, so the log is checked again before its first
		// entry is read. A local call names the own id, 1, as its sender.
		if (c.runs_locally && !calls.empty()) {
			EXPECT_EQ("game:1,2 from 1", calls[0]);
		}
		// Only emptiness is compared, as a path announcement may sit in the outbox beside the
		// call.
		EXPECT_EQ(c.sent, !server.peer->outbox.empty()) << c.mode << " master " << c.master;
	}
	// To the own id in remote mode: refused, nothing sent.
	server.peer->outbox.clear();
	server.game->rpc_config("hit", MultiplayerAPI::RPC_MODE_REMOTE);
	take_errors();
	// A call to the own id skips the network, and remote mode does not run it locally, so it would
	// reach nobody; that is reported rather than passed over.
	server.api->rpcp(server.game, 1, false, "hit", args, 2);
	EXPECT_TRUE(server.peer->outbox.empty());
	std::vector<std::string> errs = take_errors();
	ASSERT_EQ(1u, errs.size());
	EXPECT_EQ("Condition ' skip_rpc && !(call_local_native || call_local_script) ' is true.", errs[0]);

	// A target of the lowest int names no peer (its negation would overflow).
	take_errors();
	server.game->rpc_config("hit", MultiplayerAPI::RPC_MODE_REMOTE);
	server.api->rpcp(server.game, INT_MIN, false, "hit", args, 2);
	server.api->rsetp(server.game, INT_MIN, false, "value", Variant(1));
	EXPECT_TRUE(server.peer->outbox.empty());
	errs = take_errors();
	// One report from the call and one from the property set.
	ASSERT_EQ(2u, errs.size());
	EXPECT_EQ("Method/Function Failed.", errs[0]);

	// 256 arguments are refused.
	std::vector<Variant> many(256, Variant(1));
	std::vector<const Variant *> ptrs;
	for (const Variant &v : many) {
		// The pointers stay valid because the vector they point into is not changed after this.
		ptrs.push_back(&v);
	}
	// The count travels in one byte, so 255 is the highest number the check lets through.
	server.api->rpcp(server.game, 0, false, "hit", ptrs.data(), 256);
	EXPECT_TRUE(server.peer->outbox.empty());
	errs = take_errors();
	ASSERT_EQ(1u, errs.size());
	EXPECT_EQ("Condition ' p_argcount > 255 ' is true.", errs[0]);
}

// When the receivers know the path to different degrees, a broadcast is split into one packet per
// peer, each in the form that peer can read.
TEST_F(MultiplayerAPITest, RelayedBroadcastReachesEveryClientWithPerPeerForms) {
	Process server(1);
	server.api->_add_peer(2);
	server.api->_add_peer(3);
	server.game->rpc_config("hit", MultiplayerAPI::RPC_MODE_REMOTE);
	// Peer 2 has confirmed the path, peer 3 has not: one packet each.
	const Variant a(5), b(6);
	const Variant *args[2] = { &a, &b };
	// Makes the server announce the path. Without this the confirmation below would name a path it
	// never sent and be refused.
	server.api->rpcp(server.game, 0, false, "hit", args, 2);
	// Command 3, then the confirmed path as zero-terminated text.
	std::vector<uint8_t> confirm = { 3, 'g', 'a', 'm', 'e', 0 };
	inject(server, 2, confirm);
	server.peer->outbox.clear();
	server.api->rpcp(server.game, 0, false, "hit", args, 2);
	// Just the two calls: peer 3 has not confirmed, yet the path is not announced to it a second
	// time.
	ASSERT_EQ(2u, server.peer->outbox.size());
	EXPECT_EQ(2, server.peer->outbox[0].target);
	EXPECT_EQ(1u, decode_uint32(&server.peer->outbox[0].bytes[1]));
	EXPECT_EQ(3, server.peer->outbox[1].target);
	EXPECT_TRUE(decode_uint32(&server.peer->outbox[1].bytes[1]) & 0x80000000u);
	EXPECT_TRUE(take_errors().empty());
}

// Feeds malformed and forbidden packets to one server and checks after each that no method ran,
// the nodes are as before and nothing was sent back.
TEST_F(MultiplayerAPITest, HostilePacketsAreDroppedAndChangeNothing) {
	Process server(1);
	server.api->_add_peer(2);
	server.game->rpc_config("hit", MultiplayerAPI::RPC_MODE_REMOTE);
	server.game->rpc_config("queue_free", MultiplayerAPI::RPC_MODE_REMOTE);
	// A sibling of the game node, so it lies outside the multiplayer root set below.
	Node *outside = memnew(Node);
	outside->set_name("secret");
	server.tree->get_root()->add_child(outside);
	// The multiplayer root is /root/game: its parent and siblings are off limits.
	server.api->set_root_node(server.game);
	Target *child = memnew(Target);
	child->set_name("child");
	child->api = server.api.ptr();
	server.game->add_child(child);
	child->rpc_config("hit", MultiplayerAPI::RPC_MODE_REMOTE);
	child->rpc_config("set_network_master", MultiplayerAPI::RPC_MODE_DISABLED);
	// Target has no such method, but the mode is checked first: the child's master is 1, so a
	// puppet call from peer 2 is refused before any lookup matters.
	child->rpc_config("hit_puppet", MultiplayerAPI::RPC_MODE_PUPPET);

	struct Bad {
		const char *what;
		std::vector<uint8_t> bytes;
		// Null where no particular text is required; the checks on state still apply.
		const char *report;
	};
	std::vector<uint8_t> no_zero = { 0, 0x80, 0, 0, 0, 'h', 'i', 't' };
	// Id 7 was never announced on this connection, so it leads to no path.
	std::vector<uint8_t> unconfirmed = { 0, 7, 0, 0, 0, 'h', 'i', 't', 0, 0 };
	std::vector<uint8_t> truncated_args = call_packet("child", "hit", { Variant(1), Variant(2) });
	// Byte 9 is the argument count: five header bytes, "hit" in 5 to 7, its zero in 8.
	truncated_args[9] = 200; // More arguments than the packet holds.
	std::vector<uint8_t> bad_offset = call_packet("child", "hit", {});
	// The packet is 10 bytes plus "child" and a zero, 16 in all, so offset 5000 points far past
	// its end.
	encode_uint32(0x80000000u | 5000, &bad_offset[1]);
	// An object argument: type 17 with a class name, refused while decoding is off.
	std::vector<uint8_t> with_object = call_packet("child", "hit", { Variant(1), Variant(2) });
	{
		std::vector<uint8_t> obj = { 17, 0, 0, 0, 4, 0, 0, 0, 'N', 'o', 'd', 'e', 0, 0, 0, 0 };
		with_object = { 0, 0, 0, 0, 0, 'h', 'i', 't', 0, 2 };
		with_object.insert(with_object.end(), obj.begin(), obj.end());
		with_object.insert(with_object.end(), obj.begin(), obj.end());
		// As in call_packet(), the size before the path is its offset: 10 bytes up to the count
		// plus two objects of 16 bytes make 42.
		encode_uint32(0x80000000u | uint32_t(with_object.size()), &with_object[1]);
		for (char c : std::string("child")) {
			with_object.push_back(uint8_t(c));
		}
		with_object.push_back(0);
	}
	const Bad bads[] = {
		{ "empty", {}, nullptr },
		{ "short call", { 0, 1, 0, 0, 0 }, "Condition ' p_packet_len < 6 ' is true." },
		{ "name without end", no_zero, nullptr },
		{ "unconfirmed id", unconfirmed, "Condition ' !F ' is true. returned: __null" },
		{ "absolute path", call_packet("/root/secret", "queue_free", {}), "Failed to get path from RPC: /root/secret." },
		{ "climbing path", call_packet("../secret", "queue_free", {}), "Failed to get path from RPC: ../secret." },
		{ "climbing inside", call_packet("child/../../secret", "queue_free", {}), nullptr },
		{ "missing node", call_packet("nobody", "hit", {}), "Failed to get path from RPC: nobody." },
		{ "escapes in path", call_packet("\x1b[2Jx", "hit", {}), "Failed to get path from RPC: \\x1b[2Jx." },
		{ "disabled method", call_packet("child", "set_network_master", { Variant(2) }), "Condition ' !can_call ' is true." },
		{ "puppet from non-master", call_packet("child", "hit_puppet", {}), "Condition ' !can_call ' is true." },
		{ "unknown method", call_packet("child", "nothing_here", {}), "Condition ' !can_call ' is true." },
		{ "arguments beyond packet", truncated_args, nullptr },
		{ "path offset beyond packet", bad_offset, "Condition ' ofs >= p_packet_len ' is true. returned: __null" },
		{ "object argument", with_object, "Condition ' err != OK ' is true." },
		{ "short announce", { 2, 1, 0, 0 }, "Condition ' p_packet_len < 5 ' is true." },
		{ "confirm of unknown path", { 3, 'x', 0 }, "Condition ' !psc ' is true." },
		{ "short raw", { 4 }, "Condition ' p_packet_len < 2 ' is true." },
		{ "unknown command", { 9, 1, 2, 3 }, nullptr },
	};
	for (const Bad &bad : bads) {
		// A fresh connection, so the report budget of the peer is full again.
		server.api->_del_peer(2);
		server.api->_add_peer(2);
		// Dropped after the reconnect, because removing a peer can itself write a summary of
		// suppressed reports.
		take_errors();
		inject(server, 2, bad.bytes);
		std::vector<std::string> errs = take_errors();
		if (bad.report) {
			bool found = false;
			for (const std::string &e : errs) {
				// One packet may cause several reports, so the expected text may be any of them.
				found = found || e == bad.report;
			}
			EXPECT_TRUE(found) << bad.what << ": " << (errs.empty() ? std::string("(no report)") : errs[0]);
		}
		// Peers choose the text of paths, so no report may carry a raw escape byte to the
		// terminal; it has to show up spelled out as \x1b.
		for (const std::string &e : errs) {
			EXPECT_EQ(std::string::npos, e.find('\x1b')) << bad.what;
		}
		// The log is not cleared between rows, so once a call gets through, the rows after it fail
		// too; the first failing row is the one to look at.
		EXPECT_TRUE(calls.empty()) << bad.what;
		EXPECT_EQ(server.tree->get_root(), outside->get_parent()) << bad.what;
		EXPECT_EQ(1, child->get_network_master()) << bad.what;
		// Also catches a confirmation sent in answer to a bad announcement.
		EXPECT_TRUE(server.peer->outbox.empty()) << bad.what;
	}
	// The server still serves a good call afterwards.
	take_errors();
	inject(server, 2, call_packet("child", "hit", { Variant("x"), Variant(1) }));
	EXPECT_EQ((std::vector<std::string>{ "child:x,1 from 2" }), calls);
	EXPECT_TRUE(take_errors().empty());
}

// Covers two limits per peer: how many paths are remembered, and how many reports its packets can
// write to the log.
TEST_F(MultiplayerAPITest, PathCacheIsCappedAndReportsAreRateLimited) {
	Process server(1);
	server.api->_add_peer(2);
	for (int i = 0; i < MultiplayerAPI::MAX_PATHS_PER_PEER + 50; i++) {
		std::vector<uint8_t> ann = { 2, 0, 0, 0, 0, 'p', 0 };
		// Ids run from 1 to the cap plus 50. The path text is the same each time, so it is the ids
		// that fill the cache.
		encode_uint32(uint32_t(i + 1), &ann[1]);
		server.peer->inbox.push_back({ 2, ann });
	}
	server.api->poll();
	// Confirmations only for the announcements that were accepted.
	EXPECT_EQ(size_t(MultiplayerAPI::MAX_PATHS_PER_PEER), server.peer->outbox.size());
	// 50 refusals, at most the per-second budget of them written.
	std::vector<std::string> errs = take_errors();
	EXPECT_LE(errs.size(), size_t(MultiplayerAPI::MAX_REPORTS_PER_PEER_PER_SECOND));
	EXPECT_GE(errs.size(), 1u);

	// A flood of junk from one peer: the log sees a bounded number of reports.
	for (int i = 0; i < 1000; i++) {
		// Three bytes, below the six a call needs at least.
		server.peer->inbox.push_back({ 2, { 0, 1, 2 } });
	}
	server.api->poll();
	// No lower bound here: the refusals above may already have used up the budget of this second.
	EXPECT_LE(take_errors().size(), size_t(MultiplayerAPI::MAX_REPORTS_PER_PEER_PER_SECOND));

	// Calls that fail in the method call (here: a mode configured for a method the
	// node lacks) are the peer's doing as well: their reports come out of its
	// budget too.
	server.api->_add_peer(3);
	// The mode lets the call through and the missing method then makes it fail, a later stage than
	// the refusals above. Peer 3 is new, so its budget is untouched.
	server.game->rpc_config("missing", MultiplayerAPI::RPC_MODE_REMOTE);
	for (int i = 0; i < 200; i++) {
		server.peer->inbox.push_back({ 3, call_packet("game", "missing", { Variant(1) }) });
	}
	server.api->poll();
	errs = take_errors();
	// An exact count, which relies on all 200 packets being handled within one budget period.
	EXPECT_EQ(size_t(MultiplayerAPI::MAX_REPORTS_PER_PEER_PER_SECOND), errs.size());
	ASSERT_FALSE(errs.empty());
	EXPECT_EQ(0u, errs[0].find("RPC - ")) << errs[0];
	// Leaving sums up what was left out.
	server.api->_del_peer(3);
	errs = take_errors();
	ASSERT_EQ(1u, errs.size());
	// 200 failures less the 10 that were written.
	EXPECT_EQ("Suppressed 190 reports about packets from peer 3.", errs[0]);
}

TEST_F(MultiplayerAPITest, PathCacheIsCappedInBytesToo) {
	// Few but long paths: the count cap alone would let one peer park gigabytes.
	Process server(1);
	server.api->_add_peer(2);
	const int quarter = MultiplayerAPI::MAX_PATH_BYTES_PER_PEER / 4;
	// Announces a path of p_len letters under p_id and tells whether it was accepted. The outbox
	// is emptied first, so one packet in it can only be the confirmation of this announcement.
	auto announce = [&](uint32_t p_id, int p_len) {
		std::vector<uint8_t> ann = { 2, 0, 0, 0, 0 };
		encode_uint32(p_id, &ann[1]);
		ann.insert(ann.end(), size_t(p_len), 'p');
		ann.push_back(0);
		server.peer->outbox.clear();
		inject(server, 2, ann);
		return server.peer->outbox.size() == 1; // Confirmed.
	};
	for (uint32_t id = 1; id <= 3; id++) {
		EXPECT_TRUE(announce(id, quarter)) << id;
	}
	take_errors();
	// Three quarters are in use, so a quarter plus one goes over the cap. The refused path must
	// not be counted, or the short one under the same id would not fit later.
	EXPECT_FALSE(announce(4, quarter + 1));
	std::vector<std::string> errs = take_errors();
	ASSERT_EQ(1u, errs.size());
	EXPECT_EQ("Condition ' cache.text_bytes - old_bytes + new_bytes > MAX_PATH_BYTES_PER_PEER ' is true.", errs[0]);
	// Replacing a path counts only the difference; short paths still fit.
	EXPECT_TRUE(announce(3, quarter + 1));
	// Path 3 grew by one byte, leaving almost a quarter free, enough for ten more.
	EXPECT_TRUE(announce(4, 10));
	// A fresh connection starts with an empty budget.
	server.api->_del_peer(2);
	server.api->_add_peer(2);
	// Fits only if the old connection's bytes are gone: together with them it would be well over
	// the cap.
	EXPECT_TRUE(announce(9, 3 * quarter));
}

// Raw packets carry a command byte before the data, and the peer list follows connects and
// disconnects.
TEST_F(MultiplayerAPITest, RawBytesAndSignals) {
	Process server(1);
	take_errors();
	EXPECT_EQ(ERR_INVALID_DATA, server.api->send_bytes(PoolVector<uint8_t>()));
	std::vector<std::string> errs = take_errors();
	ASSERT_EQ(1u, errs.size());
	EXPECT_EQ("Condition ' p_data.size() < 1 ' is true. returned: ERR_INVALID_DATA", errs[0]);
	PoolVector<uint8_t> data;
	data.push_back(7);
	data.push_back(8);
	// Peer 2 was never added here; the send is passed to the transport all the same.
	EXPECT_EQ(OK, server.api->send_bytes(data, 2, NetworkedMultiplayerPeer::TRANSFER_MODE_UNRELIABLE));
	ASSERT_EQ(1u, server.peer->outbox.size());
	// Command 4, then the data unchanged.
	EXPECT_EQ((std::vector<uint8_t>{ 4, 7, 8 }), server.peer->outbox[0].bytes);
	EXPECT_EQ(2, server.peer->outbox[0].target);

	server.api->_add_peer(5);
	server.api->_add_peer(3);
	Vector<int> peers = server.api->get_network_connected_peers();
	ASSERT_EQ(2, peers.size());
	// Added as 5, then 3, but listed in ascending order.
	EXPECT_EQ(3, peers[0]);
	EXPECT_EQ(5, peers[1]);
	server.api->_del_peer(5);
	EXPECT_EQ(1, server.api->get_network_connected_peers().size());
}

TEST_F(MultiplayerAPITest, SceneTreeNetworkMethodsHandOverToTheMultiplayerObject) {
	// Scripts reach the layer through the tree: get_tree().network_peer = peer,
	// get_tree().get_rpc_sender_id() and the rest.
	SceneTree *tree = memnew(SceneTree);
	tree->init();
	Ref<FakePeer> peer;
	peer.instance();
	// Anything but 1, the server's id, so that is_network_server() has to answer false.
	peer->id = 7;
	EXPECT_FALSE(tree->has_network_peer());
	bool valid = false;
	// Set by name, as a script does it; valid stays false if the tree has no such property.
	tree->set("network_peer", peer, &valid);
	EXPECT_TRUE(valid);
	Ref<MultiplayerAPI> api = tree->get_multiplayer();
	ASSERT_TRUE(api.is_valid());
	EXPECT_EQ(peer.ptr(), api->get_network_peer().ptr());
	EXPECT_TRUE(tree->has_network_peer());
	// Comparing pointers shows that the tree hands back the very same peer.
	EXPECT_EQ(peer.ptr(), Object::cast_to<FakePeer>(tree->get("network_peer").operator Object *()));
	EXPECT_EQ(7, int(tree->call("get_network_unique_id")));
	EXPECT_FALSE(bool(tree->call("is_network_server")));
	EXPECT_EQ(0, int(tree->call("get_rpc_sender_id")));
	api->_add_peer(1);
	api->_add_peer(9);
	const PoolVector<int> peers = tree->call("get_network_connected_peers");
	ASSERT_EQ(2, peers.size());
	EXPECT_EQ(1, peers[0]);
	EXPECT_EQ(9, peers[1]);
	// A null reference takes the transport away again.
	tree->set_network_peer(Ref<Reference>());
	EXPECT_FALSE(tree->has_network_peer());
	EXPECT_TRUE(take_errors().empty());
	// Released before the tree goes, so this local reference does not keep the multiplayer object
	// alive past it.
	api.unref();
	tree->finish();
	memdelete(tree);
}

TEST_F(MultiplayerAPITest, LogEscapes) {
	// The input literal is split because a hex escape takes every hex digit that follows, and "b"
	// is one. Backslashes are doubled so that a peer's literal "\x1b" text cannot be mistaken for
	// an escaped byte.
	EXPECT_EQ(String("a\\x1bb\\x0a\\\\"), MultiplayerAPI::escape_for_log(String("a\x1b"
																				"b\n\\")));
}

} // namespace
