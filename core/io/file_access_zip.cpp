/*
 * Serves files out of zip archives by giving minizip a set of callbacks built on FileAccess.
 * Loading an archive walks its directory once, remembers where each accepted entry sits and adds
 * its path to PackedData with this archive as the source. Opening such a path later creates a
 * FileAccessZip, which finds the entry by path and opens the archive again for itself.
 * Uncompressed entries are then read directly at their offset, and the others are decompressed as
 * a stream.
 */
#include "core/io/file_access_zip.h"

#include <cstring>

ZipArchive *ZipArchive::instance = nullptr;

// minizip reads the archive through these, so zip packs inside other packs and
// remote resources work like any other file.
extern "C" {

// The returned FileAccess is the stream pointer the other callbacks receive, and orvane_close()
// deletes it. Null tells minizip that opening failed, which is also the answer to a request for
// write access.
static void *orvane_open(void *, const void *p_fname, int p_mode) {
	if (p_mode & ZLIB_FILEFUNC_MODE_WRITE) {
		return nullptr;
	}
	String path;
	path.parse_utf8((const char *)p_fname);
	return FileAccess::open(path, FileAccess::READ);
}

static uLong orvane_read(void *, void *p_stream, void *p_buf, uLong p_size) {
	FileAccess *f = (FileAccess *)p_stream;
	// get_buffer() takes an int, so larger requests are cut to 2^31 - 1 bytes. A negative result
	// becomes 0, because as an unsigned count -1 would look like a huge successful read.
	if (p_size > 0x7FFFFFFF) {
		p_size = 0x7FFFFFFF;
	}
	int r = f->get_buffer((uint8_t *)p_buf, (int)p_size);
	return r < 0 ? 0 : (uLong)r;
}

static uLong orvane_write(void *, void *p_stream, const void *p_buf, uLong p_size) {
	FileAccess *f = (FileAccess *)p_stream;
	if (p_size > 0x7FFFFFFF) {
		return 0;
	}
	f->store_buffer((const uint8_t *)p_buf, (int)p_size);
	return p_size;
}

static ZPOS64_T orvane_tell(void *, void *p_stream) {
	FileAccess *f = (FileAccess *)p_stream;
	return f->get_position();
}

static long orvane_seek(void *, void *p_stream, ZPOS64_T p_offset, int p_origin) {
	FileAccess *f = (FileAccess *)p_stream;
	uint64_t pos = p_offset;
	// FileAccess seeks to absolute positions, so offsets relative to the current position or the
	// end are converted first. The default case is an offset from the start.
	switch (p_origin) {
		case ZLIB_FILEFUNC_SEEK_CUR:
			pos = f->get_position() + p_offset;
			break;
		case ZLIB_FILEFUNC_SEEK_END:
			pos = f->get_len() + p_offset;
			break;
		default:
			break;
	}
	f->seek(pos);
	return 0;
}

static int orvane_close(void *, void *p_stream) {
	FileAccess *f = (FileAccess *)p_stream;
	memdelete(f);
	return 0;
}

static int orvane_testerror(void *, void *p_stream) {
	FileAccess *f = (FileAccess *)p_stream;
	// Reaching the end of the file is a normal result of reading and must not be reported to
	// minizip as a failure.
	return (f && f->get_error() != OK && f->get_error() != ERR_FILE_EOF) ? 1 : 0;
}

} // extern "C"

// Builds the callback table anew for each open. It can live on the caller's stack, because minizip
// copies it into the handle it returns.
static zlib_filefunc64_def _zip_io() {
	zlib_filefunc64_def io;
	memset(&io, 0, sizeof(io));
	io.zopen64_file = orvane_open;
	io.zread_file = orvane_read;
	io.zwrite_file = orvane_write;
	io.ztell64_file = orvane_tell;
	io.zseek64_file = orvane_seek;
	io.zclose_file = orvane_close;
	io.zerror_file = orvane_testerror;
	io.opaque = nullptr;
	return io;
}

// Counterpart of get_file_handle(): ends the entry, then the archive handle that was opened for
// it.
void ZipArchive::close_handle(unzFile p_file) const {
	ERR_FAIL_COND_MSG(!p_file, "Cannot close a file if none is open.");
	unzCloseCurrentFile(p_file);
	unzClose(p_file);
}

