// Variant construction, destruction, copying and the conversion rules.

#include "core/variant.h"

#include "core/variant_internal.h"

#include <cmath>
#include <limits>
#include <type_traits>

// Builds, copies, releases and converts a value whose type tag says how its payload is stored.
// Small plain types lie as bytes in the payload, larger geometry sits in a heap block owned by one
// Variant, and strings, paths and containers are constructed in place. Constructors,
// _copy_internal and _clear_internal must therefore agree on the storage of a type. Objects are
// handled through the shared hooks, which count references, look up ids and make calls. Conversion
// operators return a default value when the held type has no rule for the target.
VariantObjectHooks Variant::object_hooks;

// Replaces the whole static set, which all Variants share. Code here tests a hook before calling
// it, so an unset one means less service: without init_ref new object values are uncounted, and
// without get_instance uncounted ones read as null.
void Variant::set_object_hooks(const VariantObjectHooks &p_hooks) {
	object_hooks = p_hooks;
}

String Variant::get_type_name(Variant::Type p_type) {
	// Indexed directly by the type value, so the order of the names must follow the enum. A new
	// type needs its name at the same position.
	static const char *const names[VARIANT_MAX] = {
		"Nil",
		"bool",
		"int",
		"float",
		"String",
		"Vector2",
		"Rect2",
		"Vector3",
		"Transform2D",
		"Plane",
		"Quat",
		"AABB",
		"Basis",
		"Transform",
		"Color",
		"NodePath",
		"RID",
		"Object",
		"Dictionary",
		"Array",
		"PoolByteArray",
		"PoolIntArray",
		"PoolRealArray",
		"PoolStringArray",
		"PoolVector2Array",
		"PoolVector3Array",
		"PoolColorArray",
	};
	// The type may come from a cast integer, as in get_call_error_text, so a value outside the
	// table gives an empty string instead of a read past it.
	if (p_type < 0 || p_type >= VARIANT_MAX) {
		return String();
	}
	return names[p_type];
}

// Conversion tables. Each entry lists the source types a target accepts beyond the
// rules every target shares (same type, NIL target, STRING target).
static constexpr uint32_t bit(Variant::Type t) {
	// One bit per type in 32 bits, so type values must stay below 32. POOL_TYPES and the source
	// tables are built from these masks.
	return 1u << t;
}
static constexpr uint32_t POOL_TYPES = bit(Variant::POOL_BYTE_ARRAY) | bit(Variant::POOL_INT_ARRAY) | bit(Variant::POOL_REAL_ARRAY) | bit(Variant::POOL_STRING_ARRAY) | bit(Variant::POOL_VECTOR2_ARRAY) | bit(Variant::POOL_VECTOR3_ARRAY) | bit(Variant::POOL_COLOR_ARRAY);

// Types without a case fall to the default: pool arrays accept an Array, and targets such as
// VECTOR2 or DICTIONARY accept no other type. can_convert deals with NIL and STRING before it asks
// here.
static uint32_t loose_sources(Variant::Type p_to) {
	switch (p_to) {
		case Variant::BOOL:
			return bit(Variant::INT) | bit(Variant::REAL) | bit(Variant::STRING);
		case Variant::INT:
			return bit(Variant::BOOL) | bit(Variant::REAL) | bit(Variant::STRING);
		case Variant::REAL:
			return bit(Variant::BOOL) | bit(Variant::INT) | bit(Variant::STRING);
		case Variant::TRANSFORM2D:
			return bit(Variant::TRANSFORM);
		case Variant::QUAT:
			return bit(Variant::BASIS);
		case Variant::BASIS:
			return bit(Variant::QUAT) | bit(Variant::VECTOR3);
		case Variant::TRANSFORM:
			return bit(Variant::TRANSFORM2D) | bit(Variant::QUAT) | bit(Variant::BASIS);
		case Variant::COLOR:
			return bit(Variant::STRING) | bit(Variant::INT);
		case Variant::NODE_PATH:
			return bit(Variant::STRING);
		case Variant::_RID:
			return bit(Variant::OBJECT);
		case Variant::ARRAY:
			return POOL_TYPES;
		default:
			return p_to >= Variant::POOL_BYTE_ARRAY && p_to < Variant::VARIANT_MAX ? bit(Variant::ARRAY) : 0;
	}
}

// Narrower than the loose table where text is involved: numbers no longer accept STRING, and
// STRING accepts only NODE_PATH. Geometry, COLOR, NODE_PATH, _RID and ARRAY share the loose rules,
// so a change there reaches both checks.
static uint32_t strict_sources(Variant::Type p_to) {
	switch (p_to) {
		case Variant::BOOL:
			return bit(Variant::INT) | bit(Variant::REAL);
		case Variant::INT:
			return bit(Variant::BOOL) | bit(Variant::REAL);
		case Variant::REAL:
			return bit(Variant::BOOL) | bit(Variant::INT);
		case Variant::STRING:
			return bit(Variant::NODE_PATH);
		case Variant::OBJECT:
			return bit(Variant::NIL);
		case Variant::TRANSFORM2D:
		case Variant::QUAT:
		case Variant::BASIS:
		case Variant::TRANSFORM:
		case Variant::COLOR:
		case Variant::NODE_PATH:
		case Variant::_RID:
		case Variant::ARRAY:
			return loose_sources(p_to);
		default:
			return p_to >= Variant::POOL_BYTE_ARRAY && p_to < Variant::VARIANT_MAX ? bit(Variant::ARRAY) : 0;
	}
}

static bool type_in_range(Variant::Type p_type) {
	return p_type >= 0 && p_type < Variant::VARIANT_MAX;
}

