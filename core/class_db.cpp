/*
 * Keeps the process-wide registry of classes: one heap record per class name with its methods,
 * constants, signals and properties, linked to the record of its parent. Order matters while
 * registering: a parent goes in before its children, and a class before its members. Member
 * lookups start at the named class and follow inherits_ptr upward, so an entry in a derived class
 * hides one of the same name further up. A reader-writer lock guards the tables. Creating objects
 * and calling accessors or validators happens after the lock is released, on data copied out under
 * it.
 */
#include "core/class_db.h"

#include <mutex>
#include <shared_mutex>

namespace {

// The lock is not recursive, so a function that holds it must use the helpers that take no lock
// and not the public queries.
struct ClassDBState {
	// Records are heap allocated so that parent links stay valid as the map grows.
	HashMap<StringName, ClassDB::ClassInfo *> classes;
	// Maps an extension to the class it was first registered for.
	HashMap<StringName, StringName> resource_base_extensions;
	// Maps a class name to the name of the class used in its place when the first cannot be
	// created.
	HashMap<StringName, StringName> compat_classes;
	ClassDB::APIType current_api = ClassDB::API_CORE;
	std::shared_mutex lock;
};

// Never destroyed: class records are reached from static names that outlive main().
ClassDBState &state() {
	// Created on first use, so registrations that run during static initialization find it ready
	// whatever the order of the source files.
	static ClassDBState *s = new ClassDBState;
	return *s;
}

// Queries share the lock; anything that changes a record takes it exclusively.
typedef std::shared_lock<std::shared_mutex> ReadLock;
typedef std::unique_lock<std::shared_mutex> WriteLock;

} // namespace

// An empty p_inherits marks a root class. The pointer is dereferenced, so it must not be null.
void _class_db_add_class(const char *p_class, const char *p_inherits) {
	ClassDB::_add_class2(StringName(p_class), p_inherits[0] ? StringName(p_inherits) : StringName());
}

// Takes no lock, so the caller must already hold it. Returns null without a report for an unknown
// name, and the callers decide whether that is an error.
ClassDB::ClassInfo *ClassDB::_get_class(const StringName &p_class) {
	ClassInfo **ti = state().classes.getptr(p_class);
	return ti ? *ti : nullptr;
}

// ---------------------------------------------------------------------------
// Classes

void ClassDB::_add_class2(const StringName &p_class, const StringName &p_inherits) {
	WriteLock guard(state().lock);
	HashMap<StringName, ClassInfo *> &classes = state().classes;
	const StringName &name = p_class;

	// A second registration under the same name is reported and leaves the first record untouched.
	ERR_FAIL_COND(classes.has(name));

	ClassInfo *record = memnew(ClassInfo);
	classes[name] = record;
	ClassInfo &ti = *record;
	ti.name = name;
	ti.inherits = p_inherits;
	// The class is stamped with the API in force now, so set_current_api has to run before the
	// classes it is meant for are added.
	ti.api = state().current_api;

	if (ti.inherits != StringName()) {
		ERR_FAIL_COND(!classes.has(ti.inherits)); // the record stays, without parent link
		// The link is resolved at this point from the parent's name, which is why the parent must
		// already be registered.
		ti.inherits_ptr = classes[ti.inherits];
	} else {
		ti.inherits_ptr = nullptr;
	}
}

// A null p_func leaves the class registered but makes can_instance answer false and instance fail.
void ClassDB::_set_creation_func(const StringName &p_class, Object *(*p_func)(), bool p_exposed) {
	WriteLock guard(state().lock);
	ClassInfo *t = _get_class(p_class);
	ERR_FAIL_COND(!t);
	t->creation_func = p_func;
	t->exposed = p_exposed;
}

void ClassDB::get_class_list(List<StringName> *p_classes) {
	ReadLock guard(state().lock);
	const StringName *k = nullptr;
	// next(nullptr) yields the first key and null ends the walk; the other map loops in this file
	// work the same way.
	while ((k = state().classes.next(k))) {
		p_classes->push_back(*k);
	}
	// Sorts the whole list, including entries the caller had in it before.
	p_classes->sort_custom<StringName::AlphCompare>();
}

// Finds descendants at any depth by climbing from each registered class toward its root. With A as
// parent of B and B as parent of C, asking for A gives B and C, but not A itself.
void ClassDB::get_inheriters_from_class(const StringName &p_class, List<StringName> *p_classes) {
	ReadLock guard(state().lock);
	const StringName *k = nullptr;
	while ((k = state().classes.next(k))) {
		if (*k == p_class) {
			continue;
		}
		for (ClassInfo *c = _get_class(*k); c; c = c->inherits_ptr) {
			if (c->name == p_class) {
				p_classes->push_back(*k);
				break;
			}
		}
	}
}

