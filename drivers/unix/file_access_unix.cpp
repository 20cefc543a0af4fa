/*
 * Files are read and written through one C stdio stream per handle, and outcomes are kept in a
 * sticky error that callers query afterwards. _open() picks the stdio mode and, for write-only
 * opens with backup saving enabled, redirects the stream to a temporary file that close() renames
 * into place. Reads note end of file and writes note failures in the same last_error, so
 * get_error() and eof_reached() look at one shared value. The reading, writing and seeking methods
 * require an open stream and report an error without one.
 */
#include "drivers/unix/file_access_unix.h"

#include "core/os/os.h"

#include <cerrno>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

// Records end of file and nothing else. The method is const because const readers call it, which
// is why last_error is mutable.
void FileAccessUnix::check_errors() const {
	ERR_FAIL_COND(!f);
	if (feof(f)) {
		last_error = ERR_FILE_EOF;
	}
}

Error FileAccessUnix::_open(const String &p_path, int p_mode_flags) {
	if (f) {
		fclose(f);
	}
	f = nullptr;

	path_src = p_path;
	path = fix_path(p_path);

	const char *mode_string;

	// The flags are compared whole, not bit by bit, so a combination outside these four is
	// rejected before the disk is touched.
	if (p_mode_flags == READ) {
		mode_string = "rb";
	} else if (p_mode_flags == WRITE) {
		mode_string = "wb";
	} else if (p_mode_flags == READ_WRITE) {
		mode_string = "rb+";
	} else if (p_mode_flags == WRITE_READ) {
		mode_string = "wb+";
	} else {
		return ERR_INVALID_PARAMETER;
	}

	// Only regular files (or links to them) are opened: opening a folder or a
	// device would "succeed" and then fail on every read.
	struct stat st;
	// A failing stat() is not an error yet: a file about to be created does not exist, and fopen()
	// below decides.
	int err = stat(path.utf8().get_data(), &st);
	if (!err) {
		switch (st.st_mode & S_IFMT) {
			case S_IFLNK:
			case S_IFREG:
				break;
			default:
				return ERR_FILE_CANT_OPEN;
		}
	}

	// Modes that also read keep working on the real file, since a fresh temporary would not hold
	// its existing contents.
	if (is_backup_save_enabled() && (p_mode_flags & WRITE) && !(p_mode_flags & READ)) {
		save_path = path;
		path = path + ".tmp";
	}

	f = fopen(path.utf8().get_data(), mode_string);

	if (f == nullptr) {
		switch (errno) {
			case ENOENT: {
				last_error = ERR_FILE_NOT_FOUND;
			} break;
			default: {
				last_error = ERR_FILE_CANT_OPEN;
			} break;
		}
		return last_error;
	}
	last_error = OK;
	flags = p_mode_flags;
	return OK;
}

void FileAccessUnix::close() {
	if (!f) {
		return;
	}

	// fclose() writes out the buffered data, so it has to come before the rename that puts the
	// temporary file in place.
	fclose(f);
	f = nullptr;

	if (save_path != "") {
		int rename_error = rename((save_path + ".tmp").utf8().get_data(), save_path.utf8().get_data());
		// Cleared before the error check, so a failed rename is not tried again by a later
		// close().
		save_path = "";
		ERR_FAIL_COND(rename_error != 0);
	}
}

bool FileAccessUnix::is_open() const {
	return (f != nullptr);
}

String FileAccessUnix::get_path() const {
	return path_src;
}

String FileAccessUnix::get_path_absolute() const {
	return path;
}

void FileAccessUnix::seek(uint64_t p_position) {
	ERR_FAIL_COND(!f);

	last_error = OK;
	// off_t is signed; a position above INT64_MAX would turn negative in the cast, so it is
	// stopped before fseeko() sees it.
	if (p_position > (uint64_t)INT64_MAX || fseeko(f, (off_t)p_position, SEEK_SET)) {
		check_errors();
	}
}

void FileAccessUnix::seek_end(int64_t p_position) {
	ERR_FAIL_COND(!f);

	// The offset counts from the end: 0 is the end itself and -4 is the start of the last four
	// bytes.
	if (fseeko(f, (off_t)p_position, SEEK_END)) {
		check_errors();
	}
}

uint64_t FileAccessUnix::get_position() const {
	ERR_FAIL_COND_V(!f, 0);

	off_t pos = ftello(f);
	if (pos < 0) {
		check_errors();
		ERR_FAIL_V(0);
	}
	return (uint64_t)pos;
}

