/*
 * Three-component vector arithmetic, with most of the bodies inline below the struct. A few
 * primitives carry the rest: angle_to() combines cross() and dot(), project() divides dot() by
 * length_squared(), and bounce() negates reflect(). The arithmetic operators work component by
 * component. Divisions are done without a zero test except in normalize(), on which normalized()
 * and direction_to() rely.
 */
#pragma once

// Three-component single-precision vector; axis indices 0, 1, 2 are x, y, z. The cross
// product is right-handed.

#include "core/math/math_funcs.h"

class String;
// A forward declaration is enough because Basis appears here only as the return type of functions
// that are declared but not defined. Code that calls them needs the full type.
struct Basis;

struct Vector3 {
	enum Axis {
		AXIS_X,
		AXIS_Y,
		AXIS_Z,
	};

	real_t x = 0;
	real_t y = 0;
	real_t z = 0;

	// Any index other than 0 and 1 selects z, so no index reads outside the vector.
	_FORCE_INLINE_ const real_t &operator[](int p_axis) const { return p_axis == 0 ? x : (p_axis == 1 ? y : z); }
	// Returns a reference, so assigning through it changes the component itself.
	_FORCE_INLINE_ real_t &operator[](int p_axis) { return p_axis == 0 ? x : (p_axis == 1 ? y : z); }

	void set_axis(int p_axis, real_t p_value);
	real_t get_axis(int p_axis) const;

	// 0 when x < y and x < z; otherwise 1 if y < z (and not x < y) else 2. Ties go to
	// the later axis.
	_FORCE_INLINE_ int min_axis() const { return x < y ? (x < z ? 0 : 2) : (y < z ? 1 : 2); }
	// Ties go to the earlier axis.
	_FORCE_INLINE_ int max_axis() const { return x < y ? (y < z ? 2 : 1) : (x < z ? 2 : 0); }

	_FORCE_INLINE_ real_t length() const;
	_FORCE_INLINE_ real_t length_squared() const;

	// Divides by the length; a zero vector stays zero.
	_FORCE_INLINE_ void normalize();
	_FORCE_INLINE_ Vector3 normalized() const;
	_FORCE_INLINE_ bool is_normalized() const;
	// (1/x, 1/y, 1/z).
	_FORCE_INLINE_ Vector3 inverse() const;

	_FORCE_INLINE_ void zero();

	void snap(const Vector3 &p_val);
	Vector3 snapped(const Vector3 &p_val) const;

	// Multiplied by the Basis of that axis and angle.
	void rotate(const Vector3 &p_axis, real_t p_phi);
	// Leaves this vector alone and returns the rotated copy; rotate() works in place.
	Vector3 rotated(const Vector3 &p_axis, real_t p_phi) const;

	_FORCE_INLINE_ Vector3 linear_interpolate(const Vector3 &p_b, real_t p_t) const;
	// Rotates this vector about the normalized cross(this, b) by t × angle_to(b).
	Vector3 slerp(const Vector3 &p_b, real_t p_t) const;
	// Catmull–Rom through pre_a, this, b, post_b.
	Vector3 cubic_interpolate(const Vector3 &p_b, const Vector3 &p_pre_a, const Vector3 &p_post_b, real_t p_t) const;
	Vector3 move_toward(const Vector3 &p_to, real_t p_delta) const;

	_FORCE_INLINE_ Vector3 cross(const Vector3 &p_b) const;
	_FORCE_INLINE_ real_t dot(const Vector3 &p_b) const;
	// The Basis whose rows are x·b, y·b, z·b.
	Basis outer(const Vector3 &p_b) const;
	Basis to_diagonal_matrix() const;

	_FORCE_INLINE_ Vector3 abs() const;
	_FORCE_INLINE_ Vector3 floor() const;
	// −1 for negative components, otherwise 1 (zero gives 1).
	_FORCE_INLINE_ Vector3 sign() const;
	_FORCE_INLINE_ Vector3 ceil() const;
	_FORCE_INLINE_ Vector3 round() const;

	_FORCE_INLINE_ real_t distance_to(const Vector3 &p_b) const;
	_FORCE_INLINE_ real_t distance_squared_to(const Vector3 &p_b) const;

	_FORCE_INLINE_ Vector3 posmod(real_t p_mod) const;
	_FORCE_INLINE_ Vector3 posmodv(const Vector3 &p_modv) const;
	_FORCE_INLINE_ Vector3 project(const Vector3 &p_b) const;

