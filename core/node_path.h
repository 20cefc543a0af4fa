#pragma once

// NodePath: a parsed path to a node and, after ':', to a property and sub-properties
// of it ("Player/Sprite:position:x"). Absolute paths begin with '/'.
//
// The parsed form is one shared, reference-counted record (names and subnames as
// StringNames), so copies are O(1) and comparisons compare names by pointer. The
// record is immutable once built; it caches its hash and the concatenation of its
// subnames. The empty path holds no record.

#include "core/string_name.h"
#include "core/ustring.h"

#include <atomic>

class NodePath {
	struct Data {
		std::atomic<uint32_t> refcount;
		Vector<StringName> path;
		Vector<StringName> subpath;
		StringName concatenated_subpath;
		bool absolute = false;
		bool has_slashes = false;
		mutable std::atomic<bool> hash_cache_valid;
		mutable std::atomic<uint32_t> hash_cache;
	};

	mutable Data *data = nullptr;

	void unref();
	// Makes the record for the given parts (none when they describe the empty path).
	void _make(const Vector<StringName> &p_path, const Vector<StringName> &p_subpath, bool p_absolute, bool p_has_slashes);
	void _update_hash_cache() const;

public:
	bool is_absolute() const;
	int get_name_count() const;
	StringName get_name(int p_idx) const;
	int get_subname_count() const;
	StringName get_subname(int p_idx) const;
	Vector<StringName> get_names() const;
	Vector<StringName> get_subnames() const;
	// The subnames joined with ':' (reported and null for the empty path).
	StringName get_concatenated_subnames() const;

	// The path from this absolute path to another one, keeping the other's subnames.
	NodePath rel_path_to(const NodePath &p_np) const;
	// The names become the first subname ("a/b:c" gives ":a/b:c").
	NodePath get_as_property_path() const;

	_FORCE_INLINE_ uint32_t hash() const {
		if (!data) {
			return 0;
		}
		if (!data->hash_cache_valid.load(std::memory_order_acquire)) {
			_update_hash_cache();
		}
		return data->hash_cache.load(std::memory_order_relaxed);
	}

	operator String() const;
	bool is_empty() const;
	bool empty() const { return is_empty(); }

	bool operator==(const NodePath &p_path) const;
	bool operator!=(const NodePath &p_path) const;
	NodePath &operator=(const NodePath &p_path);
	NodePath &operator=(NodePath &&p_path);

	// Removes "." names and "name/.." pairs.
	void simplify();
	NodePath simplified() const;

	NodePath(const Vector<StringName> &p_path, bool p_absolute);
	NodePath(const Vector<StringName> &p_path, const Vector<StringName> &p_subpath, bool p_absolute);
	NodePath(const NodePath &p_path);
	NodePath(NodePath &&p_path) {
		data = p_path.data;
		p_path.data = nullptr;
	}
	NodePath(const String &p_path);
	NodePath(const char *p_path) :
		NodePath(String(p_path)) {}
	NodePath() {}
	~NodePath();
};

template <>
struct TriviallyRelocatable<NodePath> : std::true_type {};
