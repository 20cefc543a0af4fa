// Index, key and member access on Variants, and the iteration protocol of the
// script 'for' loop.
//
// Failures (an unknown member, an index out of range, a key of the wrong type, a
// value of the wrong type for a set) are reported only through r_valid; the caller
// (the script VM) turns them into its own errors. Negative indices count from the
// end.

#include "core/variant.h"

#include "core/string_name.h"
#include "core/variant_internal.h"

#include <cmath>

namespace {

// The order carries meaning. M_X, M_Y and M_Z must stay consecutive because the setters compute a
// component index as m - M_X, so M_Z gives 2. M_NONE must stay first and M_MAX last: the name
// table is sized by M_MAX, and the loops over it start at 1 to skip M_NONE.
enum Member {
	M_NONE,
	M_X,
	M_Y,
	M_Z,
	M_W,
	M_R,
	M_G,
	M_B,
	M_A,
	M_H,
	M_S,
	M_V,
	M_R8,
	M_G8,
	M_B8,
	M_A8,
	M_POSITION,
	M_SIZE,
	M_END,
	M_BASIS,
	M_ORIGIN,
	M_NORMAL,
	M_D,
	M_MAX
};

// Slot i holds the name of Member(i), so the texts must be listed in exactly the order of the
// enum. A member inserted in only one of the two lists would make the names after it resolve to
// the wrong member.
struct MemberNames {
	StringName names[M_MAX];
	MemberNames() {
		static const char *const texts[M_MAX] = { "", "x", "y", "z", "w", "r", "g", "b", "a", "h", "s", "v", "r8", "g8", "b8", "a8", "position", "size", "end", "basis", "origin", "normal", "d" };
		for (int i = 1; i < M_MAX; i++) {
			names[i] = _scs_create(texts[i]);
		}
	}
};

// Member names are interned once; a lookup is a few pointer comparisons.
Member find_member(const StringName &p_name) {
	// Built on the first lookup rather than during static initialization, so the interning does
	// not depend on the order in which other globals are constructed.
	static const MemberNames table;
	for (int i = 1; i < M_MAX; i++) {
		if (table.names[i] == p_name) {
			return Member(i);
		}
	}
	// M_NONE matches no case in the accessors, so an unknown name falls through to their common
	// invalid exit.
	return M_NONE;
}

// The index a key stands for, counted from the end when negative; -1 when the key is
// not a number or the index is out of [0, p_size).
int index_of(const Variant &p_key, int p_size) {
	int64_t idx;
	if (p_key.get_type() == Variant::INT) {
		idx = p_key._get_int();
	} else if (p_key.get_type() == Variant::REAL) {
		idx = int64_t(p_key);
	} else {
		return -1;
	}
	// With a size of 3, key -1 becomes 2 and key -3 becomes 0, while -4 becomes -1 and is rejected
	// below. The size is added only once, so indices do not wrap around repeatedly. A size of 0
	// rejects every key, which is how types without indexable components can be given a count of
	// 0.
	if (idx < 0) {
		idx += p_size;
	}
	return idx >= 0 && idx < p_size ? int(idx) : -1;
}

// Decides which values the setters accept for a numeric component or pool element. Numeric strings
// are refused rather than converted.
bool is_number(const Variant &p_v) {
	return p_v.get_type() == Variant::INT || p_v.get_type() == Variant::REAL;
}

// The result is not clamped, so an overbright component of 2.0 reads as 510 and a negative one as
// a negative number. Rounding instead of truncating lets a value written as n / 255 read back as n
// despite floating-point error.
int to_byte(real_t p_component) {
	return int(std::round(p_component * 255.0f)); // half away from zero
}

// Shared read for the pool types. It only ever clears r_valid, so the caller must have set it to
// true beforehand; get() does so on entry.
template <class T>
Variant pool_get(const PoolVector<T> &p_pool, const Variant &p_key, bool &r_valid) {
	int idx = index_of(p_key, p_pool.size());
	if (idx < 0) {
		r_valid = false;
		return Variant();
	}
	return p_pool[idx];
}

// The caller decides through p_value_ok whether the value has a suitable type, because the rule
// depends on T: any number for the numeric pools, an exact type match for the others. The check
// comes before the conversion T(p_value), so a mismatched value leaves the pool unchanged.
template <class T>
void pool_set(PoolVector<T> &p_pool, const Variant &p_key, const Variant &p_value, bool p_value_ok, bool &r_valid) {
	int idx = index_of(p_key, p_pool.size());
	if (idx < 0 || !p_value_ok) {
		r_valid = false;
		return;
	}
	p_pool.set(idx, T(p_value));
}

} // namespace

