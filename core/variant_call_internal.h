#pragma once

// The machinery behind the built-in methods of the value types: each method is a
// plain function taking the value (by reference, const unless the method changes it)
// and its typed arguments. Its record is made from the function's own signature, so
// the reflected argument and return types cannot drift from what the call does.
//
// Only the files that register methods include this.

#include "core/variant_call.h"
#include "core/variant_internal.h"

#include <initializer_list>
#include <tuple>
#include <type_traits>
#include <utility>

// The Variant type a C++ parameter or result type stands for.
template <class T>
constexpr Variant::Type vc_type_of() {
	using D = std::remove_cvref_t<T>;
	if constexpr (std::is_same_v<D, Variant> || std::is_void_v<D>) {
		return Variant::NIL;
	} else if constexpr (std::is_same_v<D, bool>) {
		return Variant::BOOL;
	} else if constexpr (std::is_integral_v<D> || std::is_enum_v<D>) {
		return Variant::INT;
	} else if constexpr (std::is_floating_point_v<D>) {
		return Variant::REAL;
	} else if constexpr (std::is_same_v<D, String> || std::is_same_v<D, StringName>) {
		return Variant::STRING;
	} else if constexpr (std::is_same_v<D, Vector2>) {
		return Variant::VECTOR2;
	} else if constexpr (std::is_same_v<D, Rect2>) {
		return Variant::RECT2;
	} else if constexpr (std::is_same_v<D, Vector3>) {
		return Variant::VECTOR3;
	} else if constexpr (std::is_same_v<D, Transform2D>) {
		return Variant::TRANSFORM2D;
	} else if constexpr (std::is_same_v<D, Plane>) {
		return Variant::PLANE;
	} else if constexpr (std::is_same_v<D, Quat>) {
		return Variant::QUAT;
	} else if constexpr (std::is_same_v<D, ::AABB>) {
		return Variant::AABB;
	} else if constexpr (std::is_same_v<D, Basis>) {
		return Variant::BASIS;
	} else if constexpr (std::is_same_v<D, Transform>) {
		return Variant::TRANSFORM;
	} else if constexpr (std::is_same_v<D, Color>) {
		return Variant::COLOR;
	} else if constexpr (std::is_same_v<D, NodePath>) {
		return Variant::NODE_PATH;
	} else if constexpr (std::is_same_v<D, RID>) {
		return Variant::_RID;
	} else if constexpr (std::is_same_v<D, Object *>) {
		return Variant::OBJECT;
	} else if constexpr (std::is_same_v<D, Dictionary>) {
		return Variant::DICTIONARY;
	} else if constexpr (std::is_same_v<D, Array>) {
		return Variant::ARRAY;
	} else if constexpr (std::is_same_v<D, PoolVector<uint8_t>> || std::is_same_v<D, Vector<uint8_t>>) {
		return Variant::POOL_BYTE_ARRAY;
	} else if constexpr (std::is_same_v<D, PoolVector<int>> || std::is_same_v<D, Vector<int>>) {
		return Variant::POOL_INT_ARRAY;
	} else if constexpr (std::is_same_v<D, PoolVector<real_t>> || std::is_same_v<D, Vector<real_t>>) {
		return Variant::POOL_REAL_ARRAY;
	} else if constexpr (std::is_same_v<D, PoolVector<String>> || std::is_same_v<D, Vector<String>>) {
		return Variant::POOL_STRING_ARRAY;
	} else if constexpr (std::is_same_v<D, PoolVector<Vector2>> || std::is_same_v<D, Vector<Vector2>>) {
		return Variant::POOL_VECTOR2_ARRAY;
	} else if constexpr (std::is_same_v<D, PoolVector<Vector3>> || std::is_same_v<D, Vector<Vector3>>) {
		return Variant::POOL_VECTOR3_ARRAY;
	} else if constexpr (std::is_same_v<D, PoolVector<Color>> || std::is_same_v<D, Vector<Color>>) {
		return Variant::POOL_COLOR_ARRAY;
	} else {
		static_assert(sizeof(D) == 0, "no Variant type for this C++ type");
		return Variant::NIL;
	}
}

