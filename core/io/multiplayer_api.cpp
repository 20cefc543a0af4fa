/*
 * Carries remote calls, remote property sets and raw bytes between the nodes of connected peers.
 * Outgoing calls enter through rpcp and rsetp, which run them locally where the mode asks for it
 * and hand the rest to _send_rpc; incoming packets are drained by poll and dispatched by
 * _process_packet. To save bandwidth, node paths are replaced by numeric ids: _send_confirm_path
 * announces an id, the receiver stores it and confirms, and until then packets carry the path text
 * as well. A root node and a network peer must be set before packets can be handled, and the
 * caches live only as long as that peer is attached.
 */
#include "core/io/multiplayer_api.h"

#include "core/class_db.h"
#include "core/io/marshalls.h"
#include "core/io/net_clock.h"
#include "core/script_instance.h"
#include "scene/main/node.h"

#include <climits>
#include <cstring>

namespace {

// What a method's or property's mode means on this process. p_node_master: this
// process is the node's network master.
bool can_call_local(int p_mode, bool p_node_master, bool &r_skip_rpc) {
	// r_skip_rpc is only ever raised here, never cleared, so a caller that already set it because
	// the target is this very process keeps that decision.
	switch (p_mode) {
		case MultiplayerAPI::RPC_MODE_DISABLED:
		case MultiplayerAPI::RPC_MODE_REMOTE:
			return false;
		case MultiplayerAPI::RPC_MODE_MASTER:
			if (p_node_master) {
				r_skip_rpc = true; // Only the master runs it: nothing to send.
			}
			return p_node_master;
		// On the master this returns false and leaves r_skip_rpc alone, so the call goes out to
		// the others without running here.
		case MultiplayerAPI::RPC_MODE_PUPPET:
			return !p_node_master;
		case MultiplayerAPI::RPC_MODE_REMOTESYNC:
		case MultiplayerAPI::RPC_MODE_PUPPETSYNC:
			return true;
		case MultiplayerAPI::RPC_MODE_MASTERSYNC:
			if (p_node_master) {
				r_skip_rpc = true;
			}
			return true;
		default:
			return false;
	}
}

// Whether a call or set from p_remote_id may run here.
bool can_call_remote(const Node *p_node, int p_mode, int p_remote_id) {
	switch (p_mode) {
		case MultiplayerAPI::RPC_MODE_REMOTE:
		case MultiplayerAPI::RPC_MODE_REMOTESYNC:
			return true;
		// The master modes accept any sender, as long as this process is the node's master.
		case MultiplayerAPI::RPC_MODE_MASTER:
		case MultiplayerAPI::RPC_MODE_MASTERSYNC:
			return p_node->is_network_master();
		// The only modes that look at the sender: a puppet obeys the node's master and nobody
		// else, so one client cannot drive another client's puppets.
		case MultiplayerAPI::RPC_MODE_PUPPET:
		case MultiplayerAPI::RPC_MODE_PUPPETSYNC:
			return !p_node->is_network_master() && p_remote_id == p_node->get_network_master();
		default:
			return false;
	}
}

// An entry registered on the node itself wins over the script's, even if that entry says disabled.
// A name known to neither comes out as RPC_MODE_DISABLED, which can_call_remote refuses, so
// methods are closed to peers unless opened explicitly.
int method_mode(const Node *p_node, const StringName &p_name) {
	const Map<StringName, int>::Element *E = p_node->get_rpc_methods().find(p_name);
	if (E) {
		return E->get();
	}
	if (p_node->get_script_instance()) {
		return p_node->get_script_instance()->get_rpc_mode(p_name);
	}
	return MultiplayerAPI::RPC_MODE_DISABLED;
}

// Same lookup order as method_mode, but in the separate property table and with the script's rset
// mode: opening a method does not open a property of the same name.
int property_mode(const Node *p_node, const StringName &p_name) {
	const Map<StringName, int>::Element *E = p_node->get_rpc_properties().find(p_name);
	if (E) {
		return E->get();
	}
	if (p_node->get_script_instance()) {
		return p_node->get_script_instance()->get_rset_mode(p_name);
	}
	return MultiplayerAPI::RPC_MODE_DISABLED;
}

// UTF-8 text of p_len bytes up to the first zero byte (a trailing zero is the
// wire's terminator).
String utf8_text(const uint8_t *p_data, int p_len) {
	// Text without a zero byte is accepted too: the scan then stops at p_len, and the explicit
	// length keeps parse_utf8 inside the packet.
	int len = 0;
	while (len < p_len && p_data[len] != 0) {
		len++;
	}
	String s;
	s.parse_utf8((const char *)p_data, len);
	return s;
}

} // namespace

// A refusal of a peer's packet: reported (within the peer's budget) and the
// packet dropped.
#define MP_REFUSE_COND(m_from, m_cond)                                                      \
	if (unlikely(m_cond)) {                                                                 \
		_refuse(m_from, FUNCTION_STR, __LINE__, "Condition ' " _STR(m_cond) " ' is true."); \
		return;                                                                             \
	}
// The variant for functions with a result. The reported text is the source of the condition, not
// data from the packet, so it needs no escaping.
#define MP_REFUSE_COND_V(m_from, m_cond, m_retval)                                                                    \
	if (unlikely(m_cond)) {                                                                                           \
		_refuse(m_from, FUNCTION_STR, __LINE__, "Condition ' " _STR(m_cond) " ' is true. returned: " _STR(m_retval)); \
		return m_retval;                                                                                              \
	}

// Keeps text chosen by a peer from breaking or forging log lines. Control characters become hex
// escapes: a newline (10) turns into \x0a, padded to two digits. The backslash is doubled so that
// a peer sending those four characters literally cannot be mistaken for a real newline.
String MultiplayerAPI::escape_for_log(const String &p_text) {
	String out;
	for (int i = 0; i < p_text.length(); i++) {
		CharType c = p_text[i];
		if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0)) {
			out += "\\x" + String::num_int64(int64_t(c), 16).lpad(2, "0");
		} else if (c == '\\') {
			out += "\\\\";
		} else {
			out += String::chr(c);
		}
	}
	return out;
}