void ClassDB::get_direct_inheriters_from_class(const StringName &p_class, List<StringName> *p_classes) {
	ReadLock guard(state().lock);
	const StringName *k = nullptr;
	while ((k = state().classes.next(k))) {
		// Compares the recorded parent name, not the link, so one level is enough and no chain is
		// walked.
		if (*k != p_class && state().classes[*k]->inherits == p_class) {
			p_classes->push_back(*k);
		}
	}
}

// An unknown class gives an empty name silently here, while get_parent_class reports it. A root
// class also gives an empty name in both.
StringName ClassDB::get_parent_class_nocheck(const StringName &p_class) {
	ReadLock guard(state().lock);
	ClassInfo *ti = _get_class(p_class);
	if (!ti) {
		return StringName();
	}
	return ti->inherits;
}

StringName ClassDB::get_parent_class(const StringName &p_class) {
	ReadLock guard(state().lock);
	ClassInfo *ti = _get_class(p_class);
	ERR_FAIL_COND_V(!ti, StringName());
	return ti->inherits;
}

bool ClassDB::class_exists(const StringName &p_class) {
	ReadLock guard(state().lock);
	return state().classes.has(p_class);
}

// The walk starts at the class itself, so a registered class counts as its own parent. An unknown
// class gives false without a report.
bool ClassDB::is_parent_class(const StringName &p_class, const StringName &p_inherits) {
	ReadLock guard(state().lock);
	for (ClassInfo *c = _get_class(p_class); c; c = c->inherits_ptr) {
		if (c->name == p_inherits) {
			return true;
		}
	}
	return false;
}

ClassDB::APIType ClassDB::get_api_type(const StringName &p_class) {
	ReadLock guard(state().lock);
	ClassInfo *ti = _get_class(p_class);
	ERR_FAIL_COND_V(!ti, API_NONE);
	return ti->api;
}

uint64_t ClassDB::get_api_hash(APIType p_api) {
	// No hash is computed in this runtime: there is no editor to compare it with.
	return 0;
}

// Looks at the named class alone; fallback names are followed by instance and is_class_enabled,
// not here.
bool ClassDB::can_instance(const StringName &p_class) {
	ReadLock guard(state().lock);
	ClassInfo *ti = _get_class(p_class);
	ERR_FAIL_COND_V(!ti, false);
	return !ti->disabled && ti->creation_func != nullptr;
}

// Picks the creation function under the lock and calls it afterwards. A class that is unknown or
// has no creation function is replaced by its fallback, if one is registered; the fallback then
// has to pass the same checks.
Object *ClassDB::instance(const StringName &p_class) {
	Object *(*creation_func)() = nullptr;
	{
		ReadLock guard(state().lock);
		ClassInfo *ti = _get_class(p_class);
		if (!ti || !ti->creation_func) {
			StringName *compat = state().compat_classes.getptr(p_class);
			if (compat) {
				ti = _get_class(*compat);
			}
		}
		ERR_FAIL_COND_V(!ti, NULL);
		ERR_FAIL_COND_V(ti->disabled, NULL);
		ERR_FAIL_COND_V(!ti->creation_func, NULL);
		creation_func = ti->creation_func;
	}
	// Runs without the lock because a constructor may itself query or extend the registry, which
	// would deadlock on a lock already held.
	return creation_func();
}

// Changes this one record; derived classes keep their own flag.
void ClassDB::set_class_enabled(const StringName &p_class, bool p_enable) {
	WriteLock guard(state().lock);
	ClassInfo *ti = _get_class(p_class);
	ERR_FAIL_COND(!ti);
	ti->disabled = !p_enable;
}

bool ClassDB::is_class_enabled(const StringName &p_class) {
	ReadLock guard(state().lock);
	ClassInfo *ti = _get_class(p_class);
	// Same fallback rule as in instance, so the answer concerns the class that would really be
	// created.
	if (!ti || !ti->creation_func) {
		StringName *compat = state().compat_classes.getptr(p_class);
		if (compat) {
			ti = _get_class(*compat);
		}
	}
	ERR_FAIL_COND_V(!ti, false);
	return !ti->disabled;
}

bool ClassDB::is_class_exposed(const StringName &p_class) {
	ReadLock guard(state().lock);
	ClassInfo *ti = _get_class(p_class);
	ERR_FAIL_COND_V(!ti, false);
	return ti->exposed;
}

