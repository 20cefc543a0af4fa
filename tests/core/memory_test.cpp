/*
 * Tests the allocation layer from raw blocks up to objects and arrays, using the live block
 * counter as the main witness. Each test that allocates notes the counter first and expects it
 * back at the end, so a leak or a double count shows up. Padded blocks are also inspected directly
 * through the header in front of the returned pointer.
 */
#include "core/os/memory.h"

#include "captured_errors.h"

#include <gtest/gtest.h>

namespace {

class MemoryTest : public CapturedErrors {};

// Counts constructions minus destructions, so a test can tell whether constructors and destructors
// really ran; value shows that the member initialiser ran too.
struct Tracked {
	static inline int alive = 0;
	int value = 7;
	Tracked() { alive++; }
	~Tracked() { alive--; }
};

} // namespace

TEST_F(MemoryTest, PaddedBlockRecordsRequestedSizeAndCountsLiveBlocks) {
	uint64_t before = Memory::get_num_allocs();
	uint8_t *p = static_cast<uint8_t *>(Memory::alloc_static(24, true));
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
	// The requested size is kept as a 64-bit number 16 bytes before the returned pointer, and that
	// gap keeps the 16-byte alignment.
	EXPECT_EQ(*reinterpret_cast<uint64_t *>(p - 16), 24u);
	EXPECT_EQ(Memory::get_num_allocs(), before + 1);

	p = static_cast<uint8_t *>(Memory::realloc_static(p, 100, true));
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(*reinterpret_cast<uint64_t *>(p - 16), 100u);
	// A resize replaces one live block by another, so the count must not move.
	EXPECT_EQ(Memory::get_num_allocs(), before + 1);

	// The padding flag must match the allocation: p points past the header, not at the start of
	// the underlying block.
	Memory::free_static(p, true);
	EXPECT_EQ(Memory::get_num_allocs(), before);
}

TEST_F(MemoryTest, UnpaddedReallocToZeroFreesAndNullFreeReports) {
	uint64_t before = Memory::get_num_allocs();
	void *p = memalloc(10);
	EXPECT_EQ(Memory::get_num_allocs(), before + 1);
	// Size 0 frees the block, so p must not be freed again.
	EXPECT_EQ(memrealloc(p, 0), nullptr);
	EXPECT_EQ(Memory::get_num_allocs(), before);

	// A null pointer grows into a new block.
	p = memrealloc(nullptr, 8);
	ASSERT_NE(p, nullptr);
	memfree(p);

	memfree(nullptr);
	EXPECT_EQ(take_errors(), std::vector<std::string>{ "Condition ' p_ptr == __null ' is true." });
	EXPECT_EQ(Memory::get_num_allocs(), before);
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OV_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
// Compilers announce the sanitizer in different ways. Should both checks succeed, the repeated
// definition is identical, which the language allows.
#define OV_UNDER_ASAN 1
#endif

TEST_F(MemoryTest, FailedAllocationsReportAndLeaveBlocksAlone) {
#ifdef OV_UNDER_ASAN
	GTEST_SKIP() << "the address sanitizer aborts on impossible allocations";
#else
	uint64_t before = Memory::get_num_allocs();
	const size_t impossible = size_t(1) << 62;
	EXPECT_EQ(Memory::alloc_static(impossible), nullptr);
	EXPECT_EQ(Memory::alloc_static(impossible, true), nullptr);

	int *p = static_cast<int *>(Memory::alloc_static(sizeof(int) * 4, true));
	ASSERT_NE(p, nullptr);
	p[3] = 42;
	// The result must not be assigned to p: on failure the old block stays allocated and p is the
	// pointer needed to free it.
	EXPECT_EQ(Memory::realloc_static(p, impossible, true), nullptr);
	EXPECT_EQ(p[3], 42); // still the caller's block
	EXPECT_EQ(*reinterpret_cast<uint64_t *>(reinterpret_cast<uint8_t *>(p) - 16), sizeof(int) * 4);
	Memory::free_static(p, true);
	EXPECT_EQ(Memory::get_num_allocs(), before);

	EXPECT_EQ(take_errors(), (std::vector<std::string>{
								 "Condition ' !mem ' is true. returned: __null",
								 "Condition ' !mem ' is true. returned: __null",
								 "Condition ' !mem ' is true. returned: __null",
							 }));
#endif
}

TEST_F(MemoryTest, ObjectsAndArraysOfObjects) {
	uint64_t before = Memory::get_num_allocs();
	Tracked *t = memnew(Tracked);
	EXPECT_EQ(Tracked::alive, 1);
	EXPECT_EQ(t->value, 7);
	memdelete(t);
	EXPECT_EQ(Tracked::alive, 0);

	Tracked *arr = memnew_arr(Tracked, 5);
	EXPECT_EQ(Tracked::alive, 5);
	EXPECT_EQ(memarr_len(arr), 5u);
	// The element count sits in the eight bytes just before the first element, where memdelete_arr
	// can find how many destructors to run.
	EXPECT_EQ(reinterpret_cast<uint64_t *>(arr)[-1], 5u);
	memdelete_arr(arr);
	EXPECT_EQ(Tracked::alive, 0);

	alignas(Tracked) unsigned char storage[sizeof(Tracked)];
	Tracked *placed = memnew_placement(storage, Tracked);
	EXPECT_EQ(static_cast<void *>(placed), static_cast<void *>(storage));
	// The storage is on the stack, so only the destructor may run; memdelete would also try to
	// free the memory.
	placed->~Tracked();

	EXPECT_EQ(Memory::get_num_allocs(), before);
	EXPECT_TRUE(errors.empty());
}
