#include "core/os/memory.h"

#include "captured_errors.h"

#include <gtest/gtest.h>

namespace {

class MemoryTest : public CapturedErrors {};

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
	EXPECT_EQ(*reinterpret_cast<uint64_t *>(p - 16), 24u);
	EXPECT_EQ(Memory::get_num_allocs(), before + 1);

	p = static_cast<uint8_t *>(Memory::realloc_static(p, 100, true));
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(*reinterpret_cast<uint64_t *>(p - 16), 100u);
	EXPECT_EQ(Memory::get_num_allocs(), before + 1);

	Memory::free_static(p, true);
	EXPECT_EQ(Memory::get_num_allocs(), before);
}

TEST_F(MemoryTest, UnpaddedReallocToZeroFreesAndNullFreeReports) {
	uint64_t before = Memory::get_num_allocs();
	void *p = memalloc(10);
	EXPECT_EQ(Memory::get_num_allocs(), before + 1);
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
	EXPECT_EQ(reinterpret_cast<uint64_t *>(arr)[-1], 5u);
	memdelete_arr(arr);
	EXPECT_EQ(Tracked::alive, 0);

	alignas(Tracked) unsigned char storage[sizeof(Tracked)];
	Tracked *placed = memnew_placement(storage, Tracked);
	EXPECT_EQ(static_cast<void *>(placed), static_cast<void *>(storage));
	placed->~Tracked();

	EXPECT_EQ(Memory::get_num_allocs(), before);
	EXPECT_TRUE(errors.empty());
}
