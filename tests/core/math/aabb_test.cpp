/*
 * Checks AABB, a box given as a position and a size, with numbers small enough to work out by
 * hand. Several tests use a box from 0 to 2 on each axis and try points, other boxes, planes,
 * segments and rays against it. Contact at a face gets special attention, because the methods
 * treat it differently. Errors from a bad corner index are read from the fixture's captured list.
 */
#include "core/math/aabb.h"

#include "error_capture.h"

namespace {

using AABBTest = MathTest;

TEST_F(AABBTest, HasPointIsClosed) {
	AABB box(Vector3(0, 0, 0), Vector3(2, 2, 2));
	EXPECT_TRUE(box.has_point(Vector3(2, 1, 1))); // far face included, unlike Rect2
	EXPECT_TRUE(box.has_point(Vector3(0, 0, 0)));
	EXPECT_TRUE(box.has_point(Vector3(2, 2, 2)));
	EXPECT_FALSE(box.has_point(Vector3(2.001f, 1, 1)));
	EXPECT_FALSE(box.has_point(Vector3(1, -0.001f, 1)));
}

TEST_F(AABBTest, IntersectsAndEncloses) {
	AABB box(Vector3(0, 0, 0), Vector3(2, 2, 2));
	EXPECT_TRUE(box.intersects(AABB(Vector3(1, 1, 1), Vector3(2, 2, 2))));
	EXPECT_FALSE(box.intersects(AABB(Vector3(2, 0, 0), Vector3(1, 1, 1)))); // touching faces
	EXPECT_FALSE(box.intersects(AABB(Vector3(0, 0, -1), Vector3(1, 1, 1))));
	EXPECT_TRUE(box.intersects_inclusive(AABB(Vector3(2, 0, 0), Vector3(1, 1, 1))));
	// A box does not enclose itself, yet a smaller one sharing its near corner is enclosed:
	// equality is accepted on the near side and refused on the far side.
	EXPECT_FALSE(box.encloses(box));
	EXPECT_TRUE(box.encloses(AABB(Vector3(0, 0, 0), Vector3(1, 1, 1))));
	EXPECT_EQ(box.intersection(AABB(Vector3(1, 1, 1), Vector3(5, 5, 5))), AABB(Vector3(1, 1, 1), Vector3(1, 1, 1)));
	EXPECT_EQ(box.intersection(AABB(Vector3(3, 0, 0), Vector3(1, 1, 1))), AABB());
	// On x the union runs from -1 to 2, size 3; on y from 0 to 4; on z from 0 to 2.
	EXPECT_EQ(box.merge(AABB(Vector3(-1, 3, 0), Vector3(1, 1, 1))), AABB(Vector3(-1, 0, 0), Vector3(3, 4, 2)));
	EXPECT_EQ(box.expand(Vector3(3, -1, 1)), AABB(Vector3(0, -1, 0), Vector3(3, 3, 2)));
	EXPECT_EQ(box.grow(1), AABB(Vector3(-1, -1, -1), Vector3(4, 4, 4)));
}

TEST_F(AABBTest, AreaAndSurface) {
	// get_area() multiplies the three sizes, 1 × 2 × 3 = 6, so the result is a volume.
	EXPECT_EQ(AABB(Vector3(), Vector3(1, 2, 3)).get_area(), 6.0f);
	EXPECT_TRUE(AABB(Vector3(), Vector3(1, 0, 3)).has_no_area());
	// One zero size leaves no volume but still a surface. With no positive size, as in 0, 0, -1,
	// the surface is gone too.
	EXPECT_FALSE(AABB(Vector3(), Vector3(1, 0, 3)).has_no_surface());
	EXPECT_TRUE(AABB(Vector3(), Vector3(0, 0, -1)).has_no_surface());
}

TEST_F(AABBTest, Axes) {
	const struct {
		Vector3 size;
		int longest, shortest;
	} cases[] = {
		{ Vector3(1, 2, 3), 2, 0 },
		{ Vector3(3, 2, 1), 0, 2 },
		{ Vector3(2, 2, 2), 0, 0 }, // ties go to the earlier axis both ways
		{ Vector3(1, 3, 3), 1, 0 },
		{ Vector3(3, 1, 1), 0, 1 },
	};
	for (const auto &c : cases) {
		AABB box(Vector3(), c.size);
		EXPECT_EQ(box.get_longest_axis_index(), c.longest);
		EXPECT_EQ(box.get_shortest_axis_index(), c.shortest);
		// Both vectors start at zero, so setting one component gives the unit axis.
		Vector3 unit_long, unit_short;
		unit_long[c.longest] = 1;
		unit_short[c.shortest] = 1;
		EXPECT_EQ(box.get_longest_axis(), unit_long);
		EXPECT_EQ(box.get_shortest_axis(), unit_short);
		EXPECT_EQ(box.get_longest_axis_size(), c.size[c.longest]);
		EXPECT_EQ(box.get_shortest_axis_size(), c.size[c.shortest]);
	}
}

TEST_F(AABBTest, EndpointsAndSupport) {
	AABB box(Vector3(1, 2, 3), Vector3(10, 20, 30));
	// The index is a bit mask that picks the far side: 4 for x, 2 for y, 1 for z. Index 5 gives
	// (11, 2, 33).
	for (int i = 0; i < 8; i++) {
		Vector3 e = box.get_endpoint(i);
		EXPECT_EQ(e.x, (i & 4) ? 11.0f : 1.0f) << i;
		EXPECT_EQ(e.y, (i & 2) ? 22.0f : 2.0f) << i;
		EXPECT_EQ(e.z, (i & 1) ? 33.0f : 3.0f) << i;
	}
	EXPECT_TRUE(captured.errors.empty());
	EXPECT_EQ(box.get_endpoint(8), Vector3());
	EXPECT_EQ(box.get_endpoint(-1), Vector3());
	ASSERT_EQ(captured.errors.size(), 2u);
	EXPECT_EQ(captured.errors[0], "Method/Function Failed, returning: Vector3()");
	EXPECT_EQ(captured.functions[0], "get_endpoint");

	// The corner returned lies furthest against the direction: a positive component takes the near
	// side, a negative or zero one the far side.
	EXPECT_EQ(box.get_support(Vector3(1, -1, 0)), Vector3(1, 22, 33));
	EXPECT_EQ(box.get_support(Vector3(-1, 1, 1)), Vector3(11, 2, 3));
}

TEST_F(AABBTest, Plane) {
	AABB box(Vector3(0, 0, 0), Vector3(2, 2, 2));
	EXPECT_TRUE(box.intersects_plane(Plane(Vector3(0, 1, 0), 1)));
	EXPECT_FALSE(box.intersects_plane(Plane(Vector3(0, 1, 0), 3)));
	EXPECT_FALSE(box.intersects_plane(Plane(Vector3(0, 1, 0), -1)));
	// A face lying on the plane counts as under (distance 0 is not over).
	EXPECT_FALSE(box.intersects_plane(Plane(Vector3(0, 1, 0), 2)));
}

TEST_F(AABBTest, SegmentAndRay) {
	AABB box(Vector3(0, 0, 0), Vector3(2, 2, 2));
	Vector3 clip, normal;
	// The segment enters through the x = 0 face, a quarter of the way along, and the normal points
	// out of the box.
	EXPECT_TRUE(box.intersects_segment(Vector3(-1, 1, 1), Vector3(3, 1, 1), &clip, &normal));
	EXPECT_EQ(clip, Vector3(0, 1, 1));
	EXPECT_EQ(normal, Vector3(-1, 0, 0));
	EXPECT_FALSE(box.intersects_segment(Vector3(-1, 3, 1), Vector3(3, 3, 1)));
	EXPECT_FALSE(box.intersects_segment(Vector3(-2, 1, 1), Vector3(-1, 1, 1)));
	// A segment of zero length inside the box counts as a hit.
	EXPECT_TRUE(box.intersects_segment(Vector3(1, 1, 1), Vector3(1, 1, 1)));

	EXPECT_TRUE(box.intersects_ray(Vector3(1, 5, 1), Vector3(0, -1, 0), &clip, &normal));
	EXPECT_EQ(clip, Vector3(1, 2, 1));
	EXPECT_EQ(normal, Vector3(0, 1, 0));
	EXPECT_FALSE(box.intersects_ray(Vector3(1, 5, 1), Vector3(0, 1, 0)));
	EXPECT_TRUE(box.intersects_ray(Vector3(1, 1, 1), Vector3(1, 0, 0), &clip));
	EXPECT_EQ(clip, Vector3(1, 1, 1)); // starting inside
}

} // namespace
