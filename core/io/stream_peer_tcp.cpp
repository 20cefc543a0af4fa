/*
 * Drives one non-blocking socket through a connection's life and moves bytes over it. Both an
 * outgoing connect and an accepted socket set a deadline, and while the status is connecting, each
 * status query, read or write retries the connect through _poll_connection. The public put and get
 * calls differ only in the blocking flag they hand to write and read. A hard socket error or a
 * closed peer ends in disconnect_from_host, which closes the socket and resets the shared status,
 * deadline and peer address.
 */
#include "core/io/stream_peer_tcp.h"

#include "core/class_db.h"
#include "core/io/net_clock.h"
#include "core/project_settings.h"

namespace {

// Negative settings are clamped before the cast, because -1 turned into an unsigned value would
// give an enormous timeout. A setting of 30 yields 30000. Without project settings the default of
// 30 seconds applies.
uint64_t connect_timeout_msec() {
	int seconds = 30;
	if (ProjectSettings::get_singleton()) {
		seconds = int(GLOBAL_DEF("network/limits/tcp/connect_timeout_seconds", 30));
	}
	return uint64_t(MAX(seconds, 0)) * 1000;
}

} // namespace

// Repeats the connect call on the same socket to learn how the attempt is going. OK is also
// returned while the attempt is still pending, so callers must check status again before they
// transfer anything.
Error StreamPeerTCP::_poll_connection() {
	ERR_FAIL_COND_V(status != STATUS_CONNECTING || !_sock.is_valid() || !_sock->is_open(), FAILED);

	Error err = _sock->connect_to_host(peer_host, peer_port);
	if (err == OK) {
		status = STATUS_CONNECTED;
		return OK;
	} else if (err == ERR_BUSY) {
		// Still trying to connect: fine until the deadline.
		if (net_ticks_msec() > timeout) {
			// The order matters: disconnect_from_host sets the status to none, so the error status
			// has to be assigned after it.
			disconnect_from_host();
			status = STATUS_ERROR;
			return ERR_CONNECTION_ERROR;
		}
		return OK;
	}

	disconnect_from_host();
	status = STATUS_ERROR;
	return ERR_CONNECTION_ERROR;
}

// Takes over a socket that already has a peer. It starts as connecting, so the first poll confirms
// it through the same path as an outgoing connection, using the address and port stored here.
void StreamPeerTCP::accept_socket(Ref<NetSocket> p_sock, IP_Address p_host, uint16_t p_port) {
	_sock = p_sock;
	_sock->set_blocking_enabled(false);

	timeout = net_ticks_msec() + connect_timeout_msec();
	status = STATUS_CONNECTING;

	peer_host = p_host;
	peer_port = p_port;
}

Error StreamPeerTCP::connect_to_host(const IP_Address &p_host, uint16_t p_port) {
	ERR_FAIL_COND_V(!_sock.is_valid(), ERR_UNAVAILABLE);
	ERR_FAIL_COND_V(_sock->is_open(), ERR_ALREADY_IN_USE);
	ERR_FAIL_COND_V(!p_host.is_valid(), ERR_INVALID_PARAMETER);

	Error err;
	IP::Type ip_type = p_host.is_ipv4() ? IP::TYPE_IPV4 : IP::TYPE_IPV6;

	err = _sock->open(NetSocket::TYPE_TCP, ip_type);
	ERR_FAIL_COND_V(err != OK, FAILED);

	// Must come before the connect call, which would otherwise wait for the handshake instead of
	// reporting busy.
	_sock->set_blocking_enabled(false);

	timeout = net_ticks_msec() + connect_timeout_msec();
	err = _sock->connect_to_host(p_host, p_port);

	if (err == OK) {
		status = STATUS_CONNECTED;
	} else if (err == ERR_BUSY) {
		status = STATUS_CONNECTING;
	} else {
		ERR_PRINT("Connection to remote host failed!");
		disconnect_from_host();
		return FAILED;
	}

	// Kept for _poll_connection, which needs the same address and port to repeat the connect.
	peer_host = p_host;
	peer_port = p_port;
	return OK;
}

