/*
 * Declares the abstract socket on which the network code can work without naming a platform. A
 * caller gets an instance from create(), which goes through the factory pointer, and then drives
 * it through the virtual methods. Operations that can fail return an Error, while byte counts and
 * peer addresses come back through reference parameters.
 */
#pragma once

// The engine's socket: non-blocking TCP and UDP over IPv4, IPv6 or both (dual
// stack), with result codes instead of errno. The platform installs the factory
// (NetSocketPosix on POSIX) at core initialisation.

#include "core/io/ip.h"
#include "core/reference.h"

class NetSocket : public Reference {
	OVCLASS(NetSocket, Reference);

protected:
	// Static, so one factory serves the whole process. It is protected: only this class and its
	// subclasses can install one.
	static NetSocket *(*_create)();

public:
	static NetSocket *create();

	enum PollType {
		POLL_TYPE_IN,
		POLL_TYPE_OUT,
		POLL_TYPE_IN_OUT
	};

	enum Type {
		TYPE_NONE,
		TYPE_TCP,
		TYPE_UDP,
	};

	// ip_type is a non-const reference, so an implementation may change it; pass a variable and
	// read it again afterwards.
	virtual Error open(Type p_type, IP::Type &ip_type) = 0;
	virtual void close() = 0;
	virtual Error bind(IP_Address p_addr, uint16_t p_port) = 0;
	virtual Error listen(int p_max_pending) = 0;
	virtual Error connect_to_host(IP_Address p_addr, uint16_t p_port) = 0;
	virtual Error poll(PollType p_type, int timeout) const = 0;
	// The count is separate from the result code, so a transfer shorter than p_len can be reported
	// without being an error.
	virtual Error recv(uint8_t *p_buffer, int p_len, int &r_read) = 0;
	virtual Error recvfrom(uint8_t *p_buffer, int p_len, int &r_read, IP_Address &r_ip, uint16_t &r_port) = 0;
	virtual Error send(const uint8_t *p_buffer, int p_len, int &r_sent) = 0;
	virtual Error sendto(const uint8_t *p_buffer, int p_len, int &r_sent, IP_Address p_ip, uint16_t p_port) = 0;
	virtual Ref<NetSocket> accept(IP_Address &r_ip, uint16_t &r_port) = 0;

	virtual bool is_open() const = 0;
	virtual int get_available_bytes() const = 0;

	virtual void set_broadcasting_enabled(bool p_enabled) = 0;
	virtual void set_blocking_enabled(bool p_enabled) = 0;
	virtual void set_ipv6_only_enabled(bool p_enabled) = 0;
	virtual void set_tcp_no_delay_enabled(bool p_enabled) = 0;
	virtual void set_reuse_address_enabled(bool p_enabled) = 0;
	virtual void set_reuse_port_enabled(bool p_enabled) = 0;
	virtual Error join_multicast_group(const IP_Address &p_multi_address, String p_if_name) = 0;
	virtual Error leave_multicast_group(const IP_Address &p_multi_address, String p_if_name) = 0;

	virtual ~NetSocket() {}
};
