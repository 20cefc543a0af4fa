// Built-in method calls through Variant::call (name lookup, argument conversion,
// result wrapping) beside the direct C++ call of the same operation, which is the
// floor any dynamic dispatch is measured against.

#include "core/variant_internal.h"

#include <benchmark/benchmark.h>

namespace {

struct MethodTables {
	MethodTables() {
		if (!StringName::is_configured()) {
			StringName::setup();
		}
		Variant::_register_variant_methods();
	}
};

MethodTables &tables() {
	static MethodTables t;
	return t;
}

void BM_CallVector2LengthVariant(benchmark::State &state) {
	tables();
	Variant v = Vector2(3, 4);
	const StringName length("length");
	Variant::CallError ce;
	for (auto _ : state) {
		Variant r = v.call(length, nullptr, 0, ce);
		benchmark::DoNotOptimize(r);
	}
}
BENCHMARK(BM_CallVector2LengthVariant);

void BM_CallVector2LengthDirect(benchmark::State &state) {
	Vector2 v(3, 4);
	for (auto _ : state) {
		benchmark::DoNotOptimize(v);
		Variant r = v.length(); // the result as a value too, as a caller holds it
		benchmark::DoNotOptimize(r);
	}
}
BENCHMARK(BM_CallVector2LengthDirect);

void BM_CallStringFindVariant(benchmark::State &state) {
	tables();
	Variant v = String("the quick brown fox jumps over the lazy dog");
	Variant what = String("lazy");
	const Variant *args[] = { &what };
	const StringName find("find");
	Variant::CallError ce;
	for (auto _ : state) {
		Variant r = v.call(find, args, 1, ce); // "from" comes from the defaults
		benchmark::DoNotOptimize(r);
	}
}
BENCHMARK(BM_CallStringFindVariant);

void BM_CallStringFindDirect(benchmark::State &state) {
	String s = "the quick brown fox jumps over the lazy dog";
	String what = "lazy";
	for (auto _ : state) {
		benchmark::DoNotOptimize(s);
		Variant r = s.find(what);
		benchmark::DoNotOptimize(r);
	}
}
BENCHMARK(BM_CallStringFindDirect);

void BM_CallArrayPushBackVariant(benchmark::State &state) {
	tables();
	Variant v = Array();
	Variant one = 1;
	const Variant *args[] = { &one };
	const StringName push_back("push_back");
	const StringName clear("clear");
	Variant::CallError ce;
	int n = 0;
	for (auto _ : state) {
		v.call(push_back, args, 1, ce);
		if (++n == 1024) {
			v.call(clear, nullptr, 0, ce);
			n = 0;
		}
	}
}
BENCHMARK(BM_CallArrayPushBackVariant);

void BM_CallArrayPushBackDirect(benchmark::State &state) {
	Array a;
	Variant one = 1;
	int n = 0;
	for (auto _ : state) {
		a.push_back(one);
		if (++n == 1024) {
			a.clear();
			n = 0;
		}
	}
}
BENCHMARK(BM_CallArrayPushBackDirect);

} // namespace
