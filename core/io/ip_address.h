#pragma once

// One address type for IPv4 and IPv6: sixteen bytes in IPv6 form, IPv4 held in the
// IPv4-mapped form (::ffff:a.b.c.d), plus a valid and a wildcard flag. The wildcard
// ("*") binds to every local address and is never valid as a destination.

#include "core/ustring.h"

#include <cstdint>

struct IP_Address {
private:
	union {
		uint8_t field8[16];
		uint16_t field16[8];
		uint32_t field32[4];
	};

	bool valid = false;
	bool wildcard = false;

	void _parse_ipv4(const String &p_string);
	void _parse_ipv6(const String &p_string);

public:
	bool operator==(const IP_Address &p_ip) const;
	bool operator!=(const IP_Address &p_ip) const { return !(*this == p_ip); }

	void clear();
	bool is_wildcard() const { return wildcard; }
	bool is_valid() const { return valid; }
	bool is_ipv4() const;
	const uint8_t *get_ipv4() const;
	void set_ipv4(const uint8_t *p_ip);

	const uint8_t *get_ipv6() const { return field8; }
	void set_ipv6(const uint8_t *p_buf);

	operator String() const;
	IP_Address(const String &p_string);
	IP_Address(uint32_t p_a, uint32_t p_b, uint32_t p_c, uint32_t p_d, bool p_is_v6 = false);
	IP_Address() { clear(); }
};

uint32_t hash_ip_address(const IP_Address &p_ip);
