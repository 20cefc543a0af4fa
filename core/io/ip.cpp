/*
 * Resolves host names through a cache, either while the caller waits or as numbered requests that
 * are polled later, and lists local interfaces for scripts. A queued request takes a free slot and
 * is answered from the cache or marked waiting; a wake-up then makes the thread resolve the
 * waiting slots in index order. The caller polls the status, reads the address and erases the item
 * to free its slot. Both paths reach the platform through the virtual _resolve_hostname, with the
 * mutex held.
 */
#include "core/io/ip.h"

#include "core/array.h"
#include "core/class_db.h"
#include "core/dictionary.h"
#include "core/hash_map.h"

#include <condition_variable>
#include <mutex>
#include <thread>

struct _IP_ResolverPrivate {
	// A slot goes from NONE to WAITING and then to DONE or ERROR, or straight to DONE on a cache
	// hit; erase_resolve_item makes it free again.
	struct QueueItem {
		IP::ResolverStatus status = IP::RESOLVER_STATUS_NONE;
		IP_Address response;
		String hostname;
		IP::Type type = IP::TYPE_NONE;

		void clear() {
			status = IP::RESOLVER_STATUS_NONE;
			response = IP_Address();
			type = IP::TYPE_NONE;
			hostname = "";
		}
	};

	// The array index is the ResolverID handed to callers, so an entry must keep its place while
	// in use.
	QueueItem queue[IP::RESOLVER_MAX_QUERIES];
	// Failed lookups are stored too, but readers accept only valid entries, so a failed name is
	// looked up again.
	HashMap<String, IP_Address> cache;

	// Guards the cache and the slots; the thread holds it while it resolves, so a
	// blocking lookup from another thread waits for the queued ones.
	mutable std::mutex mutex;

	// The wake-up count of the resolver thread (a counting semaphore).
	std::mutex sem_mutex;
	std::condition_variable sem_cond;
	int sem_count = 0;

	std::thread thread;
	bool has_thread = false;
	bool thread_abort = false;

	IP::ResolverID find_empty_id() const {
		for (int i = 0; i < IP::RESOLVER_MAX_QUERIES; i++) {
			if (queue[i].status == IP::RESOLVER_STATUS_NONE) {
				return i;
			}
		}
		return IP::RESOLVER_INVALID_ID;
	}

	// The type is part of the key because one name can have a different answer per family:
	// "localhost" with TYPE_ANY (3) is stored as "3localhost", with TYPE_IPV4 as "1localhost".
	static String get_cache_key(const String &p_hostname, IP::Type p_type) {
		return itos(int(p_type)) + p_hostname;
	}

	void post() {
		std::lock_guard<std::mutex> lock(sem_mutex);
		sem_count++;
		sem_cond.notify_one();
	}

	void wait() {
		std::unique_lock<std::mutex> lock(sem_mutex);
		// The count keeps a post made while the thread is busy, and the predicate ignores spurious
		// wake-ups. One pass may serve several posts; the leftover counts then cause passes that
		// find nothing waiting.
		sem_cond.wait(lock, [this] { return sem_count > 0; });
		sem_count--;
	}
};

IP *IP::singleton = nullptr;
IP *(*IP::_create)() = nullptr;

namespace {

// Both callers hold the mutex.
IP_Address resolve_locked(_IP_ResolverPrivate *p_res, IP *p_ip, const String &p_hostname, IP::Type p_type, IP_Address (*p_resolve)(IP *, const String &, IP::Type)) {
	const String key = _IP_ResolverPrivate::get_cache_key(p_hostname, p_type);
	if (p_res->cache.has(key) && p_res->cache[key].is_valid()) {
		return p_res->cache[key];
	}
	IP_Address res = p_resolve(p_ip, p_hostname, p_type);
	p_res->cache[key] = res;
	return res;
}

void resolve_queues(_IP_ResolverPrivate *p_res, IP *p_ip, IP_Address (*p_resolve)(IP *, const String &, IP::Type)) {
	for (int i = 0; i < IP::RESOLVER_MAX_QUERIES; i++) {
		_IP_ResolverPrivate::QueueItem &item = p_res->queue[i];
		if (item.status != IP::RESOLVER_STATUS_WAITING) {
			continue;
		}
		// If two slots wait for the same name and type, a valid answer for the first is in the
		// cache when the second is reached.
		item.response = resolve_locked(p_res, p_ip, item.hostname, item.type, p_resolve);
		item.status = item.response.is_valid() ? IP::RESOLVER_STATUS_DONE : IP::RESOLVER_STATUS_ERROR;
	}
}

} // namespace

