/*
 * Exercises the object model end to end: ids and deletion, notifications, properties, metadata,
 * calls by name, signals and liveness guards. A three-level class chain, a signal receiver and a
 * recording script instance append short texts to the shared list events, and tests compare that
 * list to prove which handler ran and in what order. The fixture registers the classes once per
 * process and empties the list before each test. Several tests delete an object from inside its
 * own callback, so raw pointers there are used or freed with care.
 */
#include "core/object.h"

#include "core/math/vector2.h"
#include "core/os/main_loop.h"
#include "core/reference.h"
#include "core/script_instance.h"

#include "object_fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Shared by the helper classes below. Tests with several phases clear it between them, so each
// comparison covers one phase.
std::vector<std::string> events;
bool record_notifications = false; // only the notification tests want them

void note(const std::string &p_event) {
	events.push_back(p_event);
}

// Three levels: the first two declare every chain handler, the third none, so the
// chain must both call the declared handlers in order and skip the missing ones.
class ChainBase : public Object {
	OVCLASS(ChainBase, Object);

	// Reachable by name through the registered accessors, whereas base_dyn is not registered and
	// can be reached just through _set and _get.
	int value = 0;
	int base_dyn = 0;

protected:
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("set_value", "value"), &ChainBase::set_value);
		ClassDB::bind_method(D_METHOD("get_value"), &ChainBase::get_value);
		ClassDB::bind_method(D_METHOD("get_fixed"), &ChainBase::get_fixed);
		ClassDB::bind_method(D_METHOD("add", "a", "b"), &ChainBase::add);
		ClassDB::bind_method(D_METHOD("set_pos", "pos"), &ChainBase::set_pos);
		ClassDB::bind_method(D_METHOD("get_pos"), &ChainBase::get_pos);
		ADD_PROPERTY(PropertyInfo(Variant::INT, "value"), "set_value", "get_value");
		// The empty setter name makes the property read-only: a write is refused, and a read still
		// gives 7.
		ADD_PROPERTY(PropertyInfo(Variant::INT, "fixed"), "", "get_fixed");
		ADD_PROPERTY(PropertyInfo(Variant::VECTOR2, "pos"), "set_pos", "get_pos");
		ADD_SIGNAL(MethodInfo("fired"));
		ADD_SIGNAL(MethodInfo("fired_arg", PropertyInfo(Variant::INT, "n")));
	}

	// Returning true claims the name and ends the search; false lets the lookup go on to the next
	// class.
	bool _set(const StringName &p_name, const Variant &p_value) {
		if (p_name == "base_dyn") {
			base_dyn = p_value;
			return true;
		}
		// Both ChainBase and ChainMiddle answer to this name, and each leaves a different trace,
		// so a test can see which one was asked first.
		if (p_name == "shared") {
			note("base_set");
			return true;
		}
		return false;
	}
	// r_ret is written only together with a true result, so a refused name leaves the caller's
	// value alone.
	bool _get(const StringName &p_name, Variant &r_ret) const {
		if (p_name == "base_dyn") {
			r_ret = base_dyn;
			return true;
		}
		if (p_name == "shared") {
			r_ret = "base";
			return true;
		}
		return false;
	}
	void _get_property_list(List<PropertyInfo> *p_list) const {
		p_list->push_back(PropertyInfo(Variant::INT, "base_dyn"));
	}
	void _notification(int p_what) {
		// Off by default, because creating and deleting objects also sends notifications and would
		// fill events in tests about other things.
		if (record_notifications) {
			note("ChainBase:" + std::to_string(p_what));
		}
	}

public:
	void set_value(int p_value) { value = p_value; }
	int get_value() const { return value; }
	int get_fixed() const { return 7; }
	int add(int p_a, int p_b) { return p_a + p_b; }
	Vector2 pos;
	void set_pos(const Vector2 &p_pos) { pos = p_pos; }
	Vector2 get_pos() const { return pos; }
};

// Its handlers do not call those of ChainBase. A false result is enough, since walking to the base
// class is the job of the caller.
class ChainMiddle : public ChainBase {
	OVCLASS(ChainMiddle, ChainBase);

	int middle_dyn = 0;

protected:
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("set_extra", "extra"), &ChainMiddle::set_extra);
		ClassDB::bind_method(D_METHOD("get_extra"), &ChainMiddle::get_extra);
		ADD_PROPERTY(PropertyInfo(Variant::STRING, "extra"), "set_extra", "get_extra");
	}
	bool _set(const StringName &p_name, const Variant &p_value) {
		if (p_name == "middle_dyn") {
			middle_dyn = p_value;
			return true;
		}
		// Found before ChainBase's branch of the same name, so "base_set" must not show up for a
		// ChainMiddle or ChainLeaf.
		if (p_name == "shared") {
			note("middle_set");
			return true;
		}
		return false;
	}
	bool _get(const StringName &p_name, Variant &r_ret) const {
		if (p_name == "middle_dyn") {
			r_ret = middle_dyn;
			return true;
		}
		if (p_name == "shared") {
			r_ret = "middle";
			return true;
		}
		return false;
	}
	void _get_property_list(List<PropertyInfo> *p_list) const {
		p_list->push_back(PropertyInfo(Variant::INT, "middle_dyn"));
	}
	void _notification(int p_what) {
		if (record_notifications) {
			note("ChainMiddle:" + std::to_string(p_what));
		}
	}

