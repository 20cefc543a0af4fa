// The built-in functions: results, argument rules and failure results, as a
// table of calls where the cases are alike.

#include "modules/ovscript/ovscript_functions.h"

#include "core/array.h"
#include "core/dictionary.h"
#include "core/math/color.h"
#include "core/math/vector2.h"
#include "core/pool_vector.h"
#include "core/ustring.h"
#include "tests/core/captured_errors.h"

#include "ovscript_test_types.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Fn = OVScriptFunctions;

// Calls the built-ins straight through Fn::call, with no script or parser involved. Logged errors
// are read with take_errors(), so a test can check that one was raised or that none was.
class OVScriptFunctionsTest : public CapturedErrors {
protected:
	void SetUp() override {
		CapturedErrors::SetUp();
		ensure_ovscript_test_types();
	}

	// Runs one built-in and hands back its result even when the call fails, since failing calls
	// have results of their own to check. The arguments come by value, so a braced list works at
	// the call and the Variants outlive the pointers made from them.
	Variant call(Fn::Function p_func, std::vector<Variant> p_args, Variant::CallError *r_error = nullptr) {
		std::vector<const Variant *> ptrs;
		// The reference matters: a copy would die at the end of each turn and leave its pointer
		// dangling.
		for (const Variant &v : p_args) {
			ptrs.push_back(&v);
		}
		// Starts as null, so a failing built-in that writes no result compares equal to Variant().
		Variant ret;
		Variant::CallError ce;
		Fn::call(p_func, ptrs.data(), int(ptrs.size()), ret, ce);
		if (r_error) {
			*r_error = ce;
		}
		return ret;
	}
};

// The utf8() buffer is a temporary that ends with the statement, which is why its characters are
// copied into a std::string.
std::string text(const Variant &p_value) {
	return std::string(p_value.stringify().utf8().get_data());
}

// Elements are stored as 64-bit integers, so the tables can hold values such as 16777217, which a
// 32-bit float would round to 16777216.
Array ints(std::initializer_list<int64_t> p_values) {
	Array a;
	for (int64_t v : p_values) {
		a.push_back(v);
	}
	return a;
}

TEST_F(OVScriptFunctionsTest, ResultsTable) {
	struct Case {
		Fn::Function func;
		std::vector<Variant> args;
		Variant expected;
	};
	// Expected values carry their type: the larger of two integers stays an integer, while 0.1 and
	// 0.2 give double(0.2f), a value that went through single precision. Posmod of -1 by 3 is 2
	// (remainder -1, plus 3), an empty wrap interval gives its lower bound, and the range from 2
	// to 9 by 3 stops at 8 because 11 is past the end.
	const Case cases[] = {
		{ Fn::MATH_POSMOD, { -1, 3 }, 2 },
		{ Fn::MATH_POSMOD, { 5, 0 }, 0 },
		{ Fn::MATH_FPOSMOD, { -1.5, 1.0 }, 0.5 },
		{ Fn::MATH_WRAP, { -1, 0, 3 }, 2 },
		{ Fn::MATH_WRAP, { 5, 2, 2 }, 2 },
		{ Fn::MATH_ROUND, { -2.5 }, -3.0 },
		{ Fn::MATH_ROUND, { 2.5 }, 3.0 },
		{ Fn::LOGIC_MAX, { 1, 2 }, 2 },
		{ Fn::LOGIC_MAX, { 1, 2.5 }, 2.5 },
		{ Fn::LOGIC_MAX, { 0.1, 0.2 }, double(0.2f) },
		{ Fn::LOGIC_CLAMP, { 7, 0, 5 }, 5 },
		{ Fn::LOGIC_NEAREST_PO2, { 0 }, 0 },
		{ Fn::LOGIC_NEAREST_PO2, { 5 }, 8 },
		{ Fn::LOGIC_NEAREST_PO2, { 8 }, 8 },
		{ Fn::MATH_ABS, { -4 }, 4 },
		{ Fn::MATH_SIGN, { -0.5 }, -1.0 },
		{ Fn::MATH_SMOOTHSTEP, { 1, 1, 7 }, 1.0 },
		{ Fn::MATH_STEPIFY, { 7.3, 0.5 }, 7.5 },
		{ Fn::MATH_STEP_DECIMALS, { 0.01 }, 2 },
		{ Fn::MATH_STEP_DECIMALS, { 3.0 }, 0 },
		{ Fn::MATH_EASE, { 0.5, 2.0 }, 0.25 },
		{ Fn::MATH_MOVE_TOWARD, { 0.0, 10.0, 3.0 }, 3.0 },
		{ Fn::MATH_DECTIME, { 5.0, 1.0, 2.0 }, 3.0 },
		{ Fn::GEN_RANGE, { 3 }, ints({ 0, 1, 2 }) },
		{ Fn::GEN_RANGE, { 5, 0, -2 }, ints({ 5, 3, 1 }) },
		{ Fn::GEN_RANGE, { 0, 5, -1 }, ints({}) },
		{ Fn::GEN_RANGE, { 2, 9, 3 }, ints({ 2, 5, 8 }) },
		// Integers above 2^24 stay exact.
		{ Fn::GEN_RANGE, { int64_t(16777217), int64_t(16777219) }, ints({ 16777217, 16777218 }) },
		{ Fn::TEXT_STR, { 1, "a", 2.5 }, "1a2.5" },
		{ Fn::TEXT_CHAR, { 65 }, "A" },
		{ Fn::TEXT_ORD, { "A" }, 65 },
		{ Fn::TYPE_OF, { "x" }, int64_t(Variant::STRING) },
		{ Fn::TYPE_CONVERT, { "12", int64_t(Variant::INT) }, 12 },
		{ Fn::TYPE_EXISTS, { "Reference" }, true },
		{ Fn::TYPE_EXISTS, { "NoSuchClass" }, false },
		{ Fn::LEN, { "four" }, 4 },
		{ Fn::LEN, { ints({ 1, 2 }) }, 2 },
		{ Fn::VALIDATE_JSON, { "{\"a\": 1}" }, "" },
		{ Fn::TO_JSON, { ints({ 1, 2 }) }, "[1,2]" },
		{ Fn::COLOR8, { 255, 0, 51 }, Color(1, 0, 0.2f, 1) },
		{ Fn::MATH_POLAR2CARTESIAN, { 2.0, 0.0 }, Vector2(2, 0) },
		{ Fn::IS_INSTANCE_VALID, { 3 }, false },
	};
	for (const Case &c : cases) {
		Variant::CallError ce;
		Variant r = call(c.func, c.args, &ce);
		EXPECT_EQ(ce.error, Variant::CallError::CALL_OK) << Fn::get_func_name(c.func);
		// The type has its own check because an integer 2 and a float 2.0 can look alike in a
		// message.
		EXPECT_EQ(r.get_type(), c.expected.get_type()) << Fn::get_func_name(c.func) << " " << text(r);
		EXPECT_TRUE(r.hash_compare(c.expected)) << Fn::get_func_name(c.func) << " gave " << text(r) << ", expected " << text(c.expected);
	}
	EXPECT_TRUE(take_errors().empty());
}

