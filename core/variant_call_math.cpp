// Built-in methods, constructors and constants of the math value types.

#include "core/variant_call_internal.h"

#include "core/math/math_funcs.h"

#include <cmath>

// Methods whose answer may be "nothing" (no intersection) return NIL then.
template <class F>
static Variant point_or_nil(F p_test) {
	// Filled in by the test through a pointer, and read back only when the test reports success,
	// so whatever a failed test leaves here never reaches the caller.
	Vector3 result;
	// The test runs once, before this function returns. That is why the callers' lambdas can
	// capture their parameters by reference.
	if (p_test(&result)) {
		return result;
	}
	// The default Variant is NIL, which cannot be mistaken for a hit at the origin, as a zero
	// Vector3 would be.
	return Variant();
}

// The C++ result type has to be Variant, since the answer is either a Vector3 or NIL. vc_type_of
// therefore sees only "any type" here, and the registration below names VECTOR3 separately through
// bind_typed.
static Variant plane_intersect_3(const Plane &p, const Plane &b, const Plane &c) {
	return point_or_nil([&](Vector3 *r) { return p.intersect_3(b, c, r); });
}

// The capture by reference also covers p, whose payload stays in the caller's Variant for the
// whole call; nothing is copied on the way to the test.
static Variant plane_intersects_ray(const Plane &p, const Vector3 &from, const Vector3 &dir) {
	return point_or_nil([&](Vector3 *r) { return p.intersects_ray(from, dir, r); });
}

static Variant plane_intersects_segment(const Plane &p, const Vector3 &begin, const Vector3 &end) {
	return point_or_nil([&](Vector3 *r) { return p.intersects_segment(begin, end, r); });
}

// Every point of a pool array through the transform (a new array; the argument's
// handle is copied on write).
template <class TR, class V>
static Variant xform_points(const TR &t, PoolVector<V> p_points, bool inverse) {
	// p_points is a parameter by value, so this is a second handle on the caller's elements until
	// write access is taken. The size does not change afterwards, and one read of it serves the
	// whole loop.
	int n = p_points.size();
	// An empty array skips write access and goes back as it came, so no storage is touched for it.
	if (n) {
		// Taking write access gives p_points its own elements if they are shared, which keeps the
		// caller's array unchanged. The access object lives only in this block, so it is released
		// before the array is turned into a Variant below.
		typename PoolVector<V>::Write w = p_points.write();
		for (int i = 0; i < n; i++) {
			// Each slot is read and then overwritten with its own result. No point depends on a
			// neighbour, so working in place is correct and the order of the points is kept.
			w[i] = inverse ? t.xform_inv(w[i]) : t.xform(w[i]);
		}
	}
	// The typed array is converted to a Variant here, so the result has the same pool type and the
	// same number of elements as the argument.
	return p_points;
}

// xform of a Transform2D takes a point, a rectangle or an array of points; anything
// else gives NIL.
static Variant transform2d_xform(const Transform2D &t, const Variant &v, bool inverse) {
	using VI = VariantInternal;
	// The switch looks at the stored type and converts nothing, because the bound parameter is a
	// const Variant & and VCArg passes that through as it is. A VECTOR3 therefore gives NIL here,
	// whereas a parameter declared as Vector2 would have gone through vc_convert. The VI accessors
	// read the payload directly and are valid only inside the case that has established its type.
	switch (v.get_type()) {
		case Variant::VECTOR2:
			// The result keeps the kind of the argument: a point gives a point, a rectangle gives
			// a rectangle. To accept another kind, add a case whose accessor matches the tag.
			return inverse ? t.xform_inv(VI::vector2(v)) : t.xform(VI::vector2(v));
		case Variant::RECT2:
			return inverse ? t.xform_inv(VI::rect2(v)) : t.xform(VI::rect2(v));
		case Variant::POOL_VECTOR2_ARRAY:
			// The accessor's array is passed by value to xform_points, and that copy of the handle
			// is what protects the array held in v from the writes.
			return xform_points(t, VI::pool<Vector2>(v), inverse);
		default:
			return Variant();
	}
}

// xform of a Transform takes a point, a plane, a box or an array of points.
static Variant transform_xform(const Transform &t, const Variant &v, bool inverse) {
	using VI = VariantInternal;
	// The same dispatch as transform2d_xform with the 3D kinds. A VECTOR2 or a POOL_VECTOR2_ARRAY
	// falls to the default and gives NIL without an error message, so a script sees a null result
	// rather than a failure.
	switch (v.get_type()) {
		case Variant::VECTOR3:
			return inverse ? t.xform_inv(VI::vector3(v)) : t.xform(VI::vector3(v));
		case Variant::PLANE:
			return inverse ? t.xform_inv(VI::plane(v)) : t.xform(VI::plane(v));
		case Variant::AABB:
			return inverse ? t.xform_inv(VI::aabb(v)) : t.xform(VI::aabb(v));
		// Only the pool array of Vector3 is accepted. A generic ARRAY holding Vector3 values has
		// another tag and ends in the default case.
		case Variant::POOL_VECTOR3_ARRAY:
			return xform_points(t, VI::pool<Vector3>(v), inverse);
		default:
			return Variant();
	}
}