// Answers from the type alone, without looking at a value: STRING to INT is allowed whatever the
// text holds. can_convert_strict refuses that pair.
bool Variant::can_convert(Variant::Type p_type_from, Variant::Type p_type_to) {
	if (!type_in_range(p_type_from) || !type_in_range(p_type_to)) {
		return false;
	}
	if (p_type_from == p_type_to || p_type_to == NIL) {
		return true;
	}
	// NIL converts to OBJECT, as a null object, and to nothing else but NIL. This test must come
	// before the STRING rule, which would otherwise let NIL through.
	if (p_type_from == NIL) {
		return p_type_to == OBJECT;
	}
	if (p_type_to == STRING) {
		return p_type_from != OBJECT;
	}
	// Shifts the source type's bit down to position 0. Both types have passed the range check, so
	// the shift stays within the mask.
	return (loose_sources(p_type_to) >> p_type_from) & 1u;
}

bool Variant::can_convert_strict(Variant::Type p_type_from, Variant::Type p_type_to) {
	if (!type_in_range(p_type_from) || !type_in_range(p_type_to)) {
		return false;
	}
	if (p_type_from == p_type_to || p_type_to == NIL) {
		return true;
	}
	return (strict_sources(p_type_to) >> p_type_from) & 1u;
}

// True when this Variant holds a count on its object, not merely when the object could be counted:
// a value from from_object_uncounted answers false.
bool Variant::is_ref() const {
	return type == OBJECT && _obj_counted;
}

// Pool arrays are not in this list although they are containers too.
bool Variant::is_shared() const {
	return type == OBJECT || type == ARRAY || type == DICTIONARY;
}

/* Objects */

void Variant::_init_object(const Object *p_object) {
	// Overwrites the payload without releasing it, so it is meant for a Variant that holds nothing
	// yet. A null object still gives type OBJECT, with id 0 and no count.
	type = OBJECT;
	ObjData *od = _as<ObjData>();
	od->obj = const_cast<Object *>(p_object);
	od->id = 0;
	_obj_counted = 0;
	if (!p_object) {
		return;
	}
	if (object_hooks.get_instance_id) {
		od->id = object_hooks.get_instance_id(p_object);
	}
	// A false result from init_ref leaves the value uncounted, and get_object then checks it by
	// id.
	if (object_hooks.init_ref && object_hooks.init_ref(od->obj)) {
		_obj_counted = 1;
	}
}

// The single way to the pointer for is_object_alive, is_zero and the conversions to Object and
// RID, so an object that was freed reads as null in each of them.
Object *Variant::get_object() const {
	if (type != OBJECT) {
		return nullptr;
	}
	const ObjData *od = _as<ObjData>();
	if (!od->obj) {
		return nullptr;
	}
	if (_obj_counted) {
		// Our count keeps it alive.
		return od->obj;
	}
	// Not kept alive by us: it may have been freed, and its address reused by another
	// object. The id is never reused, so ObjectDB tells which.
	if (od->id == 0 || !object_hooks.get_instance || object_hooks.get_instance(od->id) != od->obj) {
		return nullptr;
	}
	return od->obj;
}

// Returns the stored id without checking it, so an object that no longer exists still reports the
// id it had.
ObjectID Variant::get_object_instance_id() const {
	return type == OBJECT ? _as<ObjData>()->id : 0;
}

bool Variant::is_object_alive() const {
	return get_object() != nullptr;
}

Variant::operator Object *() const {
	return get_object();
}

/* Construction */

// The small geometry types are plain bytes; copying them in as one block lets the
// compiler use whole-word stores, which a following copy of the Variant reads back
// without a store-forwarding stall.
template <class T>
static _FORCE_INLINE_ void store_plain(unsigned char *p_mem, const T &p_value) {
	// Rect2, Plane, Quat and Color are four numbers of 4 bytes, which just fits the limit of 16.
	// AABB, Basis, Transform2D and Transform are larger and go to the heap instead.
	static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= 16);
	memcpy(p_mem, &p_value, sizeof(T));
}

// The string is constructed inside _mem, so the compiler will not destroy it; _clear_internal
// calls the destructor by hand. The same holds for the other types built with memnew_placement.
Variant::Variant(const String &p_string) {
	type = STRING;
	memnew_placement(_mem, String(p_string));
}
Variant::Variant(String &&p_string) {
	type = STRING;
	memnew_placement(_mem, String(static_cast<String &&>(p_string)));
}
// There is no separate type for names: the value becomes a STRING, and get_type does not tell that
// it came from a StringName.
Variant::Variant(const StringName &p_string) {
	type = STRING;
	memnew_placement(_mem, String(p_string));
}
Variant::Variant(const char *const p_cstring) {
	type = STRING;
	memnew_placement(_mem, String(p_cstring));
}
Variant::Variant(const CharType *p_wstring) {
	type = STRING;
	memnew_placement(_mem, String(p_wstring));
}
// The stores of VariantInternal over a value that holds a resource.
void VariantInternal::_assign_int(Variant &r_v, int64_t p_value) {
	// Assigning a whole Variant leaves the release of the old payload to the assignment. Writing
	// the tag and bytes directly would lose a held string, heap block or object count.
	r_v = Variant(p_value);
}

void VariantInternal::_assign_real(Variant &r_v, double p_value) {
	r_v = Variant(p_value);
}

void VariantInternal::_assign_bool(Variant &r_v, bool p_value) {
	r_v = Variant(p_value);
}

void VariantInternal::_assign_vector2(Variant &r_v, const Vector2 &p_value) {
	r_v = Variant(p_value);
}