public:
	String extra;
	void set_extra(const String &p_extra) { extra = p_extra; }
	String get_extra() const { return extra; }
};

class ChainLeaf : public ChainMiddle {
	OVCLASS(ChainLeaf, ChainMiddle);
};

// A signal target whose handlers do the things that break naive emission.
class Receiver : public Object {
	OVCLASS(Receiver, Object);

protected:
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("on_fired"), &Receiver::on_fired);
		ClassDB::bind_method(D_METHOD("on_args", "a", "b"), &Receiver::on_args);
		ClassDB::bind_method(D_METHOD("free_victim"), &Receiver::free_victim);
		ClassDB::bind_method(D_METHOD("free_emitter"), &Receiver::free_emitter);
		ClassDB::bind_method(D_METHOD("reemit"), &Receiver::reemit);
		ClassDB::bind_method(D_METHOD("free_self"), &Receiver::free_self);
	}

public:
	// Put in front of what the handlers note, so several receivers can be told apart in one list.
	std::string tag;
	// Raw pointers set by the test. After free_victim or free_emitter has run, the pointer dangles
	// and the test must not delete that object again.
	Object *victim = nullptr;
	Object *emitter = nullptr;
	int reemit_depth = 0;

	void on_fired() { note(tag); }
	void on_args(int p_a, const String &p_b) { note(tag + ":" + std::to_string(p_a) + ":" + utf8(p_b)); }
	void free_victim() {
		note(tag + ":free_victim");
		// Runs in the middle of an emission, so the emitter may still hold a connection to this
		// object.
		memdelete(victim);
	}
	void free_emitter() {
		note(tag + ":free_emitter");
		// Deletes the object whose emit_signal is still on the call stack.
		memdelete(emitter);
	}
	void reemit() {
		note(tag + ":reemit");
		if (++reemit_depth > 3) {
			return; // a broken one-shot would recurse without bound; stop the test there
		}
		// Starts a second emission of the signal that is being delivered.
		emitter->emit_signal("fired");
	}
	void free_self() { memdelete(this); }
};

// Cancels its own deletion while `keep` is set.
class Stubborn : public Object {
	OVCLASS(Stubborn, Object);

protected:
	// Resetting the state during the predelete notification is what tells memdelete to leave the
	// object alive.
	void _notification(int p_what) {
		if (p_what == NOTIFICATION_PREDELETE && keep) {
			_set_predelete_state(0);
		}
	}

public:
	bool keep = true;
};

class Counted : public Reference {
	OVCLASS(Counted, Reference);
};

// A script instance that only records what reaches it.
class RecordingInstance : public ScriptInstance {
public:
	// A plain back pointer that stays null unless the test sets it; kill_owner is the one path
	// that uses it.
	Object *owner = nullptr;
	bool handle_set = false;
	bool record_calls = false;

	bool set(const StringName &p_name, const Variant &p_value) override {
		if (handle_set && p_name == "value") {
			note("script_set");
			return true;
		}
		// False hands the name on to the object's native properties. get does so for every name,
		// so a test can read what the native side really holds.
		return false;
	}
	bool get(const StringName &p_name, Variant &r_ret) const override { return false; }
	void get_property_list(List<PropertyInfo> *p_properties) const override {
		p_properties->push_back(PropertyInfo(Variant::INT, "script_var"));
	}
	Variant::Type get_property_type(const StringName &p_name, bool *r_is_valid) const override { return Variant::NIL; }
	void get_method_list(List<MethodInfo> *p_list) const override {}
	// Other methods that call() may answer are not announced here.
	bool has_method(const StringName &p_method) const override { return p_method == "kill_owner"; }
	Variant call(const StringName &p_method, const Variant **p_args, int p_argcount, Variant::CallError &r_error) override {
		if (p_method == "kill_owner") {
			r_error.error = Variant::CallError::CALL_OK;
			// Deleting the owner can take this instance with it, so the error code is set first
			// and no member is touched afterwards.
			memdelete(owner);
			return Variant();
		}
		if (String(p_method).begins_with("_") && record_calls) {
			std::string text = "call:" + utf8(p_method);
			for (int i = 0; i < p_argcount; i++) {
				text += ":" + utf8(String(*p_args[i]));
			}
			note(text);
			r_error.error = Variant::CallError::CALL_OK;
			// True just for "_iteration", which lets a test see that the script's answer is passed
			// back and that "_idle" gets a different one.
			return p_method == StringName("_iteration");
		}
		r_error.error = Variant::CallError::CALL_ERROR_INVALID_METHOD;
		return Variant();
	}
	void notification(int p_notification) override {
		if (record_notifications) {
			note("script:" + std::to_string(p_notification));
		}
	}
	RefPtr get_script() const override { return RefPtr(); }
	int get_rpc_mode(const StringName &p_method) const override { return 0; }
	int get_rset_mode(const StringName &p_variable) const override { return 0; }
	ScriptLanguage *get_language() override { return nullptr; }
};

