/*
 * Presents an AES-256 encrypted file as a plain one by keeping its entire decrypted content in
 * memory. Opening for reading decrypts and verifies everything at once; writes only collect in
 * data, and close() encrypts and stores them. The base file holds a magic number, the mode, the
 * MD5 of the plain content, its length and then the padded blocks, an order that open_and_parse
 * and close must share. Once opening has set file, this object owns the base file, and close()
 * deletes it.
 */
#include "core/io/file_access_encrypted.h"

#include <mbedtls/aes.h>
#include <mbedtls/md5.h>

#include <cstring>

#include "core/error_macros.h"
#include "core/os/memory.h"

namespace {

// AES-256 over whole 16-byte blocks, each by itself.
bool aes256_blocks(const Vector<uint8_t> &p_key, uint8_t *p_data, int p_size, bool p_encrypt) {
	// Works in place and steps 16 bytes at a time, so p_size must be a multiple of 16; both
	// callers round up first.
	mbedtls_aes_context ctx;
	mbedtls_aes_init(&ctx);
	// AES uses a different key schedule for each direction, hence the two setup calls.
	const int set = p_encrypt ? mbedtls_aes_setkey_enc(&ctx, p_key.ptr(), 256) : mbedtls_aes_setkey_dec(&ctx, p_key.ptr(), 256);
	bool ok = set == 0;
	for (int i = 0; ok && i < p_size; i += 16) {
		ok = mbedtls_aes_crypt_ecb(&ctx, p_encrypt ? MBEDTLS_AES_ENCRYPT : MBEDTLS_AES_DECRYPT, p_data + i, p_data + i) == 0;
	}
	mbedtls_aes_free(&ctx);
	return ok;
}

int md5(const uint8_t *p_data, int p_size, uint8_t r_hash[16]) {
	return mbedtls_md5_ret(p_data, size_t(p_size), r_hash);
}

} // namespace

Error FileAccessEncrypted::open_and_parse(FileAccess *p_base, const Vector<uint8_t> &p_key, Mode p_mode) {
	// Only an object without a base file can be opened; close() makes it available again.
	ERR_FAIL_COND_V(file != NULL, ERR_ALREADY_IN_USE);
	ERR_FAIL_COND_V(p_key.size() != 32, ERR_INVALID_PARAMETER);
	ERR_FAIL_NULL_V(p_base, ERR_INVALID_PARAMETER);

	pos = 0;
	eofn = false;

	if (p_mode == MODE_WRITE_AES256) {
		data.clear();
		writing = true;
		// Nothing is written yet, as the header needs the hash and length of the finished content.
		file = p_base;
		mode = p_mode;
		key = p_key;
		return OK;
	}
	if (p_mode != MODE_READ) {
		return OK;
	}

	writing = false;
	key = p_key;
	const uint32_t magic = p_base->get_32();
	ERR_FAIL_COND_V(magic != 0x4345564F, ERR_FILE_UNRECOGNIZED);
	{
		// Named as the stored field, which is what a failure reports.
		const int64_t mode = p_base->get_32();
		ERR_FAIL_INDEX_V(mode, MODE_MAX, ERR_FILE_CORRUPT);
		ERR_FAIL_COND_V(mode == 0, ERR_FILE_CORRUPT);
	}

	uint8_t md5d[16];
	p_base->get_buffer(md5d, 16);
	length = p_base->get_64();
	// The content starts here, 32 bytes after the header began: 4 + 4 + 16 + 8.
	base = p_base->get_position();
	if (length > p_base->get_len()) {
		// A forged length near 2^64 would wrap the sum below around.
		_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Condition ' p_base->get_len() < base + length ' is true. returned: ERR_FILE_CORRUPT");
		return ERR_FILE_CORRUPT;
	}
	ERR_FAIL_COND_V(p_base->get_len() < base + length, ERR_FILE_CORRUPT);
	// Rounds up to whole AES blocks: a length of 20 reads 32 bytes, 16 stays 16 and 0 stays 0. The
	// limit below exists because the buffer's size is an int.
	uint64_t ds = length;
	if (ds % 16) {
		ds += 16 - (ds % 16);
	}
	ERR_FAIL_COND_V(ds > uint64_t(INT32_MAX), ERR_FILE_CORRUPT);
	data.resize(int(ds));
	const int blen = ds > 0 ? p_base->get_buffer(data.ptrw(), int(ds)) : 0;
	if (blen != int(ds)) {
		data.clear();
		ERR_FAIL_COND_V(blen != int(ds), ERR_FILE_CORRUPT);
	}
	if (ds > 0 && !aes256_blocks(key, data.ptrw(), int(ds), false)) {
		data.clear();
		ERR_FAIL_V(ERR_FILE_CORRUPT);
	}
	// Drops the padding before hashing, since the stored MD5 covers only the real content. A wrong
	// key also shows up here, as a hash mismatch.
	data.resize(int(length));

	uint8_t hash[16];
	if (md5(data.ptr(), data.size(), hash) != 0) {
		data.clear();
		ERR_FAIL_V(ERR_BUG);
	}
	if (memcmp(hash, md5d, 16) != 0) {
		data.clear();
		ERR_FAIL_COND_V(String::md5(hash) != String::md5(md5d), ERR_FILE_CORRUPT);
	}
	// Set last, so after a failed read the caller still owns p_base and this object stays closed.
	file = p_base;
	return OK;
}

