#include "core/math/basis.h"

#include "error_capture.h"

#include <cmath>

namespace {

using BasisTest = MathTest;

void expect_basis_near(const Basis &a, const Basis &b, double eps) {
	for (int i = 0; i < 3; i++) {
		for (int j = 0; j < 3; j++) {
			EXPECT_NEAR(a[i][j], b[i][j], eps) << "element " << i << "," << j;
		}
	}
}

TEST_F(BasisTest, RowsAndColumns) {
	Basis b(1, 2, 3, 4, 5, 6, 7, 8, 10);
	EXPECT_EQ(b.get_axis(0), Vector3(1, 4, 7));
	EXPECT_EQ(b[0], Vector3(1, 2, 3));
	Vector3 v(1, -1, 2);
	EXPECT_EQ(b.xform(v), Vector3(5, 11, 19));
	EXPECT_EQ(b.xform_inv(v), Vector3(11, 13, 17)); // columns
	EXPECT_EQ(b.tdotx(v), 11.0f);
	EXPECT_EQ(b.tdoty(v), 13.0f);
	EXPECT_EQ(b.tdotz(v), 17.0f);
	EXPECT_EQ(b.transposed(), Basis(1, 4, 7, 2, 5, 8, 3, 6, 10));
	EXPECT_EQ(b.determinant(), -3.0f);
	Basis m;
	m.set_axis(1, Vector3(7, 8, 9));
	EXPECT_EQ(m, Basis(1, 7, 0, 0, 8, 0, 0, 9, 1));
}

TEST_F(BasisTest, Inverse) {
	Basis b(1, 2, 3, 4, 5, 6, 7, 8, 10);
	expect_basis_near(b * b.inverse(), Basis(), 1e-5);
	expect_basis_near(b.inverse() * b, Basis(), 1e-5);

	// A singular matrix is reported and left unchanged, never filled with infinities.
	Basis s(1, 2, 3, 2, 4, 6, 0, 0, 1);
	EXPECT_EQ(s.inverse(), s);
	ASSERT_EQ(captured.errors.size(), 1u);
	EXPECT_EQ(captured.errors[0], "Condition ' det == 0 ' is true.");
}

TEST_F(BasisTest, EulerRoundTrip) {
	const Vector3 cases[] = {
		Vector3(0.3f, -0.7f, 1.1f),
		Vector3(-1.2f, 2.5f, -0.4f),
		Vector3(0.5f, 0, 0), // pure X: read back as (angle, 0, 0)
		Vector3(-2.0f, 0, 0),
		Vector3(0, 1.0f, 0),
		Vector3(0, 0, -1.0f),
		// Gimbal lock: x = ±π/2, where z is folded into y.
		Vector3(float(Math_PI / 2), 0.6f, 0),
		Vector3(float(-Math_PI / 2), 0.6f, 0),
		Vector3(float(-Math_PI / 2), -2.1f, 0),
	};
	for (const Vector3 &e : cases) {
		Basis b(e);
		Vector3 back = b.get_euler();
		expect_basis_near(Basis(back), b, 2e-5);
		if (e.x > -1.5f && e.x < 1.5f) {
			EXPECT_NEAR_V3(back, e, 2e-5);
		}
	}
	// The pure X form does not go through asin (atan2 keeps angles past π/2).
	EXPECT_NEAR_V3(Basis(Vector3(2.0f, 0, 0)).get_euler(), Vector3(2.0f, 0, 0), 1e-6);
	// The matrix is Y · X · Z.
	Vector3 e(0.3f, -0.7f, 1.1f);
	expect_basis_near(Basis(e), Basis(Vector3(0, 1, 0), e.y) * Basis(Vector3(1, 0, 0), e.x) * Basis(Vector3(0, 0, 1), e.z), 1e-6);
}

TEST_F(BasisTest, GimbalLockExactValues) {
	// elements[1][2] exactly ±1: x is ±π/2 and y comes from row 0.
	Basis down(0, 1, 0, 0, 0, -1, -1, 0, 0); // m12 = −1
	EXPECT_NEAR_V3(down.get_euler(), Vector3(float(Math_PI / 2), float(Math_PI / 2), 0), 1e-6);
	Basis up = Basis(Vector3(float(-Math_PI / 2), 0.8f, 0));
	ASSERT_GE(up[1][2], 1.0f);
	EXPECT_NEAR_V3(up.get_euler(), Vector3(float(-Math_PI / 2), 0.8f, 0), 1e-6);
}

TEST_F(BasisTest, ScaleAndOrthonormalize) {
	Basis b(Vector3(0.2f, 0.4f, -0.3f));
	Basis scaled = b.scaled_local(Vector3(2, 3, 4));
	EXPECT_NEAR_V3(scaled.get_scale(), Vector3(2, 3, 4), 1e-5);
	// A reflection makes all three factors negative.
	Basis mirrored = b.scaled_local(Vector3(2, 3, -4));
	EXPECT_NEAR_V3(mirrored.get_scale(), Vector3(-2, -3, -4), 1e-5);
	// scale() scales rows.
	EXPECT_EQ(Basis().scaled(Vector3(1, 2, 3)), Basis(1, 0, 0, 0, 2, 0, 0, 0, 3));
	EXPECT_EQ(Basis(1, 1, 1, 1, 1, 1, 1, 1, 1).scaled(Vector3(1, 2, 3)), Basis(1, 1, 1, 2, 2, 2, 3, 3, 3));

	Basis o = scaled.orthonormalized();
	expect_basis_near(o, b, 1e-5);
	EXPECT_TRUE(o.is_rotation());
	// Gram–Schmidt in x, y, z order: x keeps its direction.
	Basis skew(1, 1, 0, 0, 1, 0, 0, 0, 1);
	Basis on = skew.orthonormalized();
	EXPECT_NEAR_V3(on.get_axis(0), Vector3(1, 0, 0), 1e-6);
	EXPECT_NEAR_V3(on.get_axis(1), Vector3(0, 1, 0), 1e-6);
	// A zero column stays zero instead of becoming NaN.
	Basis degenerate(1, 0, 0, 0, 0, 0, 0, 0, 1);
	Basis d = degenerate.orthonormalized();
	EXPECT_EQ(d.get_axis(1), Vector3());
	EXPECT_EQ(d.get_axis(0), Vector3(1, 0, 0));
}

TEST_F(BasisTest, Quaternions) {
	// Each branch of the trace method: positive trace and each leading diagonal.
	const struct {
		Vector3 axis;
		real_t angle;
	} cases[] = {
		{ Vector3(0, 0, 1), 0.5f },
		{ Vector3(1, 0, 0), 3.0f },
		{ Vector3(0, 1, 0), 3.0f },
		{ Vector3(0, 0, 1), 3.0f },
		{ Vector3(1, 1, 1).normalized(), 2.9f },
	};
	for (const auto &c : cases) {
		Quat q(c.axis, c.angle);
		Basis b(q);
		Quat back = b.get_quat();
		// q and −q are the same rotation.
		real_t sign = back.dot(q) < 0 ? -1.0f : 1.0f;
		EXPECT_NEAR(back.x * sign, q.x, 1e-5);
		EXPECT_NEAR(back.y * sign, q.y, 1e-5);
		EXPECT_NEAR(back.z * sign, q.z, 1e-5);
		EXPECT_NEAR(back.w * sign, q.w, 1e-5);
		expect_basis_near(Basis(c.axis, c.angle), b, 1e-5);
	}
	// The rotation quaternion ignores scale and reflection.
	Quat q(Vector3(0, 1, 0), 0.7f);
	Basis scaled = Basis(q).scaled_local(Vector3(2, -3, 4));
	Quat r = scaled.get_rotation_quat();
	Basis rebuilt(r);
	rebuilt.scale_local(scaled.get_scale());
	expect_basis_near(rebuilt, scaled, 1e-5);
}

TEST_F(BasisTest, Slerp) {
	Basis a;
	Basis b(Vector3(0, 1, 0), float(Math_PI / 2));
	expect_basis_near(a.slerp(b, 0.5f), Basis(Vector3(0, 1, 0), float(Math_PI / 4)), 1e-6);
	// Row lengths are interpolated: from unit rows to rows of length 3.
	Basis big = Basis().scaled(Vector3(3, 3, 3));
	Basis half = a.slerp(big, 0.5f);
	EXPECT_NEAR(half[0].length(), 2.0f, 1e-5);
	EXPECT_NEAR(half[2].length(), 2.0f, 1e-5);
}

TEST_F(BasisTest, OrthogonalIndex) {
	EXPECT_EQ(Basis().get_orthogonal_index(), 0);
	// Every entry is a distinct proper rotation of −1, 0, 1 and reads back as its index.
	for (int i = 0; i < 24; i++) {
		Basis b;
		b.set_orthogonal_index(i);
		EXPECT_EQ(b.get_orthogonal_index(), i);
		EXPECT_EQ(b.determinant(), 1.0f);
		EXPECT_TRUE(b.is_rotation());
		for (int j = 0; j < i; j++) {
			Basis other;
			other.set_orthogonal_index(j);
			EXPECT_NE(b, other) << i << " " << j;
		}
		// Nearly aligned matrices round to the same entry.
		Basis noisy = b.rotated(Vector3(1, 2, 3).normalized(), 0.1f);
		EXPECT_EQ(noisy.get_orthogonal_index(), i);
	}
	// A reflection or a non-axis-aligned matrix is not in the table.
	EXPECT_EQ(Basis(-1, 0, 0, 0, 1, 0, 0, 0, 1).get_orthogonal_index(), 0);
	EXPECT_EQ(Basis(Vector3(0, 0, 1), float(Math_PI / 4)).get_orthogonal_index(), 0);
	EXPECT_TRUE(captured.errors.empty());
	Basis keep(2, 0, 0, 0, 2, 0, 0, 0, 2);
	keep.set_orthogonal_index(24);
	EXPECT_EQ(keep, Basis(2, 0, 0, 0, 2, 0, 0, 0, 2));
	ASSERT_EQ(captured.errors.size(), 1u);
	EXPECT_EQ(captured.errors[0], "Index p_index=24 out of size (24=24)");
}

TEST_F(BasisTest, Diagonalize) {
	Basis m(4, 1, 0.5f, 1, 3, 0.2f, 0.5f, 0.2f, 2);
	Basis original = m;
	Basis rot = m.diagonalize();
	EXPECT_TRUE(m.is_diagonal());
	EXPECT_TRUE(rot.is_rotation());
	// rot · original · rotᵀ is the diagonal matrix.
	expect_basis_near(rot * original * rot.transposed(), m, 1e-4);
	EXPECT_NEAR(m[0][0] + m[1][1] + m[2][2], 9.0f, 1e-4); // the trace is kept

	Basis asym(1, 2, 0, 0, 1, 0, 0, 0, 1);
	EXPECT_EQ(asym.diagonalize(), Basis());
	ASSERT_EQ(captured.errors.size(), 1u);
	EXPECT_EQ(captured.errors[0], "Condition ' !is_symmetric() ' is true. returned: Basis()");
}

TEST_F(BasisTest, AxisAngle) {
	Vector3 axis;
	real_t angle;
	Basis(Vector3(1, 2, 2).normalized(), 1.3f).get_axis_angle(axis, angle);
	EXPECT_NEAR_V3(axis, Vector3(1, 2, 2).normalized(), 1e-5);
	EXPECT_NEAR(angle, 1.3f, 1e-5);
	Basis().get_axis_angle(axis, angle);
	EXPECT_EQ(angle, 0.0f);
	EXPECT_EQ(axis, Vector3(0, 1, 0));
	EXPECT_TRUE(Basis(1, 0, 0, 0, 1, 0, 0, 0, 1.000001f).is_equal_approx(Basis()));
	EXPECT_FALSE(Basis(1, 0, 0, 0, 1, 0, 0, 0, 1.0001f).is_equal_approx(Basis()));
}

} // namespace
