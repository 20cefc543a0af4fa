/*
 * Keeps the part of a bound method that does not depend on its signature: its id, default values
 * and argument descriptions. The typed subclasses set the argument count and type table in their
 * constructors, and the queries here read them, with index -1 standing for the return value.
 */
#include "core/method_bind.h"

#include <atomic>

namespace {
// Every bind constructed takes the next id; the first is 0.
std::atomic<int> last_method_id{ 0 };
} // namespace

StringName _enum_name_from_qualified(const char *p_qualified) {
	const char *last = p_qualified;
	for (const char *c = p_qualified; *c; c++) {
		if (c[0] == ':' && c[1] == ':') {
			last = c + 2;
		}
	}
	return StringName(last);
}

MethodBind::MethodBind() :
	method_id(last_method_id.fetch_add(1)) {
}

MethodBind::~MethodBind() {
}

// Never freed, so the reference stays valid while other statics are destroyed.
const Variant &MethodBind::nil_argument() {
	static const Variant *nil = new Variant;
	return *nil;
}

void MethodBind::set_default_arguments(const Vector<Variant> &p_defargs) {
	default_arguments = p_defargs;
	default_argument_count = default_arguments.size();
}

bool MethodBind::has_default_argument(int p_arg) const {
	// Defaults lie last first: with 3 arguments and 2 defaults, argument 2 gives index 0, argument
	// 1 gives 1, and argument 0 gives 2, which has none.
	const int idx = argument_count - p_arg - 1;
	return idx >= 0 && idx < default_argument_count;
}

Variant MethodBind::get_default_argument(int p_arg) const {
	const int idx = argument_count - p_arg - 1;
	if (idx < 0 || idx >= default_argument_count) {
		return Variant();
	}
	return default_arguments[idx];
}

Variant::Type MethodBind::get_argument_type(int p_arg) const {
	ERR_FAIL_COND_V(p_arg < -1 || p_arg >= argument_count, Variant::NIL);
	return argument_types ? argument_types[p_arg + 1] : Variant::NIL;
}

PropertyInfo MethodBind::_gen_argument_type_info(int p_arg) const {
	PropertyInfo pi;
	pi.type = get_argument_type(p_arg);
	// NIL means either Variant or no value; a void return stays unflagged.
	if (pi.type == Variant::NIL && (p_arg >= 0 || _returns)) {
		pi.usage |= PROPERTY_USAGE_NIL_IS_VARIANT;
	}
	return pi;
}

PropertyInfo MethodBind::get_argument_info(int p_arg) const {
	ERR_FAIL_COND_V(p_arg < -1 || p_arg >= argument_count, PropertyInfo());
	PropertyInfo pi = _gen_argument_type_info(p_arg);
	if (p_arg >= 0) {
		if (p_arg < arg_names.size()) {
			pi.name = arg_names[p_arg];
		} else {
			pi.name = "arg" + itos(p_arg);
		}
	}
	return pi;
}
