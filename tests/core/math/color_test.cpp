#include "core/math/color.h"
#include "core/ustring.h"

#include "error_capture.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

using ColorTest = MathTest;

void expect_color_near(const Color &a, const Color &b, double eps) {
	EXPECT_NEAR(a.r, b.r, eps);
	EXPECT_NEAR(a.g, b.g, eps);
	EXPECT_NEAR(a.b, b.b, eps);
	EXPECT_NEAR(a.a, b.a, eps);
}

TEST_F(ColorTest, Packing) {
	Color c(1, 0.5f, 0.25f, 0.75f);
	// 0.5 × 255 = 127.5 rounds away from zero to 128; 0.25 × 255 = 63.75 to 64;
	// 0.75 × 255 = 191.25 to 191.
	EXPECT_EQ(c.to_rgba32(), 0xFF8040BFu);
	EXPECT_EQ(c.to_argb32(), 0xBFFF8040u);
	EXPECT_EQ(c.to_abgr32(), 0xBF4080FFu);
	// 0.5 × 65535 = 32767.5 → 32768; 0.25 × 65535 = 16383.75 → 16384; 0.75 × 65535 =
	// 49151.25 → 49151.
	EXPECT_EQ(c.to_rgba64(), 0xFFFF80004000BFFFull);
	EXPECT_EQ(c.to_argb64(), 0xBFFFFFFF80004000ull);
	EXPECT_EQ(c.to_abgr64(), 0xBFFF40008000FFFFull);
	// No clamping: 1.5 × 255 = 382.5 → 383, and only its low 8 bits (0x7F) remain.
	EXPECT_EQ(Color(1.5f, 0, 0, 1).to_argb32(), 0xFF7F0000u);
	// Negative components wrap the same way: −1/255 × 255 = −1 → 0xFF.
	EXPECT_EQ(Color(-1 / 255.0f, 0, 0, 0).to_rgba32(), 0xFF000000u);
	// Values with no integer form pack as 0 instead of faulting.
	EXPECT_EQ(Color(NAN, INFINITY, 1e30f, 1).to_rgba32(), 0x000000FFu);
	EXPECT_EQ(Color(0.5f, 1, 2, -1).get_r8(), 128);
	EXPECT_EQ(Color(0.5f, 1, 2, -1).get_b8(), 510);
	EXPECT_EQ(Color(0.5f, 1, 2, -1).get_a8(), -255);
	EXPECT_EQ(Color(NAN, 1, 2, -1).get_r8(), 0);
}

TEST_F(ColorTest, FromHex) {
	EXPECT_EQ(Color::hex(0xFF0000FF), Color(1, 0, 0, 1));
	expect_color_near(Color::hex(0x80402010), Color(128 / 255.0f, 64 / 255.0f, 32 / 255.0f, 16 / 255.0f), 1e-7);
	EXPECT_EQ(Color::hex64(0xFFFF00000000FFFFull), Color(1, 0, 0, 1));
}

