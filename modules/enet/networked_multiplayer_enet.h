#pragma once

// The multiplayer transport over reliable/unreliable UDP with channels. It keeps a
// star topology: clients talk only to the server (id 1), which relays packets
// between them. Every data packet starts with an 8-byte header (source id, target
// id); the server stamps nothing but checks that the source of every packet is the
// client it came from, so no client can speak in another's name. Channel 0 carries
// the server's system messages (a peer was added or removed), channels 1 and 2 the
// default reliable and unreliable traffic, channels 3 and up are the game's own.

#include "core/io/ip_address.h"
#include "core/io/networked_multiplayer_peer.h"
#include "core/io/peer_report_limiter.h"
#include "core/list.h"
#include "core/map.h"

struct _ENetHost;
struct _ENetPeer;
struct _ENetPacket;
struct _ENetEvent;

class NetworkedMultiplayerENet : public NetworkedMultiplayerPeer {
	OVCLASS(NetworkedMultiplayerENet, NetworkedMultiplayerPeer);

public:
	enum CompressionMode : int {
		COMPRESS_NONE,
		COMPRESS_RANGE_CODER,
		COMPRESS_FASTLZ,
		COMPRESS_ZLIB,
		COMPRESS_ZSTD
	};

	enum {
		SYSCH_CONFIG = 0,
		SYSCH_RELIABLE = 1,
		SYSCH_UNRELIABLE = 2,
		SYSCH_MAX = 3
	};

	enum {
		SYSMSG_ADD_PEER,
		SYSMSG_REMOVE_PEER
	};

	// Reports about one peer's bad packets allowed per second; the rest are
	// counted and summarised, so a hostile peer cannot flood the log.
	static const int MAX_REPORTS_PER_PEER_PER_SECOND = 10;

private:
	struct Packet {
		_ENetPacket *packet = nullptr;
		int from = 0;
		int channel = 0;
	};

	bool active = false;
	bool server = false;

	uint32_t unique_id = 0;

	int target_peer = 0;
	TransferMode transfer_mode = TRANSFER_MODE_RELIABLE;
	int transfer_channel = -1;
	int channel_count = SYSCH_MAX;
	bool always_ordered = false;

	_ENetHost *host = nullptr;
	bool refuse_connections = false;

	ConnectionStatus connection_status = CONNECTION_DISCONNECTED;

	Map<int, _ENetPeer *> peer_map;
	List<Packet> incoming_packets;
	Packet current_packet;

	// Report budgets by peer id; 0 for peers not yet identified.
	PeerReportLimiter report_limiter{ MAX_REPORTS_PER_PEER_PER_SECOND };

	CompressionMode compression_mode = COMPRESS_NONE;
	Vector<uint8_t> src_compressor_mem;
	Vector<uint8_t> dst_compressor_mem;

	IP_Address bind_ip;

	uint32_t _gen_unique_id() const;
	void _pop_current_packet();
	void _setup_compressor();
	// Sets the host's limits on packet size and per-peer waiting data to what
	// this transport accepts (the library's defaults are larger).
	void _limit_host();
	void _send_system_message(_ENetPeer *p_peer, uint32_t p_type, uint32_t p_id);
	// The event handlers name their parameter "event": their reports quote it.
	void _handle_connect(_ENetEvent &event);
	// True when poll must stop (the client closed the connection).
	bool _handle_disconnect(_ENetEvent &event);
	void _handle_system_message(_ENetEvent &event);
	void _handle_data(_ENetEvent &event);
	void _relay(_ENetPacket *p_packet, int p_channel, int p_source, int p_exclude);

	void _report(int p_from, const char *p_function, int p_line, const char *p_text);

	// The compressor callbacks (p_in_buffers is the library's buffer list).
	static size_t _compress(void *p_context, const void *p_in_buffers, size_t p_in_buffer_count, size_t p_in_limit, uint8_t *r_out_data, size_t p_out_limit);
	static size_t _decompress(void *p_context, const uint8_t *p_in_data, size_t p_in_limit, uint8_t *r_out_data, size_t p_out_limit);

	String _get_peer_address_bind(int p_peer_id) const;
	void _set_bind_ip_bind(const String &p_ip);

protected:
	static void _bind_methods();

public:
	void set_transfer_mode(TransferMode p_mode) override;
	TransferMode get_transfer_mode() const override;
	void set_target_peer(int p_peer) override;

	int get_packet_peer() const override;

	IP_Address get_peer_address(int p_peer_id) const;
	int get_peer_port(int p_peer_id) const;

	Error create_server(int p_port, int p_max_clients = 32, int p_in_bandwidth = 0, int p_out_bandwidth = 0);
	Error create_client(const String &p_address, int p_port, int p_in_bandwidth = 0, int p_out_bandwidth = 0, int p_client_port = 0);

	void close_connection(uint32_t wait_usec = 100);

	void disconnect_peer(int p_peer, bool now = false);

	void poll() override;

	bool is_server() const override;

	int get_available_packet_count() const override;
	Error get_packet(const uint8_t **r_buffer, int &r_buffer_size) override;
	Error put_packet(const uint8_t *p_buffer, int p_buffer_size) override;

	int get_max_packet_size() const override;

	ConnectionStatus get_connection_status() const override;

	void set_refuse_new_connections(bool p_enable) override;
	bool is_refusing_new_connections() const override;

	int get_unique_id() const override;

	int get_packet_channel() const;
	int get_last_packet_channel() const;
	void set_transfer_channel(int p_channel);
	int get_transfer_channel() const;
	void set_channel_count(int p_channel);
	int get_channel_count() const;
	void set_always_ordered(bool p_ordered);
	bool is_always_ordered() const;

	void set_compression_mode(CompressionMode p_mode);
	CompressionMode get_compression_mode() const;

	void set_bind_ip(const IP_Address &p_ip);

	// The library host while active, else null: for diagnostics and tests.
	const _ENetHost *get_enet_host() const { return host; }

	NetworkedMultiplayerENet();
	~NetworkedMultiplayerENet();
};

VARIANT_ENUM_CAST(NetworkedMultiplayerENet::CompressionMode);
