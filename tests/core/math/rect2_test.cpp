#include "core/math/rect2.h"

#include "error_capture.h"

namespace {

using Rect2Test = MathTest;

TEST_F(Rect2Test, HasPointIsHalfOpen) {
	Rect2 r(0, 0, 2, 2);
	const struct {
		Vector2 p;
		bool inside;
	} cases[] = {
		{ Vector2(0, 0), true },
		{ Vector2(1, 1), true },
		{ Vector2(1.999f, 1.999f), true },
		{ Vector2(2, 1), false }, // far edge excluded
		{ Vector2(1, 2), false },
		{ Vector2(-0.001f, 1), false },
	};
	for (const auto &c : cases) {
		EXPECT_EQ(r.has_point(c.p), c.inside) << c.p.x << "," << c.p.y;
	}
}

TEST_F(Rect2Test, IntersectsAndEncloses) {
	Rect2 r(0, 0, 2, 2);
	EXPECT_TRUE(r.intersects(Rect2(1, 1, 2, 2)));
	EXPECT_FALSE(r.intersects(Rect2(2, 0, 1, 1))); // touching edges
	EXPECT_FALSE(r.intersects(Rect2(0, 2, 1, 1)));
	EXPECT_FALSE(r.intersects(Rect2(-1, 0, 1, 1)));
	EXPECT_FALSE(r.encloses(r)); // the far edge must be strictly inside
	EXPECT_TRUE(r.encloses(Rect2(0, 0, 1, 1)));
	EXPECT_FALSE(r.encloses(Rect2(0, 0, 2, 1)));
	EXPECT_FALSE(r.encloses(Rect2(-0.5f, 0, 1, 1)));
}

TEST_F(Rect2Test, Combinations) {
	Rect2 r(0, 0, 2, 2);
	EXPECT_EQ(r.clip(Rect2(1, 1, 5, 5)), Rect2(1, 1, 1, 1));
	EXPECT_EQ(r.clip(Rect2(3, 3, 1, 1)), Rect2());
	EXPECT_EQ(r.clip(Rect2(2, 0, 1, 1)), Rect2()); // touching only
	EXPECT_EQ(r.merge(Rect2(3, -1, 1, 1)), Rect2(0, -1, 4, 3));
	EXPECT_EQ(r.expand(Vector2(-1, 5)), Rect2(-1, 0, 3, 5));
	EXPECT_EQ(r.expand(Vector2(1, 1)), r);
	EXPECT_EQ(r.grow(1), Rect2(-1, -1, 4, 4));
	EXPECT_EQ(r.grow_individual(1, 2, 3, 4), Rect2(-1, -2, 6, 8));
}

TEST_F(Rect2Test, GrowMargin) {
	Rect2 r(0, 0, 2, 2);
	const struct {
		int margin;
		Rect2 expected;
	} cases[] = {
		{ MARGIN_LEFT, Rect2(-1, 0, 3, 2) },
		{ MARGIN_TOP, Rect2(0, -1, 2, 3) },
		{ MARGIN_RIGHT, Rect2(0, 0, 3, 2) },
		{ MARGIN_BOTTOM, Rect2(0, 0, 2, 3) },
		{ 4, r },
		{ -1, r },
	};
	for (const auto &c : cases) {
		EXPECT_EQ(r.grow_margin(c.margin, 1), c.expected) << c.margin;
	}
}

TEST_F(Rect2Test, AreaAndAbs) {
	EXPECT_EQ(Rect2(0, 0, 2, 3).get_area(), 6.0f);
	EXPECT_TRUE(Rect2(0, 0, 0, 3).has_no_area());
	EXPECT_TRUE(Rect2(0, 0, 3, -1).has_no_area());
	EXPECT_FALSE(Rect2(0, 0, 1, 1).has_no_area());
	EXPECT_EQ(Rect2(5, 5, -2, 3).abs(), Rect2(3, 5, 2, 3));
	EXPECT_EQ(Rect2(1, 2, 3, 4).get_end(), Vector2(4, 6));
}

TEST_F(Rect2Test, Segment) {
	Rect2 r(0, 0, 2, 2);
	Vector2 pos, normal;
	EXPECT_TRUE(r.intersects_segment(Vector2(-1, 1), Vector2(3, 1), &pos, &normal));
	EXPECT_EQ(pos, Vector2(0, 1));
	EXPECT_EQ(normal, Vector2(-1, 0));
	EXPECT_FALSE(r.intersects_segment(Vector2(-1, 3), Vector2(3, 3)));
	// A segment with no extent on one axis divides by nothing.
	EXPECT_TRUE(r.intersects_segment(Vector2(1, 1), Vector2(1, 1)));
	EXPECT_TRUE(captured.errors.empty());
}

} // namespace
