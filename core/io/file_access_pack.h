#pragma once

// The pack registry: every file of every loaded pack, by the MD5 of its "res://"
// path, and the directory tree those paths form.
//
// A pack is never loaded into memory. Registering a pack only reads its directory;
// opening a packed file gives a FileAccessPack that reads the pack file at the
// stored offset through its own handle. Packs are only ever added, and a later pack
// replaces the entries of an earlier one for the same path (patches work that way).
//
// Pack files come from outside (downloads, mods), so the reader trusts nothing in
// them: counts, lengths, offsets and sizes are checked against the file before any
// read or allocation, and entry paths must stay inside "res://".

#include "core/list.h"
#include "core/map.h"
#include "core/os/dir_access.h"
#include "core/os/file_access.h"
#include "core/set.h"
#include "core/ustring.h"

// On-disk constants of the engine's own pack format.
#define PACK_HEADER_MAGIC 0x4350564F // "OVPC", read as a little-endian 32-bit value
#define PACK_FORMAT_VERSION 1
#define PACK_WRITER_VERSION_MAJOR 3
#define PACK_WRITER_VERSION_MINOR 2
#define PACK_WRITER_VERSION_PATCH 0

class PackSource;

class PackedData {
	friend class FileAccessPack;
	friend class DirAccessPack;
	friend class PackSource;

public:
	struct PackedFile {
		String pack;
		uint64_t offset = 0; // 0 marks an erased entry
		uint64_t size = 0;
		uint8_t md5[16] = {};
		PackSource *src = nullptr;
	};

private:
	struct PackedDir {
		PackedDir *parent = nullptr;
		String name;
		Map<String, PackedDir *> subdirs;
		Set<String> files;
	};

	struct PathMD5 {
		uint64_t a = 0;
		uint64_t b = 0;

		bool operator<(const PathMD5 &p_md5) const {
			if (p_md5.a == a) {
				return b < p_md5.b;
			}
			return a < p_md5.a;
		}
		bool operator==(const PathMD5 &p_md5) const {
			return a == p_md5.a && b == p_md5.b;
		}

		PathMD5() {}
		explicit PathMD5(const String &p_path);
	};

	Map<PathMD5, PackedFile> files;
	Vector<PackSource *> sources;
	PackedDir *root;
	bool disabled = false;

	static PackedData *singleton;

	void _free_packed_dirs(PackedDir *p_dir);

public:
	void add_pack_source(PackSource *p_source);
	void add_path(const String &p_pkg_path, const String &p_path, uint64_t p_ofs, uint64_t p_size, const uint8_t *p_md5, PackSource *p_src);

	void set_disabled(bool p_disabled) { disabled = p_disabled; }
	_FORCE_INLINE_ bool is_disabled() const { return disabled; }

	static PackedData *get_singleton() { return singleton; }
	// Offers the file to every source in order; true when one of them loaded it.
	Error add_pack(const String &p_path);

	// A live entry opened from its pack, or null.
	FileAccess *try_open_path(const String &p_path);
	// True for any registered path, erased or not.
	bool has_path(const String &p_path);

	int get_file_count() const { return files.size(); }

	// True for "res://" paths that stay inside the project (no "..", no second root).
	static bool is_safe_path(const String &p_path);

	PackedData();
	~PackedData();
};

class PackSource {
public:
	virtual bool try_open_pack(const String &p_path) = 0;
	virtual FileAccess *get_file(const String &p_path, PackedData::PackedFile *p_file) = 0;
	virtual ~PackSource() {}
};

// Reader of the engine's own pack format, standalone or appended to another file.
class PackedSourcePCK : public PackSource {
public:
	bool try_open_pack(const String &p_path) override;
	FileAccess *get_file(const String &p_path, PackedData::PackedFile *p_file) override;
};

// Read-only view of one packed file inside its pack.
class FileAccessPack : public FileAccess {
	PackedData::PackedFile pf;

	mutable uint64_t pos = 0;
	mutable bool eof = false;

	FileAccess *f = nullptr;
	Error _open(const String &p_path, int p_mode_flags) override;
	uint64_t _get_modified_time(const String &) override { return 0; }
	uint32_t _get_unix_permissions(const String &) override { return 0; }
	Error _set_unix_permissions(const String &, uint32_t) override { return FAILED; }

public:
	void close() override;
	bool is_open() const override;

	void seek(uint64_t p_position) override;
	void seek_end(int64_t p_position = 0) override;
	uint64_t get_position() const override;
	uint64_t get_len() const override;

	bool eof_reached() const override;

	uint8_t get_8() const override;
	int get_buffer(uint8_t *p_dst, int p_length) const override;

	void set_endian_swap(bool p_swap) override;

	Error get_error() const override;

	void flush() override;
	void store_8(uint8_t p_dest) override;
	void store_buffer(const uint8_t *p_src, int p_length) override;

	bool file_exists(const String &p_name) override;

	FileAccessPack(const String &p_path, const PackedData::PackedFile &p_file);
	~FileAccessPack() override;
};

// "res://" as seen through the loaded packs.
class DirAccessPack : public DirAccess {
	PackedData::PackedDir *current;

	List<String> list_dirs;
	List<String> list_files;
	bool cdir = false;

	PackedData::PackedDir *_find_dir(String p_dir);

public:
	Error list_dir_begin() override;
	String get_next() override;
	bool current_is_dir() const override;
	bool current_is_hidden() const override;
	void list_dir_end() override;

	int get_drive_count() override;
	String get_drive(int p_drive) override;

	Error change_dir(String p_dir) override;
	String get_current_dir() override;

	bool file_exists(String p_file) override;
	bool dir_exists(String p_dir) override;

	Error make_dir(String p_dir) override;

	Error rename(String p_from, String p_to) override;
	Error remove(String p_name) override;

	uint64_t get_space_left() override;

	String get_filesystem_type() const override;

	DirAccessPack();
};