class ObjectTest : public ObjectModelTest {
protected:
	void SetUp() override {
		ObjectModelTest::SetUp();
		// Registration lasts for the whole process while SetUp runs for each test. Base classes
		// are registered before the classes derived from them.
		static bool registered = false;
		if (!registered) {
			ClassDB::register_class<ChainBase>();
			ClassDB::register_class<ChainMiddle>();
			ClassDB::register_class<ChainLeaf>();
			ClassDB::register_class<Receiver>();
			ClassDB::register_class<Stubborn>();
			ClassDB::register_class<Counted>();
			registered = true;
		}
		events.clear();
		record_notifications = false;
	}

	// The caller owns the result and must delete it. Receivers created earlier have lower ids,
	// which decides the order in which their slots run.
	Receiver *receiver(const std::string &p_tag) {
		Receiver *r = memnew(Receiver);
		r->tag = p_tag;
		return r;
	}
};

TEST_F(ObjectTest, InstanceIdsIncreaseAndAreNeverReused) {
	Object *first = memnew(Object);
	const ObjectID id = first->get_instance_id();
	for (int i = 0; i < 10; i++) {
		// Each of the ten short-lived objects uses up one id, from id + 1 to id + 10, so the next
		// object gets id + 11 although those ten are gone.
		memdelete(memnew(Object));
	}
	Object *eleventh = memnew(Object);
	EXPECT_EQ(eleventh->get_instance_id(), id + 11);
	EXPECT_EQ(ObjectDB::get_instance(id), first);
	EXPECT_EQ(ObjectDB::get_instance(id + 1), nullptr);
	EXPECT_TRUE(ObjectDB::instance_validate(first));
	memdelete(first);
	EXPECT_EQ(ObjectDB::get_instance(id), nullptr);
	memdelete(eleventh);
}

TEST_F(ObjectTest, NotificationsRunThroughTheChainInOrder) {
	// Must be on before the object is created, because notification 0 is sent during memnew.
	record_notifications = true;
	ChainLeaf *leaf = memnew(ChainLeaf);
	// Post-initialisation already went base first.
	EXPECT_EQ(events, (std::vector<std::string>{ "ChainBase:0", "ChainMiddle:0" }));
	events.clear();

	leaf->notification(100);
	// The second argument reverses the walk, so the derived handler runs before the base one.
	// ChainLeaf has no handler and adds no entry either way.
	leaf->notification(101, true);
	EXPECT_EQ(events, (std::vector<std::string>{ "ChainBase:100", "ChainMiddle:100", "ChainMiddle:101", "ChainBase:101" }));
	events.clear();

	RecordingInstance *si = memnew(RecordingInstance);
	leaf->set_script_instance(si);
	leaf->notification(102);
	// In forward order the script instance hears the notification after the native classes.
	EXPECT_EQ(events, (std::vector<std::string>{ "ChainBase:102", "ChainMiddle:102", "script:102" }));
	events.clear();

	memdelete(leaf); // predelete goes most-derived first, then the script
	EXPECT_EQ(events, (std::vector<std::string>{ "ChainMiddle:1", "ChainBase:1", "script:1" }));
}

TEST_F(ObjectTest, PredeleteHandlerCanCancelDeletion) {
	Stubborn *s = memnew(Stubborn);
	const ObjectID id = s->get_instance_id();
	// keep is still true, so this deletion is called off and the object stays registered under its
	// id.
	memdelete(s);
	// An assertion that ends the test is needed, since the next line writes through s.
	ASSERT_EQ(ObjectDB::get_instance(id), s);
	s->keep = false;
	memdelete(s);
	EXPECT_EQ(ObjectDB::get_instance(id), nullptr);
}

struct PropertyCase {
	const char *name;
	Variant value;
	bool valid_set;
	Variant read_back; // NIL with valid_get false for unknown names
	bool valid_get;
	// What the write is expected to leave in the shared list; most rows leave nothing.
	std::vector<std::string> events;
	bool record_notifications = false; // only the notification tests want them
};

TEST_F(ObjectTest, PropertiesResolveThroughRegistryThenChain) {
	const PropertyCase cases[] = {
		{ "value", 5, true, 5, true, {} },						 // registered setter and getter
		{ "fixed", 9, false, 7, true, {} },						 // getter only: writes are refused
		{ "base_dyn", 3, true, 3, true, {} },					 // base class _set/_get
		{ "middle_dyn", 4, true, 4, true, {} },					 // middle class _set/_get
		{ "shared", 1, true, "middle", true, { "middle_set" } }, // most-derived handler wins
		{ "extra", "text", true, "text", true, {} },			 // registered on the middle class
		{ "NOTIFICATION_PREDELETE", 0, false, 1, true, {} },	 // constants read as INT
		{ "missing", 1, false, Variant(), false, {} },
	};
	// One object serves all rows, so a read gives back what the same row wrote, or the fixed value
	// where the write was refused.
	ChainLeaf *leaf = memnew(ChainLeaf);
	for (const PropertyCase &c : cases) {
		SCOPED_TRACE(c.name);
		events.clear();
		// Starts as true, so a refused write has to clear it actively.
		bool valid = true;
		leaf->set(c.name, c.value, &valid);
		EXPECT_EQ(valid, c.valid_set);
		// Compared before the read, so the list holds traces of the write alone.
		EXPECT_EQ(events, c.events);
		Variant got = leaf->get(c.name, &valid);
		EXPECT_EQ(valid, c.valid_get);
		EXPECT_EQ(got, c.read_back);
	}
	memdelete(leaf);
}

