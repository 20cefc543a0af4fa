#pragma once

// An encrypted file container: the whole plaintext is held in memory and stored
// on close as "OVEC", the mode, the MD5 digest of the plaintext, its length and
// the plaintext zero-padded to 16-byte blocks, each block encrypted by itself with
// AES-256. Reading decrypts everything at open and checks the digest, so a wrong
// key or a damaged file fails to open instead of yielding garbage.

#include "core/os/file_access.h"
#include "core/vector.h"

class FileAccessEncrypted : public FileAccess {
public:
	enum Mode {
		MODE_READ,
		MODE_WRITE_AES256,
		MODE_MAX
	};

	static constexpr uint32_t MAGIC = 0x4345564F; // "OVEC"

private:
	FileAccess *file = nullptr;
	Vector<uint8_t> key;
	bool writing = false;
	Mode mode = MODE_READ;
	Vector<uint8_t> data;
	uint64_t base = 0;
	uint64_t length = 0;
	mutable int pos = 0;
	mutable bool eofn = false;

	uint32_t _get_unix_permissions(const String &p_file) override { return 0; }
	Error _set_unix_permissions(const String &p_file, uint32_t p_permissions) override;

protected:
	Error _open(const String &p_path, int p_mode_flags) override { return OK; }
	uint64_t _get_modified_time(const String &p_file) override { return 0; }

public:
	// Wraps an open file; the handle owns it once this succeeds. p_key is 32 bytes.
	Error open_and_parse(FileAccess *p_base, const Vector<uint8_t> &p_key, Mode p_mode);
	// The key is the 32 characters of the lower-case hex MD5 of the password.
	Error open_and_parse_password(FileAccess *p_base, const String &p_key, Mode p_mode);

	void close() override;
	bool is_open() const override { return file != nullptr; }

	void seek(uint64_t p_position) override;
	void seek_end(int64_t p_position = 0) override;
	uint64_t get_position() const override { return pos; }
	uint64_t get_len() const override { return data.size(); }
	bool eof_reached() const override { return eofn; }

	uint8_t get_8() const override;
	int get_buffer(uint8_t *p_dst, int p_length) const override;

	Error get_error() const override { return eofn ? ERR_FILE_EOF : OK; }
	void flush() override;
	void store_8(uint8_t p_dest) override;
	void store_buffer(const uint8_t *p_src, int p_length) override;

	bool file_exists(const String &p_name) override;

	FileAccessEncrypted() {}
	~FileAccessEncrypted();
};
