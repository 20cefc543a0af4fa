// Dispatch of the built-in methods, constructors and constants of the value types.
//
// Each type has a table from method name to record, built once at start-up. A call
// is one hash lookup by the interned name (hash and pointer comparison, never a text
// comparison), the defaults filled in, and one call through the record's adapter.

#include "core/variant_call_internal.h"

#include "core/hash_map.h"
#include "core/list.h"

namespace {

// Methods by name: open addressing over the names' stored hashes, kept at most a
// quarter full so that a lookup almost always reads one slot. Names are interned, so
// a slot matches by pointer.
struct MethodTable {
	// A slot with a null method is free, and that is what ends a probe; name holds the interned
	// name's address so that a lookup can compare without touching the record.
	struct Slot {
		const void *name = nullptr;
		VariantBuiltInMethod *method = nullptr;
	};
	Vector<Slot> slots;
	uint32_t mask = 0;
	int count = 0;

	// Probes forward from the hash's home slot, wrapping at the end, until the name or a free slot
	// turns up. The loop has no other exit, so it relies on insert leaving free slots.
	_FORCE_INLINE_ VariantBuiltInMethod *find(const StringName &p_name) const {
		if (unlikely(count == 0)) {
			return nullptr;
		}
		const Slot *s = slots.ptr();
		const void *key = p_name.data_unique_pointer();
		for (uint32_t i = p_name.hash() & mask;; i = (i + 1) & mask) {
			if (s[i].name == key) {
				return s[i].method;
			}
			if (!s[i].method) {
				return nullptr;
			}
		}
	}

	// p_all must hold the methods already in the table but not p_method, which is placed
	// separately at the end; this is why VariantCallRegistry::add calls insert before it appends
	// to method_order. The other way round, a growing table would hold the new record twice.
	void insert(VariantBuiltInMethod *p_method, const Vector<const VariantBuiltInMethod *> &p_all) {
		count++;
		if (uint32_t(count) * 4 > uint32_t(slots.size())) {
			// The first insert makes 16 slots, enough for four methods; the fifth needs 20 and
			// doubles the table to 32, the ninth to 64.
			uint32_t size = 16;
			while (size < uint32_t(count) * 4) {
				size <<= 1;
			}
			// Clearing first makes resize build fresh empty slots; old entries sit at positions
			// computed with the old mask and would be wrong under the new one.
			slots.clear();
			slots.resize(size);
			mask = size - 1;
			for (const VariantBuiltInMethod *m : p_all) {
				place(const_cast<VariantBuiltInMethod *>(m));
			}
		}
		place(p_method);
	}

private:
	// Takes the first free slot from the home position on. It does not look for an equal name, so
	// duplicates must be turned away beforehand, as add does.
	void place(VariantBuiltInMethod *p_method) {
		const StringName &n = p_method->signature.name;
		Slot *s = slots.ptrw();
		uint32_t i = n.hash() & mask;
		while (s[i].method) {
			i = (i + 1) & mask;
		}
		s[i].name = n.data_unique_pointer();
		s[i].method = p_method;
	}
};

// Everything registered for one type. methods and method_order point to the same heap records, the
// first for lookup and the second for listing and freeing them. constants and constant_order
// likewise pair a lookup with the registration order.
struct TypeTables {
	MethodTable methods;
	Vector<const VariantBuiltInMethod *> method_order;
	Vector<VariantBuiltInConstructor> constructors;
	HashMap<StringName, Variant> constants;
	Vector<StringName> constant_order;
};

TypeTables *tables[Variant::VARIANT_MAX] = {};
// get_methods and get_constructors return references, so they need lasting empty objects to refer
// to when a type has no tables.
const Vector<const VariantBuiltInMethod *> no_methods;
const Vector<VariantBuiltInConstructor> no_constructors;
VariantCall::ByteCompression byte_compression;

_FORCE_INLINE_ TypeTables *tables_of(Variant::Type p_type) {
	// The unsigned cast turns a negative type into a huge number, so one comparison rejects both
	// ends of the range.
	if (unlikely(uint32_t(p_type) >= uint32_t(Variant::VARIANT_MAX))) {
		return nullptr;
	}
	return tables[p_type];
}

} // namespace

/* Registry */