TEST_F(ObjectTest, IndexedAccessWritesBackThroughTheChain) {
	ChainBase *o = memnew(ChainBase);
	Vector<StringName> pos_x;
	pos_x.push_back("pos");
	pos_x.push_back("x");
	bool valid = false;
	// The x part cannot be set in place: pos is read as a whole, x is changed in that value, and
	// the result goes back through set_pos. (0, 0) becomes (3.5, 0).
	o->set_indexed(pos_x, 3.5, &valid);
	EXPECT_TRUE(valid);
	EXPECT_EQ(o->pos, Vector2(3.5, 0));
	EXPECT_EQ(o->get_indexed(pos_x, &valid), Variant(3.5));
	EXPECT_TRUE(valid);

	// The script form takes a property path.
	o->call("set_indexed", NodePath(":pos:y"), 2);
	EXPECT_EQ(o->pos, Vector2(3.5, 2));
	// The integer 2 was written, but a vector component comes back as a real number.
	EXPECT_EQ(o->call("get_indexed", NodePath(":pos:y")), Variant(2.0));

	Vector<StringName> bad;
	bad.push_back("pos");
	// The first name resolves and the second does not, so the failure happens on the inner step.
	bad.push_back("nope");
	o->set_indexed(bad, 1, &valid);
	EXPECT_FALSE(valid);
	o->get_indexed(bad, &valid);
	EXPECT_FALSE(valid);
	// An empty list names no property at all and is reported as invalid.
	o->get_indexed(Vector<StringName>(), &valid);
	EXPECT_FALSE(valid);
	// The failed write must not have stored a half-changed vector.
	EXPECT_EQ(o->pos, Vector2(3.5, 2));
	memdelete(o);
}

TEST_F(ObjectTest, ScriptInstanceIsAskedFirstAndMetadataIsAProperty) {
	ChainLeaf *leaf = memnew(ChainLeaf);
	RecordingInstance *si = memnew(RecordingInstance);
	si->handle_set = true;
	leaf->set_script_instance(si);
	bool valid = false;
	// The script instance claims this name, so the write goes no further, yet it still counts as
	// valid.
	leaf->set("value", 11, &valid);
	EXPECT_TRUE(valid);
	EXPECT_EQ(events, (std::vector<std::string>{ "script_set" }));
	EXPECT_EQ(int(leaf->get("value")), 0); // the native setter never ran

	Dictionary meta;
	meta["k"] = 1;
	// Writing this one property replaces the metadata as a whole, and the key is then visible
	// through has_meta.
	leaf->set("__meta__", meta, &valid);
	EXPECT_TRUE(valid);
	EXPECT_TRUE(leaf->has_meta("k"));
	memdelete(leaf);
}

TEST_F(ObjectTest, PropertyListOrderFollowsTheChain) {
	ChainLeaf *leaf = memnew(ChainLeaf);
	leaf->set_meta("m", 1);
	// Puts brackets around category headings so that the order of headings and properties fits in
	// one list of texts.
	auto names = [&](bool p_reversed) {
		List<PropertyInfo> list;
		leaf->get_property_list(&list, p_reversed);
		std::vector<std::string> out;
		for (List<PropertyInfo>::Element *E = list.front(); E; E = E->next()) {
			std::string n = utf8(E->get().name);
			if (E->get().usage & PROPERTY_USAGE_CATEGORY) {
				n = "[" + n + "]";
			}
			out.push_back(n);
		}
		return out;
	};
	// Within a class the heading comes first, then its registered properties, then those from
	// _get_property_list. Reversing swaps the order of the classes but not the order inside one,
	// and "script" and "__meta__" stay last both ways.
	EXPECT_EQ(names(false), (std::vector<std::string>{ "[Object]", "[ChainBase]", "value", "fixed", "pos", "base_dyn", "[ChainMiddle]", "extra", "middle_dyn", "[ChainLeaf]", "script", "__meta__" }));
	EXPECT_EQ(names(true), (std::vector<std::string>{ "[ChainLeaf]", "[ChainMiddle]", "extra", "middle_dyn", "[ChainBase]", "value", "fixed", "pos", "base_dyn", "[Object]", "script", "__meta__" }));

	List<PropertyInfo> list;
	leaf->get_property_list(&list);
	// A reference into list, so list must outlive its use; the metadata entry is the last one.
	const PropertyInfo &meta = list.back()->get();
	EXPECT_EQ(meta.type, Variant::DICTIONARY);
	EXPECT_EQ(meta.usage, uint32_t(PROPERTY_USAGE_STORAGE | PROPERTY_USAGE_NETWORK | 1048576));
	memdelete(leaf);
}

