/*
 * Implements the platform-independent half of FileAccess: it picks a factory from the path prefix,
 * turns prefixed paths into host paths, and builds typed, text and whole-file operations from the
 * virtual byte calls. In open, a handle is created, tagged with its area, and then given the path
 * through _open; that tag is what fix_path switches on later. The factory table is static state
 * shared by all callers and has to be filled before the first create. A handle returned by open
 * belongs to the caller, who deletes it with memdelete or a FileAccessRef, while the static
 * helpers delete the handles they open themselves.
 */
#include "core/os/file_access.h"

#include "core/io/file_access_pack.h"
#include "core/os/os.h"
#include "core/project_settings.h"

#include <mbedtls/md5.h>
#include <mbedtls/sha256.h>

#include <cstdio>
#include <cstring>

// One slot per area, indexed by AccessType. A null slot means no factory is installed yet, and
// create then reports an error and returns null.
FileAccess::CreateFunc FileAccess::create_func[ACCESS_MAX] = { nullptr, nullptr, nullptr };
bool FileAccess::backup_save = false;

FileAccessRef::~FileAccessRef() {
	if (f) {
		memdelete(f);
	}
}

// Returns a new handle that is not open yet and that the caller owns. An installed factory must
// return a real object, because the result is used without a null check.
FileAccess *FileAccess::create(AccessType p_access) {
	ERR_FAIL_INDEX_V(p_access, ACCESS_MAX, nullptr);
	ERR_FAIL_COND_V(!create_func[p_access], nullptr);

	FileAccess *ret = create_func[p_access]();
	ret->_set_access_type(p_access);
	return ret;
}

FileAccess *FileAccess::create_for_access(AccessType p_access) {
	return create(p_access);
}

FileAccess::CreateFunc FileAccess::get_create_func(AccessType p_access) {
	ERR_FAIL_INDEX_V(p_access, ACCESS_MAX, nullptr);
	return create_func[p_access];
}

// The prefix test is exact and runs on the path as given, before fix_path turns backslashes into
// slashes. A path with neither prefix, relative ones included, goes to the file system area.
FileAccess *FileAccess::create_for_path(const String &p_path) {
	if (p_path.begins_with("res://")) {
		return create(ACCESS_RESOURCES);
	} else if (p_path.begins_with("user://")) {
		return create(ACCESS_USERDATA);
	}
	return create(ACCESS_FILESYSTEM);
}

void FileAccess::_set_access_type(AccessType p_access) {
	_access_type = p_access;
}

// A path found in the packs is reported without opening anything. Otherwise the test is a real
// open for reading, so a file that is there but can't be read counts as missing.
bool FileAccess::exists(const String &p_name) {
	if (PackedData::get_singleton() && PackedData::get_singleton()->has_path(p_name)) {
		return true;
	}
	FileAccess *f = open(p_name, READ);
	if (!f) {
		return false;
	}
	memdelete(f);
	return true;
}

// Reuses this handle for another path. The area is not chosen again and the packs are not asked,
// so p_path should belong to the area the handle was created for.
Error FileAccess::reopen(const String &p_path, int p_mode_flags) {
	return _open(p_path, p_mode_flags);
}

FileAccess *FileAccess::open(const String &p_path, int p_mode_flags, Error *r_error) {
	// Packed files shadow files on disk, but only for reading: writes always go to
	// the real file so a project can still save beside its pack.
	if (!(p_mode_flags & WRITE) && PackedData::get_singleton() && !PackedData::get_singleton()->is_disabled()) {
		// Only plain READ (1) gets here, since READ_WRITE (3) and WRITE_READ (7) both contain the
		// WRITE bit (2). A null result isn't an error: the search goes on to the real file.
		FileAccess *packed = PackedData::get_singleton()->try_open_path(p_path);
		if (packed) {
			if (r_error) {
				*r_error = OK;
			}
			return packed;
		}
	}

	FileAccess *ret = create_for_path(p_path);
	if (!ret) {
		if (r_error) {
			*r_error = ERR_UNAVAILABLE;
		}
		return nullptr;
	}
	Error err = ret->_open(p_path, p_mode_flags);
	if (r_error) {
		*r_error = err;
	}
	if (err != OK) {
		// The handle exists even when _open fails, so it is deleted here and callers can test for
		// null alone.
		memdelete(ret);
		ret = nullptr;
	}
	return ret;
}

