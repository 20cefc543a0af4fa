#pragma once

// The red-black tree under Map and Set.
//
// Every node carries, beside the tree links, the links to its in-order neighbours
// (next, prev), kept up to date on every insertion and removal, so stepping
// through a map and reaching its ends are constant time.
//
// The tree hangs from a header node (the pseudo-root): its left child is the real
// root, its next/prev links point at the first and last nodes. The header is
// allocated with the first insertion, so an empty tree owns nothing and moving a
// tree is a pointer swap. Leaves point at one process-wide black sentinel that is
// never written (it lives in read-only memory; an accidental write faults at once).

#include "core/error_macros.h"
#include "core/os/memory.h"

#include <new>
#include <utility>

// Strict less-than used to order keys.
template <class T>
struct Comparator {
	_FORCE_INLINE_ bool operator()(const T &p_a, const T &p_b) const { return (p_a < p_b); }
};

struct RBTreeLinks {
	enum Color {
		RED = 0,
		BLACK = 1,
	};

	int color = BLACK;
	RBTreeLinks *right = nullptr;
	RBTreeLinks *left = nullptr;
	RBTreeLinks *parent = nullptr;
	RBTreeLinks *next_ptr = nullptr;
	RBTreeLinks *prev_ptr = nullptr;
};

inline constexpr RBTreeLinks rb_tree_nil{};

// Node must derive from RBTreeLinks and hold its key in a member named `_key`.
template <class Node, class K, class C, class A>
class RBTree {
protected:
	RBTreeLinks *_header = nullptr;
	int _size = 0;

	static _FORCE_INLINE_ RBTreeLinks *_nil() { return const_cast<RBTreeLinks *>(&rb_tree_nil); }
	static _FORCE_INLINE_ const K &_key_of(const RBTreeLinks *p_node) { return static_cast<const Node *>(p_node)->_key; }
	static _FORCE_INLINE_ bool _less(const K &p_a, const K &p_b) { return C()(p_a, p_b); }

	_FORCE_INLINE_ RBTreeLinks *_root() const { return _header ? _header->left : _nil(); }

	typedef RBTreeLinks *RBTreeLinks::*Side;
	static constexpr Side LEFT = &RBTreeLinks::left;
	static constexpr Side RIGHT = &RBTreeLinks::right;

	// Rotates p_node down to its Near side: its Far child takes its place.
	// _rotate<LEFT, RIGHT> is a left rotation, _rotate<RIGHT, LEFT> a right one.
	template <Side Near, Side Far>
	void _rotate(RBTreeLinks *p_node) {
		RBTreeLinks *up = p_node->*Far;
		p_node->*Far = up->*Near;
		if (up->*Near != _nil()) {
			(up->*Near)->parent = p_node;
		}
		up->parent = p_node->parent;
		if (p_node == p_node->parent->left) {
			p_node->parent->left = up;
		} else {
			p_node->parent->right = up;
		}
		up->*Near = p_node;
		p_node->parent = up;
	}

	// Walks down towards p_key: the node holding it, or null with r_last the last
	// node visited (null for an empty tree).
	Node *_descend(const K &p_key, RBTreeLinks *&r_last) const {
		RBTreeLinks *node = _root();
		r_last = nullptr;
		while (node != _nil()) {
			r_last = node;
			if (_less(p_key, _key_of(node))) {
				node = node->left;
			} else if (_less(_key_of(node), p_key)) {
				node = node->right;
			} else {
				return static_cast<Node *>(node);
			}
		}
		return nullptr;
	}

	Node *_find(const K &p_key) const {
		RBTreeLinks *last;
		return _descend(p_key, last);
	}

	// Largest key <= p_key, or null.
	Node *_find_closest(const K &p_key) const {
		RBTreeLinks *last;
		Node *exact = _descend(p_key, last);
		if (exact || !last) {
			return exact;
		}
		// The walk ended beside p_key: at its successor or its predecessor.
		if (_less(p_key, _key_of(last))) {
			last = last->prev_ptr;
		}
		return static_cast<Node *>(last);
	}

