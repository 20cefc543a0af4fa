/*
 * The engine's socket interface is mapped here onto BSD sockets, with one descriptor per object
 * and -1 meaning closed. open() creates the descriptor and fixes the IP type, and that type then
 * decides how each address is checked and encoded. Calls that cannot finish at once return
 * ERR_BUSY, so an owner using non-blocking mode retries later. bind(), listen() and
 * connect_to_host() close the socket when they fail for good, after which it must be opened again.
 * accept() wraps each incoming connection in a new object of the same kind.
 */
#include "drivers/unix/net_socket_posix.h"

#include "core/print_string.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

// Encodes an address for the socket's family and returns the size the system call needs, or 0 if
// the family cannot express it. Dual-stack sockets take the IPv6 form even for IPv4 peers.
size_t NetSocketPosix::_set_addr_storage(struct sockaddr_storage *p_addr, const IP_Address &p_ip, uint16_t p_port, IP::Type p_ip_type) {
	memset(p_addr, 0, sizeof(struct sockaddr_storage));
	if (p_ip_type == IP::TYPE_IPV6 || p_ip_type == IP::TYPE_ANY) {
		// An IPv4 destination on an IPv6-only socket can never be reached.
		ERR_FAIL_COND_V(!p_ip.is_wildcard() && p_ip_type == IP::TYPE_IPV6 && p_ip.is_ipv4(), 0);

		struct sockaddr_in6 *addr6 = (struct sockaddr_in6 *)p_addr;
		addr6->sin6_family = AF_INET6;
		addr6->sin6_port = htons(p_port);
		if (p_ip.is_valid()) {
			memcpy(&addr6->sin6_addr.s6_addr, p_ip.get_ipv6(), 16);
		} else {
			addr6->sin6_addr = in6addr_any;
		}
		return sizeof(sockaddr_in6);
	}
	// IPv4 socket: a non-IPv4 destination cannot be expressed.
	ERR_FAIL_COND_V(!p_ip.is_wildcard() && !p_ip.is_ipv4(), 0);

	struct sockaddr_in *addr4 = (struct sockaddr_in *)p_addr;
	addr4->sin_family = AF_INET;
	addr4->sin_port = htons(p_port);
	if (p_ip.is_valid()) {
		// An IPv4 address occupies the last 4 of the 16 stored bytes, hence the offset of 12. Both
		// sides are in network order, so no swap is needed.
		memcpy(&addr4->sin_addr.s_addr, p_ip.get_ipv6() + 12, 4);
	} else {
		addr4->sin_addr.s_addr = INADDR_ANY;
	}
	return sizeof(sockaddr_in);
}

// The outputs are left untouched for a family other than IPv4 and IPv6.
void NetSocketPosix::_set_ip_port(struct sockaddr_storage *p_addr, IP_Address &r_ip, uint16_t &r_port) {
	if (p_addr->ss_family == AF_INET) {
		struct sockaddr_in *addr4 = (struct sockaddr_in *)p_addr;
		r_ip.set_ipv4((uint8_t *)&(addr4->sin_addr.s_addr));
		r_port = ntohs(addr4->sin_port);
	} else if (p_addr->ss_family == AF_INET6) {
		struct sockaddr_in6 *addr6 = (struct sockaddr_in6 *)p_addr;
		r_ip.set_ipv6(addr6->sin6_addr.s6_addr);
		r_port = ntohs(addr6->sin6_port);
	}
}

NetSocket *NetSocketPosix::_create_func() {
	return memnew(NetSocketPosix);
}

void NetSocketPosix::make_default() {
	_create = _create_func;
}

void NetSocketPosix::cleanup() {
}

NetSocketPosix::NetSocketPosix() {
}

NetSocketPosix::~NetSocketPosix() {
	close();
}

