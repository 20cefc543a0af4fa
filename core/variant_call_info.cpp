// The built-in methods and constructors described as MethodInfo records, the form
// reflection and scripts read (Object's method lists use the same records).

#include "core/variant_call.h"

#include "core/list.h"
#include "core/object.h"

static MethodInfo method_info_of(const VariantMethodSignature &p_sig) {
	MethodInfo mi;
	mi.name = p_sig.name;
	if (p_sig.has_return) {
		mi.return_val.type = p_sig.return_type;
		if (p_sig.return_type == Variant::NIL) {
			// A result of any type, as opposed to no result.
			mi.return_val.usage |= PROPERTY_USAGE_NIL_IS_VARIANT;
		}
	}
	mi.flags = METHOD_FLAG_NORMAL | (p_sig.is_const ? METHOD_FLAG_CONST : 0);
	for (int i = 0; i < p_sig.argument_types.size(); i++) {
		PropertyInfo pi(p_sig.argument_types[i], p_sig.argument_names[i]);
		if (pi.type == Variant::NIL) {
			pi.usage |= PROPERTY_USAGE_NIL_IS_VARIANT;
		}
		mi.arguments.push_back(pi);
	}
	mi.default_arguments = p_sig.default_arguments;
	return mi;
}

void Variant::get_method_list(List<MethodInfo> *p_list) const {
	ERR_FAIL_NULL(p_list);
	if (type == OBJECT) {
		Object *obj = get_object();
		if (obj) {
			obj->get_method_list(p_list);
		}
		return;
	}
	for (const VariantBuiltInMethod *m : VariantCall::get_methods(type)) {
		p_list->push_back(method_info_of(m->signature));
	}
}

void Variant::get_constructor_list(Type p_type, List<MethodInfo> *p_list) {
	ERR_FAIL_NULL(p_list);
	ERR_FAIL_INDEX(p_type, VARIANT_MAX);
	const String name = get_type_name(p_type);

	// Every type can be made from nothing and from a value that converts to it.
	MethodInfo empty;
	empty.name = name;
	empty.return_val.type = p_type;
	p_list->push_back(empty);
	for (int t = 0; t < VARIANT_MAX; t++) {
		if (t == p_type || !can_convert(Type(t), p_type)) {
			continue;
		}
		MethodInfo from;
		from.name = name;
		from.return_val.type = p_type;
		from.arguments.push_back(PropertyInfo(Type(t), "from"));
		p_list->push_back(from);
	}

	for (const VariantBuiltInConstructor &c : VariantCall::get_constructors(p_type)) {
		MethodInfo mi;
		mi.name = name;
		mi.return_val.type = p_type;
		for (int i = 0; i < c.argument_types.size(); i++) {
			mi.arguments.push_back(PropertyInfo(c.argument_types[i], c.argument_names[i]));
		}
		p_list->push_back(mi);
	}
}
