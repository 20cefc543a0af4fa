#include "core/math/basis.h"

#include "core/error_macros.h"
#include "core/ustring.h"

#define cofac(row1, col1, row2, col2) \
	(elements[row1][col1] * elements[row2][col2] - elements[row1][col2] * elements[row2][col1])

void Basis::invert() {
	real_t co[3] = {
		cofac(1, 1, 2, 2), cofac(1, 2, 2, 0), cofac(1, 0, 2, 1)
	};
	real_t det = elements[0][0] * co[0] +
				 elements[0][1] * co[1] +
				 elements[0][2] * co[2];
	// A singular matrix has no inverse; dividing would fill it with infinities.
	ERR_FAIL_COND(det == 0);
	real_t s = 1.0f / det;
	set(co[0] * s, cofac(0, 2, 2, 1) * s, cofac(0, 1, 1, 2) * s,
		co[1] * s, cofac(0, 0, 2, 2) * s, cofac(0, 2, 1, 0) * s,
		co[2] * s, cofac(0, 1, 2, 0) * s, cofac(0, 0, 1, 1) * s);
}

#undef cofac

void Basis::orthonormalize() {
	// Gram–Schmidt on the columns in the order x, y, z. A zero column stays zero
	// (normalize leaves it), so a degenerate basis gives zero columns, not NaNs.
	Vector3 x = get_axis(0);
	Vector3 y = get_axis(1);
	Vector3 z = get_axis(2);

	x.normalize();
	y = (y - x * (x.dot(y)));
	y.normalize();
	z = (z - x * (x.dot(z)) - y * (y.dot(z)));
	z.normalize();

	set_axis(0, x);
	set_axis(1, y);
	set_axis(2, z);
}

Basis Basis::orthonormalized() const {
	Basis c = *this;
	c.orthonormalize();
	return c;
}

bool Basis::is_orthogonal() const {
	Basis identity;
	Basis m = (*this) * transposed();
	return m.is_equal_approx(identity);
}

bool Basis::is_diagonal() const {
	return Math::is_zero_approx(elements[0][1]) && Math::is_zero_approx(elements[0][2]) &&
		   Math::is_zero_approx(elements[1][0]) && Math::is_zero_approx(elements[1][2]) &&
		   Math::is_zero_approx(elements[2][0]) && Math::is_zero_approx(elements[2][1]);
}

bool Basis::is_rotation() const {
	return Math::is_equal_approx(determinant(), 1.0f, float(UNIT_EPSILON)) && is_orthogonal();
}

bool Basis::is_symmetric() const {
	return Math::is_equal_approx(elements[0][1], elements[1][0]) &&
		   Math::is_equal_approx(elements[0][2], elements[2][0]) &&
		   Math::is_equal_approx(elements[1][2], elements[2][1]);
}

Basis Basis::diagonalize() {
	// Only defined for symmetric matrices (inertia tensors).
	ERR_FAIL_COND_V(!is_symmetric(), Basis());

	const int max_iterations = 1024;
	Basis accumulated;
	for (int iteration = 0; iteration < max_iterations; iteration++) {
		// Pivot on the largest off-diagonal element; the sum of their squares is
		// measured afresh each round (a running estimate drifts in single precision).
		real_t e01 = elements[0][1] * elements[0][1];
		real_t e02 = elements[0][2] * elements[0][2];
		real_t e12 = elements[1][2] * elements[1][2];
		if (e01 + e02 + e12 <= real_t(CMP_EPSILON2)) {
			break;
		}
		int i = 0;
		int j = 1;
		if (e02 > e01 && e02 >= e12) {
			j = 2;
		} else if (e12 > e01 && e12 > e02) {
			i = 1;
			j = 2;
		}

		// The rotation that zeroes elements[i][j]: tan 2θ = 2·a_ij / (a_jj − a_ii).
		real_t angle;
		if (Math::is_equal_approx(elements[j][j], elements[i][i])) {
			angle = real_t(Math_PI / 4);
		} else {
			angle = 0.5f * Math::atan(2 * elements[i][j] / (elements[j][j] - elements[i][i]));
		}
		Basis rot;
		rot.elements[i][i] = rot.elements[j][j] = Math::cos(angle);
		rot.elements[j][i] = Math::sin(angle);
		rot.elements[i][j] = -rot.elements[j][i];

		*this = rot * *this * rot.transposed();
		accumulated = rot * accumulated;
	}
	return accumulated;
}

