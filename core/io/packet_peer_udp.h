/*
 * Declares the UDP peer and the state its methods share: one socket, a queue of received datagrams
 * and one destination for sends. The packet address and port describe the datagram last taken by
 * get_packet, not the newest one in the queue. Two 64 KiB arrays are held inline, so each instance
 * is larger than 128 KiB.
 */
#pragma once

// UDP datagrams as packets. Received datagrams wait in a ring buffer, each with
// its sender; sending goes to the destination set beforehand.

#include "core/io/ip.h"
#include "core/io/net_socket.h"
#include "core/io/packet_peer.h"

class PacketPeerUDP : public PacketPeer {
	OVCLASS(PacketPeerUDP, PacketPeer);

protected:
	enum {
		PACKET_BUFFER_SIZE = 65536
	};

	RingBuffer<uint8_t> rb;
	uint8_t recv_buffer[PACKET_BUFFER_SIZE];
	// Kept apart from recv_buffer so that polling does not overwrite a packet the caller is still
	// reading.
	uint8_t packet_buffer[PACKET_BUFFER_SIZE];
	IP_Address packet_ip;
	int packet_port = 0;
	// Counts whole datagrams in rb: _poll raises it and get_packet lowers it.
	int queue_count = 0;

	IP_Address peer_addr;
	int peer_port = 0;
	bool blocking = true;
	Ref<NetSocket> _sock;

	static void _bind_methods();

	String _get_packet_ip() const;

	Error _set_dest_address(const String &p_address, int p_port);
	Error _poll();
	Error _listen_bind(int p_port, const String &p_bind_address, int p_recv_buffer_size);
	Error _join_multicast_bind(const String &p_multi_address, const String &p_if_name);
	Error _leave_multicast_bind(const String &p_multi_address, const String &p_if_name);

public:
	void set_blocking_mode(bool p_enable);

	Error listen(int p_port, const IP_Address &p_bind_address = IP_Address("*"), int p_recv_buffer_size = 65536);
	void close();
	Error wait();
	bool is_listening() const;
	IP_Address get_packet_address() const;
	int get_packet_port() const;
	void set_dest_address(const IP_Address &p_address, int p_port);

	Error put_packet(const uint8_t *p_buffer, int p_buffer_size) override;
	Error get_packet(const uint8_t **r_buffer, int &r_buffer_size) override;
	int get_available_packet_count() const override;
	int get_max_packet_size() const override;
	Error join_multicast_group(IP_Address p_multi_address, String p_if_name);
	Error leave_multicast_group(IP_Address p_multi_address, String p_if_name);

	PacketPeerUDP();
	~PacketPeerUDP();
};
