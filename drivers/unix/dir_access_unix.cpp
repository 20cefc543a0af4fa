/*
 * Directory work goes through POSIX calls on paths built from the handle's own current directory,
 * so the process working directory matters just while the handle is constructed or moved. Relative
 * arguments are joined to that directory and passed through fix_path() before a system call sees
 * them. A listing is a small state machine: list_dir_begin() opens the stream, get_next() returns
 * one name and records its folder and hidden flags, and list_dir_end() closes the stream. Failures
 * of the system calls come back as error codes, false, zero or an empty string.
 */
#include "drivers/unix/dir_access_unix.h"

#include "core/os/file_access.h"
#include "core/os/os.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {
// Holds the process-wide lock for one scope.
struct GlobalLockScope {
	GlobalLockScope() { _global_lock(); }
	~GlobalLockScope() { _global_unlock(); }
};
} // namespace

Error DirAccessUnix::list_dir_begin() {
	// A listing that was abandoned halfway still owns its stream; closing it first keeps the
	// descriptor from leaking.
	list_dir_end();

	dir_stream = opendir(current_dir.utf8().get_data());
	if (!dir_stream) {
		return ERR_CANT_OPEN;
	}
	return OK;
}

bool DirAccessUnix::file_exists(String p_file) {
	if (p_file.is_rel_path()) {
		p_file = current_dir.plus_file(p_file);
	}
	p_file = fix_path(p_file);

	struct stat flags;
	bool success = (stat(p_file.utf8().get_data(), &flags) == 0);
	// stat() follows links, so a link counts as whatever it points to. Everything that is not a
	// folder passes, devices and pipes included.
	return success && !S_ISDIR(flags.st_mode);
}

bool DirAccessUnix::dir_exists(String p_dir) {
	if (p_dir.is_rel_path()) {
		p_dir = get_current_dir().plus_file(p_dir);
	}
	p_dir = fix_path(p_dir);

	struct stat flags;
	bool success = (stat(p_dir.utf8().get_data(), &flags) == 0);
	return (success && S_ISDIR(flags.st_mode));
}

uint64_t DirAccessUnix::get_modified_time(String p_file) {
	if (p_file.is_rel_path()) {
		p_file = current_dir.plus_file(p_file);
	}
	p_file = fix_path(p_file);

	struct stat flags;
	bool success = (stat(p_file.utf8().get_data(), &flags) == 0);
	if (success) {
		return flags.st_mtime;
	}
	ERR_FAIL_V(0);
}

String DirAccessUnix::get_next() {
	if (!dir_stream) {
		return "";
	}

	dirent *entry = readdir(dir_stream);
	// A null entry ends the listing and closes the stream, so further calls keep returning ""
	// until list_dir_begin() runs again.
	if (entry == nullptr) {
		list_dir_end();
		return "";
	}

	String fname = fix_unicode_name(entry->d_name);

	// The entry type is free when the file system reports it; links and unknown
	// types need a status query to tell folders from files.
	if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
		String f = current_dir.plus_file(fname);
		struct stat flags;
		// stat() rather than lstat(): a link to a folder must be listed as a folder. A broken link
		// fails here and is reported as a plain file.
		if (stat(f.utf8().get_data(), &flags) == 0) {
			_cisdir = S_ISDIR(flags.st_mode);
		} else {
			_cisdir = false;
		}
	} else {
		_cisdir = (entry->d_type == DT_DIR);
	}

	_cishidden = is_hidden(fname);
	return fname;
}

bool DirAccessUnix::current_is_dir() const {
	return _cisdir;
}

bool DirAccessUnix::current_is_hidden() const {
	return _cishidden;
}

void DirAccessUnix::list_dir_end() {
	if (dir_stream) {
		closedir(dir_stream);
	}
	// The null pointer is what makes a second call harmless and tells get_next() that no listing
	// is running.
	dir_stream = nullptr;
	_cisdir = false;
}

// The drives are the home folder and the local folders bookmarked in the desktop's
// file chooser, so file dialogs offer the same places as the rest of the desktop.
static void _get_drives(Vector<String> *list) {
	const char *home = getenv("HOME");
	if (home && home[0] != 0) {
		list->push_back(String::utf8(home));

		String bookmarks_path = String::utf8(home).plus_file(".config/gtk-3.0/bookmarks");
		FILE *fd = fopen(bookmarks_path.utf8().get_data(), "r");
		if (fd) {
			char string[1024];
			while (fgets(string, 1024, fd)) {
				// Parse only file:// links; a line with nothing after the scheme is skipped.
				if (strncmp(string, "file://", 7) == 0) {
					Vector<String> words = String::utf8(string + 7).split_spaces();
					if (words.empty()) {
						continue;
					}
					String fpath = words[0].percent_decode();
					if (!fpath.empty() && !list->has(fpath)) {
						list->push_back(fpath);
					}
				}
			}
			fclose(fd);
		}
	}

	// get_drive_count() and get_drive() each rebuild this list, so a fixed order is needed for an
	// index to mean the same folder in both.
	list->sort();
}

int DirAccessUnix::get_drive_count() {
	Vector<String> list;
	_get_drives(&list);
	return list.size();
}

String DirAccessUnix::get_drive(int p_drive) {
	Vector<String> list;
	_get_drives(&list);

	ERR_FAIL_INDEX_V(p_drive, list.size(), "");
	return list[p_drive];
}

bool DirAccessUnix::is_hidden(const String &p_name) {
	// "." and ".." start with a dot too but are navigation entries, so they are excluded from the
	// hidden names.
	return p_name != "." && p_name != ".." && p_name.begins_with(".");
}