// Opens a separate handle instead of using the package's own, since a minizip handle has a single
// current entry. The saved position leads straight to the entry without a search by name. The
// caller must pass the result to close_handle().
unzFile ZipArchive::get_file_handle(const String &p_file) const {
	const Map<String, File>::Element *E = files.find(p_file);
	ERR_FAIL_COND_V_MSG(!E, nullptr, "File '" + p_file + "' doesn't exist.");
	const File &file = E->get();

	zlib_filefunc64_def io = _zip_io();
	unzFile pkg = unzOpen2_64(packages[file.package].filename.utf8().get_data(), &io);
	ERR_FAIL_COND_V_MSG(!pkg, nullptr, "Cannot open file '" + packages[file.package].filename + "'.");
	// Copied because minizip takes a non-const pointer, while the map entry is const here.
	unz_file_pos pos = file.file_pos;
	int unz_err = unzGoToFilePos(pkg, &pos);
	if (unz_err != UNZ_OK || unzOpenCurrentFile(pkg) != UNZ_OK) {
		unzClose(pkg);
		ERR_FAIL_V(nullptr);
	}
	return pkg;
}

String ZipArchive::get_package_path(const String &p_file) const {
	const Map<String, File>::Element *E = files.find(p_file);
	if (!E) {
		return String();
	}
	return packages[E->get().package].filename;
}

bool ZipArchive::try_open_pack(const String &p_path) {
	String ext = p_path.get_extension().to_lower();
	// The extension decides, whatever its case, before the file is touched. Other names are left
	// to the next source.
	if (ext != "zip" && ext != "pcz") {
		return false;
	}

	zlib_filefunc64_def io = _zip_io();
	unzFile zfile = unzOpen2_64(p_path.utf8().get_data(), &io);
	ERR_FAIL_COND_V(!zfile, false);

	unz_global_info64 gi;
	int err = unzGetGlobalInfo64(zfile, &gi);
	if (err != UNZ_OK) {
		unzClose(zfile);
		ERR_FAIL_V(false);
	}

	Package pkg;
	pkg.filename = p_path;
	pkg.zfile = zfile;
	// Entries refer to their archive by index, which stays valid when the vector grows and moves
	// its elements. The handle kept here is closed in the destructor.
	packages.push_back(pkg);
	int pkg_num = packages.size() - 1;

	for (uint64_t i = 0; i < gi.number_entry; i++) {
		// A newly opened archive already stands on its first entry, so the first round does not
		// advance. If advancing fails later, the entries registered so far remain and the archive
		// still counts as loaded.
		if (i > 0 && unzGoToNextFile(zfile) != UNZ_OK) {
			break;
		}

		char filename_inzip[MAX_NAME_LENGTH];
		unz_file_info64 file_info;
		err = unzGetCurrentFileInfo64(zfile, &file_info, filename_inzip, sizeof(filename_inzip), nullptr, 0, nullptr, 0);
		ERR_CONTINUE(err != UNZ_OK);

		// A name that does not fit is refused: cutting it would register a
		// different path than the archive holds.
		if (file_info.size_filename >= (uLong)MAX_NAME_LENGTH) {
			ERR_PRINT("Zip pack '" + p_path + "' holds an entry name longer than " + itos(MAX_NAME_LENGTH - 1) + " bytes, ignored.");
			continue;
		}
		filename_inzip[file_info.size_filename] = 0;
		// A name stored as three bytes "a", NUL, "b" has a string length of 1, so the mismatch
		// reveals the embedded NUL.
		if (strlen(filename_inzip) != file_info.size_filename) {
			ERR_PRINT("Zip pack '" + p_path + "' holds an entry name with a NUL byte, ignored.");
			continue;
		}

		String name;
		// A true result means the bytes did not parse as UTF-8; the name is then built from the
		// plain characters.
		if (name.parse_utf8(filename_inzip, file_info.size_filename)) {
			name = filename_inzip;
		}
		String fname = "res://" + name;
		if (!PackedData::is_safe_path(fname)) {
			ERR_PRINT("Zip pack '" + p_path + "' holds an entry outside \"res://\", ignored: '" + name + "'.");
			continue;
		}

		File f;
		f.package = pkg_num;
		unzGetFilePos(zfile, &f.file_pos);
		files[fname] = f;

		uint8_t md5[16] = { 0 };
		// The registry needs a nonzero offset to treat the entry as live, hence 1. The true
		// position and size come from the zip directory, so the other values are placeholders.
		PackedData::get_singleton()->add_path(p_path, fname, 1, 0, md5, this);
	}
	return true;
}

