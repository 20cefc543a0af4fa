#pragma once

// VSet: a set kept as a sorted Vector. Lookups are a binary search; insertions
// shift the tail. Cheap to copy (the vector is copy-on-write).

#include "core/typedefs.h"
#include "core/vector.h"

template <class T>
class VSet {
	Vector<T> _data;

	// Index of p_val (r_exact true), or the index where it would be inserted.
	_FORCE_INLINE_ int _find(const T &p_val, bool &r_exact) const {
		return sorted_array_find(
			_data.ptr(), _data.size(), p_val, [](const T &p_elem) -> const T & { return p_elem; }, r_exact);
	}

	_FORCE_INLINE_ int _find_exact(const T &p_val) const {
		bool exact;
		int pos = _find(p_val, exact);
		return exact ? pos : -1;
	}

public:
	// Inserts p_val unless it is already there.
	void insert(const T &p_val) {
		bool exact;
		int pos = _find(p_val, exact);
		if (exact) {
			return;
		}
		_data.insert(pos, p_val);
	}

	_FORCE_INLINE_ bool has(const T &p_val) const { return _find_exact(p_val) != -1; }

	void erase(const T &p_val) {
		int pos = _find_exact(p_val);
		if (pos < 0) {
			return;
		}
		_data.remove(pos);
	}

	// Index of p_val, or -1.
	_FORCE_INLINE_ int find(const T &p_val) const { return _find_exact(p_val); }

	// Index of p_val, or where it would be inserted.
	_FORCE_INLINE_ int find_nearest(const T &p_val) const {
		bool exact;
		return _find(p_val, exact);
	}

	_FORCE_INLINE_ bool empty() const { return _data.empty(); }
	_FORCE_INLINE_ int size() const { return _data.size(); }
	inline void clear() { _data.clear(); }

	inline const T &operator[](int p_index) const { return _data[p_index]; }
};
