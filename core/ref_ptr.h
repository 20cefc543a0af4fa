#pragma once

// An untyped counted reference to a Reference-derived object. It is what an Object
// stores for its script and what other untyped holders keep, where the typed Ref<T>
// of core/reference.h would pull in too much. Copying takes a count; dropping the
// last count deletes the object.

class Reference;

class RefPtr {
	Reference *ptr = nullptr;

public:
	RefPtr() {}
	// Takes a counted reference (the first one of a new object, see Reference::init_ref).
	explicit RefPtr(Reference *p_reference);
	RefPtr(const RefPtr &p_other);
	RefPtr(RefPtr &&p_other) noexcept :
		ptr(p_other.ptr) { p_other.ptr = nullptr; }
	RefPtr &operator=(const RefPtr &p_other);
	RefPtr &operator=(RefPtr &&p_other) noexcept;
	~RefPtr() { unref(); }

	bool operator==(const RefPtr &p_other) const { return ptr == p_other.ptr; }
	bool operator!=(const RefPtr &p_other) const { return ptr != p_other.ptr; }

	bool is_null() const { return ptr == nullptr; }
	bool is_valid() const { return ptr != nullptr; }
	Reference *get() const { return ptr; }
	void unref();
};