StringName ClassDB::get_category(const StringName &p_node) {
	ReadLock guard(state().lock);
	ClassInfo *ti = _get_class(p_node);
	ERR_FAIL_COND_V(!ti, StringName());
	return ti->category;
}

// A later call for the same name replaces the earlier fallback. The fallback is looked up when
// used, so it may be registered after this call.
void ClassDB::add_compatibility_class(const StringName &p_class, const StringName &p_fallback) {
	WriteLock guard(state().lock);
	state().compat_classes[p_class] = p_fallback;
}

void ClassDB::add_resource_base_extension(const StringName &p_extension, const StringName &p_class) {
	WriteLock guard(state().lock);
	// The first class registered for an extension keeps it; later registrations are ignored
	// without a report.
	if (state().resource_base_extensions.has(p_extension)) {
		return;
	}
	state().resource_base_extensions[p_extension] = p_class;
}

// Appends in the map's order, which is not sorted.
void ClassDB::get_resource_base_extensions(List<String> *p_extensions) {
	ReadLock guard(state().lock);
	const StringName *K = nullptr;
	while ((K = state().resource_base_extensions.next(K))) {
		p_extensions->push_back(*K);
	}
}

void ClassDB::get_extensions_for_type(const StringName &p_class, List<String> *p_extensions) {
	// Collected first: is_parent_class takes the lock itself.
	List<StringName> extensions;
	List<StringName> classes;
	{
		ReadLock guard(state().lock);
		const StringName *K = nullptr;
		while ((K = state().resource_base_extensions.next(K))) {
			extensions.push_back(*K);
			// Both lists grow together, so the nth extension belongs to the nth class and the loop
			// below can step through them in parallel.
			classes.push_back(state().resource_base_extensions[*K]);
		}
	}
	const List<StringName>::Element *C = classes.front();
	for (const List<StringName>::Element *E = extensions.front(); E; E = E->next(), C = C->next()) {
		// Matches in both directions: an extension registered for a class is offered for its
		// descendants, and also for its ancestors, since a request for a general type can be met
		// by a more specific one.
		if (is_parent_class(p_class, C->get()) || is_parent_class(C->get(), p_class)) {
			p_extensions->push_back(E->get());
		}
	}
}

void ClassDB::set_current_api(APIType p_api) {
	state().current_api = p_api;
}

ClassDB::APIType ClassDB::get_current_api() {
	return state().current_api;
}

// Puts the API stamp back to its starting value; registered classes are not touched.
void ClassDB::init() {
	state().current_api = API_CORE;
}

// The registry owns the method binds and the class records, so pointers obtained earlier from
// get_method are dead after this.
void ClassDB::cleanup() {
	WriteLock guard(state().lock);
	HashMap<StringName, ClassInfo *> &classes = state().classes;
	const StringName *k = nullptr;
	while ((k = classes.next(k))) {
		ClassInfo *ti = classes[*k];
		const StringName *m = nullptr;
		while ((m = ti->method_map.next(m))) {
			// The accessor pointers kept with properties refer to these same binds, so deleting
			// through method_map alone frees each one once.
			memdelete(ti->method_map[*m]);
		}
		memdelete(ti);
	}
	// Cleared only after the walk, which needs the keys to find the next entry.
	classes.clear();
	state().resource_base_extensions.clear();
	state().compat_classes.clear();
}

// ---------------------------------------------------------------------------
// Methods

MethodBind *ClassDB::bind_methodfi(uint32_t p_flags, MethodBind *p_bind, const MethodDefinition &method_name, const Variant **p_defs, int p_defcount) {
	StringName mdname = method_name.name;

	ERR_FAIL_COND_V(!p_bind, NULL);
	p_bind->set_name(mdname);

	WriteLock guard(state().lock);
	// The class comes from the bind itself, so it cannot disagree with the method being
	// registered.
	const StringName instance_type = p_bind->get_instance_class();

	ClassInfo *type = _get_class(instance_type);
	if (!type) {
		// The call takes over p_bind: when registration fails it is deleted here, and the caller
		// must not use it again.
		memdelete(p_bind);
		ERR_FAIL_V(NULL);
	}
	if (type->method_map.has(mdname)) {
		memdelete(p_bind);
		// Binding the same name twice keeps the first bind.
		ERR_FAIL_V(NULL);
	}

	Vector<StringName> arg_names = method_name.args;
	p_bind->set_argument_names(arg_names);
	// method_order remembers the order of binding, which the hash map does not, and
	// get_method_list depends on it. The two must be changed together.
	type->method_order.push_back(mdname);
	type->method_map[mdname] = p_bind;

	// Stored with the last parameter's default first.
	Vector<Variant> defvals;
	defvals.resize(p_defcount);
	for (int i = 0; i < p_defcount; i++) {
		// For a method (a, b = 1, c = 2) the input {1, 2} is stored as {2, 1}, so index 0 belongs
		// to the last parameter however many parameters have no default.
		defvals.write[i] = *p_defs[p_defcount - i - 1];
	}
	p_bind->set_default_arguments(defvals);
	p_bind->set_hint_flags(p_flags);
	return p_bind;
}

