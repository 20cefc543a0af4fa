#pragma once

// Clipping of a segment against an axis-aligned box, shared by Rect2 (2 axes) and
// AABB (3 axes). The parameter range [0, 1] of from + (to − from) × t is narrowed
// slab by slab; the axis that last raised the entry point is the face that was hit.

#include "core/math/math_defs.h"

// False when the segment misses the box. Otherwise r_t is the entry parameter (0 when
// from is inside), r_axis the entered face's axis and r_sign the sign of its outward
// normal on that axis (0 when from is inside).
template <int N, class V>
bool clip_segment_to_box(const V &p_from, const V &p_to, const V &p_begin, const V &p_size, real_t &r_t, int &r_axis, real_t &r_sign) {
	real_t min = 0, max = 1;
	int axis = 0;
	real_t sign = 0;

	for (int i = 0; i < N; i++) {
		real_t seg_from = p_from[i];
		real_t seg_to = p_to[i];
		real_t box_begin = p_begin[i];
		real_t box_end = box_begin + p_size[i];
		real_t cmin, cmax;
		real_t csign;

		if (seg_from < seg_to) {
			if (seg_from > box_end || seg_to < box_begin) {
				return false;
			}
			real_t length = seg_to - seg_from;
			cmin = (seg_from < box_begin) ? ((box_begin - seg_from) / length) : 0;
			cmax = (seg_to > box_end) ? ((box_end - seg_from) / length) : 1;
			csign = -1.0;
		} else {
			// With no extent on this axis the segment returned above unless it lies in
			// the slab, so both clip values keep their defaults and nothing divides by
			// the zero length.
			if (seg_to > box_end || seg_from < box_begin) {
				return false;
			}
			real_t length = seg_to - seg_from;
			cmin = (seg_from > box_end) ? (box_end - seg_from) / length : 0;
			cmax = (seg_to < box_begin) ? (box_begin - seg_from) / length : 1;
			csign = 1.0;
		}

		if (cmin > min) {
			min = cmin;
			axis = i;
			sign = csign;
		}
		if (cmax < max) {
			max = cmax;
		}
		if (max < min) {
			return false;
		}
	}

	r_t = min;
	r_axis = axis;
	r_sign = sign;
	return true;
}