// Each bind call takes its types and constness from the function, but the argument names are
// written by hand. There must be one name for each parameter after the value, in order, because
// method_info_of reads argument_names[i] for every argument type. The result of a const member is
// a new value and leaves the Variant it was called on unchanged.
static void register_vector2_rect2() {
	using VCR = VariantCallRegistry;
	constexpr Variant::Type V2 = Variant::VECTOR2;
	// VC_M needs a name that stands for exactly one non-static member function, since its address
	// is a template argument. Where a name is overloaded or some parameters should stay hidden, a
	// lambda is bound instead.
	VCR::bind(V2, "normalized", VC_M(Vector2, normalized));
	VCR::bind(V2, "length", VC_M(Vector2, length));
	VCR::bind(V2, "angle", VC_M(Vector2, angle));
	VCR::bind(V2, "length_squared", VC_M(Vector2, length_squared));
	VCR::bind(V2, "is_normalized", VC_M(Vector2, is_normalized));
	VCR::bind(V2, "direction_to", VC_M(Vector2, direction_to), { "b" });
	VCR::bind(V2, "distance_to", VC_M(Vector2, distance_to), { "to" });
	VCR::bind(V2, "distance_squared_to", VC_M(Vector2, distance_squared_to), { "to" });
	VCR::bind(V2, "posmod", VC_M(Vector2, posmod), { "mod" });
	VCR::bind(V2, "posmodv", VC_M(Vector2, posmodv), { "modv" });
	VCR::bind(V2, "project", VC_M(Vector2, project), { "b" });
	VCR::bind(V2, "angle_to", VC_M(Vector2, angle_to), { "to" });
	VCR::bind(V2, "angle_to_point", VC_M(Vector2, angle_to_point), { "to" });
	// The lambda lets ordinary overload resolution choose the member from the arguments (b, t).
	// The unary plus turns it into a plain function pointer, which bind needs in order to deduce
	// R, S and A; a bare lambda would not match. When called, b points straight into a VECTOR2
	// argument, while t is converted, so an INT 1 arrives as 1.0.
	VCR::bind(V2, "linear_interpolate", +[](const Vector2 &s, const Vector2 &b, real_t t) { return s.linear_interpolate(b, t); }, { "b", "t" });
	VCR::bind(V2, "slerp", VC_M(Vector2, slerp), { "b", "t" });
	VCR::bind(V2, "cubic_interpolate", VC_M(Vector2, cubic_interpolate), { "b", "pre_a", "post_b", "t" });
	VCR::bind(V2, "move_toward", VC_M(Vector2, move_toward), { "to", "delta" });
	VCR::bind(V2, "rotated", VC_M(Vector2, rotated), { "phi" });
	VCR::bind(V2, "tangent", VC_M(Vector2, tangent));
	VCR::bind(V2, "floor", VC_M(Vector2, floor));
	VCR::bind(V2, "ceil", VC_M(Vector2, ceil));
	VCR::bind(V2, "round", VC_M(Vector2, round));
	VCR::bind(V2, "snapped", VC_M(Vector2, snapped), { "by" });
	VCR::bind(V2, "aspect", VC_M(Vector2, aspect));
	VCR::bind(V2, "dot", VC_M(Vector2, dot), { "with" });
	VCR::bind(V2, "slide", VC_M(Vector2, slide), { "n" });
	VCR::bind(V2, "bounce", VC_M(Vector2, bounce), { "n" });
	VCR::bind(V2, "reflect", VC_M(Vector2, reflect), { "n" });
	VCR::bind(V2, "cross", VC_M(Vector2, cross), { "with" });
	VCR::bind(V2, "abs", VC_M(Vector2, abs));
	VCR::bind(V2, "clamped", VC_M(Vector2, clamped), { "length" });
	VCR::bind(V2, "sign", VC_M(Vector2, sign));

	constexpr Variant::Type R2 = Variant::RECT2;
	VCR::bind(R2, "get_area", VC_M(Rect2, get_area));
	VCR::bind(R2, "intersects", VC_M(Rect2, intersects), { "b" });
	VCR::bind(R2, "encloses", VC_M(Rect2, encloses), { "b" });
	VCR::bind(R2, "has_no_area", VC_M(Rect2, has_no_area));
	VCR::bind(R2, "clip", VC_M(Rect2, clip), { "b" });
	VCR::bind(R2, "merge", VC_M(Rect2, merge), { "b" });
	VCR::bind(R2, "has_point", VC_M(Rect2, has_point), { "point" });
	VCR::bind(R2, "grow", VC_M(Rect2, grow), { "by" });
	VCR::bind(R2, "grow_margin", VC_M(Rect2, grow_margin), { "margin", "by" });
	VCR::bind(R2, "grow_individual", VC_M(Rect2, grow_individual), { "left", "top", "right", "bottom" });
	VCR::bind(R2, "expand", VC_M(Rect2, expand), { "to" });
	VCR::bind(R2, "abs", VC_M(Rect2, abs));
}

