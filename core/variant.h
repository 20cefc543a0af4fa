#pragma once

// Variant: the engine's one dynamic value.
//
// A Variant is a 32-bit type tag, a 32-bit word used only by OBJECT values and a
// 16-byte payload. Values that fit (numbers, the small geometry types, and the
// handles String, NodePath, RID, Array, Dictionary and the pool arrays, each a single
// pointer) are stored in the payload itself, so copying them never allocates. The
// four larger geometry types (Transform2D, AABB, Basis, Transform) live in a heap
// block the Variant owns and copies.
//
// Invariants the fast paths rely on:
// - Types in TRIVIAL_TYPES_MASK hold plain bytes: copying is a copy of the 24 bytes
//   and destroying them is a no-op.
// - Every payload type is trivially relocatable (none holds a pointer into itself),
//   so a move is a copy of the bytes after which the source is set to NIL without
//   running its destructor.
// - OBJECT stores the object pointer beside its instance id. A value that is not a
//   counted Reference never keeps the object alive, so every dereference first asks
//   ObjectDB (through the object hooks) whether the id is still alive; a dead object
//   reads as a null instance. A counted Reference is alive for as long as the value.
//
// The numbers of the types are fixed: files and the network carry them.

#include "core/typedefs.h"

#include <cstring>

class String;
class StringName;
class NodePath;
class RID;
class Object;
class Array;
class Dictionary;
struct Vector2;
struct Rect2;
struct Vector3;
struct Transform2D;
struct Plane;
struct Quat;
struct AABB;
struct Basis;
struct Transform;
struct Color;
template <class T>
class Vector;
template <class T>
class PoolVector;
template <class T, class A>
class List;
struct DefaultAllocator;
struct MethodInfo;

typedef PoolVector<uint8_t> PoolByteArray;
typedef PoolVector<int> PoolIntArray;
typedef PoolVector<real_t> PoolRealArray;
typedef PoolVector<String> PoolStringArray;
typedef PoolVector<Vector2> PoolVector2Array;
typedef PoolVector<Vector3> PoolVector3Array;
typedef PoolVector<Color> PoolColorArray;

struct VariantObjectHooks;

class Variant {
public:
	// The order of this list is fixed: the numbers are stored in files and sent over
	// the network. The underlying type is fixed so that any number read from outside
	// is a valid value to range-check.
	enum Type : int {
		NIL,
		BOOL,
		INT,
		REAL,
		STRING,
		VECTOR2,
		RECT2,
		VECTOR3,
		TRANSFORM2D,
		PLANE,
		QUAT,
		AABB,
		BASIS,
		TRANSFORM,
		COLOR,
		NODE_PATH,
		_RID,
		OBJECT,
		DICTIONARY,
		ARRAY,
		POOL_BYTE_ARRAY,
		POOL_INT_ARRAY,
		POOL_REAL_ARRAY,
		POOL_STRING_ARRAY,
		POOL_VECTOR2_ARRAY,
		POOL_VECTOR3_ARRAY,
		POOL_COLOR_ARRAY,
		VARIANT_MAX
	};

	// Operators of evaluate(); the numbers are published to scripts.
	enum Operator : int {
		OP_EQUAL,
		OP_NOT_EQUAL,
		OP_LESS,
		OP_LESS_EQUAL,
		OP_GREATER,
		OP_GREATER_EQUAL,
		OP_ADD,
		OP_SUBTRACT,
		OP_MULTIPLY,
		OP_DIVIDE,
		OP_NEGATE,
		OP_POSITIVE,
		OP_MODULE,
		OP_STRING_CONCAT,
		OP_SHIFT_LEFT,
		OP_SHIFT_RIGHT,
		OP_BIT_AND,
		OP_BIT_OR,
		OP_BIT_XOR,
		OP_BIT_NEGATE,
		OP_AND,
		OP_OR,
		OP_XOR,
		OP_NOT,
		OP_IN,
		OP_MAX
	};

