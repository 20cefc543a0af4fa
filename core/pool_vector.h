#pragma once

// PoolVector: the shared array behind the pool array value types.
//
// A PoolVector is one pointer to an allocation record taken from MemoryPool's fixed
// table (or null when empty). The record holds the reference count, the count of
// live accesses (lock), the element memory (sized exactly, no rounding) and its
// byte size. Elements are reached only through access objects: Read for reading,
// Write (which first makes the array unique) for writing; each counts itself in
// the record's lock while alive, and an array cannot be resized while locked.
//
// Copies share the record; the first Write through a shared handle copies the
// elements into a fresh record. When the table has no free record left that copy
// cannot be made: the write then fails with a report (a null Write) rather than
// reach the other holders.

#include "core/cowdata.h"
#include "core/error_macros.h"
#include "core/os/memory.h"

#include <atomic>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

struct MemoryPool {
	struct Alloc {
		std::atomic<uint32_t> refcount{ 0 };
		std::atomic<uint32_t> lock{ 0 };
		void *mem = nullptr;
		int32_t pool_id = -1;
		uint32_t size = 0; // bytes
		Alloc *free_list = nullptr;
	};

	static constexpr uint32_t DEFAULT_MAX_ALLOCS = 1 << 16;

	static Alloc *allocs;
	static Alloc *free_list;
	static uint32_t alloc_count;
	static uint32_t allocs_used;
	static uint32_t allocs_fresh; // records of the table built so far
	static std::mutex alloc_mutex;

	// Creates the record table, chained into the free list in table order. Done at
	// start-up; the first pool array made before that sets the pool up itself.
	// Refused while records are in use.
	static void setup(uint32_t p_max_allocs = DEFAULT_MAX_ALLOCS);
	static void cleanup();

	// A fresh record (refcount 1, size 0), or null when none is free. Locks
	// alloc_mutex.
	static Alloc *take_record();
	// Returns an emptied record to the head of the free list. Locks alloc_mutex.
	static void release_record(Alloc *p_alloc);

	static uint32_t get_allocs_used();

private:
	static void _setup_locked(uint32_t p_max_allocs);
	static void _free_table_locked();
};

template <class T>
class PoolVector {
	MemoryPool::Alloc *alloc = nullptr;

