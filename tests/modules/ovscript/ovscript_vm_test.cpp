// The interpreter run on hand-assembled code: arithmetic and loops, argument
// checks, default arguments, runtime error texts, yields and their states, an owner
// freed by its own script, fresh container literals and runaway recursion.

#include "modules/ovscript/ovscript_function.h"

#include "core/class_db.h"
#include "core/message_queue.h"
#include "core/object.h"
#include "tests/core/captured_errors.h"

#include "ovscript_assembler.h"

#include "ovscript_test_types.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using F = OVScriptFunction;
using A = OVScriptAssembler;

// The buffer from p_text.utf8() lives only until the end of this statement, so the text is copied
// into a std::string before it goes.
std::string utf8(const String &p_text) {
	return std::string(p_text.utf8().get_data());
}

// A class link for tests: a table of functions and constants, an optional base.
class TestClass : public OVScriptClassLink {
public:
	// Not owned. It may point back at this same object, as the recursion test does, and
	// find_constant follows it until a name is found or the chain ends in null.
	TestClass *base = nullptr;
	// Borrowed pointers to functions that live in the test body; both must stay in scope while
	// scripts run.
	std::map<std::string, OVScriptFunction *> functions;
	Dictionary constants;
	Ref<Reference> ref;

	TestClass() { ref.instance(); }
	// An own constant hides one of the same name in the base. The name is turned into a String
	// because the tests fill the table with text keys. The result points into the dictionary, so
	// it is good only while that entry stays in place.
	const Variant *find_constant(const StringName &p_name) const override {
		const Variant *v = constants.getptr(String(p_name));
		return v ? v : (base ? base->find_constant(p_name) : nullptr);
	}
	OVScriptClassLink *get_base_class_link() const override { return base; }
	// Unlike find_constant this looks in the own table only and returns null for an unknown name;
	// going on to the base is left to the caller.
	OVScriptFunction *get_declared_function(const StringName &p_name) const override {
		auto it = functions.find(utf8(String(p_name)));
		return it == functions.end() ? nullptr : it->second;
	}
	StringName get_native_base_name() const override { return StringName("Object"); }
	bool is_class_of(const Object *) const override { return false; }
	// Lends the reference made in the constructor; the class link keeps ownership.
	Reference *get_class_reference() override { return ref.ptr(); }
	String get_source_path() const override { return "res://test.ov"; }
};

class OVScriptVMTest : public CapturedErrors {
protected:
	MessageQueue *queue = nullptr;
	void SetUp() override {
		CapturedErrors::SetUp();
		ensure_ovscript_test_types();
		queue = new MessageQueue();
	}
	// Undoes SetUp in reverse order. The call depth limit is static state of the function class,
	// so it goes back to its default here and a test that changes it cannot affect the next one.
	void TearDown() override {
		delete queue;
		F::set_max_call_depth(F::DEFAULT_MAX_CALL_DEPTH);
		CapturedErrors::TearDown();
	}

	// Calls the function with pointers to the listed values. They stay valid for the whole call
	// because the list lives until the caller's statement ends, but not after it, so a function
	// that yields cannot rely on them later. The call error is handed out only when r_error is
	// given.
	Variant run(F &p_function, std::initializer_list<Variant> p_args = {}, OVScriptInstanceLink *p_instance = nullptr, Variant::CallError *r_error = nullptr) {
		std::vector<const Variant *> ptrs;
		for (const Variant &v : p_args) {
			ptrs.push_back(&v);
		}
		Variant::CallError ce;
		Variant ret = p_function.call(p_instance, ptrs.data(), int(ptrs.size()), ce);
		if (r_error) {
			*r_error = ce;
		}
		return ret;
	}
};

