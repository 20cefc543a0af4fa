/*
 * Builds rotation quaternions from matrices, vector pairs, Euler angles and axis-angle pairs,
 * converts them back, and composes and interpolates them. Conversions back to angles go through
 * Basis, while the setters compute the components directly from half angles. The rotation formulas
 * assume unit length, and normalizing is left to the caller.
 */
#include "core/math/quat.h"

#include "core/ustring.h"

#include "core/math/basis.h"

Quat::Quat(const Basis &p_basis) {
	*this = p_basis.get_quat();
}

Quat::Quat(const Vector3 &p_v0, const Vector3 &p_v1) {
	Vector3 c = p_v0.cross(p_v1);
	real_t d = p_v0.dot(p_v1);
	if (d < -1.0f + real_t(CMP_EPSILON)) {
		x = 0;
		y = 1;
		z = 0;
		w = 0;
	} else {
		// With unit inputs, c is the axis times sin θ and d is cos θ, so s is 2 cos(θ/2) and c / s
		// is the axis times sin(θ/2). From x to y: d = 0, s = 1.414, giving (0, 0, 0.707, 0.707).
		// The branch above keeps s away from zero.
		real_t s = Math::sqrt((1.0f + d) * 2.0f);
		real_t rs = 1.0f / s;
		x = c.x * rs;
		y = c.y * rs;
		z = c.z * rs;
		w = s * 0.5f;
	}
}

// Sines and cosines of the half angles of three successive rotations.
struct HalfAngles {
	// The digits give the place in the rotation product, not the axis: set_euler_yxz passes y
	// first, so c1 and s1 belong to y there.
	real_t c1, s1, c2, s2, c3, s3;
	HalfAngles(real_t p_a1, real_t p_a2, real_t p_a3) :
		c1(Math::cos(p_a1 * 0.5f)),
		s1(Math::sin(p_a1 * 0.5f)),
		c2(Math::cos(p_a2 * 0.5f)),
		s2(Math::sin(p_a2 * 0.5f)),
		c3(Math::cos(p_a3 * 0.5f)),
		s3(Math::sin(p_a3 * 0.5f)) {}
};

void Quat::set_euler_xyz(const Vector3 &p_euler) {
	// X(a) · Y(b) · Z(c) multiplied out.
	HalfAngles h(p_euler.x, p_euler.y, p_euler.z);
	set(h.s1 * h.c2 * h.c3 + h.s2 * h.s3 * h.c1,
		-h.s1 * h.s3 * h.c2 + h.s2 * h.c1 * h.c3,
		h.s1 * h.s2 * h.c3 + h.s3 * h.c1 * h.c2,
		-h.s1 * h.s2 * h.s3 + h.c1 * h.c2 * h.c3);
}

Vector3 Quat::get_euler_xyz() const {
	// Read back through the matrix, which handles the gimbal-lock cases.
	Basis m(*this);
	real_t sy = m[0][2];
	// At ±90° about y, the x and z rotations share one axis and cannot be told apart, so z is set
	// to 0 and x carries both. Testing with >= also keeps a value rounded past 1 away from asin.
	if (sy >= 1) {
		return Vector3(Math::atan2(m[2][1], m[1][1]), real_t(Math_PI / 2), 0);
	}
	if (sy <= -1) {
		return Vector3(Math::atan2(m[2][1], m[1][1]), real_t(-Math_PI / 2), 0);
	}
	return Vector3(Math::atan2(-m[1][2], m[2][2]), Math::asin(sy), Math::atan2(-m[0][1], m[0][0]));
}

void Quat::set_euler_yxz(const Vector3 &p_euler) {
	// Y(e.y) · X(e.x) · Z(e.z) multiplied out.
	HalfAngles h(p_euler.y, p_euler.x, p_euler.z);
	set(h.s1 * h.c2 * h.s3 + h.c1 * h.s2 * h.c3,
		h.s1 * h.c2 * h.c3 - h.c1 * h.s2 * h.s3,
		-h.s1 * h.s2 * h.c3 + h.c1 * h.c2 * h.s3,
		h.s1 * h.s2 * h.s3 + h.c1 * h.c2 * h.c3);
}

Vector3 Quat::get_euler_yxz() const {
	Basis m(*this);
	return m.get_euler_yxz();
}

void Quat::operator*=(const Quat &p_q) {
	real_t xx = w * p_q.x + x * p_q.w + y * p_q.z - z * p_q.y;
	real_t yy = w * p_q.y + y * p_q.w + z * p_q.x - x * p_q.z;
	real_t zz = w * p_q.z + z * p_q.w + x * p_q.y - y * p_q.x;
	// w may change only now, since the three sums above read its old value; x, y and z are stored
	// last because this line still needs them.
	w = w * p_q.w - x * p_q.x - y * p_q.y - z * p_q.z;
	x = xx;
	y = yy;
	z = zz;
}

