/*
 * Host names and local network interfaces are looked up through the C library and converted to the
 * engine's address type. Both lookups pass each socket address through one shared conversion
 * helper and free the list the library allocated. make_default() installs the factory that creates
 * this implementation.
 */
#include "drivers/unix/ip_unix.h"

#include <arpa/inet.h>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

IP_Address address_from_sockaddr(const struct sockaddr *p_addr) {
	IP_Address ip;
	if (p_addr->sa_family == AF_INET) {
		ip.set_ipv4((const uint8_t *)&((const struct sockaddr_in *)p_addr)->sin_addr);
	} else if (p_addr->sa_family == AF_INET6) {
		ip.set_ipv6(((const struct sockaddr_in6 *)p_addr)->sin6_addr.s6_addr);
	}
	// A family other than these two leaves the address as it was default-constructed.
	return ip;
}

} // namespace

IP_Address IP_Unix::_resolve_hostname(const String &p_hostname, Type p_type) {
	struct addrinfo hints;
	struct addrinfo *result = nullptr;

	memset(&hints, 0, sizeof(struct addrinfo));
	if (p_type == TYPE_IPV4) {
		hints.ai_family = AF_INET;
	} else if (p_type == TYPE_IPV6) {
		hints.ai_family = AF_INET6;
		hints.ai_flags = 0;
	} else {
		hints.ai_family = AF_UNSPEC;
		// Without a requested family, the resolver should return just the kinds of address this
		// host has configured itself.
		hints.ai_flags = AI_ADDRCONFIG;
	}
	hints.ai_flags &= ~AI_NUMERICHOST;

	int s = getaddrinfo(p_hostname.utf8().get_data(), nullptr, &hints, &result);
	if (s != 0) {
		ERR_PRINT("getaddrinfo failed! Cannot resolve hostname.");
		return IP_Address();
	}
	if (result == nullptr || result->ai_addr == nullptr) {
		ERR_PRINT("Invalid response from getaddrinfo");
		if (result) {
			freeaddrinfo(result);
		}
		return IP_Address();
	}
	// One answer is used, the first in the resolver's order. It is copied out before the list is
	// freed.
	IP_Address ip = address_from_sockaddr(result->ai_addr);
	freeaddrinfo(result);
	return ip;
}

void IP_Unix::get_local_interfaces(Map<String, Interface_Info> *r_interfaces) const {
	struct ifaddrs *ifAddrStruct = nullptr;
	int ret = getifaddrs(&ifAddrStruct);
	if (ret != 0) {
		ERR_PRINT("getifaddrs failed");
		return;
	}
	for (struct ifaddrs *ifa = ifAddrStruct; ifa != nullptr; ifa = ifa->ifa_next) {
		// An interface without an assigned address may be listed with a null pointer here.
		if (!ifa->ifa_addr) {
			continue;
		}
		const int family = ifa->ifa_addr->sa_family;
		if (family != AF_INET && family != AF_INET6) {
			continue;
		}
		const String name = String::utf8(ifa->ifa_name);
		// getifaddrs() gives one node per address, so an interface with an IPv4 and an IPv6
		// address appears twice. The first node creates the entry and later ones add to it.
		Map<String, Interface_Info>::Element *E = r_interfaces->find(name);
		if (!E) {
			Interface_Info info;
			info.name = name;
			info.name_friendly = name;
			info.index = String::num_int64(if_nametoindex(ifa->ifa_name));
			E = r_interfaces->insert(name, info);
		}
		E->get().ip_addresses.push_front(address_from_sockaddr(ifa->ifa_addr));
	}
	freeifaddrs(ifAddrStruct);
}

IP *IP_Unix::_create_unix() {
	return memnew(IP_Unix);
}

void IP_Unix::make_default() {
	_create = _create_unix;
}

IP_Unix::IP_Unix() {
}
