// Hashing, key equality, ordering and the text form of Variants.
//
// Arrays and Dictionaries may contain themselves (a.append(a)). Every walk into
// nested containers here carries a chain of the containers it is inside (a
// VariantVisit on the C stack per level, so walking costs no allocation): meeting a
// container that is already on the chain ends that branch with a fixed result
// instead of recursing for ever. The chain is also bounded in depth, since a
// non-cyclic but absurdly deep nesting would otherwise exhaust the C stack.

#include "core/variant.h"

#include "core/hashfuncs.h"
#include "core/sort_array.h"
#include "core/variant_internal.h"

#include <cmath>

// Turns Variants into hashes, key comparisons, an ordering and text, each by a switch on the type
// or a call into the shared equal and less helpers. The public Variant methods start with an empty
// chain, and each nested container adds an entry that lives in the current stack frame and points
// to its parent. Hashing and key equality belong together: two values that count as the same key
// need the same hash, or a lookup will miss, so a change to one has to be matched in the other.
const VariantVisit *VariantVisit::find(const VariantVisit *p_chain, const void *p_a, const void *p_b) {
	for (const VariantVisit *v = p_chain; v; v = v->parent) {
		// Both pointers have to match. Walks over a single value store nullptr as b, while a
		// comparison stores the pair, so the same left array met against a different right array
		// is not a repeat.
		if (v->a == p_a && v->b == p_b) {
			return v;
		}
	}
	return nullptr;
}

// Matches on a alone, whatever b holds, and returns the innermost such entry because the walk
// starts at the current level.
const VariantVisit *VariantVisit::find_first(const VariantVisit *p_chain, const void *p_a) {
	for (const VariantVisit *v = p_chain; v; v = v->parent) {
		if (v->a == p_a) {
			return v;
		}
	}
	return nullptr;
}

// An empty chain, as at the top level, is never too deep. This only reports; the caller picks the
// result that ends the branch. Callers test for a cycle first, so a cycle found right at the limit
// ends without the error message.
bool VariantVisit::too_deep(const VariantVisit *p_chain) {
	if (p_chain && p_chain->depth >= MAX_DEPTH) {
		ERR_PRINT("Max recursion reached");
		return true;
	}
	return false;
}

/* Hashing */

// Float pool arrays hash their elements' bytes; the bytes are those of the
// canonical value so that -0.0 and 0.0, and every NaN, hash alike (key equality
// treats them as equal).
static _FORCE_INLINE_ uint32_t canonical_float_bits(float p_value) {
	// This test is also true for -0.0, whose own bits are not all zero.
	if (p_value == 0.0f) {
		return 0;
	}
	// NaN has many bit patterns, so one fixed pattern has to stand for all of them.
	if (std::isnan(p_value)) {
		return 0x7FC00000u;
	}
	uint32_t bits;
	// Copying the bytes reads the bits without breaking the aliasing rules, as a pointer cast
	// would.
	memcpy(&bits, &p_value, sizeof(bits));
	return bits;
}

// The innermost call runs first, so x enters the hash before y, and (1, 2) and (2, 1) take
// different paths. Taking and returning h lets callers chain several vectors and lets hash_pool
// use this as its step.
static uint32_t hash_vector2(const Vector2 &v, uint32_t h) {
	return hash_djb2_one_float(v.y, hash_djb2_one_float(v.x, h));
}
static uint32_t hash_vector3(const Vector3 &v, uint32_t h) {
	return hash_djb2_one_float(v.z, hash_djb2_one_float(v.y, hash_djb2_one_float(v.x, h)));
}
static uint32_t hash_color(const Color &c, uint32_t h) {
	h = hash_djb2_one_float(c.r, h);
	h = hash_djb2_one_float(c.g, h);
	h = hash_djb2_one_float(c.b, h);
	return hash_djb2_one_float(c.a, h);
}

