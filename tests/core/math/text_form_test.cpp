// The text forms of the math types, which are also their Variant text forms.

#include "core/math/aabb.h"
#include "core/math/basis.h"
#include "core/math/color.h"
#include "core/math/plane.h"
#include "core/math/quat.h"
#include "core/math/rect2.h"
#include "core/math/transform.h"
#include "core/math/transform_2d.h"
#include "core/math/vector2.h"
#include "core/math/vector3.h"
#include "core/ustring.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string text(const String &p_string) {
	return std::string(p_string.utf8().get_data());
}

TEST(MathTextForm, EveryType) {
	const struct {
		String actual;
		const char *expected;
	} cases[] = {
		{ Vector2(1.5f, 2), "(1.5, 2)" },
		{ Vector2(-0.25f, 1e6f), "(-0.25, 1000000)" },
		{ Vector2(1.0f / 3, 0), "(0.333333, 0)" }, // six decimals at most
		{ Vector3(1, -2, 3.5f), "(1, -2, 3.5)" },
		{ Quat(), "(0, 0, 0, 1)" },
		{ Rect2(1, 2, 3, 4), "(1, 2, 3, 4)" },
		{ Plane(0, 1, 0, 2.5f), "0, 1, 0, 2.5" },
		{ AABB(Vector3(1, 2, 3), Vector3(4, 5, 6)), "1, 2, 3 - 4, 5, 6" },
		{ Transform2D(), "((1, 0), (0, 1), (0, 0))" },
		{ Transform2D(Vector2(1, 2), Vector2(3, 4), Vector2(5, 6)), "((1, 2), (3, 4), (5, 6))" },
		{ Basis(1, 2, 3, 4, 5, 6, 7, 8, 9), "((1, 2, 3), (4, 5, 6), (7, 8, 9))" },
		{ Transform(Basis(1, 2, 3, 4, 5, 6, 7, 8, 9), Vector3(10, 11, 12)), "1, 2, 3, 4, 5, 6, 7, 8, 9 - 10, 11, 12" },
		{ Color(1, 0, 0, 1), "1,0,0,1" },
		{ Color(0.5f, 0.25f, 0, 0.75f), "0.5,0.25,0,0.75" },
	};
	for (const auto &c : cases) {
		EXPECT_EQ(text(c.actual), c.expected);
	}
}

} // namespace
