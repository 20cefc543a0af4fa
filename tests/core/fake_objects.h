#pragma once

// A stand-in for the object model, installed through the Variant object hooks, so
// the OBJECT paths of Variant (liveness checks, counted references, calls) can be
// tested before and apart from Object itself. Objects live in fixed slots so that a
// freed slot's address is reused by the next object, as a real allocator may.

#include "core/dictionary.h"
#include "core/ustring.h"
#include "core/variant.h"

#include <functional>
#include <map>

struct FakeObject {
	ObjectID id = 0;
	bool is_reference = false;
	int refcount = 1;
	bool initial_ref = true;
	String class_name = "Node";
	// Properties for keyed get and set.
	Dictionary props;
	// The object's methods for Variant calls (sort_custom and the like).
	std::function<Variant(const StringName &, const Variant **, int, Variant::CallError &)> call;
};

class FakeObjectDB {
	static constexpr int SLOTS = 8;
	alignas(FakeObject) unsigned char slots[SLOTS][sizeof(FakeObject)];
	bool used[SLOTS] = {};
	ObjectID counter = 0;

	static FakeObjectDB *&singleton() {
		static FakeObjectDB *db = nullptr;
		return db;
	}
	static FakeObject *fake(const Object *p_obj) { return reinterpret_cast<FakeObject *>(const_cast<Object *>(p_obj)); }

public:
	std::map<ObjectID, FakeObject *> live;
	int deleted = 0;

	// Creates an object in the first free slot (the slot of the last freed one).
	Object *create(bool p_reference = false) {
		for (int i = 0; i < SLOTS; i++) {
			if (!used[i]) {
				used[i] = true;
				FakeObject *o = new (slots[i]) FakeObject;
				o->id = ++counter;
				o->is_reference = p_reference;
				live[o->id] = o;
				return reinterpret_cast<Object *>(o);
			}
		}
		return nullptr;
	}
	void free(Object *p_obj) {
		FakeObject *o = fake(p_obj);
		live.erase(o->id);
		for (int i = 0; i < SLOTS; i++) {
			if (reinterpret_cast<unsigned char *>(o) == slots[i]) {
				used[i] = false;
			}
		}
		o->~FakeObject();
		deleted++;
	}
	static FakeObject *get(Object *p_obj) { return fake(p_obj); }

	void install() {
		singleton() = this;
		VariantObjectHooks hooks;
		hooks.get_instance = [](ObjectID id) -> Object * {
			auto it = singleton()->live.find(id);
			return it == singleton()->live.end() ? nullptr : reinterpret_cast<Object *>(it->second);
		};
		hooks.get_instance_id = [](const Object *o) { return fake(o)->id; };
		hooks.reference = [](Object *o) {
			FakeObject *f = fake(o);
			if (f->refcount == 0) {
				return false;
			}
			f->refcount++;
			return true;
		};
		hooks.init_ref = [](Object *o) {
			FakeObject *f = fake(o);
			if (!f->is_reference || f->refcount == 0) {
				return false;
			}
			f->refcount++;
			if (f->initial_ref) {
				f->initial_ref = false;
				f->refcount--;
			}
			return true;
		};
		hooks.unreference = [](Object *o) {
			FakeObject *f = fake(o);
			if (--f->refcount == 0) {
				singleton()->free(o);
			}
		};
		hooks.to_string = [](Object *o) { return "[" + fake(o)->class_name + ":" + itos(int64_t(fake(o)->id)) + "]"; };
		hooks.get_class_for_error = [](const Object *o) { return fake(o)->class_name; };
		hooks.call = [](Object *o, const StringName &m, const Variant **args, int argc, Variant::CallError &err) -> Variant {
			FakeObject *f = fake(o);
			if (!f->call) {
				err.error = Variant::CallError::CALL_ERROR_INVALID_METHOD;
				return Variant();
			}
			return f->call(m, args, argc, err);
		};
		hooks.get = [](Object *o, const Variant &key, bool *r_valid) -> Variant {
			const Variant *v = fake(o)->props.getptr(key);
			*r_valid = v != nullptr;
			return v ? *v : Variant();
		};
		hooks.set = [](Object *o, const Variant &key, const Variant &value, bool *r_valid) {
			fake(o)->props[key] = value;
			*r_valid = true;
		};
		Variant::set_object_hooks(hooks);
	}
	~FakeObjectDB() {
		Variant::set_object_hooks(VariantObjectHooks());
		singleton() = nullptr;
	}
};
