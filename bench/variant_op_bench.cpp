// Variant::evaluate for the four operator pairs scripts use most, each beside the
// same operation on the native C++ type. The ratio of each pair is the cost of
// dynamic typing on the interpreter's arithmetic path.

#include "core/math/vector2.h"
#include "core/ustring.h"
#include "core/variant.h"

#include <benchmark/benchmark.h>

namespace {

// result lives outside the loop, so after the first pass evaluate overwrites a value left by the
// previous one. The operands may be temporaries of the caller, since they last until this call
// returns.
void evaluate_loop(benchmark::State &state, Variant::Operator p_op, const Variant &p_a, const Variant &p_b) {
	Variant result;
	for (auto _ : state) {
		bool valid;
		Variant::evaluate(p_op, p_a, p_b, result, valid);
		benchmark::DoNotOptimize(result);
	}
}

// 12345 + 678 gives 13023 on each pass; the native partner adds the same numbers.
void BM_EvaluateIntAdd(benchmark::State &state) {
	evaluate_loop(state, Variant::OP_ADD, Variant(int64_t(12345)), Variant(int64_t(678)));
}
BENCHMARK(BM_EvaluateIntAdd);

void BM_NativeIntAdd(benchmark::State &state) {
	int64_t a = 12345, b = 678;
	for (auto _ : state) {
		// Hides the operand values from the compiler, which could otherwise fold the sum into the
		// constant 13023 and leave nothing to time.
		benchmark::DoNotOptimize(a);
		benchmark::DoNotOptimize(b);
		int64_t r = a + b;
		benchmark::DoNotOptimize(r);
	}
}
BENCHMARK(BM_NativeIntAdd);

// The product is 3.375, which a double holds exactly.
void BM_EvaluateFloatMultiply(benchmark::State &state) {
	evaluate_loop(state, Variant::OP_MULTIPLY, Variant(1.5), Variant(2.25));
}
BENCHMARK(BM_EvaluateFloatMultiply);

void BM_NativeFloatMultiply(benchmark::State &state) {
	double a = 1.5, b = 2.25;
	for (auto _ : state) {
		benchmark::DoNotOptimize(a);
		benchmark::DoNotOptimize(b);
		double r = a * b;
		benchmark::DoNotOptimize(r);
	}
}
BENCHMARK(BM_NativeFloatMultiply);

void BM_EvaluateVector2Add(benchmark::State &state) {
	evaluate_loop(state, Variant::OP_ADD, Variant(Vector2(1, 2)), Variant(Vector2(3, 4)));
}
BENCHMARK(BM_EvaluateVector2Add);

void BM_NativeVector2Add(benchmark::State &state) {
	Vector2 a(1, 2), b(3, 4);
	for (auto _ : state) {
		// Hiding both vectors keeps the sum (4, 6) from being computed at compile time.
		benchmark::DoNotOptimize(a);
		benchmark::DoNotOptimize(b);
		Vector2 r = a + b;
		benchmark::DoNotOptimize(r);
	}
}
BENCHMARK(BM_NativeVector2Add);

// Each pass joins the operands into the 12 characters of "player_score" and replaces the previous
// result.
void BM_EvaluateStringAdd(benchmark::State &state) {
	evaluate_loop(state, Variant::OP_ADD, Variant(String("player_")), Variant(String("score")));
}
BENCHMARK(BM_EvaluateStringAdd);

void BM_NativeStringAdd(benchmark::State &state) {
	String a("player_"), b("score");
	for (auto _ : state) {
		// r is destroyed at the end of each pass, so releasing the joined string is timed too.
		String r = a + b;
		benchmark::DoNotOptimize(r);
	}
}
BENCHMARK(BM_NativeStringAdd);

} // namespace
