/*
 * Exercises the table of interned names: a StringName built from any of several text forms finds
 * or makes one record, copies share it, and the last holder's release frees it. The in-process
 * tests share one table, so a text expected to be absent must be one that no live name holds. The
 * tests that call cleanup() end the table's life and therefore run in a child process.
 */
#include "core/string_name.h"

#include "captured_errors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

class StringNameTest : public CapturedErrors {};

TEST_F(StringNameTest, EqualTextSharesOneRecord) {
	StringName a = "position";
	StringName b = String("position");
	StringName c = _scs_create("position");
	StringName d = SNAME("position");
	EXPECT_EQ(a.data_unique_pointer(), b.data_unique_pointer());
	EXPECT_TRUE(a == b);
	EXPECT_TRUE(a == c);
	EXPECT_TRUE(a == d);
	EXPECT_FALSE(a != b);
	EXPECT_TRUE(a != StringName("rotation"));
	EXPECT_EQ(String(a), "position");
	EXPECT_TRUE(a == "position");
	EXPECT_TRUE(a == String("position"));
	EXPECT_TRUE("position" == a);
	EXPECT_TRUE(String("position") == a);
	// One letter short of the stored text: a comparison that stopped at the shorter end would call
	// these equal.
	EXPECT_TRUE(a != "positio");
	EXPECT_EQ(a.hash(), String("position").hash());
	EXPECT_TRUE(errors.empty());
}

TEST_F(StringNameTest, StaticTextIsPointedToAndFoundByOtherForms) {
	// The record can point at this array instead of copying it, so the array needs static storage
	// to outlive the name.
	static const char text[] = "static_only_name";
	StringName s = StringName(StaticCString::create(text));
	StringName from_string = String(text);
	StringName from_units = StringName::search(U"static_only_name");
	EXPECT_EQ(s, from_string);
	EXPECT_EQ(s, from_units);
	EXPECT_EQ(String(s), text);
	EXPECT_TRUE(s == String(text));
	EXPECT_FALSE(s == String("static_only_nam"));
}

TEST_F(StringNameTest, NullName) {
	StringName empty = "";
	StringName empty_string = String();
	StringName def;
	EXPECT_TRUE(empty.empty());
	EXPECT_TRUE(empty == def);
	EXPECT_TRUE(empty_string == def);
	EXPECT_FALSE(bool(def));
	EXPECT_TRUE(bool(StringName("x")));
	// A null name hashes to 0, although an empty String hashes to 5381.
	EXPECT_EQ(def.hash(), 0u);
	EXPECT_TRUE(def == "");
	EXPECT_TRUE(def == String());
	EXPECT_EQ(String(def), "");
	EXPECT_FALSE(def == "x");
}

TEST_F(StringNameTest, SearchAndRelease) {
	EXPECT_TRUE(StringName::search("never_interned_name").empty());
	// A bare pointer kept for comparison; it holds no reference, so the record can still die at
	// the end of the block.
	const void *record;
	{
		StringName n = "briefly_interned";
		record = n.data_unique_pointer();
		StringName found = StringName::search("briefly_interned");
		EXPECT_EQ(found.data_unique_pointer(), record);
		EXPECT_EQ(StringName::search(String("briefly_interned")), n);
	}
	// The last holder freed the record.
	EXPECT_TRUE(StringName::search("briefly_interned").empty());
}

TEST_F(StringNameTest, EqualHashesAndSharedBucketsStayDistinct) {
	// These pairs have equal 32-bit hashes.
	const char *pairs[][2] = { { "hetairas", "mentioner" }, { "stylist", "subgenera" }, { "dram", "vivency" } };
	for (auto &p : pairs) {
		StringName a = p[0];
		StringName b = p[1];
		// Equal hashes put both names in the same bucket, so the text has to tell them apart.
		EXPECT_EQ(a.hash(), b.hash());
		EXPECT_NE(a, b);
		EXPECT_EQ(String(a), p[0]);
		EXPECT_EQ(String(b), p[1]);
	}

	// Three names in one bucket; releasing the middle of the chain keeps the others.
	std::vector<String> same_bucket;
	// The low 12 bits pick one of 4096 buckets. "bucket0" matches itself at i = 0, and the loop
	// runs on until two more texts land in the same bucket.
	const uint32_t bucket = String("bucket0").hash() & 0xFFF;
	for (int i = 0; same_bucket.size() < 3; i++) {
		String t = "bucket" + itos(i);
		if ((t.hash() & 0xFFF) == bucket) {
			same_bucket.push_back(t);
		}
	}
	StringName first = same_bucket[0];
	// On the heap so that it can be released while the names made before and after it still live.
	StringName *middle = new StringName(same_bucket[1]);
	StringName last = same_bucket[2];
	delete middle;
	EXPECT_EQ(StringName::search(same_bucket[0]), first);
	EXPECT_TRUE(StringName::search(same_bucket[1]).empty());
	EXPECT_EQ(StringName::search(same_bucket[2]), last);
	StringName again = same_bucket[1];
	EXPECT_EQ(String(again), same_bucket[1]);
	EXPECT_TRUE(errors.empty());
}

