#pragma once

// VMap: a map kept as a vector of (key, value) pairs sorted by key. Lookups are a
// binary search; insertions shift the tail. Good for small maps that are read far
// more often than written, and cheap to copy (the vector is copy-on-write).

#include "core/cowdata.h"
#include "core/sort_array.h"
#include "core/typedefs.h"

template <class T, class V>
class VMap {
public:
	struct Pair {
		T key;
		V value;

		Pair() :
			key(), value() {}
		Pair(const T &p_key, const V &p_value) :
			key(p_key), value(p_value) {}
	};

private:
	CowData<Pair> _cowdata;

	// Index of p_val (r_exact true), or the index where it would be inserted.
	_FORCE_INLINE_ int _find(const T &p_val, bool &r_exact) const {
		return sorted_array_find(
			_cowdata.ptr(), _cowdata.size(), p_val, [](const Pair &p_pair) -> const T & { return p_pair.key; }, r_exact);
	}

	_FORCE_INLINE_ int _find_exact(const T &p_val) const {
		bool exact;
		int pos = _find(p_val, exact);
		return exact ? pos : -1;
	}

public:
	// Inserts or replaces; the index of the pair (-1 when it could not be added).
	int insert(const T &p_key, const V &p_val) {
		bool exact;
		int pos = _find(p_key, exact);
		if (exact) {
			_cowdata.get_m(pos).value = p_val;
			return pos;
		}
		if (_cowdata.insert(pos, Pair(p_key, p_val)) != OK) {
			return -1;
		}
		return pos;
	}

	_FORCE_INLINE_ bool has(const T &p_val) const { return _find_exact(p_val) != -1; }

	void erase(const T &p_val) {
		int pos = _find_exact(p_val);
		if (pos < 0) {
			return;
		}
		_cowdata.remove(pos);
	}

	// Index of the key, or -1.
	_FORCE_INLINE_ int find(const T &p_val) const { return _find_exact(p_val); }

	// Index of the key, or where it would be inserted.
	_FORCE_INLINE_ int find_nearest(const T &p_val) const {
		bool exact;
		return _find(p_val, exact);
	}

	_FORCE_INLINE_ int size() const { return _cowdata.size(); }
	_FORCE_INLINE_ bool empty() const { return _cowdata.empty(); }
	_FORCE_INLINE_ void clear() { _cowdata.clear(); }

	const Pair *get_array() const { return _cowdata.ptr(); }
	Pair *get_array() { return _cowdata.ptrw(); }

	const V &getv(int p_index) const { return _cowdata.get(p_index).value; }
	V &getv(int p_index) { return _cowdata.get_m(p_index).value; }
	const T &getk(int p_index) const { return _cowdata.get(p_index).key; }
	T &getk(int p_index) { return _cowdata.get_m(p_index).key; }

	// The value of p_key, which must be present.
	inline const V &operator[](const T &p_key) const {
		int pos = _find_exact(p_key);
		CRASH_COND(pos < 0);
		return _cowdata.get(pos).value;
	}

	// The value of p_key, inserted with a default value when missing.
	inline V &operator[](const T &p_key) {
		int pos = _find_exact(p_key);
		if (pos < 0) {
			pos = insert(p_key, V());
			CRASH_COND(pos < 0);
		}
		return _cowdata.get_m(pos).value;
	}

	VMap() {}
	VMap(const VMap &p_from) { _cowdata._ref(p_from._cowdata); }
	VMap(VMap &&p_from) :
		_cowdata(std::move(p_from._cowdata)) {}
	VMap &operator=(const VMap &p_from) {
		_cowdata._ref(p_from._cowdata);
		return *this;
	}
	VMap &operator=(VMap &&p_from) {
		_cowdata = std::move(p_from._cowdata);
		return *this;
	}
};
