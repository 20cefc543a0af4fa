/*
 * Exposes the class registry to callers that go through bound methods, such as scripts. Queries
 * are forwarded to the static ClassDB functions, and the work done here is conversion: lists
 * filled through out-parameters become arrays or string vectors, method and signal descriptions
 * become dictionaries, and success flags become error codes or empty results. The wrappers keep no
 * state of their own, so answers reflect the registry at the time of the call. _bind_methods
 * enters the wrappers in that same registry, and a wrapper can be called by name only once it has
 * run.
 */
#include "core/class_db_bind.h"

#include "core/reference.h"

// Keeps the order of the list; an empty list gives an empty vector.
static Vector<String> _names_to_strings(const List<StringName> &p_names) {
	Vector<String> ret;
	for (const List<StringName>::Element *E = p_names.front(); E; E = E->next()) {
		ret.push_back(E->get());
	}
	return ret;
}

Vector<String> _ClassDB::get_class_list() const {
	List<StringName> classes;
	ClassDB::get_class_list(&classes);
	return _names_to_strings(classes);
}

Vector<String> _ClassDB::get_inheriters_from_class(const StringName &p_class) const {
	List<StringName> classes;
	ClassDB::get_inheriters_from_class(p_class, &classes);
	return _names_to_strings(classes);
}

StringName _ClassDB::get_parent_class(const StringName &p_class) const {
	return ClassDB::get_parent_class(p_class);
}

bool _ClassDB::class_exists(const StringName &p_class) const {
	return ClassDB::class_exists(p_class);
}

bool _ClassDB::is_parent_class(const StringName &p_class, const StringName &p_inherits) const {
	return ClassDB::is_parent_class(p_class, p_inherits);
}

bool _ClassDB::can_instance(const StringName &p_class) const {
	return ClassDB::can_instance(p_class);
}

// Returns nil when the registry yields no object, so callers must test the result before using it.
Variant _ClassDB::instance(const StringName &p_class) const {
	Object *obj = ClassDB::instance(p_class);
	if (!obj) {
		return Variant();
	}
	// The factory hands back a bare Object pointer, so the cast is what tells counted objects from
	// manually freed ones.
	Reference *r = Object::cast_to<Reference>(obj);
	if (r) {
		// A Reference lives by its count. Wrapping it in a REF makes the returned Variant hold a
		// share, so the object is released when the last holder lets go.
		return REF(r);
	}
	// Any other object travels as a plain pointer with no count, and whoever receives it has to
	// free it.
	return obj;
}

bool _ClassDB::has_signal(const StringName &p_class, const StringName &p_signal) const {
	return ClassDB::has_signal(p_class, p_signal);
}

Dictionary _ClassDB::get_signal(const StringName &p_class, const StringName &p_signal) const {
	MethodInfo signal;
	if (ClassDB::get_signal(p_class, p_signal, &signal)) {
		// The MethodInfo converts to a Dictionary on return. An unknown signal gives an empty one
		// instead, which callers can test for.
		return signal;
	}
	return Dictionary();
}

Array _ClassDB::get_signal_list(const StringName &p_class, bool p_no_inheritance) const {
	List<MethodInfo> signals;
	ClassDB::get_signal_list(p_class, &signals, p_no_inheritance);
	Array ret;
	for (List<MethodInfo>::Element *E = signals.front(); E; E = E->next()) {
		ret.push_back(Dictionary(E->get()));
	}
	return ret;
}

Array _ClassDB::get_property_list(const StringName &p_class, bool p_no_inheritance) const {
	List<PropertyInfo> plist;
	ClassDB::get_property_list(p_class, &plist, p_no_inheritance);
	return convert_property_list(&plist);
}

Variant _ClassDB::get_property(Object *p_object, const StringName &p_property) const {
	ERR_FAIL_NULL_V(p_object, Variant());
	Variant ret;
	// The success result is dropped: a failed lookup and a property whose value is nil can both
	// come back as nil.
	ClassDB::get_property(p_object, p_property, ret);
	return ret;
}

Error _ClassDB::set_property(Object *p_object, const StringName &p_property, const Variant &p_value) const {
	ERR_FAIL_NULL_V(p_object, ERR_INVALID_PARAMETER);
	// Two results are told apart here. A false return means the set was not handled and gives
	// ERR_UNAVAILABLE; a true return with the flag still false gives ERR_INVALID_DATA. Starting at
	// false means success must be reported explicitly.
	bool valid = false;
	if (!ClassDB::set_property(p_object, p_property, p_value, &valid)) {
		return ERR_UNAVAILABLE;
	}
	if (!valid) {
		return ERR_INVALID_DATA;
	}
	return OK;
}

