#include "core/pool_vector.h"

MemoryPool::Alloc *MemoryPool::allocs = nullptr;
MemoryPool::Alloc *MemoryPool::free_list = nullptr;
uint32_t MemoryPool::alloc_count = 0;
uint32_t MemoryPool::allocs_used = 0;
std::mutex MemoryPool::alloc_mutex;

void MemoryPool::_setup_locked(uint32_t p_max_allocs) {
	allocs = memnew_arr(Alloc, p_max_allocs);
	ERR_FAIL_COND(!allocs);
	alloc_count = p_max_allocs;
	allocs_used = 0;
	for (uint32_t i = 0; i < alloc_count - 1; i++) {
		allocs[i].free_list = &allocs[i + 1];
	}
	allocs[alloc_count - 1].free_list = nullptr;
	free_list = &allocs[0];
}

void MemoryPool::setup(uint32_t p_max_allocs) {
	std::lock_guard<std::mutex> lock(alloc_mutex);
	ERR_FAIL_COND_MSG(allocs_used > 0, "Pool arrays are alive; the pool cannot be set up again.");
	ERR_FAIL_COND(p_max_allocs == 0);
	if (allocs) {
		memdelete_arr(allocs);
		allocs = nullptr;
		free_list = nullptr;
		alloc_count = 0;
	}
	_setup_locked(p_max_allocs);
}

void MemoryPool::cleanup() {
	std::lock_guard<std::mutex> lock(alloc_mutex);
	ERR_FAIL_COND_MSG(allocs_used > 0, "There are still pool arrays in use; the pool stays.");
	if (allocs) {
		memdelete_arr(allocs);
	}
	allocs = nullptr;
	free_list = nullptr;
	alloc_count = 0;
}

MemoryPool::Alloc *MemoryPool::take_record() {
	std::lock_guard<std::mutex> lock(alloc_mutex);
	if (!allocs) {
		_setup_locked(DEFAULT_MAX_ALLOCS);
	}
	Alloc *a = free_list;
	if (!a) {
		return nullptr;
	}
	free_list = a->free_list;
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
