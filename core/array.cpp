/*
 * Implements a handle to a reference-counted record that holds a vector of Variants. Copying or
 * assigning a handle goes through _ref, and _unref deletes the record when the last handle lets
 * go; the remaining methods reach the elements through _p. Sorting and binary search share two
 * less-than functors, one built in and one that calls a method of an object. The variants that
 * call such a method work on a copy of the vector, because that method can reach the array. Deep
 * duplication passes a chain of visited records down through nested containers.
 */
#include "core/array.h"

#include "core/math/math_funcs.h"
#include "core/sort_array.h"
#include "core/variant_internal.h"
#include "core/vector.h"

// The shared record. A new one belongs to the handle that created it, without a further ref()
// call.
class ArrayPrivate {
public:
	SharedRecordCount refcount;
	Vector<Variant> array;
};

void Array::_ref(const Array &p_from) const {
	ArrayPrivate *_fp = p_from._p;
	ERR_FAIL_COND(!_fp); // keeps the old content
	// Must come before _unref: on self-assignment this handle may hold the last reference, and
	// dropping it would delete the record about to be taken.
	if (_fp == _p) {
		return;
	}
	_unref();
	if (_fp->refcount.ref()) {
		_p = _fp;
	} else {
		// The record is being freed on another thread: start a fresh one.
		_p = memnew(ArrayPrivate);
	}
}

void Array::_unref() const {
	if (!_p) {
		return;
	}
	ArrayPrivate *p = _p;
	// The handle is detached before the record can be deleted, so a second _unref on it does
	// nothing.
	_p = nullptr;
	if (p->refcount.unref()) {
		memdelete(p);
	}
}

Variant &Array::operator[](int p_idx) {
	CRASH_BAD_INDEX(p_idx, _p->array.size());
	// The reference points into the vector's storage, so it must not be kept across a call that
	// resizes or replaces the elements.
	return _p->array.ptrw()[p_idx];
}

const Variant &Array::operator[](int p_idx) const {
	CRASH_BAD_INDEX(p_idx, _p->array.size());
	return _p->array.ptr()[p_idx];
}

void Array::set(int p_idx, const Variant &p_value) {
	operator[](p_idx) = p_value;
}

const Variant &Array::get(int p_idx) const {
	return operator[](p_idx);
}

int Array::size() const {
	return _p->array.size();
}

bool Array::empty() const {
	return _p->array.size() == 0;
}

void Array::clear() {
	// Swap the elements out before destroying them: an element's destructor may
	// reach this array again.
	Vector<Variant> old = _p->array;
	_p->array.clear();
}

uint32_t Array::hash() const {
	// Hashes through a temporary Variant over the same record, so an Array and a Variant holding
	// it agree.
	return Variant(*this).hash();
}

Array &Array::operator=(const Array &p_array) {
	_ref(p_array);
	return *this;
}

// Vector takes the element by value, so pushing an element of this same array is
// safe: the copy is made before the storage can move.
void Array::push_back(const Variant &p_value) {
	_p->array.push_back(p_value);
}

Error Array::resize(int p_new_size) {
	return _p->array.resize(p_new_size);
}

void Array::insert(int p_pos, const Variant &p_value) {
	_p->array.insert(p_pos, p_value);
}

void Array::remove(int p_pos) {
	_p->array.remove(p_pos);
}

Variant Array::front() const {
	ERR_FAIL_COND_V(_p->array.size() == 0, Variant());
	return operator[](0);
}

Variant Array::back() const {
	ERR_FAIL_COND_V(_p->array.size() == 0, Variant());
	return operator[](_p->array.size() - 1);
}

/* Searching */

int Array::find(const Variant &p_value, int p_from) const {
	int len = _p->array.size();
	// A negative start finds nothing here; it does not count from the end as it does in rfind.
	if (p_from < 0 || len == 0) {
		return -1;
	}
	const Variant *elems = _p->array.ptr();
	for (int i = p_from; i < len; i++) {
		if (elems[i] == p_value) {
			return i;
		}
	}
	return -1;
}