// Callers pass their own function and line, so the report points at the check that failed rather
// than here. Once may_report says no for this peer, the refusal is silent, but the caller still
// drops the packet.
void MultiplayerAPI::_refuse(int p_from, const char *p_function, int p_line, const String &p_text) {
	if (report_limiter.may_report(p_from)) {
		_err_print_error(p_function, __FILE__, p_line, p_text);
	}
}

void MultiplayerAPI::poll() {
	if (!network_peer.is_valid() || network_peer->get_connection_status() == NetworkedMultiplayerPeer::CONNECTION_DISCONNECTED) {
		return;
	}

	network_peer->poll();

	// Polling may have dropped the peer (a signal handler can detach it).
	if (!network_peer.is_valid()) {
		return;
	}

	while (network_peer->get_available_packet_count()) {
		int sender = network_peer->get_packet_peer();
		const uint8_t *packet;
		int len;

		Error err = network_peer->get_packet(&packet, len);
		if (err != OK) {
			ERR_PRINT("Error getting packet!");
			continue;
		}

		// Set just for the duration of the packet, so that a method called by it can ask who sent
		// it through get_rpc_sender_id. Outside of any call the id is 0.
		rpc_sender_id = sender;
		_process_packet(sender, packet, len);
		rpc_sender_id = 0;

		if (!network_peer.is_valid()) {
			break; // A call made by the packet detached the peer.
		}
	}

	// Also reached when the loop breaks off because the peer was detached, but not by the two
	// early returns above.
	report_limiter.flush();
}

// Forgets everything tied to the current connection. The id counter may restart at 1 only because
// path_send_cache is emptied with it; otherwise a new path could get an id that still belongs to
// another. The network peer, the root node and the object decoding flag are kept.
void MultiplayerAPI::clear() {
	connected_peers.clear();
	path_get_cache.clear();
	path_send_cache.clear();
	report_limiter.clear();
	packet_cache.clear();
	last_send_cache_id = 1;
}

// Paths are sent relative to this node and resolved from it on arrival. With a null root,
// _process_packet refuses every packet.
void MultiplayerAPI::set_root_node(Node *p_node) {
	root_node = p_node;
}

void MultiplayerAPI::set_network_peer(const Ref<NetworkedMultiplayerPeer> &p_peer) {
	if (p_peer == network_peer) {
		return;
	}

	// The old peer's signals are cut before the state is cleared, so it can no longer add or
	// remove entries in the tables of its successor.
	if (network_peer.is_valid()) {
		network_peer->disconnect("peer_connected", this, "_add_peer");
		network_peer->disconnect("peer_disconnected", this, "_del_peer");
		network_peer->disconnect("connection_succeeded", this, "_connected_to_server");
		network_peer->disconnect("connection_failed", this, "_connection_failed");
		network_peer->disconnect("server_disconnected", this, "_server_disconnected");
		clear();
	}

	network_peer = p_peer;

	ERR_FAIL_COND(p_peer.is_valid() && p_peer->get_connection_status() == NetworkedMultiplayerPeer::CONNECTION_DISCONNECTED);

	// Signals reach their targets by name, so these strings must match the names bound in
	// _bind_methods. A null peer skips this step and simply leaves the API detached.
	if (network_peer.is_valid()) {
		network_peer->connect("peer_connected", this, "_add_peer");
		network_peer->connect("peer_disconnected", this, "_del_peer");
		network_peer->connect("connection_succeeded", this, "_connected_to_server");
		network_peer->connect("connection_failed", this, "_connection_failed");
		network_peer->connect("server_disconnected", this, "_server_disconnected");
	}
}

Ref<NetworkedMultiplayerPeer> MultiplayerAPI::get_network_peer() const {
	return network_peer;
}

// Byte 0 selects the command and the handlers parse the rest themselves. The root is checked here
// once, which is what lets _get_peer_node use root_node without a test of its own.
void MultiplayerAPI::_process_packet(int p_from, const uint8_t *p_packet, int p_packet_len) {
	MP_REFUSE_COND(p_from, root_node == NULL);
	MP_REFUSE_COND(p_from, p_packet_len < 1);

	uint8_t packet_type = p_packet[0];

	// An unknown command byte matches no case and the packet is ignored without a report.
	switch (packet_type) {
		case NETWORK_COMMAND_SIMPLIFY_PATH: {
			_process_simplify_path(p_from, p_packet, p_packet_len);
		} break;

		case NETWORK_COMMAND_CONFIRM_PATH: {
			_process_confirm_path(p_from, p_packet, p_packet_len);
		} break;

		case NETWORK_COMMAND_REMOTE_CALL:
		case NETWORK_COMMAND_REMOTE_SET: {
			// The shortest form is one command byte, a four-byte node reference and the zero that
			// ends the name.
			MP_REFUSE_COND(p_from, p_packet_len < 6);

			Node *node = _process_get_node(p_from, p_packet, p_packet_len);

			MP_REFUSE_COND(p_from, node == NULL);

			// The name runs to the first zero byte, which must lie inside the packet.
			int len_end = 5;
			for (; len_end < p_packet_len; len_end++) {
				if (p_packet[len_end] == 0) {
					break;
				}
			}

			// Without a zero byte the loop ends with len_end equal to the packet length, which is
			// caught here before the name is read.
			MP_REFUSE_COND(p_from, len_end >= p_packet_len);

			// For the name "hit" the letters fill bytes 5 to 7 and the zero is byte 8: len_end is
			// 8, the length 3, and the payload starts at byte 9.
			StringName name = String::utf8((const char *)&p_packet[5], len_end - 5);

			if (packet_type == NETWORK_COMMAND_REMOTE_CALL) {
				_process_rpc(node, name, p_from, p_packet, p_packet_len, len_end + 1);
			} else {
				_process_rset(node, name, p_from, p_packet, p_packet_len, len_end + 1);
			}
		} break;

		case NETWORK_COMMAND_RAW: {
			_process_raw(p_from, p_packet, p_packet_len);
		} break;
	}
}

