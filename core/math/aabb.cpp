/*
 * Builds unions and overlaps of axis-aligned boxes and tests a box against rays, segments and
 * planes. Unions and overlaps are worked out on low and high corners, then turned back into
 * position and size. merge, grow and expand copy the box and run the in-place method on the copy,
 * so each pair shares one rule. get_edge takes its corners from get_endpoint and depends on that
 * method's numbering.
 */
#include "core/math/aabb.h"

#include "core/ustring.h"

#include "core/math/segment_clip.h"

// The product of all three sizes, so a volume; two negative sizes cancel out and give a positive
// result.
real_t AABB::get_area() const {
	return size.x * size.y * size.z;
}

bool AABB::operator==(const AABB &p_rval) const {
	return ((position == p_rval.position) && (size == p_rval.size));
}

bool AABB::operator!=(const AABB &p_rval) const {
	return ((position != p_rval.position) || (size != p_rval.size));
}

bool AABB::is_equal_approx(const AABB &p_aabb) const {
	return position.is_equal_approx(p_aabb.position) && size.is_equal_approx(p_aabb.size);
}

// Takes position as the low corner, so both boxes need sizes ≥ 0. A zero-size box still counts as
// a point: merging a default box pulls the union to the origin.
void AABB::merge_with(const AABB &p_aabb) {
	Vector3 beg_1, beg_2;
	Vector3 end_1, end_2;
	Vector3 min, max;

	beg_1 = position;
	beg_2 = p_aabb.position;
	end_1 = Vector3(size.x, size.y, size.z) + beg_1;
	end_2 = Vector3(p_aabb.size.x, p_aabb.size.y, p_aabb.size.z) + beg_2;

	min.x = (beg_1.x < beg_2.x) ? beg_1.x : beg_2.x;
	min.y = (beg_1.y < beg_2.y) ? beg_1.y : beg_2.y;
	min.z = (beg_1.z < beg_2.z) ? beg_1.z : beg_2.z;

	max.x = (end_1.x > end_2.x) ? end_1.x : end_2.x;
	max.y = (end_1.y > end_2.y) ? end_1.y : end_2.y;
	max.z = (end_1.z > end_2.z) ? end_1.z : end_2.z;

	position = min;
	// Size is relative to the new position. On x, 0–2 merged with 5–6 gives position 0 and size 6.
	size = max - min;
}

AABB AABB::merge(const AABB &p_with) const {
	AABB aabb = *this;
	aabb.merge_with(p_with);
	return aabb;
}

AABB AABB::intersection(const AABB &p_aabb) const {
	Vector3 src_min = position;
	Vector3 src_max = position + size;
	Vector3 dst_min = p_aabb.position;
	Vector3 dst_max = p_aabb.position + p_aabb.size;

	Vector3 min, max;
	for (int i = 0; i < 3; i++) {
		// Strict comparisons let touching boxes through, as in intersects_inclusive: 0–1 and 1–2
		// on x give position 1 and size 0, not the default box.
		if (src_min[i] > dst_max[i] || src_max[i] < dst_min[i]) {
			return AABB();
		}
		min[i] = (src_min[i] > dst_min[i]) ? src_min[i] : dst_min[i];
		max[i] = (src_max[i] < dst_max[i]) ? src_max[i] : dst_max[i];
	}
	return AABB(min, max - min);
}

bool AABB::intersects_ray(const Vector3 &p_from, const Vector3 &p_dir, Vector3 *r_clip, Vector3 *r_normal) const {
	// Slab test: the ray parameter interval [near, far] shrinks per axis; the entry
	// point is from + dir × near (or the origin itself when it starts inside).
	Vector3 end = position + size;
	real_t near = -1e20f;
	real_t far = 1e20f;
	int axis = 0;

	for (int i = 0; i < 3; i++) {
		// A ray parallel to this slab never crosses its faces, so it misses or stays within;
		// testing this first also avoids dividing by zero.
		if (p_dir[i] == 0) {
			if ((p_from[i] < position[i]) || (p_from[i] > end[i])) {
				return false;
			}
		} else {
			real_t c1 = (position[i] - p_from[i]) / p_dir[i];
			real_t c2 = (end[i] - p_from[i]) / p_dir[i];
			// A negative direction meets the far face first; sorting keeps c1 as entry and c2 as
			// exit.
			if (c1 > c2) {
				SWAP(c1, c2);
			}
			if (c1 > near) {
				near = c1;
				axis = i;
			}
			if (c2 < far) {
				far = c2;
			}
			// An empty interval means the slabs are never crossed together; far < 0 puts the whole
			// box behind the start.
			if ((near > far) || (far < 0)) {
				return false;
			}
		}
	}

	// From (-1, 1, 1) along (1, 0, 0), a box at the origin of size 2 gives near 1, far 3, hit (0,
	// 1, 1) and normal (-1, 0, 0).
	real_t t = near > 0 ? near : 0;
	if (r_clip) {
		*r_clip = p_from + p_dir * t;
	}
	if (r_normal) {
		*r_normal = Vector3();
		(*r_normal)[axis] = p_dir[axis] > 0 ? -1.0f : 1.0f;
	}
	return true;
}