// Registers a method with a variable argument list. Ownership and duplicates are handled as in
// bind_methodfi, but the defaults are stored in the order given, so the caller must supply them
// last parameter first.
MethodBind *ClassDB::_bind_vararg(uint32_t p_flags, MethodBind *p_bind, const StringName &p_name, const Vector<Variant> &p_default_args) {
	p_bind->set_name(p_name);
	p_bind->set_default_arguments(p_default_args);

	WriteLock guard(state().lock);
	ClassInfo *type = _get_class(p_bind->get_instance_class());
	if (!type) {
		memdelete(p_bind);
		ERR_FAIL_V(NULL);
	}
	if (type->method_map.has(p_name)) {
		memdelete(p_bind);
		ERR_FAIL_V(NULL);
	}
	type->method_map[p_name] = p_bind;
	type->method_order.push_back(p_name);
	p_bind->set_hint_flags(p_flags);
	return p_bind;
}

// For callers that already hold the lock, such as add_property; get_method is the same search with
// the lock taken.
MethodBind *ClassDB::_get_method_nolock(const StringName &p_class, const StringName &p_name) {
	for (ClassInfo *type = _get_class(p_class); type; type = type->inherits_ptr) {
		MethodBind **method = type->method_map.getptr(p_name);
		if (method && *method) {
			return *method;
		}
	}
	return nullptr;
}

// The result still belongs to the registry and stays valid until cleanup. Null means that neither
// the class nor an ancestor has the method.
MethodBind *ClassDB::get_method(const StringName &p_class, const StringName &p_name) {
	ReadLock guard(state().lock);
	return _get_method_nolock(p_class, p_name);
}

bool ClassDB::has_method(const StringName &p_class, const StringName &p_method, bool p_no_inheritance) {
	ReadLock guard(state().lock);
	for (ClassInfo *type = _get_class(p_class); type; type = type->inherits_ptr) {
		if (type->method_map.has(p_method)) {
			return true;
		}
		// Reached when the class itself lacks the method, so the search stops before its parent.
		if (p_no_inheritance) {
			return false;
		}
	}
	return false;
}

// Works on methods bound to this very class. A method inherited from a parent is reported as
// missing, so its flags cannot be changed for one subclass.
void ClassDB::set_method_flags(const StringName &p_class, const StringName &p_method, int p_flags) {
	WriteLock guard(state().lock);
	ClassInfo *type = _get_class(p_class);
	ERR_FAIL_COND(!type);
	MethodBind **method = type->method_map.getptr(p_method);
	ERR_FAIL_COND(!method);
	(*method)->set_hint_flags(p_flags);
}

// Builds the description from the bind on each request. Reversing the stored defaults undoes the
// order chosen when binding: {2, 1} becomes {1, 2} again.
static MethodInfo _method_info_from_bind(MethodBind *m) {
	MethodInfo minfo;
	minfo.name = m->get_name();
	minfo.id = m->get_method_id();
	for (int i = 0; i < m->get_argument_count(); i++) {
		minfo.arguments.push_back(m->get_argument_info(i));
	}
	minfo.return_val = m->get_return_info();
	minfo.flags = m->get_hint_flags();
	// Defaults in parameter order, as scripts read them.
	const Vector<Variant> &defs = m->get_default_arguments();
	for (int i = defs.size() - 1; i >= 0; i--) {
		minfo.default_arguments.push_back(defs[i]);
	}
	return minfo;
}

// Lists the class first and then its ancestors, so a method bound again in a derived class appears
// once for each of the two.
void ClassDB::get_method_list(const StringName &p_class, List<MethodInfo> *p_methods, bool p_no_inheritance, bool p_exclude_from_properties) {
	ReadLock guard(state().lock);
	for (ClassInfo *type = _get_class(p_class); type; type = type->inherits_ptr) {
		if (type->disabled) {
			if (p_no_inheritance) {
				break;
			}
			// A disabled class hides its own methods, while those of its ancestors are still
			// listed.
			continue;
		}
		for (List<MethodInfo>::Element *E = type->virtual_methods.front(); E; E = E->next()) {
			p_methods->push_back(E->get());
		}
		for (List<StringName>::Element *E = type->method_order.front(); E; E = E->next()) {
			MethodBind *m = type->method_map[E->get()];
			// Drops a method that shares its name with a property of the same class; accessors
			// with other names stay in the list.
			if (p_exclude_from_properties && type->property_setget.has(m->get_name())) {
				continue;
			}
			p_methods->push_back(_method_info_from_bind(m));
		}
		if (p_no_inheritance) {
			break;
		}
	}
}