	// Result record of every dynamic call.
	struct CallError {
		enum Error {
			CALL_OK,
			CALL_ERROR_INVALID_METHOD,
			CALL_ERROR_INVALID_ARGUMENT,   // expected is the type number
			CALL_ERROR_TOO_MANY_ARGUMENTS, // expected is the argument count
			CALL_ERROR_TOO_FEW_ARGUMENTS,  // expected is the argument count
			CALL_ERROR_INSTANCE_IS_NULL,
		};
		Error error = CALL_OK;
		int argument = 0;
		int expected = 0;
	};

private:
	// Types whose payload is plain bytes (no handle, no heap block).
	static constexpr uint32_t TRIVIAL_TYPES_MASK = (1u << NIL) | (1u << BOOL) | (1u << INT) | (1u << REAL) | (1u << VECTOR2) | (1u << RECT2) | (1u << VECTOR3) | (1u << PLANE) | (1u << QUAT) | (1u << COLOR);

	struct ObjData {
		Object *obj;
		ObjectID id;
	};

	Type type = NIL;
	// OBJECT only: true when this value holds a count on a Reference.
	uint32_t _obj_counted = 0;
	// Zeroed so that copying the bytes of a NIL (or of a short payload) never reads
	// indeterminate memory.
	alignas(8) unsigned char _mem[16] = {};

	static VariantObjectHooks object_hooks;

	template <class T>
	_FORCE_INLINE_ T *_as() { return reinterpret_cast<T *>(_mem); }
	template <class T>
	_FORCE_INLINE_ const T *_as() const { return reinterpret_cast<const T *>(_mem); }
	template <class T>
	_FORCE_INLINE_ T *&_heap() { return *reinterpret_cast<T **>(_mem); }
	template <class T>
	_FORCE_INLINE_ T *_heap() const { return *reinterpret_cast<T *const *>(_mem); }

	static _FORCE_INLINE_ bool _is_trivial(Type p_type) { return (TRIVIAL_TYPES_MASK >> p_type) & 1u; }

	// Copied as two 8-byte words: payloads are written as 8-byte (or smaller) stores,
	// and one 16-byte load of them would stall on store forwarding in the common
	// "construct a temporary, then assign it" sequence.
	_FORCE_INLINE_ void _raw_copy(const Variant &p_other) {
		type = p_other.type;
		_obj_counted = p_other._obj_counted;
		uint64_t w0, w1;
		memcpy(&w0, p_other._mem, 8);
		memcpy(&w1, p_other._mem + 8, 8);
		__asm__(""
				: "+r"(w0), "+r"(w1)); // keep the two words apart (no vector merge)
		memcpy(_mem, &w0, 8);
		memcpy(_mem + 8, &w1, 8);
	}

	void _clear_internal();
	void _copy_internal(const Variant &p_other); // this is NIL or trivial, p_other is not trivial
	void _init_object(const Object *p_object);

	bool _booleanize_slow() const;
	int64_t _to_int64_slow() const;
	int _to_int32_slow() const;
	double _to_double_slow() const;

	friend class VariantInternal;

public:
	static String get_type_name(Variant::Type p_type);
	static bool can_convert(Type p_type_from, Type p_type_to);
	static bool can_convert_strict(Type p_type_from, Type p_type_to);

	// Installed once by the object model; see VariantObjectHooks.
	static void set_object_hooks(const VariantObjectHooks &p_hooks);
	static const VariantObjectHooks &get_object_hooks() { return object_hooks; }

	_FORCE_INLINE_ Type get_type() const { return type; }

	bool is_ref() const; // an OBJECT holding a counted Reference
	_FORCE_INLINE_ bool is_num() const { return type == INT || type == REAL; }
	_FORCE_INLINE_ bool is_array() const { return type >= ARRAY; }
	bool is_shared() const; // OBJECT, ARRAY or DICTIONARY: copies alias one another

	bool is_zero() const;
	bool is_one() const;
	// The truth value: the negation of is_zero().
	_FORCE_INLINE_ bool booleanize() const {
		switch (type) {
			case NIL:
				return false;
			case BOOL:
				return _get_bool();
			case INT:
				return *_as<int64_t>() != 0;
			default:
				return _booleanize_slow();
		}
	}