/* Members */

Variant Variant::get_named(const StringName &p_name, bool *r_valid) const {
	// Binding the reference to a local when r_valid is null lets the rest of the method write the
	// flag without testing the pointer each time.
	bool valid_storage;
	bool &valid = r_valid ? *r_valid : valid_storage;
	valid = true;
	if (type == OBJECT) {
		Object *obj = get_object();
		// A missing object and an uninstalled hook are reported the same way. Past this point the
		// hook receives the flag and decides whether the property exists.
		if (!obj || !object_hooks.get) {
			valid = false;
			return Variant();
		}
		return object_hooks.get(obj, Variant(p_name), &valid);
	}
	if (type == DICTIONARY) {
		// The pointer tells an absent key from a key whose stored value is null: only the first is
		// invalid.
		const Variant *v = _as<Dictionary>()->getptr(Variant(p_name));
		if (!v) {
			valid = false;
			return Variant();
		}
		return *v;
	}
	Member m = find_member(p_name);
	switch (type) {
		case VECTOR2: {
			const Vector2 &v = *_as<Vector2>();
			if (m == M_X) {
				return v.x;
			}
			if (m == M_Y) {
				return v.y;
			}
		} break;
		case VECTOR3: {
			const Vector3 &v = *_as<Vector3>();
			if (m == M_X) {
				return v.x;
			}
			if (m == M_Y) {
				return v.y;
			}
			if (m == M_Z) {
				return v.z;
			}
		} break;
		case QUAT: {
			const Quat &q = *_as<Quat>();
			switch (m) {
				case M_X:
					return q.x;
				case M_Y:
					return q.y;
				case M_Z:
					return q.z;
				case M_W:
					return q.w;
				default:
					break;
			}
		} break;
		case PLANE: {
			const Plane &p = *_as<Plane>();
			switch (m) {
				case M_X:
					return p.normal.x;
				case M_Y:
					return p.normal.y;
				case M_Z:
					return p.normal.z;
				case M_NORMAL:
					return p.normal;
				case M_D:
					return p.d;
				default:
					break;
			}
		} break;
		case RECT2: {
			const Rect2 &r = *_as<Rect2>();
			if (m == M_POSITION) {
				return r.position;
			}
			if (m == M_SIZE) {
				return r.size;
			}
			if (m == M_END) {
				// The end is derived on each read and is not stored. A position of (2, 3) and a
				// size of (8, 2) give (10, 5).
				return r.position + r.size;
			}
		} break;
		case AABB: {
			const ::AABB &b = *_heap<::AABB>();
			if (m == M_POSITION) {
				return b.position;
			}
			if (m == M_SIZE) {
				return b.size;
			}
			if (m == M_END) {
				return b.position + b.size;
			}
		} break;
		case TRANSFORM2D: {
			const Transform2D &t = *_heap<Transform2D>();
			if (m == M_X) {
				// Elements 0 and 1 are the x and y axes and element 2 is the origin. The indexed
				// access in get() and set() uses the same layout, so t[2] and t.origin name the
				// same vector.
				return t.elements[0];
			}
			if (m == M_Y) {
				return t.elements[1];
			}
			if (m == M_ORIGIN) {
				return t.elements[2];
			}
		} break;
		case BASIS: {
			const Basis &b = *_heap<Basis>();
			if (m == M_X) {
				return b.get_axis(0);
			}
			if (m == M_Y) {
				return b.get_axis(1);
			}
			if (m == M_Z) {
				return b.get_axis(2);
			}
		} break;
		case TRANSFORM: {
			const Transform &t = *_heap<Transform>();
			if (m == M_BASIS) {
				return t.basis;
			}
			if (m == M_ORIGIN) {
				return t.origin;
			}
		} break;
		case COLOR: {
			const Color &c = *_as<Color>();
			switch (m) {
				case M_R:
					return c.r;
				case M_G:
					return c.g;
				case M_B:
					return c.b;
				case M_A:
					return c.a;
				case M_H:
					return c.get_h();
				case M_S:
					return c.get_s();
				case M_V:
					return c.get_v();
				case M_R8:
					return to_byte(c.r);
				case M_G8:
					return to_byte(c.g);
				case M_B8:
					return to_byte(c.b);
				case M_A8:
					return to_byte(c.a);
				default:
					break;
			}
		} break;
		default:
			break;
	}
	// Common failure exit. Successful reads return from inside the switch, so reaching this line
	// means the type has no such member.
	valid = false;
	return Variant();
}

