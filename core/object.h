#pragma once

// Object is the root of the reflected class hierarchy. Every engine class derives
// from it (through the OVCLASS macro below) and gets dynamic properties, calls by
// name, signals, notifications delivered through the class chain, metadata, an
// optional script and an entry in ObjectDB, which maps the 64-bit instance ID to the
// live object.
//
// The class chain. OVCLASS(Derived, Base) gives each class a one-time initialiser
// (registers it in ClassDB after its parent and runs its _bind_methods) and the
// virtual "chain" functions _setv, _getv, _get_property_listv and _notificationv.
// A class takes part in a chain simply by declaring the plain handler (_set, _get,
// _get_property_list, _notification); the macro detects at compile time whether the
// class declared its own handler or inherited one, so classes without handlers cost
// one virtual hop and nothing else.
//
// Lifetime checks. IDs are never reused during a run, so "is the object with this
// ID still alive" is an ObjectDB lookup. Code that keeps using a raw object pointer
// across a call that may free it (signal emission, the script VM) uses an
// ObjectLiveness guard instead: a stack record linked into the object that the
// destructor clears, so the check after each call is a load, not a lookup.

#include <atomic>

#include "core/array.h"
#include "core/dictionary.h"
#include "core/hash_map.h"
#include "core/list.h"
#include "core/node_path.h"
#include "core/os/memory.h"
#include "core/ref_ptr.h"
#include "core/string_name.h"
#include "core/ustring.h"
#include "core/variant.h"
#include "core/vector.h"

class ClassDB;
class ScriptInstance;
class ObjectLiveness;

#define VARIANT_ARG_LIST const Variant &p_arg1 = Variant(), const Variant &p_arg2 = Variant(), const Variant &p_arg3 = Variant(), const Variant &p_arg4 = Variant(), const Variant &p_arg5 = Variant()
#define VARIANT_ARG_PASS p_arg1, p_arg2, p_arg3, p_arg4, p_arg5
#define VARIANT_ARG_DECLARE const Variant &p_arg1, const Variant &p_arg2, const Variant &p_arg3, const Variant &p_arg4, const Variant &p_arg5
#define VARIANT_ARG_MAX 5

enum PropertyHint {
	PROPERTY_HINT_NONE = 0,
	PROPERTY_HINT_RANGE = 1, // "min,max,step[,or_greater][,or_lesser]"
	PROPERTY_HINT_EXP_RANGE = 2,
	PROPERTY_HINT_ENUM = 3, // "name,name2,..."
	PROPERTY_HINT_EXP_EASING = 4,
	PROPERTY_HINT_LENGTH = 5,
	PROPERTY_HINT_KEY_ACCEL = 7, // 6 is not used
	PROPERTY_HINT_FLAGS = 8,
	PROPERTY_HINT_LAYERS_2D_RENDER = 9,
	PROPERTY_HINT_LAYERS_2D_PHYSICS = 10,
	PROPERTY_HINT_LAYERS_3D_RENDER = 11,
	PROPERTY_HINT_LAYERS_3D_PHYSICS = 12,
	PROPERTY_HINT_FILE = 13,
	PROPERTY_HINT_DIR = 14,
	PROPERTY_HINT_GLOBAL_FILE = 15,
	PROPERTY_HINT_GLOBAL_DIR = 16,
	PROPERTY_HINT_RESOURCE_TYPE = 17,
	PROPERTY_HINT_MULTILINE_TEXT = 18,
	PROPERTY_HINT_PLACEHOLDER_TEXT = 19,
	PROPERTY_HINT_COLOR_NO_ALPHA = 20,
	PROPERTY_HINT_IMAGE_COMPRESS_LOSSY = 21,
	PROPERTY_HINT_IMAGE_COMPRESS_LOSSLESS = 22,
	PROPERTY_HINT_MAX,
};

