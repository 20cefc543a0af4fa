/*
 * Connects the object system to the registered script languages and holds the state they share.
 * Registration fills a table of language pointers and points the object hooks at small adapters,
 * which resolve a script or a table index and pass the request on. Starting the languages loads
 * the global class registry before their init runs; finishing them empties it and sets a flag that
 * objects can query. Script descriptions are also converted here to Arrays and Dictionaries for
 * the bound methods, and placeholder instances keep property values without running any code.
 */
#include "core/script_language.h"

#include "core/sort_array.h"

// Slots 0 to _language_count - 1 are in use. Removal leaves the old pointer in the slot past the
// end, so reads must be bounded by the count and not by a null test.
ScriptLanguage *ScriptServer::_languages[MAX_LANGUAGES];
int ScriptServer::_language_count = 0;
// Also false before the first start, so it separates finished from not finished, not running from
// idle.
bool ScriptServer::languages_finished = false;
HashMap<StringName, ScriptServer::GlobalScriptClass> ScriptServer::global_classes;
bool (*ScriptServer::global_classes_setting)(Variant &r_value) = nullptr;

// ---------------------------------------------------------------------------
// Script

Array Script::_get_script_property_list() {
	Array ret;
	List<PropertyInfo> list;
	get_script_property_list(&list);
	for (const List<PropertyInfo>::Element *E = list.front(); E; E = E->next()) {
		// An Array holds Variants, so each PropertyInfo is turned into its Dictionary form before
		// it is appended.
		ret.append(E->get().operator Dictionary());
	}
	return ret;
}

Array Script::_get_script_method_list() {
	Array ret;
	List<MethodInfo> list;
	get_script_method_list(&list);
	for (const List<MethodInfo>::Element *E = list.front(); E; E = E->next()) {
		ret.append(E->get().operator Dictionary());
	}
	return ret;
}

Array Script::_get_script_signal_list() {
	Array ret;
	List<MethodInfo> list;
	get_script_signal_list(&list);
	for (const List<MethodInfo>::Element *E = list.front(); E; E = E->next()) {
		ret.append(E->get().operator Dictionary());
	}
	return ret;
}

Dictionary Script::_get_script_constant_map() {
	Dictionary ret;
	Map<StringName, Variant> map;
	// The base implementation adds nothing, so a language that does not override it yields an
	// empty Dictionary.
	get_constants(&map);
	for (const Map<StringName, Variant>::Element *E = map.front(); E; E = E->next()) {
		ret[E->key()] = E->value();
	}
	return ret;
}

Variant Script::_get_property_default_value(const StringName &p_property) {
	Variant ret;
	// The success result is dropped, so the returned value alone does not tell a missing default
	// from one that is NIL.
	get_property_default_value(p_property, ret);
	return ret;
}

void Script::_bind_methods() {
	ClassDB::bind_method(D_METHOD("can_instance"), &Script::can_instance);
	ClassDB::bind_method(D_METHOD("instance_has", "base_object"), &Script::instance_has);
	ClassDB::bind_method(D_METHOD("has_source_code"), &Script::has_source_code);
	ClassDB::bind_method(D_METHOD("get_source_code"), &Script::get_source_code);
	ClassDB::bind_method(D_METHOD("set_source_code", "source"), &Script::set_source_code);
	ClassDB::bind_method(D_METHOD("reload", "keep_state"), &Script::reload, DEFVAL(false));
	ClassDB::bind_method(D_METHOD("get_base_script"), &Script::get_base_script);
	ClassDB::bind_method(D_METHOD("get_instance_base_type"), &Script::get_instance_base_type);
	ClassDB::bind_method(D_METHOD("has_script_signal", "signal_name"), &Script::has_script_signal);
	// The list and constant getters are bound to the underscore wrappers, because the virtual
	// functions fill a container through a pointer while the wrappers return a value.
	ClassDB::bind_method(D_METHOD("get_script_property_list"), &Script::_get_script_property_list);
	ClassDB::bind_method(D_METHOD("get_script_method_list"), &Script::_get_script_method_list);
	ClassDB::bind_method(D_METHOD("get_script_signal_list"), &Script::_get_script_signal_list);
	ClassDB::bind_method(D_METHOD("get_script_constant_map"), &Script::_get_script_constant_map);
	ClassDB::bind_method(D_METHOD("get_property_default_value", "property"), &Script::_get_property_default_value);
	ClassDB::bind_method(D_METHOD("is_tool"), &Script::is_tool);
	ClassDB::add_property(get_class_static(), PropertyInfo(Variant::STRING, "source_code", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_NOEDITOR), "set_source_code", "get_source_code");
}

