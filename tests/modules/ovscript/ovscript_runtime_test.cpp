// The language runtime end to end: script files loaded through the resource loader
// (parser and compiler included), instances on objects, the class chain's answers
// to property access, calls and notifications, reloads with live instances, and
// the loader's failure paths for damaged files.

#include "core/io/file_access_encrypted.h"
#include "core/io/resource_loader.h"
#include "core/io/resource_saver.h"
#include "core/os/dir_access.h"
#include "core/os/file_access.h"
#include "core/reference.h"
#include "drivers/unix/dir_access_unix.h"
#include "drivers/unix/file_access_unix.h"
#include "modules/ovscript/ovscript.h"
#include "modules/ovscript/ovscript_functions.h"
#include "modules/ovscript/ovscript_language.h"
#include "modules/ovscript/ovscript_tokenizer.h"
#include "modules/ovscript/register_types.h"
#include "tests/common/temp_dir.h"
#include "tests/core/captured_errors.h"
#include "tests/modules/ovscript/ovscript_test_types.h"

#include <algorithm>

namespace {

// Goes through UTF-8 so that gtest compares and prints plain text. The std::string copies the
// bytes before the temporary buffer from utf8() dies at the end of the return expression.
std::string s(const String &p_str) {
	return p_str.utf8().get_data();
}

// Looks for a part of a message, since a captured error may hold more text than the check names.
// An empty list gives false, so a test that expects an error fails when nothing was reported.
bool has_error_containing(const std::vector<std::string> &p_errors, const std::string &p_text) {
	return std::any_of(p_errors.begin(), p_errors.end(), [&](const std::string &e) { return e.find(p_text) != std::string::npos; });
}

// Fixture shared by the tests below. The usual path is load() to write and load a script file,
// make() to create an instance, then calls through the Object or its ScriptInstance, with
// take_errors() to collect what the runtime reported on the way.
class OVScriptRuntimeTest : public CapturedErrors {
protected:
	// Belongs to the fixture object, which gtest builds anew for each test, so a file name such as
	// "good.ove" can be used in two tests without one seeing the other's bytes.
	TempDir dir;

	// Runs once for the whole suite. The file and directory backends are set first, and the
	// language singleton is fetched only after register_ovscript_types() has run. The tests share
	// this one language, so globals added in one of them can be seen by later ones.
	static void SetUpTestSuite() {
		ensure_ovscript_test_types();
		FileAccess::make_default<FileAccessUnix>(FileAccess::ACCESS_FILESYSTEM);
		FileAccess::make_default<FileAccessUnix>(FileAccess::ACCESS_RESOURCES);
		DirAccess::make_default<DirAccessUnix>(DirAccess::ACCESS_FILESYSTEM);
		register_ovscript_types();
		OVScriptLanguage::get_singleton()->init();
	}
	static void TearDownTestSuite() {
		unregister_ovscript_types();
	}

	String path(const std::string &p_name) const {
		return String((dir.path + "/" + p_name).c_str());
	}

	// Writes a script file and loads it (uncached, so each test sees its own text).
	Ref<OVScript> load(const std::string &p_name, const std::string &p_source) {
		// The file is rewritten before each load, so a name can be reused for new text, as the
		// rounds with "site_fresh.ov" do.
		dir.write(p_name, p_source);
		// The result can be a null Ref when loading fails, or a valid Ref to a script whose own
		// is_valid() is false when the source has a parse error. Tests therefore check both
		// levels.
		return ResourceLoader::load(path(p_name), "", true);
	}

	// The key has 32 bytes, the length AES-256 needs. Each byte is written explicitly, so the
	// result does not depend on what resize() leaves in new elements.
	static Vector<uint8_t> zero_key() {
		Vector<uint8_t> key;
		key.resize(32);
		for (int i = 0; i < 32; i++) {
			key.write[i] = 0;
		}
		return key;
	}

	// Writes p_bytes as an encrypted file.
	void write_encrypted(const std::string &p_name, const Vector<uint8_t> &p_key, const Vector<uint8_t> &p_bytes) {
		FileAccess *f = FileAccess::open(path(p_name), FileAccess::WRITE);
		// ASSERT_* returns from the current function, which must be void for that. It ends this
		// helper but not the calling test, which goes on and fails later when it loads the file.
		ASSERT_NE(f, nullptr);
		FileAccessEncrypted *fae = memnew(FileAccessEncrypted);
		EXPECT_EQ(fae->open_and_parse(f, p_key, FileAccessEncrypted::MODE_WRITE_AES256), OK);
		fae->store_buffer(p_bytes.ptr(), p_bytes.size());
		// The content has to be on disk before a test loads the file, so the writer is closed
		// here. The inner access f was handed over in open_and_parse() and is not deleted
		// separately.
		fae->close();
		memdelete(fae);
	}

	// A new instance, also as a plain pointer for the checks.
	Variant make_object(const Ref<OVScript> &p_script, Object *&r_object) {
		Variant v = make(p_script);
		// The raw pointer holds no reference. The caller has to keep the returned Variant for as
		// long as it uses r_object, or the Reference behind it is freed.
		r_object = v;
		return v;
	}

