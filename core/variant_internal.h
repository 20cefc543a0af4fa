#pragma once

// Typed access to a Variant's payload for the code that implements Variant itself
// (conversions, operators, containers, encoders). Callers have checked the type; the
// accessors do not.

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
#include "core/math/vector2.h"
#include "core/math/vector3.h"
#include "core/node_path.h"
#include "core/pool_vector.h"
#include "core/rid.h"
#include "core/ustring.h"
#include "core/variant.h"

#include <atomic>
#include <cmath>
#include <limits>

// Truncation toward zero that is defined for every double: NaN gives 0 and values
// beyond the target's range saturate (a plain cast is undefined there).
template <class T>
inline T saturating_real_to_int(double p_value) {
	if (std::isnan(p_value)) {
		return 0;
	}
	constexpr double lo = double(std::numeric_limits<T>::min());
	// 2^bits (2^(bits-1) when signed) is exact as a double; anything from there up
	// does not fit.
	constexpr double hi = double(std::numeric_limits<T>::max() / 2 + 1) * 2.0;
	if (p_value <= lo) {
		return std::numeric_limits<T>::min();
	}
	if (p_value >= hi) {
		return std::numeric_limits<T>::max();
	}
	return T(p_value);
}

// Reference count of the shared Array and Dictionary records. A new reference is
// refused once the count has reached zero: the record is being freed.
struct SharedRecordCount {
	std::atomic<uint32_t> count{ 1 };

	_FORCE_INLINE_ bool ref() {
		uint32_t c = count.load(std::memory_order_relaxed);
		while (c != 0) {
			if (count.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel, std::memory_order_relaxed)) {
				return true;
			}
		}
		return false;
	}
	// True when the last reference went.
	_FORCE_INLINE_ bool unref() { return count.fetch_sub(1, std::memory_order_acq_rel) == 1; }
	uint32_t get() const { return count.load(std::memory_order_acquire); }
};

// One level of a walk into nested containers: the container (or, for pairwise walks,
// the two containers) being visited and the level it was reached from. Lives on the
// C stack of the recursive call.
struct VariantVisit {
	// Nesting beyond this is refused ("Max recursion reached") before the C stack is.
	static constexpr int MAX_DEPTH = 1024;

	const void *a;
	const void *b;
	const VariantVisit *parent;
	int depth;

	VariantVisit(const void *p_a, const void *p_b, const VariantVisit *p_parent) :
		a(p_a), b(p_b), parent(p_parent), depth(p_parent ? p_parent->depth + 1 : 1) {}

	// The level visiting (p_a, p_b), or null.
	static const VariantVisit *find(const VariantVisit *p_chain, const void *p_a, const void *p_b);
	// The level visiting p_a (whatever its b).
	static const VariantVisit *find_first(const VariantVisit *p_chain, const void *p_a);
	// Reports and returns true when the chain is as deep as it may get.
	static bool too_deep(const VariantVisit *p_chain);
};

class VariantInternal {
public:
	// The recursive workers behind Variant::hash, hash_compare, ==, < and stringify.
	static uint32_t hash(const Variant &p_v, const VariantVisit *p_chain);
	static bool hash_compare(const Variant &p_a, const Variant &p_b, const VariantVisit *p_chain);
	// OP_EQUAL and OP_LESS; r_valid is set false for pairs the operator table refuses.
	static bool equal(const Variant &p_a, const Variant &p_b, bool &r_valid, const VariantVisit *p_chain);
	static bool less(const Variant &p_a, const Variant &p_b, bool &r_valid, const VariantVisit *p_chain);
	static String stringify(const Variant &p_v, const VariantVisit *p_chain);
	// Deep copy of one element of a container being duplicated: nested Arrays and
	// Dictionaries are duplicated, except one already being duplicated further up the
	// chain (a cycle), which becomes that copy (the chain's b is the copy's handle).
	static Variant duplicate_element(const Variant &p_v, const VariantVisit *p_chain);

	template <class T>
	static _FORCE_INLINE_ T *get(Variant *v) { return v->_as<T>(); }
	template <class T>
	static _FORCE_INLINE_ const T *get(const Variant *v) { return v->_as<T>(); }
	template <class T>
	static _FORCE_INLINE_ T *get_heap(const Variant *v) { return v->_heap<T>(); }