// Slot 0 holds n, 1 the sum, 2 the loop variable and 3 the iterator's own state, which makes the
// four slots given to finish.
TEST_F(OVScriptVMTest, SumsAnIntegerRangeWithIterate) {
	// var s = 0; for i in n: s += i; return s
	F f;
	f.name = "sum";
	f.argument_count = 1;
	A a(&f);
	int done = a.label(), body = a.label(), loop = a.label(), exit_jump = a.label();
	a.emit(F::OPCODE_ASSIGN, { A::var(1), a.constant(0) });
	// Stores the first element in slot 2 and falls through, or goes to exit_jump when there is
	// none.
	a.emit(F::OPCODE_ITERATE_BEGIN, { A::stack(3), A::var(0), a.to(exit_jump), A::var(2) });
	// Skips the ITERATE below: the first element is already loaded, and advancing now would lose
	// it.
	a.emit(F::OPCODE_JUMP, { a.to(body) });
	a.bind(exit_jump);
	a.emit(F::OPCODE_JUMP, { a.to(done) });
	a.bind(loop);
	a.emit(F::OPCODE_ITERATE, { A::stack(3), A::var(0), a.to(exit_jump), A::var(2) });
	a.bind(body);
	// The operands are operator, left, right, destination, so this is s = s + i with the sum
	// written over its own left operand.
	a.emit(F::OPCODE_OPERATOR, { Variant::OP_ADD, A::var(1), A::var(2), A::var(1) });
	a.emit(F::OPCODE_JUMP, { a.to(loop) });
	a.bind(done);
	a.emit(F::OPCODE_RETURN, { A::var(1) });
	a.finish(4);

	// Ten gives 0 + 1 + ... + 9 = 45. Zero and the empty array both leave through ITERATE_BEGIN at
	// once, so the sum keeps its starting 0.
	EXPECT_EQ(int64_t(run(f, { 10 })), 45);
	EXPECT_EQ(int64_t(run(f, { 0 })), 0);
	Array empty;
	EXPECT_EQ(int64_t(run(f, { empty })), 0);
	// The message after << is evaluated only when the check fails, so errs[0] is read only if
	// there is an entry.
	std::vector<std::string> errs = take_errors();
	EXPECT_TRUE(errs.empty()) << errs[0];
}

TEST_F(OVScriptVMTest, InvalidOperatorWritesNilAndReportsWhere) {
	// for x in [1, "a"]: out.append(1 + x) -- the second sum must not repeat 2.
	F f;
	f.name = "bad_add";
	f.source = "res://bad_add.ov";
	f.argument_count = 1;
	A a(&f);
	int done = a.label(), loop = a.label(), exit_jump = a.label(), body = a.label();
	a.emit(F::OPCODE_ASSIGN, { A::var(1), a.constant(Array()) });
	// Puts a newly built array in place of the constant one, so that append does not work on the
	// function's constant.
	a.emit(F::OPCODE_CONSTRUCT_ARRAY, { 0, A::var(1) });
	a.emit(F::OPCODE_ITERATE_BEGIN, { A::stack(3), A::var(0), a.to(exit_jump), A::var(2) });
	a.emit(F::OPCODE_JUMP, { a.to(body) });
	a.bind(exit_jump);
	a.emit(F::OPCODE_JUMP, { a.to(done) });
	a.bind(loop);
	a.emit(F::OPCODE_ITERATE, { A::stack(3), A::var(0), a.to(exit_jump), A::var(2) });
	a.bind(body);
	a.emit(F::OPCODE_LINE, { 7 });
	// The sum goes to the same temporary in both passes. The first leaves 2 there, and the failing
	// second has to overwrite it with null.
	a.emit(F::OPCODE_OPERATOR, { Variant::OP_ADD, a.constant(1), A::var(2), A::stack(4) });
	// The operands are argument count, base, method, the arguments and the destination; a nil
	// destination drops the result.
	a.emit(F::OPCODE_CALL, { 1, A::var(1), a.name("append"), A::stack(4), A::nil() });
	a.emit(F::OPCODE_JUMP, { a.to(loop) });
	a.bind(done);
	a.emit(F::OPCODE_RETURN, { A::var(1) });
	a.finish(5, 1);

	Array input;
	input.push_back(1);
	input.push_back("a");
	Array out = run(f, { input });
	ASSERT_EQ(out.size(), 2);
	// First pass: 1 + 1 = 2. Second pass: 1 + "a" fails, null is appended and the loop still runs
	// to its end, which gives [2, null] and one report.
	EXPECT_EQ(int64_t(out[0]), 2);
	EXPECT_EQ(out[1].get_type(), Variant::NIL);
	std::vector<std::string> errs = take_errors();
	ASSERT_EQ(errs.size(), 1u);
	EXPECT_EQ(errs[0], "Invalid operands 'int' and 'String' in operator '+'.");
}

