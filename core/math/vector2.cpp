/*
 * Lengths, angles, rotation, snapping, interpolation and reflection for the two-component vector.
 * normalize() is the one method here that changes the vector; the others return a scalar, a bool,
 * text or a new vector, several by altering a local copy. Angles are in radians and come from
 * atan2, and rotated() and slerp() are built on them. bounce() is the negative of reflect().
 */
#include "core/math/vector2.h"

#include "core/ustring.h"

real_t Vector2::angle() const {
	return Math::atan2(y, x);
}

real_t Vector2::length() const {
	return Math::sqrt(x * x + y * y);
}

real_t Vector2::length_squared() const {
	return x * x + y * y;
}

void Vector2::normalize() {
	// The squared length is tested before the root is taken, so a zero vector skips the division
	// instead of turning into NaN.
	real_t l = x * x + y * y;
	if (l != 0) {
		l = Math::sqrt(l);
		x /= l;
		y /= l;
	}
}

Vector2 Vector2::normalized() const {
	Vector2 v = *this;
	v.normalize();
	return v;
}

bool Vector2::is_normalized() const {
	return Math::is_equal_approx(length_squared(), 1.0f, float(UNIT_EPSILON));
}

real_t Vector2::distance_to(const Vector2 &p_vector2) const {
	return Math::sqrt((x - p_vector2.x) * (x - p_vector2.x) + (y - p_vector2.y) * (y - p_vector2.y));
}

real_t Vector2::distance_squared_to(const Vector2 &p_vector2) const {
	return (x - p_vector2.x) * (x - p_vector2.x) + (y - p_vector2.y) * (y - p_vector2.y);
}

real_t Vector2::angle_to(const Vector2 &p_vector2) const {
	// Signed, and the lengths cancel inside atan2, so neither vector need be normalized. From (1,
	// 0) to (0, 1) gives atan2(1, 0) = π/2; the other way round gives −π/2.
	return Math::atan2(cross(p_vector2), dot(p_vector2));
}

real_t Vector2::angle_to_point(const Vector2 &p_vector2) const {
	// Direction from p_vector2 to this vector, not the reverse: (1, 1) seen from (1, 3) gives
	// atan2(−2, 0) = −π/2.
	return Math::atan2(y - p_vector2.y, x - p_vector2.x);
}

real_t Vector2::dot(const Vector2 &p_other) const {
	return x * p_other.x + y * p_other.y;
}

real_t Vector2::cross(const Vector2 &p_other) const {
	return x * p_other.y - y * p_other.x;
}

Vector2 Vector2::sign() const {
	return Vector2(x < 0 ? -1.0f : 1.0f, y < 0 ? -1.0f : 1.0f);
}

Vector2 Vector2::floor() const {
	return Vector2(Math::floor(x), Math::floor(y));
}

Vector2 Vector2::ceil() const {
	return Vector2(Math::ceil(x), Math::ceil(y));
}

Vector2 Vector2::round() const {
	return Vector2(Math::round(x), Math::round(y));
}

Vector2 Vector2::rotated(real_t p_by) const {
	Vector2 v;
	// set_rotation() leaves a unit vector, so the old length is multiplied back in afterwards.
	v.set_rotation(angle() + p_by);
	v *= length();
	return v;
}

Vector2 Vector2::posmod(real_t p_mod) const {
	return Vector2(Math::fposmod(x, p_mod), Math::fposmod(y, p_mod));
}

Vector2 Vector2::posmodv(const Vector2 &p_modv) const {
	return Vector2(Math::fposmod(x, p_modv.x), Math::fposmod(y, p_modv.y));
}

Vector2 Vector2::project(const Vector2 &p_b) const {
	// Dividing by the squared length lets p_b have any nonzero length: (3, 4) onto (2, 0) is (2,
	// 0) * (6 / 4) = (3, 0). A zero p_b gives NaN.
	return p_b * (dot(p_b) / p_b.length_squared());
}

Vector2 Vector2::snapped(const Vector2 &p_by) const {
	return Vector2(Math::stepify(x, p_by.x), Math::stepify(y, p_by.y));
}

Vector2 Vector2::clamped(real_t p_len) const {
	real_t l = length();
	Vector2 v = *this;
	// Vectors already within the limit pass through unchanged. (3, 4) clamped to 2 becomes (0.6,
	// 0.8) and then (1.2, 1.6).
	if (l > 0 && p_len < l) {
		v /= l;
		v *= p_len;
	}
	return v;
}

Vector2 Vector2::slerp(const Vector2 &p_b, real_t p_t) const {
	real_t theta = angle_to(p_b);
	return rotated(theta * p_t);
}

Vector2 Vector2::cubic_interpolate(const Vector2 &p_b, const Vector2 &p_pre_a, const Vector2 &p_post_b, real_t p_t) const {
	const Vector2 &p0 = p_pre_a;
	const Vector2 &p1 = *this;
	const Vector2 &p2 = p_b;
	const Vector2 &p3 = p_post_b;
	real_t t = p_t;
	real_t t2 = t * t;
	real_t t3 = t2 * t;
	return 0.5f * ((p1 * 2.0f) + (p2 - p0) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t2 + (3.0f * p1 - p0 - 3.0f * p2 + p3) * t3);
}

Vector2 Vector2::move_toward(const Vector2 &p_to, real_t p_delta) const {
	Vector2 v = *this;
	Vector2 vd = p_to - v;
	real_t len = vd.length();
	// Returning p_to itself makes the arrival exact and prevents overshoot. The epsilon test keeps
	// a near-zero len out of the division even when p_delta is 0.
	return len <= p_delta || len < real_t(CMP_EPSILON) ? p_to : v + vd / len * p_delta;
}

Vector2 Vector2::slide(const Vector2 &p_normal) const {
	return *this - p_normal * this->dot(p_normal);
}

Vector2 Vector2::bounce(const Vector2 &p_normal) const {
	// Reverses the part along the normal: (3, −4) with normal (0, 1) reflects to (−3, −4), so it
	// bounces to (3, 4).
	return -reflect(p_normal);
}

Vector2 Vector2::reflect(const Vector2 &p_normal) const {
	return 2.0f * p_normal * this->dot(p_normal) - *this;
}

bool Vector2::is_equal_approx(const Vector2 &p_v) const {
	return Math::is_equal_approx(x, p_v.x) && Math::is_equal_approx(y, p_v.y);
}

Vector2::operator String() const {
	return "(" + String::num(x) + ", " + String::num(y) + ")";
}