// Translates errno, so it must run directly after the failing call, before anything else can
// overwrite the value. The "in progress" and "would block" results are normal for non-blocking
// sockets and are not logged.
NetSocketPosix::NetError NetSocketPosix::_get_socket_error() const {
	if (errno == EISCONN) {
		return ERR_NET_IS_CONNECTED;
	}
	if (errno == EINPROGRESS || errno == EALREADY) {
		return ERR_NET_IN_PROGRESS;
	}
	if (errno == EAGAIN || errno == EWOULDBLOCK) {
		return ERR_NET_WOULD_BLOCK;
	}
	ERR_PRINT("Socket error: " + itos(errno));
	return ERR_NET_OTHER;
}

bool NetSocketPosix::_can_use_ip(const IP_Address &p_ip, bool p_for_bind) const {
	// Binding accepts the wildcard, meaning all local interfaces; a destination has to be a
	// concrete address.
	if (p_for_bind && !(p_ip.is_valid() || p_ip.is_wildcard())) {
		return false;
	} else if (!p_for_bind && !p_ip.is_valid()) {
		return false;
	}
	// The address must match the socket's family unless the socket is dual stack.
	IP::Type type = p_ip.is_ipv4() ? IP::TYPE_IPV4 : IP::TYPE_IPV6;
	// An IPv4 address on an IPv6-only socket is refused here, and so is an IPv6 address on an IPv4
	// one.
	return !(_ip_type != IP::TYPE_ANY && !p_ip.is_wildcard() && _ip_type != type);
}

// Joins or leaves a group on the named interface. The two families identify that interface
// differently: IPv4 by one of its addresses, IPv6 by its numeric index, so the interface list is
// searched for both.
Error NetSocketPosix::_change_multicast_group(IP_Address p_ip, String p_if_name, bool p_add) {
	ERR_FAIL_COND_V(!is_open(), ERR_UNCONFIGURED);
	ERR_FAIL_COND_V(!_can_use_ip(p_ip, false), ERR_INVALID_PARAMETER);

	// For dual-stack sockets the level follows the group's family.
	IP::Type type = _ip_type == IP::TYPE_ANY ? (p_ip.is_ipv4() ? IP::TYPE_IPV4 : IP::TYPE_IPV6) : _ip_type;
	int level = type == IP::TYPE_IPV4 ? IPPROTO_IP : IPPROTO_IPV6;
	int ret = -1;

	IP_Address if_ip;
	uint32_t if_v6id = 0;
	Map<String, IP::Interface_Info> if_info;
	IP *ip = IP::get_singleton();
	if (ip) {
		ip->get_local_interfaces(&if_info);
	}
	for (Map<String, IP::Interface_Info>::Element *E = if_info.front(); E; E = E->next()) {
		IP::Interface_Info &c = E->get();
		if (c.name != p_if_name) {
			continue;
		}
		if_v6id = c.index.empty() ? 0 : (uint32_t)c.index.to_int();
		if (type == IP::TYPE_IPV6) {
			break;
			; // IPv6 memberships name the interface by index
		}
		for (List<IP_Address>::Element *F = c.ip_addresses.front(); F; F = F->next()) {
			if (!F->get().is_ipv4()) {
				continue;
			}
			if_ip = F->get();
			break;
		}
		break;
	}

	if (level == IPPROTO_IP) {
		// An unknown interface name, or an interface without an IPv4 address, ends here. On the
		// IPv6 path an unknown name leaves index 0, which lets the system choose the interface.
		ERR_FAIL_COND_V(!if_ip.is_valid(), ERR_INVALID_PARAMETER);
		struct ip_mreq greq;
		int sock_opt = p_add ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP;
		memcpy(&greq.imr_multiaddr, p_ip.get_ipv4(), 4);
		memcpy(&greq.imr_interface, if_ip.get_ipv4(), 4);
		ret = setsockopt(_sock, level, sock_opt, (const char *)&greq, sizeof(greq));
	} else {
		struct ipv6_mreq greq;
		int sock_opt = p_add ? IPV6_ADD_MEMBERSHIP : IPV6_DROP_MEMBERSHIP;
		memcpy(&greq.ipv6mr_multiaddr, p_ip.get_ipv6(), 16);
		greq.ipv6mr_interface = if_v6id;
		ret = setsockopt(_sock, level, sock_opt, (const char *)&greq, sizeof(greq));
	}
	ERR_FAIL_COND_V(ret != 0, FAILED);

	return OK;
}

