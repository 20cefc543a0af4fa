/*
 * Stores a box as a low corner plus a size and derives the far corner whenever it is needed. The
 * small tests and in-place changes are inline here, and the const variants that return a changed
 * copy are built on them. Overlap, containment and merging compare corners directly, so they
 * expect sizes ≥ 0; abs() turns a box with negative sizes into that form. The tests differ in
 * whether a shared face counts, so choose between them by their boundary rule.
 */
#pragma once

// Axis-aligned box: position and size, end = position + size. Unlike Rect2, points
// on the far faces are inside (closed on both ends); boxes that only touch do not
// intersect.

#include "core/error_macros.h"
#include "core/math/plane.h"
#include "core/math/vector3.h"

// A declaration is enough for the conversion operator below; the string header is needed only
// where that operator is defined.
class String;

struct AABB {
	Vector3 position;
	// Signed and not checked by the constructor or the setters.
	Vector3 size;

	real_t get_area() const;
	// Any size component ≤ 0.
	_FORCE_INLINE_ bool has_no_area() const {
		// A flat box of size (2, 0, 3) is true here but false for has_no_surface, which needs all
		// three sizes to be gone.
		return (size.x <= 0 || size.y <= 0 || size.z <= 0);
	}
	// All size components ≤ 0.
	_FORCE_INLINE_ bool has_no_surface() const {
		return (size.x <= 0 && size.y <= 0 && size.z <= 0);
	}

	const Vector3 &get_position() const { return position; }
	// Keeps the size, so the end moves along with the position.
	void set_position(const Vector3 &p_pos) { position = p_pos; }
	const Vector3 &get_size() const { return size; }
	void set_size(const Vector3 &p_size) { size = p_size; }
	Vector3 get_end() const { return position + size; }
	// Keeps the position and changes the size, so set the position first. With position 1, an end
	// of 4 gives size 3; moving the position to 2 afterwards puts the end at 5.
	void set_end(const Vector3 &p_end) { size = p_end - position; }

	bool operator==(const AABB &p_rval) const;
	bool operator!=(const AABB &p_rval) const;

	bool is_equal_approx(const AABB &p_aabb) const;
	_FORCE_INLINE_ bool intersects(const AABB &p_aabb) const;
	// Touching faces count as intersecting.
	_FORCE_INLINE_ bool intersects_inclusive(const AABB &p_aabb) const;
	// b's position ≥ position and b's end strictly below this end on all axes.
	_FORCE_INLINE_ bool encloses(const AABB &p_aabb) const;

	AABB merge(const AABB &p_with) const;
	void merge_with(const AABB &p_aabb);
	// The overlap, or the zero box when they are apart.
	AABB intersection(const AABB &p_aabb) const;
	// r_clip and r_normal may each be null when not wanted, and are written only on a hit.
	bool intersects_segment(const Vector3 &p_from, const Vector3 &p_to, Vector3 *r_clip = nullptr, Vector3 *r_normal = nullptr) const;
	// p_dir need not be normalized, since the hit point scales with it. Unlike the segment test,
	// there is no limit on the distance ahead.
	bool intersects_ray(const Vector3 &p_from, const Vector3 &p_dir, Vector3 *r_clip = nullptr, Vector3 *r_normal = nullptr) const;

	// True when the eight corners are not all on one side.
	bool intersects_plane(const Plane &p_plane) const;

	_FORCE_INLINE_ bool has_point(const Vector3 &p_point) const;
	// Per axis the position's component when dir's is positive, else the end's.
	_FORCE_INLINE_ Vector3 get_support(const Vector3 &p_normal) const;

	// First of x, y, z with the largest size (ties to the earlier axis).
	Vector3 get_longest_axis() const;
	int get_longest_axis_index() const;
	_FORCE_INLINE_ real_t get_longest_axis_size() const;

	Vector3 get_shortest_axis() const;
	int get_shortest_axis_index() const;
	_FORCE_INLINE_ real_t get_shortest_axis_size() const;

	AABB grow(real_t p_by) const;
	_FORCE_INLINE_ void grow_by(real_t p_amount);