Basis Basis::inverse() const {
	Basis inv = *this;
	inv.invert();
	return inv;
}

void Basis::transpose() {
	SWAP(elements[0][1], elements[1][0]);
	SWAP(elements[0][2], elements[2][0]);
	SWAP(elements[1][2], elements[2][1]);
}

Basis Basis::transposed() const {
	Basis tr = *this;
	tr.transpose();
	return tr;
}

void Basis::scale(const Vector3 &p_scale) {
	elements[0] *= p_scale.x;
	elements[1] *= p_scale.y;
	elements[2] *= p_scale.z;
}

Basis Basis::scaled(const Vector3 &p_scale) const {
	Basis m = *this;
	m.scale(p_scale);
	return m;
}

void Basis::scale_local(const Vector3 &p_scale) {
	*this = scaled_local(p_scale);
}

Basis Basis::scaled_local(const Vector3 &p_scale) const {
	Basis b;
	b.set_diagonal(p_scale);
	return (*this) * b;
}

Vector3 Basis::get_scale_abs() const {
	return Vector3(
		Vector3(elements[0][0], elements[1][0], elements[2][0]).length(),
		Vector3(elements[0][1], elements[1][1], elements[2][1]).length(),
		Vector3(elements[0][2], elements[1][2], elements[2][2]).length());
}

Vector3 Basis::get_scale_local() const {
	real_t det_sign = determinant() < 0 ? -1.0f : 1.0f;
	return det_sign * Vector3(elements[0].length(), elements[1].length(), elements[2].length());
}

Vector3 Basis::get_scale() const {
	// The sign of the determinant tells a reflection; it is carried by all three
	// factors so that rotation (with the sign folded in) × scale rebuilds the basis.
	real_t det_sign = determinant() < 0 ? -1.0f : 1.0f;
	return det_sign * get_scale_abs();
}

void Basis::rotate(const Vector3 &p_axis, real_t p_phi) {
	*this = rotated(p_axis, p_phi);
}

Basis Basis::rotated(const Vector3 &p_axis, real_t p_phi) const {
	return Basis(p_axis, p_phi) * (*this);
}

void Basis::rotate_local(const Vector3 &p_axis, real_t p_phi) {
	*this = rotated_local(p_axis, p_phi);
}

Basis Basis::rotated_local(const Vector3 &p_axis, real_t p_phi) const {
	return (*this) * Basis(p_axis, p_phi);
}

void Basis::rotate(const Vector3 &p_euler) {
	*this = rotated(p_euler);
}

Basis Basis::rotated(const Vector3 &p_euler) const {
	return Basis(p_euler) * (*this);
}

void Basis::rotate(const Quat &p_quat) {
	*this = rotated(p_quat);
}

Basis Basis::rotated(const Quat &p_quat) const {
	return Basis(p_quat) * (*this);
}

// The rotation of a basis that may be scaled or reflected: orthonormalize, then fold
// a reflection into a negation so the result is a proper rotation.
static Basis rotation_part(const Basis &p_basis) {
	Basis m = p_basis.orthonormalized();
	if (m.determinant() < 0) {
		m.scale(Vector3(-1, -1, -1));
	}
	return m;
}

Vector3 Basis::get_rotation_euler() const {
	return rotation_part(*this).get_euler();
}

Quat Basis::get_rotation_quat() const {
	return rotation_part(*this).get_quat();
}