Variant::Variant(const Vector2 &p_vector2) {
	type = VECTOR2;
	store_plain(_mem, p_vector2);
}
Variant::Variant(const Rect2 &p_rect2) {
	type = RECT2;
	store_plain(_mem, p_rect2);
}
Variant::Variant(const Vector3 &p_vector3) {
	type = VECTOR3;
	store_plain(_mem, p_vector3);
}
Variant::Variant(const Plane &p_plane) {
	type = PLANE;
	store_plain(_mem, p_plane);
}
// Inside Variant the plain name AABB is the type value, so the class has to be written ::AABB. The
// payload is a pointer to a block that this Variant owns and _clear_internal deletes.
Variant::Variant(const ::AABB &p_aabb) {
	type = AABB;
	_heap<::AABB>() = memnew(::AABB(p_aabb));
}
Variant::Variant(const Quat &p_quat) {
	type = QUAT;
	store_plain(_mem, p_quat);
}
Variant::Variant(const Basis &p_matrix) {
	type = BASIS;
	_heap<Basis>() = memnew(Basis(p_matrix));
}
Variant::Variant(const Transform2D &p_transform) {
	type = TRANSFORM2D;
	_heap<Transform2D>() = memnew(Transform2D(p_transform));
}
Variant::Variant(const Transform &p_transform) {
	type = TRANSFORM;
	_heap<Transform>() = memnew(Transform(p_transform));
}
Variant::Variant(const Color &p_color) {
	type = COLOR;
	store_plain(_mem, p_color);
}
Variant::Variant(const NodePath &p_node_path) {
	type = NODE_PATH;
	memnew_placement(_mem, NodePath(p_node_path));
}
Variant::Variant(const RID &p_rid) {
	type = _RID;
	memnew_placement(_mem, RID(p_rid));
}
Variant::Variant(const Object *p_object) {
	_init_object(p_object);
}
// Records the object and its id without calling init_ref, so the value does not keep the object
// alive. get_object checks the id at each use and gives null once the object is gone.
Variant Variant::from_object_uncounted(const Object *p_object) {
	Variant v;
	v.type = OBJECT;
	ObjData *od = v._as<ObjData>();
	od->obj = const_cast<Object *>(p_object);
	od->id = p_object && object_hooks.get_instance_id ? object_hooks.get_instance_id(p_object) : 0;
	v._obj_counted = 0;
	return v;
}

Variant::Variant(const Dictionary &p_dictionary) {
	type = DICTIONARY;
	memnew_placement(_mem, Dictionary(p_dictionary));
}
Variant::Variant(const Array &p_array) {
	type = ARRAY;
	memnew_placement(_mem, Array(p_array));
}

// Ties a type value to an element type. The same pairs occur in _copy_internal, _clear_internal,
// is_zero and the pool conversions; a pair that differs in one of them would read the payload as
// the wrong class.
#define VARIANT_POOL_CONSTRUCTOR(m_type, m_elem)             \
	Variant::Variant(const PoolVector<m_elem> &p_array) {    \
		type = m_type;                                       \
		memnew_placement(_mem, PoolVector<m_elem>(p_array)); \
	}
VARIANT_POOL_CONSTRUCTOR(POOL_BYTE_ARRAY, uint8_t)
VARIANT_POOL_CONSTRUCTOR(POOL_INT_ARRAY, int)
VARIANT_POOL_CONSTRUCTOR(POOL_REAL_ARRAY, real_t)
VARIANT_POOL_CONSTRUCTOR(POOL_STRING_ARRAY, String)
VARIANT_POOL_CONSTRUCTOR(POOL_VECTOR2_ARRAY, Vector2)
VARIANT_POOL_CONSTRUCTOR(POOL_VECTOR3_ARRAY, Vector3)
VARIANT_POOL_CONSTRUCTOR(POOL_COLOR_ARRAY, Color)
#undef VARIANT_POOL_CONSTRUCTOR

// Plain vectors become the pool array of the same element type (or an Array).
template <class P, class T>
static PoolVector<P> pool_from_vector(const Vector<T> &p_vector) {
	// The element types may differ: names are converted to strings on the way, since there is no
	// pool array of StringName. A failed resize gives an empty pool, not a partly filled one.
	PoolVector<P> pool;
	int len = p_vector.size();
	if (len == 0) {
		return pool;
	}
	if (pool.resize(len) != OK) {
		return PoolVector<P>();
	}
	typename PoolVector<P>::Write w = pool.write();
	const T *src = p_vector.ptr();
	for (int i = 0; i < len; i++) {
		w[i] = P(src[i]);
	}
	return pool;
}

template <class T>
static Array array_from_vector(const Vector<T> &p_vector) {
	// Sized once before the loop, so filling it does not grow the array step by step.
	Array arr;
	int len = p_vector.size();
	arr.resize(len);
	for (int i = 0; i < len; i++) {
		arr[i] = Variant(p_vector[i]);
	}
	return arr;
}

// Variant, Plane and RID have no pool array type, so vectors of them become an ARRAY with one
// Variant per element.
Variant::Variant(const Vector<Variant> &p_array) :
	Variant(array_from_vector(p_array)) {}
Variant::Variant(const Vector<Plane> &p_array) :
	Variant(array_from_vector(p_array)) {}
Variant::Variant(const Vector<RID> &p_array) :
	Variant(array_from_vector(p_array)) {}
Variant::Variant(const Vector<uint8_t> &p_array) :
	Variant(pool_from_vector<uint8_t>(p_array)) {}
Variant::Variant(const Vector<int> &p_array) :
	Variant(pool_from_vector<int>(p_array)) {}
Variant::Variant(const Vector<real_t> &p_array) :
	Variant(pool_from_vector<real_t>(p_array)) {}
Variant::Variant(const Vector<String> &p_array) :
	Variant(pool_from_vector<String>(p_array)) {}
