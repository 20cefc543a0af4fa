// Variant::evaluate: the binary and unary operators on dynamic values.
//
// The operand types each operator accepts are fixed (scripts and the compiler's
// constant folding depend on them); a pair outside the table sets r_valid to false
// and leaves a result that must not be used.
//
// Integer arithmetic wraps in 64 bits (computed unsigned, so it is defined); integer
// division and remainder by zero, and shifts by a negative count or by 64 or more,
// are reported invalid instead of faulting.

#include "core/variant.h"

#include "core/variant_internal.h"

#include <type_traits>

// The table is indexed by operator value, so its entries must stay in the order of the Operator
// enum, with one for each operator below OP_MAX; a forgotten entry would leave a null pointer at
// the end. An index out of range is reported and gives an empty String.
String Variant::get_operator_name(Operator p_op) {
	static const char *const names[OP_MAX] = {
		"==",
		"!=",
		"<",
		"<=",
		">",
		">=",
		"+",
		"-",
		"*",
		"/",
		"- (negation)",
		"+ (positive)",
		"%",
		"+ (concatenation)",
		"<<",
		">>",
		"&",
		"|",
		"^",
		"~",
		"and",
		"or",
		"xor",
		"not",
		"in",
	};
	ERR_FAIL_INDEX_V(p_op, OP_MAX, String());
	return names[p_op];
}

/* Equality */

static _FORCE_INLINE_ bool is_null_object(const Variant &p_v) {
	return p_v.get_type() == Variant::OBJECT && p_v.get_object() == nullptr;
}

// Compares sizes first, then elements, stopping at the first difference. There is no shortcut for
// the same storage, so a real pool holding NaN is not equal even to itself, whereas an Array is
// equal to itself by its id.
template <class T>
static bool pool_equal(const PoolVector<T> &a, const PoolVector<T> &b) {
	int len = a.size();
	if (len != b.size()) {
		return false;
	}
	if (len == 0) {
		return true;
	}
	typename PoolVector<T>::Read ra = a.read();
	typename PoolVector<T>::Read rb = b.read();
	for (int i = 0; i < len; i++) {
		if (!(ra[i] == rb[i])) {
			return false;
		}
	}
	return true;
}

// Elements of Arrays compare type-strictly (1 and 1.0 differ), as operator== does.
static bool strict_equal(const Variant &p_a, const Variant &p_b, const VariantVisit *p_chain) {
	// The type check has to come before the call to equal, which would convert an INT and a REAL
	// to a common type and find 1 and 1.0 equal.
	if (p_a.get_type() != p_b.get_type()) {
		return false;
	}
	bool valid = true;
	return VariantInternal::equal(p_a, p_b, valid, p_chain);
}

