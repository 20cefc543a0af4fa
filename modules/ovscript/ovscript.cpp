/*
 * Turns script source or bytecode into classes, makes instances of them and routes property access
 * and calls on an object to script functions. Text goes through load_source_code and then reload,
 * bytecode through load_byte_code; both end in _compile, which retires the old functions, fills
 * fresh maps and moves live instances to the new member layout. _new and instance_create meet in
 * _create_instance, which records the owner in the instances set, guarded by the language lock
 * while the language object exists. Script code can free its owner or reload its class mid-call,
 * hence the liveness checks and extra references.
 */
#include "modules/ovscript/ovscript.h"

#include "core/class_db.h"
#include "core/error_macros.h"
#include "core/io/file_access_encrypted.h"
#include "core/io/resource_loader.h"
#include "core/os/file_access.h"
#include "core/os/os.h"
#include "core/pool_vector.h"
#include "modules/ovscript/ovscript_language.h"
#include "modules/ovscript/ovscript_parser.h"
#include "modules/ovscript/ovscript_tokenizer.h"

#include "modules/ovscript/ovscript_compiler.h"

// The names the runtime looks up. Independent of the language object: instances of
// resources still cached at shutdown are destroyed (and notified) after it.
namespace {
// Built once and shared, so that a lookup on a hot path such as notification does not construct a
// StringName per call.
struct RuntimeNames {
	StringName _set = StringName("_set");
	StringName _get = StringName("_get");
	StringName _get_property_list = StringName("_get_property_list");
	StringName _notification = StringName("_notification");
	StringName _to_string = StringName("_to_string");
	StringName script_source = StringName("script/source");
};

const RuntimeNames &names() {
	// Leaked on purpose: used until the very end of the process.
	static const RuntimeNames *n = new RuntimeNames;
	return *n;
}
} // namespace

// ---------------------------------------------------------------------------
// OVScriptNativeClass

OVScriptNativeClass::OVScriptNativeClass(const StringName &p_name) :
	name(p_name) {}

// Lets a script read the native class's integer constants as properties. r_ret is written on
// success alone, so a miss leaves the caller's value as it was.
bool OVScriptNativeClass::_get(const StringName &p_name, Variant &r_ret) const {
	bool ok = false;
	const int value = ClassDB::get_integer_constant(name, p_name, &ok);
	if (ok) {
		r_ret = value;
	}
	return ok;
}

Object *OVScriptNativeClass::instance() {
	return ClassDB::instance(name);
}

// A Reference goes back inside a Ref, so the returned Variant holds a count on it. Another kind of
// object goes back as a plain pointer and has to be freed by whoever receives it.
Variant OVScriptNativeClass::_new() {
	Object *o = instance();
	ERR_FAIL_COND_V(!o, Variant());
	Reference *ref = Object::cast_to<Reference>(o);
	if (ref) {
		return Ref<Reference>(ref);
	}
	return o;
}

void OVScriptNativeClass::_bind_methods() {
	ClassDB::bind_method(D_METHOD("new"), &OVScriptNativeClass::_new);
}

// ---------------------------------------------------------------------------
// OVScript: construction, code generations

OVScript::OVScript() {
	code = memnew(OVScriptCode);
}

OVScript::~OVScript() {
	// Inner classes may outlive this one (scripts hold them): they lose their
	// enclosing class now.
	for (Map<StringName, Ref<OVScript>>::Element *E = subclasses.front(); E; E = E->next()) {
		E->get()->_owner = nullptr;
	}
	// Has to precede the clear below: the map holds plain pointers and deletes nothing, so a
	// function without an owner would be lost.
	_adopt_code();
	member_functions.clear();
	initializer = nullptr;
	// A class made later may take this one's address: what call sites found here
	// must not be taken for its functions.
	OVScriptFunction::invalidate_call_caches();
	// Calls and yield states still running in this code keep it alive.
	code->unreference();
	code = nullptr;
}

// Hands functions without an owner to the current generation, here and in the inner classes.
// _compile gets here twice, through _retire_code and again after compiling; the owner_code test
// skips functions that already belong to a generation.
void OVScript::_adopt_code() {
	for (Map<StringName, OVScriptFunction *>::Element *E = member_functions.front(); E; E = E->next()) {
		OVScriptFunction *fn = E->get();
		if (fn && !fn->owner_code) {
			code->add_function(fn);
		}
	}
	if (initializer && !initializer->owner_code) {
		code->add_function(initializer);
	}
	for (Map<StringName, Ref<OVScript>>::Element *E = subclasses.front(); E; E = E->next()) {
		E->get()->_adopt_code();
	}
}

// Ends the current code generation of this class and its inner classes before a compile. The order
// matters: functions are adopted while the maps still list them, constants move into the old
// generation, and last the class drops its own count, so that the generation lives on just as long
// as something else holds it.
void OVScript::_retire_code() {
	_adopt_code();
	member_functions.clear();
	OVScriptFunction::invalidate_call_caches();
	initializer = nullptr;
	// Running code holds pointers to class constants (call arguments, operands).
	const bool had_constants = !constants.empty();
	if (had_constants) {
		// Passed as an rvalue so that the old generation can take over the map itself; copied
		// constants would sit at new addresses, and pointers held by running code would dangle.
		// The clear() afterwards puts the moved-from map into a known empty state.
		code->keep_constants(static_cast<Map<StringName, Variant> &&>(constants));
		constants.clear();
	}
	// A generation without functions or constants is kept for the next compile, as happens the
	// first time a new class is compiled.
	if (code->get_function_count() > 0 || had_constants) {
		code->unreference();
		code = memnew(OVScriptCode);
	}
	for (Map<StringName, Ref<OVScript>>::Element *E = subclasses.front(); E; E = E->next()) {
		E->get()->_retire_code();
	}
}

// Inner classes live in the same file as the class around them, so they report its path; the
// recursion reaches those nested deeper.
void OVScript::_set_subclass_path(const String &p_path) {
	for (Map<StringName, Ref<OVScript>>::Element *E = subclasses.front(); E; E = E->next()) {
		E->get()->path = p_path;
		E->get()->_set_subclass_path(p_path);
	}
}

// ---------------------------------------------------------------------------
// OVScriptClassLink