	static _FORCE_INLINE_ bool _conditional_ref(MemoryPool::Alloc *p_alloc) {
		uint32_t c = p_alloc->refcount.load(std::memory_order_relaxed);
		while (c != 0) {
			if (p_alloc->refcount.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel, std::memory_order_relaxed)) {
				return true;
			}
		}
		return false;
	}

	// Moves the elements of p_alloc to a block of p_bytes, keeping the first
	// p_keep; false (old block untouched) when memory ran out.
	static bool _realloc_mem(MemoryPool::Alloc *p_alloc, size_t p_bytes, uint32_t p_keep) {
		if constexpr (TriviallyRelocatable<T>::value) {
			void *mem = Memory::realloc_static(p_alloc->mem, p_bytes, false);
			if (!mem) {
				return false;
			}
			p_alloc->mem = mem;
		} else {
			T *mem = static_cast<T *>(Memory::alloc_static(p_bytes, false));
			if (!mem) {
				return false;
			}
			T *old = static_cast<T *>(p_alloc->mem);
			for (uint32_t i = 0; i < p_keep; i++) {
				new (static_cast<void *>(&mem[i])) T(std::move(old[i]));
				old[i].~T();
			}
			if (old) {
				Memory::free_static(old, false);
			}
			p_alloc->mem = mem;
		}
		return true;
	}

	// Destroys the elements and frees the record's memory, then returns it.
	static void _destroy_record(MemoryPool::Alloc *p_alloc) {
		if constexpr (!std::is_trivially_destructible_v<T>) {
			uint32_t cur_elements = p_alloc->size / sizeof(T);
			T *elems = static_cast<T *>(p_alloc->mem);
			for (uint32_t i = 0; i < cur_elements; i++) {
				elems[i].~T();
			}
		}
		if (p_alloc->mem) {
			Memory::free_static(p_alloc->mem, false);
		}
		p_alloc->mem = nullptr;
		p_alloc->size = 0;
		MemoryPool::release_record(p_alloc);
	}

	// Makes the record unique. False (reported) when no record or memory was left
	// for the copy; the handle then still shares its record.
	bool _copy_on_write() {
		if (!alloc) {
			return true;
		}
		if (alloc->refcount.load(std::memory_order_acquire) == 1) {
			return true;
		}

		MemoryPool::Alloc *old_alloc = alloc;
		MemoryPool::Alloc *new_alloc = MemoryPool::take_record();
		if (!new_alloc) {
			ERR_PRINT("Method/Function Failed.");
			return false;
		}
		new_alloc->size = old_alloc->size;
		if (new_alloc->size) {
			new_alloc->mem = Memory::alloc_static(new_alloc->size, false);
			if (!new_alloc->mem) {
				MemoryPool::release_record(new_alloc);
				ERR_PRINT("Method/Function Failed.");
				return false;
			}
		}

		{
			Write w;
			w._ref(new_alloc);
			Read r;
			r._ref(old_alloc);
			uint32_t cur_elements = new_alloc->size / sizeof(T);
			T *dst = w.ptr();
			const T *src = r.ptr();
			if constexpr (std::is_trivially_copyable_v<T>) {
				if (cur_elements) {
					memcpy(static_cast<void *>(dst), src, new_alloc->size);
				}
			} else {
				for (uint32_t i = 0; i < cur_elements; i++) {
					new (static_cast<void *>(&dst[i])) T(src[i]);
				}
			}
		}

		alloc = new_alloc;
		// Another holder may have let go meanwhile; whoever drops the last
		// reference destroys the record.
		if (old_alloc->refcount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
			_destroy_record(old_alloc);
		}
		return true;
	}

	void _reference(const PoolVector &p_pool_vector) {
		if (alloc == p_pool_vector.alloc) {
			return;
		}
		MemoryPool::Alloc *from = p_pool_vector.alloc;
		if (from && !_conditional_ref(from)) {
			from = nullptr;
		}
		_unreference();
		alloc = from;
	}

	void _unreference() {
		if (!alloc) {
			return;
		}
		MemoryPool::Alloc *a = alloc;
		alloc = nullptr;
		if (a->refcount.fetch_sub(1, std::memory_order_acq_rel) != 1) {
			return;
		}
		_destroy_record(a);
	}

