/*
 * Exercises Vector's copy-on-write sharing, block sizing, element lifetimes, error reports and
 * sorting. Results are checked against plain std::vector values, against the allocation count kept
 * by Memory, or against the live count kept by Counted. Both counts are process-wide, so tests
 * that use them put their vectors in an inner scope or release them first, then compare once the
 * blocks are gone. Rejected calls leave messages that the CapturedErrors base collects for
 * comparison.
 */
#include "core/vector.h"

#include "captured_errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

class VectorTest : public CapturedErrors {};

// Byte size Memory recorded for the block behind a vector (its first prefix word).
template <class T>
uint64_t block_bytes(const Vector<T> &p_vec) {
	// The vector must not be empty: ptr() is then null, and there is no prefix 16 bytes before it
	// to read.
	return *reinterpret_cast<const uint64_t *>(reinterpret_cast<const uint8_t *>(p_vec.ptr()) - 16);
}

// An element with a default value that counts its live instances, like Variant's NIL.
struct Counted {
	static inline std::atomic<int> alive = 0; // counted on several threads
	int value = -1;
	Counted() { alive++; }
	Counted(int p_value) :
		value(p_value) { alive++; }
	Counted(const Counted &p_other) :
		value(p_other.value) { alive++; }
	// Assignment creates no instance, so the default is right here, while the copy constructor has
	// to count because the destructor will subtract.
	Counted &operator=(const Counted &) = default;
	~Counted() { alive--; }
	bool operator==(const Counted &p_other) const { return value == p_other.value; }
};

// An element that must not be moved by copying bytes: it points at itself.
struct SelfPointing {
	// This initializer also runs in the copy constructor, which leaves self out of its list, so a
	// proper copy points at itself. A byte copy would keep the old address and fail intact().
	SelfPointing *self = this;
	int value = 0;
	SelfPointing() {}
	SelfPointing(int p_value) :
		value(p_value) {}
	SelfPointing(const SelfPointing &p_other) :
		value(p_other.value) {}
	// Copies the value alone; a defaulted assignment would also copy self and leave it pointing at
	// the other object.
	SelfPointing &operator=(const SelfPointing &p_other) {
		value = p_other.value;
		return *this;
	}
	bool intact() const { return self == this; }
};

struct Huge {
	char bytes[size_t(1) << 40];
};

std::vector<int> to_std(const Vector<int> &p_vec) {
	return std::vector<int>(p_vec.begin(), p_vec.end());
}

} // namespace

TEST_F(VectorTest, EmptyVectorHoldsNoBlock) {
	uint64_t before = Memory::get_num_allocs();
	Vector<int> v;
	Vector<int> copy = v;
	EXPECT_EQ(v.size(), 0);
	EXPECT_TRUE(v.empty());
	EXPECT_EQ(v.ptr(), nullptr);
	EXPECT_EQ(v.get_refcount(), 0u);
	EXPECT_EQ(v.find(0), -1);
	EXPECT_EQ(Memory::get_num_allocs(), before);

	// The push allocates a block and clear() gives it back, so the pointer is null and the
	// allocation count is where it started.
	v.push_back(1);
	v.clear();
	EXPECT_EQ(v.ptr(), nullptr);
	EXPECT_EQ(Memory::get_num_allocs(), before);
}

TEST_F(VectorTest, BlocksAreSizedToPowersOfTwoBothWays) {
	struct Case {
		int count;
		uint64_t bytes;
	};
	// With four-byte ints, 3 elements need 12 bytes and get 16, 5 need 20 and get 32, and 1000
	// need 4000 and get 4096. The last two entries shrink the same vector, so its block must get
	// smaller too.
	const Case cases[] = { { 1, 4 }, { 2, 8 }, { 3, 16 }, { 4, 16 }, { 5, 32 }, { 17, 128 }, { 1000, 4096 }, { 5, 32 }, { 1, 4 } };
	Vector<int> v;
	for (const Case &c : cases) {
		ASSERT_EQ(v.resize(c.count), OK);
		EXPECT_EQ(v.size(), c.count);
		EXPECT_EQ(block_bytes(v), c.bytes) << "count " << c.count;
	}
}

