#pragma once

// HashMap: a chained hash table.
//
// The table has 2^power buckets (power >= MIN_HASH_TABLE_POWER) and is resized so
// that it holds about RELATIONSHIP elements per bucket: it grows when the count
// exceeds 2^power * RELATIONSHIP and shrinks when the count falls below half of
// that. Each element keeps its full 32-bit hash, so chains are compared on hashes
// first and resizing never rehashes keys. New elements go to the head of their
// chain; iteration runs bucket by bucket, each chain from its head, so the order
// depends on the hashes and not on insertion. An empty map holds no table.
//
// Element pointers stay valid until the element is erased (resizing relinks
// elements, it does not move them).

#include "core/error_macros.h"
#include "core/hashfuncs.h"
#include "core/list.h"
#include "core/os/memory.h"

#include <utility>

template <class TKey, class TData, class Hasher = HashMapHasherDefault, class Comparator = HashMapComparatorDefault<TKey>, uint8_t MIN_HASH_TABLE_POWER = 3, uint8_t RELATIONSHIP = 8>
class HashMap {
public:
	struct Pair {
		TKey key;
		TData data;

		Pair(const TKey &p_key) :
			key(p_key), data() {}
		Pair(const TKey &p_key, const TData &p_data) :
			key(p_key), data(p_data) {}
	};

	struct Element {
	private:
		friend class HashMap;

		uint32_t hash;
		Element *next = nullptr;
		Pair pair;

		template <class... Args>
		Element(uint32_t p_hash, Args &&...p_args) :
			hash(p_hash), pair(std::forward<Args>(p_args)...) {}

	public:
		_FORCE_INLINE_ const TKey &key() const { return pair.key; }
		_FORCE_INLINE_ TData &value() { return pair.data; }
		_FORCE_INLINE_ const TData &value() const { return pair.data; }
	};

private:
	Element **hash_table = nullptr;
	uint8_t hash_table_power = 0;
	uint32_t elements = 0;

	_FORCE_INLINE_ uint32_t _mask() const { return (uint32_t(1) << hash_table_power) - 1; }

	static Element **_new_table(uint8_t p_power) {
		uint32_t count = uint32_t(1) << p_power;
		Element **table = memnew_arr(Element *, count);
		if (table) {
			for (uint32_t i = 0; i < count; i++) {
				table[i] = nullptr;
			}
		}
		return table;
	}

	void make_hash_table() {
		ERR_FAIL_COND(hash_table);
		hash_table = _new_table(MIN_HASH_TABLE_POWER);
		ERR_FAIL_COND(!hash_table);
		hash_table_power = MIN_HASH_TABLE_POWER;
		elements = 0;
	}

	void erase_hash_table() {
		ERR_FAIL_COND_MSG(elements, "Cannot erase hash table if there are still elements inside.");
		memdelete_arr(hash_table);
		hash_table = nullptr;
		hash_table_power = 0;
		elements = 0;
	}

	// Resizes the table to the power the element count asks for; called after every
	// insertion and every erase that leaves elements.
	void check_hash_table() {
		int new_hash_table_power = -1;

		if (elements > (uint64_t(1) << hash_table_power) * RELATIONSHIP) {
			new_hash_table_power = hash_table_power + 1;
			while (elements > (uint64_t(1) << new_hash_table_power) * RELATIONSHIP) {
				new_hash_table_power++;
			}
		} else if (hash_table_power > MIN_HASH_TABLE_POWER && elements < (uint64_t(1) << (hash_table_power - 1)) * RELATIONSHIP) {
			new_hash_table_power = hash_table_power - 1;
			while (new_hash_table_power > MIN_HASH_TABLE_POWER && elements < (uint64_t(1) << (new_hash_table_power - 1)) * RELATIONSHIP) {
				new_hash_table_power--;
			}
			if (new_hash_table_power < MIN_HASH_TABLE_POWER) {
				new_hash_table_power = MIN_HASH_TABLE_POWER;
			}
		}

		if (new_hash_table_power == -1) {
			return;
		}

		Element **new_hash_table = _new_table(uint8_t(new_hash_table_power));
		ERR_FAIL_COND(!new_hash_table);

		uint32_t new_mask = (uint32_t(1) << new_hash_table_power) - 1;
		uint32_t old_count = uint32_t(1) << hash_table_power;
		for (uint32_t i = 0; i < old_count; i++) {
			while (hash_table[i]) {
				Element *se = hash_table[i];
				hash_table[i] = se->next;
				uint32_t new_pos = se->hash & new_mask;
				se->next = new_hash_table[new_pos];
				new_hash_table[new_pos] = se;
			}
		}

		memdelete_arr(hash_table);
		hash_table = new_hash_table;
		hash_table_power = uint8_t(new_hash_table_power);
	}

