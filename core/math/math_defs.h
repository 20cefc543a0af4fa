#pragma once

// Constants and small enumerations shared by every math type. The tolerances are part
// of observable behaviour: scripts see the results of every comparison made with them.

#include "core/typedefs.h"

// Approximate equality, degenerate denominators and default epsilon arguments.
#define CMP_EPSILON 0.00001
#define CMP_EPSILON2 (CMP_EPSILON * CMP_EPSILON)
// is_normalized(): |length² − 1| must stay below this.
#define UNIT_EPSILON 0.001
// Above this cosine two rotations are treated as equal (Quat::slerpni).
#define CMP_SLERPNI_DOT 0.9999
// Above this cosine 2D rotation interpolation falls back to a normalised lerp.
#define CMP_ROTATION_LERP_DOT 0.9995

#define Math_SQRT12 0.7071067811865475244008443621048490
#define Math_SQRT2 1.4142135623730950488016887242
#define Math_LN2 0.6931471805599453094172321215
#define Math_TAU 6.2831853071795864769252867666
#define Math_PI 3.1415926535897932384626433833
#define Math_E 2.7182818284590452353602874714
#define Math_INF __builtin_inf()
#define Math_NAN __builtin_nan("")

// Sides of a rectangle, as used by Rect2::grow_margin and the GUI.
enum Margin {
	MARGIN_LEFT,
	MARGIN_TOP,
	MARGIN_RIGHT,
	MARGIN_BOTTOM
};

enum Corner {
	CORNER_TOP_LEFT,
	CORNER_TOP_RIGHT,
	CORNER_BOTTOM_RIGHT,
	CORNER_BOTTOM_LEFT
};

enum Orientation {
	HORIZONTAL,
	VERTICAL
};

enum HAlign {
	HALIGN_LEFT,
	HALIGN_CENTER,
	HALIGN_RIGHT
};

enum VAlign {
	VALIGN_TOP,
	VALIGN_CENTER,
	VALIGN_BOTTOM
};

// Winding of the three points a Plane is built from.
enum ClockDirection {
	CLOCKWISE,
	COUNTERCLOCKWISE
};