TEST_F(VectorTest, WritesThroughACopyLeaveTheOriginalAlone) {
	// Each operation must really change { 1, 2, 3 }, because the loop also expects the copy to
	// differ. Sorting alone would not, hence the 5 written first.
	const std::vector<std::pair<const char *, std::function<void(Vector<int> &)>>> writes = {
		{ "write proxy", [](Vector<int> &v) { v.write[0] = 9; } },
		{ "set", [](Vector<int> &v) { v.set(1, 9); } },
		{ "ptrw", [](Vector<int> &v) { v.ptrw()[2] = 9; } },
		{ "push_back", [](Vector<int> &v) { v.push_back(9); } },
		{ "insert", [](Vector<int> &v) { v.insert(0, 9); } },
		{ "remove", [](Vector<int> &v) { v.remove(0); } },
		{ "resize down", [](Vector<int> &v) { v.resize(1); } },
		{ "resize up", [](Vector<int> &v) { v.resize(40); } },
		{ "invert", [](Vector<int> &v) { v.invert(); } },
		{ "sort", [](Vector<int> &v) { v.write[0] = 5; v.sort(); } },
		{ "fill", [](Vector<int> &v) { v.fill(0); } },
		{ "append_array", [](Vector<int> &v) { v.append_array(v); } },
	};
	for (const auto &w : writes) {
		Vector<int> original = { 1, 2, 3 };
		Vector<int> copy = original;
		EXPECT_EQ(original.ptr(), copy.ptr()) << w.first;
		EXPECT_EQ(original.get_refcount(), 2u) << w.first;
		// The write has to detach the copy onto its own block, which takes the original's count
		// from 2 back to 1.
		w.second(copy);
		EXPECT_EQ(to_std(original), (std::vector<int>{ 1, 2, 3 })) << w.first;
		EXPECT_NE(to_std(copy), to_std(original)) << w.first;
		EXPECT_EQ(original.get_refcount(), 1u) << w.first;
	}
	EXPECT_TRUE(errors.empty());
}

TEST_F(VectorTest, ElementOperations) {
	Vector<int> v;
	for (int i = 0; i < 5; i++) {
		EXPECT_FALSE(v.push_back(i * 10));
	}
	EXPECT_EQ(v.insert(0, -1), OK);
	// Position 6 equals the size after the previous insert, which is allowed and appends.
	EXPECT_EQ(v.insert(6, 99), OK);
	EXPECT_EQ(to_std(v), (std::vector<int>{ -1, 0, 10, 20, 30, 40, 99 }));
	v.remove(1);
	v.erase(99);
	v.erase(12345);
	EXPECT_EQ(to_std(v), (std::vector<int>{ -1, 10, 20, 30, 40 }));
	EXPECT_EQ(v.find(20), 2);
	EXPECT_EQ(v.find(20, 3), -1);
	// A negative start finds nothing, even though -1 is stored at index 0.
	EXPECT_EQ(v.find(-1, -1), -1);
	EXPECT_TRUE(v.has(40));
	EXPECT_FALSE(v.has(41));
	v.invert();
	EXPECT_EQ(to_std(v), (std::vector<int>{ 40, 30, 20, 10, -1 }));
	// Source and destination are the same vector, so the old elements must stay readable while it
	// grows; index 5 is the first of the second half.
	v.append_array(v);
	EXPECT_EQ(v.size(), 10);
	EXPECT_EQ(v[5], 40);
	v.sort();
	EXPECT_EQ(to_std(v), (std::vector<int>{ -1, -1, 10, 10, 20, 20, 30, 30, 40, 40 }));
	v.ordered_insert(15);
	EXPECT_EQ(v.find(15), 4);
	EXPECT_TRUE(v == v);
	EXPECT_TRUE((Vector<int>{ 1, 2 }) != (Vector<int>{ 1, 3 }));
	EXPECT_TRUE(errors.empty());
}

TEST_F(VectorTest, BadArgumentsReportAndLeaveTheVector) {
	Vector<int> v = { 1, 2, 3 };
	// Insert accepts positions from 0 to the size, so its bound is 4 here, while remove and set
	// report 3.
	EXPECT_EQ(v.insert(5, 0), ERR_INVALID_PARAMETER);
	EXPECT_EQ(v.insert(-1, 0), ERR_INVALID_PARAMETER);
	v.remove(3);
	v.set(-2, 0);
	EXPECT_EQ(v.resize(-1), ERR_INVALID_PARAMETER);
	EXPECT_EQ(to_std(v), (std::vector<int>{ 1, 2, 3 }));

	Vector<Huge> huge;
	// 2^24 elements of 2^40 bytes make 2^64, one more than a 64-bit size can hold, so the request
	// must fail before any allocation.
	EXPECT_EQ(huge.resize(1 << 24), ERR_OUT_OF_MEMORY);
	EXPECT_EQ(huge.size(), 0);

	EXPECT_EQ(take_errors(), (std::vector<std::string>{
								 "Index p_pos=5 out of size (size() + 1=4)",
								 "Index p_pos=-1 out of size (size() + 1=4)",
								 "Index p_index=3 out of size (size()=3)",
								 "Index p_index=-2 out of size (size()=3)",
								 "Condition ' p_size < 0 ' is true. returned: ERR_INVALID_PARAMETER",
								 "Condition ' !_get_alloc_size_checked(p_size, &alloc_size) ' is true. returned: ERR_OUT_OF_MEMORY",
							 }));
}