public:
	// Base of Read and Write: holds the record and the element pointer, and counts
	// itself in the record's lock.
	class Access {
		friend class PoolVector;

	protected:
		MemoryPool::Alloc *alloc = nullptr;
		T *mem = nullptr;

		_FORCE_INLINE_ void _ref(MemoryPool::Alloc *p_alloc) {
			alloc = p_alloc;
			if (alloc) {
				alloc->lock.fetch_add(1, std::memory_order_acq_rel);
				mem = static_cast<T *>(alloc->mem);
			}
		}

		_FORCE_INLINE_ void _unref() {
			if (alloc) {
				alloc->lock.fetch_sub(1, std::memory_order_acq_rel);
				alloc = nullptr;
				mem = nullptr;
			}
		}

		Access() {}
		~Access() { _unref(); }

	public:
		// Ends the access early.
		void release() { _unref(); }
	};

	class Read : public Access {
	public:
		_FORCE_INLINE_ const T &operator[](int p_index) const { return this->mem[p_index]; }
		_FORCE_INLINE_ const T *ptr() const { return this->mem; }

		Read &operator=(const Read &p_read) {
			if (this->alloc == p_read.alloc) {
				return *this;
			}
			this->_unref();
			this->_ref(p_read.alloc);
			return *this;
		}

		Read(const Read &p_read) { this->_ref(p_read.alloc); }
		Read() {}
	};

	// A null Write (ptr() null) is what write() gives when the array could not be
	// made unique; its elements must not be touched.
	class Write : public Access {
	public:
		_FORCE_INLINE_ T &operator[](int p_index) const {
			CRASH_COND_MSG(!this->mem, "Write to a pool array that could not be made unique.");
			return this->mem[p_index];
		}
		_FORCE_INLINE_ T *ptr() const { return this->mem; }

		Write &operator=(const Write &p_write) {
			if (this->alloc == p_write.alloc) {
				return *this;
			}
			this->_unref();
			this->_ref(p_write.alloc);
			return *this;
		}

		Write(const Write &p_write) { this->_ref(p_write.alloc); }
		Write() {}
	};

	Read read() const {
		Read r;
		if (alloc) {
			r._ref(alloc);
		}
		return r;
	}

	Write write() {
		Write w;
		if (alloc && _copy_on_write()) {
			w._ref(alloc);
		}
		return w;
	}

	template <class MC>
	void fill_with(const MC &p_mc) {
		int c = p_mc.size();
		if (resize(c) != OK || c == 0) {
			return;
		}
		Write w = write();
		if (!w.ptr()) {
			return;
		}
		int idx = 0;
		for (const auto &E : p_mc) {
			w[idx++] = E;
		}
	}

	void remove(int p_index) {
		int s = size();
		ERR_FAIL_INDEX(p_index, s);
		{
			Write w = write();
			if (!w.ptr()) {
				return;
			}
			for (int i = p_index; i < s - 1; i++) {
				w[i] = w[i + 1];
			}
		}
		resize(s - 1);
	}

	inline int size() const { return alloc ? int(alloc->size / sizeof(T)) : 0; }
	inline bool empty() const { return alloc ? alloc->size == 0 : true; }

	T get(int p_index) const { return operator[](p_index); }

	void set(int p_index, const T &p_val) {
		ERR_FAIL_INDEX(p_index, size());
		Write w = write();
		if (!w.ptr()) {
			return;
		}
		w[p_index] = p_val;
	}

	// Appends; true when the element could not be added.
	bool push_back(const T &p_val) {
		T val = p_val; // p_val may be an element of this array
		Error err = resize(size() + 1);
		ERR_FAIL_COND_V(err, true);
		Write w = write();
		if (!w.ptr()) {
			return true;
		}
		w[size() - 1] = std::move(val);
		return false;
	}
	bool append(const T &p_val) { return push_back(p_val); }

	void append_array(const PoolVector<T> &p_arr) {
		int ds = p_arr.size();
		if (ds == 0) {
			return;
		}
		PoolVector<T> source = p_arr; // stays intact when p_arr is this array
		int bs = size();
		if (resize(bs + ds) != OK) {
			return;
		}
		Write w = write();
		if (!w.ptr()) {
			return;
		}
		Read r = source.read();
		for (int i = 0; i < ds; i++) {
			w[bs + i] = r[i];
		}
	}

	// Elements p_from to p_to inclusive (negative indices count from the end).
	PoolVector<T> subarray(int p_from, int p_to) const {
		if (p_from < 0) {
			p_from = size() + p_from;
		}
		if (p_to < 0) {
			p_to = size() + p_to;
		}

		ERR_FAIL_INDEX_V(p_from, size(), PoolVector<T>());
		ERR_FAIL_INDEX_V(p_to, size(), PoolVector<T>());

		PoolVector<T> slice;
		int span = 1 + p_to - p_from;
		if (span <= 0 || slice.resize(span) != OK) {
			return slice;
		}
		Read r = read();
		Write w = slice.write();
		for (int i = 0; i < span; ++i) {
			w[i] = r[p_from + i];
		}
		return slice;
	}

	Error insert(int p_pos, const T &p_val) {
		int s = size();
		ERR_FAIL_INDEX_V(p_pos, s + 1, ERR_INVALID_PARAMETER);
		T val = p_val;
		Error err = resize(s + 1);
		if (err != OK) {
			return err;
		}
		Write w = write();
		if (!w.ptr()) {
			return ERR_OUT_OF_MEMORY;
		}
		for (int i = s; i > p_pos; i--) {
			w[i] = std::move(w[i - 1]);
		}
		w[p_pos] = std::move(val);
		return OK;
	}

	int find(const T &p_val, int p_from = 0) const {
		int s = size();
		if (p_from < 0 || s == 0) {
			return -1;
		}
		Read r = read();
		for (int i = p_from; i < s; i++) {
			if (r[i] == p_val) {
				return i;
			}
		}
		return -1;
	}
	bool has(const T &p_val) const { return find(p_val) != -1; }

	inline bool is_locked() const { return alloc && alloc->lock.load() > 0; }

	inline const T operator[](int p_index) const {
		CRASH_BAD_INDEX(p_index, size());
		Read r = read();
		return r[p_index];
	}

	Error resize(int p_size);

	void invert() {
		int s = size();
		if (s < 2) {
			return;
		}
		Write w = write();
		if (!w.ptr()) {
			return;
		}
		for (int i = 0; i < s / 2; i++) {
			std::swap(w[i], w[s - i - 1]);
		}
	}

	void clear() { resize(0); }

	// Reference count of the record (0 when empty); for tests and diagnostics.
	uint32_t get_refcount() const { return alloc ? alloc->refcount.load() : 0; }

	void operator=(const PoolVector &p_pool_vector) { _reference(p_pool_vector); }
	void operator=(PoolVector &&p_pool_vector) {
		if (&p_pool_vector == this) {
			return;
		}
		_unreference();
		alloc = p_pool_vector.alloc;
		p_pool_vector.alloc = nullptr;
	}
	PoolVector() {}
	PoolVector(const PoolVector &p_pool_vector) { _reference(p_pool_vector); }
	PoolVector(PoolVector &&p_pool_vector) :
		alloc(p_pool_vector.alloc) { p_pool_vector.alloc = nullptr; }
	~PoolVector() { _unreference(); }
};