	void clear() {
		if (!_is_trivial(type)) {
			_clear_internal();
		}
		type = NIL;
	}
	// Assignment that shares handles (the same as operator=).
	void reference(const Variant &p_variant) { *this = p_variant; }

	Variant duplicate(bool p_deep = false) const;

	// Conversions. They never fail: a value that cannot be converted gives the target's
	// default.
	operator bool() const { return booleanize(); }
	// The common cases (the value already has the type) are inline: scripts convert on
	// every typed operation.
	_FORCE_INLINE_ operator signed int() const { return likely(type == INT) ? int(*_as<int64_t>()) : _to_int32_slow(); }
	operator unsigned int() const;
	_FORCE_INLINE_ operator signed long() const { return likely(type == INT) ? *_as<int64_t>() : _to_int64_slow(); }
	operator unsigned long() const;
	_FORCE_INLINE_ operator signed long long() const { return likely(type == INT) ? *_as<int64_t>() : _to_int64_slow(); }
	operator unsigned long long() const;
	operator signed short() const;
	operator unsigned short() const;
	operator signed char() const;
	operator unsigned char() const;
	_FORCE_INLINE_ operator float() const { return float(operator double()); }
	_FORCE_INLINE_ operator double() const { return likely(type == REAL) ? *_as<double>() : _to_double_slow(); }
	operator String() const;
	operator StringName() const;
	operator Vector2() const;
	operator Rect2() const;
	operator Vector3() const;
	operator Plane() const;
	operator ::AABB() const;
	operator Quat() const;
	operator Basis() const;
	operator Transform() const;
	operator Transform2D() const;
	operator Color() const;
	operator NodePath() const;
	operator RID() const;
	// The object, or null when the value holds none or the object has been freed.
	operator Object *() const;
	operator Dictionary() const;
	operator Array() const;
	operator PoolVector<uint8_t>() const;
	operator PoolVector<int>() const;
	operator PoolVector<real_t>() const;
	operator PoolVector<String>() const;
	operator PoolVector<Vector2>() const;
	operator PoolVector<Vector3>() const;
	operator PoolVector<Color>() const;
	operator Vector<Variant>() const;
	operator Vector<uint8_t>() const;
	operator Vector<int>() const;
	operator Vector<real_t>() const;
	operator Vector<String>() const;
	operator Vector<StringName>() const;
	operator Vector<Vector2>() const;
	operator Vector<Vector3>() const;
	operator Vector<Color>() const;
	operator Vector<Plane>() const;
	operator Vector<RID>() const;
	operator Error() const;

	// OBJECT access. get_object() is the checked pointer (null when freed);
	// get_object_instance_id() is the id stored with it (0 for none), whatever the
	// object's state. is_object_alive() is false for a null or freed object.
	Object *get_object() const;
	ObjectID get_object_instance_id() const;
	bool is_object_alive() const;

