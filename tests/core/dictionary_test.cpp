/*
 * Checks Dictionary's order, lookup and sharing rules, above all that insertion order and key
 * lookup hold up while entries come and go. key_order walks the keys with next() and text prints a
 * value, so order can be compared as a string. The larger tests mix inserts and erases over many
 * keys, then check has(), getptr() and the positions in keys().
 */
#include "core/dictionary.h"

#include "core/variant_internal.h"
#include "tests/core/captured_errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

std::string text(const Variant &v) {
	return std::string(v.stringify().utf8().get_data());
}

std::string key_order(const Dictionary &d) {
	std::string out;
	// next(nullptr) gives the first key and next on the last gives null. Each key is followed by a
	// space, so expected strings end in one too.
	for (const Variant *k = d.next(nullptr); k; k = d.next(k)) {
		out += text(*k) + " ";
	}
	return out;
}

TEST(Dictionary, InsertionOrderAcrossErase) {
	Dictionary d;
	d["c"] = 1;
	d["a"] = 2;
	d["b"] = 3;
	EXPECT_EQ(key_order(d), "c a b ");
	d["a"] = 20; // an existing key keeps its place
	EXPECT_EQ(key_order(d), "c a b ");
	EXPECT_TRUE(d.erase("c"));
	EXPECT_FALSE(d.erase("c"));
	d["c"] = 4; // re-inserted keys go to the end
	EXPECT_EQ(key_order(d), "a b c ");
	EXPECT_EQ(text(d.keys()), "[a, b, c]");
	EXPECT_EQ(text(d.values()), "[20, 3, 4]");
	for (int i = 0; i < 100; i++) {
		d[i] = i;
	}
	for (int i = 0; i < 100; i += 2) {
		d.erase(i);
	}
	Array keys = d.keys();
	// Three text keys plus the 50 odd numbers; 1 comes right after the text keys, at index 3, and
	// 99 is last, at 52.
	ASSERT_EQ(keys.size(), 53);
	EXPECT_EQ(keys[3], Variant(1));
	EXPECT_EQ(keys[52], Variant(99));
	// This key is a copy held by the array, so next() finds its place by value, not by address.
	EXPECT_EQ(d.next(&keys[52]), nullptr);
	Variant missing = "zz";
	EXPECT_EQ(d.next(&missing), nullptr);
}

// INT keys hash to their low 32 bits, so these all land in one bucket chain; erasing
// from its head, middle and tail must leave the rest findable and in order.
TEST(Dictionary, CollidingHashes) {
	Dictionary d;
	std::vector<int64_t> keys;
	for (int64_t i = 0; i < 40; i++) {
		keys.push_back(7 + (i << 32));
		d[keys.back()] = i;
		d[int64_t(1000 + i)] = -i; // unrelated keys between them
	}
	ASSERT_EQ(Variant(keys[3]).hash(), Variant(keys[0]).hash());
	std::vector<int64_t> kept;
	for (int64_t i = 0; i < 40; i++) {
		// Drops the multiples of 3, 14 of the 40, so kept holds 26 and the size below is 26 + 40 =
		// 66.
		if (i % 3 == 0 || i == 39) {
			EXPECT_TRUE(d.erase(keys[i]));
		} else {
			kept.push_back(keys[i]);
		}
	}
	EXPECT_FALSE(d.erase(keys[0]));
	EXPECT_FALSE(d.has(7));
	EXPECT_EQ(d.size(), int(kept.size()) + 40);
	for (int64_t i = 0; i < 40; i++) {
		const Variant *v = d.getptr(keys[i]);
		if (i % 3 == 0 || i == 39) {
			EXPECT_EQ(v, nullptr) << i;
		} else {
			ASSERT_NE(v, nullptr) << i;
			EXPECT_EQ(int64_t(*v), i);
		}
		EXPECT_EQ(int64_t(d[int64_t(1000 + i)]), -i);
	}
	// The key went with the erase above, so it returns at the end of the order, and kept gets it
	// last as well.
	d[keys[0]] = "back";
	Array order = d.keys();
	std::vector<int64_t> colliding;
	for (int i = 0; i < order.size(); i++) {
		const int64_t k = order[i];
		if ((k & 0xFFFFFFFF) == 7) {
			colliding.push_back(k);
		}
	}
	kept.push_back(keys[0]);
	EXPECT_EQ(colliding, kept);
}

// Erased entries are reused by later keys, and the buckets shrink and grow again:
// neither may change the order or lose a key.
TEST(Dictionary, ReuseAndResize) {
	Dictionary d;
	for (int i = 0; i < 1000; i++) {
		d["k" + itos(i)] = i;
	}
	for (int i = 0; i < 1000; i++) {
		if (i % 100 != 50) {
			d.erase("k" + itos(i));
		}
	}
	EXPECT_EQ(text(d.keys()), "[k50, k150, k250, k350, k450, k550, k650, k750, k850, k950]");
	for (int i = 0; i < 500; i++) {
		d[i] = i;
	}
	d.erase("k450");
	d["k450"] = 1;
	Array keys = d.keys();
	// Ten k names and 500 numbers. With k450 moved to the end, k550 slides to index 4, the numbers
	// fill 9 to 508 and k450 sits at 509.
	ASSERT_EQ(keys.size(), 510);
	EXPECT_EQ(keys[0], Variant("k50"));
	EXPECT_EQ(keys[4], Variant("k550"));
	EXPECT_EQ(keys[9], Variant(0));
	EXPECT_EQ(keys[508], Variant(499));
	EXPECT_EQ(keys[509], Variant("k450"));
	for (int i = 0; i < 500; i++) {
		ASSERT_TRUE(d.has(i)) << i;
	}
	EXPECT_FALSE(d.has("k51"));

	// Emptied by erasing, then used again.
	for (int i = 0; i < keys.size(); i++) {
		EXPECT_TRUE(d.erase(keys[i]));
	}
	EXPECT_TRUE(d.empty());
	EXPECT_EQ(d.next(nullptr), nullptr);
	d["again"] = 1;
	EXPECT_EQ(key_order(d), "again ");
}