template <class T>
Error PoolVector<T>::resize(int p_size) {
	ERR_FAIL_COND_V(p_size < 0, ERR_INVALID_PARAMETER);

	if (alloc == nullptr) {
		if (p_size == 0) {
			return OK;
		}
		alloc = MemoryPool::take_record();
		if (!alloc) {
			ERR_FAIL_V(ERR_OUT_OF_MEMORY);
		}
	}

	ERR_FAIL_COND_V(alloc->lock > 0, ERR_LOCKED);

	ERR_FAIL_COND_V(uint64_t(p_size) * sizeof(T) > UINT32_MAX, ERR_OUT_OF_MEMORY);
	uint32_t new_size = uint32_t(sizeof(T) * size_t(p_size));

	if (alloc->size == new_size) {
		return OK;
	}

	if (p_size == 0) {
		_unreference();
		return OK;
	}

	if (!_copy_on_write()) {
		return ERR_OUT_OF_MEMORY;
	}

	uint32_t cur_elements = alloc->size / sizeof(T);

	if (uint32_t(p_size) > cur_elements) {
		if (!_realloc_mem(alloc, new_size, cur_elements)) {
			if (alloc->size == 0) {
				// A record taken just now goes back.
				_unreference();
			}
			ERR_FAIL_V(ERR_OUT_OF_MEMORY);
		}
		alloc->size = new_size;

		Write w = write();
		for (int i = int(cur_elements); i < p_size; i++) {
			new (static_cast<void *>(&w[i])) T();
		}
	} else {
		{
			Write w = write();
			if constexpr (!std::is_trivially_destructible_v<T>) {
				for (uint32_t i = uint32_t(p_size); i < cur_elements; i++) {
					w[i].~T();
				}
			}
		}
		// The byte size drops first so the record never claims destroyed
		// elements; when the smaller block cannot be had the bigger one stays.
		alloc->size = new_size;
		_realloc_mem(alloc, new_size, uint32_t(p_size));
	}

	return OK;
}