void ClassDB::add_virtual_method(const StringName &p_class, const MethodInfo &p_method, bool p_virtual) {
	WriteLock guard(state().lock);
	ClassInfo *type = _get_class(p_class);
	ERR_FAIL_COND(!type);
	// Copied because the virtual flag may be added and the argument is const.
	MethodInfo mi = p_method;
	if (p_virtual) {
		mi.flags |= METHOD_FLAG_VIRTUAL;
	}
	type->virtual_methods.push_back(mi);
}

// Unlike get_method_list, this does not leave out disabled classes.
void ClassDB::get_virtual_methods(const StringName &p_class, List<MethodInfo> *p_methods, bool p_no_inheritance) {
	ReadLock guard(state().lock);
	for (ClassInfo *type = _get_class(p_class); type; type = type->inherits_ptr) {
		for (List<MethodInfo>::Element *E = type->virtual_methods.front(); E; E = E->next()) {
			p_methods->push_back(E->get());
		}
		if (p_no_inheritance) {
			return;
		}
	}
}

// ---------------------------------------------------------------------------
// Constants and enumerations

void ClassDB::bind_integer_constant(const StringName &p_class, const StringName &p_enum, const StringName &p_name, int p_constant) {
	WriteLock guard(state().lock);
	ClassInfo *type = _get_class(p_class);
	ERR_FAIL_COND(!type);

	// The first value of a constant wins. The check comes before any change, so a duplicate cannot
	// end up in the ordered list or in an enumeration.
	if (type->constant_map.has(p_name)) {
		ERR_FAIL();
	}

	type->constant_map[p_name] = p_constant;
	type->constant_order.push_back(p_name);

	// A constant with an enumeration is recorded in both places: its value in constant_map and its
	// name in the list of that enumeration. Without one it is a plain constant.
	if (p_enum != StringName()) {
		List<StringName> *constants_list = type->enum_map.getptr(p_enum);
		if (constants_list) {
			constants_list->push_back(p_name);
		} else {
			List<StringName> new_list;
			new_list.push_back(p_name);
			type->enum_map[p_enum] = new_list;
		}
	}
}

// Names come in the order they were bound, the class itself before its ancestors.
void ClassDB::get_integer_constant_list(const StringName &p_class, List<String> *p_constants, bool p_no_inheritance) {
	ReadLock guard(state().lock);
	for (ClassInfo *type = _get_class(p_class); type; type = type->inherits_ptr) {
		for (List<StringName>::Element *E = type->constant_order.front(); E; E = E->next()) {
			p_constants->push_back(E->get());
		}
		if (p_no_inheritance) {
			break;
		}
	}
}

// A result of 0 can be a real value or a missing constant; p_success, which may be null, tells
// them apart.
int ClassDB::get_integer_constant(const StringName &p_class, const StringName &p_name, bool *p_success) {
	ReadLock guard(state().lock);
	for (ClassInfo *type = _get_class(p_class); type; type = type->inherits_ptr) {
		int *constant = type->constant_map.getptr(p_name);
		if (constant) {
			if (p_success) {
				*p_success = true;
			}
			return *constant;
		}
	}
	if (p_success) {
		*p_success = false;
	}
	return 0;
}

// Searches the other way round from get_enum_constants: it scans the name list of each enumeration
// until one contains the constant. The cost grows with the number of enumerated constants.
StringName ClassDB::get_integer_constant_enum(const StringName &p_class, const StringName &p_name, bool p_no_inheritance) {
	ReadLock guard(state().lock);
	for (ClassInfo *type = _get_class(p_class); type; type = type->inherits_ptr) {
		const StringName *k = nullptr;
		while ((k = type->enum_map.next(k))) {
			List<StringName> &constants_list = type->enum_map[*k];
			if (constants_list.find(p_name)) {
				return *k;
			}
		}
		if (p_no_inheritance) {
			break;
		}
	}
	// Also the answer for a constant that exists but belongs to no enumeration.
	return StringName();
}

void ClassDB::get_enum_list(const StringName &p_class, List<StringName> *p_enums, bool p_no_inheritance) {
	ReadLock guard(state().lock);
	for (ClassInfo *type = _get_class(p_class); type; type = type->inherits_ptr) {
		const StringName *k = nullptr;
		while ((k = type->enum_map.next(k))) {
			p_enums->push_back(*k);
		}
		if (p_no_inheritance) {
			break;
		}
	}
}