// Assigns a member only when the value has the type that member needs. Each successful case
// returns at once; a wrong member or value type breaks out to the end, where the flag is cleared,
// and the Variant stays as it was.
void Variant::set_named(const StringName &p_name, const Variant &p_value, bool *r_valid) {
	bool valid_storage;
	bool &valid = r_valid ? *r_valid : valid_storage;
	valid = true;
	if (type == OBJECT || type == DICTIONARY) {
		set(Variant(p_name), p_value, &valid);
		return;
	}
	Member m = find_member(p_name);
	bool num = is_number(p_value);
	// The 0 is only a placeholder for non-numeric values. Every use of f must stay behind a test
	// of num, or a value of the wrong type would silently write zero.
	real_t f = num ? real_t(double(p_value)) : 0;
	switch (type) {
		case VECTOR2: {
			Vector2 &v = *_as<Vector2>();
			if (num && m == M_X) {
				v.x = f;
				return;
			}
			if (num && m == M_Y) {
				v.y = f;
				return;
			}
		} break;
		case VECTOR3: {
			Vector3 &v = *_as<Vector3>();
			if (num && (m == M_X || m == M_Y || m == M_Z)) {
				v[m - M_X] = f;
				return;
			}
		} break;
		case QUAT: {
			Quat &q = *_as<Quat>();
			if (num) {
				switch (m) {
					case M_X:
						q.x = f;
						return;
					case M_Y:
						q.y = f;
						return;
					case M_Z:
						q.z = f;
						return;
					case M_W:
						q.w = f;
						return;
					default:
						break;
				}
			}
		} break;
		case PLANE: {
			Plane &p = *_as<Plane>();
			if (num && (m == M_X || m == M_Y || m == M_Z)) {
				p.normal[m - M_X] = f;
				return;
			}
			if (num && m == M_D) {
				p.d = f;
				return;
			}
			if (m == M_NORMAL && p_value.type == VECTOR3) {
				// The normal is stored as given: it is not normalized here and d is not adjusted
				// to match.
				p.normal = *p_value._as<Vector3>();
				return;
			}
		} break;
		case RECT2: {
			Rect2 &r = *_as<Rect2>();
			if (p_value.type == VECTOR2) {
				const Vector2 &v = *p_value._as<Vector2>();
				if (m == M_POSITION) {
					r.position = v;
					return;
				}
				if (m == M_SIZE) {
					r.size = v;
					return;
				}
				if (m == M_END) {
					// Setting the end keeps the position and changes the size: with the position
					// at (2, 3), an end of (10, 5) gives a size of (8, 2). An end before the
					// position gives a negative size. Setting the position, by contrast, keeps the
					// size and so moves the end.
					r.size = v - r.position;
					return;
				}
			}
		} break;
		case AABB: {
			::AABB &b = *_heap<::AABB>();
			if (p_value.type == VECTOR3) {
				const Vector3 &v = *p_value._as<Vector3>();
				if (m == M_POSITION) {
					b.position = v;
					return;
				}
				if (m == M_SIZE) {
					b.size = v;
					return;
				}
				if (m == M_END) {
					b.size = v - b.position;
					return;
				}
			}
		} break;
		case TRANSFORM2D: {
			Transform2D &t = *_heap<Transform2D>();
			if (p_value.type == VECTOR2) {
				const Vector2 &v = *p_value._as<Vector2>();
				if (m == M_X || m == M_Y) {
					t.elements[m - M_X] = v;
					return;
				}
				if (m == M_ORIGIN) {
					t.elements[2] = v;
					return;
				}
			}
		} break;
		case BASIS: {
			Basis &b = *_heap<Basis>();
			if (p_value.type == VECTOR3 && (m == M_X || m == M_Y || m == M_Z)) {
				b.set_axis(m - M_X, *p_value._as<Vector3>());
				return;
			}
		} break;
		case TRANSFORM: {
			Transform &t = *_heap<Transform>();
			if (m == M_BASIS && p_value.type == BASIS) {
				t.basis = *p_value._heap<Basis>();
				return;
			}
			if (m == M_ORIGIN && p_value.type == VECTOR3) {
				t.origin = *p_value._as<Vector3>();
				return;
			}
		} break;
		case COLOR: {
			Color &c = *_as<Color>();
			if (!num) {
				break;
			}
			switch (m) {
				case M_R:
					c.r = f;
					return;
				case M_G:
					c.g = f;
					return;
				case M_B:
					c.b = f;
					return;
				case M_A:
					c.a = f;
					return;
				case M_H:
					// Changes one HSV component by reading the other two from the current colour
					// and rebuilding it with the same alpha. All arguments are evaluated before
					// the call changes the colour. At zero saturation the hue has no effect on the
					// result.
					c.set_hsv(f, c.get_s(), c.get_v(), c.a);
					return;
				case M_S:
					c.set_hsv(c.get_h(), f, c.get_v(), c.a);
					return;
				case M_V:
					c.set_hsv(c.get_h(), c.get_s(), f, c.a);
					return;
				case M_R8:
					// The inverse of to_byte(): 128 is stored as about 0.502 and reads back as
					// 128. Values outside 0 to 255 are not clamped.
					c.r = f / 255.0f;
					return;
				case M_G8:
					c.g = f / 255.0f;
					return;
				case M_B8:
					c.b = f / 255.0f;
					return;
				case M_A8:
					c.a = f / 255.0f;
					return;
				default:
					break;
			}
		} break;
		default:
			break;
	}
	valid = false;
}