	// Construction.
	Variant(bool p_bool) {
		// Written as a whole word so the copy that usually follows reads one store.
		type = BOOL;
		uint64_t word = p_bool ? 1 : 0;
		memcpy(_mem, &word, sizeof(word));
	}
	Variant(signed int p_int) { _set_int(p_int); }
	Variant(unsigned int p_int) { _set_int(p_int); }
	Variant(signed long p_int) { _set_int(p_int); }
	Variant(unsigned long p_int) { _set_int(int64_t(p_int)); }
	Variant(signed long long p_int) { _set_int(p_int); }
	Variant(unsigned long long p_int) { _set_int(int64_t(p_int)); }
	Variant(signed short p_int) { _set_int(p_int); }
	Variant(unsigned short p_int) { _set_int(p_int); }
	Variant(signed char p_int) { _set_int(p_int); }
	Variant(unsigned char p_int) { _set_int(p_int); }
	Variant(float p_float) { _set_real(p_float); }
	Variant(double p_double) { _set_real(p_double); }
	Variant(const String &p_string);
	// Takes the text over without touching its reference count (a String result).
	Variant(String &&p_string);
	Variant(const StringName &p_string); // stored as STRING
	Variant(const char *const p_cstring);
	Variant(const CharType *p_wstring);
	Variant(const Vector2 &p_vector2);
	Variant(const Rect2 &p_rect2);
	Variant(const Vector3 &p_vector3);
	Variant(const Plane &p_plane);
	Variant(const ::AABB &p_aabb);
	Variant(const Quat &p_quat);
	Variant(const Basis &p_matrix);
	Variant(const Transform2D &p_transform);
	Variant(const Transform &p_transform);
	Variant(const Color &p_color);
	Variant(const NodePath &p_node_path);
	Variant(const RID &p_rid);
	// A Reference is counted (first-reference semantics, as a new Ref); any other
	// object is only pointed to.
	Variant(const Object *p_object);
	// Points to the object without taking a count, even for a Reference: for code
	// that must name an object still being constructed (a script's self in _init).
	static Variant from_object_uncounted(const Object *p_object);
	Variant(const Dictionary &p_dictionary);
	Variant(const Array &p_array);
	Variant(const PoolVector<uint8_t> &p_raw_array);
	Variant(const PoolVector<int> &p_int_array);
	Variant(const PoolVector<real_t> &p_real_array);
	Variant(const PoolVector<String> &p_string_array);
	Variant(const PoolVector<Vector2> &p_vector2_array);
	Variant(const PoolVector<Vector3> &p_vector3_array);
	Variant(const PoolVector<Color> &p_color_array);
	Variant(const Vector<Variant> &p_array); // ARRAY
	Variant(const Vector<uint8_t> &p_array);
	Variant(const Vector<int> &p_array);
	Variant(const Vector<real_t> &p_array);
	Variant(const Vector<String> &p_array);
	Variant(const Vector<StringName> &p_array); // POOL_STRING_ARRAY
	Variant(const Vector<Vector2> &p_array);
	Variant(const Vector<Vector3> &p_array);
	Variant(const Vector<Color> &p_array);
	Variant(const Vector<Plane> &p_array); // ARRAY
	Variant(const Vector<RID> &p_array);   // ARRAY

	// Copy and move. Assignment is safe when the source lives inside the target's
	// payload (an element of the Array this Variant holds, for example): the new value
	// is taken before the old one is released.
	_FORCE_INLINE_ Variant(const Variant &p_variant) {
		if (likely(_is_trivial(p_variant.type))) {
			_raw_copy(p_variant);
		} else {
			_copy_internal(p_variant);
		}
	}
	_FORCE_INLINE_ Variant(Variant &&p_variant) noexcept {
		_raw_copy(p_variant);
		p_variant.type = NIL;
	}
	_FORCE_INLINE_ Variant &operator=(const Variant &p_variant) {
		if (unlikely(this == &p_variant)) {
			return *this;
		}
		if (likely(_is_trivial(type))) {
			// Nothing of ours is released, so the source cannot be freed under us.
			if (likely(_is_trivial(p_variant.type))) {
				_raw_copy(p_variant);
			} else {
				_copy_internal(p_variant);
			}
			return *this;
		}
		Variant held(p_variant);
		_clear_internal();
		_raw_copy(held);
		held.type = NIL;
		return *this;
	}
	_FORCE_INLINE_ Variant &operator=(Variant &&p_variant) noexcept {
		if (unlikely(this == &p_variant)) {
			return *this;
		}
		if (likely(_is_trivial(type))) {
			_raw_copy(p_variant);
			p_variant.type = NIL;
			return *this;
		}
		// Take the source out first: it may live inside what we are about to release.
		Variant held(static_cast<Variant &&>(p_variant));
		_clear_internal();
		_raw_copy(held);
		held.type = NIL;
		return *this;
	}
	_FORCE_INLINE_ Variant() {}
	_FORCE_INLINE_ ~Variant() {
		if (!_is_trivial(type)) {
			_clear_internal();
		}
	}