// An argument converted to the parameter's type by the ordinary conversion rules
// (a value that does not convert gives the type's default).
template <class T>
_FORCE_INLINE_ T vc_convert(const Variant &p_v) {
	if constexpr (std::is_same_v<T, Variant>) {
		return p_v;
	} else if constexpr (std::is_enum_v<T>) {
		return T(p_v.operator int());
	} else {
		// Named, since several value types can be built from more than one of
		// Variant's conversions.
		return p_v.operator T();
	}
}

// Whether a Variant of the type vc_type_of<T>() holds exactly a T, so that a const
// reference parameter can point into it instead of receiving a copy (which, for the
// shared handles, would cost two atomic operations per argument).
template <class T>
constexpr bool vc_payload_is() {
	constexpr Variant::Type t = vc_type_of<T>();
	if constexpr (std::is_same_v<T, String>) {
		return true;
	} else if constexpr (t == Variant::NIL || t == Variant::BOOL || t == Variant::INT || t == Variant::REAL || t == Variant::STRING || t == Variant::OBJECT) {
		return false;
	} else {
		// The pool types also stand for plain vectors, which are stored differently.
		return !std::is_same_v<T, Vector<uint8_t>> && !std::is_same_v<T, Vector<int>> && !std::is_same_v<T, Vector<real_t>> && !std::is_same_v<T, Vector<String>> && !std::is_same_v<T, Vector<Vector2>> && !std::is_same_v<T, Vector<Vector3>> && !std::is_same_v<T, Vector<Color>>;
	}
}

template <class T>
_FORCE_INLINE_ const T *vc_payload(const Variant &p_v) {
	if constexpr (std::is_same_v<T, Transform2D> || std::is_same_v<T, ::AABB> || std::is_same_v<T, Basis> || std::is_same_v<T, Transform>) {
		return VariantInternal::get_heap<T>(&p_v);
	} else {
		return VariantInternal::get<T>(&p_v);
	}
}

// One argument as the parameter receives it.
template <class A>
struct VCArg {
	using D = std::remove_cvref_t<A>;
	D value;
	explicit _FORCE_INLINE_ VCArg(const Variant &p_v) :
		value(vc_convert<D>(p_v)) {}
	_FORCE_INLINE_ const D &get() const { return value; }
};
template <>
struct VCArg<const Variant &> {
	const Variant &value;
	explicit _FORCE_INLINE_ VCArg(const Variant &p_v) :
		value(p_v) {}
	_FORCE_INLINE_ const Variant &get() const { return value; }
};
// A const reference to a value type points into a Variant of that type, and holds a
// converted copy otherwise.
template <class T>
requires(!std::is_same_v<T, Variant> && vc_payload_is<T>()) struct VCArg<const T &> {
	T converted;
	const T *ptr;
	explicit _FORCE_INLINE_ VCArg(const Variant &p_v) {
		if (likely(p_v.get_type() == vc_type_of<T>())) {
			ptr = vc_payload<T>(p_v);
		} else {
			converted = vc_convert<T>(p_v);
			ptr = &converted;
		}
	}
	_FORCE_INLINE_ const T &get() const { return *ptr; }
};

// The value a method runs on, inside the Variant's payload (in place, so changes made
// by a non-const method stay in the Variant).
template <class T>
_FORCE_INLINE_ T &vc_self(Variant &p_v) {
	if constexpr (std::is_same_v<T, Transform2D> || std::is_same_v<T, ::AABB> || std::is_same_v<T, Basis> || std::is_same_v<T, Transform>) {
		return *VariantInternal::get_heap<T>(&p_v);
	} else {
		return *VariantInternal::get<T>(&p_v);
	}
}

template <class R, class S, class... A, size_t... I>
_FORCE_INLINE_ Variant vc_apply(R (*p_fn)(S, A...), Variant &p_self, const Variant **p_args, std::index_sequence<I...>) {
	using T = std::remove_cvref_t<S>;
	// The arguments are read before the method runs: it may change the value, and an
	// argument may live inside it.
	std::tuple<VCArg<A>...> args(*p_args[I]...);
	if constexpr (std::is_void_v<R>) {
		p_fn(vc_self<T>(p_self), std::get<I>(args).get()...);
		return Variant();
	} else {
		return Variant(p_fn(vc_self<T>(p_self), std::get<I>(args).get()...));
	}
}

