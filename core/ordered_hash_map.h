/*
 * Keeps two structures in step: lookups by key go through the hash map to a list element, while
 * iteration, size and both ends are read from the list alone. Insert and erase change both sides,
 * and each list entry points back at a key stored in the hash map, so neither side may be altered
 * without the other. Element and ConstElement are thin handles over a list element; they own
 * nothing and must not be used once their entry is erased.
 */
#pragma once

// OrderedHashMap: a hash map that iterates in insertion order.
//
// A List holds (pointer to key, value) in insertion order; a HashMap maps each key
// to its list element. The key itself lives in the hash map's element (which never
// moves), the list points at it. Assigning to an existing key replaces the value in
// place and keeps its position; erasing removes both entries. Copying copies the
// elements in order.

#include "core/hash_map.h"
#include "core/list.h"
#include "core/pair.h"

template <class K, class V, class Hasher = HashMapHasherDefault, class Comparator = HashMapComparatorDefault<K>, uint8_t MIN_HASH_TABLE_POWER = 3, uint8_t RELATIONSHIP = 8>
class OrderedHashMap {
	typedef List<Pair<const K *, V>> InternalList;
	typedef HashMap<K, typename InternalList::Element *, Hasher, Comparator, MIN_HASH_TABLE_POWER, RELATIONSHIP> InternalMap;

	InternalList list;
	InternalMap map;

public:
	// A position in the map, null at the end.
	class Element {
		friend class OrderedHashMap;

		typename InternalList::Element *list_element = nullptr;

		explicit Element(typename InternalList::Element *p_element) :
			list_element(p_element) {}

	public:
		Element() {}

		// Stepping from a null handle gives another null handle, so walking past either end is
		// harmless and a loop can test the handle itself.
		_FORCE_INLINE_ Element next() const { return Element(list_element ? list_element->next() : nullptr); }
		_FORCE_INLINE_ Element prev() const { return Element(list_element ? list_element->prev() : nullptr); }

		_FORCE_INLINE_ operator bool() const { return list_element != nullptr; }
		_FORCE_INLINE_ bool operator==(const Element &p_other) const { return list_element == p_other.list_element; }
		_FORCE_INLINE_ bool operator!=(const Element &p_other) const { return list_element != p_other.list_element; }

		// The key is const because changing it in place would leave it filed under its old hash. A
		// null handle crashes here, so test it first.
		const K &key() const {
			CRASH_COND(!list_element);
			return *(list_element->get().first);
		}
		V &value() {
			CRASH_COND(!list_element);
			return list_element->get().second;
		}
		const V &value() const {
			CRASH_COND(!list_element);
			return list_element->get().second;
		}
		V &get() { return value(); }
		const V &get() const { return value(); }
	};

	class ConstElement {
		friend class OrderedHashMap;

		const typename InternalList::Element *list_element = nullptr;

		explicit ConstElement(const typename InternalList::Element *p_element) :
			list_element(p_element) {}

	public:
		ConstElement() {}
		// Lets an Element be passed where a ConstElement is expected. There is no conversion back,
		// so a read-only position cannot give write access.
		ConstElement(const Element &p_other) :
			list_element(p_other.list_element) {}

		_FORCE_INLINE_ ConstElement next() const { return ConstElement(list_element ? list_element->next() : nullptr); }
		_FORCE_INLINE_ ConstElement prev() const { return ConstElement(list_element ? list_element->prev() : nullptr); }

		_FORCE_INLINE_ operator bool() const { return list_element != nullptr; }
		_FORCE_INLINE_ bool operator==(const ConstElement &p_other) const { return list_element == p_other.list_element; }
		_FORCE_INLINE_ bool operator!=(const ConstElement &p_other) const { return list_element != p_other.list_element; }

		const K &key() const {
			CRASH_COND(!list_element);
			return *(list_element->get().first);
		}
		const V &value() const {
			CRASH_COND(!list_element);
			return list_element->get().second;
		}
		const V &get() const { return value(); }
	};

	// The map stores list pointers, so getptr gives a pointer to a pointer, or null for a missing
	// key; it is dereferenced once to get the list element.
	ConstElement find(const K &p_key) const {
		typename InternalList::Element *const *list_e = map.getptr(p_key);
		return ConstElement(list_e ? *list_e : nullptr);
	}

	Element find(const K &p_key) {
		typename InternalList::Element **list_e = map.getptr(p_key);
		return Element(list_e ? *list_e : nullptr);
	}