int Array::rfind(const Variant &p_value, int p_from) const {
	int len = _p->array.size();
	if (len == 0) {
		return -1;
	}
	// Negative starts count from the end: with 5 elements, -1 becomes 4. A start still out of
	// range, such as -7 or 9, is then set to the last index.
	if (p_from < 0) {
		p_from = len + p_from;
	}
	if (p_from < 0 || p_from >= len) {
		p_from = len - 1;
	}
	const Variant *elems = _p->array.ptr();
	for (int i = p_from; i >= 0; i--) {
		if (elems[i] == p_value) {
			return i;
		}
	}
	return -1;
}

int Array::find_last(const Variant &p_value) const {
	return rfind(p_value);
}

int Array::count(const Variant &p_value) const {
	int len = _p->array.size();
	const Variant *elems = _p->array.ptr();
	int amount = 0;
	for (int i = 0; i < len; i++) {
		if (elems[i] == p_value) {
			amount++;
		}
	}
	return amount;
}

bool Array::has(const Variant &p_value) const {
	return find(p_value, 0) != -1;
}

void Array::erase(const Variant &p_value) {
	int idx = find(p_value);
	if (idx >= 0) {
		_p->array.remove(idx);
	}
}

/* Front and back */

void Array::push_front(const Variant &p_value) {
	insert(0, p_value);
}

Variant Array::pop_back() {
	int len = _p->array.size();
	if (len == 0) {
		return Variant();
	}
	// Copied out first, because shrinking the vector destroys the element.
	Variant ret = _p->array.ptr()[len - 1];
	_p->array.resize(len - 1);
	return ret;
}

Variant Array::pop_front() {
	if (_p->array.size() == 0) {
		return Variant();
	}
	Variant ret = _p->array.ptr()[0];
	// The elements behind the first move down by one, so the cost grows with the length, unlike
	// pop_back.
	_p->array.remove(0);
	return ret;
}

Array &Array::invert() {
	_p->array.invert();
	return *this;
}

/* Ordering */

// OP_LESS, with a pair that does not compare counting as not less.
static _FORCE_INLINE_ bool variant_op_less(const Variant &p_a, const Variant &p_b) {
	bool valid = true;
	bool less = VariantInternal::less(p_a, p_b, valid, nullptr);
	return valid && less;
}

struct _ArrayVariantSort {
	_FORCE_INLINE_ bool operator()(const Variant &p_l, const Variant &p_r) const { return variant_op_less(p_l, p_r); }
};

// The user's method as less-than.
struct _ArrayVariantSortCustom {
	// Both pointers are borrowed: they must be set before the first comparison and stay valid
	// until the sort or search ends.
	Object *obj = nullptr;
	const StringName *func = nullptr;

	bool operator()(const Variant &p_l, const Variant &p_r) const {
		const Variant *args[2] = { &p_l, &p_r };
		Variant::CallError err;
		const VariantObjectHooks &hooks = Variant::get_object_hooks();
		// Without a call hook no pair counts as less, so the sorter sees all elements as equal.
		if (!hooks.call) {
			return false;
		}
		Variant res = hooks.call(obj, *func, args, 2, err);
		if (err.error != Variant::CallError::CALL_OK) {
			return false;
		}
		return res.booleanize();
	}
};

Array &Array::sort() {
	int len = _p->array.size();
	if (len > 1) {
		SortArray<Variant, _ArrayVariantSort> sorter;
		sorter.sort(_p->array.ptrw(), len);
	}
	return *this;
}

Array &Array::sort_custom(Object *p_obj, const StringName &p_function) {
	ERR_FAIL_NULL_V(p_obj, *this);
	int len = _p->array.size();
	if (len > 1) {
		// Sort a copy: the user's method may change this array while it runs.
		Vector<Variant> work = _p->array;
		SortArray<Variant, _ArrayVariantSortCustom, true> sorter;
		sorter.compare.obj = p_obj;
		sorter.compare.func = &p_function;
		sorter.sort(work.ptrw(), len);
		// The sorted copy replaces the current elements, including anything the method added or
		// removed in the meantime.
		_p->array = work;
	}
	return *this;
}