Variant::Variant(const Vector<StringName> &p_array) :
	Variant(pool_from_vector<String>(p_array)) {}
Variant::Variant(const Vector<Vector2> &p_array) :
	Variant(pool_from_vector<Vector2>(p_array)) {}
Variant::Variant(const Vector<Vector3> &p_array) :
	Variant(pool_from_vector<Vector3>(p_array)) {}
Variant::Variant(const Vector<Color> &p_array) :
	Variant(pool_from_vector<Color>(p_array)) {}

/* Copy and destruction */

void Variant::_copy_internal(const Variant &p_other) {
	// Only reached for non-trivial source types; this Variant holds nothing to release.
	switch (p_other.type) {
		case STRING:
			memnew_placement(_mem, String(*p_other._as<String>()));
			break;
		case TRANSFORM2D:
			// The source's pointer must not be copied: both Variants would delete the same block.
			// Each gets its own, and so do the other heap types below.
			_heap<Transform2D>() = memnew(Transform2D(*p_other._heap<Transform2D>()));
			break;
		case AABB:
			_heap<::AABB>() = memnew(::AABB(*p_other._heap<::AABB>()));
			break;
		case BASIS:
			_heap<Basis>() = memnew(Basis(*p_other._heap<Basis>()));
			break;
		case TRANSFORM:
			_heap<Transform>() = memnew(Transform(*p_other._heap<Transform>()));
			break;
		case NODE_PATH:
			memnew_placement(_mem, NodePath(*p_other._as<NodePath>()));
			break;
		case _RID:
			memnew_placement(_mem, RID(*p_other._as<RID>()));
			break;
		case OBJECT: {
			const ObjData *src = p_other._as<ObjData>();
			ObjData *od = _as<ObjData>();
			// The pointer and id are copied even when no count is taken, so an uncounted copy can
			// still be checked by get_object.
			od->obj = src->obj;
			od->id = src->id;
			_obj_counted = 0;
			// A copy takes its own count only from a counted source. If the reference hook
			// refuses, the copy is uncounted, and _clear_internal will not give back a count that
			// was never taken.
			if (p_other._obj_counted && object_hooks.reference && object_hooks.reference(src->obj)) {
				_obj_counted = 1;
			}
		} break;
		case DICTIONARY:
			memnew_placement(_mem, Dictionary(*p_other._as<Dictionary>()));
			break;
		case ARRAY:
			memnew_placement(_mem, Array(*p_other._as<Array>()));
			break;
		case POOL_BYTE_ARRAY:
			memnew_placement(_mem, PoolVector<uint8_t>(*p_other._as<PoolVector<uint8_t>>()));
			break;
		case POOL_INT_ARRAY:
			memnew_placement(_mem, PoolVector<int>(*p_other._as<PoolVector<int>>()));
			break;
		case POOL_REAL_ARRAY:
			memnew_placement(_mem, PoolVector<real_t>(*p_other._as<PoolVector<real_t>>()));
			break;
		case POOL_STRING_ARRAY:
			memnew_placement(_mem, PoolVector<String>(*p_other._as<PoolVector<String>>()));
			break;
		case POOL_VECTOR2_ARRAY:
			memnew_placement(_mem, PoolVector<Vector2>(*p_other._as<PoolVector<Vector2>>()));
			break;
		case POOL_VECTOR3_ARRAY:
			memnew_placement(_mem, PoolVector<Vector3>(*p_other._as<PoolVector<Vector3>>()));
			break;
		case POOL_COLOR_ARRAY:
			memnew_placement(_mem, PoolVector<Color>(*p_other._as<PoolVector<Color>>()));
			break;
		default:
			// Types without a case have plain bytes as payload, so copying the whole buffer is
			// enough. A new type that owns something needs its own case here and in
			// _clear_internal.
			memcpy(_mem, p_other._mem, sizeof(_mem));
			break;
	}
	// The tag is written after the payload has been built.
	type = p_other.type;
}

void Variant::_clear_internal() {
	// The type is set to NIL before the payload is released: releasing may run
	// arbitrary code (a Reference's destructor, an Array's elements) that can reach
	// this Variant again.
	Type old_type = type;
	type = NIL;
	switch (old_type) {
		case STRING:
			_as<String>()->~String();
			break;
		case TRANSFORM2D:
			// The payload here is a pointer, so the block is deleted; for types built in place the
			// destructor is called and the buffer itself stays.
			memdelete(_heap<Transform2D>());
			break;
		case AABB:
			memdelete(_heap<::AABB>());
			break;
		case BASIS:
			memdelete(_heap<Basis>());
			break;
		case TRANSFORM:
			memdelete(_heap<Transform>());
			break;
		case NODE_PATH:
			_as<NodePath>()->~NodePath();
			break;
		case _RID:
			_as<RID>()->~RID();
			break;
		case OBJECT:
			if (_obj_counted) {
				// Cleared before the hook runs, for the same reason as the type: code that reaches
				// this Variant during the release must not find a count that is being given back.
				_obj_counted = 0;
				if (object_hooks.unreference) {
					object_hooks.unreference(_as<ObjData>()->obj);
				}
			}
			break;
		case DICTIONARY:
			_as<Dictionary>()->~Dictionary();
			break;
		case ARRAY:
			_as<Array>()->~Array();
			break;
		case POOL_BYTE_ARRAY:
			_as<PoolVector<uint8_t>>()->~PoolVector<uint8_t>();
			break;
		case POOL_INT_ARRAY:
			_as<PoolVector<int>>()->~PoolVector<int>();
			break;
		case POOL_REAL_ARRAY:
			_as<PoolVector<real_t>>()->~PoolVector<real_t>();
			break;
		case POOL_STRING_ARRAY:
			_as<PoolVector<String>>()->~PoolVector<String>();
			break;
		case POOL_VECTOR2_ARRAY:
			_as<PoolVector<Vector2>>()->~PoolVector<Vector2>();
			break;
		case POOL_VECTOR3_ARRAY:
			_as<PoolVector<Vector3>>()->~PoolVector<Vector3>();
			break;
		case POOL_COLOR_ARRAY:
			_as<PoolVector<Color>>()->~PoolVector<Color>();
			break;
		default:
			break;
	}
}