TEST_F(ColorTest, Hsv) {
	const struct {
		Color c;
		float h, s, v;
	} cases[] = {
		{ Color(1, 0, 0), 0, 1, 1 },
		{ Color(0, 1, 0), 1 / 3.0f, 1, 1 },
		{ Color(0, 0, 1), 2 / 3.0f, 1, 1 },
		{ Color(1, 0, 1), 5 / 6.0f, 1, 1 },
		{ Color(1, 0, 0.5f), 11 / 12.0f, 1, 1 }, // negative before the wrap
		{ Color(0.5f, 0.5f, 0.5f), 0, 0, 0.5f },
		{ Color(0, 0, 0), 0, 0, 0 },
		{ Color(0.2f, 0.4f, 0.4f), 0.5f, 0.5f, 0.4f },
	};
	for (const auto &c : cases) {
		EXPECT_NEAR(c.c.get_h(), c.h, 1e-6);
		EXPECT_NEAR(c.c.get_s(), c.s, 1e-6);
		EXPECT_NEAR(c.c.get_v(), c.v, 1e-6);
		if (c.s > 0) {
			expect_color_near(Color::from_hsv(c.h, c.s, c.v), c.c, 1e-5);
		}
	}
	// Every sector of the hue circle.
	const struct {
		float h;
		Color expected;
	} sectors[] = {
		{ 0.0f, Color(1, 0, 0) },
		{ 1 / 12.0f, Color(1, 0.5f, 0) },
		{ 3 / 12.0f, Color(0.5f, 1, 0) },
		{ 5 / 12.0f, Color(0, 1, 0.5f) },
		{ 7 / 12.0f, Color(0, 0.5f, 1) },
		{ 9 / 12.0f, Color(0.5f, 0, 1) },
		{ 11 / 12.0f, Color(1, 0, 0.5f) },
		{ 1.0f, Color(1, 0, 0) },		   // fmod wraps 6 to 0
		{ -1 / 12.0f, Color(1, 0, 0.5f) }, // a negative hue falls into the last case
	};
	for (const auto &s : sectors) {
		expect_color_near(Color::from_hsv(s.h, 1, 1, 0.25f), Color(s.expected.r, s.expected.g, s.expected.b, 0.25f), 1e-5);
	}
	EXPECT_EQ(Color::from_hsv(0.3f, 0, 0.7f, 0.5f), Color(0.7f, 0.7f, 0.7f, 0.5f));
	// A NaN hue picks a case without converting NaN to an integer.
	Color n = Color::from_hsv(NAN, 1, 1);
	EXPECT_EQ(n.r, 1.0f);
}

TEST_F(ColorTest, Operations) {
	Color c(0.2f, 0.4f, 0.8f, 0.5f);
	expect_color_near(c.inverted(), Color(0.8f, 0.6f, 0.2f, 0.5f), 1e-6);
	expect_color_near(c.contrasted(), Color(0.7f, 0.9f, 0.3f, 0.5f), 1e-6);
	expect_color_near(c.lightened(0.5f), Color(0.6f, 0.7f, 0.9f, 0.5f), 1e-6);
	expect_color_near(c.darkened(0.5f), Color(0.1f, 0.2f, 0.4f, 0.5f), 1e-6);
	expect_color_near(c.linear_interpolate(Color(1, 1, 1, 1), 0.5f), Color(0.6f, 0.7f, 0.9f, 0.75f), 1e-6);
	expect_color_near(-c, Color(0.8f, 0.6f, 0.2f, 0.5f), 1e-6);
	EXPECT_EQ(Color(1, 2, 3, 4) * 2.0f, Color(2, 4, 6, 8));
	EXPECT_EQ(Color(1, 2, 3, 4) + Color(1, 1, 1, 1), Color(2, 3, 4, 5));
	EXPECT_EQ(Color(1, 2, 3, 4) / Color(1, 2, 3, 4), Color(1, 1, 1, 1));
	EXPECT_TRUE(Color(0, 0, 0, 1) < Color(0, 0, 0, 2));
	EXPECT_TRUE(Color(0, 1, 0, 0) < Color(1, 0, 0, 0));
	EXPECT_EQ(Color(), Color(0, 0, 0, 1));
}

TEST_F(ColorTest, Blend) {
	// An opaque colour over anything replaces it.
	EXPECT_EQ(Color(0, 0, 1, 0.5f).blend(Color(1, 0, 0, 1)), Color(1, 0, 0, 1));
	// A transparent one changes nothing.
	expect_color_near(Color(0, 0, 1, 0.5f).blend(Color(1, 0, 0, 0)), Color(0, 0, 1, 0.5f), 1e-6);
	// Half over half: a' = 0.5 × 0.5 + 0.5 = 0.75.
	expect_color_near(Color(0, 0, 1, 0.5f).blend(Color(1, 0, 0, 0.5f)), Color(0.5f / 0.75f, 0, 0.25f / 0.75f, 0.75f), 1e-6);
	// Both transparent: the result is the zero colour, not a division by zero.
	EXPECT_EQ(Color(1, 1, 1, 0).blend(Color(1, 1, 1, 0)), Color(0, 0, 0, 0));
}