	// Smallest key >= p_key, or null.
	Node *_lower_bound(const K &p_key) const {
		RBTreeLinks *last;
		Node *exact = _descend(p_key, last);
		if (exact || !last) {
			return exact;
		}
		if (_less(_key_of(last), p_key)) {
			last = last->next_ptr;
		}
		return static_cast<Node *>(last);
	}

	bool _ensure_header() {
		if (_header) {
			return true;
		}
		void *mem = A::alloc(sizeof(RBTreeLinks));
		ERR_FAIL_COND_V(!mem, false);
		_header = new (mem) RBTreeLinks;
		_header->left = _nil();
		_header->right = _nil();
		_header->parent = _nil();
		return true;
	}

	// One step of the insertion repair for a red z whose red parent is the Near
	// child of its grandparent; the node to continue from.
	template <Side Near, Side Far>
	RBTreeLinks *_insert_fixup_step(RBTreeLinks *z) {
		RBTreeLinks *gp = z->parent->parent;
		RBTreeLinks *uncle = gp->*Far;
		if (uncle->color == RBTreeLinks::RED) {
			z->parent->color = RBTreeLinks::BLACK;
			uncle->color = RBTreeLinks::BLACK;
			gp->color = RBTreeLinks::RED;
			return gp;
		}
		if (z == z->parent->*Far) {
			z = z->parent;
			_rotate<Near, Far>(z);
		}
		z->parent->color = RBTreeLinks::BLACK;
		z->parent->parent->color = RBTreeLinks::RED;
		_rotate<Far, Near>(z->parent->parent);
		return z;
	}

	void _insert_fixup(RBTreeLinks *p_node) {
		RBTreeLinks *z = p_node;
		// The header is black, so the loop stops below it.
		while (z->parent->color == RBTreeLinks::RED) {
			if (z->parent == z->parent->parent->left) {
				z = _insert_fixup_step<LEFT, RIGHT>(z);
			} else {
				z = _insert_fixup_step<RIGHT, LEFT>(z);
			}
		}
		_header->left->color = RBTreeLinks::BLACK;
	}

	// The node for p_key, created from (p_key, p_args...) when missing. r_created
	// tells which happened. Null only when memory ran out.
	template <class... Args>
	Node *_find_or_insert(const K &p_key, bool &r_created, Args &&...p_args) {
		r_created = false;
		if (!_ensure_header()) {
			return nullptr;
		}
		RBTreeLinks *parent = _header;
		RBTreeLinks *node = _header->left;
		bool as_left = true;
		while (node != _nil()) {
			parent = node;
			if (_less(p_key, _key_of(node))) {
				node = node->left;
				as_left = true;
			} else if (_less(_key_of(node), p_key)) {
				node = node->right;
				as_left = false;
			} else {
				return static_cast<Node *>(node);
			}
		}

		void *mem = A::alloc(sizeof(Node));
		ERR_FAIL_COND_V(!mem, nullptr);
		Node *new_node = new (mem) Node(p_key, std::forward<Args>(p_args)...);
		new_node->parent = parent;
		new_node->left = _nil();
		new_node->right = _nil();
		new_node->color = RBTreeLinks::RED;

		// In-order neighbours: a left child comes just before its parent, a right
		// child just after.
		RBTreeLinks *prev;
		RBTreeLinks *next;
		if (parent == _header) {
			prev = nullptr;
			next = nullptr;
		} else if (as_left) {
			next = parent;
			prev = parent->prev_ptr;
		} else {
			prev = parent;
			next = parent->next_ptr;
		}
		if (as_left) {
			parent->left = new_node;
		} else {
			parent->right = new_node;
		}
		new_node->prev_ptr = prev;
		new_node->next_ptr = next;
		if (prev) {
			prev->next_ptr = new_node;
		} else {
			_header->next_ptr = new_node;
		}
		if (next) {
			next->prev_ptr = new_node;
		} else {
			_header->prev_ptr = new_node;
		}

		_insert_fixup(new_node);
		_size++;
		r_created = true;
		return new_node;
	}

