#pragma once

// FileAccess over a C stdio stream: the implementation behind all three areas on
// POSIX systems. With save-and-swap enabled, writes go to "<path>.tmp" and the
// temporary file replaces the real one only when the handle closes, so a crash while
// writing never leaves a torn file behind.

#include "core/os/file_access.h"

#include <cstdio>

class FileAccessUnix : public FileAccess {
	FILE *f = nullptr;
	int flags = 0;
	void check_errors() const;
	mutable Error last_error = OK;
	String save_path;
	String path;
	String path_src;

public:
	Error _open(const String &p_path, int p_mode_flags) override;
	void close() override;
	bool is_open() const override;

	String get_path() const override;
	String get_path_absolute() const override;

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
	void store_buffer(const uint8_t *p_src, int p_length) override;

	bool file_exists(const String &p_path) override;

	uint64_t _get_modified_time(const String &p_file) override;
	uint32_t _get_unix_permissions(const String &p_file) override;
	Error _set_unix_permissions(const String &p_file, uint32_t p_permissions) override;

	FileAccessUnix() {}
	~FileAccessUnix() override;
};
