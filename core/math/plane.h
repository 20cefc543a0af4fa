#pragma once

// The points p with dot(normal, p) = d. The normal is not kept normalized: the
// constructors from points normalize it, the others store what they are given.

#include "core/math/vector3.h"

class String;

struct Plane {
	Vector3 normal;
	real_t d = 0;

	void set_normal(const Vector3 &p_normal) { normal = p_normal; }
	_FORCE_INLINE_ Vector3 get_normal() const { return normal; }

	// Divides normal and d by |normal|; a zero normal gives the all-zero plane.
	void normalize();
	Plane normalized() const;

	// normal × d.
	_FORCE_INLINE_ Vector3 center() const { return normal * d; }
	Vector3 get_any_point() const;
	Vector3 get_any_perpendicular_normal() const;

	// dot(normal, p) > d.
	_FORCE_INLINE_ bool is_point_over(const Vector3 &p_point) const;
	// dot(normal, p) − d.
	_FORCE_INLINE_ real_t distance_to(const Vector3 &p_point) const;
	_FORCE_INLINE_ bool has_point(const Vector3 &p_point, real_t p_epsilon = real_t(CMP_EPSILON)) const;

	// The common point of three planes; false when |dot(c.normal, cross(normal,
	// b.normal))| ≤ 0.00001.
	bool intersect_3(const Plane &p_plane1, const Plane &p_plane2, Vector3 *r_result = nullptr) const;
	// False when the ray is parallel (|den| < 0.00001) or starts beyond the plane
	// in its own direction.
	bool intersects_ray(const Vector3 &p_from, const Vector3 &p_dir, Vector3 *p_intersection) const;
	// False when parallel or when the crossing lies outside the segment.
	bool intersects_segment(const Vector3 &p_begin, const Vector3 &p_end, Vector3 *p_intersection) const;

	// p − normal × distance_to(p).
	_FORCE_INLINE_ Vector3 project(const Vector3 &p_point) const {
		return p_point - normal * distance_to(p_point);
	}

	_FORCE_INLINE_ bool is_almost_like(const Plane &p_plane) const;

	_FORCE_INLINE_ bool operator==(const Plane &p_plane) const;
	_FORCE_INLINE_ bool operator!=(const Plane &p_plane) const;
	Plane operator-() const { return Plane(-normal, -d); }
	bool is_equal_approx(const Plane &p_plane) const;

	// "a, b, c, d" (no parentheses).
	operator String() const;

	_FORCE_INLINE_ Plane() {}
	_FORCE_INLINE_ Plane(real_t p_a, real_t p_b, real_t p_c, real_t p_d) :
		normal(p_a, p_b, p_c),
		d(p_d) {}

	_FORCE_INLINE_ Plane(const Vector3 &p_normal, real_t p_d);
	_FORCE_INLINE_ Plane(const Vector3 &p_point, const Vector3 &p_normal);
	// Through three points; the winding decides which side the normal faces.
	_FORCE_INLINE_ Plane(const Vector3 &p_point1, const Vector3 &p_point2, const Vector3 &p_point3, ClockDirection p_dir = CLOCKWISE);
};

bool Plane::is_point_over(const Vector3 &p_point) const {
	return (normal.dot(p_point) > d);
}

real_t Plane::distance_to(const Vector3 &p_point) const {
	return (normal.dot(p_point) - d);
}

bool Plane::has_point(const Vector3 &p_point, real_t p_epsilon) const {
	real_t dist = normal.dot(p_point) - d;
	dist = Math::abs(dist);
	return (dist <= p_epsilon);
}

Plane::Plane(const Vector3 &p_normal, real_t p_d) :
	normal(p_normal),
	d(p_d) {
}

Plane::Plane(const Vector3 &p_point, const Vector3 &p_normal) :
	normal(p_normal),
	d(p_normal.dot(p_point)) {
}

Plane::Plane(const Vector3 &p_point1, const Vector3 &p_point2, const Vector3 &p_point3, ClockDirection p_dir) {
	if (p_dir == CLOCKWISE) {
		normal = (p_point1 - p_point3).cross(p_point1 - p_point2);
	} else {
		normal = (p_point1 - p_point2).cross(p_point1 - p_point3);
	}
	normal.normalize();
	d = normal.dot(p_point1);
}

bool Plane::operator==(const Plane &p_plane) const {
	return normal == p_plane.normal && d == p_plane.d;
}

bool Plane::operator!=(const Plane &p_plane) const {
	return normal != p_plane.normal || d != p_plane.d;
}

bool Plane::is_almost_like(const Plane &p_plane) const {
	return (normal.dot(p_plane.normal) > real_t(UNIT_EPSILON) && Math::absd(d - p_plane.d) < real_t(UNIT_EPSILON));
}