Error DirAccessUnix::make_dir(String p_dir) {
	if (p_dir.is_rel_path()) {
		p_dir = get_current_dir().plus_file(p_dir);
	}
	p_dir = fix_path(p_dir);

	// The mode is 0775 before the process umask applies; a umask of 022 leaves 0755. Missing
	// parent folders are not created, and that case ends as ERR_CANT_CREATE.
	bool success = (mkdir(p_dir.utf8().get_data(), S_IRWXU | S_IRWXG | S_IROTH | S_IXOTH) == 0);
	// errno is saved at once because any later library call may overwrite it.
	int err = errno;

	if (success) {
		return OK;
	}
	if (err == EEXIST) {
		return ERR_ALREADY_EXISTS;
	}
	return ERR_CANT_CREATE;
}

// Inside the root or one of its folders. A plain prefix test would let
// "/game2" pass as inside "/game".
static bool _is_inside(const String &p_path, const String &p_root) {
	if (!p_path.begins_with(p_root)) {
		return false;
	}
	// With root "/game", "/game/maps" passes because the character at index 5 is '/'. A root that
	// already ends in a slash, such as "/", has consumed the separator, so no further one is
	// looked for.
	return p_path.length() == p_root.length() || p_root.ends_with("/") || p_path[p_root.length()] == '/';
}

Error DirAccessUnix::change_dir(String p_dir) {
	// The working directory belongs to the whole process, so the lock has to cover everything from
	// the first getcwd() to the final chdir(). The scope object releases it on each return path.
	GlobalLockScope lock;

	p_dir = fix_path(p_dir);

	// The process working directory is borrowed to let the system resolve the
	// candidate, then restored.
	char real_current_dir_name[2048];
	ERR_FAIL_COND_V(getcwd(real_current_dir_name, 2048) == NULL, ERR_BUG);
	String prev_dir;
	if (prev_dir.parse_utf8(real_current_dir_name)) {
		prev_dir = real_current_dir_name;
	}

	String try_dir = "";
	if (p_dir.is_rel_path()) {
		String next_dir = current_dir.plus_file(p_dir);
		next_dir = next_dir.simplify_path();
		try_dir = next_dir;
	} else {
		try_dir = p_dir;
	}

	bool worked = (chdir(try_dir.utf8().get_data()) == 0);
	if (!worked) {
		// A failed chdir() leaves the working directory as it was, so there is nothing to restore
		// on this path.
		return ERR_INVALID_PARAMETER;
	}

	String base = _get_root_path();
	if (base != String() && !_is_inside(try_dir, base)) {
		ERR_FAIL_COND_V(getcwd(real_current_dir_name, 2048) == NULL, ERR_BUG);
		String new_dir;
		new_dir.parse_utf8(real_current_dir_name);

		// Leaving the area's root is refused by keeping the current directory.
		if (!_is_inside(new_dir, base)) {
			try_dir = current_dir;
		}
	}

	current_dir = try_dir;
	// From here the handle relies on current_dir alone; the rest of the process must find its
	// working directory unchanged.
	ERR_FAIL_COND_V(chdir(prev_dir.utf8().get_data()) != 0, ERR_BUG);
	return OK;
}

String DirAccessUnix::get_current_dir() {
	String base = _get_root_path();
	if (base != "") {
		// With base "/game" and current directory "/game/maps" this leaves "/maps"; the slash is
		// then dropped and the root string put in front of "maps".
		String bd = current_dir.replace_first(base, "");
		if (bd.begins_with("/")) {
			return _get_root_string() + bd.substr(1, bd.length());
		}
		return _get_root_string() + bd;
	}
	return current_dir;
}

Error DirAccessUnix::rename(String p_path, String p_new_path) {
	if (p_path.is_rel_path()) {
		p_path = get_current_dir().plus_file(p_path);
	}
	p_path = fix_path(p_path);

	if (p_new_path.is_rel_path()) {
		p_new_path = get_current_dir().plus_file(p_new_path);
	}
	p_new_path = fix_path(p_new_path);

	return ::rename(p_path.utf8().get_data(), p_new_path.utf8().get_data()) == 0 ? OK : FAILED;
}

Error DirAccessUnix::remove(String p_path) {
	if (p_path.is_rel_path()) {
		p_path = get_current_dir().plus_file(p_path);
	}
	p_path = fix_path(p_path);

	struct stat flags;
	if ((stat(p_path.utf8().get_data(), &flags) != 0)) {
		return FAILED;
	}

	if (S_ISDIR(flags.st_mode)) {
		// rmdir() refuses a folder that still has entries, so removal is never recursive.
		return ::rmdir(p_path.utf8().get_data()) == 0 ? OK : FAILED;
	}
	return ::unlink(p_path.utf8().get_data()) == 0 ? OK : FAILED;
}

uint64_t DirAccessUnix::get_space_left() {
	struct statvfs vfs;
	if (statvfs(current_dir.utf8().get_data(), &vfs) != 0) {
		return 0;
	}
	// Both factors are widened before multiplying so that large disks do not overflow 32 bits:
	// 1000 free blocks of 4096 bytes give 4096000.
	return (uint64_t)vfs.f_bavail * (uint64_t)vfs.f_frsize;
}

String DirAccessUnix::get_filesystem_type() const {
	return "";
}

DirAccessUnix::DirAccessUnix() {
	char real_current_dir_name[2048];
	if (getcwd(real_current_dir_name, 2048) == nullptr) {
		current_dir = "/";
	} else if (current_dir.parse_utf8(real_current_dir_name)) {
		current_dir = real_current_dir_name;
	}

	change_dir(current_dir);
}

DirAccessUnix::~DirAccessUnix() {
	list_dir_end();
}