// Folds the elements in index order, passing each one and the hash so far to p_step. An empty pool
// returns the seed before any read access is taken, so empty pools of different element types can
// share a hash; hash_compare separates them by type.
template <class T, class F>
static uint32_t hash_pool(const PoolVector<T> &p_pool, uint32_t p_hash, F p_step) {
	int len = p_pool.size();
	if (len == 0) {
		return p_hash;
	}
	typename PoolVector<T>::Read r = p_pool.read();
	for (int i = 0; i < len; i++) {
		p_hash = p_step(r[i], p_hash);
	}
	return p_hash;
}

// p_chain lists only the containers this call is inside. Each entry disappears when its frame
// returns, so an array that occurs twice side by side, as in [b, b], is hashed in full both times
// and isn't mistaken for a cycle.
uint32_t VariantInternal::hash(const Variant &p_v, const VariantVisit *p_chain) {
	switch (p_v.get_type()) {
		case Variant::NIL:
			return 0;
		case Variant::BOOL:
			return p_v._get_bool() ? 1 : 0;
		case Variant::INT:
			// Keeps the low 32 bits: 4294967297 hashes to 1, as do the integer 1 and true. Such
			// collisions are allowed, since hash_compare decides whether keys are really equal.
			return uint32_t(p_v._get_int());
		case Variant::REAL:
			return hash_djb2_one_float(p_v._get_real());
		case Variant::STRING:
			return string(p_v).hash();
		case Variant::VECTOR2:
			return hash_vector2(vector2(p_v), 5381);
		case Variant::RECT2: {
			const Rect2 &r = rect2(p_v);
			return hash_vector2(r.size, hash_vector2(r.position, 5381));
		}
		case Variant::VECTOR3:
			return hash_vector3(vector3(p_v), 5381);
		case Variant::PLANE: {
			const Plane &p = plane(p_v);
			return hash_djb2_one_float(p.d, hash_vector3(p.normal, 5381));
		}
		case Variant::QUAT: {
			const Quat &q = quat(p_v);
			uint32_t h = hash_djb2_one_float(q.x);
			h = hash_djb2_one_float(q.y, h);
			h = hash_djb2_one_float(q.z, h);
			return hash_djb2_one_float(q.w, h);
		}
		case Variant::COLOR:
			return hash_color(color(p_v), 5381);
		// The four heap types start from 5831, not 5381; stored hashes depend on it.
		case Variant::TRANSFORM2D: {
			const Transform2D &t = transform2d(p_v);
			uint32_t h = 5831;
			for (int i = 0; i < 3; i++) {
				h = hash_vector2(t.elements[i], h);
			}
			return h;
		}
		case Variant::AABB: {
			const ::AABB &b = aabb(p_v);
			uint32_t h = 5831;
			// Position and size are interleaved by axis: position x, size x, position y and so on.
			// Hashing the two vectors one after the other would give other values.
			for (int i = 0; i < 3; i++) {
				h = hash_djb2_one_float(b.position[i], h);
				h = hash_djb2_one_float(b.size[i], h);
			}
			return h;
		}
		case Variant::BASIS: {
			const Basis &b = basis(p_v);
			uint32_t h = 5831;
			for (int i = 0; i < 3; i++) {
				h = hash_vector3(b.elements[i], h);
			}
			return h;
		}
		case Variant::TRANSFORM: {
			const Transform &t = transform(p_v);
			uint32_t h = 5831;
			// Each basis row is followed by the matching component of the origin.
			for (int i = 0; i < 3; i++) {
				h = hash_vector3(t.basis.elements[i], h);
				h = hash_djb2_one_float(t.origin[i], h);
			}
			return h;
		}
		case Variant::NODE_PATH:
			return node_path(p_v).hash();
		case Variant::_RID:
			return hash_djb2_one_32(rid(p_v).get_id(), 5381);
		case Variant::OBJECT:
			// Uses only the address as a number and never reads the object, so a key whose object
			// is gone can still be hashed. hash_compare requires equal pointers too, so equal keys
			// agree here.
			return uint32_t(uint64_t(uintptr_t(object_ptr(p_v))) + 177573u);
		case Variant::DICTIONARY: {
			const Dictionary &d = dictionary(p_v);
			const void *id = d.id();
			if (VariantVisit::find(p_chain, id, nullptr)) {
				return 177591; // the element that closes a cycle hashes as an empty dictionary
			}
			// A nesting that is too deep gets the same fixed value as a cycle, so the contents
			// below the limit don't affect the hash.
			if (VariantVisit::too_deep(p_chain)) {
				return 177591;
			}
			VariantVisit visit(id, nullptr, p_chain);
			uint32_t h = 177591;
			// Walked in order without looking keys up: a lookup hashes the key again,
			// which for keys that are themselves Dictionaries multiplies the work at
			// every level of nesting.
			const Array keys = d.keys();
			// The two arrays are read in parallel, so index i must name the same pair in both.
			const Array values = d.values();
			for (int i = 0; i < keys.size(); i++) {
				// 1089 is 33 * 33, so a pair counts as two steps of the Array formula, first the
				// key and then the value. For {1: 2} this is 177591 * 1089 + 1 * 33 + 2 =
				// 193396634. Larger results wrap at 32 bits.
				h = h * 1089 + hash(keys[i], &visit) * 33 + hash(values[i], &visit);
			}
			return h;
		}
		case Variant::ARRAY: {
			const Array &a = array(p_v);
			const void *id = a.id();
			if (VariantVisit::find(p_chain, id, nullptr) || VariantVisit::too_deep(p_chain)) {
				return 177573; // as an empty array
			}
			VariantVisit visit(id, nullptr, p_chain);
			uint32_t h = 177573;
			int len = a.size();
			for (int i = 0; i < len; i++) {
				// For [1, 2] the hash goes from 177573 to 177573 * 33 + 1 = 5859910, then to
				// 5859910 * 33 + 2 = 193377032. For an array that holds only itself, the inner
				// visit returns 177573 and the result is 177573 * 33 + 177573 = 6037482.
				h = h * 33 + hash(a[i], &visit);
			}
			return h;
		}
		case Variant::POOL_BYTE_ARRAY: {
			const PoolVector<uint8_t> &arr = pool<uint8_t>(p_v);
			int len = arr.size();
			// An empty pool gets a fixed hash here, so no read access is opened and no buffer is
			// hashed.
			if (len == 0) {
				return hash_djb2_one_32(0);
			}
			PoolVector<uint8_t>::Read r = arr.read();
			return hash_djb2_buffer(r.ptr(), len);
		}
		case Variant::POOL_INT_ARRAY: {
			const PoolVector<int> &arr = pool<int>(p_v);
			int len = arr.size();
			if (len == 0) {
				return hash_djb2_one_32(0);
			}
			PoolVector<int>::Read r = arr.read();
			// The length is in bytes, not elements. Raw bytes will do for ints because equal ints
			// have equal bytes, which doesn't hold for floats.
			return hash_djb2_buffer(reinterpret_cast<const uint8_t *>(r.ptr()), len * int(sizeof(int)));
		}
		case Variant::POOL_REAL_ARRAY: {
			const PoolVector<real_t> &arr = pool<real_t>(p_v);
			if (arr.size() == 0) {
				return hash_djb2_one_float(0.0);
			}
			// Passing h on from element to element gives the same hash as one pass over all the
			// canonical bytes, without building a second buffer.
			return hash_pool(arr, 5381, [](real_t f, uint32_t h) {
				uint32_t bits = canonical_float_bits(f);
				const uint8_t *b = reinterpret_cast<const uint8_t *>(&bits);
				return hash_djb2_buffer(b, 4, h);
			});
		}
		case Variant::POOL_STRING_ARRAY:
			return hash_pool(pool<String>(p_v), 5831, [](const String &s, uint32_t h) { return h * 33 + s.hash(); });
		case Variant::POOL_VECTOR2_ARRAY:
			return hash_pool(pool<Vector2>(p_v), 5831, hash_vector2);
		case Variant::POOL_VECTOR3_ARRAY:
			return hash_pool(pool<Vector3>(p_v), 5831, hash_vector3);
		case Variant::POOL_COLOR_ARRAY:
			return hash_pool(pool<Color>(p_v), 5831, hash_color);
		default:
			return 0;
	}
}

