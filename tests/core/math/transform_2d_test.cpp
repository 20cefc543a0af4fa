#include "core/math/transform_2d.h"

#include "error_capture.h"

namespace {

using Transform2DTest = MathTest;

void expect_t2d_near(const Transform2D &a, const Transform2D &b, double eps) {
	for (int i = 0; i < 3; i++) {
		EXPECT_NEAR(a[i].x, b[i].x, eps) << "column " << i;
		EXPECT_NEAR(a[i].y, b[i].y, eps) << "column " << i;
	}
}

TEST_F(Transform2DTest, ConstructionAndXform) {
	Transform2D t(float(Math_PI / 2), Vector2(10, 20));
	EXPECT_NEAR_V2(t.elements[0], Vector2(0, 1), 1e-6);
	EXPECT_NEAR_V2(t.elements[1], Vector2(-1, 0), 1e-6);
	EXPECT_NEAR_V2(t.xform(Vector2(1, 0)), Vector2(10, 21), 1e-5);
	EXPECT_NEAR_V2(t.basis_xform(Vector2(1, 0)), Vector2(0, 1), 1e-6);
	EXPECT_NEAR_V2(t.xform_inv(Vector2(10, 21)), Vector2(1, 0), 1e-5);
	EXPECT_NEAR_V2(t.basis_xform_inv(Vector2(0, 1)), Vector2(1, 0), 1e-6);
	// p.x × x axis + p.y × y axis + origin.
	Transform2D m(Vector2(2, 0), Vector2(1, 3), Vector2(5, 5));
	EXPECT_EQ(m.xform(Vector2(1, 2)), Vector2(2 + 2 + 5, 6 + 5));
}

TEST_F(Transform2DTest, RotationAndScale) {
	Transform2D t(0.7f, Vector2(1, 2));
	EXPECT_FLOAT_EQ(t.get_rotation(), 0.7f);
	t.elements[0] *= 2;
	t.elements[1] *= 3;
	EXPECT_FLOAT_EQ(t.get_rotation(), 0.7f);
	EXPECT_NEAR_V2(t.get_scale(), Vector2(2, 3), 1e-6);
	// A reflection: the y scale turns negative and the rotation reads the x axis
	// with its y component negated.
	Transform2D flip(Vector2(1, 0), Vector2(0, -1), Vector2());
	EXPECT_EQ(flip.get_scale(), Vector2(1, -1));
	EXPECT_EQ(flip.get_rotation(), 0.0f);
	Transform2D tilted(Vector2(0.6f, 0.8f), Vector2(0.8f, -0.6f), Vector2());
	EXPECT_FLOAT_EQ(tilted.get_rotation(), std::atan2(-0.8f, 0.6f));
	EXPECT_FLOAT_EQ(tilted.get_scale().y, -1.0f);
}

TEST_F(Transform2DTest, Inverses) {
	Transform2D t(0.7f, Vector2(3, -4));
	expect_t2d_near(t * t.inverse(), Transform2D(), 1e-6);
	Transform2D a(Vector2(2, 1), Vector2(-1, 3), Vector2(4, 5));
	expect_t2d_near(a * a.affine_inverse(), Transform2D(), 1e-6);
	expect_t2d_near(a.affine_inverse() * a, Transform2D(), 1e-6);
	Vector2 p(1.5f, -2);
	EXPECT_NEAR_V2(a.affine_inverse().xform(a.xform(p)), p, 1e-5);

	Transform2D singular(Vector2(1, 2), Vector2(2, 4), Vector2(1, 1));
	EXPECT_EQ(singular.affine_inverse(), singular);
	ASSERT_EQ(captured.errors.size(), 1u);
	EXPECT_EQ(captured.errors[0], "Condition ' det == 0 ' is true.");
}

TEST_F(Transform2DTest, Operations) {
	Transform2D t(0.0f, Vector2(1, 1));
	// Rotation in the parent frame moves the origin too.
	EXPECT_NEAR_V2(t.rotated(float(Math_PI / 2)).get_origin(), Vector2(-1, 1), 1e-6);
	// Scaling scales the origin as well.
	EXPECT_EQ(t.scaled(Vector2(2, 3)).get_origin(), Vector2(2, 3));
	// Translation in the local frame.
	Transform2D r(float(Math_PI / 2), Vector2());
	EXPECT_NEAR_V2(r.translated(Vector2(1, 0)).get_origin(), Vector2(0, 1), 1e-6);
	Transform2D skew(Vector2(2, 0), Vector2(1, 1), Vector2(3, 3));
	Transform2D o = skew.orthonormalized();
	EXPECT_NEAR_V2(o.elements[0], Vector2(1, 0), 1e-6);
	EXPECT_NEAR_V2(o.elements[1], Vector2(0, 1), 1e-6);
	EXPECT_EQ(o.get_origin(), Vector2(3, 3));
	// Composition applies the right operand first.
	Transform2D a(0.3f, Vector2(1, 2)), b(-1.1f, Vector2(-3, 0.5f));
	Vector2 p(0.25f, 4);
	EXPECT_NEAR_V2((a * b).xform(p), a.xform(b.xform(p)), 1e-5);
}

TEST_F(Transform2DTest, Interpolate) {
	Transform2D a(0.0f, Vector2(0, 0));
	Transform2D b(float(Math_PI / 2), Vector2(10, 0));
	Transform2D mid = a.interpolate_with(b, 0.5f);
	EXPECT_NEAR(mid.get_rotation(), Math_PI / 4, 1e-6);
	EXPECT_NEAR_V2(mid.get_origin(), Vector2(5, 0), 1e-6);
	expect_t2d_near(a.interpolate_with(b, 0), a, 1e-6);
	expect_t2d_near(a.interpolate_with(b, 1), b, 1e-6);
	// Nearly equal rotations take the normalized-lerp branch.
	Transform2D c(0.01f, Vector2());
	EXPECT_NEAR(a.interpolate_with(c, 0.5f).get_rotation(), 0.005, 1e-6);
	// Opposite directions: dot is −1, the spherical branch stays finite.
	Transform2D d(float(Math_PI), Vector2());
	Transform2D half = a.interpolate_with(d, 0.5f);
	EXPECT_TRUE(std::isfinite(half.elements[0].x) && std::isfinite(half.elements[0].y));
	// Scales are interpolated per axis, so a rotated, unevenly scaled transform
	// interpolated with itself comes back unchanged.
	Transform2D s(0.8f, Vector2(1, 2));
	s.elements[0] *= 2;
	s.elements[1] *= 5;
	expect_t2d_near(s.interpolate_with(s, 0.5f), s, 1e-5);
	Transform2D s2 = s;
	s2.elements[0] *= 2; // x scale 4
	EXPECT_NEAR_V2(s.interpolate_with(s2, 0.5f).get_scale(), Vector2(3, 5), 1e-5);
}

TEST_F(Transform2DTest, Rects) {
	Transform2D t(float(Math_PI / 2), Vector2(10, 0));
	Rect2 r = t.xform(Rect2(0, 0, 2, 1));
	EXPECT_NEAR(r.position.x, 9, 1e-5);
	EXPECT_NEAR(r.position.y, 0, 1e-5);
	EXPECT_NEAR(r.size.x, 1, 1e-5);
	EXPECT_NEAR(r.size.y, 2, 1e-5);
	Rect2 back = t.xform_inv(r);
	EXPECT_NEAR(back.size.x, 2, 1e-5);
	EXPECT_NEAR(back.size.y, 1, 1e-5);
	EXPECT_TRUE(captured.errors.empty());
}

} // namespace