// Handles NIL first, then the few mixed pairs allowed, then pairs of one type. r_valid is only
// ever cleared here, so the caller must set it to true beforehand. A refused pair returns false,
// which by itself can't be told from an ordinary inequality.
bool VariantInternal::equal(const Variant &p_a, const Variant &p_b, bool &r_valid, const VariantVisit *p_chain) {
	Variant::Type ta = p_a.get_type();
	Variant::Type tb = p_b.get_type();
	if (ta == Variant::NIL || tb == Variant::NIL) {
		// NIL compares with anything; it equals only NIL and a null object.
		if (ta == tb) {
			return true;
		}
		return is_null_object(ta == Variant::NIL ? p_b : p_a);
	}
	if (ta != tb) {
		if (ta == Variant::INT && tb == Variant::REAL) {
			// The integer is rounded to a double, so beyond 2^53 neighbouring integers can match
			// the same real: 9007199254740993 equals 9007199254740992.0.
			return double(p_a._get_int()) == p_b._get_real();
		}
		if (ta == Variant::REAL && tb == Variant::INT) {
			return p_a._get_real() == double(p_b._get_int());
		}
		if (ta == Variant::STRING && tb == Variant::NODE_PATH) {
			// The left operand picks the common form: a String on the left compares as text, a
			// NodePath on the left compares as paths.
			return string(p_a) == String(node_path(p_b));
		}
		if (ta == Variant::NODE_PATH && tb == Variant::STRING) {
			return node_path(p_a) == NodePath(string(p_b));
		}
		r_valid = false;
		return false;
	}
	switch (ta) {
		case Variant::BOOL:
			return p_a._get_bool() == p_b._get_bool();
		case Variant::INT:
			return p_a._get_int() == p_b._get_int();
		case Variant::REAL:
			return p_a._get_real() == p_b._get_real();
		case Variant::STRING:
			return string(p_a) == string(p_b);
		case Variant::VECTOR2:
			return vector2(p_a) == vector2(p_b);
		case Variant::RECT2:
			return rect2(p_a) == rect2(p_b);
		case Variant::VECTOR3:
			return vector3(p_a) == vector3(p_b);
		case Variant::TRANSFORM2D:
			return transform2d(p_a) == transform2d(p_b);
		case Variant::PLANE:
			return plane(p_a) == plane(p_b);
		case Variant::QUAT:
			return quat(p_a) == quat(p_b);
		case Variant::AABB:
			return aabb(p_a) == aabb(p_b);
		case Variant::BASIS:
			return basis(p_a) == basis(p_b);
		case Variant::TRANSFORM:
			return transform(p_a) == transform(p_b);
		case Variant::COLOR:
			return color(p_a) == color(p_b);
		case Variant::NODE_PATH:
			return node_path(p_a) == node_path(p_b);
		case Variant::_RID:
			return rid(p_a) == rid(p_b);
		case Variant::OBJECT:
			// A freed object compares as the null instance it now is.
			return p_a.get_object() == p_b.get_object();
		case Variant::DICTIONARY:
			// Dictionaries are equal only when they share one record; two separate ones with the
			// same contents are not.
			return dictionary(p_a).id() == dictionary(p_b).id();
		case Variant::ARRAY: {
			const Array &l = array(p_a);
			const Array &r = array(p_b);
			// The same record equals itself without a walk, which also settles an Array that
			// contains itself when it is compared with itself.
			if (l.id() == r.id()) {
				return true;
			}
			int len = l.size();
			if (len != r.size()) {
				return false;
			}
			// Stops cycles. With a = [a] and b = [b], comparing a and b reaches the pair (a, b)
			// again through their first elements; the inner comparison answers true, so the outer
			// one finds no difference and the two are equal.
			if (VariantVisit::find(p_chain, l.id(), r.id())) {
				return true; // decided by the comparison of the enclosing pair
			}
			// Nesting that is too deep is reported and counts as unequal, but r_valid stays true
			// because the operand types themselves are allowed.
			if (VariantVisit::too_deep(p_chain)) {
				return false;
			}
			// Links this pair into the chain for the nested calls. It lives on this stack frame
			// and must outlive the loop, since the deeper levels point back to it.
			VariantVisit visit(l.id(), r.id(), p_chain);
			for (int i = 0; i < len; i++) {
				if (!strict_equal(l[i], r[i], &visit)) {
					return false;
				}
			}
			return true;
		}
		case Variant::POOL_BYTE_ARRAY:
			return pool_equal(pool<uint8_t>(p_a), pool<uint8_t>(p_b));
		case Variant::POOL_INT_ARRAY:
			return pool_equal(pool<int>(p_a), pool<int>(p_b));
		case Variant::POOL_REAL_ARRAY:
			return pool_equal(pool<real_t>(p_a), pool<real_t>(p_b));
		case Variant::POOL_STRING_ARRAY:
			return pool_equal(pool<String>(p_a), pool<String>(p_b));
		case Variant::POOL_VECTOR2_ARRAY:
			return pool_equal(pool<Vector2>(p_a), pool<Vector2>(p_b));
		case Variant::POOL_VECTOR3_ARRAY:
			return pool_equal(pool<Vector3>(p_a), pool<Vector3>(p_b));
		case Variant::POOL_COLOR_ARRAY:
			return pool_equal(pool<Color>(p_a), pool<Color>(p_b));
		default:
			r_valid = false;
			return false;
	}
}

/* Ordering */

enum OrderOp {
	ORDER_LESS,
	ORDER_LESS_EQUAL,
	ORDER_GREATER,
	ORDER_GREATER_EQUAL,
};

// Drops the "or equal" part of an operator. Used for a leading component already known to differ,
// where equality is no longer possible.
static _FORCE_INLINE_ OrderOp strict_of(OrderOp p_op) {
	return p_op == ORDER_LESS_EQUAL ? ORDER_LESS : (p_op == ORDER_GREATER_EQUAL ? ORDER_GREATER : p_op);
}

// Numbers use the IEEE operators themselves, so NaN orders with nothing.
template <class T>
static _FORCE_INLINE_ bool num_order(OrderOp p_op, T a, T b) {
	switch (p_op) {
		case ORDER_LESS:
			return a < b;
		case ORDER_LESS_EQUAL:
			return a <= b;
		case ORDER_GREATER:
			return a > b;
		default:
			return a >= b;
	}
}

// Totally ordered values derive every ordering from their less-than.
template <class T>
static _FORCE_INLINE_ bool lt_order(OrderOp p_op, const T &a, const T &b) {
	switch (p_op) {
		case ORDER_LESS:
			return a < b;
		case ORDER_LESS_EQUAL:
			return !(b < a);
		case ORDER_GREATER:
			return b < a;
		default:
			return !(a < b);
	}
}

// Vectors order lexicographically by component.
static bool vector2_order(OrderOp p_op, const Vector2 &a, const Vector2 &b) {
	if (a.x != b.x) {
		return num_order(strict_of(p_op), a.x, b.x);
	}
	return num_order(p_op, a.y, b.y);
}
static bool vector3_order(OrderOp p_op, const Vector3 &a, const Vector3 &b) {
	if (a.x != b.x) {
		return num_order(strict_of(p_op), a.x, b.x);
	}
	if (a.y != b.y) {
		return num_order(strict_of(p_op), a.y, b.y);
	}
	return num_order(p_op, a.z, b.z);
}
// Orders by r, g, b, then a. It serves only as the element order for color pools; two single COLOR
// values are refused by order().
static bool color_less(const Color &a, const Color &b) {
	if (a.r != b.r) {
		return a.r < b.r;
	}
	if (a.g != b.g) {
		return a.g < b.g;
	}
	if (a.b != b.b) {
		return a.b < b.b;
	}
	return a.a < b.a;
}

