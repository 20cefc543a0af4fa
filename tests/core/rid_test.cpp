#include "core/rid.h"
#include "core/set.h"

#include "captured_errors.h"

#include <gtest/gtest.h>

namespace {

struct Body : public RID_Data {
	int value = 0;
};

struct Shape : public RID_Data {};

} // namespace

TEST(Rid, FirstIdAfterStartUpIsTwoAndIdsGrowAcrossOwners) {
	RID_OwnerBase::init_rid();
	RID_Owner<Body> bodies;
	RID_Owner<Shape> shapes;
	Body b1, b2;
	Shape s1;
	RID r1 = bodies.make_rid(&b1);
	RID r2 = shapes.make_rid(&s1);
	RID r3 = bodies.make_rid(&b2);
	EXPECT_EQ(r1.get_id(), 2u);
	EXPECT_EQ(r2.get_id(), 3u);
	EXPECT_EQ(r3.get_id(), 4u);
	EXPECT_EQ(b1.get_id(), 2u);
	EXPECT_EQ(b1.get_owner(), &bodies);

	RID null;
	EXPECT_EQ(null.get_id(), 0u);
	EXPECT_FALSE(null.is_valid());
	EXPECT_TRUE(r1.is_valid());
	EXPECT_EQ(r1 == r3, false);
	EXPECT_EQ(r1 < r3, &b1 < &b2); // ordered by address, not id

	List<RID> owned;
	bodies.get_owned_list(&owned);
	ASSERT_EQ(owned.size(), 2);
	EXPECT_EQ(owned.front()->get(), r1);
	EXPECT_EQ(owned.back()->get(), r3);

	Set<RID> set;
	set.insert(r1);
	set.insert(r2);
	EXPECT_TRUE(set.has(r2));
	HashMap<RID, int> map;
	map[r3] = 5;
	EXPECT_EQ(map[r3], 5);
	bodies.free(r1);
	bodies.free(r3);
	shapes.free(r2);
}

// A server frees a body like this; a stale or foreign handle must take the "wrong
// RID" path, and must not be dereferenced.
TEST(Rid, StaleAndForeignHandlesFailTheOwnershipTest) {
	RID_Owner<Body> bodies;
	RID_Owner<Shape> shapes;
	auto free_body = [&](RID p_rid) {
		if (!bodies.owns(p_rid)) {
			return false;
		}
		Body *body = bodies.get(p_rid);
		bodies.free(p_rid);
		memdelete(body);
		return true;
	};

	Body *body = memnew(Body);
	body->value = 42;
	RID rid = bodies.make_rid(body);
	EXPECT_EQ(bodies.get(rid), body);
	EXPECT_EQ(bodies.get(rid)->value, 42);

	Shape shape;
	RID shape_rid = shapes.make_rid(&shape);
	EXPECT_FALSE(bodies.owns(shape_rid));
	EXPECT_EQ(bodies.get(shape_rid), nullptr);
	EXPECT_FALSE(bodies.owns(RID()));
	EXPECT_EQ(bodies.get(RID()), nullptr);

	EXPECT_TRUE(free_body(rid));
	EXPECT_FALSE(free_body(rid)); // a second free does nothing
	EXPECT_EQ(bodies.get(rid), nullptr);
	EXPECT_EQ(bodies.get_rid_count(), 0);

	// A new object at the address of a freed one does not revive the old handle.
	Body reused;
	RID first = bodies.make_rid(&reused);
	bodies.free(first);
	RID second = bodies.make_rid(&reused);
	EXPECT_EQ(first.get_data(), second.get_data());
	EXPECT_NE(first, second);
	EXPECT_FALSE(bodies.owns(first));
	EXPECT_TRUE(bodies.owns(second));
	bodies.free(second);
	shapes.free(shape_rid);
}