const Variant *OVScript::find_constant(const StringName &p_name) const {
	// Scopes are searched from the inside out, and each scope up its base chain. For Inner extends
	// Base, declared inside Outer extends OuterBase, the order is Inner, Base, Outer, OuterBase,
	// so an inherited constant hides one of the enclosing class. The result points into that
	// class's map, which _retire_code gives away on a reload.
	for (const OVScript *outer = this; outer; outer = outer->_owner) {
		for (const OVScript *s = outer; s; s = s->_base) {
			const Map<StringName, Variant>::Element *E = s->constants.find(p_name);
			if (E) {
				return &E->get();
			}
		}
	}
	return nullptr;
}

OVScriptFunction *OVScript::get_declared_function(const StringName &p_name) const {
	const Map<StringName, OVScriptFunction *>::Element *E = member_functions.find(p_name);
	return E ? E->get() : nullptr;
}

// The native type is taken from the base-most script, so climb there first. The name is empty when
// that script has no native type.
StringName OVScript::get_native_base_name() const {
	const OVScript *s = this;
	while (s->_base) {
		s = s->_base;
	}
	return s->native.is_valid() ? s->native->get_name() : StringName();
}

bool OVScript::is_class_of(const Object *p_object) const {
	if (!p_object) {
		return false;
	}
	ScriptInstance *si = p_object->get_script_instance();
	// This test is what permits the static_cast below: an instance that belongs to another
	// language is a different type.
	if (!si || si->get_language() != OVScriptLanguage::get_singleton()) {
		return false;
	}
	for (const OVScript *s = static_cast<OVScriptInstance *>(si)->get_ovscript(); s; s = s->_base) {
		if (s == this) {
			return true;
		}
	}
	return false;
}

// ---------------------------------------------------------------------------
// Script queries

Ref<Script> OVScript::get_base_script() const {
	return base;
}

StringName OVScript::get_instance_base_type() const {
	if (native.is_valid()) {
		return native->get_name();
	}
	if (base.is_valid()) {
		return base->get_instance_base_type();
	}
	return StringName();
}

ScriptLanguage *OVScript::get_language() const {
	return OVScriptLanguage::get_singleton();
}

// Without the language object there is no lock to take, and the set is read directly. The
// const_cast is there because the set is keyed by non-const pointers; the object is not changed.
bool OVScript::instance_has(const Object *p_this) const {
	OVScriptLanguage *lang = OVScriptLanguage::get_singleton();
	if (!lang) {
		return instances.has(const_cast<Object *>(p_this));
	}
	std::lock_guard<std::mutex> guard(lang->lock);
	return instances.has(const_cast<Object *>(p_this));
}

// Stores the text and compiles nothing: functions, constants and members remain those of the
// previous text until reload runs.
void OVScript::set_source_code(const String &p_code) {
	if (source == p_code) {
		return;
	}
	source = p_code;
}

// Looks at this class's own functions, unlike OVScriptInstance::has_method, which searches the
// bases too.
bool OVScript::has_method(const StringName &p_method) const {
	return member_functions.has(p_method);
}

// One argument description from a runtime data type.
static PropertyInfo argument_info(const OVScriptDataType &p_type, const StringName &p_name) {
	PropertyInfo pi;
	pi.name = p_name;
	if (!p_type.has_type) {
		pi.type = Variant::NIL;
		// NIL combined with this flag means that a value of any type is accepted, not that the
		// argument is null.
		pi.usage = PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_NIL_IS_VARIANT;
		return pi;
	}
	switch (p_type.kind) {
		case OVScriptDataType::KIND_BUILTIN:
			pi.type = p_type.builtin_type;
			break;
		case OVScriptDataType::KIND_NATIVE:
			pi.type = Variant::OBJECT;
			pi.class_name = p_type.native_type;
			break;
		case OVScriptDataType::KIND_SCRIPT:
		case OVScriptDataType::KIND_OVSCRIPT: {
			pi.type = Variant::OBJECT;
			// A script class is described by the native type it extends. If the cast fails,
			// class_name stays empty and the argument is reported as a plain object.
			const OVScript *s = dynamic_cast<const OVScript *>(p_type.get_script_type());
			if (s) {
				pi.class_name = s->get_instance_base_type();
			}
		} break;
		case OVScriptDataType::KIND_NONE:
			pi.type = Variant::NIL;
			pi.usage = PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_NIL_IS_VARIANT;
			break;
	}
	return pi;
}

static MethodInfo function_info(const OVScriptFunction *p_function) {
	MethodInfo mi;
	mi.name = p_function->get_name();
	for (int i = 0; i < p_function->get_argument_count(); i++) {
		// argument_types may be shorter than the argument count; the remaining arguments count as
		// untyped. Names are generated, so a function with two arguments reports arg0 and arg1.
		const OVScriptDataType type = i < p_function->argument_types.size() ? p_function->argument_types[i] : OVScriptDataType();
		mi.arguments.push_back(argument_info(type, StringName("arg" + itos(i))));
	}
	mi.return_val = argument_info(p_function->return_type, StringName());
	return mi;
}

MethodInfo OVScript::get_method_info(const StringName &p_method) const {
	const Map<StringName, OVScriptFunction *>::Element *E = member_functions.find(p_method);
	if (!E) {
		return MethodInfo();
	}
	return function_info(E->get());
}

void OVScript::get_script_method_list(List<MethodInfo> *p_list) const {
	// Goes from the derived class to its bases without removing duplicates: a function overridden
	// once is listed twice, the derived version first.
	for (const OVScript *s = this; s; s = s->_base) {
		for (const Map<StringName, OVScriptFunction *>::Element *E = s->member_functions.front(); E; E = E->next()) {
			p_list->push_back(function_info(E->get()));
		}
	}
}

// The own member descriptions of one class, in member-index order.
static void class_member_properties(const OVScript *p_script, List<PropertyInfo> *r_list) {
	// The descriptions are keyed by name, an order that says nothing about declaration. Passing
	// them through a map keyed by index sorts them: members met with indices 2, 0, 1 come out as
	// 0, 1, 2.
	Map<int, PropertyInfo> by_index;
	const Map<StringName, OVScript::MemberInfo> &indices = p_script->debug_get_member_indices();
	for (const Map<StringName, PropertyInfo>::Element *E = p_script->debug_get_member_info().front(); E; E = E->next()) {
		const Map<StringName, OVScript::MemberInfo>::Element *M = indices.find(E->key());
		if (!M) {
			_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Condition ' !sptr->member_indices.has(E->key()) ' is true. Continuing..:");
			continue;
		}
		by_index[M->get().index] = E->get();
	}
	for (Map<int, PropertyInfo>::Element *E = by_index.front(); E; E = E->next()) {
		r_list->push_back(E->get());
	}
}

