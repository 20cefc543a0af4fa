/*
 * Exercises three containers through their public calls: a hash map that remembers insertion
 * order, and a map and a set that stay sorted and are read by index. Each test grows one container
 * step by step, so later expectations depend on the inserts and erases before them. The hash map
 * is read back by walking its elements from the front, the sorted ones by counting from 0 to
 * size(). The two map tests also change a copy and check that the source keeps its values.
 */
#include "core/ordered_hash_map.h"
#include "core/vmap.h"
#include "core/vset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Walks the linked elements until one converts to false, which is how the end is reached. The key
// type must convert to std::string.
template <class M>
std::vector<std::string> keys_of(const M &p_map) {
	std::vector<std::string> out;
	for (auto E = p_map.front(); E; E = E.next()) {
		out.push_back(E.key());
	}
	return out;
}

// Supplies what the tests need of a key: a hash, equality on the same text so that equal keys hash
// alike, and the conversion that keys_of relies on.
struct Key {
	std::string text;
	uint32_t hash() const { return hash_djb2(text.c_str()); }
	bool operator==(const Key &p_other) const { return text == p_other.text; }
	operator std::string() const { return text; }
};

} // namespace

TEST(OrderedHashMap, IteratesInInsertionOrderAndReplacesInPlace) {
	OrderedHashMap<Key, int> map;
	for (const char *k : { "zeta", "alpha", "mid", "beta" }) {
		map.insert(Key{ k }, int(strlen(k)));
	}
	map.insert(Key{ "alpha" }, 100); // keeps its place
	EXPECT_EQ(keys_of(map), (std::vector<std::string>{ "zeta", "alpha", "mid", "beta" }));
	EXPECT_EQ(map[Key{ "alpha" }], 100);
	EXPECT_EQ(map.size(), 4);

	EXPECT_TRUE(map.erase(Key{ "mid" }));
	EXPECT_FALSE(map.erase(Key{ "mid" }));
	OrderedHashMap<Key, int>::Element e = map.find(Key{ "zeta" });
	// Erasing through an element also resets that element, so it tests false afterwards.
	map.erase(e);
	EXPECT_FALSE(e);
	map[Key{ "new" }] = 1; // appended
	EXPECT_EQ(keys_of(map), (std::vector<std::string>{ "alpha", "beta", "new" }));
	EXPECT_EQ(map.back().key().text, "new");
	// The front is now "alpha", so the next element is "beta", whose value is its length, 4.
	EXPECT_EQ(map.front().next().value(), 4);
	EXPECT_EQ(map.getptr(Key{ "gone" }), nullptr);
	EXPECT_TRUE(map.has(Key{ "beta" }));

	OrderedHashMap<Key, int> copy = map;
	copy[Key{ "alpha" }] = -1;
	EXPECT_EQ(keys_of(copy), keys_of(map));
	EXPECT_EQ(map[Key{ "alpha" }], 100);

	for (int i = 0; i < 200; i++) {
		map.insert(Key{ std::to_string(i) }, i);
	}
	// "alpha", "beta" and "new" hold places 0 to 2, so the first number added lands at 3.
	EXPECT_EQ(keys_of(map)[3], "0");
	EXPECT_EQ(map.back().key().text, "199");
	map.clear();
	EXPECT_TRUE(map.empty());
	EXPECT_FALSE(map.front());
}

TEST(VMap, StaysSortedAndReplacesExistingKeys) {
	VMap<int, std::string> map;
	for (int k : { 5, 1, 9, 3, 7 }) {
		map.insert(k, std::to_string(k));
	}
	// insert returns the key's index: 3 is second in 1, 3, 5, 7, 9.
	EXPECT_EQ(map.insert(3, "three"), 1);
	std::vector<int> keys;
	for (int i = 0; i < map.size(); i++) {
		keys.push_back(map.getk(i));
	}
	EXPECT_EQ(keys, (std::vector<int>{ 1, 3, 5, 7, 9 }));
	EXPECT_EQ(map[3], "three");
	EXPECT_EQ(map.find(4), -1);
	// Unlike find, a miss gives the index of the first larger key: 4 falls before 5 at index 2,
	// and 10 lies past the end, giving 5, the size.
	EXPECT_EQ(map.find_nearest(4), 2);
	EXPECT_EQ(map.find_nearest(10), 5);
	EXPECT_EQ(map.find_nearest(0), 0);
	map.erase(5);
	EXPECT_FALSE(map.has(5));
	// Reading a missing key adds it with a default value. With 5 gone the keys are 1, 3, 7, 9, so
	// 6 goes in at index 2.
	EXPECT_EQ(map[6], ""); // inserted
	EXPECT_EQ(map.getk(2), 6);

	VMap<int, std::string> copy = map;
	copy[1] = "changed";
	EXPECT_EQ(map[1], "1");
}

TEST(VSet, InsertsOnceInOrder) {
	VSet<int> set;
	for (int v : { 4, 2, 8, 2, 6, 4 }) {
		set.insert(v);
	}
	std::vector<int> values;
	for (int i = 0; i < set.size(); i++) {
		values.push_back(set[i]);
	}
	EXPECT_EQ(values, (std::vector<int>{ 2, 4, 6, 8 }));
	EXPECT_EQ(set.find(6), 2);
	EXPECT_EQ(set.find(5), -1);
	EXPECT_EQ(set.find_nearest(5), 2);
	set.erase(2);
	// 3 was never in the set, so this changes nothing and three of the four values remain.
	set.erase(3);
	EXPECT_EQ(set.size(), 3);
	EXPECT_TRUE(set.has(8));
}