	// One step of the removal repair: x (possibly the sentinel) is the Near child of
	// x_parent and one black short. True when the tree is balanced again.
	template <Side Near, Side Far>
	bool _erase_fixup_step(RBTreeLinks *&x, RBTreeLinks *&x_parent) {
		RBTreeLinks *w = x_parent->*Far;
		if (w->color == RBTreeLinks::RED) {
			w->color = RBTreeLinks::BLACK;
			x_parent->color = RBTreeLinks::RED;
			_rotate<Near, Far>(x_parent);
			w = x_parent->*Far;
		}
		if ((w->*Near)->color == RBTreeLinks::BLACK && (w->*Far)->color == RBTreeLinks::BLACK) {
			w->color = RBTreeLinks::RED;
			x = x_parent;
			x_parent = x_parent->parent;
			return false;
		}
		if ((w->*Far)->color == RBTreeLinks::BLACK) {
			(w->*Near)->color = RBTreeLinks::BLACK;
			w->color = RBTreeLinks::RED;
			_rotate<Far, Near>(w);
			w = x_parent->*Far;
		}
		w->color = x_parent->color;
		x_parent->color = RBTreeLinks::BLACK;
		(w->*Far)->color = RBTreeLinks::BLACK;
		_rotate<Near, Far>(x_parent);
		return true;
	}

	// Unlinks and destroys p_node. The sentinel is read but never written: the
	// position a removed black node leaves is tracked as (x, x_parent).
	void _erase(Node *p_node) {
		RBTreeLinks *z = p_node;

		if (z->prev_ptr) {
			z->prev_ptr->next_ptr = z->next_ptr;
		} else {
			_header->next_ptr = z->next_ptr;
		}
		if (z->next_ptr) {
			z->next_ptr->prev_ptr = z->prev_ptr;
		} else {
			_header->prev_ptr = z->prev_ptr;
		}

		RBTreeLinks *y = z;
		RBTreeLinks *x;
		RBTreeLinks *x_parent;
		if (z->left == _nil()) {
			x = z->right;
		} else if (z->right == _nil()) {
			x = z->left;
		} else {
			// Two children: the in-order successor (leftmost of the right subtree)
			// takes z's place.
			y = z->right;
			while (y->left != _nil()) {
				y = y->left;
			}
			x = y->right;
		}

		if (y != z) {
			z->left->parent = y;
			y->left = z->left;
			if (y != z->right) {
				x_parent = y->parent;
				if (x != _nil()) {
					x->parent = y->parent;
				}
				y->parent->left = x;
				y->right = z->right;
				z->right->parent = y;
			} else {
				x_parent = y;
			}
			if (z->parent->left == z) {
				z->parent->left = y;
			} else {
				z->parent->right = y;
			}
			y->parent = z->parent;
			std::swap(y->color, z->color);
			y = z; // y is now the node that leaves, with the colour that left
		} else {
			x_parent = y->parent;
			if (x != _nil()) {
				x->parent = y->parent;
			}
			if (z->parent->left == z) {
				z->parent->left = x;
			} else {
				z->parent->right = x;
			}
		}

		if (y->color == RBTreeLinks::BLACK) {
			bool done = false;
			while (!done && x != _header->left && x->color == RBTreeLinks::BLACK) {
				if (x == x_parent->left) {
					done = _erase_fixup_step<LEFT, RIGHT>(x, x_parent);
				} else {
					done = _erase_fixup_step<RIGHT, LEFT>(x, x_parent);
				}
			}
			if (x != _nil()) {
				x->color = RBTreeLinks::BLACK;
			}
		}

		p_node->~Node();
		A::free(p_node);
		_size--;
	}