// Adopts a descriptor that accept() already obtained, so open() is not involved. This object
// closes it from now on. A descriptor held earlier would be overwritten, so call it on a fresh
// object.
void NetSocketPosix::_set_socket(int p_sock, IP::Type p_ip_type, bool p_is_stream) {
	_sock = p_sock;
	_ip_type = p_ip_type;
	_is_stream = p_is_stream;
	// Sockets must not leak into child processes the project starts.
	_set_close_exec_enabled(true);
}

void NetSocketPosix::_set_close_exec_enabled(bool p_enabled) {
	// The current flags are read first so that changing one bit keeps the others.
	int opts = fcntl(_sock, F_GETFD);
	fcntl(_sock, F_SETFD, p_enabled ? (opts | FD_CLOEXEC) : (opts & ~FD_CLOEXEC));
}

// ip_type is both input and output: after a fallback the caller reads back TYPE_IPV4. An object
// that is already open is refused, since its descriptor would be lost.
Error NetSocketPosix::open(Type p_sock_type, IP::Type &ip_type) {
	ERR_FAIL_COND_V(is_open(), ERR_ALREADY_IN_USE);
	ERR_FAIL_COND_V(ip_type > IP::TYPE_ANY || ip_type < IP::TYPE_NONE, ERR_INVALID_PARAMETER);

	int family = ip_type == IP::TYPE_IPV4 ? AF_INET : AF_INET6;
	int protocol = p_sock_type == TYPE_TCP ? IPPROTO_TCP : IPPROTO_UDP;
	int type = p_sock_type == TYPE_TCP ? SOCK_STREAM : SOCK_DGRAM;
	_sock = socket(family, type, protocol);

	if (_sock == -1 && ip_type == IP::TYPE_ANY) {
		// No IPv6 on this host: fall back to IPv4 and tell the caller, whose later
		// addresses must then be built for an IPv4 socket.
		ip_type = IP::TYPE_IPV4;
		// The family changes along with the type, so the IPv6-only option below is skipped for the
		// IPv4 socket.
		family = AF_INET;
		_sock = socket(family, type, protocol);
	}

	ERR_FAIL_COND_V(_sock == -1, FAILED);
	// The option setters below check is_open() and _ip_type, so both members must be in place
	// before they are called.
	_ip_type = ip_type;

	if (family == AF_INET6) {
		// Type "any" is dual stack; an explicit IPv6 socket stays IPv6 only.
		set_ipv6_only_enabled(ip_type != IP::TYPE_ANY);
	}

	if (protocol == IPPROTO_UDP && ip_type != IP::TYPE_IPV6) {
		// UDP sockets that can speak IPv4 may broadcast.
		set_broadcasting_enabled(true);
	}

	_is_stream = p_sock_type == TYPE_TCP;
	_set_close_exec_enabled(true);
	return OK;
}

void NetSocketPosix::close() {
	if (_sock != -1) {
		::close(_sock);
	}
	// Resetting all three members lets the same object be opened again and makes a repeated
	// close() harmless.
	_sock = -1;
	_ip_type = IP::TYPE_NONE;
	_is_stream = false;
}