// Arrays order lexicographically: the first element pair that differs decides by the
// Variant order (type numbers, then OP_LESS); a proper prefix sorts first.
static bool array_less(const Array &a, const Array &b, const VariantVisit *p_chain) {
	// The same record, a pair already being compared further up, and nesting that is too deep all
	// count as "not less". For a cyclic pair this agrees with equal, which takes such a pair as
	// equal.
	if (a.id() == b.id() || VariantVisit::find(p_chain, a.id(), b.id()) || VariantVisit::too_deep(p_chain)) {
		return false;
	}
	VariantVisit visit(a.id(), b.id(), p_chain);
	int la = a.size();
	int lb = b.size();
	int len = MIN(la, lb);
	for (int i = 0; i < len; i++) {
		const Variant &ea = a[i];
		const Variant &eb = b[i];
		// Equal elements are passed over, so [1, 2] and [1, 3] are decided by 2 < 3. Equality is
		// tested strictly, so 1 against 1.0 stops here and is decided below.
		if (strict_equal(ea, eb, &visit)) {
			continue;
		}
		// Differing types are ordered by type number and never by value. Otherwise 1 and 1.0 would
		// be unequal with neither being the smaller.
		if (ea.get_type() != eb.get_type()) {
			return ea.get_type() < eb.get_type();
		}
		// A local flag, so elements without an order, such as two different Dictionaries, don't
		// invalidate the whole comparison. Neither Array is then less than the other, and later
		// elements are not looked at.
		bool valid = true;
		bool l = VariantInternal::less(ea, eb, valid, &visit);
		return valid && l;
	}
	// All shared positions were equal, so the length decides: [1] sorts before [1, 0].
	return la < lb;
}

// Lexicographic order built from a strict less-than alone, which is asked in both directions for
// each position. When neither element is less they count as tied and the walk goes on; NaN against
// a number is such a tie. If every position ties, the shorter pool is less.
template <class T, class L>
static bool pool_less(const PoolVector<T> &a, const PoolVector<T> &b, L p_less) {
	int la = a.size();
	int lb = b.size();
	int len = MIN(la, lb);
	if (len > 0) {
		typename PoolVector<T>::Read ra = a.read();
		typename PoolVector<T>::Read rb = b.read();
		for (int i = 0; i < len; i++) {
			if (p_less(ra[i], rb[i])) {
				return true;
			}
			if (p_less(rb[i], ra[i])) {
				return false;
			}
		}
	}
	return la < lb;
}

template <class T>
static bool default_less(const T &a, const T &b) {
	return a < b;
}
// Fixes the operator to less-than, giving the two-argument form that pool_less calls; vector3_less
// does the same.
static bool vector2_less(const Vector2 &a, const Vector2 &b) {
	return vector2_order(ORDER_LESS, a, b);
}
static bool vector3_less(const Vector3 &a, const Vector3 &b) {
	return vector3_order(ORDER_LESS, a, b);
}

// A strict order used for ARRAY and pool operands, where only < and > are allowed.
static bool container_less(const Variant &p_a, const Variant &p_b, const VariantVisit *p_chain) {
	switch (p_a.get_type()) {
		case Variant::ARRAY:
			return array_less(VariantInternal::array(p_a), VariantInternal::array(p_b), p_chain);
		case Variant::POOL_BYTE_ARRAY:
			return pool_less(VariantInternal::pool<uint8_t>(p_a), VariantInternal::pool<uint8_t>(p_b), default_less<uint8_t>);
		case Variant::POOL_INT_ARRAY:
			return pool_less(VariantInternal::pool<int>(p_a), VariantInternal::pool<int>(p_b), default_less<int>);
		case Variant::POOL_REAL_ARRAY:
			return pool_less(VariantInternal::pool<real_t>(p_a), VariantInternal::pool<real_t>(p_b), default_less<real_t>);
		case Variant::POOL_STRING_ARRAY:
			return pool_less(VariantInternal::pool<String>(p_a), VariantInternal::pool<String>(p_b), default_less<String>);
		case Variant::POOL_VECTOR2_ARRAY:
			return pool_less(VariantInternal::pool<Vector2>(p_a), VariantInternal::pool<Vector2>(p_b), vector2_less);
		case Variant::POOL_VECTOR3_ARRAY:
			return pool_less(VariantInternal::pool<Vector3>(p_a), VariantInternal::pool<Vector3>(p_b), vector3_less);
		case Variant::POOL_COLOR_ARRAY:
			return pool_less(VariantInternal::pool<Color>(p_a), VariantInternal::pool<Color>(p_b), color_less);
		default:
			return false;
	}
}