// Maps a prefixed path to a host path for this handle's area. A prefix that belongs to another
// area is left as it is, with just the backslashes converted.
String FileAccess::fix_path(const String &p_path) const {
	String r_path = p_path.replace("\\", "/");

	switch (_access_type) {
		case ACCESS_RESOURCES: {
			if (ProjectSettings::get_singleton() && r_path.begins_with("res://")) {
				String resource_path = ProjectSettings::get_singleton()->get_resource_path();
				if (resource_path != "") {
					return r_path.replace("res:/", resource_path);
				}
				return r_path.replace("res://", "");
			}
		} break;
		case ACCESS_USERDATA: {
			if (r_path.begins_with("user://")) {
				// OS may not exist yet during start-up. An empty folder name then selects the
				// fallback below, which strips the prefix.
				String data_dir = OS::get_singleton() ? OS::get_singleton()->get_user_data_dir() : String();
				if (data_dir != "") {
					return r_path.replace("user:/", data_dir);
				}
				return r_path.replace("user://", "");
			}
		} break;
		case ACCESS_FILESYSTEM:
		case ACCESS_MAX:
			break;
	}
	return r_path;
}

// Packed files report 0, the same value as a failed creation, so 0 means "no known time". For
// other files an unopened handle is enough, because _get_modified_time takes the path itself.
uint64_t FileAccess::get_modified_time(const String &p_file) {
	if (PackedData::get_singleton() && !PackedData::get_singleton()->is_disabled() && PackedData::get_singleton()->has_path(p_file)) {
		return 0;
	}
	FileAccess *fa = create_for_path(p_file);
	ERR_FAIL_COND_V(!fa, 0);

	uint64_t mt = fa->_get_modified_time(p_file);
	memdelete(fa);
	return mt;
}

uint32_t FileAccess::get_unix_permissions(const String &p_file) {
	if (PackedData::get_singleton() && !PackedData::get_singleton()->is_disabled() && PackedData::get_singleton()->has_path(p_file)) {
		return 0;
	}
	FileAccess *fa = create_for_path(p_file);
	ERR_FAIL_COND_V(!fa, 0);

	uint32_t mt = fa->_get_unix_permissions(p_file);
	memdelete(fa);
	return mt;
}

// Unlike the getter, this doesn't look in the packs: the change goes to the handle for the path's
// area even when a packed file has the same path.
Error FileAccess::set_unix_permissions(const String &p_file, uint32_t p_permissions) {
	FileAccess *fa = create_for_path(p_file);
	ERR_FAIL_COND_V(!fa, ERR_CANT_CREATE);

	Error err = fa->_set_unix_permissions(p_file, p_permissions);
	memdelete(fa);
	return err;
}

// Typed reads. Values are assembled from smaller reads so that the byte order
// follows endian_swap whatever the implementation.

uint16_t FileAccess::get_16() const {
	// The first byte is the low one unless endian_swap is set: bytes 34 12 give 0x1234, or 0x3412
	// when swapped. The two reads are separate statements because their order matters.
	uint8_t a = get_8();
	uint8_t b = get_8();
	if (endian_swap) {
		SWAP(a, b);
	}
	return (uint16_t)((uint16_t(b) << 8) | a);
}

// The swap happens at both levels. With endian_swap, bytes 12 34 56 78 come from get_16 as 0x1234
// and 0x5678; exchanging these halves gives 0x12345678. Swapping at one level alone would scramble
// the value.
uint32_t FileAccess::get_32() const {
	uint16_t a = get_16();
	uint16_t b = get_16();
	if (endian_swap) {
		SWAP(a, b);
	}
	return (uint32_t(b) << 16) | a;
}

