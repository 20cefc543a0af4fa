/*
 * Checks when counted objects live and die under Ref and Variant, which share ownership, and under
 * WeakRef and FuncRef, which do not. Tests keep an object's instance id and look it up in
 * ObjectDB, because a raw pointer cannot be examined once the object is gone. The two small
 * classes here are registered once for the process by the fixture before they are used.
 */
#include "core/reference.h"

#include "core/func_ref.h"

#include "object_fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Tracked : public Reference {
	OVCLASS(Tracked, Reference);

protected:
	static void _bind_methods() {
		// Binding by name is what lets FuncRef reach the method through a string.
		ClassDB::bind_method(D_METHOD("twice", "n"), &Tracked::twice);
	}

public:
	int twice(int p_n) const { return p_n * 2; }
};

// Shares only the Reference base with Tracked, so converting a Tracked value to it must fail.
class Other : public Reference {
	OVCLASS(Other, Reference);
};

class ReferenceTest : public ObjectModelTest {
protected:
	void SetUp() override {
		ObjectModelTest::SetUp();
		// SetUp runs before each test, but class registration is process-wide and is done once.
		static bool registered = false;
		if (!registered) {
			ClassDB::register_class<Tracked>();
			ClassDB::register_class<Other>();
			registered = true;
		}
	}
};

TEST_F(ReferenceTest, CountsFollowTheHandles) {
	Tracked *raw = memnew(Tracked);
	const ObjectID id = raw->get_instance_id();
	// A new object already counts 1 though no handle exists. The first Ref adopts that count
	// instead of adding to it, so the object is freed when the last handle goes.
	EXPECT_EQ(raw->reference_get_count(), 1);
	EXPECT_FALSE(raw->is_referenced());
	{
		Ref<Tracked> a = raw;
		EXPECT_EQ(raw->reference_get_count(), 1); // the first handle takes the object over
		EXPECT_TRUE(raw->is_referenced());
		{
			Ref<Tracked> b = a;
			EXPECT_EQ(raw->reference_get_count(), 2);
			Variant v = a;
			EXPECT_EQ(raw->reference_get_count(), 3);
		}
		EXPECT_EQ(raw->reference_get_count(), 1);
		EXPECT_NE(ObjectDB::get_instance(id), nullptr);
	}
	EXPECT_EQ(ObjectDB::get_instance(id), nullptr);
}

TEST_F(ReferenceTest, VariantKeepsAReferenceAlive) {
	Variant v;
	ObjectID id = 0;
	{
		Ref<Tracked> r;
		r.instance();
		id = r->get_instance_id();
		v = r;
	}
	ASSERT_NE(ObjectDB::get_instance(id), nullptr);
	Ref<Tracked> back = v;
	EXPECT_TRUE(back.is_valid());
	// One count for v and one for back; r has already gone out of scope.
	EXPECT_EQ(back->reference_get_count(), 2);
	Ref<Other> wrong = v; // a value of another class gives a null reference
	EXPECT_TRUE(wrong.is_null());
	back.unref();
	v = Variant();
	EXPECT_EQ(ObjectDB::get_instance(id), nullptr);
}

TEST_F(ReferenceTest, CountNeverRisesFromZero) {
	Tracked *raw = memnew(Tracked);
	EXPECT_TRUE(raw->unreference()); // count 1 -> 0: the owner would delete now
	EXPECT_FALSE(raw->reference());
	EXPECT_FALSE(raw->init_ref());
	Ref<Tracked> r = raw;
	EXPECT_TRUE(r.is_null());
	// The handle refused the object at count zero and so does not own it, which leaves the
	// deletion to the test.
	memdelete(raw);
}

TEST_F(ReferenceTest, ScriptVisibleCounting) {
	Ref<Tracked> r;
	r.instance();
	EXPECT_EQ(r->call("reference"), Variant(true));
	EXPECT_EQ(r->reference_get_count(), 2);
	// False means the count did not reach zero. Calls made by name must balance, or the handle
	// would no longer match the count.
	EXPECT_EQ(r->call("unreference"), Variant(false));
	EXPECT_EQ(r->reference_get_count(), 1);
}

TEST_F(ReferenceTest, WeakRefDoesNotKeepAlive) {
	Ref<WeakRef> weak;
	weak.instance();

	// A plain object comes back as a plain value, and as null once freed.
	Object *plain = memnew(Object);
	weak->set_obj(plain);
	EXPECT_EQ(static_cast<Object *>(weak->get_ref()), plain);
	memdelete(plain);
	EXPECT_EQ(weak->get_ref().get_type(), Variant::NIL);

	// A Reference comes back as a new counted reference.
	Ref<Tracked> strong;
	strong.instance();
	weak->set_ref(strong);
	{
		Variant v = weak->get_ref();
		EXPECT_EQ(static_cast<Object *>(v), strong.ptr());
		// The Variant holds a counted reference only for this block, so the count falls back to 1
		// after it.
		EXPECT_EQ(strong->reference_get_count(), 2);
	}
	EXPECT_EQ(strong->reference_get_count(), 1);
	strong.unref();
	EXPECT_EQ(weak->get_ref().get_type(), Variant::NIL);
	EXPECT_EQ(weak->call("get_ref").get_type(), Variant::NIL);
}

TEST_F(ReferenceTest, FuncRefCallsUntilItsTargetDies) {
	Ref<FuncRef> f;
	f.instance();
	Variant::CallError ce;
	// With no target set, call_func signals the failure through ce alone; call_funcv has no such
	// argument and reports an error instead, as the list at the end shows.
	f->call_func(nullptr, 0, ce);
	EXPECT_EQ(ce.error, Variant::CallError::CALL_ERROR_INSTANCE_IS_NULL);
	EXPECT_FALSE(f->is_valid());

	Ref<Tracked> target;
	target.instance();
	f->set_instance(target.ptr());
	f->set_function("twice");
	EXPECT_TRUE(f->is_valid());
	Variant n = 21;
	const Variant *args[1] = { &n };
	EXPECT_EQ(f->call_func(args, 1, ce), Variant(42));
	EXPECT_EQ(ce.error, Variant::CallError::CALL_OK);
	Array arr;
	arr.push_back(5);
	EXPECT_EQ(f->call_funcv(arr), Variant(10));
	EXPECT_EQ(f->call("call_func", args, 1, ce), Variant(42));

	f->set_instance(nullptr); // refused: keeps the old target
	EXPECT_TRUE(f->is_valid());
	// FuncRef holds no count on its target, so dropping the only handle frees the object.
	target.unref();
	EXPECT_EQ(f->call_func(args, 1, ce), Variant());
	EXPECT_EQ(ce.error, Variant::CallError::CALL_ERROR_INSTANCE_IS_NULL);
	EXPECT_EQ(f->call_funcv(arr), Variant());
	EXPECT_FALSE(f->is_valid());

	Ref<FuncRef> unset;
	unset.instance();
	EXPECT_EQ(unset->call_funcv(arr), Variant());
	EXPECT_EQ(take_errors(), (std::vector<std::string>{
								 "Parameter ' p_obj ' is null.",
								 "Condition ' !obj ' is true. returned: Variant()",
								 "Condition ' id == 0 ' is true. returned: Variant()",
							 }));
}

} // namespace
