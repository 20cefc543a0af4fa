#include "core/math/transform.h"

#include "error_capture.h"

namespace {

using TransformTest = MathTest;

void expect_transform_near(const Transform &a, const Transform &b, double eps) {
	for (int i = 0; i < 3; i++) {
		for (int j = 0; j < 3; j++) {
			EXPECT_NEAR(a.basis[i][j], b.basis[i][j], eps) << "basis " << i << "," << j;
		}
	}
	EXPECT_NEAR_V3(a.origin, b.origin, eps);
}

TEST_F(TransformTest, XformAndInverse) {
	Transform t(Basis(Vector3(0, 1, 0), float(Math_PI / 2)), Vector3(1, 2, 3));
	EXPECT_NEAR_V3(t.xform(Vector3(0, 0, 1)), Vector3(2, 2, 3), 1e-6);
	EXPECT_NEAR_V3(t.xform_inv(Vector3(2, 2, 3)), Vector3(0, 0, 1), 1e-6);
	expect_transform_near(t * t.inverse(), Transform(), 1e-6);

	Transform a(Basis(1, 2, 0, 0, 1, 3, 1, 0, 2), Vector3(-1, 4, 2));
	expect_transform_near(a * a.affine_inverse(), Transform(), 1e-5);
	Vector3 p(0.5f, -3, 7);
	EXPECT_NEAR_V3(a.xform_inv(a.xform(p)), a.basis.xform_inv(a.basis.xform(p)), 1e-5);
	EXPECT_NEAR_V3(a.affine_inverse().xform(a.xform(p)), p, 1e-4);
	// Composition applies the right operand first.
	Transform b(Basis(Vector3(0.2f, 0.3f, 0.4f)), Vector3(3, 0, -1));
	EXPECT_NEAR_V3((a * b).xform(p), a.xform(b.xform(p)), 1e-4);

	Transform singular(Basis(1, 0, 0, 0, 0, 0, 0, 0, 1), Vector3(1, 1, 1));
	singular.affine_invert();
	ASSERT_EQ(captured.errors.size(), 1u);
	EXPECT_EQ(captured.errors[0], "Condition ' det == 0 ' is true.");
	EXPECT_TRUE(std::isfinite(singular.origin.x));
}

TEST_F(TransformTest, Operations) {
	Transform t(Basis(), Vector3(1, 0, 0));
	EXPECT_NEAR_V3(t.rotated(Vector3(0, 0, 1), float(Math_PI / 2)).origin, Vector3(0, 1, 0), 1e-6);
	EXPECT_EQ(t.scaled(Vector3(2, 3, 4)).origin, Vector3(2, 0, 0));
	Transform r(Basis(Vector3(0, 0, 1), float(Math_PI / 2)), Vector3());
	EXPECT_NEAR_V3(r.translated(Vector3(1, 0, 0)).origin, Vector3(0, 1, 0), 1e-6); // local frame
	EXPECT_TRUE(Transform(Basis(1, 1, 0, 0, 1, 0, 0, 0, 2), Vector3()).orthonormalized().basis.is_rotation());
}

TEST_F(TransformTest, LookingAt) {
	Transform t(Basis(), Vector3(0, 0, 5));
	Transform l = t.looking_at(Vector3(0, 0, 0), Vector3(0, 1, 0));
	// −z faces the target.
	EXPECT_NEAR_V3(-l.basis.get_axis(2), Vector3(0, 0, -1), 1e-6);
	EXPECT_NEAR_V3(l.basis.get_axis(1), Vector3(0, 1, 0), 1e-6);
	EXPECT_EQ(l.origin, Vector3(0, 0, 5));
	Transform side = Transform(Basis(), Vector3(3, 0, 0)).looking_at(Vector3(0, 0, 0), Vector3(0, 1, 0));
	EXPECT_NEAR_V3(side.xform(Vector3(0, 0, -3)), Vector3(0, 0, 0), 1e-5);
	EXPECT_TRUE(captured.errors.empty());

	// Degenerate requests are reported and leave the transform as it was.
	Transform odd(Basis(Vector3(0.1f, 0.2f, 0.3f)), Vector3(1, 2, 3));
	EXPECT_EQ(odd.looking_at(Vector3(1, 2, 3), Vector3(0, 1, 0)), odd);
	EXPECT_EQ(odd.looking_at(Vector3(0, 0, 0), Vector3()), odd);
	EXPECT_EQ(odd.looking_at(Vector3(1, 5, 3), Vector3(0, 1, 0)), odd); // up parallel to the view
	ASSERT_EQ(captured.errors.size(), 3u);
	EXPECT_EQ(captured.errors[0], "Condition ' p_eye == p_target ' is true.");
	EXPECT_EQ(captured.errors[1], "Condition ' p_up.length() == 0 ' is true.");
	EXPECT_EQ(captured.errors[2], "Condition ' v_x.length() == 0 ' is true.");
}

TEST_F(TransformTest, Interpolate) {
	Transform a;
	Transform b(Basis(Vector3(0, 1, 0), float(Math_PI / 2)).scaled_local(Vector3(3, 3, 3)), Vector3(10, 0, 0));
	Transform mid = a.interpolate_with(b, 0.5f);
	EXPECT_NEAR_V3(mid.origin, Vector3(5, 0, 0), 1e-5);
	EXPECT_NEAR_V3(mid.basis.get_scale(), Vector3(2, 2, 2), 1e-5);
	Basis expected_rot(Vector3(0, 1, 0), float(Math_PI / 4));
	expect_transform_near(mid, Transform(expected_rot.scaled_local(Vector3(2, 2, 2)), Vector3(5, 0, 0)), 1e-5);
	expect_transform_near(a.interpolate_with(b, 1), b, 1e-5);
	// Uneven scale on a rotated basis survives interpolation with itself.
	Transform c(Basis(Vector3(0.3f, 0.5f, -0.2f)).scaled_local(Vector3(1, 2, 3)), Vector3(1, 2, 3));
	expect_transform_near(c.interpolate_with(c, 0.5f), c, 1e-5);
}

TEST_F(TransformTest, Boxes) {
	Transform t(Basis(Vector3(0, 0, 1), float(Math_PI / 2)), Vector3(10, 0, 0));
	AABB box = t.xform(AABB(Vector3(0, 0, 0), Vector3(2, 1, 1)));
	EXPECT_NEAR_V3(box.position, Vector3(9, 0, 0), 1e-5);
	EXPECT_NEAR_V3(box.size, Vector3(1, 2, 1), 1e-5);
	AABB back = t.xform_inv(box);
	EXPECT_NEAR_V3(back.position, Vector3(0, 0, 0), 1e-5);
	EXPECT_NEAR_V3(back.size, Vector3(2, 1, 1), 1e-5);
	Plane p = t.xform(Plane(Vector3(1, 0, 0), 2));
	EXPECT_NEAR_V3(p.normal, Vector3(0, 1, 0), 1e-6);
	EXPECT_NEAR(p.d, 2, 1e-5);
	Plane q = t.xform_inv(p);
	EXPECT_NEAR_V3(q.normal, Vector3(1, 0, 0), 1e-6);
	EXPECT_NEAR(q.d, 2, 1e-5);
}

} // namespace
