// Packets from network peers into the multiplayer layer. A fake transport hands
// the fuzzer's bytes to MultiplayerAPI as packets from several peer ids, one at a
// time through the scene tree's idle step, over a small tree whose nodes serve
// methods and properties in every network mode (from the nodes' own tables and
// from a script instance). Between packets the input can also connect and
// disconnect peers, move network masters and make calls of its own, so that the
// send side's path cache meets hostile confirmations. Checked: no crash, no leak,
// nothing the peers send makes the process send or keep without bound.
//
// Input: the first byte picks this process's id (server or a client); then a
// sequence of operations, each an operation byte and its operands.

#include "core/class_db.h"
#include "core/error_macros.h"
#include "core/io/marshalls.h"
#include "core/io/multiplayer_api.h"
#include "core/message_queue.h"
#include "core/register_core_types.h"
#include "core/script_instance.h"
#include "modules/ovscript/ovscript.h"
#include "modules/ovscript/ovscript_language.h"
#include "modules/ovscript/register_types.h"
#include "scene/main/scene_tree.h"
#include "scene/main/viewport.h"
#include "scene/register_scene_types.h"
#include "tests/core/io/fake_multiplayer_peer.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <vector>

namespace {

// Whatever a peer can make this process do per packet it sends: one
// confirmation, a reply from the ping method, its announcements and a few more.
const size_t MAX_SENDS_PER_PACKET = 16;
const int MAX_SPAWNED = 8;

class FuzzNode : public Node {
	OVCLASS(FuzzNode, Node);

	int value = 0;
	String label;

protected:
	static void _bind_methods();

public:
	static int spawned;

	void hit(const Variant &p_a, const Variant &p_b) {
		// Touch the values, as a game would.
		(void)String(p_a).length();
		(void)p_b.hash();
	}
	// Answers the sender: a send from inside the processing of a packet.
	void ping() {
		Ref<MultiplayerAPI> api = get_multiplayer();
		if (api.is_valid() && api->get_rpc_sender_id() != 0) {
			const Variant v(api->get_rpc_sender_id());
			const Variant *args[1] = { &v };
			rpcp(api->get_rpc_sender_id(), false, "pong", args, 1);
		}
	}
	void pong(int) {}
	// Changes the tree while packets are being processed.
	void spawn(const String &p_name) {
		if (spawned >= MAX_SPAWNED) {
			return;
		}
		spawned++;
		FuzzNode *n = memnew(FuzzNode);
		n->set_name(p_name.substr(0, 16));
		n->configure();
		add_child(n);
	}
	void vanish() { queue_delete(); }
	void set_value(int p_v) { value = p_v; }
	int get_value() const { return value; }
	void set_label(const String &p_label) { label = p_label; }
	String get_label() const { return label; }

	void configure();
};

int FuzzNode::spawned = 0;

const char *const MODE_METHODS[] = { "hit_disabled", "hit_remote", "hit_master", "hit_puppet", "hit_remotesync", "hit_mastersync", "hit_puppetsync" };

void FuzzNode::_bind_methods() {
	for (const char *name : MODE_METHODS) {
		ClassDB::bind_method(D_METHOD(name, "a", "b"), &FuzzNode::hit);
	}
	ClassDB::bind_method(D_METHOD("ping"), &FuzzNode::ping);
	ClassDB::bind_method(D_METHOD("pong", "id"), &FuzzNode::pong);
	ClassDB::bind_method(D_METHOD("spawn", "name"), &FuzzNode::spawn);
	ClassDB::bind_method(D_METHOD("vanish"), &FuzzNode::vanish);
	ClassDB::bind_method(D_METHOD("set_value", "v"), &FuzzNode::set_value);
	ClassDB::bind_method(D_METHOD("get_value"), &FuzzNode::get_value);
	ClassDB::bind_method(D_METHOD("set_label", "v"), &FuzzNode::set_label);
	ClassDB::bind_method(D_METHOD("get_label"), &FuzzNode::get_label);
	ADD_PROPERTY(PropertyInfo(Variant::INT, "value"), "set_value", "get_value");
	ADD_PROPERTY(PropertyInfo(Variant::STRING, "label"), "set_label", "get_label");
}

void FuzzNode::configure() {
	for (int mode = 0; mode < 7; mode++) {
		rpc_config(MODE_METHODS[mode], mode);
	}
	rpc_config("ping", MultiplayerAPI::RPC_MODE_REMOTE);
	rpc_config("pong", MultiplayerAPI::RPC_MODE_REMOTE);
	rpc_config("spawn", MultiplayerAPI::RPC_MODE_MASTER);
	rpc_config("vanish", MultiplayerAPI::RPC_MODE_PUPPETSYNC);
	rpc_config("set_network_master", MultiplayerAPI::RPC_MODE_MASTER);
	rset_config("value", MultiplayerAPI::RPC_MODE_REMOTE);
	rset_config("label", MultiplayerAPI::RPC_MODE_PUPPET);
}

// The script side of a node: methods and variables whose modes come from the
// script, not from the node's tables (the layer's second source of modes).
class FuzzScriptInstance : public ScriptInstance {
	Object *owner;
	Map<StringName, Variant> variables;

public:
	explicit FuzzScriptInstance(Object *p_owner) :
		owner(p_owner) {
		variables["s_value"] = 0;
		variables["s_text"] = "";
	}

