/*
 * Implements the runtime base of all engine objects: properties, calls, signals, metadata, scripts
 * and the registry of live instances. The constructor takes an ID from ObjectDB, and the
 * destructor gives it up after cutting its signal connections. Property and method requests are
 * offered to the script instance first, then to ClassDB, then to the virtual fallbacks. Signal
 * connections are stored twice, in the source's signal_map and in the target's incoming list, and
 * both sides must change together. Code that runs scripts or handlers uses ObjectLiveness guards,
 * because such a callback may free the object in use.
 */
#include "core/object.h"

#include <shared_mutex>

#include "core/class_db.h"
#include "core/message_queue.h"
#include "core/os/os.h"
#include "core/print_string.h"
#include "core/reference.h"
#include "core/script_instance.h"

// Table of callbacks through which the script layer plugs in. Each use below tests the pointer
// first, so with an empty table an object still works: it gets no script instance, finds no script
// signals and returns text untranslated. Keep that null test when adding a call.
ObjectScriptHooks object_script_hooks;

namespace {

// Names compared on every set/get/call; interned once. Leaked on purpose so that
// no object outlives them.
struct ObjectNames {
	StringName _free = StringName("free");
	StringName script = StringName("script");
	StringName meta = StringName("__meta__");
	StringName script_changed = StringName("script_changed");
};

// Built on first use, not at load time, so the names do not depend on the order in which static
// objects of different source files are constructed. C++ guarantees that a function-local static
// is initialised once even when several threads arrive together.
const ObjectNames &names() {
	static const ObjectNames *n = new ObjectNames;
	return *n;
}

// The object side of Variant's OBJECT values.
Object *hook_get_instance(ObjectID p_id) {
	return ObjectDB::get_instance(p_id);
}

// Dereferences the pointer, so the caller must pass a live object. The opposite lookup, from ID to
// pointer, tolerates a dead object and yields null.
ObjectID hook_get_instance_id(const Object *p_obj) {
	return p_obj->get_instance_id();
}

// The type test comes first because the static_cast is valid only for an object that really is a
// Reference. False therefore means either a plain Object or a Reference whose own init_ref()
// refused.
bool hook_init_ref(Object *p_obj) {
	return p_obj->is_reference() && static_cast<Reference *>(p_obj)->init_ref();
}

bool hook_reference(Object *p_obj) {
	return p_obj->is_reference() && static_cast<Reference *>(p_obj)->reference();
}

// Has no is_reference() test, unlike the two hooks above, so it must be given a Reference. When
// unreference() returns true the last count is gone and this function deletes the object; the
// caller must not touch the pointer afterwards.
void hook_unreference(Object *p_obj) {
	Reference *r = static_cast<Reference *>(p_obj);
	if (r->unreference()) {
		memdelete(r);
	}
}

String hook_to_string(Object *p_obj) {
	return p_obj->to_string();
}

String hook_get_class_for_error(const Object *p_obj) {
	String name = p_obj->get_class();
	if (p_obj->is_class("Resource")) {
		// A resource saved in its own file names the file.
		String path = p_obj->get("resource_path");
		if (path.begins_with("res://") && path.find("::") == -1) {
			name += "(" + path.get_file() + ")";
		}
	}
	return name;
}

Variant hook_call(Object *p_obj, const StringName &p_method, const Variant **p_args, int p_argcount, Variant::CallError &r_error) {
	return p_obj->call(p_method, p_args, p_argcount, r_error);
}

bool hook_has_method(const Object *p_obj, const StringName &p_method) {
	return p_obj->has_method(p_method);
}

// String keys are turned into a StringName and take the full property lookup of get(). Keys of
// other types, such as an integer index, go straight to getvar(), which in the base class reports
// them as invalid.
Variant hook_get(Object *p_obj, const Variant &p_key, bool *r_valid) {
	if (p_key.get_type() == Variant::STRING) {
		return p_obj->get(StringName(String(p_key)), r_valid);
	}
	return p_obj->getvar(p_key, r_valid);
}

void hook_set(Object *p_obj, const Variant &p_key, const Variant &p_value, bool *r_valid) {
	if (p_key.get_type() == Variant::STRING) {
		p_obj->set(StringName(String(p_key)), p_value, r_valid);
		return;
	}
	p_obj->setvar(p_key, p_value, r_valid);
}

// Hands Variant its whole set of object callbacks in one step, so that Variant code can work with
// objects through function pointers. ObjectDB::add_instance() calls this once, when the first
// object registers. A new member of VariantObjectHooks has to be assigned here too.
void install_variant_hooks() {
	VariantObjectHooks hooks;
	hooks.get_instance = hook_get_instance;
	hooks.get_instance_id = hook_get_instance_id;
	hooks.init_ref = hook_init_ref;
	hooks.reference = hook_reference;
	hooks.unreference = hook_unreference;
	hooks.to_string = hook_to_string;
	hooks.get_class_for_error = hook_get_class_for_error;
	hooks.call = hook_call;
	hooks.has_method = hook_has_method;
	hooks.get = hook_get;
	hooks.set = hook_set;
	Variant::set_object_hooks(hooks);
}

} // namespace

// ---------------------------------------------------------------------------
// PropertyInfo and MethodInfo

PropertyInfo::PropertyInfo(Variant::Type p_type, const String &p_name, PropertyHint p_hint, const String &p_hint_string, uint32_t p_usage, const StringName &p_class_name) :
	type(p_type),
	name(p_name),
	hint(p_hint),
	hint_string(p_hint_string),
	usage(p_usage) {
	// With the resource-type hint the class is taken from the hint string and p_class_name is
	// ignored. For example, hint string "Texture" gives class_name "Texture", so callers state the
	// type once.
	if (hint == PROPERTY_HINT_RESOURCE_TYPE) {
		class_name = hint_string;
	} else {
		class_name = p_class_name;
	}
}

PropertyInfo::PropertyInfo(const StringName &p_class_name) :
	type(Variant::OBJECT),
	class_name(p_class_name) {
}

// Uses the same six keys that from_dict() reads, so a description survives a round trip. A key
// added here must be added there and to operator== as well.
PropertyInfo::operator Dictionary() const {
	Dictionary d;
	d["name"] = name;
	d["class_name"] = class_name;
	d["type"] = type;
	d["hint"] = hint;
	d["hint_string"] = hint_string;
	d["usage"] = usage;
	return d;
}

// Each key is optional: a missing one leaves the member at its default-constructed value, so a
// partial dictionary is accepted. The type and hint numbers are cast to their enums without a
// range check, which leaves valid values up to the caller.
PropertyInfo PropertyInfo::from_dict(const Dictionary &p_dict) {
	PropertyInfo pi;
	if (p_dict.has("type")) {
		pi.type = Variant::Type(int(p_dict["type"]));
	}
	if (p_dict.has("name")) {
		pi.name = p_dict["name"];
	}
	if (p_dict.has("class_name")) {
		pi.class_name = p_dict["class_name"];
	}
	if (p_dict.has("hint")) {
		pi.hint = PropertyHint(int(p_dict["hint"]));
	}
	if (p_dict.has("hint_string")) {
		pi.hint_string = p_dict["hint_string"];
	}
	if (p_dict.has("usage")) {
		pi.usage = p_dict["usage"];
	}
	return pi;
}

bool PropertyInfo::operator==(const PropertyInfo &p_info) const {
	return type == p_info.type && name == p_info.name && class_name == p_info.class_name && hint == p_info.hint && hint_string == p_info.hint_string && usage == p_info.usage;
}

// Keeps the list order. Each element becomes its own Dictionary, the form in which scripts receive
// property lists and method arguments.
Array convert_property_list(const List<PropertyInfo> *p_list) {
	Array va;
	for (const List<PropertyInfo>::Element *E = p_list->front(); E; E = E->next()) {
		va.push_back(Dictionary(E->get()));
	}
	return va;
}

MethodInfo::MethodInfo() {}

MethodInfo::MethodInfo(const String &p_name) :
	name(p_name) {}

MethodInfo::MethodInfo(const String &p_name, const PropertyInfo &p_param1) :
	name(p_name) {
	arguments.push_back(p_param1);
}

MethodInfo::MethodInfo(const String &p_name, const PropertyInfo &p_param1, const PropertyInfo &p_param2) :
	name(p_name) {
	arguments.push_back(p_param1);
	arguments.push_back(p_param2);
}

MethodInfo::MethodInfo(const String &p_name, const PropertyInfo &p_param1, const PropertyInfo &p_param2, const PropertyInfo &p_param3) :
	name(p_name) {
	arguments.push_back(p_param1);
	arguments.push_back(p_param2);
	arguments.push_back(p_param3);
}

MethodInfo::MethodInfo(const String &p_name, const PropertyInfo &p_param1, const PropertyInfo &p_param2, const PropertyInfo &p_param3, const PropertyInfo &p_param4) :
	name(p_name) {
	arguments.push_back(p_param1);
	arguments.push_back(p_param2);
	arguments.push_back(p_param3);
	arguments.push_back(p_param4);
}

