// The interpreter's inline paths against the general operations they stand in for:
// operators on numbers (quickened into opcodes of their own), appending to a string
// in place, 'for' over integers and arrays, array subscripts; and the check that
// refuses unsound code before any of it runs.

#include "modules/ovscript/ovscript_function.h"

#include "core/array.h"
#include "core/math/quat.h"
#include "core/math/rect2.h"
#include "core/math/vector2.h"
#include "core/math/vector3.h"
#include "core/message_queue.h"
#include "modules/ovscript/ovscript_functions.h"
#include "tests/core/captured_errors.h"

#include "ovscript_assembler.h"
#include "ovscript_test_types.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using F = OVScriptFunction;
using A = OVScriptAssembler;

std::string utf8(const String &p_text) {
	return std::string(p_text.utf8().get_data());
}

class OVScriptVMFastPathTest : public CapturedErrors {
protected:
	MessageQueue *queue = nullptr;
	void SetUp() override {
		CapturedErrors::SetUp();
		ensure_ovscript_test_types();
		queue = new MessageQueue();
	}
	void TearDown() override {
		delete queue;
		CapturedErrors::TearDown();
	}

	Variant run(F &p_function, std::vector<Variant> p_args = {}) {
		std::vector<const Variant *> ptrs;
		for (const Variant &v : p_args) {
			ptrs.push_back(&v);
		}
		Variant::CallError ce;
		return p_function.call(nullptr, ptrs.data(), int(ptrs.size()), ce);
	}
};

