#pragma once

// ClassDB: the process-wide registry of native classes. For each class it records
// the parent, a factory, the bound methods, properties with their setter and
// getter, signals, integer constants and enumerations. Object consults it to set
// and get properties and to call methods by name; loaders instantiate classes by
// name through it; scripts read it (through _ClassDB) to resolve native members.
//
// The registry is filled at start-up and emptied at shutdown; in between it is
// read-only in practice. A read-write lock guards it. No lock is ever held while
// a bound method or a factory runs, so those may use the registry themselves.

#include "core/method_bind.h"
#include "core/object.h"

VARIANT_ENUM_CAST(Object::ConnectFlags);

// The name and argument names of a method being bound.
struct MethodDefinition {
	StringName name;
	Vector<StringName> args;
	MethodDefinition() {}
	MethodDefinition(const char *p_name) :
		name(p_name) {}
	MethodDefinition(const StringName &p_name) :
		name(p_name) {}
};

template <class... A>
MethodDefinition D_METHOD(const char *p_name, const A &...p_args) {
	MethodDefinition md(p_name);
	(md.args.push_back(StringName(p_args)), ...);
	return md;
}

// Default arguments are given in parameter order for the trailing parameters.
#define DEFVAL(m_defval) (m_defval)

class ClassDB {
public:
	enum APIType {
		API_CORE,
		API_EDITOR,
		API_NONE,
	};

	struct PropertySetGet {
		int index = -1;
		StringName setter;
		StringName getter;
		MethodBind *_setptr = nullptr;
		MethodBind *_getptr = nullptr;
		Variant::Type type = Variant::NIL;
	};

	struct ClassInfo {
		APIType api = API_NONE;
		ClassInfo *inherits_ptr = nullptr;
		HashMap<StringName, MethodBind *> method_map;
		List<StringName> method_order; // binding order, for listings
		HashMap<StringName, int> constant_map;
		List<StringName> constant_order;
		HashMap<StringName, List<StringName>> enum_map;
		HashMap<StringName, MethodInfo> signal_map;
		List<PropertyInfo> property_list;
		HashMap<StringName, PropertyInfo> property_map;
		HashMap<StringName, PropertySetGet> property_setget;
		HashMap<StringName, Variant> default_values;
		List<MethodInfo> virtual_methods;
		StringName category;
		StringName inherits;
		StringName name;
		bool disabled = false;
		bool exposed = false;
		Object *(*creation_func)() = nullptr;
	};

private:
	template <class T>
	static Object *creator() {
		return memnew(T);
	}

	static ClassInfo *_get_class(const StringName &p_class);
	static MethodBind *_get_method_nolock(const StringName &p_class, const StringName &p_name);
	static void _set_creation_func(const StringName &p_class, Object *(*p_func)(), bool p_exposed);

public:
	static void _add_class2(const StringName &p_class, const StringName &p_inherits);

	// Registers T (and its ancestors) with a factory. Registration also holds the
	// process-wide lock (recursive), so a class and its binds appear as one step.
	template <class T>
	static void register_class() {
		_global_lock();
		T::initialize_class();
		_set_creation_func(T::get_class_static(), &creator<T>, true);
		_global_unlock();
	}

	// Registers T without a factory: it cannot be instanced by name.
	template <class T>
	static void register_virtual_class() {
		T::initialize_class();
		_set_creation_func(T::get_class_static(), nullptr, true);
	}

	// Registers T with a custom factory (singletons, classes built by a server).
	template <class T>
	static void register_custom_instance_class(Object *(*p_func)()) {
		T::initialize_class();
		_set_creation_func(T::get_class_static(), p_func, true);
	}

	static void get_class_list(List<StringName> *p_classes);
	static void get_inheriters_from_class(const StringName &p_class, List<StringName> *p_classes);
	static void get_direct_inheriters_from_class(const StringName &p_class, List<StringName> *p_classes);
	static StringName get_parent_class_nocheck(const StringName &p_class);
	static StringName get_parent_class(const StringName &p_class);
	static bool class_exists(const StringName &p_class);
	static bool is_parent_class(const StringName &p_class, const StringName &p_inherits);
	static bool can_instance(const StringName &p_class);
	static Object *instance(const StringName &p_class);
	static APIType get_api_type(const StringName &p_class);
	static uint64_t get_api_hash(APIType p_api);

	template <class N, class M, class... VarArgs>
	static MethodBind *bind_method(N p_method_name, M p_method, VarArgs... p_args) {
		const Variant defaults[sizeof...(p_args) + 1] = { Variant(p_args)..., Variant() };
		const Variant *defptrs[sizeof...(p_args) + 1];
		for (size_t i = 0; i < sizeof...(p_args); i++) {
			defptrs[i] = &defaults[i];
		}
		MethodBind *bind = create_method_bind(p_method);
		return bind_methodfi(METHOD_FLAGS_DEFAULT, bind, MethodDefinition(p_method_name), defptrs, int(sizeof...(p_args)));
	}