	bool set(const StringName &p_name, const Variant &p_value) override {
		Map<StringName, Variant>::Element *E = variables.find(p_name);
		if (!E) {
			return false;
		}
		E->get() = p_value;
		return true;
	}
	bool get(const StringName &p_name, Variant &r_ret) const override {
		const Map<StringName, Variant>::Element *E = variables.find(p_name);
		if (!E) {
			return false;
		}
		r_ret = E->get();
		return true;
	}
	void get_property_list(List<PropertyInfo> *p_properties) const override {
		for (const Map<StringName, Variant>::Element *E = variables.front(); E; E = E->next()) {
			p_properties->push_back(PropertyInfo(E->get().get_type(), E->key()));
		}
	}
	Variant::Type get_property_type(const StringName &p_name, bool *r_is_valid) const override {
		const Map<StringName, Variant>::Element *E = variables.find(p_name);
		if (r_is_valid) {
			*r_is_valid = E != nullptr;
		}
		return E ? E->get().get_type() : Variant::NIL;
	}
	Object *get_owner() override { return owner; }
	void get_method_list(List<MethodInfo> *) const override {}
	bool has_method(const StringName &p_method) const override { return get_rpc_mode(p_method) != 0 || p_method == StringName("s_hidden"); }
	Variant call(const StringName &p_method, const Variant **p_args, int p_argcount, Variant::CallError &r_error) override {
		if (!has_method(p_method)) {
			r_error.error = Variant::CallError::CALL_ERROR_INVALID_METHOD;
			return Variant();
		}
		if (p_argcount > 2) {
			r_error.error = Variant::CallError::CALL_ERROR_TOO_MANY_ARGUMENTS;
			r_error.argument = 2;
			return Variant();
		}
		r_error.error = Variant::CallError::CALL_OK;
		Variant sum;
		for (int i = 0; i < p_argcount; i++) {
			sum = String(sum) + String(*p_args[i]);
		}
		return sum;
	}
	void notification(int) override {}
	RefPtr get_script() const override { return RefPtr(); }
	int get_rpc_mode(const StringName &p_method) const override {
		const String m = p_method;
		if (m.begins_with("s_mode")) {
			const int mode = m.substr(6, 1).to_int();
			return mode >= 0 && mode <= 6 ? mode : 0;
		}
		return 0;
	}
	int get_rset_mode(const StringName &p_variable) const override {
		if (p_variable == StringName("s_value")) {
			return MultiplayerAPI::RPC_MODE_REMOTESYNC;
		}
		if (p_variable == StringName("s_text")) {
			return MultiplayerAPI::RPC_MODE_PUPPETSYNC;
		}
		return 0;
	}
	ScriptLanguage *get_language() override { return nullptr; }
};

// A node scripted in OVScript: the modes come from the language's keywords, and
// the functions change state, fail at run time or call back.
const char *const OVS_SOURCE = R"(extends Node
remote var s_remote = 0
master var s_master = 0
puppet var s_puppet = ""
remotesync var s_sync = []
var s_plain = 0

remote func f_remote(a, b):
	s_remote = a
	return b

master func f_master(a):
	s_master = a

puppet func f_puppet():
	pass

remotesync func f_sync(a = 1, b = 2):
	s_sync.append(a)
	if s_sync.size() > 8:
		s_sync.clear()

mastersync func f_ms(x):
	return str(x)

puppetsync func f_ps(x):
	return x + 1

func f_plain():
	s_plain += 1

remote func f_ping():
	var from = get_tree().get_rpc_sender_id()
	if from != 0:
		rpc_id(from, "f_remote", 1, 2)
)";