TEST_F(OVScriptVMTest, RuntimeErrorTextsTable) {
	struct Case {
		Variant::Operator op;
		Variant left, right;
		const char *text;
	};
	const Case cases[] = {
		{ Variant::OP_DIVIDE, 1, 0, "Division by zero error in operator '/'." },
		{ Variant::OP_MODULE, 1, 0, "Modulo by zero error in operator '%'." },
		{ Variant::OP_SUBTRACT, "x", 1, "Invalid operands 'String' and 'int' in operator '-'." },
	};
	for (const Case &c : cases) {
		F f;
		f.name = "op";
		A a(&f);
		// The 99 makes a skipped write visible: null can come back only if the failed operator
		// clears its destination.
		a.emit(F::OPCODE_ASSIGN, { A::stack(0), a.constant(99) });
		a.emit(F::OPCODE_OPERATOR, { c.op, a.constant(c.left), a.constant(c.right), A::stack(0) });
		a.emit(F::OPCODE_RETURN, { A::stack(0) });
		a.finish(1);
		EXPECT_EQ(run(f).get_type(), Variant::NIL) << c.text;
		// Taking the errors must also empty the list, since each round expects exactly one.
		std::vector<std::string> errs = take_errors();
		ASSERT_EQ(errs.size(), 1u) << c.text;
		EXPECT_EQ(errs[0], c.text);
	}

	// An unknown method on a built-in type: the destination gets the call's null (not
	// the value an earlier use of that temporary left), the function goes on.
	F f;
	f.name = "call";
	A a(&f);
	a.emit(F::OPCODE_ASSIGN, { A::stack(0), a.constant(5) });
	a.emit(F::OPCODE_CALL_RETURN, { 0, a.constant(1), a.name("nope"), A::stack(0) });
	a.emit(F::OPCODE_RETURN, { A::stack(0) });
	a.finish(1);
	EXPECT_EQ(run(f).get_type(), Variant::NIL);
	std::vector<std::string> errs = take_errors();
	ASSERT_EQ(errs.size(), 1u);
	EXPECT_EQ(errs[0], "Invalid call. Nonexistent function 'nope' in base 'int'.");
}

TEST_F(OVScriptVMTest, ArgumentCountsTypesAndDefaults) {
	// func f(a: float, b = 2): return [a, b]
	F f;
	f.name = "f";
	f.argument_count = 2;
	// Only the first argument is typed. The default-made type pushed for the second leaves it open
	// to a value of any type.
	OVScriptDataType real_type;
	real_type.has_type = true;
	real_type.kind = OVScriptDataType::KIND_BUILTIN;
	real_type.builtin_type = Variant::REAL;
	f.argument_types.push_back(real_type);
	f.argument_types.push_back(OVScriptDataType());
	A a(&f);
	a.emit(F::OPCODE_JUMP_TO_DEF_ARGUMENT);
	// The code offset where b gets its default. The offset taken after the assignment is the entry
	// for a call that passes b itself.
	int b_default = a.position();
	a.emit(F::OPCODE_ASSIGN, { A::var(1), a.constant(2) });
	int after = a.position();
	a.emit(F::OPCODE_CONSTRUCT_ARRAY, { 2, A::var(0), A::var(1), A::stack(2) });
	a.emit(F::OPCODE_RETURN, { A::stack(2) });
	a.finish(3);
	// Indexed by the number of arguments left out: entry 0 skips the assignment, entry 1 runs it.
	// f(3) omits one and starts at b_default, while f(1.5, 9) omits none and starts after it. One
	// entry more than there are defaults is therefore needed.
	f.default_arguments.push_back(after);
	f.default_arguments.push_back(b_default);

	Variant::CallError ce;
	Array r = run(f, { 3 }, nullptr, &ce);
	ASSERT_EQ(ce.error, Variant::CallError::CALL_OK);
	// The integer 3 is converted to the declared type on entry instead of being refused.
	EXPECT_EQ(r[0].get_type(), Variant::REAL);
	EXPECT_EQ(double(r[0]), 3.0);
	EXPECT_EQ(int64_t(r[1]), 2);
	r = run(f, { 1.5, 9 }, nullptr, &ce);
	EXPECT_EQ(int64_t(r[1]), 9);

	EXPECT_EQ(run(f, { 1, 2, 3 }, nullptr, &ce).get_type(), Variant::NIL);
	EXPECT_EQ(ce.error, Variant::CallError::CALL_ERROR_TOO_MANY_ARGUMENTS);
	// What expected holds depends on the error: the most arguments allowed here (2), the fewest
	// needed below (1), and the wanted type for an invalid argument.
	EXPECT_EQ(ce.expected, 2);
	run(f, {}, nullptr, &ce);
	EXPECT_EQ(ce.error, Variant::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS);
	EXPECT_EQ(ce.expected, 1);
	run(f, { "text" }, nullptr, &ce);
	EXPECT_EQ(ce.error, Variant::CallError::CALL_ERROR_INVALID_ARGUMENT);
	EXPECT_EQ(ce.argument, 0);
	EXPECT_EQ(ce.expected, Variant::REAL);
}