/* Keys and indices */

Variant Variant::get(const Variant &p_key, bool *r_valid) const {
	bool valid_storage;
	bool &valid = r_valid ? *r_valid : valid_storage;
	valid = true;
	switch (type) {
		case STRING: {
			const String &s = *_as<String>();
			int idx = index_of(p_key, s.length());
			if (idx < 0) {
				break;
			}
			// Yields a one-character String, since there is no separate character type among the
			// results.
			return String::chr(s[idx]);
		}
		case VECTOR2:
		case VECTOR3:
		case TRANSFORM2D:
		case BASIS:
		case COLOR: {
			if (p_key.type == STRING) {
				// The original r_valid can be handed on even when null, because get_named() does
				// its own null handling and sets the flag afresh.
				return get_named(StringName(*p_key._as<String>()), r_valid);
			}
			// Number of indexable components, addressed by the numeric value of the type: 2 for
			// VECTOR2, 3 for VECTOR3, TRANSFORM2D and BASIS, 4 for COLOR. The entries are
			// positional, so reordering the Variant types means updating this table and its twin
			// in set().
			static const int counts[VARIANT_MAX] = { 0, 0, 0, 0, 0, 2, 0, 3, 3, 0, 0, 0, 3, 0, 4 };
			int idx = index_of(p_key, counts[type]);
			if (idx < 0) {
				break;
			}
			switch (type) {
				case VECTOR2:
					return (*_as<Vector2>())[idx];
				case VECTOR3:
					return (*_as<Vector3>())[idx];
				case TRANSFORM2D:
					return _heap<Transform2D>()->elements[idx];
				case BASIS:
					return _heap<Basis>()->get_axis(idx);
				default: {
					const Color &c = *_as<Color>();
					const real_t comps[4] = { c.r, c.g, c.b, c.a };
					return comps[idx];
				}
			}
		}
		case QUAT:
		case PLANE:
		case RECT2:
		case AABB:
		case TRANSFORM:
			// These types have no numeric indexing. Only a string key naming a member works; any
			// other key is invalid.
			if (p_key.type == STRING) {
				return get_named(StringName(*p_key._as<String>()), r_valid);
			}
			break;
		case OBJECT: {
			Object *obj = get_object();
			if (!obj || !object_hooks.get) {
				break;
			}
			return object_hooks.get(obj, p_key, &valid);
		}
		case DICTIONARY: {
			const Variant *v = _as<Dictionary>()->getptr(p_key);
			if (!v) {
				break;
			}
			return *v;
		}
		case ARRAY: {
			const Array &a = *_as<Array>();
			int idx = index_of(p_key, a.size());
			if (idx < 0) {
				break;
			}
			return a[idx];
		}
		case POOL_BYTE_ARRAY:
			return pool_get(*_as<PoolVector<uint8_t>>(), p_key, valid);
		case POOL_INT_ARRAY:
			return pool_get(*_as<PoolVector<int>>(), p_key, valid);
		case POOL_REAL_ARRAY:
			return pool_get(*_as<PoolVector<real_t>>(), p_key, valid);
		case POOL_STRING_ARRAY:
			return pool_get(*_as<PoolVector<String>>(), p_key, valid);
		case POOL_VECTOR2_ARRAY:
			return pool_get(*_as<PoolVector<Vector2>>(), p_key, valid);
		case POOL_VECTOR3_ARRAY:
			return pool_get(*_as<PoolVector<Vector3>>(), p_key, valid);
		case POOL_COLOR_ARRAY:
			return pool_get(*_as<PoolVector<Color>>(), p_key, valid);
		default:
			break;
	}
	valid = false;
	return Variant();
}

