#pragma once

// RID: the opaque handle by which servers hand out their internal objects.
//
// A RID names an RID_Data (the base of every server-side object) by address and
// carries the id the data was given when the handle was made; the null RID names
// nothing and has id 0. Ids come from one process-wide counter that starts at 1,
// so the first handle made after start-up has id 2.
//
// Each server keeps one RID_Owner per object kind. The owner keeps a table of the
// handles it made that are still alive, and that table, not the data a handle
// points to, decides ownership: a handle whose object was freed, or that another
// owner made, fails the test without its memory being read, even when a new
// object has been placed at the same address (its id differs).
//
// Owners are not thread-safe; a server uses its owners from the thread that runs
// its commands.

#include "core/error_macros.h"
#include "core/hash_map.h"
#include "core/list.h"
#include "core/typedefs.h"

#include <atomic>

class RID_OwnerBase;

class RID_Data {
	friend class RID_OwnerBase;

	RID_OwnerBase *_owner = nullptr;
	uint32_t _id = 0;

public:
	_FORCE_INLINE_ uint32_t get_id() const { return _id; }
	_FORCE_INLINE_ RID_OwnerBase *get_owner() const { return _owner; }

	virtual ~RID_Data();
};

class RID {
	friend class RID_OwnerBase;

	RID_Data *_data = nullptr;
	uint32_t _id = 0;

public:
	// The data this handle names; only its owner may dereference it.
	_FORCE_INLINE_ RID_Data *get_data() const { return _data; }

	// Handles compare and order by the data's address (then by id, which separates
	// a stale handle from a new object at the same address).
	_FORCE_INLINE_ bool operator==(const RID &p_rid) const { return _data == p_rid._data && _id == p_rid._id; }
	_FORCE_INLINE_ bool operator!=(const RID &p_rid) const { return !(*this == p_rid); }
	_FORCE_INLINE_ bool operator<(const RID &p_rid) const { return _data < p_rid._data || (_data == p_rid._data && _id < p_rid._id); }
	_FORCE_INLINE_ bool operator<=(const RID &p_rid) const { return !(p_rid < *this); }
	_FORCE_INLINE_ bool operator>(const RID &p_rid) const { return p_rid < *this; }
	_FORCE_INLINE_ bool operator>=(const RID &p_rid) const { return !(*this < p_rid); }

	_FORCE_INLINE_ bool is_valid() const { return _data != nullptr; }
	_FORCE_INLINE_ bool is_null() const { return _data == nullptr; }

	// The id given when the handle was made; 0 for the null RID. Never reads the data.
	_FORCE_INLINE_ uint32_t get_id() const { return _id; }

	// Hash for hash-map keys.
	_FORCE_INLINE_ uint32_t hash() const { return _id; }

	_FORCE_INLINE_ RID() {}
};

class RID_OwnerBase {
	static std::atomic<uint32_t> id_counter;

protected:
	// Ids of the live handles this owner made, each with its data.
	HashMap<uint32_t, RID_Data *> _live;

	// Gives p_data the next id and this owner, records it as live; the handle.
	RID _make_rid(RID_Data *p_data);

	_FORCE_INLINE_ bool _owns(const RID &p_rid) const {
		if (!p_rid._data) {
			return false;
		}
		RID_Data *const *live = _live.getptr(p_rid._id);
		return live && *live == p_rid._data;
	}

	// Forgets p_rid; false when this owner did not (or no longer) own it.
	bool _free(const RID &p_rid);

public:
	// Every live handle this owner made, in the order they were made.
	void get_owned_list(List<RID> *p_owned) const;
	_FORCE_INLINE_ int get_rid_count() const { return int(_live.size()); }

	// Resets the process-wide id counter (start-up): the next handle gets id 2.
	static void init_rid();

	RID_OwnerBase() {}
	RID_OwnerBase(const RID_OwnerBase &) = delete;
	RID_OwnerBase &operator=(const RID_OwnerBase &) = delete;
};

template <class T>
class RID_Owner : public RID_OwnerBase {
public:
	// Makes the handle for a new object; the owner does not take the object (the
	// server deletes it after free()).
	_FORCE_INLINE_ RID make_rid(T *p_data) { return _make_rid(p_data); }

	// The object p_rid names when this owner made it and it was not freed; null
	// otherwise (a stale or foreign handle is never dereferenced).
	_FORCE_INLINE_ T *get(const RID &p_rid) const {
		return _owns(p_rid) ? static_cast<T *>(p_rid.get_data()) : nullptr;
	}
	_FORCE_INLINE_ T *getornull(const RID &p_rid) const { return get(p_rid); }
	_FORCE_INLINE_ T *getptr(const RID &p_rid) const { return get(p_rid); }

	// The ownership test.
	_FORCE_INLINE_ bool owns(const RID &p_rid) const { return _owns(p_rid); }

	// Forgets p_rid (the object is the caller's to delete); false for a handle
	// this owner does not own, so a second free of one handle does nothing.
	_FORCE_INLINE_ bool free(const RID &p_rid) { return _free(p_rid); }
};
