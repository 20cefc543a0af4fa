/*
 * Sends and receives UDP datagrams through one non-blocking socket. Receiving is driven by the
 * caller: asking for a packet or for the count first drains the socket into the ring buffer, and
 * get_packet then takes out the oldest entry together with its sender. The socket is opened by
 * listen, by joining a multicast group or by the first send, and each of these turns blocking off,
 * because the drain loop ends only when the socket reports ERR_BUSY or fails.
 */
#include "core/io/packet_peer_udp.h"

#include "core/class_db.h"
#include "core/io/marshalls.h"

#include <cstring>

// This affects put_packet only. The socket itself stays non-blocking, and the flag decides whether
// a full send buffer is waited out or returned as ERR_BUSY.
void PacketPeerUDP::set_blocking_mode(bool p_enable) {
	blocking = p_enable;
}

Error PacketPeerUDP::join_multicast_group(IP_Address p_multi_address, String p_if_name) {
	ERR_FAIL_COND_V(!_sock.is_valid(), ERR_UNAVAILABLE);
	ERR_FAIL_COND_V(!p_multi_address.is_valid(), ERR_INVALID_PARAMETER);

	// A group can be joined on a socket that is not open yet; it then takes the address family of
	// the group. Since listen refuses an open socket, a caller that also needs a bound port has to
	// listen first and join afterwards.
	if (!_sock->is_open()) {
		IP::Type ip_type = p_multi_address.is_ipv4() ? IP::TYPE_IPV4 : IP::TYPE_IPV6;
		Error err = _sock->open(NetSocket::TYPE_UDP, ip_type);
		ERR_FAIL_COND_V(err != OK, err);
		_sock->set_blocking_enabled(false);
	}
	return _sock->join_multicast_group(p_multi_address, p_if_name);
}

Error PacketPeerUDP::leave_multicast_group(IP_Address p_multi_address, String p_if_name) {
	ERR_FAIL_COND_V(!_sock.is_valid(), ERR_UNAVAILABLE);
	ERR_FAIL_COND_V(!_sock->is_open(), ERR_UNCONFIGURED);
	return _sock->leave_multicast_group(p_multi_address, p_if_name);
}

String PacketPeerUDP::_get_packet_ip() const {
	return String(get_packet_address());
}

Error PacketPeerUDP::_set_dest_address(const String &p_address, int p_port) {
	IP_Address ip = IP::address_from_host_text(p_address);
	// On failure the earlier destination stays in place.
	if (!ip.is_valid()) {
		return ERR_CANT_RESOLVE;
	}
	set_dest_address(ip, p_port);
	return OK;
}

int PacketPeerUDP::get_available_packet_count() const {
	// The queue fills as the socket is drained.
	Error err = const_cast<PacketPeerUDP *>(this)->_poll();
	// The result -1 means that the socket is closed or failed, which callers must tell apart from
	// 0, an empty queue.
	if (err != OK) {
		return -1;
	}
	return queue_count;
}

Error PacketPeerUDP::get_packet(const uint8_t **r_buffer, int &r_buffer_size) {
	Error err = _poll();
	if (err != OK) {
		return err;
	}
	if (queue_count == 0) {
		return ERR_UNAVAILABLE;
	}

	// The fields must be read in the order and widths that _poll wrote them, or this entry and
	// those behind it are misread.
	uint32_t size = 0;
	uint8_t ipv6[16];
	rb.read(ipv6, 16, true);
	packet_ip.set_ipv6(ipv6);
	uint8_t word[4];
	rb.read(word, 4, true);
	packet_port = int(decode_uint32(word));
	rb.read(word, 4, true);
	size = decode_uint32(word);
	// The copy in packet_buffer keeps the returned pointer good until the next get_packet, since
	// polling writes only to recv_buffer and the ring buffer. The size fits because _poll read the
	// datagram into an array of equal length.
	rb.read(packet_buffer, int(size), true);
	--queue_count;
	*r_buffer = packet_buffer;
	r_buffer_size = int(size);
	return OK;
}