TEST_F(ObjectTest, MetadataKeepsOrderAndNilRemoves) {
	Object *o = memnew(Object);
	o->set_meta("b", 1);
	o->set_meta("a", 2);
	List<String> keys;
	o->get_meta_list(&keys);
	ASSERT_EQ(keys.size(), 2);
	// "b" was set first and stays first, so the keys follow insertion and not the alphabet.
	EXPECT_EQ(keys.front()->get(), "b");
	// Storing NIL deletes the key. The read that follows therefore finds nothing, returns NIL and
	// leaves one report.
	o->set_meta("b", Variant());
	EXPECT_FALSE(o->has_meta("b"));
	EXPECT_EQ(o->get_meta("b"), Variant());
	EXPECT_EQ(take_errors(), (std::vector<std::string>{ "Condition ' !metadata.has(p_name) ' is true. returned: Variant()" }));
	memdelete(o);
}

TEST_F(ObjectTest, CallsByNameAndTheirErrors) {
	ChainLeaf *leaf = memnew(ChainLeaf);
	EXPECT_EQ(int(leaf->call("add", 2, 3)), 5);
	EXPECT_TRUE(leaf->has_method("add"));
	// "free" is not bound by the classes of this chain; it comes from Object itself.
	EXPECT_TRUE(leaf->has_method("free"));
	EXPECT_FALSE(leaf->has_method("nope"));

	Variant::CallError ce;
	leaf->call("nope", nullptr, 0, ce);
	EXPECT_EQ(ce.error, Variant::CallError::CALL_ERROR_INVALID_METHOD);
	EXPECT_EQ(utf8(Variant::get_call_error_text(leaf, "nope", nullptr, 0, ce)), "'ChainLeaf::nope': Method not found.");

	Array args;
	args.push_back(4);
	args.push_back(6);
	// The array is spread into separate arguments, so 4 and 6 arrive as a and b and add up to 10.
	EXPECT_EQ(int(leaf->callv("add", args)), 10);

	// The script form of "call" needs a method name first.
	Variant n = 3;
	// The first argument is an integer where a method name is required.
	const Variant *bad[1] = { &n };
	leaf->call("call", bad, 1, ce);
	EXPECT_EQ(ce.error, Variant::CallError::CALL_ERROR_INVALID_ARGUMENT);
	EXPECT_EQ(ce.expected, int(Variant::STRING));

	EXPECT_EQ(utf8(leaf->to_string()), "[ChainLeaf:" + std::to_string(leaf->get_instance_id()) + "]");
	memdelete(leaf);
}

TEST_F(ObjectTest, FreeingAReferenceIsRefused) {
	// The Ref holds the one count and frees the object when it leaves scope, so there is no
	// memdelete for it.
	Ref<Counted> ref = memnew(Counted);
	Variant::CallError ce;
	ref->call("free", nullptr, 0, ce);
	EXPECT_EQ(ce.error, Variant::CallError::CALL_ERROR_INVALID_METHOD);
	EXPECT_EQ(ref->free_unmanaged(), ERR_UNAUTHORIZED);
	// Both ways in, the call by name and free_unmanaged, make the same check, and each leaves one
	// report.
	EXPECT_EQ(take_errors(), (std::vector<std::string>{ "Condition ' _type_is_reference ' is true. returned: ERR_UNAUTHORIZED | Can't 'free' a reference.", "Condition ' _type_is_reference ' is true. returned: ERR_UNAUTHORIZED | Can't 'free' a reference." }));
	EXPECT_EQ(ref->reference_get_count(), 1);
	EXPECT_NE(ObjectDB::get_instance(ref->get_instance_id()), nullptr);

	// For contrast, a plain object accepts the same call. It is gone afterwards, so the test must
	// not delete it again.
	Object *plain = memnew(Object);
	const ObjectID id = plain->get_instance_id();
	plain->call("free", nullptr, 0, ce);
	EXPECT_EQ(ce.error, Variant::CallError::CALL_OK);
	EXPECT_EQ(ObjectDB::get_instance(id), nullptr);
}

TEST_F(ObjectTest, VariantOfAFreedObjectIsANullInstance) {
	Object *o = memnew(Object);
	Variant v = o;
	EXPECT_EQ(static_cast<Object *>(v), o);
	memdelete(o);
	// A new object may reuse the address; the stored id tells them apart.
	Object *other = memnew(Object);
	EXPECT_EQ(static_cast<Object *>(v), nullptr);
	memdelete(other);
}

// ---------------------------------------------------------------------------
// Signals

