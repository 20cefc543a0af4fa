#pragma once

// List: a doubly linked list. The handle is one pointer to a small record holding
// first, last and the element count, allocated with the first element and freed
// when the list becomes empty, so an empty list costs nothing. Every element
// points back at that record, which is how erase() tells a foreign element from
// one of its own.
//
// Unlike Vector, copying a List copies its elements.

#include "core/error_macros.h"
#include "core/os/memory.h"
#include "core/sort_array.h"

#include <utility>

template <class T, class A = DefaultAllocator>
class List {
	struct _Data;

public:
	class Element {
		friend class List<T, A>;

		T value;
		Element *next_ptr = nullptr;
		Element *prev_ptr = nullptr;
		_Data *data = nullptr;

		template <class... Args>
		explicit Element(Args &&...p_args) :
			value(std::forward<Args>(p_args)...) {}

	public:
		_FORCE_INLINE_ const Element *next() const { return next_ptr; }
		_FORCE_INLINE_ Element *next() { return next_ptr; }
		_FORCE_INLINE_ const Element *prev() const { return prev_ptr; }
		_FORCE_INLINE_ Element *prev() { return prev_ptr; }

		_FORCE_INLINE_ const T &operator*() const { return value; }
		_FORCE_INLINE_ const T *operator->() const { return &value; }
		_FORCE_INLINE_ T &operator*() { return value; }
		_FORCE_INLINE_ T *operator->() { return &value; }
		_FORCE_INLINE_ T &get() { return value; }
		_FORCE_INLINE_ const T &get() const { return value; }
		_FORCE_INLINE_ void set(const T &p_value) { value = p_value; }

		// Removes this element from its list (and destroys it). The list keeps its
		// (now possibly empty) record until it is cleared or destroyed.
		void erase() { data->erase(this); }
	};

private:
	struct _Data {
		Element *first = nullptr;
		Element *last = nullptr;
		int size_cache = 0;

		bool erase(const Element *p_I) {
			ERR_FAIL_COND_V(!p_I, false);
			ERR_FAIL_COND_V(p_I->data != this, false);

			if (first == p_I) {
				first = p_I->next_ptr;
			}
			if (last == p_I) {
				last = p_I->prev_ptr;
			}
			if (p_I->prev_ptr) {
				p_I->prev_ptr->next_ptr = p_I->next_ptr;
			}
			if (p_I->next_ptr) {
				p_I->next_ptr->prev_ptr = p_I->prev_ptr;
			}

			Element *e = const_cast<Element *>(p_I);
			e->~Element();
			A::free(e);
			size_cache--;
			return true;
		}
	};

	_Data *_data = nullptr;

	_Data *_ensure_data() {
		if (!_data) {
			_data = new (A::alloc(sizeof(_Data))) _Data;
		}
		return _data;
	}

	template <class... Args>
	Element *_new_element(Args &&...p_args) {
		_Data *d = _ensure_data();
		Element *n = new (A::alloc(sizeof(Element))) Element(std::forward<Args>(p_args)...);
		n->data = d;
		d->size_cache++;
		return n;
	}

	void _release_if_empty() {
		if (_data && _data->size_cache == 0) {
			_data->~_Data();
			A::free(_data);
			_data = nullptr;
		}
	}

	// Unlinks p_I without destroying it.
	void _unlink(Element *p_I) {
		if (_data->first == p_I) {
			_data->first = p_I->next_ptr;
		}
		if (_data->last == p_I) {
			_data->last = p_I->prev_ptr;
		}
		if (p_I->prev_ptr) {
			p_I->prev_ptr->next_ptr = p_I->next_ptr;
		}
		if (p_I->next_ptr) {
			p_I->next_ptr->prev_ptr = p_I->prev_ptr;
		}
		p_I->next_ptr = nullptr;
		p_I->prev_ptr = nullptr;
	}

