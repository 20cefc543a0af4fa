#pragma once

// Map: an ordered map, a red-black tree keyed by K's less-than (see rb_tree.h).
// front() along next() visits the keys in ascending order; element pointers stay
// valid until their element is erased. Copying a Map copies its elements.

#include "core/rb_tree.h"

template <class K, class V, class C, class A>
class Map;

// A key-value node of Map.
template <class K, class V>
class MapElement : public RBTreeLinks {
	template <class, class, class, class>
	friend class Map;
	template <class, class, class, class>
	friend class RBTree;

	K _key;
	V _value;

	MapElement(const K &p_key) :
		_key(p_key), _value() {}
	MapElement(const K &p_key, const V &p_value) :
		_key(p_key), _value(p_value) {}
	MapElement(const MapElement &) = default;

public:
	_FORCE_INLINE_ const MapElement *next() const { return static_cast<const MapElement *>(next_ptr); }
	_FORCE_INLINE_ MapElement *next() { return static_cast<MapElement *>(next_ptr); }
	_FORCE_INLINE_ const MapElement *prev() const { return static_cast<const MapElement *>(prev_ptr); }
	_FORCE_INLINE_ MapElement *prev() { return static_cast<MapElement *>(prev_ptr); }
	_FORCE_INLINE_ const K &key() const { return _key; }
	_FORCE_INLINE_ V &value() { return _value; }
	_FORCE_INLINE_ const V &value() const { return _value; }
	_FORCE_INLINE_ V &get() { return _value; }
	_FORCE_INLINE_ const V &get() const { return _value; }
};

template <class K, class V, class C = Comparator<K>, class A = DefaultAllocator>
class Map : public RBTree<MapElement<K, V>, K, C, A> {
	typedef RBTree<MapElement<K, V>, K, C, A> Tree;

public:
	typedef MapElement<K, V> Element;

	_FORCE_INLINE_ const Element *find(const K &p_key) const { return Tree::_find(p_key); }
	_FORCE_INLINE_ Element *find(const K &p_key) { return Tree::_find(p_key); }

	// Element with the largest key <= p_key, or null.
	_FORCE_INLINE_ const Element *find_closest(const K &p_key) const { return Tree::_find_closest(p_key); }
	_FORCE_INLINE_ Element *find_closest(const K &p_key) { return Tree::_find_closest(p_key); }

	// Element with the smallest key >= p_key, or null.
	_FORCE_INLINE_ const Element *lower_bound(const K &p_key) const { return Tree::_lower_bound(p_key); }
	_FORCE_INLINE_ Element *lower_bound(const K &p_key) { return Tree::_lower_bound(p_key); }

	_FORCE_INLINE_ bool has(const K &p_key) const { return find(p_key) != nullptr; }

	// Inserts, or replaces the value of an existing key.
	Element *insert(const K &p_key, const V &p_value) {
		bool created;
		Element *e = Tree::_find_or_insert(p_key, created, p_value);
		if (e && !created) {
			e->_value = p_value;
		}
		return e;
	}

	void erase(Element *p_element) {
		ERR_FAIL_COND(!this->_header || !p_element);
		Tree::_erase(p_element);
		if (this->_size == 0) {
			Tree::_clear();
		}
	}

	bool erase(const K &p_key) {
		Element *e = find(p_key);
		if (!e) {
			return false;
		}
		erase(e);
		return true;
	}

	_FORCE_INLINE_ const V *getptr(const K &p_key) const {
		const Element *e = find(p_key);
		return e ? &e->_value : nullptr;
	}
	_FORCE_INLINE_ V *getptr(const K &p_key) {
		Element *e = find(p_key);
		return e ? &e->_value : nullptr;
	}

	// The value of p_key, which must be present.
	const V &operator[](const K &p_key) const {
		const Element *e = find(p_key);
		CRASH_COND(!e);
		return e->_value;
	}

	// The value of p_key, inserted with a default value when missing.
	V &operator[](const K &p_key) {
		bool created;
		Element *e = Tree::_find_or_insert(p_key, created);
		CRASH_COND(!e);
		return e->_value;
	}

	_FORCE_INLINE_ const Element *front() const { return Tree::_front(); }
	_FORCE_INLINE_ Element *front() { return Tree::_front(); }
	_FORCE_INLINE_ const Element *back() const { return Tree::_back(); }
	_FORCE_INLINE_ Element *back() { return Tree::_back(); }

	void clear() { Tree::_clear(); }

	void operator=(const Map &p_map) { Tree::_copy_from(p_map); }
	void operator=(Map &&p_map) { Tree::_move_from(p_map); }

	Map() {}
	Map(const Map &p_map) { Tree::_copy_from(p_map); }
	Map(Map &&p_map) { Tree::_move_from(p_map); }
	~Map() { Tree::_clear(); }
};
