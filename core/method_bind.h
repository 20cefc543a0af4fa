#pragma once

// MethodBind: the uniform call record of one bound native method, adapting a typed
// member function to a dynamic call with Variant arguments.
//
// One class template covers every shape: (const or not) x (returns or not) x any
// number of parameters. The parameter pack is expanded once per bound signature
// into a direct call, so there is no macro-generated family of classes and the
// per-shape code is a single short function. Arguments missing from a call take
// the bound default of that parameter or NIL; each argument is converted to the
// parameter type by the Variant conversion rules (no type check, as documented for
// script calls); extra arguments are ignored. Only variable-argument binds report
// call errors of their own.
//
// ptrcall skips the conversions: each entry of p_args points to a value of the
// parameter's plain type (const and reference removed; enums as their own type,
// object parameters as a pointer to the object pointer) and r_ret, when the method
// returns a value, to a value of the plain return type.

#include <type_traits>
#include <utility>

#include "core/object.h"

template <class T>
class Ref;

// Class types, listed one by one; anything else fails to compile where it is bound.
template <class T>
struct VariantTypeOfClass;
#define OV_VARIANT_TYPE_OF(m_type, m_variant_type)                      \
	template <>                                                         \
	struct VariantTypeOfClass<m_type> {                                 \
		static constexpr Variant::Type value = Variant::m_variant_type; \
	};
OV_VARIANT_TYPE_OF(String, STRING)
OV_VARIANT_TYPE_OF(StringName, STRING)
OV_VARIANT_TYPE_OF(Vector2, VECTOR2)
OV_VARIANT_TYPE_OF(Rect2, RECT2)
OV_VARIANT_TYPE_OF(Vector3, VECTOR3)
OV_VARIANT_TYPE_OF(Transform2D, TRANSFORM2D)
OV_VARIANT_TYPE_OF(Plane, PLANE)
OV_VARIANT_TYPE_OF(Quat, QUAT)
OV_VARIANT_TYPE_OF(AABB, AABB)
OV_VARIANT_TYPE_OF(Basis, BASIS)
OV_VARIANT_TYPE_OF(Transform, TRANSFORM)
OV_VARIANT_TYPE_OF(Color, COLOR)
OV_VARIANT_TYPE_OF(NodePath, NODE_PATH)
OV_VARIANT_TYPE_OF(RID, _RID)
OV_VARIANT_TYPE_OF(Dictionary, DICTIONARY)
OV_VARIANT_TYPE_OF(Array, ARRAY)
OV_VARIANT_TYPE_OF(PoolByteArray, POOL_BYTE_ARRAY)
OV_VARIANT_TYPE_OF(PoolIntArray, POOL_INT_ARRAY)
OV_VARIANT_TYPE_OF(PoolRealArray, POOL_REAL_ARRAY)
OV_VARIANT_TYPE_OF(PoolStringArray, POOL_STRING_ARRAY)
OV_VARIANT_TYPE_OF(PoolVector2Array, POOL_VECTOR2_ARRAY)
OV_VARIANT_TYPE_OF(PoolVector3Array, POOL_VECTOR3_ARRAY)
OV_VARIANT_TYPE_OF(PoolColorArray, POOL_COLOR_ARRAY)
OV_VARIANT_TYPE_OF(Vector<String>, POOL_STRING_ARRAY)
OV_VARIANT_TYPE_OF(Vector<uint8_t>, POOL_BYTE_ARRAY)
OV_VARIANT_TYPE_OF(Vector<int>, POOL_INT_ARRAY)
OV_VARIANT_TYPE_OF(Vector<float>, POOL_REAL_ARRAY)
OV_VARIANT_TYPE_OF(Vector<Vector2>, POOL_VECTOR2_ARRAY)
OV_VARIANT_TYPE_OF(Vector<Vector3>, POOL_VECTOR3_ARRAY)
OV_VARIANT_TYPE_OF(Vector<Color>, POOL_COLOR_ARRAY)
OV_VARIANT_TYPE_OF(Vector<Variant>, ARRAY)
OV_VARIANT_TYPE_OF(Vector<StringName>, POOL_STRING_ARRAY)
OV_VARIANT_TYPE_OF(Vector<Plane>, ARRAY)
OV_VARIANT_TYPE_OF(Vector<RID>, ARRAY)
#undef OV_VARIANT_TYPE_OF
template <class T>
struct VariantTypeOfClass<Ref<T>> {
	static constexpr Variant::Type value = Variant::OBJECT;
};

