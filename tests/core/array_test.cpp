/*
 * Checks Array for sharing and duplication, searching, editing, ordering and its replies to bad
 * input. make builds an array from a literal list and text renders one, so a single string
 * comparison covers values and order. Tests that use a comparator object or read error reports run
 * on the ArrayErrors fixture, which adds a fake object database. Reports pile up until take_errors
 * is called, so each call covers just what ran since the one before.
 */
#include "core/array.h"

#include "core/variant_internal.h"
#include "tests/core/captured_errors.h"
#include "tests/core/fake_objects.h"

#include <gtest/gtest.h>

namespace {

// An Array or Dictionary put in the list is stored as a handle, not a copy, so inner.id() still
// matches after outer is built.
Array make(std::initializer_list<Variant> p_values) {
	Array a;
	for (const Variant &v : p_values) {
		a.push_back(v);
	}
	return a;
}

std::string text(const Variant &v) {
	return std::string(v.stringify().utf8().get_data());
}

TEST(Array, CopiesAlias) {
	Array a;
	Array b = a;
	b.push_back(1);
	EXPECT_EQ(a.size(), 1);
	Variant v = a;
	Array c = v;
	c.push_back(2);
	EXPECT_EQ(b.size(), 2);
	EXPECT_EQ(a.id(), c.id());

	Array shallow = a.duplicate();
	shallow.push_back(3);
	EXPECT_EQ(a.size(), 2);
	EXPECT_EQ(shallow.size(), 3);
}

// Both copies are taken while inner is [1]. The later push reaches the shallow copy, whose element
// is inner itself, but not the deep one, even for the array nested inside dict.
TEST(Array, DuplicateShallowSharesNestedDeepDoesNot) {
	Array inner = make({ 1 });
	Dictionary dict;
	dict["k"] = inner;
	Array outer = make({ inner, dict });
	Array shallow = outer.duplicate(false);
	Array deep = outer.duplicate(true);
	EXPECT_EQ(Array(shallow[0]).id(), inner.id());
	EXPECT_NE(Array(deep[0]).id(), inner.id());
	EXPECT_NE(Dictionary(deep[1]).id(), dict.id());
	inner.push_back(2);
	EXPECT_EQ(Array(shallow[0]).size(), 2);
	EXPECT_EQ(Array(deep[0]).size(), 1);
	EXPECT_EQ(Array(Dictionary(deep[1])["k"]).size(), 1);
}

TEST(Array, ResizeFillsWithNil) {
	Array a = make({ 1, 2, 3 });
	a.resize(2);
	a.resize(3);
	EXPECT_EQ(a[2].get_type(), Variant::NIL);
	EXPECT_EQ(a[0], Variant(1));
}

TEST(Array, SearchesAreTypeStrict) {
	Array a = make({ 1, 2, 1, 3 });
	// With size 4, rfind from -2 starts at index 2 and from -3 at index 1. From -10 the sum is -6,
	// so it starts at index 3, walks down and meets the 2 at index 1; 10 also starts at the end.
	struct Case {
		Variant value;
		int from;
		int find, rfind;
	} cases[] = {
		{ 1, 0, 0, 0 },
		{ 1.0, 0, -1, -1 }, // 1 == 1.0 as an operator, but not here
		{ 1, 1, 2, 0 },
		{ 3, -1, -1, 3 },
		{ 1, -2, -1, 2 }, // find: negative from gives -1; rfind: counts from the end
		{ 2, -3, -1, 1 },
		{ 2, -10, -1, 1 }, // rfind: still negative, start at the end
		{ 3, 10, -1, 3 },
		{ "1", 0, -1, -1 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(text(c.value) + " from " + std::to_string(c.from));
		EXPECT_EQ(a.find(c.value, c.from), c.find);
		EXPECT_EQ(a.rfind(c.value, c.from), c.rfind);
	}
	EXPECT_FALSE(a.has(1.0));
	EXPECT_TRUE(a.has(3));
	EXPECT_EQ(a.count(1), 2);
	EXPECT_EQ(a.count(1.0), 0);
	EXPECT_EQ(a.find_last(1), 2);
	EXPECT_EQ(Array().find(1), -1);
	EXPECT_EQ(Array().rfind(1), -1);
	EXPECT_TRUE(Variant::evaluate(Variant::OP_EQUAL, 1, 1.0).booleanize());
}

// erase takes a value and drops its first match only, doing nothing when there is none; remove
// takes an index.
TEST(Array, EditingOperations) {
	Array a = make({ 1, 2, 3, 2 });
	a.erase(2);
	EXPECT_EQ(text(a), "[1, 3, 2]");
	a.erase(9);
	EXPECT_EQ(a.size(), 3);
	a.push_front("f");
	a.insert(2, "i");
	EXPECT_EQ(text(a), "[f, 1, i, 3, 2]");
	a.remove(0);
	a.invert();
	EXPECT_EQ(text(a), "[2, 3, i, 1]");
	EXPECT_EQ(a.pop_back(), Variant(1));
	EXPECT_EQ(a.pop_front(), Variant(2));
	EXPECT_EQ(text(a), "[3, i]");
	EXPECT_EQ(a.front(), Variant(3));
	EXPECT_EQ(a.back(), Variant("i"));
	// Pushing an element of the same array while it grows.
	for (int i = 0; i < 20; i++) {
		a.push_back(a[0]);
	}
	// The 3 left by the edits above plus twenty pushed copies.
	EXPECT_EQ(a.count(3), 21);
	a.clear();
	EXPECT_TRUE(a.empty());
}

// true asks for the position before equal elements, false for the one after: for 2 that is 1 and
// 3. A value above every element gives the size, here 4.
TEST(Array, BinarySearch) {
	Array a = make({ 1, 2, 2, 3 });
	EXPECT_EQ(a.bsearch(2, true), 1);
	EXPECT_EQ(a.bsearch(2, false), 3);
	EXPECT_EQ(a.bsearch(0, true), 0);
	EXPECT_EQ(a.bsearch(4, false), 4);
	EXPECT_EQ(a.bsearch(2.5, true), 3); // INT and REAL compare as numbers
	Array empty;
	EXPECT_EQ(empty.bsearch(2, true), 0);
	EXPECT_EQ(empty.bsearch(2, false), 0);
}

TEST(Array, MaxMin) {
	EXPECT_EQ(make({ 3, 9, -2, 4 }).max(), Variant(9));
	EXPECT_EQ(make({ 3, 9, -2, 4 }).min(), Variant(-2));
	EXPECT_EQ(make({ 1, 2.5 }).max(), Variant(2.5));
	EXPECT_EQ(make({ "b", "a", "c" }).min(), Variant("a"));
	EXPECT_EQ(make({ "a", 1 }).max().get_type(), Variant::NIL); // STRING and INT do not compare
	EXPECT_EQ(make({ 1, "a" }).min().get_type(), Variant::NIL);
	EXPECT_EQ(Array().max().get_type(), Variant::NIL);
	EXPECT_EQ(make({ 5 }).min(), Variant(5));
}

TEST(Array, Sort) {
	Array a = make({ 5, 1.5, 3, -2, 0 });
	a.sort();
	EXPECT_EQ(text(a), "[-2, 0, 1.5, 3, 5]");
	Array strs = make({ "b", "c", "a" });
	strs.sort();
	EXPECT_EQ(text(strs), "[a, b, c]");
	// Arrays compare element by element, and a prefix goes first: [1] before [1, 5].
	Array nested = make({ make({ 2 }), make({ 1, 5 }), make({ 1 }) });
	nested.sort();
	EXPECT_EQ(text(nested), "[[1], [1, 5], [2]]");
	// Values that do not compare still sort to some permutation, inside the array.
	Array mixed;
	for (int i = 0; i < 40; i++) {
		mixed.push_back(i % 3 == 0 ? Variant(i) : Variant(itos(i)));
	}
	mixed.sort();
	EXPECT_EQ(mixed.size(), 40);
}

TEST(Array, ShuffleIsAPermutation) {
	Array a;
	for (int i = 0; i < 50; i++) {
		a.push_back(i);
	}
	a.shuffle();
	ASSERT_EQ(a.size(), 50);
	for (int i = 0; i < 50; i++) {
		// With the size still 50, each value found once rules out lost and doubled elements.
		EXPECT_EQ(a.count(i), 1);
	}
}

class ArrayErrors : public CapturedErrors {
protected:
	FakeObjectDB db;
	void SetUp() override {
		CapturedErrors::SetUp();
		db.install();
	}
};

TEST_F(ArrayErrors, FrontAndBackOfEmpty) {
	Array a;
	EXPECT_EQ(a.front().get_type(), Variant::NIL);
	EXPECT_EQ(a.back().get_type(), Variant::NIL);
	std::vector<std::string> errs = take_errors();
	ASSERT_EQ(errs.size(), 2u);
	EXPECT_EQ(errs[0], "Condition ' _p->array.size() == 0 ' is true. returned: Variant()");
	// Popping an empty array gives NIL like front and back, but without a report.
	EXPECT_EQ(a.pop_back().get_type(), Variant::NIL);
	EXPECT_EQ(a.pop_front().get_type(), Variant::NIL);
	EXPECT_TRUE(take_errors().empty());
}

TEST_F(ArrayErrors, SortCustomCallsTheMethod) {
	Object *obj = db.create();
	FakeObjectDB::get(obj)->call = [](const StringName &m, const Variant **args, int argc, Variant::CallError &err) -> Variant {
		if (String(m) != "greater" || argc != 2) {
			err.error = Variant::CallError::CALL_ERROR_INVALID_METHOD;
			return Variant();
		}
		// Larger goes first, so the sort is descending, and bsearch_custom needs that same
		// comparator to find 3 at index 2.
		return int(*args[0]) > int(*args[1]);
	};
	Array a = make({ 1, 5, 3, 2, 4 });
	a.sort_custom(obj, "greater");
	EXPECT_EQ(text(a), "[5, 4, 3, 2, 1]");
	EXPECT_EQ(a.bsearch_custom(3, obj, "greater", true), 2);
	// A failing call counts as false: nothing moves.
	Array b = make({ 1, 5, 3 });
	b.sort_custom(obj, "missing");
	EXPECT_EQ(b.size(), 3);
	EXPECT_TRUE(take_errors().empty());
	db.free(obj);
}

TEST_F(ArrayErrors, SortCustomWithABrokenComparatorStaysInside) {
	Object *obj = db.create();
	// Answers true for every pair, even an element with itself, so a scan that waits for false has
	// to be stopped at the array's bounds.
	FakeObjectDB::get(obj)->call = [](const StringName &, const Variant **, int, Variant::CallError &) -> Variant { return true; };
	Array a;
	for (int i = 0; i < 40; i++) {
		a.push_back(i);
	}
	a.sort_custom(obj, "always");
	ASSERT_EQ(a.size(), 40);
	for (int i = 0; i < 40; i++) {
		EXPECT_EQ(a.count(i), 1);
	}
	std::vector<std::string> errs = take_errors();
	ASSERT_FALSE(errs.empty());
	EXPECT_EQ(errs[0], "bad comparison function; sorting will be broken");
	db.free(obj);
}

TEST_F(ArrayErrors, NullObjectForCustomSorts) {
	Array a = make({ 2, 1 });
	a.sort_custom(nullptr, "x");
	EXPECT_EQ(text(a), "[2, 1]");
	// The 0 returned here is also a valid position, so only the report tells the failure apart.
	EXPECT_EQ(a.bsearch_custom(1, nullptr, "x"), 0);
	std::vector<std::string> errs = take_errors();
	ASSERT_EQ(errs.size(), 2u);
	EXPECT_EQ(errs[0], "Parameter ' p_obj ' is null.");
	EXPECT_EQ(errs[1], "Parameter ' p_obj ' is null.");
}

} // namespace