TEST_F(OVScriptVMTest, ContainerLiteralsAreFreshOnEveryEvaluation) {
	// func f(): return [] -- two calls must not share the array.
	F f;
	f.name = "f";
	A a(&f);
	a.emit(F::OPCODE_CONSTRUCT_ARRAY, { 0, A::stack(0) });
	a.emit(F::OPCODE_RETURN, { A::stack(0) });
	a.finish(1);
	Array first = run(f);
	// If both calls returned the same array, this element would show up in the second result.
	first.push_back(1);
	Array second = run(f);
	EXPECT_EQ(second.size(), 0);
}

// Yields with a local string and array in the frame: the state must own them, so
// resuming sees them intact (and the sanitizers see no use after free).
void build_yielder(F &f, int p_yields) {
	// Each YIELD is followed by a YIELD_RESUME that stores the resume value in slot 2, so a later
	// resume replaces an earlier value. Resuming two yields with 1 and then 3 ends in ["kept
	// text", 3].
	f.name = "yielder";
	A a(&f);
	a.emit(F::OPCODE_ASSIGN, { A::var(0), a.constant("kept text") });
	a.emit(F::OPCODE_CONSTRUCT_ARRAY, { 1, A::var(0), A::var(1) });
	for (int i = 0; i < p_yields; i++) {
		a.emit(F::OPCODE_YIELD);
		a.emit(F::OPCODE_YIELD_RESUME, { A::stack(2) });
	}
	a.emit(F::OPCODE_CALL, { 1, A::var(1), a.name("append"), A::stack(2), A::nil() });
	a.emit(F::OPCODE_RETURN, { A::var(1) });
	a.finish(3, 1);
}

TEST_F(OVScriptVMTest, YieldHandsTheFrameToTheStateAndResumesOnce) {
	F f;
	build_yielder(f, 1);
	// The returned Variant is a temporary that goes at the end of this statement, so the Ref has
	// to take its own hold on the state within the same statement.
	Ref<OVScriptFunctionState> state = Ref<OVScriptFunctionState>(Object::cast_to<OVScriptFunctionState>(run(f).get_object()));
	ASSERT_TRUE(state.is_valid());
	EXPECT_TRUE(state->is_valid());
	Array r = state->resume("resumed");
	ASSERT_EQ(r.size(), 2);
	EXPECT_EQ(utf8(r[0]), "kept text");
	EXPECT_EQ(utf8(r[1]), "resumed");
	EXPECT_FALSE(state->is_valid());
	EXPECT_EQ(state->resume().get_type(), Variant::NIL);
	std::vector<std::string> errs = take_errors();
	ASSERT_EQ(errs.size(), 1u);
	// The text quotes the condition and the return value of the check that refused, so rewording
	// that check means changing this line too.
	EXPECT_EQ(errs[0], "Condition ' !function ' is true. returned: Variant()");
}

