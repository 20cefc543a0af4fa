#pragma once

// Vector: the engine's growable array, a CowData with the user-facing operations.
// Copies share storage until the first write, so passing vectors by value is cheap;
// an empty vector allocates nothing.
//
// Writes go through set(), ptrw() or the write proxy:
//   v.write[i] = x;   // makes the storage unique, then writes element i
// Reads through operator[] and ptr() never copy.

#include "core/cowdata.h"
#include "core/error_macros.h"
#include "core/sort_array.h"

#include <initializer_list>
#include <utility>

template <class T>
class Vector;

// Zero-size member of Vector that gives `v.write[i]` a writable element. It sits at
// the vector's own address (see the static_assert below), which is how it finds the
// storage without holding a pointer.
template <class T>
class VectorWriteProxy {
public:
	_FORCE_INLINE_ T &operator[](int p_index) {
		Vector<T> *v = reinterpret_cast<Vector<T> *>(this);
		CRASH_BAD_INDEX(p_index, v->_cowdata.size());
		return v->_cowdata.ptrw()[p_index];
	}
};

template <class T>
class Vector {
	friend class VectorWriteProxy<T>;

public:
	[[no_unique_address]] VectorWriteProxy<T> write;

private:
	CowData<T> _cowdata;

public:
	// Appends; true when the element could not be added (allocation failure).
	bool push_back(T p_elem);
	_FORCE_INLINE_ bool append(T p_elem) { return push_back(std::move(p_elem)); }

	void fill(const T &p_elem);

	void remove(int p_index) { _cowdata.remove(p_index); }
	// Removes the first element equal to p_val, if any.
	void erase(const T &p_val) {
		int idx = find(p_val);
		if (idx >= 0) {
			remove(idx);
		}
	}
	void invert();

	_FORCE_INLINE_ T *ptrw() { return _cowdata.ptrw(); }
	_FORCE_INLINE_ const T *ptr() const { return _cowdata.ptr(); }
	_FORCE_INLINE_ void clear() { resize(0); }
	_FORCE_INLINE_ bool empty() const { return _cowdata.empty(); }

	_FORCE_INLINE_ const T &get(int p_index) const { return _cowdata.get(p_index); }
	_FORCE_INLINE_ void set(int p_index, const T &p_elem) { _cowdata.set(p_index, p_elem); }
	_FORCE_INLINE_ int size() const { return _cowdata.size(); }
	_FORCE_INLINE_ Error resize(int p_size) { return _cowdata.resize(p_size); }
	_FORCE_INLINE_ const T &operator[](int p_index) const { return _cowdata.get(p_index); }
	_FORCE_INLINE_ Error insert(int p_pos, T p_val) { return _cowdata.insert(p_pos, std::move(p_val)); }
	_FORCE_INLINE_ int find(const T &p_val, int p_from = 0) const { return _cowdata.find(p_val, p_from); }
	_FORCE_INLINE_ bool has(const T &p_val) const { return find(p_val) != -1; }

	// Reference count of the shared storage (0 when empty); for tests and diagnostics.
	uint32_t get_refcount() const { return _cowdata.get_refcount(); }

	void append_array(const Vector<T> &p_other);

	// Sorts with Comparator (a strict less-than), constructed from p_args. With
	// Validate, a comparator found inconsistent is reported.
	template <class Comparator, bool Validate = false, class... Args>
	void sort_custom(Args &&...p_args) {
		int len = _cowdata.size();
		if (len == 0) {
			return;
		}
		T *data = ptrw();
		SortArray<T, Comparator, Validate> sorter{ Comparator(std::forward<Args>(p_args)...) };
		sorter.sort(data, len);
	}

	void sort() { sort_custom<_DefaultComparator<T>>(); }

	// Inserts keeping an ascending vector ascending (after equal elements).
	void ordered_insert(const T &p_val) {
		int i;
		for (i = 0; i < _cowdata.size(); i++) {
			if (p_val < operator[](i)) {
				break;
			}
		}
		insert(i, p_val);
	}

	bool operator==(const Vector<T> &p_other) const {
		int s = size();
		if (s != p_other.size()) {
			return false;
		}
		const T *a = ptr();
		const T *b = p_other.ptr();
		if (a == b) {
			return true;
		}
		for (int i = 0; i < s; i++) {
			if (!(a[i] == b[i])) {
				return false;
			}
		}
		return true;
	}
	bool operator!=(const Vector<T> &p_other) const { return !(*this == p_other); }

	// Read-only iteration (range-for never copies the storage).
	_FORCE_INLINE_ const T *begin() const { return ptr(); }
	_FORCE_INLINE_ const T *end() const { return ptr() + size(); }

	Vector &operator=(const Vector &p_from) {
		_cowdata._ref(p_from._cowdata);
		return *this;
	}
	Vector &operator=(Vector &&p_from) {
		_cowdata = std::move(p_from._cowdata);
		return *this;
	}

	_FORCE_INLINE_ Vector() {}
	_FORCE_INLINE_ Vector(const Vector &p_from) :
		_cowdata(p_from._cowdata) {}
	_FORCE_INLINE_ Vector(Vector &&p_from) :
		_cowdata(std::move(p_from._cowdata)) {}
	Vector(std::initializer_list<T> p_init) {
		if (resize(int(p_init.size())) != OK) {
			return;
		}
		T *w = _cowdata._ptr;
		int i = 0;
		for (const T &e : p_init) {
			w[i++] = e;
		}
	}
	_FORCE_INLINE_ ~Vector() {}
};

template <class T>
bool Vector<T>::push_back(T p_elem) {
	if (likely(_cowdata._try_append_fast(p_elem))) {
		return false;
	}
	Error err = resize(size() + 1);
	ERR_FAIL_COND_V(err, true);
	// resize() left the storage unique.
	_cowdata._ptr[size() - 1] = std::move(p_elem);
	return false;
}

template <class T>
void Vector<T>::fill(const T &p_elem) {
	int len = size();
	if (len == 0) {
		return;
	}
	T *p = ptrw();
	for (int i = 0; i < len; i++) {
		p[i] = p_elem;
	}
}

template <class T>
void Vector<T>::invert() {
	int len = size();
	if (len < 2) {
		return;
	}
	T *p = ptrw();
	for (int i = 0; i < len / 2; i++) {
		std::swap(p[i], p[len - i - 1]);
	}
}

template <class T>
void Vector<T>::append_array(const Vector<T> &p_other) {
	const int ds = p_other.size();
	if (ds == 0) {
		return;
	}
	// Holding a copy keeps the source alive (and stable) when it is this vector.
	Vector<T> source = p_other;
	const int bs = size();
	if (resize(bs + ds) != OK) {
		return;
	}
	T *w = _cowdata._ptr;
	const T *r = source.ptr();
	for (int i = 0; i < ds; ++i) {
		w[bs + i] = r[i];
	}
}

static_assert(sizeof(Vector<int>) == sizeof(void *), "The write proxy must not add to a Vector's size.");
