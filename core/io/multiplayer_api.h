#pragma once

// Remote calls and property sets addressed by node path. Paths are shortened on
// the wire by per-peer ids that the sender announces and the receiver confirms.
// Everything a peer sends is untrusted: each packet is checked whole before it
// changes anything, and a bad one is dropped with a report (rate-limited per peer).

#include "core/io/networked_multiplayer_peer.h"
#include "core/io/peer_report_limiter.h"
#include "core/map.h"
#include "core/set.h"

class Node;

class MultiplayerAPI : public Reference {
	OVCLASS(MultiplayerAPI, Reference);

public:
	enum RPCMode : int {
		RPC_MODE_DISABLED,
		RPC_MODE_REMOTE,
		RPC_MODE_MASTER,
		RPC_MODE_PUPPET,
		RPC_MODE_SLAVE = RPC_MODE_PUPPET,
		RPC_MODE_REMOTESYNC,
		RPC_MODE_SYNC = RPC_MODE_REMOTESYNC,
		RPC_MODE_MASTERSYNC,
		RPC_MODE_PUPPETSYNC,
	};

	enum NetworkCommands {
		NETWORK_COMMAND_REMOTE_CALL,
		NETWORK_COMMAND_REMOTE_SET,
		NETWORK_COMMAND_SIMPLIFY_PATH,
		NETWORK_COMMAND_CONFIRM_PATH,
		NETWORK_COMMAND_RAW,
	};

	// How many paths one peer may announce; a peer that announces more is
	// refused, so it cannot grow the server's memory without bound.
	static const int MAX_PATHS_PER_PEER = 4096;
	// And how much path text in all: a count alone would still let a peer park
	// thousands of packet-sized paths here.
	static const int MAX_PATH_BYTES_PER_PEER = 1 << 20;
	// Reports about one peer's packets allowed per second; the rest are counted
	// and summarised, so a hostile client cannot flood the log.
	static const int MAX_REPORTS_PER_PEER_PER_SECOND = 10;

private:
	struct PathSentCache {
		Map<int, bool> confirmed_peers;
		int id = 0;
	};

	struct PathGetCache {
		Map<int, String> nodes;
		int64_t text_bytes = 0; // Wire bytes of the paths held, for the cap.
	};

	Ref<NetworkedMultiplayerPeer> network_peer;
	int rpc_sender_id = 0;
	Set<int> connected_peers;
	Map<String, PathSentCache> path_send_cache;
	Map<int, PathGetCache> path_get_cache;
	PeerReportLimiter report_limiter{ MAX_REPORTS_PER_PEER_PER_SECOND };
	int last_send_cache_id = 1;
	Vector<uint8_t> packet_cache;
	Node *root_node = nullptr;
	bool allow_object_decoding = false;

	void _process_packet(int p_from, const uint8_t *p_packet, int p_packet_len);
	void _process_simplify_path(int p_from, const uint8_t *p_packet, int p_packet_len);
	void _process_confirm_path(int p_from, const uint8_t *p_packet, int p_packet_len);
	Node *_process_get_node(int p_from, const uint8_t *p_packet, int p_packet_len);
	void _process_rpc(Node *p_node, const StringName &p_name, int p_from, const uint8_t *p_packet, int p_packet_len, int p_offset);
	void _process_rset(Node *p_node, const StringName &p_name, int p_from, const uint8_t *p_packet, int p_packet_len, int p_offset);
	void _process_raw(int p_from, const uint8_t *p_packet, int p_packet_len);

	void _send_rpc(Node *p_from, int p_to, bool p_unreliable, bool p_set, const StringName &p_name, const Variant **p_arg, int p_argcount);
	bool _send_confirm_path(const String &p_path, PathSentCache *psc, int p_target);

	// Looks a path from a peer up under the root; null for paths that are
	// absolute or climb with "..", which could reach nodes outside the root.
	Node *_get_peer_node(const String &p_path) const;

	void _refuse(int p_from, const char *p_function, int p_line, const String &p_text);

protected:
	static void _bind_methods();
	void _set_root_node_bind(Object *p_node);

public:
	void poll();
	void clear();
	void set_root_node(Node *p_node);
	void set_network_peer(const Ref<NetworkedMultiplayerPeer> &p_peer);
	Ref<NetworkedMultiplayerPeer> get_network_peer() const;
	Error send_bytes(PoolVector<uint8_t> p_data, int p_to = NetworkedMultiplayerPeer::TARGET_PEER_BROADCAST, NetworkedMultiplayerPeer::TransferMode p_mode = NetworkedMultiplayerPeer::TRANSFER_MODE_RELIABLE);

	// Called by Node.
	void rpcp(Node *p_node, int p_peer_id, bool p_unreliable, const StringName &p_method, const Variant **p_arg, int p_argcount);
	void rsetp(Node *p_node, int p_peer_id, bool p_unreliable, const StringName &p_property, const Variant &p_value);

	void _add_peer(int p_id);
	void _del_peer(int p_id);
	void _connected_to_server();
	void _connection_failed();
	void _server_disconnected();

	bool has_network_peer() const { return network_peer.is_valid(); }
	Vector<int> get_network_connected_peers() const;
	int get_rpc_sender_id() const { return rpc_sender_id; }
	int get_network_unique_id() const;
	bool is_network_server() const;
	void set_refuse_new_network_connections(bool p_refuse);
	bool is_refusing_new_network_connections() const;

	void set_allow_object_decoding(bool p_enable);
	bool is_object_decoding_allowed() const;

	// Installs the node hooks through which nodes and the scene tree reach this
	// layer.
	static void install_node_hooks();

	// Text from a peer as it may stand in the log: control characters escaped.
	static String escape_for_log(const String &p_text);

	MultiplayerAPI();
	~MultiplayerAPI();
};

VARIANT_ENUM_CAST(MultiplayerAPI::RPCMode);
