#pragma once

// The engine's one allocator. Every container and every explicitly owned object
// gets its memory here, so the process can count its live blocks and so padded
// blocks can carry a small header for the container that owns them.
//
// A padded block (pad_align = true) looks like this:
//
//   [ requested bytes : 8 ][ owner's 8 bytes ][ data ... ]
//                                             ^ pointer handed out
//
// The first 8 bytes are the byte count asked for (rewritten on every
// reallocation); the last 8 belong to the owner: CowData keeps its reference count
// and element count there, arrays made by memnew_arr keep their element count.

#include "core/error_macros.h"
#include "core/typedefs.h"

#include <new>
#include <type_traits>

class Memory {
public:
	// Size of the prefix of a padded block. A multiple of 16 so the data keeps the
	// alignment malloc gives.
	static constexpr size_t PAD_ALIGN = 16;

	static void *alloc_static(size_t p_bytes, bool p_pad_align = false);
	static void *realloc_static(void *p_memory, size_t p_bytes, bool p_pad_align = false);
	static void free_static(void *p_ptr, bool p_pad_align = false);

	// Number of blocks allocated through this class and not yet freed.
	static uint64_t get_num_allocs();
};

// Object allocation goes through these operators so that memnew/memdelete share the
// allocator (and the live-block count) with the containers. They are noexcept, so a
// failed allocation makes memnew yield null instead of constructing at null.
void *operator new(size_t p_size, const char *p_description) noexcept;
void operator delete(void *p_mem, const char *p_description);

// Placement form used by memnew_placement. The extra arguments keep it apart from
// the standard placement new.
void *operator new(size_t p_size, void *p_pointer, size_t p_check, const char *p_description) noexcept;
void operator delete(void *p_mem, void *p_pointer, size_t p_check, const char *p_description);

#define memalloc(m_size) Memory::alloc_static(m_size)
#define memrealloc(m_mem, m_size) Memory::realloc_static(m_mem, m_size)
#define memfree(m_mem) Memory::free_static(m_mem)

// Runs after construction; lets a class finish setting itself up once its most
// derived constructor has run. Classes that need it declare an overload of
// postinitialize_handler for themselves (found by argument-dependent lookup).
inline void postinitialize_handler(void *) {}

template <class T>
inline T *_post_initialize(T *p_obj) {
	postinitialize_handler(p_obj);
	return p_obj;
}

#define memnew(m_class) _post_initialize(new ("") m_class)
#define memnew_placement(m_placement, m_class) _post_initialize(new (m_placement, sizeof(m_class), "") m_class)

// Hook that lets a class refuse deletion (an object busy in a call, for example);
// overloaded the same way as postinitialize_handler.
inline bool predelete_handler(void *) {
	return true;
}

template <class T>
void memdelete(T *p_class) {
	if (!predelete_handler(p_class)) {
		return;
	}
	if constexpr (!std::is_trivially_destructible_v<T>) {
		p_class->~T();
	}
	Memory::free_static(p_class, false);
}

// Deletes through a caller-supplied allocator (pools with their own free function).
template <class T, class A>
void memdelete_allocator(T *p_class) {
	if (!predelete_handler(p_class)) {
		return;
	}
	if constexpr (!std::is_trivially_destructible_v<T>) {
		p_class->~T();
	}
	A::free(p_class);
}

#define memdelete_notnull(m_v) \
	{                          \
		if (m_v) {             \
			memdelete(m_v);    \
		}                      \
	}

// Arrays of objects are one padded block; the element count sits in the 8 bytes just
// before the first element so memdelete_arr knows how many to destroy.
template <class T>
T *memnew_arr_template(size_t p_elements) {
	if (p_elements == 0) {
		return nullptr;
	}
	size_t bytes = 0;
	if (__builtin_mul_overflow(sizeof(T), p_elements, &bytes)) {
		ERR_FAIL_V_MSG(nullptr, "Array allocation size overflows.");
	}
	uint64_t *mem = static_cast<uint64_t *>(Memory::alloc_static(bytes, true));
	ERR_FAIL_COND_V(!mem, nullptr);
	mem[-1] = p_elements;
	T *elems = reinterpret_cast<T *>(mem);
	if constexpr (!std::is_trivially_constructible_v<T>) {
		for (size_t i = 0; i < p_elements; i++) {
			new (&elems[i]) T;
		}
	}
	return elems;
}

#define memnew_arr(m_class, m_count) memnew_arr_template<m_class>(m_count)

// Element count of an array made by memnew_arr.
template <class T>
size_t memarr_len(const T *p_class) {
	return reinterpret_cast<const uint64_t *>(p_class)[-1];
}

template <class T>
void memdelete_arr(T *p_class) {
	if (!p_class) {
		return;
	}
	if constexpr (!std::is_trivially_destructible_v<T>) {
		size_t elems = memarr_len(p_class);
		for (size_t i = 0; i < elems; i++) {
			p_class[i].~T();
		}
	}
	Memory::free_static(p_class, true);
}

// Default allocator of containers that take one as a template parameter.
struct DefaultAllocator {
	static void *alloc(size_t p_memory) { return Memory::alloc_static(p_memory, false); }
	static void free(void *p_ptr) { Memory::free_static(p_ptr, false); }
};