// Mirrors get() for writing. A case returns once the write is done or handed on, and breaks to the
// invalid exit when the key or value does not fit.
void Variant::set(const Variant &p_key, const Variant &p_value, bool *r_valid) {
	bool valid_storage;
	bool &valid = r_valid ? *r_valid : valid_storage;
	valid = true;
	bool num = is_number(p_value);
	switch (type) {
		case STRING: {
			String &s = *_as<String>();
			int idx = index_of(p_key, s.length());
			if (idx < 0 || p_value.type != STRING) {
				break;
			}
			// Replaces one character with the whole value, whatever its length. With "abc", index
			// 1 and value "XY" the result is "aXYc", so the length, and with it the meaning of
			// later indices, can change.
			s = s.substr(0, idx) + *p_value._as<String>() + s.substr(idx + 1, s.length());
			return;
		}
		case VECTOR2:
		case VECTOR3:
		case TRANSFORM2D:
		case BASIS:
		case COLOR: {
			if (p_key.type == STRING) {
				set_named(StringName(*p_key._as<String>()), p_value, r_valid);
				return;
			}
			// Must match the table in get(), or an index could be readable but not writable.
			static const int counts[VARIANT_MAX] = { 0, 0, 0, 0, 0, 2, 0, 3, 3, 0, 0, 0, 3, 0, 4 };
			int idx = index_of(p_key, counts[type]);
			if (idx < 0) {
				break;
			}
			real_t f = num ? real_t(double(p_value)) : 0;
			switch (type) {
				case VECTOR2:
					if (num) {
						(*_as<Vector2>())[idx] = f;
						return;
					}
					// Leaves only the inner switch. The outer break then leads to the invalid
					// exit, so a value of the wrong type is reported.
					break;
				case VECTOR3:
					if (num) {
						(*_as<Vector3>())[idx] = f;
						return;
					}
					break;
				case TRANSFORM2D:
					if (p_value.type == VECTOR2) {
						_heap<Transform2D>()->elements[idx] = *p_value._as<Vector2>();
						return;
					}
					break;
				case BASIS:
					if (p_value.type == VECTOR3) {
						_heap<Basis>()->set_axis(idx, *p_value._as<Vector3>());
						return;
					}
					break;
				default:
					if (num) {
						Color &c = *_as<Color>();
						real_t *comps[4] = { &c.r, &c.g, &c.b, &c.a };
						*comps[idx] = f;
						return;
					}
					break;
			}
		} break;
		case QUAT:
		case PLANE:
		case RECT2:
		case AABB:
		case TRANSFORM:
			if (p_key.type == STRING) {
				set_named(StringName(*p_key._as<String>()), p_value, r_valid);
				return;
			}
			break;
		case OBJECT: {
			Object *obj = get_object();
			if (!obj || !object_hooks.set) {
				break;
			}
			object_hooks.set(obj, p_key, p_value, &valid);
			return;
		}
		// Unlike get(), this has no invalid outcome: an absent key is not an error when writing.
		case DICTIONARY:
			(*_as<Dictionary>())[p_key] = p_value;
			return;
		case ARRAY: {
			Array &a = *_as<Array>();
			int idx = index_of(p_key, a.size());
			if (idx < 0) {
				break;
			}
			a[idx] = p_value;
			return;
		}
		case POOL_BYTE_ARRAY:
			pool_set(*_as<PoolVector<uint8_t>>(), p_key, p_value, num, valid);
			return;
		case POOL_INT_ARRAY:
			pool_set(*_as<PoolVector<int>>(), p_key, p_value, num, valid);
			return;
		case POOL_REAL_ARRAY:
			pool_set(*_as<PoolVector<real_t>>(), p_key, p_value, num, valid);
			return;
		case POOL_STRING_ARRAY:
			pool_set(*_as<PoolVector<String>>(), p_key, p_value, p_value.type == STRING, valid);
			return;
		case POOL_VECTOR2_ARRAY:
			pool_set(*_as<PoolVector<Vector2>>(), p_key, p_value, p_value.type == VECTOR2, valid);
			return;
		case POOL_VECTOR3_ARRAY:
			pool_set(*_as<PoolVector<Vector3>>(), p_key, p_value, p_value.type == VECTOR3, valid);
			return;
		case POOL_COLOR_ARRAY:
			pool_set(*_as<PoolVector<Color>>(), p_key, p_value, p_value.type == COLOR, valid);
			return;
		default:
			break;
	}
	valid = false;
}