// Resolves a path received from a peer, confined to the tree below root_node. Absolute paths and
// any ".." component are refused, since either could lead out of that tree. This also means that a
// node outside the sender's own root cannot be addressed, because its relative path begins with
// "..".
Node *MultiplayerAPI::_get_peer_node(const String &p_path) const {
	NodePath np(p_path);
	if (np.is_empty() || np.is_absolute()) {
		return nullptr;
	}
	for (int i = 0; i < np.get_name_count(); i++) {
		if (String(np.get_name(i)) == "..") {
			return nullptr;
		}
	}
	return root_node->get_node_or_null(np);
}

// The top bit of the reference tells the two forms apart: 0x80000014 means that the path text
// starts at byte 20 of this packet, while 3 means the path announced earlier under id 3.
Node *MultiplayerAPI::_process_get_node(int p_from, const uint8_t *p_packet, int p_packet_len) {
	uint32_t target = decode_uint32(&p_packet[1]);
	Node *node = nullptr;

	if (target & 0x80000000) {
		// The full path, at the offset the reference gives.
		int ofs = target & 0x7FFFFFFF;

		// The mask has removed the top bit, so ofs cannot be negative and this one comparison is
		// enough to keep the read inside the packet.
		MP_REFUSE_COND_V(p_from, ofs >= p_packet_len, NULL);

		String paths = utf8_text(&p_packet[ofs], p_packet_len - ofs);

		node = _get_peer_node(paths);

		if (!node) {
			_refuse(p_from, FUNCTION_STR, __LINE__, "Failed to get path from RPC: " + escape_for_log(paths) + ".");
		}
	} else {
		// A path id this sender announced earlier.
		int id = target;

		// Ids are looked up per sender, as each peer numbers its paths on its own: id 1 from two
		// peers may name different nodes.
		Map<int, PathGetCache>::Element *E = path_get_cache.find(p_from);
		MP_REFUSE_COND_V(p_from, !E, NULL);

		Map<int, String>::Element *F = E->get().nodes.find(id);
		MP_REFUSE_COND_V(p_from, !F, NULL);

		const String &path = F->get();
		// The cache holds text rather than a node pointer and resolves it for each packet. A node
		// that was freed gives null instead of a dangling pointer, and one re-created under the
		// same path is found again.
		node = _get_peer_node(path);

		if (!node) {
			_refuse(p_from, FUNCTION_STR, __LINE__, "Failed to get cached path from RPC: " + escape_for_log(path) + ".");
		}
	}
	return node;
}

void MultiplayerAPI::_process_rpc(Node *p_node, const StringName &p_name, int p_from, const uint8_t *p_packet, int p_packet_len, int p_offset) {
	MP_REFUSE_COND(p_from, p_offset >= p_packet_len);

	// Permission is settled before any argument is decoded, so a peer that may not call the method
	// cannot make this process build its values.
	const int rpc_mode = method_mode(p_node, p_name);
	bool can_call = can_call_remote(p_node, rpc_mode, p_from);
	MP_REFUSE_COND(p_from, !can_call);

	int argc = p_packet[p_offset];
	Vector<Variant> args;
	Vector<const Variant *> argp;
	// Both vectors get their final size before the loop, so the addresses of args elements stored
	// in argp stay valid. The count is a single byte, which bounds them to 255 entries.
	args.resize(argc);
	argp.resize(argc);

	p_offset++;

	const bool allow_objects = allow_object_decoding || network_peer->is_object_decoding_allowed();
	for (int i = 0; i < argc; i++) {
		MP_REFUSE_COND(p_from, p_offset >= p_packet_len);

		int vlen;
		Error err = decode_variant(args.write[i], &p_packet[p_offset], p_packet_len - p_offset, &vlen, allow_objects);
		MP_REFUSE_COND(p_from, err != OK);

		argp.write[i] = &args[i];
		// Bytes left over after the last argument are no error: a packet for a peer that has not
		// confirmed the path yet carries the path text there.
		p_offset += vlen;
	}

	Variant::CallError ce;

	p_node->call(p_name, (const Variant **)argp.ptr(), argc, ce);
	if (ce.error != Variant::CallError::CALL_OK) {
		String error = Variant::get_call_error_text(p_node, p_name, (const Variant **)argp.ptr(), argc, ce);
		error = "RPC - " + error;
		// The peer chooses the arguments, so it can make every call fail: its
		// reports share the peer's budget.
		_refuse(p_from, FUNCTION_STR, __LINE__, escape_for_log(error));
	}
}

// Follows _process_rpc, with its own mode table and exactly one value: there is no count byte, so
// p_offset points straight at the encoded value.
void MultiplayerAPI::_process_rset(Node *p_node, const StringName &p_name, int p_from, const uint8_t *p_packet, int p_packet_len, int p_offset) {
	MP_REFUSE_COND(p_from, p_offset >= p_packet_len);

	const int rset_mode = property_mode(p_node, p_name);
	bool can_call = can_call_remote(p_node, rset_mode, p_from);
	MP_REFUSE_COND(p_from, !can_call);

	Variant value;
	// The number of bytes used is not asked for, because the path text may follow the value.
	Error err = decode_variant(value, &p_packet[p_offset], p_packet_len - p_offset, nullptr, allow_object_decoding || network_peer->is_object_decoding_allowed());

	MP_REFUSE_COND(p_from, err != OK);

	bool valid;

	p_node->set(p_name, value, &valid);
	if (!valid) {
		String error = "Error setting remote property '" + escape_for_log(String(p_name)) + "', not found in object of type " + p_node->get_class() + ".";
		_refuse(p_from, FUNCTION_STR, __LINE__, error);
	}
}

