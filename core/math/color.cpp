/*
 * Converts RGBA float colours to and from packed integers, HSV, HTML hex text, sRGB or linear
 * light and a table of names, and does component arithmetic on them. Out-of-range components pass
 * through the arithmetic unclamped; each conversion to integers settles them in its own way:
 * packing masks, the 8-bit getters keep the excess, hex text clamps. Text parsing strips one '#',
 * fixes the length, then reads digit pairs, and the HTML validity test shares those helpers. Name
 * lookups all end in one binary search over a static sorted table, which expects keys already
 * normalised. Parsing and lookup failures return opaque black, except in the bool-returning
 * functions, which return false.
 */
#include "core/math/color.h"

#include "core/error_macros.h"
#include "core/ustring.h"

#include <cstring>

// One packed field: value × scale rounded half away from zero, reduced to its low
// bits. Values with no integer form (NaN, infinities, beyond 64 bits) pack as 0
// instead of converting with undefined results.
static uint64_t pack_component(real_t p_value, real_t p_scale, uint64_t p_mask) {
	double v = Math::round(double(p_value) * double(p_scale));
	// Written as a negated range test because every comparison with NaN is false, so NaN takes
	// this branch too.
	if (!(v > -9.2e18 && v < 9.2e18)) {
		return 0;
	}
	// The signed step matters: converting a negative double straight to unsigned is undefined. The
	// mask wraps instead of clamping: 1.5 gives 383 (0x17F) and packs as 0x7F, and -1 gives -255
	// and packs as 0x01.
	return uint64_t(int64_t(v)) & p_mask;
}

uint32_t Color::to_argb32() const {
	// The fields are masked, so none spills into its neighbour. Color(1, 0.5, 0, 1) gives
	// 0xFFFF8000, as 127.5 rounds up to 128.
	return uint32_t(pack_component(a, 255, 0xFF) << 24 | pack_component(r, 255, 0xFF) << 16 | pack_component(g, 255, 0xFF) << 8 | pack_component(b, 255, 0xFF));
}

uint32_t Color::to_abgr32() const {
	return uint32_t(pack_component(a, 255, 0xFF) << 24 | pack_component(b, 255, 0xFF) << 16 | pack_component(g, 255, 0xFF) << 8 | pack_component(r, 255, 0xFF));
}

uint32_t Color::to_rgba32() const {
	// This is the layout hex() reads back: Color(1, 0.5, 0, 1) gives 0xFF8000FF.
	return uint32_t(pack_component(r, 255, 0xFF) << 24 | pack_component(g, 255, 0xFF) << 16 | pack_component(b, 255, 0xFF) << 8 | pack_component(a, 255, 0xFF));
}

uint64_t Color::to_argb64() const {
	// The shift by 48 relies on pack_component returning 64 bits; a 32-bit result would make it
	// undefined.
	return pack_component(a, 65535, 0xFFFF) << 48 | pack_component(r, 65535, 0xFFFF) << 32 | pack_component(g, 65535, 0xFFFF) << 16 | pack_component(b, 65535, 0xFFFF);
}

uint64_t Color::to_abgr64() const {
	return pack_component(a, 65535, 0xFFFF) << 48 | pack_component(b, 65535, 0xFFFF) << 32 | pack_component(g, 65535, 0xFFFF) << 16 | pack_component(r, 65535, 0xFFFF);
}

uint64_t Color::to_rgba64() const {
	return pack_component(r, 65535, 0xFFFF) << 48 | pack_component(g, 65535, 0xFFFF) << 32 | pack_component(b, 65535, 0xFFFF) << 16 | pack_component(a, 65535, 0xFFFF);
}

static int32_t component_8(real_t p_value) {
	double v = Math::round(double(p_value) * 255.0);
	// Unlike the packed forms, results outside 0–255 are kept, so 2.0 reads as 510. Only NaN and
	// values that do not fit an int32_t become 0.
	if (!(v > -2147483648.0 && v < 2147483648.0)) {
		return 0;
	}
	return int32_t(v);
}

int32_t Color::get_r8() const {
	return component_8(r);
}

int32_t Color::get_g8() const {
	return component_8(g);
}

int32_t Color::get_b8() const {
	return component_8(b);
}

int32_t Color::get_a8() const {
	return component_8(a);
}