bool _ClassDB::has_method(const StringName &p_class, const StringName &p_method, bool p_no_inheritance) const {
	return ClassDB::has_method(p_class, p_method, p_no_inheritance);
}

Array _ClassDB::get_method_list(const StringName &p_class, bool p_no_inheritance) const {
	List<MethodInfo> methods;
	ClassDB::get_method_list(p_class, &methods, p_no_inheritance);
	Array ret;
	for (List<MethodInfo>::Element *E = methods.front(); E; E = E->next()) {
		ret.push_back(Dictionary(E->get()));
	}
	return ret;
}

Vector<String> _ClassDB::get_integer_constant_list(const StringName &p_class, bool p_no_inheritance) const {
	List<String> constants;
	ClassDB::get_integer_constant_list(p_class, &constants, p_no_inheritance);
	Vector<String> ret;
	for (List<String>::Element *E = constants.front(); E; E = E->next()) {
		ret.push_back(E->get());
	}
	return ret;
}

// Existence is judged by the flag and not the value, since a constant may legitimately be 0.
bool _ClassDB::has_integer_constant(const StringName &p_class, const StringName &p_name) const {
	bool success = false;
	ClassDB::get_integer_constant(p_class, p_name, &success);
	return success;
}

int _ClassDB::get_integer_constant(const StringName &p_class, const StringName &p_name) const {
	bool found = false;
	int c = ClassDB::get_integer_constant(p_class, p_name, &found);
	// An unknown name logs an error and returns 0, the same number a real constant can have. Use
	// has_integer_constant first when the name may be missing.
	ERR_FAIL_COND_V(!found, 0);
	return c;
}

StringName _ClassDB::get_category(const StringName &p_node) const {
	return ClassDB::get_category(p_node);
}

bool _ClassDB::is_class_enabled(const StringName &p_class) const {
	return ClassDB::is_class_enabled(p_class);
}

// The names given here are the ones callers use, and several differ from the C++ ones: has_signal
// is reached as class_has_signal. Renaming a string breaks callers even though the C++ still
// compiles.
void _ClassDB::_bind_methods() {
	ClassDB::bind_method(D_METHOD("get_class_list"), &_ClassDB::get_class_list);
	ClassDB::bind_method(D_METHOD("get_inheriters_from_class", "class"), &_ClassDB::get_inheriters_from_class);
	ClassDB::bind_method(D_METHOD("get_parent_class", "class"), &_ClassDB::get_parent_class);
	ClassDB::bind_method(D_METHOD("class_exists", "class"), &_ClassDB::class_exists);
	ClassDB::bind_method(D_METHOD("is_parent_class", "class", "inherits"), &_ClassDB::is_parent_class);
	ClassDB::bind_method(D_METHOD("can_instance", "class"), &_ClassDB::can_instance);
	ClassDB::bind_method(D_METHOD("instance", "class"), &_ClassDB::instance);

	ClassDB::bind_method(D_METHOD("class_has_signal", "class", "signal"), &_ClassDB::has_signal);
	ClassDB::bind_method(D_METHOD("class_get_signal", "class", "signal"), &_ClassDB::get_signal);
	// The single default fills the last parameter, so a call with just a class name runs with
	// no_inheritance false. The C++ signature's own defaults are not visible through a method
	// pointer, hence DEFVAL.
	ClassDB::bind_method(D_METHOD("class_get_signal_list", "class", "no_inheritance"), &_ClassDB::get_signal_list, DEFVAL(false));

	ClassDB::bind_method(D_METHOD("class_get_property_list", "class", "no_inheritance"), &_ClassDB::get_property_list, DEFVAL(false));
	ClassDB::bind_method(D_METHOD("class_get_property", "object", "property"), &_ClassDB::get_property);
	ClassDB::bind_method(D_METHOD("class_set_property", "object", "property", "value"), &_ClassDB::set_property);

	ClassDB::bind_method(D_METHOD("class_has_method", "class", "method", "no_inheritance"), &_ClassDB::has_method, DEFVAL(false));
	ClassDB::bind_method(D_METHOD("class_get_method_list", "class", "no_inheritance"), &_ClassDB::get_method_list, DEFVAL(false));

	ClassDB::bind_method(D_METHOD("class_get_integer_constant_list", "class", "no_inheritance"), &_ClassDB::get_integer_constant_list, DEFVAL(false));
	ClassDB::bind_method(D_METHOD("class_has_integer_constant", "class", "name"), &_ClassDB::has_integer_constant);
	ClassDB::bind_method(D_METHOD("class_get_integer_constant", "class", "name"), &_ClassDB::get_integer_constant);

	ClassDB::bind_method(D_METHOD("class_get_category", "class"), &_ClassDB::get_category);
	ClassDB::bind_method(D_METHOD("is_class_enabled", "class"), &_ClassDB::is_class_enabled);
}