void MultiplayerAPI::_process_simplify_path(int p_from, const uint8_t *p_packet, int p_packet_len) {
	// One command byte and the four-byte id; the path text after them may lack its terminator.
	MP_REFUSE_COND(p_from, p_packet_len < 5);
	int id = decode_uint32(&p_packet[1]);

	String paths = utf8_text(&p_packet[5], p_packet_len - 5);

	NodePath path = paths;

	if (!path_get_cache.has(p_from)) {
		path_get_cache[p_from] = PathGetCache();
	}

	PathGetCache &cache = path_get_cache[p_from];
	Map<int, String>::Element *old = cache.nodes.find(id);
	// The limit on entries applies to new ids alone. Announcing a known id again replaces its path
	// and does not add an entry.
	MP_REFUSE_COND(p_from, !old && cache.nodes.size() >= MAX_PATHS_PER_PEER);
	const int64_t old_bytes = old ? int64_t(old->get().utf8().length()) : 0;
	const int64_t new_bytes = int64_t(paths.utf8().length());
	// Checked before anything is stored, so a refusal leaves both the paths and the byte total as
	// they were. Replacing a 10-byte path by one of 25 bytes adds 15 to the total.
	MP_REFUSE_COND(p_from, cache.text_bytes - old_bytes + new_bytes > MAX_PATH_BYTES_PER_PEER);
	cache.text_bytes += new_bytes - old_bytes;
	cache.nodes[id] = paths;

	// Confirm with the path text.
	CharString pname = String(path).utf8();
	// The null call measures the text including its terminator; the second call below writes it
	// behind the command byte.
	int len = encode_cstring(pname.get_data(), nullptr);

	Vector<uint8_t> packet;

	packet.resize(1 + len);
	packet.write[0] = NETWORK_COMMAND_CONFIRM_PATH;
	encode_cstring(pname.get_data(), &packet.write[1]);

	// Must be reliable: the sender announces a path to a peer once, so if this confirmation were
	// lost it would go on appending the path text to its packets.
	network_peer->set_transfer_mode(NetworkedMultiplayerPeer::TRANSFER_MODE_RELIABLE);
	network_peer->set_target_peer(p_from);
	network_peer->put_packet(packet.ptr(), packet.size());
}

void MultiplayerAPI::_process_confirm_path(int p_from, const uint8_t *p_packet, int p_packet_len) {
	MP_REFUSE_COND(p_from, p_packet_len < 2);

	String paths = utf8_text(&p_packet[1], p_packet_len - 1);

	// Passing the text through NodePath gives it the same normal form as the keys, which _send_rpc
	// makes from a NodePath too.
	Map<String, PathSentCache>::Element *psc = path_send_cache.find(String(NodePath(paths)));
	MP_REFUSE_COND(p_from, !psc);

	// Only a peer that the path was announced to has an entry, so a confirmation nobody asked for
	// is refused and creates nothing.
	Map<int, bool>::Element *E = psc->get().confirmed_peers.find(p_from);
	MP_REFUSE_COND(p_from, !E);
	E->get() = true;
}

// Returns true if every peer addressed by p_target has confirmed the path, and announces it to
// those that were never told. Target 0 means all connected peers, a positive number that peer
// alone, and a negative one all but that peer: -5 skips peer 5.
bool MultiplayerAPI::_send_confirm_path(const String &p_path, PathSentCache *psc, int p_target) {
	bool has_all_peers = true;
	List<int> peers_to_add; // Targets that never heard of the path.

	for (Set<int>::Element *E = connected_peers.front(); E; E = E->next()) {
		if (p_target < 0 && E->get() == -p_target) {
			continue;
		}

		if (p_target > 0 && E->get() != p_target) {
			continue;
		}

		Map<int, bool>::Element *F = psc->confirmed_peers.find(E->get());

		// No entry means never announced; an entry of false means announced and still waiting. The
		// second case is not announced again, but still makes the result false.
		if (!F || !F->get()) {
			if (!F) {
				peers_to_add.push_back(E->get());
			}

			// Peers announced to in this very call count as unconfirmed as well, so the packet
			// being sent still brings its path text and does not depend on the announcement
			// arriving first.
			has_all_peers = false;
		}
	}

	for (List<int>::Element *E = peers_to_add.front(); E; E = E->next()) {
		CharString pname = p_path.utf8();
		int len = encode_cstring(pname.get_data(), nullptr);

		Vector<uint8_t> packet;

		// Command byte, four-byte id, then the text with its terminator, as _process_simplify_path
		// reads them.
		packet.resize(1 + 4 + len);
		packet.write[0] = NETWORK_COMMAND_SIMPLIFY_PATH;
		encode_uint32(psc->id, &packet.write[1]);
		encode_cstring(pname.get_data(), &packet.write[5]);

		network_peer->set_target_peer(E->get());
		network_peer->set_transfer_mode(NetworkedMultiplayerPeer::TRANSFER_MODE_RELIABLE);
		network_peer->put_packet(packet.ptr(), packet.size());

		// Besides preventing a second announcement, this entry is what _process_confirm_path and
		// the per-peer loop in _send_rpc look up.
		psc->confirmed_peers.insert(E->get(), false); // Announced, not yet confirmed.
	}

	return has_all_peers;
}

