#pragma once

// Basic definitions every file of the engine may rely on. Kept free of includes
// beyond the C library so that it costs nothing to include everywhere.

#include <cstddef>
#include <cstdint>

#include "core/error_list.h"

#ifndef _FORCE_INLINE_
#define _FORCE_INLINE_ inline __attribute__((always_inline))
#endif
#ifndef _NO_INLINE_
#define _NO_INLINE_ __attribute__((noinline))
#endif
#ifndef _ALWAYS_INLINE_
#define _ALWAYS_INLINE_ _FORCE_INLINE_
#endif

#define likely(x) __builtin_expect(!!(x), 1)
#define unlikely(x) __builtin_expect(!!(x), 0)

// Stringifies after expanding macros: condition reports show "__null" for NULL and
// "4" for CLOCK_MONOTONIC_RAW, as the error texts of the engine do.
#define _STR(m_x) #m_x
#define _MKSTR(m_x) _STR(m_x)

#define FUNCTION_STR __FUNCTION__

// Math components are single precision throughout the engine.
typedef float real_t;

typedef char32_t CharType;

template <class T>
constexpr T MIN(T a, T b) {
	return a < b ? a : b;
}
template <class T>
constexpr T MAX(T a, T b) {
	return a > b ? a : b;
}
template <class T>
constexpr T CLAMP(T v, T lo, T hi) {
	return v < lo ? lo : (v > hi ? hi : v);
}
template <class T>
constexpr T ABS(T v) {
	return v < 0 ? -v : v;
}
template <class T>
constexpr T SGN(T v) {
	return v > 0 ? T(1) : (v < 0 ? T(-1) : T(0));
}

template <class T>
inline void SWAP(T &a, T &b) {
	T tmp = static_cast<T &&>(a);
	a = static_cast<T &&>(b);
	b = static_cast<T &&>(tmp);
}

// Smallest power of two >= x (0 stays 0).
static inline uint32_t next_power_of_2(uint32_t x) {
	if (x == 0) {
		return 0;
	}
	--x;
	x |= x >> 1;
	x |= x >> 2;
	x |= x >> 4;
	x |= x >> 8;
	x |= x >> 16;
	return ++x;
}

static inline uint32_t nearest_shift(uint32_t p_number) {
	for (int i = 30; i >= 0; i--) {
		if (p_number & (1u << i)) {
			return i + 1;
		}
	}
	return 0;
}

// Endianness: the engine's own formats are little-endian; FileAccess and StreamPeer
// swap when asked for big-endian.
static inline uint16_t BSWAP16(uint16_t x) {
	return __builtin_bswap16(x);
}
static inline uint32_t BSWAP32(uint32_t x) {
	return __builtin_bswap32(x);
}
static inline uint64_t BSWAP64(uint64_t x) {
	return __builtin_bswap64(x);
}

typedef uint64_t ObjectID;