// Collects what a signal delivers, and serves as a plain emitter in the signal test. It is not
// reference counted, so the tests free it themselves.
class CompletedListener : public Object {
	OVCLASS(CompletedListener, Object);

public:
	Array results;
	void on_completed(const Variant &p_result) { results.push_back(p_result); }

protected:
	// connect is given the method by name, which works only for a method bound here on a
	// registered class.
	static void _bind_methods() { ClassDB::bind_method(D_METHOD("on_completed", "result"), &CompletedListener::on_completed); }
};

// The static's initialiser runs once per process, so any number of tests may call this without
// registering the class twice.
void register_listener() {
	static bool registered = (ClassDB::register_class<CompletedListener>(), true);
	(void)registered;
}

TEST_F(OVScriptVMTest, YieldingTwiceChainsStatesAndEachIsSpent) {
	register_listener();
	F f;
	build_yielder(f, 2);
	Ref<OVScriptFunctionState> first = Ref<OVScriptFunctionState>(Object::cast_to<OVScriptFunctionState>(run(f).get_object()));
	ASSERT_TRUE(first.is_valid());
	CompletedListener *listener = memnew(CompletedListener);
	first->connect("completed", listener, "on_completed");

	// Resuming runs on to the second yield, which hands the frame to a new state instead of
	// returning a result. The function has not finished, so nothing is emitted yet.
	Ref<OVScriptFunctionState> second = Ref<OVScriptFunctionState>(Object::cast_to<OVScriptFunctionState>(first->resume(1).get_object()));
	ASSERT_TRUE(second.is_valid());
	EXPECT_NE(second.ptr(), first.ptr());
	EXPECT_EQ(listener->results.size(), 0);
	// The first state is spent: resuming it again must not run the frame a second time.
	EXPECT_FALSE(first->is_valid());
	EXPECT_EQ(first->resume(2).get_type(), Variant::NIL);
	// Discards the report from the refused resume just above.
	take_errors();

	Array r = second->resume(3);
	ASSERT_EQ(r.size(), 2);
	EXPECT_EQ(int64_t(r[1]), 3);
	// The listener is connected to the first state only, yet it hears the end reached through the
	// second: completion is passed back to the state the caller got first.
	ASSERT_EQ(listener->results.size(), 1);
	EXPECT_EQ(Array(listener->results[0]).size(), 2);
	memdelete(listener);
}

TEST_F(OVScriptVMTest, YieldOnSignalResumesOnceThroughAOneShotConnection) {
	register_listener();
	// yield(obj, "fire"); return resume value
	F f;
	f.name = "waiter";
	f.argument_count = 1;
	A a(&f);
	// Waits on the object in argument 0 for the named signal; the emitted value then arrives
	// through YIELD_RESUME as if passed to resume.
	a.emit(F::OPCODE_YIELD_SIGNAL, { A::var(0), a.constant("fire") });
	a.emit(F::OPCODE_YIELD_RESUME, { A::stack(1) });
	a.emit(F::OPCODE_RETURN, { A::stack(1) });
	a.finish(2);

	CompletedListener *emitter = memnew(CompletedListener);
	emitter->add_user_signal(MethodInfo("fire", PropertyInfo(Variant::NIL, "value")));
	CompletedListener *listener = memnew(CompletedListener);
	{
		// The block ends this test's own references to the state. The emission below must still
		// resume it, so the wait itself has to keep the state alive.
		Variant state_value = run(f, { Variant(emitter) });
		Ref<OVScriptFunctionState> state = Ref<OVScriptFunctionState>(Object::cast_to<OVScriptFunctionState>(state_value.get_object()));
		ASSERT_TRUE(state.is_valid());
		state->connect("completed", listener, "on_completed");
	}
	emitter->emit_signal("fire", 42);
	// Must reach nothing: a second resume would add a result or report a spent state, and both are
	// checked below.
	emitter->emit_signal("fire", 43);
	ASSERT_EQ(listener->results.size(), 1);
	EXPECT_EQ(int64_t(listener->results[0]), 42);
	EXPECT_TRUE(take_errors().empty());
	memdelete(emitter);
	memdelete(listener);
}