// p_deep matters for dictionaries and arrays alone. Other types come back as an ordinary copy, so
// an object value refers to the same object and is not cloned.
Variant Variant::duplicate(bool p_deep) const {
	switch (type) {
		case DICTIONARY:
			return _as<Dictionary>()->duplicate(p_deep);
		case ARRAY:
			return _as<Array>()->duplicate(p_deep);
		default:
			return *this;
	}
}

/* Truth value */

static _FORCE_INLINE_ bool approx_zero(real_t p_c) {
	// |c| < max(1e-5, |c| * 1e-5): the engine's approximate equality against 0.
	real_t a = std::fabs(p_c);
	// For values from 1e-5 upward the second term is smaller than a itself, so the first one
	// decides: 0.000005 counts as zero and 0.0001 does not.
	return a < MAX(real_t(1e-5), a * real_t(1e-5));
}

// Zero means the default value of the type, not numeric zero throughout. Empty containers and
// strings count, as do identity transforms, bases and quaternions.
bool Variant::is_zero() const {
	switch (type) {
		case NIL:
			return true;
		case BOOL:
			return !_get_bool();
		case INT:
			return *_as<int64_t>() == 0;
		case REAL:
			return *_as<double>() == 0.0;
		case STRING:
			return _as<String>()->empty();
		case VECTOR2: {
			const Vector2 &v = *_as<Vector2>();
			return approx_zero(v.x) && approx_zero(v.y);
		}
		case RECT2:
			return *_as<Rect2>() == Rect2();
		case VECTOR3: {
			const Vector3 &v = *_as<Vector3>();
			return approx_zero(v.x) && approx_zero(v.y) && approx_zero(v.z);
		}
		case TRANSFORM2D:
			return *_heap<Transform2D>() == Transform2D();
		case PLANE: {
			// The distance is compared exactly, while the normal goes through the comparison of
			// Vector3.
			const Plane &p = *_as<Plane>();
			return p.normal == Vector3() && p.d == 0;
		}
		case QUAT:
			return *_as<Quat>() == Quat();
		case AABB:
			return *_heap<::AABB>() == ::AABB();
		case BASIS:
			return *_heap<Basis>() == Basis();
		case TRANSFORM:
			return *_heap<Transform>() == Transform();
		case COLOR: {
			const Color &c = *_as<Color>();
			// Opaque black is the zero colour: alpha must be 1, so a fully transparent black is
			// not zero.
			return c.r == 0 && c.g == 0 && c.b == 0 && c.a == 1;
		}
		case NODE_PATH:
			return _as<NodePath>()->is_empty();
		case _RID:
			return !_as<RID>()->is_valid();
		case OBJECT:
			// An object that has been freed counts as zero, just like a null one, because
			// get_object answers for both.
			return get_object() == nullptr;
		case DICTIONARY:
			return _as<Dictionary>()->empty();
		case ARRAY:
			return _as<Array>()->empty();
		case POOL_BYTE_ARRAY:
			return _as<PoolVector<uint8_t>>()->size() == 0;
		case POOL_INT_ARRAY:
			return _as<PoolVector<int>>()->size() == 0;
		case POOL_REAL_ARRAY:
			return _as<PoolVector<real_t>>()->size() == 0;
		case POOL_STRING_ARRAY:
			return _as<PoolVector<String>>()->size() == 0;
		case POOL_VECTOR2_ARRAY:
			return _as<PoolVector<Vector2>>()->size() == 0;
		case POOL_VECTOR3_ARRAY:
			return _as<PoolVector<Vector3>>()->size() == 0;
		case POOL_COLOR_ARRAY:
			return _as<PoolVector<Color>>()->size() == 0;
		default:
			return false;
	}
}

bool Variant::is_one() const {
	switch (type) {
		case NIL:
			return true;
		case BOOL:
			return _get_bool();
		case INT:
			return *_as<int64_t>() == 1;
		case REAL:
			return *_as<double>() == 1.0;
		case VECTOR2:
			return *_as<Vector2>() == Vector2(1, 1);
		case RECT2:
			return *_as<Rect2>() == Rect2(1, 1, 1, 1);
		case VECTOR3:
			return *_as<Vector3>() == Vector3(1, 1, 1);
		case PLANE:
			return *_as<Plane>() == Plane(1, 1, 1, 1);
		case COLOR:
			return *_as<Color>() == Color(1, 1, 1, 1);
		default:
			// Types without a natural one count as one when they are not zero, for example a
			// string with text or an array with elements.
			return !is_zero();
	}
}

// Truth is the opposite of is_zero, so an identity Transform or opaque black is false, and a REAL
// is true for anything but exactly 0.
bool Variant::_booleanize_slow() const {
	return !is_zero();
}

/* Numbers */

int64_t Variant::_to_int64_slow() const {
	switch (type) {
		case BOOL:
			return _get_bool() ? 1 : 0;
		case INT:
			return *_as<int64_t>();
		case REAL:
			return saturating_real_to_int<int64_t>(*_as<double>());
		case STRING:
			return _as<String>()->to_int64();
		default:
			return 0;
	}
}