// The one place that decides which pairs can be ordered, for all four operators. As in equal,
// r_valid is only cleared, so it must be true on entry.
static bool order(OrderOp p_op, const Variant &p_a, const Variant &p_b, bool &r_valid, const VariantVisit *p_chain) {
	using VI = VariantInternal;
	Variant::Type ta = p_a.get_type();
	Variant::Type tb = p_b.get_type();
	bool strict_only = p_op == ORDER_LESS || p_op == ORDER_GREATER;

	// Two integers are compared exactly in 64 bits. Going through double would make large
	// neighbouring values look equal, so only a mixed or real pair is converted.
	if ((ta == Variant::INT || ta == Variant::REAL) && (tb == Variant::INT || tb == Variant::REAL)) {
		if (ta == Variant::INT && tb == Variant::INT) {
			return num_order(p_op, p_a._get_int(), p_b._get_int());
		}
		double a = ta == Variant::INT ? double(p_a._get_int()) : p_a._get_real();
		double b = tb == Variant::INT ? double(p_b._get_int()) : p_b._get_real();
		return num_order(p_op, a, b);
	}
	// A String may be ordered against a NodePath on its right, as text. The reverse, with the
	// NodePath on the left, falls through to the type check and is refused.
	if (ta == Variant::STRING && (tb == Variant::STRING || tb == Variant::NODE_PATH)) {
		if (tb == Variant::STRING) {
			return lt_order(p_op, VI::string(p_a), VI::string(p_b));
		}
		return lt_order(p_op, VI::string(p_a), String(VI::node_path(p_b)));
	}
	if (ta != tb) {
		r_valid = false;
		return false;
	}
	switch (ta) {
		case Variant::BOOL:
			// BOOL accepts only < and >, so <= and >= leave the switch and are reported invalid;
			// false sorts before true.
			if (!strict_only) {
				break;
			}
			return num_order(p_op, int(p_a._get_bool()), int(p_b._get_bool()));
		case Variant::VECTOR2:
			return vector2_order(p_op, VI::vector2(p_a), VI::vector2(p_b));
		case Variant::VECTOR3:
			return vector3_order(p_op, VI::vector3(p_a), VI::vector3(p_b));
		case Variant::_RID:
			return lt_order(p_op, VI::rid(p_a), VI::rid(p_b));
		case Variant::OBJECT: {
			// Objects are ordered by address, which gives a consistent order during a run but says
			// nothing about their contents. A null object has address zero and sorts first.
			uintptr_t a = uintptr_t(p_a.get_object());
			uintptr_t b = uintptr_t(p_b.get_object());
			return num_order(p_op, a, b);
		}
		case Variant::ARRAY:
		case Variant::POOL_BYTE_ARRAY:
		case Variant::POOL_INT_ARRAY:
		case Variant::POOL_REAL_ARRAY:
		case Variant::POOL_STRING_ARRAY:
		case Variant::POOL_VECTOR2_ARRAY:
		case Variant::POOL_VECTOR3_ARRAY:
		case Variant::POOL_COLOR_ARRAY:
			if (!strict_only) {
				break;
			}
			// a > b is computed as b < a by swapping the operands, so container_less needs only
			// one direction.
			return p_op == ORDER_LESS ? container_less(p_a, p_b, p_chain) : container_less(p_b, p_a, p_chain);
		default:
			break;
	}
	r_valid = false;
	return false;
}

bool VariantInternal::less(const Variant &p_a, const Variant &p_b, bool &r_valid, const VariantVisit *p_chain) {
	return order(ORDER_LESS, p_a, p_b, r_valid, p_chain);
}

/* Membership */

template <class T>
static bool pool_has(const PoolVector<T> &p_pool, const T &p_value) {
	int len = p_pool.size();
	if (len == 0) {
		return false;
	}
	typename PoolVector<T>::Read r = p_pool.read();
	for (int i = 0; i < len; i++) {
		if (r[i] == p_value) {
			return true;
		}
	}
	return false;
}

// Tests whether the left value is found in the right one, whose type selects the kind of search.
// Dictionaries (by key) and Arrays (by element) take a left value of any type; a String or pool
// takes only a matching type, and other pairs are invalid rather than false.
static bool evaluate_in(const Variant &p_a, const Variant &p_b, bool &r_valid) {
	using VI = VariantInternal;
	Variant::Type ta = p_a.get_type();
	switch (p_b.get_type()) {
		case Variant::DICTIONARY:
			return VI::dictionary(p_b).has(p_a);
		case Variant::ARRAY:
			return VI::array(p_b).find(p_a) != -1;
		case Variant::OBJECT: {
			// Whether getting the left value as a property of the object succeeds.
			Object *obj = p_b.get_object();
			const VariantObjectHooks &hooks = Variant::get_object_hooks();
			// Without a live object or a property getter the question can't be answered, so the
			// result is invalid, not merely false.
			if (!obj || !hooks.get) {
				r_valid = false;
				return false;
			}
			bool found = false;
			hooks.get(obj, p_a, &found);
			return found;
		}
		case Variant::STRING:
			if (ta == Variant::STRING) {
				return VI::string(p_b).find(VI::string(p_a)) != -1;
			}
			break;
		case Variant::POOL_BYTE_ARRAY:
		case Variant::POOL_INT_ARRAY:
		case Variant::POOL_REAL_ARRAY:
			if (ta == Variant::INT || ta == Variant::REAL) {
				// Elements compare as numbers, like INT == REAL.
				Array arr = p_b;
				int len = arr.size();
				for (int i = 0; i < len; i++) {
					bool valid = true;
					if (VI::equal(arr[i], p_a, valid, nullptr)) {
						return true;
					}
				}
				return false;
			}
			break;
		case Variant::POOL_STRING_ARRAY:
			if (ta == Variant::STRING) {
				return pool_has(VI::pool<String>(p_b), VI::string(p_a));
			}
			break;
		case Variant::POOL_VECTOR2_ARRAY:
			if (ta == Variant::VECTOR2) {
				return pool_has(VI::pool<Vector2>(p_b), VI::vector2(p_a));
			}
			break;
		case Variant::POOL_VECTOR3_ARRAY:
			if (ta == Variant::VECTOR3) {
				return pool_has(VI::pool<Vector3>(p_b), VI::vector3(p_a));
			}
			break;
		case Variant::POOL_COLOR_ARRAY:
			if (ta == Variant::COLOR) {
				return pool_has(VI::pool<Color>(p_b), VI::color(p_a));
			}
			break;
		default:
			break;
	}
	r_valid = false;
	return false;
}