real_t Color::get_h() const {
	real_t min = MIN(r, g);
	min = MIN(min, b);
	real_t max = MAX(r, g);
	max = MAX(max, b);

	real_t delta = max - min;
	// Greys have no hue. Returning here also avoids dividing by zero below.
	if (delta == 0) {
		return 0;
	}

	real_t h;
	if (r == max) {
		h = (g - b) / delta; // between yellow and magenta
	} else if (g == max) {
		h = 2 + (b - r) / delta; // between cyan and yellow
	} else {
		h = 4 + (r - g) / delta; // between magenta and cyan
	}

	h /= 6.0f;
	// Only the red case can be negative, when b exceeds g. For (1, 0, 0.5), h is -0.5, then
	// -0.083, and wraps to 0.917.
	if (h < 0) {
		h += 1.0f;
	}
	return h;
}

real_t Color::get_s() const {
	real_t min = MIN(r, g);
	min = MIN(min, b);
	real_t max = MAX(r, g);
	max = MAX(max, b);
	real_t delta = max - min;
	// Black has max 0, so the test avoids 0 / 0 and gives saturation 0.
	return (max != 0) ? (delta / max) : 0;
}

real_t Color::get_v() const {
	real_t max = MAX(r, g);
	max = MAX(max, b);
	return max;
}

void Color::set_hsv(real_t p_h, real_t p_s, real_t p_v, real_t p_alpha) {
	// Alpha is stored first because the grey case returns early.
	a = p_alpha;
	if (p_s == 0) {
		// Achromatic (grey).
		r = g = b = p_v;
		return;
	}

	// Six sectors make the full circle, and fmod folds hue 1.0 back onto 0, so both give the same
	// colour.
	real_t h6 = Math::fmod(p_h * 6.0f, 6.0f);
	// The sector is chosen on the float value so that a NaN or an out-of-range hue
	// falls into the last case instead of converting to an integer.
	real_t i = Math::floor(h6);
	real_t f = h6 - i;
	// p is the lowest component, q falls and t rises as f crosses the sector. With h 0.25, s 1 and
	// v 1, h6 is 1.5, so i is 1, f and q are 0.5, and the result is (0.5, 1, 0).
	real_t p = p_v * (1 - p_s);
	real_t q = p_v * (1 - p_s * f);
	real_t t = p_v * (1 - p_s * (1 - f));

	if (i == 0) {
		r = p_v;
		g = t;
		b = p;
	} else if (i == 1) {
		r = q;
		g = p_v;
		b = p;
	} else if (i == 2) {
		r = p;
		g = p_v;
		b = t;
	} else if (i == 3) {
		r = p;
		g = q;
		b = p_v;
	} else if (i == 4) {
		r = t;
		g = p;
		b = p_v;
	} else {
		// Sector 5, and the negative sectors of a negative hue.
		r = p_v;
		g = p;
		b = q;
	}
}

Color Color::from_hsv(real_t p_h, real_t p_s, real_t p_v, real_t p_a) {
	Color c;
	c.set_hsv(p_h, p_s, p_v, p_a);
	return c;
}

bool Color::is_equal_approx(const Color &p_color) const {
	return Math::is_equal_approx(r, p_color.r) && Math::is_equal_approx(g, p_color.g) && Math::is_equal_approx(b, p_color.b) && Math::is_equal_approx(a, p_color.a);
}

// Alpha is left alone here, whereas unary minus inverts it as well.
void Color::invert() {
	r = 1.0f - r;
	g = 1.0f - g;
	b = 1.0f - b;
}

// 0.25 and 0.75 swap, and 0.5 becomes 0. A second call restores values from 0 up to but excluding
// 1; 1.0 goes to 0.5 and then to 0.
void Color::contrast() {
	r = Math::fmod(r + 0.5f, 1.0f);
	g = Math::fmod(g + 0.5f, 1.0f);
	b = Math::fmod(b + 0.5f, 1.0f);
}

Color Color::inverted() const {
	Color c = *this;
	c.invert();
	return c;
}

Color Color::contrasted() const {
	Color c = *this;
	c.contrast();
	return c;
}

real_t Color::gray() const {
	WARN_PRINT_ONCE("This method has been deprecated and will be removed in the future");
	return (r + g + b) / 3.0f;
}