TEST_F(OVScriptVMTest, OwnerFreedByItsOwnScriptStopsTheFunction) {
	// self.free(); member0 = 5; return 1
	F f;
	f.name = "suicide";
	A a(&f);
	// Frees the owner in the middle of the function. The interpreter has to notice before the next
	// instruction, which would write a member.
	a.emit(F::OPCODE_CALL, { 0, A::self(), a.name("free"), A::nil() });
	a.emit(F::OPCODE_ASSIGN, { A::member(0), a.constant(5) });
	a.emit(F::OPCODE_RETURN, { a.constant(1) });
	a.finish(1);

	OVScriptInstanceLink instance;
	// The link and its members live in the test, so they can still be read once the owner is gone.
	// There is no memdelete here because the script frees the owner.
	instance.owner = memnew(Object);
	instance.members.resize(1);
	// Null, not the 1 of the RETURN, shows that the function stopped at the call.
	EXPECT_EQ(run(f, {}, &instance).get_type(), Variant::NIL);
	EXPECT_EQ(instance.members[0].get_type(), Variant::NIL);
}

TEST_F(OVScriptVMTest, ResumingAfterTheOwnerWasFreedRunsNothing) {
	F f;
	f.name = "late";
	A a(&f);
	a.emit(F::OPCODE_YIELD);
	a.emit(F::OPCODE_YIELD_RESUME, { A::stack(0) });
	a.emit(F::OPCODE_ASSIGN, { A::member(0), a.constant(5) });
	a.emit(F::OPCODE_RETURN, { a.constant(1) });
	a.finish(1);

	OVScriptInstanceLink instance;
	instance.owner = memnew(Object);
	instance.members.resize(1);
	Variant state_value = run(f, {}, &instance);
	Ref<OVScriptFunctionState> state = Ref<OVScriptFunctionState>(Object::cast_to<OVScriptFunctionState>(state_value.get_object()));
	ASSERT_TRUE(state.is_valid());
	// The owner goes while the frame is parked in the state, so the check has to happen on resume
	// and not only when the function yielded.
	memdelete(instance.owner);
	EXPECT_FALSE(state->is_valid(true));
	EXPECT_EQ(state->resume().get_type(), Variant::NIL);
	EXPECT_EQ(instance.members[0].get_type(), Variant::NIL);
}

TEST_F(OVScriptVMTest, RunawayRecursionIsAScriptErrorNotACrash) {
	// func again(): return .again() through the base class, which is this class.
	TestClass cls;
	// With itself as base, each lookup through the base finds the same function again, so the call
	// never reaches an end of its own.
	cls.base = &cls;
	F f;
	f.name = "again";
	f.script = &cls;
	A a(&f);
	// The operands are method name, argument count and destination.
	a.emit(F::OPCODE_CALL_SELF_BASE, { a.name("again"), 0, A::stack(0) });
	a.emit(F::OPCODE_RETURN, { A::stack(0) });
	a.finish(1);
	cls.functions["again"] = &f;

	EXPECT_EQ(run(f).get_type(), Variant::NIL);
	// The frames above the refused call return without reporting their own failed
	// call, and the next call at the outermost level runs normally.
	std::vector<std::string> errs = take_errors();
	// One report for the whole unwinding, though every frame on the way out had a call that
	// failed.
	ASSERT_EQ(errs.size(), 1u);
	EXPECT_EQ(errs[0], "Stack overflow (stack size: 1024). Check for infinite recursion in your script.");

	F g;
	g.name = "seven";
	A b(&g);
	b.emit(F::OPCODE_RETURN, { b.constant(7) });
	b.finish(1);
	// Shows that the depth count came back down: had the refused call left it at the limit, this
	// call would be refused too.
	EXPECT_EQ(int64_t(run(g)), 7);
}

