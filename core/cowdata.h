#pragma once

// CowData: the copy-on-write buffer under String, CharString and Vector.
//
// A CowData is one pointer: null when empty, otherwise the first element of a
// padded block from Memory. The block's prefix carries two 32-bit words just ahead
// of the elements:
//
//   [ Memory's size : 8 ][ refcount : 4 ][ count : 4 ][ elements ... ]
//                          ptr - 8        ptr - 4      ^ _ptr
//
// Copies share the block and bump the (atomic) reference count; the first write
// through a shared handle copies the elements into a block of its own. Blocks are
// sized to the next power of two in bytes, so appending one element at a time is
// amortised constant, and shrinking returns memory.
//
// Elements move with realloc when their type can be relocated by copying bytes
// (see TriviallyRelocatable); other types are moved one by one into a new block.

#include "core/error_macros.h"
#include "core/os/memory.h"
#include "core/typedefs.h"

#include <atomic>
#include <bit>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

template <class T>
class Vector;
class String;
class CharString;
template <class T, class V>
class VMap;

// True when a T may be moved to another address by copying its bytes (and not
// destroying the original). Engine types that hold only pointers to the heap
// (String, Variant, ...) may specialise this to get realloc growth.
template <class T>
struct TriviallyRelocatable : std::is_trivially_copyable<T> {};

// Containers are one pointer to shared storage that never points back at the
// handle, so they move by bytes. (String, StringName and NodePath declare the same
// beside their classes.)
template <class T>
class CowData;
template <class T>
class PoolVector;
template <class T>
struct TriviallyRelocatable<CowData<T>> : std::true_type {};
template <class T>
struct TriviallyRelocatable<Vector<T>> : std::true_type {};
template <class T>
struct TriviallyRelocatable<PoolVector<T>> : std::true_type {};

// Smallest power of two >= x (0 stays 0), 64-bit.
static inline uint64_t next_power_of_2_u64(uint64_t x) {
	return x == 0 ? 0 : std::bit_ceil(x);
}

template <class T>
class CowData {
	template <class TV>
	friend class Vector;
	friend class String;
	friend class CharString;
	template <class TV, class VV>
	friend class VMap;

	static constexpr bool RELOCATABLE = TriviallyRelocatable<T>::value;

	mutable T *_ptr = nullptr;

	_FORCE_INLINE_ uint32_t *_refc_word() const { return reinterpret_cast<uint32_t *>(_ptr) - 2; }
	_FORCE_INLINE_ uint32_t *_size_word() const { return reinterpret_cast<uint32_t *>(_ptr) - 1; }

	static _FORCE_INLINE_ uint32_t _load_refc(const T *p_data) {
		uint32_t *w = reinterpret_cast<uint32_t *>(const_cast<T *>(p_data)) - 2;
		return std::atomic_ref<uint32_t>(*w).load(std::memory_order_acquire);
	}