	// Index and key access (the script subscript a[k]) and member access (a.name).
	// r_valid is false for an unknown member, an index out of range, a key of the
	// wrong type or, for the setters, a value of the wrong type. Negative indices
	// count from the end.
	Variant get(const Variant &p_key, bool *r_valid = nullptr) const;
	void set(const Variant &p_key, const Variant &p_value, bool *r_valid = nullptr);
	Variant get_named(const StringName &p_name, bool *r_valid = nullptr) const;
	void set_named(const StringName &p_name, const Variant &p_value, bool *r_valid = nullptr);

	// The iteration protocol of the script 'for' loop: iter_init once, then iter_get
	// and iter_next until it returns false. r_iter is the loop's iterator value.
	bool iter_init(Variant &r_iter, bool &r_valid) const;
	bool iter_next(Variant &r_iter, bool &r_valid) const;
	Variant iter_get(const Variant &r_iter, bool &r_valid) const;

	// Comparisons and hashing.
	// Operator table: see variant_op.cpp. r_valid is false for a combination the
	// table does not allow; the result must then not be used.
	static void evaluate(const Operator &p_op, const Variant &p_a, const Variant &p_b, Variant &r_ret, bool &r_valid);
	static _FORCE_INLINE_ Variant evaluate(const Operator &p_op, const Variant &p_a, const Variant &p_b) {
		bool valid = true;
		Variant res;
		evaluate(p_op, p_a, p_b, res, valid);
		return res;
	}
	static String get_operator_name(Operator p_op);

	// Same type and equal by OP_EQUAL.
	bool operator==(const Variant &p_variant) const;
	bool operator!=(const Variant &p_variant) const { return !(*this == p_variant); }
	// Type numbers first, then OP_LESS: the order sorting uses.
	bool operator<(const Variant &p_variant) const;

	uint32_t hash() const;
	// Key equality of hash maps: like == but NaN equals NaN in floats, and Arrays
	// compare element by element with hash_compare.
	bool hash_compare(const Variant &p_variant) const;

	// Text form (the print and str() form).
	String stringify() const;

	static String get_call_error_text(Object *p_base, const StringName &p_method, const Variant **p_argptrs, int p_argcount, const CallError &ce);

	// Built-in methods of the value types, called by name (variant_call.cpp). A call on
	// an OBJECT goes to the object. Methods that change the value change this Variant.
	Variant call(const StringName &p_method, const Variant **p_args, int p_argcount, CallError &r_error);
	bool has_method(const StringName &p_method) const;
	static bool has_builtin_method(Type p_type, const StringName &p_method);
	static Vector<Variant> get_method_default_arguments(Type p_type, const StringName &p_method);
	static Type get_method_return_type(Type p_type, const StringName &p_method, bool *r_has_return = nullptr);
	static Vector<Type> get_method_argument_types(Type p_type, const StringName &p_method);
	static Vector<StringName> get_method_argument_names(Type p_type, const StringName &p_method);
	static bool is_method_const(Type p_type, const StringName &p_method);
	// The methods of the value's type (or, for an OBJECT, of the object), in
	// registration order. Needs the object model (variant_call_info.cpp).
	void get_method_list(List<MethodInfo, DefaultAllocator> *p_list) const;
	static void get_constructor_list(Type p_type, List<MethodInfo, DefaultAllocator> *p_list);
	// The value of type p_type made from the arguments (see variant_call.cpp).
	static Variant construct(Type p_type, const Variant **p_args, int p_argcount, CallError &r_error, bool p_strict = true);
	// Named constants of the value types (Vector2.ZERO ...), in registration order.
	static void get_constants_for_type(Type p_type, List<StringName, DefaultAllocator> *p_constants);
	static bool has_constant(Type p_type, const StringName &p_value);
	static Variant get_constant_value(Type p_type, const StringName &p_value, bool *r_valid = nullptr);
	// Builds and frees the method, constructor and constant tables; start-up calls
	// them once StringName is set up.
	static void _register_variant_methods();
	static void _unregister_variant_methods();