uint32_t Variant::hash() const {
	return VariantInternal::hash(*this, nullptr);
}

/* Key equality */

static _FORCE_INLINE_ bool key_eq(real_t a, real_t b) {
	// Under plain == a NaN differs from itself, so a key that contains one could be stored but
	// never found again.
	return a == b || (std::isnan(a) && std::isnan(b));
}
static _FORCE_INLINE_ bool key_eq_d(double a, double b) {
	return a == b || (std::isnan(a) && std::isnan(b));
}
static bool key_eq(const Vector2 &a, const Vector2 &b) {
	return key_eq(a.x, b.x) && key_eq(a.y, b.y);
}
static bool key_eq(const Vector3 &a, const Vector3 &b) {
	return key_eq(a.x, b.x) && key_eq(a.y, b.y) && key_eq(a.z, b.z);
}
static bool key_eq(const Color &a, const Color &b) {
	return key_eq(a.r, b.r) && key_eq(a.g, b.g) && key_eq(a.b, b.b) && key_eq(a.a, b.a);
}

// Overload resolution picks key_eq for the element type, so NaN equals NaN inside pools as well.
// Sizes are compared first, which keeps the index valid for both reads.
template <class T>
static bool pool_key_eq(const PoolVector<T> &a, const PoolVector<T> &b) {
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
		if (!key_eq(ra[i], rb[i])) {
			return false;
		}
	}
	return true;
}

