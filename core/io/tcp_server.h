/*
 * Declares the listener, which holds one socket for its whole life and opens or closes it as
 * listening starts and stops.
 */
#pragma once

// Listens for TCP connections and hands each out as a StreamPeerTCP.

#include "core/io/ip.h"
#include "core/io/net_socket.h"
#include "core/io/stream_peer_tcp.h"

class TCP_Server : public Reference {
	OVCLASS(TCP_Server, Reference);

protected:
	enum {
		// Backlog passed to the socket's listen call: it concerns clients not yet taken, not
		// connections already handed out.
		MAX_PENDING_CONNECTIONS = 8
	};

	Ref<NetSocket> _sock;
	static void _bind_methods();

	Error _listen(uint16_t p_port, const String &p_bind_address = "*");

public:
	Error listen(uint16_t p_port, const IP_Address &p_bind_address = IP_Address("*"));
	bool is_listening() const;
	bool is_connection_available() const;
	Ref<StreamPeerTCP> take_connection();

	void stop();

	TCP_Server();
	~TCP_Server();
};