	// Unchecked access to the payload for code that has switched on the type already
	// (operators, the script VM, encoders).
	_FORCE_INLINE_ int64_t _get_int() const { return *_as<int64_t>(); }
	_FORCE_INLINE_ double _get_real() const { return *_as<double>(); }
	_FORCE_INLINE_ bool _get_bool() const { return _mem[0] != 0; }

private:
	_FORCE_INLINE_ void _set_int(int64_t p_int) {
		type = INT;
		*_as<int64_t>() = p_int;
	}
	_FORCE_INLINE_ void _set_real(double p_real) {
		type = REAL;
		*_as<double>() = p_real;
	}
};

static_assert(sizeof(Variant) == 24, "Variant must stay a tag plus a 16-byte payload");

// A Variant moves by copying its bytes and forgetting the source (see its move
// constructor): nothing points back at a Variant's address, so the containers may
// grow a block of them with realloc.
template <class T>
struct TriviallyRelocatable;
template <>
struct TriviallyRelocatable<Variant> {
	static constexpr bool value = true;
};

// The seam to the object model. Variant stores Object pointers but knows nothing of
// Object's layout; the object model installs these functions at start-up. Until it
// does, no object is alive (every OBJECT value reads as null) and nothing is counted.
struct VariantObjectHooks {
	// The live object with this instance id, or null (ObjectDB lookup).
	Object *(*get_instance)(ObjectID p_id) = nullptr;
	ObjectID (*get_instance_id)(const Object *p_obj) = nullptr;
	// For a Reference: takes a counted reference with first-reference semantics
	// (Ref construction from a pointer) and returns true. False, with no count taken,
	// for an object that is not a Reference or is already dying.
	bool (*init_ref)(Object *p_obj) = nullptr;
	// Adds one count to a Reference this value already counts (copying the value).
	bool (*reference)(Object *p_obj) = nullptr;
	// Drops one count; deletes the object when it was the last.
	void (*unreference)(Object *p_obj) = nullptr;
	// Text form of a live object (Object::to_string).
	String (*to_string)(Object *p_obj) = nullptr;
	// Class name as call errors show it: the class, followed for a resource saved in
	// its own file by "(" + file name + ")".
	String (*get_class_for_error)(const Object *p_obj) = nullptr;
	// The RID a live object stands for (a resource's RID, or its get_rid method).
	// Optional: without it the object's "get_rid" method is called.
	RID(*get_rid)
	(Object *p_obj) = nullptr;
	// Object::has_method: the class registry's and the script's methods.
	bool (*has_method)(const Object *p_obj, const StringName &p_method) = nullptr;
	// Object::call: a dynamic call by name.
	Variant (*call)(Object *p_obj, const StringName &p_method, const Variant **p_args, int p_argcount, Variant::CallError &r_error) = nullptr;
	// Keyed get (Object::get for a name, the keyed-get hook otherwise); r_valid is
	// false when the object has no such property.
	Variant (*get)(Object *p_obj, const Variant &p_key, bool *r_valid) = nullptr;
	// Keyed set (Object::set for a name, the keyed-set hook otherwise).
	void (*set)(Object *p_obj, const Variant &p_key, const Variant &p_value, bool *r_valid) = nullptr;
};

// Hasher and comparator for hash maps keyed by Variant (Dictionary).
struct VariantHasher {
	static _FORCE_INLINE_ uint32_t hash(const Variant &p_variant) { return p_variant.hash(); }
};
struct VariantComparator {
	static _FORCE_INLINE_ bool compare(const Variant &p_lhs, const Variant &p_rhs) { return p_lhs.hash_compare(p_rhs); }
};

// Helpers for building argument lists of dynamic calls.
Vector<Variant> varray();
Vector<Variant> varray(const Variant &p_arg1);
Vector<Variant> varray(const Variant &p_arg1, const Variant &p_arg2);
Vector<Variant> varray(const Variant &p_arg1, const Variant &p_arg2, const Variant &p_arg3);
Vector<Variant> varray(const Variant &p_arg1, const Variant &p_arg2, const Variant &p_arg3, const Variant &p_arg4);
Vector<Variant> varray(const Variant &p_arg1, const Variant &p_arg2, const Variant &p_arg3, const Variant &p_arg4, const Variant &p_arg5);
