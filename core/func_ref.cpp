/*
 * Calls and validity checks look the object up afresh from its stored ID, so the setters must run
 * first, in either order.
 */
#include "core/func_ref.h"

Variant FuncRef::call_func(const Variant **p_args, int p_argcount, Variant::CallError &r_error) {
	Object *obj = id == 0 ? nullptr : ObjectDB::get_instance(id);
	if (!obj) {
		// An unset ID and a dead object give the caller the same error code, while call_funcv()
		// prints an error and returns nil.
		r_error.error = Variant::CallError::CALL_ERROR_INSTANCE_IS_NULL;
		return Variant();
	}
	return obj->call(function, p_args, p_argcount, r_error);
}

Variant FuncRef::call_funcv(const Array &p_args) {
	ERR_FAIL_COND_V(id == 0, Variant());
	Object *obj = ObjectDB::get_instance(id);
	ERR_FAIL_COND_V(!obj, Variant());
	return obj->callv(function, p_args);
}

void FuncRef::set_instance(Object *p_obj) {
	// Null is rejected and the previous target stays, so this cannot clear the reference.
	ERR_FAIL_NULL(p_obj);
	id = p_obj->get_instance_id();
}

void FuncRef::set_function(const StringName &p_func) {
	// Not checked against the target; is_valid() does that later.
	function = p_func;
}

bool FuncRef::is_valid() const {
	if (id == 0) {
		return false;
	}
	Object *obj = ObjectDB::get_instance(id);
	if (!obj) {
		return false;
	}
	return obj->has_method(function);
}

void FuncRef::_bind_methods() {
	{
		MethodInfo mi;
		mi.name = "call_func";
		ClassDB::bind_vararg_method(METHOD_FLAGS_DEFAULT, "call_func", &FuncRef::call_func, mi);
	}
	ClassDB::bind_method(D_METHOD("call_funcv", "arg_array"), &FuncRef::call_funcv);
	ClassDB::bind_method(D_METHOD("set_instance", "instance"), &FuncRef::set_instance);
	ClassDB::bind_method(D_METHOD("set_function", "name"), &FuncRef::set_function);
	ClassDB::bind_method(D_METHOD("is_valid"), &FuncRef::is_valid);
}