static void register_vector3_plane_quat() {
	using VCR = VariantCallRegistry;
	constexpr Variant::Type V3 = Variant::VECTOR3;
	// The declared int64_t widens the axis number before the Variant is built, and vc_type_of
	// reports it as INT. The number matches the AXIS_X, AXIS_Y and AXIS_Z constants registered
	// below: 0, 1 and 2.
	VCR::bind(
		V3, "min_axis", +[](const Vector3 &s) -> int64_t { return s.min_axis(); });
	VCR::bind(
		V3, "max_axis", +[](const Vector3 &s) -> int64_t { return s.max_axis(); });
	VCR::bind(V3, "length", VC_M(Vector3, length));
	VCR::bind(V3, "length_squared", VC_M(Vector3, length_squared));
	VCR::bind(V3, "is_normalized", VC_M(Vector3, is_normalized));
	VCR::bind(V3, "normalized", VC_M(Vector3, normalized));
	VCR::bind(V3, "inverse", VC_M(Vector3, inverse));
	VCR::bind(V3, "snapped", VC_M(Vector3, snapped), { "by" });
	VCR::bind(V3, "rotated", VC_M(Vector3, rotated), { "axis", "phi" });
	VCR::bind(V3, "linear_interpolate", VC_M(Vector3, linear_interpolate), { "b", "t" });
	VCR::bind(V3, "slerp", VC_M(Vector3, slerp), { "b", "t" });
	VCR::bind(V3, "cubic_interpolate", VC_M(Vector3, cubic_interpolate), { "b", "pre_a", "post_b", "t" });
	VCR::bind(V3, "direction_to", VC_M(Vector3, direction_to), { "b" });
	VCR::bind(V3, "move_toward", VC_M(Vector3, move_toward), { "to", "delta" });
	VCR::bind(V3, "dot", VC_M(Vector3, dot), { "b" });
	VCR::bind(V3, "cross", VC_M(Vector3, cross), { "b" });
	VCR::bind(V3, "outer", VC_M(Vector3, outer), { "b" });
	VCR::bind(V3, "to_diagonal_matrix", VC_M(Vector3, to_diagonal_matrix));
	VCR::bind(V3, "abs", VC_M(Vector3, abs));
	VCR::bind(V3, "floor", VC_M(Vector3, floor));
	VCR::bind(V3, "ceil", VC_M(Vector3, ceil));
	VCR::bind(V3, "round", VC_M(Vector3, round));
	VCR::bind(V3, "distance_to", VC_M(Vector3, distance_to), { "b" });
	VCR::bind(V3, "distance_squared_to", VC_M(Vector3, distance_squared_to), { "b" });
	VCR::bind(V3, "posmod", VC_M(Vector3, posmod), { "mod" });
	VCR::bind(V3, "posmodv", VC_M(Vector3, posmodv), { "modv" });
	VCR::bind(V3, "project", VC_M(Vector3, project), { "b" });
	VCR::bind(V3, "angle_to", VC_M(Vector3, angle_to), { "to" });
	VCR::bind(V3, "slide", VC_M(Vector3, slide), { "n" });
	VCR::bind(V3, "bounce", VC_M(Vector3, bounce), { "n" });
	VCR::bind(V3, "reflect", VC_M(Vector3, reflect), { "n" });
	VCR::bind(V3, "sign", VC_M(Vector3, sign));

	constexpr Variant::Type PL = Variant::PLANE;
	VCR::bind(PL, "normalized", VC_M(Plane, normalized));
	VCR::bind(PL, "center", VC_M(Plane, center));
	VCR::bind(PL, "get_any_point", VC_M(Plane, get_any_point));
	VCR::bind(PL, "is_point_over", VC_M(Plane, is_point_over), { "point" });
	VCR::bind(PL, "distance_to", VC_M(Plane, distance_to), { "point" });
	// Defaults are counted from the end, so the single one belongs to epsilon and point stays
	// required. The cast makes the default a real_t like the parameter it stands in for.
	VCR::bind(PL, "has_point", VC_M(Plane, has_point), { "point", "epsilon" }, { real_t(CMP_EPSILON) });
	VCR::bind(PL, "project", VC_M(Plane, project), { "point" });
	// bind alone would report a result of any type for these three, because the functions return
	// Variant. bind_typed replaces that with VECTOR3. The reported type describes a hit; a script
	// must still test for null, which is what a miss returns.
	VCR::bind_typed(PL, "intersect_3", Variant::VECTOR3, &plane_intersect_3, { "b", "c" });
	VCR::bind_typed(PL, "intersects_ray", Variant::VECTOR3, &plane_intersects_ray, { "from", "dir" });
	VCR::bind_typed(PL, "intersects_segment", Variant::VECTOR3, &plane_intersects_segment, { "begin", "end" });

	constexpr Variant::Type Q = Variant::QUAT;
	VCR::bind(Q, "length", VC_M(Quat, length));
	VCR::bind(Q, "length_squared", VC_M(Quat, length_squared));
	VCR::bind(Q, "normalized", VC_M(Quat, normalized));
	VCR::bind(Q, "is_normalized", VC_M(Quat, is_normalized));
	VCR::bind(Q, "inverse", VC_M(Quat, inverse));
	VCR::bind(Q, "dot", VC_M(Quat, dot), { "b" });
	VCR::bind(Q, "xform", VC_M(Quat, xform), { "v" });
	VCR::bind(Q, "slerp", VC_M(Quat, slerp), { "b", "t" });
	VCR::bind(Q, "slerpni", VC_M(Quat, slerpni), { "b", "t" });
	VCR::bind(Q, "cubic_slerp", VC_M(Quat, cubic_slerp), { "b", "pre_a", "post_b", "t" });
	VCR::bind(Q, "get_euler", VC_M(Quat, get_euler));
	// A setter bound from a non-const member takes Quat & through VCMember, so the record's
	// is_const is false. vc_self hands it the payload itself, and the change stays in the Variant
	// the method was called on.
	VCR::bind(Q, "set_euler", VC_M(Quat, set_euler), { "euler" });
	VCR::bind(Q, "set_axis_angle", VC_M(Quat, set_axis_angle), { "axis", "angle" });
}