TEST_F(VectorTest, ClassElementsAreConstructedAndDestroyed) {
	{
		Vector<Counted> v;
		v.resize(3);
		EXPECT_EQ(Counted::alive, 3);
		v.write[2] = Counted(5);
		v.resize(2);
		v.resize(3);
		EXPECT_EQ(v[2].value, -1); // a fresh default element, not the old one
		Vector<Counted> copy = v;
		EXPECT_EQ(Counted::alive, 3);
		// The first write through the shared copy duplicates all three elements, giving six live
		// ones; the temporary is gone by the end of the statement.
		copy.write[0] = Counted(8);
		EXPECT_EQ(Counted::alive, 6);
		EXPECT_EQ(v[0].value, -1);
		v.insert(1, Counted(4));
		v.remove(0);
		EXPECT_EQ(v[0].value, 4);
		EXPECT_EQ(v.find(Counted(4)), 0);
	}
	EXPECT_EQ(Counted::alive, 0);
}

TEST_F(VectorTest, ElementsThatCannotBeRelocatedByBytesStayIntact) {
	Vector<SelfPointing> v;
	// A hundred pushes make the block grow several times and the resize shrinks it, so elements
	// change address in both directions.
	for (int i = 0; i < 100; i++) {
		v.push_back(SelfPointing(i));
	}
	v.resize(3);
	Vector<SelfPointing> copy = v;
	copy.write[0].value = 42;
	for (const Vector<SelfPointing> *vec : { &v, &copy }) {
		for (int i = 0; i < vec->size(); i++) {
			EXPECT_TRUE((*vec)[i].intact()) << i;
		}
	}
	EXPECT_EQ(v[0].value, 0);
	EXPECT_EQ(v[2].value, 2);
}

TEST_F(VectorTest, NestedVectorsMoveWithTheirBlock) {
	static_assert(TriviallyRelocatable<Vector<int>>::value);
	uint64_t before = Memory::get_num_allocs();
	{
		Vector<Vector<int>> outer;
		Vector<int> shared = { 7, 8 };
		for (int i = 0; i < 100; i++) {
			outer.push_back(i % 2 ? shared : Vector<int>{ i });
		}
		// The 50 odd steps each store a handle to the shared block, and the local variable is the
		// 51st.
		EXPECT_EQ(shared.get_refcount(), 51u);
		outer.remove(1);
		// The ten elements kept come from steps 0 and 2 to 10. Steps 3, 5, 7 and 9 hold the shared
		// block, which with the local variable makes 5.
		outer.resize(10);
		EXPECT_EQ(shared.get_refcount(), 5u);
		EXPECT_EQ(outer[3][0], 4); // 0, 2, 3, 4, ... after the removal
		EXPECT_EQ(outer[4][1], 8);
		outer.write[4].push_back(9); // the copy inside the vector becomes its own
		EXPECT_EQ(shared.size(), 2);
		EXPECT_EQ(outer[4].size(), 3);
	}
	EXPECT_EQ(Memory::get_num_allocs(), before);
}

TEST_F(VectorTest, SortMatchesTheStandardSortOnOrderedData) {
	std::mt19937 rng(1234);
	for (int n : { 0, 1, 2, 15, 16, 17, 33, 100, 1000, 5000 }) {
		Vector<int> v;
		std::vector<int> expect;
		for (int i = 0; i < n; i++) {
			// Only 50 distinct values occur, so the longer runs are full of duplicates; the fixed
			// seed makes a failure repeatable.
			int x = int(rng() % 50);
			v.push_back(x);
			expect.push_back(x);
		}
		std::sort(expect.begin(), expect.end());
		v.sort();
		EXPECT_EQ(to_std(v), expect) << n;

		struct Greater {
			bool operator()(int a, int b) const { return a > b; }
		};
		// Starts from ascending data. Equal ints cannot be told apart, so the reversed list is the
		// only right answer.
		v.sort_custom<Greater>();
		std::reverse(expect.begin(), expect.end());
		EXPECT_EQ(to_std(v), expect) << n;
	}
	EXPECT_TRUE(errors.empty());
}

// Handles copied and dropped on several threads at once share one block; the
// counts must neither leak it nor free it twice.
TEST_F(VectorTest, SharedBlocksSurviveConcurrentCopies) {
	uint64_t before = Memory::get_num_allocs();
	{
		Vector<Counted> shared;
		shared.resize(8);
		std::vector<std::thread> threads;
		for (int t = 0; t < 4; t++) {
			threads.emplace_back([&shared, t]() {
				for (int i = 0; i < 5000; i++) {
					Vector<Counted> copy = shared;
					// True 50 times per thread, at different steps for each, so private copies are
					// made while other threads are still copying the shared block.
					if (i % 100 == t) {
						copy.write[0] = Counted(i); // a private copy, dropped at once
					}
				}
			});
		}
		for (std::thread &th : threads) {
			// Every thread must finish before the count is read and before shared, captured by
			// reference, goes out of scope.
			th.join();
		}
		EXPECT_EQ(shared.get_refcount(), 1u);
		EXPECT_EQ(shared[0].value, -1);
	}
	EXPECT_EQ(Counted::alive, 0);
	EXPECT_EQ(Memory::get_num_allocs(), before);
}
