/*
 * Rotation, axis access by number, snapping, interpolation and text conversion for Vector3,
 * including the operations that need the full Basis type. Rotation goes through one path: slerp()
 * calls rotated(), which copies the vector and calls rotate() on the copy. snapped() wraps snap()
 * in the same way.
 */
#include "core/math/vector3.h"

#include "core/ustring.h"

#include "core/error_macros.h"
#include "core/math/basis.h"

void Vector3::rotate(const Vector3 &p_axis, real_t p_phi) {
	*this = Basis(p_axis, p_phi).xform(*this);
}

Vector3 Vector3::rotated(const Vector3 &p_axis, real_t p_phi) const {
	Vector3 r = *this;
	r.rotate(p_axis, p_phi);
	return r;
}

void Vector3::set_axis(int p_axis, real_t p_value) {
	// operator[] takes any index past 1 as z, so without this check set_axis(7, v) would overwrite
	// z.
	ERR_FAIL_INDEX(p_axis, 3);
	(*this)[p_axis] = p_value;
}

real_t Vector3::get_axis(int p_axis) const {
	ERR_FAIL_INDEX_V(p_axis, 3, 0);
	return operator[](p_axis);
}

void Vector3::snap(const Vector3 &p_val) {
	x = Math::stepify(x, p_val.x);
	y = Math::stepify(y, p_val.y);
	z = Math::stepify(z, p_val.z);
}

Vector3 Vector3::snapped(const Vector3 &p_val) const {
	Vector3 v = *this;
	v.snap(p_val);
	return v;
}

Vector3 Vector3::slerp(const Vector3 &p_b, real_t p_t) const {
	real_t theta = angle_to(p_b);
	return rotated(cross(p_b).normalized(), theta * p_t);
}

Vector3 Vector3::cubic_interpolate(const Vector3 &p_b, const Vector3 &p_pre_a, const Vector3 &p_post_b, real_t p_t) const {
	const Vector3 &p0 = p_pre_a;
	const Vector3 &p1 = *this;
	const Vector3 &p2 = p_b;
	const Vector3 &p3 = p_post_b;
	real_t t = p_t;
	real_t t2 = t * t;
	real_t t3 = t2 * t;
	// At t = 0.5 the weights of p0 to p3 are −0.0625, 0.5625, 0.5625 and −0.0625, so the outer
	// points only bend the curve between p1 and p2.
	return 0.5f * ((p1 * 2.0f) + (p2 - p0) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t2 + (3.0f * p1 - p0 - 3.0f * p2 + p3) * t3);
}

Vector3 Vector3::move_toward(const Vector3 &p_to, real_t p_delta) const {
	Vector3 v = *this;
	Vector3 vd = p_to - v;
	real_t len = vd.length();
	// From (0, 0, 0) towards (0, 0, 10) with p_delta 3 the result is (0, 0, 3); from (0, 0, 9) the
	// remaining 1 is within reach and p_to is returned.
	return len <= p_delta || len < real_t(CMP_EPSILON) ? p_to : v + vd / len * p_delta;
}

Basis Vector3::outer(const Vector3 &p_b) const {
	Vector3 row0(x * p_b.x, x * p_b.y, x * p_b.z);
	Vector3 row1(y * p_b.x, y * p_b.y, y * p_b.z);
	Vector3 row2(z * p_b.x, z * p_b.y, z * p_b.z);
	return Basis(row0, row1, row2);
}

Basis Vector3::to_diagonal_matrix() const {
	return Basis(x, 0, 0,
		0, y, 0,
		0, 0, z);
}

bool Vector3::is_equal_approx(const Vector3 &p_v) const {
	return Math::is_equal_approx(x, p_v.x) && Math::is_equal_approx(y, p_v.y) && Math::is_equal_approx(z, p_v.z);
}

Vector3::operator String() const {
	return "(" + String::num(x) + ", " + String::num(y) + ", " + String::num(z) + ")";
}