TEST_F(OVScriptVMFastPathTest, OperatorsMatchEvaluateForEveryPairAndDestination) {
	// Destinations: a fresh slot, the left operand, the right operand, and a slot
	// holding a String (the store must release it). Mixed ints and floats, the
	// integer extremes, shift counts at and past the width, bools, nil, a String and
	// vectors.
	const Variant values[] = { int64_t(0), int64_t(1), int64_t(-1), int64_t(7), int64_t(-3), int64_t(63), int64_t(64), int64_t(INT64_MAX), int64_t(INT64_MIN), 0.0, -0.0, 2.5, -7.25, 1e300, true, false, Variant(), "s", Vector2(1.5, -2), Vector2(0, 3), Vector3(1, 2, 3) };
	enum Dest {
		DEST_FRESH,
		DEST_LEFT,
		DEST_RIGHT,
		DEST_OVER_STRING,
		DEST_MAX
	};
	// Where the operands and the result live: each placement runs another form of
	// the prepared code (stack slots and constants decode directly, members in full;
	// an operator and the assignment of its result run as one instruction, which
	// stores both).
	enum Placement {
		PLACE_STACK,
		PLACE_CONSTANT_LEFT,
		PLACE_CONSTANT_RIGHT,
		PLACE_MEMBER_LEFT,
		PLACE_ASSIGNED,
		PLACE_ASSIGNED_TO_MEMBER,
		PLACE_MAX
	};
	// The code returns [destination, destination], or [assigned variable, temporary].
	auto build = [](F &p_f, int p_op, int p_place, int p_dest, const Variant *p_constant) {
		p_f.name = "op";
		p_f.argument_count = 2;
		A a(&p_f);
		// The operands come in as arguments (as constants, 0.0 and -0.0 would share one
		// slot), one replaced by a constant where the placement says so.
		int left = p_place == PLACE_MEMBER_LEFT ? A::member(0) : A::stack(0);
		int right = A::stack(1);
		if (p_place == PLACE_CONSTANT_LEFT) {
			left = a.constant(*p_constant);
		} else if (p_place == PLACE_CONSTANT_RIGHT) {
			right = a.constant(*p_constant);
		}
		const int slots[DEST_MAX] = { A::stack(3), left, right, A::stack(2) };
		const int dst = (p_dest == DEST_LEFT || p_dest == DEST_RIGHT) && (unsigned(slots[p_dest]) >> F::ADDR_BITS) == F::ADDR_TYPE_LOCAL_CONSTANT ? A::stack(p_dest - DEST_LEFT) : slots[p_dest];
		a.emit(F::OPCODE_ASSIGN, { A::stack(2), a.constant("old text") });
		if (p_place == PLACE_ASSIGNED || p_place == PLACE_ASSIGNED_TO_MEMBER) {
			// x = a op b, through a temporary.
			const int temp = A::stack(5);
			const int target = p_place == PLACE_ASSIGNED_TO_MEMBER ? A::member(0) : dst;
			a.emit(F::OPCODE_OPERATOR, { p_op, left, right, temp });
			a.emit(F::OPCODE_ASSIGN, { target, temp });
			a.emit(F::OPCODE_CONSTRUCT_ARRAY, { 2, target, temp, A::stack(4) });
		} else {
			a.emit(F::OPCODE_OPERATOR, { p_op, left, right, dst });
			a.emit(F::OPCODE_CONSTRUCT_ARRAY, { 2, dst, dst, A::stack(4) });
		}
		a.emit(F::OPCODE_RETURN, { A::stack(4) });
		a.finish(6);
	};
	for (int op = 0; op < Variant::OP_MAX; op++) {
		for (int place = 0; place < PLACE_MAX; place++) {
			for (int dest = 0; dest < DEST_MAX; dest++) {
				auto check = [&](F &p_f, const Variant &p_x, const Variant &p_y) {
					bool valid;
					Variant expected;
					Variant::evaluate(Variant::Operator(op), p_x, p_y, expected, valid);
					OVScriptInstanceLink instance;
					instance.members.push_back(p_x);
					const Variant *args[2] = { &p_x, &p_y };
					Variant::CallError ce;
					Array got = p_f.call(&instance, args, 2, ce);
					const std::string what = utf8(Variant::get_operator_name(Variant::Operator(op))) + " " + utf8(p_x.stringify()) + " " + utf8(p_y.stringify()) + " dest " + std::to_string(dest) + " placement " + std::to_string(place);
					ASSERT_EQ(got.size(), 2) << what;
					for (int i = 0; i < 2; i++) {
						if (valid) {
							EXPECT_EQ(got[i].get_type(), expected.get_type()) << what;
							EXPECT_TRUE(got[i].hash_compare(expected)) << what;
						} else {
							EXPECT_EQ(got[i].get_type(), Variant::NIL) << what;
						}
					}
				};
				if (place == PLACE_CONSTANT_LEFT || place == PLACE_CONSTANT_RIGHT) {
					// The constant is part of the code: one function per value.
					for (const Variant &k : values) {
						F f;
						build(f, op, place, dest, &k);
						for (const Variant &other : values) {
							check(f, place == PLACE_CONSTANT_LEFT ? k : other, place == PLACE_CONSTANT_LEFT ? other : k);
						}
					}
					continue;
				}
				// One function for every pair: the prepared code is made once and reused.
				F f;
				build(f, op, place, dest, nullptr);
				for (const Variant &x : values) {
					for (const Variant &y : values) {
						check(f, x, y);
					}
				}
			}
		}
	}
	take_errors();
}