static void register_color_aabb() {
	using VCR = VariantCallRegistry;
	constexpr Variant::Type C = Variant::COLOR;
	// The 64-bit packings do not fit a signed integer; they are handed over bit for bit.
	VCR::bind(
		C, "to_argb32", +[](const Color &c) -> int64_t { return c.to_argb32(); });
	// A 32-bit packing fits int64_t with its sign bit clear: 0xFF000000 is 4278190080, where a
	// signed 32-bit integer would show a negative number.
	VCR::bind(
		C, "to_abgr32", +[](const Color &c) -> int64_t { return c.to_abgr32(); });
	VCR::bind(
		C, "to_rgba32", +[](const Color &c) -> int64_t { return c.to_rgba32(); });
	// The explicit cast keeps all 64 bits, so a packing with its top bit set shows as a negative
	// number: 0xFFFF000000000000 becomes -281474976710656. Code that takes the channels apart has
	// to mask after shifting, since a right shift of a negative value brings in ones.
	VCR::bind(
		C, "to_argb64", +[](const Color &c) -> int64_t { return int64_t(c.to_argb64()); });
	VCR::bind(
		C, "to_abgr64", +[](const Color &c) -> int64_t { return int64_t(c.to_abgr64()); });
	VCR::bind(
		C, "to_rgba64", +[](const Color &c) -> int64_t { return int64_t(c.to_rgba64()); });
	VCR::bind(C, "gray", VC_M(Color, gray));
	VCR::bind(C, "inverted", VC_M(Color, inverted));
	VCR::bind(C, "contrasted", VC_M(Color, contrasted));
	VCR::bind(C, "linear_interpolate", VC_M(Color, linear_interpolate), { "b", "t" });
	VCR::bind(C, "blend", VC_M(Color, blend), { "over" });
	VCR::bind(C, "lightened", VC_M(Color, lightened), { "amount" });
	VCR::bind(C, "darkened", VC_M(Color, darkened), { "amount" });
	// The default is a bool, so a call without arguments includes the alpha. It is stored as a
	// BOOL Variant, the same type vc_type_of gives for a bool parameter.
	VCR::bind(C, "to_html", VC_M(Color, to_html), { "with_alpha" }, { true });
	// A new colour from hue, saturation and value; the alpha defaults to opaque.
	VCR::bind(C, "from_hsv", +[](const Color &, real_t h, real_t s, real_t v, real_t a) { return Color::from_hsv(h, s, v, a); }, { "h", "s", "v", "a" }, { 1.0 });

	constexpr Variant::Type B = Variant::AABB;
	VCR::bind(B, "get_area", VC_M(::AABB, get_area));
	VCR::bind(B, "has_no_area", VC_M(::AABB, has_no_area));
	VCR::bind(B, "has_no_surface", VC_M(::AABB, has_no_surface));
	VCR::bind(B, "intersects", VC_M(::AABB, intersects), { "with" });
	VCR::bind(B, "encloses", VC_M(::AABB, encloses), { "with" });
	VCR::bind(B, "merge", VC_M(::AABB, merge), { "with" });
	VCR::bind(B, "intersection", VC_M(::AABB, intersection), { "with" });
	VCR::bind(B, "intersects_plane", VC_M(::AABB, intersects_plane), { "plane" });
	// A pointer to member carries no default arguments, so VC_M would expose every parameter the
	// member has. The lambda offers the two end points alone.
	VCR::bind(B, "intersects_segment", +[](const ::AABB &b, const Vector3 &from, const Vector3 &to) { return b.intersects_segment(from, to); }, { "from", "to" });
	VCR::bind(B, "has_point", VC_M(::AABB, has_point), { "point" });
	VCR::bind(B, "get_support", VC_M(::AABB, get_support), { "dir" });
	VCR::bind(B, "get_longest_axis", VC_M(::AABB, get_longest_axis));
	VCR::bind(
		B, "get_longest_axis_index", +[](const ::AABB &b) -> int64_t { return b.get_longest_axis_index(); });
	VCR::bind(B, "get_longest_axis_size", VC_M(::AABB, get_longest_axis_size));
	VCR::bind(B, "get_shortest_axis", VC_M(::AABB, get_shortest_axis));
	VCR::bind(
		B, "get_shortest_axis_index", +[](const ::AABB &b) -> int64_t { return b.get_shortest_axis_index(); });
	VCR::bind(B, "get_shortest_axis_size", VC_M(::AABB, get_shortest_axis_size));
	VCR::bind(B, "expand", VC_M(::AABB, expand), { "to_point" });
	VCR::bind(B, "grow", VC_M(::AABB, grow), { "by" });
	// The index is a plain int, so vc_convert turns the script's value into one before the check
	// below sees it.
	VCR::bind(B, "get_endpoint", +[](const ::AABB &b, int idx) -> Vector3 {
		// A box has eight corners, so 0 to 7 are accepted; 8 or -1 reports an error and gives the
		// zero vector. That value can also be a real corner, so the result alone does not tell a
		// caller that the index was wrong.
		ERR_FAIL_INDEX_V(idx, 8, Vector3());
		return b.get_endpoint(idx);
	},
		{ "idx" });
}