	// atan2(|cross(this, b)|, dot(this, b)).
	_FORCE_INLINE_ real_t angle_to(const Vector3 &p_b) const;
	_FORCE_INLINE_ Vector3 direction_to(const Vector3 &p_b) const;

	// No check that the normal is normalized.
	_FORCE_INLINE_ Vector3 slide(const Vector3 &p_normal) const;
	_FORCE_INLINE_ Vector3 bounce(const Vector3 &p_normal) const;
	_FORCE_INLINE_ Vector3 reflect(const Vector3 &p_normal) const;

	bool is_equal_approx(const Vector3 &p_v) const;

	// The compound operators return *this and can be chained, unlike those of Vector2, which
	// return void.
	_FORCE_INLINE_ Vector3 &operator+=(const Vector3 &p_v);
	_FORCE_INLINE_ Vector3 operator+(const Vector3 &p_v) const;
	_FORCE_INLINE_ Vector3 &operator-=(const Vector3 &p_v);
	_FORCE_INLINE_ Vector3 operator-(const Vector3 &p_v) const;
	_FORCE_INLINE_ Vector3 &operator*=(const Vector3 &p_v);
	_FORCE_INLINE_ Vector3 operator*(const Vector3 &p_v) const;
	_FORCE_INLINE_ Vector3 &operator/=(const Vector3 &p_v);
	_FORCE_INLINE_ Vector3 operator/(const Vector3 &p_v) const;

	_FORCE_INLINE_ Vector3 &operator*=(real_t p_scalar);
	_FORCE_INLINE_ Vector3 operator*(real_t p_scalar) const;
	_FORCE_INLINE_ Vector3 &operator/=(real_t p_scalar);
	_FORCE_INLINE_ Vector3 operator/(real_t p_scalar) const;

	_FORCE_INLINE_ Vector3 operator-() const;

	_FORCE_INLINE_ bool operator==(const Vector3 &p_v) const;
	_FORCE_INLINE_ bool operator!=(const Vector3 &p_v) const;
	// Lexicographic: x, then y, then z.
	_FORCE_INLINE_ bool operator<(const Vector3 &p_v) const;
	_FORCE_INLINE_ bool operator<=(const Vector3 &p_v) const;
	_FORCE_INLINE_ bool operator>(const Vector3 &p_v) const;
	_FORCE_INLINE_ bool operator>=(const Vector3 &p_v) const;

	// "(x, y, z)", each number with six decimals at most.
	operator String() const;

	_FORCE_INLINE_ Vector3(real_t p_x, real_t p_y, real_t p_z) {
		x = p_x;
		y = p_y;
		z = p_z;
	}
	_FORCE_INLINE_ Vector3() {}
};

Vector3 Vector3::cross(const Vector3 &p_b) const {
	// Swapping the operands flips the sign: (1, 0, 0) cross (0, 1, 0) is (0, 0, 1), the reverse is
	// (0, 0, −1). Parallel vectors give zero.
	return Vector3((y * p_b.z) - (z * p_b.y), (z * p_b.x) - (x * p_b.z), (x * p_b.y) - (y * p_b.x));
}

real_t Vector3::dot(const Vector3 &p_b) const {
	return x * p_b.x + y * p_b.y + z * p_b.z;
}

Vector3 Vector3::abs() const {
	return Vector3(Math::abs(x), Math::abs(y), Math::abs(z));
}

Vector3 Vector3::sign() const {
	return Vector3(x < 0 ? -1.0f : 1.0f, y < 0 ? -1.0f : 1.0f, z < 0 ? -1.0f : 1.0f);
}

Vector3 Vector3::floor() const {
	return Vector3(Math::floor(x), Math::floor(y), Math::floor(z));
}

Vector3 Vector3::ceil() const {
	return Vector3(Math::ceil(x), Math::ceil(y), Math::ceil(z));
}

Vector3 Vector3::round() const {
	return Vector3(Math::round(x), Math::round(y), Math::round(z));
}

Vector3 Vector3::linear_interpolate(const Vector3 &p_b, real_t p_t) const {
	// p_t is not clamped, so values outside 0 to 1 extrapolate: from x = 2 to x = 6 with p_t = 1.5
	// the result is 2 + 1.5 * 4 = 8.
	return Vector3(x + (p_t * (p_b.x - x)), y + (p_t * (p_b.y - y)), z + (p_t * (p_b.z - z)));
}