	// Takes a reference unless the count already dropped to zero (a block being
	// destroyed on another thread must not be revived).
	static _FORCE_INLINE_ bool _conditional_ref(T *p_data) {
		std::atomic_ref<uint32_t> rc(*(reinterpret_cast<uint32_t *>(p_data) - 2));
		uint32_t c = rc.load(std::memory_order_relaxed);
		while (c != 0) {
			if (rc.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel, std::memory_order_relaxed)) {
				return true;
			}
		}
		return false;
	}

	static void _unref(T *p_data) {
		if (!p_data) {
			return;
		}
		std::atomic_ref<uint32_t> rc(*(reinterpret_cast<uint32_t *>(p_data) - 2));
		if (rc.fetch_sub(1, std::memory_order_acq_rel) != 1) {
			return;
		}
		if constexpr (!std::is_trivially_destructible_v<T>) {
			uint32_t count = *(reinterpret_cast<uint32_t *>(p_data) - 1);
			for (uint32_t i = 0; i < count; i++) {
				p_data[i].~T();
			}
		}
		Memory::free_static(p_data, true);
	}

	static T *_alloc_block(size_t p_bytes, uint32_t p_count) {
		uint32_t *mem = static_cast<uint32_t *>(Memory::alloc_static(p_bytes, true));
		if (!mem) {
			return nullptr;
		}
		mem[-2] = 1;
		mem[-1] = p_count;
		return reinterpret_cast<T *>(mem);
	}

	// Moves the (unique) block to p_bytes bytes, keeping its first p_keep elements;
	// the elements beyond p_keep must already be destroyed. Null on failure, with
	// the old block untouched.
	T *_realloc_block(size_t p_bytes, uint32_t p_keep) {
		if constexpr (RELOCATABLE) {
			return static_cast<T *>(Memory::realloc_static(_ptr, p_bytes, true));
		} else {
			T *mem = _alloc_block(p_bytes, p_keep);
			if (!mem) {
				return nullptr;
			}
			for (uint32_t i = 0; i < p_keep; i++) {
				new (static_cast<void *>(&mem[i])) T(std::move(_ptr[i]));
				_ptr[i].~T();
			}
			Memory::free_static(_ptr, true);
			return mem;
		}
	}

	// Makes the block unique. False (with a report) when a copy was needed and could
	// not be allocated; the handle then still shares its block.
	bool _copy_on_write() {
		if (!_ptr) {
			return true;
		}
		if (likely(_load_refc(_ptr) <= 1)) {
			return true;
		}
		uint32_t current_size = *_size_word();
		T *mem_new = _alloc_block(_get_alloc_size(current_size), current_size);
		ERR_FAIL_COND_V(!mem_new, false);
		if constexpr (std::is_trivially_copyable_v<T>) {
			memcpy(static_cast<void *>(mem_new), _ptr, current_size * sizeof(T));
		} else {
			for (uint32_t i = 0; i < current_size; i++) {
				new (static_cast<void *>(&mem_new[i])) T(_ptr[i]);
			}
		}
		_unref(_ptr);
		_ptr = mem_new;
		return true;
	}

	// Byte size of the block, as Memory recorded it in the first prefix word.
	_FORCE_INLINE_ uint64_t _capacity_bytes() const {
		return *reinterpret_cast<const uint64_t *>(reinterpret_cast<const uint8_t *>(_ptr) - Memory::PAD_ALIGN);
	}

	// Appends without any reallocation or copy when the block is unique and has
	// room; false when the caller must take the general path.
	_FORCE_INLINE_ bool _try_append_fast(T &p_elem) {
		if (!_ptr) {
			return false;
		}
		uint32_t s = *_size_word();
		if (uint64_t(s + 1) * sizeof(T) > _capacity_bytes() || _load_refc(_ptr) != 1) {
			return false;
		}
		new (static_cast<void *>(&_ptr[s])) T(std::move(p_elem));
		*_size_word() = s + 1;
		return true;
	}

	_FORCE_INLINE_ T *_ptrw_or_crash() {
		CRASH_COND_MSG(!_copy_on_write(), "Out of memory making a shared buffer unique.");
		return _ptr;
	}

