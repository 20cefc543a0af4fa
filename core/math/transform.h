#pragma once

// 3D affine transform: p maps to basis.xform(p) + origin.

#include "core/math/aabb.h"
#include "core/math/basis.h"
#include "core/math/plane.h"

class String;

struct Transform {
	Basis basis;
	Vector3 origin;

	// Transposes the basis: the inverse of an orthonormal transform.
	void invert();
	Transform inverse() const;

	// The inverse of any invertible transform (a singular basis is reported and kept).
	void affine_invert();
	Transform affine_inverse() const;

	// Rotation applied in the parent frame.
	Transform rotated(const Vector3 &p_axis, real_t p_phi) const;

	void rotate(const Vector3 &p_axis, real_t p_phi);
	void rotate_basis(const Vector3 &p_axis, real_t p_phi);

	// Looks from the current origin towards target with the given up direction (−z
	// faces the target). A target at the origin, a zero up vector or an up vector
	// parallel to the view direction is reported and leaves the transform unchanged.
	void set_look_at(const Vector3 &p_eye, const Vector3 &p_target, const Vector3 &p_up);
	Transform looking_at(const Vector3 &p_target, const Vector3 &p_up) const;

	void scale(const Vector3 &p_scale);
	Transform scaled(const Vector3 &p_scale) const;
	void scale_basis(const Vector3 &p_scale);
	// Translation in the transform's own frame.
	void translate(real_t p_tx, real_t p_ty, real_t p_tz);
	void translate(const Vector3 &p_translation);
	Transform translated(const Vector3 &p_translation) const;

	const Basis &get_basis() const { return basis; }
	void set_basis(const Basis &p_basis) { basis = p_basis; }

	const Vector3 &get_origin() const { return origin; }
	void set_origin(const Vector3 &p_origin) { origin = p_origin; }

	void orthonormalize();
	Transform orthonormalized() const;
	bool is_equal_approx(const Transform &p_transform) const;

	bool operator==(const Transform &p_transform) const;
	bool operator!=(const Transform &p_transform) const;

	_FORCE_INLINE_ Vector3 xform(const Vector3 &p_vector) const;
	_FORCE_INLINE_ Vector3 xform_inv(const Vector3 &p_vector) const;

	_FORCE_INLINE_ Plane xform(const Plane &p_plane) const;
	_FORCE_INLINE_ Plane xform_inv(const Plane &p_plane) const;

	// The bounding box of the transformed box.
	_FORCE_INLINE_ AABB xform(const AABB &p_aabb) const;
	_FORCE_INLINE_ AABB xform_inv(const AABB &p_aabb) const;

	void operator*=(const Transform &p_transform);
	Transform operator*(const Transform &p_transform) const;

	// Scale and origin linearly, rotation by slerp (then normalized).
	Transform interpolate_with(const Transform &p_transform, real_t p_c) const;

	_FORCE_INLINE_ Transform inverse_xform(const Transform &t) const {
		Vector3 v = t.origin - origin;
		return Transform(basis.transpose_xform(t.basis), basis.xform(v));
	}

	void set(real_t xx, real_t xy, real_t xz, real_t yx, real_t yy, real_t yz, real_t zx, real_t zy, real_t zz, real_t tx, real_t ty, real_t tz) {
		basis.set(xx, xy, xz, yx, yy, yz, zx, zy, zz);
		origin.x = tx;
		origin.y = ty;
		origin.z = tz;
	}

	// The nine basis numbers row by row, " - ", then the origin: "a, b, c, d, e, f,
	// g, h, i - x, y, z".
	operator String() const;

	// The basis given row by row, then the origin.
	Transform(real_t xx, real_t xy, real_t xz, real_t yx, real_t yy, real_t yz, real_t zx, real_t zy, real_t zz, real_t ox, real_t oy, real_t oz);
	Transform(const Basis &p_basis, const Vector3 &p_origin = Vector3());
	Transform() {}
};

_FORCE_INLINE_ Vector3 Transform::xform(const Vector3 &p_vector) const {
	return Vector3(
		basis[0].dot(p_vector) + origin.x,
		basis[1].dot(p_vector) + origin.y,
		basis[2].dot(p_vector) + origin.z);
}

_FORCE_INLINE_ Vector3 Transform::xform_inv(const Vector3 &p_vector) const {
	Vector3 v = p_vector - origin;
	return Vector3(
		(basis.elements[0][0] * v.x) + (basis.elements[1][0] * v.y) + (basis.elements[2][0] * v.z),
		(basis.elements[0][1] * v.x) + (basis.elements[1][1] * v.y) + (basis.elements[2][1] * v.z),
		(basis.elements[0][2] * v.x) + (basis.elements[1][2] * v.y) + (basis.elements[2][2] * v.z));
}

// A plane maps through one of its points and that point moved along the normal.
template <class F>
_FORCE_INLINE_ Plane transform_plane(const Plane &p_plane, F p_map_point) {
	Vector3 point = p_plane.normal * p_plane.d;
	Vector3 point_dir = point + p_plane.normal;
	point = p_map_point(point);
	point_dir = p_map_point(point_dir);

	Vector3 normal = point_dir - point;
	normal.normalize();
	real_t d = normal.dot(point);
	return Plane(normal, d);
}

_FORCE_INLINE_ Plane Transform::xform(const Plane &p_plane) const {
	return transform_plane(p_plane, [this](const Vector3 &p) { return xform(p); });
}

_FORCE_INLINE_ Plane Transform::xform_inv(const Plane &p_plane) const {
	return transform_plane(p_plane, [this](const Vector3 &p) { return xform_inv(p); });
}

_FORCE_INLINE_ AABB Transform::xform(const AABB &p_aabb) const {
	// Per output axis, the smallest and largest contribution of each input axis.
	Vector3 min = p_aabb.position;
	Vector3 max = p_aabb.position + p_aabb.size;
	Vector3 tmin, tmax;
	for (int i = 0; i < 3; i++) {
		tmin[i] = tmax[i] = origin[i];
		for (int j = 0; j < 3; j++) {
			real_t e = basis[i][j] * min[j];
			real_t f = basis[i][j] * max[j];
			if (e < f) {
				tmin[i] += e;
				tmax[i] += f;
			} else {
				tmin[i] += f;
				tmax[i] += e;
			}
		}
	}
	return AABB(tmin, tmax - tmin);
}

_FORCE_INLINE_ AABB Transform::xform_inv(const AABB &p_aabb) const {
	AABB ret;
	ret.position = xform_inv(p_aabb.get_endpoint(0));
	for (int i = 1; i < 8; i++) {
		ret.expand_to(xform_inv(p_aabb.get_endpoint(i)));
	}
	return ret;
}