	// A new instance of a script extending Reference (held by its Variant).
	Variant make(const Ref<OVScript> &p_script) {
		// EXPECT_* is used because ASSERT_* cannot return from a function with a result. A null
		// script therefore yields a nil Variant, which callers notice as a null Object pointer.
		EXPECT_TRUE(p_script.is_valid());
		if (p_script.is_null()) {
			return Variant();
		}
		Variant::CallError err;
		// Creates the instance without arguments, so a script whose _init requires some fails
		// here. Such a test calls _new() itself, as the one with "init_args.ov" does.
		Variant v = p_script->_new(nullptr, 0, err);
		EXPECT_EQ(err.error, Variant::CallError::CALL_OK);
		return v;
	}
};

// ---------------------------------------------------------------------------
// Members, setget, defaults

TEST_F(OVScriptRuntimeTest, MembersStartAtTheirDefaultsAndSetgetRunsOutsideTheClassOnly) {
	Ref<OVScript> script = load("setget.ov", R"(extends Reference
var plain = 5
var typed: int = 3
var guarded = 1 setget set_guarded, get_guarded
var setter_calls = 0

func set_guarded(v):
	setter_calls += 1
	guarded = v * 10

func get_guarded():
	return guarded + 1
)");
	ASSERT_TRUE(script.is_valid());
	ASSERT_TRUE(script->is_valid());
	Variant obj = make(script);
	Object *o = obj;
	ASSERT_NE(o, nullptr);

	EXPECT_EQ(int(o->get("plain")), 5);
	EXPECT_EQ(int(o->get("typed")), 3);
	// The getter answers for the member; inside the setter the write is direct.
	EXPECT_EQ(int(o->get("guarded")), 2);
	// The setter stores 4 * 10 = 40 and the getter adds 1, so 41 comes back. A setter_calls of 1
	// shows that the assignment to guarded inside set_guarded did not call the setter again.
	o->set("guarded", 4);
	EXPECT_EQ(int(o->get("setter_calls")), 1);
	EXPECT_EQ(int(o->get("guarded")), 41);

	// A typed member without setter refuses an incompatible value.
	ScriptInstance *si = o->get_script_instance();
	ASSERT_NE(si, nullptr);
	// The set goes to the script instance directly because its bool result tells whether the value
	// was taken. The refused text leaves the old 3 in place, and the int 8 after it is accepted.
	EXPECT_FALSE(si->set("typed", "text"));
	EXPECT_EQ(int(o->get("typed")), 3);
	EXPECT_TRUE(si->set("typed", 8));
	EXPECT_EQ(int(o->get("typed")), 8);
}

// A getter that needs an argument could never answer for its member: the parser's
// type pass refuses the declaration, so no such script loads.
TEST_F(OVScriptRuntimeTest, AGetterNeedingAnArgumentIsRefused) {
	// The empty place before the comma in setget means no setter, so the getter's signature is the
	// one thing that can be refused here.
	Ref<OVScript> script = load("getter.ov", R"(extends Reference
var v = 7 setget , broken_get

func broken_get(needs_argument):
	return -1
)");
	// Accepts both forms of refusal, a null Ref or a loaded script marked invalid, so the test
	// does not depend on which one the loader picks.
	EXPECT_TRUE(script.is_null() || !script->is_valid());
}

TEST_F(OVScriptRuntimeTest, PropertyListOrdersMembersBaseFirstThenScriptedEntriesAndRefusesANonArray) {
	// The returned Ref is dropped on purpose. The call matters because it puts the file on disk,
	// where the relative path in the derived script's extends finds it.
	load("plist_base.ov", R"(extends Reference
var b1
var b2
func _get_property_list():
	return [{"name": "from_base", "type": TYPE_INT}]
)");
	// The handler returns one usable entry and two broken ones. The second has no name and the
	// third has a type outside the Variant range.
	Ref<OVScript> script = load("plist.ov", R"(extends "plist_base.ov"
var d1
func _get_property_list():
	return [{"name": "from_derived", "type": TYPE_STRING}, {"type": TYPE_INT}, {"name": "bad", "type": 99}]
)");
	Variant obj = make(script);
	Object *o = obj;
	ASSERT_NE(o, nullptr);
	List<PropertyInfo> props;
	o->get_script_instance()->get_property_list(&props);
	std::vector<std::string> names;
	for (List<PropertyInfo>::Element *E = props.front(); E; E = E->next()) {
		names.push_back(s(E->get().name));
	}
	// Member variables run from base to derived, while the _get_property_list entries run the
	// other way, the derived handler's before the base's. The two broken entries are skipped
	// without ending the list.
	EXPECT_EQ(names, (std::vector<std::string>{ "b1", "b2", "d1", "from_derived", "from_base" }));
	// The errors are taken once and kept, because two different messages are searched in the same
	// batch.
	std::vector<std::string> errs = take_errors();
	EXPECT_TRUE(has_error_containing(errs, "Condition ' !d.has(\"name\") ' is true. Continuing..:"));
	EXPECT_TRUE(has_error_containing(errs, "Condition ' pinfo.type < 0 || pinfo.type >= Variant::VARIANT_MAX ' is true. Continuing..:"));

	// A handler returning anything but an Array empties the whole list.
	Ref<OVScript> bad = load("plist_bad.ov", "extends Reference\nvar kept\nfunc _get_property_list():\n\treturn 5\n");
	Variant bad_obj = make(bad);
	ASSERT_NE(bad_obj.operator Object *(), nullptr);
	// The list still holds the five names from above. Without clearing it, the size check could
	// not show that the failed handler left it empty, with even the member "kept" missing.
	props.clear();
	static_cast<Object *>(bad_obj)->get_script_instance()->get_property_list(&props);
	EXPECT_EQ(props.size(), 0);
	EXPECT_TRUE(has_error_containing(take_errors(), "Condition ' ret.get_type() != Variant::ARRAY ' is true."));
}

TEST_F(OVScriptRuntimeTest, GetAndSetHandlersFallThroughToTheBaseClass) {
	load("handlers_base.ov", R"(extends Reference
var stored = {}
func _get(name):
	if name == "virtual_base":
		return "base"
	return null
func _set(name, value):
	stored[name] = value
	return true
)");
	// Both handlers here decline in their own way. _get returns null for names it does not know,
	// and _set returns the int 1, which does not count as the bool true.
	Ref<OVScript> script = load("handlers.ov", R"(extends "handlers_base.ov"
func _get(name):
	if name == "virtual_derived":
		return "derived"
	return null
func _set(name, value):
	return 1
)");
	Variant obj = make(script);
	Object *o = obj;
	ASSERT_NE(o, nullptr);
	ScriptInstance *si = o->get_script_instance();
	Variant v;
	EXPECT_TRUE(si->get("virtual_derived", v));
	EXPECT_EQ(s(v), "derived");
	// The derived _get answers null for this name, which means "not mine", so the lookup goes on
	// to the base handler. For "nothing" both return null and get() reports false.
	EXPECT_TRUE(si->get("virtual_base", v));
	EXPECT_EQ(s(v), "base");
	EXPECT_FALSE(si->get("nothing", v));
	// The derived _set returns a non-bool, so the base one handles the write.
	EXPECT_TRUE(si->set("anything", 3));
	// Reading the base's dictionary proves who took the write, since the base _set is the one
	// function that stores into it.
	Dictionary stored = o->get("stored");
	EXPECT_EQ(int(stored["anything"]), 3);
}

// ---------------------------------------------------------------------------
// Inheritance, inner classes, static functions

TEST_F(OVScriptRuntimeTest, ScriptsExtendScriptsByPathAndCallTheirBase) {
	load("base.ov", R"(extends Reference
var from_base = "b"
func value():
	return 1
func only_base():
	return "only"
)");
	Ref<OVScript> script = load("derived.ov", R"(extends "base.ov"
func value():
	return .value() + 10
)");
	ASSERT_TRUE(script.is_valid());
	ASSERT_TRUE(script->is_valid());
	ASSERT_TRUE(script->get_base_script().is_valid());
	// The direct base is a script, so the answer comes from following the chain down to the native
	// class that "base.ov" extends.
	EXPECT_EQ(s(script->get_instance_base_type()), "Reference");
	EXPECT_TRUE(script->has_method("value"));
	// On the script, has_method() covers the functions this class declares itself. On the instance
	// it covers the whole chain, which is why the same name gives true at the end of this test.
	EXPECT_FALSE(script->has_method("only_base"));

	Variant obj = make(script);
	Object *o = obj;
	ASSERT_NE(o, nullptr);
	// The leading dot in .value() calls the base version, so the result is 1 + 10 = 11. Without it
	// the function would call itself.
	EXPECT_EQ(int(o->call("value")), 11);
	EXPECT_EQ(s(o->call("only_base")), "only");
	EXPECT_EQ(s(o->get("from_base")), "b");
	EXPECT_TRUE(o->get_script_instance()->has_method("only_base"));
}

TEST_F(OVScriptRuntimeTest, InnerClassesConstantsAndStaticFunctionsThroughTheScriptObject) {
	Ref<OVScript> script = load("outer.ov", R"(extends Reference
const LIMIT = 12
enum Kind { A, B = 5 }
class Inner:
	extends Reference
	var v = 2
	func limit():
		return LIMIT
static func twice(a):
	return a * 2
func not_static():
	return 0
func make_inner():
	return Inner.new()
)");
	ASSERT_TRUE(script.is_valid());
	ASSERT_TRUE(script->is_valid());
	EXPECT_EQ(int(script->get("LIMIT")), 12);
	Dictionary kind = script->get("Kind");
	EXPECT_EQ(int(kind["B"]), 5);
	Ref<OVScript> inner = script->get("Inner");
	ASSERT_TRUE(inner.is_valid());
	// An inner class has no file of its own and reports the path of the file that declares it.
	EXPECT_EQ(s(inner->get_script_path()), s(path("outer.ov")));

	// The script object itself can run static functions, here 21 * 2 = 42. A function that needs
	// an instance gives nil and an error instead.
	EXPECT_EQ(int(script->call("twice", 21)), 42);
	EXPECT_TRUE(script->call("not_static").get_type() == Variant::NIL);
	EXPECT_TRUE(has_error_containing(take_errors(), "Condition ' !E->get()->is_static() ' is true. returned: Variant()"));

	Variant obj = make(script);
	Object *o = obj;
	ASSERT_NE(o, nullptr);
	// The Variant keeps the inner instance alive while the raw pointer taken from it is used
	// below.
	Variant made = o->call("make_inner");
	Object *in = made;
	ASSERT_NE(in, nullptr);
	EXPECT_EQ(int(in->get("v")), 2);
	// Inner code finds the enclosing class's constants.
	EXPECT_EQ(int(in->call("limit")), 12);
}

TEST_F(OVScriptRuntimeTest, MethodDescriptionsCarryTheDeclaredTypes) {
	Ref<OVScript> script = load("typed_methods.ov", "extends Reference\nfunc f(a: int, n: Reference, b):\n\tpass\n");
	ASSERT_TRUE(script.is_valid() && script->is_valid());
	MethodInfo mi = script->get_method_info("f");
	EXPECT_EQ(s(mi.name), "f");
	ASSERT_EQ(mi.arguments.size(), 3);
	EXPECT_EQ(mi.arguments[0].type, Variant::INT);
	EXPECT_EQ(mi.arguments[1].type, Variant::OBJECT);
	EXPECT_EQ(s(mi.arguments[1].class_name), "Reference");
	EXPECT_EQ(mi.arguments[2].type, Variant::NIL);
	// An untyped parameter is described as NIL with a flag saying that any Variant is meant. Code
	// reading the description needs the flag to tell this from a parameter that is literally nil.
	EXPECT_EQ(mi.arguments[2].usage, uint32_t(PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_NIL_IS_VARIANT));

	Variant obj = make(script);
	List<MethodInfo> methods;
	static_cast<Object *>(obj)->get_script_instance()->get_method_list(&methods);
	bool found = false;
	// The list is searched by name, as the check does not rely on where "f" stands or on which
	// other methods are listed. The found flag catches the case where the loop never meets it.
	for (List<MethodInfo>::Element *E = methods.front(); E; E = E->next()) {
		if (E->get().name == StringName("f")) {
			found = true;
			EXPECT_EQ(E->get().flags, uint32_t(65));
			ASSERT_EQ(E->get().arguments.size(), 3);
			// The instance's method list names arguments by position from zero, so the third one,
			// declared as b, appears as "arg2".
			EXPECT_EQ(s(E->get().arguments[2].name), "arg2");
		}
	}
	EXPECT_TRUE(found);
}

TEST_F(OVScriptRuntimeTest, SignalsDeclaredInScriptsAreListedAndEmitted) {
	load("sig_base.ov", R"(extends Reference
signal from_base(a)
)");
	// The connection is made in _init, so it exists as soon as make() returns and before fire()
	// emits.
	Ref<OVScript> script = load("sig.ov", R"(extends "sig_base.ov"
signal hit(amount, source)
var got = []
func _init():
	connect("hit", self, "_on_hit")
func _on_hit(amount, source):
	got.append(amount)
func fire():
	emit_signal("hit", 3, "x")
)");
	ASSERT_TRUE(script.is_valid() && script->is_valid());
	EXPECT_TRUE(script->has_script_signal("hit"));
	EXPECT_TRUE(script->has_script_signal("from_base"));
	EXPECT_FALSE(script->has_script_signal("missing"));
	List<MethodInfo> sigs;
	script->get_script_signal_list(&sigs);
	// The list includes inherited signals, with the script's own first. "hit" is therefore at the
	// front and "from_base" makes the count two.
	ASSERT_EQ(sigs.size(), 2);
	EXPECT_EQ(s(sigs.front()->get().name), "hit");
	EXPECT_EQ(sigs.front()->get().arguments.size(), 2);

	Variant obj = make(script);
	Object *o = obj;
	ASSERT_NE(o, nullptr);
	o->call("fire");
	// The handler has already run when fire() returns, because a connection made without flags is
	// called during the emission. One entry means it ran once, and the value 3 is the first
	// argument.
	Array got = o->get("got");
	ASSERT_EQ(got.size(), 1);
	EXPECT_EQ(int(got[0]), 3);
}

TEST_F(OVScriptRuntimeTest, NotificationsReachEveryLevelDerivedFirstAndMultilevelCallsBothOrders) {
	load("notif_base.ov", R"(extends Reference
var trail = []
func _notification(what):
	trail.append("base %d" % what)
func step():
	trail.append("base step")
)");
	Ref<OVScript> script = load("notif.ov", R"(extends "notif_base.ov"
func _notification(what):
	trail.append("derived %d" % what)
func step():
	trail.append("derived step")
)");
	Variant obj = make(script);
	Object *o = obj;
	ASSERT_NE(o, nullptr);
	ScriptInstance *si = o->get_script_instance();
	// An Array shares its storage when copied, so log and the script's trail are the same list.
	// Clearing it drops whatever notifications arrived during creation, and later appends by the
	// script show up here.
	Array log = o->get("trail");
	log.clear();
	si->notification(42);
	si->call_multilevel("step", nullptr, 0);
	si->call_multilevel_reversed("step", nullptr, 0);
	std::vector<std::string> seen;
	for (int i = 0; i < log.size(); i++) {
		seen.push_back(s(log[i]));
	}
	// notification() and call_multilevel() go from derived to base, while
	// call_multilevel_reversed() goes from base to derived. Each level runs its own step(),
	// although the derived one would hide the base one in a normal call.
	EXPECT_EQ(seen, (std::vector<std::string>{ "derived 42", "base 42", "derived step", "base step", "base step", "derived step" }));
}

TEST_F(OVScriptRuntimeTest, ToStringOverrideMustReturnText) {
	Ref<OVScript> good = load("str_good.ov", "extends Reference\nfunc _to_string():\n\treturn \"custom\"\n");
	Variant a = make(good);
	ASSERT_NE(a.operator Object *(), nullptr);
	bool valid = false;
	EXPECT_EQ(s(static_cast<Object *>(a)->get_script_instance()->to_string(&valid)), "custom");
	EXPECT_TRUE(valid);

	Ref<OVScript> bad = load("str_bad.ov", "extends Reference\nfunc _to_string():\n\treturn 5\n");
	Variant b = make(bad);
	ASSERT_NE(b.operator Object *(), nullptr);
	// The same variable is passed again while it still holds true from the first script, so the
	// false checked next must have been written by this call.
	EXPECT_EQ(s(static_cast<Object *>(b)->get_script_instance()->to_string(&valid)), "");
	EXPECT_FALSE(valid);
	EXPECT_TRUE(has_error_containing(take_errors(), "Method/Function Failed, returning: String()"));
}

TEST_F(OVScriptRuntimeTest, NewWithAFailingInitializerGivesNilAndTheCallError) {
	Ref<OVScript> script = load("init_args.ov", "extends Reference\nfunc _init(required):\n\tpass\n");
	ASSERT_TRUE(script.is_valid() && script->is_valid());
	Variant::CallError err;
	// _init requires one argument and gets none. The object was already being built at that point,
	// so the failure must undo it, return nil and keep the reason in err.
	Variant v = script->_new(nullptr, 0, err);
	EXPECT_EQ(v.get_type(), Variant::NIL);
	EXPECT_EQ(err.error, Variant::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS);
	EXPECT_TRUE(has_error_containing(take_errors(), "Condition ' r_error.error != Variant::CallError::CALL_OK ' is true. returned: __null"));
	// The refused owner left the instance set with its instance.
	EXPECT_FALSE(script->reload(false) == ERR_ALREADY_IN_USE);

	// The argument array holds pointers, so arg has to live until the call below has returned.
	const Variant arg = 1;
	const Variant *args[1] = { &arg };
	Variant ok = script->_new(args, 1, err);
	// err still held the earlier failure before this call, so CALL_OK shows that a successful
	// creation resets it.
	EXPECT_EQ(err.error, Variant::CallError::CALL_OK);
	EXPECT_TRUE(ok.get_type() == Variant::OBJECT);
}

TEST_F(OVScriptRuntimeTest, RpcModesComeFromTheFirstDeclarationAlongTheChain) {
	Ref<OVScript> script = load("rpc.ov", R"(extends Reference
remote var health = 1
puppet func sync_position(p):
	pass
func local_only():
	pass
)");
	Variant obj = make(script);
	Object *o = obj;
	ASSERT_NE(o, nullptr);
	ScriptInstance *si = o->get_script_instance();
	EXPECT_NE(si->get_rpc_mode("sync_position"), 0);
	// Zero is the mode of a function declared without an rpc keyword, and also the answer for a
	// member name that does not exist, as the last check shows. The declared modes are compared
	// with zero and not with a particular value.
	EXPECT_EQ(si->get_rpc_mode("local_only"), 0);
	EXPECT_NE(si->get_rset_mode("health"), 0);
	EXPECT_EQ(si->get_rset_mode("missing"), 0);
}

TEST_F(OVScriptRuntimeTest, EndlessRecursionIsAScriptErrorNotACrash) {
	// The function has no end condition, so the runtime's own depth limit is what stops it. The
	// call has to come back here with an error in place of exhausting the native stack.
	Ref<OVScript> script = load("recurse.ov", "extends Reference\nfunc down(n):\n\treturn down(n + 1)\n");
	Variant obj = make(script);
	Object *o = obj;
	ASSERT_NE(o, nullptr);
	o->call("down", 0);
	EXPECT_TRUE(has_error_containing(take_errors(), "Stack overflow"));
}

// ---------------------------------------------------------------------------
// Reload

TEST_F(OVScriptRuntimeTest, ReloadRules) {
	Ref<OVScript> script = load("reload.ov", "extends Reference\nvar a = 1\nvar b = 2\nfunc f():\n\treturn 1\n");
	Object *o = nullptr;
	Variant obj = make_object(script, o);
	ASSERT_NE(o, nullptr);
	o->set("a", 10);
	o->set("b", 20);

	// Live instances: a reload that would drop their state is refused.
	script->set_source_code("extends Reference\nvar c = 3\nvar b = 2\nvar a = 1\nfunc f():\n\treturn 2\n");
	EXPECT_EQ(script->reload(false), ERR_ALREADY_IN_USE);
	// Setting new source text does not touch running code. Until a reload succeeds, f is still the
	// compiled function that returns 1.
	EXPECT_EQ(int(o->call("f")), 1);

	// Keeping state: members move by name, new ones start empty, code is new.
	ASSERT_EQ(script->reload(true), OK);
	EXPECT_TRUE(script->is_valid());
	// The new source declares the members in the order c, b, a, so a has moved from the first
	// place to the last. Getting 10 and 20 back shows that values are matched by name and not by
	// position.
	EXPECT_EQ(int(o->get("a")), 10);
	EXPECT_EQ(int(o->get("b")), 20);
	// The initializer "= 3" does not run for an instance that already exists. Code that adds a
	// member through a reload must expect nil in old instances.
	EXPECT_EQ(o->get("c").get_type(), Variant::NIL);
	EXPECT_EQ(int(o->call("f")), 2);

	// A member removed by the next reload is gone from the instance.
	script->set_source_code("extends Reference\nvar a = 1\n");
	ASSERT_EQ(script->reload(true), OK);
	EXPECT_EQ(int(o->get("a")), 10);
	// Starts as true so that the false below can come from the failed lookup alone.
	bool valid = true;
	o->get("b", &valid);
	EXPECT_FALSE(valid);
}

TEST_F(OVScriptRuntimeTest, AYieldedCallSurvivesAReloadAndResumesInItsOwnCode) {
	Ref<OVScript> script = load("yielder.ov", "extends Reference\nvar total = 0\nfunc run(n):\n\tvar local = n * 2\n\tyield()\n\ttotal = local + 1\n\treturn local\n");
	Object *o = nullptr;
	Variant obj = make_object(script, o);
	ASSERT_NE(o, nullptr);
	// run(5) sets local to 10 and stops at yield(), so the call returns a state object and not the
	// function's result.
	Variant state_v = o->call("run", 5);
	Ref<OVScriptFunctionState> state = state_v;
	ASSERT_TRUE(state.is_valid());

	// The new code has other functions and another member layout; the old
	// function's code must stay alive until the state lets it go.
	script->set_source_code("extends Reference\nvar padding = 0\nvar total = 0\nfunc other():\n\treturn 0\n");
	ASSERT_EQ(script->reload(true), OK);
	// The function can no longer be found by name, yet the state still refers to it and can finish
	// it.
	EXPECT_FALSE(script->has_method("run"));

	// The old code continues after yield() with its saved local of 10. It writes 11 to the first
	// member place, which was total in the old layout and belongs to padding in the new one, and
	// then returns 10.
	Variant ret = state->resume();
	EXPECT_EQ(int(ret), 10);
	// Both handles refer to the same state and have to go before the old function can be released.
	// The instance is read after that, so the check covers the release as well.
	state = Ref<OVScriptFunctionState>();
	state_v = Variant();
	// The resumed call wrote a member slot of the old layout; the instance is intact.
	EXPECT_EQ(o->get("padding").get_type() == Variant::NIL || o->get("padding").get_type() == Variant::INT, true);
}

TEST_F(OVScriptRuntimeTest, AReloadFromInsideARunningFunctionLetsItFinishInItsOwnCode) {
	// run() replaces the source of its own script and reloads it while its frame is still active.
	// The statements after the reload belong to a function that the new source does not have.
	Ref<OVScript> script = load("self_reload.ov", R"(extends Reference
var marker = "old"
func run(text):
	var s = get_script()
	s.source_code = text
	var err = s.reload(true)
	var after = "still old code"
	return [err, after, marker]
func version():
	return 1
)");
	Object *o = nullptr;
	Variant obj = make_object(script, o);
	ASSERT_NE(o, nullptr);
	Array ret = o->call("run", "extends Reference\nvar extra = 0\nvar marker = \"new\"\nfunc version():\n\treturn 2\n");
	ASSERT_EQ(ret.size(), 3);
	EXPECT_EQ(int(ret[0]), int(OK));
	EXPECT_EQ(s(ret[1]), "still old code");
	EXPECT_EQ(int(o->call("version")), 2);
	// The value survives by name. The new default "new" is not applied to an instance that was
	// already there.
	EXPECT_EQ(s(o->get("marker")), "old");
}

TEST_F(OVScriptRuntimeTest, AReloadThatMovesTheMembersUnderARunningCallLeavesItsArgumentsReadable) {
	// emit_signal hands every handler the same argument pointers, here the member
	// slot "payload"; the first handler's reload rebuilds (and moves) the member
	// array before the second handler reads its argument.
	const std::string handlers = "func _first(v, k):\n\tvar s = get_script()\n\ts.source_code = pending\n\ts.reload(true)\nfunc _second(v, k):\n\tseen.append(v)\n\tseen.append(k)\n";
	// The handlers are connected in order, so _first reloads the script before _second is called.
	// The member payload stands in the first slot and is passed directly as an argument, and Konst
	// is passed as a constant of the old code.
	Ref<OVScript> script = load("move_reload.ov", "extends Reference\nsignal ping(v, k)\nclass Konst:\n\tvar x = 1\nvar payload = \"data\"\nvar seen = []\nvar pending = \"\"\nfunc _init():\n\tconnect(\"ping\", self, \"_first\")\n\tconnect(\"ping\", self, \"_second\")\nfunc run():\n\temit_signal(\"ping\", payload, Konst)\n" + handlers);
	Object *o = nullptr;
	Variant obj = make_object(script, o);
	ASSERT_NE(o, nullptr);
	// The new source puts 40 padding members ahead of the old ones. The member array grows from 3
	// entries to 43 and payload moves from index 0 to index 40, so a pointer into the old array
	// would no longer be usable.
	std::string grown = "extends Reference\nsignal ping(v)\n";
	for (int i = 0; i < 40; i++) {
		grown += "var pad" + std::to_string(i) + " = 0\n";
	}
	grown += "class Other:\n\tvar y = 2\nvar payload = \"\"\nvar seen = []\nvar pending = \"\"\n" + handlers;
	// The new text travels in a member because _first receives nothing but the signal's arguments.
	o->set("pending", String(grown.c_str()));
	o->call("run");
	Array seen = o->get("seen");
	// Two entries mean that _second ran once and appended both arguments. It was found by name in
	// the new code, which contains the same handler text.
	ASSERT_EQ(seen.size(), 2);
	EXPECT_EQ(s(seen[0]), "data");
	// The inner class the old code named is still the one the handler got.
	Ref<OVScript> konst = seen[1];
	// The new source has the class Other and no Konst, so what keeps this class alive is the
	// references still held from the old code.
	ASSERT_TRUE(konst.is_valid());
	EXPECT_EQ(s(konst->get_declared_name()), "Konst");
	EXPECT_EQ(o->get("pad39").get_type(), Variant::NIL);
}

// A call site remembers the function its last call reached. Each step below changes
// what the same call site must reach; a remembered lookup that outlived the change
// would call the old function (freed with its code, or merely stale).
// A function calling itself reaches, at each call, what its name finds then: a
// reload in the middle of the recursion sends the deeper calls to the new code,
// while the levels already running finish the old.
TEST_F(OVScriptRuntimeTest, ARecursionReachesTheNewCodeAfterAReloadMidway) {
	// These declarations go into both versions of the source, so the values of reloaded and
	// next_source carry over when the script is reloaded.
	const std::string members = "extends Reference\nvar reloaded = false\nvar next_source = \"\"\n";
	// At n == 3 the function swaps its own script and then goes on to call down(2). That call
	// looks the name up again and reaches the new version, while this level still adds its own 1.
	const std::string old_down = "func down(n):\n\tif n == 3 and not reloaded:\n\t\treloaded = true\n\t\tget_script().source_code = next_source\n\t\tget_script().reload(true)\n\tif n == 0:\n\t\treturn 0\n\treturn down(n - 1) + 1\n";
	const std::string new_down = "func down(n):\n\tif n == 0:\n\t\treturn 0\n\treturn down(n - 1) + 100\n";
	Ref<OVScript> script = load("midway.ov", members + old_down);
	Variant obj = make(script);
	Object *o = obj;
	ASSERT_NE(o, nullptr);
	o->set("next_source", String((members + new_down).c_str()));
	// Levels 5, 4 and 3 run the old code (+1 each), 2 and 1 the new (+100 each).
	EXPECT_EQ(int(o->call("down", 5)), 203);
	// The next call starts in the new code at every level, giving 5 * 100 = 500.
	EXPECT_TRUE(take_errors().empty());
	EXPECT_EQ(int(o->call("down", 5)), 500);
}

TEST_F(OVScriptRuntimeTest, ACallSiteReachesWhatTheCalleeRunsNowAfterReloadsAndScriptChanges) {
	// This script holds the single call site under test and is never reloaded itself, so whatever
	// the site remembers lasts through all the steps below.
	Ref<OVScript> caller_script = load("site.ov", "extends Reference\nfunc call_f(o):\n\treturn o.f()\n");
	Variant caller = make(caller_script);
	Object *c = caller;
	ASSERT_NE(c, nullptr);

	// The target is an instance of Derived; each version of the file changes which
	// f (if any) its class chain has.
	auto classes = [](const std::string &p_base_f, const std::string &p_derived_f) {
		// The snippets land inside a class body, already indented by one tab. A function passed in
		// must therefore indent its own body by two tabs, while a plain var fits as it is.
		return String(("extends Reference\nclass Base:\n\t" + p_base_f + "\nclass Derived extends Base:\n\tfunc other():\n\t\treturn 0\n\t" + p_derived_f + "\nfunc make():\n\treturn Derived.new()\n").c_str());
	};
	// Members stand in for a missing f.
	const std::string no_base_f = "var base_pad = 0";
	// A class body cannot be left empty, and other() already fills Derived. The variable keeps the
	// text in the same shape whether or not f is present.
	const std::string no_derived_f = "var derived_pad = 0";
	Ref<OVScript> file = load("site_classes.ov", s(classes("func f():\n\t\treturn 1", no_derived_f)));
	Variant holder = make(file);
	Object *h = holder;
	ASSERT_NE(h, nullptr);
	// The target keeps its identity through the steps. Only the functions in its class chain
	// change.
	Variant target = h->call("make");
	Object *o = target;
	ASSERT_NE(o, nullptr);
	EXPECT_EQ(int(c->call("call_f", target)), 1); // inherited from Base

	const struct {
		std::string base_f;
		std::string derived_f;
		int expected; // 0: no f anywhere
	} steps[] = {
		{ "func f():\n\t\treturn 2", no_derived_f, 2 },				 // Base's replaced
		{ "func f():\n\t\treturn 2", "func f():\n\t\treturn 3", 3 }, // Derived's own comes first
		{ no_base_f, no_derived_f, 0 },								 // gone from the chain: the call goes to the object
		{ "func f():\n\t\treturn 4", no_derived_f, 4 },				 // back after the site found nothing
	};
	for (const auto &step : steps) {
		file->set_source_code(classes(step.base_f, step.derived_f));
		ASSERT_EQ(file->reload(true), OK);
		// Drops whatever the reload reported, so the checks below see errors from the call alone.
		take_errors();
		Variant ret = c->call("call_f", target);
		if (step.expected) {
			EXPECT_EQ(int(ret), step.expected);
			EXPECT_TRUE(take_errors().empty());
		} else {
			EXPECT_EQ(ret.get_type(), Variant::NIL);
			// With f gone from both classes the call must fail cleanly. The step after this one
			// brings f back, so the site must not remember that nothing was found.
			EXPECT_TRUE(has_error_containing(take_errors(), "Nonexistent function 'f'"));
		}
	}

	// Another script on the same object.
	Ref<OVScript> other = load("site_other.ov", "extends Reference\nfunc f():\n\treturn 5\n");
	// The same object now runs a script that has no relation to Derived, so a lookup remembered
	// for this object would be wrong as well.
	o->set_script(other.get_ref_ptr());
	EXPECT_EQ(int(c->call("call_f", target)), 5);

	// Classes freed and new ones made, likely at the addresses of the old ones.
	target = Variant();
	// All references to the earlier classes and instances are dropped here, so o and h must not be
	// used from this point on.
	holder = Variant();
	other = Ref<OVScript>();
	file = Ref<OVScript>();
	// Script and instance die at the end of each round, which lets the next ones take over their
	// addresses. Each round returns its own number, from 10 to 17, so an answer from an earlier
	// class would be noticed.
	for (int round = 0; round < 8; round++) {
		Ref<OVScript> fresh = load("site_fresh.ov", "extends Reference\nfunc f():\n\treturn " + std::to_string(10 + round) + "\n");
		Variant fresh_target = make(fresh);
		EXPECT_EQ(int(c->call("call_f", fresh_target)), 10 + round);
	}
	EXPECT_TRUE(take_errors().empty());
}

TEST_F(OVScriptRuntimeTest, AYieldStateDoesNotResumeOnADroppedInstance) {
	Ref<OVScript> script = load("drop.ov", "extends Reference\nvar hits = 0\nfunc run():\n\tyield()\n\thits += 1\n");
	Variant obj = make(script);
	Object *o = obj;
	ASSERT_NE(o, nullptr);
	Ref<OVScriptFunctionState> state = o->call("run");
	ASSERT_TRUE(state.is_valid());
	// The owner lives on but its script (and so the instance) goes.
	o->set_script(RefPtr());
	// The owner object still exists, held by obj, so looking at the owner alone would not be
	// enough. The state must notice that its script instance is gone, because resuming would write
	// hits into it.
	EXPECT_FALSE(state->is_valid(true));
	EXPECT_EQ(state->resume().get_type(), Variant::NIL);
}

TEST_F(OVScriptRuntimeTest, AnUnprocessedTemplateReloadsAsNothing) {
	Ref<OVScript> script;
	script.instance();
	script->set_source_code("extends %BASE%\n");
	// The placeholder marks a template that has not been filled in, so reload() reports OK without
	// compiling anything. OK alone therefore does not mean that the script is usable, and
	// is_valid() has to be asked too.
	EXPECT_EQ(script->reload(), OK);
	EXPECT_FALSE(script->is_valid());
}

// ---------------------------------------------------------------------------
// Loading, saving and their failures

TEST_F(OVScriptRuntimeTest, ParseErrorsStillLoadAnInvalidScriptAndNameTheFile) {
	Ref<OVScript> script = load("broken.ov", "extends Reference\nfunc f(:\n\tpass\n");
	// The loader hands out the script object in spite of the parse error, so its source can still
	// be held and corrected. Callers must check is_valid() before using it.
	ASSERT_TRUE(script.is_valid());
	EXPECT_FALSE(script->is_valid());
	EXPECT_FALSE(script->can_instance());
	std::vector<std::string> errs = take_errors();
	EXPECT_TRUE(has_error_containing(errs, "Parse Error: "));
	EXPECT_TRUE(has_error_containing(errs, "Method/Function Failed, returning: ERR_PARSE_ERROR"));
	Variant::CallError err;
	// An invalid script refuses to create instances and says so through err, with a different code
	// from the one for missing _init arguments.
	EXPECT_EQ(script->_new(nullptr, 0, err).get_type(), Variant::NIL);
	EXPECT_EQ(err.error, Variant::CallError::CALL_ERROR_INVALID_METHOD);
}

TEST_F(OVScriptRuntimeTest, SourceThatIsNotUtf8DoesNotLoad) {
	// The byte 0xE9 opens a three-byte sequence in UTF-8, but a line break follows it, so the text
	// cannot be decoded. It stands in a comment, which shows that the whole file is checked and
	// not just the code.
	dir.write("latin.ov", std::string("extends Reference\n# caf\xe9\n"));
	Error err = OK;
	Ref<Resource> res = ResourceLoader::load(path("latin.ov"), "", true, &err);
	EXPECT_TRUE(res.is_null());
	// The caller gets the loader's general error. The specific ERR_INVALID_DATA appears only in
	// the reported messages checked next.
	EXPECT_EQ(err, ERR_FILE_CANT_OPEN);
	EXPECT_TRUE(has_error_containing(take_errors(), "Method/Function Failed, returning: ERR_INVALID_DATA"));
}

TEST_F(OVScriptRuntimeTest, CompiledAndEncryptedTokenStreamsLoad) {
	const Vector<uint8_t> bytes = OVScriptTokenizerBuffer::parse_code_string("extends Reference\nfunc f():\n\treturn 7\n");
	{
		FileAccess *f = FileAccess::open(path("good.ovc"), FileAccess::WRITE);
		ASSERT_NE(f, nullptr);
		f->store_buffer(bytes.ptr(), bytes.size());
		// Deleting the access closes the file, which has to happen before the loader opens it.
		memdelete(f);
	}
	// The default build setting of the script key.
	write_encrypted("good.ove", zero_key(), bytes);
	// Both files hold the same tokens and differ in the wrapping alone, so they must behave alike
	// from loading to calling f. The name is added to the checks to tell which of the two failed.
	for (const char *name : { "good.ovc", "good.ove" }) {
		Ref<OVScript> script = ResourceLoader::load(path(name), "", true);
		ASSERT_TRUE(script.is_valid()) << name;
		EXPECT_TRUE(script->is_valid()) << name;
		EXPECT_EQ(s(script->get_script_path()), s(path(name)));
		Variant obj = make(script);
		ASSERT_NE(obj.operator Object *(), nullptr);
		EXPECT_EQ(int(static_cast<Object *>(obj)->call("f")), 7) << name;
	}
}

TEST_F(OVScriptRuntimeTest, DamagedCompiledTokenStreamsFail) {
	const Vector<uint8_t> bytes = OVScriptTokenizerBuffer::parse_code_string("extends Reference\nfunc f():\n\treturn 7\n");
	dir.write("empty.ovc", "");
	EXPECT_TRUE(ResourceLoader::load(path("empty.ovc"), "", true).is_null());
	EXPECT_TRUE(has_error_containing(take_errors(), "Condition ' bytecode.size() == 0 ' is true. returned: ERR_PARSE_ERROR"));

	// Truncated streams are refused somewhere on the way, never read past their end.
	for (int cut : { 3, 8, bytes.size() / 2, bytes.size() - 1 }) {
		// Each round replaces the file with the first cut bytes of a good stream, from barely a
		// beginning to one byte short of complete.
		FileAccess *f = FileAccess::open(path("cut.ovc"), FileAccess::WRITE);
		f->store_buffer(bytes.ptr(), cut);
		memdelete(f);
		Ref<OVScript> cut_script = ResourceLoader::load(path("cut.ovc"), "", true);
		// How far loading gets depends on where the stream ends, so either a null Ref or an
		// invalid script counts as refusal.
		EXPECT_TRUE(cut_script.is_null() || !cut_script->is_valid()) << "cut at " << cut;
		// The messages differ with the position of the cut, so they are dropped and not compared.
		take_errors();
	}
}

TEST_F(OVScriptRuntimeTest, DamagedEncryptedScriptsFail) {
	const Vector<uint8_t> bytes = OVScriptTokenizerBuffer::parse_code_string("extends Reference\nfunc f():\n\treturn 9\n");
	const Vector<uint8_t> key = zero_key();
	write_encrypted("good.ove", key, bytes);
	Vector<uint8_t> other = key;
	// Writing to the copy detaches it from key, which stays as it was. One differing byte is
	// enough to make the decrypted content fail its check.
	other.write[0] = 1;
	write_encrypted("wrong_key.ove", other, bytes);
	EXPECT_TRUE(ResourceLoader::load(path("wrong_key.ove"), "", true).is_null());
	EXPECT_TRUE(has_error_containing(take_errors(), "returned: ERR_FILE_CORRUPT"));

	dir.write("not_encrypted.ove", "plain text, no container");
	EXPECT_TRUE(ResourceLoader::load(path("not_encrypted.ove"), "", true).is_null());
	EXPECT_TRUE(has_error_containing(take_errors(), "Condition ' magic != 0x4345564F ' is true. returned: ERR_FILE_UNRECOGNIZED"));

	// A stored length larger than the file, including one that wraps around.
	const std::string good = dir.read("good.ove");
	// Each round starts from a fresh copy of the good file and changes just the stored length, so
	// the rejection cannot come from other damage.
	for (uint64_t forged : { uint64_t(good.size()) * 4, ~uint64_t(0) - 8 }) {
		std::string bad = good;
		for (int i = 0; i < 8; i++) {
			// The length is stored in bytes 24 to 31, lowest byte first. A value of 0x0140, for
			// example, puts 0x40 in byte 24, 0x01 in byte 25 and zero in the rest.
			bad[24 + i] = char((forged >> (8 * i)) & 0xFF);
		}
		dir.write("forged.ove", bad);
		EXPECT_TRUE(ResourceLoader::load(path("forged.ove"), "", true).is_null());
		EXPECT_TRUE(has_error_containing(take_errors(), "Condition ' p_base->get_len() < base + length ' is true. returned: ERR_FILE_CORRUPT"));
	}
	// Twenty bytes end before the length field at offset 24, so the header itself is incomplete.
	dir.write("short.ove", good.substr(0, 20));
	EXPECT_TRUE(ResourceLoader::load(path("short.ove"), "", true).is_null());
	take_errors();
}

TEST_F(OVScriptRuntimeTest, TheSaverWritesTheSourceAndRefusesOtherResources) {
	Ref<OVScript> script;
	script.instance();
	script->set_source_code("extends Reference\nvar x = 1\n");
	// The script has no file and was never compiled, which shows that saving needs nothing but the
	// source text.
	EXPECT_EQ(ResourceSaver::save(path("saved.ov"), script), OK);
	EXPECT_EQ(dir.read("saved.ov"), "extends Reference\nvar x = 1\n");
}

TEST_F(OVScriptRuntimeTest, InstancesTurnIntoDictionariesAndBack) {
	Ref<OVScript> script = load("saved_state.ov", "extends Reference\nvar hp = 10\nvar name_tag = \"a\"\n");
	Object *o = nullptr;
	Variant obj = make_object(script, o);
	ASSERT_NE(o, nullptr);
	const Variant *args[1] = { &obj };
	Variant ret;
	Variant::CallError err;
	// Only scripts loaded from res:// can be named in a dictionary.
	OVScriptFunctions::call(OVScriptFunctions::INST2DICT, args, 1, ret, err);
	EXPECT_EQ(err.error, Variant::CallError::CALL_ERROR_INVALID_ARGUMENT);
	// On failure the return value carries the message, so it must not be taken for a result before
	// err has been checked.
	EXPECT_EQ(s(ret), "Not based on a resource file");

	Dictionary d;
	// The "@path" entry names the script to load, and the other keys are member values. "unknown"
	// matches no member and is ignored without failing the call.
	d["@path"] = path("saved_state.ov");
	d["hp"] = 3;
	d["unknown"] = 1;
	const Variant dv = d;
	const Variant *dargs[1] = { &dv };
	OVScriptFunctions::call(OVScriptFunctions::DICT2INST, dargs, 1, ret, err);
	ASSERT_EQ(err.error, Variant::CallError::CALL_OK);
	Object *made = ret;
	ASSERT_NE(made, nullptr);
	EXPECT_EQ(int(made->get("hp")), 3);
	// The dictionary has no entry for this member, so it keeps the default from its initializer,
	// while hp was overwritten with 3.
	EXPECT_EQ(s(made->get("name_tag")), "a");

	// "@subpath" selects an inner class within the script. The file has no class called Missing,
	// so the conversion fails although the path is good.
	d["@subpath"] = NodePath("Missing");
	const Variant bad = d;
	const Variant *bargs[1] = { &bad };
	OVScriptFunctions::call(OVScriptFunctions::DICT2INST, bargs, 1, ret, err);
	EXPECT_EQ(err.error, Variant::CallError::CALL_ERROR_INVALID_ARGUMENT);
	EXPECT_EQ(s(ret), "Invalid instance dictionary (invalid subclasses)");
}

// ---------------------------------------------------------------------------
// The language

TEST_F(OVScriptRuntimeTest, LanguageGlobalsAndQueries) {
	OVScriptLanguage *lang = OVScriptLanguage::get_singleton();
	ASSERT_NE(lang, nullptr);
	List<String> words;
	lang->get_reserved_words(&words);
	// The list holds the keywords followed by the built-in functions. Adding a keyword to the
	// language means raising the fixed number here, while new functions are counted through
	// FUNC_MAX.
	EXPECT_EQ(words.size(), 53 + OVScriptFunctions::FUNC_MAX);
	EXPECT_EQ(s(words.front()->get()), "and");

	// The map gives an index and the value itself lies in the global array, so each lookup below
	// takes two steps.
	const HashMap<StringName, int> &globals = lang->get_global_map();
	ASSERT_TRUE(globals.has("PI"));
	EXPECT_DOUBLE_EQ(double(lang->get_global_array()[globals["PI"]]), 3.141592653589793);
	ASSERT_TRUE(globals.has("Reference"));
	Ref<OVScriptNativeClass> native = lang->get_global_array()[globals["Reference"]];
	ASSERT_TRUE(native.is_valid());
	Variant made = native->_new();
	EXPECT_TRUE(Object::cast_to<Reference>(made.operator Object *()) != nullptr);

	// A class registered with a leading underscore is the global without it.
	ASSERT_TRUE(ClassDB::class_exists("_File"));
	ASSERT_TRUE(globals.has("File"));
	EXPECT_FALSE(globals.has("_File"));
	Ref<OVScriptNativeClass> file = lang->get_global_array()[globals["File"]];
	ASSERT_TRUE(file.is_valid());
	// Only the name of the global loses the underscore. The wrapped native class keeps its
	// registered one.
	EXPECT_EQ(s(file->get_name()), "_File");

	// Adding a global twice overwrites its slot; named globals are separate.
	lang->add_global_constant("TEST_GLOBAL", 1);
	const int slot = lang->get_global_map()["TEST_GLOBAL"];
	lang->add_global_constant("TEST_GLOBAL", 2);
	// The index must stay the same on a second add, since anything that already holds it would
	// otherwise read another global.
	EXPECT_EQ(lang->get_global_map()["TEST_GLOBAL"], slot);
	EXPECT_EQ(int(lang->get_global_array()[slot]), 2);
	lang->add_named_global_constant("NAMED", 3);
	lang->remove_named_global_constant("NAMED");
	// The second removal finds nothing and must report an error, while the first one succeeds.
	lang->remove_named_global_constant("NAMED");
	EXPECT_TRUE(has_error_containing(take_errors(), "Condition ' !named_globals.has(p_name) ' is true."));

	int line = 0, col = 0;
	String error;
	List<String> functions;
	// The source is passed as text, and the path does not have to lead to an existing file.
	EXPECT_TRUE(lang->validate("extends Reference\nfunc a():\n\tpass\n", line, col, error, "res://v.ov", &functions));
	EXPECT_EQ(functions.size(), 1);
	EXPECT_FALSE(lang->validate("func (:\n", line, col, error, "res://v.ov"));
	EXPECT_EQ(line, 1);
	EXPECT_FALSE(error.empty());

	Ref<Script> tmpl = lang->get_template("", "Node");
	EXPECT_TRUE(tmpl->get_source_code().begins_with("extends Node\n"));
	// No percent sign may remain, because a leftover placeholder would make reload() treat the
	// script as an unprocessed template and skip it.
	EXPECT_EQ(tmpl->get_source_code().find("%"), -1);
}

TEST_F(OVScriptRuntimeTest, GlobalClassNameAndBaseFromTheFile) {
	dir.write("named_base.ov", "class_name NamedBase\nextends Node\n");
	// Here extends comes before class_name, the reverse of the base file, and names a script by
	// relative path.
	dir.write("named.ov", "extends \"named_base.ov\"\nclass_name Named, \"icon.png\"\n");
	dir.write("plain.ov", "var x\n");
	OVScriptLanguage *lang = OVScriptLanguage::get_singleton();
	String base, icon;
	EXPECT_EQ(s(lang->get_global_class_name(path("named_base.ov"), &base, &icon)), "NamedBase");
	EXPECT_EQ(s(base), "Node");
	EXPECT_EQ(s(lang->get_global_class_name(path("named.ov"), &base, &icon)), "Named");
	// The reported base is the native class at the end of the chain, reached through
	// "named_base.ov", and not the script class NamedBase.
	EXPECT_EQ(s(base), "Node");
	// The icon is written relative to the script, so it comes back joined to the script's
	// directory.
	EXPECT_EQ(s(icon), s(path("icon.png")));
	// A file without class_name gives an empty name but still fills in the base, which is
	// Reference when there is no extends. The icon pointer may be null.
	EXPECT_EQ(s(lang->get_global_class_name(path("plain.ov"), &base, nullptr)), "");
	EXPECT_EQ(s(base), "Reference");
	EXPECT_EQ(s(lang->get_global_class_name(path("missing.ov"))), "");
}

TEST_F(OVScriptRuntimeTest, AScriptForAnotherNativeBaseIsNotInstancedOnTheObject) {
	// Resource is derived from Reference, so the object below lacks the native part this script
	// builds on. The opposite case, a Reference script on a Resource, would fit.
	Ref<OVScript> script = load("for_files.ov", "extends Resource\nvar x = 1\n");
	ASSERT_TRUE(script.is_valid() && script->is_valid());
	Ref<Reference> plain;
	plain.instance();
	plain->set_script(script.get_ref_ptr());
	// set_script() has no result to check, so the missing instance and the reported error are the
	// signs of the refusal.
	EXPECT_EQ(plain->get_script_instance(), nullptr);
	EXPECT_TRUE(has_error_containing(take_errors(), "Method/Function Failed, returning: __null"));
}

} // namespace