double Variant::_to_double_slow() const {
	switch (type) {
		case BOOL:
			return _get_bool() ? 1.0 : 0.0;
		case INT:
			return double(*_as<int64_t>());
		case REAL:
			return *_as<double>();
		case STRING:
			return _as<String>()->to_double();
		default:
			return 0.0;
	}
}

// Narrow targets: INT wraps as a C++ conversion does; REAL saturates to the target;
// STRING parses with the 32-bit to_int rules.
template <class T>
static T variant_to_narrow(const Variant &p_v, int64_t (*p_wide)(const Variant &)) {
	// For unsigned char, an INT of 300 wraps to 300 - 256 = 44, while a REAL of 300.0 stops at
	// 255. A STRING is first read as a 32-bit number and then cut to the target like an INT.
	switch (p_v.get_type()) {
		case Variant::REAL:
			return saturating_real_to_int<T>(p_v._get_real());
		case Variant::STRING:
			return T(VariantInternal::string(p_v).to_int());
		default:
			return T(p_wide(p_v));
	}
}

// Wraps the 64-bit conversion as a plain function so that variant_to_narrow can take its address.
// It is reached for types other than REAL and STRING.
static int64_t wide_int(const Variant &p_v) {
	return p_v.operator signed long long();
}

// REAL is handled here because the signed path would stop at 9223372036854775807: 1e19 is above
// that but fits an unsigned 64-bit number. A negative INT wraps, so -1 becomes the largest value.
Variant::operator unsigned long long() const {
	if (type == REAL) {
		return saturating_real_to_int<unsigned long long>(*_as<double>());
	}
	return (unsigned long long)(operator signed long long());
}
// The width of unsigned long depends on the platform, so a REAL is saturated to that type directly
// and not to 64 bits first.
Variant::operator unsigned long() const {
	if (type == REAL) {
		return saturating_real_to_int<unsigned long>(*_as<double>());
	}
	return (unsigned long)(operator signed long long());
}
int Variant::_to_int32_slow() const {
	return variant_to_narrow<signed int>(*this, wide_int);
}
Variant::operator unsigned int() const {
	return variant_to_narrow<unsigned int>(*this, wide_int);
}
Variant::operator signed short() const {
	return variant_to_narrow<signed short>(*this, wide_int);
}
Variant::operator unsigned short() const {
	return variant_to_narrow<unsigned short>(*this, wide_int);
}
Variant::operator signed char() const {
	return variant_to_narrow<signed char>(*this, wide_int);
}
Variant::operator unsigned char() const {
	return variant_to_narrow<unsigned char>(*this, wide_int);
}
// Goes through the int conversion without checking that the number is a known error code.
Variant::operator Error() const {
	return Error(operator signed int());
}

/* Text and names */

Variant::operator String() const {
	if (type == STRING) {
		return *_as<String>();
	}
	return stringify();
}

Variant::operator StringName() const {
	if (type == STRING) {
		return StringName(*_as<String>());
	}
	return StringName(stringify());
}

// Only paths and text convert. Other types give an empty path, and their text form is not tried.
Variant::operator NodePath() const {
	if (type == NODE_PATH) {
		return *_as<NodePath>();
	}
	if (type == STRING) {
		return NodePath(*_as<String>());
	}
	return NodePath();
}

Variant::operator RID() const {
	if (type == _RID) {
		return *_as<RID>();
	}
	if (type == OBJECT) {
		// A freed object gives null here, so neither the hook nor the method call is made on it
		// and the result is an empty RID.
		Object *obj = get_object();
		if (obj && object_hooks.get_rid) {
			return object_hooks.get_rid(obj);
		}
		// Without a dedicated hook, ask the object's own get_rid method (resources
		// bind theirs); only a RID result counts.
		if (obj && object_hooks.call) {
			CallError ce;
			Variant ret = object_hooks.call(obj, StringName("get_rid"), nullptr, 0, ce);
			// Both tests are needed: the call may fail because the object has no such method, or
			// succeed with a value of another type, and _as would then read the wrong payload.
			if (ce.error == CallError::CALL_OK && ret.type == _RID) {
				return *ret._as<RID>();
			}
		}
	}
	return RID();
}

/* Geometry */

Variant::operator Vector2() const {
	return type == VECTOR2 ? *_as<Vector2>() : Vector2();
}
Variant::operator Rect2() const {
	return type == RECT2 ? *_as<Rect2>() : Rect2();
}
Variant::operator Vector3() const {
	return type == VECTOR3 ? *_as<Vector3>() : Vector3();
}
Variant::operator Plane() const {
	return type == PLANE ? *_as<Plane>() : Plane();
}
Variant::operator ::AABB() const {
	return type == AABB ? *_heap<::AABB>() : ::AABB();
}

Variant::operator Basis() const {
	switch (type) {
		case BASIS:
			return *_heap<Basis>();
		case QUAT:
			return Basis(*_as<Quat>());
		case VECTOR3:
			return Basis(*_as<Vector3>()); // Euler angles, YXZ order
		case TRANSFORM:
			// Only the rotation and scale are taken; the origin is dropped.
			return _heap<Transform>()->basis;
		default:
			return Basis();
	}
}

Variant::operator Quat() const {
	switch (type) {
		case QUAT:
			return *_as<Quat>();
		case BASIS:
			return _heap<Basis>()->get_quat();
		case TRANSFORM:
			return _heap<Transform>()->basis.get_quat();
		default:
			return Quat();
	}
}