TEST_F(OVScriptFunctionsTest, FailuresTable) {
	struct Case {
		Fn::Function func;
		std::vector<Variant> args;
		Variant::CallError::Error error;
		// For a bad argument this is its index, counted from 0. For a wrong count it is the count
		// asked for, so GEN_RANGE with four arguments expects 3. Entries with
		// CALL_ERROR_INVALID_METHOD leave it unused.
		int argument;
		Variant result;
	};
	using CE = Variant::CallError;
	const Case cases[] = {
		{ Fn::LEN, { 5 }, CE::CALL_ERROR_INVALID_ARGUMENT, 0, "Object can't provide a length." },
		{ Fn::TEXT_ORD, { "ab" }, CE::CALL_ERROR_INVALID_ARGUMENT, 0, "Expected a string of length 1 (a character)." },
		{ Fn::TEXT_ORD, { 5 }, CE::CALL_ERROR_INVALID_ARGUMENT, 0, Variant() },
		{ Fn::TEXT_STR, {}, CE::CALL_ERROR_TOO_FEW_ARGUMENTS, 1, Variant() },
		{ Fn::GEN_RANGE, {}, CE::CALL_ERROR_TOO_FEW_ARGUMENTS, 1, Variant() },
		{ Fn::GEN_RANGE, { 1, 2, 3, 4 }, CE::CALL_ERROR_TOO_MANY_ARGUMENTS, 3, Variant() },
		{ Fn::GEN_RANGE, { 0, 10, 0 }, CE::CALL_ERROR_INVALID_METHOD, 0, "Step argument is zero!" },
		// A fractional step truncates to zero: refused, never an endless list.
		{ Fn::GEN_RANGE, { 0, 10, 0.5 }, CE::CALL_ERROR_INVALID_METHOD, 0, "Step argument is zero!" },
		{ Fn::TYPE_CONVERT, { 1, 99 }, CE::CALL_ERROR_INVALID_ARGUMENT, 0, "Invalid type argument to convert(), use TYPE_* constants." },
		{ Fn::MATH_ABS, { "x" }, CE::CALL_ERROR_INVALID_ARGUMENT, 0, Variant() },
		{ Fn::OBJ_WEAKREF, { 1 }, CE::CALL_ERROR_INVALID_ARGUMENT, 0, Variant() },
		{ Fn::BYTES_TO_VAR, { 1 }, CE::CALL_ERROR_INVALID_ARGUMENT, 0, Variant() },
		{ Fn::VAR_TO_BYTES, { 1, 2 }, CE::CALL_ERROR_INVALID_ARGUMENT, 1, Variant() },
		{ Fn::COLOR8, { 1, 2 }, CE::CALL_ERROR_TOO_FEW_ARGUMENTS, 3, Variant() },
		{ Fn::COLORN, { "red", 1, 2 }, CE::CALL_ERROR_TOO_MANY_ARGUMENTS, 2, Variant() },
		{ Fn::MATH_SIN, {}, CE::CALL_ERROR_TOO_FEW_ARGUMENTS, 1, Variant() },
		{ Fn::MATH_ATAN2, { 1, 2, 3 }, CE::CALL_ERROR_TOO_MANY_ARGUMENTS, 2, Variant() },
		{ Fn::DICT2INST, { Dictionary() }, CE::CALL_ERROR_INVALID_ARGUMENT, 0, "Invalid instance dictionary format (missing @path)" },
		{ Fn::PUSH_ERROR, { 1 }, CE::CALL_ERROR_INVALID_ARGUMENT, 0, Variant() },
	};
	for (const Case &c : cases) {
		Variant::CallError ce;
		Variant r = call(c.func, c.args, &ce);
		EXPECT_EQ(ce.error, c.error) << Fn::get_func_name(c.func);
		// The number is read from a different field for each kind of error: "argument" for a bad
		// argument, "expected" for a wrong count.
		if (c.error == CE::CALL_ERROR_INVALID_ARGUMENT) {
			EXPECT_EQ(ce.argument, c.argument) << Fn::get_func_name(c.func);
		} else if (c.error != CE::CALL_ERROR_INVALID_METHOD) {
			EXPECT_EQ(ce.expected, c.argument) << Fn::get_func_name(c.func);
		}
		EXPECT_TRUE(r.hash_compare(c.result)) << Fn::get_func_name(c.func) << " gave " << text(r);
	}
}