TEST_F(OVScriptVMFastPathTest, AComparisonAndTheJumpOnItsResultRunAsOne) {
	// t = a op b; if (not) t: return ["jumped", t]; return ["fell", t] -- for every
	// comparison on numbers (inline) and on everything else (evaluate, or an invalid
	// pair: an error, nil in t, and no jump for JUMP_IF).
	const Variant values[] = { int64_t(-1), int64_t(2), int64_t(INT64_MIN), 2.0, -0.5, true, Variant(), "s", Vector2(1, 2) };
	for (int op = Variant::OP_EQUAL; op <= Variant::OP_GREATER_EQUAL; op++) {
		for (F::Opcode jump : { F::OPCODE_JUMP_IF_NOT, F::OPCODE_JUMP_IF }) {
			F f;
			f.name = "test";
			f.argument_count = 2;
			A a(&f);
			int jumped = a.label();
			a.emit(F::OPCODE_OPERATOR, { op, A::var(0), A::var(1), A::stack(2) });
			a.emit(jump, { A::stack(2), a.to(jumped) });
			a.emit(F::OPCODE_CONSTRUCT_ARRAY, { 2, a.constant("fell"), A::stack(2), A::stack(3) });
			a.emit(F::OPCODE_RETURN, { A::stack(3) });
			a.bind(jumped);
			a.emit(F::OPCODE_CONSTRUCT_ARRAY, { 2, a.constant("jumped"), A::stack(2), A::stack(3) });
			a.emit(F::OPCODE_RETURN, { A::stack(3) });
			a.finish(4);
			for (const Variant &x : values) {
				for (const Variant &y : values) {
					bool valid;
					Variant expected;
					Variant::evaluate(Variant::Operator(op), x, y, expected, valid);
					if (!valid) {
						expected = Variant();
					}
					const bool jumps = expected.booleanize() == (jump == F::OPCODE_JUMP_IF);
					Array r = run(f, { x, y });
					const std::string what = utf8(Variant::get_operator_name(Variant::Operator(op))) + " " + utf8(x.stringify()) + " " + utf8(y.stringify()) + " " + F::get_opcode_name(jump);
					ASSERT_EQ(r.size(), 2) << what;
					EXPECT_EQ(utf8(r[0]), jumps ? "jumped" : "fell") << what;
					EXPECT_EQ(r[1].get_type(), expected.get_type()) << what;
					EXPECT_TRUE(r[1].hash_compare(expected)) << what;
					EXPECT_EQ(take_errors().size(), valid ? 0u : 1u) << what;
				}
			}
		}
	}

	// A jump straight to the conditional jump tests what the slot holds.
	// func g(t, skip): if skip: goto test; t = 1 < 0; test: if not t: return 0; return 1
	F g;
	g.name = "jump_in";
	g.argument_count = 2;
	A b(&g);
	int test = b.label(), zero = b.label();
	b.emit(F::OPCODE_JUMP_IF, { A::var(1), b.to(test) });
	b.emit(F::OPCODE_OPERATOR, { Variant::OP_LESS, b.constant(1), b.constant(0), A::var(0) });
	b.bind(test);
	b.emit(F::OPCODE_JUMP_IF_NOT, { A::var(0), b.to(zero) });
	b.emit(F::OPCODE_RETURN, { b.constant(1) });
	b.bind(zero);
	b.emit(F::OPCODE_RETURN, { b.constant(0) });
	b.finish(2);
	EXPECT_EQ(int64_t(run(g, { true, false })), 0);
	EXPECT_EQ(int64_t(run(g, { true, true })), 1);
	EXPECT_EQ(int64_t(run(g, { "x", true })), 1);
	EXPECT_EQ(int64_t(run(g, { Variant(), true })), 0);
	EXPECT_TRUE(take_errors().empty());
}

TEST_F(OVScriptVMFastPathTest, AppendingInPlaceLeavesOtherHoldersAlone) {
	// var s = arg; var kept = s; s = s + "b"; s = s + s; return [s, kept]
	F f;
	f.name = "append";
	f.argument_count = 1;
	A a(&f);
	a.emit(F::OPCODE_ASSIGN, { A::var(1), A::var(0) });
	a.emit(F::OPCODE_OPERATOR, { Variant::OP_ADD, A::var(0), a.constant("b"), A::var(0) });
	a.emit(F::OPCODE_OPERATOR, { Variant::OP_ADD, A::var(0), A::var(0), A::var(0) });
	a.emit(F::OPCODE_CONSTRUCT_ARRAY, { 2, A::var(0), A::var(1), A::stack(2) });
	a.emit(F::OPCODE_RETURN, { A::stack(2) });
	a.finish(3);

	String caller_text = "a";
	Array r = run(f, { caller_text });
	ASSERT_EQ(r.size(), 2);
	EXPECT_EQ(utf8(r[0]), "abab");
	EXPECT_EQ(utf8(r[1]), "a");
	EXPECT_EQ(utf8(caller_text), "a");
	// The constant the code appends is untouched by the appends.
	EXPECT_EQ(utf8(f.constants[0]), "b");
	r = run(f, { String() });
	EXPECT_EQ(utf8(r[0]), "bb");
}