MethodInfo::MethodInfo(const String &p_name, const PropertyInfo &p_param1, const PropertyInfo &p_param2, const PropertyInfo &p_param3, const PropertyInfo &p_param4, const PropertyInfo &p_param5) :
	name(p_name) {
	arguments.push_back(p_param1);
	arguments.push_back(p_param2);
	arguments.push_back(p_param3);
	arguments.push_back(p_param4);
	arguments.push_back(p_param5);
}

MethodInfo::MethodInfo(Variant::Type p_ret, const String &p_name) :
	name(p_name) {
	return_val.type = p_ret;
}

// The overloads with a return type delegate to the ones without it and set return_val in the body,
// because C++ allows no further member initialisers beside a delegating constructor call.
MethodInfo::MethodInfo(Variant::Type p_ret, const String &p_name, const PropertyInfo &p_param1) :
	MethodInfo(p_name, p_param1) {
	return_val.type = p_ret;
}

MethodInfo::MethodInfo(Variant::Type p_ret, const String &p_name, const PropertyInfo &p_param1, const PropertyInfo &p_param2) :
	MethodInfo(p_name, p_param1, p_param2) {
	return_val.type = p_ret;
}

MethodInfo::MethodInfo(Variant::Type p_ret, const String &p_name, const PropertyInfo &p_param1, const PropertyInfo &p_param2, const PropertyInfo &p_param3) :
	MethodInfo(p_name, p_param1, p_param2, p_param3) {
	return_val.type = p_ret;
}

MethodInfo::MethodInfo(const PropertyInfo &p_ret, const String &p_name) :
	name(p_name),
	return_val(p_ret) {}

MethodInfo::MethodInfo(const PropertyInfo &p_ret, const String &p_name, const PropertyInfo &p_param1) :
	MethodInfo(p_name, p_param1) {
	return_val = p_ret;
}

MethodInfo::MethodInfo(const PropertyInfo &p_ret, const String &p_name, const PropertyInfo &p_param1, const PropertyInfo &p_param2) :
	MethodInfo(p_name, p_param1, p_param2) {
	return_val = p_ret;
}

// Arguments and the return value are nested as PropertyInfo dictionaries, and default values are
// copied one by one into an Array. from_dict() reverses this using the same keys.
MethodInfo::operator Dictionary() const {
	Dictionary d;
	d["name"] = name;
	d["args"] = convert_property_list(&arguments);
	Array da;
	for (int i = 0; i < default_arguments.size(); i++) {
		da.push_back(default_arguments[i]);
	}
	d["default_args"] = da;
	d["flags"] = flags;
	d["id"] = id;
	d["return"] = Dictionary(return_val);
	return d;
}

// Missing keys keep the defaults, as in PropertyInfo::from_dict(). Arguments are appended in array
// order, which is the order a caller passes them in.
MethodInfo MethodInfo::from_dict(const Dictionary &p_dict) {
	MethodInfo mi;
	if (p_dict.has("name")) {
		mi.name = p_dict["name"];
	}
	if (p_dict.has("args")) {
		Array args = p_dict["args"];
		for (int i = 0; i < args.size(); i++) {
			mi.arguments.push_back(PropertyInfo::from_dict(args[i]));
		}
	}
	if (p_dict.has("default_args")) {
		Array defargs = p_dict["default_args"];
		for (int i = 0; i < defargs.size(); i++) {
			mi.default_arguments.push_back(defargs[i]);
		}
	}
	if (p_dict.has("return")) {
		mi.return_val = PropertyInfo::from_dict(p_dict["return"]);
	}
	if (p_dict.has("flags")) {
		mi.flags = p_dict["flags"];
	}
	if (p_dict.has("id")) {
		mi.id = p_dict["id"];
	}
	return mi;
}

// ---------------------------------------------------------------------------
// Signal records
//
// A signal's connections are kept in a vector sorted by (target ID, method name
// record). Emission copies the vector, which only shares the buffer (copy on
// write), so connecting or disconnecting from a handler never disturbs the
// emission in progress and never costs an allocation unless the map changes.

struct Object::SignalData {
	// Key of a connection. It holds the target's ID and not its pointer, so emission can ask
	// ObjectDB whether the target still exists without touching its memory.
	struct Target {
		ObjectID id = 0;
		StringName method;

		// Orders by ID and then by the address of the interned method name. The address is cheap
		// to compare and equal for equal names, but it is not alphabetical. Since emission walks
		// the entries in this order, a target with ID 4 is called before one with ID 9 even if it
		// connected later.
		bool operator<(const Target &p_target) const {
			return (id == p_target.id) ? (method.data_unique_pointer() < p_target.method.data_unique_pointer()) : (id < p_target.id);
		}
		bool operator==(const Target &p_target) const { return id == p_target.id && method == p_target.method; }
	};

	// One connection as the source sees it. cE points at the matching element in the target's
	// incoming list, so that element can be removed without a search; it must be erased there
	// before the slot is dropped.
	struct Slot {
		int reference_count = 0;
		Connection conn;
		List<Connection>::Element *cE = nullptr;
	};

	struct Entry {
		Target target;
		Slot slot;
	};

	// Sorted entries with binary search; named after the map it stands for.
	struct SlotMap {
		Vector<Entry> entries;

		// Binary search for the first entry not less than the key, followed by an equality test.
		// With IDs 3, 5, 9 and key 5: mid 1 is not less, so hi becomes 1; mid 0 is less, so lo
		// becomes 1; entry 1 matches. For key 6 the search ends at index 2, holds 9 and returns
		// -1. An empty map skips the loop and returns -1.
		int find(const Target &p_target) const {
			int lo = 0;
			int hi = entries.size();
			const Entry *e = entries.ptr();
			while (lo < hi) {
				int mid = (lo + hi) / 2;
				if (e[mid].target < p_target) {
					lo = mid + 1;
				} else {
					hi = mid;
				}
			}
			if (lo < entries.size() && e[lo].target == p_target) {
				return lo;
			}
			return -1;
		}
		bool has(const Target &p_target) const { return find(p_target) >= 0; }
		// Asking for write access through ptrw() detaches the buffer if an emission still shares
		// it, so a change made through the result stays invisible to that emission. The pointer is
		// good only until the entries are next inserted, removed or copied on write.
		Slot *getptr(const Target &p_target) {
			int idx = find(p_target);
			return idx < 0 ? nullptr : &entries.ptrw()[idx].slot;
		}
		// Finds the same lower bound as find() and inserts there, which keeps the entries sorted.
		// It does not look for an equal key, so the caller must have ruled out a duplicate first,
		// as connect() does; two equal entries would break the one-slot-per-target rule.
		void insert(const Target &p_target, const Slot &p_slot) {
			int lo = 0;
			int hi = entries.size();
			while (lo < hi) {
				int mid = (lo + hi) / 2;
				if (entries[mid].target < p_target) {
					lo = mid + 1;
				} else {
					hi = mid;
				}
			}
			Entry e;
			e.target = p_target;
			e.slot = p_slot;
			entries.insert(lo, e);
		}
		void erase(const Target &p_target) {
			int idx = find(p_target);
			if (idx >= 0) {
				entries.remove(idx);
			}
		}
		int size() const { return entries.size(); }
		bool empty() const { return entries.size() == 0; }
	};

	// A non-empty name in here is what marks the signal as a user signal; records created by
	// connect() leave it empty.
	MethodInfo user;
	SlotMap slot_map;
	int lock = 0;
};

// ---------------------------------------------------------------------------
// Connection

bool Object::Connection::operator<(const Connection &p_conn) const {
	if (source == p_conn.source) {
		if (signal == p_conn.signal) {
			if (target == p_conn.target) {
				return method < p_conn.method;
			}
			return target < p_conn.target;
		}
		return signal < p_conn.signal;
	}
	return source < p_conn.source;
}

Object::Connection::operator Variant() const {
	Dictionary d;
	d["source"] = source;
	d["signal"] = signal;
	d["target"] = target;
	d["method"] = method;
	d["flags"] = flags;
	Array b;
	for (int i = 0; i < binds.size(); i++) {
		b.push_back(binds[i]);
	}
	d["binds"] = b;
	return d;
}

// Reverse of the Variant conversion above. Absent keys leave the members at their defaults, so the
// caller has to check source and target before using the result.
Object::Connection::Connection(const Variant &p_variant) {
	Dictionary d = p_variant;
	if (d.has("source")) {
		source = d["source"];
	}
	if (d.has("signal")) {
		signal = d["signal"];
	}
	if (d.has("target")) {
		target = d["target"];
	}
	if (d.has("method")) {
		method = d["method"];
	}
	if (d.has("flags")) {
		flags = d["flags"];
	}
	if (d.has("binds")) {
		Array b = d["binds"];
		for (int i = 0; i < b.size(); i++) {
			binds.push_back(b[i]);
		}
	}
}

// ---------------------------------------------------------------------------
// Liveness guards

void Object::_invalidate_script_instance_guards() {
	for (ObjectLiveness *g = _liveness_guards; g; g = g->next) {
		g->instance = nullptr;
	}
}

// ---------------------------------------------------------------------------
// Construction, post-initialisation and deletion

