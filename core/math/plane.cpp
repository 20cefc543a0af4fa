/*
 * Normalizes planes, derives points and directions from them, and intersects them with other
 * planes, rays and segments. Each intersection first rejects a near-zero denominator, then writes
 * its result only on success and only if the output pointer is not null.
 */
#include "core/math/plane.h"

#include "core/ustring.h"

void Plane::normalize() {
	real_t l = normal.length();
	if (l == 0) {
		*this = Plane(0, 0, 0, 0);
		return;
	}
	normal /= l;
	// d scales with the normal so that the plane keeps the same points: (0, 0, 2) with d = 4
	// becomes (0, 0, 1) with d = 2.
	d /= l;
}

Plane Plane::normalized() const {
	Plane p = *this;
	p.normalize();
	return p;
}

Vector3 Plane::get_any_point() const {
	// Lies on the plane only when the normal has unit length, since its dot product with the
	// normal is d × |normal|².
	return get_normal() * d;
}

Vector3 Plane::get_any_perpendicular_normal() const {
	static const Vector3 p1 = Vector3(1, 0, 0);
	static const Vector3 p2 = Vector3(0, 1, 0);
	Vector3 p;
	// Cross with whichever axis is far enough from the normal to be stable.
	if (Math::abs(normal.dot(p1)) > 0.99f) {
		p = p2;
	} else {
		p = p1;
	}
	// Removes the part of the axis that runs along the normal; this too relies on a unit normal.
	p -= normal * normal.dot(p);
	p.normalize();
	return p;
}

bool Plane::intersect_3(const Plane &p_plane1, const Plane &p_plane2, Vector3 *r_result) const {
	const Plane &p_plane0 = *this;
	Vector3 normal0 = p_plane0.normal;
	Vector3 normal1 = p_plane1.normal;
	Vector3 normal2 = p_plane2.normal;

	real_t denom = vec3_cross(normal0, normal1).dot(normal2);
	if (Math::abs(denom) <= real_t(CMP_EPSILON)) {
		return false;
	}
	if (r_result) {
		// Cramer's rule written with cross products.
		*r_result = ((vec3_cross(normal1, normal2) * p_plane0.d) +
						(vec3_cross(normal2, normal0) * p_plane1.d) +
						(vec3_cross(normal0, normal1) * p_plane2.d)) /
					denom;
	}
	return true;
}

bool Plane::intersects_ray(const Vector3 &p_from, const Vector3 &p_dir, Vector3 *p_intersection) const {
	Vector3 segment = p_dir;
	real_t den = normal.dot(segment);
	if (Math::abs(den) < real_t(CMP_EPSILON)) {
		return false;
	}
	real_t dist = (normal.dot(p_from) - d) / den;
	if (dist > real_t(CMP_EPSILON)) {
		// The crossing lies behind the ray's origin.
		return false;
	}
	// dist was the negated ray parameter: from z = 5 along -z to the plane z = 0 it is 5 / -1 =
	// -5, so the step is 5.
	dist = -dist;
	if (p_intersection) {
		*p_intersection = p_from + segment * dist;
	}
	return true;
}

bool Plane::intersects_segment(const Vector3 &p_begin, const Vector3 &p_end, Vector3 *p_intersection) const {
	Vector3 segment = p_begin - p_end;
	real_t den = normal.dot(segment);
	if (Math::abs(den) < real_t(CMP_EPSILON)) {
		return false;
	}
	real_t dist = (normal.dot(p_begin) - d) / den;
	if (dist < real_t(-CMP_EPSILON) || dist > real_t(1.0 + CMP_EPSILON)) {
		return false;
	}
	// segment points from end to begin, so the step must be negative. From z = 4 to z = 0 with the
	// plane z = 1, dist is 3 / 4 and the point is 4 - 4 × 0.75 = 1.
	dist = -dist;
	if (p_intersection) {
		*p_intersection = p_begin + segment * dist;
	}
	return true;
}

bool Plane::is_equal_approx(const Plane &p_plane) const {
	return normal.is_equal_approx(p_plane.normal) && Math::is_equal_approx(d, p_plane.d);
}

Plane::operator String() const {
	return String::num(normal.x) + ", " + String::num(normal.y) + ", " + String::num(normal.z) + ", " + String::num(d);
}