// The Variant type a C++ parameter or return type travels as.
template <class T>
struct VariantTypeOf {
	static constexpr Variant::Type get() {
		if constexpr (std::is_same_v<T, Variant> || std::is_void_v<T>) {
			return Variant::NIL;
		} else if constexpr (std::is_same_v<T, bool>) {
			return Variant::BOOL;
		} else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
			return Variant::INT;
		} else if constexpr (std::is_floating_point_v<T>) {
			return Variant::REAL;
		} else if constexpr (std::is_pointer_v<T>) {
			static_assert(std::is_base_of_v<Object, std::remove_cv_t<std::remove_pointer_t<T>>>, "only object pointers can be bound");
			return Variant::OBJECT;
		} else {
			return VariantTypeOfClass<T>::value;
		}
	}
};

// The enumeration name of an enum type, for binding its constants: declared with
// VARIANT_ENUM_CAST(Class::Enum) at namespace scope after the class. Enums without
// it bind their constants outside any enumeration.
template <class T>
struct VariantEnumName {
	static StringName get() { return StringName(); }
};
// "Object::ConnectFlags" -> "ConnectFlags".
StringName _enum_name_from_qualified(const char *p_qualified);
template <class E>
concept EnumHasFixedBase = requires {
	E{ std::underlying_type_t<E>{} };
};

