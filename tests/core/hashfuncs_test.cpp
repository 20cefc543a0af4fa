/*
 * Pins hash results to fixed numbers, so a change to a hash function shows up even if it stays
 * self-consistent. The first test covers the raw functions, and the second checks which of them
 * the default hasher picks for each key type and how the default comparator treats NaN.
 */
#include "core/hashfuncs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct OwnHash {
	uint32_t value;
	uint32_t hash() const { return value * 3; }
};

} // namespace

TEST(HashFuncs, FixedValues) {
	EXPECT_EQ(hash_djb2(""), 5381u);
	// Each step is hash * 33 + byte, starting from 5381, so "a" gives 177573 + 97 = 177670.
	EXPECT_EQ(hash_djb2("a"), 5381u * 33 + 'a');
	const uint8_t bytes[] = { 'a', 'b' };
	EXPECT_EQ(hash_djb2_buffer(bytes, 2), hash_djb2("ab"));
	EXPECT_EQ(hash_djb2_buffer(bytes, 0), 5381u);
	// The second argument is the hash so far: 11 * 33 + 7 = 370.
	EXPECT_EQ(hash_djb2_one_32(7, 11), 11u * 33 + 7);

	// The float step: both zeros and every NaN hash alike.
	EXPECT_EQ(hash_djb2_one_float(0.0), 720197712u);
	EXPECT_EQ(hash_djb2_one_float(-0.0), 720197712u);
	EXPECT_EQ(hash_djb2_one_float(std::numeric_limits<double>::quiet_NaN()), 891729828u);
	EXPECT_EQ(hash_djb2_one_float(-std::numeric_limits<double>::quiet_NaN()), 891729828u);
	EXPECT_EQ(hash_djb2_one_float(1.5f), hash_djb2_one_float(1.5));

	EXPECT_EQ(hash_one_uint64(0), 720020139u);
	EXPECT_NE(hash_one_uint64(1), hash_one_uint64(2));

	EXPECT_EQ(hash_murmur3_buffer("", 0, 0), 0u);
	EXPECT_EQ(hash_murmur3_buffer("hello", 5, 0), 0x248bfa47u);
}

TEST(HashFuncs, DefaultHasherPicksTheRuleByType) {
	EXPECT_EQ(HashMapHasherDefault::hash(int32_t(-1)), 0xFFFFFFFFu);
	EXPECT_EQ(HashMapHasherDefault::hash(uint32_t(77)), 77u);
	EXPECT_EQ(HashMapHasherDefault::hash(U'x'), uint32_t('x'));
	EXPECT_EQ(HashMapHasherDefault::hash(uint64_t(5)), hash_one_uint64(5));
	EXPECT_EQ(HashMapHasherDefault::hash(int64_t(-5)), hash_one_uint64(uint64_t(-5)));
	EXPECT_EQ(HashMapHasherDefault::hash(ObjectID(123)), hash_one_uint64(123));
	EXPECT_EQ(HashMapHasherDefault::hash("abc"), hash_djb2("abc"));
	EXPECT_EQ(HashMapHasherDefault::hash(0.0f), 720197712u);
	EXPECT_EQ(HashMapHasherDefault::hash(OwnHash{ 5 }), 15u);

	// NaN == NaN is false, so with a plain comparison a NaN key could be stored but not found
	// again.
	EXPECT_TRUE(HashMapComparatorDefault<double>::compare(NAN, NAN));
	EXPECT_FALSE(HashMapComparatorDefault<float>::compare(NAN, 1.0f));
	EXPECT_TRUE(HashMapComparatorDefault<int>::compare(3, 3));
}
