#pragma once

// Zip archives ("zip", "pcz") as packs. The archive format itself is handled by the
// system's minizip; this file routes its reads through FileAccess, registers every
// entry with the pack registry and reads entries back on demand. Archives stay
// open until shutdown; each opened entry gets its own zip handle so entries can be
// read side by side.

#include "core/io/file_access_pack.h"
#include "core/map.h"

#include <minizip/unzip.h>

class ZipArchive : public PackSource {
public:
	struct File {
		int package = -1;
		unz_file_pos file_pos;
		File() {}
	};

	// Longest entry name accepted; longer names are refused, never cut.
	static const int MAX_NAME_LENGTH = 256;

private:
	struct Package {
		String filename;
		unzFile zfile = nullptr;
	};
	Vector<Package> packages;

	Map<String, File> files;

	static ZipArchive *instance;

	FileAccess::CreateFunc fa_create_func = nullptr;

public:
	void close_handle(unzFile p_file) const;
	unzFile get_file_handle(const String &p_file) const;
	// The archive file holding p_file, or an empty String.
	String get_package_path(const String &p_file) const;

	Error add_package(const String &p_name);

	bool file_exists(const String &p_name) const;

	bool try_open_pack(const String &p_path) override;
	FileAccess *get_file(const String &p_path, PackedData::PackedFile *p_file) override;

	static ZipArchive *get_singleton();

	ZipArchive();
	~ZipArchive() override;
};

class FileAccessZip : public FileAccess {
	unzFile zfile = nullptr;
	unz_file_info64 file_info;

	mutable bool at_eof = false;

	// Stored (uncompressed) entries are read straight from the archive file, so
	// seeking in them costs nothing.
	FileAccess *stored = nullptr;
	uint64_t stored_offset = 0;
	mutable uint64_t stored_pos = 0;

	uint64_t _get_modified_time(const String &) override { return 0; }
	uint32_t _get_unix_permissions(const String &) override { return 0; }
	Error _set_unix_permissions(const String &, uint32_t) override { return FAILED; }

public:
	Error _open(const String &p_path, int p_mode_flags) override;
	void close() override;
	bool is_open() const override;

	void seek(uint64_t p_position) override;
	void seek_end(int64_t p_position = 0) override;
	uint64_t get_position() const override;
	uint64_t get_len() const override;
	bool eof_reached() const override;
	uint8_t get_8() const override;
	int get_buffer(uint8_t *p_dst, int p_length) const override;

	Error get_error() const override;

	void flush() override;
	void store_8(uint8_t p_dest) override;

	bool file_exists(const String &p_name) override;

	FileAccessZip(const String &p_path, const PackedData::PackedFile &p_file);
	~FileAccessZip() override;
};