// ---------------------------------------------------------------------------
// The object hooks: what Object and Reference call into once languages exist.

namespace {

ScriptInstance *hook_instance_create(const RefPtr &p_script, Object *p_owner) {
	Ref<Script> s = p_script;
	if (s.is_null() || !s->can_instance()) {
		return nullptr;
	}
	return s->instance_create(p_owner);
}

bool hook_has_script_signal(const RefPtr &p_script, const StringName &p_signal) {
	Ref<Script> s = p_script;
	return s.is_valid() && s->has_script_signal(p_signal);
}

void hook_get_script_signal_list(const RefPtr &p_script, List<MethodInfo> *r_signals) {
	Ref<Script> s = p_script;
	if (s.is_valid()) {
		s->get_script_signal_list(r_signals);
	}
}

void *hook_alloc_binding(int p_language, Object *p_object) {
	// The index is compared with the count first because get_language() reports an error for one
	// past the table, whereas here a missing language simply means no binding data.
	ScriptLanguage *l = p_language < ScriptServer::get_language_count() ? ScriptServer::get_language(p_language) : nullptr;
	return l ? l->alloc_instance_binding_data(p_object) : nullptr;
}

void hook_free_binding(int p_language, void *p_data) {
	if (p_language < ScriptServer::get_language_count()) {
		ScriptServer::get_language(p_language)->free_instance_binding_data(p_data);
	}
}

void hook_refcount_incremented(int p_language, Object *p_object) {
	if (p_language < ScriptServer::get_language_count()) {
		ScriptServer::get_language(p_language)->refcount_incremented_instance_binding(p_object);
	}
}

bool hook_refcount_decremented(int p_language, Object *p_object) {
	if (p_language < ScriptServer::get_language_count()) {
		return ScriptServer::get_language(p_language)->refcount_decremented_instance_binding(p_object);
	}
	// With no language at that index there is nobody to object, so the object may be freed.
	return true;
}

bool hook_languages_finished() {
	return ScriptServer::are_languages_finished();
}

void install_object_hooks() {
	object_script_hooks.instance_create = hook_instance_create;
	object_script_hooks.has_script_signal = hook_has_script_signal;
	object_script_hooks.get_script_signal_list = hook_get_script_signal_list;
	object_script_hooks.alloc_instance_binding = hook_alloc_binding;
	object_script_hooks.free_instance_binding = hook_free_binding;
	object_script_hooks.refcount_incremented_binding = hook_refcount_incremented;
	object_script_hooks.refcount_decremented_binding = hook_refcount_decremented;
	object_script_hooks.languages_finished = hook_languages_finished;
}

} // namespace

// ---------------------------------------------------------------------------
// ScriptServer

Ref<Script> ScriptServer::script_of(const RefPtr &p_script) {
	return Ref<Script>(p_script);
}

void ScriptServer::register_language(ScriptLanguage *p_language) {
	ERR_FAIL_NULL(p_language);
	ERR_FAIL_COND(_language_count >= MAX_LANGUAGES);
	_languages[_language_count++] = p_language;
	// Runs at each registration, not just the first; the same pointers are assigned again, so the
	// repetition changes nothing.
	install_object_hooks();
}