void VariantCallRegistry::add(Variant::Type p_type, const char *p_name, VariantBuiltInMethod &&p_method) {
	TypeTables *t = tables_of(p_type);
	ERR_FAIL_NULL(t);
	VariantMethodSignature &sig = p_method.signature;
	// Interning comes first, because find below compares interned pointers.
	sig.name = StringName(p_name);
	// A mismatch here is a mistake in a registration list: refuse it loudly rather
	// than read past the arguments later.
	ERR_FAIL_COND_MSG(sig.argument_names.size() != sig.argument_types.size(), String("Argument names do not match the parameters of ") + p_name + ".");
	// Variant::call works out the first optional parameter as parameters minus defaults; a surplus
	// of defaults would make that negative.
	ERR_FAIL_COND_MSG(sig.default_arguments.size() > sig.argument_types.size(), String("More defaults than parameters for ") + p_name + ".");
	ERR_FAIL_COND_MSG(t->methods.find(sig.name), String("Built-in method registered twice: ") + p_name + ".");
	// The record gets its own heap address, which stays valid while the vectors grow. From here on
	// sig refers to a moved-from object.
	VariantBuiltInMethod *m = memnew(VariantBuiltInMethod(std::move(p_method)));
	t->methods.insert(m, t->method_order);
	t->method_order.push_back(m);
}

// Replaces the return type recorded by an earlier add and leaves has_return as it was. The method
// must already be registered.
void VariantCallRegistry::set_return_type(Variant::Type p_type, const char *p_name, Variant::Type p_return) {
	TypeTables *t = tables_of(p_type);
	ERR_FAIL_NULL(t);
	VariantBuiltInMethod *m = t->methods.find(StringName(p_name));
	ERR_FAIL_NULL(m);
	m->signature.return_type = p_return;
}

void VariantCallRegistry::add_constructor(Variant::Type p_type, VariantBuiltInConstructor &&p_constructor) {
	TypeTables *t = tables_of(p_type);
	ERR_FAIL_NULL(t);
	t->constructors.push_back(std::move(p_constructor));
}

void VariantCallRegistry::add_constant(Variant::Type p_type, const char *p_name, const Variant &p_value) {
	TypeTables *t = tables_of(p_type);
	ERR_FAIL_NULL(t);
	StringName name(p_name);
	t->constants.set(name, p_value);
	t->constant_order.push_back(name);
}

const VariantBuiltInMethod *VariantCall::get_method(Variant::Type p_type, const StringName &p_method) {
	TypeTables *t = tables_of(p_type);
	if (!t) {
		return nullptr;
	}
	return t->methods.find(p_method);
}

const Vector<const VariantBuiltInMethod *> &VariantCall::get_methods(Variant::Type p_type) {
	TypeTables *t = tables_of(p_type);
	return t ? t->method_order : no_methods;
}

const Vector<VariantBuiltInConstructor> &VariantCall::get_constructors(Variant::Type p_type) {
	TypeTables *t = tables_of(p_type);
	return t ? t->constructors : no_constructors;
}

// Registration fills every entry and shutdown empties every entry, so the first one speaks for
// all.
bool VariantCall::is_registered() {
	return tables[0] != nullptr;
}

void VariantCall::set_byte_compression(const ByteCompression &p_compression) {
	byte_compression = p_compression;
}

const VariantCall::ByteCompression &VariantCall::get_byte_compression() {
	return byte_compression;
}

/* Calls */

Variant Variant::call(const StringName &p_method, const Variant **p_args, int p_argcount, CallError &r_error) {
	r_error.error = CallError::CALL_OK;
	// Objects bypass the tables: the installed hook gets the arguments as they came and reports
	// through r_error.
	if (type == OBJECT) {
		Object *obj = get_object();
		if (!obj) {
			r_error.error = CallError::CALL_ERROR_INSTANCE_IS_NULL;
			return Variant();
		}
		if (!object_hooks.call) {
			r_error.error = CallError::CALL_ERROR_INVALID_METHOD;
			return Variant();
		}
		return object_hooks.call(obj, p_method, p_args, p_argcount, r_error);
	}

	const VariantBuiltInMethod *m = VariantCall::get_method(type, p_method);
	if (unlikely(!m)) {
		r_error.error = CallError::CALL_ERROR_INVALID_METHOD;
		return Variant();
	}
	const int argc = m->signature.argument_types.size();
	if (unlikely(p_argcount < 0)) {
		p_argcount = 0;
	}
	if (likely(p_argcount >= argc)) {
		// Arguments beyond the declared ones are ignored.
		return m->invoke(m->fn, *this, p_args);
	}
	const Vector<Variant> &defs = m->signature.default_arguments;
	// Index of the first parameter that may be left out. Array's bsearch_custom has four
	// parameters and one default, so this is 3: two arguments are too few, while three are
	// completed with defs[0].
	const int first_default = argc - defs.size();
	if (p_argcount < first_default) {
		r_error.error = CallError::CALL_ERROR_TOO_FEW_ARGUMENTS;
		r_error.argument = first_default;
		r_error.expected = first_default;
		return Variant();
	}
	// The buffer is on the stack with a fixed size, so argc must not exceed MAX_ARGS.
	const Variant *argv[VariantBuiltInMethod::MAX_ARGS];
	for (int i = 0; i < argc; i++) {
		// Defaults are passed by address from the registered record, not copied; the adapter must
		// leave them unchanged, since later calls read the same ones.
		argv[i] = i < p_argcount ? p_args[i] : &defs[i - first_default];
	}
	return m->invoke(m->fn, *this, argv);
}