template <class R, class S, class... A>
Variant vc_invoke(VariantBuiltInMethod::Fn p_fn, Variant &p_self, const Variant **p_args) {
	return vc_apply(reinterpret_cast<R (*)(S, A...)>(p_fn), p_self, p_args, std::index_sequence_for<A...>{});
}

// Adapts a member function to the plain form: VC_M(Vector2, length).
template <auto M>
struct VCMember;
template <class T, class R, class... A, R (T::*M)(A...) const>
struct VCMember<M> {
	static R call(const T &p_self, A... p_args) { return (p_self.*M)(std::forward<A>(p_args)...); }
};
template <class T, class R, class... A, R (T::*M)(A...)>
struct VCMember<M> {
	static R call(T &p_self, A... p_args) { return (p_self.*M)(std::forward<A>(p_args)...); }
};
#define VC_M(m_class, m_method) (&VCMember<&m_class::m_method>::call)

class VariantCallRegistry {
public:
	static void add(Variant::Type p_type, const char *p_name, VariantBuiltInMethod &&p_method);
	static void add_constructor(Variant::Type p_type, VariantBuiltInConstructor &&p_constructor);
	static void add_constant(Variant::Type p_type, const char *p_name, const Variant &p_value);

	// The record of one method from its plain function. p_arg_names names every
	// parameter after the value; p_defaults cover the last ones.
	template <class R, class S, class... A>
	static void bind(Variant::Type p_type, const char *p_name, R (*p_fn)(S, A...), std::initializer_list<const char *> p_arg_names = {}, std::initializer_list<Variant> p_defaults = {}) {
		static_assert(sizeof...(A) <= VariantBuiltInMethod::MAX_ARGS, "built-in methods take at most five arguments");
		static_assert(std::is_reference_v<S>, "the value is taken by reference");
		VariantBuiltInMethod m;
		m.fn = reinterpret_cast<VariantBuiltInMethod::Fn>(p_fn);
		m.invoke = &vc_invoke<R, S, A...>;
		m.signature.return_type = vc_type_of<R>();
		m.signature.has_return = !std::is_void_v<R>;
		m.signature.is_const = std::is_const_v<std::remove_reference_t<S>>;
		const Variant::Type types[] = { vc_type_of<A>()..., Variant::NIL };
		for (size_t i = 0; i < sizeof...(A); i++) {
			m.signature.argument_types.push_back(types[i]);
		}
		for (const char *n : p_arg_names) {
			m.signature.argument_names.push_back(StringName(n));
		}
		for (const Variant &d : p_defaults) {
			m.signature.default_arguments.push_back(d);
		}
		add(p_type, p_name, std::move(m));
	}

	// The same for a method whose result type is a Variant but is known to be of one
	// type (reflection reports that type).
	template <class R, class S, class... A>
	static void bind_typed(Variant::Type p_type, const char *p_name, Variant::Type p_return, R (*p_fn)(S, A...), std::initializer_list<const char *> p_arg_names = {}, std::initializer_list<Variant> p_defaults = {}) {
		bind(p_type, p_name, p_fn, p_arg_names, p_defaults);
		set_return_type(p_type, p_name, p_return);
	}
	static void set_return_type(Variant::Type p_type, const char *p_name, Variant::Type p_return);

	static void constructor(Variant::Type p_type, Variant (*p_fn)(const Variant **), std::initializer_list<std::pair<const char *, Variant::Type>> p_args) {
		VariantBuiltInConstructor c;
		c.construct = p_fn;
		for (const auto &a : p_args) {
			c.argument_names.push_back(StringName(a.first));
			c.argument_types.push_back(a.second);
		}
		add_constructor(p_type, std::move(c));
	}
};

// Registration of each group of types (one file per group).
void register_variant_string_methods();
void register_variant_math_methods();
void register_variant_container_methods();