TEST_F(ObjectTest, ConnectErrors) {
	ChainBase *src = memnew(ChainBase);
	Receiver *r = receiver("r");

	EXPECT_EQ(src->connect("no_such_signal", r, "on_fired"), ERR_INVALID_PARAMETER);
	EXPECT_EQ(src->connect("fired", nullptr, "on_fired"), ERR_INVALID_PARAMETER);
	EXPECT_EQ(src->connect("fired", r, "on_fired"), OK);
	// Repeating a connection without the reference-counted flag is an error and does not add a
	// second one.
	EXPECT_EQ(src->connect("fired", r, "on_fired"), ERR_INVALID_PARAMETER);
	EXPECT_EQ(take_errors(), (std::vector<std::string>{
								 "Condition ' !signal_is_valid ' is true. returned: ERR_INVALID_PARAMETER",
								 "Parameter ' p_to_object ' is null.",
								 "Method/Function Failed, returning: ERR_INVALID_PARAMETER",
							 }));

	src->disconnect("fired", nullptr, "on_fired");
	// Nothing was connected to this signal, so it has no record at all; the next line has a record
	// but no such target in it.
	src->disconnect("fired_arg", r, "on_fired");
	src->disconnect("fired", r, "other");
	EXPECT_EQ(take_errors(), (std::vector<std::string>{
								 "Parameter ' p_to_object ' is null.",
								 "Condition ' !s ' is true.",
								 "Condition ' !s->slot_map.has(target) ' is true.",
							 }));
	// None of the failed disconnects may have touched the real connection.
	EXPECT_TRUE(src->is_connected("fired", r, "on_fired"));

	EXPECT_EQ(src->emit_signal("unknown"), ERR_UNAVAILABLE);
	src->set_block_signals(true);
	// Blocking is checked on a signal with a live connection, so the empty event list shows that
	// delivery was stopped.
	EXPECT_EQ(src->emit_signal("fired"), ERR_CANT_ACQUIRE_RESOURCE);
	EXPECT_TRUE(events.empty());
	// Both refusals are told by the return code alone, without an error report.
	EXPECT_TRUE(take_errors().empty());
	memdelete(r);
	memdelete(src);
}

TEST_F(ObjectTest, ReferenceCountedConnectionsCountConnects) {
	ChainBase *src = memnew(ChainBase);
	Receiver *r = receiver("r");
	// Made once with the flag: survives one disconnect, not two.
	EXPECT_EQ(src->connect("fired", r, "on_fired", Vector<Variant>(), Object::CONNECT_REFERENCE_COUNTED), OK);
	src->disconnect("fired", r, "on_fired");
	EXPECT_TRUE(src->is_connected("fired", r, "on_fired"));
	src->disconnect("fired", r, "on_fired");
	EXPECT_FALSE(src->is_connected("fired", r, "on_fired"));

	// Each extra connect adds one: three connects take four disconnects.
	for (int i = 0; i < 3; i++) {
		EXPECT_EQ(src->connect("fired", r, "on_fired", Vector<Variant>(), Object::CONNECT_REFERENCE_COUNTED), OK);
	}
	for (int i = 0; i < 4; i++) {
		// One connect needs two disconnects, as shown above, and the two further connects add one
		// each: 2 + 1 + 1 = 4. The connection must therefore still stand before each of the four.
		EXPECT_TRUE(src->is_connected("fired", r, "on_fired"));
		src->disconnect("fired", r, "on_fired");
	}
	EXPECT_FALSE(src->is_connected("fired", r, "on_fired"));
	EXPECT_TRUE(take_errors().empty());
	memdelete(r);
	memdelete(src);
}

TEST_F(ObjectTest, SlotsRunInTargetIdOrderWithBinds) {
	ChainBase *src = memnew(ChainBase);
	Receiver *a = receiver("a");
	Receiver *b = receiver("b");
	Receiver *c = receiver("c");
	// Connected in the order c, a, b, which differs from the creation order, so the expected a, b,
	// c can come only from the ids.
	src->connect("fired_arg", c, "on_args", varray("from_c"));
	src->connect("fired_arg", a, "on_args", varray("from_a"));
	src->connect("fired_arg", b, "on_args", varray("from_b"));
	EXPECT_EQ(src->emit_signal("fired_arg", 7), OK);
	// The bound text is appended after the emitted argument, giving on_args(7, "from_a").
	EXPECT_EQ(events, (std::vector<std::string>{ "a:7:from_a", "b:7:from_b", "c:7:from_c" }));

	List<Object::Connection> conns;
	src->get_signal_connection_list("fired_arg", &conns);
	EXPECT_EQ(conns.size(), 3);
	memdelete(a);
	memdelete(b);
	memdelete(c);
	memdelete(src);
}

TEST_F(ObjectTest, EmissionReportsFailedCalls) {
	ChainBase *src = memnew(ChainBase);
	Receiver *r = receiver("r");
	// Connecting to a method that does not exist is accepted silently; the fault appears when the
	// signal is emitted.
	src->connect("fired", r, "missing_method");
	EXPECT_EQ(src->emit_signal("fired"), ERR_METHOD_NOT_FOUND);
	EXPECT_EQ(take_errors(), (std::vector<std::string>{ "Error calling method from signal 'fired': 'Receiver::missing_method': Method not found.." }));
	memdelete(r);
	memdelete(src);
}

TEST_F(ObjectTest, OneShotRunsOnceAndOthersStillRun) {
	ChainBase *src = memnew(ChainBase);
	Receiver *a = receiver("a");
	Receiver *b = receiver("b");
	src->connect("fired", a, "on_fired", Vector<Variant>(), Object::CONNECT_ONESHOT);
	src->connect("fired", b, "on_fired");
	src->emit_signal("fired");
	EXPECT_FALSE(src->is_connected("fired", a, "on_fired"));
	src->emit_signal("fired");
	// The first emission runs both handlers and drops a's connection, so the second reaches just
	// b.
	EXPECT_EQ(events, (std::vector<std::string>{ "a", "b", "b" }));
	memdelete(a);
	memdelete(b);
	memdelete(src);
}