IP_Address IP::_call_resolver(IP *p_ip, const String &p_hostname, Type p_type) {
	return p_ip->_resolve_hostname(p_hostname, p_type);
}

IP_Address IP::resolve_hostname(const String &p_hostname, Type p_type) {
	// The lock lasts for the whole lookup and is not recursive, so an implementation of
	// _resolve_hostname must not call back into methods that take it.
	std::lock_guard<std::mutex> lock(resolver->mutex);
	return resolve_locked(resolver, this, p_hostname, p_type, &IP::_call_resolver);
}

IP::ResolverID IP::resolve_hostname_queue_item(const String &p_hostname, Type p_type) {
	std::unique_lock<std::mutex> lock(resolver->mutex);

	ResolverID id = resolver->find_empty_id();
	if (id == RESOLVER_INVALID_ID) {
		WARN_PRINT("Out of resolver queries");
		return id;
	}

	const String key = _IP_ResolverPrivate::get_cache_key(p_hostname, p_type);
	_IP_ResolverPrivate::QueueItem &item = resolver->queue[id];
	// Erasing resets only the status, so the slot still holds its previous request until these
	// fields are overwritten.
	item.hostname = p_hostname;
	item.type = p_type;
	if (resolver->cache.has(key) && resolver->cache[key].is_valid()) {
		item.response = resolver->cache[key];
		item.status = RESOLVER_STATUS_DONE;
	} else {
		item.response = IP_Address();
		item.status = RESOLVER_STATUS_WAITING;
		if (resolver->has_thread) {
			// Unlocking first lets the woken thread take the mutex at once. From here on the slot
			// belongs to that thread, so item must not be touched again.
			lock.unlock();
			resolver->post();
		} else {
			resolve_queues(resolver, this, &IP::_call_resolver);
		}
	}
	return id;
}

IP::ResolverStatus IP::get_resolve_item_status(ResolverID p_id) const {
	ERR_FAIL_INDEX_V(p_id, IP::RESOLVER_MAX_QUERIES, IP::RESOLVER_STATUS_NONE);
	std::lock_guard<std::mutex> lock(resolver->mutex);
	if (resolver->queue[p_id].status == IP::RESOLVER_STATUS_NONE) {
		ERR_PRINT("Condition status == IP::RESOLVER_STATUS_NONE");
		return IP::RESOLVER_STATUS_NONE;
	}
	return resolver->queue[p_id].status;
}

IP_Address IP::get_resolve_item_address(ResolverID p_id) const {
	ERR_FAIL_INDEX_V(p_id, IP::RESOLVER_MAX_QUERIES, IP_Address());
	std::lock_guard<std::mutex> lock(resolver->mutex);
	// A failed lookup (ERROR) ends here as well as a waiting one; the status tells them apart.
	if (resolver->queue[p_id].status != IP::RESOLVER_STATUS_DONE) {
		ERR_PRINT("Resolve of '" + resolver->queue[p_id].hostname + "'' didn't complete yet.");
		return IP_Address();
	}
	return resolver->queue[p_id].response;
}

void IP::erase_resolve_item(ResolverID p_id) {
	ERR_FAIL_INDEX(p_id, IP::RESOLVER_MAX_QUERIES);
	std::lock_guard<std::mutex> lock(resolver->mutex);
	// Erasing a waiting item cancels it, since the resolver skips slots that are not WAITING. The
	// next request may get the same id, so the caller must stop using it.
	resolver->queue[p_id].status = IP::RESOLVER_STATUS_NONE;
}

void IP::clear_cache(const String &p_hostname) {
	std::lock_guard<std::mutex> lock(resolver->mutex);
	if (p_hostname.empty()) {
		resolver->cache.clear();
	} else {
		// The name may be cached once per type, so the keys for 0 to 3 are all erased. Finished
		// slots keep their responses.
		for (int t = TYPE_NONE; t <= TYPE_ANY; t++) {
			resolver->cache.erase(_IP_ResolverPrivate::get_cache_key(p_hostname, Type(t)));
		}
	}
}

Array IP::_get_local_addresses() const {
	Array addresses;
	List<IP_Address> ip_addresses;
	get_local_addresses(&ip_addresses);
	for (List<IP_Address>::Element *E = ip_addresses.front(); E; E = E->next()) {
		addresses.push_back(String(E->get()));
	}
	return addresses;
}

Array IP::_get_local_interfaces() const {
	Array results;
	Map<String, Interface_Info> interfaces;
	get_local_interfaces(&interfaces);
	for (Map<String, Interface_Info>::Element *E = interfaces.front(); E; E = E->next()) {
		Interface_Info &c = E->get();
		Dictionary rc;
		rc["name"] = c.name;
		rc["friendly"] = c.name_friendly;
		rc["index"] = c.index;

		Array ips;
		for (const List<IP_Address>::Element *F = c.ip_addresses.front(); F; F = F->next()) {
			// Pushing to the front reverses the order: addresses A, B come out as B, A, and the
			// interfaces below likewise.
			ips.push_front(String(F->get()));
		}
		rc["addresses"] = ips;
		results.push_front(rc);
	}
	return results;
}