	static _FORCE_INLINE_ const String &string(const Variant &v) { return *v._as<String>(); }
	static _FORCE_INLINE_ const Vector2 &vector2(const Variant &v) { return *v._as<Vector2>(); }
	static _FORCE_INLINE_ const Rect2 &rect2(const Variant &v) { return *v._as<Rect2>(); }
	static _FORCE_INLINE_ const Vector3 &vector3(const Variant &v) { return *v._as<Vector3>(); }
	static _FORCE_INLINE_ const Plane &plane(const Variant &v) { return *v._as<Plane>(); }
	static _FORCE_INLINE_ const Quat &quat(const Variant &v) { return *v._as<Quat>(); }
	static _FORCE_INLINE_ const Color &color(const Variant &v) { return *v._as<Color>(); }
	static _FORCE_INLINE_ const Transform2D &transform2d(const Variant &v) { return *v._heap<Transform2D>(); }
	static _FORCE_INLINE_ const ::AABB &aabb(const Variant &v) { return *v._heap<::AABB>(); }
	static _FORCE_INLINE_ const Basis &basis(const Variant &v) { return *v._heap<Basis>(); }
	static _FORCE_INLINE_ const Transform &transform(const Variant &v) { return *v._heap<Transform>(); }
	static _FORCE_INLINE_ const NodePath &node_path(const Variant &v) { return *v._as<NodePath>(); }
	static _FORCE_INLINE_ const RID &rid(const Variant &v) { return *v._as<RID>(); }
	static _FORCE_INLINE_ const Array &array(const Variant &v) { return *v._as<Array>(); }
	static _FORCE_INLINE_ const Dictionary &dictionary(const Variant &v) { return *v._as<Dictionary>(); }
	template <class T>
	static _FORCE_INLINE_ const PoolVector<T> &pool(const Variant &v) { return *v._as<PoolVector<T>>(); }

	// Stores of a number or bool without a temporary Variant, for the script
	// interpreter's operators: over a trivial value they are plain stores; over
	// anything else they are the ordinary assignment, made out of line so that the
	// callers' frames hold no temporaries for it.
	static _FORCE_INLINE_ void set_int(Variant &r_v, int64_t p_value) {
		if (likely(Variant::_is_trivial(r_v.type))) {
			_set_trivial(r_v, Variant::INT, uint64_t(p_value));
		} else {
			_assign_int(r_v, p_value);
		}
	}
	static _FORCE_INLINE_ void set_real(Variant &r_v, double p_value) {
		if (likely(Variant::_is_trivial(r_v.type))) {
			uint64_t bits;
			memcpy(&bits, &p_value, sizeof(bits));
			_set_trivial(r_v, Variant::REAL, bits);
		} else {
			_assign_real(r_v, p_value);
		}
	}
	static _FORCE_INLINE_ void set_bool(Variant &r_v, bool p_value) {
		if (likely(Variant::_is_trivial(r_v.type))) {
			_set_trivial(r_v, Variant::BOOL, p_value ? 1 : 0);
		} else {
			_assign_bool(r_v, p_value);
		}
	}

	static _FORCE_INLINE_ void set_vector2(Variant &r_v, const Vector2 &p_value) {
		if (likely(Variant::_is_trivial(r_v.type))) {
			uint64_t word;
			memcpy(&word, &p_value, sizeof(word));
			_set_trivial(r_v, Variant::VECTOR2, word);
		} else {
			_assign_vector2(r_v, p_value);
		}
	}

	// The stored object pointer, unchecked (may be freed); for hashing and identity.
	static _FORCE_INLINE_ Object *object_ptr(const Variant &v) { return v._as<Variant::ObjData>()->obj; }
	static _FORCE_INLINE_ ObjectID object_id(const Variant &v) { return v._as<Variant::ObjData>()->id; }
	// OBJECT only: the value holds a count on its Reference (which keeps it alive).
	static _FORCE_INLINE_ bool object_is_counted(const Variant &v) { return v._obj_counted != 0; }

private:
	static void _assign_int(Variant &r_v, int64_t p_value);
	static void _assign_real(Variant &r_v, double p_value);
	static void _assign_bool(Variant &r_v, bool p_value);
	static void _assign_vector2(Variant &r_v, const Vector2 &p_value);
	// The whole 24 bytes are written, the unused payload word zeroed, as the
	// constructors leave them.
	static _FORCE_INLINE_ void _set_trivial(Variant &r_v, Variant::Type p_type, uint64_t p_word) {
		r_v.type = p_type;
		r_v._obj_counted = 0;
		const uint64_t zero = 0;
		memcpy(r_v._mem, &p_word, 8);
		memcpy(r_v._mem + 8, &zero, 8);
	}
};
