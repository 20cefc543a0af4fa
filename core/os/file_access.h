#pragma once

// FileAccess is the one door through which the engine reads and writes files.
//
// A path names one of three areas by its prefix: "res://" (the project, on disk or
// inside loaded packs), "user://" (the per-project user-data folder) and anything
// else (the host file system). Each area has a factory installed at start-up by the
// platform layer; FileAccess::open() first asks the pack registry for read-only opens
// so that packed files shadow files on disk.
//
// Implementations supply the byte-level operations (open, close, seeking, get_8,
// get_buffer, store_8, store_buffer, flush, times and permissions). Everything typed
// (16/32/64-bit integers, floats, lines, tokens, CSV records, pascal strings) is built
// here on top of them, so every implementation, including pack and zip entries,
// reads and writes the same bytes.

#include "core/error_list.h"
#include "core/os/memory.h"
#include "core/typedefs.h"
#include "core/ustring.h"

class FileAccess {
public:
	enum AccessType {
		ACCESS_RESOURCES,
		ACCESS_USERDATA,
		ACCESS_FILESYSTEM,
		ACCESS_MAX
	};

	enum ModeFlags {
		READ = 1,
		WRITE = 2,
		READ_WRITE = 3,
		WRITE_READ = 7,
	};

	typedef FileAccess *(*CreateFunc)();

	// When set, multi-byte values are big-endian on this handle.
	bool endian_swap = false;
	// When set, get_real/store_real move 64-bit doubles instead of 32-bit floats.
	bool real_is_double = false;

	virtual uint32_t _get_unix_permissions(const String &p_file) = 0;
	virtual Error _set_unix_permissions(const String &p_file, uint32_t p_permissions) = 0;

protected:
	String fix_path(const String &p_path) const;
	virtual Error _open(const String &p_path, int p_mode_flags) = 0;
	virtual uint64_t _get_modified_time(const String &p_file) = 0;

	static FileAccess *create_for_access(AccessType p_access);

	static bool backup_save;

private:
	AccessType _access_type = ACCESS_FILESYSTEM;
	static CreateFunc create_func[ACCESS_MAX];

	template <class T>
	static FileAccess *_create_builtin() {
		return memnew(T);
	}

public:
	virtual void _set_access_type(AccessType p_access);
	AccessType get_access_type() const { return _access_type; }

	virtual void close() = 0;
	virtual bool is_open() const = 0;

	// The path as passed to open, and the host path it resolved to.
	virtual String get_path() const { return ""; }
	virtual String get_path_absolute() const { return ""; }

	virtual void seek(uint64_t p_position) = 0;
	virtual void seek_end(int64_t p_position = 0) = 0;
	virtual uint64_t get_position() const = 0;
	virtual uint64_t get_len() const = 0;
	virtual bool eof_reached() const = 0;

	virtual uint8_t get_8() const = 0;
	virtual uint16_t get_16() const;
	virtual uint32_t get_32() const;
	virtual uint64_t get_64() const;
	virtual float get_float() const;
	virtual double get_double() const;
	virtual real_t get_real() const;

	// Reads up to p_length bytes; returns the count read (-1 on a bad call).
	virtual int get_buffer(uint8_t *p_dst, int p_length) const;
	virtual String get_line() const;
	virtual String get_token() const;
	virtual Vector<String> get_csv_line(const String &p_delim = ",") const;
	virtual String get_as_utf8_string() const;

	virtual void set_endian_swap(bool p_swap) { endian_swap = p_swap; }
	bool get_endian_swap() const { return endian_swap; }

	virtual Error get_error() const = 0;
	virtual void flush() = 0;

	virtual void store_8(uint8_t p_dest) = 0;
	virtual void store_16(uint16_t p_dest);
	virtual void store_32(uint32_t p_dest);
	virtual void store_64(uint64_t p_dest);
	virtual void store_float(float p_dest);
	virtual void store_double(double p_dest);
	virtual void store_real(real_t p_real);

	virtual void store_string(const String &p_string);
	virtual void store_line(const String &p_line);
	virtual void store_csv_line(const Vector<String> &p_values, const String &p_delim = ",");

	virtual void store_pascal_string(const String &p_string);
	virtual String get_pascal_string();

	virtual void store_buffer(const uint8_t *p_src, int p_length);

	virtual bool file_exists(const String &p_name) = 0;

	virtual Error reopen(const String &p_path, int p_mode_flags);

	virtual ~FileAccess() {}

	static FileAccess *create(AccessType p_access);
	static FileAccess *create_for_path(const String &p_path);
	// Opens p_path (packs first for reads); null with r_error set on failure.
	static FileAccess *open(const String &p_path, int p_mode_flags, Error *r_error = nullptr);
	static CreateFunc get_create_func(AccessType p_access);
	static bool exists(const String &p_name);
	static uint64_t get_modified_time(const String &p_file);
	static uint32_t get_unix_permissions(const String &p_file);
	static Error set_unix_permissions(const String &p_file, uint32_t p_permissions);

	static void set_backup_save(bool p_enable) { backup_save = p_enable; }
	static bool is_backup_save_enabled() { return backup_save; }

	static String get_md5(const String &p_file);
	static String get_sha256(const String &p_file);
	static String get_multiple_md5(const Vector<String> &p_file);

	// Writes p_path so that readers only ever see the old content or the new: p_write
	// fills a temporary file beside p_path, which replaces p_path once everything was
	// written and flushed without error. Returns the first error (of opening, of
	// p_write, of writing or of the replacement); on error p_path is untouched.
	typedef Error (*WriteFunc)(FileAccess *p_file, void *p_userdata);
	static Error save_atomically(const String &p_path, WriteFunc p_write, void *p_userdata);

	static Vector<uint8_t> get_file_as_array(const String &p_path, Error *r_error = nullptr);
	static String get_file_as_string(const String &p_path, Error *r_error = nullptr);

	template <class T>
	static void make_default(AccessType p_access) {
		create_func[p_access] = _create_builtin<T>;
	}
	// Installs a factory (the remote file system replaces the resources one).
	static void set_create_func(AccessType p_access, CreateFunc p_func) { create_func[p_access] = p_func; }

	FileAccess() {}
};

// Closes and deletes a handle when leaving scope.
struct FileAccessRef {
	FileAccess *f;

	_FORCE_INLINE_ FileAccess *operator->() { return f; }
	operator bool() const { return f != nullptr; }
	FileAccessRef(FileAccess *fa) { f = fa; }
	FileAccessRef(const FileAccessRef &) = delete;
	FileAccessRef &operator=(const FileAccessRef &) = delete;
	~FileAccessRef();
};