static void register_transforms() {
	using VCR = VariantCallRegistry;
	constexpr Variant::Type T2 = Variant::TRANSFORM2D;
	VCR::bind(T2, "inverse", VC_M(Transform2D, inverse));
	VCR::bind(T2, "affine_inverse", VC_M(Transform2D, affine_inverse));
	VCR::bind(T2, "get_rotation", VC_M(Transform2D, get_rotation));
	// The lambda's deduced result type is a value even if the member returns a reference, so the
	// origin is copied out of the transform.
	VCR::bind(
		T2, "get_origin", +[](const Transform2D &t) { return t.get_origin(); });
	VCR::bind(T2, "get_scale", VC_M(Transform2D, get_scale));
	VCR::bind(T2, "orthonormalized", VC_M(Transform2D, orthonormalized));
	VCR::bind(T2, "rotated", VC_M(Transform2D, rotated), { "phi" });
	VCR::bind(T2, "scaled", VC_M(Transform2D, scaled), { "scale" });
	VCR::bind(T2, "translated", VC_M(Transform2D, translated), { "offset" });
	// Plain bind is right here, not bind_typed: the result type follows the argument, so no single
	// type could be reported. Argument and result are both described as NIL with the "any type"
	// usage flag. The bool picks the direction, which lets both methods share one dispatch.
	VCR::bind(T2, "xform", +[](const Transform2D &t, const Variant &v) { return transform2d_xform(t, v, false); }, { "v" });
	VCR::bind(T2, "xform_inv", +[](const Transform2D &t, const Variant &v) { return transform2d_xform(t, v, true); }, { "v" });
	VCR::bind(T2, "basis_xform", VC_M(Transform2D, basis_xform), { "v" });
	VCR::bind(T2, "basis_xform_inv", VC_M(Transform2D, basis_xform_inv), { "v" });
	VCR::bind(T2, "interpolate_with", VC_M(Transform2D, interpolate_with), { "transform", "weight" });

	constexpr Variant::Type B = Variant::BASIS;
	VCR::bind(B, "inverse", VC_M(Basis, inverse));
	VCR::bind(B, "transposed", VC_M(Basis, transposed));
	VCR::bind(B, "orthonormalized", VC_M(Basis, orthonormalized));
	VCR::bind(B, "determinant", VC_M(Basis, determinant));
	// As with linear_interpolate above, the lambda fixes which call is meant: an axis and an
	// angle.
	VCR::bind(B, "rotated", +[](const Basis &b, const Vector3 &axis, real_t phi) { return b.rotated(axis, phi); }, { "axis", "phi" });
	VCR::bind(B, "scaled", VC_M(Basis, scaled), { "scale" });
	VCR::bind(B, "get_scale", VC_M(Basis, get_scale));
	VCR::bind(B, "get_euler", VC_M(Basis, get_euler));
	VCR::bind(B, "tdotx", VC_M(Basis, tdotx), { "with" });
	VCR::bind(B, "tdoty", VC_M(Basis, tdoty), { "with" });
	VCR::bind(B, "tdotz", VC_M(Basis, tdotz), { "with" });
	VCR::bind(B, "xform", VC_M(Basis, xform), { "v" });
	VCR::bind(B, "xform_inv", VC_M(Basis, xform_inv), { "v" });
	VCR::bind(
		B, "get_orthogonal_index", +[](const Basis &b) -> int64_t { return b.get_orthogonal_index(); });
	VCR::bind(B, "slerp", VC_M(Basis, slerp), { "b", "t" });
	// Element by element within epsilon.
	VCR::bind(B, "is_equal_approx", +[](const Basis &a, const Basis &b, real_t epsilon) {
		// All nine elements are compared one by one and the first one outside the tolerance ends
		// the search. One differing element is enough for false, however close the other eight
		// are.
		for (int i = 0; i < 3; i++) {
			for (int j = 0; j < 3; j++) {
				if (!Math::is_equal_approx(a.elements[i][j], b.elements[i][j], epsilon)) {
					return false;
				}
			}
		}
		return true;
	},
		{ "b", "epsilon" }, { real_t(CMP_EPSILON) });
	VCR::bind(B, "get_rotation_quat", VC_M(Basis, get_rotation_quat));

	constexpr Variant::Type T = Variant::TRANSFORM;
	VCR::bind(T, "inverse", VC_M(Transform, inverse));
	VCR::bind(T, "affine_inverse", VC_M(Transform, affine_inverse));
	VCR::bind(T, "orthonormalized", VC_M(Transform, orthonormalized));
	VCR::bind(T, "rotated", VC_M(Transform, rotated), { "axis", "phi" });
	VCR::bind(T, "scaled", VC_M(Transform, scaled), { "scale" });
	VCR::bind(T, "translated", VC_M(Transform, translated), { "offset" });
	VCR::bind(T, "looking_at", VC_M(Transform, looking_at), { "target", "up" });
	VCR::bind(T, "interpolate_with", VC_M(Transform, interpolate_with), { "transform", "weight" });
	// The parameter is a Variant so that one method can serve points, planes, boxes and arrays.
	// xform_inv differs only in the flag it passes.
	VCR::bind(T, "xform", +[](const Transform &t, const Variant &v) { return transform_xform(t, v, false); }, { "v" });
	VCR::bind(T, "xform_inv", +[](const Transform &t, const Variant &v) { return transform_xform(t, v, true); }, { "v" });
}