	// Binds a method taking (args, argcount, &call_error) that reports its own errors.
	template <class M>
	static MethodBind *bind_vararg_method(uint32_t p_flags, StringName p_name, M p_method, const MethodInfo &p_info = MethodInfo(), const Vector<Variant> &p_default_args = Vector<Variant>(), bool p_return_nil_is_variant = true) {
		MethodBind *bind = create_vararg_method_bind(p_method, p_info, p_return_nil_is_variant);
		ERR_FAIL_COND_V(!bind, nullptr);
		return _bind_vararg(p_flags, bind, p_name, p_default_args);
	}
	static MethodBind *_bind_vararg(uint32_t p_flags, MethodBind *p_bind, const StringName &p_name, const Vector<Variant> &p_default_args);

	// Enters a bind in its class under the definition's name. The defaults are given
	// in parameter order for the last p_defcount parameters.
	static MethodBind *bind_methodfi(uint32_t p_flags, MethodBind *p_bind, const MethodDefinition &method_name, const Variant **p_defs, int p_defcount);

	static void add_signal(const StringName &p_class, const MethodInfo &p_signal);
	static bool has_signal(const StringName &p_class, const StringName &p_signal);
	static bool get_signal(const StringName &p_class, const StringName &p_signal, MethodInfo *r_signal);
	static void get_signal_list(const StringName &p_class, List<MethodInfo> *p_signals, bool p_no_inheritance = false);

	static void add_property_group(const StringName &p_class, const String &p_name, const String &p_prefix = "");
	static void add_property(const StringName &p_class, const PropertyInfo &p_pinfo, const StringName &p_setter, const StringName &p_getter, int p_index = -1);
	static void set_property_default_value(const StringName &p_class, const StringName &p_name, const Variant &p_default);
	static Variant get_property_default_value(const StringName &p_class, const StringName &p_property, bool *r_valid = nullptr);
	static void get_property_list(const StringName &p_class, List<PropertyInfo> *p_list, bool p_no_inheritance = false, const Object *p_validator = nullptr);
	static bool set_property(Object *p_object, const StringName &p_property, const Variant &p_value, bool *r_success = nullptr);
	static bool get_property(Object *p_object, const StringName &p_property, Variant &r_value);
	static bool has_property(const StringName &p_class, const StringName &p_property, bool p_no_inheritance = false);
	static int get_property_index(const StringName &p_class, const StringName &p_property, bool *r_is_valid = nullptr);
	static Variant::Type get_property_type(const StringName &p_class, const StringName &p_property, bool *r_is_valid = nullptr);
	static StringName get_property_setter(const StringName &p_class, const StringName &p_property);
	static StringName get_property_getter(const StringName &p_class, const StringName &p_property);

	static bool has_method(const StringName &p_class, const StringName &p_method, bool p_no_inheritance = false);
	static void set_method_flags(const StringName &p_class, const StringName &p_method, int p_flags);
	static void get_method_list(const StringName &p_class, List<MethodInfo> *p_methods, bool p_no_inheritance = false, bool p_exclude_from_properties = false);
	static MethodBind *get_method(const StringName &p_class, const StringName &p_name);

	static void add_virtual_method(const StringName &p_class, const MethodInfo &p_method, bool p_virtual = true);
	static void get_virtual_methods(const StringName &p_class, List<MethodInfo> *p_methods, bool p_no_inheritance = false);

	static void bind_integer_constant(const StringName &p_class, const StringName &p_enum, const StringName &p_name, int p_constant);
	static void get_integer_constant_list(const StringName &p_class, List<String> *p_constants, bool p_no_inheritance = false);
	static int get_integer_constant(const StringName &p_class, const StringName &p_name, bool *p_success = nullptr);
	static StringName get_integer_constant_enum(const StringName &p_class, const StringName &p_name, bool p_no_inheritance = false);
	static void get_enum_list(const StringName &p_class, List<StringName> *p_enums, bool p_no_inheritance = false);
	static void get_enum_constants(const StringName &p_class, const StringName &p_enum, List<StringName> *p_constants, bool p_no_inheritance = false);

	static StringName get_category(const StringName &p_node);

	static void set_class_enabled(const StringName &p_class, bool p_enable);
	static bool is_class_enabled(const StringName &p_class);
	static bool is_class_exposed(const StringName &p_class);

	static void add_resource_base_extension(const StringName &p_extension, const StringName &p_class);
	static void get_resource_base_extensions(List<String> *p_extensions);
	static void get_extensions_for_type(const StringName &p_class, List<String> *p_extensions);

	static void add_compatibility_class(const StringName &p_class, const StringName &p_fallback);

	static void set_current_api(APIType p_api);
	static APIType get_current_api();

	static void init();
	static void cleanup();
};

#define BIND_CONSTANT(m_constant) \
	ClassDB::bind_integer_constant(get_class_static(), StringName(), #m_constant, m_constant);

#define BIND_ENUM_CONSTANT(m_constant) \
	ClassDB::bind_integer_constant(get_class_static(), __constant_get_enum_name(m_constant, #m_constant), #m_constant, m_constant);

#define BIND_VMETHOD(m_method) \
	ClassDB::add_virtual_method(get_class_static(), m_method);

// The enumeration a constant belongs to, by its C++ type, through
// VARIANT_ENUM_CAST; constants of plain integer types belong to none.
template <class T>
inline StringName __constant_get_enum_name(T p_constant, const char *p_constant_name) {
	if constexpr (std::is_enum_v<T>) {
		return VariantEnumName<T>::get();
	} else {
		return StringName();
	}
}
