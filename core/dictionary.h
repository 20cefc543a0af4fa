#pragma once

// Dictionary: a handle to a shared, reference-counted map from Variant keys to
// Variant values that keeps insertion order.
//
// Keys are found by Variant::hash() and then Variant::hash_compare(), so 1 and 1.0
// are different keys while a NaN key finds itself again. Copying a Dictionary shares
// its record (duplicate() makes an independent one); two Dictionary values are equal
// only when they share a record. Assigning to an existing key keeps its position;
// erasing and inserting again moves it to the end.

#include "core/typedefs.h"

class Array;
class DictionaryPrivate;
class Variant;
struct DefaultAllocator;
template <class T, class A>
class List;

class Dictionary {
	mutable DictionaryPrivate *_p;
	void _ref(const Dictionary &p_from) const;
	void _unref() const;

	friend class VariantInternal;
	Dictionary _duplicate(bool p_deep, const struct VariantVisit *p_chain) const;

public:
	void get_key_list(List<Variant, DefaultAllocator> *p_keys) const;
	// Key after p_key in insertion order (the first key for null); null at the end or
	// for a key that is not in the dictionary.
	const Variant *next(const Variant *p_key = nullptr) const;

	Array keys() const;
	Array values() const;

	// Write access inserts NIL for a missing key. Read access to a missing key gives
	// NIL without inserting.
	Variant &operator[](const Variant &p_key);
	const Variant &operator[](const Variant &p_key) const;

	// Pointer to the value, or null when missing.
	const Variant *getptr(const Variant &p_key) const;
	Variant *getptr(const Variant &p_key);

	// NIL when missing.
	Variant get_valid(const Variant &p_key) const;
	Variant get(const Variant &p_key, const Variant &p_default) const;

	int size() const;
	bool empty() const;
	void clear();

	bool has(const Variant &p_key) const;
	bool has_all(const Array &p_keys) const;

	// True when the key was there.
	bool erase(const Variant &p_key);

	// Identity: true only when both share one record.
	bool operator==(const Dictionary &p_dictionary) const;
	bool operator!=(const Dictionary &p_dictionary) const { return !(*this == p_dictionary); }

	uint32_t hash() const;
	Dictionary &operator=(const Dictionary &p_dictionary);

	// A new record; with p_deep nested Arrays and Dictionaries are duplicated too.
	Dictionary duplicate(bool p_deep = false) const;

	// Identity of the shared record.
	const void *id() const;

	Dictionary(const Dictionary &p_from);
	Dictionary();
	~Dictionary();
};
