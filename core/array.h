#pragma once

// Array: a handle to a shared, reference-counted vector of Variants.
//
// Copying an Array shares its record: a change through one handle is seen through
// every other (duplicate() makes an independent one). The count is atomic so handles
// may be copied and dropped on any thread; the elements are not locked.
//
// Element reads and writes by index are preconditions of the caller (the
// script-facing layers check bounds first): a bad index reports and stops the
// process rather than touch memory outside the array.

#include "core/typedefs.h"

class ArrayPrivate;
class Object;
class StringName;
class Variant;

class Array {
	mutable ArrayPrivate *_p;
	void _ref(const Array &p_from) const;
	void _unref() const;

	friend class VariantInternal;
	Array _duplicate(bool p_deep, const struct VariantVisit *p_chain) const;

public:
	Variant &operator[](int p_idx);
	const Variant &operator[](int p_idx) const;

	void set(int p_idx, const Variant &p_value);
	const Variant &get(int p_idx) const;

	int size() const;
	bool empty() const;
	void clear();

	uint32_t hash() const;
	Array &operator=(const Array &p_array);

	void push_back(const Variant &p_value);
	_FORCE_INLINE_ void append(const Variant &p_value) { push_back(p_value); }
	// New elements are NIL.
	Error resize(int p_new_size);
	void insert(int p_pos, const Variant &p_value);
	void remove(int p_pos);

	// front()/back() of an empty array report and return NIL.
	Variant front() const;
	Variant back() const;

	// Sorts by the Variant order (type numbers, then OP_LESS; pairs that do not
	// compare count as not less).
	Array &sort();
	// Sorts with p_obj's method p_function(a, b) as less-than; its truth value
	// decides, a failed call counts as false.
	Array &sort_custom(Object *p_obj, const StringName &p_function);
	// Fisher-Yates with the global random generator.
	void shuffle();
	// With p_before, the first index whose element is not less than p_value;
	// otherwise the first index whose element is greater.
	int bsearch(const Variant &p_value, bool p_before = true);
	int bsearch_custom(const Variant &p_value, Object *p_obj, const StringName &p_function, bool p_before = true);
	Array &invert();

	// Searches compare with Variant::operator==, so values of different types never
	// match (1.0 is not found among INTs).
	int find(const Variant &p_value, int p_from = 0) const;
	int rfind(const Variant &p_value, int p_from = -1) const;
	int find_last(const Variant &p_value) const;
	int count(const Variant &p_value) const;
	bool has(const Variant &p_value) const;

	// Removes the first element equal to p_value.
	void erase(const Variant &p_value);

	void push_front(const Variant &p_value);
	// NIL when empty, silently.
	Variant pop_back();
	Variant pop_front();

	// A new record; with p_deep nested Arrays and Dictionaries are duplicated too (an
	// array that contains itself gives a copy that contains the copy).
	Array duplicate(bool p_deep = false) const;

	// NIL for an empty array, or when two elements do not compare.
	Variant min() const;
	Variant max() const;

	// Identity of the shared record.
	const void *id() const;

	Array(const Array &p_from);
	Array();
	~Array();
};