bool Variant::has_builtin_method(Type p_type, const StringName &p_method) {
	return VariantCall::get_method(p_type, p_method) != nullptr;
}

bool Variant::has_method(const StringName &p_method) const {
	if (type == OBJECT) {
		Object *obj = get_object();
		return obj && object_hooks.has_method && object_hooks.has_method(obj, p_method);
	}
	return has_builtin_method(type, p_method);
}

Vector<Variant> Variant::get_method_default_arguments(Type p_type, const StringName &p_method) {
	const VariantBuiltInMethod *m = VariantCall::get_method(p_type, p_method);
	ERR_FAIL_NULL_V(m, Vector<Variant>());
	return m->signature.default_arguments;
}

Variant::Type Variant::get_method_return_type(Type p_type, const StringName &p_method, bool *r_has_return) {
	const VariantBuiltInMethod *m = VariantCall::get_method(p_type, p_method);
	// Written before the null check below, so the caller gets a definite false for an unknown
	// method too.
	if (r_has_return) {
		*r_has_return = m && m->signature.has_return;
	}
	ERR_FAIL_NULL_V(m, NIL);
	return m->signature.return_type;
}

Vector<Variant::Type> Variant::get_method_argument_types(Type p_type, const StringName &p_method) {
	const VariantBuiltInMethod *m = VariantCall::get_method(p_type, p_method);
	ERR_FAIL_NULL_V(m, Vector<Type>());
	return m->signature.argument_types;
}

Vector<StringName> Variant::get_method_argument_names(Type p_type, const StringName &p_method) {
	const VariantBuiltInMethod *m = VariantCall::get_method(p_type, p_method);
	ERR_FAIL_NULL_V(m, Vector<StringName>());
	return m->signature.argument_names;
}

bool Variant::is_method_const(Type p_type, const StringName &p_method) {
	const VariantBuiltInMethod *m = VariantCall::get_method(p_type, p_method);
	ERR_FAIL_NULL_V(m, false);
	return m->signature.is_const;
}

/* Construction */

// The one-argument conversion: the target type read through the ordinary
// conversion operators.
static Variant convert_to(Variant::Type p_type, const Variant &p_arg) {
	switch (p_type) {
		case Variant::NIL:
			return Variant();
		case Variant::BOOL:
			return p_arg.operator bool();
		case Variant::INT:
			return p_arg.operator int64_t();
		case Variant::REAL:
			return p_arg.operator double();
		case Variant::STRING:
			return p_arg.operator String();
		case Variant::VECTOR2:
			return p_arg.operator Vector2();
		case Variant::RECT2:
			return p_arg.operator Rect2();
		case Variant::VECTOR3:
			return p_arg.operator Vector3();
		case Variant::TRANSFORM2D:
			return p_arg.operator Transform2D();
		case Variant::PLANE:
			return p_arg.operator Plane();
		case Variant::QUAT:
			return p_arg.operator Quat();
		case Variant::AABB:
			// Variant has an enumerator named AABB as well; the leading :: picks the class.
			return p_arg.operator ::AABB();
		case Variant::BASIS:
			return p_arg.operator Basis();
		case Variant::TRANSFORM:
			return p_arg.operator Transform();
		case Variant::COLOR:
			return p_arg.operator Color();
		case Variant::NODE_PATH:
			return p_arg.operator NodePath();
		case Variant::_RID:
			return p_arg.operator RID();
		case Variant::OBJECT:
			return Variant(p_arg.operator Object *());
		case Variant::DICTIONARY:
			return p_arg.operator Dictionary();
		case Variant::ARRAY:
			return p_arg.operator Array();
		case Variant::POOL_BYTE_ARRAY:
			return p_arg.operator PoolVector<uint8_t>();
		case Variant::POOL_INT_ARRAY:
			return p_arg.operator PoolVector<int>();
		case Variant::POOL_REAL_ARRAY:
			return p_arg.operator PoolVector<real_t>();
		case Variant::POOL_STRING_ARRAY:
			return p_arg.operator PoolVector<String>();
		case Variant::POOL_VECTOR2_ARRAY:
			return p_arg.operator PoolVector<Vector2>();
		case Variant::POOL_VECTOR3_ARRAY:
			return p_arg.operator PoolVector<Vector3>();
		case Variant::POOL_COLOR_ARRAY:
			return p_arg.operator PoolVector<Color>();
		default:
			return Variant();
	}
}