enum PropertyUsageFlags {
	PROPERTY_USAGE_STORAGE = 1,
	PROPERTY_USAGE_EDITOR = 2,
	PROPERTY_USAGE_NETWORK = 4,
	PROPERTY_USAGE_EDITOR_HELPER = 8,
	PROPERTY_USAGE_CHECKABLE = 16,
	PROPERTY_USAGE_CHECKED = 32,
	PROPERTY_USAGE_INTERNATIONALIZED = 64,
	PROPERTY_USAGE_GROUP = 128,
	PROPERTY_USAGE_CATEGORY = 256,
	PROPERTY_USAGE_NO_INSTANCE_STATE = 2048,
	PROPERTY_USAGE_RESTART_IF_CHANGED = 4096,
	PROPERTY_USAGE_SCRIPT_VARIABLE = 8192,
	// Savers write a null object value of such a property instead of omitting it.
	PROPERTY_USAGE_KEEP_NULL = 16384,
	// The property's class name names an enumeration (type INT).
	PROPERTY_USAGE_CLASS_IS_ENUM = 262144,
	// A NIL type here means "any value" (arguments and results of variable calls).
	PROPERTY_USAGE_NIL_IS_VARIANT = 524288,
	// Marks the "__meta__" entry of a property list.
	PROPERTY_USAGE_METADATA = 1048576,
	// A resource held here is copied, not shared, when its owner is duplicated.
	PROPERTY_USAGE_DO_NOT_SHARE_ON_DUPLICATE = 1 << 21,
	// The owner does not keep this resource itself, but savers must write it.
	PROPERTY_USAGE_TRANSIENT_RESOURCE = 1 << 24,

	PROPERTY_USAGE_DEFAULT = PROPERTY_USAGE_STORAGE | PROPERTY_USAGE_EDITOR | PROPERTY_USAGE_NETWORK,
	PROPERTY_USAGE_DEFAULT_INTL = PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_INTERNATIONALIZED,
	PROPERTY_USAGE_NOEDITOR = PROPERTY_USAGE_STORAGE | PROPERTY_USAGE_NETWORK,
};

#define ADD_SIGNAL(m_signal) ClassDB::add_signal(get_class_static(), m_signal)
#define ADD_PROPERTY(m_property, m_setter, m_getter) ClassDB::add_property(get_class_static(), m_property, m_setter, m_getter)
#define ADD_PROPERTYI(m_property, m_setter, m_getter, m_index) ClassDB::add_property(get_class_static(), m_property, m_setter, m_getter, m_index)
#define ADD_GROUP(m_name, m_prefix) ClassDB::add_property_group(get_class_static(), m_name, m_prefix)

// Describes one property: its Variant type, name, the class of an OBJECT value when
// known, an editing hint and how the property is used (saved, shown, sent).
struct PropertyInfo {
	Variant::Type type = Variant::NIL;
	String name;
	StringName class_name;
	PropertyHint hint = PROPERTY_HINT_NONE;
	String hint_string;
	uint32_t usage = PROPERTY_USAGE_DEFAULT;

	PropertyInfo() {}
	PropertyInfo(Variant::Type p_type, const String &p_name, PropertyHint p_hint = PROPERTY_HINT_NONE, const String &p_hint_string = String(), uint32_t p_usage = PROPERTY_USAGE_DEFAULT, const StringName &p_class_name = StringName());
	// An OBJECT property of the given class.
	PropertyInfo(const StringName &p_class_name);

	PropertyInfo added_usage(uint32_t p_fl) const {
		PropertyInfo pi = *this;
		pi.usage |= p_fl;
		return pi;
	}

	// Keys "name", "class_name", "type", "hint", "hint_string" and "usage".
	operator Dictionary() const;
	static PropertyInfo from_dict(const Dictionary &p_dict);

	bool operator==(const PropertyInfo &p_info) const;
	bool operator<(const PropertyInfo &p_info) const { return name < p_info.name; }
};

Array convert_property_list(const List<PropertyInfo> *p_list);

enum MethodFlags {
	METHOD_FLAG_NORMAL = 1,
	METHOD_FLAG_EDITOR = 2,
	METHOD_FLAG_NOSCRIPT = 4,
	METHOD_FLAG_CONST = 8,
	METHOD_FLAG_REVERSE = 16,
	METHOD_FLAG_VIRTUAL = 32,
	METHOD_FLAG_FROM_SCRIPT = 64,
	METHOD_FLAG_VARARG = 128,
	METHOD_FLAGS_DEFAULT = METHOD_FLAG_NORMAL,
};

// Describes a method or a signal.
struct MethodInfo {
	String name;
	PropertyInfo return_val;
	uint32_t flags = METHOD_FLAGS_DEFAULT;
	int id = 0;
	List<PropertyInfo> arguments;
	Vector<Variant> default_arguments;