void OVScript::get_script_property_list(List<PropertyInfo> *p_list) const {
	// Base-most members first, each class's group in declaration order.
	List<const OVScript *> chain;
	// The walk runs from derived to base and push_front reverses it: for C extends B extends A the
	// chain reads A, B, C.
	for (const OVScript *s = this; s; s = s->_base) {
		chain.push_front(s);
	}
	for (List<const OVScript *>::Element *E = chain.front(); E; E = E->next()) {
		class_member_properties(E->get(), p_list);
	}
}

bool OVScript::has_script_signal(const StringName &p_signal) const {
	for (const OVScript *s = this; s; s = s->_base) {
		if (s->_signals.has(p_signal)) {
			return true;
		}
	}
	return false;
}

void OVScript::get_script_signal_list(List<MethodInfo> *r_signals) const {
	for (const OVScript *s = this; s; s = s->_base) {
		for (const Map<StringName, Vector<StringName>>::Element *E = s->_signals.front(); E; E = E->next()) {
			MethodInfo mi;
			mi.name = E->key();
			for (int i = 0; i < E->get().size(); i++) {
				// A signal declares names for its arguments but no types, so the other fields keep
				// their defaults.
				PropertyInfo arg;
				arg.name = E->get()[i];
				mi.arguments.push_back(arg);
			}
			r_signals->push_back(mi);
		}
	}
}

// Adds this class's own constants to what the map already holds, overwriting equal names. Bases
// are not visited, unlike in _get.
void OVScript::get_constants(Map<StringName, Variant> *p_constants) {
	if (!p_constants) {
		return;
	}
	for (Map<StringName, Variant>::Element *E = constants.front(); E; E = E->next()) {
		(*p_constants)[E->key()] = E->get();
	}
}

void OVScript::get_members(Set<StringName> *p_members) {
	if (!p_members) {
		return;
	}
	for (Set<StringName>::Element *E = members.front(); E; E = E->next()) {
		p_members->insert(E->get());
	}
}

// ---------------------------------------------------------------------------
// The script as an object: constants, inner classes and the source as properties

bool OVScript::_get(const StringName &p_name, Variant &r_ret) const {
	// Constants are searched up the base chain, then inner classes in this class alone, then the
	// source text. A constant therefore hides an inner class of the same name.
	for (const OVScript *s = this; s; s = s->_base) {
		const Map<StringName, Variant>::Element *E = s->constants.find(p_name);
		if (E) {
			r_ret = E->get();
			return true;
		}
	}
	const Map<StringName, Ref<OVScript>>::Element *E = subclasses.find(p_name);
	if (E) {
		r_ret = E->get();
		return true;
	}
	if (p_name == names().script_source) {
		r_ret = get_source_code();
		return true;
	}
	return false;
}

bool OVScript::_set(const StringName &p_name, const Variant &p_value) {
	if (p_name == names().script_source) {
		const String text = p_value;
		// Unchanged text skips the reload, which would retire the current code for nothing. The
		// result true says that the property is known here, not that the new text compiled.
		if (text != source) {
			set_source_code(text);
			reload();
		}
		return true;
	}
	return false;
}

void OVScript::_get_property_list(List<PropertyInfo> *p_properties) const {
	// The name has to match names().script_source, which _get and _set compare against.
	p_properties->push_back(PropertyInfo(Variant::STRING, "script/source", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_NOEDITOR | PROPERTY_USAGE_METADATA));
}

Variant OVScript::call(const StringName &p_method, const Variant **p_args, int p_argcount, Variant::CallError &r_error) {
	// Runs a static function on the class itself, with a null instance; the definition nearest to
	// this class wins. A name that no class in the chain defines goes on to Script::call.
	for (OVScript *s = this; s; s = s->_base) {
		Map<StringName, OVScriptFunction *>::Element *E = s->member_functions.find(p_method);
		if (E) {
			if (!E->get()->is_static) {
				_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Condition ' !E->get()->is_static() ' is true. returned: Variant()");
				return Variant();
			}
			// The class may be dropped by the call (its last count held by a caller
			// that lets go): keep it for the call's duration.
			Ref<OVScript> keep(this);
			return E->get()->call(nullptr, p_args, p_argcount, r_error);
		}
	}
	return Script::call(p_method, p_args, p_argcount, r_error);
}

// ---------------------------------------------------------------------------
// Instances

OVScriptInstance *OVScript::_create_instance(const Variant **p_args, int p_argcount, Object *p_owner, bool p_is_reference, Variant::CallError &r_error) {
	OVScriptLanguage *lang = OVScriptLanguage::get_singleton();
	OVScriptInstance *instance = memnew(OVScriptInstance);
	// One slot per record in member_indices. set and get use the recorded index directly on this
	// array, so its size has to follow the records; _update_instances_after_reload keeps that true
	// after a compile.
	instance->link.members.resize(member_indices.size());
	instance->script = Ref<OVScript>(this);
	instance->link.script = this;
	instance->link.owner = p_owner;
	instance->owner_is_reference = p_is_reference;

	// Attached and registered before the initializer runs, because script code in it may already
	// use the owner through its script, or reload the class, which finds instances through the
	// set.
	p_owner->set_script_instance(instance);
	if (lang) {
		std::lock_guard<std::mutex> guard(lang->lock);
		instances.insert(p_owner);
	} else {
		instances.insert(p_owner);
	}

	// Set here because a class without an initializer reaches the error test below with this
	// value, and instance_create passes in a CallError it has not filled.
	r_error.error = Variant::CallError::CALL_OK;
	if (initializer) {
		ObjectLiveness alive(p_owner);
		initializer->call(instance->get_link(), p_args, p_argcount, r_error);
		if (!alive.is_object_alive()) {
			// The initializer freed its own owner: there is no instance to return.
			if (r_error.error == Variant::CallError::CALL_OK) {
				r_error.error = Variant::CallError::CALL_ERROR_INSTANCE_IS_NULL;
			}
			return nullptr;
		}
		if (!alive.is_script_instance_alive()) {
			// The initializer replaced the owner's script: this instance is gone.
			return nullptr;
		}
	}
	if (r_error.error != Variant::CallError::CALL_OK) {
		// With script and link.owner cleared, the destructor of the instance skips its own erase;
		// the owner is taken out of the set below instead. Otherwise the set would keep an owner
		// whose construction failed.
		instance->script = Ref<OVScript>();
		instance->link.owner = nullptr;
		p_owner->set_script_instance(nullptr);
		if (lang) {
			std::lock_guard<std::mutex> guard(lang->lock);
			instances.erase(p_owner);
		} else {
			instances.erase(p_owner);
		}
		ERR_FAIL_COND_V(r_error.error != Variant::CallError::CALL_OK, NULL);
	}
	return instance;
}