Error NetSocketPosix::bind(IP_Address p_addr, uint16_t p_port) {
	ERR_FAIL_COND_V(!is_open(), ERR_UNCONFIGURED);
	ERR_FAIL_COND_V(!_can_use_ip(p_addr, true), ERR_INVALID_PARAMETER);

	sockaddr_storage addr;
	// The size cannot be 0 here, because _can_use_ip() has already refused the mismatches that
	// produce it.
	size_t addr_size = _set_addr_storage(&addr, p_addr, p_port, _ip_type);

	if (::bind(_sock, (struct sockaddr *)&addr, addr_size) != 0) {
		_get_socket_error();
		print_verbose("Failed to bind socket. Error: " + itos(errno));
		close();
		ERR_FAIL_V(ERR_UNAVAILABLE);
	}
	return OK;
}

Error NetSocketPosix::listen(int p_max_pending) {
	ERR_FAIL_COND_V(!is_open(), ERR_UNCONFIGURED);

	if (::listen(_sock, p_max_pending) != 0) {
		_get_socket_error();
		print_verbose("Failed to listen from socket.");
		close();
		ERR_FAIL_V(FAILED);
	}
	return OK;
}

// Meant to be called repeatedly on a non-blocking socket: the first call typically gives ERR_BUSY,
// further calls give the same while the handshake runs, and once the system answers "already
// connected" the result is OK.
Error NetSocketPosix::connect_to_host(IP_Address p_host, uint16_t p_port) {
	ERR_FAIL_COND_V(!is_open(), ERR_UNCONFIGURED);
	ERR_FAIL_COND_V(!_can_use_ip(p_host, false), ERR_INVALID_PARAMETER);

	struct sockaddr_storage addr;
	size_t addr_size = _set_addr_storage(&addr, p_host, p_port, _ip_type);

	if (::connect(_sock, (struct sockaddr *)&addr, addr_size) != 0) {
		NetError err = _get_socket_error();
		switch (err) {
			case ERR_NET_IS_CONNECTED:
				return OK;
				// Not there yet: the owner polls again next frame.
			case ERR_NET_WOULD_BLOCK:
			case ERR_NET_IN_PROGRESS:
				return ERR_BUSY;
			default:
				ERR_PRINT("Connection to remote host failed!");
				// A refused or unreachable attempt closes the descriptor, so a retry has to start
				// from open().
				close();
				return FAILED;
		}
	}
	return OK;
}

Error NetSocketPosix::poll(PollType p_type, int p_timeout) const {
	ERR_FAIL_COND_V(!is_open(), ERR_UNCONFIGURED);

	struct pollfd pfd;
	pfd.fd = _sock;
	pfd.events = POLLIN;
	pfd.revents = 0;
	switch (p_type) {
		case POLL_TYPE_IN:
			pfd.events = POLLIN;
			break;
		case POLL_TYPE_OUT:
			pfd.events = POLLOUT;
			break;
		case POLL_TYPE_IN_OUT:
			pfd.events = POLLOUT | POLLIN;
	}

	// The timeout is in milliseconds; 0 returns at once and a negative value waits without limit.
	int ret = ::poll(&pfd, 1, p_timeout);
	ERR_FAIL_COND_V(ret < 0, FAILED);
	ERR_FAIL_COND_V(pfd.revents & 0x008, FAILED);

	// No event arrived within the timeout. The caller sees the same ERR_BUSY as for a transfer
	// that would block.
	if (ret == 0) {
		return ERR_BUSY;
	}
	return OK;
}

Error NetSocketPosix::recv(uint8_t *p_buffer, int p_len, int &r_read) {
	ERR_FAIL_COND_V(!is_open(), ERR_UNCONFIGURED);

	// On a stream, OK with r_read at 0 means the peer closed its side, so callers must look at the
	// count as well. On ERR_BUSY and FAILED from this call, r_read is -1.
	r_read = ::recv(_sock, p_buffer, p_len, 0);
	if (r_read < 0) {
		NetError err = _get_socket_error();
		if (err == ERR_NET_WOULD_BLOCK) {
			return ERR_BUSY;
		}
		return FAILED;
	}
	return OK;
}