void Array::shuffle() {
	int len = _p->array.size();
	if (len < 2) {
		return;
	}
	Variant *data = _p->array.ptrw();
	for (int i = len; i > 1; i--) {
		// j is drawn from 0 to i - 1, so an element may stay in place. With 4 elements, slots 3, 2
		// and 1 are settled in that order.
		int j = int(Math::rand() % uint32_t(i));
		SWAP(data[j], data[i - 1]);
	}
}

// Narrows [lo, hi) until it is empty; the input must already be ordered by p_less. For value 3 in
// [1, 3, 3, 5] it returns 1 with p_before, the first equal element, and 3 without it, just past
// the last.
template <class Less>
static int bisect(const Vector<Variant> &p_array, const Variant &p_value, bool p_before, const Less &p_less) {
	int lo = 0;
	int hi = p_array.size();
	while (lo < hi) {
		int mid = lo + (hi - lo) / 2;
		// Reads the element each time: a custom less-than may change the array.
		if (mid >= p_array.size()) {
			break;
		}
		const Variant &elem = p_array.ptr()[mid];
		if (p_before ? p_less(elem, p_value) : !p_less(p_value, elem)) {
			lo = mid + 1;
		} else {
			hi = mid;
		}
	}
	return lo;
}

int Array::bsearch(const Variant &p_value, bool p_before) {
	return bisect(_p->array, p_value, p_before, _ArrayVariantSort());
}

int Array::bsearch_custom(const Variant &p_value, Object *p_obj, const StringName &p_function, bool p_before) {
	ERR_FAIL_NULL_V(p_obj, 0);
	_ArrayVariantSortCustom less;
	less.obj = p_obj;
	less.func = &p_function;
	Vector<Variant> snapshot = _p->array;
	return bisect(snapshot, p_value, p_before, less);
}

// Keeps the first of equal extremes, since a later element must compare strictly greater or less
// to replace it. One pair that cannot be compared makes the whole result NIL.
template <Variant::Operator OP>
static Variant select_extreme(const Vector<Variant> &p_array) {
	int len = p_array.size();
	if (len == 0) {
		return Variant();
	}
	const Variant *elems = p_array.ptr();
	Variant choice = elems[0];
	for (int i = 1; i < len; i++) {
		bool valid = true;
		Variant res;
		Variant::evaluate(OP, elems[i], choice, res, valid);
		if (!valid) {
			return Variant();
		}
		if (res.booleanize()) {
			choice = elems[i];
		}
	}
	return choice;
}

Variant Array::max() const {
	return select_extreme<Variant::OP_GREATER>(_p->array);
}

Variant Array::min() const {
	return select_extreme<Variant::OP_LESS>(_p->array);
}

/* Copies */

Array Array::duplicate(bool p_deep) const {
	return _duplicate(p_deep, nullptr);
}

Array Array::_duplicate(bool p_deep, const VariantVisit *p_chain) const {
	Array new_arr;
	int len = _p->array.size();
	if (!p_deep) {
		// Only the outer vector becomes independent; nested arrays still share their records with
		// the original.
		new_arr._p->array = _p->array;
		return new_arr;
	}
	// At the nesting limit an empty array stands in for the nested copy, which ends the recursion.
	if (VariantVisit::too_deep(p_chain)) {
		return new_arr;
	}
	new_arr.resize(len);
	// Our record maps to the copy while its elements are copied, so an element that
	// is this array (or contains it) refers to the copy.
	VariantVisit visit(id(), &new_arr, p_chain);
	for (int i = 0; i < len; i++) {
		new_arr[i] = VariantInternal::duplicate_element(operator[](i), &visit);
	}
	return new_arr;
}

const void *Array::id() const {
	return _p;
}

Array::Array(const Array &p_from) {
	// _ref reads and releases the old _p, so it must be null before the first call.
	_p = nullptr;
	_ref(p_from);
}

Array::Array() {
	_p = memnew(ArrayPrivate);
}

Array::~Array() {
	_unref();
}