// Types are never converted, so 1 and 1.0 are different keys. The cases spelled out are those that
// need NaN to match itself, object identity, or this function's own recursion into elements; the
// rest go to equal.
bool VariantInternal::hash_compare(const Variant &p_a, const Variant &p_b, const VariantVisit *p_chain) {
	if (p_a.get_type() != p_b.get_type()) {
		return false;
	}
	switch (p_a.get_type()) {
		case Variant::REAL:
			return key_eq_d(p_a._get_real(), p_b._get_real());
		case Variant::VECTOR2:
			return key_eq(vector2(p_a), vector2(p_b));
		case Variant::RECT2:
			return key_eq(rect2(p_a).position, rect2(p_b).position) && key_eq(rect2(p_a).size, rect2(p_b).size);
		case Variant::VECTOR3:
			return key_eq(vector3(p_a), vector3(p_b));
		case Variant::TRANSFORM2D: {
			const Transform2D &l = transform2d(p_a);
			const Transform2D &r = transform2d(p_b);
			return key_eq(l.elements[0], r.elements[0]) && key_eq(l.elements[1], r.elements[1]) && key_eq(l.elements[2], r.elements[2]);
		}
		case Variant::PLANE:
			return key_eq(plane(p_a).normal, plane(p_b).normal) && key_eq(plane(p_a).d, plane(p_b).d);
		case Variant::QUAT: {
			const Quat &l = quat(p_a);
			const Quat &r = quat(p_b);
			return key_eq(l.x, r.x) && key_eq(l.y, r.y) && key_eq(l.z, r.z) && key_eq(l.w, r.w);
		}
		case Variant::AABB:
			return key_eq(aabb(p_a).position, aabb(p_b).position) && key_eq(aabb(p_a).size, aabb(p_b).size);
		case Variant::BASIS: {
			const Basis &l = basis(p_a);
			const Basis &r = basis(p_b);
			return key_eq(l.elements[0], r.elements[0]) && key_eq(l.elements[1], r.elements[1]) && key_eq(l.elements[2], r.elements[2]);
		}
		case Variant::TRANSFORM: {
			const Transform &l = transform(p_a);
			const Transform &r = transform(p_b);
			return key_eq(l.basis.elements[0], r.basis.elements[0]) && key_eq(l.basis.elements[1], r.basis.elements[1]) && key_eq(l.basis.elements[2], r.basis.elements[2]) && key_eq(l.origin, r.origin);
		}
		case Variant::COLOR:
			return key_eq(color(p_a), color(p_b));
		case Variant::OBJECT:
			// Identity by instance id, which never changes: a key stays findable after
			// its object is freed.
			return object_ptr(p_a) == object_ptr(p_b) && object_id(p_a) == object_id(p_b);
		case Variant::ARRAY: {
			const Array &l = array(p_a);
			const Array &r = array(p_b);
			// The same underlying array equals itself without a walk, even if it holds itself.
			if (l.id() == r.id()) {
				return true;
			}
			int len = l.size();
			if (len != r.size()) {
				return false;
			}
			// A pair already being compared further up is assumed equal: the
			// comparison of the enclosing pair decides.
			if (VariantVisit::find(p_chain, l.id(), r.id())) {
				return true;
			}
			// Past the depth limit the arrays count as different, so two very deep arrays with the
			// same contents may not match as keys.
			if (VariantVisit::too_deep(p_chain)) {
				return false;
			}
			// Pushed before the elements are compared, so that a repeat can be seen. Take a = [a]
			// and b = [b]: the pair (a, b) is entered, the first elements are again a and b, find
			// meets the pair and returns true, and the arrays come out equal.
			VariantVisit visit(l.id(), r.id(), p_chain);
			for (int i = 0; i < len; i++) {
				if (!hash_compare(l[i], r[i], &visit)) {
					return false;
				}
			}
			return true;
		}
		case Variant::POOL_REAL_ARRAY:
			return pool_key_eq(pool<real_t>(p_a), pool<real_t>(p_b));
		case Variant::POOL_VECTOR2_ARRAY:
			return pool_key_eq(pool<Vector2>(p_a), pool<Vector2>(p_b));
		case Variant::POOL_VECTOR3_ARRAY:
			return pool_key_eq(pool<Vector3>(p_a), pool<Vector3>(p_b));
		case Variant::POOL_COLOR_ARRAY:
			return pool_key_eq(pool<Color>(p_a), pool<Color>(p_b));
		default: {
			bool valid = true;
			// Both types are the same here, and valid only satisfies the signature. The chain is
			// passed on so that a cycle running through a Dictionary is still noticed.
			return equal(p_a, p_b, valid, p_chain);
		}
	}
}