Object::Object() {
	for (int i = 0; i < MAX_SCRIPT_INSTANCE_BINDINGS; i++) {
		_script_instance_bindings[i] = nullptr;
	}
	// The ID is assigned in the base constructor, so the object can be found through ObjectDB
	// before the constructors of derived classes have run.
	_instance_id = ObjectDB::add_instance(this);
	_can_translate = true;
	_is_queued_for_deletion = false;
}

// Runs once the whole object is built. Virtual calls made from the base constructor would stop at
// Object, whereas here they reach the most derived class. The class name is cached and the class
// registered before the notification, so handlers can already rely on ClassDB lookups.
void Object::_postinitialize() {
	_class_name_ptr = _get_class_namev();
	_initialize_classv();
	notification(NOTIFICATION_POSTINITIALIZE);
}

// Asks the object whether it may be deleted. The flag is set before the notification, so a handler
// that clears it makes this return false, and the cached class name then stays in place for
// continued use.
bool Object::_predelete() {
	_predelete_ok = 1;
	notification(NOTIFICATION_PREDELETE, true);
	if (_predelete_ok) {
		// From here on each destructor level reports its own class.
		_class_name_ptr = nullptr;
	}
	return _predelete_ok;
}

void postinitialize_handler(Object *p_object) {
	p_object->_postinitialize();
}

bool predelete_handler(Object *p_object) {
	return p_object->_predelete();
}

// The order matters: guards are cleared first, then the member, and the instance is deleted last.
// Code that runs while the instance is being destroyed therefore finds no script instance on the
// object, not a half-destroyed one.
void Object::_destroy_script_instance() {
	if (!script_instance) {
		return;
	}
	_invalidate_script_instance_guards();
	ScriptInstance *instance = script_instance;
	script_instance = nullptr;
	memdelete(instance);
}

Object::~Object() {
	// Anyone still using this object learns it is gone.
	for (ObjectLiveness *g = _liveness_guards; g;) {
		// The link is read before it is cleared. The guards sit in callers that are still running
		// and outlive this object, so they are fully unlinked and keep no pointer into it.
		ObjectLiveness *next = g->next;
		g->object = nullptr;
		g->instance = nullptr;
		g->prev = nullptr;
		g->next = nullptr;
		g = next;
	}
	_liveness_guards = nullptr;

	_destroy_script_instance();

	// Outgoing connections: take each slot out of its target's incoming list.
	{
		const StringName *S = nullptr;
		while ((S = signal_map.next(S))) {
			SignalData *s = signal_map[*S];
			ERR_CONTINUE(s->lock > 0);
			for (int i = 0; i < s->slot_map.size(); i++) {
				const SignalData::Slot &slot = s->slot_map.entries[i].slot;
				// Removes the target's half of the connection. If the object is connected to
				// itself, this also empties those entries from its own incoming list, so the loop
				// over incoming connections does not meet them again.
				slot.conn.target->connections.erase(slot.cE);
			}
		}
		S = nullptr;
		while ((S = signal_map.next(S))) {
			memdelete(signal_map[*S]);
		}
		signal_map.clear();
	}

	// Incoming connections: their sources forget them.
	while (connections.size()) {
		// Copied by value because _disconnect() erases this very list element while it still needs
		// the signal and method names. Force is passed so that a reference-counted connection goes
		// in one step; the loop ends only because each pass removes an element.
		Connection c = connections.front()->get();
		c.source->_disconnect(c.signal, c.target, c.method, true);
	}

	// Must come before the ID is zeroed, since remove_instance() reads it from the object to find
	// the entry.
	ObjectDB::remove_instance(this);
	_instance_id = 0;
	_predelete_ok = 2;

	// Bindings are handed back to their language only while the languages still run. If the
	// languages_finished hook is not set, they count as running.
	if (!(object_script_hooks.languages_finished && object_script_hooks.languages_finished())) {
		for (int i = 0; i < MAX_SCRIPT_INSTANCE_BINDINGS; i++) {
			if (_script_instance_bindings[i] && object_script_hooks.free_instance_binding) {
				object_script_hooks.free_instance_binding(i, _script_instance_bindings[i]);
			}
		}
	}
}

// Serves the "free" method. An object that is reference counted is refused, as its lifetime
// belongs to the count and deleting it would leave other holders with a dead pointer. After OK the
// object no longer exists, so the caller must return without using any member.
Error Object::free_unmanaged() {
	ERR_FAIL_COND_V_MSG(_type_is_reference, ERR_UNAUTHORIZED, "Can't 'free' a reference.");
	memdelete(this);
	return OK;
}

// ---------------------------------------------------------------------------
// Class identity

const StringName &Object::get_class_name_static() {
	static const StringName *name = new StringName("Object");
	return *name;
}

const StringName *Object::_get_class_namev() const {
	return &get_class_name_static();
}

// Normally answers from the cached pointer. Before post-initialisation and after a granted
// deletion the pointer is null, and the virtual call then names the class whose constructor or
// destructor is running.
const StringName &Object::get_class_name() const {
	if (!_class_name_ptr) {
		return *_get_class_namev();
	}
	return *_class_name_ptr;
}

// Does its work once and returns at once on later calls. The class is added before _bind_methods()
// runs, so that the methods have a registered class to attach to.
void Object::initialize_class() {
	static bool initialized = false;
	if (initialized) {
		return;
	}
	_class_db_add_class("Object", "");
	_bind_methods();
	initialized = true;
}

// Puts a category entry named after the class in front of the class's own properties, so a reader
// of the flat list can see where each class begins.
void Object::_class_property_list(const StringName &p_class, List<PropertyInfo> *p_list) const {
	p_list->push_back(PropertyInfo(Variant::NIL, p_class, PROPERTY_HINT_NONE, String(), PROPERTY_USAGE_CATEGORY));
	ClassDB::get_property_list(p_class, p_list, true, this);
}

void Object::_get_property_listv(List<PropertyInfo> *p_list, bool p_reversed) const {
	_class_property_list(get_class_name_static(), p_list);
}

// ---------------------------------------------------------------------------
// Properties

void Object::set(const StringName &p_name, const Variant &p_value, bool *r_valid) {
	if (script_instance && script_instance->set(p_name, p_value)) {
		if (r_valid) {
			*r_valid = true;
		}
		return;
	}

	// Here true means the property exists, not that the write worked; ClassDB itself reports
	// success through r_valid, and a rejected value does not fall through to the later steps.
	if (ClassDB::set_property(this, p_name, p_value, r_valid)) {
		return;
	}

	if (p_name == names().script) {
		set_script(refptr_from_variant(p_value));
		if (r_valid) {
			*r_valid = true;
		}
		return;
	}
	if (p_name == names().meta) {
		// Replaces the whole metadata dictionary at once, unlike set_meta(), which changes a
		// single key.
		metadata = p_value;
		if (r_valid) {
			*r_valid = true;
		}
		return;
	}

	if (_setv(p_name, p_value)) {
		if (r_valid) {
			*r_valid = true;
		}
		return;
	}

	bool valid = false;
	setvar(p_name, p_value, &valid);
	if (r_valid) {
		*r_valid = valid;
	}
}

// Mirrors the search order of set(), so that a name is read from the same place it is written to.
// The two must be changed together.
Variant Object::get(const StringName &p_name, bool *r_valid) const {
	Variant ret;

	if (script_instance && script_instance->get(p_name, ret)) {
		if (r_valid) {
			*r_valid = true;
		}
		return ret;
	}

	// The const_cast is needed because the ClassDB getter takes a mutable object, while reading a
	// property is const to callers.
	if (ClassDB::get_property(const_cast<Object *>(this), p_name, ret)) {
		if (r_valid) {
			*r_valid = true;
		}
		return ret;
	}

	if (p_name == names().script) {
		if (r_valid) {
			*r_valid = true;
		}
		return variant_from_refptr(script);
	}
	if (p_name == names().meta) {
		if (r_valid) {
			*r_valid = true;
		}
		return metadata;
	}

	if (_getv(p_name, ret)) {
		if (r_valid) {
			*r_valid = true;
		}
		return ret;
	}

	bool valid = false;
	ret = getvar(p_name, &valid);
	if (r_valid) {
		*r_valid = valid;
	}
	return ret;
}

// Last resort for keys nobody claimed: the base version accepts nothing and says so. A derived
// class that supports arbitrary keys overrides this together with getvar().
void Object::setvar(const Variant &p_key, const Variant &p_value, bool *r_valid) {
	if (r_valid) {
		*r_valid = false;
	}
}

Variant Object::getvar(const Variant &p_key, bool *r_valid) const {
	if (r_valid) {
		*r_valid = false;
	}
	return Variant();
}