bool ZipArchive::file_exists(const String &p_name) const {
	return files.has(p_name);
}

// Passes the path on, since the zip reader finds its entry by name and ignores the registry
// record.
FileAccess *ZipArchive::get_file(const String &p_path, PackedData::PackedFile *p_file) {
	return memnew(FileAccessZip(p_path, *p_file));
}

ZipArchive *ZipArchive::get_singleton() {
	if (instance == nullptr) {
		instance = memnew(ZipArchive);
	}
	return instance;
}

ZipArchive::ZipArchive() {
	instance = this;
}

ZipArchive::~ZipArchive() {
	for (int i = 0; i < packages.size(); i++) {
		unzClose(packages[i].zfile);
	}
	packages.clear();
	if (instance == this) {
		instance = nullptr;
	}
}

// FileAccessZip

Error FileAccessZip::_open(const String &p_path, int p_mode_flags) {
	// Releases a previously opened entry first, so the object can be reused without losing its
	// handles.
	close();

	ERR_FAIL_COND_V(p_mode_flags & FileAccess::WRITE, FAILED);
	ZipArchive *arch = ZipArchive::get_singleton();
	ERR_FAIL_COND_V(!arch, FAILED);
	zfile = arch->get_file_handle(p_path);
	ERR_FAIL_COND_V(!zfile, FAILED);

	int err = unzGetCurrentFileInfo64(zfile, &file_info, nullptr, 0, nullptr, 0, nullptr, 0);
	ERR_FAIL_COND_V(err != UNZ_OK, FAILED);

	at_eof = false;

	const bool encrypted = (file_info.flag & 1) != 0;
	// Method 0 is the zip format's "stored", and bit 0 of the flags marks encryption. Only plain
	// bytes of matching length can be read without minizip.
	if (file_info.compression_method == 0 && !encrypted && file_info.compressed_size == file_info.uncompressed_size) {
		stored_offset = unzGetCurrentFileZStreamPos64(zfile);
		stored_pos = 0;
		stored = FileAccess::open(arch->get_package_path(p_path), FileAccess::READ);
		// Comparing the offset first keeps the subtraction from wrapping. With data at 200 in a
		// 1000-byte archive, 800 bytes remain, so an entry of 300 fits.
		if (stored && (stored_offset > stored->get_len() || file_info.uncompressed_size > stored->get_len() - stored_offset)) {
			// The directory does not match the file; read through the zip reader.
			memdelete(stored);
			stored = nullptr;
		}
	}
	return OK;
}

void FileAccessZip::close() {
	// Both pointers are reset after release, which makes a second call harmless; the destructor
	// relies on this after an explicit close. A stored entry holds a zip handle as well, so both
	// are released.
	if (stored) {
		memdelete(stored);
		stored = nullptr;
	}
	if (!zfile) {
		return;
	}
	ZipArchive *arch = ZipArchive::get_singleton();
	ERR_FAIL_COND(!arch);
	arch->close_handle(zfile);
	zfile = nullptr;
}

bool FileAccessZip::is_open() const {
	return zfile != nullptr;
}

