/*
 * Exercises PoolVector's sharing of one array between copies, the locks taken by Read and Write,
 * and the limited table of records behind them. The tests compare contents through to_std and read
 * captured error messages to see which inner call refused. MemoryPool is process-wide state that
 * the fixture sets up before each test and checks after it, so a test must let go of its vectors
 * by the end of its body.
 */
#include "core/pool_vector.h"

#include "captured_errors.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

class PoolVectorTest : public CapturedErrors {
protected:
	void SetUp() override {
		CapturedErrors::SetUp();
		MemoryPool::setup(); // as at start-up; the record table is one live block
	}
	void TearDown() override {
		// The locals of a test body are gone by now, so a count above zero means a record was
		// leaked.
		EXPECT_EQ(MemoryPool::get_allocs_used(), 0u);
		CapturedErrors::TearDown();
	}
};

// Copies through a Read, which works on a shared array without making it unique. The pool stays
// locked until r goes out of scope on return.
template <class T>
std::vector<T> to_std(const PoolVector<T> &p_pool) {
	std::vector<T> out;
	typename PoolVector<T>::Read r = p_pool.read();
	for (int i = 0; i < p_pool.size(); i++) {
		out.push_back(r[i]);
	}
	return out;
}

// The result must come back as the sole holder of its record: the sharing test expects a refcount
// of exactly 2 after one further copy.
PoolVector<int> make(std::initializer_list<int> p_values) {
	PoolVector<int> out;
	for (int v : p_values) {
		out.push_back(v);
	}
	return out;
}

} // namespace

TEST_F(PoolVectorTest, MemoryIsSizedExactlyAndEmptyHoldsNoRecord) {
	PoolVector<int> p;
	EXPECT_EQ(p.size(), 0);
	EXPECT_EQ(MemoryPool::get_allocs_used(), 0u);
	EXPECT_EQ(p.resize(0), OK);
	EXPECT_EQ(MemoryPool::get_allocs_used(), 0u);

	EXPECT_EQ(p.resize(3), OK);
	EXPECT_EQ(MemoryPool::get_allocs_used(), 1u);
	EXPECT_EQ(to_std(p), (std::vector<int>{ 0, 0, 0 }));
	p.set(1, 7);
	p.push_back(8);
	EXPECT_EQ(to_std(p), (std::vector<int>{ 0, 7, 0, 8 }));
	// The record goes back as soon as the size reaches zero, while p itself is still in scope.
	p.resize(0);
	EXPECT_EQ(MemoryPool::get_allocs_used(), 0u);
}

TEST_F(PoolVectorTest, WritesThroughACopyLeaveTheOriginalAlone) {
	// Each entry has to change { 1, 2, 3 }, or the inequality check below fails: set gives { 9, 2,
	// 3 }, invert gives { 3, 2, 1 }, and append_array on itself gives six elements. The Write in
	// the "write" entry is a temporary, so its lock ends with the statement.
	const std::vector<std::pair<const char *, std::function<void(PoolVector<int> &)>>> writes = {
		{ "set", [](PoolVector<int> &p) { p.set(0, 9); } },
		{ "write", [](PoolVector<int> &p) { p.write()[1] = 9; } },
		{ "push_back", [](PoolVector<int> &p) { p.push_back(9); } },
		{ "insert", [](PoolVector<int> &p) { p.insert(1, 9); } },
		{ "remove", [](PoolVector<int> &p) { p.remove(0); } },
		{ "resize", [](PoolVector<int> &p) { p.resize(2); } },
		{ "invert", [](PoolVector<int> &p) { p.invert(); } },
		{ "append_array", [](PoolVector<int> &p) { p.append_array(p); } },
	};
	for (const auto &w : writes) {
		PoolVector<int> original = make({ 1, 2, 3 });
		PoolVector<int> copy = original;
		EXPECT_EQ(original.get_refcount(), 2u) << w.first;
		w.second(copy);
		EXPECT_EQ(to_std(original), (std::vector<int>{ 1, 2, 3 })) << w.first;
		EXPECT_NE(to_std(copy), to_std(original)) << w.first;
		// The first write gave the copy a record of its own, so each side is back to one holder.
		EXPECT_EQ(original.get_refcount(), 1u) << w.first;
		EXPECT_EQ(copy.get_refcount(), 1u) << w.first;
	}
	EXPECT_TRUE(errors.empty());
}

TEST_F(PoolVectorTest, ResizeRefusedWhileAnAccessIsAlive) {
	PoolVector<int> p = make({ 1, 2, 3 });
	{
		PoolVector<int>::Read r = p.read();
		EXPECT_TRUE(p.is_locked());
		EXPECT_EQ(p.resize(10), ERR_LOCKED);
		// A result of true means failure here. push_back fails through the resize it needs, which
		// is why it adds two messages to the list below.
		EXPECT_EQ(p.push_back(4), true);
	}
	{
		PoolVector<int>::Write w = p.write();
		PoolVector<int>::Write w2 = w;
		// w2 holds an access of its own, so releasing w alone still leaves the lock count above
		// zero.
		w.release();
		EXPECT_EQ(p.resize(0), ERR_LOCKED);
	}
	EXPECT_FALSE(p.is_locked());
	EXPECT_EQ(to_std(p), (std::vector<int>{ 1, 2, 3 }));
	EXPECT_EQ(take_errors(), (std::vector<std::string>{
								 "Condition ' alloc->lock > 0 ' is true. returned: ERR_LOCKED",
								 "Condition ' alloc->lock > 0 ' is true. returned: ERR_LOCKED",
								 "Condition ' err ' is true. returned: true",
								 "Condition ' alloc->lock > 0 ' is true. returned: ERR_LOCKED",
							 }));
	EXPECT_EQ(p.resize(1), OK);
}