void IP::get_local_addresses(List<IP_Address> *r_addresses) const {
	Map<String, Interface_Info> interfaces;
	get_local_interfaces(&interfaces);
	for (Map<String, Interface_Info>::Element *E = interfaces.front(); E; E = E->next()) {
		for (const List<IP_Address>::Element *F = E->get().ip_addresses.front(); F; F = F->next()) {
			// Entries already in the caller's list are kept and end up behind the new ones.
			r_addresses->push_front(F->get());
		}
	}
}

void IP::_bind_methods() {
	ClassDB::bind_method(D_METHOD("resolve_hostname", "host", "ip_type"), &IP::resolve_hostname_str, DEFVAL(IP::TYPE_ANY));
	ClassDB::bind_method(D_METHOD("resolve_hostname_queue_item", "host", "ip_type"), &IP::resolve_hostname_queue_item, DEFVAL(IP::TYPE_ANY));
	ClassDB::bind_method(D_METHOD("get_resolve_item_status", "id"), &IP::get_resolve_item_status);
	ClassDB::bind_method(D_METHOD("get_resolve_item_address", "id"), &IP::get_resolve_item_address_str);
	ClassDB::bind_method(D_METHOD("erase_resolve_item", "id"), &IP::erase_resolve_item);
	ClassDB::bind_method(D_METHOD("get_local_addresses"), &IP::_get_local_addresses);
	ClassDB::bind_method(D_METHOD("get_local_interfaces"), &IP::_get_local_interfaces);
	ClassDB::bind_method(D_METHOD("clear_cache", "hostname"), &IP::clear_cache, DEFVAL(""));

	BIND_ENUM_CONSTANT(RESOLVER_STATUS_NONE);
	BIND_ENUM_CONSTANT(RESOLVER_STATUS_WAITING);
	BIND_ENUM_CONSTANT(RESOLVER_STATUS_DONE);
	BIND_ENUM_CONSTANT(RESOLVER_STATUS_ERROR);

	BIND_CONSTANT(RESOLVER_MAX_QUERIES);
	BIND_CONSTANT(RESOLVER_INVALID_ID);

	BIND_ENUM_CONSTANT(TYPE_NONE);
	BIND_ENUM_CONSTANT(TYPE_IPV4);
	BIND_ENUM_CONSTANT(TYPE_IPV6);
	BIND_ENUM_CONSTANT(TYPE_ANY);
}

String IP::resolve_hostname_str(const String &p_hostname, Type p_type) {
	return String(resolve_hostname(p_hostname, p_type));
}

String IP::get_resolve_item_address_str(ResolverID p_id) const {
	return String(get_resolve_item_address(p_id));
}

IP_Address IP::address_from_host_text(const String &p_host) {
	if (p_host.is_valid_ip_address()) {
		return IP_Address(p_host);
	}
	if (!singleton) {
		return IP_Address();
	}
	return singleton->resolve_hostname(p_host);
}

IP *IP::create() {
	// A second instance is refused; the constructor, not this method, sets the singleton.
	ERR_FAIL_COND_V(singleton, NULL);
	ERR_FAIL_COND_V(!_create, NULL);
	return _create();
}

IP::IP() {
	singleton = this;
	resolver = memnew(_IP_ResolverPrivate);
	_IP_ResolverPrivate *res = resolver;
	IP *self = this;
	// Set before any request can arrive, as a false value would make requests resolve on the
	// caller's thread.
	res->has_thread = true;
	res->thread = std::thread([res, self] {
		while (true) {
			res->wait();
			std::lock_guard<std::mutex> lock(res->mutex);
			// Tested before resolving, so requests still waiting at shutdown are dropped instead
			// of delaying the join by their lookups.
			if (res->thread_abort) {
				break;
			}
			resolve_queues(res, self, &IP::_call_resolver);
		}
	});
}

IP::~IP() {
	if (resolver->has_thread) {
		{
			std::lock_guard<std::mutex> lock(resolver->mutex);
			// The order matters: the flag is set first, then the post wakes a thread that may be
			// asleep in wait(), without which join would never return. The private state is freed
			// only after the join because the thread uses it.
			resolver->thread_abort = true;
		}
		resolver->post();
		resolver->thread.join();
	}
	memdelete(resolver);
	singleton = nullptr;
}