Variant::operator Transform() const {
	switch (type) {
		case TRANSFORM:
			return *_heap<Transform>();
		case BASIS:
			// A rotation carries no position, so the origin is set to zero. The quaternion case
			// below does the same after turning it into a basis.
			return Transform(*_heap<Basis>(), Vector3());
		case QUAT:
			return Transform(Basis(*_as<Quat>()), Vector3());
		case TRANSFORM2D: {
			const Transform2D &t = *_heap<Transform2D>();
			Transform m;
			// The indices are swapped because Transform2D stores columns, [column][row], while
			// Basis stores rows, [row][column]. The entries not written keep the identity of a new
			// Transform, so the z axis stays as it is and origin z is 0.
			m.basis.elements[0][0] = t.elements[0][0];
			m.basis.elements[1][0] = t.elements[0][1];
			m.basis.elements[0][1] = t.elements[1][0];
			m.basis.elements[1][1] = t.elements[1][1];
			m.origin[0] = t.elements[2][0];
			m.origin[1] = t.elements[2][1];
			return m;
		}
		default:
			return Transform();
	}
}

Variant::operator Transform2D() const {
	switch (type) {
		case TRANSFORM2D:
			return *_heap<Transform2D>();
		case TRANSFORM: {
			const Transform &t = *_heap<Transform>();
			Transform2D m;
			// The reverse of the mapping above: the z row, z column and origin z are left out.
			// Going from 2D to 3D and back returns the same six numbers.
			m.elements[0][0] = t.basis.elements[0][0];
			m.elements[0][1] = t.basis.elements[1][0];
			m.elements[1][0] = t.basis.elements[0][1];
			m.elements[1][1] = t.basis.elements[1][1];
			m.elements[2][0] = t.origin[0];
			m.elements[2][1] = t.origin[1];
			return m;
		}
		default:
			return Transform2D();
	}
}

Variant::operator Color() const {
	switch (type) {
		case COLOR:
			return *_as<Color>();
		case STRING:
			return Color::html(*_as<String>());
		case INT:
			// The cast keeps the low 32 bits of the integer as the packed colour; higher bits are
			// ignored.
			return Color::hex(uint32_t(*_as<int64_t>()));
		default:
			return Color();
	}
}

/* Containers */

Variant::operator Dictionary() const {
	return type == DICTIONARY ? *_as<Dictionary>() : Dictionary();
}

template <class T>
static Array array_from_pool(const PoolVector<T> &p_pool) {
	// Builds a new Array and wraps each element in a Variant, so later changes to the Array do not
	// reach the pool. The read access is taken only when there are elements.
	Array arr;
	int len = p_pool.size();
	arr.resize(len);
	if (len == 0) {
		return arr;
	}
	typename PoolVector<T>::Read r = p_pool.read();
	for (int i = 0; i < len; i++) {
		arr[i] = Variant(r[i]);
	}
	return arr;
}

Variant::operator Array() const {
	switch (type) {
		case ARRAY:
			return *_as<Array>();
		case POOL_BYTE_ARRAY:
			return array_from_pool(*_as<PoolVector<uint8_t>>());
		case POOL_INT_ARRAY:
			return array_from_pool(*_as<PoolVector<int>>());
		case POOL_REAL_ARRAY:
			return array_from_pool(*_as<PoolVector<real_t>>());
		case POOL_STRING_ARRAY:
			return array_from_pool(*_as<PoolVector<String>>());
		case POOL_VECTOR2_ARRAY:
			return array_from_pool(*_as<PoolVector<Vector2>>());
		case POOL_VECTOR3_ARRAY:
			return array_from_pool(*_as<PoolVector<Vector3>>());
		case POOL_COLOR_ARRAY:
			return array_from_pool(*_as<PoolVector<Color>>());
		// Types that are not lists give an empty Array; a single value is not wrapped into one.
		default:
			return Array();
	}
}

template <class T>
static PoolVector<T> pool_from_array(const Array &p_array) {
	PoolVector<T> pool;
	int len = p_array.size();
	if (len == 0 || pool.resize(len) != OK) {
		return pool;
	}
	typename PoolVector<T>::Write w = pool.write();
	for (int i = 0; i < len; i++) {
		// Each element is converted by the Variant operators, which do not report a mismatch. For
		// int, the elements 2.0, "7" and null become 2, 7 and 0, so the length is kept.
		w[i] = T(p_array[i]);
	}
	return pool;
}

// Accepts the matching pool type or an Array. One pool type does not convert straight to another:
// a PoolIntArray asked for as real_t elements gives an empty pool.
#define VARIANT_POOL_CONVERSION(m_type, m_elem)            \
	Variant::operator PoolVector<m_elem>() const {         \
		if (type == m_type) {                              \
			return *_as<PoolVector<m_elem>>();             \
		}                                                  \
		if (type == ARRAY) {                               \
			return pool_from_array<m_elem>(*_as<Array>()); \
		}                                                  \
		return PoolVector<m_elem>();                       \
	}
// These pairs must match those of the constructors above.
VARIANT_POOL_CONVERSION(POOL_BYTE_ARRAY, uint8_t)
VARIANT_POOL_CONVERSION(POOL_INT_ARRAY, int)
VARIANT_POOL_CONVERSION(POOL_REAL_ARRAY, real_t)
VARIANT_POOL_CONVERSION(POOL_STRING_ARRAY, String)
VARIANT_POOL_CONVERSION(POOL_VECTOR2_ARRAY, Vector2)
VARIANT_POOL_CONVERSION(POOL_VECTOR3_ARRAY, Vector3)
VARIANT_POOL_CONVERSION(POOL_COLOR_ARRAY, Color)
#undef VARIANT_POOL_CONVERSION

template <class T, class P>
static Vector<T> vector_from_pool(const PoolVector<P> &p_pool) {
	Vector<T> out;
	int len = p_pool.size();
	// An empty source or a failed resize returns before read access is taken. The write pointer
	// below is fetched after the resize, because resizing may move the storage.
	if (len == 0 || out.resize(len) != OK) {
		return out;
	}
	typename PoolVector<P>::Read r = p_pool.read();
	T *w = out.ptrw();
	for (int i = 0; i < len; i++) {
		w[i] = T(r[i]);
	}
	return out;
}

