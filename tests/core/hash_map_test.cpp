#include "core/hash_map.h"

#include "captured_errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

class HashMapTest : public CapturedErrors {};

template <class K, class V>
std::vector<K> keys_in_order(const HashMap<K, V> &p_map) {
	std::vector<K> out;
	for (const K *k = p_map.next(nullptr); k; k = p_map.next(k)) {
		out.push_back(*k);
	}
	// Element iteration and the key list follow the same order.
	std::vector<K> by_element;
	for (auto *e = p_map.first_element(); e; e = p_map.next_element(e)) {
		by_element.push_back(e->key());
	}
	EXPECT_EQ(out, by_element);
	List<K> key_list;
	p_map.get_key_list(&key_list);
	EXPECT_EQ(key_list.size(), int(out.size()));
	return out;
}

// A key type with its own hash that collides on purpose.
struct Name {
	std::string text;
	uint32_t hash() const { return uint32_t(text.size()); }
	bool operator==(const Name &p_other) const { return text == p_other.text; }
};

} // namespace

TEST_F(HashMapTest, TableGrowsAndShrinksAtTheLoadThresholds) {
	uint64_t before = Memory::get_num_allocs();
	HashMap<int, int> map;
	EXPECT_EQ(map.get_bucket_count(), 0u);

	struct Step {
		int count; // elements after the step
		uint32_t buckets;
	};
	const Step growing[] = { { 1, 8 }, { 64, 8 }, { 65, 16 }, { 128, 16 }, { 129, 32 } };
	int n = 0;
	for (const Step &s : growing) {
		while (n < s.count) {
			map.set(n, n * 10);
			n++;
		}
		EXPECT_EQ(map.size(), unsigned(s.count));
		EXPECT_EQ(map.get_bucket_count(), s.buckets) << "after growing to " << s.count;
	}
	const Step shrinking[] = { { 128, 32 }, { 64, 16 }, { 63, 8 }, { 1, 8 } };
	for (const Step &s : shrinking) {
		while (n > s.count) {
			n--;
			EXPECT_TRUE(map.erase(n));
		}
		EXPECT_EQ(map.get_bucket_count(), s.buckets) << "after shrinking to " << s.count;
	}
	for (int i = 0; i < n; i++) {
		EXPECT_EQ(map.get(i), i * 10);
	}
	EXPECT_TRUE(map.erase(0));
	EXPECT_EQ(map.get_bucket_count(), 0u); // the last erase frees the table
	EXPECT_EQ(Memory::get_num_allocs(), before);
}

TEST_F(HashMapTest, IterationIsByBucketNewestFirst) {
	HashMap<int, int> map;
	for (int k : { 1, 9, 2, 17, 8 }) {
		map[k] = k;
	}
	// Buckets of 8: 0 holds 8; 1 holds 17, 9, 1 (newest first); 2 holds 2.
	EXPECT_EQ(keys_in_order(map), (std::vector<int>{ 8, 17, 9, 1, 2 }));

	HashMap<int, int> copy = map;
	EXPECT_EQ(keys_in_order(copy), keys_in_order(map));

	// Growth relinks bucket by bucket, pushing each onto the head of its new chain:
	// one chain 512, 504, ..., 0 of 8 buckets becomes 0, 16, ..., 512 in bucket 0
	// and 8, 24, ..., 504 in bucket 8 (the chains come out reversed).
	HashMap<int, int> grown;
	for (int k = 0; k < 65; k++) {
		grown[k * 8] = k;
	}
	std::vector<int> order = keys_in_order(grown);
	ASSERT_EQ(order.size(), 65u);
	EXPECT_EQ(order[0], 0);
	EXPECT_EQ(order[1], 16);
	EXPECT_EQ(order[32], 512);
	EXPECT_EQ(order[33], 8);
	EXPECT_EQ(order[64], 504);
	EXPECT_EQ(grown.get_bucket_count(), 16u);

	const int missing = 12345;
	EXPECT_EQ(map.next(&missing), nullptr);
	EXPECT_EQ(take_errors(), std::vector<std::string>{ "Condition ' !e ' is true. returned: __null" });
}

TEST_F(HashMapTest, LookupInsertReplaceErase) {
	HashMap<Name, int> map;
	HashMap<Name, int>::Element *first = map.set(Name{ "ab" }, 1);
	map.set(Name{ "cd" }, 2); // same hash as "ab"
	map.set(Name{ "ab" }, 3); // replaces
	EXPECT_EQ(map.size(), 2u);
	EXPECT_EQ(first->value(), 3);
	EXPECT_EQ(*map.getptr(Name{ "cd" }), 2);
	EXPECT_EQ(map.getptr(Name{ "ef" }), nullptr);
	EXPECT_FALSE(map.has(Name{ "ef" }));
	EXPECT_EQ(map[Name{ "ef" }], 0); // inserted with a default value
	EXPECT_TRUE(map.has(Name{ "ef" }));
	EXPECT_FALSE(map.erase(Name{ "gh" }));
	EXPECT_TRUE(map.erase(Name{ "cd" }));
	EXPECT_EQ(map.size(), 2u);
	EXPECT_EQ(*map.custom_getptr(Name{ "ab" }, 2), 3);

	// Elements do not move when the table grows.
	for (int i = 0; i < 500; i++) {
		map.set(Name{ std::to_string(i) }, i);
	}
	EXPECT_EQ(first->value(), 3);
	EXPECT_EQ(&first->value(), map.getptr(Name{ "ab" }));

	HashMap<Name, int> moved = std::move(map);
	EXPECT_EQ(map.size(), 0u);
	EXPECT_EQ(moved.size(), 502u);
	map.copy_from(moved);
	moved.clear();
	EXPECT_EQ(map.get(Name{ "499" }), 499);
	EXPECT_TRUE(errors.empty());
}

TEST_F(HashMapTest, FloatKeysFindNanAndMergeZeros) {
	HashMap<double, int> map;
	map[NAN] = 1;
	map[0.0] = 2;
	map[-0.0] = 3;
	EXPECT_EQ(map.size(), 2u);
	ASSERT_NE(map.getptr(NAN), nullptr);
	EXPECT_EQ(*map.getptr(NAN), 1);
	EXPECT_EQ(map.get(0.0), 3);
}