ScriptInstance *OVScript::instance_create(Object *p_this) {
	ERR_FAIL_NULL_V(p_this, NULL);
	const OVScript *top = this;
	while (top->_base) {
		top = top->_base;
	}
	// The script's functions may rely on methods and properties of its native type, so an owner
	// whose class does not derive from that type is refused before anything is attached to it.
	if (top->native.is_valid() && !ClassDB::is_parent_class(p_this->get_class_name(), top->native->get_name())) {
		OVScriptLanguage *lang = OVScriptLanguage::get_singleton();
		if (lang) {
			lang->debug_break_parse(get_path(), 0, "Script inherits from native type '" + String(top->native->get_name()) + "', so it can't be instanced in object of type: '" + p_this->get_class() + "'");
		}
		ERR_FAIL_V(NULL);
	}
	Variant::CallError unchecked;
	// The caller of this path has no place for a call error, so a failed initializer shows up as
	// the null result alone.
	return _create_instance(nullptr, 0, p_this, Object::cast_to<Reference>(p_this) != nullptr, unchecked);
}

Variant OVScript::_new(const Variant **p_args, int p_argcount, Variant::CallError &r_error) {
	// valid is cleared when a compile begins and set when it succeeds, so a class that is not
	// compiled, or whose last compile failed, is turned down here.
	if (!valid) {
		r_error.error = Variant::CallError::CALL_ERROR_INVALID_METHOD;
		return Variant();
	}
	r_error.error = Variant::CallError::CALL_OK;
	OVScript *_baseptr = this;
	while (_baseptr->_base) {
		_baseptr = _baseptr->_base;
	}
	ERR_FAIL_COND_V(_baseptr->native.is_null(), Variant());

	Object *owner = _baseptr->native->instance();
	ERR_FAIL_COND_V(!owner, Variant());
	Reference *r = Object::cast_to<Reference>(owner);
	Ref<Reference> ref;
	if (r) {
		// Holds a count on the owner before the initializer runs. Script code that wraps the
		// object in a Ref and lets it go would otherwise bring the count to zero and free the
		// owner during construction.
		ref = Ref<Reference>(r);
	}
	ObjectLiveness alive(owner);
	OVScriptInstance *instance = _create_instance(p_args, p_argcount, owner, r != nullptr, r_error);
	if (!instance) {
		// A Reference is released with ref. A plain object has no count and must be deleted here,
		// unless the initializer has already freed it, in which case a second delete would corrupt
		// memory.
		if (ref.is_null() && alive.is_object_alive()) {
			memdelete(owner);
		}
		return Variant();
	}
	if (ref.is_valid()) {
		return ref;
	}
	return owner;
}

void OVScript::_collect_instances(List<OVScriptInstance *> *r_instances) {
	OVScriptLanguage *lang = OVScriptLanguage::get_singleton();
	// Starts without a mutex, so the same loop serves with and without the language object. The
	// lock ends on return, and callers work on the copied list: releasing a member value under the
	// lock could destroy another instance, whose destructor takes the same lock and would wait
	// forever.
	std::unique_lock<std::mutex> guard;
	if (lang) {
		guard = std::unique_lock<std::mutex>(lang->lock);
	}
	for (Set<Object *>::Element *E = instances.front(); E; E = E->next()) {
		ScriptInstance *si = E->get()->get_script_instance();
		// An owner may carry an instance of another language by now; the test keeps the cast below
		// valid.
		if (si && si->get_language() == OVScriptLanguage::get_singleton()) {
			r_instances->push_back(static_cast<OVScriptInstance *>(si));
		}
	}
}

// Carries member values over by name, since a compile may move the indices. With hp at 0 and mana
// at 1 before, and mana at 0, hp at 1 and speed at 2 after, the array [10, 5] becomes [5, 10,
// null]. The value of a removed member leaves the instance, and a new member starts as null.
void OVScript::_update_instances_after_reload(const Map<StringName, MemberInfo> &p_old_indices) {
	List<OVScriptInstance *> live;
	_collect_instances(&live);
	// The replaced arrays live on like released code: a call that made this reload
	// may still write through a pointer into one.
	OVScriptCode *replaced = memnew(OVScriptCode);
	for (List<OVScriptInstance *>::Element *E = live.front(); E; E = E->next()) {
		Vector<Variant> &slots = E->get()->link.members;
		Vector<Variant> rebuilt;
		rebuilt.resize(member_indices.size());
		for (Map<StringName, MemberInfo>::Element *M = member_indices.front(); M; M = M->next()) {
			const Map<StringName, MemberInfo>::Element *old = p_old_indices.find(M->key());
			const int to = M->get().index;
			// Both indices are checked against the actual arrays, because the old array need not
			// be as long as the old records suggest. A member that fails the test keeps its null
			// slot.
			if (old && old->get().index < slots.size() && to >= 0 && to < rebuilt.size()) {
				rebuilt.write[to] = slots[old->get().index];
			}
		}
		// Has to come before the assignment, which drops this instance's hold on the old array.
		replaced->keep_values(slots);
		slots = rebuilt;
	}
	replaced->unreference();
}

// ---------------------------------------------------------------------------
// Reload and loading

Error OVScript::_report_compile_failure(const char *p_function, const String &p_message, int p_line, bool p_parse, bool p_debugger) {
	OVScriptLanguage *lang = OVScriptLanguage::get_singleton();
	// For a parse error the debugger stops before the message is printed. _compile passes
	// p_debugger as false and does its own break after printing.
	if (p_debugger && lang) {
		lang->debug_break_parse(get_path(), p_line, "Parser Error: " + p_message);
	}
	const CharString file = path.empty() ? CharString("built-in") : path.utf8();
	_err_print_error(p_function, file.get_data(), p_line, (p_parse ? "Parse Error: " : "Compile Error: ") + p_message, ERR_HANDLER_SCRIPT);
	return p_parse ? ERR_PARSE_ERROR : ERR_COMPILATION_FAILED;
}

