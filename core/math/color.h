#pragma once

// RGBA colour in floats, nominally 0–1 but never clamped except where a conversion
// says so. The default is opaque black (0, 0, 0, 1).

#include "core/math/math_funcs.h"

class String;

struct Color {
	real_t r = 0;
	real_t g = 0;
	real_t b = 0;
	real_t a = 1;

	_FORCE_INLINE_ real_t &operator[](int p_idx) { return p_idx == 0 ? r : (p_idx == 1 ? g : (p_idx == 2 ? b : a)); }
	_FORCE_INLINE_ const real_t &operator[](int p_idx) const { return p_idx == 0 ? r : (p_idx == 1 ? g : (p_idx == 2 ? b : a)); }

	bool operator==(const Color &p_color) const { return (r == p_color.r && g == p_color.g && b == p_color.b && a == p_color.a); }
	bool operator!=(const Color &p_color) const { return (r != p_color.r || g != p_color.g || b != p_color.b || a != p_color.a); }

	// Packed forms: each component × 255 (× 65535 for the 64-bit forms), rounded
	// half away from zero and cut to its low 8 (16) bits, without clamping.
	uint32_t to_rgba32() const;
	uint32_t to_argb32() const;
	uint32_t to_abgr32() const;
	uint64_t to_rgba64() const;
	uint64_t to_argb64() const;
	uint64_t to_abgr64() const;

	// Hue, saturation and value (all 0–1).
	real_t get_h() const;
	real_t get_s() const;
	real_t get_v() const;
	void set_hsv(real_t p_h, real_t p_s, real_t p_v, real_t p_alpha = 1.0f);

	// The component × 255 rounded half away from zero (0 for non-finite values).
	int32_t get_r8() const;
	int32_t get_g8() const;
	int32_t get_b8() const;
	int32_t get_a8() const;
	void set_r8(int32_t p_r8) { r = p_r8 / 255.0f; }
	void set_g8(int32_t p_g8) { g = p_g8 / 255.0f; }
	void set_b8(int32_t p_b8) { b = p_b8 / 255.0f; }
	void set_a8(int32_t p_a8) { a = p_a8 / 255.0f; }

	Color operator+(const Color &p_color) const;
	void operator+=(const Color &p_color);

	// Negation inverts every component, alpha included: 1 − c.
	Color operator-() const;
	Color operator-(const Color &p_color) const;
	void operator-=(const Color &p_color);

	Color operator*(const Color &p_color) const;
	Color operator*(real_t p_rvalue) const;
	void operator*=(const Color &p_color);
	void operator*=(real_t p_rvalue);

	Color operator/(const Color &p_color) const;
	Color operator/(real_t p_rvalue) const;
	void operator/=(const Color &p_color);
	void operator/=(real_t p_rvalue);

	bool is_equal_approx(const Color &p_color) const;

	void invert();
	void contrast();
	// (1 − r, 1 − g, 1 − b, a).
	Color inverted() const;
	// Each of r, g, b moved half way round: fmod(c + 0.5, 1).
	Color contrasted() const;
	// The plain mean of r, g, b. Deprecated: the first use in the process warns.
	real_t gray() const;

	_FORCE_INLINE_ Color linear_interpolate(const Color &p_to, real_t p_weight) const {
		Color res = *this;
		res.r += (p_weight * (p_to.r - r));
		res.g += (p_weight * (p_to.g - g));
		res.b += (p_weight * (p_to.b - b));
		res.a += (p_weight * (p_to.a - a));
		return res;
	}

	// c + (1 − c) × amount for r, g, b.
	_FORCE_INLINE_ Color lightened(real_t p_amount) const {
		Color res = *this;
		res.r = res.r + (1.0f - res.r) * p_amount;
		res.g = res.g + (1.0f - res.g) * p_amount;
		res.b = res.b + (1.0f - res.b) * p_amount;
		return res;
	}

	// c × (1 − amount) for r, g, b.
	_FORCE_INLINE_ Color darkened(real_t p_amount) const {
		Color res = *this;
		res.r = res.r * (1.0f - p_amount);
		res.g = res.g * (1.0f - p_amount);
		res.b = res.b * (1.0f - p_amount);
		return res;
	}

	// "Over" compositing of p_over on this colour; a fully transparent result is
	// (0, 0, 0, 0).
	Color blend(const Color &p_over) const;

	Color to_linear() const;
	Color to_srgb() const;

	// 0xRRGGBBAA (or 0xRRRRGGGGBBBBAAAA) with each field divided by its maximum.
	static Color hex(uint32_t p_hex);
	static Color hex64(uint64_t p_hex);
	// "#RGB", "#RGBA", "#RRGGBB" or "#AARRGGBB" (the '#' optional; alpha first in the
	// long form). Bad text is reported and gives (0, 0, 0, 1).
	static Color html(const String &p_color);
	// Only the 6- and 8-digit forms are valid.
	static bool html_is_valid(const String &p_color);
	// Looked up after dropping spaces, '-', '_', apostrophes and '.', lower-cased. An
	// unknown name is reported and gives (0, 0, 0, 1).
	static Color named(const String &p_name);
	// The named-colour table, in name order; p_name is the normalised name.
	static int get_named_color_count();
	static const char *get_named_color_name(int p_idx);
	static Color get_named_color(int p_idx);
	// Finds a normalised (lower-case, separator-free) name; false when unknown.
	static bool find_named_color(const char *p_normalized_name, Color &r_color);

	// Two lower-case hex digits per component, clamped to 0–255: rrggbb, or aarrggbb
	// with alpha. No '#'.
	String to_html(bool p_alpha = true) const;
	static Color from_hsv(real_t p_h, real_t p_s, real_t p_v, real_t p_a = 1.0f);

	// Orders by r, then g, b and a.
	_FORCE_INLINE_ bool operator<(const Color &p_color) const {
		if (r == p_color.r) {
			if (g == p_color.g) {
				if (b == p_color.b) {
					return (a < p_color.a);
				}
				return (b < p_color.b);
			}
			return g < p_color.g;
		}
		return r < p_color.r;
	}

	// "r,g,b,a" (no spaces).
	operator String() const;

	_FORCE_INLINE_ Color(real_t p_r, real_t p_g, real_t p_b, real_t p_a = 1.0f) {
		r = p_r;
		g = p_g;
		b = p_b;
		a = p_a;
	}
	_FORCE_INLINE_ Color() {}

	// True for exactly 6 or 8 hex digits (no '#').
	static bool html_digits_valid(const CharType *p_digits, int p_len);
	// Two lower-case hex digits of the component × 255, clamped.
	static void component_to_hex(real_t p_value, char r_digits[2]);
};

_FORCE_INLINE_ Color operator*(real_t p_real, const Color &p_color) {
	return p_color * p_real;
}
