/*
 * Turns encoded Variants, raw byte arrays and UTF-8 text into Base64 strings and back for scripts.
 * The encoding methods end in base64_encode and the decoding ones start with base64_decode, the
 * two helpers that call mbedtls; the methods themselves only convert between bytes and their own
 * value type. The singleton pointer is the sole state, set by the constructor and cleared by the
 * destructor.
 */
#include "core/io/marshalls_bind.h"

#include "core/class_db.h"
#include "core/io/marshalls.h"

#include <mbedtls/base64.h>

namespace {

String base64_encode(const uint8_t *p_data, int p_len) {
	if (p_len <= 0) {
		return String();
	}
	// Four characters per three bytes, rounded up, and the terminator.
	const size_t size = (size_t(p_len) + 2) / 3 * 4 + 1;
	CharString out;
	// For 5 bytes, size is (5 + 2) / 3 * 4 + 1 = 9: eight characters and the zero, for which
	// mbedtls also demands room.
	out.resize(int(size));
	size_t written = 0;
	ERR_FAIL_COND_V(mbedtls_base64_encode((unsigned char *)out.ptrw(), size, &written, p_data, size_t(p_len)) != 0, String());
	out.ptrw()[written] = 0;
	return String(out.get_data());
}

// Decodes the ASCII form of p_str; false for text that is not Base64.
bool base64_decode(const String &p_str, Vector<uint8_t> &r_bytes) {
	const CharString text = p_str.ascii();
	const size_t len = size_t(text.length());
	// Three bytes per four characters, and room for an unpadded tail.
	r_bytes.resize(int(len / 4 * 3 + 3));
	size_t written = 0;
	if (mbedtls_base64_decode(r_bytes.ptrw(), size_t(r_bytes.size()), &written, (const unsigned char *)text.get_data(), len) != 0) {
		return false;
	}
	// Cuts the estimate down to the real length: eight characters ending in one '=' get 9 bytes of
	// room but yield 5.
	r_bytes.resize(int(written));
	return true;
}

} // namespace

_Marshalls *_Marshalls::singleton = nullptr;

void _Marshalls::_bind_methods() {
	ClassDB::bind_method(D_METHOD("variant_to_base64", "variant", "full_objects"), &_Marshalls::variant_to_base64, DEFVAL(false));
	ClassDB::bind_method(D_METHOD("base64_to_variant", "base64_str", "allow_objects"), &_Marshalls::base64_to_variant, DEFVAL(false));
	ClassDB::bind_method(D_METHOD("raw_to_base64", "array"), &_Marshalls::raw_to_base64);
	ClassDB::bind_method(D_METHOD("base64_to_raw", "base64_str"), &_Marshalls::base64_to_raw);
	ClassDB::bind_method(D_METHOD("utf8_to_base64", "utf8_str"), &_Marshalls::utf8_to_base64);
	ClassDB::bind_method(D_METHOD("base64_to_utf8", "base64_str"), &_Marshalls::base64_to_utf8);
}

String _Marshalls::variant_to_base64(const Variant &p_var, bool p_full_objects) {
	int len = 0;
	// First pass measures, second fills. Both need the same p_full_objects, or the length would
	// not match the bytes written.
	Error err = encode_variant(p_var, nullptr, len, p_full_objects);
	ERR_FAIL_COND_V(err != OK, "");
	Vector<uint8_t> buf;
	buf.resize(len);
	err = encode_variant(p_var, buf.ptrw(), len, p_full_objects);
	ERR_FAIL_COND_V(err != OK, "");
	return base64_encode(buf.ptr(), len);
}

Variant _Marshalls::base64_to_variant(const String &p_str, bool p_allow_objects) {
	Vector<uint8_t> buf;
	ERR_FAIL_COND_V_MSG(!base64_decode(p_str, buf), Variant(), "Invalid Base64 text.");
	Variant v;
	Error err = decode_variant(v, buf.ptr(), buf.size(), nullptr, p_allow_objects);
	ERR_FAIL_COND_V(err != OK, Variant());
	return v;
}

String _Marshalls::raw_to_base64(const PoolVector<uint8_t> &p_arr) {
	// The Read must outlive the use of its pointer, so it is held until the encoder returns.
	PoolVector<uint8_t>::Read r = p_arr.read();
	return base64_encode(r.ptr(), p_arr.size());
}

PoolVector<uint8_t> _Marshalls::base64_to_raw(const String &p_str) {
	Vector<uint8_t> buf;
	ERR_FAIL_COND_V_MSG(!base64_decode(p_str, buf), PoolVector<uint8_t>(), "Invalid Base64 text.");
	PoolVector<uint8_t> out;
	if (buf.size() && out.resize(buf.size()) == OK) {
		PoolVector<uint8_t>::Write w = out.write();
		memcpy(w.ptr(), buf.ptr(), buf.size());
	}
	return out;
}

String _Marshalls::utf8_to_base64(const String &p_str) {
	const CharString cstr = p_str.utf8();
	// length() leaves out the terminator, so the zero does not end up in the Base64 text.
	return base64_encode((const uint8_t *)cstr.get_data(), cstr.length());
}

String _Marshalls::base64_to_utf8(const String &p_str) {
	Vector<uint8_t> buf;
	ERR_FAIL_COND_V_MSG(!base64_decode(p_str, buf), String(), "Invalid Base64 text.");
	String ret;
	// The decoded bytes have no terminator, so the length is passed along.
	ret.parse_utf8((const char *)buf.ptr(), buf.size());
	return ret;
}

_Marshalls::_Marshalls() {
	singleton = this;
}

_Marshalls::~_Marshalls() {
	singleton = nullptr;
}