TEST_F(OVScriptVMTest, ClassConstantsGlobalsAndBadAddresses) {
	TestClass cls;
	cls.constants["LIMIT"] = 12;
	Variant globals[1] = { Variant("global value") };
	// The globals are static and shared by all functions. The table lives in this test, so it is
	// cleared at the end before the array goes.
	F::set_globals(globals, 1);
	F f;
	f.name = "consts";
	f.script = &cls;
	A a(&f);
	a.emit(F::OPCODE_CONSTRUCT_ARRAY, { 2, a.class_constant("LIMIT"), A::global(0), A::stack(0) });
	a.emit(F::OPCODE_RETURN, { A::stack(0) });
	a.finish(1);
	Array r = run(f);
	ASSERT_EQ(r.size(), 2);
	EXPECT_EQ(int64_t(r[0]), 12);
	EXPECT_EQ(utf8(r[1]), "global value");

	F bad;
	bad.name = "bad";
	A b(&bad);
	// Nothing here defines a named global, so the address cannot be resolved: the call yields null
	// and one report instead of a value.
	b.emit(F::OPCODE_RETURN, { F::make_address(F::ADDR_TYPE_NAMED_GLOBAL, 0) });
	b.finish(1);
	EXPECT_EQ(run(bad).get_type(), Variant::NIL);
	std::vector<std::string> errs = take_errors();
	ASSERT_EQ(errs.size(), 1u);
	EXPECT_EQ(errs[0], "Method/Function Failed, returning: __null");
	F::set_globals(nullptr, 0);
}

TEST_F(OVScriptVMTest, OperatorResultsMatchEvaluateAndMayAliasAnOperand) {
	// dst is the left operand: the integer fast path and evaluate alike must read
	// both operands before writing.
	const Variant values[] = { int64_t(INT64_MAX), int64_t(-3), int64_t(7), 2.5, "s" };
	// Tries every operator on all 25 ordered pairs, among them integer overflow, negative operands
	// and mixed types.
	for (int op = 0; op < Variant::OP_MAX; op++) {
		for (const Variant &x : values) {
			for (const Variant &y : values) {
				F f;
				f.name = "op";
				A a(&f);
				a.emit(F::OPCODE_ASSIGN, { A::stack(0), a.constant(x) });
				// Slot 0 is both left operand and destination. A result written before the right
				// operand and the types are read would spoil either the value or the report.
				a.emit(F::OPCODE_OPERATOR, { op, A::stack(0), a.constant(y), A::stack(0) });
				a.emit(F::OPCODE_RETURN, { A::stack(0) });
				a.finish(1);
				bool valid;
				Variant expected;
				// The expected result comes from evaluate, so no table of answers has to be kept
				// in step with the operators.
				Variant::evaluate(Variant::Operator(op), x, y, expected, valid);
				Variant got = run(f);
				// Taken for valid operators as well, so that no report carries over into the next
				// round.
				std::vector<std::string> errs = take_errors();
				if (valid) {
					EXPECT_TRUE(got.hash_compare(expected)) << Variant::get_operator_name(Variant::Operator(op)).utf8().get_data();
				} else {
					EXPECT_EQ(got.get_type(), Variant::NIL);
					// The report names the operands as they were, not the cleared
					// destination that aliases the left one.
					ASSERT_EQ(errs.size(), 1u);
					const std::string left = utf8(Variant::get_type_name(x.get_type()));
					EXPECT_NE(errs[0].find(left), std::string::npos) << errs[0];
					// None of the values is null, so this word could come only from reading the
					// destination after it was cleared.
					EXPECT_EQ(errs[0].find("Nil"), std::string::npos) << errs[0];
				}
			}
		}
	}
}

TEST_F(OVScriptVMTest, OpcodeNamesComeFromTheOneList) {
	EXPECT_STREQ(F::get_opcode_name(F::OPCODE_OPERATOR), "OPCODE_OPERATOR");
	EXPECT_STREQ(F::get_opcode_name(F::OPCODE_END), "OPCODE_END");
	// Pins the numbering: adding or removing an opcode ahead of these two shifts them and fails
	// here.
	EXPECT_EQ(int(F::OPCODE_END), 39);
	EXPECT_EQ(int(F::OPCODE_ITERATE_BEGIN), 34);
}

} // namespace
