/*
 * Checks the ordered Map and Set by editing them and reading the keys back. keys_of() does the
 * reading for both: it compares the walk in each direction and runs the container's own
 * _check_invariants(). The random test applies the same edits to a Map, a Set and a std::map, with
 * the last as the reference. Copies are edited after being made, to show that the source keeps its
 * contents.
 */
#include "core/map.h"
#include "core/set.h"

#include "captured_errors.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

class MapTest : public CapturedErrors {};

// Keys front to back along next(), checked against the walk back along prev().
template <class M>
std::vector<int> keys_of(const M &p_map) {
	std::vector<int> out;
	for (auto *e = p_map.front(); e; e = e->next()) {
		// Map elements have key() and Set elements have get(). The branch not taken is discarded
		// when the template is instantiated, so one helper compiles for both.
		if constexpr (requires { e->key(); }) {
			out.push_back(e->key());
		} else {
			out.push_back(e->get());
		}
	}
	std::vector<int> backward;
	for (auto *e = p_map.back(); e; e = e->prev()) {
		if constexpr (requires { e->key(); }) {
			backward.insert(backward.begin(), e->key());
		} else {
			backward.insert(backward.begin(), e->get());
		}
	}
	EXPECT_EQ(out, backward);
	EXPECT_EQ(int(out.size()), p_map.size());
	EXPECT_GT(p_map._check_invariants(), -1);
	return out;
}

} // namespace

TEST_F(MapTest, OrderAndNeighboursAfterErase) {
	uint64_t before = Memory::get_num_allocs();
	Map<int, std::string> map;
	EXPECT_EQ(map.front(), nullptr);
	// Plain search-tree insertion puts 50 at the root, 20 above 10 and 30, and 25 below 30. The
	// successor of 20 is then 25, which is not its direct child.
	for (int k : { 50, 20, 80, 10, 30, 70, 90, 25 }) {
		map.insert(k, std::to_string(k));
	}
	EXPECT_EQ(keys_of(map), (std::vector<int>{ 10, 20, 25, 30, 50, 70, 80, 90 }));

	// Erase a node with two children, a leaf and the first node.
	EXPECT_TRUE(map.erase(20));
	EXPECT_TRUE(map.erase(90));
	map.erase(map.front());
	EXPECT_FALSE(map.erase(1234));
	EXPECT_EQ(keys_of(map), (std::vector<int>{ 25, 30, 50, 70, 80 }));
	Map<int, std::string>::Element *e = map.find(50);
	ASSERT_NE(e, nullptr);
	EXPECT_EQ(e->prev()->key(), 30);
	EXPECT_EQ(e->next()->key(), 70);
	EXPECT_EQ(map.back()->key(), 80);
	EXPECT_EQ(map.front()->prev(), nullptr);
	EXPECT_EQ(map.back()->next(), nullptr);

	struct Probe {
		int key;
		int closest; // largest key <= key, -1 for none
		int lower;	 // smallest key >= key, -1 for none
	};
	// The probes fall below the remaining keys, on a key, between two and above the last: 26 gives
	// 25 and 30.
	const Probe probes[] = { { 10, -1, 25 }, { 25, 25, 25 }, { 26, 25, 30 }, { 60, 50, 70 }, { 80, 80, 80 }, { 99, 80, -1 } };
	for (const Probe &p : probes) {
		const auto *c = map.find_closest(p.key);
		const auto *l = map.lower_bound(p.key);
		EXPECT_EQ(c ? c->key() : -1, p.closest) << p.key;
		EXPECT_EQ(l ? l->key() : -1, p.lower) << p.key;
	}

	// The map is still in scope, so clear() itself must return what the map allocated, without
	// help from the destructor.
	map.clear();
	EXPECT_EQ(Memory::get_num_allocs(), before);
}

TEST_F(MapTest, InsertReplacesAndSubscriptInsertsDefault) {
	Map<int, int> map;
	Map<int, int>::Element *e = map.insert(1, 10);
	EXPECT_EQ(map.insert(1, 11), e);
	EXPECT_EQ(e->value(), 11);
	// Reading a missing key through the subscript inserts it with 0, so it counts towards the size
	// of 3 below.
	EXPECT_EQ(map[2], 0);
	map[3] = 30;
	EXPECT_EQ(map.size(), 3);
	EXPECT_EQ(*map.getptr(3), 30);
	EXPECT_EQ(map.getptr(4), nullptr);
	EXPECT_TRUE(map.has(2));

	Map<int, int> copy = map;
	copy[1] = 99;
	copy.erase(2);
	EXPECT_EQ(map[1], 11);
	EXPECT_EQ(keys_of(map), (std::vector<int>{ 1, 2, 3 }));
	EXPECT_EQ(keys_of(copy), (std::vector<int>{ 1, 3 }));

	Map<int, int> moved = std::move(copy);
	// Reading the source after the move is intended: it must be left empty.
	EXPECT_TRUE(copy.empty());
	EXPECT_EQ(keys_of(moved), (std::vector<int>{ 1, 3 }));
	EXPECT_TRUE(errors.empty());
}

TEST_F(MapTest, RandomEditsKeepTheTreeBalancedAndOrdered) {
	// The fixed seed repeats the same edits on each run, and 300 possible keys over 4000 steps
	// bring many replacements and erasures.
	std::mt19937 rng(99);
	Map<int, int> map;
	Set<int> set;
	std::map<int, int> expect;
	for (int step = 0; step < 4000; step++) {
		int k = int(rng() % 300);
		if (rng() % 3 == 0) {
			EXPECT_EQ(map.erase(k), expect.erase(k) == 1);
			set.erase(k);
		} else {
			map.insert(k, step);
			set.insert(k);
			expect[k] = step;
		}
		if (step % 500 == 0) {
			Map<int, int> copy = map;
			ASSERT_EQ(keys_of(copy), keys_of(map));
		}
	}
	std::vector<int> expect_keys;
	for (const auto &kv : expect) {
		expect_keys.push_back(kv.first);
		EXPECT_EQ(map[kv.first], kv.second);
	}
	EXPECT_EQ(keys_of(map), expect_keys);
	EXPECT_EQ(keys_of(set), expect_keys);
	EXPECT_GT(map._check_invariants(), 0);

	while (!map.empty()) {
		// Takes the second element while there is one, then the last. The check also runs after
		// the final erase, so an empty map must give more than -1 too.
		map.erase(map.front()->next() ? map.front()->next() : map.front());
		ASSERT_GT(map._check_invariants(), -1);
	}
}

TEST_F(MapTest, SetInsertsOnce) {
	Set<int> set;
	Set<int>::Element *e = set.insert(5);
	EXPECT_EQ(set.insert(5), e);
	set.insert(1);
	set.insert(9);
	EXPECT_EQ(keys_of(set), (std::vector<int>{ 1, 5, 9 }));
	EXPECT_TRUE(set.has(9));
	EXPECT_FALSE(set.has(4));
	EXPECT_EQ(set.lower_bound(6)->get(), 9);
	EXPECT_EQ(set.find_closest(6)->get(), 5);
	Set<int> copy = set;
	copy.erase(5);
	EXPECT_EQ(keys_of(set), (std::vector<int>{ 1, 5, 9 }));
	EXPECT_EQ(keys_of(copy), (std::vector<int>{ 1, 9 }));
}
