#pragma once

// The per-object half of a script: what an Object consults for properties, calls,
// notifications and its text form before its native class. Owned by the object it
// is attached to, which destroys it when the script changes or the object dies
// (ObjectLiveness tells callers that happened). Each script language implements it.

#include "core/object.h"

class ScriptLanguage;

class ScriptInstance {
public:
	virtual bool set(const StringName &p_name, const Variant &p_value) = 0;
	virtual bool get(const StringName &p_name, Variant &r_ret) const = 0;
	virtual void get_property_list(List<PropertyInfo> *p_properties) const = 0;
	virtual Variant::Type get_property_type(const StringName &p_name, bool *r_is_valid = nullptr) const = 0;

	virtual Object *get_owner() { return nullptr; }

	struct PropertyState {
		StringName name;
		Variant value;
	};
	// The (name, value) pairs of the stored properties.
	virtual void get_property_state(List<PropertyState> &state);

	virtual void get_method_list(List<MethodInfo> *p_list) const = 0;
	virtual bool has_method(const StringName &p_method) const = 0;
	// The arguments end at the first NIL (C++ convenience form); the call error is dropped.
	virtual Variant call(const StringName &p_method, VARIANT_ARG_LIST);
	virtual Variant call(const StringName &p_method, const Variant **p_args, int p_argcount, Variant::CallError &r_error) = 0;
	virtual void call_multilevel(const StringName &p_method, VARIANT_ARG_LIST);
	virtual void call_multilevel(const StringName &p_method, const Variant **p_args, int p_argcount);
	virtual void call_multilevel_reversed(const StringName &p_method, const Variant **p_args, int p_argcount);
	virtual void notification(int p_notification) = 0;
	virtual String to_string(bool *r_valid) {
		if (r_valid) {
			*r_valid = false;
		}
		return String();
	}

	// Told when the owner's reference count rises to 1 or 2.
	virtual void refcount_incremented() {}
	// Whether the owner may be freed now that its count fell below 2.
	virtual bool refcount_decremented() { return true; }

	// The script this instance was made from (a counted reference; Ref<Script> converts).
	virtual RefPtr get_script() const = 0;
	virtual bool is_placeholder() const { return false; }

	virtual void property_set_fallback(const StringName &p_name, const Variant &p_value, bool *r_valid);
	virtual Variant property_get_fallback(const StringName &p_name, bool *r_valid);

	// The remote-call modes of the multiplayer layer, as their integer values.
	virtual int get_rpc_mode(const StringName &p_method) const = 0;
	virtual int get_rset_mode(const StringName &p_variable) const = 0;

	virtual ScriptLanguage *get_language() = 0;
	virtual ~ScriptInstance();

	// A language may mark the instances that its interpreter calls into directly:
	// the tag is any address the language owns, the data its own view of the
	// instance. Both stay null on every other instance, placeholders included. The
	// interpreter then recognises its instances on each call without a virtual call.
	const void *direct_call_tag = nullptr;
	void *direct_call_data = nullptr;
};