Ref<OVScript> scripted_node_script() {
	static Ref<OVScript> script = [] {
		Ref<OVScript> s;
		s.instance();
		s->set_source_code(String::utf8(OVS_SOURCE));
		if (s->reload() != OK) {
			fprintf(stderr, "the fuzz target's script does not compile\n");
			abort();
		}
		return s;
	}();
	return script;
}

// Reads the operations' operands; past the end everything reads as zero.
struct Reader {
	const uint8_t *data;
	size_t size;
	size_t pos = 0;

	bool done() const { return pos >= size; }
	uint8_t u8() { return pos < size ? data[pos++] : 0; }
	uint16_t u16() {
		uint16_t lo = u8();
		return uint16_t(lo | (uint16_t(u8()) << 8));
	}
	std::vector<uint8_t> bytes(size_t p_n) {
		const size_t n = p_n < size - pos ? p_n : size - pos;
		std::vector<uint8_t> out(data + pos, data + pos + n);
		pos += n;
		return out;
	}
};

const char *const PATHS[] = { "game", "game/puppet", "game/puppet/deep", "game/scripted", "game/ovs", "game/x", "game/puppet/x", ".", "..", "/root/game", "game/../game", "game/puppet:value", "" };
const char *const NAMES[] = { "hit_disabled", "hit_remote", "hit_master", "hit_puppet", "hit_remotesync", "hit_mastersync", "hit_puppetsync", "ping", "pong", "spawn", "vanish", "set_network_master", "value", "label", "s_mode1", "s_mode2", "s_mode3", "s_mode4", "s_mode5", "s_mode6", "s_value", "s_text", "s_hidden", "free", "queue_free", "f_remote", "f_master", "f_puppet", "f_sync", "f_ms", "f_ps", "f_plain", "f_ping", "s_remote", "s_master", "s_puppet", "s_sync", "s_plain", "" };

template <typename T, size_t N>
constexpr size_t count(T (&)[N]) {
	return N;
}

void put_u32(std::vector<uint8_t> &r_out, uint32_t p_v) {
	for (int i = 0; i < 4; i++) {
		r_out.push_back(uint8_t(p_v >> (8 * i)));
	}
}

void put_text(std::vector<uint8_t> &r_out, const char *p_text) {
	for (const char *c = p_text; *c; c++) {
		r_out.push_back(uint8_t(*c));
	}
	r_out.push_back(0);
}

Variant pick_value(Reader &r) {
	switch (r.u8() % 8) {
		case 0:
			return Variant();
		case 1:
			return Variant(int64_t(int8_t(r.u8())));
		case 2:
			return Variant(String::utf8("pe\x1b[er"));
		case 3:
			return Variant(Vector2(r.u8(), r.u8()));
		case 4: {
			Array a;
			a.push_back(r.u8());
			a.push_back("x");
			return a;
		}
		case 5:
			return Variant(3.5);
		case 6:
			return Variant(true);
		default: {
			PoolVector<uint8_t> b;
			b.resize(r.u8() % 32);
			return b;
		}
	}
}

void append_value(std::vector<uint8_t> &r_out, const Variant &p_value) {
	int len = 0;
	if (encode_variant(p_value, nullptr, len) != OK) {
		return;
	}
	const size_t at = r_out.size();
	r_out.resize(at + size_t(len));
	encode_variant(p_value, &r_out[at], len);
}

