#include "core/math/basis.h"
#include "core/math/quat.h"

#include "error_capture.h"

#include <cmath>

namespace {

using QuatTest = MathTest;

#define EXPECT_NEAR_Q(m_a, m_b, m_eps)        \
	do {                                      \
		EXPECT_NEAR((m_a).x, (m_b).x, m_eps); \
		EXPECT_NEAR((m_a).y, (m_b).y, m_eps); \
		EXPECT_NEAR((m_a).z, (m_b).z, m_eps); \
		EXPECT_NEAR((m_a).w, (m_b).w, m_eps); \
	} while (0)

TEST_F(QuatTest, Basics) {
	Quat q;
	EXPECT_EQ(q, Quat(0, 0, 0, 1));
	EXPECT_EQ(Quat(1, 2, 3, 4).inverse(), Quat(-1, -2, -3, 4));
	EXPECT_EQ(Quat(1, 2, 3, 4).length_squared(), 30.0f);
	EXPECT_EQ(Quat(1, 2, 3, 4).dot(Quat(1, 1, 1, 1)), 10.0f);
	EXPECT_NEAR_Q(Quat(0, 0, 3, 4).normalized(), Quat(0, 0, 0.6f, 0.8f), 1e-6);
	EXPECT_TRUE(Quat(0, 0, 0.6f, 0.8f).is_normalized());
	EXPECT_FALSE(Quat(0, 0, 0.6f, 0.9f).is_normalized());
	// No zero test: the zero quaternion normalizes to non-finite components.
	Quat z = Quat(0, 0, 0, 0).normalized();
	EXPECT_FALSE(std::isfinite(z.x));
	EXPECT_FALSE(std::isfinite(z.w));
	EXPECT_EQ(Quat(1, 2, 3, 4) * 2.0f, Quat(2, 4, 6, 8));
	EXPECT_EQ(Quat(2, 4, 6, 8) / 2.0f, Quat(1, 2, 3, 4));
	EXPECT_EQ(-Quat(1, 2, 3, 4), Quat(-1, -2, -3, -4));
}

TEST_F(QuatTest, AxisAngleAndRotation) {
	Quat q(Vector3(0, 0, 1), float(Math_PI / 2));
	EXPECT_NEAR_Q(q, Quat(0, 0, std::sqrt(0.5f), std::sqrt(0.5f)), 1e-6);
	EXPECT_NEAR_V3(q.xform(Vector3(1, 0, 0)), Vector3(0, 1, 0), 1e-6);
	// Unnormalized axes are divided by their length.
	EXPECT_NEAR_Q(Quat(Vector3(0, 0, 5), float(Math_PI / 2)), q, 1e-6);
	// A zero axis gives the zero quaternion.
	EXPECT_EQ(Quat(Vector3(), 1.0f), Quat(0, 0, 0, 0));
	// Composition: two quarter turns about z make a half turn.
	EXPECT_NEAR_V3((q * q).xform(Vector3(1, 0, 0)), Vector3(-1, 0, 0), 1e-6);
	Vector3 axis;
	real_t angle;
	q.get_axis_angle(axis, angle);
	EXPECT_NEAR_V3(axis, Vector3(0, 0, 1), 1e-6);
	EXPECT_NEAR(angle, Math_PI / 2, 1e-6);
}

TEST_F(QuatTest, EulerIsYXZ) {
	Vector3 e(0.3f, -0.7f, 1.1f);
	Quat q(e);
	// The same rotation as the Basis built from the same angles.
	Basis b(e);
	Vector3 v(0.2f, -1.3f, 0.7f);
	EXPECT_NEAR_V3(q.xform(v), b.xform(v), 1e-5);
	EXPECT_NEAR_V3(q.get_euler(), e, 1e-5);
	Quat s;
	s.set_euler(e);
	EXPECT_NEAR_Q(s, q, 1e-7);
	// Y · X · Z: the Z rotation applies first.
	Quat y(Vector3(0, 1, 0), -0.7f), x(Vector3(1, 0, 0), 0.3f), zq(Vector3(0, 0, 1), 1.1f);
	EXPECT_NEAR_Q(y * x * zq, q, 1e-6);
}

TEST_F(QuatTest, Slerp) {
	Quat a;
	Quat b(Vector3(0, 1, 0), float(Math_PI / 2));
	EXPECT_NEAR_Q(a.slerp(b, 0.5f), Quat(Vector3(0, 1, 0), float(Math_PI / 4)), 1e-6);
	EXPECT_NEAR_Q(a.slerp(b, 0), a, 1e-6);
	EXPECT_NEAR_Q(a.slerp(b, 1), b, 1e-6);
	// The shortest path: −b is the same rotation and gives the same result.
	EXPECT_NEAR_Q(a.slerp(-b, 0.5f), a.slerp(b, 0.5f), 1e-6);
	// Opposite quaternions (the same rotation): the nearly-equal branch, no NaN.
	Quat o = b.slerp(-b, 0.3f);
	EXPECT_NEAR_Q(o, b, 1e-6);
	// Equal quaternions.
	EXPECT_NEAR_Q(b.slerp(b, 0.7f), b, 1e-6);

	// slerpni does not flip and returns this when nearly equal.
	EXPECT_EQ(b.slerpni(b, 0.5f), b);
	EXPECT_EQ(b.slerpni(-b, 0.5f), b); // |dot| > 0.9999
	EXPECT_NEAR_Q(a.slerpni(b, 0.5f), Quat(Vector3(0, 1, 0), float(Math_PI / 4)), 1e-6);

	// cubic_slerp with its control points on the same arc stays on it.
	Quat pre(Vector3(0, 1, 0), float(-Math_PI / 4));
	Quat post(Vector3(0, 1, 0), float(3 * Math_PI / 4));
	Quat c = a.cubic_slerp(b, pre, post, 0.5f);
	EXPECT_TRUE(std::isfinite(c.x) && std::isfinite(c.w));
	EXPECT_NEAR(c.x, 0, 1e-6);
	EXPECT_NEAR(c.z, 0, 1e-6);
	EXPECT_NEAR_Q(a.cubic_slerp(b, pre, post, 0), a, 1e-6);
	EXPECT_NEAR_Q(a.cubic_slerp(b, pre, post, 1), b, 1e-6);
}

TEST_F(QuatTest, ShortestArc) {
	Quat q(Vector3(1, 0, 0), Vector3(0, 1, 0));
	EXPECT_NEAR_V3(q.xform(Vector3(1, 0, 0)), Vector3(0, 1, 0), 1e-6);
	EXPECT_EQ(Quat(Vector3(1, 0, 0), Vector3(-1, 0, 0)), Quat(0, 1, 0, 0));
	EXPECT_TRUE(captured.errors.empty());
}

} // namespace