// Bound enums must have a fixed underlying type: their values arrive from files,
// scripts and peers as any integer, and converting an integer outside the values of
// an enum without one is undefined.
#define VARIANT_ENUM_CAST(m_enum)                                                                            \
	static_assert(EnumHasFixedBase<m_enum>, "bound enum " #m_enum " needs a fixed underlying type (: int)"); \
	template <>                                                                                              \
	struct VariantEnumName<m_enum> {                                                                         \
		static StringName get() { return _enum_name_from_qualified(#m_enum); }                               \
	};

// The class name an OBJECT parameter or result is declared with.
template <class T>
inline StringName bound_class_name() {
	if constexpr (std::is_pointer_v<T>) {
		return std::remove_cv_t<std::remove_pointer_t<T>>::get_class_static();
	} else {
		return StringName();
	}
}
template <class T>
struct BoundRefClass {
	static StringName get() { return StringName(); }
};
template <class T>
struct BoundRefClass<Ref<T>> {
	static StringName get() { return T::get_class_static(); }
};

// Converts an argument Variant to a parameter type. Variant parameters are passed
// through without a copy.
template <class P>
inline decltype(auto) variant_to_arg(const Variant &p_value) {
	using D = std::remove_cvref_t<P>;
	if constexpr (std::is_same_v<D, Variant>) {
		return (p_value);
	} else if constexpr (std::is_enum_v<D>) {
		return D(int64_t(p_value));
	} else if constexpr (std::is_pointer_v<D>) {
		using O = std::remove_cv_t<std::remove_pointer_t<D>>;
		return static_cast<D>(Object::cast_to<O>(static_cast<Object *>(p_value)));
	} else if constexpr (VariantTypeOf<D>::get() == Variant::OBJECT) {
		return D(p_value); // Ref<T>
	} else {
		return static_cast<D>(p_value);
	}
}

// Wraps a returned value in a Variant.
template <class R>
inline Variant arg_to_variant(R &&p_value) {
	using D = std::remove_cvref_t<R>;
	if constexpr (std::is_enum_v<D>) {
		return Variant(int64_t(p_value));
	} else if constexpr (std::is_pointer_v<D>) {
		return Variant(const_cast<Object *>(static_cast<const Object *>(p_value)));
	} else {
		return Variant(std::forward<R>(p_value));
	}
}

class MethodBind {
	int method_id;
	uint32_t hint_flags = METHOD_FLAGS_DEFAULT;
	StringName name;
	Vector<Variant> default_arguments; // the last parameter's default first
	int default_argument_count = 0;
	int argument_count = 0;
	Vector<StringName> arg_names;

protected:
	bool _const = false;
	bool _returns = false;
	// Index 0 is the return type, then one entry per parameter.
	const Variant::Type *argument_types = nullptr;

	void set_argument_count(int p_count) { argument_count = p_count; }

	// The value a call passes for parameter p_arg: the caller's, else the bound
	// default of that parameter, else NIL.
	const Variant &_argument(int p_arg, const Variant **p_args, int p_argcount) const {
		if (p_arg < p_argcount) {
			return *p_args[p_arg];
		}
		const int def = argument_count - p_arg - 1;
		if (def >= 0 && def < default_argument_count) {
			return default_arguments[def];
		}
		return nil_argument();
	}
	static const Variant &nil_argument();

	virtual PropertyInfo _gen_argument_type_info(int p_arg) const;

public:
	const Vector<Variant> &get_default_arguments() const { return default_arguments; }
	int get_default_argument_count() const { return default_argument_count; }
	bool has_default_argument(int p_arg) const;
	Variant get_default_argument(int p_arg) const;

	Variant::Type get_argument_type(int p_arg) const;
	PropertyInfo get_argument_info(int p_arg) const;
	PropertyInfo get_return_info() const { return get_argument_info(-1); }
	void set_argument_names(const Vector<StringName> &p_names) { arg_names = p_names; }
	const Vector<StringName> &get_argument_names() const { return arg_names; }

	void set_hint_flags(uint32_t p_hint) { hint_flags = p_hint; }
	uint32_t get_hint_flags() const { return hint_flags | (is_const() ? METHOD_FLAG_CONST : 0) | (is_vararg() ? METHOD_FLAG_VARARG : 0); }
	const StringName &get_name() const { return name; }
	void set_name(const StringName &p_name) { name = p_name; }
	int get_argument_count() const { return argument_count; }
	bool is_const() const { return _const; }
	bool has_return() const { return _returns; }
	virtual bool is_vararg() const { return false; }
	int get_method_id() const { return method_id; }
	void set_default_arguments(const Vector<Variant> &p_defargs);

	virtual Variant call(Object *p_object, const Variant **p_args, int p_arg_count, Variant::CallError &r_error) = 0;
	virtual void ptrcall(Object *p_object, const void **p_args, void *r_ret) = 0;
	virtual StringName get_instance_class() const = 0;

	MethodBind();
	virtual ~MethodBind();
};

template <class T, bool CONST, class R, class... P>
class MethodBindT final : public MethodBind {
public:
	using Method = std::conditional_t<CONST, R (T::*)(P...) const, R (T::*)(P...)>;

private:
	Method method;
	static constexpr Variant::Type types[] = { VariantTypeOf<std::remove_cvref_t<R>>::get(), VariantTypeOf<std::remove_cvref_t<P>>::get()... };

	template <size_t... I>
	Variant _call(T *p_instance, const Variant **p_args, int p_argcount, std::index_sequence<I...>) {
		if constexpr (std::is_void_v<R>) {
			(p_instance->*method)(variant_to_arg<P>(_argument(int(I), p_args, p_argcount))...);
			return Variant();
		} else {
			return arg_to_variant((p_instance->*method)(variant_to_arg<P>(_argument(int(I), p_args, p_argcount))...));
		}
	}

	template <size_t... I>
	void _ptrcall(T *p_instance, const void **p_args, void *r_ret, std::index_sequence<I...>) {
		if constexpr (std::is_void_v<R>) {
			(p_instance->*method)(*static_cast<const std::remove_cvref_t<P> *>(p_args[I])...);
		} else {
			*static_cast<std::remove_cvref_t<R> *>(r_ret) = (p_instance->*method)(*static_cast<const std::remove_cvref_t<P> *>(p_args[I])...);
		}
	}

	template <class A>
	static StringName _class_of() {
		using D = std::remove_cvref_t<A>;
		if constexpr (std::is_pointer_v<D>) {
			return bound_class_name<D>();
		} else {
			return BoundRefClass<D>::get();
		}
	}

protected:
	virtual PropertyInfo _gen_argument_type_info(int p_arg) const override {
		PropertyInfo pi = MethodBind::_gen_argument_type_info(p_arg);
		if (pi.type == Variant::OBJECT) {
			StringName classes[] = { _class_of<R>(), _class_of<P>()... };
			pi.class_name = classes[p_arg + 1];
		}
		return pi;
	}

public:
	explicit MethodBindT(Method p_method) :
		method(p_method) {
		_const = CONST;
		_returns = !std::is_void_v<R>;
		argument_types = types;
		set_argument_count(int(sizeof...(P)));
	}

	virtual Variant call(Object *p_object, const Variant **p_args, int p_arg_count, Variant::CallError &r_error) override {
		r_error.error = Variant::CallError::CALL_OK;
		return _call(static_cast<T *>(p_object), p_args, p_arg_count, std::index_sequence_for<P...>{});
	}

	virtual void ptrcall(Object *p_object, const void **p_args, void *r_ret) override {
		_ptrcall(static_cast<T *>(p_object), p_args, r_ret, std::index_sequence_for<P...>{});
	}

	virtual StringName get_instance_class() const override { return T::get_class_static(); }
};

// Wraps a member function that takes the raw arguments itself; it reports its own
// call errors, which are passed through unchanged.
template <class T>
class MethodBindVarArg final : public MethodBind {
public:
	typedef Variant (T::*NativeCall)(const Variant **, int, Variant::CallError &);

private:
	NativeCall call_method;
	MethodInfo arguments;
	Vector<Variant::Type> arg_types;

protected:
	virtual PropertyInfo _gen_argument_type_info(int p_arg) const override {
		if (p_arg < 0) {
			return arguments.return_val;
		}
		int i = 0;
		for (const List<PropertyInfo>::Element *E = arguments.arguments.front(); E; E = E->next(), i++) {
			if (i == p_arg) {
				return E->get();
			}
		}
		return PropertyInfo(Variant::NIL, "arg_" + itos(p_arg), PROPERTY_HINT_NONE, String(), PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_NIL_IS_VARIANT);
	}

public:
	MethodBindVarArg(NativeCall p_method, const MethodInfo &p_info, bool p_return_nil_is_variant) :
		call_method(p_method),
		arguments(p_info) {
		if (p_return_nil_is_variant) {
			arguments.return_val.usage |= PROPERTY_USAGE_NIL_IS_VARIANT;
		}
		arg_types.push_back(arguments.return_val.type);
		for (const List<PropertyInfo>::Element *E = arguments.arguments.front(); E; E = E->next()) {
			arg_types.push_back(E->get().type);
		}
		argument_types = arg_types.ptr();
		_returns = true;
		set_argument_count(arguments.arguments.size());
		Vector<StringName> names;
		for (const List<PropertyInfo>::Element *E = arguments.arguments.front(); E; E = E->next()) {
			names.push_back(E->get().name);
		}
		set_argument_names(names);
	}

	const MethodInfo &get_method_info() const { return arguments; }
	virtual bool is_vararg() const override { return true; }

	virtual Variant call(Object *p_object, const Variant **p_args, int p_arg_count, Variant::CallError &r_error) override {
		return (static_cast<T *>(p_object)->*call_method)(p_args, p_arg_count, r_error);
	}

	// The arguments are Variants; there is no count, so none are passed.
	virtual void ptrcall(Object *p_object, const void **p_args, void *r_ret) override {
		Variant::CallError error;
		Variant ret = (static_cast<T *>(p_object)->*call_method)(nullptr, 0, error);
		if (r_ret) {
			*static_cast<Variant *>(r_ret) = ret;
		}
	}

	virtual StringName get_instance_class() const override { return T::get_class_static(); }
};

template <class T, class R, class... P>
MethodBind *create_method_bind(R (T::*p_method)(P...)) {
	return memnew((MethodBindT<T, false, R, P...>)(p_method));
}

template <class T, class R, class... P>
MethodBind *create_method_bind(R (T::*p_method)(P...) const) {
	return memnew((MethodBindT<T, true, R, P...>)(p_method));
}

template <class T>
MethodBind *create_vararg_method_bind(Variant (T::*p_method)(const Variant **, int, Variant::CallError &), const MethodInfo &p_info, bool p_return_nil_is_variant) {
	return memnew((MethodBindVarArg<T>)(p_method, p_info, p_return_nil_is_variant));
}