	void get_edge(int p_edge, Vector3 &r_from, Vector3 &r_to) const;
	// Bit 2 of the index selects end.x, bit 1 end.y, bit 0 end.z. Indices outside
	// 0–7 are reported and give (0, 0, 0).
	_FORCE_INLINE_ Vector3 get_endpoint(int p_point) const;

	AABB expand(const Vector3 &p_vector) const;
	_FORCE_INLINE_ void project_range_in_plane(const Plane &p_plane, real_t &r_min, real_t &r_max) const;
	_FORCE_INLINE_ void expand_to(const Vector3 &p_vector);

	_FORCE_INLINE_ AABB abs() const {
		// A negative size means position is the high side, so the size is added to reach the low
		// one: position 5 with size -2 becomes position 3 with size 2.
		return AABB(Vector3(position.x + MIN(size.x, 0.0f), position.y + MIN(size.y, 0.0f), position.z + MIN(size.z, 0.0f)), size.abs());
	}

	// "x, y, z - x, y, z": position, then size.
	operator String() const;

	_FORCE_INLINE_ AABB() {}
	inline AABB(const Vector3 &p_pos, const Vector3 &p_size) :
		position(p_pos),
		size(p_size) {
	}
};

// Boxes are apart as soon as one axis separates them, so each test can return at once. Equality
// counts as apart: 0–1 and 1–2 on x fail at 1 <= 1. A box of zero thickness strictly inside the
// other still intersects.
inline bool AABB::intersects(const AABB &p_aabb) const {
	if (position.x >= (p_aabb.position.x + p_aabb.size.x)) {
		return false;
	}
	if ((position.x + size.x) <= p_aabb.position.x) {
		return false;
	}
	if (position.y >= (p_aabb.position.y + p_aabb.size.y)) {
		return false;
	}
	if ((position.y + size.y) <= p_aabb.position.y) {
		return false;
	}
	if (position.z >= (p_aabb.position.z + p_aabb.size.z)) {
		return false;
	}
	if ((position.z + size.z) <= p_aabb.position.z) {
		return false;
	}
	return true;
}

// The same tests as intersects with strict comparisons; a pair that passes may share only a face,
// an edge or a corner.
inline bool AABB::intersects_inclusive(const AABB &p_aabb) const {
	if (position.x > (p_aabb.position.x + p_aabb.size.x)) {
		return false;
	}
	if ((position.x + size.x) < p_aabb.position.x) {
		return false;
	}
	if (position.y > (p_aabb.position.y + p_aabb.size.y)) {
		return false;
	}
	if ((position.y + size.y) < p_aabb.position.y) {
		return false;
	}
	if (position.z > (p_aabb.position.z + p_aabb.size.z)) {
		return false;
	}
	if ((position.z + size.z) < p_aabb.position.z) {
		return false;
	}
	return true;
}

// The near side may coincide but the far side may not, so a box does not enclose itself: on one
// axis 0–4 encloses 0–3 but not 1–4.
inline bool AABB::encloses(const AABB &p_aabb) const {
	Vector3 src_min = position;
	Vector3 src_max = position + size;
	Vector3 dst_min = p_aabb.position;
	Vector3 dst_max = p_aabb.position + p_aabb.size;

	return ((src_min.x <= dst_min.x) &&
			(src_max.x > dst_max.x) &&
			(src_min.y <= dst_min.y) &&
			(src_max.y > dst_max.y) &&
			(src_min.z <= dst_min.z) &&
			(src_max.z > dst_max.z));
}

// Gives the corner with the smallest dot product with p_normal, the one furthest against it. A
// zero component takes the end: for a unit box at the origin, (1, -1, 0) gives (0, 1, 1).
Vector3 AABB::get_support(const Vector3 &p_normal) const {
	Vector3 end = position + size;
	return Vector3(
		(p_normal.x > 0) ? position.x : end.x,
		(p_normal.y > 0) ? position.y : end.y,
		(p_normal.z > 0) ? position.z : end.z);
}

