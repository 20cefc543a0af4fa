/*
 * Builds the list anew at a call and returns it by value, so a caller may change its copy freely.
 * Scalars and math types come first, then paths, containers and pools, and some containers appear
 * both alone and nested in a later sample. The round-trip test in marshalls_test.cpp fails when a
 * Variant type has no entry here, so a new type needs a sample too.
 */
#pragma once

// Values of every Variant type, with the awkward corners of each (64-bit numbers,
// non-ASCII text, empty and padded pools, nested containers). The round-trip tests,
// the benchmark and the fuzzer's seed corpus all start from this one list.

#include "core/array.h"
#include "core/dictionary.h"
#include "core/math/aabb.h"
#include "core/math/basis.h"
#include "core/math/color.h"
#include "core/math/plane.h"
#include "core/math/quat.h"
#include "core/math/rect2.h"
#include "core/math/transform.h"
#include "core/math/transform_2d.h"
#include "core/node_path.h"
#include "core/pool_vector.h"
#include "core/rid.h"
#include "core/variant.h"

#include <vector>

inline std::vector<Variant> marshalls_sample_values() {
	std::vector<Variant> v;
	v.push_back(Variant());
	v.push_back(true);
	v.push_back(false);
	v.push_back(0);
	v.push_back(-1);
	// The two ends of the 32-bit range still fit the short integer form; the two values after them
	// need 64 bits.
	v.push_back(int64_t(INT32_MAX));
	v.push_back(int64_t(INT32_MIN));
	v.push_back(int64_t(1) << 40);
	v.push_back(INT64_MIN);
	// 0.5 is exact as a 32-bit float, while 0.1 loses digits and -1e300 is out of float range, so
	// those two need a double.
	v.push_back(0.5);
	v.push_back(0.1);
	v.push_back(-1e300);
	v.push_back(String());
	v.push_back(String("abc"));
	// Holds UTF-8 sequences of one, two, three and four bytes.
	v.push_back(String::utf8("h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80"));
	v.push_back(Vector2(1.5f, -2));
	v.push_back(Rect2(1, 2, 3, 4));
	v.push_back(Vector3(1, 2, 3));
	v.push_back(Transform2D(1, 2, 3, 4, 5, 6));
	v.push_back(Plane(1, 0, 0, -7.25f));
	v.push_back(Quat(0.1f, 0.2f, 0.3f, 0.9f));
	v.push_back(::AABB(Vector3(-1, -2, -3), Vector3(4, 5, 6)));
	v.push_back(Basis(1, 2, 3, 4, 5, 6, 7, 8, 9));
	v.push_back(Transform(Basis(1, 2, 3, 4, 5, 6, 7, 8, 9), Vector3(10, 11, 12)));
	v.push_back(Color(1, 0.5f, 0.25f, 0.75f));
	v.push_back(NodePath());
	v.push_back(NodePath("/root/Player/Sprite:position:x"));
	v.push_back(NodePath("a/b"));
	v.push_back(NodePath(":only:subnames"));
	v.push_back(RID());
	v.push_back((Object *)nullptr);

	Dictionary empty_dict;
	v.push_back(empty_dict);
	Dictionary dict;
	dict["name"] = "value";
	dict[1] = Vector2(1, 2);
	dict[Vector3(1, 2, 3)] = Array();
	dict[String("z")] = 0.1;
	v.push_back(dict);

	v.push_back(Array());
	Array mixed;
	mixed.push_back(1);
	mixed.push_back("two");
	mixed.push_back(3.0);
	mixed.push_back(dict);
	Array inner;
	inner.push_back(NodePath("x/y"));
	mixed.push_back(inner);
	mixed.push_back(inner); // shared, not cyclic: encodes twice
	v.push_back(mixed);

	PoolVector<uint8_t> bytes;
	v.push_back(bytes);
	for (int i = 0; i < 5; i++) {
		// Five bytes need three bytes of padding to reach a multiple of 4.
		bytes.push_back(uint8_t(0xF0 + i));
	}
	v.push_back(bytes);
	PoolVector<int> ints;
	ints.push_back(-1);
	ints.push_back(INT32_MAX);
	v.push_back(ints);
	PoolVector<real_t> reals;
	reals.push_back(0.25f);
	reals.push_back(-3);
	v.push_back(reals);
	PoolVector<String> strings;
	// Byte lengths 0, 1, 4 and 2 need 0, 3, 0 and 2 bytes of padding.
	strings.push_back("");
	strings.push_back("a");
	strings.push_back("abcd");
	strings.push_back(String::utf8("\xC3\xA9"));
	v.push_back(strings);
	PoolVector<Vector2> v2s;
	v2s.push_back(Vector2(1, 2));
	v.push_back(v2s);
	PoolVector<Vector3> v3s;
	v3s.push_back(Vector3(1, 2, 3));
	v3s.push_back(Vector3(-1, -2, -3));
	v.push_back(v3s);
	PoolVector<Color> colors;
	colors.push_back(Color(0, 0, 0, 1));
	v.push_back(colors);
	v.push_back(PoolVector<Color>());
	return v;
}
