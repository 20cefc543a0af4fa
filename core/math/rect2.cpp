/*
 * Derives new rectangles and answers geometric queries from a position and a size, recomputing the
 * far edges as position + size where they are needed. Const methods return a result and leave this
 * rectangle alone, while expand_to() works in place and expand() runs it on a copy. The edge
 * comparisons expect sizes that are not negative; abs() turns a rectangle around so that this
 * holds.
 */
#include "core/math/rect2.h"

#include "core/ustring.h"

#include "core/math/segment_clip.h"

real_t Rect2::distance_to(const Vector2 &p_point) const {
	real_t dist = 0.0;
	bool inside = true;
	if (p_point.x < position.x) {
		real_t d = position.x - p_point.x;
		dist = d;
		inside = false;
	}
	if (p_point.y < position.y) {
		real_t d = position.y - p_point.y;
		dist = inside ? d : MIN(dist, d);
		inside = false;
	}
	if (p_point.x >= (position.x + size.x)) {
		real_t d = p_point.x - (position.x + size.x);
		dist = inside ? d : MIN(dist, d);
		inside = false;
	}
	if (p_point.y >= (position.y + size.y)) {
		real_t d = p_point.y - (position.y + size.y);
		dist = inside ? d : MIN(dist, d);
		inside = false;
	}
	return inside ? 0 : dist;
}

// The outputs are optional and written only on a hit. From (-5, 5) to (5, 5) against (0, 0, 10,
// 10), t is 0.5, the position (0, 5) and the normal (-1, 0). A start inside gives that start and a
// zero normal.
bool Rect2::intersects_segment(const Point2 &p_from, const Point2 &p_to, Point2 *r_pos, Point2 *r_normal) const {
	real_t t, sign;
	int axis;
	if (!clip_segment_to_box<2>(p_from, p_to, position, size, t, axis, sign)) {
		return false;
	}
	if (r_normal) {
		Vector2 normal;
		normal[axis] = sign;
		*r_normal = normal;
	}
	if (r_pos) {
		*r_pos = p_from + (p_to - p_from) * t;
	}
	return true;
}

Rect2 Rect2::clip(const Rect2 &p_rect) const {
	Rect2 new_rect = p_rect;
	// Without this early return, disjoint rectangles would produce a negative size in the
	// subtractions below.
	if (!intersects(new_rect)) {
		return Rect2();
	}
	new_rect.position.x = MAX(p_rect.position.x, position.x);
	new_rect.position.y = MAX(p_rect.position.y, position.y);
	Point2 p_rect_end = p_rect.position + p_rect.size;
	Point2 end = position + size;
	new_rect.size.x = MIN(p_rect_end.x, end.x) - new_rect.position.x;
	new_rect.size.y = MIN(p_rect_end.y, end.y) - new_rect.position.y;
	return new_rect;
}

Rect2 Rect2::merge(const Rect2 &p_rect) const {
	Rect2 new_rect;
	new_rect.position.x = MIN(p_rect.position.x, position.x);
	new_rect.position.y = MIN(p_rect.position.y, position.y);
	// Size holds the far corner for now. For (0, 0, 2, 2) and (5, 1, 1, 1) that is (6, 2). An
	// empty rectangle still counts with its position, so merging the zero result of clip() pulls
	// in (0, 0).
	new_rect.size.x = MAX(p_rect.position.x + p_rect.size.x, position.x + size.x);
	new_rect.size.y = MAX(p_rect.position.y + p_rect.size.y, position.y + size.y);
	new_rect.size = new_rect.size - new_rect.position; // Back to a size.
	return new_rect;
}

bool Rect2::is_equal_approx(const Rect2 &p_rect) const {
	return position.is_equal_approx(p_rect.position) && size.is_equal_approx(p_rect.size);
}

Rect2 Rect2::grow(real_t p_by) const {
	Rect2 g = *this;
	g.position.x -= p_by;
	g.position.y -= p_by;
	// Twice the amount, because moving the position out already used up one. A negative amount
	// shrinks without a limit: width 4 grown by -3 becomes -2.
	g.size.width += p_by * 2;
	g.size.height += p_by * 2;
	return g;
}

Rect2 Rect2::grow_margin(int p_margin, real_t p_amount) const {
	return grow_individual((MARGIN_LEFT == p_margin) ? p_amount : 0,
		(MARGIN_TOP == p_margin) ? p_amount : 0,
		(MARGIN_RIGHT == p_margin) ? p_amount : 0,
		(MARGIN_BOTTOM == p_margin) ? p_amount : 0);
}

Rect2 Rect2::grow_individual(real_t p_left, real_t p_top, real_t p_right, real_t p_bottom) const {
	Rect2 g = *this;
	g.position.x -= p_left;
	g.position.y -= p_top;
	g.size.width += p_left + p_right;
	g.size.height += p_top + p_bottom;
	return g;
}

Rect2 Rect2::expand(const Vector2 &p_vector) const {
	Rect2 r = *this;
	r.expand_to(p_vector);
	return r;
}

// A point beyond the far edge ends up exactly on it, so has_point() still excludes it. A zero-size
// rectangle is a valid start for collecting points.
void Rect2::expand_to(const Vector2 &p_vector) {
	Vector2 begin = position;
	Vector2 end = position + size;
	if (p_vector.x < begin.x) {
		begin.x = p_vector.x;
	}
	if (p_vector.y < begin.y) {
		begin.y = p_vector.y;
	}
	if (p_vector.x > end.x) {
		end.x = p_vector.x;
	}
	if (p_vector.y > end.y) {
		end.y = p_vector.y;
	}
	position = begin;
	size = end - begin;
}

Rect2 Rect2::abs() const {
	// A negative size means the position is the far edge: (10, 0, -4, 3) becomes (6, 0, 4, 3).
	return Rect2(Point2(position.x + MIN(size.x, 0.0f), position.y + MIN(size.y, 0.0f)), size.abs());
}

Rect2::operator String() const {
	return "(" + String::num(position.x) + ", " + String::num(position.y) + ", " + String::num(size.x) + ", " + String::num(size.y) + ")";
}