// var s = ""; for i in n: s = s + str(i); return s -- with the sum stored straight
// into s, or (as compound assignments compile) into the temporary holding str(i)
// and then assigned.
void build_string_builder(F &f, bool p_through_temporary) {
	f.name = "build";
	f.argument_count = 1;
	A a(&f);
	int done = a.label(), body = a.label(), loop = a.label(), exit_jump = a.label();
	a.emit(F::OPCODE_ASSIGN, { A::var(1), a.constant("") });
	a.emit(F::OPCODE_ITERATE_BEGIN, { A::stack(3), A::var(0), a.to(exit_jump), A::var(2) });
	a.emit(F::OPCODE_JUMP, { a.to(body) });
	a.bind(exit_jump);
	a.emit(F::OPCODE_JUMP, { a.to(done) });
	a.bind(loop);
	a.emit(F::OPCODE_ITERATE, { A::stack(3), A::var(0), a.to(exit_jump), A::var(2) });
	a.bind(body);
	a.emit(F::OPCODE_CALL_BUILT_IN, { OVScriptFunctions::TEXT_STR, 1, A::var(2), A::stack(4) });
	if (p_through_temporary) {
		a.emit(F::OPCODE_OPERATOR, { Variant::OP_ADD, A::var(1), A::stack(4), A::stack(4) });
		a.emit(F::OPCODE_ASSIGN, { A::var(1), A::stack(4) });
	} else {
		a.emit(F::OPCODE_OPERATOR, { Variant::OP_ADD, A::var(1), A::stack(4), A::var(1) });
	}
	a.emit(F::OPCODE_JUMP, { a.to(loop) });
	a.bind(done);
	a.emit(F::OPCODE_RETURN, { A::var(1) });
	a.finish(5, 1);
}

TEST_F(OVScriptVMFastPathTest, BuildingAStringPieceByPieceKeepsEveryPiece) {
	std::string expected;
	for (int i = 0; i < 2000; i++) {
		expected += std::to_string(i);
	}
	for (bool through_temporary : { false, true }) {
		F f;
		build_string_builder(f, through_temporary);
		EXPECT_EQ(utf8(run(f, { 2000 })), expected) << through_temporary;
		EXPECT_EQ(utf8(run(f, { 0 })), "") << through_temporary;
	}
}

TEST_F(OVScriptVMFastPathTest, AnOperatorAndTheAssignmentOfItsResultRunAsOne) {
	// s = s + t through a temporary, as compound assignments compile; the temporary
	// and s must both hold the sum afterwards, a holder of the old text keeps it, and
	// an operand that is the temporary itself is read before it is replaced.
	// func f(s, t): var kept = s; s = s + t; s = s + s (the temporary holding the
	// right operand, as the compiler reuses it); return [s, kept, temp]
	F f;
	f.name = "fused";
	f.argument_count = 2;
	A a(&f);
	a.emit(F::OPCODE_ASSIGN, { A::var(2), A::var(0) });
	a.emit(F::OPCODE_OPERATOR, { Variant::OP_ADD, A::var(0), A::var(1), A::stack(3) });
	a.emit(F::OPCODE_ASSIGN, { A::var(0), A::stack(3) });
	a.emit(F::OPCODE_OPERATOR, { Variant::OP_ADD, A::var(0), A::stack(3), A::stack(3) });
	a.emit(F::OPCODE_ASSIGN, { A::var(0), A::stack(3) });
	a.emit(F::OPCODE_CONSTRUCT_ARRAY, { 3, A::var(0), A::var(2), A::stack(3), A::stack(4) });
	a.emit(F::OPCODE_RETURN, { A::stack(4) });
	a.finish(5);

	Array r = run(f, { "ab", "c" });
	ASSERT_EQ(r.size(), 3);
	EXPECT_EQ(utf8(r[0]), "abcabc");
	EXPECT_EQ(utf8(r[1]), "ab");
	EXPECT_EQ(utf8(r[2]), "abcabc");
	r = run(f, { 5, 2 });
	EXPECT_EQ(int64_t(r[0]), 14);
	EXPECT_EQ(int64_t(r[1]), 5);
	EXPECT_EQ(int64_t(r[2]), 14);
	// A failing operator still assigns its (nil) result.
	r = run(f, { 5, "x" });
	EXPECT_EQ(r[0].get_type(), Variant::NIL);
	EXPECT_EQ(take_errors().size(), 2u);

	// A jump straight to the assignment runs the assignment alone.
	// func g(c): var x = 1; var t = 10; if c: goto assign; t = x + 5; assign: x = t; return x
	F g;
	g.name = "jump_in";
	g.argument_count = 1;
	A b(&g);
	int assign = b.label();
	b.emit(F::OPCODE_ASSIGN, { A::var(1), b.constant(1) });
	b.emit(F::OPCODE_ASSIGN, { A::stack(2), b.constant(10) });
	b.emit(F::OPCODE_JUMP_IF, { A::var(0), b.to(assign) });
	b.emit(F::OPCODE_OPERATOR, { Variant::OP_ADD, A::var(1), b.constant(5), A::stack(2) });
	b.bind(assign);
	b.emit(F::OPCODE_ASSIGN, { A::var(1), A::stack(2) });
	b.emit(F::OPCODE_RETURN, { A::var(1) });
	b.finish(3);
	EXPECT_EQ(int64_t(run(g, { false })), 6);
	EXPECT_EQ(int64_t(run(g, { true })), 10);
}