// A well-formed call or set (or announce/confirm) from the tables, so the fuzzer
// reaches the deep paths without first guessing node names; then cut short or
// with one byte changed, as the operands say.
std::vector<uint8_t> structured_packet(Reader &r) {
	const uint8_t kind = r.u8();
	const char *path = PATHS[r.u8() % count(PATHS)];
	const char *name = NAMES[r.u8() % count(NAMES)];
	std::vector<uint8_t> pkt;
	switch (kind % 4) {
		case 0:
		case 1: {
			const bool by_id = kind & 0x10;
			pkt.push_back(kind % 2);
			put_u32(pkt, by_id ? uint32_t(r.u8() % 8) : 0);
			put_text(pkt, name);
			if (kind % 2 == 0) {
				const int argc = r.u8() % 4;
				pkt.push_back(uint8_t(argc));
				for (int i = 0; i < argc; i++) {
					append_value(pkt, pick_value(r));
				}
			} else {
				append_value(pkt, pick_value(r));
			}
			if (!by_id) {
				const uint32_t ofs = uint32_t(pkt.size());
				pkt[1] = uint8_t(ofs);
				pkt[2] = uint8_t(ofs >> 8);
				pkt[3] = uint8_t(ofs >> 16);
				pkt[4] = uint8_t(0x80 | (ofs >> 24));
				put_text(pkt, path);
			}
		} break;
		case 2:
			pkt.push_back(MultiplayerAPI::NETWORK_COMMAND_SIMPLIFY_PATH);
			put_u32(pkt, uint32_t(r.u8() % 8));
			put_text(pkt, path);
			break;
		default:
			pkt.push_back(MultiplayerAPI::NETWORK_COMMAND_CONFIRM_PATH);
			put_text(pkt, path);
			break;
	}
	const uint8_t damage = r.u8();
	if (damage & 1) {
		pkt.resize(r.u8() % (pkt.size() + 1));
	}
	if ((damage & 2) && !pkt.empty()) {
		pkt[r.u8() % pkt.size()] ^= uint8_t(r.u8() | 1);
	}
	return pkt;
}

struct Session {
	SceneTree *tree = nullptr;
	Ref<MultiplayerAPI> api;
	Ref<FakeMultiplayerPeer> peer;
	FuzzNode *nodes[4] = {};
	Node *ovs = nullptr;

	explicit Session(int p_own_id) {
		tree = memnew(SceneTree);
		tree->init();
		api.instance();
		peer.instance();
		peer->id = p_own_id;
		api->set_network_peer(peer);
		tree->set_multiplayer(api);
		// game (master 1) / puppet (master 2) / deep (master 3); scripted (master 2).
		const char *names[] = { "game", "puppet", "deep", "scripted" };
		const int masters[] = { 1, 2, 3, 2 };
		for (int i = 0; i < 4; i++) {
			nodes[i] = memnew(FuzzNode);
			nodes[i]->set_name(names[i]);
			nodes[i]->configure();
		}
		nodes[3]->set_script_instance(memnew(FuzzScriptInstance(nodes[3])));
		tree->get_root()->add_child(nodes[0]);
		nodes[0]->add_child(nodes[1]);
		nodes[1]->add_child(nodes[2]);
		nodes[0]->add_child(nodes[3]);
		for (int i = 0; i < 4; i++) {
			nodes[i]->set_network_master(masters[i], false);
		}
		// game/ovs, scripted in OVScript, its master a client.
		ovs = memnew(Node);
		ovs->set_name("ovs");
		ovs->set_script(scripted_node_script().get_ref_ptr());
		nodes[0]->add_child(ovs);
		ovs->set_network_master(3, false);
	}

	~Session() {
		tree->finish();
		memdelete(tree);
	}

	// Nodes can go (vanish): look them up again each time.
	Node *node(int p_index) {
		static const char *const paths[] = { "game", "game/puppet", "game/puppet/deep", "game/scripted", "game/ovs" };
		return tree->get_root()->get_node_or_null(NodePath(paths[p_index % 5]));
	}