void ClassDB::get_enum_constants(const StringName &p_class, const StringName &p_enum, List<StringName> *p_constants, bool p_no_inheritance) {
	ReadLock guard(state().lock);
	for (ClassInfo *type = _get_class(p_class); type; type = type->inherits_ptr) {
		const List<StringName> *constants = type->enum_map.getptr(p_enum);
		// The walk goes on after a match, so an enumeration of the same name in an ancestor adds
		// its constants too.
		if (constants) {
			for (const List<StringName>::Element *E = constants->front(); E; E = E->next()) {
				p_constants->push_back(E->get());
			}
		}
		if (p_no_inheritance) {
			break;
		}
	}
}

// ---------------------------------------------------------------------------
// Signals

void ClassDB::add_signal(const StringName &p_class, const MethodInfo &p_signal) {
	WriteLock guard(state().lock);
	ClassInfo *type = _get_class(p_class);
	ERR_FAIL_COND(!type);
	StringName sname = p_signal.name;
	// A signal added again under the same name replaces the earlier description, whereas methods
	// and constants keep the first.
	type->signal_map[sname] = p_signal;
}

void ClassDB::get_signal_list(const StringName &p_class, List<MethodInfo> *p_signals, bool p_no_inheritance) {
	ReadLock guard(state().lock);
	ClassInfo *type = _get_class(p_class);
	// An unknown class is reported here, while the other list queries simply add nothing.
	ERR_FAIL_COND(!type);
	for (ClassInfo *check = type; check; check = check->inherits_ptr) {
		const StringName *S = nullptr;
		while ((S = check->signal_map.next(S))) {
			p_signals->push_back(check->signal_map[*S]);
		}
		if (p_no_inheritance) {
			return;
		}
	}
}

bool ClassDB::has_signal(const StringName &p_class, const StringName &p_signal) {
	ReadLock guard(state().lock);
	for (ClassInfo *check = _get_class(p_class); check; check = check->inherits_ptr) {
		if (check->signal_map.has(p_signal)) {
			return true;
		}
	}
	return false;
}

// The nearest class that declares the signal supplies the description. r_signal may be null when
// only the answer matters, and it is left untouched if nothing is found.
bool ClassDB::get_signal(const StringName &p_class, const StringName &p_signal, MethodInfo *r_signal) {
	ReadLock guard(state().lock);
	for (ClassInfo *check = _get_class(p_class); check; check = check->inherits_ptr) {
		MethodInfo *mi = check->signal_map.getptr(p_signal);
		if (mi) {
			if (r_signal) {
				*r_signal = *mi;
			}
			return true;
		}
	}
	return false;
}

// ---------------------------------------------------------------------------
// Properties

void ClassDB::add_property_group(const StringName &p_class, const String &p_name, const String &p_prefix) {
	WriteLock guard(state().lock);
	ClassInfo *type = _get_class(p_class);
	ERR_FAIL_COND(!type);
	// The group is a marker entry in the ordered list, with its prefix in the hint text. It gets
	// no entry in property_map or property_setget, so it cannot be read or written, and its
	// position among the properties is what gives it meaning.
	type->property_list.push_back(PropertyInfo(Variant::NIL, p_name, PROPERTY_HINT_NONE, p_prefix, PROPERTY_USAGE_GROUP));
}

