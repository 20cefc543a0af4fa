/*
 * Converts between address text and sixteen bytes, most significant first, with IPv4 in the last
 * four. The text constructor clears the address, then picks the wildcard, the IPv6 parser if there
 * is a colon, or the IPv4 parser. The parsers work on local buffers and store through the setters
 * only once the whole text has passed, so rejected text leaves an invalid address.
 */
#include "core/io/ip_address.h"

#include "core/error_macros.h"

#include <cstring>

namespace {

int hex_digit(CharType c) {
	if (c >= '0' && c <= '9') {
		return c - '0';
	}
	if (c >= 'a' && c <= 'f') {
		return c - 'a' + 10;
	}
	if (c >= 'A' && c <= 'F') {
		return c - 'A' + 10;
	}
	return -1;
}

// One dotted-quad into four bytes. Each part must be 1 to 3 decimal digits with a
// value of at most 255: text such as "256.1.1.1" or "1a.2.3.4" names no address,
// and reading it as one (by wrapping or by taking the leading digits) would let a
// typo or a peer's text reach some other host.
bool parse_dotted(const String &p_str, uint8_t *r_out) {
	Vector<String> parts = p_str.split(".");
	if (parts.size() != 4) {
		return false;
	}
	for (int i = 0; i < 4; i++) {
		const String &part = parts[i];
		if (part.length() < 1 || part.length() > 3) {
			return false;
		}
		int value = 0;
		for (int j = 0; j < part.length(); j++) {
			CharType c = part[j];
			if (c < '0' || c > '9') {
				return false;
			}
			value = value * 10 + int(c - '0');
		}
		if (value > 255) {
			return false;
		}
		r_out[i] = uint8_t(value);
	}
	return true;
}

} // namespace

bool IP_Address::operator==(const IP_Address &p_ip) const {
	if (p_ip.valid != valid || p_ip.wildcard != wildcard) {
		return false;
	}
	if (!valid) {
		return true;
	}
	return memcmp(field8, p_ip.field8, 16) == 0;
}

void IP_Address::clear() {
	memset(field8, 0, sizeof(field8));
	valid = false;
	wildcard = false;
}

bool IP_Address::is_ipv4() const {
	// Comparing with 0 and 0xffff gives the same result in either byte order. The valid flag is
	// not consulted, but a cleared address fails on the last test.
	return field32[0] == 0 && field32[1] == 0 && field16[4] == 0 && field16[5] == 0xffff;
}

const uint8_t *IP_Address::get_ipv4() const {
	// The error path still returns the last four bytes, so the caller gets a readable pointer,
	// never null.
	ERR_FAIL_COND_V(!is_ipv4(), &(field8[12]));
	return &(field8[12]);
}

void IP_Address::set_ipv4(const uint8_t *p_ip) {
	clear();
	valid = true;
	field16[5] = 0xffff;
	memcpy(&field8[12], p_ip, 4);
}

void IP_Address::set_ipv6(const uint8_t *p_buf) {
	// Clearing zeroes the bytes before the copy, so p_buf must not point into this same address.
	clear();
	valid = true;
	memcpy(field8, p_buf, 16);
}

void IP_Address::_parse_ipv4(const String &p_string) {
	uint8_t bytes[4];
	if (!parse_dotted(p_string, bytes)) {
		ERR_PRINT("Invalid IP address.");
		return;
	}
	set_ipv4(bytes);
}