bool Variant::hash_compare(const Variant &p_variant) const {
	return VariantInternal::hash_compare(*this, p_variant, nullptr);
}

/* Equality and order */

bool Variant::operator==(const Variant &p_variant) const {
	// No numeric conversion takes place: an INT 1 and a REAL 1.0 are not equal under this
	// operator.
	if (type != p_variant.type) {
		return false;
	}
	bool valid = true;
	return VariantInternal::equal(*this, p_variant, valid, nullptr);
}

bool Variant::operator<(const Variant &p_variant) const {
	if (type != p_variant.type) {
		// Mixed types are ordered by their place in the Type enum, not by value: INT 100 sorts
		// before REAL 1.5.
		return type < p_variant.type;
	}
	bool valid = true;
	bool less = VariantInternal::less(*this, p_variant, valid, nullptr);
	// If less reports that the type has no order, the answer is false in both directions, so a
	// sort sees the two values as equivalent.
	return valid && less;
}

/* Text form */

static String vector2_text(const Vector2 &v) {
	return "(" + String::num(v.x) + ", " + String::num(v.y) + ")";
}
static String vector3_text(const Vector3 &v) {
	return "(" + String::num(v.x) + ", " + String::num(v.y) + ", " + String::num(v.z) + ")";
}
// Leaves out the parentheses so that Plane, AABB and Transform text can join the numbers with
// their own separators.
static String vector3_plain(const Vector3 &v) {
	return String::num(v.x) + ", " + String::num(v.y) + ", " + String::num(v.z);
}
static String color_text(const Color &c) {
	return String::num(c.r) + "," + String::num(c.g) + "," + String::num(c.b) + "," + String::num(c.a);
}