// The edge table in get_edge relies on this numbering, so change both together. Index 5 is binary
// 101: end.x, position.y, end.z.
Vector3 AABB::get_endpoint(int p_point) const {
	switch (p_point) {
		case 0:
			return Vector3(position.x, position.y, position.z);
		case 1:
			return Vector3(position.x, position.y, position.z + size.z);
		case 2:
			return Vector3(position.x, position.y + size.y, position.z);
		case 3:
			return Vector3(position.x, position.y + size.y, position.z + size.z);
		case 4:
			return Vector3(position.x + size.x, position.y, position.z);
		case 5:
			return Vector3(position.x + size.x, position.y, position.z + size.z);
		case 6:
			return Vector3(position.x + size.x, position.y + size.y, position.z);
		case 7:
			return Vector3(position.x + size.x, position.y + size.y, position.z + size.z);
	}
	ERR_FAIL_V(Vector3());
}

// Both faces are included on each axis, so a zero-size box still contains its own position.
bool AABB::has_point(const Vector3 &p_point) const {
	if (p_point.x < position.x) {
		return false;
	}
	if (p_point.y < position.y) {
		return false;
	}
	if (p_point.z < position.z) {
		return false;
	}
	if (p_point.x > position.x + size.x) {
		return false;
	}
	if (p_point.y > position.y + size.y) {
		return false;
	}
	if (p_point.z > position.z + size.z) {
		return false;
	}
	return true;
}

inline void AABB::expand_to(const Vector3 &p_vector) {
	Vector3 begin = position;
	// The end is saved before anything moves, because it depends on position and would shift along
	// with it.
	Vector3 end = position + size;

	if (p_vector.x < begin.x) {
		begin.x = p_vector.x;
	}
	if (p_vector.y < begin.y) {
		begin.y = p_vector.y;
	}
	if (p_vector.z < begin.z) {
		begin.z = p_vector.z;
	}

	if (p_vector.x > end.x) {
		end.x = p_vector.x;
	}
	if (p_vector.y > end.y) {
		end.y = p_vector.y;
	}
	if (p_vector.z > end.z) {
		end.z = p_vector.z;
	}

	position = begin;
	// Recomputed from both corners: 0–2 on x expanded to -1 gives position -1 and size 3. A point
	// already inside leaves the corners as they were.
	size = end - begin;
}

void AABB::project_range_in_plane(const Plane &p_plane, real_t &r_min, real_t &r_max) const {
	Vector3 half_extents(size.x * 0.5f, size.y * 0.5f, size.z * 0.5f);
	Vector3 center(position.x + half_extents.x, position.y + half_extents.y, position.z + half_extents.z);

	// The box's reach along the normal, found from the half sizes without visiting eight corners.
	// Absolute components make the half sizes add up whichever way the normal points; a negative
	// size could put r_min above r_max.
	real_t length = p_plane.normal.abs().dot(half_extents);
	real_t distance = p_plane.distance_to(center);
	// For a box at the origin of size 2 and the plane y = 0 facing up, distance and length are
	// both 1, so the range is 0 to 2.
	r_min = distance - length;
	r_max = distance + length;
}

inline real_t AABB::get_longest_axis_size() const {
	real_t max_size = size.x;
	if (size.y > max_size) {
		max_size = size.y;
	}
	if (size.z > max_size) {
		max_size = size.z;
	}
	return max_size;
}

// Gives the size itself, so a negative one counts as the shortest.
inline real_t AABB::get_shortest_axis_size() const {
	real_t min_size = size.x;
	if (size.y < min_size) {
		min_size = size.y;
	}
	if (size.z < min_size) {
		min_size = size.z;
	}
	return min_size;
}

void AABB::grow_by(real_t p_amount) {
	position.x -= p_amount;
	position.y -= p_amount;
	position.z -= p_amount;
	// Twice the amount, because the low face has already moved out by one and the high face must
	// too. A negative amount shrinks the box and can turn it inside out: size 2 grown by -1.5
	// becomes -1.
	size.x += 2.0f * p_amount;
	size.y += 2.0f * p_amount;
	size.z += 2.0f * p_amount;
}