// for x in container: out.append(x); with an optional body that changes the array.
void build_collect(F &f, bool p_shrink_in_body) {
	f.name = "collect";
	f.argument_count = 1;
	A a(&f);
	int done = a.label(), body = a.label(), loop = a.label(), exit_jump = a.label();
	a.emit(F::OPCODE_CONSTRUCT_ARRAY, { 0, A::var(1) });
	a.emit(F::OPCODE_ITERATE_BEGIN, { A::stack(3), A::var(0), a.to(exit_jump), A::var(2) });
	a.emit(F::OPCODE_JUMP, { a.to(body) });
	a.bind(exit_jump);
	a.emit(F::OPCODE_JUMP, { a.to(done) });
	a.bind(loop);
	a.emit(F::OPCODE_ITERATE, { A::stack(3), A::var(0), a.to(exit_jump), A::var(2) });
	a.bind(body);
	a.emit(F::OPCODE_CALL, { 1, A::var(1), a.name("append"), A::var(2), A::nil() });
	if (p_shrink_in_body) {
		a.emit(F::OPCODE_CALL, { 0, A::var(0), a.name("pop_back"), A::nil() });
	}
	a.emit(F::OPCODE_JUMP, { a.to(loop) });
	a.bind(done);
	a.emit(F::OPCODE_RETURN, { A::var(1) });
	a.finish(4, 1);
}

std::string joined(const Array &p_array) {
	std::string text;
	for (int i = 0; i < p_array.size(); i++) {
		text += (i ? "," : "") + utf8(p_array[i].stringify());
	}
	return text;
}

