/*
 * Builds, combines, inverts and decomposes 2D transforms stored as two axes and an origin. Methods
 * that return a transform mostly copy this one and run the in-place version on the copy.
 * basis_xform() supplies the mapping without the origin, for inversion and translation, while
 * interpolate_with() takes both transforms apart with the getters and rebuilds the result from
 * angle, origin and scale. Steps that overwrite elements are ordered so that later reads still
 * find the values they need.
 */
#include "core/math/transform_2d.h"

#include "core/ustring.h"

void Transform2D::invert() {
	// Only the 2×2 part is transposed; the origin is then mapped back through it.
	SWAP(elements[0][1], elements[1][0]);
	elements[2] = basis_xform(-elements[2]);
}

Transform2D Transform2D::inverse() const {
	Transform2D inv = *this;
	inv.invert();
	return inv;
}

// With axes (2, 0) and (0, 4) and origin (6, 8), det is 8, the axes become (0.5, 0) and (0, 0.25),
// and the origin becomes (-3, -2).
void Transform2D::affine_invert() {
	real_t det = basis_determinant();
	// A singular basis has no inverse; dividing would fill it with infinities.
	ERR_FAIL_COND(det == 0);
	real_t idet = 1.0f / det;

	// The 2×2 inverse swaps the diagonal, negates the other two elements and divides all four by
	// the determinant; the two multiplications below do the last two steps at once.
	SWAP(elements[0][0], elements[1][1]);
	elements[0] *= Vector2(idet, -idet);
	elements[1] *= Vector2(-idet, idet);

	// This must come last, since the negated origin has to pass through the basis that is already
	// inverted.
	elements[2] = basis_xform(-elements[2]);
}

Transform2D Transform2D::affine_inverse() const {
	Transform2D inv = *this;
	inv.affine_invert();
	return inv;
}

void Transform2D::rotate(real_t p_phi) {
	*this = Transform2D(p_phi, Vector2()) * (*this);
}

real_t Transform2D::get_rotation() const {
	real_t det = basis_determinant();
	Vector2 x = elements[0].normalized();
	return Math::atan2(det < 0 ? -x.y : x.y, x.x);
}

// Overwrites all four basis elements, so earlier scale and shear are lost; the origin stays.
void Transform2D::set_rotation(real_t p_rot) {
	real_t cr = Math::cos(p_rot);
	real_t sr = Math::sin(p_rot);
	elements[0][0] = cr;
	elements[0][1] = sr;
	elements[1][0] = -sr;
	elements[1][1] = cr;
}

Transform2D::Transform2D(real_t p_rot, const Vector2 &p_pos) {
	set_rotation(p_rot);
	elements[2] = p_pos;
}

// Lengths carry no sign, so a flip of either axis is reported on y: axes (-1, 0) and (0, 1) give
// (1, -1).
Size2 Transform2D::get_scale() const {
	real_t det_sign = basis_determinant() < 0 ? -1.0f : 1.0f;
	return Size2(elements[0].length(), det_sign * elements[1].length());
}

void Transform2D::scale(const Size2 &p_scale) {
	scale_basis(p_scale);
	elements[2] *= p_scale;
}

// For a quarter turn with axes (0, 1) and (-1, 0), scaling by (2, 3) gives (0, 3) and (-2, 0): the
// x axis takes the y factor because it points along the parent's y.
void Transform2D::scale_basis(const Size2 &p_scale) {
	// Scales the components (the parent frame), not the axes.
	elements[0][0] *= p_scale.x;
	elements[0][1] *= p_scale.y;
	elements[1][0] *= p_scale.x;
	elements[1][1] *= p_scale.y;
}

void Transform2D::translate(real_t p_tx, real_t p_ty) {
	translate(Vector2(p_tx, p_ty));
}

void Transform2D::translate(const Vector2 &p_translation) {
	// The offset is measured along this transform's axes, scale included: with x axis (2, 0), an
	// offset of (3, 0) moves the origin by (6, 0).
	elements[2] += basis_xform(p_translation);
}

void Transform2D::orthonormalize() {
	// Gram–Schmidt: x normalized, then y made perpendicular to it and normalized.
	Vector2 x = elements[0];
	Vector2 y = elements[1];

	x.normalize();
	// The projection is only correct with x already at unit length. For axes (2, 0) and (1, 3), x
	// is (1, 0), the dot product 1, and y becomes (0, 3) before it is normalized.
	y = (y - x * (x.dot(y)));
	y.normalize();

	elements[0] = x;
	elements[1] = y;
}

Transform2D Transform2D::orthonormalized() const {
	Transform2D on = *this;
	on.orthonormalize();
	return on;
}