// Builds one packet in packet_cache and sends it to the peers that p_to selects, using the same
// sign convention as _send_confirm_path. Any failure while encoding returns before a single byte
// is sent.
void MultiplayerAPI::_send_rpc(Node *p_from, int p_to, bool p_unreliable, bool p_set, const StringName &p_name, const Variant **p_arg, int p_argcount) {
	ERR_FAIL_COND(network_peer.is_null());
	ERR_FAIL_COND(network_peer->get_connection_status() == NetworkedMultiplayerPeer::CONNECTION_CONNECTING);
	ERR_FAIL_COND(network_peer->get_connection_status() == NetworkedMultiplayerPeer::CONNECTION_DISCONNECTED);
	// The argument count travels in one byte.
	ERR_FAIL_COND(p_argcount > 255);

	// The lowest int has no positive counterpart: no peer can have it as its id.
	if (p_to != 0 && (p_to == INT_MIN || !connected_peers.has(ABS(p_to)))) {
		// Tells a call aimed at this process itself apart from one to an unknown peer; both are
		// refused.
		ERR_FAIL_COND(p_to == network_peer->get_unique_id());
		ERR_FAIL();
	}

	// Relative to the root, so that the peers need the same layout below their root nodes but not
	// the same place for them in the tree.
	NodePath from_path = (root_node->get_path()).rel_path_to(p_from->get_path());
	ERR_FAIL_COND(from_path.is_empty());
	const String path_text = String(from_path);

	Map<String, PathSentCache>::Element *psc_e = path_send_cache.find(path_text);
	// A path gets its id on first use and keeps it for all peers; what differs between peers is
	// only whether they have confirmed it.
	if (!psc_e) {
		PathSentCache c;
		c.id = last_send_cache_id++;
		psc_e = path_send_cache.insert(path_text, c);
	}
	PathSentCache *psc = &psc_e->get();

	// Command byte, path id, name; then the arguments or the value.
	int ofs = 0;

// The buffer is reused between packets and only ever grows here, so ofs and not its size tells how
// long the packet is. Growing may move the storage, which is why each write takes its address
// after making room.
#define MAKE_ROOM(m_amount)                 \
	if (packet_cache.size() < (m_amount)) { \
		packet_cache.resize(m_amount);      \
	}

	MAKE_ROOM(1);
	packet_cache.write[0] = p_set ? NETWORK_COMMAND_REMOTE_SET : NETWORK_COMMAND_REMOTE_CALL;
	ofs += 1;

	MAKE_ROOM(ofs + 4);
	encode_uint32(psc->id, &(packet_cache.write[ofs]));
	ofs += 4;

	CharString name = String(p_name).utf8();
	int len = encode_cstring(name.get_data(), nullptr);
	MAKE_ROOM(ofs + len);
	encode_cstring(name.get_data(), &(packet_cache.write[ofs]));
	ofs += len;

	// One setting governs both directions: whether full objects are accepted from peers also
	// decides whether they are sent, or reduced to instance ids.
	const bool full_objects = allow_object_decoding || network_peer->is_object_decoding_allowed();
	if (p_set) {
		// Measured first, because room must exist before the bytes are written. len is reused and
		// holds the size of this value from here on.
		Error err = encode_variant(*p_arg[0], nullptr, len, full_objects);
		ERR_FAIL_COND(err != OK);
		MAKE_ROOM(ofs + len);
		encode_variant(*p_arg[0], &(packet_cache.write[ofs]), len, full_objects);
		ofs += len;

	} else {
		MAKE_ROOM(ofs + 1);
		packet_cache.write[ofs] = p_argcount;
		ofs += 1;
		for (int i = 0; i < p_argcount; i++) {
			Error err = encode_variant(*p_arg[i], nullptr, len, full_objects);
			ERR_FAIL_COND(err != OK);
			MAKE_ROOM(ofs + len);
			encode_variant(*p_arg[i], &(packet_cache.write[ofs]), len, full_objects);
			ofs += len;
		}
	}

	// Has to come before the sends below. It creates the confirmed_peers entries that the loop
	// relies on, and it changes the target peer and transfer mode, which are therefore set
	// afterwards.
	bool has_all_peers = _send_confirm_path(path_text, psc, p_to);

	network_peer->set_transfer_mode(p_unreliable ? NetworkedMultiplayerPeer::TRANSFER_MODE_UNRELIABLE : NetworkedMultiplayerPeer::TRANSFER_MODE_RELIABLE);

	if (has_all_peers) {
		// Every target knows the path id: one packet for all.
		network_peer->set_target_peer(p_to);
		network_peer->put_packet(packet_cache.ptr(), ofs);
	} else {
		// One packet per target; those that have not confirmed get the path text
		// appended and referenced by offset.
		CharString pname = path_text.utf8();
		int path_len = encode_cstring(pname.get_data(), nullptr);
		MAKE_ROOM(ofs + path_len);
		// ofs is not advanced past the text: confirmed peers are sent the first ofs bytes, the
		// others ofs + path_len.
		encode_cstring(pname.get_data(), &(packet_cache.write[ofs]));

		for (Set<int>::Element *E = connected_peers.front(); E; E = E->next()) {
			if (p_to < 0 && E->get() == -p_to) {
				continue;
			}

			if (p_to > 0 && E->get() != p_to) {
				continue;
			}

			Map<int, bool>::Element *F = psc->confirmed_peers.find(E->get());
			ERR_CONTINUE(!F);

			network_peer->set_target_peer(E->get());

			if (F->get()) {
				// Written again for each peer, since the previous one may have left an offset in
				// the same four bytes.
				encode_uint32(psc->id, &(packet_cache.write[1]));
				network_peer->put_packet(packet_cache.ptr(), ofs);
			} else {
				// With ofs at 18 the reference becomes 0x80000012, and the receiver finds the path
				// text at byte 18.
				encode_uint32(0x80000000 | ofs, &(packet_cache.write[1]));
				network_peer->put_packet(packet_cache.ptr(), ofs + path_len);
			}
		}
	}
#undef MAKE_ROOM
}