// The separator goes before every element except the first, so there is none at the end, and an
// empty pool gives "[]".
template <class T, class F>
static String pool_text(const PoolVector<T> &p_pool, F p_text) {
	String str("[");
	int len = p_pool.size();
	if (len > 0) {
		typename PoolVector<T>::Read r = p_pool.read();
		for (int i = 0; i < len; i++) {
			if (i > 0) {
				str += ", ";
			}
			str += p_text(r[i]);
		}
	}
	str += "]";
	return str;
}

// Holds both finished texts so that a value moves with its key when the pairs are sorted.
struct StringifiedPair {
	String key;
	String value;
};
struct StringifiedPairSort {
	// Compares the text of the keys, not their values, so the key 10 comes before the key 9.
	_FORCE_INLINE_ bool operator()(const StringifiedPair &a, const StringifiedPair &b) const { return a.key < b.key; }
};

// Nested values go through this same function with the extended chain. Strings come out without
// quotes at every level, so the text is for reading and can't always be turned back into the
// value.
String VariantInternal::stringify(const Variant &p_v, const VariantVisit *p_chain) {
	switch (p_v.get_type()) {
		case Variant::NIL:
			return "Null";
		case Variant::BOOL:
			return p_v._get_bool() ? "True" : "False";
		case Variant::INT:
			return itos(p_v._get_int());
		case Variant::REAL:
			return rtos(p_v._get_real());
		case Variant::STRING:
			return string(p_v);
		case Variant::VECTOR2:
			return vector2_text(vector2(p_v));
		case Variant::VECTOR3:
			return vector3_text(vector3(p_v));
		case Variant::QUAT: {
			const Quat &q = quat(p_v);
			return "(" + String::num(q.x) + ", " + String::num(q.y) + ", " + String::num(q.z) + ", " + String::num(q.w) + ")";
		}
		case Variant::RECT2: {
			const Rect2 &r = rect2(p_v);
			return "(" + String::num(r.position.x) + ", " + String::num(r.position.y) + ", " + String::num(r.size.x) + ", " + String::num(r.size.y) + ")";
		}
		case Variant::TRANSFORM2D: {
			const Transform2D &t = transform2d(p_v);
			return "(" + vector2_text(t.elements[0]) + ", " + vector2_text(t.elements[1]) + ", " + vector2_text(t.elements[2]) + ")";
		}
		case Variant::PLANE: {
			const Plane &p = plane(p_v);
			return vector3_plain(p.normal) + ", " + String::num(p.d);
		}
		case Variant::AABB: {
			const ::AABB &b = aabb(p_v);
			// The dash separates position from size and is not a minus sign: position (1, 2, 3)
			// and size (4, 5, 6) give "1, 2, 3 - 4, 5, 6".
			return vector3_plain(b.position) + " - " + vector3_plain(b.size);
		}
		case Variant::BASIS: {
			const Basis &b = basis(p_v);
			String str("(");
			for (int i = 0; i < 3; i++) {
				if (i > 0) {
					str += ", ";
				}
				str += "(";
				for (int j = 0; j < 3; j++) {
					if (j > 0) {
						str += ", ";
					}
					str += rtos(b.elements[i][j]);
				}
				str += ")";
			}
			return str + ")";
		}
		case Variant::TRANSFORM: {
			const Transform &t = transform(p_v);
			String str;
			for (int i = 0; i < 3; i++) {
				for (int j = 0; j < 3; j++) {
					// Only the very first number has no separator before it; the nine basis values
					// form one flat list, row by row, followed by the origin.
					if (i > 0 || j > 0) {
						str += ", ";
					}
					str += String::num(t.basis.elements[i][j]);
				}
			}
			return str + " - " + vector3_plain(t.origin);
		}
		case Variant::COLOR:
			return color_text(color(p_v));
		case Variant::NODE_PATH:
			return String(node_path(p_v));
		case Variant::_RID:
			return "[RID]";
		case Variant::OBJECT: {
			Object *obj = p_v.get_object();
			const VariantObjectHooks &hooks = Variant::get_object_hooks();
			// A missing object and a missing to_string hook give the same text, so a live object
			// also prints as null until the hook is set.
			if (!obj || !hooks.to_string) {
				return "[Object:null]";
			}
			return hooks.to_string(obj);
		}
		case Variant::DICTIONARY: {
			const Dictionary &d = dictionary(p_v);
			// The braces show that a Dictionary was cut off here, either because it encloses
			// itself or because the nesting is too deep.
			if (VariantVisit::find(p_chain, d.id(), nullptr) || VariantVisit::too_deep(p_chain)) {
				return "{...}";
			}
			VariantVisit visit(d.id(), nullptr, p_chain);
			Vector<StringifiedPair> pairs;
			// In order without lookups (see hash()).
			const Array keys = d.keys();
			const Array values = d.values();
			for (int i = 0; i < keys.size(); i++) {
				StringifiedPair sp;
				sp.key = stringify(keys[i], &visit);
				sp.value = stringify(values[i], &visit);
				pairs.push_back(sp);
			}
			// Sorting makes the text independent of insertion order: {b: 2, a: 1} prints as "{a:1,
			// b:2}". Keys with the same text, such as 1 and "1", have no fixed order between them.
			if (pairs.size() > 1) {
				SortArray<StringifiedPair, StringifiedPairSort> sorter;
				sorter.sort(pairs.ptrw(), pairs.size());
			}
			String str("{");
			for (int i = 0; i < pairs.size(); i++) {
				if (i > 0) {
					str += ", ";
				}
				str += pairs[i].key + ":" + pairs[i].value;
			}
			return str + "}";
		}
		case Variant::ARRAY: {
			const Array &a = array(p_v);
			// An array that holds only itself prints as "[[...]]": the outer brackets are the
			// first visit, the inner ones the repeat.
			if (VariantVisit::find(p_chain, a.id(), nullptr) || VariantVisit::too_deep(p_chain)) {
				return "[...]";
			}
			VariantVisit visit(a.id(), nullptr, p_chain);
			String str("[");
			int len = a.size();
			for (int i = 0; i < len; i++) {
				if (i > 0) {
					str += ", ";
				}
				str += stringify(a[i], &visit);
			}
			return str + "]";
		}
		case Variant::POOL_INT_ARRAY:
			return pool_text(pool<int>(p_v), [](int i) { return itos(i); });
		case Variant::POOL_REAL_ARRAY:
			return pool_text(pool<real_t>(p_v), [](real_t f) { return rtos(f); });
		case Variant::POOL_STRING_ARRAY:
			// Elements are not quoted or escaped, so one string "a, b" and the two strings "a" and
			// "b" both print as "[a, b]".
			return pool_text(pool<String>(p_v), [](const String &s) { return s; });
		case Variant::POOL_VECTOR2_ARRAY:
			return pool_text(pool<Vector2>(p_v), vector2_text);
		case Variant::POOL_VECTOR3_ARRAY:
			return pool_text(pool<Vector3>(p_v), vector3_text);
		// Byte and colour pools print only their type name in brackets, so their text says nothing
		// about size or contents.
		case Variant::POOL_BYTE_ARRAY:
		case Variant::POOL_COLOR_ARRAY:
			return "[" + Variant::get_type_name(p_v.get_type()) + "]";
		default:
			return "[" + Variant::get_type_name(p_v.get_type()) + "]";
	}
}

String Variant::stringify() const {
	return VariantInternal::stringify(*this, nullptr);
}
