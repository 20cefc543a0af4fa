#pragma once

// Rotation quaternion x, y, z, w; the identity is (0, 0, 0, 1). Euler angles use the
// YXZ convention of Basis. Nothing here renormalizes implicitly: slerp results and
// normalized() of a zero quaternion are what their formulas give.

#include "core/math/math_funcs.h"
#include "core/math/vector3.h"

class String;
struct Basis;

struct Quat {
	real_t x = 0;
	real_t y = 0;
	real_t z = 0;
	real_t w = 1;

	_FORCE_INLINE_ real_t length_squared() const;
	bool is_equal_approx(const Quat &p_quat) const;
	real_t length() const;
	void normalize();
	// this / length, with no zero test (a zero quaternion gives NaNs).
	Quat normalized() const;
	bool is_normalized() const;
	// The conjugate (−x, −y, −z, w).
	Quat inverse() const;
	_FORCE_INLINE_ real_t dot(const Quat &p_q) const;

	void set_euler_xyz(const Vector3 &p_euler);
	Vector3 get_euler_xyz() const;
	void set_euler_yxz(const Vector3 &p_euler);
	Vector3 get_euler_yxz() const;

	void set_euler(const Vector3 &p_euler) { set_euler_yxz(p_euler); }
	Vector3 get_euler() const { return get_euler_yxz(); }

	// Shortest path: negates q when the dot product is negative; falls back to a lerp
	// when the two are within 0.00001 of each other. Not renormalized.
	Quat slerp(const Quat &p_q, real_t p_t) const;
	// No shortest-path flip; returns this when |dot| > 0.9999.
	Quat slerpni(const Quat &p_q, real_t p_t) const;
	Quat cubic_slerp(const Quat &p_q, const Quat &p_prep, const Quat &p_postq, real_t p_t) const;

	// A zero axis gives the all-zero quaternion.
	void set_axis_angle(const Vector3 &p_axis, real_t p_angle);
	void get_axis_angle(Vector3 &r_axis, real_t &r_angle) const;

	void operator*=(const Quat &p_q);
	Quat operator*(const Quat &p_q) const;

	// q · (v, 0), the first half of rotating v.
	Quat operator*(const Vector3 &p_v) const {
		return Quat(w * p_v.x + y * p_v.z - z * p_v.y,
			w * p_v.y + z * p_v.x - x * p_v.z,
			w * p_v.z + x * p_v.y - y * p_v.x,
			-x * p_v.x - y * p_v.y - z * p_v.z);
	}

	// Rotates v: q · v · q⁻¹.
	_FORCE_INLINE_ Vector3 xform(const Vector3 &p_v) const {
		Quat q = *this * p_v;
		q *= this->inverse();
		return Vector3(q.x, q.y, q.z);
	}

	_FORCE_INLINE_ void operator+=(const Quat &p_q);
	_FORCE_INLINE_ void operator-=(const Quat &p_q);
	_FORCE_INLINE_ void operator*=(real_t p_s);
	_FORCE_INLINE_ void operator/=(real_t p_s);
	_FORCE_INLINE_ Quat operator+(const Quat &p_q2) const;
	_FORCE_INLINE_ Quat operator-(const Quat &p_q2) const;
	_FORCE_INLINE_ Quat operator-() const;
	_FORCE_INLINE_ Quat operator*(real_t p_s) const;
	_FORCE_INLINE_ Quat operator/(real_t p_s) const;

	_FORCE_INLINE_ bool operator==(const Quat &p_quat) const;
	_FORCE_INLINE_ bool operator!=(const Quat &p_quat) const;

	// "(x, y, z, w)".
	operator String() const;

	inline void set(real_t p_x, real_t p_y, real_t p_z, real_t p_w) {
		x = p_x;
		y = p_y;
		z = p_z;
		w = p_w;
	}
	inline Quat(real_t p_x, real_t p_y, real_t p_z, real_t p_w) :
		x(p_x),
		y(p_y),
		z(p_z),
		w(p_w) {
	}
	Quat(const Vector3 &p_axis, real_t p_angle) { set_axis_angle(p_axis, p_angle); }
	// From YXZ Euler angles.
	Quat(const Vector3 &p_euler) { set_euler(p_euler); }
	// The quaternion of the matrix (Basis::get_quat).
	Quat(const Basis &p_basis);
	// The shortest arc from v0 to v1 (both normalized); opposite vectors give a half
	// turn about the y axis.
	Quat(const Vector3 &p_v0, const Vector3 &p_v1);

	inline Quat() {}
};

real_t Quat::dot(const Quat &p_q) const {
	return x * p_q.x + y * p_q.y + z * p_q.z + w * p_q.w;
}

real_t Quat::length_squared() const {
	return dot(*this);
}

void Quat::operator+=(const Quat &p_q) {
	x += p_q.x;
	y += p_q.y;
	z += p_q.z;
	w += p_q.w;
}

void Quat::operator-=(const Quat &p_q) {
	x -= p_q.x;
	y -= p_q.y;
	z -= p_q.z;
	w -= p_q.w;
}

void Quat::operator*=(real_t p_s) {
	x *= p_s;
	y *= p_s;
	z *= p_s;
	w *= p_s;
}

void Quat::operator/=(real_t p_s) {
	*this *= 1.0f / p_s;
}

Quat Quat::operator+(const Quat &p_q2) const {
	const Quat &q1 = *this;
	return Quat(q1.x + p_q2.x, q1.y + p_q2.y, q1.z + p_q2.z, q1.w + p_q2.w);
}

Quat Quat::operator-(const Quat &p_q2) const {
	const Quat &q1 = *this;
	return Quat(q1.x - p_q2.x, q1.y - p_q2.y, q1.z - p_q2.z, q1.w - p_q2.w);
}

Quat Quat::operator-() const {
	const Quat &q2 = *this;
	return Quat(-q2.x, -q2.y, -q2.z, -q2.w);
}

Quat Quat::operator*(real_t p_s) const {
	return Quat(x * p_s, y * p_s, z * p_s, w * p_s);
}

Quat Quat::operator/(real_t p_s) const {
	return *this * (1.0f / p_s);
}

bool Quat::operator==(const Quat &p_quat) const {
	return x == p_quat.x && y == p_quat.y && z == p_quat.z && w == p_quat.w;
}

bool Quat::operator!=(const Quat &p_quat) const {
	return x != p_quat.x || y != p_quat.y || z != p_quat.z || w != p_quat.w;
}

_FORCE_INLINE_ Quat operator*(real_t p_real, const Quat &p_quat) {
	return p_quat * p_real;
}