uint64_t FileAccess::get_64() const {
	uint32_t a = get_32();
	uint32_t b = get_32();
	if (endian_swap) {
		SWAP(a, b);
	}
	return (uint64_t(b) << 32) | a;
}

float FileAccess::get_float() const {
	uint32_t bits = get_32();
	float f;
	// Copying the bits reinterprets them as a float without breaking the aliasing rules, and going
	// through get_32 makes floats follow endian_swap too.
	memcpy(&f, &bits, sizeof(f));
	return f;
}

double FileAccess::get_double() const {
	uint64_t bits = get_64();
	double d;
	memcpy(&d, &bits, sizeof(d));
	return d;
}

// Consumes 8 bytes or 4 depending on real_is_double, so the flag must match the one used when
// writing or every later read is misaligned.
real_t FileAccess::get_real() const {
	if (real_is_double) {
		return (real_t)get_double();
	}
	return get_float();
}

// Mirror of get_16: 0x1234 is written as 34 12, or as 12 34 with endian_swap. The wider stores
// split their value in the same way and rely on this one for the byte order.
void FileAccess::store_16(uint16_t p_dest) {
	uint8_t a = p_dest & 0xFF;
	uint8_t b = p_dest >> 8;
	if (endian_swap) {
		SWAP(a, b);
	}
	store_8(a);
	store_8(b);
}

void FileAccess::store_32(uint32_t p_dest) {
	uint16_t a = p_dest & 0xFFFF;
	uint16_t b = p_dest >> 16;
	if (endian_swap) {
		SWAP(a, b);
	}
	store_16(a);
	store_16(b);
}

void FileAccess::store_64(uint64_t p_dest) {
	uint32_t a = p_dest & 0xFFFFFFFF;
	uint32_t b = p_dest >> 32;
	if (endian_swap) {
		SWAP(a, b);
	}
	store_32(a);
	store_32(b);
}

void FileAccess::store_float(float p_dest) {
	uint32_t bits;
	memcpy(&bits, &p_dest, sizeof(bits));
	store_32(bits);
}

void FileAccess::store_double(double p_dest) {
	uint64_t bits;
	memcpy(&bits, &p_dest, sizeof(bits));
	store_64(bits);
}

void FileAccess::store_real(real_t p_real) {
	if (real_is_double) {
		store_double(p_real);
	} else {
		store_float(p_real);
	}
}

// Fallback for implementations without a block read, one get_8 at a time. The result can be less
// than p_length at the end of the file, so callers have to check it.
int FileAccess::get_buffer(uint8_t *p_dst, int p_length) const {
	ERR_FAIL_COND_V(!p_dst && p_length > 0, -1);
	ERR_FAIL_COND_V(p_length < 0, -1);
	int i = 0;
	for (i = 0; i < p_length && !eof_reached(); i++) {
		p_dst[i] = get_8();
	}
	return i;
}

void FileAccess::store_buffer(const uint8_t *p_src, int p_length) {
	ERR_FAIL_COND(!p_src && p_length > 0);
	for (int i = 0; i < p_length; i++) {
		store_8(p_src[i]);
	}
}

// Text.

String FileAccess::get_line() const {
	// Bytes are gathered raw and decoded together at the end, so a multi-byte UTF-8 character is
	// never split. A line feed or a zero byte ends the line and is consumed but not returned;
	// carriage returns are dropped wherever they occur.
	CharString line;
	uint8_t c = get_8();
	while (!eof_reached()) {
		if (c == '\n' || c == '\0') {
			break;
		} else if (c != '\r') {
			line += (char)c;
		}
		c = get_8();
	}
	String ret;
	ret.parse_utf8(line.get_data(), line.length());
	return ret;
}