void Basis::get_rotation_axis_angle(Vector3 &p_axis, real_t &p_angle) const {
	rotation_part(*this).get_axis_angle(p_axis, p_angle);
}

Vector3 Basis::get_euler_yxz() const {
	// Y(a) · X(b) · Z(c) is
	//   cy·cz + sy·sx·sz    sy·sx·cz − cy·sz    sy·cx
	//   cx·sz               cx·cz               −sx
	//   cy·sx·sz − sy·cz    sy·sz + cy·sx·cz    cy·cx
	Vector3 euler;
	real_t m12 = elements[1][2];
	if (m12 < 1) {
		if (m12 > -1) {
			// A pure X rotation reads back as (angle, 0, 0), not as an equivalent
			// combination of all three.
			if (elements[1][0] == 0 && elements[0][1] == 0 && elements[0][2] == 0 && elements[2][0] == 0 && elements[0][0] == 1) {
				euler.x = Math::atan2(-m12, elements[1][1]);
				euler.y = 0;
				euler.z = 0;
			} else {
				euler.x = Math::asin(-m12);
				euler.y = Math::atan2(elements[0][2], elements[2][2]);
				euler.z = Math::atan2(elements[1][0], elements[1][1]);
			}
		} else {
			// sx = 1: row 0 is (cos(y − z), sin(y − z), 0); z is taken as 0.
			euler.x = real_t(Math_PI * 0.5);
			euler.y = -Math::atan2(-elements[0][1], elements[0][0]);
			euler.z = 0;
		}
	} else {
		// sx = −1: row 0 is (cos(y + z), −sin(y + z), 0); z is taken as 0, so
		// y = atan2(−m01, m00).
		euler.x = real_t(-Math_PI * 0.5);
		euler.y = Math::atan2(-elements[0][1], elements[0][0]);
		euler.z = 0;
	}
	return euler;
}

void Basis::set_euler_yxz(const Vector3 &p_euler) {
	real_t c, s;

	c = Math::cos(p_euler.x);
	s = Math::sin(p_euler.x);
	Basis xmat(1, 0, 0, 0, c, -s, 0, s, c);

	c = Math::cos(p_euler.y);
	s = Math::sin(p_euler.y);
	Basis ymat(c, 0, s, 0, 1, 0, -s, 0, c);

	c = Math::cos(p_euler.z);
	s = Math::sin(p_euler.z);
	Basis zmat(c, -s, 0, s, c, 0, 0, 0, 1);

	*this = ymat * xmat * zmat;
}

bool Basis::is_equal_approx(const Basis &p_basis) const {
	return elements[0].is_equal_approx(p_basis.elements[0]) && elements[1].is_equal_approx(p_basis.elements[1]) && elements[2].is_equal_approx(p_basis.elements[2]);
}

bool Basis::operator==(const Basis &p_matrix) const {
	for (int i = 0; i < 3; i++) {
		for (int j = 0; j < 3; j++) {
			if (elements[i][j] != p_matrix.elements[i][j]) {
				return false;
			}
		}
	}
	return true;
}

bool Basis::operator!=(const Basis &p_matrix) const {
	return (!(*this == p_matrix));
}

Quat Basis::get_quat() const {
	real_t trace = elements[0][0] + elements[1][1] + elements[2][2];
	real_t temp[4];

	if (trace > 0) {
		real_t s = Math::sqrt(trace + 1.0f);
		temp[3] = (s * 0.5f);
		s = 0.5f / s;

		temp[0] = ((elements[2][1] - elements[1][2]) * s);
		temp[1] = ((elements[0][2] - elements[2][0]) * s);
		temp[2] = ((elements[1][0] - elements[0][1]) * s);
	} else {
		// Lead with the largest diagonal element (the first of equals).
		int i = elements[0][0] < elements[1][1] ? (elements[1][1] < elements[2][2] ? 2 : 1) : (elements[0][0] < elements[2][2] ? 2 : 0);
		int j = (i + 1) % 3;
		int k = (i + 2) % 3;

		real_t s = Math::sqrt(elements[i][i] - elements[j][j] - elements[k][k] + 1.0f);
		temp[i] = s * 0.5f;
		s = 0.5f / s;

		temp[3] = (elements[k][j] - elements[j][k]) * s;
		temp[j] = (elements[j][i] + elements[i][j]) * s;
		temp[k] = (elements[k][i] + elements[i][k]) * s;
	}

	return Quat(temp[0], temp[1], temp[2], temp[3]);
}