/* Constructors */

// Argument i read as T (the arguments have been checked against the declared types).
#define A(m_i, m_type) (p[m_i]->operator m_type())

// Each function here receives the raw argument array and checks neither count nor types. It relies
// on the declared list beside it, so that list must have one entry for every index the function
// reads, with the type A() asks for. A constructor that reads p[2] but declares two arguments
// would read past them.
static void register_constructors() {
	using VCR = VariantCallRegistry;
	constexpr Variant::Type R = Variant::REAL;
	constexpr Variant::Type V2 = Variant::VECTOR2;
	constexpr Variant::Type V3 = Variant::VECTOR3;

	// The explicit Variant result is needed because all constructors share one function pointer
	// type. Without it the lambda would return a Vector2 and would not convert to that pointer.
	VCR::constructor(Variant::VECTOR2, +[](const Variant **p) -> Variant { return Vector2(A(0, real_t), A(1, real_t)); }, { { "x", R }, { "y", R } });

	VCR::constructor(Variant::RECT2, +[](const Variant **p) -> Variant { return Rect2(A(0, Vector2), A(1, Vector2)); }, { { "position", V2 }, { "size", V2 } });
	// Forms of one type are separate records, told apart by their declared arguments: two VECTOR2
	// values above, four REAL values here. Reflection lists each of them under the type's name.
	VCR::constructor(Variant::RECT2, +[](const Variant **p) -> Variant { return Rect2(A(0, real_t), A(1, real_t), A(2, real_t), A(3, real_t)); }, { { "x", R }, { "y", R }, { "width", R }, { "height", R } });

	VCR::constructor(Variant::TRANSFORM2D, +[](const Variant **p) -> Variant { return Transform2D(A(0, real_t), A(1, Vector2)); }, { { "rotation", R }, { "position", V2 } });
	VCR::constructor(Variant::TRANSFORM2D, +[](const Variant **p) -> Variant { return Transform2D(A(0, Vector2), A(1, Vector2), A(2, Vector2)); }, { { "x_axis", V2 }, { "y_axis", V2 }, { "origin", V2 } });

	VCR::constructor(Variant::VECTOR3, +[](const Variant **p) -> Variant { return Vector3(A(0, real_t), A(1, real_t), A(2, real_t)); }, { { "x", R }, { "y", R }, { "z", R } });

	VCR::constructor(Variant::PLANE, +[](const Variant **p) -> Variant { return Plane(A(0, real_t), A(1, real_t), A(2, real_t), A(3, real_t)); }, { { "a", R }, { "b", R }, { "c", R }, { "d", R } });
	VCR::constructor(Variant::PLANE, +[](const Variant **p) -> Variant { return Plane(A(0, Vector3), A(1, Vector3), A(2, Vector3)); }, { { "v1", V3 }, { "v2", V3 }, { "v3", V3 } });
	VCR::constructor(Variant::PLANE, +[](const Variant **p) -> Variant { return Plane(A(0, Vector3), A(1, real_t)); }, { { "normal", V3 }, { "d", R } });

	VCR::constructor(Variant::QUAT, +[](const Variant **p) -> Variant { return Quat(A(0, real_t), A(1, real_t), A(2, real_t), A(3, real_t)); }, { { "x", R }, { "y", R }, { "z", R }, { "w", R } });
	VCR::constructor(Variant::QUAT, +[](const Variant **p) -> Variant { return Quat(A(0, Vector3), A(1, real_t)); }, { { "axis", V3 }, { "angle", R } });
	// get_constructor_list also lists conversions, which take one argument too, so this form is
	// recognised by its argument type and not by the count.
	VCR::constructor(Variant::QUAT, +[](const Variant **p) -> Variant { return Quat(A(0, Vector3)); }, { { "euler", V3 } });

	// VCR::constructor has no place for default arguments, so an optional alpha takes two records:
	// this one and the three-argument form after it.
	VCR::constructor(Variant::COLOR, +[](const Variant **p) -> Variant { return Color(A(0, real_t), A(1, real_t), A(2, real_t), A(3, real_t)); }, { { "r", R }, { "g", R }, { "b", R }, { "a", R } });
	VCR::constructor(Variant::COLOR, +[](const Variant **p) -> Variant { return Color(A(0, real_t), A(1, real_t), A(2, real_t)); }, { { "r", R }, { "g", R }, { "b", R } });

	VCR::constructor(Variant::AABB, +[](const Variant **p) -> Variant { return ::AABB(A(0, Vector3), A(1, Vector3)); }, { { "position", V3 }, { "size", V3 } });

	// The three vectors are the axes (columns), not rows.
	VCR::constructor(Variant::BASIS, +[](const Variant **p) -> Variant {
		// The default basis is only a starting point; the three calls replace all of its columns.
		// An x_axis of (1, 2, 3) fills column 0 from top to bottom, where a constructor taking
		// rows would give the transposed matrix.
		Basis b;
		b.set_axis(0, A(0, Vector3));
		b.set_axis(1, A(1, Vector3));
		b.set_axis(2, A(2, Vector3));
		return b;
	},
		{ { "x_axis", V3 }, { "y_axis", V3 }, { "z_axis", V3 } });
	VCR::constructor(Variant::BASIS, +[](const Variant **p) -> Variant { return Basis(A(0, Vector3), A(1, real_t)); }, { { "axis", V3 }, { "phi", R } });

	VCR::constructor(Variant::TRANSFORM, +[](const Variant **p) -> Variant {
		// The axes are set as columns just as for BASIS, so both types read the same three vectors
		// alike. The fourth argument is the origin and does not pass through the basis.
		Transform t;
		t.basis.set_axis(0, A(0, Vector3));
		t.basis.set_axis(1, A(1, Vector3));
		t.basis.set_axis(2, A(2, Vector3));
		t.origin = A(3, Vector3);
		return t;
	},
		{ { "x_axis", V3 }, { "y_axis", V3 }, { "z_axis", V3 }, { "origin", V3 } });
	VCR::constructor(Variant::TRANSFORM, +[](const Variant **p) -> Variant { return Transform(A(0, Basis), A(1, Vector3)); }, { { "basis", Variant::BASIS }, { "origin", V3 } });
}

