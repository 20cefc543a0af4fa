/*
 * Builds small lists with known contents, edits them step by step and compares the resulting
 * order. List is read through to_std(), which walks it in both directions, so a wrong backward
 * link fails even where the forward order looks right. Elements returned by push_back() serve as
 * handles for later moves and swaps, so the steps within a test depend on their order. Refused
 * calls are checked through the messages that the fixture captures. SelfList, whose nodes live
 * inside the listed objects, is read through ids().
 */
#include "core/list.h"
#include "core/self_list.h"

#include "captured_errors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class ListTest : public CapturedErrors {};

template <class T>
std::vector<T> to_std(const List<T> &p_list) {
	std::vector<T> out;
	for (const T &v : p_list) {
		out.push_back(v);
	}
	// The backward links must tell the same story.
	std::vector<T> backward;
	for (const typename List<T>::Element *E = p_list.back(); E; E = E->prev()) {
		backward.insert(backward.begin(), E->get());
	}
	// These are EXPECT checks, so a broken list still returns its forward contents and the
	// caller's comparison is reported too.
	EXPECT_EQ(out, backward);
	EXPECT_EQ(int(out.size()), p_list.size());
	return out;
}

} // namespace

TEST_F(ListTest, RecordLivesOnlyWhileTheListHoldsElements) {
	// Counts are compared with this baseline because other allocations may already be live.
	uint64_t before = Memory::get_num_allocs();
	List<int> l;
	EXPECT_TRUE(l.empty());
	EXPECT_EQ(l.front(), nullptr);
	l.push_back(1);
	EXPECT_EQ(Memory::get_num_allocs(), before + 2); // the record and one element
	l.erase(l.front());
	EXPECT_EQ(Memory::get_num_allocs(), before);

	// The list starts again from nothing after being emptied, and clear() then meets a list that
	// is already empty.
	l.push_back(2);
	l.front()->erase();
	l.clear();
	EXPECT_EQ(Memory::get_num_allocs(), before);
}

TEST_F(ListTest, InsertMoveAndRemove) {
	List<int> l;
	List<int>::Element *two = l.push_back(2);
	l.push_front(1);
	List<int>::Element *four = l.push_back(4);
	l.insert_before(four, 3);
	l.insert_after(four, 5);
	EXPECT_EQ(to_std(l), (std::vector<int>{ 1, 2, 3, 4, 5 }));

	l.move_to_front(four);
	EXPECT_EQ(to_std(l), (std::vector<int>{ 4, 1, 2, 3, 5 }));
	l.move_to_back(four);
	l.move_before(two, l.front());
	EXPECT_EQ(to_std(l), (std::vector<int>{ 2, 1, 3, 5, 4 }));
	l.swap(two, four);
	EXPECT_EQ(to_std(l), (std::vector<int>{ 4, 1, 3, 5, 2 }));
	// The two are neighbours here, the case where each one's links refer to the other: 4, 1
	// becomes 1, 4.
	l.swap(l.front(), l.front()->next());
	EXPECT_EQ(to_std(l), (std::vector<int>{ 1, 4, 3, 5, 2 }));
	l.invert();
	EXPECT_EQ(to_std(l), (std::vector<int>{ 2, 5, 3, 4, 1 }));
	EXPECT_EQ(l[2], 3);

	EXPECT_TRUE(l.erase(3));
	EXPECT_FALSE(l.erase(30));
	l.pop_front();
	l.pop_back();
	EXPECT_EQ(to_std(l), (std::vector<int>{ 5, 4 }));

	List<int> copy = l;
	copy.push_back(7);
	// Appending a list to itself has to stop after the elements it held at the start, so 5, 4
	// grows to four elements.
	l.push_back_list(l);
	EXPECT_EQ(to_std(l), (std::vector<int>{ 5, 4, 5, 4 }));
	EXPECT_EQ(to_std(copy), (std::vector<int>{ 5, 4, 7 }));
	EXPECT_NE(l.find(4), nullptr);
	EXPECT_EQ(l.find(7), nullptr);
	EXPECT_TRUE(errors.empty());
}