public:
	// Byte size of a block for p_elements elements: the next power of two.
	static _FORCE_INLINE_ size_t _get_alloc_size(size_t p_elements) {
		return next_power_of_2_u64(p_elements * sizeof(T));
	}

	static _FORCE_INLINE_ bool _get_alloc_size_checked(size_t p_elements, size_t *r_size) {
		size_t bytes = 0;
		if (__builtin_mul_overflow(p_elements, sizeof(T), &bytes)) {
			*r_size = 0;
			return false;
		}
		if (bytes > (size_t(1) << 62)) {
			*r_size = 0;
			return false;
		}
		*r_size = next_power_of_2_u64(bytes);
		return *r_size != 0 || bytes == 0;
	}

	_FORCE_INLINE_ int size() const { return _ptr ? int(*_size_word()) : 0; }
	_FORCE_INLINE_ bool empty() const { return _ptr == nullptr; }
	_FORCE_INLINE_ void clear() { resize(0); }

	_FORCE_INLINE_ const T *ptr() const { return _ptr; }
	// Writable pointer; makes the buffer unique first.
	_FORCE_INLINE_ T *ptrw() { return _ptrw_or_crash(); }

	_FORCE_INLINE_ void set(int p_index, const T &p_elem) {
		ERR_FAIL_INDEX(p_index, size());
		ERR_FAIL_COND(!_copy_on_write());
		_ptr[p_index] = p_elem;
	}

	_FORCE_INLINE_ T &get_m(int p_index) {
		CRASH_BAD_INDEX(p_index, size());
		return _ptrw_or_crash()[p_index];
	}

	_FORCE_INLINE_ const T &get(int p_index) const {
		CRASH_BAD_INDEX(p_index, size());
		return _ptr[p_index];
	}

	// Reference count of the block (0 when empty); for tests and diagnostics.
	uint32_t get_refcount() const { return _ptr ? _load_refc(_ptr) : 0; }

	Error resize(int p_size);

	void remove(int p_index) {
		ERR_FAIL_INDEX(p_index, size());
		int len = size();
		T *p = _ptrw_or_crash();
		for (int i = p_index; i < len - 1; i++) {
			p[i] = std::move(p[i + 1]);
		}
		resize(len - 1);
	}

	Error insert(int p_pos, T p_val) {
		ERR_FAIL_INDEX_V(p_pos, size() + 1, ERR_INVALID_PARAMETER);
		Error err = resize(size() + 1);
		ERR_FAIL_COND_V(err, err);
		T *p = _ptr;
		for (int i = size() - 1; i > p_pos; i--) {
			p[i] = std::move(p[i - 1]);
		}
		p[p_pos] = std::move(p_val);
		return OK;
	}

	int find(const T &p_val, int p_from = 0) const {
		if (p_from < 0 || size() == 0) {
			return -1;
		}
		int len = size();
		for (int i = p_from; i < len; i++) {
			if (_ptr[i] == p_val) {
				return i;
			}
		}
		return -1;
	}

	void _ref(const CowData *p_from) { _ref(*p_from); }
	void _ref(const CowData &p_from) {
		if (_ptr == p_from._ptr) {
			return;
		}
		// Take the new reference before dropping the old one: p_from may live inside
		// the block being released.
		T *old = _ptr;
		T *from = p_from._ptr;
		if (from && !_conditional_ref(from)) {
			from = nullptr;
		}
		_ptr = from;
		_unref(old);
	}

	CowData &operator=(const CowData &p_from) {
		_ref(p_from);
		return *this;
	}
	CowData &operator=(CowData &&p_from) {
		if (this != &p_from) {
			T *old = _ptr;
			_ptr = p_from._ptr;
			p_from._ptr = nullptr;
			_unref(old);
		}
		return *this;
	}

	_FORCE_INLINE_ CowData() {}
	_FORCE_INLINE_ CowData(const CowData &p_from) { _ref(p_from); }
	_FORCE_INLINE_ CowData(CowData &&p_from) :
		_ptr(p_from._ptr) { p_from._ptr = nullptr; }
	_FORCE_INLINE_ ~CowData() { _unref(_ptr); }
};

template <class T>
Error CowData<T>::resize(int p_size) {
	ERR_FAIL_COND_V(p_size < 0, ERR_INVALID_PARAMETER);

	int current_size = size();
	if (p_size == current_size) {
		return OK;
	}

	if (p_size == 0) {
		_unref(_ptr);
		_ptr = nullptr;
		return OK;
	}

	size_t alloc_size;
	ERR_FAIL_COND_V(!_get_alloc_size_checked(p_size, &alloc_size), ERR_OUT_OF_MEMORY);
	if (!_copy_on_write()) {
		return ERR_OUT_OF_MEMORY;
	}
	size_t current_alloc_size = _get_alloc_size(current_size);

	if (p_size > current_size) {
		if (alloc_size != current_alloc_size) {
			if (current_size == 0) {
				T *ptr = _alloc_block(alloc_size, 0);
				ERR_FAIL_COND_V(!ptr, ERR_OUT_OF_MEMORY);
				_ptr = ptr;
			} else {
				T *_ptrnew = _realloc_block(alloc_size, current_size);
				ERR_FAIL_COND_V(!_ptrnew, ERR_OUT_OF_MEMORY);
				_ptr = _ptrnew;
			}
		}
		if constexpr (!std::is_trivially_default_constructible_v<T>) {
			for (int i = current_size; i < p_size; i++) {
				new (static_cast<void *>(&_ptr[i])) T;
			}
		}
		*_size_word() = p_size;
	} else {
		if constexpr (!std::is_trivially_destructible_v<T>) {
			for (int i = p_size; i < current_size; i++) {
				_ptr[i].~T();
			}
		}
		// The count is set first: if the smaller block cannot be had the old one
		// stays, holding exactly the elements that are still alive.
		*_size_word() = p_size;
		if (alloc_size != current_alloc_size) {
			T *_ptrnew = _realloc_block(alloc_size, p_size);
			ERR_FAIL_COND_V(!_ptrnew, ERR_OUT_OF_MEMORY);
			_ptr = _ptrnew;
		}
	}
	return OK;
}
