/*
 * Declares the connection states and the socket, deadline and peer address that the transfer and
 * polling methods share. An object gets its connection either from connect_to_host or, for a
 * socket accepted elsewhere, from accept_socket.
 */
#pragma once

// A non-blocking TCP connection as a stream peer. Connecting completes as the
// status is polled; blocking reads and writes wait on the socket.

#include "core/io/ip_address.h"
#include "core/io/net_socket.h"
#include "core/io/stream_peer.h"

class StreamPeerTCP : public StreamPeer {
	OVCLASS(StreamPeerTCP, StreamPeer);

public:
	// A peer starts at none, passes through connecting unless the connect succeeds at once, and
	// goes back to none on disconnect. Error marks a connection that failed while being polled.
	enum Status : int {
		STATUS_NONE,
		STATUS_CONNECTING,
		STATUS_CONNECTED,
		STATUS_ERROR,
	};

protected:
	Ref<NetSocket> _sock;
	// Absolute time in net_ticks_msec units, not a duration; consulted only while connecting.
	uint64_t timeout = 0;
	Status status = STATUS_NONE;
	IP_Address peer_host;
	uint16_t peer_port = 0;

	Error _connect(const String &p_address, int p_port);
	Error _poll_connection();
	Error write(const uint8_t *p_data, int p_bytes, int &r_sent, bool p_block);
	Error read(uint8_t *p_buffer, int p_bytes, int &r_received, bool p_block);

	static void _bind_methods();

public:
	void accept_socket(Ref<NetSocket> p_sock, IP_Address p_host, uint16_t p_port);

	Error connect_to_host(const IP_Address &p_host, uint16_t p_port);
	bool is_connected_to_host() const;
	IP_Address get_connected_host() const;
	String get_connected_host_str() const;
	uint16_t get_connected_port() const;
	void disconnect_from_host();

	int get_available_bytes() const override;
	// Not const, because asking can change the status and close the socket.
	Status get_status();

	void set_no_delay(bool p_enabled);

	Error put_data(const uint8_t *p_data, int p_bytes) override;
	Error put_partial_data(const uint8_t *p_data, int p_bytes, int &r_sent) override;
	Error get_data(uint8_t *p_buffer, int p_bytes) override;
	Error get_partial_data(uint8_t *p_buffer, int p_bytes, int &r_received) override;

	StreamPeerTCP();
	~StreamPeerTCP();
};

VARIANT_ENUM_CAST(StreamPeerTCP::Status);