TEST_F(OVScriptVMFastPathTest, ForLoopsOverIntegersArraysAndTheRest) {
	F f;
	build_collect(f, false);
	Array arr;
	arr.push_back("a");
	arr.push_back(2);
	arr.push_back(Array());
	struct Case {
		Variant container;
		const char *expected;
	};
	const Case cases[] = {
		{ 4, "0,1,2,3" },
		{ 0, "" },
		{ -2, "" },
		{ arr, "a,2,[]" },
		{ Array(), "" },
		{ 2.5, "0,1,2" },
		{ "xy", "x,y" },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(joined(run(f, { c.container })), c.expected) << utf8(c.container.stringify());
	}
	EXPECT_TRUE(take_errors().empty());

	// The array shrinks under the loop: the walk stops at its current end.
	F shrink;
	build_collect(shrink, true);
	Array four;
	for (int i = 0; i < 4; i++) {
		four.push_back(i);
	}
	EXPECT_EQ(joined(run(shrink, { four })), "0,1");
	EXPECT_TRUE(take_errors().empty());

	// for i in 3: out.append(i); i = "text" -- a constant count, and a loop variable
	// the body turns into a String: the next step stores over it.
	F counted;
	counted.name = "counted";
	A a(&counted);
	int done = a.label(), body = a.label(), loop = a.label(), exit_jump = a.label();
	a.emit(F::OPCODE_CONSTRUCT_ARRAY, { 0, A::var(1) });
	a.emit(F::OPCODE_ITERATE_BEGIN, { A::stack(3), a.constant(3), a.to(exit_jump), A::var(2) });
	a.emit(F::OPCODE_JUMP, { a.to(body) });
	a.bind(exit_jump);
	a.emit(F::OPCODE_JUMP, { a.to(done) });
	a.bind(loop);
	a.emit(F::OPCODE_ITERATE, { A::stack(3), a.constant(3), a.to(exit_jump), A::var(2) });
	a.bind(body);
	a.emit(F::OPCODE_CALL, { 1, A::var(1), a.name("append"), A::var(2), A::nil() });
	a.emit(F::OPCODE_ASSIGN, { A::var(2), a.constant("text") });
	a.emit(F::OPCODE_JUMP, { a.to(loop) });
	a.bind(done);
	a.emit(F::OPCODE_CONSTRUCT_ARRAY, { 2, A::var(1), A::var(2), A::stack(4) });
	a.emit(F::OPCODE_RETURN, { A::stack(4) });
	a.finish(5, 1);
	Array r = run(counted);
	ASSERT_EQ(r.size(), 2);
	EXPECT_EQ(joined(r[0]), "0,1,2");
	EXPECT_EQ(utf8(r[1]), "text");
	EXPECT_TRUE(take_errors().empty());
}

TEST_F(OVScriptVMFastPathTest, ArraySubscriptsInRangeOutOfRangeAndFromTheEnd) {
	// a[i] = v; return a[j]
	F f;
	f.name = "subscript";
	f.argument_count = 4;
	A a(&f);
	a.emit(F::OPCODE_SET, { A::var(0), A::var(1), A::var(2) });
	a.emit(F::OPCODE_GET, { A::var(0), A::var(3), A::stack(4) });
	a.emit(F::OPCODE_RETURN, { A::stack(4) });
	a.finish(5);

	Array arr;
	arr.push_back(10);
	arr.push_back(20);
	arr.push_back(30);
	EXPECT_EQ(int64_t(run(f, { arr, 1, 21, 1 })), 21);
	EXPECT_EQ(int64_t(arr[1]), 21); // the caller's array: Arrays are shared
	EXPECT_EQ(int64_t(run(f, { arr, -1, 31, -1 })), 31);
	EXPECT_EQ(int64_t(arr[2]), 31);
	EXPECT_TRUE(take_errors().empty());

	EXPECT_EQ(run(f, { arr, 0, 11, 3 }).get_type(), Variant::NIL);
	std::vector<std::string> errs = take_errors();
	ASSERT_EQ(errs.size(), 1u);
	EXPECT_EQ(errs[0], "Invalid get index '3' (on base: 'Array').");
	EXPECT_EQ(int64_t(arr[0]), 11);

	run(f, { arr, 5, 0, 0 });
	errs = take_errors();
	ASSERT_EQ(errs.size(), 1u);
	EXPECT_EQ(errs[0], "Invalid set index '5' (on base: 'Array') with value of type 'int'.");
}