TEST_F(ObjectTest, OneShotHandlerThatReemitsRunsOnce) {
	ChainBase *src = memnew(ChainBase);
	Receiver *r = receiver("r");
	r->emitter = src;
	src->connect("fired", r, "reemit", Vector<Variant>(), Object::CONNECT_ONESHOT);
	// The handler emits the same signal again. Its one-shot connection must be gone before it is
	// called, or the inner emission would run it once more.
	src->emit_signal("fired");
	EXPECT_EQ(events, (std::vector<std::string>{ "r:reemit" }));
	EXPECT_EQ(r->reemit_depth, 1);
	memdelete(r);
	memdelete(src);
}

TEST_F(ObjectTest, TargetFreedByEarlierHandlerIsSkipped) {
	ChainBase *src = memnew(ChainBase);
	Receiver *killer = receiver("killer"); // created first: lower id, runs first
	Receiver *victim = receiver("victim");
	killer->victim = victim;
	src->connect("fired", victim, "on_fired");
	// Connected second but run first, since slots go by target id and the killer was created
	// earlier.
	src->connect("fired", killer, "free_victim");
	// Skipping a target that died during the emission is not an error, so the result is still OK.
	EXPECT_EQ(src->emit_signal("fired"), OK);
	EXPECT_EQ(events, (std::vector<std::string>{ "killer:free_victim" }));
	// The dead target's connection went with it.
	List<Object::Connection> conns;
	src->get_all_signal_connections(&conns);
	EXPECT_EQ(conns.size(), 1);
	// The victim was already deleted by the handler and must not be deleted here.
	memdelete(killer);
	memdelete(src);
}

TEST_F(ObjectTest, HandlerThatFreesTheEmitterEndsCleanly) {
	ChainBase *src = memnew(ChainBase);
	const ObjectID src_id = src->get_instance_id();
	Receiver *killer = receiver("killer");
	Receiver *after = receiver("after");
	killer->emitter = src;
	// The killer has the lower id, so the emitter is already gone when the slot of after comes up.
	src->connect("fired", killer, "free_emitter");
	// A one-shot after the handler that frees the emitter: its removal must not
	// touch the freed source.
	src->connect("fired", after, "on_fired", Vector<Variant>(), Object::CONNECT_ONESHOT);
	src->emit_signal("fired");
	EXPECT_EQ(ObjectDB::get_instance(src_id), nullptr);
	// The second handler still runs, so the emission must work from data that does not live in the
	// freed emitter.
	EXPECT_EQ(events, (std::vector<std::string>{ "killer:free_emitter", "after" }));
	List<Object::Connection> incoming;
	after->get_signals_connected_to_this(&incoming);
	// The incoming list must not keep an entry that points to the dead source.
	EXPECT_EQ(incoming.size(), 0);
	memdelete(killer);
	memdelete(after);
}

TEST_F(ObjectTest, DeletingATargetRemovesItsConnections) {
	ChainBase *src = memnew(ChainBase);
	Receiver *r = receiver("r");
	src->connect("fired", r, "on_fired");
	memdelete(r);
	List<Object::Connection> conns;
	src->get_all_signal_connections(&conns);
	// r was deleted without a disconnect, so its own deletion has to clean up the source's side.
	EXPECT_EQ(conns.size(), 0);
	EXPECT_EQ(src->emit_signal("fired"), ERR_UNAVAILABLE); // registered signal record went too

	// And deleting a source removes it from its targets' incoming lists.
	Receiver *r2 = receiver("r2");
	src->connect("fired", r2, "on_fired");
	memdelete(src);
	List<Object::Connection> incoming;
	r2->get_signals_connected_to_this(&incoming);
	EXPECT_EQ(incoming.size(), 0);
	memdelete(r2);
}

TEST_F(ObjectTest, UserSignals) {
	Object *o = memnew(Object);
	Receiver *r = receiver("r");
	// The signal is not declared yet, so connecting fails; its report is then thrown away because
	// ConnectErrors covers the text.
	EXPECT_EQ(o->connect("custom", r, "on_fired"), ERR_INVALID_PARAMETER);
	take_errors();
	o->add_user_signal(MethodInfo("custom"));
	EXPECT_TRUE(o->has_user_signal("custom"));
	EXPECT_EQ(o->connect("custom", r, "on_fired"), OK);
	o->emit_signal("custom");
	o->disconnect("custom", r, "on_fired");
	EXPECT_TRUE(o->has_user_signal("custom")); // user signals keep their record
	EXPECT_EQ(events, (std::vector<std::string>{ "r" }));

	List<MethodInfo> signals;
	o->get_signal_list(&signals);
	// The signal built into Object comes first and the one added to this instance follows.
	ASSERT_EQ(signals.size(), 2);
	EXPECT_EQ(signals.front()->get().name, "script_changed");
	EXPECT_EQ(signals.back()->get().name, "custom");
	memdelete(r);
	memdelete(o);
}