template <class T>
static Vector<T> vector_from_array(const Array &p_array) {
	Vector<T> out;
	int len = p_array.size();
	if (len == 0 || out.resize(len) != OK) {
		return out;
	}
	T *w = out.ptrw();
	for (int i = 0; i < len; i++) {
		w[i] = T(p_array[i]);
	}
	return out;
}

// Goes through the Array conversion, so pool arrays are accepted as well as an ARRAY. Elements
// that are not a Plane or RID become a default one in the two conversions below, unless an object
// can supply its RID.
Variant::operator Vector<Variant>() const {
	return vector_from_array<Variant>(operator Array());
}
Variant::operator Vector<Plane>() const {
	return vector_from_array<Plane>(operator Array());
}
Variant::operator Vector<RID>() const {
	return vector_from_array<RID>(operator Array());
}
// Reuses the pool conversion, so an ARRAY source is accepted too and is copied twice: into a pool
// and then into the vector.
Variant::operator Vector<uint8_t>() const {
	return vector_from_pool<uint8_t>(operator PoolVector<uint8_t>());
}
Variant::operator Vector<int>() const {
	return vector_from_pool<int>(operator PoolVector<int>());
}
Variant::operator Vector<real_t>() const {
	return vector_from_pool<real_t>(operator PoolVector<real_t>());
}
Variant::operator Vector<String>() const {
	return vector_from_pool<String>(operator PoolVector<String>());
}
// Read as strings first and turned into names one by one, since names have no pool type of their
// own.
Variant::operator Vector<StringName>() const {
	return vector_from_pool<StringName>(operator PoolVector<String>());
}
Variant::operator Vector<Vector2>() const {
	return vector_from_pool<Vector2>(operator PoolVector<Vector2>());
}
Variant::operator Vector<Vector3>() const {
	return vector_from_pool<Vector3>(operator PoolVector<Vector3>());
}
Variant::operator Vector<Color>() const {
	return vector_from_pool<Color>(operator PoolVector<Color>());
}

/* Call errors */

String Variant::get_call_error_text(Object *p_base, const StringName &p_method, const Variant **p_argptrs, int p_argcount, const CallError &ce) {
	String err_text;
	switch (ce.error) {
		case CallError::CALL_OK:
			err_text = "Call OK";
			break;
		case CallError::CALL_ERROR_INVALID_METHOD:
			err_text = "Method not found.";
			break;
		case CallError::CALL_ERROR_INVALID_ARGUMENT: {
			// ce.argument counts from 0 and the message from 1. If the argument pointers are
			// missing or the index is out of range, the message says so instead of reading the
			// argument.
			int errorarg = ce.argument;
			if (p_argptrs && errorarg >= 0 && errorarg < p_argcount && p_argptrs[errorarg]) {
				err_text = "Cannot convert argument " + itos(errorarg + 1) + " from " + Variant::get_type_name(p_argptrs[errorarg]->get_type()) + " to " + Variant::get_type_name(Variant::Type(ce.expected)) + ".";
			} else {
				err_text = "Cannot convert argument " + itos(errorarg + 1) + " from [missing argptr, type unknown] to " + Variant::get_type_name(Variant::Type(ce.expected)) + ".";
			}
		} break;
		case CallError::CALL_ERROR_TOO_MANY_ARGUMENTS:
		case CallError::CALL_ERROR_TOO_FEW_ARGUMENTS:
			// ce.expected holds a number of arguments for these two errors, but a type value for
			// CALL_ERROR_INVALID_ARGUMENT.
			err_text = "Method expected " + itos(ce.expected) + " arguments, but called with " + itos(p_argcount) + ".";
			break;
		case CallError::CALL_ERROR_INSTANCE_IS_NULL:
			err_text = "Instance is null";
			break;
	}

	// Without a base object or hook the class part stays empty. A full message reads like
	// "'Node::foo': Method expected 2 arguments, but called with 3."
	String class_name;
	if (p_base && object_hooks.get_class_for_error) {
		class_name = object_hooks.get_class_for_error(p_base);
	}
	return "'" + class_name + "::" + String(p_method) + "': " + err_text;
}

/* Argument lists */

Vector<Variant> varray() {
	return Vector<Variant>();
}
// Each longer overload builds on the next shorter one and appends its last argument, so the order
// of the arguments is kept. The arguments are copied into the vector.
Vector<Variant> varray(const Variant &p_arg1) {
	Vector<Variant> v;
	v.push_back(p_arg1);
	return v;
}
Vector<Variant> varray(const Variant &p_arg1, const Variant &p_arg2) {
	Vector<Variant> v = varray(p_arg1);
	v.push_back(p_arg2);
	return v;
}
Vector<Variant> varray(const Variant &p_arg1, const Variant &p_arg2, const Variant &p_arg3) {
	Vector<Variant> v = varray(p_arg1, p_arg2);
	v.push_back(p_arg3);
	return v;
}
Vector<Variant> varray(const Variant &p_arg1, const Variant &p_arg2, const Variant &p_arg3, const Variant &p_arg4) {
	Vector<Variant> v = varray(p_arg1, p_arg2, p_arg3);
	v.push_back(p_arg4);
	return v;
}
Vector<Variant> varray(const Variant &p_arg1, const Variant &p_arg2, const Variant &p_arg3, const Variant &p_arg4, const Variant &p_arg5) {
	Vector<Variant> v = varray(p_arg1, p_arg2, p_arg3, p_arg4);
	v.push_back(p_arg5);
	return v;
}