// Sends until p_bytes are gone, or, when not blocking, until the socket is busy. r_sent is set
// only when OK is returned.
Error StreamPeerTCP::write(const uint8_t *p_data, int p_bytes, int &r_sent, bool p_block) {
	ERR_FAIL_COND_V(!_sock.is_valid(), ERR_UNAVAILABLE);

	if (status == STATUS_NONE || status == STATUS_ERROR) {
		return FAILED;
	}

	if (status != STATUS_CONNECTED) {
		if (_poll_connection() != OK) {
			return FAILED;
		}
		if (status != STATUS_CONNECTED) {
			r_sent = 0;
			return OK;
		}
	}

	if (!_sock->is_open()) {
		return FAILED;
	}

	Error err;
	int data_to_send = p_bytes;
	const uint8_t *offset = p_data;
	int total_sent = 0;

	while (data_to_send) {
		int sent_amount = 0;
		err = _sock->send(offset, data_to_send, sent_amount);

		if (err != OK) {
			if (err != ERR_BUSY) {
				disconnect_from_host();
				return FAILED;
			}
			// A partial send still counts as success: if 600 of 1000 bytes went out before the
			// socket became busy, r_sent is 600 and the caller has to offer the other 400 again.
			if (!p_block) {
				r_sent = total_sent;
				return OK;
			}
			// Sleeps without a time limit until the socket can take more, then the loop retries
			// from the same offset.
			_sock->poll(NetSocket::POLL_TYPE_OUT, -1);
		} else {
			data_to_send -= sent_amount;
			offset += sent_amount;
			total_sent += sent_amount;
		}
	}

	r_sent = total_sent;
	return OK;
}

// Mirror of write for incoming bytes: blocking calls wait for the full p_bytes, others return what
// has arrived, possibly 0 with OK.
Error StreamPeerTCP::read(uint8_t *p_buffer, int p_bytes, int &r_received, bool p_block) {
	if (status != STATUS_CONNECTED && status != STATUS_CONNECTING) {
		return FAILED;
	}

	if (status == STATUS_CONNECTING) {
		if (_poll_connection() != OK) {
			return FAILED;
		}
		if (status != STATUS_CONNECTED) {
			r_received = 0;
			return OK;
		}
	}

	Error err;
	int to_read = p_bytes;
	int total_read = 0;
	r_received = 0;

	while (to_read) {
		int read = 0;
		err = _sock->recv(p_buffer + total_read, to_read, read);

		if (err != OK) {
			if (err != ERR_BUSY) {
				disconnect_from_host();
				return FAILED;
			}
			if (!p_block) {
				r_received = total_read;
				return OK;
			}
			// Waits for input with no time limit, so a blocking read lasts as long as a silent
			// peer stays connected.
			_sock->poll(NetSocket::POLL_TYPE_IN, -1);
		} else if (read == 0) {
			// A receive that succeeds with zero bytes means the peer closed its side. r_received
			// still reports what came first: 300 when 500 were wanted and 300 arrived.
			disconnect_from_host();
			r_received = total_read;
			return ERR_FILE_EOF;
		} else {
			to_read -= read;
			total_read += read;
		}
	}

	r_received = total_read;
	return OK;
}

void StreamPeerTCP::set_no_delay(bool p_enabled) {
	ERR_FAIL_COND(!is_connected_to_host());
	_sock->set_tcp_no_delay_enabled(p_enabled);
}

bool StreamPeerTCP::is_connected_to_host() const {
	return _sock.is_valid() && _sock->is_open() && (status == STATUS_CONNECTED || status == STATUS_CONNECTING);
}

