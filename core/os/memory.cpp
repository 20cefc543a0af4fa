/*
 * Wraps malloc, realloc and free with a live-block count and an optional 16-byte prefix. The new
 * operators used by memnew and the containers' calls meet in alloc_static(), and free_static()
 * undoes its work. A block must be resized and freed with the same padding flag it was allocated
 * with.
 */
#include "core/os/memory.h"

#include <atomic>
#include <cstdlib>

// Relaxed order is enough: the number is only a tally and guards no other data.
static std::atomic<uint64_t> alloc_count{ 0 };

void *operator new(size_t p_size, const char *p_description) noexcept {
	return Memory::alloc_static(p_size, false);
}

void operator delete(void *p_mem, const char *p_description) {
	// Only reached when a constructor run by memnew fails; nothing throws here, but
	// the matching form must exist.
	Memory::free_static(p_mem, false);
}

void *operator new(size_t p_size, void *p_pointer, size_t p_check, const char *p_description) noexcept {
	return p_pointer;
}

void operator delete(void *p_mem, void *p_pointer, size_t p_check, const char *p_description) {
}

void *Memory::alloc_static(size_t p_bytes, bool p_pad_align) {
	size_t total = p_bytes;
	// Without the check, a request of SIZE_MAX - 7 plus 16 would wrap to 8 bytes.
	if (p_pad_align && __builtin_add_overflow(p_bytes, PAD_ALIGN, &total)) {
		ERR_FAIL_V_MSG(NULL, "Allocation size overflows.");
	}
	void *mem = malloc(total);
	ERR_FAIL_COND_V(!mem, NULL);

	alloc_count.fetch_add(1, std::memory_order_relaxed);

	if (p_pad_align) {
		uint8_t *s8 = static_cast<uint8_t *>(mem);
		*reinterpret_cast<uint64_t *>(s8) = p_bytes;
		return s8 + PAD_ALIGN;
	}
	return mem;
}

void *Memory::realloc_static(void *p_memory, size_t p_bytes, bool p_pad_align) {
	if (p_memory == nullptr) {
		return alloc_static(p_bytes, p_pad_align);
	}

	if (p_pad_align) {
		size_t total = 0;
		if (__builtin_add_overflow(p_bytes, PAD_ALIGN, &total)) {
			ERR_FAIL_V_MSG(NULL, "Allocation size overflows.");
		}
		uint8_t *mem = static_cast<uint8_t *>(p_memory) - PAD_ALIGN;
		mem = static_cast<uint8_t *>(realloc(mem, total));
		// On failure the old block is untouched and still belongs to the caller. A successful
		// resize leaves the count alone, since one block remains one block.
		ERR_FAIL_COND_V(!mem, NULL);
		*reinterpret_cast<uint64_t *>(mem) = p_bytes;
		return mem + PAD_ALIGN;
	}

	// Only unpadded blocks are freed at size zero; a padded one shrinks to its prefix and stays
	// live.
	if (p_bytes == 0) {
		free_static(p_memory, false);
		return nullptr;
	}
	void *mem = realloc(p_memory, p_bytes);
	ERR_FAIL_COND_V(!mem, NULL);
	return mem;
}

void Memory::free_static(void *p_ptr, bool p_pad_align) {
	ERR_FAIL_COND(p_ptr == NULL);

	alloc_count.fetch_sub(1, std::memory_order_relaxed);

	if (p_pad_align) {
		free(static_cast<uint8_t *>(p_ptr) - PAD_ALIGN);
	} else {
		free(p_ptr);
	}
}

uint64_t Memory::get_num_allocs() {
	return alloc_count.load(std::memory_order_relaxed);
}
