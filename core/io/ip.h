#pragma once

// Host-name resolution with a cache, a fixed set of query slots served by a
// background thread, and the list of local network interfaces. Scripts reach it as
// the "IP" singleton. The cache and the slots are only touched under the mutex.

#include "core/io/ip_address.h"
#include "core/list.h"
#include "core/map.h"
#include "core/method_bind.h"
#include "core/object.h"

struct _IP_ResolverPrivate;

class IP : public Object {
	OVCLASS(IP, Object);

public:
	enum ResolverStatus : int {
		RESOLVER_STATUS_NONE,
		RESOLVER_STATUS_WAITING,
		RESOLVER_STATUS_DONE,
		RESOLVER_STATUS_ERROR,
	};

	// A fixed underlying type: an out-of-range number from a caller is refused by
	// value, not undefined.
	enum Type : int {
		TYPE_NONE = 0,
		TYPE_IPV4 = 1,
		TYPE_IPV6 = 2,
		TYPE_ANY = 3,
	};

	enum {
		RESOLVER_MAX_QUERIES = 32,
		RESOLVER_INVALID_ID = -1
	};

	typedef int ResolverID;

private:
	_IP_ResolverPrivate *resolver = nullptr;

	// The platform resolver, for the query thread.
	static IP_Address _call_resolver(IP *p_ip, const String &p_hostname, Type p_type);

protected:
	static IP *singleton;
	static void _bind_methods();

	virtual IP_Address _resolve_hostname(const String &p_hostname, Type p_type = TYPE_ANY) = 0;
	Array _get_local_addresses() const;
	Array _get_local_interfaces() const;

	static IP *(*_create)();

	// Script forms: addresses travel as their text.
	String resolve_hostname_str(const String &p_hostname, Type p_type = TYPE_ANY);
	String get_resolve_item_address_str(ResolverID p_id) const;

public:
	struct Interface_Info {
		String name;
		String name_friendly;
		String index;
		List<IP_Address> ip_addresses;
	};

	IP_Address resolve_hostname(const String &p_hostname, Type p_type = TYPE_ANY);
	ResolverID resolve_hostname_queue_item(const String &p_hostname, Type p_type = TYPE_ANY);
	ResolverStatus get_resolve_item_status(ResolverID p_id) const;
	IP_Address get_resolve_item_address(ResolverID p_id) const;
	virtual void get_local_addresses(List<IP_Address> *r_addresses) const;
	virtual void get_local_interfaces(Map<String, Interface_Info> *r_interfaces) const = 0;
	void erase_resolve_item(ResolverID p_id);

	void clear_cache(const String &p_hostname = "");

	static IP *get_singleton() { return singleton; }
	static IP *create();
	// An IP text as it stands, a host name resolved for any family; invalid when
	// neither works (or no resolver exists).
	static IP_Address address_from_host_text(const String &p_host);
	// Whether the platform installed a resolver (tools and tests may run without).
	static bool has_factory() { return _create != nullptr; }

	IP();
	~IP();
};

VARIANT_ENUM_CAST(IP::Type);
VARIANT_ENUM_CAST(IP::ResolverStatus);