void IP_Address::_parse_ipv6(const String &p_string) {
	// Groups as read, in order; the "::" gap is remembered by its position and
	// filled with zero groups once the count is known.
	uint16_t groups[8] = {};
	int count = 0;
	int gap = -1;
	bool tail_v4 = false;
	uint8_t v4[4] = {};

	const int len = p_string.length();
	int i = 0;
	while (i < len) {
		CharType c = p_string[i];
		if (c == ':') {
			if (i > 0 && p_string[i - 1] == ':') {
				if (gap != -1) {
					ERR_FAIL();
				}
				// The gap is the number of groups read before it: 0 for "::1", 1 for "1::2". A
				// third colon in a row counts as a second gap and is refused.
				gap = count;
			}
			i++;
			continue;
		}
		if (hex_digit(c) < 0 && c != '.') {
			ERR_FAIL();
		}
		// A run up to the next ':' is one group, or the dotted IPv4 tail.
		int end = i;
		bool dotted = false;
		while (end < len && p_string[end] != ':') {
			if (p_string[end] == '.') {
				dotted = true;
			}
			end++;
		}
		if (dotted) {
			// The dotted tail must end the text and fills two groups, so at most six may come
			// before it.
			if (end != len || !parse_dotted(p_string.substr(i, end - i), v4) || count > 6) {
				ERR_FAIL();
			}
			tail_v4 = true;
			count += 2;
			break;
		}
		if (end - i > 4 || count >= 8) {
			ERR_FAIL();
		}
		int value = 0;
		for (int j = i; j < end; j++) {
			int d = hex_digit(p_string[j]);
			if (d < 0) {
				ERR_FAIL();
			}
			value = (value << 4) | d;
		}
		groups[count++] = uint16_t(value);
		i = end;
	}
	// Without a gap exactly eight groups are needed; with one, at most seven, so that "::" stands
	// for at least one zero group.
	if ((gap == -1 && count != 8) || count > 8 || (gap != -1 && count == 8)) {
		ERR_FAIL();
	}

	uint8_t out[16] = {};
	const int word_groups = tail_v4 ? count - 2 : count;
	int pos = 0;
	for (int g = 0; g < word_groups; g++) {
		if (g == gap) {
			// Jumps over the zero groups. For "1::2", count is 2 and gap is 1: group 0 goes to
			// position 0, then pos moves from 1 to 7 and the 2 lands in the last two bytes. A gap
			// at the end needs no jump, as out starts zeroed.
			pos += 8 - count;
		}
		out[pos * 2] = uint8_t(groups[g] >> 8);
		out[pos * 2 + 1] = uint8_t(groups[g] & 0xff);
		pos++;
	}
	if (tail_v4) {
		memcpy(&out[12], v4, 4);
	}
	set_ipv6(out);
}

IP_Address::operator String() const {
	// Tested before valid, because "*" leaves valid false and would print as empty text.
	if (wildcard) {
		return "*";
	}
	if (!valid) {
		return "";
	}
	if (is_ipv4()) {
		return itos(field8[12]) + "." + itos(field8[13]) + "." + itos(field8[14]) + "." + itos(field8[15]);
	}
	String ret;
	for (int i = 0; i < 8; i++) {
		if (i > 0) {
			ret = ret + ":";
		}
		// Zero groups are written out, so "::1" prints as "0:0:0:0:0:0:0:1".
		uint16_t num = uint16_t((field8[i * 2] << 8) + field8[i * 2 + 1]);
		ret = ret + String::num_int64(num, 16);
	}
	return ret;
}

IP_Address::IP_Address(const String &p_string) {
	clear();
	if (p_string == "*") {
		wildcard = true;
	} else if (p_string.find(":") >= 0) {
		_parse_ipv6(p_string);
	} else {
		_parse_ipv4(p_string);
	}
}

IP_Address::IP_Address(uint32_t p_a, uint32_t p_b, uint32_t p_c, uint32_t p_d, bool p_is_v6) {
	clear();
	valid = true;
	if (!p_is_v6) {
		field16[5] = 0xffff;
		// For IPv4 each argument is one byte and only its low eight bits are kept; for IPv6 each
		// is a 32-bit word stored high byte first.
		field8[12] = uint8_t(p_a);
		field8[13] = uint8_t(p_b);
		field8[14] = uint8_t(p_c);
		field8[15] = uint8_t(p_d);
	} else {
		const uint32_t words[4] = { p_a, p_b, p_c, p_d };
		for (int i = 0; i < 4; i++) {
			field8[i * 4 + 0] = uint8_t(words[i] >> 24);
			field8[i * 4 + 1] = uint8_t(words[i] >> 16);
			field8[i * 4 + 2] = uint8_t(words[i] >> 8);
			field8[i * 4 + 3] = uint8_t(words[i]);
		}
	}
}

uint32_t hash_ip_address(const IP_Address &p_ip) {
	uint32_t h = 2166136261u;
	const uint8_t *b = p_ip.get_ipv6();
	// The flags are left out, so the wildcard and an invalid address share a hash and operator==
	// must separate them.
	for (int i = 0; i < 16; i++) {
		h = (h ^ b[i]) * 16777619u;
	}
	return h;
}
