#include "core/math/plane.h"

#include "error_capture.h"

namespace {

using PlaneTest = MathTest;

TEST_F(PlaneTest, Normalize) {
	Plane p(0, 3, 4, 10);
	EXPECT_EQ(p.normalized(), Plane(0, 0.6f, 0.8f, 2));
	EXPECT_EQ(Plane(0, 0, 0, 5).normalized(), Plane(0, 0, 0, 0));
}

TEST_F(PlaneTest, Distances) {
	Plane p(Vector3(0, 1, 0), 2);
	EXPECT_EQ(p.distance_to(Vector3(5, 5, 5)), 3.0f);
	EXPECT_TRUE(p.is_point_over(Vector3(0, 2.5f, 0)));
	EXPECT_FALSE(p.is_point_over(Vector3(0, 2, 0)));
	EXPECT_TRUE(p.has_point(Vector3(7, 2.000005f, 0)));
	EXPECT_FALSE(p.has_point(Vector3(7, 2.001f, 0)));
	EXPECT_TRUE(p.has_point(Vector3(7, 2.001f, 0), 0.01f));
	EXPECT_EQ(p.project(Vector3(3, 7, 4)), Vector3(3, 2, 4));
	EXPECT_EQ(p.center(), Vector3(0, 2, 0));
	EXPECT_EQ(p.get_any_point(), Vector3(0, 2, 0));
	EXPECT_EQ(-p, Plane(0, -1, 0, -2));
}

TEST_F(PlaneTest, FromPoints) {
	Plane cw(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0));
	Plane ccw(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), COUNTERCLOCKWISE);
	EXPECT_EQ(cw.normal, Vector3(0, 0, -1));
	EXPECT_EQ(ccw.normal, Vector3(0, 0, 1));
	EXPECT_EQ(Plane(Vector3(0, 0, 5), Vector3(0, 0, 1)).d, 5.0f);
}

TEST_F(PlaneTest, Intersections) {
	Vector3 r;
	EXPECT_TRUE(Plane(1, 0, 0, 1).intersect_3(Plane(0, 1, 0, 2), Plane(0, 0, 1, 3), &r));
	EXPECT_EQ(r, Vector3(1, 2, 3));
	EXPECT_FALSE(Plane(1, 0, 0, 1).intersect_3(Plane(1, 0, 0, 2), Plane(0, 0, 1, 3), &r));

	Plane ground(Vector3(0, 1, 0), 0);
	EXPECT_TRUE(ground.intersects_ray(Vector3(1, 5, 1), Vector3(0, -1, 0), &r));
	EXPECT_EQ(r, Vector3(1, 0, 1));
	EXPECT_FALSE(ground.intersects_ray(Vector3(1, 5, 1), Vector3(0, 1, 0), &r)); // pointing away
	EXPECT_FALSE(ground.intersects_ray(Vector3(1, 5, 1), Vector3(1, 0, 0), &r)); // parallel

	EXPECT_TRUE(ground.intersects_segment(Vector3(0, 1, 0), Vector3(0, -3, 0), &r));
	EXPECT_EQ(r, Vector3(0, 0, 0));
	EXPECT_FALSE(ground.intersects_segment(Vector3(0, 1, 0), Vector3(0, 0.5f, 0), &r));
	EXPECT_FALSE(ground.intersects_segment(Vector3(0, 1, 0), Vector3(3, 1, 0), &r));
	EXPECT_TRUE(ground.intersects_segment(Vector3(0, 1, 0), Vector3(0, 0, 0), &r)); // end on the plane
	EXPECT_TRUE(captured.errors.empty());
}

} // namespace