// The tables are filled before the signal goes out, so a handler can already call the new peer.
void MultiplayerAPI::_add_peer(int p_id) {
	connected_peers.insert(p_id);
	path_get_cache.insert(p_id, PathGetCache());
	emit_signal("network_peer_connected", p_id);
}

// Removes the peer first and signals last, so a handler no longer sees it among the connected
// peers and cannot send to it through _send_rpc.
void MultiplayerAPI::_del_peer(int p_id) {
	connected_peers.erase(p_id);
	path_get_cache.erase(p_id);
	report_limiter.forget(p_id);
	emit_signal("network_peer_disconnected", p_id);
}

void MultiplayerAPI::_connected_to_server() {
	emit_signal("connected_to_server");
}

void MultiplayerAPI::_connection_failed() {
	emit_signal("connection_failed");
}

void MultiplayerAPI::_server_disconnected() {
	emit_signal("server_disconnected");
}

// Decides separately whether the call runs here and whether it is sent. Sending comes first, so an
// error in the local call does not keep it from the other peers.
void MultiplayerAPI::rpcp(Node *p_node, int p_peer_id, bool p_unreliable, const StringName &p_method, const Variant **p_arg, int p_argcount) {
	ERR_FAIL_COND(!network_peer.is_valid());
	ERR_FAIL_COND(!p_node->is_inside_tree());
	ERR_FAIL_COND(network_peer->get_connection_status() != NetworkedMultiplayerPeer::CONNECTION_CONNECTED);

	int node_id = network_peer->get_unique_id();
	// A call to the own id has nothing to send; can_call_local may raise the flag for other
	// targets too.
	bool skip_rpc = node_id == p_peer_id;
	bool call_local_native = false;
	bool call_local_script = false;
	bool is_master = p_node->is_network_master();

	// True if the target includes this process. With own id 1, the targets 0, 1 and -5 do, while 5
	// and -1 do not.
	if (p_peer_id == 0 || p_peer_id == node_id || (p_peer_id < 0 && p_peer_id != -node_id)) {
		const Map<StringName, int>::Element *E = p_node->get_rpc_methods().find(p_method);
		if (E) {
			call_local_native = can_call_local(E->get(), is_master, skip_rpc);
		}

		// The script's mode is asked for only if the node's own table did not allow the call, so
		// the method runs here at most once.
		if (!call_local_native && p_node->get_script_instance()) {
			int rpc_mode = p_node->get_script_instance()->get_rpc_mode(p_method);
			call_local_script = can_call_local(rpc_mode, is_master, skip_rpc);
		}
	}

	// Neither sent nor run locally, the call would vanish without a trace, so it is reported
	// instead.
	ERR_FAIL_COND(skip_rpc && !(call_local_native || call_local_script));

	if (!skip_rpc) {
		_send_rpc(p_node, p_peer_id, p_unreliable, false, p_method, p_arg, p_argcount);
	}

	if (call_local_native) {
		// A call may be made from inside a method that a packet triggered. The remote sender's id
		// is saved and put back, so that the outer method still sees it afterwards.
		int temp_id = rpc_sender_id;
		rpc_sender_id = get_network_unique_id();
		Variant::CallError ce;
		p_node->call(p_method, p_arg, p_argcount, ce);
		rpc_sender_id = temp_id;
		if (ce.error != Variant::CallError::CALL_OK) {
			String error = Variant::get_call_error_text(p_node, p_method, p_arg, p_argcount, ce);
			error = "rpc() aborted in local call:  - " + error + ".";
			ERR_PRINT(error);
			return;
		}
	}

	if (call_local_script) {
		int temp_id = rpc_sender_id;
		rpc_sender_id = get_network_unique_id();
		Variant::CallError ce;
		// Preset so that a call which leaves ce alone counts as a success.
		ce.error = Variant::CallError::CALL_OK;
		p_node->get_script_instance()->call(p_method, p_arg, p_argcount, ce);
		rpc_sender_id = temp_id;
		if (ce.error != Variant::CallError::CALL_OK) {
			String error = Variant::get_call_error_text(p_node, p_method, p_arg, p_argcount, ce);
			error = "rpc() aborted in script local call:  - " + error + ".";
			ERR_PRINT(error);
			return;
		}
	}
}

// Unlike rpcp, this sets the property locally before sending, and a failed local set returns
// early: a property that could not be set here is not sent to the peers.
void MultiplayerAPI::rsetp(Node *p_node, int p_peer_id, bool p_unreliable, const StringName &p_property, const Variant &p_value) {
	ERR_FAIL_COND(!network_peer.is_valid());
	ERR_FAIL_COND(!p_node->is_inside_tree());
	ERR_FAIL_COND(network_peer->get_connection_status() != NetworkedMultiplayerPeer::CONNECTION_CONNECTED);

	int node_id = network_peer->get_unique_id();
	bool is_master = p_node->is_network_master();
	bool skip_rset = node_id == p_peer_id;
	bool set_local = false;

	if (p_peer_id == 0 || p_peer_id == node_id || (p_peer_id < 0 && p_peer_id != -node_id)) {
		const Map<StringName, int>::Element *E = p_node->get_rpc_properties().find(p_property);

		if (E) {
			set_local = can_call_local(E->get(), is_master, skip_rset);
		}

		if (set_local) {
			bool valid;
			int temp_id = rpc_sender_id;

			rpc_sender_id = get_network_unique_id();
			p_node->set(p_property, p_value, &valid);
			rpc_sender_id = temp_id;

			if (!valid) {
				String error = "rset() aborted in local set, property not found:  - " + String(p_property) + ".";
				ERR_PRINT(error);
				return;
			}
		} else if (p_node->get_script_instance()) {
			// Reached when the node's own table has no entry or its mode does not allow a local
			// set.
			int rpc_mode = p_node->get_script_instance()->get_rset_mode(p_property);

			set_local = can_call_local(rpc_mode, is_master, skip_rset);

			if (set_local) {
				int temp_id = rpc_sender_id;

				rpc_sender_id = get_network_unique_id();
				bool valid = p_node->get_script_instance()->set(p_property, p_value);
				rpc_sender_id = temp_id;

				if (!valid) {
					String error = "rset() aborted in local script set, property not found:  - " + String(p_property) + ".";
					ERR_PRINT(error);
					return;
				}
			}
		}
	}

	if (skip_rset) {
		// Nothing is to be sent, so the value must have been set locally; otherwise the mode does
		// not permit this target.
		ERR_FAIL_COND(!set_local);
		return;
	}

	// _send_rpc takes an array of pointers; the address of this one pointer serves as an array of
	// length 1.
	const Variant *vptr = &p_value;

	_send_rpc(p_node, p_peer_id, p_unreliable, true, p_property, &vptr, 1);
}