	void _clear() {
		if (!_header) {
			return;
		}
		RBTreeLinks *n = _header->next_ptr;
		while (n) {
			RBTreeLinks *next = n->next_ptr;
			Node *node = static_cast<Node *>(n);
			node->~Node();
			A::free(node);
			n = next;
		}
		_header->~RBTreeLinks();
		A::free(_header);
		_header = nullptr;
		_size = 0;
	}

	// Copies the subtree under p_src (of another tree) with its shape and colours.
	RBTreeLinks *_copy_subtree(const RBTreeLinks *p_src, RBTreeLinks *p_parent) {
		if (p_src == _nil()) {
			return _nil();
		}
		const Node *src = static_cast<const Node *>(p_src);
		Node *node = new (A::alloc(sizeof(Node))) Node(*src);
		node->color = src->color;
		node->parent = p_parent;
		node->left = _copy_subtree(src->left, node);
		node->right = _copy_subtree(src->right, node);
		return node;
	}

	// Rebuilds the next/prev chain of this tree by an in-order walk.
	void _relink_neighbours() {
		RBTreeLinks *prev = nullptr;
		RBTreeLinks *node = _header->left;
		// Leftmost first, then successor by tree structure.
		if (node == _nil()) {
			_header->next_ptr = nullptr;
			_header->prev_ptr = nullptr;
			return;
		}
		while (node->left != _nil()) {
			node = node->left;
		}
		_header->next_ptr = node;
		while (node) {
			node->prev_ptr = prev;
			if (prev) {
				prev->next_ptr = node;
			}
			prev = node;
			if (node->right != _nil()) {
				node = node->right;
				while (node->left != _nil()) {
					node = node->left;
				}
			} else {
				RBTreeLinks *p = node->parent;
				while (p != _header && node == p->right) {
					node = p;
					p = p->parent;
				}
				node = (p == _header) ? nullptr : p;
			}
		}
		prev->next_ptr = nullptr;
		_header->prev_ptr = prev;
	}

	void _copy_from(const RBTree &p_other) {
		if (&p_other == this) {
			return;
		}
		_clear();
		if (!p_other._header || p_other._size == 0) {
			return;
		}
		if (!_ensure_header()) {
			return;
		}
		_header->left = _copy_subtree(p_other._header->left, _header);
		_size = p_other._size;
		_relink_neighbours();
	}

	void _move_from(RBTree &p_other) {
		if (&p_other == this) {
			return;
		}
		_clear();
		_header = p_other._header;
		_size = p_other._size;
		p_other._header = nullptr;
		p_other._size = 0;
	}

	_FORCE_INLINE_ Node *_front() const { return _header ? static_cast<Node *>(_header->next_ptr) : nullptr; }
	_FORCE_INLINE_ Node *_back() const { return _header ? static_cast<Node *>(_header->prev_ptr) : nullptr; }

public:
	_FORCE_INLINE_ int size() const { return _size; }
	_FORCE_INLINE_ bool empty() const { return _size == 0; }

	// Height in black nodes when the red-black rules hold, -1 otherwise; for tests.
	int _check_invariants() const {
		if (!_header) {
			return 0;
		}
		if (_header->left != _nil() && _header->left->color != RBTreeLinks::BLACK) {
			return -1;
		}
		return _black_height(_header->left);
	}

private:
	int _black_height(const RBTreeLinks *p_node) const {
		if (p_node == _nil()) {
			return 1;
		}
		if (p_node->color == RBTreeLinks::RED && (p_node->left->color == RBTreeLinks::RED || p_node->right->color == RBTreeLinks::RED)) {
			return -1;
		}
		if (p_node->left != _nil() && (p_node->left->parent != p_node || !_less(_key_of(p_node->left), _key_of(p_node)))) {
			return -1;
		}
		if (p_node->right != _nil() && (p_node->right->parent != p_node || !_less(_key_of(p_node), _key_of(p_node->right)))) {
			return -1;
		}
		int l = _black_height(p_node->left);
		int r = _black_height(p_node->right);
		if (l < 0 || l != r) {
			return -1;
		}
		return l + (p_node->color == RBTreeLinks::BLACK ? 1 : 0);
	}
};