void ClassDB::add_property(const StringName &p_class, const PropertyInfo &p_pinfo, const StringName &p_setter, const StringName &p_getter, int p_index) {
	WriteLock guard(state().lock);
	ClassInfo *type = _get_class(p_class);
	ERR_FAIL_COND(!type);

	// The accessors are resolved once here, so a property write needs no lookup.
	// An accessor not bound (yet) is called by name when the property is used.
	MethodBind *mb_set = p_setter != StringName() ? _get_method_nolock(p_class, p_setter) : nullptr;
	// A setter takes the value, preceded by the index if the property has one: 2 arguments for
	// p_index 3, 1 for p_index -1. A variable argument list passes whatever its count.
	if (mb_set && mb_set->get_argument_count() != 1 + (p_index >= 0 ? 1 : 0) && !mb_set->is_vararg()) {
		ERR_PRINT("Invalid function for setter '" + String(p_class) + "::" + String(p_setter) + "' for property '" + p_pinfo.name + "'.");
		return;
	}
	MethodBind *mb_get = p_getter != StringName() ? _get_method_nolock(p_class, p_getter) : nullptr;
	// A getter takes the index alone or nothing, so the expected count is 1 or 0. A mismatch
	// registers nothing of the property.
	if (mb_get && mb_get->get_argument_count() != (p_index >= 0 ? 1 : 0) && !mb_get->is_vararg()) {
		ERR_PRINT("Invalid function for getter '" + String(p_class) + "::" + String(p_getter) + "' for property '" + p_pinfo.name + "'.");
		return;
	}

	// Only this class is checked, so a derived class may declare a property its parent has;
	// lookups then find the derived one first.
	if (type->property_setget.has(p_pinfo.name)) {
		ERR_PRINT("Object '" + String(p_class) + "' already has property '" + p_pinfo.name + "'.");
		return;
	}

	// The list keeps declaration order for get_property_list, and the map gives access by name.
	type->property_list.push_back(p_pinfo);
	type->property_map[p_pinfo.name] = p_pinfo;

	PropertySetGet psg;
	psg.setter = p_setter;
	psg.getter = p_getter;
	// A null pointer next to a non-empty name means the accessor was not bound at this time.
	// set_property and get_property then call it by name.
	psg._setptr = mb_set;
	psg._getptr = mb_get;
	psg.index = p_index;
	psg.type = p_pinfo.type;
	type->property_setget[p_pinfo.name] = psg;
}

// Replaces an earlier default, and does not require the property to be declared in this class. A
// derived class can therefore give an inherited property its own default.
void ClassDB::set_property_default_value(const StringName &p_class, const StringName &p_name, const Variant &p_default) {
	WriteLock guard(state().lock);
	ClassInfo *type = _get_class(p_class);
	ERR_FAIL_COND(!type);
	type->default_values[p_name] = p_default;
}

// The nearest class with a default decides. A stored default may itself be NIL, so r_valid is what
// separates it from no default at all.
Variant ClassDB::get_property_default_value(const StringName &p_class, const StringName &p_property, bool *r_valid) {
	ReadLock guard(state().lock);
	for (ClassInfo *type = _get_class(p_class); type; type = type->inherits_ptr) {
		Variant *v = type->default_values.getptr(p_property);
		if (v) {
			if (r_valid) {
				*r_valid = true;
			}
			return *v;
		}
	}
	if (r_valid) {
		*r_valid = false;
	}
	return Variant();
}

void ClassDB::get_property_list(const StringName &p_class, List<PropertyInfo> *p_list, bool p_no_inheritance, const Object *p_validator) {
	// Copied out first: the validator is object code and may use the registry.
	List<PropertyInfo> found;
	{
		ReadLock guard(state().lock);
		// Properties of the class come first, followed by those of each ancestor in turn.
		for (ClassInfo *check = _get_class(p_class); check; check = check->inherits_ptr) {
			for (List<PropertyInfo>::Element *E = check->property_list.front(); E; E = E->next()) {
				found.push_back(E->get());
			}
			if (p_no_inheritance) {
				break;
			}
		}
	}
	for (List<PropertyInfo>::Element *E = found.front(); E; E = E->next()) {
		if (p_validator) {
			// The validator changes a copy, so one object's adjustments do not reach the registry
			// or other objects.
			PropertyInfo pi = E->get();
			p_validator->_validate_property(pi);
			p_list->push_back(pi);
		} else {
			p_list->push_back(E->get());
		}
	}
}

// The return value says whether the class knows the property, and r_success whether the write
// worked. A read-only property therefore returns true with r_success false.
bool ClassDB::set_property(Object *p_object, const StringName &p_property, const Variant &p_value, bool *r_success) {
	PropertySetGet psg;
	bool found = false;
	{
		ReadLock guard(state().lock);
		for (ClassInfo *check = _get_class(p_object->get_class_name()); check; check = check->inherits_ptr) {
			const PropertySetGet *p = check->property_setget.getptr(p_property);
			if (p) {
				// Copied by value, because the setter runs after the lock is released and may use
				// the registry itself.
				psg = *p;
				found = true;
				break;
			}
		}
	}
	// r_success is left untouched here, so the caller must look at the return value first.
	if (!found) {
		return false;
	}

	if (psg.setter == StringName()) {
		if (r_success) {
			*r_success = false; // read-only property
		}
		return true;
	}

	Variant index = psg.index;
	// The index sits in front of the value, so one array serves both forms: with an index the
	// setter gets both entries, and without one it starts at &arg[1] and gets the value alone.
	const Variant *arg[2] = { &index, &p_value };
	Variant::CallError ce;
	if (psg._setptr) {
		if (psg.index >= 0) {
			psg._setptr->call(p_object, arg, 2, ce);
		} else {
			psg._setptr->call(p_object, &arg[1], 1, ce);
		}
	} else if (psg.index >= 0) {
		// The accessor had no bind when the property was declared, so the object resolves the name
		// now.
		p_object->call(psg.setter, arg, 2, ce);
	} else {
		p_object->call(psg.setter, &arg[1], 1, ce);
	}

	if (r_success) {
		*r_success = ce.error == Variant::CallError::CALL_OK;
	}
	return true;
}

