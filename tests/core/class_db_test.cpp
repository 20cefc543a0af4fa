/*
 * Checks ClassDB from registration through binding to calls by name. A few small classes bind
 * methods, properties, constants and a signal; the ClassDBTest fixture registers them once, and
 * the tests then reach them through Object::call, ClassDB queries or the script-facing singletons.
 * The registry is shared by the tests in a process, so a test that changes it must put it back or
 * leave only entries that no other test looks at. Error reports are checked word for word, and
 * take_errors empties the list, so each check covers only what came since the last one.
 */
#include "core/class_db.h"

#include "core/class_db_bind.h"
#include "core/engine.h"
#include "core/engine_bind.h"
#include "core/math/aabb.h"
#include "core/math/basis.h"
#include "core/math/color.h"
#include "core/math/plane.h"
#include "core/math/quat.h"
#include "core/math/rect2.h"
#include "core/math/transform.h"
#include "core/math/transform_2d.h"
#include "core/math/vector2.h"
#include "core/math/vector3.h"
#include "core/pool_vector.h"
#include "core/reference.h"
#include "core/rid.h"
#include "main/version.h"

#include "object_fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One class binding a method of every shape.
class Shapes : public Object {
	OVCLASS(Shapes, Object);

public:
	enum Mode : int {
		MODE_A,
		MODE_B = 5,
	};

	// The bound methods leave their traces in these fields, which the tests read directly. No test
	// passes -1, so a last_int that still holds it means the call never arrived.
	int calls = 0;
	int last_int = -1;
	String last_text;
	int sum = 0;
	Mode mode = MODE_A;

	void plain() { calls++; }
	// Adds 10 where plain adds 1, so a total of 11 shows that each ran exactly once. The
	// const_cast is valid because the tests create the object as non-const.
	void plain_const() const { const_cast<Shapes *>(this)->calls += 10; }
	int ret() { return 41; }
	int ret_const() const { return 42; }
	void one(int p_a) { last_int = p_a; }
	int two_with_default(int p_a, const String &p_b) {
		last_int = p_a;
		last_text = p_b;
		return p_a;
	}
	Shapes *self_ptr() { return this; }
	void set_mode(Mode p_mode) { mode = p_mode; }
	Mode get_mode() const { return mode; }
	int thirteen(int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8, int a9, int a10, int a11, int a12, int a13) const {
		return a1 + a2 + a3 + a4 + a5 + a6 + a7 + a8 + a9 + a10 + a11 + a12 + a13;
	}
	// Gets the raw argument pointers and their count. The caller sees r_error just as it is left
	// here, so both paths set it; on refusal, argument is the index of the first extra one and
	// expected the limit, both 3.
	Variant count_args(const Variant **p_args, int p_argcount, Variant::CallError &r_error) {
		if (p_argcount > 3) {
			r_error.error = Variant::CallError::CALL_ERROR_TOO_MANY_ARGUMENTS;
			r_error.argument = 3;
			r_error.expected = 3;
			return Variant();
		}
		r_error.error = Variant::CallError::CALL_OK;
		return p_argcount;
	}
	// Weighs the index by 100 so that swapped arguments show: index 3 with value 4 adds 304, the
	// other way round 403.
	void set_slot(int p_index, int p_value) { sum += p_index * 100 + p_value; }
	int get_slot(int p_index) const { return p_index * 2; }

protected:
	// The order of these calls is part of what the tests check: plain is first in the method list
	// and plain_const has the next id, mode is the first property and LOOSE the last constant. A
	// new bind must keep those places.
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("plain"), &Shapes::plain);
		ClassDB::bind_method(D_METHOD("plain_const"), &Shapes::plain_const);
		ClassDB::bind_method(D_METHOD("ret"), &Shapes::ret);
		ClassDB::bind_method(D_METHOD("ret_const"), &Shapes::ret_const);
		ClassDB::bind_method(D_METHOD("one", "a"), &Shapes::one);
		// Defaults are matched from the right, so the single one belongs to b and a has none.
		ClassDB::bind_method(D_METHOD("two_with_default", "a", "b"), &Shapes::two_with_default, DEFVAL("dflt"));
		ClassDB::bind_method(D_METHOD("self_ptr"), &Shapes::self_ptr);
		ClassDB::bind_method(D_METHOD("set_mode", "mode"), &Shapes::set_mode);
		ClassDB::bind_method(D_METHOD("get_mode"), &Shapes::get_mode);
		ClassDB::bind_method(D_METHOD("thirteen", "a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "a9", "a10", "a11", "a12", "a13"), &Shapes::thirteen);
		ClassDB::bind_method(D_METHOD("set_slot", "index", "value"), &Shapes::set_slot);
		ClassDB::bind_method(D_METHOD("get_slot", "index"), &Shapes::get_slot);
		{
			// The raw argument array says nothing about names or types, so the description is
			// given by hand.
			MethodInfo mi("count_args");
			ClassDB::bind_vararg_method(METHOD_FLAGS_DEFAULT, "count_args", &Shapes::count_args, mi);
		}

		ADD_PROPERTY(PropertyInfo(Variant::INT, "mode", PROPERTY_HINT_ENUM, "A,B"), "set_mode", "get_mode");
		ADD_PROPERTY(PropertyInfo(Variant::INT, "read_only"), "", "ret_const");
		ADD_PROPERTYI(PropertyInfo(Variant::INT, "slot_3"), "set_slot", "get_slot", 3);

		BIND_ENUM_CONSTANT(MODE_A);
		BIND_ENUM_CONSTANT(MODE_B);
		// Bound without an enumeration, unlike the two above, so asking for its enum gives an
		// empty name.
		BIND_CONSTANT(LOOSE);
		ADD_SIGNAL(MethodInfo("changed"));
	}

public:
	// _bind_methods can use this although it stands above, because member function bodies are
	// compiled as if they followed the whole class.
	static constexpr int LOOSE = 99;
};