Error NetSocketPosix::recvfrom(uint8_t *p_buffer, int p_len, int &r_read, IP_Address &r_ip, uint16_t &r_port) {
	ERR_FAIL_COND_V(!is_open(), ERR_UNCONFIGURED);

	struct sockaddr_storage from;
	// The length goes in as the buffer's capacity and comes back as the size of the sender's
	// address. The storage type has room for either family.
	socklen_t len = sizeof(struct sockaddr_storage);
	memset(&from, 0, len);

	r_read = ::recvfrom(_sock, p_buffer, p_len, 0, (struct sockaddr *)&from, &len);
	if (r_read < 0) {
		NetError err = _get_socket_error();
		if (err == ERR_NET_WOULD_BLOCK) {
			return ERR_BUSY;
		}
		return FAILED;
	}

	if (from.ss_family == AF_INET) {
		struct sockaddr_in *sin_from = (struct sockaddr_in *)&from;
		r_ip.set_ipv4((uint8_t *)&sin_from->sin_addr);
		r_port = ntohs(sin_from->sin_port);
	} else if (from.ss_family == AF_INET6) {
		struct sockaddr_in6 *s6_from = (struct sockaddr_in6 *)&from;
		r_ip.set_ipv6((uint8_t *)&s6_from->sin6_addr);
		r_port = ntohs(s6_from->sin6_port);
	} else {
		ERR_FAIL_V(FAILED);
	}
	return OK;
}

Error NetSocketPosix::send(const uint8_t *p_buffer, int p_len, int &r_sent) {
	ERR_FAIL_COND_V(!is_open(), ERR_UNCONFIGURED);

	int flags = 0;
	if (_is_stream) {
		// A peer that went away must give an error, not the broken-pipe signal.
		flags = MSG_NOSIGNAL;
	}
	// The system may take less than p_len: if 1000 bytes are offered and r_sent is 600, the caller
	// still has to send the last 400.
	r_sent = ::send(_sock, p_buffer, p_len, flags);
	if (r_sent < 0) {
		NetError err = _get_socket_error();
		if (err == ERR_NET_WOULD_BLOCK) {
			return ERR_BUSY;
		}
		return FAILED;
	}
	return OK;
}

Error NetSocketPosix::sendto(const uint8_t *p_buffer, int p_len, int &r_sent, IP_Address p_ip, uint16_t p_port) {
	ERR_FAIL_COND_V(!is_open(), ERR_UNCONFIGURED);

	struct sockaddr_storage addr;
	size_t addr_size = _set_addr_storage(&addr, p_ip, p_port, _ip_type);
	// Unlike bind() and connect_to_host(), this method does not run _can_use_ip(), so the
	// encoder's 0 is what catches a destination of the wrong family.
	if (addr_size == 0) {
		r_sent = 0;
		return ERR_INVALID_PARAMETER;
	}
	r_sent = ::sendto(_sock, p_buffer, p_len, 0, (struct sockaddr *)&addr, addr_size);
	if (r_sent < 0) {
		NetError err = _get_socket_error();
		if (err == ERR_NET_WOULD_BLOCK) {
			return ERR_BUSY;
		}
		return FAILED;
	}
	return OK;
}

// Shared path for the on/off options. A failure is logged and not returned, so callers of the
// setters cannot tell that the option was refused.
void NetSocketPosix::_set_flag_option(int p_level, int p_option, bool p_enabled, const char *p_failure, bool p_warning) {
	int par = p_enabled ? 1 : 0;
	if (setsockopt(_sock, p_level, p_option, &par, sizeof(int)) != 0) {
		if (p_warning) {
			WARN_PRINT(p_failure);
		} else {
			ERR_PRINT(p_failure);
		}
	}
}

void NetSocketPosix::set_broadcasting_enabled(bool p_enabled) {
	ERR_FAIL_COND(!is_open());
	// Broadcast exists in IPv4 only, so an IPv6-only socket is turned away.
	ERR_FAIL_COND(_ip_type == IP::TYPE_IPV6);

	_set_flag_option(SOL_SOCKET, SO_BROADCAST, p_enabled, "Unable to change broadcast setting", true);
}