uint64_t FileAccessUnix::get_len() const {
	ERR_FAIL_COND_V(!f, 0);

	// The length is measured by moving the stream: at position 40 of a 100-byte file it saves 40,
	// seeks to the end, reads 100 and returns to 40.
	long pos = ftell(f);
	ERR_FAIL_COND_V(pos < 0, 0);
	ERR_FAIL_COND_V(fseek(f, 0, SEEK_END), 0);
	long size = ftell(f);
	ERR_FAIL_COND_V(size < 0, 0);
	ERR_FAIL_COND_V(fseek(f, pos, SEEK_SET), 0);

	return (uint64_t)size;
}

bool FileAccessUnix::eof_reached() const {
	return last_error == ERR_FILE_EOF;
}

uint8_t FileAccessUnix::get_8() const {
	ERR_FAIL_COND_V(!f, 0);
	uint8_t b;
	if (fread(&b, 1, 1, f) == 0) {
		check_errors();
		b = '\0';
	}
	return b;
}

int FileAccessUnix::get_buffer(uint8_t *p_dst, int p_length) const {
	ERR_FAIL_COND_V(!p_dst && p_length > 0, -1);
	ERR_FAIL_COND_V(p_length < 0, -1);
	ERR_FAIL_COND_V(!f, -1);
	// With 10 bytes left, asking for 16 returns 10 and sets end of file. Asking for exactly 10
	// returns 10 without setting it, as the stream has not yet tried to read past the end.
	int read = (int)fread(p_dst, 1, p_length, f);
	check_errors();
	return read;
}

Error FileAccessUnix::get_error() const {
	return last_error;
}

// A failed write is remembered as the handle's error, so that a caller saving a
// file can tell a full disk from success after flushing.
void FileAccessUnix::flush() {
	ERR_FAIL_COND(!f);
	if (fflush(f) != 0) {
		last_error = ERR_FILE_CANT_WRITE;
	}
}

void FileAccessUnix::store_8(uint8_t p_dest) {
	ERR_FAIL_COND(!f);
	if (unlikely(fwrite(&p_dest, 1, 1, f) != 1)) {
		last_error = ERR_FILE_CANT_WRITE;
		_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Condition ' fwrite(&p_dest, 1, 1, f) != 1 ' is true.");
	}
}

void FileAccessUnix::store_buffer(const uint8_t *p_src, int p_length) {
	ERR_FAIL_COND(!f);
	ERR_FAIL_COND(!p_src && p_length > 0);
	ERR_FAIL_COND(p_length < 0);
	// A short write counts as a failure even if some bytes went out. Nothing is returned, so the
	// caller learns of it through get_error().
	if (unlikely((int)fwrite(p_src, 1, p_length, f) != p_length)) {
		last_error = ERR_FILE_CANT_WRITE;
		_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Condition ' (int)fwrite(p_src, 1, p_length, f) != p_length ' is true.");
	}
}

bool FileAccessUnix::file_exists(const String &p_path) {
	int err;
	struct stat st;
	String filename = fix_path(p_path);

	// A file that cannot be opened for reading does not exist as far as the
	// engine is concerned.
	err = access(filename.utf8().get_data(), F_OK);
	if (err) {
		return false;
	}

	if (stat(filename.utf8().get_data(), &st)) {
		return false;
	}
	switch (st.st_mode & S_IFMT) {
		case S_IFLNK:
		case S_IFREG:
			return true;
		default:
			return false;
	}
}

uint64_t FileAccessUnix::_get_modified_time(const String &p_file) {
	String file = fix_path(p_file);
	struct stat flags = {};
	int err = stat(file.utf8().get_data(), &flags);

	if (!err) {
		return flags.st_mtime;
	} else {
		ERR_FAIL_V_MSG(0, "Failed to get modified time for: " + p_file + ".");
	}
}

uint32_t FileAccessUnix::_get_unix_permissions(const String &p_file) {
	String file = fix_path(p_file);
	struct stat flags = {};
	int err = stat(file.utf8().get_data(), &flags);

	if (!err) {
		// The mask drops the file type bits: a regular file with mode 0100644 gives 0644.
		return flags.st_mode & 0x7FF;
	} else {
		ERR_FAIL_V_MSG(0, "Failed to get unix permissions for: " + p_file + ".");
	}
}

Error FileAccessUnix::_set_unix_permissions(const String &p_file, uint32_t p_permissions) {
	String file = fix_path(p_file);

	int err = chmod(file.utf8().get_data(), p_permissions);
	if (!err) {
		return OK;
	}
	return FAILED;
}

FileAccessUnix::~FileAccessUnix() {
	// A handle dropped without an explicit close() still gets its pending swap here.
	close();
}
