#pragma once

// Hash functions of the engine. The values are stable (they decide bucket order,
// and Variant hashes are built from them), so the formulas here must not change:
//   djb2 step        h' = h * 33 + x                     (32-bit, from 5381)
//   64-bit mix       v = ~v + (v << 18); v ^= v >> 31; v *= 21;
//                    v ^= v >> 11; v *= 65; v ^= v >> 22  (low 32 bits used)
//   float step       h' = h * 33 + mix(bits of the double), with -0.0 hashed as
//                    0.0 and every NaN as the one quiet NaN.

#include "core/typedefs.h"

#include <cmath>
#include <concepts>
#include <cstring>

static inline uint32_t hash_djb2(const char *p_cstr) {
	const unsigned char *chr = reinterpret_cast<const unsigned char *>(p_cstr);
	uint32_t hash = 5381;
	uint32_t c;
	while ((c = *chr++)) {
		hash = ((hash << 5) + hash) + c; // hash * 33 + c
	}
	return hash;
}

static inline uint32_t hash_djb2_buffer(const uint8_t *p_buff, int p_len, uint32_t p_prev = 5381) {
	uint32_t hash = p_prev;
	for (int i = 0; i < p_len; i++) {
		hash = ((hash << 5) + hash) + p_buff[i];
	}
	return hash;
}

static inline uint32_t hash_djb2_one_32(uint32_t p_in, uint32_t p_prev = 5381) {
	return ((p_prev << 5) + p_prev) + p_in;
}

static inline uint32_t hash_one_uint64(const uint64_t p_int) {
	uint64_t v = p_int;
	v = (~v) + (v << 18);
	v = v ^ (v >> 31);
	v = v * 21;
	v = v ^ (v >> 11);
	v = v * 65;
	v = v ^ (v >> 22);
	return uint32_t(v);
}

// Bits of p_in with the two zeros and all NaNs made one value each, so that values
// that compare equal as keys hash equally.
static inline uint64_t hash_canonical_double_bits(double p_in) {
	if (p_in == 0.0) {
		return 0;
	}
	if (std::isnan(p_in)) {
		return 0x7FF8000000000000ULL;
	}
	uint64_t bits;
	memcpy(&bits, &p_in, sizeof(bits));
	return bits;
}

static inline uint32_t hash_djb2_one_float(double p_in, uint32_t p_prev = 5381) {
	return ((p_prev << 5) + p_prev) + hash_one_uint64(hash_canonical_double_bits(p_in));
}

static inline uint32_t hash_djb2_one_float(float p_in, uint32_t p_prev = 5381) {
	return hash_djb2_one_float(double(p_in), p_prev);
}

static inline uint64_t hash_djb2_one_64(uint64_t p_in, uint64_t p_prev = 5381) {
	return ((p_prev << 5) + p_prev) + p_in;
}

// 32-bit MurmurHash3 building blocks, for callers that want a stronger mix.
static inline uint32_t hash_rotl32(uint32_t x, int8_t r) {
	return (x << r) | (x >> (32 - r));
}

static inline uint32_t hash_fmix32(uint32_t h) {
	h ^= h >> 16;
	h *= 0x85ebca6b;
	h ^= h >> 13;
	h *= 0xc2b2ae35;
	h ^= h >> 16;
	return h;
}

static inline uint32_t hash_murmur3_one_32(uint32_t p_in, uint32_t p_seed = 0x7F07C65) {
	p_in *= 0xcc9e2d51;
	p_in = hash_rotl32(p_in, 15);
	p_in *= 0x1b873593;

	p_seed ^= p_in;
	p_seed = hash_rotl32(p_seed, 13);
	p_seed = p_seed * 5 + 0xe6546b64;
	return p_seed;
}