// Every inner class's member records, keyed by the class, for rebuilding the
// instances of each after a compile that kept state.
static void snapshot_member_indices(OVScript *p_script, Map<OVScript *, Map<StringName, OVScript::MemberInfo>> &r_snapshot) {
	// Copied by value: debug_get_member_indices returns a reference, and the compile that follows
	// replaces the records behind it.
	r_snapshot[p_script] = p_script->debug_get_member_indices();
	for (const Map<StringName, Ref<OVScript>>::Element *E = p_script->get_subclasses().front(); E; E = E->next()) {
		snapshot_member_indices(E->get().ptr(), r_snapshot);
	}
}

Error OVScript::reload(bool p_keep_state) {
	OVScriptLanguage *lang = OVScriptLanguage::get_singleton();
	// Read under the lock but judged after its release, so that the error path below does not run
	// while holding it.
	bool has_instances;
	if (lang) {
		std::lock_guard<std::mutex> guard(lang->lock);
		has_instances = !instances.empty();
	} else {
		has_instances = !instances.empty();
	}
	// Without p_keep_state, live instances block the reload, and the class is left untouched.
	ERR_FAIL_COND_V(!p_keep_state && has_instances, ERR_ALREADY_IN_USE);

	String basedir = path;
	if (basedir.empty()) {
		basedir = get_path();
	}
	if (!basedir.empty()) {
		basedir = basedir.get_base_dir();
	}
	if (source.find("%BASE%") != -1) {
		// An unprocessed template: nothing to compile yet.
		return OK;
	}

	// Cleared after the early returns above, so a refused reload or a template leaves the class as
	// it was. From here on a failure leaves the class invalid, and _new rejects it.
	valid = false;
	OVScriptParser parser;
	Error err = parser.parse(source, basedir, false, path);
	if (err) {
		_report_compile_failure("OVScript::reload", parser.get_error(), parser.get_error_line(), true, true);
		ERR_FAIL_V(ERR_PARSE_ERROR);
	}
	return _compile(&parser, p_keep_state, "OVScript::reload", true);
}

Error OVScript::_compile(OVScriptParser *p_parser, bool p_keep_state, const char *p_function, bool p_debugger) {
	Map<OVScript *, Map<StringName, MemberInfo>> snapshot;
	// Taken before the old records are replaced: without the previous indices, the values in live
	// instances could not be matched to the new members by name.
	snapshot_member_indices(this, snapshot);
	// Old functions stay with the generation that running calls and yield states
	// hold; the compiler fills fresh maps.
	_retire_code();

	OVScriptCompiler compiler;
	Error err = compiler.compile(p_parser, this, p_keep_state);
	const String error_text = compiler.get_error();
	const int error_line = compiler.get_error_line();
	// Runs before the error test, so that functions made by a compile that failed partway also get
	// an owner and are freed with their generation.
	_adopt_code();

	// Live instances follow the new member layout whatever the outcome, so their
	// member arrays always match the records the code indexes with.
	for (Map<OVScript *, Map<StringName, MemberInfo>>::Element *E = snapshot.front(); E; E = E->next()) {
		E->key()->_update_instances_after_reload(E->get());
	}

	if (err) {
		const String message = error_text;
		_report_compile_failure(p_function, message, error_line, false, false);
		// reload asks for the debugger break and load_byte_code does not; both get the printed
		// error above.
		if (p_debugger) {
			OVScriptLanguage *lang = OVScriptLanguage::get_singleton();
			if (lang) {
				lang->debug_break_parse(get_path(), error_line, "Parser Error: " + message);
			}
		}
		ERR_FAIL_V(ERR_COMPILATION_FAILED);
	}
	valid = true;
	// Comes after the compile, when the subclasses map holds the inner classes of the new code.
	_set_subclass_path(path);
	return OK;
}

PoolByteArray OVScript::get_as_byte_code() const {
	// Works from the source text, not from compiled functions, so it needs no successful compile
	// and includes text that reload has not yet picked up.
	const Vector<uint8_t> bytes = OVScriptTokenizerBuffer::parse_code_string(source);
	PoolByteArray ret;
	ret.resize(bytes.size());
	{
		// The enclosing block ends the write access before the array is returned.
		PoolByteArray::Write w = ret.write();
		for (int i = 0; i < bytes.size(); i++) {
			w[i] = bytes[i];
		}
	}
	return ret;
}

void OVScript::_bind_methods() {
	{
		MethodInfo mi;
		mi.name = "new";
		// Bound as vararg because the arguments belong to the initializer of the script class, and
		// their number differs from class to class.
		ClassDB::bind_vararg_method(METHOD_FLAGS_DEFAULT, "new", &OVScript::_new, mi);
	}
	ClassDB::bind_method(D_METHOD("get_as_byte_code"), &OVScript::get_as_byte_code);
}

// ---------------------------------------------------------------------------
// OVScriptInstance

static const char ovscript_instance_tag = 0;

// The tag is the address of the variable; its value is not used. Comparing an instance's
// direct_call_tag with this address tells whether direct_call_data points to the link of an
// OVScriptInstance.
const void *OVScriptInstance::get_direct_call_tag() {
	return &ovscript_instance_tag;
}

OVScriptInstance::OVScriptInstance() {
	// The interpreter calls this instance's functions through its link directly.
	direct_call_tag = &ovscript_instance_tag;
	direct_call_data = &link;
}

OVScriptInstance::~OVScriptInstance() {
	OVScriptLanguage *lang = OVScriptLanguage::get_singleton();
	// The owner leaves the set first, while script and link.owner are still there to find the
	// entry; both are empty when _create_instance has already given the instance up. The script
	// reference goes last, because releasing it may destroy the class.
	if (script.is_valid() && link.owner) {
		if (lang) {
			std::lock_guard<std::mutex> guard(lang->lock);
			script->instances.erase(link.owner);
		} else {
			script->instances.erase(link.owner);
		}
	}
	link.members.clear();
	link.script = nullptr;
	script = Ref<OVScript>();
}

RefPtr OVScriptInstance::get_script() const {
	return script.get_ref_ptr();
}

ScriptLanguage *OVScriptInstance::get_language() {
	return OVScriptLanguage::get_singleton();
}