/* Iteration */

// Runs the object's iteration method with a one-element Array holding the iterator
// (the method may replace it). Valid only if the call succeeds and the Array still
// holds one element.
static bool object_iter_call(Object *p_obj, const char *p_method, Variant &r_iter, bool &r_valid) {
	// Clears r_valid on failure but does not set it on success, so iter_init() and iter_next() set
	// it to true first. On failure r_iter keeps its old value.
	const VariantObjectHooks &hooks = Variant::get_object_hooks();
	if (!p_obj || !hooks.call) {
		r_valid = false;
		return false;
	}
	Array ref;
	ref.push_back(r_iter);
	Variant refv = ref;
	const Variant *args[1] = { &refv };
	Variant::CallError ce;
	Variant ret = hooks.call(p_obj, StringName(p_method), args, 1, ce);
	// The script method can resize the Array it receives, so the size must be checked before
	// ref[0] is read below.
	if (ref.size() != 1 || ce.error != Variant::CallError::CALL_OK) {
		r_valid = false;
		return false;
	}
	// The iterator is copied back even when the method returns false. A false result with r_valid
	// still true is the normal end of the loop, not an error.
	r_iter = ref[0];
	return ret.booleanize();
}

// Puts the first iterator in r_iter and returns whether the loop body should run at all. A false
// result with r_valid true means an empty loop; only a type that cannot be iterated, or a failed
// object call, clears r_valid.
bool Variant::iter_init(Variant &r_iter, bool &r_valid) const {
	r_valid = true;
	switch (type) {
		case INT:
			r_iter = int64_t(0);
			return _get_int() > 0;
		case REAL:
			r_iter = int64_t(0);
			// The iterator is an integer even for a REAL bound: 2.5 yields 0, 1 and 2. A NaN bound
			// compares false and gives no iterations.
			return _get_real() > 0;
		case VECTOR2: {
			// A VECTOR2 is a half-open range from x to y: (2, 5) yields 2, 3, 4, and (5, 2) yields
			// nothing.
			int64_t from = saturating_real_to_int<int64_t>(_as<Vector2>()->x);
			int64_t to = saturating_real_to_int<int64_t>(_as<Vector2>()->y);
			r_iter = from;
			return from < to;
		}
		case VECTOR3: {
			const Vector3 &v = *_as<Vector3>();
			int64_t from = saturating_real_to_int<int64_t>(v.x);
			int64_t to = saturating_real_to_int<int64_t>(v.y);
			int64_t step = saturating_real_to_int<int64_t>(v.z);
			r_iter = from;
			if (from == to) {
				return false;
			}
			// The step must point from the start towards the end. (10, 0, -3) yields 10, 7, 4, 1,
			// while (0, 10, -1) and any step of 0 yield nothing instead of looping forever.
			return (from < to && step > 0) || (from > to && step < 0);
		}
		case STRING:
			r_iter = int64_t(0);
			return !_as<String>()->empty();
		case DICTIONARY: {
			const Variant *first = _as<Dictionary>()->next(nullptr);
			if (!first) {
				return false;
			}
			// The iterator of a Dictionary is the key itself, which iter_next() later uses to find
			// the following key.
			r_iter = *first;
			return true;
		}
		case OBJECT:
			return object_iter_call(get_object(), "_iter_init", r_iter, r_valid);
		case ARRAY:
		case POOL_BYTE_ARRAY:
		case POOL_INT_ARRAY:
		case POOL_REAL_ARRAY:
		case POOL_STRING_ARRAY:
		case POOL_VECTOR2_ARRAY:
		case POOL_VECTOR3_ARRAY:
		case POOL_COLOR_ARRAY:
			r_iter = int64_t(0);
			return !is_zero();
		default:
			r_valid = false;
			return false;
	}
}