void ScriptServer::unregister_language(ScriptLanguage *p_language) {
	for (int i = 0; i < _language_count; i++) {
		if (_languages[i] == p_language) {
			// Lowering the count first makes it the index of the last entry, which then fills the
			// gap. Removing A from [A, B, C] gives [C, B]; removing C needs no move. Order is not
			// kept, so an index obtained earlier may name another language afterwards.
			_language_count--;
			if (i < _language_count) {
				_languages[i] = _languages[_language_count];
			}
			return;
		}
	}
}

ScriptLanguage *ScriptServer::get_language(int p_idx) {
	ERR_FAIL_INDEX_V(p_idx, _language_count, nullptr);
	return _languages[p_idx];
}

void ScriptServer::add_global_classes_from(const Array &p_classes) {
	for (int i = 0; i < p_classes.size(); i++) {
		if (p_classes[i].get_type() != Variant::DICTIONARY) {
			continue;
		}
		Dictionary c = p_classes[i];
		// Only the presence of the keys is tested; their values are converted to names and a path
		// by the call below.
		if (!c.has("class") || !c.has("language") || !c.has("path") || !c.has("base")) {
			continue;
		}
		add_global_class(c["class"], c["base"], c["language"], c["path"]);
	}
}

void ScriptServer::init_languages() {
	languages_finished = false;
	// Emptying the registry first keeps classes of an earlier run from surviving when the setting
	// no longer lists them.
	global_classes_clear();
	Variant setting;
	// The tests run left to right, so a null hook is not called. If the setting is absent or not
	// an Array, the registry stays empty and the languages still start.
	if (global_classes_setting && global_classes_setting(setting) && setting.get_type() == Variant::ARRAY) {
		add_global_classes_from(setting);
	}
	// The registry is filled by now, so a language can look up global classes from its init.
	for (int i = 0; i < _language_count; i++) {
		_languages[i]->init();
	}
}

void ScriptServer::finish_languages() {
	// Each finish runs while the global classes are still registered and the finished flag is
	// still false; both change only after the last one returns.
	for (int i = 0; i < _language_count; i++) {
		_languages[i]->finish();
	}
	global_classes_clear();
	languages_finished = true;
}

void ScriptServer::global_classes_clear() {
	global_classes.clear();
}

void ScriptServer::add_global_class(const StringName &p_class, const StringName &p_base, const StringName &p_language, const String &p_path) {
	GlobalScriptClass g;
	g.language = p_language;
	g.path = p_path;
	g.base = p_base;
	// A name registered twice keeps the later entry.
	global_classes[p_class] = g;
}

void ScriptServer::remove_global_class(const StringName &p_class) {
	global_classes.erase(p_class);
}

bool ScriptServer::is_global_class(const StringName &p_class) {
	return global_classes.has(p_class);
}

StringName ScriptServer::get_global_class_language(const StringName &p_class) {
	// An unregistered name is reported as an error and gives an empty result; ask
	// is_global_class() first when the name may be unknown.
	ERR_FAIL_COND_V(!global_classes.has(p_class), StringName());
	return global_classes[p_class].language;
}

String ScriptServer::get_global_class_path(const String &p_class) {
	ERR_FAIL_COND_V(!global_classes.has(p_class), String());
	return global_classes[p_class].path;
}

StringName ScriptServer::get_global_class_base(const String &p_class) {
	ERR_FAIL_COND_V(!global_classes.has(p_class), String());
	return global_classes[p_class].base;
}

StringName ScriptServer::get_global_class_native_base(const String &p_class) {
	// If Boss extends Enemy and Enemy extends Node2D, with only the first two registered, Boss
	// leads to Node2D. A name that is not registered comes back unchanged.
	String base = p_class;
	// A chain that loops back on itself would never end; a registry holds at most
	// one entry per name, so more steps than entries means a cycle.
	uint32_t steps = 0;
	// For two classes based on each other, the test passes with steps at 0, 1 and 2, so the walk
	// ends after three moves and returns a name that is still a global class.
	while (global_classes.has(base) && steps++ <= global_classes.size()) {
		base = global_classes[base].base;
	}
	return base;
}

