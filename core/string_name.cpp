/*
 * Implements the shared name table and the life of its records. Constructors hash their text and
 * go through intern(), which finds or adds a record, while search() calls find() alone and so adds
 * nothing. Both take their reference while the mutex is held, so the record cannot be deleted
 * before the caller owns a share of it. unref() lowers the count without the mutex and locks only
 * to unlink a record whose count reached zero. The configured flag brackets all this: outside
 * setup() and cleanup() no record is touched.
 */
#include "core/string_name.h"

#include "core/error_macros.h"
#include "core/os/memory.h"
#include "core/os/os.h"
#include "core/print_string.h"

#include <cstring>
#include <mutex>

StringName::_Data *StringName::_table[STRING_TABLE_LEN];
bool StringName::configured = false;

// Created by setup() and deleted by cleanup(); null outside the table's life.
static std::mutex *table_mutex = nullptr;

// Raises a count unless it already reached zero (a record being freed).
static _FORCE_INLINE_ bool conditional_ref(std::atomic<uint32_t> &p_count) {
	uint32_t c = p_count.load(std::memory_order_relaxed);
	// A failed exchange reloads c, so the zero test runs again on the fresh value before each
	// retry.
	while (c != 0) {
		if (p_count.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel, std::memory_order_relaxed)) {
			return true;
		}
	}
	return false;
}

// Text comparisons against a record, without building a String for static text.
static bool same_text(const char *p_cname, const String &p_name, const String &p_text) {
	if (!p_cname) {
		return p_name == p_text;
	}
	return p_text == p_cname;
}

static bool same_text(const char *p_cname, const String &p_name, const char *p_text) {
	if (!p_cname) {
		return p_name == p_text;
	}
	return strcmp(p_cname, p_text) == 0;
}

// Reads the bytes as unsigned, so that values from 0x80 up do not turn negative where char is
// signed. Both texts must end together: "ab" against "abc" stops at the terminator of the first
// with 'c' left over, which gives false.
static bool same_text(const char *p_cname, const String &p_name, const CharType *p_text) {
	if (!p_cname) {
		return p_name == p_text;
	}
	const uint8_t *a = (const uint8_t *)p_cname;
	while (*a && *a == *p_text) {
		a++;
		p_text++;
	}
	return *a == 0 && *p_text == 0;
}

void StringName::setup() {
	ERR_FAIL_COND(configured);
	table_mutex = memnew(std::mutex);
	for (int i = 0; i < STRING_TABLE_LEN; i++) {
		_table[i] = nullptr;
	}
	configured = true;
}

void StringName::cleanup() {
	ERR_FAIL_COND(!configured);
	table_mutex->lock();
	// Orphans are listed only in verbose mode; names still held then are normally
	// static ones, released after this without touching their records.
	const bool verbose = OS::get_singleton() && OS::get_singleton()->is_stdout_verbose();
	int lost_strings = 0;
	for (int i = 0; i < STRING_TABLE_LEN; i++) {
		while (_table[i]) {
			_Data *d = _table[i];
			lost_strings++;
			if (verbose) {
				print_line("Orphan StringName: " + d->get_name());
			}
			// The head moves on before the record is deleted, because next is stored in the record
			// itself.
			_table[i] = _table[i]->next;
			memdelete(d);
		}
	}
	if (lost_strings && verbose) {
		print_line("StringName: " + itos(lost_strings) + " unclaimed string names at exit.");
	}
	// Cleared before the mutex is deleted: names destroyed later see the flag in unref() and
	// return without using the mutex or their record.
	configured = false;
	table_mutex->unlock();
	memdelete(table_mutex);
	table_mutex = nullptr;
}

void StringName::unref() {
	if (!_data) {
		return;
	}
	// After cleanup() the record is gone with the table: only the pointer is dropped.
	if (!configured) {
		_data = nullptr;
		return;
	}
	// Only the thread that takes the count from 1 to 0 goes on to unlink. Until it gets the lock
	// the dead record is still in its chain, where find() may meet it but cannot take a reference.
	if (_data->refcount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
		std::lock_guard<std::mutex> guard(*table_mutex);
		// No prev means the record heads its bucket, so the table slot has to move on to the next
		// record instead.
		if (_data->prev) {
			_data->prev->next = _data->next;
		} else {
			if (_table[_data->idx] != _data) {
				ERR_PRINT("BUG!");
			}
			_table[_data->idx] = _data->next;
		}
		if (_data->next) {
			_data->next->prev = _data->prev;
		}
		memdelete(_data);
	}
	_data = nullptr;
}

// Caller holds the table lock.
template <class T>
StringName::_Data *StringName::find(const T &p_text, uint32_t p_hash) {
	// The low 12 bits pick the bucket: hash 0x12345 goes to bucket 0x345. Records with different
	// hashes share a chain, so the full hash is compared first and the text only when it matches.
	_Data *d = _table[p_hash & STRING_TABLE_MASK];
	while (d) {
		if (d->hash == p_hash && same_text(d->cname, d->name, p_text)) {
			if (conditional_ref(d->refcount)) {
				return d;
			}
			// The count fell to zero: the record is on its way out, look on.
		}
		d = d->next;
	}
	return nullptr;
}