/* Arithmetic */

static _FORCE_INLINE_ bool is_number(Variant::Type t) {
	return t == Variant::INT || t == Variant::REAL;
}
// Only for INT and REAL: any other type would have its payload read as a real, so callers test
// is_number first.
static _FORCE_INLINE_ double as_double(const Variant &p_v) {
	return p_v.get_type() == Variant::INT ? double(p_v._get_int()) : p_v._get_real();
}
// Signed overflow is undefined in C++, unsigned is not. The largest value plus 1 becomes 2^63 as
// unsigned, which reads back as the smallest int64_t.
static _FORCE_INLINE_ int64_t wrap_add(int64_t a, int64_t b) {
	return int64_t(uint64_t(a) + uint64_t(b));
}
static _FORCE_INLINE_ int64_t wrap_sub(int64_t a, int64_t b) {
	return int64_t(uint64_t(a) - uint64_t(b));
}
// The low 64 bits of a product are the same for signed and unsigned factors, so in-range results
// are exact; 2^62 * 4 wraps to 0.
static _FORCE_INLINE_ int64_t wrap_mul(int64_t a, int64_t b) {
	return int64_t(uint64_t(a) * uint64_t(b));
}

template <class T>
static Variant pool_concat(const PoolVector<T> &a, const PoolVector<T> &b) {
	// The result starts as a copy of the left pool and the right one is appended to it, so the
	// operands are only read.
	PoolVector<T> sum = a;
	sum.append_array(b);
	return sum;
}

// Reached from evaluate_add for every type pair without a sum of its own, and relies on its check
// that both types are the same, since the right payload is read without a test. Types that can't
// be joined are refused here.
static Variant container_concat(const Variant &p_a, const Variant &p_b, bool &r_valid) {
	using VI = VariantInternal;
	switch (p_a.get_type()) {
		case Variant::ARRAY: {
			const Array &a = VI::array(p_a);
			const Array &b = VI::array(p_b);
			Array sum;
			int la = a.size();
			int lb = b.size();
			// Sized once for both operands, then filled: the left elements take 0 to la - 1 and
			// the right ones start at la. Elements are assigned, not duplicated, so nested
			// containers are not deep-copied.
			sum.resize(la + lb);
			for (int i = 0; i < la; i++) {
				sum[i] = a[i];
			}
			for (int i = 0; i < lb; i++) {
				sum[la + i] = b[i];
			}
			return sum;
		}
		case Variant::POOL_BYTE_ARRAY:
			return pool_concat(VI::pool<uint8_t>(p_a), VI::pool<uint8_t>(p_b));
		case Variant::POOL_INT_ARRAY:
			return pool_concat(VI::pool<int>(p_a), VI::pool<int>(p_b));
		case Variant::POOL_REAL_ARRAY:
			return pool_concat(VI::pool<real_t>(p_a), VI::pool<real_t>(p_b));
		case Variant::POOL_STRING_ARRAY:
			return pool_concat(VI::pool<String>(p_a), VI::pool<String>(p_b));
		case Variant::POOL_VECTOR2_ARRAY:
			return pool_concat(VI::pool<Vector2>(p_a), VI::pool<Vector2>(p_b));
		case Variant::POOL_VECTOR3_ARRAY:
			return pool_concat(VI::pool<Vector3>(p_a), VI::pool<Vector3>(p_b));
		case Variant::POOL_COLOR_ARRAY:
			return pool_concat(VI::pool<Color>(p_a), VI::pool<Color>(p_b));
		default:
			r_valid = false;
			return Variant();
	}
}

// Two integers stay integers and wrap; a pair with a real in it gives a real. Beyond numbers, only
// a String followed by a NodePath may mix types. Everything else must match in type, and
// containers are then joined by container_concat.
static Variant evaluate_add(const Variant &p_a, const Variant &p_b, bool &r_valid) {
	using VI = VariantInternal;
	Variant::Type ta = p_a.get_type();
	Variant::Type tb = p_b.get_type();
	if (is_number(ta) && is_number(tb)) {
		if (ta == Variant::INT && tb == Variant::INT) {
			return wrap_add(p_a._get_int(), p_b._get_int());
		}
		return as_double(p_a) + as_double(p_b);
	}
	if (ta == Variant::STRING && tb == Variant::NODE_PATH) {
		return VI::string(p_a) + String(VI::node_path(p_b));
	}
	if (ta != tb) {
		r_valid = false;
		return Variant();
	}
	switch (ta) {
		case Variant::STRING:
			return VI::string(p_a) + VI::string(p_b);
		case Variant::VECTOR2:
			return VI::vector2(p_a) + VI::vector2(p_b);
		case Variant::VECTOR3:
			return VI::vector3(p_a) + VI::vector3(p_b);
		case Variant::QUAT:
			return VI::quat(p_a) + VI::quat(p_b);
		case Variant::COLOR:
			return VI::color(p_a) + VI::color(p_b);
		default:
			return container_concat(p_a, p_b, r_valid);
	}
}