	// The table needs resizing: the element count left the band
	// [2^(p-1) * RELATIONSHIP, 2^p * RELATIONSHIP] (no lower bound at the minimum power).
	_FORCE_INLINE_ bool _needs_resize() const {
		uint64_t buckets = uint64_t(1) << hash_table_power;
		return elements > buckets * RELATIONSHIP || (hash_table_power > MIN_HASH_TABLE_POWER && elements < (buckets / 2) * RELATIONSHIP);
	}

	_FORCE_INLINE_ Element *get_element(const TKey &p_key, uint32_t p_hash) const {
		if (unlikely(!hash_table)) {
			return nullptr;
		}
		Element *e = hash_table[p_hash & _mask()];
		while (e) {
			if (e->hash == p_hash && Comparator::compare(e->pair.key, p_key)) {
				return e;
			}
			e = e->next;
		}
		return nullptr;
	}

	_FORCE_INLINE_ Element *get_element(const TKey &p_key) const {
		return get_element(p_key, Hasher::hash(p_key));
	}

	template <class... Args>
	Element *create_element(uint32_t p_hash, const TKey &p_key, Args &&...p_args) {
		if (unlikely(!hash_table)) {
			make_hash_table();
			if (!hash_table) {
				return nullptr;
			}
		}
		Element *e = memnew(Element(p_hash, p_key, std::forward<Args>(p_args)...));
		ERR_FAIL_COND_V_MSG(!e, nullptr, "Out of memory.");
		uint32_t index = p_hash & _mask();
		e->next = hash_table[index];
		hash_table[index] = e;
		elements++;
		return e;
	}

public:
	// Makes this map a deep copy of p_t.
	void copy_from(const HashMap &p_t) {
		if (&p_t == this) {
			return;
		}
		clear();
		if (!p_t.hash_table || p_t.hash_table_power == 0) {
			return;
		}

		hash_table = _new_table(p_t.hash_table_power);
		ERR_FAIL_COND(!hash_table);
		hash_table_power = p_t.hash_table_power;
		elements = p_t.elements;

		// Chains keep their order, so the copy iterates like the original.
		uint32_t count = uint32_t(1) << hash_table_power;
		for (uint32_t i = 0; i < count; i++) {
			Element **tail = &hash_table[i];
			for (const Element *e = p_t.hash_table[i]; e; e = e->next) {
				Element *le = memnew(Element(e->hash, e->pair.key, e->pair.data));
				*tail = le;
				tail = &le->next;
			}
		}
	}

	// Inserts or replaces; returns the element.
	Element *set(const TKey &p_key, const TData &p_data) {
		uint32_t hash = Hasher::hash(p_key);
		Element *e = get_element(p_key, hash);
		if (e) {
			e->pair.data = p_data;
			return e;
		}
		e = create_element(hash, p_key, p_data);
		ERR_FAIL_COND_V(!e, nullptr);
		if (_needs_resize()) {
			if (_needs_resize()) {
				check_hash_table();
			}
		}
		return e;
	}

	Element *set(const Pair &p_pair) { return set(p_pair.key, p_pair.data); }

	_FORCE_INLINE_ bool has(const TKey &p_key) const { return getptr(p_key) != nullptr; }

	// The value for p_key, which must be present (a missing key is a fatal error;
	// use getptr() to look up).
	const TData &get(const TKey &p_key) const {
		const TData *res = getptr(p_key);
		CRASH_COND_MSG(!res, "Map key not found.");
		return *res;
	}

	TData &get(const TKey &p_key) {
		TData *res = getptr(p_key);
		CRASH_COND_MSG(!res, "Map key not found.");
		return *res;
	}

	// Pointer to the value, or null when the key is missing.
	_FORCE_INLINE_ TData *getptr(const TKey &p_key) {
		Element *e = get_element(p_key);
		return e ? &e->pair.data : nullptr;
	}

	_FORCE_INLINE_ const TData *getptr(const TKey &p_key) const {
		const Element *e = get_element(p_key);
		return e ? &e->pair.data : nullptr;
	}

	// Lookups with a precomputed hash and another key type (compared through C).
	template <class C>
	_FORCE_INLINE_ TData *custom_getptr(C p_custom_key, uint32_t p_custom_hash) {
		if (unlikely(!hash_table)) {
			return nullptr;
		}
		for (Element *e = hash_table[p_custom_hash & _mask()]; e; e = e->next) {
			if (e->hash == p_custom_hash && Comparator::compare(e->pair.key, p_custom_key)) {
				return &e->pair.data;
			}
		}
		return nullptr;
	}

	template <class C>
	_FORCE_INLINE_ const TData *custom_getptr(C p_custom_key, uint32_t p_custom_hash) const {
		return const_cast<HashMap *>(this)->custom_getptr(p_custom_key, p_custom_hash);
	}