TEST_F(ColorTest, GrayWarnsOnce) {
	// This test is the only caller of gray(), so the first run in the process sees
	// the one warning and repeated runs (--gtest_repeat) see none.
	static int runs = 0;
	EXPECT_FLOAT_EQ(Color(0.3f, 0.6f, 0.9f).gray(), 0.6f);
	EXPECT_FLOAT_EQ(Color(0, 0, 0.3f).gray(), 0.1f);
	if (runs++ == 0) {
		ASSERT_EQ(captured.errors.size(), 1u);
		EXPECT_EQ(captured.errors[0], "This method has been deprecated and will be removed in the future");
	} else {
		EXPECT_TRUE(captured.errors.empty());
	}
}

TEST_F(ColorTest, NamedTable) {
	EXPECT_EQ(Color::get_named_color_count(), 146);
	for (int i = 1; i < Color::get_named_color_count(); i++) {
		EXPECT_LT(strcmp(Color::get_named_color_name(i - 1), Color::get_named_color_name(i)), 0) << i;
	}
	// Every name is found again, and only transparent has alpha 0.
	for (int i = 0; i < Color::get_named_color_count(); i++) {
		Color found;
		const char *name = Color::get_named_color_name(i);
		ASSERT_TRUE(Color::find_named_color(name, found)) << name;
		EXPECT_EQ(found, Color::get_named_color(i));
		EXPECT_EQ(found.a, strcmp(name, "transparent") == 0 ? 0.0f : 1.0f) << name;
	}
	const struct {
		const char *name;
		Color color;
	} samples[] = {
		{ "aliceblue", Color(0.94f, 0.97f, 1) },
		{ "darkolivegreen", Color(0.33f, 0.42f, 0.18f) },
		{ "gray", Color(0.75f, 0.75f, 0.75f) },
		{ "webgray", Color(0.5f, 0.5f, 0.5f) },
		{ "rebeccapurple", Color(0.4f, 0.2f, 0.6f) },
		{ "transparent", Color(1, 1, 1, 0) },
		{ "yellowgreen", Color(0.6f, 0.8f, 0.2f) },
	};
	for (const auto &s : samples) {
		Color found;
		ASSERT_TRUE(Color::find_named_color(s.name, found)) << s.name;
		EXPECT_EQ(found, s.color) << s.name;
	}
	Color unchanged(0.1f, 0.2f, 0.3f);
	EXPECT_FALSE(Color::find_named_color("notacolour", unchanged));
	EXPECT_FALSE(Color::find_named_color("", unchanged));
	EXPECT_EQ(unchanged, Color(0.1f, 0.2f, 0.3f));
}

std::string text(const String &p_string) {
	return std::string(p_string.utf8().get_data());
}