	void _link_after(Element *p_new, Element *p_after) {
		p_new->prev_ptr = p_after;
		p_new->next_ptr = p_after ? p_after->next_ptr : _data->first;
		if (p_new->next_ptr) {
			p_new->next_ptr->prev_ptr = p_new;
		} else {
			_data->last = p_new;
		}
		if (p_after) {
			p_after->next_ptr = p_new;
		} else {
			_data->first = p_new;
		}
	}

	void _link_before(Element *p_new, Element *p_before) {
		_link_after(p_new, p_before ? p_before->prev_ptr : _data->last);
	}

public:
	_FORCE_INLINE_ const Element *front() const { return _data ? _data->first : nullptr; }
	_FORCE_INLINE_ Element *front() { return _data ? _data->first : nullptr; }
	_FORCE_INLINE_ const Element *back() const { return _data ? _data->last : nullptr; }
	_FORCE_INLINE_ Element *back() { return _data ? _data->last : nullptr; }

	Element *push_back(T p_value) {
		Element *n = _new_element(std::move(p_value));
		_link_after(n, _data->last);
		return n;
	}

	Element *push_front(T p_value) {
		Element *n = _new_element(std::move(p_value));
		_link_after(n, nullptr);
		return n;
	}

	void pop_back() {
		if (_data && _data->last) {
			erase(_data->last);
		}
	}

	void pop_front() {
		if (_data && _data->first) {
			erase(_data->first);
		}
	}

	// Inserts after p_element (or at the back when it is null).
	Element *insert_after(Element *p_element, T p_value) {
		ERR_FAIL_COND_V(p_element && (!_data || p_element->data != _data), nullptr);
		if (!p_element) {
			return push_back(std::move(p_value));
		}
		Element *n = _new_element(std::move(p_value));
		_link_after(n, p_element);
		return n;
	}

	// Inserts before p_element (or at the front when it is null).
	Element *insert_before(Element *p_element, T p_value) {
		ERR_FAIL_COND_V(p_element && (!_data || p_element->data != _data), nullptr);
		if (!p_element) {
			return push_front(std::move(p_value));
		}
		Element *n = _new_element(std::move(p_value));
		_link_before(n, p_element);
		return n;
	}

	template <class T_v>
	Element *find(const T_v &p_val) {
		for (Element *it = front(); it; it = it->next()) {
			if (it->value == p_val) {
				return it;
			}
		}
		return nullptr;
	}

	template <class T_v>
	const Element *find(const T_v &p_val) const {
		return const_cast<List *>(this)->find(p_val);
	}

	// Removes and destroys p_I; false (with a report) for null or a foreign element.
	bool erase(const Element *p_I) {
		if (!_data) {
			// An empty list owns nothing: report as the record would.
			ERR_FAIL_COND_V(!p_I, false);
			_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Condition ' p_I->data != this ' is true. returned: false");
			return false;
		}
		bool ret = _data->erase(p_I);
		_release_if_empty();
		return ret;
	}

	// Removes the first element equal to p_value.
	bool erase(const T &p_value) {
		Element *I = find(p_value);
		return I ? erase(I) : false;
	}

	_FORCE_INLINE_ bool empty() const { return !_data || !_data->size_cache; }
	_FORCE_INLINE_ int size() const { return _data ? _data->size_cache : 0; }

	void clear() {
		while (front()) {
			erase(front());
		}
		// Element::erase() may have left an empty record behind.
		_release_if_empty();
	}

	// Appends copies of p_list's elements.
	void push_back_list(const List &p_list) {
		if (&p_list == this) {
			List copy = p_list;
			push_back_list(copy);
			return;
		}
		for (const Element *it = p_list.front(); it; it = it->next()) {
			push_back(it->value);
		}
	}

	T &operator[](int p_index) {
		CRASH_BAD_INDEX(p_index, size());
		Element *I = front();
		for (int c = 0; c < p_index; c++) {
			I = I->next_ptr;
		}
		return I->value;
	}

	const T &operator[](int p_index) const {
		return const_cast<List *>(this)->operator[](p_index);
	}

	void move_to_back(Element *p_I) {
		ERR_FAIL_COND(!p_I || p_I->data != _data || !_data);
		_unlink(p_I);
		_link_after(p_I, _data->last);
	}