bool OVScriptInstance::set(const StringName &p_name, const Variant &p_value) {
	OVScript *s = script.ptr();
	const Map<StringName, OVScript::MemberInfo>::Element *E = s->member_indices.find(p_name);
	// A declared member is settled in this block, by its setter or by a direct store. The _set
	// functions see other names only.
	if (E) {
		const OVScript::MemberInfo &member = E->get();
		if (member.setter) {
			// Copied: the setter may reload the script, which rebuilds the records.
			const StringName setter = member.setter;
			const Variant *args[1] = { &p_value };
			Variant::CallError err;
			call(setter, args, 1, err);
			return true;
		}
		// A value of the wrong type is refused outright; the name does not fall through to _set.
		if (!member.data_type.is_type(p_value, false)) {
			return false;
		}
		ERR_FAIL_INDEX_V(member.index, link.members.size(), false);
		link.members.write[member.index] = p_value;
		return true;
	}

	const StringName &set_name = names()._set;
	ObjectLiveness alive(link.owner);
	for (OVScript *sptr = s; sptr; sptr = sptr->_base) {
		Map<StringName, OVScriptFunction *>::Element *F = sptr->member_functions.find(set_name);
		if (!F) {
			continue;
		}
		Variant name = p_name;
		const Variant *args[2] = { &name, &p_value };
		Variant::CallError err;
		Variant ret = F->get()->call(&link, args, 2, err);
		// Once the instance is gone, link and the class chain must not be touched again. Returning
		// true tells the caller that the assignment has been dealt with.
		if (!alive.is_script_instance_alive()) {
			return true;
		}
		// A _set function claims the property by returning boolean true. Another result, or a
		// failed call, passes the name on to the next base class.
		if (err.error == Variant::CallError::CALL_OK && ret.get_type() == Variant::BOOL && ret.operator bool()) {
			return true;
		}
	}
	return false;
}

bool OVScriptInstance::get(const StringName &p_name, Variant &r_ret) const {
	OVScript *s = script.ptr();
	const Map<StringName, OVScript::MemberInfo>::Element *E = s->member_indices.find(p_name);
	if (E) {
		// Copied: the getter may reload the script, which rebuilds the records.
		const int index = E->get().index;
		const StringName getter = E->get().getter;
		if (getter) {
			ObjectLiveness alive(link.owner);
			Variant::CallError err;
			Variant value = const_cast<OVScriptInstance *>(this)->call(getter, nullptr, 0, err);
			if (!alive.is_script_instance_alive()) {
				// The getter destroyed this instance: there is no stored value to fall back on.
				r_ret = value;
				return true;
			}
			// If the getter call failed, control falls through to the stored value.
			if (err.error == Variant::CallError::CALL_OK) {
				r_ret = value;
				return true;
			}
		}
		// index was read before the getter ran, and a reload inside it may have shortened the
		// array. An index that no longer fits gives null instead of a read past the end.
		r_ret = index >= 0 && index < link.members.size() ? link.members[index] : Variant();
		return true;
	}

	// Constants come after members and before _get, so a _get function is not asked about a name
	// that a class in the chain declares as a constant.
	for (const OVScript *sptr = s; sptr; sptr = sptr->_base) {
		const Map<StringName, Variant>::Element *C = sptr->constants.find(p_name);
		if (C) {
			r_ret = C->get();
			return true;
		}
	}

	const StringName &get_name = names()._get;
	ObjectLiveness alive(link.owner);
	for (const OVScript *sptr = s; sptr; sptr = sptr->_base) {
		const Map<StringName, OVScriptFunction *>::Element *F = sptr->member_functions.find(get_name);
		if (!F) {
			continue;
		}
		Variant name = p_name;
		const Variant *args[1] = { &name };
		Variant::CallError err;
		Variant ret = F->get()->call(const_cast<OVScriptInstanceLink *>(&link), args, 1, err);
		if (!alive.is_script_instance_alive()) {
			return false;
		}
		// Null means that _get does not know the name, and the search goes on in the base class. A
		// script therefore cannot use _get to report a property whose value is null.
		if (err.error == Variant::CallError::CALL_OK && ret.get_type() != Variant::NIL) {
			r_ret = ret;
			return true;
		}
	}
	return false;
}

// Descriptions are stored per class, so the chain is walked. NIL is also the type of an untyped
// member; r_is_valid, which may be null, tells that case from an unknown name.
Variant::Type OVScriptInstance::get_property_type(const StringName &p_name, bool *r_is_valid) const {
	for (const OVScript *sptr = script.ptr(); sptr; sptr = sptr->_base) {
		const Map<StringName, PropertyInfo>::Element *E = sptr->member_info.find(p_name);
		if (E) {
			if (r_is_valid) {
				*r_is_valid = true;
			}
			return E->get().type;
		}
	}
	if (r_is_valid) {
		*r_is_valid = false;
	}
	return Variant::NIL;
}