TEST_F(OVScriptFunctionsTest, EncodingsRoundTrip) {
	Dictionary d;
	d["k"] = ints({ 1, 2 });
	Variant bytes = call(Fn::VAR_TO_BYTES, { d });
	ASSERT_EQ(bytes.get_type(), Variant::POOL_BYTE_ARRAY);
	Variant back = call(Fn::BYTES_TO_VAR, { bytes });
	EXPECT_EQ(text(back), text(d));

	PoolVector<uint8_t> short_bytes;
	short_bytes.push_back(1);
	Variant::CallError ce;
	// A failed decode reports twice: the message is the return value, and the error code is set as
	// well.
	EXPECT_EQ(text(call(Fn::BYTES_TO_VAR, { short_bytes }, &ce)), "Not enough bytes for decoding bytes, or invalid format.");
	EXPECT_EQ(ce.error, Variant::CallError::CALL_ERROR_INVALID_ARGUMENT);

	Variant as_text = call(Fn::VAR_TO_STR, { d });
	EXPECT_EQ(text(call(Fn::STR_TO_VAR, { as_text })), text(d));
	// Broken JSON gives null from one function and a non-empty message from the other; for valid
	// text the results table expects an empty string.
	EXPECT_EQ(call(Fn::PARSE_JSON, { "[1, 2" }).get_type(), Variant::NIL);
	EXPECT_NE(text(call(Fn::VALIDATE_JSON, { "[1, 2" })), "");
}

TEST_F(OVScriptFunctionsTest, RandSeedIsPureAndRepeatable) {
	// Records the first number after seed 7, then seeds again and calls MATH_RANDSEED twice before
	// drawing. If that function advanced the shared generator, the last MATH_RAND would no longer
	// give the recorded number.
	call(Fn::MATH_SEED, { 7 });
	Variant expected_next = call(Fn::MATH_RAND, {});
	call(Fn::MATH_SEED, { 7 });
	Array first = call(Fn::MATH_RANDSEED, { 1234 });
	Array second = call(Fn::MATH_RANDSEED, { 1234 });
	EXPECT_TRUE(Variant(first).hash_compare(second));
	ASSERT_EQ(first.size(), 2);
	EXPECT_TRUE(call(Fn::MATH_RAND, {}).hash_compare(expected_next));
}

TEST_F(OVScriptFunctionsTest, NamesAndTheEndMarker) {
	EXPECT_STREQ(Fn::get_func_name(Fn::MATH_SIN), "sin");
	EXPECT_STREQ(Fn::get_func_name(Fn::IS_INSTANCE_VALID), "is_instance_valid");
	EXPECT_EQ(int(Fn::FUNC_MAX), 90);
	// The 5 shows afterwards that the end marker leaves the result untouched. The call() helper
	// can't show this, as it hands in a null Variant of its own.
	Variant ret = 5;
	Variant::CallError ce;
	Fn::call(Fn::FUNC_MAX, nullptr, 0, ret, ce);
	EXPECT_EQ(int64_t(ret), 5);
	std::vector<std::string> errs = take_errors();
	ASSERT_EQ(errs.size(), 1u);
	EXPECT_EQ(errs[0], "Method/Function Failed.");
}

} // namespace