Error PacketPeerUDP::put_packet(const uint8_t *p_buffer, int p_buffer_size) {
	ERR_FAIL_COND_V(!_sock.is_valid(), ERR_UNAVAILABLE);
	ERR_FAIL_COND_V(!peer_addr.is_valid(), ERR_UNCONFIGURED);

	Error err;
	int sent = -1;

	if (!_sock->is_open()) {
		IP::Type ip_type = peer_addr.is_ipv4() ? IP::TYPE_IPV4 : IP::TYPE_IPV6;
		err = _sock->open(NetSocket::TYPE_UDP, ip_type);
		ERR_FAIL_COND_V(err != OK, err);
		_sock->set_blocking_enabled(false);
	}

	do {
		err = _sock->sendto(p_buffer, p_buffer_size, sent, peer_addr, uint16_t(peer_port));
		if (err != OK) {
			// ERR_BUSY is the one error that can pass with time; other errors end the send, even
			// in blocking mode.
			if (err != ERR_BUSY) {
				return FAILED;
			} else if (!blocking) {
				return ERR_BUSY;
			}
			// The send buffer is full: wait until it has room again.
			_sock->poll(NetSocket::POLL_TYPE_OUT, -1);
		}
	} while (sent != p_buffer_size);

	return OK;
}

int PacketPeerUDP::get_max_packet_size() const {
	return 512; // Only the smallest datagram every path carries is safe; sends are not checked.
}

Error PacketPeerUDP::listen(int p_port, const IP_Address &p_bind_address, int p_recv_buffer_size) {
	ERR_FAIL_COND_V(!_sock.is_valid(), ERR_UNAVAILABLE);
	// An earlier put_packet or join_multicast_group may have opened the socket already; it has to
	// be closed before listening.
	ERR_FAIL_COND_V(_sock->is_open(), ERR_ALREADY_IN_USE);
	ERR_FAIL_COND_V(!p_bind_address.is_valid() && !p_bind_address.is_wildcard(), ERR_INVALID_PARAMETER);
	ERR_FAIL_COND_V(p_port < 0 || p_port > 65535, ERR_INVALID_PARAMETER);

	Error err;
	IP::Type ip_type = IP::TYPE_ANY;

	// The wildcard is accepted without being a valid address, and then the type stays TYPE_ANY.
	if (p_bind_address.is_valid()) {
		ip_type = p_bind_address.is_ipv4() ? IP::TYPE_IPV4 : IP::TYPE_IPV6;
	}

	err = _sock->open(NetSocket::TYPE_UDP, ip_type);
	if (err != OK) {
		return ERR_CANT_CREATE;
	}

	_sock->set_blocking_enabled(false);
	// Address reuse has to be set before bind, which is the call it influences.
	_sock->set_reuse_address_enabled(true);
	err = _sock->bind(p_bind_address, uint16_t(p_port));

	if (err != OK) {
		// Closing here lets a later listen try again instead of failing with ERR_ALREADY_IN_USE.
		_sock->close();
		return err;
	}
	// The ring buffer is sized by a power-of-two exponent. Subtracting one keeps an exact power
	// from being doubled: 65536 becomes 65535, which needs 16 bits, so the exponent is 16.
	rb.resize(int(nearest_shift(uint32_t(MAX(p_recv_buffer_size, 1) - 1))));
	queue_count = 0;
	return OK;
}

void PacketPeerUDP::close() {
	if (_sock.is_valid()) {
		_sock->close();
	}
	rb.resize(16);
	queue_count = 0;
}

Error PacketPeerUDP::wait() {
	ERR_FAIL_COND_V(!_sock.is_valid(), ERR_UNAVAILABLE);
	// This watches the socket only, so datagrams already moved to the ring buffer do not end the
	// wait.
	return _sock->poll(NetSocket::POLL_TYPE_IN, -1);
}