TEST_F(PoolVectorTest, ElementOperationsAndTheirErrors) {
	PoolVector<std::string> p;
	p.push_back("b");
	p.insert(0, "a");
	p.append("c");
	p.append_array(p);
	EXPECT_EQ(to_std(p), (std::vector<std::string>{ "a", "b", "c", "a", "b", "c" }));
	// Index 3 is the second "a", leaving a, b, c, b, c; inverting that gives c, b, c, b, a.
	p.remove(3);
	p.invert();
	EXPECT_EQ(to_std(p), (std::vector<std::string>{ "c", "b", "c", "b", "a" }));
	EXPECT_EQ(p.find("c", 1), 2);
	EXPECT_EQ(p[4], "a");
	EXPECT_EQ(p.get(0), "c");
	// A negative end counts from the back and is inclusive: with five elements -2 is index 3, so
	// indices 1 to 3 are returned.
	EXPECT_EQ(to_std(p.subarray(1, -2)), (std::vector<std::string>{ "b", "c", "b" }));

	// insert accepts a position equal to the size, so its bound is 6, while remove and set stop at
	// 5.
	EXPECT_EQ(p.insert(9, "x"), ERR_INVALID_PARAMETER);
	p.remove(5);
	p.set(5, "x");
	EXPECT_EQ(p.resize(-1), ERR_INVALID_PARAMETER);
	EXPECT_EQ(p.size(), 5);
	EXPECT_EQ(take_errors(), (std::vector<std::string>{
								 "Index p_pos=9 out of size (s + 1=6)",
								 "Index p_index=5 out of size (s=5)",
								 "Index p_index=5 out of size (size()=5)",
								 "Condition ' p_size < 0 ' is true. returned: ERR_INVALID_PARAMETER",
							 }));
}

// With every record in use, a shared array cannot be made unique. Writes through it
// must fail (with a report) instead of changing what the other holders see.
TEST_F(PoolVectorTest, WritesFailWhenNoRecordIsLeftForTheCopy) {
	MemoryPool::setup(2);
	{
		PoolVector<int> a = make({ 1, 2, 3 });
		PoolVector<int> b = a;
		PoolVector<int> other = make({ 4 }); // takes the last record

		PoolVector<int> fresh;
		EXPECT_EQ(fresh.resize(1), ERR_OUT_OF_MEMORY);
		EXPECT_EQ(take_errors(), std::vector<std::string>{ "Method/Function Failed, returning: ERR_OUT_OF_MEMORY" });

		b.set(0, 100);
		EXPECT_EQ(b.write().ptr(), nullptr);
		EXPECT_TRUE(b.push_back(5));
		EXPECT_EQ(b.insert(0, 5), ERR_OUT_OF_MEMORY);
		b.invert();
		b.remove(0);
		std::vector<std::string> reported = take_errors();
		// With two from push_back and one from insert, four are left for set, write, invert and
		// remove.
		EXPECT_EQ(reported.size(), 7u); // push_back reports twice, insert once
		for (const std::string &e : reported) {
			EXPECT_TRUE(e == "Method/Function Failed." || e == "Condition ' err ' is true. returned: true") << e;
		}
		EXPECT_EQ(to_std(a), (std::vector<int>{ 1, 2, 3 }));
		EXPECT_EQ(to_std(b), (std::vector<int>{ 1, 2, 3 }));

		// Once a record is free again the copy happens.
		other = PoolVector<int>();
		// Clearing other gave its record back, so b can now take it for its private copy.
		b.set(0, 100);
		EXPECT_EQ(to_std(b), (std::vector<int>{ 100, 2, 3 }));
		EXPECT_EQ(to_std(a), (std::vector<int>{ 1, 2, 3 }));
	}
	// The vectors must be gone before the table is torn down, hence the inner block. The second
	// setup replaces the two-record table for the fixture's final check.
	MemoryPool::cleanup();
	MemoryPool::setup();
}

TEST_F(PoolVectorTest, ClassElementsAreConstructedAndDestroyed) {
	uint64_t before = Memory::get_num_allocs();
	{
		PoolVector<std::string> p;
		p.resize(3);
		// A hundred characters do not fit inside the string object, so the element owns a separate
		// buffer that a plain byte copy would share.
		p.set(2, std::string(100, 'x'));
		PoolVector<std::string> copy = p;
		copy.set(0, std::string(100, 'y'));
		// Shrinking destroys p's long string; copy[2] has to survive because it was
		// copy-constructed.
		p.resize(1);
		EXPECT_EQ(copy[2], std::string(100, 'x'));
		EXPECT_EQ(p[0], "");
	}
	EXPECT_EQ(Memory::get_num_allocs(), before);
}