String FileAccess::get_token() const {
	CharString token;
	uint8_t c = get_8();
	// Every byte up to and including the space, control characters too, is a separator. As c is
	// unsigned, UTF-8 bytes of 0x80 and above count as token text. The separator after the token
	// is consumed.
	while (!eof_reached() && c <= ' ') {
		c = get_8();
	}
	while (!eof_reached() && c > ' ') {
		token += (char)c;
		c = get_8();
	}
	// A token that runs to the end of the file still counts.
	if (eof_reached() && c > ' ') {
		token += (char)c;
	}
	String ret;
	ret.parse_utf8(token.get_data(), token.length());
	return ret;
}

// Expects the handle at position 0: it asks for the full file length from the current position,
// and a short read is an error that returns an empty String.
String FileAccess::get_as_utf8_string() const {
	uint64_t len = get_len();
	ERR_FAIL_COND_V(len > (uint64_t)0x7FFFFFFF, String());
	Vector<uint8_t> buf;
	if (buf.resize((int)len + 1) != OK) {
		return String();
	}
	int r = get_buffer(buf.ptrw(), (int)len);
	ERR_FAIL_COND_V(r != (int)len, String());
	buf.ptrw()[len] = 0;

	String s;
	if (s.parse_utf8((const char *)buf.ptr(), (int)len)) {
		return String();
	}
	return s;
}

Vector<String> FileAccess::get_csv_line(const String &p_delim) const {
	ERR_FAIL_COND_V(p_delim.length() != 1, Vector<String>());

	// A quoted field may hold line feeds, so physical lines are joined until the
	// quotes read so far pair up.
	String l;
	int qc = 0;
	do {
		if (eof_reached()) {
			break;
		}
		l += get_line() + "\n";
		qc = 0;
		// The whole joined text is recounted after each line, leaving out the line feed just
		// added. For a record such as a,"b followed by c", the first count is 1, so another line
		// is read; the second is 2 and the loop ends.
		for (int i = 0; i < l.length() - 1; i++) {
			if (l[i] == '"') {
				qc++;
			}
		}
	} while (qc % 2);

	// Drops the line feed added after the last physical line; those inside quoted fields stay.
	l = l.substr(0, l.length() - 1);

	Vector<String> strings;
	bool in_quote = false;
	String current;
	for (int i = 0; i < l.length(); i++) {
		CharType c = l[i];
		CharType s[2] = { 0, 0 };

		// A delimiter splits fields only outside quotes. The record a,"b,c","d""e" gives the three
		// fields a, then b,c and then d"e.
		if (!in_quote && c == p_delim[0]) {
			strings.push_back(current);
			current = String();
		} else if (c == '"') {
			// Two quotes in a row stand for one literal quote, and the extra i++ skips the second.
			// A single quote just switches the quoted state and isn't stored.
			if (l[i + 1] == '"') {
				s[0] = '"';
				current += s;
				i++;
			} else {
				in_quote = !in_quote;
			}
		} else {
			s[0] = c;
			current += s;
		}
	}
	// The last field has no delimiter after it, so it is added here.
	strings.push_back(current);
	return strings;
}

void FileAccess::store_string(const String &p_string) {
	if (p_string.length() == 0) {
		return;
	}
	CharString cs = p_string.utf8();
	store_buffer((const uint8_t *)cs.get_data(), cs.length());
}

void FileAccess::store_line(const String &p_line) {
	store_string(p_line);
	store_8('\n');
}

void FileAccess::store_csv_line(const Vector<String> &p_values, const String &p_delim) {
	ERR_FAIL_COND(p_delim.length() != 1);

	String line = "";
	int size = p_values.size();
	for (int i = 0; i < size; ++i) {
		String value = p_values[i];
		if (value.find("\"") != -1 || value.find(p_delim) != -1 || value.find("\n") != -1) {
			// Doubling inner quotes is what lets get_csv_line tell them from the closing one: d"e
			// is written as "d""e". Plain values are written without quotes.
			value = "\"" + value.replace("\"", "\"\"") + "\"";
		}
		if (i < size - 1) {
			value += p_delim;
		}
		line += value;
	}
	store_line(line);
}