// A pointer to a value stays valid while other keys come and go.
TEST(Dictionary, ValuePointersSurviveInserts) {
	Dictionary d;
	d["first"] = 1;
	Variant *first = d.getptr("first");
	const Variant *key = d.next(nullptr);
	for (int i = 0; i < 5000; i++) {
		d[i] = i;
		// Each odd step removes the even key added just before, so inserts and erases alternate
		// while the pointers are held.
		if (i % 2) {
			d.erase(i - 1);
		}
	}
	EXPECT_EQ(d.getptr("first"), first);
	EXPECT_EQ(d.next(nullptr), key);
	*first = 2;
	EXPECT_EQ(d["first"], Variant(2));
}

TEST(Dictionary, KeysUseVariantHashing) {
	Dictionary d;
	d[1] = "int";
	d[1.0] = "real";
	d["1"] = "string";
	EXPECT_EQ(d.size(), 3);
	EXPECT_EQ(String(d[1]), String("int"));
	EXPECT_EQ(String(d[1.0]), String("real"));

	// NaN differs from itself under ==, and -0.0 and 0.0 have different bits, yet each must be
	// found again as a key.
	const double nan = std::numeric_limits<double>::quiet_NaN();
	d[nan] = "nan";
	EXPECT_TRUE(d.has(nan));
	EXPECT_EQ(String(d[nan]), String("nan"));
	d[-0.0] = "zero";
	EXPECT_TRUE(d.has(0.0));

	Array k1;
	k1.push_back(1);
	Array k2;
	k2.push_back(1);
	d[k1] = "arr";
	EXPECT_TRUE(d.has(k2)); // Arrays are keys by contents
}

TEST(Dictionary, ReadAccess) {
	Dictionary d;
	d["a"] = 1;
	const Dictionary &cd = d;
	EXPECT_EQ(cd["missing"].get_type(), Variant::NIL);
	EXPECT_EQ(d.size(), 1); // const reads do not insert
	EXPECT_EQ(d.get_valid("missing").get_type(), Variant::NIL);
	EXPECT_EQ(d.get("missing", 7), Variant(7));
	EXPECT_EQ(d.get("a", 7), Variant(1));
	EXPECT_EQ(d.getptr("missing"), nullptr);
	ASSERT_NE(d.getptr("a"), nullptr);
	*d.getptr("a") = 5;
	EXPECT_EQ(d["a"], Variant(5));
	d["new"]; // write access inserts NIL
	EXPECT_EQ(d.size(), 2);

	Array keys;
	keys.push_back("a");
	keys.push_back("new");
	EXPECT_TRUE(d.has_all(keys));
	keys.push_back("x");
	EXPECT_FALSE(d.has_all(keys));
	EXPECT_TRUE(d.has_all(Array()));
}

TEST(Dictionary, SharingAndIdentity) {
	Dictionary a;
	Dictionary b = a;
	b["k"] = 1;
	EXPECT_EQ(a.size(), 1);
	EXPECT_TRUE(a == b);
	Dictionary c = a.duplicate();
	// == compares identity while hash() goes by contents: the duplicate is a different dictionary
	// with the same hash.
	EXPECT_FALSE(a == c);
	EXPECT_EQ(a.hash(), c.hash());
	c["other"] = 2;
	EXPECT_EQ(a.size(), 1);
	a.clear();
	EXPECT_TRUE(b.empty());
	EXPECT_EQ(c.size(), 2);
}

TEST(Dictionary, DeepDuplicate) {
	Dictionary d;
	Array inner;
	inner.push_back(1);
	d["arr"] = inner;
	d[inner] = "array key";
	// Taken while inner is [1]; the shallow copy below comes after the push and shares inner,
	// hence its size of 2.
	Dictionary deep = d.duplicate(true);
	inner.push_back(2);
	EXPECT_EQ(Array(deep["arr"]).size(), 1);
	Array one;
	one.push_back(1);
	EXPECT_TRUE(deep.has(one)); // keys are copied too
	Dictionary shallow = d.duplicate(false);
	EXPECT_EQ(Array(shallow["arr"]).size(), 2);
}

TEST(Dictionary, TextSortedByKeyText) {
	Dictionary d;
	d["b"] = 1;
	d["a"] = 2;
	d[10] = Vector2(1, 2);
	// The keys went in as b, a, 10; the text order puts 10 first, as digits sort before letters.
	EXPECT_EQ(text(d), "{10:(1, 2), a:2, b:1}");
	EXPECT_EQ(text(Dictionary()), "{}");
}

} // namespace