Color Color::blend(const Color &p_over) const {
	Color res;
	real_t sa = 1.0f - p_over.a;
	res.a = a * sa + p_over.a;
	// Zero alpha would make the divisions below 0 / 0.
	if (res.a == 0) {
		return Color(0, 0, 0, 0);
	}
	// Components are not premultiplied, so each is weighted by its alpha and the sum divided by
	// the result's alpha. Half-transparent black over half-transparent white gives alpha 0.25 +
	// 0.5 = 0.75 and r = 0.25 / 0.75, about 0.333.
	res.r = (r * a * sa + p_over.r * p_over.a) / res.a;
	res.g = (g * a * sa + p_over.g * p_over.a) / res.a;
	res.b = (b * a * sa + p_over.b * p_over.a) / res.a;
	return res;
}

// Applies the sRGB decoding curve to r, g and b, taking 0.5 to about 0.214; alpha is already
// linear and is copied. The straight segment also takes negative inputs, which pow would turn into
// NaN with a fractional exponent.
Color Color::to_linear() const {
	return Color(
		r < 0.04045f ? r * (1.0f / 12.92f) : Math::pow((r + 0.055f) * (1.0f / (1 + 0.055f)), 2.4f),
		g < 0.04045f ? g * (1.0f / 12.92f) : Math::pow((g + 0.055f) * (1.0f / (1 + 0.055f)), 2.4f),
		b < 0.04045f ? b * (1.0f / 12.92f) : Math::pow((b + 0.055f) * (1.0f / (1 + 0.055f)), 2.4f),
		a);
}

// The inverse curve. Its threshold 0.0031308 is about 0.04045 / 12.92, so the two functions switch
// segments at the same colour.
Color Color::to_srgb() const {
	return Color(
		r < 0.0031308f ? 12.92f * r : (1.0f + 0.055f) * Math::pow(r, 1.0f / 2.4f) - 0.055f,
		g < 0.0031308f ? 12.92f * g : (1.0f + 0.055f) * Math::pow(g, 1.0f / 2.4f) - 0.055f,
		b < 0.0031308f ? 12.92f * b : (1.0f + 0.055f) * Math::pow(b, 1.0f / 2.4f) - 0.055f, a);
}

// Fields are peeled off from the low end, so alpha comes out first and red last. The result packs
// back to the same number through to_rgba32().
Color Color::hex(uint32_t p_hex) {
	real_t a = (p_hex & 0xFF) / 255.0f;
	p_hex >>= 8;
	real_t b = (p_hex & 0xFF) / 255.0f;
	p_hex >>= 8;
	real_t g = (p_hex & 0xFF) / 255.0f;
	p_hex >>= 8;
	real_t r = (p_hex & 0xFF) / 255.0f;
	return Color(r, g, b, a);
}

Color Color::hex64(uint64_t p_hex) {
	real_t a = (p_hex & 0xFFFF) / 65535.0f;
	p_hex >>= 16;
	real_t b = (p_hex & 0xFFFF) / 65535.0f;
	p_hex >>= 16;
	real_t g = (p_hex & 0xFFFF) / 65535.0f;
	p_hex >>= 16;
	real_t r = (p_hex & 0xFFFF) / 65535.0f;
	return Color(r, g, b, a);
}

static int hex_digit(CharType p_c) {
	if (p_c >= '0' && p_c <= '9') {
		return int(p_c - '0');
	}
	if (p_c >= 'a' && p_c <= 'f') {
		return int(p_c - 'a') + 10;
	}
	if (p_c >= 'A' && p_c <= 'F') {
		return int(p_c - 'A') + 10;
	}
	return -1;
}

// The byte written by the two digits at p_ofs, or −1 when either is not a digit.
static int parse_pair(const CharType *p_digits, int p_ofs) {
	// Both characters are read without a bounds check, so the caller must have settled the length.
	// "f8" gives 15 × 16 + 8 = 248; valid results are 0–255, which leaves -1 free to mean failure.
	int hi = hex_digit(p_digits[p_ofs]);
	int lo = hex_digit(p_digits[p_ofs + 1]);
	if (hi < 0 || lo < 0) {
		return -1;
	}
	return hi * 16 + lo;
}

// The text without its optional leading '#'.
static String strip_hash(const String &p_text) {
	// Only one '#' is dropped. A second one stays in the text and later fails as a digit.
	if (p_text.length() > 0 && p_text[0] == '#') {
		return p_text.substr(1);
	}
	return p_text;
}