TEST_F(ColorTest, Html) {
	const struct {
		const char *text;
		Color expected;
	} cases[] = {
		{ "#f00", Color(1, 0, 0, 1) },
		{ "f00", Color(1, 0, 0, 1) },
		{ "ff0000", Color(1, 0, 0, 1) },
		{ "#FF0000", Color(1, 0, 0, 1) },
		{ "80ff0000", Color(1, 0, 0, 128 / 255.0f) }, // alpha first
		{ "#8f00", Color(1, 0, 0, 136 / 255.0f) },	  // 4 digits: AARRGGBB after doubling
		{ "#00fF80", Color(0, 1, 128 / 255.0f, 1) },
		{ "0a141e", Color(10 / 255.0f, 20 / 255.0f, 30 / 255.0f, 1) },
	};
	for (const auto &c : cases) {
		EXPECT_EQ(Color::html(c.text), c.expected) << c.text;
	}
	EXPECT_TRUE(captured.errors.empty());

	const struct {
		const char *text;
		const char *error;
	} bad[] = {
		{ "", "Method/Function Failed, returning: Color()" },
		{ "#", "Method/Function Failed, returning: Color()" },
		{ "12345", "Method/Function Failed, returning: Color()" },
		{ "1234567", "Method/Function Failed, returning: Color()" },
		{ "#123456789", "Method/Function Failed, returning: Color()" },
		{ "zz0000", "Condition ' r < 0 ' is true. returned: Color()" },
		{ "00zz00", "Condition ' g < 0 ' is true. returned: Color()" },
		{ "0000zz", "Condition ' b < 0 ' is true. returned: Color()" },
		{ "zz000000", "Condition ' a < 0 ' is true. returned: Color()" },
		{ "##f00", "Condition ' a < 0 ' is true. returned: Color()" }, // only one '#' is dropped
	};
	for (const auto &c : bad) {
		captured.clear();
		EXPECT_EQ(Color::html(c.text), Color(0, 0, 0, 1)) << c.text;
		ASSERT_EQ(captured.errors.size(), 1u) << c.text;
		EXPECT_EQ(captured.errors[0], c.error) << c.text;
		EXPECT_EQ(captured.functions[0], "html") << c.text;
	}
	// Four digits double to AARRGGBB: alpha ff, red ff, green 00, blue 00.
	EXPECT_EQ(Color::html("ff00"), Color(1, 0, 0, 1));
	EXPECT_EQ(Color::html("0f00"), Color(1, 0, 0, 0));
}

TEST_F(ColorTest, HtmlIsValid) {
	EXPECT_TRUE(Color::html_is_valid("ff0000"));
	EXPECT_TRUE(Color::html_is_valid("#ff0000"));
	EXPECT_TRUE(Color::html_is_valid("#80Ff0000"));
	EXPECT_FALSE(Color::html_is_valid("#f00")); // the short forms are not valid here
	EXPECT_FALSE(Color::html_is_valid("f00f"));
	EXPECT_FALSE(Color::html_is_valid(""));
	EXPECT_FALSE(Color::html_is_valid("#"));
	EXPECT_FALSE(Color::html_is_valid("ff00g0"));
	EXPECT_FALSE(Color::html_is_valid("ff00000"));
	EXPECT_TRUE(captured.errors.empty());
}

TEST_F(ColorTest, ToHtml) {
	EXPECT_EQ(text(Color(1, 0, 0).to_html(true)), "ffff0000");
	EXPECT_EQ(text(Color(1, 0, 0).to_html(false)), "ff0000");
	EXPECT_EQ(text(Color(0.5f, 0.25f, 1, 0).to_html()), "008040ff");
	// Clamped to 0–255 (unlike the packed forms), NaN as 0.
	EXPECT_EQ(text(Color(2, -1, NAN, 1.5f).to_html()), "ffff0000");
	// to_html and html are inverses on 8-bit values.
	Color c(10 / 255.0f, 200 / 255.0f, 33 / 255.0f, 77 / 255.0f);
	EXPECT_EQ(Color::html(c.to_html()), c);
}

TEST_F(ColorTest, Named) {
	EXPECT_EQ(Color::named("Dark Olive-Green"), Color(0.33f, 0.42f, 0.18f));
	EXPECT_EQ(Color::named("RED"), Color(1, 0, 0));
	EXPECT_EQ(Color::named("light_gold.en'rod"), Color(0.98f, 0.98f, 0.82f));
	EXPECT_EQ(Color::named("transparent"), Color(1, 1, 1, 0));
	EXPECT_TRUE(captured.errors.empty());
	EXPECT_EQ(Color::named("no such colour"), Color(0, 0, 0, 1));
	EXPECT_EQ(Color::named(""), Color(0, 0, 0, 1));
	// A non-ASCII letter whose low byte is 'a' must not match "aqua" and the like.
	String tricky = "aqu";
	tricky += CharType(0x161);
	EXPECT_EQ(Color::named(tricky), Color(0, 0, 0, 1));
	ASSERT_EQ(captured.errors.size(), 3u);
	EXPECT_EQ(captured.errors[0], "Parameter ' color ' is null.");
	EXPECT_EQ(captured.functions[0], "named");
}

} // namespace