void NetSocketPosix::set_blocking_enabled(bool p_enabled) {
	ERR_FAIL_COND(!is_open());

	int ret = 0;
	// Blocking mode is one bit among the status flags; the others are read and written back
	// unchanged.
	int opts = fcntl(_sock, F_GETFL);
	if (p_enabled) {
		ret = fcntl(_sock, F_SETFL, opts & ~O_NONBLOCK);
	} else {
		ret = fcntl(_sock, F_SETFL, opts | O_NONBLOCK);
	}
	if (ret != 0) {
		WARN_PRINT("Unable to change non-block mode");
	}
}

void NetSocketPosix::set_ipv6_only_enabled(bool p_enabled) {
	ERR_FAIL_COND(!is_open());
	ERR_FAIL_COND(_ip_type == IP::TYPE_IPV4);

	_set_flag_option(IPPROTO_IPV6, IPV6_V6ONLY, p_enabled, "Unable to change IPv4 address mapping over IPv6 option", true);
}

void NetSocketPosix::set_tcp_no_delay_enabled(bool p_enabled) {
	ERR_FAIL_COND(!is_open());
	// The option belongs to TCP, so datagram sockets are refused before the system call.
	ERR_FAIL_COND(!_is_stream);

	_set_flag_option(IPPROTO_TCP, TCP_NODELAY, p_enabled, "Unable to set TCP no delay option", false);
}

void NetSocketPosix::set_reuse_address_enabled(bool p_enabled) {
	ERR_FAIL_COND(!is_open());

	_set_flag_option(SOL_SOCKET, SO_REUSEADDR, p_enabled, "Unable to set socket REUSEADDR option!", true);
}

void NetSocketPosix::set_reuse_port_enabled(bool p_enabled) {
	ERR_FAIL_COND(!is_open());

	_set_flag_option(SOL_SOCKET, SO_REUSEPORT, p_enabled, "Unable to set socket REUSEPORT option!", true);
}

bool NetSocketPosix::is_open() const {
	return _sock != -1;
}

int NetSocketPosix::get_available_bytes() const {
	// A closed socket gives -1, while a failed query gives 0, the same value as having nothing to
	// read.
	ERR_FAIL_COND_V(!is_open(), -1);

	int len = 0;
	int ret = ioctl(_sock, FIONREAD, &len);
	ERR_FAIL_COND_V(ret == -1, 0);
	return len;
}

Ref<NetSocket> NetSocketPosix::accept(IP_Address &r_ip, uint16_t &r_port) {
	Ref<NetSocket> out;
	ERR_FAIL_COND_V(!is_open(), out);

	struct sockaddr_storage their_addr;
	socklen_t size = sizeof(their_addr);
	int fd = ::accept(_sock, (struct sockaddr *)&their_addr, &size);
	// When no connection could be taken, the returned reference is null and the address outputs
	// are not written.
	ERR_FAIL_COND_V(fd == -1, out);

	_set_ip_port(&their_addr, r_ip, r_port);

	NetSocketPosix *ns = memnew(NetSocketPosix);
	// The accepted descriptor inherits this socket's IP type and stream flag, which later address
	// checks and sends depend on.
	ns->_set_socket(fd, _ip_type, _is_stream);
	// Accepted sockets start non-blocking whatever the mode of the listening one, so their
	// transfers can return ERR_BUSY.
	ns->set_blocking_enabled(false);
	return Ref<NetSocket>(ns);
}

Error NetSocketPosix::join_multicast_group(const IP_Address &p_multi_address, String p_if_name) {
	return _change_multicast_group(p_multi_address, p_if_name, true);
}

Error NetSocketPosix::leave_multicast_group(const IP_Address &p_multi_address, String p_if_name) {
	return _change_multicast_group(p_multi_address, p_if_name, false);
}