Color Color::html(const String &p_color) {
	String color = strip_hash(p_color);
	// The short forms double every digit: "f80" is "ff8800".
	if (color.length() == 3 || color.length() == 4) {
		String expanded;
		for (int i = 0; i < color.length(); i++) {
			expanded += color[i];
			expanded += color[i];
		}
		color = expanded;
	}

	bool alpha = false;
	if (color.length() == 8) {
		alpha = true;
	} else if (color.length() == 6) {
		alpha = false;
	} else {
		// Any other length, the empty string included, ends here, so the pair reads below stay
		// inside the text.
		ERR_FAIL_V(Color());
	}

	// The pointer refers to storage held by color, which must not be changed while digits is in
	// use.
	const CharType *digits = color.ptr();
	int a = 255;
	if (alpha) {
		a = parse_pair(digits, 0);
		ERR_FAIL_COND_V(a < 0, Color());
	}

	// Colour pairs start after the alpha pair when there is one: "80ff0000" is red with alpha 128
	// / 255.
	int from = alpha ? 2 : 0;

	int r = parse_pair(digits, from + 0);
	ERR_FAIL_COND_V(r < 0, Color());
	int g = parse_pair(digits, from + 2);
	ERR_FAIL_COND_V(g < 0, Color());
	int b = parse_pair(digits, from + 4);
	ERR_FAIL_COND_V(b < 0, Color());

	return Color(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
}

bool Color::html_is_valid(const String &p_color) {
	String color = strip_hash(p_color);
	return html_digits_valid(color.ptr(), color.length());
}

String Color::to_html(bool p_alpha) const {
	// Room for eight digits and the terminator, which lands at index 6 without alpha or 8 with it.
	char digits[9];
	int n = 0;
	if (p_alpha) {
		component_to_hex(a, digits + n);
		n += 2;
	}
	component_to_hex(r, digits + n);
	component_to_hex(g, digits + n + 2);
	component_to_hex(b, digits + n + 4);
	digits[n + 6] = 0;
	return String(digits);
}

Color::operator String() const {
	return String::num(r) + "," + String::num(g) + "," + String::num(b) + "," + String::num(a);
}

bool Color::html_digits_valid(const CharType *p_digits, int p_len) {
	// The length is tested before any character is read, so an empty text does not touch the
	// pointer. An even length also keeps the two-step loop from reading past the end.
	if (p_len != 6 && p_len != 8) {
		return false;
	}
	for (int i = 0; i < p_len; i += 2) {
		if (parse_pair(p_digits, i) < 0) {
			return false;
		}
	}
	return true;
}

void Color::component_to_hex(real_t p_value, char r_digits[2]) {
	static const char digits[] = "0123456789abcdef";
	// Clamped before the integer conversion so NaN and huge values stay in range.
	double v = Math::round(double(p_value) * 255.0);
	// NaN fails both comparisons and stays 0, as do negatives, while positive infinity becomes
	// 255. No terminator is written; the caller adds it.
	int n = 0;
	if (v >= 255.0) {
		n = 255;
	} else if (v > 0) {
		n = int(v);
	}
	r_digits[0] = digits[n >> 4];
	r_digits[1] = digits[n & 0xF];
}

// The field order must match the initialisers in the included table: name first, then r, g, b, a.
struct NamedColor {
	const char *name;
	real_t r, g, b, a;
};

static const NamedColor named_colors[] = {
#include "core/math/color_names.inc"
};

static const int named_color_count = int(sizeof(named_colors) / sizeof(named_colors[0]));

// Returns the table's own entry, or null when the name is absent. The key is compared byte for
// byte, so the caller must normalise it, and an entry added out of order could make lookups miss.
static const NamedColor *find_named_entry(const char *p_normalized_name) {
	// The table is sorted by name (byte order), so the lookup bisects it.
	int lo = 0;
	int hi = named_color_count;
	while (lo < hi) {
		// The search covers lo up to but excluding hi. Moving lo past mid, or hi down to mid,
		// shrinks it each round, so the loop ends.
		int mid = (lo + hi) / 2;
		int cmp = strcmp(named_colors[mid].name, p_normalized_name);
		if (cmp == 0) {
			return &named_colors[mid];
		}
		if (cmp < 0) {
			lo = mid + 1;
		} else {
			hi = mid;
		}
	}
	return nullptr;
}

int Color::get_named_color_count() {
	return named_color_count;
}

const char *Color::get_named_color_name(int p_idx) {
	ERR_FAIL_INDEX_V(p_idx, named_color_count, "");
	return named_colors[p_idx].name;
}

Color Color::get_named_color(int p_idx) {
	ERR_FAIL_INDEX_V(p_idx, named_color_count, Color());
	const NamedColor &c = named_colors[p_idx];
	return Color(c.r, c.g, c.b, c.a);
}

Color Color::named(const String &p_name) {
	// Separators and case do not matter: "Dark Olive-Green" is darkolivegreen. Non-ASCII
	// characters stay multi-byte in UTF-8 and so can never match a table name.
	String name = p_name;
	name = name.replace(" ", "");
	name = name.replace("-", "");
	name = name.replace("_", "");
	name = name.replace("'", "");
	name = name.replace(".", "");
	name = name.to_lower();
	// The UTF-8 buffer is kept in a local so that the pointer from get_data() stays valid during
	// the search.
	CharString key = name.utf8();
	const NamedColor *color = find_named_entry(key.get_data());
	ERR_FAIL_NULL_V(color, Color());
	return Color(color->r, color->g, color->b, color->a);
}

// A miss reports no error, unlike named(), and leaves r_color unchanged. The name is searched for
// as given.
bool Color::find_named_color(const char *p_normalized_name, Color &r_color) {
	const NamedColor *c = find_named_entry(p_normalized_name);
	if (!c) {
		return false;
	}
	r_color = Color(c->r, c->g, c->b, c->a);
	return true;
}

// Alpha is added like the other components, so two opaque colours sum to alpha 2.
Color Color::operator+(const Color &p_color) const {
	return Color(r + p_color.r, g + p_color.g, b + p_color.b, a + p_color.a);
}

void Color::operator+=(const Color &p_color) {
	r = r + p_color.r;
	g = g + p_color.g;
	b = b + p_color.b;
	a = a + p_color.a;
}

Color Color::operator-(const Color &p_color) const {
	return Color(r - p_color.r, g - p_color.g, b - p_color.b, a - p_color.a);
}

void Color::operator-=(const Color &p_color) {
	r = r - p_color.r;
	g = g - p_color.g;
	b = b - p_color.b;
	a = a - p_color.a;
}

Color Color::operator*(const Color &p_color) const {
	return Color(r * p_color.r, g * p_color.g, b * p_color.b, a * p_color.a);
}

Color Color::operator*(real_t p_rvalue) const {
	return Color(r * p_rvalue, g * p_rvalue, b * p_rvalue, a * p_rvalue);
}

void Color::operator*=(const Color &p_color) {
	r = r * p_color.r;
	g = g * p_color.g;
	b = b * p_color.b;
	a = a * p_color.a;
}

// The factor is passed by value, so c *= c.r scales all four components by the old r.
void Color::operator*=(real_t p_rvalue) {
	r = r * p_rvalue;
	g = g * p_rvalue;
	b = b * p_rvalue;
	a = a * p_rvalue;
}

// Zero divisors are not tested: with IEEE floats 1 / 0 gives infinity and 0 / 0 gives NaN.
Color Color::operator/(const Color &p_color) const {
	return Color(r / p_color.r, g / p_color.g, b / p_color.b, a / p_color.a);
}

Color Color::operator/(real_t p_rvalue) const {
	return Color(r / p_rvalue, g / p_rvalue, b / p_rvalue, a / p_rvalue);
}

void Color::operator/=(const Color &p_color) {
	r = r / p_color.r;
	g = g / p_color.g;
	b = b / p_color.b;
	a = a / p_color.a;
}

void Color::operator/=(real_t p_rvalue) {
	r = r / p_rvalue;
	g = g / p_rvalue;
	b = b / p_rvalue;
	a = a / p_rvalue;
}

// This is a complement, not an arithmetic negative, so a - b differs from a + (-b): 0.5 - 0.2 is
// 0.3, but 0.5 + 0.8 is 1.3. An opaque colour becomes fully transparent.
Color Color::operator-() const {
	return Color(1.0f - r, 1.0f - g, 1.0f - b, 1.0f - a);
}