	MethodInfo();
	MethodInfo(const String &p_name);
	MethodInfo(const String &p_name, const PropertyInfo &p_param1);
	MethodInfo(const String &p_name, const PropertyInfo &p_param1, const PropertyInfo &p_param2);
	MethodInfo(const String &p_name, const PropertyInfo &p_param1, const PropertyInfo &p_param2, const PropertyInfo &p_param3);
	MethodInfo(const String &p_name, const PropertyInfo &p_param1, const PropertyInfo &p_param2, const PropertyInfo &p_param3, const PropertyInfo &p_param4);
	MethodInfo(const String &p_name, const PropertyInfo &p_param1, const PropertyInfo &p_param2, const PropertyInfo &p_param3, const PropertyInfo &p_param4, const PropertyInfo &p_param5);
	MethodInfo(Variant::Type p_ret, const String &p_name);
	MethodInfo(Variant::Type p_ret, const String &p_name, const PropertyInfo &p_param1);
	MethodInfo(Variant::Type p_ret, const String &p_name, const PropertyInfo &p_param1, const PropertyInfo &p_param2);
	MethodInfo(Variant::Type p_ret, const String &p_name, const PropertyInfo &p_param1, const PropertyInfo &p_param2, const PropertyInfo &p_param3);
	MethodInfo(const PropertyInfo &p_ret, const String &p_name);
	MethodInfo(const PropertyInfo &p_ret, const String &p_name, const PropertyInfo &p_param1);
	MethodInfo(const PropertyInfo &p_ret, const String &p_name, const PropertyInfo &p_param1, const PropertyInfo &p_param2);

	// Keys "name", "args", "default_args", "flags", "id" and "return".
	operator Dictionary() const;
	static MethodInfo from_dict(const Dictionary &p_dict);

	bool operator==(const MethodInfo &p_method) const { return id == p_method.id; }
	bool operator<(const MethodInfo &p_method) const { return id == p_method.id ? (name < p_method.name) : (id < p_method.id); }
};

// Registers a class record in ClassDB; the class initialiser of OVCLASS calls it so
// that this header need not include the registry.
void _class_db_add_class(const char *p_class, const char *p_inherits);

// The class macro of every Object subclass. Must be the first thing in the class
// body; leaves the access level private.
#define OVCLASS(m_class, m_inherits)                                                               \
private:                                                                                           \
	friend class ClassDB;                                                                          \
                                                                                                   \
