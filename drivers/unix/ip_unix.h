#pragma once

// The system resolver (getaddrinfo) and interface list (getifaddrs) behind IP.

#include "core/io/ip.h"

class IP_Unix : public IP {
	OVCLASS(IP_Unix, IP);

	IP_Address _resolve_hostname(const String &p_hostname, IP::Type p_type) override;

	static IP *_create_unix();

public:
	void get_local_interfaces(Map<String, Interface_Info> *r_interfaces) const override;

	static void make_default();
	IP_Unix();
};