// Echoes a value of each payload type, to show every type binds and converts.
class Echo : public Object {
	OVCLASS(Echo, Object);

public:
	template <class T>
	T echo(const T &p_value) const {
		return p_value;
	}
	Object *echo_object(Object *p_value) const { return p_value; }
	Ref<Reference> echo_ref(const Ref<Reference> &p_value) const { return p_value; }
	Error echo_error(Error p_value) const { return p_value; }

protected:
	static void _bind_methods();
};

// Has no pure virtual method; it is register_virtual_class that leaves it without a creation
// function and makes instance() refuse it.
class AbstractThing : public Object {
	OVCLASS(AbstractThing, Object);
};

class ConcreteThing : public AbstractThing {
	OVCLASS(ConcreteThing, AbstractThing);
};

class ValidatedThing : public Shapes {
	OVCLASS(ValidatedThing, Shapes);

protected:
	void _validate_property(PropertyInfo &p_property) const override {
		if (p_property.name == "mode") {
			p_property.usage = PROPERTY_USAGE_NOEDITOR;
		}
	}
};

} // namespace

// Lets the enumeration pass through a Variant as an integer, which binding set_mode and get_mode
// relies on.
VARIANT_ENUM_CAST(Shapes::Mode);

// Each row pairs a C++ type with the Variant type its bind must report. The list is expanded three
// times, for the binds, the expected types and the samples, and the row number ties them together:
// int is row 1, so echo_1 must report expected[1], INT. A row added anywhere therefore joins all
// three. Several C++ types share one Variant type, such as int, int64_t and uint32_t, and the
// Variant row reports NIL, meaning no fixed type.
#define ECHO_TYPES(X)                       \
	X(bool, BOOL)                           \
	X(int, INT)                             \
	X(int64_t, INT)                         \
	X(uint32_t, INT)                        \
	X(float, REAL)                          \
	X(double, REAL)                         \
	X(String, STRING)                       \
	X(StringName, STRING)                   \
	X(Vector2, VECTOR2)                     \
	X(Rect2, RECT2)                         \
	X(Vector3, VECTOR3)                     \
	X(Transform2D, TRANSFORM2D)             \
	X(Plane, PLANE)                         \
	X(Quat, QUAT)                           \
	X(AABB, AABB)                           \
	X(Basis, BASIS)                         \
	X(Transform, TRANSFORM)                 \
	X(Color, COLOR)                         \
	X(NodePath, NODE_PATH)                  \
	X(RID, _RID)                            \
	X(Dictionary, DICTIONARY)               \
	X(Array, ARRAY)                         \
	X(Variant, NIL)                         \
	X(PoolByteArray, POOL_BYTE_ARRAY)       \
	X(PoolIntArray, POOL_INT_ARRAY)         \
	X(PoolRealArray, POOL_REAL_ARRAY)       \
	X(PoolStringArray, POOL_STRING_ARRAY)   \
	X(PoolVector2Array, POOL_VECTOR2_ARRAY) \
	X(PoolVector3Array, POOL_VECTOR3_ARRAY) \
	X(PoolColorArray, POOL_COLOR_ARRAY)     \
	X(Vector<String>, POOL_STRING_ARRAY)    \
	X(Vector<StringName>, POOL_STRING_ARRAY)