// Follows evaluate_add for numbers, vectors, QUAT and COLOR, but has no meaning for strings and
// containers, which are refused.
static Variant evaluate_subtract(const Variant &p_a, const Variant &p_b, bool &r_valid) {
	using VI = VariantInternal;
	Variant::Type ta = p_a.get_type();
	Variant::Type tb = p_b.get_type();
	if (is_number(ta) && is_number(tb)) {
		if (ta == Variant::INT && tb == Variant::INT) {
			return wrap_sub(p_a._get_int(), p_b._get_int());
		}
		return as_double(p_a) - as_double(p_b);
	}
	if (ta == tb) {
		switch (ta) {
			case Variant::VECTOR2:
				return VI::vector2(p_a) - VI::vector2(p_b);
			case Variant::VECTOR3:
				return VI::vector3(p_a) - VI::vector3(p_b);
			case Variant::QUAT:
				return VI::quat(p_a) - VI::quat(p_b);
			case Variant::COLOR:
				return VI::color(p_a) - VI::color(p_b);
			default:
				break;
		}
	}
	r_valid = false;
	return Variant();
}

// The operand order matters. A number on the left scales only numbers and vectors, so 2 * COLOR is
// refused while COLOR * 2 is accepted. Transforms and rotations stand on the left and are applied
// to a vector or combined with their own type.
static Variant evaluate_multiply(const Variant &p_a, const Variant &p_b, bool &r_valid) {
	using VI = VariantInternal;
	Variant::Type ta = p_a.get_type();
	Variant::Type tb = p_b.get_type();
	if (is_number(ta)) {
		switch (tb) {
			case Variant::INT:
				if (ta == Variant::INT) {
					return wrap_mul(p_a._get_int(), p_b._get_int());
				}
				return as_double(p_a) * as_double(p_b);
			case Variant::REAL:
				return as_double(p_a) * p_b._get_real();
			case Variant::VECTOR2:
				// The scaling is written with the vector first; the number is narrowed to real_t,
				// so a large integer or a fine real can lose precision.
				return VI::vector2(p_b) * real_t(as_double(p_a));
			case Variant::VECTOR3:
				return VI::vector3(p_b) * real_t(as_double(p_a));
			default:
				break;
		}
		r_valid = false;
		return Variant();
	}
	switch (ta) {
		case Variant::VECTOR2:
			if (is_number(tb)) {
				return VI::vector2(p_a) * real_t(as_double(p_b));
			}
			if (tb == Variant::VECTOR2) {
				return VI::vector2(p_a) * VI::vector2(p_b);
			}
			break;
		case Variant::VECTOR3:
			if (is_number(tb)) {
				return VI::vector3(p_a) * real_t(as_double(p_b));
			}
			if (tb == Variant::VECTOR3) {
				return VI::vector3(p_a) * VI::vector3(p_b);
			}
			break;
		case Variant::TRANSFORM2D:
			if (tb == Variant::VECTOR2) {
				return VI::transform2d(p_a).xform(VI::vector2(p_b));
			}
			if (tb == Variant::TRANSFORM2D) {
				return VI::transform2d(p_a) * VI::transform2d(p_b);
			}
			break;
		case Variant::QUAT:
			// Only a REAL scales a QUAT; an INT on the right is refused, unlike for vectors and
			// colors. Division has the same rule.
			if (tb == Variant::REAL) {
				return VI::quat(p_a) * real_t(p_b._get_real());
			}
			if (tb == Variant::VECTOR3) {
				return VI::quat(p_a).xform(VI::vector3(p_b));
			}
			if (tb == Variant::QUAT) {
				return VI::quat(p_a) * VI::quat(p_b);
			}
			break;
		case Variant::BASIS:
			if (tb == Variant::VECTOR3) {
				return VI::basis(p_a).xform(VI::vector3(p_b));
			}
			if (tb == Variant::BASIS) {
				return VI::basis(p_a) * VI::basis(p_b);
			}
			break;
		case Variant::TRANSFORM:
			if (tb == Variant::VECTOR3) {
				return VI::transform(p_a).xform(VI::vector3(p_b));
			}
			if (tb == Variant::TRANSFORM) {
				return VI::transform(p_a) * VI::transform(p_b);
			}
			break;
		case Variant::COLOR:
			if (is_number(tb)) {
				return VI::color(p_a) * real_t(as_double(p_b));
			}
			if (tb == Variant::COLOR) {
				return VI::color(p_a) * VI::color(p_b);
			}
			break;
		default:
			break;
	}
	r_valid = false;
	return Variant();
}