TEST_F(ListTest, EraseRefusesNullAndForeignElements) {
	List<int> a;
	List<int> b;
	a.push_back(1);
	List<int>::Element *foreign = b.push_back(2);

	// The cast picks an overload that takes an element; erase() also accepts a value.
	EXPECT_FALSE(a.erase(static_cast<const List<int>::Element *>(nullptr)));
	EXPECT_FALSE(a.erase(foreign));
	List<int> empty;
	EXPECT_FALSE(empty.erase(foreign));
	EXPECT_EQ(take_errors(), (std::vector<std::string>{
								 "Condition ' !p_I ' is true. returned: false",
								 "Condition ' p_I->data != this ' is true. returned: false",
								 "Condition ' p_I->data != this ' is true. returned: false",
							 }));
	EXPECT_EQ(a.size(), 1);
	EXPECT_EQ(b.size(), 1);
	EXPECT_EQ(b.front(), foreign);
}

TEST_F(ListTest, SortRelinksElementsInPlace) {
	List<int> l;
	std::vector<List<int>::Element *> elems;
	// Twenty values with 3 twice and no 16, so duplicates must survive the sort.
	const int values[] = { 5, 3, 9, 1, 7, 3, 0, 8, 2, 6, 4, 11, 15, 13, 12, 14, 10, 19, 17, 18 };
	for (int v : values) {
		elems.push_back(l.push_back(v));
	}
	l.sort();
	EXPECT_EQ(to_std(l), (std::vector<int>{ 0, 1, 2, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17, 18, 19 }));
	EXPECT_EQ(elems[2]->get(), 9); // the same element objects, relinked
	EXPECT_EQ(elems[2]->next()->get(), 10);

	struct Greater {
		bool operator()(int a, int b) const { return a > b; }
	};
	l.sort_custom<Greater>();
	EXPECT_EQ(l.front()->get(), 19);
	EXPECT_EQ(l.back()->get(), 0);
}

namespace {

struct Listed {
	int id;
	SelfList<Listed> node;
	explicit Listed(int p_id) :
		id(p_id), node(this) {}
};

std::vector<int> ids(const SelfList<Listed>::List &p_list) {
	std::vector<int> out;
	for (const SelfList<Listed> *n = p_list.first(); n; n = n->next()) {
		out.push_back(n->self()->id);
	}
	return out;
}

} // namespace

TEST_F(ListTest, SelfListAddsAtTheHeadAndRefusesMisuse) {
	SelfList<Listed>::List list;
	SelfList<Listed>::List other;
	// Declared after the lists and so destroyed before them, which lets a node that is still
	// linked at the end leave a list that exists.
	Listed a(1), b(2), c(3);
	list.add(&a.node);
	list.add(&b.node);
	list.add_last(&c.node);
	EXPECT_EQ(ids(list), (std::vector<int>{ 2, 1, 3 }));

	list.add(&a.node);	   // already in a list
	other.remove(&b.node); // not in that list
	EXPECT_EQ(take_errors(), (std::vector<std::string>{
								 "Condition ' p_elem->_root ' is true.",
								 "Condition ' p_elem->_root != this ' is true.",
							 }));

	// Removal must clear the node's links and its owner, since the same node is added again below.
	list.remove(&a.node);
	EXPECT_FALSE(a.node.in_list());
	EXPECT_EQ(a.node.next(), nullptr);
	EXPECT_EQ(a.node.prev(), nullptr);
	EXPECT_EQ(ids(list), (std::vector<int>{ 2, 3 }));

	{
		Listed d(4);
		other.add(&d.node);
		list.add(&a.node);
		EXPECT_EQ(ids(other), (std::vector<int>{ 4 }));
	}
	EXPECT_TRUE(other.empty()); // a dying object leaves its list
	EXPECT_EQ(ids(list), (std::vector<int>{ 1, 2, 3 }));
}