void OVScriptInstance::get_property_list(List<PropertyInfo> *p_properties) const {
	const StringName &list_name = names()._get_property_list;
	// Gathered here and copied out at the end, so a script function that destroys the instance or
	// returns something other than an array leaves p_properties unchanged. For B extends A, with
	// members b1 and b2 in B and a1 in A, the result is a1, b1, b2, then what B's function
	// returned, then what A's returned.
	List<PropertyInfo> props;
	ObjectLiveness alive(link.owner);
	for (const OVScript *sptr = script.ptr(); sptr; sptr = sptr->_base) {
		const Map<StringName, OVScriptFunction *>::Element *F = sptr->member_functions.find(list_name);
		if (F) {
			Variant::CallError err;
			Variant ret = F->get()->call(const_cast<OVScriptInstanceLink *>(&link), nullptr, 0, err);
			if (!alive.is_script_instance_alive()) {
				return;
			}
			if (err.error == Variant::CallError::CALL_OK) {
				ERR_FAIL_COND(ret.get_type() != Variant::ARRAY);
				Array arr = ret;
				for (int i = 0; i < arr.size(); i++) {
					Dictionary d = arr[i];
					// An entry needs a non-empty name and a type within the Variant range. One
					// that fails a check is skipped with an error and the rest are still read;
					// hint, hint_string and usage keep their defaults when absent.
					ERR_CONTINUE(!d.has("name"));
					ERR_CONTINUE(!d.has("type"));
					PropertyInfo pinfo;
					pinfo.type = Variant::Type(d["type"].operator int());
					ERR_CONTINUE(pinfo.type < 0 || pinfo.type >= Variant::VARIANT_MAX);
					pinfo.name = d["name"];
					ERR_CONTINUE(pinfo.name == "");
					if (d.has("hint")) {
						pinfo.hint = PropertyHint(d["hint"].operator int());
					}
					if (d.has("hint_string")) {
						pinfo.hint_string = d["hint_string"];
					}
					if (d.has("usage")) {
						pinfo.usage = d["usage"];
					}
					props.push_back(pinfo);
				}
			}
		}

		// This class's members go in front of everything gathered so far.
		List<PropertyInfo> group;
		Map<int, PropertyInfo> by_index;
		for (const Map<StringName, PropertyInfo>::Element *E = sptr->member_info.front(); E; E = E->next()) {
			const Map<StringName, OVScript::MemberInfo>::Element *M = sptr->member_indices.find(E->key());
			if (!M) {
				_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Condition ' !sptr->member_indices.has(F->key()) ' is true. Continuing..:");
				continue;
			}
			by_index[M->get().index] = E->get();
		}
		// Read backwards because push_front reverses the order: indices 1 and then 0 end up as 0,
		// 1 at the head.
		for (Map<int, PropertyInfo>::Element *E = by_index.back(); E; E = E->prev()) {
			props.push_front(E->get());
		}
	}
	for (List<PropertyInfo>::Element *E = props.front(); E; E = E->next()) {
		p_properties->push_back(E->get());
	}
}

void OVScriptInstance::get_method_list(List<MethodInfo> *p_list) const {
	for (const OVScript *sptr = script.ptr(); sptr; sptr = sptr->_base) {
		for (const Map<StringName, OVScriptFunction *>::Element *E = sptr->member_functions.front(); E; E = E->next()) {
			MethodInfo mi;
			mi.name = E->key();
			mi.flags |= METHOD_FLAG_FROM_SCRIPT;
			for (int i = 0; i < E->get()->get_argument_count(); i++) {
				// Arguments are listed without their declared types here, unlike in function_info,
				// and an overridden function appears once for each class that defines it.
				mi.arguments.push_back(PropertyInfo(Variant::NIL, "arg" + itos(i)));
			}
			p_list->push_back(mi);
		}
	}
}

bool OVScriptInstance::has_method(const StringName &p_method) const {
	for (const OVScript *sptr = script.ptr(); sptr; sptr = sptr->_base) {
		if (sptr->member_functions.has(p_method)) {
			return true;
		}
	}
	return false;
}

Variant OVScriptInstance::call(const StringName &p_method, const Variant **p_args, int p_argcount, Variant::CallError &r_error) {
	// The first definition found from the derived class upwards is the one that runs, so an
	// override hides the base version. _call_levels is the counterpart that runs the versions of
	// the whole chain.
	for (OVScript *sptr = script.ptr(); sptr; sptr = sptr->_base) {
		Map<StringName, OVScriptFunction *>::Element *E = sptr->member_functions.find(p_method);
		if (E) {
			return E->get()->call(&link, p_args, p_argcount, r_error);
		}
	}
	r_error.error = Variant::CallError::CALL_ERROR_INVALID_METHOD;
	return Variant();
}

void OVScriptInstance::_call_levels(const StringName &p_method, const Variant **p_args, int p_argcount, bool p_base_first) {
	// Most notifications and callbacks reach classes that do not define them:
	// find the functions first, and pay for the guards only when there are some.
	OVScriptFunction *inline_levels[8];
	Vector<OVScriptFunction *> more_levels;
	int count = 0;
	for (OVScript *sptr = script.ptr(); sptr; sptr = sptr->_base) {
		Map<StringName, OVScriptFunction *>::Element *E = sptr->member_functions.find(p_method);
		if (!E) {
			continue;
		}
		if (count < 8) {
			inline_levels[count] = E->get();
		} else {
			// The ninth function found brings the first eight along, so more_levels is complete by
			// itself and levels can point at one contiguous array. With ten functions it holds
			// nine after this step and ten after the next.
			if (more_levels.empty()) {
				for (int i = 0; i < 8; i++) {
					more_levels.push_back(inline_levels[i]);
				}
			}
			more_levels.push_back(E->get());
		}
		count++;
	}
	if (count == 0) {
		return;
	}
	OVScriptFunction *const *levels = count > 8 ? more_levels.ptr() : inline_levels;
	// Each level may free the owner, replace its script or reload the classes: the
	// code of every collected function stays alive for the whole walk, and the walk
	// stops when the instance is gone.
	for (int i = 0; i < count; i++) {
		// A function without an owner has no generation to hold; the release loop at the end makes
		// the same test, so the counts stay balanced.
		if (levels[i]->owner_code) {
			levels[i]->owner_code->reference();
		}
	}
	{
		ObjectLiveness alive(link.owner);
		for (int i = 0; i < count; i++) {
			Variant::CallError err;
			// The functions were collected derived class first. With three of them, p_base_first
			// calls 2, 1, 0, and otherwise the order is 0, 1, 2. An error in one call does not
			// keep the next from running.
			levels[p_base_first ? count - 1 - i : i]->call(&link, p_args, p_argcount, err);
			if (!alive.is_script_instance_alive()) {
				break;
			}
		}
	}
	// Covers the full count even when the walk stopped early, to match the references taken before
	// it.
	for (int i = 0; i < count; i++) {
		OVScriptCode *code = levels[i]->owner_code;
		if (code) {
			// May delete levels[i]: read nothing of it afterwards.
			code->unreference();
		}
	}
}

void OVScriptInstance::call_multilevel(const StringName &p_method, const Variant **p_args, int p_argcount) {
	_call_levels(p_method, p_args, p_argcount, false);
}

void OVScriptInstance::call_multilevel_reversed(const StringName &p_method, const Variant **p_args, int p_argcount) {
	_call_levels(p_method, p_args, p_argcount, true);
}

// Reaches the derived class first and then its bases, so an override of _notification does not
// need to call the base version itself.
void OVScriptInstance::notification(int p_notification) {
	Variant what = p_notification;
	const Variant *args[1] = { &what };
	_call_levels(names()._notification, args, 1, false);
}