// The prefix is the number of UTF-8 bytes, not characters, and follows endian_swap. A single é is
// stored as the count 2 followed by two bytes, with no terminator.
void FileAccess::store_pascal_string(const String &p_string) {
	CharString cs = p_string.utf8();
	store_32(cs.length());
	store_buffer((const uint8_t *)cs.get_data(), cs.length());
}

String FileAccess::get_pascal_string() {
	uint32_t sl = get_32();
	// A file that ends inside the count yields an empty String before the count is used.
	if (eof_reached()) {
		return String();
	}
	// The count comes from the file: it may be negative when read as signed, or
	// larger than what is left. Both are refused before anything is allocated.
	uint64_t pos = get_position();
	uint64_t len = get_len();
	uint64_t left = pos <= len ? len - pos : 0;
	ERR_FAIL_COND_V_MSG(sl > 0x7FFFFFFF || sl > left, String(), "Pascal string length " + uitos(sl) + " exceeds the " + uitos(left) + " bytes left in the file.");

	CharString cs;
	// One extra byte holds the terminator, which is placed after the bytes really read; a failed
	// read (-1) is treated as zero bytes.
	if (cs.resize(sl + 1) != OK) {
		return String();
	}
	int r = get_buffer((uint8_t *)cs.ptrw(), sl);
	cs.ptrw()[r < 0 ? 0 : r] = 0;

	String ret;
	ret.parse_utf8(cs.ptr(), r < 0 ? 0 : r);
	return ret;
}

// Digests. The file is read in chunks; a chunk shorter than 4096 bytes can only
// come from the end of the file, so it ends the loop.

static const int DIGEST_CHUNK = 32768;

String FileAccess::get_md5(const String &p_file) {
	FileAccess *f = FileAccess::open(p_file, READ);
	if (!f) {
		return String();
	}

	mbedtls_md5_context ctx;
	mbedtls_md5_init(&ctx);
	mbedtls_md5_starts_ret(&ctx);

	Vector<uint8_t> buf;
	buf.resize(DIGEST_CHUNK);
	while (true) {
		int br = f->get_buffer(buf.ptrw(), DIGEST_CHUNK);
		if (br > 0) {
			mbedtls_md5_update_ret(&ctx, buf.ptr(), br);
		}
		// With full reads, a 40000-byte file comes as 32768 and then 7232 bytes; the second is
		// still 4096 or more, so one more read finds the end. A result of 0 or -1 also ends the
		// loop.
		if (br < 4096) {
			break;
		}
	}

	unsigned char hash[16];
	mbedtls_md5_finish_ret(&ctx, hash);
	mbedtls_md5_free(&ctx);
	memdelete(f);

	return String::md5(hash);
}

// One context runs over all files in order, so the result is the digest of their contents joined
// together: order matters, file boundaries don't. A file that can't be opened is reported and
// skipped.
String FileAccess::get_multiple_md5(const Vector<String> &p_file) {
	mbedtls_md5_context ctx;
	mbedtls_md5_init(&ctx);
	mbedtls_md5_starts_ret(&ctx);

	Vector<uint8_t> buf;
	buf.resize(DIGEST_CHUNK);
	for (int i = 0; i < p_file.size(); i++) {
		FileAccess *f = FileAccess::open(p_file[i], READ);
		ERR_CONTINUE(!f);
		while (true) {
			int br = f->get_buffer(buf.ptrw(), DIGEST_CHUNK);
			if (br > 0) {
				mbedtls_md5_update_ret(&ctx, buf.ptr(), br);
			}
			if (br < 4096) {
				break;
			}
		}
		memdelete(f);
	}

	unsigned char hash[16];
	mbedtls_md5_finish_ret(&ctx, hash);
	mbedtls_md5_free(&ctx);
	return String::md5(hash);
}