// Writes a nested value such as the x of a position. Inner values are read as copies, so changing
// one does not change its owner, and each level has to be written back. For names [a, b, c] it
// reads a and a.b, sets c in the copy of b, sets b in the copy of a, then sets a on the object.
void Object::set_indexed(const Vector<StringName> &p_names, const Variant &p_value, bool *r_valid) {
	if (p_names.empty()) {
		if (r_valid) {
			*r_valid = false;
		}
		return;
	}
	if (p_names.size() == 1) {
		set(p_names[0], p_value, r_valid);
		return;
	}

	bool valid = false;
	// Points r_valid at a local when the caller gave none, so the steps below can test it without
	// a null check.
	if (!r_valid) {
		r_valid = &valid;
	}

	// Read the chain down to the container that holds the last name, then write
	// each changed value back up.
	List<Variant> value_stack;
	value_stack.push_back(get(p_names[0], r_valid));
	if (!*r_valid) {
		value_stack.clear();
		return;
	}
	// Stops one short of the last name: that one is written, not read. With three names the loop
	// runs once, for index 1.
	for (int i = 1; i < p_names.size() - 1; i++) {
		value_stack.push_back(value_stack.back()->get().get_named(p_names[i], r_valid));
		if (!*r_valid) {
			value_stack.clear();
			return;
		}
	}

	value_stack.push_back(p_value); // p_names[-1]

	for (int i = p_names.size() - 1; i > 0; i--) {
		// The last stack element is the new value and the one before it is its container. After
		// the write the value is popped, so the changed container becomes the value for the next
		// level up. A failure at any level returns before the object's own property is set.
		value_stack.back()->prev()->get().set_named(p_names[i], value_stack.back()->get(), r_valid);
		value_stack.pop_back();
		if (!*r_valid) {
			value_stack.clear();
			return;
		}
	}

	set(p_names[0], value_stack.back()->get(), r_valid);
	value_stack.pop_back();
}

// Follows the names one by one and stops at the first failure. It then returns an empty Variant,
// not the last value reached, so a partial result cannot be mistaken for the answer.
Variant Object::get_indexed(const Vector<StringName> &p_names, bool *r_valid) const {
	if (p_names.empty()) {
		if (r_valid) {
			*r_valid = false;
		}
		return Variant();
	}
	bool valid = false;
	Variant current_value = get(p_names[0], &valid);
	for (int i = 1; i < p_names.size() && valid; i++) {
		current_value = current_value.get_named(p_names[i], &valid);
	}
	if (r_valid) {
		*r_valid = valid;
	}
	return valid ? current_value : Variant();
}

// Appends to p_list and does not clear it. Script variables come first when p_reversed is set and
// last otherwise. "script" is left out for Script objects, and "__meta__" is listed only when
// there is metadata to store.
void Object::get_property_list(List<PropertyInfo> *p_list, bool p_reversed) const {
	if (script_instance && p_reversed) {
		p_list->push_back(PropertyInfo(Variant::NIL, "Script Variables", PROPERTY_HINT_NONE, String(), PROPERTY_USAGE_CATEGORY));
		script_instance->get_property_list(p_list);
	}

	_get_property_listv(p_list, p_reversed);

	if (!is_class("Script")) {
		p_list->push_back(PropertyInfo(Variant::OBJECT, "script", PROPERTY_HINT_RESOURCE_TYPE, "Script", PROPERTY_USAGE_DEFAULT));
	}
	if (!metadata.empty()) {
		p_list->push_back(PropertyInfo(Variant::DICTIONARY, "__meta__", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_NOEDITOR | PROPERTY_USAGE_METADATA));
	}
	if (script_instance && !p_reversed) {
		p_list->push_back(PropertyInfo(Variant::NIL, "Script Variables", PROPERTY_HINT_NONE, String(), PROPERTY_USAGE_CATEGORY));
		script_instance->get_property_list(p_list);
	}
}

// Asks ClassDB first and the script second, the opposite of get(), so for a name declared in both
// the native type is reported.
Variant::Type Object::get_static_property_type(const StringName &p_property, bool *r_valid) const {
	bool valid = false;
	Variant::Type t = ClassDB::get_property_type(get_class_name(), p_property, &valid);
	if (valid) {
		if (r_valid) {
			*r_valid = true;
		}
		return t;
	}
	if (script_instance) {
		return script_instance->get_property_type(p_property, r_valid);
	}
	if (r_valid) {
		*r_valid = false;
	}
	return Variant::NIL;
}

void Object::property_list_changed_notify() {
	// Only editors listen for this; the headless runtime has none.
}

// ---------------------------------------------------------------------------
// Calls

bool Object::has_method(const StringName &p_method) const {
	if (p_method == names()._free) {
		return true;
	}
	if (script_instance && script_instance->has_method(p_method)) {
		return true;
	}
	return ClassDB::get_method(get_class_name(), p_method) != nullptr;
}

void Object::get_method_list(List<MethodInfo> *p_list) const {
	ClassDB::get_method_list(get_class_name(), p_list);
	if (script_instance) {
		script_instance->get_method_list(p_list);
	}
}

// Passes pointers to the elements of p_args, so no argument is copied and the array must stay
// unchanged during the call. With no arguments a null pointer and a count of 0 are passed. A
// failed call is printed and returns an empty Variant.
Variant Object::callv(const StringName &p_method, const Array &p_args) {
	const int argc = p_args.size();
	Vector<const Variant *> argptrs;
	argptrs.resize(argc);
	for (int i = 0; i < argc; i++) {
		argptrs.write[i] = &p_args[i];
	}
	Variant::CallError ce;
	Variant ret = call(p_method, argc ? argptrs.ptrw() : nullptr, argc, ce);
	if (ce.error != Variant::CallError::CALL_OK) {
		ERR_FAIL_V_MSG(Variant(), "Error calling method from 'callv': " + Variant::get_call_error_text(this, p_method, argptrs.ptrw(), argc, ce) + ".");
	}
	return ret;
}

// Convenience form for C++ callers. The arguments end at the first NIL: passing 1, NIL, 3 sends
// just one argument. Use the pointer form if NIL has to be sent. The error is dropped, so a failed
// call looks like one that returned nothing.
Variant Object::call(const StringName &p_name, VARIANT_ARG_DECLARE) {
	const Variant *argptr[VARIANT_ARG_MAX] = { &p_arg1, &p_arg2, &p_arg3, &p_arg4, &p_arg5 };
	int argc = 0;
	while (argc < VARIANT_ARG_MAX && argptr[argc]->get_type() != Variant::NIL) {
		argc++;
	}
	Variant::CallError error;
	return call(p_name, argptr, argc, error);
}

void Object::call_multilevel(const StringName &p_name, VARIANT_ARG_DECLARE) {
	const Variant *argptr[VARIANT_ARG_MAX] = { &p_arg1, &p_arg2, &p_arg3, &p_arg4, &p_arg5 };
	int argc = 0;
	while (argc < VARIANT_ARG_MAX && argptr[argc]->get_type() != Variant::NIL) {
		argc++;
	}
	call_multilevel(p_name, argptr, argc);
}

// Runs the script's version and then the native one, where call() stops at the first that answers.
// The guard is needed between the two because script code may free the object, and the ClassDB
// lookup would then read a dead one.
void Object::call_multilevel(const StringName &p_method, const Variant **p_args, int p_argcount) {
	if (p_method == names()._free) {
		free_unmanaged();
		return;
	}
	if (script_instance) {
		ObjectLiveness live(this);
		script_instance->call_multilevel(p_method, p_args, p_argcount);
		if (!live.is_object_alive()) {
			return;
		}
	}
	MethodBind *method = ClassDB::get_method(get_class_name(), p_method);
	if (method) {
		Variant::CallError error;
		method->call(this, p_args, p_argcount, error);
	}
}

// Native method first, script second. The guard covers the native call, after which
// script_instance may be read only if the object survived. Nothing follows the script call, so
// that one needs no check.
void Object::call_multilevel_reversed(const StringName &p_method, const Variant **p_args, int p_argcount) {
	MethodBind *method = ClassDB::get_method(get_class_name(), p_method);
	if (method) {
		ObjectLiveness live(this);
		Variant::CallError error;
		method->call(this, p_args, p_argcount, error);
		if (!live.is_object_alive()) {
			return;
		}
	}
	if (script_instance) {
		script_instance->call_multilevel_reversed(p_method, p_args, p_argcount);
	}
}

Variant Object::call(const StringName &p_method, const Variant **p_args, int p_argcount, Variant::CallError &r_error) {
	r_error.error = Variant::CallError::CALL_OK;

	if (p_method == names()._free) {
		// Checked before anything else: the object is gone afterwards.
		if (p_argcount != 0) {
			r_error.argument = 0;
			r_error.error = Variant::CallError::CALL_ERROR_TOO_MANY_ARGUMENTS;
			r_error.expected = 0;
			return Variant();
		}
		// A refused free, as for a Reference, is reported to the caller as an invalid method. On
		// success the function returns without reading a member.
		if (free_unmanaged() != OK) {
			r_error.argument = 0;
			r_error.error = Variant::CallError::CALL_ERROR_INVALID_METHOD;
		}
		return Variant();
	}

	Variant ret;
	if (script_instance) {
		ret = script_instance->call(p_method, p_args, p_argcount, r_error);
		// A script may free its own object; only "not found" falls through to the
		// native method, and then the object has not been touched by script code.
		switch (r_error.error) {
			case Variant::CallError::CALL_ERROR_INVALID_METHOD:
			case Variant::CallError::CALL_ERROR_INSTANCE_IS_NULL:
				break;
			default:
				return ret;
		}
	}

	MethodBind *method = ClassDB::get_method(get_class_name(), p_method);
	if (method) {
		ret = method->call(this, p_args, p_argcount, r_error);
	} else {
		r_error.error = Variant::CallError::CALL_ERROR_INVALID_METHOD;
	}
	return ret;
}