bool AABB::intersects_segment(const Vector3 &p_from, const Vector3 &p_to, Vector3 *r_clip, Vector3 *r_normal) const {
	real_t t, sign;
	int axis;
	// t, axis and sign hold nothing until this call fills them, so they are read only after it
	// succeeds; on a miss the outputs stay untouched.
	if (!clip_segment_to_box<3>(p_from, p_to, position, size, t, axis, sign)) {
		return false;
	}
	if (r_normal) {
		Vector3 normal;
		normal[axis] = sign;
		*r_normal = normal;
	}
	if (r_clip) {
		*r_clip = p_from + (p_to - p_from) * t;
	}
	return true;
}

bool AABB::intersects_plane(const Plane &p_plane) const {
	bool over = false;
	bool under = false;
	for (int i = 0; i < 8; i++) {
		// A corner exactly on the plane counts as under. With the plane y = 0 facing up, a box
		// over y 0–1 intersects and one over y -1–0 does not.
		if (p_plane.distance_to(get_endpoint(i)) > 0) {
			over = true;
		} else {
			under = true;
		}
	}
	return under && over;
}

Vector3 AABB::get_longest_axis() const {
	Vector3 axis(1, 0, 0);
	real_t max_size = size.x;
	if (size.y > max_size) {
		axis = Vector3(0, 1, 0);
		max_size = size.y;
	}
	if (size.z > max_size) {
		axis = Vector3(0, 0, 1);
	}
	return axis;
}

// Repeats the comparisons of get_longest_axis, so ties must be broken alike in both: size (1, 3,
// 3) gives 1, the y axis.
int AABB::get_longest_axis_index() const {
	int axis = 0;
	real_t max_size = size.x;
	if (size.y > max_size) {
		axis = 1;
		max_size = size.y;
	}
	if (size.z > max_size) {
		axis = 2;
	}
	return axis;
}

// Strict less-than leaves ties with the earlier axis: size (2, 1, 1) gives y.
Vector3 AABB::get_shortest_axis() const {
	Vector3 axis(1, 0, 0);
	real_t min_size = size.x;
	if (size.y < min_size) {
		axis = Vector3(0, 1, 0);
		min_size = size.y;
	}
	if (size.z < min_size) {
		axis = Vector3(0, 0, 1);
	}
	return axis;
}

int AABB::get_shortest_axis_index() const {
	int axis = 0;
	real_t min_size = size.x;
	if (size.y < min_size) {
		axis = 1;
		min_size = size.y;
	}
	if (size.z < min_size) {
		axis = 2;
	}
	return axis;
}

AABB AABB::grow(real_t p_by) const {
	AABB aabb = *this;
	aabb.grow_by(p_by);
	return aabb;
}

void AABB::get_edge(int p_edge, Vector3 &r_from, Vector3 &r_to) const {
	// The twelve edges as pairs of endpoint indices (see get_endpoint).
	static const int edges[12][2] = {
		{ 0, 4 }, { 2, 6 }, { 1, 5 }, { 3, 7 }, // along x
		{ 0, 2 }, { 4, 6 }, { 1, 3 }, { 5, 7 }, // along y
		{ 0, 1 }, { 4, 5 }, { 2, 3 }, { 6, 7 }, // along z
	};
	// Checked before the table is read; a bad index returns with r_from and r_to unchanged.
	ERR_FAIL_INDEX(p_edge, 12);
	r_from = get_endpoint(edges[p_edge][0]);
	r_to = get_endpoint(edges[p_edge][1]);
}

AABB AABB::expand(const Vector3 &p_vector) const {
	AABB aabb = *this;
	aabb.expand_to(p_vector);
	return aabb;
}

AABB::operator String() const {
	return String::num(position.x) + ", " + String::num(position.y) + ", " + String::num(position.z) + " - " +
		   String::num(size.x) + ", " + String::num(size.y) + ", " + String::num(size.z);
}
