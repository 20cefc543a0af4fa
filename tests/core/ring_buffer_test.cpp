/*
 * Checks RingBuffer's capacity, its wrap-around and what a resize keeps. The constructor and
 * resize take a power of two, and one slot always stays unused, so power 3 gives 8 slots and room
 * for 7 elements.
 */
#include "core/ring_buffer.h"

#include "captured_errors.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class RingBufferTest : public CapturedErrors {};

} // namespace

TEST_F(RingBufferTest, CapacityIsOneLessThanTheSlotCount) {
	for (int power : { 0, 1, 3, 10 }) {
		RingBuffer<int> rb(power);
		int slots = 1 << power;
		EXPECT_EQ(rb.size(), slots);
		EXPECT_EQ(rb.space_left(), slots - 1);
		// More data than fits: a block write stores what it can and returns that count, where a
		// single write fails.
		std::vector<int> in(slots + 5, 7);
		EXPECT_EQ(rb.write(in.data(), int(in.size())), slots - 1) << power;
		EXPECT_EQ(rb.space_left(), 0);
		EXPECT_EQ(rb.data_left(), slots - 1);
		if (power > 0) {
			EXPECT_EQ(rb.write(1), FAILED);
		}
	}
	EXPECT_FALSE(errors.empty()); // the refused single writes
}

TEST_F(RingBufferTest, ReadsAndWritesWrapAround) {
	RingBuffer<int> rb(3); // 7 usable slots
	int buf[8] = {};
	const int a[] = { 1, 2, 3, 4, 5 };
	// Fills slots 0 to 4; after three reads 4 and 5 are left, and the next five values go to slots
	// 5, 6, 7, 0 and 1.
	EXPECT_EQ(rb.write(a, 5), 5);
	EXPECT_EQ(rb.read(buf, 3), 3);
	const int b[] = { 6, 7, 8, 9, 10 };
	EXPECT_EQ(rb.write(b, 5), 5); // wraps past the end of the slots
	EXPECT_EQ(rb.data_left(), 7);

	// Peek without consuming, then copy and search from an offset.
	EXPECT_EQ(rb.read(buf, 2, false), 2);
	EXPECT_EQ(buf[0], 4);
	EXPECT_EQ(rb.data_left(), 7);
	EXPECT_EQ(rb.copy(buf, 2, 10), 5);
	EXPECT_EQ(std::vector<int>(buf, buf + 5), (std::vector<int>{ 6, 7, 8, 9, 10 }));
	// The result counts from the offset: past 4 and 5 come 6, 7, 8, 9, so 9 is at 3. The value 4
	// lies before the offset and is not found.
	EXPECT_EQ(rb.find(9, 2, 5), 3);
	EXPECT_EQ(rb.find(4, 2, 5), -1);
	EXPECT_EQ(rb.find(4, 7, 5), -1);
	EXPECT_EQ(rb.copy(buf, 7, 1), 0);

	EXPECT_EQ(rb.read(), 4);
	// Skips 5 and 6 without copying them out.
	EXPECT_EQ(rb.advance_read(2), 2);
	EXPECT_EQ(rb.read(buf, 8), 4);
	EXPECT_EQ(std::vector<int>(buf, buf + 4), (std::vector<int>{ 7, 8, 9, 10 }));
	EXPECT_EQ(rb.data_left(), 0);

	// The returned 0 is a default value, so only the report tells it from a stored zero.
	EXPECT_EQ(rb.read(), 0); // nothing left to read
	EXPECT_EQ(take_errors(), std::vector<std::string>{ "Condition ' data_left() < 1 ' is true. returned: T()" });
}

TEST_F(RingBufferTest, ResizeKeepsUnreadDataThatFits) {
	RingBuffer<int> rb(2); // 3 usable
	int buf[8] = {};
	const int a[] = { 1, 2, 3 };
	rb.write(a, 3);
	rb.read(buf, 2);
	const int b[] = { 4, 5 };
	rb.write(b, 2); // unread 3, 4, 5 wrapped around
	rb.resize(4);
	EXPECT_EQ(rb.size(), 16);
	EXPECT_EQ(rb.data_left(), 3);
	EXPECT_EQ(rb.read(buf, 8), 3);
	EXPECT_EQ(std::vector<int>(buf, buf + 3), (std::vector<int>{ 3, 4, 5 }));

	const int c[] = { 6, 7, 8, 9 };
	rb.write(c, 4);
	// Power 1 leaves one usable slot, so 6 is kept and the newer 7, 8 and 9 are dropped.
	rb.resize(1); // room for one: the oldest stays
	EXPECT_EQ(rb.data_left(), 1);
	EXPECT_EQ(rb.read(), 6);
}
