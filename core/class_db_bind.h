#pragma once

// _ClassDB: the registry as scripts see it, through the engine singleton "ClassDB".
// Read-only apart from instancing and the property accessors on a given object.

#include "core/class_db.h"

class _ClassDB : public Object {
	OVCLASS(_ClassDB, Object);

protected:
	static void _bind_methods();

public:
	Vector<String> get_class_list() const;
	Vector<String> get_inheriters_from_class(const StringName &p_class) const;
	StringName get_parent_class(const StringName &p_class) const;
	bool class_exists(const StringName &p_class) const;
	bool is_parent_class(const StringName &p_class, const StringName &p_inherits) const;
	bool can_instance(const StringName &p_class) const;
	// A counted reference for Reference classes, a plain object value otherwise.
	Variant instance(const StringName &p_class) const;

	bool has_signal(const StringName &p_class, const StringName &p_signal) const;
	Dictionary get_signal(const StringName &p_class, const StringName &p_signal) const;
	Array get_signal_list(const StringName &p_class, bool p_no_inheritance = false) const;

	Array get_property_list(const StringName &p_class, bool p_no_inheritance = false) const;
	Variant get_property(Object *p_object, const StringName &p_property) const;
	Error set_property(Object *p_object, const StringName &p_property, const Variant &p_value) const;

	bool has_method(const StringName &p_class, const StringName &p_method, bool p_no_inheritance = false) const;
	Array get_method_list(const StringName &p_class, bool p_no_inheritance = false) const;

	Vector<String> get_integer_constant_list(const StringName &p_class, bool p_no_inheritance = false) const;
	bool has_integer_constant(const StringName &p_class, const StringName &p_name) const;
	int get_integer_constant(const StringName &p_class, const StringName &p_name) const;
	StringName get_category(const StringName &p_node) const;

	bool is_class_enabled(const StringName &p_class) const;

	_ClassDB() {}
};
