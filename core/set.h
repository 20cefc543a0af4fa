/*
 * Adds a key-only node type and a typed public interface to the tree code in rb_tree.h. SetElement
 * stores the key beside the links it inherits, and Set passes lookups, insertion, removal and
 * copying on to RBTree. Lookups hand out element pointers, and a walk with next() or prev() then
 * follows the elements' own links without going back to the Set.
 */
#pragma once

// Set: an ordered set, a red-black tree of keys (see rb_tree.h). front() along
// next() visits the keys in ascending order. Copying a Set copies its elements.

#include "core/rb_tree.h"

template <class T, class C, class A>
class Set;

// A node of Set.
template <class T>
class SetElement : public RBTreeLinks {
	template <class, class, class>
	friend class Set;
	template <class, class, class, class>
	friend class RBTree;

	// Readable from outside only through get(), as a const reference: changing a key in place
	// would break the order the tree searches by.
	T _key;

	// Private, so that only Set and RBTree can make elements.
	SetElement(const T &p_key) :
		_key(p_key) {}
	SetElement(const SetElement &) = default;

public:
	// The links are base-class pointers; the downcasts here rely on a node's neighbours being
	// SetElements of the same T.
	_FORCE_INLINE_ const SetElement *next() const { return static_cast<const SetElement *>(next_ptr); }
	_FORCE_INLINE_ SetElement *next() { return static_cast<SetElement *>(next_ptr); }
	_FORCE_INLINE_ const SetElement *prev() const { return static_cast<const SetElement *>(prev_ptr); }
	_FORCE_INLINE_ SetElement *prev() { return static_cast<SetElement *>(prev_ptr); }
	_FORCE_INLINE_ const T &get() const { return _key; }
};

template <class T, class C = Comparator<T>, class A = DefaultAllocator>
class Set : public RBTree<SetElement<T>, T, C, A> {
	typedef RBTree<SetElement<T>, T, C, A> Tree;

public:
	typedef SetElement<T> Element;

	_FORCE_INLINE_ const Element *find(const T &p_value) const { return Tree::_find(p_value); }
	_FORCE_INLINE_ Element *find(const T &p_value) { return Tree::_find(p_value); }
	_FORCE_INLINE_ const Element *find_closest(const T &p_value) const { return Tree::_find_closest(p_value); }
	_FORCE_INLINE_ Element *find_closest(const T &p_value) { return Tree::_find_closest(p_value); }
	_FORCE_INLINE_ const Element *lower_bound(const T &p_value) const { return Tree::_lower_bound(p_value); }
	_FORCE_INLINE_ Element *lower_bound(const T &p_value) { return Tree::_lower_bound(p_value); }
	_FORCE_INLINE_ bool has(const T &p_value) const { return find(p_value) != nullptr; }

	// Inserts p_value (nothing happens when it is already there); its element.
	Element *insert(const T &p_value) {
		// Required by _find_or_insert() but dropped here, so the returned element does not tell
		// the caller whether the key was new.
		bool created;
		return Tree::_find_or_insert(p_value, created);
	}

	// p_element must belong to this set; only null and a missing header are rejected.
	void erase(Element *p_element) {
		ERR_FAIL_COND(!this->_header || !p_element);
		Tree::_erase(p_element);
		if (this->_size == 0) {
			Tree::_clear();
		}
	}

	// Returns false when the key is absent. p_value is not read once the element is erased, so it
	// may refer to that element's own key.
	bool erase(const T &p_value) {
		Element *e = find(p_value);
		if (!e) {
			return false;
		}
		erase(e);
		return true;
	}

	_FORCE_INLINE_ const Element *front() const { return Tree::_front(); }
	_FORCE_INLINE_ Element *front() { return Tree::_front(); }
	_FORCE_INLINE_ const Element *back() const { return Tree::_back(); }
	_FORCE_INLINE_ Element *back() { return Tree::_back(); }

	void clear() { Tree::_clear(); }

	void operator=(const Set &p_set) { Tree::_copy_from(p_set); }
	void operator=(Set &&p_set) { Tree::_move_from(p_set); }

	Set() {}
	Set(const Set &p_set) { Tree::_copy_from(p_set); }
	Set(Set &&p_set) { Tree::_move_from(p_set); }
	~Set() { Tree::_clear(); }
};