// Queues the call instead of running it, so its result and any error are not available here.
// Without a message queue the request is reported and dropped.
void Object::call_deferred(const StringName &p_method, VARIANT_ARG_DECLARE) {
	ERR_FAIL_NULL(MessageQueue::get_singleton());
	MessageQueue::get_singleton()->push_call(this, p_method, VARIANT_ARG_PASS);
}

void Object::set_deferred(const StringName &p_property, const Variant &p_value) {
	ERR_FAIL_NULL(MessageQueue::get_singleton());
	MessageQueue::get_singleton()->push_set(this, p_property, p_value);
}

// Vararg entry point for scripts: the first argument is the method name and the rest are
// forwarded. Since &p_args[1] skips the name, call("f", 1, 2) arrives with a count of 3 and calls
// f with 2 arguments.
Variant Object::_call_bind(const Variant **p_args, int p_argcount, Variant::CallError &r_error) {
	if (p_argcount < 1) {
		r_error.error = Variant::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS;
		r_error.argument = 0;
		r_error.expected = 1;
		return Variant();
	}
	if (p_args[0]->get_type() != Variant::STRING) {
		r_error.error = Variant::CallError::CALL_ERROR_INVALID_ARGUMENT;
		r_error.argument = 0;
		r_error.expected = Variant::STRING;
		return Variant();
	}
	StringName method = *p_args[0];
	return call(method, &p_args[1], p_argcount - 1, r_error);
}

Variant Object::_call_deferred_bind(const Variant **p_args, int p_argcount, Variant::CallError &r_error) {
	if (p_argcount < 1) {
		r_error.error = Variant::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS;
		r_error.argument = 0;
		r_error.expected = 1;
		return Variant();
	}
	if (p_args[0]->get_type() != Variant::STRING) {
		r_error.error = Variant::CallError::CALL_ERROR_INVALID_ARGUMENT;
		r_error.argument = 0;
		r_error.expected = Variant::STRING;
		return Variant();
	}
	r_error.error = Variant::CallError::CALL_OK;
	StringName method = *p_args[0];
	// The script gave exactly p_argcount - 1 arguments, NILs included: they are all
	// queued (the NIL-terminated form is only for C++ callers).
	ERR_FAIL_NULL_V(MessageQueue::get_singleton(), Variant());
	// The target is queued by ID and not by pointer, because it may be freed before the queue is
	// flushed.
	MessageQueue::get_singleton()->push_call(get_instance_id(), method, &p_args[1], p_argcount - 1);
	return Variant();
}

// ---------------------------------------------------------------------------
// Notifications and text form

void Object::notification(int p_notification, bool p_reversed) {
	// A handler may free the object (a node freeing itself while it is processed):
	// nothing of it may be reached afterwards, its script instance included.
	ObjectLiveness live(this);
	// Native handlers run first and the script last, whichever way p_reversed is set; the flag
	// only concerns the order among the native classes.
	_notificationv(p_notification, p_reversed);
	if (!live.is_object_alive()) {
		return;
	}
	if (script_instance) {
		script_instance->notification(p_notification);
	}
}

// A script may supply the text, but only if it reports it as valid. Otherwise the class and ID are
// used, for example "[Node:42]".
String Object::to_string() {
	if (script_instance) {
		bool valid = false;
		String ret = script_instance->to_string(&valid);
		if (valid) {
			return ret;
		}
	}
	return "[" + get_class() + ":" + itos(get_instance_id()) + "]";
}

String Object::tr(const StringName &p_message) const {
	if (!_can_translate || !object_script_hooks.translate) {
		return p_message;
	}
	return object_script_hooks.translate(p_message);
}

// ---------------------------------------------------------------------------
// Script

void Object::set_script(const RefPtr &p_script) {
	if (script == p_script) {
		return;
	}
	_destroy_script_instance();
	script = p_script;
	if (!script.is_null() && object_script_hooks.instance_create) {
		script_instance = object_script_hooks.instance_create(script, this);
	}
	// Emitted last, so handlers see the new script and instance. A handler may free this object,
	// so nothing that uses a member may be added after it.
	emit_signal(names().script_changed);
}

// Takes ownership: the object deletes the instance when it is replaced or when the object dies.
// The script is read back from the instance so that the two agree, and null clears both. Unlike
// set_script(), this emits nothing.
void Object::set_script_instance(ScriptInstance *p_instance) {
	if (script_instance == p_instance) {
		return;
	}
	_destroy_script_instance();
	script_instance = p_instance;
	script = p_instance ? p_instance->get_script() : RefPtr();
}

void Object::set_script_and_instance(const RefPtr &p_script, ScriptInstance *p_instance) {
	// Replaces both without the "script_changed" emission of set_script.
	ERR_FAIL_COND(!p_script.is_null() && !p_instance);
	_destroy_script_instance();
	script = p_script;
	script_instance = p_instance;
}

void Object::_set_script_bind(const Variant &p_script) {
	set_script(refptr_from_variant(p_script));
}

Variant Object::_get_script_bind() const {
	return variant_from_refptr(script);
}

// Creates the language's data for this object on first request and returns the stored pointer
// afterwards. If the hook yields null nothing is stored or counted, so the next request tries
// again. The destructor returns the data through free_instance_binding.
void *Object::get_script_instance_binding(int p_script_language_index) {
	ERR_FAIL_INDEX_V(p_script_language_index, MAX_SCRIPT_INSTANCE_BINDINGS, nullptr);
	if (!_script_instance_bindings[p_script_language_index] && object_script_hooks.alloc_instance_binding) {
		void *data = object_script_hooks.alloc_instance_binding(p_script_language_index, this);
		if (data) {
			_script_instance_bindings[p_script_language_index] = data;
			instance_binding_count++;
		}
	}
	return _script_instance_bindings[p_script_language_index];
}

bool Object::has_script_instance_binding(int p_script_language_index) {
	ERR_FAIL_INDEX_V(p_script_language_index, MAX_SCRIPT_INSTANCE_BINDINGS, false);
	return _script_instance_bindings[p_script_language_index] != nullptr;
}

void Object::set_script_instance_binding(int p_script_language_index, void *p_data) {
	ERR_FAIL_INDEX(p_script_language_index, MAX_SCRIPT_INSTANCE_BINDINGS);
	// A filled slot is not overwritten, since the old data would then be lost without being handed
	// back to its language.
	ERR_FAIL_COND(_script_instance_bindings[p_script_language_index] != nullptr);
	_script_instance_bindings[p_script_language_index] = p_data;
	instance_binding_count++;
}

// ---------------------------------------------------------------------------
// Metadata

bool Object::has_meta(const String &p_name) const {
	return metadata.has(p_name);
}

// Storing NIL removes the key, so has_meta() is false afterwards and a key set to NIL cannot be
// told from one that was never set.
void Object::set_meta(const String &p_name, const Variant &p_value) {
	if (p_value.get_type() == Variant::NIL) {
		metadata.erase(p_name);
		return;
	}
	metadata[p_name] = p_value;
}

void Object::remove_meta(const String &p_name) {
	metadata.erase(p_name);
}

// A missing key is an error and is printed. Callers that are unsure should ask has_meta() first.
Variant Object::get_meta(const String &p_name) const {
	ERR_FAIL_COND_V(!metadata.has(p_name), Variant());
	return metadata[p_name];
}

void Object::get_meta_list(List<String> *p_list) const {
	List<Variant> keys;
	metadata.get_key_list(&keys);
	for (List<Variant>::Element *E = keys.front(); E; E = E->next()) {
		p_list->push_back(E->get());
	}
}

Vector<String> Object::_get_meta_list_bind() const {
	Vector<String> names_list;
	List<String> keys;
	get_meta_list(&keys);
	for (List<String>::Element *E = keys.front(); E; E = E->next()) {
		names_list.push_back(E->get());
	}
	return names_list;
}

// ---------------------------------------------------------------------------
// Signals

void Object::add_user_signal(const MethodInfo &p_signal) {
	ERR_FAIL_COND_MSG(p_signal.name == "", "Signal name cannot be empty.");
	ERR_FAIL_COND_MSG(ClassDB::has_signal(get_class_name(), p_signal.name), "User signal's name conflicts with a built-in signal of '" + get_class_name() + "'.");
	SignalData **sp = signal_map.getptr(p_signal.name);
	SignalData *s = sp ? *sp : nullptr;
	if (!s) {
		s = memnew(SignalData);
		signal_map[p_signal.name] = s;
	}
	s->user = p_signal;
}

bool Object::has_user_signal(const StringName &p_name) const {
	SignalData *const *sp = signal_map.getptr(p_name);
	return sp && (*sp)->user.name.length() > 0;
}

// Script form of the call above. Keys missing from an argument's dictionary leave that part at its
// default.
void Object::_add_user_signal(const String &p_name, const Array &p_args) {
	// The arguments are Dictionaries with at least "name" and "type".
	MethodInfo mi;
	mi.name = p_name;
	for (int i = 0; i < p_args.size(); i++) {
		Dictionary d = p_args[i];
		PropertyInfo param;
		if (d.has("name")) {
			param.name = d["name"];
		}
		if (d.has("type")) {
			param.type = Variant::Type(int(d["type"]));
		}
		mi.arguments.push_back(param);
	}
	add_user_signal(mi);
}