TEST_F(ObjectTest, DeferredConnectionsQueueCalls) {
	ChainBase *src = memnew(ChainBase);
	Receiver *r = receiver("r");
	src->connect("fired", r, "on_fired", Vector<Variant>(), Object::CONNECT_DEFERRED);
	// Both connections are deferred, and the missing method goes unnoticed until the queue is
	// flushed.
	src->connect("fired", r, "missing", Vector<Variant>(), Object::CONNECT_DEFERRED);
	src->emit_signal("fired");
	// Emitting has just queued the calls; no handler has run yet.
	EXPECT_TRUE(events.empty());
	queue->flush();
	EXPECT_EQ(events, (std::vector<std::string>{ "r" }));
	// Deferred signal calls report their failures when performed.
	EXPECT_EQ(take_errors(), (std::vector<std::string>{ "Error calling deferred method: 'Receiver::missing': Method not found.." }));
	memdelete(r);
	memdelete(src);
}

// ---------------------------------------------------------------------------
// Liveness guards

TEST_F(ObjectTest, LivenessGuardSeesAnObjectFreedByItsScript) {
	ChainBase *o = memnew(ChainBase);
	RecordingInstance *si = memnew(RecordingInstance);
	si->owner = o;
	o->set_script_instance(si);

	// Two guards watch the same object at once, and the deletion has to reach both, not just the
	// latest.
	ObjectLiveness outer(o);
	{
		ObjectLiveness inner(o);
		EXPECT_TRUE(inner.is_object_alive());
		EXPECT_TRUE(inner.is_script_instance_alive());
		Variant::CallError ce;
		// The script deletes o during this call, so from here on o may not be touched and needs no
		// memdelete.
		o->call("kill_owner", nullptr, 0, ce);
		EXPECT_EQ(ce.error, Variant::CallError::CALL_OK);
		EXPECT_FALSE(inner.is_object_alive());
		EXPECT_FALSE(inner.is_script_instance_alive());
	}
	// Asked after the inner guard has ended. That guard's clean-up ran with the object already
	// gone and must leave this one with the right answer.
	EXPECT_FALSE(outer.is_object_alive());
}

TEST_F(ObjectTest, LivenessGuardSeesAReplacedScriptInstance) {
	Object *o = memnew(Object);
	o->set_script_instance(memnew(RecordingInstance));
	ObjectLiveness guard(o);
	// Replacing the instance ends the old one, so the guard reports it as dead although the object
	// now has a working instance.
	o->set_script_instance(memnew(RecordingInstance));
	EXPECT_TRUE(guard.is_object_alive());
	EXPECT_FALSE(guard.is_script_instance_alive());
	memdelete(o);
	EXPECT_FALSE(guard.is_object_alive());
}

TEST_F(ObjectTest, MainLoopForwardsToItsScript) {
	MainLoop *loop = memnew(MainLoop);
	EXPECT_FALSE(loop->iteration(0.5f)); // no script: never asks to stop
	RecordingInstance *si = memnew(RecordingInstance);
	si->record_calls = true;
	loop->set_script_instance(si);
	loop->init();
	// The script's true is passed back as the request to stop, while its false for idle comes
	// through on the next line.
	EXPECT_TRUE(loop->iteration(0.5f));
	EXPECT_FALSE(loop->idle(0.25f));
	loop->input_text("hi");
	loop->finish();
	// 0.5 and 0.25 are exact in binary, so their text has no rounding digits.
	EXPECT_EQ(events, (std::vector<std::string>{ "call:_initialize", "call:_iteration:0.5", "call:_idle:0.25", "call:_input_text:hi", "call:_finalize" }));
	EXPECT_EQ(loop->get_class(), "MainLoop");
	memdelete(loop);
}

TEST_F(ObjectTest, CleanupReportsLeakedObjects) {
	Object *leaked = memnew(Object);
	const int before = ObjectDB::get_object_count();
	// The count must include the object just created; it may be higher if other objects are alive.
	ASSERT_GE(before, 1);
	// Cleanup empties the registry without deleting the objects, so leaked is still a valid
	// pointer that its owner has to free.
	ObjectDB::cleanup();
	EXPECT_EQ(take_errors(), (std::vector<std::string>{ "ObjectDB Instances still exist!" }));
	EXPECT_EQ(ObjectDB::get_object_count(), 0);
	EXPECT_EQ(ObjectDB::get_instance(leaked->get_instance_id()), nullptr);
	memdelete(leaked);
	// With the object deleted there is nothing left to complain about, so the second cleanup is
	// silent.
	ObjectDB::cleanup();
	EXPECT_TRUE(take_errors().empty());
}

TEST_F(ObjectTest, ClassIdentity) {
	ChainLeaf *leaf = memnew(ChainLeaf);
	EXPECT_EQ(leaf->get_class(), "ChainLeaf");
	EXPECT_EQ(leaf->get_class_name(), StringName("ChainLeaf"));
	// The check covers the class and its ancestors, but not Receiver, which is merely another
	// child of Object.
	EXPECT_TRUE(leaf->is_class("ChainBase"));
	EXPECT_TRUE(leaf->is_class("Object"));
	EXPECT_FALSE(leaf->is_class("Receiver"));
	EXPECT_EQ(Object::cast_to<ChainBase>(leaf), leaf);
	// A cast to an unrelated class gives null, so callers can use it as a type test.
	EXPECT_EQ(Object::cast_to<Receiver>(leaf), nullptr);
	memdelete(leaf);
}

} // namespace