// Entries are read as a stream. A seek forward decompresses and discards up to the
// target; a seek backward starts the entry over.
void FileAccessZip::seek(uint64_t p_position) {
	ERR_FAIL_COND(!zfile);

	if (stored) {
		// Just records the target; get_buffer() moves the archive handle when it reads.
		stored_pos = p_position;
		at_eof = p_position > file_info.uncompressed_size;
		return;
	}

	uint64_t cur = unztell64(zfile);
	// From 5000 back to 1200, the entry is reopened at 0 and then skipped in steps of 512, 512 and
	// 176 bytes.
	if (p_position < cur) {
		unzCloseCurrentFile(zfile);
		if (unzOpenCurrentFile(zfile) != UNZ_OK) {
			at_eof = true;
			ERR_FAIL();
		}
		cur = 0;
	}

	uint8_t discard[512];
	while (cur < p_position) {
		uint64_t step = MIN<uint64_t>(sizeof(discard), p_position - cur);
		int r = unzReadCurrentFile(zfile, discard, (unsigned)step);
		// Zero means the entry has ended and a negative value is an error; either would otherwise
		// loop forever. A seek past the end thus stops at the last byte, with at_eof set below.
		if (r <= 0) {
			break;
		}
		cur += r;
	}
	at_eof = p_position > file_info.uncompressed_size;
}

void FileAccessZip::seek_end(int64_t p_position) {
	ERR_FAIL_COND(!zfile);
	seek(file_info.uncompressed_size + p_position);
}

uint64_t FileAccessZip::get_position() const {
	ERR_FAIL_COND_V(!zfile, 0);
	if (stored) {
		return stored_pos;
	}
	// Counts decompressed bytes, so it matches the positions that seek() takes.
	return unztell64(zfile);
}

uint64_t FileAccessZip::get_len() const {
	ERR_FAIL_COND_V(!zfile, 0);
	return file_info.uncompressed_size;
}

bool FileAccessZip::eof_reached() const {
	ERR_FAIL_COND_V(!zfile, true);
	return at_eof;
}

uint8_t FileAccessZip::get_8() const {
	// Starts at 0 so that a read at the end or a failed read returns 0.
	uint8_t ret = 0;
	get_buffer(&ret, 1);
	return ret;
}

int FileAccessZip::get_buffer(uint8_t *p_dst, int p_length) const {
	ERR_FAIL_COND_V(!p_dst && p_length > 0, -1);
	ERR_FAIL_COND_V(p_length < 0, -1);
	ERR_FAIL_COND_V(!zfile, -1);

	if (stored) {
		const uint64_t size = file_info.uncompressed_size;
		uint64_t left = stored_pos < size ? size - stored_pos : 0;
		uint64_t to_read = MIN<uint64_t>((uint64_t)p_length, left);
		int read = 0;
		if (to_read > 0) {
			// Seeks before reading because seek() leaves the archive handle where it was. With
			// size 100 and position 90, a request for 20 reads 10, moves to 100 and sets at_eof; a
			// request for exactly 10 leaves it clear.
			stored->seek(stored_offset + stored_pos);
			read = stored->get_buffer(p_dst, (int)to_read);
			read = read < 0 ? 0 : read;
		}
		stored_pos += read;
		if (read < p_length) {
			at_eof = true;
		}
		return read;
	}

	// Refreshes the flag from minizip, so a read that starts at the end returns 0 without calling
	// the decompressor.
	at_eof = unzeof(zfile);
	if (at_eof) {
		return 0;
	}
	int read = unzReadCurrentFile(zfile, p_dst, p_length);
	ERR_FAIL_COND_V(read < 0, read);
	if (read < p_length) {
		at_eof = true;
	}
	return read;
}

Error FileAccessZip::get_error() const {
	// Tested first, because eof_reached() raises an error of its own when no entry is open.
	if (!zfile) {
		return ERR_UNCONFIGURED;
	}
	if (eof_reached()) {
		return ERR_FILE_EOF;
	}
	return OK;
}

void FileAccessZip::flush() {
	ERR_FAIL();
}

void FileAccessZip::store_8(uint8_t) {
	ERR_FAIL();
}

bool FileAccessZip::file_exists(const String &) {
	return false;
}

FileAccessZip::FileAccessZip(const String &p_path, const PackedData::PackedFile &) {
	// Zeroed first because _open() can fail before filling it in. The constructor cannot return
	// that failure; when the entry is not found, zfile stays null and is_open() returns false.
	memset(&file_info, 0, sizeof(file_info));
	_open(p_path, FileAccess::READ);
}

FileAccessZip::~FileAccessZip() {
	close();
}