bool Object::_has_user_signal(const StringName &p_name) const {
	return has_user_signal(p_name);
}

// Looks in the script, then the class, then the user signals. A record in signal_map alone proves
// nothing, since connect() creates one for class and script signals too; has_user_signal()
// therefore tests the stored name.
bool Object::has_signal(const StringName &p_name) const {
	if (!script.is_null() && object_script_hooks.has_script_signal && object_script_hooks.has_script_signal(script, p_name)) {
		return true;
	}
	if (ClassDB::has_signal(get_class_name(), p_name)) {
		return true;
	}
	return has_user_signal(p_name);
}

void Object::get_signal_list(List<MethodInfo> *p_signals) const {
	if (!script.is_null() && object_script_hooks.get_script_signal_list) {
		object_script_hooks.get_script_signal_list(script, p_signals);
	}
	ClassDB::get_signal_list(get_class_name(), p_signals);
	const StringName *S = nullptr;
	while ((S = signal_map.next(S))) {
		const SignalData *s = signal_map[*S];
		// Records that merely hold connections have an empty name and are skipped. Their signals
		// were already listed through the script or ClassDB, so including them would produce
		// duplicates.
		if (s->user.name != "") {
			p_signals->push_back(s->user);
		}
	}
}

Array Object::_get_signal_list() const {
	List<MethodInfo> signal_list;
	get_signal_list(&signal_list);
	Array ret;
	for (List<MethodInfo>::Element *E = signal_list.front(); E; E = E->next()) {
		ret.push_back(Dictionary(E->get()));
	}
	return ret;
}

// Appends to the caller's list. A signal with no record yields nothing and no error, so an unknown
// name looks the same as one without connections.
void Object::get_signal_connection_list(const StringName &p_signal, List<Connection> *p_connections) const {
	SignalData *const *sp = signal_map.getptr(p_signal);
	if (!sp) {
		return;
	}
	const SignalData *s = *sp;
	for (int i = 0; i < s->slot_map.size(); i++) {
		p_connections->push_back(s->slot_map.entries[i].slot.conn);
	}
}

void Object::get_all_signal_connections(List<Connection> *p_connections) const {
	const StringName *S = nullptr;
	while ((S = signal_map.next(S))) {
		const SignalData *s = signal_map[*S];
		for (int i = 0; i < s->slot_map.size(); i++) {
			p_connections->push_back(s->slot_map.entries[i].slot.conn);
		}
	}
}

int Object::get_persistent_signal_connection_count() const {
	int count = 0;
	const StringName *S = nullptr;
	while ((S = signal_map.next(S))) {
		const SignalData *s = signal_map[*S];
		for (int i = 0; i < s->slot_map.size(); i++) {
			if (s->slot_map.entries[i].slot.conn.flags & CONNECT_PERSIST) {
				count++;
			}
		}
	}
	return count;
}

// Reads the target's half of the connections, so it lists who calls this object without searching
// any source.
void Object::get_signals_connected_to_this(List<Connection> *p_connections) const {
	for (const List<Connection>::Element *E = connections.front(); E; E = E->next()) {
		p_connections->push_back(E->get());
	}
}

// Gathers the connections of all signals and filters them by name, so its cost grows with the
// object's total number of connections.
Array Object::_get_signal_connection_list(const String &p_signal) const {
	List<Connection> conns;
	get_all_signal_connections(&conns);
	Array ret;
	for (List<Connection>::Element *E = conns.front(); E; E = E->next()) {
		if (String(E->get().signal) == p_signal) {
			ret.push_back(E->get());
		}
	}
	return ret;
}

Array Object::_get_incoming_connections() const {
	Array ret;
	for (const List<Connection>::Element *E = connections.front(); E; E = E->next()) {
		ret.push_back(E->get());
	}
	return ret;
}

// Links this signal to a method of p_to_object. The method is not checked here; a missing one
// shows up when the signal is emitted. A target and method pair can be connected once per signal,
// and a repeat fails unless it carries CONNECT_REFERENCE_COUNTED.
Error Object::connect(const StringName &p_signal, Object *p_to_object, const StringName &p_to_method, const Vector<Variant> &p_binds, uint32_t p_flags) {
	ERR_FAIL_NULL_V(p_to_object, ERR_INVALID_PARAMETER);

	SignalData **sp = signal_map.getptr(p_signal);
	SignalData *s = sp ? *sp : nullptr;
	// User signals already have a record from add_user_signal(), so without one the name must be
	// known to the class or the script. The record is allocated after that check, so a mistyped
	// name leaves nothing behind.
	if (!s) {
		bool signal_is_valid = ClassDB::has_signal(get_class_name(), p_signal);
		if (!signal_is_valid && !script.is_null() && object_script_hooks.has_script_signal) {
			signal_is_valid = object_script_hooks.has_script_signal(script, p_signal);
		}
		ERR_FAIL_COND_V(!signal_is_valid, ERR_INVALID_PARAMETER);
		s = memnew(SignalData);
		signal_map[p_signal] = s;
	}

	SignalData::Target target;
	target.id = p_to_object->get_instance_id();
	target.method = p_to_method;

	if (SignalData::Slot *existing = s->slot_map.getptr(target)) {
		if (p_flags & CONNECT_REFERENCE_COUNTED) {
			// The repeat only raises the count. Its binds and other flags are ignored, and those
			// of the first connection stay in force.
			existing->reference_count++;
			return OK;
		}
		ERR_FAIL_V(ERR_INVALID_PARAMETER);
	}

	SignalData::Slot slot;
	Connection conn;
	conn.source = this;
	conn.target = p_to_object;
	conn.method = p_to_method;
	conn.signal = p_signal;
	conn.flags = p_flags;
	conn.binds = p_binds;
	slot.conn = conn;
	// Both halves are made here: the target gets its copy first, and the slot keeps the returned
	// element so that either side can later undo the other.
	slot.cE = p_to_object->connections.push_back(conn);
	if (p_flags & CONNECT_REFERENCE_COUNTED) {
		slot.reference_count = 1;
	}
	s->slot_map.insert(target, slot);
	return OK;
}

Error Object::_connect_bind(const StringName &p_signal, Object *p_to_object, const StringName &p_to_method, const Array &p_binds, uint32_t p_flags) {
	Vector<Variant> binds;
	for (int i = 0; i < p_binds.size(); i++) {
		binds.push_back(p_binds[i]);
	}
	return connect(p_signal, p_to_object, p_to_method, binds, p_flags);
}

// False without an error for a known signal that has no record yet. The error is kept for names
// that neither the class nor the script knows.
bool Object::is_connected(const StringName &p_signal, Object *p_to_object, const StringName &p_to_method) const {
	ERR_FAIL_NULL_V(p_to_object, false);
	SignalData *const *sp = signal_map.getptr(p_signal);
	if (!sp) {
		bool signal_is_valid = ClassDB::has_signal(get_class_name(), p_signal);
		if (signal_is_valid) {
			return false;
		}
		if (!script.is_null() && object_script_hooks.has_script_signal && object_script_hooks.has_script_signal(script, p_signal)) {
			return false;
		}
		ERR_FAIL_V_MSG(false, "Nonexistent signal: " + String(p_signal) + ".");
	}
	SignalData::Target target;
	target.id = p_to_object->get_instance_id();
	target.method = p_to_method;
	return (*sp)->slot_map.has(target);
}

void Object::disconnect(const StringName &p_signal, Object *p_to_object, const StringName &p_to_method) {
	_disconnect(p_signal, p_to_object, p_to_method);
}

// Does the work for disconnect(), one-shot emission and the destructor. p_signal must not refer to
// a name stored inside the signal's own record or in the erased list element, because it is still
// read after both are gone; the internal callers pass a copy.
Error Object::_disconnect(const StringName &p_signal, Object *p_to_object, const StringName &p_to_method, bool p_force) {
	// The checks report the fixed texts of a failed disconnection and change nothing.
	ERR_FAIL_NULL_V(p_to_object, ERR_INVALID_PARAMETER);
	SignalData **sp = signal_map.getptr(p_signal);
	SignalData *s = sp ? *sp : nullptr;
	if (!s) {
		_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Condition ' !s ' is true.");
		return ERR_INVALID_PARAMETER;
	}
	if (s->lock > 0) {
		_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Condition ' s->lock > 0 ' is true.");
		return ERR_LOCKED;
	}

	SignalData::Target target;
	target.id = p_to_object->get_instance_id();
	target.method = p_to_method;

	if (!s->slot_map.has(target)) {
		_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Condition ' !s->slot_map.has(target) ' is true.");
		return ERR_INVALID_PARAMETER;
	}

	SignalData::Slot *slot = s->slot_map.getptr(target);
	if (!p_force) {
		slot->reference_count--; // by default it is zero; reference-counted slots start at one
		if (slot->reference_count >= 0) {
			return OK;
		}
	}

	// The target's element goes first, because the slot that holds the pointer to it disappears
	// with the entry on the next line.
	p_to_object->connections.erase(slot->cE);
	s->slot_map.erase(target);

	// The record goes away only for signals that ClassDB knows. For script signals the empty
	// record stays as well, so a later emit_signal() returns OK for them, where a class signal
	// without connections returns ERR_UNAVAILABLE.
	if (s->slot_map.empty() && ClassDB::has_signal(get_class_name(), p_signal)) {
		// Registered signals get their record back on the next connect; user
		// signals keep theirs for their description.
		memdelete(s);
		signal_map.erase(p_signal);
	}
	return OK;
}

