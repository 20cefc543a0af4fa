/*
 * Gives scripts two reference-counted objects for file content and for directories. A _File is
 * opened with a path and a mode, and its get_ and store_ calls then work on that one open file
 * until close(). Listing through a _Directory is a sequence: list_dir_begin(), repeated
 * get_next(), then list_dir_end(). Both keep their state in members between calls, so the order of
 * calls matters.
 */
#pragma once

// _File and _Directory: the script-facing faces of FileAccess and DirAccess
// (scripts know them as "File" and "Directory"). Each wraps one handle it owns;
// operations on a handle that is not open report and return a neutral value.

#include "core/os/dir_access.h"
#include "core/os/file_access.h"
#include "core/pool_vector.h"
#include "core/reference.h"

class _File : public Reference {
	OVCLASS(_File, Reference);

	FileAccess *f = nullptr;
	bool eswap = false;

protected:
	static void _bind_methods();

public:
	// READ_WRITE is READ | WRITE (1 + 2 = 3). WRITE_READ (7) holds the same two bits plus 4, so
	// testing the low two bits alone cannot tell these modes apart.
	enum ModeFlags : int {
		READ = 1,
		WRITE = 2,
		READ_WRITE = 3,
		WRITE_READ = 7,
	};

	Error open(const String &p_path, ModeFlags p_mode_flags);
	void close();
	bool is_open() const;
	String get_path() const;
	String get_path_absolute() const;

	void seek(int64_t p_position);
	void seek_end(int64_t p_position = 0);
	int64_t get_position() const;
	int64_t get_len() const;
	bool eof_reached() const;

	uint8_t get_8() const;
	uint16_t get_16() const;
	uint32_t get_32() const;
	uint64_t get_64() const;
	float get_float() const;
	double get_double() const;
	real_t get_real() const;

	// The length is an int, so one call can ask for at most 2147483647 bytes, while get_len() is
	// 64-bit; larger content has to be read in pieces.
	PoolVector<uint8_t> get_buffer(int p_length) const;
	String get_line() const;
	Vector<String> get_csv_line(const String &p_delim = ",") const;
	String get_as_text() const;
	String get_md5(const String &p_path) const;
	String get_sha256(const String &p_path) const;

	void set_endian_swap(bool p_swap);
	bool get_endian_swap();

	Error get_error() const;

	void store_8(uint8_t p_dest);
	void store_16(uint16_t p_dest);
	void store_32(uint32_t p_dest);
	void store_64(uint64_t p_dest);
	void store_float(float p_dest);
	void store_double(double p_dest);
	void store_real(real_t p_real);

	void store_string(const String &p_string);
	void store_line(const String &p_string);
	void store_csv_line(const Vector<String> &p_values, const String &p_delim = ",");

	void store_pascal_string(const String &p_string);
	String get_pascal_string();

	void store_buffer(const PoolVector<uint8_t> &p_buffer);

	bool file_exists(const String &p_name) const;
	uint64_t get_modified_time(const String &p_file) const;

	_File() {}
	~_File() override;
};

class _Directory : public Reference {
	OVCLASS(_Directory, Reference);

	DirAccess *d = nullptr;
	bool dir_open = false;
	// get_next() takes no arguments, so the choices passed to list_dir_begin() need a place that
	// outlasts that call.
	bool _list_skip_navigational = false;
	bool _list_skip_hidden = false;

protected:
	static void _bind_methods();

public:
	Error open(const String &p_path);
	bool is_open() const;

	Error list_dir_begin(bool p_skip_navigational = false, bool p_skip_hidden = false);
	String get_next();
	bool current_is_dir() const;
	void list_dir_end();

	int get_drive_count();
	String get_drive(int p_drive);
	int get_current_drive();

	Error change_dir(String p_dir);
	String get_current_dir();

	Error make_dir(String p_dir);
	Error make_dir_recursive(String p_dir);

	bool file_exists(String p_file);
	bool dir_exists(String p_dir);

	uint64_t get_space_left();

	Error copy(String p_from, String p_to);
	Error rename(String p_from, String p_to);
	Error remove(String p_name);

	_Directory();
	~_Directory() override;
};
// Lets the nested enum travel through Variant as an argument of open(); it must follow the
// complete class.
VARIANT_ENUM_CAST(_File::ModeFlags);
