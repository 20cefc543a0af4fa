#pragma once

// StringName: an interned, immutable name.
//
// Equal texts share one record in a process-wide table, so comparing two names is a
// pointer comparison and hashing reads the hash stored in the record. The table has
// a fixed 4096 buckets (index = hash & 0xFFF) chained through the records and is
// guarded by one mutex, held only while a name is looked up or inserted and while a
// dead record is unlinked. Records are reference counted; the count is raised with
// a compare-and-swap that never revives a count that already reached zero, so a
// lookup racing with the last release simply makes a new record.
//
// Names built from program constants (StaticCString, see SNAME) point at the
// constant text instead of copying it.
//
// The table lives from setup() at the very start of the process to cleanup() at the
// very end. Names made outside that window are null (and reported); names that
// outlive cleanup() (static ones) release nothing when they are destroyed.

#include "core/ustring.h"

#include <atomic>

struct StaticCString {
	const char *ptr;
	static StaticCString create(const char *p_ptr) {
		StaticCString scs;
		scs.ptr = p_ptr;
		return scs;
	}
};

class StringName {
	enum {
		STRING_TABLE_BITS = 12,
		STRING_TABLE_LEN = 1 << STRING_TABLE_BITS,
		STRING_TABLE_MASK = STRING_TABLE_LEN - 1
	};

	struct _Data {
		std::atomic<uint32_t> refcount;
		const char *cname = nullptr; // static text, not owned
		String name;				 // used when cname is null
		uint32_t hash = 0;
		uint32_t idx = 0;
		_Data *prev = nullptr;
		_Data *next = nullptr;

		String get_name() const { return cname ? String(cname) : name; }
	};

	static _Data *_table[STRING_TABLE_LEN];

	_Data *_data = nullptr;

	void unref();
	void _assign(const StringName &p_name);
	void _take_reference(const StringName &p_name); // this is null, p_name is not
	// Looks the text up under the table lock and takes a reference, or makes a record.
	template <class T>
	static _Data *intern(const T &p_text, uint32_t p_hash, bool p_static);
	template <class T>
	static _Data *find(const T &p_text, uint32_t p_hash);

	static bool configured;

public:
	// True for a non-null name.
	explicit operator bool() const { return _data != nullptr; }

	bool operator==(const String &p_name) const;
	bool operator==(const char *p_name) const;
	bool operator!=(const String &p_name) const { return !(*this == p_name); }
	bool operator!=(const char *p_name) const { return !(*this == p_name); }

	// Names order by record address: fast and stable for the life of the records,
	// but not alphabetical (see AlphCompare).
	_FORCE_INLINE_ bool operator<(const StringName &p_name) const { return _data < p_name._data; }
	_FORCE_INLINE_ bool operator==(const StringName &p_name) const { return _data == p_name._data; }
	_FORCE_INLINE_ bool operator!=(const StringName &p_name) const { return _data != p_name._data; }
	// The stored hash of the text (String::hash of it); 0 for the null name.
	_FORCE_INLINE_ uint32_t hash() const { return _data ? _data->hash : 0; }
	_FORCE_INLINE_ const void *data_unique_pointer() const { return (const void *)_data; }

	operator String() const {
		if (_data) {
			return _data->cname ? String(_data->cname) : _data->name;
		}
		return String();
	}
	// True when the name is null (the empty name).
	bool empty() const { return _data == nullptr; }
	bool is_empty() const { return _data == nullptr; }

	// Existing names only: the null name when the text was never interned.
	static StringName search(const char *p_name);
	static StringName search(const CharType *p_name);
	static StringName search(const String &p_name);

	struct AlphCompare {
		bool operator()(const StringName &l, const StringName &r) const;
	};

	// Copies, moves and destruction test for the null name (and the same record)
	// inline: names are copied everywhere, most often the null one inside types.
	StringName &operator=(const StringName &p_name) {
		if (_data != p_name._data) {
			_assign(p_name);
		}
		return *this;
	}
	StringName &operator=(StringName &&p_name) {
		if (this != &p_name) {
			if (_data) {
				unref();
			}
			_data = p_name._data;
			p_name._data = nullptr;
		}
		return *this;
	}
	StringName(const char *p_name);
	StringName(const StringName &p_name) {
		if (p_name._data) {
			_take_reference(p_name);
		}
	}
	StringName(StringName &&p_name) {
		_data = p_name._data;
		p_name._data = nullptr;
	}
	StringName(const String &p_name);
	StringName(const StaticCString &p_static_string);
	StringName() {}
	~StringName() {
		if (_data) {
			unref();
		}
	}

	// Start and end of the intern table's life (once each per process).
	static void setup();
	static void cleanup();
	static bool is_configured() { return configured; }
};

template <>
struct TriviallyRelocatable<StringName> : std::true_type {};

bool operator==(const String &p_name, const StringName &p_string_name);
bool operator!=(const String &p_name, const StringName &p_string_name);
bool operator==(const char *p_name, const StringName &p_string_name);
bool operator!=(const char *p_name, const StringName &p_string_name);

// A name for program constant text, which is pointed to rather than copied.
StringName _scs_create(const char *p_chr);

// A function-local static name, interned on first use (after setup()).
#define SNAME(m_arg) ([]() -> const StringName & { static StringName sname = _scs_create(m_arg); return sname; })()