real_t Vector3::distance_to(const Vector3 &p_b) const {
	return (p_b - *this).length();
}

real_t Vector3::distance_squared_to(const Vector3 &p_b) const {
	// Needs no square root. Compare it with a squared limit: closer than 5 means a result below
	// 25.
	return (p_b - *this).length_squared();
}

Vector3 Vector3::posmod(real_t p_mod) const {
	return Vector3(Math::fposmod(x, p_mod), Math::fposmod(y, p_mod), Math::fposmod(z, p_mod));
}

Vector3 Vector3::posmodv(const Vector3 &p_modv) const {
	// Each component is wrapped by its own modulus, where posmod() uses one for all three.
	return Vector3(Math::fposmod(x, p_modv.x), Math::fposmod(y, p_modv.y), Math::fposmod(z, p_modv.z));
}

Vector3 Vector3::project(const Vector3 &p_b) const {
	// The length of p_b divides out, so it need not be normalized: (1, 2, 3) onto (0, 0, 2) is (0,
	// 0, 2) * (6 / 4) = (0, 0, 3). A zero p_b gives 0 / 0 and so NaN.
	return p_b * (dot(p_b) / p_b.length_squared());
}

real_t Vector3::angle_to(const Vector3 &p_b) const {
	// The length of the cross product is never negative, so the angle lies between 0 and π and
	// tells nothing about the direction of turn, unlike Vector2::angle_to(). atan2 also stays
	// accurate for nearly parallel vectors, where an arc cosine would lose precision.
	return Math::atan2(cross(p_b).length(), dot(p_b));
}

Vector3 Vector3::direction_to(const Vector3 &p_b) const {
	Vector3 ret(p_b.x - x, p_b.y - y, p_b.z - z);
	// When both points are equal the difference is zero and normalize() keeps it zero, so the
	// result is not always of unit length.
	ret.normalize();
	return ret;
}

Vector3 &Vector3::operator+=(const Vector3 &p_v) {
	x += p_v.x;
	y += p_v.y;
	z += p_v.z;
	return *this;
}

Vector3 Vector3::operator+(const Vector3 &p_v) const {
	return Vector3(x + p_v.x, y + p_v.y, z + p_v.z);
}

Vector3 &Vector3::operator-=(const Vector3 &p_v) {
	x -= p_v.x;
	y -= p_v.y;
	z -= p_v.z;
	return *this;
}

Vector3 Vector3::operator-(const Vector3 &p_v) const {
	return Vector3(x - p_v.x, y - p_v.y, z - p_v.z);
}

Vector3 &Vector3::operator*=(const Vector3 &p_v) {
	x *= p_v.x;
	y *= p_v.y;
	z *= p_v.z;
	return *this;
}

Vector3 Vector3::operator*(const Vector3 &p_v) const {
	// Neither a dot nor a cross product: (1, 2, 3) * (4, 5, 6) is (4, 10, 18).
	return Vector3(x * p_v.x, y * p_v.y, z * p_v.z);
}

Vector3 &Vector3::operator/=(const Vector3 &p_v) {
	x /= p_v.x;
	y /= p_v.y;
	z /= p_v.z;
	return *this;
}

Vector3 Vector3::operator/(const Vector3 &p_v) const {
	// A zero component in p_v gives infinity, or NaN for 0 / 0, in that component only.
	return Vector3(x / p_v.x, y / p_v.y, z / p_v.z);
}

Vector3 &Vector3::operator*=(real_t p_scalar) {
	x *= p_scalar;
	y *= p_scalar;
	z *= p_scalar;
	return *this;
}

// Lets the scalar stand on the left, which a member operator cannot do; reflect() relies on it for
// 2.0f * p_normal.
_FORCE_INLINE_ Vector3 operator*(real_t p_scalar, const Vector3 &p_vec) {
	return p_vec * p_scalar;
}

Vector3 Vector3::operator*(real_t p_scalar) const {
	return Vector3(x * p_scalar, y * p_scalar, z * p_scalar);
}

// The scalar is taken by value, so v /= v.x divides all three components by the old x even though
// x is overwritten first.
Vector3 &Vector3::operator/=(real_t p_scalar) {
	x /= p_scalar;
	y /= p_scalar;
	z /= p_scalar;
	return *this;
}

Vector3 Vector3::operator/(real_t p_scalar) const {
	return Vector3(x / p_scalar, y / p_scalar, z / p_scalar);
}