Error MultiplayerAPI::send_bytes(PoolVector<uint8_t> p_data, int p_to, NetworkedMultiplayerPeer::TransferMode p_mode) {
	ERR_FAIL_COND_V(p_data.size() < 1, ERR_INVALID_DATA);
	ERR_FAIL_COND_V(!network_peer.is_valid(), ERR_UNCONFIGURED);
	ERR_FAIL_COND_V(network_peer->get_connection_status() != NetworkedMultiplayerPeer::CONNECTION_CONNECTED, ERR_UNCONFIGURED);

	// One byte more than the data, for the command. The buffer may be larger from earlier packets,
	// so the length is passed to put_packet explicitly.
	if (packet_cache.size() < p_data.size() + 1) {
		packet_cache.resize(p_data.size() + 1);
	}

	PoolVector<uint8_t>::Read r = p_data.read();
	packet_cache.write[0] = NETWORK_COMMAND_RAW;
	memcpy(&packet_cache.write[1], &r[0], p_data.size());

	network_peer->set_target_peer(p_to);
	network_peer->set_transfer_mode(p_mode);

	return network_peer->put_packet(packet_cache.ptr(), p_data.size() + 1);
}

void MultiplayerAPI::_process_raw(int p_from, const uint8_t *p_packet, int p_packet_len) {
	// A command byte and at least one byte of data, matching send_bytes, which refuses empty data.
	MP_REFUSE_COND(p_from, p_packet_len < 2);

	PoolVector<uint8_t> out;
	int len = p_packet_len - 1;
	out.resize(len);
	{
		// The inner scope releases the write access before the array is handed to the signal's
		// handlers.
		PoolVector<uint8_t>::Write w = out.write();
		memcpy(&w[0], &p_packet[1], len);
	}
	emit_signal("network_peer_packet", p_from, out);
}

int MultiplayerAPI::get_network_unique_id() const {
	// Without a peer this reports an error and returns 0; callers for whom that state is normal
	// test has_network_peer first.
	ERR_FAIL_COND_V(!network_peer.is_valid(), 0);
	return network_peer->get_unique_id();
}

bool MultiplayerAPI::is_network_server() const {
	ERR_FAIL_COND_V(!network_peer.is_valid(), false);
	return network_peer->is_server();
}

void MultiplayerAPI::set_refuse_new_network_connections(bool p_refuse) {
	ERR_FAIL_COND(!network_peer.is_valid());
	network_peer->set_refuse_new_connections(p_refuse);
}

bool MultiplayerAPI::is_refusing_new_network_connections() const {
	ERR_FAIL_COND_V(!network_peer.is_valid(), false);
	return network_peer->is_refusing_new_connections();
}

Vector<int> MultiplayerAPI::get_network_connected_peers() const {
	ERR_FAIL_COND_V(!network_peer.is_valid(), Vector<int>());

	// The caller gets a copy, so it may go on iterating while peers come and go.
	Vector<int> ret;
	for (const Set<int>::Element *E = connected_peers.front(); E; E = E->next()) {
		ret.push_back(E->get());
	}

	return ret;
}

// Combined by "or" with the network peer's own setting, so switching it off here has no effect
// while the peer still allows objects.
void MultiplayerAPI::set_allow_object_decoding(bool p_enable) {
	allow_object_decoding = p_enable;
}

bool MultiplayerAPI::is_object_decoding_allowed() const {
	return allow_object_decoding;
}