TEST_F(OVScriptVMFastPathTest, VectorMembersReadAndWrittenByName) {
	// v.<name> = value; return [v, v.<name>]
	struct Case {
		Variant vector;
		const char *name;
		Variant value;
		const char *expected; // the stored vector, then the member read back
		int errors;
	};
	const Case cases[] = {
		{ Vector2(1, 2), "x", 5, "(5, 2),5", 0 },
		{ Vector2(1, 2), "y", 0.25, "(1, 0.25),0.25", 0 },
		{ Vector2(1, 2), "z", 1, "(1, 2),Null", 2 },
		{ Vector2(1, 2), "x", "text", "(1, 2),1", 1 },
		{ Vector3(1, 2, 3), "z", -4, "(1, 2, -4),-4", 0 },
		{ Vector3(1, 2, 3), "y", 0.5, "(1, 0.5, 3),0.5", 0 },
		// Other bases of the same names take the general path.
		{ Quat(1, 2, 3, 4), "z", 7, "(1, 2, 7, 4),7", 0 },
		{ Rect2(1, 2, 3, 4), "x", 1, "(1, 2, 3, 4),Null", 2 },
		{ 5, "y", 1, "5,Null", 2 },
	};
	for (const Case &c : cases) {
		F f;
		f.name = "members";
		f.argument_count = 2;
		A a(&f);
		a.emit(F::OPCODE_SET_NAMED, { A::var(0), a.name(c.name), A::var(1) });
		a.emit(F::OPCODE_GET_NAMED, { A::var(0), a.name(c.name), A::stack(2) });
		a.emit(F::OPCODE_CONSTRUCT_ARRAY, { 2, A::var(0), A::stack(2), A::stack(3) });
		a.emit(F::OPCODE_RETURN, { A::stack(3) });
		a.finish(4);
		Array r = run(f, { c.vector, c.value });
		EXPECT_EQ(joined(r), c.expected) << c.name;
		EXPECT_EQ(r[0].get_type(), c.vector.get_type());
		if (c.errors == 0) {
			EXPECT_EQ(r[1].get_type(), Variant::REAL) << c.name;
		}
		EXPECT_EQ(int(take_errors().size()), c.errors) << c.name;
	}

	// A member of a constant vector, and of a vector held by a member.
	F f;
	f.name = "constant";
	A a(&f);
	a.emit(F::OPCODE_GET_NAMED, { a.constant(Vector2(3, 4)), a.name("y"), A::stack(0) });
	a.emit(F::OPCODE_GET_NAMED, { A::member(0), a.name("x"), A::stack(1) });
	a.emit(F::OPCODE_OPERATOR, { Variant::OP_ADD, A::stack(0), A::stack(1), A::stack(0) });
	a.emit(F::OPCODE_RETURN, { A::stack(0) });
	a.finish(2);
	OVScriptInstanceLink instance;
	instance.members.push_back(Vector2(0.5, 1));
	Variant::CallError ce;
	EXPECT_EQ(double(f.call(&instance, nullptr, 0, ce)), 4.5);
	EXPECT_TRUE(take_errors().empty());
}

TEST_F(OVScriptVMFastPathTest, VectorMethodCallsAnswerAsTheGeneralCall) {
	// return base.<name>(args): the vector methods that run inline, on vectors, on
	// other bases that may have methods of those names, with arguments of the other
	// vector type, of no vector type, and too many or too few of them.
	const char *names[] = { "dot", "cross", "length", "length_squared", "distance_to", "distance_squared_to", "normalized", "abs" };
	const Variant bases[] = { Vector2(3, 4), Vector2(0, 0), Vector2(-1.5, 0.25), Vector3(1, 2, 2), Vector3(), "abc", Array(), 5 };
	const std::vector<std::vector<Variant>> argument_lists = { {}, { Vector2(1, -1) }, { Vector3(0, 1, 0.5) }, { 2 }, { Vector2(1, 1), Vector2(2, 2) } };
	for (const char *name : names) {
		for (const Variant &base : bases) {
			for (const std::vector<Variant> &args : argument_lists) {
				F f;
				f.name = "call";
				f.argument_count = 1 + int(args.size());
				A a(&f);
				std::vector<int> call = { int(args.size()), A::var(0), a.name(name) };
				for (size_t i = 0; i < args.size(); i++) {
					call.push_back(A::var(1 + int(i)));
				}
				const int dst = A::stack(int(args.size()) + 1);
				call.push_back(dst);
				f.code.push_back(F::OPCODE_CALL_RETURN);
				for (int w : call) {
					f.code.push_back(w);
				}
				a.emit(F::OPCODE_RETURN, { dst });
				a.finish(int(args.size()) + 2, int(args.size()));

				std::vector<Variant> all = { base };
				all.insert(all.end(), args.begin(), args.end());
				const Variant got = run(f, all);
				std::vector<const Variant *> ptrs;
				for (const Variant &v : args) {
					ptrs.push_back(&v);
				}
				Variant copy = base;
				Variant::CallError ce;
				const Variant expected = copy.call(StringName(name), ptrs.data(), int(ptrs.size()), ce);
				const std::string what = std::string(name) + " on " + utf8(base.stringify()) + " with " + std::to_string(args.size()) + " arguments";
				EXPECT_EQ(got.get_type(), expected.get_type()) << what;
				EXPECT_TRUE(got.hash_compare(expected)) << what << ": " << utf8(got.stringify()) << " " << utf8(expected.stringify());
				EXPECT_EQ(take_errors().size(), ce.error == Variant::CallError::CALL_OK ? 0u : 1u) << what;
			}
		}
	}
}