	// Removes p_key; false when it was not there.
	bool erase(const TKey &p_key) {
		if (unlikely(!hash_table)) {
			return false;
		}
		uint32_t hash = Hasher::hash(p_key);
		uint32_t index = hash & _mask();

		Element *e = hash_table[index];
		Element *p = nullptr;
		while (e) {
			if (e->hash == hash && Comparator::compare(e->pair.key, p_key)) {
				if (p) {
					p->next = e->next;
				} else {
					hash_table[index] = e->next;
				}
				memdelete(e);
				elements--;

				if (elements == 0) {
					erase_hash_table();
				} else {
					if (_needs_resize()) {
						if (_needs_resize()) {
							check_hash_table();
						}
					}
				}
				return true;
			}
			p = e;
			e = e->next;
		}
		return false;
	}

	// The value for p_key, inserted with a default value when missing.
	TData &operator[](const TKey &p_key) {
		uint32_t hash = Hasher::hash(p_key);
		Element *e = get_element(p_key, hash);
		if (!e) {
			e = create_element(hash, p_key);
			CRASH_COND_MSG(!e, "Out of memory.");
			if (_needs_resize()) {
				if (_needs_resize()) {
					check_hash_table();
				}
			}
		}
		return e->pair.data;
	}

	_FORCE_INLINE_ const TData &operator[](const TKey &p_key) const { return get(p_key); }

	// Iteration: next(nullptr) is the first key, next(key) the one after it; null at
	// the end. The map must not change while iterating.
	const TKey *next(const TKey *p_key) const {
		if (unlikely(!hash_table)) {
			return nullptr;
		}
		uint32_t count = uint32_t(1) << hash_table_power;
		uint32_t start = 0;
		if (p_key) {
			const Element *e = get_element(*p_key);
			ERR_FAIL_COND_V(!e, NULL);
			if (e->next) {
				return &e->next->pair.key;
			}
			start = (e->hash & _mask()) + 1;
		}
		for (uint32_t i = start; i < count; i++) {
			if (hash_table[i]) {
				return &hash_table[i]->pair.key;
			}
		}
		return nullptr;
	}

	// Element-wise iteration in the same order as next(); cheaper, as it needs no
	// lookup per step.
	const Element *first_element() const {
		if (!hash_table) {
			return nullptr;
		}
		uint32_t count = uint32_t(1) << hash_table_power;
		for (uint32_t i = 0; i < count; i++) {
			if (hash_table[i]) {
				return hash_table[i];
			}
		}
		return nullptr;
	}

	const Element *next_element(const Element *p_element) const {
		if (p_element->next) {
			return p_element->next;
		}
		uint32_t count = uint32_t(1) << hash_table_power;
		for (uint32_t i = (p_element->hash & _mask()) + 1; i < count; i++) {
			if (hash_table[i]) {
				return hash_table[i];
			}
		}
		return nullptr;
	}

	_FORCE_INLINE_ unsigned int size() const { return elements; }
	_FORCE_INLINE_ bool empty() const { return elements == 0; }
	// Number of buckets (0 while there is no table).
	_FORCE_INLINE_ uint32_t get_bucket_count() const { return hash_table ? uint32_t(1) << hash_table_power : 0; }

	void clear() {
		if (hash_table) {
			uint32_t count = uint32_t(1) << hash_table_power;
			for (uint32_t i = 0; i < count; i++) {
				while (hash_table[i]) {
					Element *e = hash_table[i];
					hash_table[i] = e->next;
					memdelete(e);
				}
			}
			memdelete_arr(hash_table);
		}
		hash_table = nullptr;
		hash_table_power = 0;
		elements = 0;
	}

	void get_key_list(List<TKey> *p_keys) const {
		for (const Element *e = first_element(); e; e = next_element(e)) {
			p_keys->push_back(e->pair.key);
		}
	}

	// Fills p_pairs (which has room for size() entries) with pointers to the pairs,
	// in iteration order; returns how many were written.
	int get_key_value_ptr_array(const Pair **p_pairs) const {
		int index = 0;
		for (const Element *e = first_element(); e; e = next_element(e)) {
			p_pairs[index++] = &e->pair;
		}
		return index;
	}

	void operator=(const HashMap &p_table) { copy_from(p_table); }
	void operator=(HashMap &&p_table) {
		if (&p_table == this) {
			return;
		}
		clear();
		hash_table = p_table.hash_table;
		hash_table_power = p_table.hash_table_power;
		elements = p_table.elements;
		p_table.hash_table = nullptr;
		p_table.hash_table_power = 0;
		p_table.elements = 0;
	}

	HashMap() {}
	HashMap(const HashMap &p_table) { copy_from(p_table); }
	HashMap(HashMap &&p_table) :
		hash_table(p_table.hash_table), hash_table_power(p_table.hash_table_power), elements(p_table.elements) {
		p_table.hash_table = nullptr;
		p_table.hash_table_power = 0;
		p_table.elements = 0;
	}
	~HashMap() { clear(); }
};
