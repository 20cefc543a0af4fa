#include "core/pool_vector.h"

MemoryPool::Alloc *MemoryPool::allocs = nullptr;
MemoryPool::Alloc *MemoryPool::free_list = nullptr;
uint32_t MemoryPool::alloc_count = 0;
uint32_t MemoryPool::allocs_used = 0;
uint32_t MemoryPool::allocs_fresh = 0;
std::mutex MemoryPool::alloc_mutex;

// The table is reserved whole but its records are built only when first handed
// out: the free list is the released records (newest first) followed by the
// never-used tail of the table, which is exactly the order a table chained up front
// would give. A fresh table therefore costs no page faults at start-up (it is
// 65536 records, a few megabytes that most runs never touch).
void MemoryPool::_setup_locked(uint32_t p_max_allocs) {
	allocs = static_cast<Alloc *>(Memory::alloc_static(sizeof(Alloc) * size_t(p_max_allocs), false));
	ERR_FAIL_COND(!allocs);
	alloc_count = p_max_allocs;
	allocs_used = 0;
	allocs_fresh = 0;
	free_list = nullptr;
}

void MemoryPool::_free_table_locked() {
	if (allocs) {
		Memory::free_static(allocs, false);
	}
	allocs = nullptr;
	free_list = nullptr;
	alloc_count = 0;
	allocs_fresh = 0;
}

void MemoryPool::setup(uint32_t p_max_allocs) {
	std::lock_guard<std::mutex> lock(alloc_mutex);
	ERR_FAIL_COND_MSG(allocs_used > 0, "Pool arrays are alive; the pool cannot be set up again.");
	ERR_FAIL_COND(p_max_allocs == 0);
	_free_table_locked();
	_setup_locked(p_max_allocs);
}

void MemoryPool::cleanup() {
	std::lock_guard<std::mutex> lock(alloc_mutex);
	ERR_FAIL_COND_MSG(allocs_used > 0, "There are still pool arrays in use; the pool stays.");
	_free_table_locked();
}

MemoryPool::Alloc *MemoryPool::take_record() {
	std::lock_guard<std::mutex> lock(alloc_mutex);
	if (!allocs) {
		_setup_locked(DEFAULT_MAX_ALLOCS);
	}
	Alloc *a = free_list;
	if (a) {
		free_list = a->free_list;
	} else if (allocs && allocs_fresh < alloc_count) {
		a = new (static_cast<void *>(&allocs[allocs_fresh++])) Alloc;
	} else {
		return nullptr;
	}
	allocs_used++;

	a->free_list = nullptr;
	a->refcount.store(1, std::memory_order_relaxed);
	a->lock.store(0, std::memory_order_relaxed);
	a->pool_id = -1;
	a->mem = nullptr;
	a->size = 0;
	return a;
}

void MemoryPool::release_record(Alloc *p_alloc) {
	std::lock_guard<std::mutex> lock(alloc_mutex);
	p_alloc->free_list = free_list;
	free_list = p_alloc;
	allocs_used--;
}

uint32_t MemoryPool::get_allocs_used() {
	std::lock_guard<std::mutex> lock(alloc_mutex);
	return allocs_used;
}