static Variant evaluate_divide(const Variant &p_a, const Variant &p_b, bool &r_valid) {
	using VI = VariantInternal;
	Variant::Type ta = p_a.get_type();
	Variant::Type tb = p_b.get_type();
	if (is_number(ta) && is_number(tb)) {
		if (ta == Variant::INT && tb == Variant::INT) {
			int64_t a = p_a._get_int();
			int64_t b = p_b._get_int();
			// Division by an integer zero would fault, so it is refused. With a real on either
			// side the division is done in floating point, where 1 / 0.0 is infinity and remains
			// valid.
			if (b == 0) {
				r_valid = false;
				return Variant();
			}
			if (b == -1) {
				return wrap_sub(0, a); // INT64_MIN / -1 wraps instead of trapping
			}
			// Truncates toward zero, so -7 / 2 is -3.
			return a / b;
		}
		return as_double(p_a) / as_double(p_b);
	}
	switch (ta) {
		case Variant::VECTOR2:
			if (is_number(tb)) {
				return VI::vector2(p_a) / real_t(as_double(p_b));
			}
			if (tb == Variant::VECTOR2) {
				return VI::vector2(p_a) / VI::vector2(p_b);
			}
			break;
		case Variant::VECTOR3:
			if (is_number(tb)) {
				return VI::vector3(p_a) / real_t(as_double(p_b));
			}
			if (tb == Variant::VECTOR3) {
				return VI::vector3(p_a) / VI::vector3(p_b);
			}
			break;
		case Variant::QUAT:
			if (tb == Variant::REAL) {
				return VI::quat(p_a) / real_t(p_b._get_real());
			}
			break;
		case Variant::COLOR:
			if (is_number(tb)) {
				return VI::color(p_a) / real_t(as_double(p_b));
			}
			if (tb == Variant::COLOR) {
				return VI::color(p_a) / VI::color(p_b);
			}
			break;
		default:
			break;
	}
	r_valid = false;
	return Variant();
}

// Serves negation and the positive sign, which returns the value as it is. COLOR can be negated
// but has no positive form.
static Variant evaluate_unary(Variant::Operator p_op, const Variant &p_a, bool &r_valid) {
	using VI = VariantInternal;
	bool negate = p_op == Variant::OP_NEGATE;
	switch (p_a.get_type()) {
		case Variant::INT:
			// Negating by wrapping subtraction keeps the smallest integer defined: it has no
			// positive counterpart and comes back as itself.
			return negate ? wrap_sub(0, p_a._get_int()) : p_a._get_int();
		case Variant::REAL:
			return negate ? -p_a._get_real() : p_a._get_real();
		case Variant::VECTOR2:
			return negate ? -VI::vector2(p_a) : VI::vector2(p_a);
		case Variant::VECTOR3:
			return negate ? -VI::vector3(p_a) : VI::vector3(p_a);
		case Variant::PLANE:
			return negate ? -VI::plane(p_a) : VI::plane(p_a);
		case Variant::QUAT:
			return negate ? -VI::quat(p_a) : VI::quat(p_a);
		case Variant::COLOR:
			if (negate) {
				return -VI::color(p_a);
			}
			break;
		default:
			break;
	}
	r_valid = false;
	return Variant();
}

// Remainder for two integers, formatting when the left side is a String. The type of the left
// operand alone selects between them, and reals have no remainder here.
static Variant evaluate_module(const Variant &p_a, const Variant &p_b, bool &r_valid) {
	Variant::Type ta = p_a.get_type();
	if (ta == Variant::INT && p_b.get_type() == Variant::INT) {
		int64_t a = p_a._get_int();
		int64_t b = p_b._get_int();
		if (b == 0) {
			r_valid = false;
			return Variant();
		}
		if (b == -1) {
			return int64_t(0); // INT64_MIN % -1 traps in hardware
		}
		// The result takes the sign of the left operand: -7 % 3 is -1.
		return a % b;
	}
	if (ta == Variant::STRING) {
		// String formatting: an Array supplies the argument list, anything else is
		// the single argument. On failure the result is the error message.
		Array args;
		// An Array is spread over the conversions, so "%d-%d" % [1, 2] gives "1-2". To format an
		// Array as one value it has to be wrapped in another: "%s" % [[1, 2]].
		if (p_b.get_type() == Variant::ARRAY) {
			args = VariantInternal::array(p_b);
		} else {
			args.push_back(p_b);
		}
		bool error = false;
		String result = VariantInternal::string(p_a).sprintf(args, &error);
		// The text is returned in both cases, and r_valid tells the formatted string from the
		// error message.
		r_valid = !error;
		return result;
	}
	r_valid = false;
	return Variant();
}

// Takes integers only. Bit negation has a single operand, so neither the type nor the value of the
// right one is looked at for it.
static Variant evaluate_bits(Variant::Operator p_op, const Variant &p_a, const Variant &p_b, bool &r_valid) {
	if (p_a.get_type() != Variant::INT || (p_op != Variant::OP_BIT_NEGATE && p_b.get_type() != Variant::INT)) {
		r_valid = false;
		return Variant();
	}
	int64_t a = p_a._get_int();
	int64_t b = p_op == Variant::OP_BIT_NEGATE ? 0 : p_b._get_int();
	switch (p_op) {
		case Variant::OP_SHIFT_LEFT:
		case Variant::OP_SHIFT_RIGHT:
			// The language defines shifts of a 64-bit value only for counts from 0 to 63.
			if (b < 0 || b > 63) {
				r_valid = false;
				return Variant();
			}
			// The left shift is done unsigned so that bits may run into or past the sign; the
			// right shift stays signed and keeps it, so -8 >> 1 is -4.
			return p_op == Variant::OP_SHIFT_LEFT ? int64_t(uint64_t(a) << b) : (a >> b);
		case Variant::OP_BIT_AND:
			return a & b;
		case Variant::OP_BIT_OR:
			return a | b;
		case Variant::OP_BIT_XOR:
			return a ^ b;
		default:
			// Only OP_BIT_NEGATE gets here, since evaluate sends no other operator to this
			// function; ~5 is -6.
			return ~a;
	}
}

/* Dispatch */

