#pragma once

// Axis-aligned rectangle: position and size, end = position + size. Points are inside
// when position ≤ p < end (half-open on the far edges), and rectangles that only touch
// do not intersect.

#include "core/math/vector2.h"

class String;

struct Rect2 {
	Point2 position;
	Size2 size;

	const Vector2 &get_position() const { return position; }
	void set_position(const Vector2 &p_pos) { position = p_pos; }
	const Vector2 &get_size() const { return size; }
	void set_size(const Vector2 &p_size) { size = p_size; }
	Vector2 get_end() const { return position + size; }
	void set_end(const Vector2 &p_end) { size = p_end - position; }

	real_t get_area() const { return size.width * size.height; }

	// False when either rectangle lies at or beyond the other's far edge on an axis.
	inline bool intersects(const Rect2 &p_rect) const {
		if (position.x >= (p_rect.position.x + p_rect.size.width)) {
			return false;
		}
		if ((position.x + size.width) <= p_rect.position.x) {
			return false;
		}
		if (position.y >= (p_rect.position.y + p_rect.size.height)) {
			return false;
		}
		if ((position.y + size.height) <= p_rect.position.y) {
			return false;
		}
		return true;
	}

	// Distance from the point to the rectangle's border region (0 inside).
	real_t distance_to(const Vector2 &p_point) const;

	bool intersects_segment(const Point2 &p_from, const Point2 &p_to, Point2 *r_pos = nullptr, Point2 *r_normal = nullptr) const;

	// b's position ≥ position and b's end strictly below this end, on both axes: a
	// rectangle with a positive size does not enclose itself.
	inline bool encloses(const Rect2 &p_rect) const {
		return (p_rect.position.x >= position.x) && (p_rect.position.y >= position.y) &&
			   ((p_rect.position.x + p_rect.size.x) < (position.x + size.x)) &&
			   ((p_rect.position.y + p_rect.size.y) < (position.y + size.y));
	}

	_FORCE_INLINE_ bool has_no_area() const { return size.x <= 0 || size.y <= 0; }

	// The intersection, or the all-zero rectangle when they do not intersect.
	Rect2 clip(const Rect2 &p_rect) const;
	// The bounding rectangle of both.
	Rect2 merge(const Rect2 &p_rect) const;

	inline bool has_point(const Point2 &p_point) const {
		if (p_point.x < position.x) {
			return false;
		}
		if (p_point.y < position.y) {
			return false;
		}
		if (p_point.x >= (position.x + size.x)) {
			return false;
		}
		if (p_point.y >= (position.y + size.y)) {
			return false;
		}
		return true;
	}

	bool is_equal_approx(const Rect2 &p_rect) const;

	bool operator==(const Rect2 &p_rect) const { return position == p_rect.position && size == p_rect.size; }
	bool operator!=(const Rect2 &p_rect) const { return position != p_rect.position || size != p_rect.size; }

	// Every side moved outwards by p_by.
	Rect2 grow(real_t p_by) const;
	// One side (a Margin value) moved outwards; any other value changes nothing. Taken
	// as an int because scripts pass arbitrary numbers.
	Rect2 grow_margin(int p_margin, real_t p_amount) const;
	Rect2 grow_individual(real_t p_left, real_t p_top, real_t p_right, real_t p_bottom) const;

	// The bounding rectangle of this and the point.
	Rect2 expand(const Vector2 &p_vector) const;
	void expand_to(const Vector2 &p_vector);

	// Position + min(size, 0) per axis, size |size|.
	Rect2 abs() const;

	// "(x, y, w, h)": position then size.
	operator String() const;

	Rect2() {}
	Rect2(real_t p_x, real_t p_y, real_t p_width, real_t p_height) :
		position(Point2(p_x, p_y)),
		size(Size2(p_width, p_height)) {
	}
	Rect2(const Point2 &p_pos, const Size2 &p_size) :
		position(p_pos),
		size(p_size) {
	}
};