Error FileAccessEncrypted::open_and_parse_password(FileAccess *p_base, const String &p_key, Mode p_mode) {
	const String cs = p_key.md5_text();
	ERR_FAIL_COND_V(cs.length() != 32, ERR_INVALID_PARAMETER);
	Vector<uint8_t> key_bytes;
	key_bytes.resize(32);
	// The 32 key bytes are the character codes of the MD5 hex digits, not the 16 raw hash bytes:
	// the digit '0' becomes 48.
	for (int i = 0; i < 32; i++) {
		key_bytes.write[i] = uint8_t(cs[i]);
	}
	return open_and_parse(p_base, key_bytes, p_mode);
}

void FileAccessEncrypted::close() {
	if (!file) {
		return;
	}
	// The hash is taken over the unpadded content, and the unpadded size goes into the header, so
	// that the reader can cut the zero padding off again. If hashing fails, nothing is stored, but
	// the base file is still closed and deleted.
	if (writing) {
		uint8_t hash[16];
		if (md5(data.ptr(), data.size(), hash) != 0) {
			_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Condition ' CryptoCore::md5(data.ptr(), data.size(), hash) != OK ' is true.");
		} else {
			int len = data.size();
			if (len % 16) {
				len += 16 - (len % 16);
			}
			Vector<uint8_t> compressed;
			compressed.resize(len);
			if (len > 0) {
				memset(compressed.ptrw(), 0, len);
				if (data.size() > 0) {
					memcpy(compressed.ptrw(), data.ptr(), data.size());
				}
				aes256_blocks(key, compressed.ptrw(), len, true);
			}
			file->store_32(MAGIC);
			file->store_32(mode);
			file->store_buffer(hash, 16);
			file->store_64(data.size());
			if (len > 0) {
				file->store_buffer(compressed.ptr(), len);
			}
		}
	}
	file->close();
	memdelete(file);
	file = nullptr;
	data.clear();
}

void FileAccessEncrypted::seek(uint64_t p_position) {
	// Clamping keeps pos within the content, which the read and store methods rely on; a seek past
	// the end does not enlarge the file.
	if (p_position > uint64_t(data.size())) {
		p_position = data.size();
	}
	pos = int(p_position);
	eofn = false;
}

void FileAccessEncrypted::seek_end(int64_t p_position) {
	// Negative offsets count back from the end: with 100 bytes, -16 leads to 84. A result before
	// the start becomes 0.
	const int64_t to = int64_t(data.size()) + p_position;
	seek(to < 0 ? 0 : uint64_t(to));
}

uint8_t FileAccessEncrypted::get_8() const {
	ERR_FAIL_COND_V(writing, 0);
	if (pos >= data.size()) {
		eofn = true;
		return 0;
	}
	return data[pos++];
}

int FileAccessEncrypted::get_buffer(uint8_t *p_dst, int p_length) const {
	ERR_FAIL_COND_V(writing, 0);
	if (p_length <= 0) {
		return 0;
	}
	const int to_copy = MIN(p_length, data.size() - pos);
	if (to_copy > 0) {
		memcpy(p_dst, data.ptr() + pos, to_copy);
		pos += to_copy;
	}
	// The end flag is set only by asking for more than is left. With 10 bytes and pos 8, a request
	// for 5 copies 2 and sets it, while a request for 2 does not.
	if (to_copy < p_length) {
		eofn = true;
	}
	return MAX(to_copy, 0);
}

void FileAccessEncrypted::flush() {
	// Content stays in memory until close(), so this only checks the mode.
	ERR_FAIL_COND(!writing);
}

void FileAccessEncrypted::store_8(uint8_t p_dest) {
	ERR_FAIL_COND(!writing);
	// Overwrites inside the content and appends at its end, where pos equals the size.
	if (pos < data.size()) {
		data.write[pos] = p_dest;
	} else {
		data.push_back(p_dest);
	}
	pos++;
}

void FileAccessEncrypted::store_buffer(const uint8_t *p_src, int p_length) {
	ERR_FAIL_COND(!writing);
	if (p_length <= 0) {
		return;
	}
	// Grows only when the write passes the end: 10 bytes with pos 8 and 5 more become 13. A write
	// that stays inside keeps the bytes after it.
	if (pos + p_length > data.size()) {
		data.resize(pos + p_length);
	}
	memcpy(data.ptrw() + pos, p_src, p_length);
	pos += p_length;
}

bool FileAccessEncrypted::file_exists(const String &p_name) {
	FileAccess *fa = FileAccess::open(p_name, FileAccess::READ);
	if (!fa) {
		return false;
	}
	memdelete(fa);
	return true;
}

Error FileAccessEncrypted::_set_unix_permissions(const String &p_file, uint32_t p_permissions) {
	ERR_PRINT("Setting UNIX permissions on encrypted files is not implemented yet.");
	return ERR_UNAVAILABLE;
}

FileAccessEncrypted::~FileAccessEncrypted() {
	// Closing here stores pending writes when the owner never called close().
	if (file) {
		close();
	}
}