// Lookup and insertion happen under one lock, so two threads interning the same text cannot both
// add a record. When a live record exists it is returned as it is, and p_static has no effect on
// how its text is held.
template <class T>
StringName::_Data *StringName::intern(const T &p_text, uint32_t p_hash, bool p_static) {
	std::lock_guard<std::mutex> guard(*table_mutex);
	_Data *d = find(p_text, p_hash);
	if (d) {
		return d;
	}
	const uint32_t idx = p_hash & STRING_TABLE_MASK;
	d = memnew(_Data);
	// This first count is the reference handed to the caller.
	d->refcount.store(1, std::memory_order_relaxed);
	d->hash = p_hash;
	d->idx = idx;
	if constexpr (std::is_same_v<T, const char *>) {
		if (p_static) {
			// Only the pointer is kept, so the text must stay valid and unchanged as long as the
			// record exists.
			d->cname = p_text;
		} else {
			d->name = p_text;
		}
	} else {
		d->name = p_text;
	}
	// New records go in at the head of the chain, which is why prev is null and the old head must
	// point back to d.
	d->next = _table[idx];
	d->prev = nullptr;
	if (_table[idx]) {
		_table[idx]->prev = d;
	}
	_table[idx] = d;
	return d;
}

// Null or empty text gives the null name. That test comes before the configured check, so empty
// names can be made before setup() without an error.
StringName::StringName(const char *p_name) {
	if (!p_name || p_name[0] == 0) {
		return;
	}
	ERR_FAIL_COND(!configured);
	_data = intern<const char *>(p_name, String::hash(p_name), false);
}

StringName::StringName(const StaticCString &p_static_string) {
	if (!p_static_string.ptr || p_static_string.ptr[0] == 0) {
		return;
	}
	ERR_FAIL_COND(!configured);
	_data = intern<const char *>(p_static_string.ptr, String::hash(p_static_string.ptr), true);
}

StringName::StringName(const String &p_name) {
	if (p_name.empty()) {
		return;
	}
	ERR_FAIL_COND(!configured);
	// Equal text must hash the same whether it comes as a String, a char pointer or a CharType
	// pointer; otherwise the lookups would search different buckets.
	_data = intern<String>(p_name, p_name.hash(), false);
}

void StringName::_take_reference(const StringName &p_name) {
	ERR_FAIL_COND(!configured);
	// On failure _data keeps its initial null, so the copy becomes the null name.
	if (conditional_ref(p_name._data->refcount)) {
		_data = p_name._data;
	}
}

// operator= has already ruled out that both names share a record. configured is tested before the
// count because the record no longer exists after cleanup().
void StringName::_assign(const StringName &p_name) {
	unref();
	if (p_name._data && configured && conditional_ref(p_name._data->refcount)) {
		_data = p_name._data;
	}
}

StringName StringName::search(const char *p_name) {
	ERR_FAIL_COND_V(!configured, StringName());
	ERR_FAIL_NULL_V(p_name, StringName());
	if (!p_name[0]) {
		return StringName();
	}
	// Declared before the guard so that it is destroyed after the mutex is released; unref() may
	// lock that same mutex, which is not recursive.
	StringName sn;
	std::lock_guard<std::mutex> guard(*table_mutex);
	sn._data = find<const char *>(p_name, String::hash(p_name));
	return sn;
}

StringName StringName::search(const CharType *p_name) {
	ERR_FAIL_COND_V(!configured, StringName());
	ERR_FAIL_NULL_V(p_name, StringName());
	if (!p_name[0]) {
		return StringName();
	}
	StringName sn;
	std::lock_guard<std::mutex> guard(*table_mutex);
	sn._data = find<const CharType *>(p_name, String::hash(p_name));
	return sn;
}

StringName StringName::search(const String &p_name) {
	ERR_FAIL_COND_V(!configured, StringName());
	if (p_name.empty()) {
		return StringName();
	}
	StringName sn;
	std::lock_guard<std::mutex> guard(*table_mutex);
	sn._data = find<String>(p_name, p_name.hash());
	return sn;
}

bool StringName::operator==(const String &p_name) const {
	if (!_data) {
		return p_name.empty();
	}
	return same_text(_data->cname, _data->name, p_name);
}

// The null name equals both a null pointer and "", while a non-null name never equals a null
// pointer.
bool StringName::operator==(const char *p_name) const {
	if (!_data) {
		return !p_name || p_name[0] == 0;
	}
	if (!p_name) {
		return false;
	}
	return same_text(_data->cname, _data->name, p_name);
}

bool StringName::AlphCompare::operator()(const StringName &l, const StringName &r) const {
	// The null name sorts as "". A null cname here means the text is held in name, and then both
	// sides are compared as Strings.
	const char *l_cname = l._data ? l._data->cname : "";
	const char *r_cname = r._data ? r._data->cname : "";
	if (l_cname && r_cname) {
		return is_str_less((const uint8_t *)l_cname, (const uint8_t *)r_cname);
	}
	return String(l) < String(r);
}

bool operator==(const String &p_name, const StringName &p_string_name) {
	return p_string_name == p_name;
}

bool operator!=(const String &p_name, const StringName &p_string_name) {
	return !(p_string_name == p_name);
}

bool operator==(const char *p_name, const StringName &p_string_name) {
	return p_string_name == p_name;
}

bool operator!=(const char *p_name, const StringName &p_string_name) {
	return !(p_string_name == p_name);
}

// Empty text gives the null name; p_chr itself must not be null, since its first character is read
// unchecked.
StringName _scs_create(const char *p_chr) {
	return (p_chr[0] ? StringName(StaticCString::create(p_chr)) : StringName());
}