TEST_F(OVScriptVMFastPathTest, UnsoundCodeIsRefusedBeforeAnythingRuns) {
	// Each function first appends to its argument, then holds one fault: the check
	// must refuse it before the append, naming the faulty position.
	struct Case {
		const char *what;
		std::vector<int> tail; // the code after the append, from position 6
		int position;
	};
	const int nil = A::nil();
	const Case cases[] = {
		{ "unknown opcode", { 99, F::OPCODE_END }, 6 },
		{ "stack slot beyond the frame", { F::OPCODE_RETURN, A::stack(7), F::OPCODE_END }, 6 },
		{ "local constant beyond the table", { F::OPCODE_RETURN, F::make_address(F::ADDR_TYPE_LOCAL_CONSTANT, 5), F::OPCODE_END }, 6 },
		{ "jump into an operand", { F::OPCODE_JUMP, 7, F::OPCODE_END }, 7 },
		{ "jump past the end", { F::OPCODE_JUMP, 100, F::OPCODE_END }, 9 },
		{ "instruction cut off", { F::OPCODE_OPERATOR, Variant::OP_ADD, A::stack(0) }, 6 },
		{ "negative argument count", { F::OPCODE_CALL, -1, A::stack(0), 0, nil, F::OPCODE_END }, 6 },
		{ "more arguments than the call size", { F::OPCODE_CALL, 2, A::stack(0), 0, nil, nil, nil, F::OPCODE_END }, 6 },
		{ "unknown operator", { F::OPCODE_OPERATOR, Variant::OP_MAX, nil, nil, nil, F::OPCODE_END }, 6 },
		{ "unknown name", { F::OPCODE_GET_NAMED, A::stack(0), 3, A::stack(0), F::OPCODE_END }, 6 },
		{ "runs off the end", { F::OPCODE_ASSIGN_TRUE, A::stack(0) }, 8 },
	};
	for (const Case &c : cases) {
		F f;
		f.name = "bad";
		f.argument_count = 1;
		f.stack_size = 1;
		f.call_size = 1;
		f.global_names.push_back(StringName("append"));
		f.constants.push_back(1);
		// out.append(1)
		for (int w : { int(F::OPCODE_CALL), 1, A::var(0), 0, F::make_address(F::ADDR_TYPE_LOCAL_CONSTANT, 0), nil }) {
			f.code.push_back(w);
		}
		for (int w : c.tail) {
			f.code.push_back(w);
		}
		Array out;
		EXPECT_EQ(run(f, { out }).get_type(), Variant::NIL) << c.what;
		EXPECT_EQ(out.size(), 0) << c.what;
		std::vector<std::string> errs = take_errors();
		ASSERT_EQ(errs.size(), 1u) << c.what;
		EXPECT_EQ(errs[0], "Corrupt function code at position " + std::to_string(c.position) + ".") << c.what;
		// Refused again on the next call, without running.
		run(f, { out });
		EXPECT_EQ(out.size(), 0) << c.what;
		EXPECT_EQ(take_errors().size(), 1u) << c.what;
	}
}

} // namespace