Vector3 Vector3::operator-() const {
	return Vector3(-x, -y, -z);
}

bool Vector3::operator==(const Vector3 &p_v) const {
	// Exact comparison. Computed values that may differ by rounding need is_equal_approx()
	// instead.
	return x == p_v.x && y == p_v.y && z == p_v.z;
}

bool Vector3::operator!=(const Vector3 &p_v) const {
	// A NaN component makes this true even when a vector is compared with itself.
	return x != p_v.x || y != p_v.y || z != p_v.z;
}

bool Vector3::operator<(const Vector3 &p_v) const {
	// A later component counts only when the earlier ones are equal: (1, 9, 9) < (2, 0, 0) is
	// decided by x alone, (1, 2, 3) < (1, 2, 4) by z.
	if (x == p_v.x) {
		if (y == p_v.y) {
			return z < p_v.z;
		}
		return y < p_v.y;
	}
	return x < p_v.x;
}

bool Vector3::operator>(const Vector3 &p_v) const {
	if (x == p_v.x) {
		if (y == p_v.y) {
			return z > p_v.z;
		}
		return y > p_v.y;
	}
	return x > p_v.x;
}

bool Vector3::operator<=(const Vector3 &p_v) const {
	if (x == p_v.x) {
		if (y == p_v.y) {
			return z <= p_v.z;
		}
		// x is equal and y differs here, so the strict test is enough; equality can only matter in
		// z, the last component compared.
		return y < p_v.y;
	}
	return x < p_v.x;
}

bool Vector3::operator>=(const Vector3 &p_v) const {
	if (x == p_v.x) {
		if (y == p_v.y) {
			return z >= p_v.z;
		}
		// As in operator<=, a tie is accepted only once it reaches z.
		return y > p_v.y;
	}
	return x > p_v.x;
}

// Free-function form of the member, with p_a as the left operand; the order decides the sign of
// the result.
_FORCE_INLINE_ Vector3 vec3_cross(const Vector3 &p_a, const Vector3 &p_b) {
	return p_a.cross(p_b);
}

_FORCE_INLINE_ real_t vec3_dot(const Vector3 &p_a, const Vector3 &p_b) {
	return p_a.dot(p_b);
}

real_t Vector3::length() const {
	return Math::sqrt(x * x + y * y + z * z);
}

real_t Vector3::length_squared() const {
	return x * x + y * y + z * z;
}

void Vector3::normalize() {
	real_t lengthsq = length_squared();
	// The squared length decides, so components so small that their squares underflow to 0 are set
	// to zero here rather than scaled to unit length.
	if (lengthsq == 0) {
		x = y = z = 0;
	} else {
		real_t len = Math::sqrt(lengthsq);
		x /= len;
		y /= len;
		z /= len;
	}
}

Vector3 Vector3::normalized() const {
	Vector3 v = *this;
	v.normalize();
	return v;
}

bool Vector3::is_normalized() const {
	// Comparing the squared length avoids the root but roughly doubles a small deviation: a length
	// of 1.0004 gives about 1.0008 and passes, 1.001 gives about 1.002 and does not.
	return Math::is_equal_approx(length_squared(), 1.0f, float(UNIT_EPSILON));
}

Vector3 Vector3::inverse() const {
	// A zero component becomes infinity, with the sign of that zero.
	return Vector3(1.0f / x, 1.0f / y, 1.0f / z);
}

void Vector3::zero() {
	x = y = z = 0;
}

Vector3 Vector3::slide(const Vector3 &p_normal) const {
	// Subtracts the part along the normal: (1, −2, 3) with normal (0, 1, 0) becomes (1, 0, 3). The
	// normal enters twice, so one of length 2 would subtract four times that part.
	return *this - p_normal * this->dot(p_normal);
}

Vector3 Vector3::bounce(const Vector3 &p_normal) const {
	// Keeps the part across the normal and reverses the part along it: (1, −2, 3) with normal (0,
	// 1, 0) becomes (1, 2, 3).
	return -reflect(p_normal);
}

Vector3 Vector3::reflect(const Vector3 &p_normal) const {
	// Keeps the part along the normal and reverses the rest, the opposite of bounce(): (1, −2, 3)
	// with normal (0, 1, 0) gives (0, −4, 0) − (1, −2, 3) = (−1, −2, −3).
	return 2.0f * p_normal * this->dot(p_normal) - *this;
}
