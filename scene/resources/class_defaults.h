#pragma once

// The value a property has on a freshly created object of a class: the default
// registered with the class when there is one, else the value read from a
// temporary instance (made once per class and remembered). Savers and scene
// packing leave out properties that still hold this value.

#include "core/string_name.h"
#include "core/variant.h"

class ClassDefaults {
public:
	static Variant get(const StringName &p_class, const StringName &p_property, bool *r_valid = nullptr);
	static void clear();
};