#undef A

static void register_constants() {
	using VCR = VariantCallRegistry;
	// Follows the width of real_t, so the INF constants hold a true infinity whether it is float
	// or double.
	const real_t inf = std::numeric_limits<real_t>::infinity();

	// A constant need not have the type it is attached to: the axis numbers are INT values, while
	// the constants after them are vectors.
	VCR::add_constant(Variant::VECTOR2, "AXIS_X", 0);
	VCR::add_constant(Variant::VECTOR2, "AXIS_Y", 1);
	VCR::add_constant(Variant::VECTOR2, "ZERO", Vector2(0, 0));
	VCR::add_constant(Variant::VECTOR2, "ONE", Vector2(1, 1));
	VCR::add_constant(Variant::VECTOR2, "INF", Vector2(inf, inf));
	VCR::add_constant(Variant::VECTOR2, "LEFT", Vector2(-1, 0));
	VCR::add_constant(Variant::VECTOR2, "RIGHT", Vector2(1, 0));
	// In 2D, y grows downwards, so up is negative. The VECTOR3 constant of the same name has y =
	// +1, so the sign cannot be carried over from one to the other.
	VCR::add_constant(Variant::VECTOR2, "UP", Vector2(0, -1));
	VCR::add_constant(Variant::VECTOR2, "DOWN", Vector2(0, 1));

	VCR::add_constant(Variant::VECTOR3, "AXIS_X", 0);
	VCR::add_constant(Variant::VECTOR3, "AXIS_Y", 1);
	VCR::add_constant(Variant::VECTOR3, "AXIS_Z", 2);
	VCR::add_constant(Variant::VECTOR3, "ZERO", Vector3(0, 0, 0));
	VCR::add_constant(Variant::VECTOR3, "ONE", Vector3(1, 1, 1));
	VCR::add_constant(Variant::VECTOR3, "INF", Vector3(inf, inf, inf));
	VCR::add_constant(Variant::VECTOR3, "LEFT", Vector3(-1, 0, 0));
	VCR::add_constant(Variant::VECTOR3, "RIGHT", Vector3(1, 0, 0));
	VCR::add_constant(Variant::VECTOR3, "UP", Vector3(0, 1, 0));
	VCR::add_constant(Variant::VECTOR3, "DOWN", Vector3(0, -1, 0));
	// Forward is along negative z, so a larger z means further back.
	VCR::add_constant(Variant::VECTOR3, "FORWARD", Vector3(0, 0, -1));
	VCR::add_constant(Variant::VECTOR3, "BACK", Vector3(0, 0, 1));

	VCR::add_constant(Variant::TRANSFORM2D, "IDENTITY", Transform2D());
	// The matrix is diagonal with a zero origin, so only the sign of x changes: (3, 5) becomes
	// (-3, 5).
	VCR::add_constant(Variant::TRANSFORM2D, "FLIP_X", Transform2D(-1, 0, 0, 1, 0, 0));
	VCR::add_constant(Variant::TRANSFORM2D, "FLIP_Y", Transform2D(1, 0, 0, -1, 0, 0));

	// One basis for each mirrored axis, used for both the TRANSFORM and the BASIS constants so
	// that the two sets agree. flip_x takes (3, 5, 7) to (-3, 5, 7). Its determinant is -1, so it
	// reverses handedness and is not a rotation.
	const Basis flip_x(-1, 0, 0, 0, 1, 0, 0, 0, 1);
	const Basis flip_y(1, 0, 0, 0, -1, 0, 0, 0, 1);
	const Basis flip_z(1, 0, 0, 0, 1, 0, 0, 0, -1);
	VCR::add_constant(Variant::TRANSFORM, "IDENTITY", Transform());
	VCR::add_constant(Variant::TRANSFORM, "FLIP_X", Transform(flip_x));
	VCR::add_constant(Variant::TRANSFORM, "FLIP_Y", Transform(flip_y));
	VCR::add_constant(Variant::TRANSFORM, "FLIP_Z", Transform(flip_z));
	VCR::add_constant(Variant::BASIS, "IDENTITY", Basis());
	VCR::add_constant(Variant::BASIS, "FLIP_X", flip_x);
	VCR::add_constant(Variant::BASIS, "FLIP_Y", flip_y);
	VCR::add_constant(Variant::BASIS, "FLIP_Z", flip_z);

	// Each plane is named after the two axes it contains, so its normal is the third one: YZ has
	// the normal (1, 0, 0). A distance of 0 puts all three through the origin.
	VCR::add_constant(Variant::PLANE, "PLANE_YZ", Plane(Vector3(1, 0, 0), 0));
	VCR::add_constant(Variant::PLANE, "PLANE_XZ", Plane(Vector3(0, 1, 0), 0));
	VCR::add_constant(Variant::PLANE, "PLANE_XY", Plane(Vector3(0, 0, 1), 0));

	VCR::add_constant(Variant::QUAT, "IDENTITY", Quat());
}

// The entry point for the whole group. Every helper hands its records to VariantCallRegistry and
// reads nothing that another helper made. The helpers are static, so a new one has no effect until
// it is called from here.
void register_variant_math_methods() {
	register_vector2_rect2();
	register_vector3_plane_quat();
	register_color_aabb();
	register_transforms();
	register_constructors();
	register_constants();
}
