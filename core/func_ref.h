#pragma once

// Names a method of an object by instance ID so that it can be called later; the
// object is not kept alive, and a call after it died fails cleanly.

#include "core/reference.h"

class FuncRef : public Reference {
	OVCLASS(FuncRef, Reference);

	ObjectID id = 0;
	StringName function;

protected:
	static void _bind_methods();

public:
	Variant call_func(const Variant **p_args, int p_argcount, Variant::CallError &r_error);
	Variant call_funcv(const Array &p_args);
	void set_instance(Object *p_obj);
	void set_function(const StringName &p_func);
	StringName get_function() const { return function; }
	// The target is alive and has the method.
	bool is_valid() const;

	FuncRef() {}
};
