/*
 * Declares the socket class that OS_Unix puts in place with make_default() during
 * initialize_core() and winds down with cleanup() in finalize_core(). Each object holds one
 * descriptor, an IP type and a stream flag, which _set_socket takes together. Operations report
 * through the Error they return, while byte counts and peer addresses come back through reference
 * parameters.
 */
#pragma once

// BSD sockets behind NetSocket. Sockets of type "any" are IPv6 sockets with the
// IPv6-only option off, so one socket serves IPv4 (as mapped addresses) and IPv6.

#include "core/io/net_socket.h"

#include <sys/socket.h>

class NetSocketPosix : public NetSocket {
	OVCLASS(NetSocketPosix, NetSocket);

	// -1 stands for no socket. Descriptor 0 is valid in POSIX, so emptiness must not be tested
	// against zero.
	int _sock = -1;
	IP::Type _ip_type = IP::TYPE_NONE;
	bool _is_stream = false;

	// On a non-blocking socket a failed call may only mean "try again" or "still connecting", so
	// those outcomes are kept apart from other errors.
	enum NetError {
		ERR_NET_WOULD_BLOCK,
		ERR_NET_IS_CONNECTED,
		ERR_NET_IN_PROGRESS,
		ERR_NET_OTHER
	};

	NetError _get_socket_error() const;
	void _set_socket(int p_sock, IP::Type p_ip_type, bool p_is_stream);
	Error _change_multicast_group(IP_Address p_ip, String p_if_name, bool p_add);
	void _set_close_exec_enabled(bool p_enabled);
	void _set_flag_option(int p_level, int p_option, bool p_enabled, const char *p_failure, bool p_warning);

protected:
	static NetSocket *_create_func();

	bool _can_use_ip(const IP_Address &p_ip, bool p_for_bind) const;

public:
	static void make_default();
	static void cleanup();
	static size_t _set_addr_storage(struct sockaddr_storage *p_addr, const IP_Address &p_ip, uint16_t p_port, IP::Type p_ip_type);
	static void _set_ip_port(struct sockaddr_storage *p_addr, IP_Address &r_ip, uint16_t &r_port);

	// ip_type is a non-const reference: the call is able to change the caller's variable, so read
	// it again afterwards.
	Error open(Type p_sock_type, IP::Type &ip_type) override;
	void close() override;
	Error bind(IP_Address p_addr, uint16_t p_port) override;
	Error listen(int p_max_pending) override;
	Error connect_to_host(IP_Address p_host, uint16_t p_port) override;
	Error poll(PollType p_type, int p_timeout) const override;
	// A stream may deliver fewer bytes than p_len, so go by r_read.
	Error recv(uint8_t *p_buffer, int p_len, int &r_read) override;
	Error recvfrom(uint8_t *p_buffer, int p_len, int &r_read, IP_Address &r_ip, uint16_t &r_port) override;
	Error send(const uint8_t *p_buffer, int p_len, int &r_sent) override;
	Error sendto(const uint8_t *p_buffer, int p_len, int &r_sent, IP_Address p_ip, uint16_t p_port) override;
	Ref<NetSocket> accept(IP_Address &r_ip, uint16_t &r_port) override;

	bool is_open() const override;
	int get_available_bytes() const override;

	void set_broadcasting_enabled(bool p_enabled) override;
	void set_blocking_enabled(bool p_enabled) override;
	void set_ipv6_only_enabled(bool p_enabled) override;
	void set_tcp_no_delay_enabled(bool p_enabled) override;
	void set_reuse_address_enabled(bool p_enabled) override;
	void set_reuse_port_enabled(bool p_enabled) override;
	Error join_multicast_group(const IP_Address &p_multi_address, String p_if_name) override;
	Error leave_multicast_group(const IP_Address &p_multi_address, String p_if_name) override;

	NetSocketPosix();
	~NetSocketPosix();
};