	void deliver(int p_from, std::vector<uint8_t> p_bytes) {
		peer->outbox.clear();
		peer->inbox.push_back({ p_from, std::move(p_bytes) });
		tree->idle(0.016f);
		check_outbox(MAX_SENDS_PER_PACKET);
	}

	// What the layer sent since the last look: never an empty packet, and no more
	// than p_limit packets.
	void check_outbox(size_t p_limit) {
		if (peer->outbox.size() > p_limit) {
			fprintf(stderr, "the layer sent %zu packets at once\n", peer->outbox.size());
			abort();
		}
		for (const FakeSentPacket &p : peer->outbox) {
			if (p.bytes.empty()) {
				fprintf(stderr, "the layer sent an empty packet\n");
				abort();
			}
		}
		peer->outbox.clear();
	}
};

void ensure_types() {
	static bool done = [] {
		_print_error_enabled = false;
		_print_line_enabled = false;
		register_core_types();
		register_scene_types();
		ClassDB::register_class<FuzzNode>();
		ClassDB::register_class<FakeMultiplayerPeer>();
		memnew(MessageQueue);
		register_ovscript_types();
		OVScriptLanguage::get_singleton()->init();
		scripted_node_script();
		return true;
	}();
	(void)done;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	ensure_types();
	if (p_size == 0) {
		return 0;
	}
	Reader r{ p_data, p_size };
	static const int own_ids[] = { 1, 2 };
	const int own = own_ids[r.u8() & 1];
	static const int senders[] = { 1, 2, 3, 4, 0x7fffffff };

	FuzzNode::spawned = 0;
	{
		Session s(own);
		for (int id : { 1, 2, 3 }) {
			if (id != own) {
				s.api->_add_peer(id);
			}
		}
		int ops = 0;
		while (!r.done() && ops++ < 256) {
			const uint8_t op = r.u8();
			const int from = senders[(op >> 4) % count(senders)];
			switch (op & 0x0f) {
				case 0:
				case 1:
				case 2: {
					// Raw bytes as one packet.
					const size_t len = op & 2 ? r.u16() : r.u8();
					s.deliver(from, r.bytes(len));
				} break;
				case 3:
				case 4:
				case 5:
				case 6:
					s.deliver(from, structured_packet(r));
					break;
				case 7:
					if (from != own) {
						s.api->_add_peer(from);
					}
					break;
				case 8:
					s.api->_del_peer(from);
					break;
				case 9: {
					// A call of our own: announcements to those who have not seen the path.
					Node *n = s.node(r.u8());
					const char *name = NAMES[r.u8() % count(NAMES)];
					const int to = int(int8_t(r.u8())) % 5;
					if (n) {
						const Variant a = pick_value(r), b = pick_value(r);
						const Variant *args[2] = { &a, &b };
						s.api->rpcp(n, to, r.u8() & 1, name, args, 2);
					}
				} break;
				case 10: {
					Node *n = s.node(r.u8());
					const char *name = NAMES[r.u8() % count(NAMES)];
					const int to = int(int8_t(r.u8())) % 5;
					if (n) {
						s.api->rsetp(n, to, r.u8() & 1, name, pick_value(r));
					}
				} break;
				case 11: {
					Node *n = s.node(r.u8());
					if (n) {
						n->set_network_master(senders[r.u8() % count(senders)], r.u8() & 1);
					}
				} break;
				case 12: {
					// Raw packets the game sends.
					PoolVector<uint8_t> b;
					b.resize(r.u8() % 8);
					s.api->send_bytes(b, from, NetworkedMultiplayerPeer::TransferMode(r.u8() % 3));
				} break;
				default:
					// Several packets queued before one poll, from different peers.
					for (int i = 0; i < 3; i++) {
						s.peer->inbox.push_back({ senders[r.u8() % count(senders)], structured_packet(r) });
					}
					s.tree->idle(0.016f);
					break;
			}
			s.check_outbox(3 * MAX_SENDS_PER_PACKET);
		}
		// Nothing a peer sent stays queued after the frames above.
		if (!s.peer->inbox.empty()) {
			fprintf(stderr, "packets left unprocessed\n");
			abort();
		}
	}
	MessageQueue::get_singleton()->flush();
	return 0;
}