// The 24 rotations whose matrices hold only −1, 0 and 1: for each of the six
// directions the z axis can take (identity, X by 90°, 180°, 270°, Y by 90°, 270°),
// the four rotations about z by a quarter turn, composed as base · Z(k·90°).
// Entry 0 is the identity. The order is fixed: indices are stored by callers.
static const Basis *orthogonal_bases() {
	static Basis table[24];
	static bool built = [] {
		const int c4[4] = { 1, 0, -1, 0 };
		const int s4[4] = { 0, 1, 0, -1 };
		Basis bases[6] = {
			Basis(),
			Basis(1, 0, 0, 0, 0, -1, 0, 1, 0),	// X by 90°
			Basis(1, 0, 0, 0, -1, 0, 0, 0, -1), // X by 180°
			Basis(1, 0, 0, 0, 0, 1, 0, -1, 0),	// X by 270°
			Basis(0, 0, 1, 0, 1, 0, -1, 0, 0),	// Y by 90°
			Basis(0, 0, -1, 0, 1, 0, 1, 0, 0),	// Y by 270°
		};
		for (int b = 0; b < 6; b++) {
			for (int k = 0; k < 4; k++) {
				Basis z = Basis(real_t(c4[k]), real_t(-s4[k]), 0, real_t(s4[k]), real_t(c4[k]), 0, 0, 0, 1);
				table[b * 4 + k] = bases[b] * z;
			}
		}
		return true;
	}();
	(void)built;
	return table;
}

int Basis::get_orthogonal_index() const {
	Basis orth = *this;
	for (int i = 0; i < 3; i++) {
		for (int j = 0; j < 3; j++) {
			real_t v = orth[i][j];
			if (v > 0.5f) {
				v = 1;
			} else if (v < -0.5f) {
				v = -1;
			} else {
				v = 0;
			}
			orth[i][j] = v;
		}
	}

	const Basis *table = orthogonal_bases();
	for (int i = 0; i < 24; i++) {
		if (table[i] == orth) {
			return i;
		}
	}
	return 0;
}

void Basis::set_orthogonal_index(int p_index) {
	ERR_FAIL_INDEX(p_index, 24);
	*this = orthogonal_bases()[p_index];
}

void Basis::get_axis_angle(Vector3 &r_axis, real_t &r_angle) const {
	// Through the quaternion of the matrix: the angle is 2·atan2(|xyz|, w) taken on
	// the hemisphere w ≥ 0 (so 0 ≤ angle ≤ π), and a rotation too small to have a
	// direction reports the y axis with angle 0.
	Quat q = get_quat();
	real_t len = q.length();
	if (len == 0 || Math::is_nan(len)) {
		r_axis = Vector3(0, 1, 0);
		r_angle = 0;
		return;
	}
	q = q / len;
	if (q.w < 0) {
		q = -q;
	}
	Vector3 v(q.x, q.y, q.z);
	real_t s = v.length();
	if (s < real_t(CMP_EPSILON)) {
		r_axis = Vector3(0, 1, 0);
		r_angle = 0;
		return;
	}
	r_axis = v / s;
	r_angle = 2 * Math::atan2(s, q.w);
}