static inline uint32_t hash_murmur3_buffer(const void *p_key, int p_length, uint32_t p_seed = 0x7F07C65) {
	const uint8_t *data = static_cast<const uint8_t *>(p_key);
	const int nblocks = p_length / 4;
	uint32_t h1 = p_seed;

	for (int i = 0; i < nblocks; i++) {
		uint32_t k1;
		memcpy(&k1, data + i * 4, 4);
		h1 = hash_murmur3_one_32(k1, h1);
	}

	const uint8_t *tail = data + nblocks * 4;
	uint32_t k1 = 0;
	switch (p_length & 3) {
		case 3:
			k1 ^= uint32_t(tail[2]) << 16;
			[[fallthrough]];
		case 2:
			k1 ^= uint32_t(tail[1]) << 8;
			[[fallthrough]];
		case 1:
			k1 ^= tail[0];
			k1 *= 0xcc9e2d51;
			k1 = hash_rotl32(k1, 15);
			k1 *= 0x1b873593;
			h1 ^= k1;
	}

	h1 ^= uint32_t(p_length);
	return hash_fmix32(h1);
}

// Types that hash themselves (String, StringName, NodePath, Variant, ...).
template <class T>
concept SelfHashing = requires(const T &p_value) {
	{ p_value.hash() } -> std::convertible_to<uint32_t>;
};

struct HashMapHasherDefault {
	template <SelfHashing T>
	static _FORCE_INLINE_ uint32_t hash(const T &p_value) { return p_value.hash(); }

	static _FORCE_INLINE_ uint32_t hash(const char *p_cstr) { return hash_djb2(p_cstr); }
	static _FORCE_INLINE_ uint32_t hash(char *p_cstr) { return hash_djb2(p_cstr); }
	template <class T>
	static _FORCE_INLINE_ uint32_t hash(T *p_pointer) { return hash_one_uint64(uint64_t(uintptr_t(p_pointer))); }

	// 64-bit integers (object ids among them) are mixed; narrower ones are their
	// own hash.
	static _FORCE_INLINE_ uint32_t hash(const unsigned long long p_int) { return hash_one_uint64(p_int); }
	static _FORCE_INLINE_ uint32_t hash(const long long p_int) { return hash_one_uint64(uint64_t(p_int)); }
	static _FORCE_INLINE_ uint32_t hash(const unsigned long p_int) { return hash_one_uint64(uint64_t(p_int)); }
	static _FORCE_INLINE_ uint32_t hash(const long p_int) { return hash_one_uint64(uint64_t(p_int)); }
	static _FORCE_INLINE_ uint32_t hash(const float p_float) { return hash_djb2_one_float(p_float); }
	static _FORCE_INLINE_ uint32_t hash(const double p_double) { return hash_djb2_one_float(p_double); }
	static _FORCE_INLINE_ uint32_t hash(const unsigned int p_int) { return p_int; }
	static _FORCE_INLINE_ uint32_t hash(const int p_int) { return uint32_t(p_int); }
	static _FORCE_INLINE_ uint32_t hash(const unsigned short p_int) { return p_int; }
	static _FORCE_INLINE_ uint32_t hash(const short p_int) { return uint32_t(p_int); }
	static _FORCE_INLINE_ uint32_t hash(const unsigned char p_int) { return p_int; }
	static _FORCE_INLINE_ uint32_t hash(const signed char p_int) { return uint32_t(p_int); }
	static _FORCE_INLINE_ uint32_t hash(const char p_char) { return uint32_t(p_char); }
	static _FORCE_INLINE_ uint32_t hash(const char16_t p_char) { return p_char; }
	static _FORCE_INLINE_ uint32_t hash(const char32_t p_char) { return p_char; }
	static _FORCE_INLINE_ uint32_t hash(const wchar_t p_char) { return uint32_t(p_char); }
	static _FORCE_INLINE_ uint32_t hash(const bool p_bool) { return p_bool ? 1 : 0; }
};

// Key equality of hash maps: == except that NaN keys find themselves.
template <typename T>
struct HashMapComparatorDefault {
	static _FORCE_INLINE_ bool compare(const T &p_lhs, const T &p_rhs) { return p_lhs == p_rhs; }
};

template <>
struct HashMapComparatorDefault<float> {
	static _FORCE_INLINE_ bool compare(const float &p_lhs, const float &p_rhs) {
		return (p_lhs == p_rhs) || (std::isnan(p_lhs) && std::isnan(p_rhs));
	}
};

template <>
struct HashMapComparatorDefault<double> {
	static _FORCE_INLINE_ bool compare(const double &p_lhs, const double &p_rhs) {
		return (p_lhs == p_rhs) || (std::isnan(p_lhs) && std::isnan(p_rhs));
	}
};
