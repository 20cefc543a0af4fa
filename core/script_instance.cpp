/*
 * Supplies the default behaviour that a script language inherits for its instances. The
 * fixed-argument forms gather their parameters into a pointer array, count them and forward to the
 * array forms, which end in the language's own call(). State capture likewise builds on the
 * language's property list and getter.
 */
#include "core/script_instance.h"

void ScriptInstance::get_property_state(List<PropertyState> &state) {
	List<PropertyInfo> pinfo;
	get_property_list(&pinfo);
	for (const List<PropertyInfo>::Element *E = pinfo.front(); E; E = E->next()) {
		if (!(E->get().usage & PROPERTY_USAGE_STORAGE)) {
			continue;
		}
		PropertyState p;
		p.name = E->get().name;
		// A listed property whose getter fails is left out, so the state can be shorter than the
		// property list.
		if (get(p.name, p.value)) {
			state.push_back(p);
		}
	}
}

// Counts the leading non-NIL arguments, as the fixed-argument forms do everywhere.
static int _count_leading_args(const Variant **p_args) {
	// For (7, NIL, 3) the count is 1, so the 3 is not passed on. The bound is tested before the
	// element, which keeps a full array from being read past its end.
	int argc = 0;
	while (argc < VARIANT_ARG_MAX && p_args[argc]->get_type() != Variant::NIL) {
		argc++;
	}
	return argc;
}

Variant ScriptInstance::call(const StringName &p_method, VARIANT_ARG_DECLARE) {
	const Variant *argptr[VARIANT_ARG_MAX] = { &p_arg1, &p_arg2, &p_arg3, &p_arg4, &p_arg5 };
	Variant::CallError error;
	return call(p_method, argptr, _count_leading_args(argptr), error);
}

void ScriptInstance::call_multilevel(const StringName &p_method, VARIANT_ARG_DECLARE) {
	const Variant *argptr[VARIANT_ARG_MAX] = { &p_arg1, &p_arg2, &p_arg3, &p_arg4, &p_arg5 };
	call_multilevel(p_method, argptr, _count_leading_args(argptr));
}

void ScriptInstance::call_multilevel(const StringName &p_method, const Variant **p_args, int p_argcount) {
	// The error is local, so a method the script lacks goes unreported to the caller.
	Variant::CallError error;
	call(p_method, p_args, p_argcount, error);
}

void ScriptInstance::call_multilevel_reversed(const StringName &p_method, const Variant **p_args, int p_argcount) {
	Variant::CallError error;
	call(p_method, p_args, p_argcount, error);
}

void ScriptInstance::property_set_fallback(const StringName &p_name, const Variant &p_value, bool *r_valid) {
	if (r_valid) {
		*r_valid = false;
	}
}

Variant ScriptInstance::property_get_fallback(const StringName &p_name, bool *r_valid) {
	if (r_valid) {
		*r_valid = false;
	}
	return Variant();
}

ScriptInstance::~ScriptInstance() {
}
