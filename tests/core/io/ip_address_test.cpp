/*
 * Checks how IP_Address turns text into 16 bytes and back. IPv4 and IPv6 share those bytes, with
 * IPv4 kept in the mapped form, so the tests compare raw bytes as well as printed text. Malformed
 * input must give an invalid address and exactly one error, which each round takes before the next
 * begins.
 */
#include "core/io/ip_address.h"

#include "tests/core/captured_errors.h"

#include <cstring>

namespace {

using IpAddressTest = CapturedErrors;

// The mapped form: ten zero bytes, two 0xff bytes, then the four IPv4 parts.
const uint8_t MAPPED_192_168_0_1[16] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 168, 0, 1 };

TEST_F(IpAddressTest, Ipv4TextParsesToTheMappedFormAndPrintsBack) {
	IP_Address ip("192.168.0.1");
	ASSERT_TRUE(ip.is_valid());
	EXPECT_TRUE(ip.is_ipv4());
	EXPECT_FALSE(ip.is_wildcard());
	EXPECT_EQ(0, memcmp(ip.get_ipv6(), MAPPED_192_168_0_1, 16));
	EXPECT_EQ(String("192.168.0.1"), String(ip));
	EXPECT_EQ(ip, IP_Address(192, 168, 0, 1));
	EXPECT_TRUE(take_errors().empty());
}

TEST_F(IpAddressTest, MalformedIpv4TextIsNoAddress) {
	// Out-of-range parts and parts with letters must not wrap or be read up to
	// the first non-digit.
	for (const char *text : { "1.2.3", "1.2.3.4.5", "256.1.1.1", "1a.2.3.4", "1.2.3.-4", "", "1..2.3", "1.2.3.4 ", "0001.2.3.4" }) {
		// Braces are needed: with parentheses this line would declare a function named ip.
		IP_Address ip{ String(text) };
		EXPECT_FALSE(ip.is_valid()) << text;
		EXPECT_EQ(String(), String(ip)) << text;
		std::vector<std::string> errs = take_errors();
		ASSERT_EQ(1u, errs.size()) << text;
		EXPECT_EQ("Invalid IP address.", errs[0]) << text;
	}
	// The ends of the range stay valid; all zeros is an ordinary address, not an unset one.
	EXPECT_TRUE(IP_Address("255.255.255.255").is_valid());
	EXPECT_TRUE(IP_Address("0.0.0.0").is_valid());
}

TEST_F(IpAddressTest, Ipv6TextForms) {
	IP_Address lo("::1");
	ASSERT_TRUE(lo.is_valid());
	EXPECT_FALSE(lo.is_ipv4());
	for (int i = 0; i < 15; i++) {
		EXPECT_EQ(0, lo.get_ipv6()[i]);
	}
	EXPECT_EQ(1, lo.get_ipv6()[15]);
	EXPECT_EQ(String("0:0:0:0:0:0:0:1"), String(lo));

	IP_Address mapped("::ffff:10.0.0.1");
	ASSERT_TRUE(mapped.is_valid());
	EXPECT_TRUE(mapped.is_ipv4());
	EXPECT_EQ(String("10.0.0.1"), String(mapped));

	IP_Address full("2001:DB8:0:0:8:800:200C:417A");
	EXPECT_EQ(String("2001:db8:0:0:8:800:200c:417a"), String(full));
	// "::" stands for the two zero groups left out, and letter case makes no difference.
	EXPECT_EQ(full, IP_Address("2001:db8::8:800:200c:417a"));
	EXPECT_EQ(String("fe80:0:0:0:0:0:0:0"), String(IP_Address("fe80::")));
	EXPECT_TRUE(take_errors().empty());
}

TEST_F(IpAddressTest, MalformedIpv6TextReportsAndIsNoAddress) {
	for (const char *text : { "::g", "1:2:3", "1::2::3", "12345::1", "1:2:3:4:5:6:7:8:9", "::ffff:256.0.0.1" }) {
		IP_Address ip{ String(text) };
		EXPECT_FALSE(ip.is_valid()) << text;
		std::vector<std::string> errs = take_errors();
		ASSERT_EQ(1u, errs.size()) << text;
		EXPECT_EQ("Method/Function Failed.", errs[0]) << text;
	}
}

TEST_F(IpAddressTest, WildcardAndClear) {
	IP_Address any("*");
	EXPECT_TRUE(any.is_wildcard());
	// A wildcard is its own state: it isn't a valid address, yet it prints as "*".
	EXPECT_FALSE(any.is_valid());
	EXPECT_EQ(String("*"), String(any));
	IP_Address ip("1.2.3.4");
	ip.clear();
	EXPECT_FALSE(ip.is_valid());
	EXPECT_FALSE(ip.is_wildcard());

	IP_Address v6("::1");
	const uint8_t *tail = v6.get_ipv4();
	// Even when the error is reported, the pointer still leads to the last four of the object's
	// own bytes.
	EXPECT_EQ(v6.get_ipv6() + 12, tail);
	std::vector<std::string> errs = take_errors();
	ASSERT_EQ(1u, errs.size());
	EXPECT_EQ("Condition ' !is_ipv4() ' is true. returned: &(field8[12])", errs[0]);
}

} // namespace