void ScriptServer::get_global_class_list(List<StringName> *r_global_classes) {
	Vector<StringName> classes;
	const StringName *K = nullptr;
	// Starting from null yields the first key, and null after the last ends the loop. The keys
	// come in table order, so they are collected in a Vector for sorting before being appended to
	// the caller's list.
	while ((K = global_classes.next(K))) {
		classes.push_back(*K);
	}
	classes.sort_custom<StringName::AlphCompare>();
	for (int i = 0; i < classes.size(); i++) {
		r_global_classes->push_back(classes[i]);
	}
}

// ---------------------------------------------------------------------------
// PlaceHolderScriptInstance

bool PlaceHolderScriptInstance::set(const StringName &p_name, const Variant &p_value) {
	// Only names that update() gave a value are accepted; any other is refused instead of being
	// added.
	if (values.has(p_name)) {
		values[p_name] = p_value;
		return true;
	}
	return false;
}

bool PlaceHolderScriptInstance::get(const StringName &p_name, Variant &r_ret) const {
	const Map<StringName, Variant>::Element *E = values.find(p_name);
	if (E) {
		r_ret = E->value();
		return true;
	}
	return false;
}

void PlaceHolderScriptInstance::get_property_list(List<PropertyInfo> *p_properties) const {
	for (const List<PropertyInfo>::Element *E = properties.front(); E; E = E->next()) {
		p_properties->push_back(E->get());
	}
}

Variant::Type PlaceHolderScriptInstance::get_property_type(const StringName &p_name, bool *r_is_valid) const {
	// The type is that of the value currently held, not the one declared in the property list, so
	// it can change after set().
	const Map<StringName, Variant>::Element *E = values.find(p_name);
	if (r_is_valid) {
		*r_is_valid = E != nullptr;
	}
	return E ? E->value().get_type() : Variant::NIL;
}

Variant PlaceHolderScriptInstance::call(const StringName &p_method, const Variant **p_args, int p_argcount, Variant::CallError &r_error) {
	// A placeholder runs no script code, so each call fails as an invalid method, in line with
	// has_method() returning false.
	r_error.error = Variant::CallError::CALL_ERROR_INVALID_METHOD;
	return Variant();
}

RefPtr PlaceHolderScriptInstance::get_script() const {
	return script.get_ref_ptr();
}

void PlaceHolderScriptInstance::update(const List<PropertyInfo> &p_properties, const Map<StringName, Variant> &p_values) {
	Map<StringName, Variant> new_values;
	properties.clear();
	for (const List<PropertyInfo>::Element *E = p_properties.front(); E; E = E->next()) {
		properties.push_back(E->get());
		const StringName &n = E->get().name;
		// A value already held wins over the supplied one. With speed = 5 held, properties speed
		// and jump, and supplied values speed = 10 and jump = 3, the result is speed = 5 and jump
		// = 3. A property found in neither map is listed without a value.
		if (values.has(n)) {
			new_values[n] = values[n];
		} else if (p_values.has(n)) {
			new_values[n] = p_values[n];
		}
	}
	// Assigned only after the loop, which still reads the old values; names that are no longer
	// listed disappear here.
	values = new_values;
}

// Starts with no properties or values, so set() and get() fail until update() has supplied some.
PlaceHolderScriptInstance::PlaceHolderScriptInstance(ScriptLanguage *p_language, Ref<Script> p_script, Object *p_owner) :
	owner(p_owner), language(p_language), script(p_script) {
}

PlaceHolderScriptInstance::~PlaceHolderScriptInstance() {
	if (script.is_valid()) {
		// The script member still holds its reference while the destructor body runs, so the
		// script exists for this call. The placeholder it receives is already being destroyed, so
		// the pointer must not be kept.
		script->_placeholder_erased(this);
	}
}
