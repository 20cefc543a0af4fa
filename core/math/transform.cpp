/*
 * Builds, combines and inverts 3D transforms, with composition in operator*=() as the base for
 * operator*() and rotated(). Most operations come in pairs: one changes the transform in place,
 * the other applies it to a copy and returns that. Where basis and origin both change, the order
 * matters, because the origin is mapped through the basis as it stands at that moment.
 */
#include "core/math/transform.h"

#include "core/error_macros.h"
#include "core/ustring.h"

void Transform::affine_invert() {
	basis.invert();
	// Solving p = B × q + o for q gives B⁻¹ × p + B⁻¹ × (−o), so the basis has to be inverted
	// before the origin is mapped.
	origin = basis.xform(-origin);
}

Transform Transform::affine_inverse() const {
	Transform ret = *this;
	ret.affine_invert();
	return ret;
}

// Cheaper than affine_invert(), but a scaled basis comes out wrong: a uniform scale of 2 is still
// 2 after transposing, not 0.5.
void Transform::invert() {
	basis.transpose();
	origin = basis.xform(-origin);
}

Transform Transform::inverse() const {
	Transform ret = *this;
	ret.invert();
	return ret;
}

void Transform::rotate(const Vector3 &p_axis, real_t p_phi) {
	*this = rotated(p_axis, p_phi);
}

Transform Transform::rotated(const Vector3 &p_axis, real_t p_phi) const {
	// The rotation stands on the left, so the origin swings around the parent's origin too;
	// rotate_basis() turns the basis in place.
	return Transform(Basis(p_axis, p_phi), Vector3()) * (*this);
}

void Transform::rotate_basis(const Vector3 &p_axis, real_t p_phi) {
	basis.rotate(p_axis, p_phi);
}

Transform Transform::looking_at(const Vector3 &p_target, const Vector3 &p_up) const {
	Transform t = *this;
	t.set_look_at(origin, p_target, p_up);
	return t;
}

// Nothing is written until the last check has passed. With eye (0, 0, 5), target (0, 0, 0) and up
// (0, 1, 0), z is (0, 0, 1), x is (1, 0, 0) and y is (0, 1, 0).
void Transform::set_look_at(const Vector3 &p_eye, const Vector3 &p_target, const Vector3 &p_up) {
	// Without these checks the degenerate inputs would give a zero (or NaN) basis.
	ERR_FAIL_COND(p_eye == p_target);
	ERR_FAIL_COND(p_up.length() == 0);

	// z points from the target back to the eye, x = up × z, y = z × x.
	Vector3 v_z = p_eye - p_target;
	v_z.normalize();
	Vector3 v_x = p_up.cross(v_z);
	ERR_FAIL_COND(v_x.length() == 0);
	// z is a unit vector perpendicular to x, so y has the same length as x and the check above
	// covers both.
	Vector3 v_y = v_z.cross(v_x);

	v_x.normalize();
	v_y.normalize();

	basis.set(v_x, v_y, v_z);
	origin = p_eye;
}

// Blending the matrices directly would distort the rotation on the way, so scale, rotation and
// origin are interpolated separately and recombined. Shear does not survive this split, and p_c is
// not clamped here.
Transform Transform::interpolate_with(const Transform &p_transform, real_t p_c) const {
	Vector3 src_scale = basis.get_scale();
	Quat src_rot = basis.get_rotation_quat();
	Vector3 src_loc = origin;

	Vector3 dst_scale = p_transform.basis.get_scale();
	Quat dst_rot = p_transform.basis.get_rotation_quat();
	Vector3 dst_loc = p_transform.origin;

	Transform interp;
	interp.basis.set_quat_scale(src_rot.slerp(dst_rot, p_c).normalized(), src_scale.linear_interpolate(dst_scale, p_c));
	interp.origin = src_loc.linear_interpolate(dst_loc, p_c);
	return interp;
}

void Transform::scale(const Vector3 &p_scale) {
	basis.scale(p_scale);
	// Scaling the origin as well makes this a scaling about the parent's origin, whereas
	// scale_basis() keeps the object where it is.
	origin *= p_scale;
}

Transform Transform::scaled(const Vector3 &p_scale) const {
	Transform t = *this;
	t.scale(p_scale);
	return t;
}

void Transform::scale_basis(const Vector3 &p_scale) {
	basis.scale(p_scale);
}

void Transform::translate(real_t p_tx, real_t p_ty, real_t p_tz) {
	translate(Vector3(p_tx, p_ty, p_tz));
}

void Transform::translate(const Vector3 &p_translation) {
	for (int i = 0; i < 3; i++) {
		// basis[i] is a row, so the three dot products add basis × translation to the origin.
		origin[i] += basis[i].dot(p_translation);
	}
}

Transform Transform::translated(const Vector3 &p_translation) const {
	Transform t = *this;
	t.translate(p_translation);
	return t;
}

void Transform::orthonormalize() {
	basis.orthonormalize();
}

Transform Transform::orthonormalized() const {
	Transform _copy = *this;
	_copy.orthonormalize();
	return _copy;
}

bool Transform::is_equal_approx(const Transform &p_transform) const {
	return basis.is_equal_approx(p_transform.basis) && origin.is_equal_approx(p_transform.origin);
}

// Exact comparison; results that went through rounding are better compared with is_equal_approx().
bool Transform::operator==(const Transform &p_transform) const {
	return (basis == p_transform.basis && origin == p_transform.origin);
}

bool Transform::operator!=(const Transform &p_transform) const {
	return (basis != p_transform.basis || origin != p_transform.origin);
}

void Transform::operator*=(const Transform &p_transform) {
	// The origin goes first because xform() needs the basis from before the multiplication. The
	// product applies p_transform first and this transform second.
	origin = xform(p_transform.origin);
	basis *= p_transform.basis;
}

Transform Transform::operator*(const Transform &p_transform) const {
	Transform t = *this;
	t *= p_transform;
	return t;
}

Transform::Transform(const Basis &p_basis, const Vector3 &p_origin) :
	basis(p_basis),
	origin(p_origin) {
}

Transform::Transform(real_t xx, real_t xy, real_t xz, real_t yx, real_t yy, real_t yz, real_t zx, real_t zy, real_t zz, real_t ox, real_t oy, real_t oz) {
	basis = Basis(xx, xy, xz, yx, yy, yz, zx, zy, zz);
	origin = Vector3(ox, oy, oz);
}

Transform::operator String() const {
	String text;
	for (int i = 0; i < 3; i++) {
		for (int j = 0; j < 3; j++) {
			// The comma goes before each number except the first, so none is left hanging before
			// the " - ".
			if (i != 0 || j != 0) {
				text += ", ";
			}
			text += String::num(basis.elements[i][j]);
		}
	}
	return text + " - " + String::num(origin.x) + ", " + String::num(origin.y) + ", " + String::num(origin.z);
}