Error PacketPeerUDP::_poll() {
	ERR_FAIL_COND_V(!_sock.is_valid(), ERR_UNAVAILABLE);

	if (!_sock->is_open()) {
		return FAILED;
	}

	Error err;
	int read;
	IP_Address ip;
	uint16_t port;

	while (true) {
		err = _sock->recvfrom(recv_buffer, sizeof(recv_buffer), read, ip, port);
		if (err != OK) {
			if (err == ERR_BUSY) {
				break;
			}
			return FAILED;
		}

		// Entry: address, port, length, datagram. What does not fit is dropped.
		if (rb.space_left() < read + 24) {
			// The loop goes on so that the socket is still drained and a smaller datagram can fit.
			// The fixed part is 16 + 4 + 4 = 24 bytes, so a datagram of 100 bytes needs 124.
			continue;
		}

		uint8_t word[4];
		// Both address families are stored in the 16-byte form, which keeps the entry header at a
		// fixed size.
		rb.write(ip.get_ipv6(), 16);
		encode_uint32(port, word);
		rb.write(word, 4);
		encode_uint32(uint32_t(read), word);
		rb.write(word, 4);
		rb.write(recv_buffer, read);
		++queue_count;
	}
	return OK;
}

bool PacketPeerUDP::is_listening() const {
	// An open socket is the whole test, so this is also true after a send or a group join opened
	// it.
	return _sock.is_valid() && _sock->is_open();
}

IP_Address PacketPeerUDP::get_packet_address() const {
	return packet_ip;
}

int PacketPeerUDP::get_packet_port() const {
	return packet_port;
}

void PacketPeerUDP::set_dest_address(const IP_Address &p_address, int p_port) {
	peer_addr = p_address;
	peer_port = p_port;
}

void PacketPeerUDP::_bind_methods() {
	ClassDB::bind_method(D_METHOD("listen", "port", "bind_address", "recv_buf_size"), &PacketPeerUDP::_listen_bind, DEFVAL("*"), DEFVAL(65536));
	ClassDB::bind_method(D_METHOD("close"), &PacketPeerUDP::close);
	ClassDB::bind_method(D_METHOD("wait"), &PacketPeerUDP::wait);
	ClassDB::bind_method(D_METHOD("is_listening"), &PacketPeerUDP::is_listening);
	ClassDB::bind_method(D_METHOD("get_packet_ip"), &PacketPeerUDP::_get_packet_ip);
	ClassDB::bind_method(D_METHOD("get_packet_port"), &PacketPeerUDP::get_packet_port);
	ClassDB::bind_method(D_METHOD("set_dest_address", "host", "port"), &PacketPeerUDP::_set_dest_address);
	ClassDB::bind_method(D_METHOD("join_multicast_group", "multicast_address", "interface_name"), &PacketPeerUDP::_join_multicast_bind);
	ClassDB::bind_method(D_METHOD("leave_multicast_group", "multicast_address", "interface_name"), &PacketPeerUDP::_leave_multicast_bind);
}

Error PacketPeerUDP::_listen_bind(int p_port, const String &p_bind_address, int p_recv_buffer_size) {
	return listen(p_port, IP_Address(p_bind_address), p_recv_buffer_size);
}

Error PacketPeerUDP::_join_multicast_bind(const String &p_multi_address, const String &p_if_name) {
	return join_multicast_group(IP_Address(p_multi_address), p_if_name);
}

Error PacketPeerUDP::_leave_multicast_bind(const String &p_multi_address, const String &p_if_name) {
	return leave_multicast_group(IP_Address(p_multi_address), p_if_name);
}

PacketPeerUDP::PacketPeerUDP() :
	_sock(Ref<NetSocket>(NetSocket::create())) {
	rb.resize(16);
}

PacketPeerUDP::~PacketPeerUDP() {
	close();
}