// Size of the indexable containers, for the iteration bound.
static int64_t iter_size(const Variant &p_v) {
	using VI = VariantInternal;
	switch (p_v.get_type()) {
		case Variant::STRING:
			return VI::string(p_v).length();
		case Variant::ARRAY:
			return VI::array(p_v).size();
		case Variant::POOL_BYTE_ARRAY:
			return VI::pool<uint8_t>(p_v).size();
		case Variant::POOL_INT_ARRAY:
			return VI::pool<int>(p_v).size();
		case Variant::POOL_REAL_ARRAY:
			return VI::pool<real_t>(p_v).size();
		case Variant::POOL_STRING_ARRAY:
			return VI::pool<String>(p_v).size();
		case Variant::POOL_VECTOR2_ARRAY:
			return VI::pool<Vector2>(p_v).size();
		case Variant::POOL_VECTOR3_ARRAY:
			return VI::pool<Vector3>(p_v).size();
		case Variant::POOL_COLOR_ARRAY:
			return VI::pool<Color>(p_v).size();
		default:
			// A size of 0 makes iter_next() stop at once.
			return 0;
	}
}

// Advances r_iter and returns whether another iteration follows. Bounds are read again from the
// Variant on each call, so no state is kept between calls except r_iter.
bool Variant::iter_next(Variant &r_iter, bool &r_valid) const {
	r_valid = true;
	if (type == OBJECT) {
		return object_iter_call(get_object(), "_iter_next", r_iter, r_valid);
	}
	if (type == DICTIONARY) {
		const Variant *next = _as<Dictionary>()->next(&r_iter);
		if (!next) {
			return false;
		}
		r_iter = *next;
		return true;
	}
	// Everything past this point counts with an integer, so an iterator of another type cannot
	// have come from iter_init() for these types.
	if (r_iter.type != INT) {
		r_valid = false;
		return false;
	}
	int64_t it = r_iter._get_int();
	switch (type) {
		case INT:
			// Besides ending the loop, this keeps it + 1 from overflowing, since it is then below
			// an int64 bound. At the last step r_iter still advances: for a bound of 5, an
			// iterator of 4 becomes 5 and the result is false.
			if (it >= _get_int()) {
				return false;
			}
			r_iter = it + 1;
			return it + 1 < _get_int();
		case REAL:
			// A REAL bound can exceed the int64 range or be infinite, so the bound alone cannot
			// prevent overflow of it + 1.
			if (it == INT64_MAX) {
				return false;
			}
			r_iter = it + 1;
			return double(it + 1) < _get_real();
		case VECTOR2: {
			int64_t to = saturating_real_to_int<int64_t>(_as<Vector2>()->y);
			if (it >= to) {
				return false;
			}
			r_iter = it + 1;
			return it + 1 < to;
		}
		case VECTOR3: {
			const Vector3 &v = *_as<Vector3>();
			int64_t to = saturating_real_to_int<int64_t>(v.y);
			int64_t step = saturating_real_to_int<int64_t>(v.z);
			if (step == 0) {
				return false;
			}
			// Wide arithmetic: a step near the int64 range must not wrap past the end.
			__int128 next = __int128(it) + step;
			// The end is exclusive in both directions. For (10, 0, -3), an iterator of 1 gives -2,
			// which is past 0, so the loop ends and r_iter stays at 1.
			if (step > 0 ? next >= to : next <= to) {
				return false;
			}
			// The narrowing loses nothing: next lies strictly between the current iterator and the
			// end, and both fit in int64.
			r_iter = int64_t(next);
			return true;
		}
		case STRING:
		case ARRAY:
		case POOL_BYTE_ARRAY:
		case POOL_INT_ARRAY:
		case POOL_REAL_ARRAY:
		case POOL_STRING_ARRAY:
		case POOL_VECTOR2_ARRAY:
		case POOL_VECTOR3_ARRAY:
		case POOL_COLOR_ARRAY: {
			int64_t size = iter_size(*this);
			// With a size of 3, an iterator of 1 moves to 2 and an iterator of 2 ends the loop.
			// Because the size is current, elements appended in the loop body are visited too.
			if (it < 0 || it + 1 >= size) {
				return false;
			}
			r_iter = it + 1;
			return true;
		}
		default:
			r_valid = false;
			return false;
	}
}