void MultiplayerAPI::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_root_node", "node"), &MultiplayerAPI::_set_root_node_bind);
	ClassDB::bind_method(D_METHOD("send_bytes", "bytes", "id", "mode"), &MultiplayerAPI::send_bytes, DEFVAL(NetworkedMultiplayerPeer::TARGET_PEER_BROADCAST), DEFVAL(NetworkedMultiplayerPeer::TRANSFER_MODE_RELIABLE));
	ClassDB::bind_method(D_METHOD("has_network_peer"), &MultiplayerAPI::has_network_peer);
	ClassDB::bind_method(D_METHOD("get_network_peer"), &MultiplayerAPI::get_network_peer);
	ClassDB::bind_method(D_METHOD("get_network_unique_id"), &MultiplayerAPI::get_network_unique_id);
	ClassDB::bind_method(D_METHOD("is_network_server"), &MultiplayerAPI::is_network_server);
	ClassDB::bind_method(D_METHOD("get_rpc_sender_id"), &MultiplayerAPI::get_rpc_sender_id);
	// Bound although they are internal, as are the three connection handlers below:
	// set_network_peer connects the peer's signals to these names.
	ClassDB::bind_method(D_METHOD("_add_peer", "id"), &MultiplayerAPI::_add_peer);
	ClassDB::bind_method(D_METHOD("_del_peer", "id"), &MultiplayerAPI::_del_peer);
	ClassDB::bind_method(D_METHOD("set_network_peer", "peer"), &MultiplayerAPI::set_network_peer);
	ClassDB::bind_method(D_METHOD("poll"), &MultiplayerAPI::poll);
	ClassDB::bind_method(D_METHOD("clear"), &MultiplayerAPI::clear);

	ClassDB::bind_method(D_METHOD("_connected_to_server"), &MultiplayerAPI::_connected_to_server);
	ClassDB::bind_method(D_METHOD("_connection_failed"), &MultiplayerAPI::_connection_failed);
	ClassDB::bind_method(D_METHOD("_server_disconnected"), &MultiplayerAPI::_server_disconnected);
	ClassDB::bind_method(D_METHOD("get_network_connected_peers"), &MultiplayerAPI::get_network_connected_peers);
	ClassDB::bind_method(D_METHOD("set_refuse_new_network_connections", "refuse"), &MultiplayerAPI::set_refuse_new_network_connections);
	ClassDB::bind_method(D_METHOD("is_refusing_new_network_connections"), &MultiplayerAPI::is_refusing_new_network_connections);
	ClassDB::bind_method(D_METHOD("set_allow_object_decoding", "enable"), &MultiplayerAPI::set_allow_object_decoding);
	ClassDB::bind_method(D_METHOD("is_object_decoding_allowed"), &MultiplayerAPI::is_object_decoding_allowed);

	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "allow_object_decoding"), "set_allow_object_decoding", "is_object_decoding_allowed");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "refuse_new_network_connections"), "set_refuse_new_network_connections", "is_refusing_new_network_connections");
	// Usage 0 keeps the peer out of saved data and the editor; it exists at run time only.
	ADD_PROPERTY(PropertyInfo(Variant::OBJECT, "network_peer", PROPERTY_HINT_RESOURCE_TYPE, "NetworkedMultiplayerPeer", 0), "set_network_peer", "get_network_peer");

	ADD_SIGNAL(MethodInfo("network_peer_connected", PropertyInfo(Variant::INT, "id")));
	ADD_SIGNAL(MethodInfo("network_peer_disconnected", PropertyInfo(Variant::INT, "id")));
	ADD_SIGNAL(MethodInfo("network_peer_packet", PropertyInfo(Variant::INT, "id"), PropertyInfo(Variant::POOL_BYTE_ARRAY, "packet")));
	ADD_SIGNAL(MethodInfo("connected_to_server"));
	ADD_SIGNAL(MethodInfo("connection_failed"));
	ADD_SIGNAL(MethodInfo("server_disconnected"));

	BIND_ENUM_CONSTANT(RPC_MODE_DISABLED);
	BIND_ENUM_CONSTANT(RPC_MODE_REMOTE);
	BIND_ENUM_CONSTANT(RPC_MODE_MASTER);
	BIND_ENUM_CONSTANT(RPC_MODE_PUPPET);
	BIND_ENUM_CONSTANT(RPC_MODE_SLAVE);
	BIND_ENUM_CONSTANT(RPC_MODE_REMOTESYNC);
	BIND_ENUM_CONSTANT(RPC_MODE_SYNC);
	BIND_ENUM_CONSTANT(RPC_MODE_MASTERSYNC);
	BIND_ENUM_CONSTANT(RPC_MODE_PUPPETSYNC);
}

// Scripts pass a plain Object. One that is not a Node casts to null and thereby unsets the root.
void MultiplayerAPI::_set_root_node_bind(Object *p_node) {
	set_root_node(Object::cast_to<Node>(p_node));
}

namespace {

// Node code holds the API as a bare Reference. An object of another class gives null, so the hooks
// check the result before using it.
MultiplayerAPI *as_api(const Ref<Reference> &p_multiplayer) {
	return Object::cast_to<MultiplayerAPI>(p_multiplayer.ptr());
}

} // namespace

// Fills the function table through which nodes create and drive this API, so that the node code
// needs no knowledge of this class. It has to run before nodes use those hooks. A missing API is
// reported for calls and sets, where something would be lost, and passed over quietly for polling
// and for the root node.
void MultiplayerAPI::install_node_hooks() {
	node_multiplayer_hooks.create_multiplayer = []() -> Ref<Reference> {
		return Ref<Reference>(memnew(MultiplayerAPI));
	};
	node_multiplayer_hooks.set_root_node = [](const Ref<Reference> &p_mp, Node *p_root) {
		if (MultiplayerAPI *api = as_api(p_mp)) {
			api->set_root_node(p_root);
		}
	};
	node_multiplayer_hooks.get_network_unique_id = [](const Ref<Reference> &p_mp) -> int {
		MultiplayerAPI *api = as_api(p_mp);
		// Tests for a peer first, so that asking while offline yields 0 without the error that
		// get_network_unique_id reports.
		return (api && api->has_network_peer()) ? api->get_network_unique_id() : 0;
	};
	node_multiplayer_hooks.rpcp = [](const Ref<Reference> &p_mp, Node *p_node, int p_peer_id, bool p_unreliable, const StringName &p_method, const Variant **p_args, int p_argcount) {
		MultiplayerAPI *api = as_api(p_mp);
		ERR_FAIL_NULL(api);
		api->rpcp(p_node, p_peer_id, p_unreliable, p_method, p_args, p_argcount);
	};
	node_multiplayer_hooks.rsetp = [](const Ref<Reference> &p_mp, Node *p_node, int p_peer_id, bool p_unreliable, const StringName &p_property, const Variant &p_value) {
		MultiplayerAPI *api = as_api(p_mp);
		ERR_FAIL_NULL(api);
		api->rsetp(p_node, p_peer_id, p_unreliable, p_property, p_value);
	};
	node_multiplayer_hooks.poll = [](const Ref<Reference> &p_mp) {
		if (MultiplayerAPI *api = as_api(p_mp)) {
			api->poll();
		}
	};
}

MultiplayerAPI::MultiplayerAPI() {
	// Also gives last_send_cache_id its starting value of 1.
	clear();
}

MultiplayerAPI::~MultiplayerAPI() {
	clear();
}