// The default value of each type.
static Variant default_of(Variant::Type p_type) {
	static const Variant nil;
	switch (p_type) {
		case Variant::NIL:
			return Variant();
		case Variant::STRING:
			return String(); // not the text form of NIL
		case Variant::OBJECT:
			return Variant(static_cast<Object *>(nullptr));
		default:
			// Every other conversion of NIL gives the target's default.
			return convert_to(p_type, nil);
	}
}

Variant Variant::construct(Type p_type, const Variant **p_args, int p_argcount, CallError &r_error, bool p_strict) {
	r_error.error = CallError::CALL_OK;
	ERR_FAIL_INDEX_V(p_type, VARIANT_MAX, Variant());

	if (p_argcount <= 0) {
		return default_of(p_type);
	}
	if (p_argcount == 1) {
		if (p_args[0]->type == p_type) {
			return *p_args[0];
		}
		// Without p_strict the conversion is made whatever can_convert says, so a single argument
		// reaches the constructors below in strict mode alone.
		if (!p_strict || can_convert(p_args[0]->type, p_type)) {
			return convert_to(p_type, *p_args[0]);
		}
		// Not a conversion: a registered one-argument constructor may still take it
		// (Quat from Euler angles).
	}

	// The first constructor with the right number of arguments decides the outcome: if one of its
	// arguments can't be converted, the call fails there and later entries are not tried.
	for (const VariantBuiltInConstructor &c : VariantCall::get_constructors(p_type)) {
		if (c.argument_types.size() != p_argcount) {
			continue;
		}
		for (int i = 0; i < p_argcount; i++) {
			if (!can_convert(p_args[i]->type, c.argument_types[i])) {
				r_error.error = CallError::CALL_ERROR_INVALID_ARGUMENT;
				r_error.argument = i;
				r_error.expected = c.argument_types[i];
				return Variant();
			}
		}
		return c.construct(p_args);
	}
	// Reached when no constructor takes this number of arguments. For a strict one-argument call
	// it thus also reports a refused conversion.
	r_error.error = CallError::CALL_ERROR_INVALID_METHOD;
	return Variant();
}

/* Constants */

void Variant::get_constants_for_type(Type p_type, List<StringName> *p_constants) {
	ERR_FAIL_NULL(p_constants);
	TypeTables *t = tables_of(p_type);
	if (!t) {
		return;
	}
	for (const StringName &n : t->constant_order) {
		p_constants->push_back(n);
	}
}

bool Variant::has_constant(Type p_type, const StringName &p_value) {
	TypeTables *t = tables_of(p_type);
	return t && t->constants.has(p_value);
}

Variant Variant::get_constant_value(Type p_type, const StringName &p_value, bool *r_valid) {
	TypeTables *t = tables_of(p_type);
	const Variant *v = t ? t->constants.getptr(p_value) : nullptr;
	// r_valid is what tells a constant whose value is NIL from an unknown one, since both return
	// NIL.
	if (r_valid) {
		*r_valid = v != nullptr;
	}
	return v ? *v : Variant();
}

/* Start-up and shutdown */

void Variant::_register_variant_methods() {
	// A second run would overwrite the table pointers and lose the records behind them.
	ERR_FAIL_COND(tables[0] != nullptr);
	// All tables must exist before the register functions run, because add refuses a type without
	// one.
	for (int i = 0; i < VARIANT_MAX; i++) {
		tables[i] = memnew(TypeTables);
	}
	register_variant_string_methods();
	register_variant_math_methods();
	register_variant_container_methods();
}

void Variant::_unregister_variant_methods() {
	for (int i = 0; i < VARIANT_MAX; i++) {
		if (!tables[i]) {
			continue;
		}
		// The table holds bare pointers, so the records are freed here first; method_order is the
		// list that has each one once.
		for (const VariantBuiltInMethod *m : tables[i]->method_order) {
			memdelete(const_cast<VariantBuiltInMethod *>(m));
		}
		memdelete(tables[i]);
		tables[i] = nullptr;
	}
}