// Turns the iterator into the value the loop variable receives, without advancing it. For numbers
// and ranges the two are the same.
Variant Variant::iter_get(const Variant &r_iter, bool &r_valid) const {
	r_valid = true;
	switch (type) {
		case INT:
		case REAL:
		case VECTOR2:
		case VECTOR3:
			return r_iter;
		case DICTIONARY:
			// Yields the key, not the value; the loop body has to look the value up.
			return r_iter;
		case OBJECT: {
			Object *obj = get_object();
			const VariantObjectHooks &hooks = Variant::get_object_hooks();
			if (!obj || !hooks.call) {
				r_valid = false;
				return Variant();
			}
			// The iterator is passed directly, not wrapped in an Array as in object_iter_call(),
			// because this step does not take a replacement back.
			const Variant *args[1] = { &r_iter };
			CallError ce;
			Variant ret = hooks.call(obj, StringName("_iter_get"), args, 1, ce);
			if (ce.error != CallError::CALL_OK) {
				r_valid = false;
				return Variant();
			}
			return ret;
		}
		case STRING:
		case ARRAY:
		case POOL_BYTE_ARRAY:
		case POOL_INT_ARRAY:
		case POOL_REAL_ARRAY:
		case POOL_STRING_ARRAY:
		case POOL_VECTOR2_ARRAY:
		case POOL_VECTOR3_ARRAY:
		case POOL_COLOR_ARRAY:
			// The container may have shrunk inside the loop body: out of range is invalid.
			return get(r_iter, &r_valid);
		default:
			r_valid = false;
			return Variant();
	}
}