// Number pairs are most of what scripts evaluate: they skip the general tables.
template <class T>
static _FORCE_INLINE_ bool number_fast_path(Variant::Operator p_op, T a, T b, Variant &r_ret) {
	switch (p_op) {
		case Variant::OP_EQUAL:
			r_ret = a == b;
			return true;
		case Variant::OP_NOT_EQUAL:
			r_ret = a != b;
			return true;
		case Variant::OP_LESS:
			r_ret = a < b;
			return true;
		case Variant::OP_LESS_EQUAL:
			r_ret = a <= b;
			return true;
		case Variant::OP_GREATER:
			r_ret = a > b;
			return true;
		case Variant::OP_GREATER_EQUAL:
			r_ret = a >= b;
			return true;
		case Variant::OP_ADD:
			// Chosen at compile time: the wrapping helpers take int64_t, so reals passed to them
			// would lose their fraction and 1.5 + 1.5 would give 2.
			if constexpr (std::is_same_v<T, int64_t>) {
				r_ret = wrap_add(a, b);
			} else {
				r_ret = a + b;
			}
			return true;
		case Variant::OP_SUBTRACT:
			if constexpr (std::is_same_v<T, int64_t>) {
				r_ret = wrap_sub(a, b);
			} else {
				r_ret = a - b;
			}
			return true;
		case Variant::OP_MULTIPLY:
			if constexpr (std::is_same_v<T, int64_t>) {
				r_ret = wrap_mul(a, b);
			} else {
				r_ret = a * b;
			}
			return true;
		default:
			return false;
	}
}

// Tries the number fast path, then sends the operator to its helper. r_valid is set to true first
// because the helpers only ever clear it. Unary operators use p_a alone. The fast path and the
// helpers must agree on number pairs, since nested comparisons call equal and less directly.
void Variant::evaluate(const Operator &p_op, const Variant &p_a, const Variant &p_b, Variant &r_ret, bool &r_valid) {
	r_valid = true;
	if (p_a.type == INT && p_b.type == INT) {
		if (number_fast_path(p_op, p_a._get_int(), p_b._get_int(), r_ret)) {
			return;
		}
	} else if ((p_a.type == REAL || p_a.type == INT) && (p_b.type == REAL || p_b.type == INT)) {
		if (number_fast_path(p_op, as_double(p_a), as_double(p_b), r_ret)) {
			return;
		}
	}
	switch (p_op) {
		case OP_EQUAL:
		case OP_NOT_EQUAL: {
			bool eq = VariantInternal::equal(p_a, p_b, r_valid, nullptr);
			r_ret = p_op == OP_EQUAL ? eq : !eq;
			// For a refused pair equal returns false, which != would turn into true; both
			// operators are made to give false instead.
			if (!r_valid) {
				r_ret = false;
			}
		} break;
		case OP_LESS:
			r_ret = order(ORDER_LESS, p_a, p_b, r_valid, nullptr);
			break;
		case OP_LESS_EQUAL:
			r_ret = order(ORDER_LESS_EQUAL, p_a, p_b, r_valid, nullptr);
			break;
		case OP_GREATER:
			r_ret = order(ORDER_GREATER, p_a, p_b, r_valid, nullptr);
			break;
		case OP_GREATER_EQUAL:
			r_ret = order(ORDER_GREATER_EQUAL, p_a, p_b, r_valid, nullptr);
			break;
		case OP_AND:
			// The logical operators accept every type through booleanize and give a bool, not one
			// of the operands. Both operands are already evaluated by the time they arrive, so a
			// caller wanting short-circuiting has to do it before this call.
			r_ret = p_a.booleanize() && p_b.booleanize();
			break;
		case OP_OR:
			r_ret = p_a.booleanize() || p_b.booleanize();
			break;
		case OP_XOR:
			r_ret = p_a.booleanize() != p_b.booleanize();
			break;
		case OP_NOT:
			r_ret = !p_a.booleanize();
			break;
		case OP_STRING_CONCAT:
			// Concatenation turns both sides into text first, so unlike OP_ADD it takes any pair
			// of types.
			r_ret = p_a.stringify() + p_b.stringify();
			break;
		case OP_IN:
			r_ret = evaluate_in(p_a, p_b, r_valid);
			break;
		case OP_ADD:
			r_ret = evaluate_add(p_a, p_b, r_valid);
			break;
		case OP_SUBTRACT:
			r_ret = evaluate_subtract(p_a, p_b, r_valid);
			break;
		case OP_MULTIPLY:
			r_ret = evaluate_multiply(p_a, p_b, r_valid);
			break;
		case OP_DIVIDE:
			r_ret = evaluate_divide(p_a, p_b, r_valid);
			break;
		case OP_NEGATE:
		case OP_POSITIVE:
			r_ret = evaluate_unary(p_op, p_a, r_valid);
			break;
		case OP_MODULE:
			r_ret = evaluate_module(p_a, p_b, r_valid);
			break;
		case OP_SHIFT_LEFT:
		case OP_SHIFT_RIGHT:
		case OP_BIT_AND:
		case OP_BIT_OR:
		case OP_BIT_XOR:
		case OP_BIT_NEGATE:
			r_ret = evaluate_bits(p_op, p_a, p_b, r_valid);
			break;
		default:
			// An operator value without a case is invalid, and r_ret keeps whatever it held
			// before.
			r_valid = false;
			break;
	}
}
