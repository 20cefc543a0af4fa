#pragma once

// Reference counting. A Reference starts with a count of 1 and an "initial
// reference" flag; the first counted handle (Ref, RefPtr or a Variant) takes the
// object over without adding to the count, every further one adds 1, and the
// object is deleted (predelete pass included) when the last one goes. The count
// never rises from zero, so an object being deleted on one thread cannot be
// revived by another. Script instances and language bindings hear when the count
// passes 1 or 2 and may keep the object alive by vetoing its deletion.

#include <atomic>

#include "core/class_db.h"
#include "core/object.h"

class Reference : public Object {
	OVCLASS(Reference, Object);

	std::atomic<uint32_t> refcount{ 1 };
	std::atomic<uint32_t> refcount_init{ 1 };

protected:
	static void _bind_methods();

public:
	// True once the first counted reference has been taken.
	bool is_referenced() const { return refcount_init.load() != 1; }
	// Takes the first reference of a new object (without adding to the count) or a
	// further one; false when the object is already dying.
	bool init_ref();
	// Adds a count unless it is zero; false when the object is dying.
	bool reference();
	// Drops a count; true when the object should now be deleted.
	bool unreference();
	int reference_get_count() const { return int(refcount.load()); }

	Reference();
	~Reference();
};

template <class T>
class Ref {
	T *reference = nullptr;

	void ref(const Ref &p_from) {
		if (p_from.reference == reference) {
			return;
		}
		unref();
		reference = p_from.reference;
		if (reference && !reference->reference()) {
			reference = nullptr;
		}
	}

	void ref_pointer(T *p_ref) {
		ERR_FAIL_COND(!p_ref);
		if (p_ref->init_ref()) {
			reference = p_ref;
		}
	}

	void _from_object(Object *p_object) {
		T *r = Object::cast_to<T>(p_object);
		if (r == reference) {
			return;
		}
		unref();
		if (r) {
			ref_pointer(r);
		}
	}

public:
	bool operator==(const T *p_ptr) const { return reference == p_ptr; }
	bool operator!=(const T *p_ptr) const { return reference != p_ptr; }
	bool operator<(const Ref<T> &p_r) const { return reference < p_r.reference; }
	bool operator==(const Ref<T> &p_r) const { return reference == p_r.reference; }
	bool operator!=(const Ref<T> &p_r) const { return reference != p_r.reference; }

	T *operator->() const { return reference; }
	T &operator*() const { return *reference; }
	T *ptr() const { return reference; }

	RefPtr get_ref_ptr() const { return RefPtr(static_cast<Reference *>(reference)); }

	operator Variant() const { return Variant(static_cast<Object *>(reference)); }

	void operator=(const Ref &p_from) { ref(p_from); }

	template <class T_Other>
	void operator=(const Ref<T_Other> &p_from) {
		_from_object(p_from.ptr());
	}

	void operator=(const RefPtr &p_refptr) { _from_object(p_refptr.get()); }

	void operator=(const Variant &p_variant) { _from_object(static_cast<Object *>(p_variant)); }

	template <class T_Other>
	void reference_ptr(T_Other *p_ptr) {
		if (reference == p_ptr) {
			return;
		}
		unref();
		T *r = Object::cast_to<T>(p_ptr);
		if (r) {
			ref_pointer(r);
		}
	}

	Ref(const Ref &p_from) { ref(p_from); }
	Ref(Ref &&p_from) noexcept :
		reference(p_from.reference) { p_from.reference = nullptr; }
	Ref &operator=(Ref &&p_from) noexcept {
		if (this != &p_from) {
			unref();
			reference = p_from.reference;
			p_from.reference = nullptr;
		}
		return *this;
	}

	template <class T_Other>
	Ref(const Ref<T_Other> &p_from) {
		_from_object(p_from.ptr());
	}

	Ref(T *p_reference) {
		if (p_reference) {
			ref_pointer(p_reference);
		}
	}

	// A counted reference when the value holds an object of class T, else null.
	Ref(const Variant &p_variant) { _from_object(static_cast<Object *>(p_variant)); }
	Ref(const RefPtr &p_refptr) { _from_object(p_refptr.get()); }

	bool is_valid() const { return reference != nullptr; }
	bool is_null() const { return reference == nullptr; }

	void unref() {
		if (reference && reference->unreference()) {
			memdelete(reference);
		}
		reference = nullptr;
	}

	void instance() { ref(memnew(T)); }

	Ref() {}
	~Ref() { unref(); }
};

typedef Ref<Reference> REF;

// The script reference of an Object travels as a Variant in scripts and files.
RefPtr refptr_from_variant(const Variant &p_variant);
Variant variant_from_refptr(const RefPtr &p_refptr);

// Names an object by ID without keeping it alive.
class WeakRef : public Reference {
	OVCLASS(WeakRef, Reference);

	ObjectID ref = 0;

protected:
	static void _bind_methods();

public:
	// NIL when the object is gone; a plain object value for non-References; a new
	// counted reference for a live Reference (NIL if it is already dying).
	Variant get_ref() const;
	void set_obj(Object *p_object);
	void set_ref(const REF &p_ref);

	WeakRef() {}
};
