#pragma once

// DirAccess lists, creates, renames and removes files and folders in one of the
// three areas (see FileAccess). A handle has a current directory of its own, so
// relative paths never depend on the process working directory.

#include "core/error_list.h"
#include "core/os/memory.h"
#include "core/typedefs.h"
#include "core/ustring.h"

class DirAccess {
public:
	enum AccessType {
		ACCESS_RESOURCES,
		ACCESS_USERDATA,
		ACCESS_FILESYSTEM,
		ACCESS_MAX
	};

	typedef DirAccess *(*CreateFunc)();

private:
	AccessType _access_type = ACCESS_FILESYSTEM;
	static CreateFunc create_func[ACCESS_MAX];

	template <class T>
	static DirAccess *_create_builtin() {
		return memnew(T);
	}

protected:
	String _get_root_path() const;
	String _get_root_string() const;

	String fix_path(const String &p_path) const;

public:
	virtual Error list_dir_begin() = 0;
	// The next entry name, or an empty String after the last one.
	virtual String get_next() = 0;
	virtual bool current_is_dir() const = 0;
	virtual bool current_is_hidden() const = 0;

	virtual void list_dir_end() = 0;

	virtual int get_drive_count() = 0;
	virtual String get_drive(int p_drive) = 0;
	virtual int get_current_drive();

	virtual Error change_dir(String p_dir) = 0;
	virtual String get_current_dir() = 0;
	virtual Error make_dir(String p_dir) = 0;
	virtual Error make_dir_recursive(String p_dir);
	virtual Error erase_contents_recursive();

	virtual bool file_exists(String p_file) = 0;
	virtual bool dir_exists(String p_dir) = 0;
	static bool exists(String p_dir);
	virtual uint64_t get_space_left() = 0;

	virtual Error copy(String p_from, String p_to, int p_chmod_flags = -1);
	virtual Error rename(String p_from, String p_to) = 0;
	virtual Error remove(String p_name) = 0;

	virtual String get_filesystem_type() const = 0;

	virtual ~DirAccess() {}

	static String get_full_path(const String &p_path, AccessType p_access);
	static DirAccess *create_for_path(const String &p_path);
	static DirAccess *create(AccessType p_access);
	// Creates a handle for the path's area and changes into it; null on failure.
	static DirAccess *open(const String &p_path, Error *r_error = nullptr);
	static CreateFunc get_create_func(AccessType p_access);

	template <class T>
	static void make_default(AccessType p_access) {
		create_func[p_access] = _create_builtin<T>;
	}
	static void set_create_func(AccessType p_access, CreateFunc p_func) { create_func[p_access] = p_func; }

	void set_access_type(AccessType p_access) { _access_type = p_access; }
	AccessType get_access_type() const { return _access_type; }

	DirAccess() {}
};

// Deletes a directory handle when leaving scope.
struct DirAccessRef {
	DirAccess *f;

	_FORCE_INLINE_ DirAccess *operator->() { return f; }
	operator bool() const { return f != nullptr; }
	DirAccessRef(DirAccess *fa) { f = fa; }
	DirAccessRef(const DirAccessRef &) = delete;
	DirAccessRef &operator=(const DirAccessRef &) = delete;
	~DirAccessRef() {
		if (f) {
			memdelete(f);
		}
	}
};