public:                                                                                            \
	typedef m_inherits inherits_type;                                                              \
	static const char *get_class_static() {                                                        \
		return #m_class;                                                                           \
	}                                                                                              \
	static const char *get_parent_class_static() {                                                 \
		return m_inherits::get_class_static();                                                     \
	}                                                                                              \
	static const StringName &get_class_name_static() {                                             \
		/* Leaked on purpose: outlives every object and the end of main(). */                      \
		static const StringName *name = new StringName(#m_class);                                  \
		return *name;                                                                              \
	}                                                                                              \
	static void get_inheritance_list_static(List<String> *p_inheritance_list) {                    \
		m_inherits::get_inheritance_list_static(p_inheritance_list);                               \
		p_inheritance_list->push_back(String(#m_class));                                           \
	}                                                                                              \
	virtual String get_class() const override {                                                    \
		return String(#m_class);                                                                   \
	}                                                                                              \
	virtual bool is_class(const String &p_class) const override {                                  \
		return (p_class == #m_class) ? true : m_inherits::is_class(p_class);                       \
	}                                                                                              \
	static void initialize_class() {                                                               \
		static bool initialized = false;                                                           \
		if (initialized) {                                                                         \
			return;                                                                                \
		}                                                                                          \
		m_inherits::initialize_class();                                                            \
		_class_db_add_class(#m_class, m_inherits::get_class_static());                             \
		if (m_class::_get_bind_methods() != m_inherits::_get_bind_methods()) {                     \
			m_class::_bind_methods();                                                              \
		}                                                                                          \
		initialized = true;                                                                        \
	}                                                                                              \
                                                                                                   \
protected:                                                                                         \
	/* Each accessor names the handler this class sees; it differs from the parent's */            \
	/* exactly when the class declares its own handler. */                                         \
	static void (*_get_bind_methods())() {                                                         \
		return &m_class::_bind_methods;                                                            \
	}                                                                                              \
	static Object::SetHandler _get_set() {                                                         \
		return (Object::SetHandler)&m_class::_set;                                                 \
	}                                                                                              \
	static Object::GetHandler _get_get() {                                                         \
		return (Object::GetHandler)&m_class::_get;                                                 \
	}                                                                                              \
	static Object::PropertyListHandler _get_get_property_list() {                                  \
		return (Object::PropertyListHandler)&m_class::_get_property_list;                          \
	}                                                                                              \
	static Object::NotificationHandler _get_notification() {                                       \
		return (Object::NotificationHandler)&m_class::_notification;                               \
	}                                                                                              \
	virtual const StringName *_get_class_namev() const override {                                  \
		return &get_class_name_static();                                                           \
	}                                                                                              \
	virtual void _initialize_classv() override {                                                   \
		initialize_class();                                                                        \
	}                                                                                              \
	virtual bool _setv(const StringName &p_name, const Variant &p_property) override {             \
		if (m_class::_get_set() != m_inherits::_get_set() && m_class::_set(p_name, p_property)) {  \
			return true;                                                                           \
		}                                                                                          \
		return m_inherits::_setv(p_name, p_property);                                              \
	}                                                                                              \
	virtual bool _getv(const StringName &p_name, Variant &r_ret) const override {                  \
		if (m_class::_get_get() != m_inherits::_get_get() && m_class::_get(p_name, r_ret)) {       \
			return true;                                                                           \
		}                                                                                          \
		return m_inherits::_getv(p_name, r_ret);                                                   \
	}                                                                                              \
	virtual void _get_property_listv(List<PropertyInfo> *p_list, bool p_reversed) const override { \
		if (!p_reversed) {                                                                         \
			m_inherits::_get_property_listv(p_list, p_reversed);                                   \
		}                                                                                          \
		_class_property_list(get_class_name_static(), p_list);                                     \
		if (m_class::_get_get_property_list() != m_inherits::_get_get_property_list()) {           \
			m_class::_get_property_list(p_list);                                                   \
		}                                                                                          \
		if (p_reversed) {                                                                          \
			m_inherits::_get_property_listv(p_list, p_reversed);                                   \
		}                                                                                          \
	}                                                                                              \
	virtual void _notificationv(int p_notification, bool p_reversed) override {                    \
		if (!p_reversed) {                                                                         \
			m_inherits::_notificationv(p_notification, p_reversed);                                \
		}                                                                                          \
		if (m_class::_get_notification() != m_inherits::_get_notification()) {                     \
			m_class::_notification(p_notification);                                                \
		}                                                                                          \
		if (p_reversed) {                                                                          \
			m_inherits::_notificationv(p_notification, p_reversed);                                \
		}                                                                                          \
	}                                                                                              \
                                                                                                   \
private:

class Object {
public:
	enum ConnectFlags : int {
		CONNECT_DEFERRED = 1,
		CONNECT_PERSIST = 2, // saved with scenes
		CONNECT_ONESHOT = 4,
		CONNECT_REFERENCE_COUNTED = 8,
	};

	enum {
		NOTIFICATION_POSTINITIALIZE = 0,
		NOTIFICATION_PREDELETE = 1,
	};

	// One signal connection as stored on both ends.
	struct Connection {
		Object *source = nullptr;
		StringName signal;
		Object *target = nullptr;
		StringName method;
		uint32_t flags = 0;
		Vector<Variant> binds;

		bool operator<(const Connection &p_conn) const;

		// Keys "source", "signal", "target", "method", "flags" and "binds".
		operator Variant() const;
		Connection() {}
		Connection(const Variant &p_variant);
	};

	// The number of per-language binding slots (one per script language index).
	static constexpr int MAX_SCRIPT_INSTANCE_BINDINGS = 8;

private:
	struct SignalData;
	friend class ObjectLiveness;
	friend class Reference;
	friend void postinitialize_handler(Object *);
	friend bool predelete_handler(Object *);

	HashMap<StringName, SignalData *> signal_map;
	List<Connection> connections;
	bool _block_signals = false;
	int _predelete_ok = 0;
	ObjectID _instance_id = 0;
	bool _can_translate = true;
	bool _is_queued_for_deletion = false;
	bool _type_is_reference = false;
	RefPtr script;
	ScriptInstance *script_instance = nullptr;
	Dictionary metadata;
	mutable const StringName *_class_name_ptr = nullptr;
	void *_script_instance_bindings[MAX_SCRIPT_INSTANCE_BINDINGS];
	std::atomic<uint32_t> instance_binding_count{ 0 };
	ObjectLiveness *_liveness_guards = nullptr;

	bool _predelete();
	void _postinitialize();
	void _invalidate_script_instance_guards();
	void _destroy_script_instance();

	Error _disconnect(const StringName &p_signal, Object *p_to_object, const StringName &p_to_method, bool p_force = false);

	// Script-facing forms.
	Variant _call_bind(const Variant **p_args, int p_argcount, Variant::CallError &r_error);
	Variant _call_deferred_bind(const Variant **p_args, int p_argcount, Variant::CallError &r_error);
	Variant _emit_signal(const Variant **p_args, int p_argcount, Variant::CallError &r_error);
	void _add_user_signal(const String &p_name, const Array &p_args = Array());
	bool _has_user_signal(const StringName &p_name) const;
	Array _get_signal_list() const;
	Array _get_signal_connection_list(const String &p_signal) const;
	Array _get_incoming_connections() const;
	Array _get_property_list_bind() const;
	Array _get_method_list_bind() const;
	Vector<String> _get_meta_list_bind() const;
	Error _connect_bind(const StringName &p_signal, Object *p_to_object, const StringName &p_to_method, const Array &p_binds, uint32_t p_flags);
	void _set_bind(const String &p_set, const Variant &p_value);
	Variant _get_bind(const String &p_name) const;
	void _set_indexed_bind(const NodePath &p_name, const Variant &p_value);
	Variant _get_indexed_bind(const NodePath &p_name) const;
	void _set_script_bind(const Variant &p_script);
	Variant _get_script_bind() const;

protected:
	typedef bool (Object::*SetHandler)(const StringName &, const Variant &);
	typedef bool (Object::*GetHandler)(const StringName &, Variant &) const;
	typedef void (Object::*PropertyListHandler)(List<PropertyInfo> *) const;
	typedef void (Object::*NotificationHandler)(int);
	static void (*_get_bind_methods())() { return &Object::_bind_methods; }
	static SetHandler _get_set() { return &Object::_set; }
	static GetHandler _get_get() { return &Object::_get; }
	static PropertyListHandler _get_get_property_list() { return &Object::_get_property_list; }
	static NotificationHandler _get_notification() { return &Object::_notification; }

	static void _bind_methods();
	bool _set(const StringName &p_name, const Variant &p_property) { return false; }
	bool _get(const StringName &p_name, Variant &r_property) const { return false; }
	void _get_property_list(List<PropertyInfo> *p_list) const {}
	void _notification(int p_notification) {}

	virtual const StringName *_get_class_namev() const;
	virtual void _initialize_classv() { initialize_class(); }
	virtual bool _setv(const StringName &p_name, const Variant &p_property) { return false; }
	virtual bool _getv(const StringName &p_name, Variant &r_property) const { return false; }
	virtual void _get_property_listv(List<PropertyInfo> *p_list, bool p_reversed) const;
	virtual void _notificationv(int p_notification, bool p_reversed) {}

	// The category entry and the registered properties of one level of the chain.
	void _class_property_list(const StringName &p_class, List<PropertyInfo> *p_list) const;

	friend class ClassDB;
	virtual void _validate_property(PropertyInfo &p_property) const {}

public:
	typedef Object inherits_type;
	static const char *get_class_static() { return "Object"; }
	static const char *get_parent_class_static() { return ""; }
	static const StringName &get_class_name_static();
	static void get_inheritance_list_static(List<String> *p_inheritance_list) { p_inheritance_list->push_back("Object"); }
	static void initialize_class();

	// The object as the class it really is, or null. Safe on null.
	template <class T>
	static T *cast_to(Object *p_object) {
		return dynamic_cast<T *>(p_object);
	}
	template <class T>
	static const T *cast_to(const Object *p_object) {
		return dynamic_cast<const T *>(p_object);
	}

	virtual String get_class() const { return "Object"; }
	virtual bool is_class(const String &p_class) const { return p_class == "Object"; }
	// The class name cached at post-initialisation (no chain walk).
	const StringName &get_class_name() const;
	bool is_reference() const { return _type_is_reference; }

	ObjectID get_instance_id() const { return _instance_id; }

	// Properties.
	void set(const StringName &p_name, const Variant &p_value, bool *r_valid = nullptr);
	Variant get(const StringName &p_name, bool *r_valid = nullptr) const;
	void set_indexed(const Vector<StringName> &p_names, const Variant &p_value, bool *r_valid = nullptr);
	Variant get_indexed(const Vector<StringName> &p_names, bool *r_valid = nullptr) const;
	void get_property_list(List<PropertyInfo> *p_list, bool p_reversed = false) const;
	Variant::Type get_static_property_type(const StringName &p_property, bool *r_valid = nullptr) const;
	void property_list_changed_notify();
	// Keyed access hooks for classes that are containers (default: not handled).
	virtual void setvar(const Variant &p_key, const Variant &p_value, bool *r_valid = nullptr);
	virtual Variant getvar(const Variant &p_key, bool *r_valid = nullptr) const;

	// Methods.
	bool has_method(const StringName &p_method) const;
	void get_method_list(List<MethodInfo> *p_list) const;
	Variant callv(const StringName &p_method, const Array &p_args);
	virtual Variant call(const StringName &p_method, const Variant **p_args, int p_argcount, Variant::CallError &r_error);
	Variant call(const StringName &p_name, VARIANT_ARG_LIST);
	virtual void call_multilevel(const StringName &p_method, const Variant **p_args, int p_argcount);
	virtual void call_multilevel_reversed(const StringName &p_method, const Variant **p_args, int p_argcount);
	void call_multilevel(const StringName &p_name, VARIANT_ARG_LIST);
	// Queued on the message queue; the arguments end at the first NIL (C++ callers).
	void call_deferred(const StringName &p_method, VARIANT_ARG_LIST);
	void set_deferred(const StringName &p_property, const Variant &p_value);

	// Frees this object at once unless it is reference counted: a Reference dies only
	// with its last counted reference, so freeing it explicitly is refused with an
	// error report. Used by the script method "free" and by deletion queues.
	Error free_unmanaged();

	// Notifications, through the class chain and then the script instance.
	void notification(int p_notification, bool p_reversed = false);
	virtual String to_string();

	// Script.
	void set_script(const RefPtr &p_script);
	RefPtr get_script() const { return script; }
	void set_script_instance(ScriptInstance *p_instance);
	ScriptInstance *get_script_instance() const { return script_instance; }
	// Replaces the script without creating an instance (used by loaders that fill in the
	// instance state themselves).
	void set_script_and_instance(const RefPtr &p_script, ScriptInstance *p_instance);

	// Metadata.
	bool has_meta(const String &p_name) const;
	void set_meta(const String &p_name, const Variant &p_value);
	void remove_meta(const String &p_name);
	Variant get_meta(const String &p_name) const;
	void get_meta_list(List<String> *p_list) const;

	// Signals.
	void add_user_signal(const MethodInfo &p_signal);
	bool has_user_signal(const StringName &p_name) const;
	Error emit_signal(const StringName &p_name, VARIANT_ARG_LIST);
	Error emit_signal(const StringName &p_name, const Variant **p_args, int p_argcount);
	bool has_signal(const StringName &p_name) const;
	void get_signal_list(List<MethodInfo> *p_signals) const;
	void get_signal_connection_list(const StringName &p_signal, List<Connection> *p_connections) const;
	void get_all_signal_connections(List<Connection> *p_connections) const;
	int get_persistent_signal_connection_count() const;
	void get_signals_connected_to_this(List<Connection> *p_connections) const;
	Error connect(const StringName &p_signal, Object *p_to_object, const StringName &p_to_method, const Vector<Variant> &p_binds = Vector<Variant>(), uint32_t p_flags = 0);
	void disconnect(const StringName &p_signal, Object *p_to_object, const StringName &p_to_method);
	bool is_connected(const StringName &p_signal, Object *p_to_object, const StringName &p_to_method) const;
	void set_block_signals(bool p_block) { _block_signals = p_block; }
	bool is_blocking_signals() const { return _block_signals; }

	// Translation.
	void set_message_translation(bool p_enable) { _can_translate = p_enable; }
	bool can_translate_messages() const { return _can_translate; }
	String tr(const StringName &p_message) const;

	bool is_queued_for_deletion() const { return _is_queued_for_deletion; }
	void set_queued_for_deletion(bool p_queued) { _is_queued_for_deletion = p_queued; }

	// Per-language binding slots, owned by the language of that index.
	void *get_script_instance_binding(int p_script_language_index);
	bool has_script_instance_binding(int p_script_language_index);
	void set_script_instance_binding(int p_script_language_index, void *p_data);

	// Cancels (0) or approves (1) a deletion from a NOTIFICATION_PREDELETE handler.
	void _set_predelete_state(int p_state) { _predelete_ok = p_state; }

	Object();
	virtual ~Object();
	Object(const Object &) = delete;
	Object &operator=(const Object &) = delete;
};

// A stack record that learns when its object dies or loses its script instance.
// Callers that go on using an object after a call that may free it (the script VM
// after each call, signal emission after each handler) take one before the call
// and test it afterwards; the test reads a field of the guard, never the object.
// Guards belong to the thread that owns the object, like the object itself.
class ObjectLiveness {
	friend class Object;
	Object *object = nullptr;
	ScriptInstance *instance = nullptr; // the instance attached when the guard was taken
	ObjectLiveness *prev = nullptr;
	ObjectLiveness *next = nullptr;

public:
	// Inline: the interpreter takes one for every script call.
	explicit ObjectLiveness(Object *p_object);
	~ObjectLiveness();
	ObjectLiveness(const ObjectLiveness &) = delete;
	ObjectLiveness &operator=(const ObjectLiveness &) = delete;

	bool is_object_alive() const { return object != nullptr; }
	// True while the object lives and still holds the script instance it had when the
	// guard was taken (set_script or freeing the object destroy that instance).
	bool is_script_instance_alive() const { return object != nullptr && instance != nullptr; }
	Object *get_object() const { return object; }
};

inline ObjectLiveness::ObjectLiveness(Object *p_object) :
	object(p_object) {
	if (!object) {
		return;
	}
	instance = object->script_instance;
	next = object->_liveness_guards;
	if (next) {
		next->prev = this;
	}
	object->_liveness_guards = this;
}

inline ObjectLiveness::~ObjectLiveness() {
	if (!object) {
		return; // already unlinked by the dying object
	}
	if (prev) {
		prev->next = next;
	} else {
		object->_liveness_guards = next;
	}
	if (next) {
		next->prev = prev;
	}
}

// Hooks through which the script layer attaches to objects. Object cannot include
// the script interfaces (scripts are resources, which are objects); the script
// server fills these in when it starts. Each may be null, meaning "no scripting".
struct ObjectScriptHooks {
	// A new instance of the script for the owner, or null when it cannot be instanced.
	ScriptInstance *(*instance_create)(const RefPtr &p_script, Object *p_owner) = nullptr;
	bool (*has_script_signal)(const RefPtr &p_script, const StringName &p_signal) = nullptr;
	void (*get_script_signal_list)(const RefPtr &p_script, List<MethodInfo> *r_signals) = nullptr;
	// Language binding slots: creation, freeing and reference-count notices.
	void *(*alloc_instance_binding)(int p_language, Object *p_object) = nullptr;
	void (*free_instance_binding)(int p_language, void *p_data) = nullptr;
	void (*refcount_incremented_binding)(int p_language, Object *p_object) = nullptr;
	bool (*refcount_decremented_binding)(int p_language, Object *p_object) = nullptr;
	// True once the languages have been shut down: bindings are then left alone.
	bool (*languages_finished)() = nullptr;
	// The translation of a message for Object::tr (identity when null).
	StringName (*translate)(const StringName &p_message) = nullptr;
};
extern ObjectScriptHooks object_script_hooks;

// Called by memnew after construction and by memdelete before destruction.
void postinitialize_handler(Object *p_object);
// False when a NOTIFICATION_PREDELETE handler cancelled the deletion.
bool predelete_handler(Object *p_object);

// The process-wide registry of live objects by instance ID.
class ObjectDB {
	friend class Object;
	static ObjectID add_instance(Object *p_object);
	static void remove_instance(Object *p_object);

public:
	typedef void (*DebugFunc)(Object *p_obj);

	// The live object with this ID, or null.
	static Object *get_instance(ObjectID p_instance_id);
	static void debug_objects(DebugFunc p_func);
	static int get_object_count();
	// True when the pointer is a registered, live object.
	static bool instance_validate(Object *p_ptr);
	// Reports leaked objects and empties the registry (at shutdown).
	static void cleanup();
};