	void move_to_front(Element *p_I) {
		ERR_FAIL_COND(!p_I || p_I->data != _data || !_data);
		_unlink(p_I);
		_link_after(p_I, nullptr);
	}

	// Moves p_value's element just before p_where (to the back when p_where is null).
	void move_before(Element *p_value, Element *p_where) {
		ERR_FAIL_COND(!p_value || p_value->data != _data || !_data);
		ERR_FAIL_COND(p_where && p_where->data != _data);
		if (p_value == p_where) {
			return;
		}
		_unlink(p_value);
		_link_before(p_value, p_where);
	}

	// Exchanges the positions of two elements of this list.
	void swap(Element *p_A, Element *p_B) {
		ERR_FAIL_COND(!p_A || !p_B || !_data);
		ERR_FAIL_COND(p_A->data != _data || p_B->data != _data);
		if (p_A == p_B) {
			return;
		}
		Element *a_prev = p_A->prev_ptr;
		if (a_prev == p_B) {
			_unlink(p_A);
			_link_before(p_A, p_B);
			return;
		}
		_unlink(p_A);
		_link_after(p_A, p_B);
		_unlink(p_B);
		_link_after(p_B, a_prev);
	}

	void invert() {
		if (!_data) {
			return;
		}
		Element *it = _data->first;
		while (it) {
			Element *next = it->next_ptr;
			std::swap(it->next_ptr, it->prev_ptr);
			it = next;
		}
		std::swap(_data->first, _data->last);
	}

	// Sorts by copying the element pointers into an array, sorting that array by
	// value and relinking the elements in the new order. Elements are not copied,
	// so pointers to them stay valid.
	template <class C, bool Validate = false>
	void sort_custom() {
		int s = size();
		if (s < 2) {
			return;
		}
		Element **aux = memnew_arr(Element *, s);
		int idx = 0;
		for (Element *E = front(); E; E = E->next_ptr) {
			aux[idx++] = E;
		}

		struct AuxiliaryComparator {
			C compare;
			_FORCE_INLINE_ bool operator()(const Element *a, const Element *b) const { return compare(a->value, b->value); }
		};
		SortArray<Element *, AuxiliaryComparator, Validate> sort;
		sort.sort(aux, s);

		_data->first = aux[0];
		aux[0]->prev_ptr = nullptr;
		aux[0]->next_ptr = aux[1];
		for (int i = 1; i < s - 1; i++) {
			aux[i]->prev_ptr = aux[i - 1];
			aux[i]->next_ptr = aux[i + 1];
		}
		aux[s - 1]->prev_ptr = aux[s - 2];
		aux[s - 1]->next_ptr = nullptr;
		_data->last = aux[s - 1];

		memdelete_arr(aux);
	}

	void sort() { sort_custom<_DefaultComparator<T>>(); }

	// Read-only iteration over values.
	class ConstIterator {
		const Element *E;

	public:
		explicit ConstIterator(const Element *p_E) :
			E(p_E) {}
		_FORCE_INLINE_ const T &operator*() const { return E->get(); }
		_FORCE_INLINE_ ConstIterator &operator++() {
			E = E->next();
			return *this;
		}
		_FORCE_INLINE_ bool operator!=(const ConstIterator &p_other) const { return E != p_other.E; }
		_FORCE_INLINE_ bool operator==(const ConstIterator &p_other) const { return E == p_other.E; }
	};
	ConstIterator begin() const { return ConstIterator(front()); }
	ConstIterator end() const { return ConstIterator(nullptr); }

	void operator=(const List &p_list) {
		if (&p_list == this) {
			return;
		}
		clear();
		push_back_list(p_list);
	}
	void operator=(List &&p_list) {
		if (&p_list == this) {
			return;
		}
		clear();
		_data = p_list._data;
		p_list._data = nullptr;
	}

	List() {}
	List(const List &p_list) { push_back_list(p_list); }
	List(List &&p_list) :
		_data(p_list._data) { p_list._data = nullptr; }
	~List() { clear(); }
};
