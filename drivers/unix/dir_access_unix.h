#pragma once

// DirAccess over POSIX directories. The handle keeps its own absolute current
// directory; change_dir() validates a move by briefly changing the process working
// directory under the global lock, so that symbolic links and ".." resolve the way
// the system resolves them.

#include "core/os/dir_access.h"

#include <dirent.h>

class DirAccessUnix : public DirAccess {
	DIR *dir_stream = nullptr;

	bool _cisdir = false;
	bool _cishidden = false;

protected:
	String current_dir;
	virtual String fix_unicode_name(const char *p_name) const { return String::utf8(p_name); }
	virtual bool is_hidden(const String &p_name);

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
	Error make_dir(String p_dir) override;

	bool file_exists(String p_file) override;
	bool dir_exists(String p_dir) override;

	virtual uint64_t get_modified_time(String p_file);

	Error rename(String p_path, String p_new_path) override;
	Error remove(String p_path) override;

	uint64_t get_space_left() override;

	String get_filesystem_type() const override;

	DirAccessUnix();
	~DirAccessUnix() override;
};