void Echo::_bind_methods() {
	int i = 0;
#define ECHO_BIND(m_type, m_variant_type) \
	ClassDB::bind_method(MethodDefinition(StringName("echo_" + itos(i++))), &Echo::echo<m_type>);
	ECHO_TYPES(ECHO_BIND)
#undef ECHO_BIND
	ClassDB::bind_method(D_METHOD("echo_object", "value"), &Echo::echo_object);
	ClassDB::bind_method(D_METHOD("echo_ref", "value"), &Echo::echo_ref);
	ClassDB::bind_method(D_METHOD("echo_error", "value"), &Echo::echo_error);
}

namespace {

class ClassDBTest : public ObjectModelTest {
protected:
	void SetUp() override {
		ObjectModelTest::SetUp();
		// SetUp runs before every test but the registry lives on, and adding a class a second time
		// is reported as an error, hence the static flag. Parents are listed before their
		// children, the order _add_class2 expects.
		static bool registered = false;
		if (!registered) {
			ClassDB::register_class<Shapes>();
			ClassDB::register_class<Echo>();
			ClassDB::register_virtual_class<AbstractThing>();
			ClassDB::register_class<ConcreteThing>();
			ClassDB::register_class<ValidatedThing>();
			ClassDB::add_compatibility_class("OldThing", "ConcreteThing");
			registered = true;
		}
	}
};

// Calls by name through Object::call, which takes an array of pointers. p_args is a by-value copy
// that lives until the return, so the pointers into it stay valid; no arguments means a null
// array. The error code is not checked here: a caller that cares must pass r_error.
Variant call(Object *p_obj, const char *p_method, std::vector<Variant> p_args, Variant::CallError *r_error = nullptr) {
	std::vector<const Variant *> ptrs;
	// The reference matters: a copy per step would leave ptrs full of dangling addresses.
	for (const Variant &v : p_args) {
		ptrs.push_back(&v);
	}
	Variant::CallError ce;
	Variant ret = p_obj->call(p_method, ptrs.empty() ? nullptr : ptrs.data(), int(ptrs.size()), ce);
	if (r_error) {
		*r_error = ce;
	}
	return ret;
}

TEST_F(ClassDBTest, EveryBindShapeCallsThrough) {
	Shapes *s = memnew(Shapes);
	Variant::CallError ce;

	call(s, "plain", {}, &ce);
	EXPECT_EQ(ce.error, Variant::CallError::CALL_OK);
	call(s, "plain_const", {});
	EXPECT_EQ(s->calls, 11);
	EXPECT_EQ(int(call(s, "ret", {})), 41);
	EXPECT_EQ(int(call(s, "ret_const", {})), 42);
	EXPECT_EQ(static_cast<Object *>(call(s, "self_ptr", {})), s);

	// A STRING where an int is expected passes its to_int() value and still succeeds.
	call(s, "one", { "17" }, &ce);
	EXPECT_EQ(ce.error, Variant::CallError::CALL_OK);
	EXPECT_EQ(s->last_int, 17);

	// Missing arguments take the bound default, else NIL converted to the type;
	// extra ones are ignored.
	EXPECT_EQ(int(call(s, "two_with_default", { 3 })), 3);
	EXPECT_EQ(utf8(s->last_text), "dflt");
	call(s, "two_with_default", {}, &ce);
	EXPECT_EQ(ce.error, Variant::CallError::CALL_OK);
	EXPECT_EQ(s->last_int, 0);
	call(s, "two_with_default", { 1, "x", 99 });
	EXPECT_EQ(utf8(s->last_text), "x");

	call(s, "set_mode", { 5 });
	EXPECT_EQ(s->mode, Shapes::MODE_B);
	EXPECT_EQ(int(call(s, "get_mode", {})), 5);

	EXPECT_EQ(int(call(s, "thirteen", { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13 })), 91);

	// Variable-argument binds report their own errors, unchanged.
	EXPECT_EQ(int(call(s, "count_args", { 1, Variant(), 3 }, &ce)), 3);
	EXPECT_EQ(ce.error, Variant::CallError::CALL_OK);
	call(s, "count_args", { 1, 2, 3, 4 }, &ce);
	EXPECT_EQ(ce.error, Variant::CallError::CALL_ERROR_TOO_MANY_ARGUMENTS);
	memdelete(s);
}

TEST_F(ClassDBTest, EveryPayloadTypeBinds) {
	const Variant::Type expected[] = {
#define ECHO_TYPE(m_type, m_variant_type) Variant::m_variant_type,
		ECHO_TYPES(ECHO_TYPE)
#undef ECHO_TYPE
	};
	const Variant samples[] = {
#define ECHO_SAMPLE(m_type, m_variant_type) Variant(m_type()),
		ECHO_TYPES(ECHO_SAMPLE)
#undef ECHO_SAMPLE
	};
	Echo *e = memnew(Echo);
	for (int i = 0; i < int(sizeof(expected) / sizeof(expected[0])); i++) {
		const String name = "echo_" + itos(i);
		SCOPED_TRACE(utf8(name));
		MethodBind *mb = ClassDB::get_method("Echo", StringName(name));
		ASSERT_NE(mb, nullptr);
		EXPECT_EQ(mb->get_argument_type(0), expected[i]);
		// Index -1 stands for the return value, which has the same type as the argument.
		EXPECT_EQ(mb->get_argument_type(-1), expected[i]);
		// A value of the type comes back unchanged (NIL stands for any value).
		const Variant &value = samples[i];
		Variant::CallError ce;
		const Variant *args[1] = { &value };
		Variant ret = e->call(StringName(name), args, 1, ce);
		EXPECT_EQ(ce.error, Variant::CallError::CALL_OK);
		EXPECT_EQ(ret.get_type(), value.get_type());
		EXPECT_TRUE(ret.hash_compare(value));
	}

	EXPECT_EQ(static_cast<Object *>(call(e, "echo_object", { e })), e);
	EXPECT_EQ(ClassDB::get_method("Echo", "echo_object")->get_argument_info(0).class_name, StringName("Object"));
	Ref<Reference> r;
	r.instance();
	EXPECT_EQ(static_cast<Object *>(call(e, "echo_ref", { r })), r.ptr());
	// Still 1: the Variant and Ref temporaries used on the way have all given up their share.
	EXPECT_EQ(r->reference_get_count(), 1);
	EXPECT_EQ(ClassDB::get_method("Echo", "echo_ref")->get_return_info().class_name, StringName("Reference"));
	EXPECT_EQ(call(e, "echo_error", { int(ERR_BUSY) }), Variant(int(ERR_BUSY)));
	memdelete(e);
}

TEST_F(ClassDBTest, PtrcallSkipsConversions) {
	Shapes *s = memnew(Shapes);
	MethodBind *mb = ClassDB::get_method("Shapes", "two_with_default");
	ASSERT_NE(mb, nullptr);
	int a = 8;
	String b = "typed";
	const void *args[2] = { &a, &b };
	int ret = 0;
	// Takes pointers to values of the exact parameter types and writes the result through an int
	// pointer. There is no Variant in between and no CallError, so a wrong type or a missing
	// argument would not be noticed.
	mb->ptrcall(s, args, &ret);
	EXPECT_EQ(ret, 8);
	EXPECT_EQ(utf8(s->last_text), "typed");
	memdelete(s);
}

TEST_F(ClassDBTest, BindDescriptions) {
	MethodBind *mb = ClassDB::get_method("Shapes", "two_with_default");
	ASSERT_NE(mb, nullptr);
	EXPECT_EQ(mb->get_argument_count(), 2);
	EXPECT_TRUE(mb->has_return());
	EXPECT_FALSE(mb->is_const());
	EXPECT_EQ(mb->get_argument_type(0), Variant::INT);
	EXPECT_EQ(mb->get_argument_type(1), Variant::STRING);
	EXPECT_EQ(mb->get_argument_info(1).name, "b");
	EXPECT_FALSE(mb->has_default_argument(0));
	EXPECT_EQ(mb->get_default_argument(1), Variant("dflt"));
	EXPECT_TRUE(ClassDB::get_method("Shapes", "ret_const")->is_const());
	EXPECT_EQ(ClassDB::get_method("Shapes", "self_ptr")->get_return_info().class_name, StringName("Shapes"));

	// Ids are handed out in bind order.
	EXPECT_EQ(ClassDB::get_method("Shapes", "plain_const")->get_method_id(), ClassDB::get_method("Shapes", "plain")->get_method_id() + 1);

	List<MethodInfo> methods;
	ClassDB::get_method_list("Shapes", &methods, true);
	ASSERT_GE(methods.size(), 3);
	EXPECT_EQ(methods.front()->get().name, "plain");
	// Inherited methods resolve through the chain; the class itself lists its own.
	EXPECT_NE(ClassDB::get_method("ValidatedThing", "plain"), nullptr);
	EXPECT_TRUE(ClassDB::has_method("ValidatedThing", "get_class"));
	EXPECT_FALSE(ClassDB::has_method("ValidatedThing", "plain", true));
}

TEST_F(ClassDBTest, BindingANameTwiceKeepsTheFirst) {
	MethodBind *first = ClassDB::get_method("Shapes", "plain");
	// A different function under a used name is refused with null, and the lookup still gives the
	// first bind. The report says __null because NULL is expanded before the macro turns it into
	// text.
	EXPECT_EQ(ClassDB::bind_method(D_METHOD("plain"), &Shapes::ret), nullptr);
	EXPECT_EQ(ClassDB::get_method("Shapes", "plain"), first);
	EXPECT_EQ(take_errors(), (std::vector<std::string>{ "Method/Function Failed, returning: __null" }));
}

TEST_F(ClassDBTest, PropertiesThroughCachedAccessors) {
	Shapes *s = memnew(Shapes);
	bool valid = false;
	// There are two answers: the return value says whether the property exists, valid whether the
	// value was accepted. So read_only gives true and false, while an unknown name returns false.
	EXPECT_TRUE(ClassDB::set_property(s, "mode", 5, &valid));
	EXPECT_TRUE(valid);
	EXPECT_EQ(s->mode, Shapes::MODE_B);

	// A property without setter is handled but refused; its getter still works.
	EXPECT_TRUE(ClassDB::set_property(s, "read_only", 1, &valid));
	EXPECT_FALSE(valid);
	Variant v;
	EXPECT_TRUE(ClassDB::get_property(s, "read_only", v));
	EXPECT_EQ(int(v), 42);

	// Indexed accessors receive the index first.
	s->set("slot_3", 4);
	EXPECT_EQ(s->sum, 304);
	EXPECT_EQ(int(s->get("slot_3")), 6);

	// An integer constant of the class reads as a property.
	EXPECT_TRUE(ClassDB::get_property(s, "MODE_B", v));
	EXPECT_EQ(v.get_type(), Variant::INT);
	EXPECT_EQ(int(v), 5);

	EXPECT_FALSE(ClassDB::set_property(s, "nothing", 1, &valid));
	EXPECT_EQ(ClassDB::get_property_type("ValidatedThing", "mode"), Variant::INT);
	EXPECT_EQ(ClassDB::get_property_setter("Shapes", "mode"), StringName("set_mode"));
	memdelete(s);
}

TEST_F(ClassDBTest, PropertyValidatorAdjustsCopies) {
	ValidatedThing *t = memnew(ValidatedThing);
	List<PropertyInfo> list;
	// With an object given, each entry is passed as a copy through its _validate_property; the
	// second listing has no object and shows the registered usage unchanged.
	ClassDB::get_property_list("Shapes", &list, true, t);
	ASSERT_GE(list.size(), 1);
	EXPECT_EQ(list.front()->get().name, "mode");
	EXPECT_EQ(list.front()->get().usage, uint32_t(PROPERTY_USAGE_NOEDITOR));
	List<PropertyInfo> plain;
	ClassDB::get_property_list("Shapes", &plain, true);
	EXPECT_EQ(plain.front()->get().usage, uint32_t(PROPERTY_USAGE_DEFAULT));
	memdelete(t);
}

TEST_F(ClassDBTest, ConstantsAndEnums) {
	bool ok = false;
	EXPECT_EQ(ClassDB::get_integer_constant("ValidatedThing", "MODE_B", &ok), 5);
	EXPECT_TRUE(ok);
	// 0 could also be a real value, such as MODE_A, so ok is what tells a missing constant apart.
	EXPECT_EQ(ClassDB::get_integer_constant("Shapes", "NOPE", &ok), 0);
	EXPECT_FALSE(ok);

	List<StringName> constants;
	ClassDB::get_enum_constants("Shapes", "Mode", &constants);
	ASSERT_EQ(constants.size(), 2);
	EXPECT_EQ(constants.front()->get(), StringName("MODE_A"));
	EXPECT_EQ(ClassDB::get_integer_constant_enum("Shapes", "MODE_B"), StringName("Mode"));
	EXPECT_EQ(ClassDB::get_integer_constant_enum("Shapes", "LOOSE"), StringName());

	List<String> all;
	ClassDB::get_integer_constant_list("Shapes", &all, true);
	ASSERT_EQ(all.size(), 3);
	EXPECT_EQ(all.back()->get(), "LOOSE");

	// Rebinding LOOSE is refused and 99 stays; the unknown class is refused too. Each leaves one
	// report, in call order.
	ClassDB::bind_integer_constant("Shapes", StringName(), "LOOSE", 1);
	EXPECT_EQ(ClassDB::get_integer_constant("Shapes", "LOOSE"), 99);
	ClassDB::bind_integer_constant("NoSuchClass", StringName(), "X", 1);
	EXPECT_EQ(take_errors(), (std::vector<std::string>{ "Method/Function Failed.", "Condition ' !type ' is true." }));

	// Object's own connect flags are an enumeration.
	EXPECT_EQ(ClassDB::get_integer_constant("Object", "CONNECT_REFERENCE_COUNTED"), 8);
	EXPECT_EQ(ClassDB::get_integer_constant_enum("Object", "CONNECT_ONESHOT"), StringName("ConnectFlags"));
}

TEST_F(ClassDBTest, InstancingByName) {
	Object *o = ClassDB::instance("ConcreteThing");
	ASSERT_NE(o, nullptr);
	EXPECT_EQ(o->get_class(), "ConcreteThing");
	memdelete(o);

	EXPECT_EQ(ClassDB::instance("AbstractThing"), nullptr);
	EXPECT_EQ(ClassDB::instance("NoSuchClass"), nullptr);
	// A virtual class and an unknown one both give null, but through different checks: the first
	// is found and has no creation function, the second is not found.
	EXPECT_EQ(take_errors(), (std::vector<std::string>{ "Condition ' !ti->creation_func ' is true. returned: __null", "Condition ' !ti ' is true. returned: __null" }));

	// A compatibility alias instances its target.
	o = ClassDB::instance("OldThing");
	ASSERT_NE(o, nullptr);
	EXPECT_EQ(o->get_class(), "ConcreteThing");
	memdelete(o);

	// The flag sits in the shared registry, so it must be switched back on before the test ends,
	// or later tests could not create the class. can_instance answers false without a report,
	// which is why only instance() shows up in the errors.
	ClassDB::set_class_enabled("ConcreteThing", false);
	EXPECT_EQ(ClassDB::instance("ConcreteThing"), nullptr);
	EXPECT_FALSE(ClassDB::can_instance("ConcreteThing"));
	ClassDB::set_class_enabled("ConcreteThing", true);
	EXPECT_EQ(take_errors(), (std::vector<std::string>{ "Condition ' ti->disabled ' is true. returned: __null" }));
	EXPECT_TRUE(ClassDB::can_instance("ConcreteThing"));
	EXPECT_FALSE(ClassDB::can_instance("AbstractThing"));
}

TEST_F(ClassDBTest, HierarchyQueries) {
	EXPECT_TRUE(ClassDB::class_exists("Shapes"));
	EXPECT_TRUE(ClassDB::is_parent_class("ValidatedThing", "Object"));
	EXPECT_FALSE(ClassDB::is_parent_class("Shapes", "ValidatedThing"));
	EXPECT_EQ(ClassDB::get_parent_class("ConcreteThing"), StringName("AbstractThing"));
	EXPECT_EQ(ClassDB::get_parent_class("NoSuchClass"), StringName());
	EXPECT_EQ(take_errors(), (std::vector<std::string>{ "Condition ' !ti ' is true. returned: StringName()" }));
	// Only the checked variant reports; this one gives the same empty name in silence.
	EXPECT_EQ(ClassDB::get_parent_class_nocheck("NoSuchClass"), StringName());

	List<StringName> inheriters;
	ClassDB::get_inheriters_from_class("Shapes", &inheriters);
	ASSERT_EQ(inheriters.size(), 1);
	EXPECT_EQ(inheriters.front()->get(), StringName("ValidatedThing"));

	EXPECT_EQ(ClassDB::get_api_hash(ClassDB::API_CORE), 0u);
	EXPECT_EQ(ClassDB::get_api_type("Object"), ClassDB::API_CORE);
	EXPECT_TRUE(ClassDB::has_signal("ValidatedThing", "changed"));
	EXPECT_TRUE(ClassDB::has_signal("ValidatedThing", "script_changed"));

	// Registering a class twice or under an unknown parent.
	ClassDB::_add_class2("Shapes", "Object");
	ClassDB::_add_class2("Orphan", "NoSuchParent");
	EXPECT_EQ(take_errors(), (std::vector<std::string>{ "Condition ' classes.has(name) ' is true.", "Condition ' !classes.has(ti.inherits) ' is true." }));
	EXPECT_TRUE(ClassDB::class_exists("Orphan"));
	EXPECT_EQ(ClassDB::get_parent_class("Orphan"), StringName("NoSuchParent"));
}

TEST_F(ClassDBTest, EngineSingletons) {
	Engine engine;
	// Fills the Engine that exists at this point, so engine has to be constructed first.
	register_core_singletons();
	EXPECT_TRUE(engine.has_singleton("ClassDB"));
	EXPECT_NE(Object::cast_to<_ClassDB>(engine.get_singleton_object("ClassDB")), nullptr);
	EXPECT_EQ(engine.get_singleton_object("Nope"), nullptr);
	EXPECT_EQ(take_errors(), (std::vector<std::string>{ "Condition ' !E ' is true. returned: __null" }));
	List<Engine::Singleton> singletons;
	engine.get_singletons(&singletons);
	std::vector<std::string> names;
	for (const List<Engine::Singleton>::Element *E = singletons.front(); E; E = E->next()) {
		names.push_back(String(E->get().name).utf8().get_data());
	}
	// The order scripts list them in; no settings store or resolver exists here.
	EXPECT_EQ(names, (std::vector<std::string>{ "ResourceLoader", "ResourceSaver", "OS", "Engine", "ClassDB", "Marshalls", "JSON" }));
	EXPECT_NE(Object::cast_to<_Engine>(engine.get_singleton_object("Engine")), nullptr);
	Variant::CallError ce;
	Object *loader = engine.get_singleton_object("ResourceLoader");
	EXPECT_EQ(call(loader, "has", { "res://no_such_file.tres" }, &ce), Variant(false));
	EXPECT_EQ(ce.error, Variant::CallError::CALL_OK);
	EXPECT_EQ(take_errors(), (std::vector<std::string>{ "ResourceLoader.has() is deprecated, please replace it with the equivalent has_cached() or the new exists()." }));
	Object *engine_object = engine.get_singleton_object("Engine");
	// The bound _Engine object forwards to engine itself: 0.5 set through it is read back both
	// from the C++ side and as the time_scale property.
	call(engine_object, "set_time_scale", { 0.5 });
	EXPECT_FLOAT_EQ(engine.get_time_scale(), 0.5f);
	EXPECT_EQ(call(engine_object, "get", { "time_scale" }), Variant(0.5));
	EXPECT_EQ(call(engine_object, "get_singleton", { "ClassDB" }), Variant(engine.get_singleton_object("ClassDB")));
	EXPECT_EQ(int(Dictionary(call(engine_object, "get_version_info", {}))["major"]), VERSION_MAJOR);
}

TEST_F(ClassDBTest, ScriptFacingRegistry) {
	_ClassDB *db = memnew(_ClassDB);
	// v is the only owner, as the count of 1 shows, and r is a plain pointer to the same object.
	// The object goes when v does, so it needs no memdelete.
	Variant v = call(db, "instance", { "Reference" });
	Reference *r = Object::cast_to<Reference>(static_cast<Object *>(v));
	ASSERT_NE(r, nullptr);
	EXPECT_EQ(r->reference_get_count(), 1);

	Variant::CallError ce;
	EXPECT_EQ(call(db, "class_get_integer_constant", { "Shapes", "MODE_B" }, &ce), Variant(5));
	EXPECT_EQ(call(db, "is_parent_class", { "ValidatedThing", "Shapes" }), Variant(true));
	EXPECT_EQ(call(db, "class_has_method", { "Shapes", "plain", true }), Variant(true));

	Shapes *s = memnew(Shapes);
	// The two results of ClassDB::set_property become error codes: a property that exists but
	// refuses the value gives ERR_INVALID_DATA, an unknown one ERR_UNAVAILABLE.
	EXPECT_EQ(int(call(db, "class_set_property", { s, "read_only", 1 })), int(ERR_INVALID_DATA));
	EXPECT_EQ(int(call(db, "class_set_property", { s, "nothing", 1 })), int(ERR_UNAVAILABLE));
	EXPECT_EQ(int(call(db, "class_get_property", { s, "read_only" })), 42);
	memdelete(s);
	memdelete(db);
}

} // namespace