// Arguments end at the first NIL, as in the short form of call(). Emitting with NIL in the middle
// needs the pointer form.
Error Object::emit_signal(const StringName &p_name, VARIANT_ARG_DECLARE) {
	const Variant *argptr[VARIANT_ARG_MAX] = { &p_arg1, &p_arg2, &p_arg3, &p_arg4, &p_arg5 };
	int argc = 0;
	while (argc < VARIANT_ARG_MAX && argptr[argc]->get_type() != Variant::NIL) {
		argc++;
	}
	return emit_signal(p_name, argptr, argc);
}

// Emission works on a copy of the slot map, so handlers may connect, disconnect or
// free objects freely. Every target is looked up by its ID before it is called
// (an earlier handler may have freed it), the source is only touched again while
// its liveness guard says it is alive (a handler may free the emitter), and a
// one-shot connection is removed before its target runs, so a handler that emits
// the same signal again does not reach it a second time.
Error Object::emit_signal(const StringName &p_name, const Variant **p_args, int p_argcount) {
	if (_block_signals) {
		return ERR_CANT_ACQUIRE_RESOURCE;
	}

	SignalData **sp = signal_map.getptr(p_name);
	if (!sp) {
		// Reached by any signal without a record, which includes a valid class signal that nobody
		// has connected to. This result is therefore not proof of a wrong name.
		return ERR_UNAVAILABLE;
	}

	const SignalData::SlotMap slot_map = (*sp)->slot_map;
	const StringName signal = p_name; // p_name may belong to an object a handler frees
	ObjectLiveness self(this);
	Error err = OK;

	// Arguments and binds are joined in a stack buffer of 16 pointers, and only larger sets use
	// the heap. Two arguments and three binds make 5 and stay on the stack; 14 and 3 make 17 and
	// do not. Each emission has its own buffer, so a nested one does not overwrite it.
	constexpr int LOCAL_ARGS = 16;
	const Variant *local_args[LOCAL_ARGS];
	Vector<const Variant *> heap_args;

	// Walks the copy, so a connection removed by an earlier handler is still called in this pass,
	// and one that was just added waits for the next emission.
	for (int i = 0; i < slot_map.size(); i++) {
		const SignalData::Entry &entry = slot_map.entries[i];
		const Connection &c = entry.slot.conn;

		Object *target = ObjectDB::get_instance(entry.target.id);
		if (!target) {
			continue;
		}

		const Variant **args = p_args;
		int argc = p_argcount;
		if (c.binds.size()) {
			argc = p_argcount + c.binds.size();
			if (argc <= LOCAL_ARGS) {
				args = local_args;
			} else {
				heap_args.resize(argc);
				args = heap_args.ptrw();
			}
			for (int j = 0; j < p_argcount; j++) {
				args[j] = p_args[j];
			}
			for (int j = 0; j < c.binds.size(); j++) {
				// Binds follow the emitted arguments. They are pointers into the copied slot map,
				// which keeps the values alive even if the connection is removed before the call.
				args[p_argcount + j] = &c.binds[j];
			}
		}

		if ((c.flags & CONNECT_ONESHOT) && self.is_object_alive()) {
			SignalData **cur = signal_map.getptr(signal);
			// Checked again in the live map because an earlier handler or a nested emission may
			// already have removed it, and disconnecting twice would print an error. Force makes
			// the removal ignore a reference count.
			if (cur && (*cur)->slot_map.has(entry.target)) {
				_disconnect(signal, target, c.method, true);
			}
		}

		if (c.flags & CONNECT_DEFERRED) {
			MessageQueue *mq = MessageQueue::get_singleton();
			ERR_CONTINUE(!mq);
			// Queued by ID, since the target may be gone when the queue runs. A one-shot
			// connection has been removed by now, so another emission before the flush does not
			// queue it again.
			mq->push_call(entry.target.id, c.method, args, argc, true);
			continue;
		}

		Variant::CallError ce;
		ObjectLiveness target_alive(target);
		target->call(c.method, args, argc, ce);
		// The error text is built from the target, so it can only be made if the target survived
		// its own handler.
		if (ce.error != Variant::CallError::CALL_OK && target_alive.is_object_alive()) {
			if (ce.error == Variant::CallError::CALL_ERROR_INVALID_METHOD && !ClassDB::class_exists(target->get_class_name())) {
				// The target's class is not registered (yet): not an error of the emission.
			} else {
				ERR_PRINT("Error calling method from signal '" + String(signal) + "': " + Variant::get_call_error_text(target, c.method, args, argc, ce) + ".");
				// One failing handler does not stop the others; the loop goes on and the error is
				// returned at the end.
				err = ERR_METHOD_NOT_FOUND;
			}
		}
	}

	return err;
}

Variant Object::_emit_signal(const Variant **p_args, int p_argcount, Variant::CallError &r_error) {
	if (p_argcount < 1) {
		r_error.error = Variant::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS;
		r_error.argument = 0;
		r_error.expected = 1;
		return Variant();
	}
	if (p_args[0]->get_type() != Variant::STRING) {
		r_error.error = Variant::CallError::CALL_ERROR_INVALID_ARGUMENT;
		r_error.argument = 0;
		r_error.expected = Variant::STRING;
		return Variant();
	}
	r_error.error = Variant::CallError::CALL_OK;
	StringName signal = *p_args[0];
	// The first argument is the signal name and the rest are passed on. With the name alone the
	// pointer is null and the count 0. The result of the emission is not passed to the script.
	emit_signal(signal, p_argcount > 1 ? &p_args[1] : nullptr, p_argcount - 1);
	return Variant();
}

// ---------------------------------------------------------------------------
// Script-facing forms

void Object::_set_bind(const String &p_set, const Variant &p_value) {
	set(p_set, p_value);
}

Variant Object::_get_bind(const String &p_name) const {
	return get(p_name);
}

// Turns a path such as "position:x" into the names [position, x] for set_indexed(), which reads
// position, changes x and writes position back.
void Object::_set_indexed_bind(const NodePath &p_name, const Variant &p_value) {
	set_indexed(p_name.get_as_property_path().get_subnames(), p_value);
}

Variant Object::_get_indexed_bind(const NodePath &p_name) const {
	return get_indexed(p_name.get_as_property_path().get_subnames());
}

Array Object::_get_property_list_bind() const {
	List<PropertyInfo> lpi;
	get_property_list(&lpi);
	return convert_property_list(&lpi);
}

Array Object::_get_method_list_bind() const {
	List<MethodInfo> ml;
	get_method_list(&ml);
	Array ret;
	for (List<MethodInfo>::Element *E = ml.front(); E; E = E->next()) {
		Dictionary d = E->get();
		ret.push_back(d);
	}
	return ret;
}