// Reads a property, or an integer constant if that is found first. As in set_property, the entry
// is copied under the lock and the getter runs after it is released.
bool ClassDB::get_property(Object *p_object, const StringName &p_property, Variant &r_value) {
	PropertySetGet psg;
	bool found = false;
	bool found_constant = false;
	int constant = 0;
	{
		ReadLock guard(state().lock);
		for (ClassInfo *check = _get_class(p_object->get_class_name()); check; check = check->inherits_ptr) {
			const PropertySetGet *p = check->property_setget.getptr(p_property);
			if (p) {
				psg = *p;
				found = true;
				break;
			}
			// Constants are tried after the properties of the same class but before the parent, so
			// a constant in a derived class hides an inherited property of that name.
			const int *c = check->constant_map.getptr(p_property);
			if (c) {
				constant = *c;
				found_constant = true;
				break;
			}
		}
	}
	if (found_constant) {
		r_value = constant;
		return true;
	}
	if (!found) {
		return false;
	}
	if (psg.getter == StringName()) {
		return true; // handled, value unchanged
	}

	Variant::CallError ce;
	// An indexed property passes its index as the one argument, which lets several properties
	// share a getter; others call it with none.
	if (psg.index >= 0) {
		Variant index = psg.index;
		const Variant *arg[1] = { &index };
		r_value = psg._getptr ? psg._getptr->call(p_object, arg, 1, ce) : p_object->call(psg.getter, arg, 1, ce);
	} else {
		r_value = psg._getptr ? psg._getptr->call(p_object, nullptr, 0, ce) : p_object->call(psg.getter, nullptr, 0, ce);
	}
	return true;
}

// Checks the accessor table, so group markers and constants do not count as properties.
bool ClassDB::has_property(const StringName &p_class, const StringName &p_property, bool p_no_inheritance) {
	ReadLock guard(state().lock);
	for (ClassInfo *check = _get_class(p_class); check; check = check->inherits_ptr) {
		if (check->property_setget.has(p_property)) {
			return true;
		}
		if (p_no_inheritance) {
			break;
		}
	}
	return false;
}

// A property declared without an index can carry -1 as well, so r_is_valid is needed to tell it
// from an unknown property.
int ClassDB::get_property_index(const StringName &p_class, const StringName &p_property, bool *r_is_valid) {
	ReadLock guard(state().lock);
	for (ClassInfo *check = _get_class(p_class); check; check = check->inherits_ptr) {
		const PropertySetGet *psg = check->property_setget.getptr(p_property);
		if (psg) {
			if (r_is_valid) {
				*r_is_valid = true;
			}
			return psg->index;
		}
	}
	if (r_is_valid) {
		*r_is_valid = false;
	}
	return -1;
}

// NIL can be the declared type of a property, so an unknown name is recognized by r_is_valid and
// not by the result.
Variant::Type ClassDB::get_property_type(const StringName &p_class, const StringName &p_property, bool *r_is_valid) {
	ReadLock guard(state().lock);
	for (ClassInfo *check = _get_class(p_class); check; check = check->inherits_ptr) {
		const PropertySetGet *psg = check->property_setget.getptr(p_property);
		if (psg) {
			if (r_is_valid) {
				*r_is_valid = true;
			}
			return psg->type;
		}
	}
	if (r_is_valid) {
		*r_is_valid = false;
	}
	return Variant::NIL;
}

// An empty name means either a read-only property or no such property; has_property tells which.
StringName ClassDB::get_property_setter(const StringName &p_class, const StringName &p_property) {
	ReadLock guard(state().lock);
	for (ClassInfo *check = _get_class(p_class); check; check = check->inherits_ptr) {
		const PropertySetGet *psg = check->property_setget.getptr(p_property);
		if (psg) {
			return psg->setter;
		}
	}
	return StringName();
}

// Returns the name as declared, even if no method of that name was bound when the property was
// added.
StringName ClassDB::get_property_getter(const StringName &p_class, const StringName &p_property) {
	ReadLock guard(state().lock);
	for (ClassInfo *check = _get_class(p_class); check; check = check->inherits_ptr) {
		const PropertySetGet *psg = check->property_setget.getptr(p_property);
		if (psg) {
			return psg->getter;
		}
	}
	return StringName();
}