String FileAccess::get_sha256(const String &p_file) {
	FileAccess *f = FileAccess::open(p_file, READ);
	if (!f) {
		return String();
	}

	mbedtls_sha256_context ctx;
	mbedtls_sha256_init(&ctx);
	// The second argument 0 selects SHA-256; 1 would select SHA-224.
	mbedtls_sha256_starts_ret(&ctx, 0);

	Vector<uint8_t> buf;
	buf.resize(DIGEST_CHUNK);
	while (true) {
		int br = f->get_buffer(buf.ptrw(), DIGEST_CHUNK);
		if (br > 0) {
			mbedtls_sha256_update_ret(&ctx, buf.ptr(), br);
		}
		if (br < 4096) {
			break;
		}
	}

	unsigned char hash[32];
	mbedtls_sha256_finish_ret(&ctx, hash);
	mbedtls_sha256_free(&ctx);
	memdelete(f);

	return String::hex_encode_buffer(hash, 32);
}

Error FileAccess::save_atomically(const String &p_path, WriteFunc p_write, void *p_userdata) {
	const String tmp_path = p_path + ".tmp";
	Error err;
	FileAccess *file = FileAccess::open(tmp_path, WRITE, &err);
	if (!file) {
		return err;
	}

	err = p_write(file, p_userdata);
	if (err == OK) {
		// Buffered writes may fail only when they are pushed out, so the error is read after the
		// flush. ERR_FILE_EOF is accepted because it doesn't signal a failed write.
		file->flush();
		Error ferr = file->get_error();
		if (ferr != OK && ferr != ERR_FILE_EOF) {
			err = ERR_FILE_CANT_WRITE;
		}
	}
	// The host paths, resolved the way the handle resolved them (a project served
	// from a pack still writes to disk).
	const String host_tmp = file->fix_path(tmp_path);
	const String host_path = file->fix_path(p_path);
	// The handle is deleted before the rename so that the temporary file is no longer held open,
	// and after the two fix_path calls, which need it.
	memdelete(file);

	if (err != OK) {
		std::remove(host_tmp.utf8().get_data());
		return err;
	}
	if (std::rename(host_tmp.utf8().get_data(), host_path.utf8().get_data()) != 0) {
		std::remove(host_tmp.utf8().get_data());
		ERR_FAIL_V_MSG(ERR_FILE_CANT_WRITE, "Can't replace '" + p_path + "' with the saved file.");
	}
	return OK;
}

// Failures give an empty array, and so does an empty file; r_error is what tells them apart. The
// size limit comes from the int-sized Vector.
Vector<uint8_t> FileAccess::get_file_as_array(const String &p_path, Error *r_error) {
	FileAccess *f = FileAccess::open(p_path, READ, r_error);
	if (!f) {
		if (r_error) {
			// The caller asked for the error, so it reports the failure itself.
			return Vector<uint8_t>();
		}
		ERR_FAIL_V_MSG(Vector<uint8_t>(), "Can't open file from path '" + String(p_path) + "'.");
	}
	Vector<uint8_t> data;
	uint64_t len = f->get_len();
	if (len > (uint64_t)0x7FFFFFFF || data.resize((int)len) != OK) {
		memdelete(f);
		if (r_error) {
			*r_error = ERR_OUT_OF_MEMORY;
		}
		ERR_FAIL_V_MSG(Vector<uint8_t>(), "File '" + p_path + "' is too large to read into memory.");
	}
	f->get_buffer(data.ptrw(), data.size());
	memdelete(f);
	return data;
}

String FileAccess::get_file_as_string(const String &p_path, Error *r_error) {
	Error err;
	// The error is always requested here, so that a failed open isn't reported twice: a caller
	// without r_error gets the message below instead.
	Vector<uint8_t> array = get_file_as_array(p_path, &err);
	if (r_error) {
		*r_error = err;
	}
	if (err != OK) {
		if (r_error) {
			return String();
		}
		ERR_FAIL_V_MSG(String(), "Can't get file as string from path '" + String(p_path) + "'.");
	}
	String ret;
	ret.parse_utf8((const char *)array.ptr(), array.size());
	return ret;
}