// r_valid becomes false in three cases: no class in the chain defines _to_string, the call fails,
// or the result is not a string. The last one also reports an error. r_valid may be null.
String OVScriptInstance::to_string(bool *r_valid) {
	if (has_method(names()._to_string)) {
		Variant::CallError err;
		Variant ret = call(names()._to_string, nullptr, 0, err);
		if (err.error == Variant::CallError::CALL_OK) {
			if (ret.get_type() != Variant::STRING) {
				if (r_valid) {
					*r_valid = false;
				}
				ERR_FAIL_V(String());
			}
			if (r_valid) {
				*r_valid = true;
			}
			return ret.operator String();
		}
	}
	if (r_valid) {
		*r_valid = false;
	}
	return String();
}

int OVScriptInstance::get_rpc_mode(const StringName &p_method) const {
	for (const OVScript *sptr = script.ptr(); sptr; sptr = sptr->_base) {
		const Map<StringName, OVScriptFunction *>::Element *E = sptr->member_functions.find(p_method);
		// A mode of 0 counts as unset: an override that declares no mode takes the one found
		// further up the chain.
		if (E && E->get()->rpc_mode) {
			return E->get()->rpc_mode;
		}
	}
	return 0;
}

int OVScriptInstance::get_rset_mode(const StringName &p_variable) const {
	for (const OVScript *sptr = script.ptr(); sptr; sptr = sptr->_base) {
		const Map<StringName, OVScript::MemberInfo>::Element *E = sptr->member_indices.find(p_variable);
		// The same rule as for functions: a record with mode 0 does not end the search.
		if (E && E->get().rpc_mode) {
			return E->get().rpc_mode;
		}
	}
	return 0;
}

// ---------------------------------------------------------------------------
// Loading from files

Error OVScript::load_byte_code(const String &p_path) {
	Vector<uint8_t> bytecode;
	// The suffix alone picks the reader: the encrypted container for names that end in ove, plain
	// bytes otherwise.
	if (p_path.ends_with("ove")) {
		Error err = _read_encrypted(p_path, bytecode);
		if (err != OK) {
			return err;
		}
	} else {
		bytecode = FileAccess::get_file_as_array(p_path);
	}
	// An unreadable or empty file stops here, before path and valid change, so the class stays as
	// it was.
	ERR_FAIL_COND_V(bytecode.size() == 0, ERR_PARSE_ERROR);

	path = p_path;
	String basedir = path;
	if (basedir.empty()) {
		basedir = get_path();
	}
	if (!basedir.empty()) {
		basedir = basedir.get_base_dir();
	}
	valid = false;
	OVScriptParser parser;
	Error err = parser.parse_bytecode(bytecode, basedir, get_path());
	if (err) {
		_report_compile_failure("OVScript::load_byte_code", parser.get_error(), parser.get_error_line(), true, false);
		ERR_FAIL_V(ERR_PARSE_ERROR);
	}
	// Shares the compile step with reload, but asks for no kept state and no debugger break.
	// source is not filled in on this path.
	return _compile(&parser, false, "OVScript::load_byte_code", false);
}

// Reads the file into source without compiling it; reload does that. source and path are assigned
// after the last check, so a failed load keeps the previous text.
Error OVScript::load_source_code(const String &p_path) {
	Vector<uint8_t> sourcef;
	Error err;
	FileAccess *f = FileAccess::open(p_path, FileAccess::READ, &err);
	ERR_FAIL_COND_V(err, err);
	const int len = int(f->get_len());
	// One byte more than the file, for the terminating zero: a 5-byte file gets 6 bytes with the
	// zero at index 5. An empty file still gets a buffer of one byte, so ptr() below has something
	// to point at.
	sourcef.resize(len + 1);
	const int r = len > 0 ? int(f->get_buffer(sourcef.ptrw(), len)) : 0;
	// Closed and deleted before the length test, so that a short read does not leak the file.
	f->close();
	memdelete(f);
	ERR_FAIL_COND_V(r != len, ERR_CANT_OPEN);
	sourcef.write[len] = 0;

	String s;
	// parse_utf8 returns true when the text is not valid UTF-8.
	if (s.parse_utf8((const char *)sourcef.ptr(), len)) {
		ERR_FAIL_V(ERR_INVALID_DATA);
	}
	source = s;
	path = p_path;
	return OK;
}

// The key of encrypted scripts: a build setting (ORVANE_SCRIPT_ENCRYPTION_KEY, 64
// hex digits), so that whoever produces ".ove" files for a build uses the same.
static Vector<uint8_t> script_encryption_key() {
#ifdef OVSCRIPT_ENCRYPTION_KEY
	const char *hex = OVSCRIPT_ENCRYPTION_KEY;
#else
	const char *hex = "";
#endif
	Vector<uint8_t> key;
	key.resize(32);
	// Two hex digits make one byte, the high digit first: for a7, byte is 10 after the first step
	// and 10 * 16 + 7 = 167 after the second. The pointer moves on only while characters remain,
	// so the loop does not run past the end of the string.
	for (int i = 0; i < 32; i++) {
		uint8_t byte = 0;
		for (int j = 0; j < 2; j++) {
			const char c = hex[0] ? *hex++ : '0';
			const int v = c >= '0' && c <= '9' ? c - '0' : (c >= 'a' && c <= 'f' ? c - 'a' + 10 : (c >= 'A' && c <= 'F' ? c - 'A' + 10 : 0));
			byte = uint8_t(byte * 16 + v);
		}
		key.write[i] = byte;
	}
	return key;
}

Error OVScript::_read_encrypted(const String &p_path, Vector<uint8_t> &r_content) {
	FileAccess *fa = FileAccess::open(p_path, FileAccess::READ);
	ERR_FAIL_COND_V(!fa, ERR_CANT_OPEN);
	FileAccessEncrypted *fae = memnew(FileAccessEncrypted);
	Error err = fae->open_and_parse(fa, script_encryption_key(), FileAccessEncrypted::MODE_READ);
	// When opening fails, the plain file still has to be closed and deleted here along with the
	// container.
	if (err) {
		fa->close();
		memdelete(fa);
		memdelete(fae);
		ERR_FAIL_COND_V(err, err);
	}
	r_content.resize(int(fae->get_len()));
	// Empty content is not an error at this point; load_byte_code turns the empty buffer down.
	if (r_content.size() > 0) {
		fae->get_buffer(r_content.ptrw(), r_content.size());
	}
	// Closing the container closes the file it wraps.
	fae->close();
	memdelete(fae);
	return OK;
}
