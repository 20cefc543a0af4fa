/*
 * Opens a listening socket and turns waiting clients into stream peers. After listen succeeds, the
 * caller polls is_connection_available or simply calls take_connection, which makes that check
 * itself. Neither waits for a client.
 */
#include "core/io/tcp_server.h"

#include "core/class_db.h"

void TCP_Server::_bind_methods() {
	ClassDB::bind_method(D_METHOD("listen", "port", "bind_address"), &TCP_Server::_listen, DEFVAL("*"));
	ClassDB::bind_method(D_METHOD("is_connection_available"), &TCP_Server::is_connection_available);
	ClassDB::bind_method(D_METHOD("is_listening"), &TCP_Server::is_listening);
	ClassDB::bind_method(D_METHOD("take_connection"), &TCP_Server::take_connection);
	ClassDB::bind_method(D_METHOD("stop"), &TCP_Server::stop);
}

Error TCP_Server::_listen(uint16_t p_port, const String &p_bind_address) {
	return listen(p_port, IP_Address(p_bind_address));
}

Error TCP_Server::listen(uint16_t p_port, const IP_Address &p_bind_address) {
	ERR_FAIL_COND_V(!_sock.is_valid(), ERR_UNAVAILABLE);
	ERR_FAIL_COND_V(_sock->is_open(), ERR_ALREADY_IN_USE);
	ERR_FAIL_COND_V(!p_bind_address.is_valid() && !p_bind_address.is_wildcard(), ERR_INVALID_PARAMETER);

	Error err;
	IP::Type ip_type = IP::TYPE_ANY;

	// The wildcard listens on both families; an address only on its own.
	if (p_bind_address.is_valid()) {
		ip_type = p_bind_address.is_ipv4() ? IP::TYPE_IPV4 : IP::TYPE_IPV6;
	}

	err = _sock->open(NetSocket::TYPE_TCP, ip_type);
	ERR_FAIL_COND_V(err != OK, ERR_CANT_CREATE);

	_sock->set_blocking_enabled(false);
	// Has to be set before bind to have an effect on it.
	_sock->set_reuse_address_enabled(true);

	err = _sock->bind(p_bind_address, p_port);
	if (err != OK) {
		// Closing on failure lets listen be called again, since an open socket is refused at the
		// top.
		_sock->close();
		return ERR_ALREADY_IN_USE;
	}

	err = _sock->listen(MAX_PENDING_CONNECTIONS);
	if (err != OK) {
		_sock->close();
		return FAILED;
	}
	return OK;
}

bool TCP_Server::is_listening() const {
	ERR_FAIL_COND_V(!_sock.is_valid(), false);
	return _sock->is_open();
}

// Polls with a zero timeout, so it returns at once. A listening socket counts as readable when a
// client is waiting.
bool TCP_Server::is_connection_available() const {
	ERR_FAIL_COND_V(!_sock.is_valid(), false);
	if (!_sock->is_open()) {
		return false;
	}
	Error err = _sock->poll(NetSocket::POLL_TYPE_IN, 0);
	return (err == OK);
}

// Returns a null reference when no client is waiting or the accept fails, so callers must check
// the result.
Ref<StreamPeerTCP> TCP_Server::take_connection() {
	Ref<StreamPeerTCP> conn;
	if (!is_connection_available()) {
		return conn;
	}

	Ref<NetSocket> ns;
	IP_Address ip;
	uint16_t port = 0;
	ns = _sock->accept(ip, port);
	if (!ns.is_valid()) {
		return conn;
	}

	conn = Ref<StreamPeerTCP>(memnew(StreamPeerTCP));
	// The new peer owns its own socket and begins as connecting; its first status query, read or
	// write settles that.
	conn->accept_socket(ns, ip, port);
	return conn;
}

// Closes only the listening socket; peers already handed out keep theirs.
void TCP_Server::stop() {
	if (_sock.is_valid()) {
		_sock->close();
	}
}

TCP_Server::TCP_Server() :
	_sock(Ref<NetSocket>(NetSocket::create())) {
}

TCP_Server::~TCP_Server() {
	stop();
}