// Registers what scripts can see of Object. The names given to D_METHOD become the visible
// argument names and must match the order of the C++ parameters. Where the C++ signature uses
// types that scripts lack, such as List or Vector, a _bind form that converts them is registered.
void Object::_bind_methods() {
	ClassDB::bind_method(D_METHOD("get_class"), &Object::get_class);
	ClassDB::bind_method(D_METHOD("is_class", "class"), &Object::is_class);
	ClassDB::bind_method(D_METHOD("set", "property", "value"), &Object::_set_bind);
	ClassDB::bind_method(D_METHOD("get", "property"), &Object::_get_bind);
	ClassDB::bind_method(D_METHOD("set_indexed", "property", "value"), &Object::_set_indexed_bind);
	ClassDB::bind_method(D_METHOD("get_indexed", "property"), &Object::_get_indexed_bind);
	ClassDB::bind_method(D_METHOD("get_property_list"), &Object::_get_property_list_bind);
	ClassDB::bind_method(D_METHOD("get_method_list"), &Object::_get_method_list_bind);
	ClassDB::bind_method(D_METHOD("notification", "what", "reversed"), &Object::notification, DEFVAL(false));
	ClassDB::bind_method(D_METHOD("to_string"), &Object::to_string);
	ClassDB::bind_method(D_METHOD("get_instance_id"), &Object::get_instance_id);

	ClassDB::bind_method(D_METHOD("set_script", "script"), &Object::_set_script_bind);
	ClassDB::bind_method(D_METHOD("get_script"), &Object::_get_script_bind);

	ClassDB::bind_method(D_METHOD("set_meta", "name", "value"), &Object::set_meta);
	ClassDB::bind_method(D_METHOD("remove_meta", "name"), &Object::remove_meta);
	ClassDB::bind_method(D_METHOD("get_meta", "name"), &Object::get_meta);
	ClassDB::bind_method(D_METHOD("has_meta", "name"), &Object::has_meta);
	ClassDB::bind_method(D_METHOD("get_meta_list"), &Object::_get_meta_list_bind);

	ClassDB::bind_method(D_METHOD("add_user_signal", "signal", "arguments"), &Object::_add_user_signal, DEFVAL(Array()));
	ClassDB::bind_method(D_METHOD("has_user_signal", "signal"), &Object::_has_user_signal);

	{
		MethodInfo mi;
		mi.name = "emit_signal";
		mi.arguments.push_back(PropertyInfo(Variant::STRING, "signal"));
		ClassDB::bind_vararg_method(METHOD_FLAGS_DEFAULT, "emit_signal", &Object::_emit_signal, mi, Vector<Variant>(), false);
	}
	{
		MethodInfo mi;
		mi.name = "call";
		mi.arguments.push_back(PropertyInfo(Variant::STRING, "method"));
		ClassDB::bind_vararg_method(METHOD_FLAG_NORMAL, "call", &Object::_call_bind, mi, Vector<Variant>(), false);
	}
	{
		MethodInfo mi;
		mi.name = "call_deferred";
		mi.arguments.push_back(PropertyInfo(Variant::STRING, "method"));
		ClassDB::bind_vararg_method(METHOD_FLAG_NORMAL, "call_deferred", &Object::_call_deferred_bind, mi, Vector<Variant>(), false);
	}

	ClassDB::bind_method(D_METHOD("set_deferred", "property", "value"), &Object::set_deferred);
	ClassDB::bind_method(D_METHOD("callv", "method", "arg_array"), &Object::callv);
	ClassDB::bind_method(D_METHOD("has_method", "method"), &Object::has_method);
	ClassDB::bind_method(D_METHOD("get_signal_list"), &Object::_get_signal_list);
	ClassDB::bind_method(D_METHOD("get_signal_connection_list", "signal"), &Object::_get_signal_connection_list);
	ClassDB::bind_method(D_METHOD("get_incoming_connections"), &Object::_get_incoming_connections);

	// Default values fill the parameters from the right: the empty Array belongs to "binds" and 0
	// to "flags".
	ClassDB::bind_method(D_METHOD("connect", "signal", "target", "method", "binds", "flags"), &Object::_connect_bind, DEFVAL(Array()), DEFVAL(0));
	ClassDB::bind_method(D_METHOD("disconnect", "signal", "target", "method"), &Object::disconnect);
	ClassDB::bind_method(D_METHOD("is_connected", "signal", "target", "method"), &Object::is_connected);

	ClassDB::bind_method(D_METHOD("set_block_signals", "enable"), &Object::set_block_signals);
	ClassDB::bind_method(D_METHOD("is_blocking_signals"), &Object::is_blocking_signals);
	ClassDB::bind_method(D_METHOD("property_list_changed_notify"), &Object::property_list_changed_notify);

	ClassDB::bind_method(D_METHOD("set_message_translation", "enable"), &Object::set_message_translation);
	ClassDB::bind_method(D_METHOD("can_translate_messages"), &Object::can_translate_messages);
	ClassDB::bind_method(D_METHOD("tr", "message"), &Object::tr);

	ClassDB::bind_method(D_METHOD("is_queued_for_deletion"), &Object::is_queued_for_deletion);

	// "free" is handled by name inside call(), so there is no function to bind. This entry merely
	// makes it appear among the class's methods.
	ClassDB::add_virtual_method("Object", MethodInfo("free"), false);

	ADD_SIGNAL(MethodInfo("script_changed"));

	// Methods that a script may define and the engine will call. The entries describe their
	// signatures and bind no native code.
	BIND_VMETHOD(MethodInfo("_notification", PropertyInfo(Variant::INT, "what")));
	BIND_VMETHOD(MethodInfo(Variant::BOOL, "_set", PropertyInfo(Variant::STRING, "property"), PropertyInfo(Variant::NIL, "value")));
	{
		MethodInfo mi("_get", PropertyInfo(Variant::STRING, "property"));
		mi.return_val.name = "Variant";
		BIND_VMETHOD(mi);
	}
	BIND_VMETHOD(MethodInfo(Variant::ARRAY, "_get_property_list"));
	BIND_VMETHOD(MethodInfo("_init"));
	BIND_VMETHOD(MethodInfo(Variant::STRING, "_to_string"));

	BIND_CONSTANT(NOTIFICATION_POSTINITIALIZE);
	BIND_CONSTANT(NOTIFICATION_PREDELETE);

	BIND_ENUM_CONSTANT(CONNECT_DEFERRED);
	BIND_ENUM_CONSTANT(CONNECT_PERSIST);
	BIND_ENUM_CONSTANT(CONNECT_ONESHOT);
	BIND_ENUM_CONSTANT(CONNECT_REFERENCE_COUNTED);
}

// ---------------------------------------------------------------------------
// ObjectDB

namespace {

// The two maps are inverses of each other, ID to object and object to ID, and change together
// under the exclusive lock. Lookups take the shared lock, so several threads can read at once.
struct ObjectDBState {
	HashMap<ObjectID, Object *> instances;
	HashMap<Object *, ObjectID> instance_checks;
	ObjectID instance_counter = 0;
	bool hooks_installed = false;
	std::shared_mutex lock;
};

// Never destroyed: objects may be released from static destructors of other files.
ObjectDBState &db() {
	static ObjectDBState *state = new ObjectDBState;
	return *state;
}

} // namespace

ObjectID ObjectDB::add_instance(Object *p_object) {
	ObjectDBState &s = db();
	std::unique_lock guard(s.lock);
	if (!s.hooks_installed) {
		// Values can only refer to objects once one exists.
		install_variant_hooks();
		s.hooks_installed = true;
	}
	// Incremented before use, so the first ID is 1 and 0 stays free to mean no object. The counter
	// only goes up and a deleted object's ID is not handed out again, which is why a stored ID
	// cannot come to mean a different object.
	ObjectID id = ++s.instance_counter;
	s.instances[id] = p_object;
	s.instance_checks[p_object] = id;
	return id;
}

// Reads the ID from the object, so it has to run before the destructor resets it.
void ObjectDB::remove_instance(Object *p_object) {
	ObjectDBState &s = db();
	std::unique_lock guard(s.lock);
	s.instances.erase(p_object->get_instance_id());
	s.instance_checks.erase(p_object);
}

// The lock covers the lookup alone. The returned pointer stays valid only as long as nobody
// deletes the object, so fetch it again after running code that might.
Object *ObjectDB::get_instance(ObjectID p_instance_id) {
	if (p_instance_id == 0) {
		return nullptr;
	}
	ObjectDBState &s = db();
	std::shared_lock guard(s.lock);
	Object **o = s.instances.getptr(p_instance_id);
	return o ? *o : nullptr;
}

// The pointer is used as a key and not dereferenced, so a dangling one may be passed. True says
// that some live object is at this address; it may be a newer one that reuses the memory, which an
// ID lookup would tell apart.
bool ObjectDB::instance_validate(Object *p_ptr) {
	ObjectDBState &s = db();
	std::shared_lock guard(s.lock);
	return s.instance_checks.has(p_ptr);
}

// The callback runs while the shared lock is held, so it must not create or delete objects: both
// need the exclusive lock and would wait on this one.
void ObjectDB::debug_objects(DebugFunc p_func) {
	ObjectDBState &s = db();
	std::shared_lock guard(s.lock);
	const ObjectID *K = nullptr;
	while ((K = s.instances.next(K))) {
		p_func(s.instances[*K]);
	}
}

int ObjectDB::get_object_count() {
	ObjectDBState &s = db();
	std::shared_lock guard(s.lock);
	return s.instances.size();
}

// Final step at shutdown: reports the objects that still exist and empties the registry without
// deleting them. Afterwards their IDs no longer resolve, although the objects themselves are still
// in memory.
void ObjectDB::cleanup() {
	ObjectDBState &s = db();
	Vector<Object *> leaked;
	{
		// Pointers are copied under the lock and used after it is released. Objects must therefore
		// not be deleted by other threads while the report runs.
		std::shared_lock guard(s.lock);
		const ObjectID *K = nullptr;
		while ((K = s.instances.next(K))) {
			leaked.push_back(s.instances[*K]);
		}
	}
	if (leaked.size()) {
		WARN_PRINT("ObjectDB Instances still exist!");
		// Naming a leaked node or resource calls into it, so the lock is not held here.
		if (OS::get_singleton() && OS::get_singleton()->is_stdout_verbose()) {
			for (int i = 0; i < leaked.size(); i++) {
				Object *obj = leaked[i];
				String extra;
				if (obj->is_class("Node")) {
					extra = " - Node name: " + String(obj->call("get_name"));
				}
				if (obj->is_class("Resource")) {
					extra = " - Resource name: " + String(obj->call("get_name")) + " Path: " + String(obj->call("get_path"));
				}
				print_line("Leaked instance: " + obj->get_class() + ":" + itos(obj->get_instance_id()) + extra);
			}
		}
	}
	std::unique_lock guard(s.lock);
	s.instances.clear();
	s.instance_checks.clear();
}
