#pragma once

// The binary value encoding: a compact, self-describing byte form of any Variant,
// used wherever values cross a file or the network in binary form.
//
// Every value is a 32-bit header (the type number in the low byte, one flag in bit
// 16) followed by a type-specific payload, and every encoded value is a multiple of
// 4 bytes long. All numbers are little-endian whatever the host.
//
// Decoding reads bytes from untrusted peers. It never reads past the length it is
// given, refuses element counts that the remaining bytes cannot hold (so a length
// field of 2^31 in a short packet is rejected before anything is allocated), bounds
// the nesting of Arrays and Dictionaries, and instantiates objects only when the
// caller asks for it explicitly.
//
// The fixed-width helpers below are what other formats (packs, binary resources,
// the multiplayer protocol) use to read and write their own fields.

#include "core/typedefs.h"

class Variant;

// Bit 16 of the header: a 64-bit payload for INT and REAL, an instance id instead of
// a full object for OBJECT.
enum : uint32_t {
	ENCODE_HEADER_TYPE_MASK = 0xFF,
	HEADER_FLAG_64BIT = 1 << 16,
	HEADER_FLAG_OBJECT_ID = 1 << 16,
};

// Arrays and Dictionaries nested deeper than this are refused by both directions, so
// a hostile packet cannot exhaust the C stack and whatever decodes also encodes.
static constexpr int ENCODE_MAX_DEPTH = 1024;

// Little-endian fixed-width fields. The encoders return the number of bytes written.
static _FORCE_INLINE_ unsigned int encode_uint16(uint16_t p_uint, uint8_t *p_arr) {
	p_arr[0] = uint8_t(p_uint);
	p_arr[1] = uint8_t(p_uint >> 8);
	return sizeof(uint16_t);
}

static _FORCE_INLINE_ unsigned int encode_uint32(uint32_t p_uint, uint8_t *p_arr) {
	for (int i = 0; i < 4; i++) {
		p_arr[i] = uint8_t(p_uint >> (8 * i));
	}
	return sizeof(uint32_t);
}

static _FORCE_INLINE_ unsigned int encode_uint64(uint64_t p_uint, uint8_t *p_arr) {
	for (int i = 0; i < 8; i++) {
		p_arr[i] = uint8_t(p_uint >> (8 * i));
	}
	return sizeof(uint64_t);
}

static _FORCE_INLINE_ unsigned int encode_float(float p_float, uint8_t *p_arr) {
	uint32_t bits;
	__builtin_memcpy(&bits, &p_float, sizeof(bits));
	return encode_uint32(bits, p_arr);
}

static _FORCE_INLINE_ unsigned int encode_double(double p_double, uint8_t *p_arr) {
	uint64_t bits;
	__builtin_memcpy(&bits, &p_double, sizeof(bits));
	return encode_uint64(bits, p_arr);
}

// Writes the bytes of p_string and a terminating 0 when p_data is not null; returns
// the length including the terminator either way.
static inline int encode_cstring(const char *p_string, uint8_t *p_data) {
	int len = 0;
	while (p_string && p_string[len]) {
		if (p_data) {
			p_data[len] = uint8_t(p_string[len]);
		}
		len++;
	}
	if (p_data) {
		p_data[len] = 0;
	}
	return len + 1;
}

static _FORCE_INLINE_ uint16_t decode_uint16(const uint8_t *p_arr) {
	return uint16_t(p_arr[0] | (p_arr[1] << 8));
}

static _FORCE_INLINE_ uint32_t decode_uint32(const uint8_t *p_arr) {
	uint32_t u = 0;
	for (int i = 0; i < 4; i++) {
		u |= uint32_t(p_arr[i]) << (8 * i);
	}
	return u;
}

static _FORCE_INLINE_ uint64_t decode_uint64(const uint8_t *p_arr) {
	uint64_t u = 0;
	for (int i = 0; i < 8; i++) {
		u |= uint64_t(p_arr[i]) << (8 * i);
	}
	return u;
}

static _FORCE_INLINE_ float decode_float(const uint8_t *p_arr) {
	const uint32_t bits = decode_uint32(p_arr);
	float f;
	__builtin_memcpy(&f, &bits, sizeof(f));
	return f;
}

static _FORCE_INLINE_ double decode_double(const uint8_t *p_arr) {
	const uint64_t bits = decode_uint64(p_arr);
	double d;
	__builtin_memcpy(&d, &bits, sizeof(d));
	return d;
}

// Encodes p_variant into r_buffer and sets r_len to the encoded length. With a null
// r_buffer only the length is computed: callers size a buffer with a first call and
// fill it with a second. With p_full_objects, objects are written as their class and
// stored properties (recursively); otherwise as their instance id.
//
// Fails with ERR_CYCLIC_LINK for an Array or Dictionary that contains itself, with
// ERR_INVALID_DATA for nesting deeper than ENCODE_MAX_DEPTH and with
// ERR_OUT_OF_MEMORY for a value whose encoding would not fit in an int.
Error encode_variant(const Variant &p_variant, uint8_t *r_buffer, int &r_len, bool p_full_objects = false);

// Decodes one value from the p_len bytes at p_buffer into r_variant (left untouched
// on failure). r_len, when not null, receives the number of bytes used. Full objects
// are refused (ERR_UNAUTHORIZED) unless p_allow_objects is true, which only callers
// reading trusted data (project files) ask for; an object sent as an id always
// decodes, as an EncodedObjectAsID that is not looked up.
Error decode_variant(Variant &r_variant, const uint8_t *p_buffer, int p_len, int *r_len = nullptr, bool p_allow_objects = false);