bool Transform2D::is_equal_approx(const Transform2D &p_transform) const {
	return elements[0].is_equal_approx(p_transform.elements[0]) && elements[1].is_equal_approx(p_transform.elements[1]) && elements[2].is_equal_approx(p_transform.elements[2]);
}

bool Transform2D::operator==(const Transform2D &p_transform) const {
	for (int i = 0; i < 3; i++) {
		if (elements[i] != p_transform.elements[i]) {
			return false;
		}
	}
	return true;
}

bool Transform2D::operator!=(const Transform2D &p_transform) const {
	return !(*this == p_transform);
}

void Transform2D::operator*=(const Transform2D &p_transform) {
	// Done while the old basis is still in place, as xform() reads it.
	elements[2] = xform(p_transform.elements[2]);

	// The products are gathered in locals because tdotx() and tdoty() read the elements assigned
	// below. The axes are directions, so no origin is added to them.
	real_t x0, x1, y0, y1;
	x0 = tdotx(p_transform.elements[0]);
	x1 = tdoty(p_transform.elements[0]);
	y0 = tdotx(p_transform.elements[1]);
	y1 = tdoty(p_transform.elements[1]);

	elements[0][0] = x0;
	elements[0][1] = x1;
	elements[1][0] = y0;
	elements[1][1] = y1;
}

Transform2D Transform2D::operator*(const Transform2D &p_transform) const {
	Transform2D t = *this;
	t *= p_transform;
	return t;
}

Transform2D Transform2D::scaled(const Size2 &p_scale) const {
	Transform2D copy = *this;
	copy.scale(p_scale);
	return copy;
}

Transform2D Transform2D::basis_scaled(const Size2 &p_scale) const {
	Transform2D copy = *this;
	copy.scale_basis(p_scale);
	return copy;
}

Transform2D Transform2D::untranslated() const {
	Transform2D copy = *this;
	copy.elements[2] = Vector2();
	return copy;
}

Transform2D Transform2D::translated(const Vector2 &p_offset) const {
	Transform2D copy = *this;
	copy.translate(p_offset);
	return copy;
}

// Since rotate() multiplies from the left, the origin turns too: a quarter turn takes origin (1,
// 0) to (0, 1).
Transform2D Transform2D::rotated(real_t p_phi) const {
	Transform2D copy = *this;
	copy.rotate(p_phi);
	return copy;
}

// The signed area spanned by the axes: negative when they are mirrored, zero when they are
// parallel or one has no length.
real_t Transform2D::basis_determinant() const {
	return elements[0].x * elements[1].y - elements[0].y * elements[1].x;
}

Transform2D Transform2D::interpolate_with(const Transform2D &p_transform, real_t p_c) const {
	real_t r1 = get_rotation();
	real_t r2 = p_transform.get_rotation();

	Size2 s1 = get_scale();
	Size2 s2 = p_transform.get_scale();

	Vector2 p1 = get_origin();
	Vector2 p2 = p_transform.get_origin();

	// Working with unit vectors instead of angles takes the shorter way round: from 170° to -170°
	// the path crosses 180° and not 0°.
	Vector2 v1(Math::cos(r1), Math::sin(r1));
	Vector2 v2(Math::cos(r2), Math::sin(r2));

	// Rounding can push the product slightly past 1, where acos() would return NaN.
	real_t dot = CLAMP(v1.dot(v2), -1.0f, 1.0f);

	Vector2 v;
	if (dot > real_t(CMP_ROTATION_LERP_DOT)) {
		// Nearly the same direction: the spherical form would divide by ~0.
		v = v1.linear_interpolate(v2, p_c).normalized();
	} else {
		real_t angle = p_c * Math::acos(dot);
		// v3 is the unit vector perpendicular to v1 on the side of v2. From 0° to 90° at p_c 0.5,
		// dot is 0, angle 45° and v about (0.707, 0.707).
		Vector2 v3 = (v2 - v1 * dot).normalized();
		v = v1 * Math::cos(angle) + v3 * Math::sin(angle);
	}

	// Built from the rotation, then each axis scaled by its interpolated scale, so
	// that interpolating a transform with itself gives it back.
	Transform2D res(Math::atan2(v.y, v.x), p1.linear_interpolate(p2, p_c));
	Size2 s = s1.linear_interpolate(s2, p_c);
	res.elements[0] *= s.x;
	res.elements[1] *= s.y;
	return res;
}

Transform2D::operator String() const {
	return "(" + String(elements[0]) + ", " + String(elements[1]) + ", " + String(elements[2]) + ")";
}