TEST_F(StringNameTest, CopiesAndMoves) {
	StringName a = "copied";
	StringName b = a;
	StringName c;
	c = b;
	EXPECT_EQ(a, c);
	StringName m = std::move(b);
	EXPECT_EQ(m, a);
	EXPECT_TRUE(b.empty()); // NOLINT(bugprone-use-after-move)
	c = StringName();
	EXPECT_TRUE(c.empty());
	StringName &same = a;
	a = same;
	EXPECT_EQ(String(a), "copied");
}

TEST_F(StringNameTest, AlphabeticalComparator) {
	StringName::AlphCompare less;
	EXPECT_TRUE(less(StringName("apple"), StringName("banana")));
	EXPECT_FALSE(less(StringName("banana"), StringName("apple")));
	EXPECT_TRUE(less(_scs_create("apple"), StringName(String("banana"))));
	EXPECT_TRUE(less(StringName(), StringName("a")));
	EXPECT_FALSE(less(StringName("a"), StringName("a")));
}

TEST_F(StringNameTest, ConcurrentInterningAndRelease) {
	// Threads intern and drop the same few names; a record must never be revived
	// after its count reached zero, nor freed while held.
	std::atomic<int> mismatches{ 0 };
	std::vector<std::thread> threads;
	for (int t = 0; t < 8; t++) {
		threads.emplace_back([&mismatches]() {
			for (int i = 0; i < 2000; i++) {
				// Eight threads over seven texts make lookups and releases of one record overlap:
				// both names go at the end of a turn, so a count can reach zero just as another
				// thread interns the same text.
				String text = "shared_" + itos(i % 7);
				StringName a = text;
				StringName b = text;
				if (a != b || String(a) != text) {
					mismatches++;
				}
			}
		});
	}
	for (std::thread &t : threads) {
		t.join();
	}
	EXPECT_EQ(mismatches.load(), 0);
	for (int i = 0; i < 7; i++) {
		EXPECT_TRUE(StringName::search("shared_" + itos(i)).empty());
	}
}

// Runs in a child process: the table's life ends there.
void release_after_cleanup() {
	StringName *survivor = new StringName("outlives_the_table");
	StringName copy_source = "also_outlives";
	StringName::cleanup();
	// After cleanup the records are gone: releasing only drops the pointer, so
	// (under AddressSanitizer) nothing reads the freed record.
	delete survivor;
	(void)copy_source;
	// std::exit() does not unwind the stack, so copy_source is not released; survivor is the name
	// whose destructor runs after cleanup().
	std::exit(0);
}

TEST(StringNameLifecycle, ReleaseAfterCleanupTouchesNothing) {
	EXPECT_EXIT(release_after_cleanup(), ::testing::ExitedWithCode(0), "");
}

void use_outside_table_life() {
	// The parent matches the reports against this process's stderr, so printing must be on.
	_print_error_enabled = true;
	StringName::setup(); // already set up: reported, nothing changes
	StringName::cleanup();
	StringName n = "late";
	StringName copy = n;
	// The exit code carries the result to the parent: 1 if either name is not null.
	if (!n.empty() || !copy.empty()) {
		std::exit(1);
	}
	// Static names of the other tests are released after this, past cleanup().
	std::exit(0);
}

TEST(StringNameLifecycle, NamesOutsideTheTableLifeAreNullAndReported) {
	// The setup() report must come first and the one for the late name after it, with any lines in
	// between.
	EXPECT_EXIT(use_outside_table_life(), ::testing::ExitedWithCode(0), "Condition ' configured ' is true\\.(.|\n)*Condition ' !configured ' is true\\.");
}

} // namespace