Quat Quat::operator*(const Quat &p_q) const {
	Quat r = *this;
	r *= p_q;
	return r;
}

bool Quat::is_equal_approx(const Quat &p_quat) const {
	// Compares components, not rotations: q and -q turn vectors alike but are unequal here.
	return Math::is_equal_approx(x, p_quat.x) && Math::is_equal_approx(y, p_quat.y) && Math::is_equal_approx(z, p_quat.z) && Math::is_equal_approx(w, p_quat.w);
}

real_t Quat::length() const {
	return Math::sqrt(length_squared());
}

void Quat::normalize() {
	*this /= length();
}

Quat Quat::normalized() const {
	return *this / length();
}

bool Quat::is_normalized() const {
	// The tolerance applies to the squared length, so a length of 1.0004 passes (1.0008) and
	// 1.0006 fails (1.0012).
	return Math::is_equal_approx(length_squared(), 1.0f, float(UNIT_EPSILON));
}

Quat Quat::inverse() const {
	// Equals the true inverse only at unit length; otherwise q times this gives |q|² in w instead
	// of 1.
	return Quat(-x, -y, -z, w);
}

Quat Quat::slerp(const Quat &p_q, real_t p_t) const {
	Quat to1;
	real_t omega, cosom, sinom, scale0, scale1;

	cosom = dot(p_q);
	// Take the shorter way round: q and −q are the same rotation.
	if (cosom < 0) {
		cosom = -cosom;
		to1 = -p_q;
	} else {
		to1 = p_q;
	}

	// A dot product rounded slightly above 1 also takes the linear branch, so acos never sees it.
	if ((1.0f - cosom) > real_t(CMP_EPSILON)) {
		omega = Math::acos(cosom);
		sinom = Math::sin(omega);
		scale0 = Math::sin((1.0f - p_t) * omega) / sinom;
		scale1 = Math::sin(p_t * omega) / sinom;
	} else {
		// Nearly equal: sin ω would vanish, so interpolate linearly.
		scale0 = 1.0f - p_t;
		scale1 = p_t;
	}
	return Quat(
		scale0 * x + scale1 * to1.x,
		scale0 * y + scale1 * to1.y,
		scale0 * z + scale1 * to1.z,
		scale0 * w + scale1 * to1.w);
}

Quat Quat::slerpni(const Quat &p_q, real_t p_t) const {
	const Quat &from = *this;
	real_t dot = from.dot(p_q);
	// Returns the start whatever p_t is, even at 1. The absolute value covers nearly opposite
	// quaternions too, where sin θ would also vanish.
	if (Math::absf(dot) > real_t(CMP_SLERPNI_DOT)) {
		return from;
	}
	real_t theta = Math::acos(dot);
	real_t sin_t = 1.0f / Math::sin(theta);
	real_t new_factor = Math::sin(p_t * theta) * sin_t;
	real_t inv_factor = Math::sin((1.0f - p_t) * theta) * sin_t;
	return Quat(inv_factor * from.x + new_factor * p_q.x,
		inv_factor * from.y + new_factor * p_q.y,
		inv_factor * from.z + new_factor * p_q.z,
		inv_factor * from.w + new_factor * p_q.w);
}

Quat Quat::cubic_slerp(const Quat &p_q, const Quat &p_prep, const Quat &p_postq, real_t p_t) const {
	// Weight of the outer pair's curve: 0 at both ends, 0.375 at p_t = 0.25 and at most 0.5 in the
	// middle. The result therefore starts at this and ends at p_q, or at -p_q if slerp flipped it.
	real_t t2 = (1.0f - p_t) * p_t * 2;
	Quat sp = this->slerp(p_q, p_t);
	Quat sq = p_prep.slerpni(p_postq, p_t);
	return sp.slerpni(sq, t2);
}

void Quat::set_axis_angle(const Vector3 &p_axis, real_t p_angle) {
	real_t d = p_axis.length();
	if (d == 0) {
		set(0, 0, 0, 0);
	} else {
		real_t sin_angle = Math::sin(p_angle * 0.5f);
		real_t cos_angle = Math::cos(p_angle * 0.5f);
		// Dividing by the length here normalizes the axis: (0, 0, 2) with a quarter turn gives s =
		// 0.354, hence z = 0.707 and w = 0.707.
		real_t s = sin_angle / d;
		set(p_axis.x * s, p_axis.y * s, p_axis.z * s, cos_angle);
	}
}

void Quat::get_axis_angle(Vector3 &r_axis, real_t &r_angle) const {
	Basis(*this).get_axis_angle(r_axis, r_angle);
}

Quat::operator String() const {
	return "(" + String::num(x) + ", " + String::num(y) + ", " + String::num(z) + ", " + String::num(w) + ")";
}