// More than a getter: it advances a pending connect and notices a lost connection. A peer that
// closed gives the none status, a socket that fails its poll gives the error status.
StreamPeerTCP::Status StreamPeerTCP::get_status() {
	if (status == STATUS_CONNECTING) {
		_poll_connection();
	} else if (status == STATUS_CONNECTED) {
		Error err;
		err = _sock->poll(NetSocket::POLL_TYPE_IN, 0);
		if (err == OK) {
			// Readable with nothing to read: the peer has closed.
			if (_sock->get_available_bytes() == 0) {
				disconnect_from_host();
				return status;
			}
		}
		// The socket must also still be usable.
		err = _sock->poll(NetSocket::POLL_TYPE_IN_OUT, 0);
		// Busy only means the socket is not ready at this moment, so the connection is kept.
		if (err != OK && err != ERR_BUSY) {
			disconnect_from_host();
			status = STATUS_ERROR;
		}
	}
	return status;
}

// Can be called in any state, and repeatedly, since the socket is closed only if open. The socket
// object is kept, so connect_to_host can open it again.
void StreamPeerTCP::disconnect_from_host() {
	if (_sock.is_valid() && _sock->is_open()) {
		_sock->close();
	}
	timeout = 0;
	status = STATUS_NONE;
	peer_host = IP_Address();
	peer_port = 0;
}

Error StreamPeerTCP::put_data(const uint8_t *p_data, int p_bytes) {
	int total;
	return write(p_data, p_bytes, total, true);
}

Error StreamPeerTCP::put_partial_data(const uint8_t *p_data, int p_bytes, int &r_sent) {
	return write(p_data, p_bytes, r_sent, false);
}

Error StreamPeerTCP::get_data(uint8_t *p_buffer, int p_bytes) {
	int total;
	return read(p_buffer, p_bytes, total, true);
}

Error StreamPeerTCP::get_partial_data(uint8_t *p_buffer, int p_bytes, int &r_received) {
	return read(p_buffer, p_bytes, r_received, false);
}

int StreamPeerTCP::get_available_bytes() const {
	ERR_FAIL_COND_V(!_sock.is_valid(), -1);
	return _sock->get_available_bytes();
}

IP_Address StreamPeerTCP::get_connected_host() const {
	return peer_host;
}

String StreamPeerTCP::get_connected_host_str() const {
	return String(peer_host);
}

uint16_t StreamPeerTCP::get_connected_port() const {
	return peer_port;
}

Error StreamPeerTCP::_connect(const String &p_address, int p_port) {
	IP_Address ip = IP::address_from_host_text(p_address);
	if (!ip.is_valid()) {
		return ERR_CANT_RESOLVE;
	}
	// Checked before narrowing to 16 bits, where 70000 would silently become port 4464.
	ERR_FAIL_COND_V(p_port < 0 || p_port > 65535, ERR_INVALID_PARAMETER);
	return connect_to_host(ip, uint16_t(p_port));
}

void StreamPeerTCP::_bind_methods() {
	ClassDB::bind_method(D_METHOD("connect_to_host", "host", "port"), &StreamPeerTCP::_connect);
	ClassDB::bind_method(D_METHOD("is_connected_to_host"), &StreamPeerTCP::is_connected_to_host);
	ClassDB::bind_method(D_METHOD("get_status"), &StreamPeerTCP::get_status);
	ClassDB::bind_method(D_METHOD("get_connected_host"), &StreamPeerTCP::get_connected_host_str);
	ClassDB::bind_method(D_METHOD("get_connected_port"), &StreamPeerTCP::get_connected_port);
	ClassDB::bind_method(D_METHOD("disconnect_from_host"), &StreamPeerTCP::disconnect_from_host);
	ClassDB::bind_method(D_METHOD("set_no_delay", "enabled"), &StreamPeerTCP::set_no_delay);

	BIND_ENUM_CONSTANT(STATUS_NONE);
	BIND_ENUM_CONSTANT(STATUS_CONNECTING);
	BIND_ENUM_CONSTANT(STATUS_CONNECTED);
	BIND_ENUM_CONSTANT(STATUS_ERROR);
}

StreamPeerTCP::StreamPeerTCP() :
	_sock(Ref<NetSocket>(NetSocket::create())) {
}

StreamPeerTCP::~StreamPeerTCP() {
	disconnect_from_host();
}