void Basis::set_quat(const Quat &p_quat) {
	real_t d = p_quat.length_squared();
	real_t s = 2.0f / d;
	real_t xs = p_quat.x * s, ys = p_quat.y * s, zs = p_quat.z * s;
	real_t wx = p_quat.w * xs, wy = p_quat.w * ys, wz = p_quat.w * zs;
	real_t xx = p_quat.x * xs, xy = p_quat.x * ys, xz = p_quat.x * zs;
	real_t yy = p_quat.y * ys, yz = p_quat.y * zs, zz = p_quat.z * zs;
	set(1.0f - (yy + zz), xy - wz, xz + wy,
		xy + wz, 1.0f - (xx + zz), yz - wx,
		xz - wy, yz + wx, 1.0f - (xx + yy));
}

void Basis::set_axis_angle(const Vector3 &p_axis, real_t p_phi) {
	// Rodrigues' formula written out; the axis is expected to be normalized (a zero
	// axis gives cos(phi) on the diagonal and nothing else).
	Vector3 axis_sq(p_axis.x * p_axis.x, p_axis.y * p_axis.y, p_axis.z * p_axis.z);
	real_t cosine = Math::cos(p_phi);
	elements[0][0] = axis_sq.x + cosine * (1.0f - axis_sq.x);
	elements[1][1] = axis_sq.y + cosine * (1.0f - axis_sq.y);
	elements[2][2] = axis_sq.z + cosine * (1.0f - axis_sq.z);

	real_t sine = Math::sin(p_phi);
	real_t t = 1 - cosine;

	real_t xyzt = p_axis.x * p_axis.y * t;
	real_t zyxs = p_axis.z * sine;
	elements[0][1] = xyzt - zyxs;
	elements[1][0] = xyzt + zyxs;

	xyzt = p_axis.x * p_axis.z * t;
	zyxs = p_axis.y * sine;
	elements[0][2] = xyzt + zyxs;
	elements[2][0] = xyzt - zyxs;

	xyzt = p_axis.y * p_axis.z * t;
	zyxs = p_axis.x * sine;
	elements[1][2] = xyzt - zyxs;
	elements[2][1] = xyzt + zyxs;
}

void Basis::set_axis_angle_scale(const Vector3 &p_axis, real_t p_phi, const Vector3 &p_scale) {
	set_diagonal(p_scale);
	rotate(p_axis, p_phi);
}

void Basis::set_euler_scale(const Vector3 &p_euler, const Vector3 &p_scale) {
	set_diagonal(p_scale);
	rotate(p_euler);
}

void Basis::set_quat_scale(const Quat &p_quat, const Vector3 &p_scale) {
	set_diagonal(p_scale);
	rotate(p_quat);
}

void Basis::set_diagonal(const Vector3 &p_diag) {
	elements[0][0] = p_diag.x;
	elements[0][1] = 0;
	elements[0][2] = 0;

	elements[1][0] = 0;
	elements[1][1] = p_diag.y;
	elements[1][2] = 0;

	elements[2][0] = 0;
	elements[2][1] = 0;
	elements[2][2] = p_diag.z;
}

Basis Basis::slerp(const Basis &p_target, real_t p_t) const {
	Quat from(*this);
	Quat to(p_target);

	Basis b(from.slerp(to, p_t));
	b.elements[0] *= Math::lerp(elements[0].length(), p_target.elements[0].length(), p_t);
	b.elements[1] *= Math::lerp(elements[1].length(), p_target.elements[1].length(), p_t);
	b.elements[2] *= Math::lerp(elements[2].length(), p_target.elements[2].length(), p_t);
	return b;
}

Basis::operator String() const {
	String text = "(";
	for (int i = 0; i < 3; i++) {
		if (i != 0) {
			text += ", ";
		}
		text += "(";
		for (int j = 0; j < 3; j++) {
			if (j != 0) {
				text += ", ";
			}
			text += rtos(elements[i][j]);
		}
		text += ")";
	}
	return text + ")";
}