	// Appends p_key, or replaces its value in place when it is already there.
	Element insert(const K &p_key, const V &p_value) {
		typename InternalList::Element **list_e = map.getptr(p_key);
		if (list_e) {
			(*list_e)->get().second = p_value;
			return Element(*list_e);
		}

		// The list entry comes first because the map needs its address as the value. Its key
		// pointer stays null until the map has stored its own copy of the key; p_key itself may be
		// a temporary and must not be pointed at.
		typename InternalList::Element *new_element = list.push_back(Pair<const K *, V>(nullptr, p_value));
		typename InternalMap::Element *e = map.set(p_key, new_element);
		if (!e) {
			// Without this the list would keep an entry with a null key that no lookup can reach.
			list.erase(new_element);
			return Element();
		}
		new_element->get().first = &e->key();
		return Element(new_element);
	}

	// Only the handle passed in is reset; other copies of it are left dangling. To erase while
	// iterating, take next() before the call.
	void erase(Element &p_element) {
		ERR_FAIL_COND(!p_element);
		typename InternalList::Element *list_e = p_element.list_element;
		map.erase(p_element.key());
		list.erase(list_e);
		p_element.list_element = nullptr;
	}

	bool erase(const K &p_key) {
		typename InternalList::Element **list_e = map.getptr(p_key);
		if (!list_e) {
			return false;
		}
		// Copied out before the map entry goes, since list_e points into that entry.
		typename InternalList::Element *element = *list_e;
		map.erase(p_key);
		list.erase(element);
		return true;
	}

	_FORCE_INLINE_ bool has(const K &p_key) const { return map.has(p_key); }

	// The value of p_key, which must be present.
	const V &operator[](const K &p_key) const {
		ConstElement e = find(p_key);
		CRASH_COND(!e);
		return e.value();
	}

	// The value of p_key, appended with a default value when missing.
	V &operator[](const K &p_key) {
		Element e = find(p_key);
		if (!e) {
			// Even a plain read through this operator adds a missing key: on an empty map, m[5]
			// leaves size() at 1. Use find or getptr to look without inserting.
			e = insert(p_key, V());
			CRASH_COND(!e);
		}
		return e.value();
	}

	// Points at the value inside the list entry, so it is valid until that entry is erased or the
	// map is cleared.
	_FORCE_INLINE_ V *getptr(const K &p_key) {
		Element e = find(p_key);
		return e ? &e.value() : nullptr;
	}
	_FORCE_INLINE_ const V *getptr(const K &p_key) const {
		ConstElement e = find(p_key);
		return e ? &e.value() : nullptr;
	}

	_FORCE_INLINE_ Element front() { return Element(list.front()); }
	_FORCE_INLINE_ Element back() { return Element(list.back()); }
	_FORCE_INLINE_ ConstElement front() const { return ConstElement(list.front()); }
	_FORCE_INLINE_ ConstElement back() const { return ConstElement(list.back()); }

	_FORCE_INLINE_ bool empty() const { return list.empty(); }
	_FORCE_INLINE_ int size() const { return list.size(); }

	void clear() {
		// Between these two calls the list's key pointers refer to keys that are gone, so no key
		// may be read there.
		map.clear();
		list.clear();
	}

private:
	// Goes through insert so that the new entries point at this map's own keys; copying the list
	// directly would leave them pointing into p_map. It does not clear first, which is left to the
	// caller.
	void _copy_from(const OrderedHashMap &p_map) {
		for (ConstElement E = p_map.front(); E; E = E.next()) {
			insert(E.key(), E.value());
		}
	}

public:
	void operator=(const OrderedHashMap &p_map) {
		// Clearing first would otherwise empty the source as well.
		if (&p_map == this) {
			return;
		}
		clear();
		_copy_from(p_map);
	}
	void operator=(OrderedHashMap &&p_map) {
		if (&p_map == this) {
			return;
		}
		// Both halves must move together, as the list's key pointers refer to elements of the map
		// that comes with it.
		list = std::move(p_map.list);
		map = std::move(p_map.map);
	}

	OrderedHashMap() {}
	OrderedHashMap(const OrderedHashMap &p_map) { _copy_from(p_map); }
	OrderedHashMap(OrderedHashMap &&p_map) :
		list(std::move(p_map.list)), map(std::move(p_map.map)) {}
};
