// Variant hot paths: copies, arithmetic through construction and conversion, and
// Dictionary inserts and lookups with string keys.

#include "core/variant_internal.h"

#include <benchmark/benchmark.h>

static void BM_VariantCopyInt(benchmark::State &state) {
	Variant src = int64_t(42);
	for (auto _ : state) {
		Variant copy = src;
		benchmark::DoNotOptimize(copy);
	}
}
BENCHMARK(BM_VariantCopyInt);

static void BM_VariantCopyVector3(benchmark::State &state) {
	Variant src = Vector3(1, 2, 3);
	for (auto _ : state) {
		Variant copy = src;
		benchmark::DoNotOptimize(copy);
	}
}
BENCHMARK(BM_VariantCopyVector3);

static void BM_VariantCopyString(benchmark::State &state) {
	Variant src = "a shared string";
	for (auto _ : state) {
		Variant copy = src;
		benchmark::DoNotOptimize(copy);
	}
}
BENCHMARK(BM_VariantCopyString);

static void BM_VariantCopyTransform(benchmark::State &state) {
	Variant src = Transform();
	for (auto _ : state) {
		Variant copy = src;
		benchmark::DoNotOptimize(copy);
	}
}
BENCHMARK(BM_VariantCopyTransform);

static void BM_VariantAssignInt(benchmark::State &state) {
	Variant src = int64_t(42);
	Variant dst = int64_t(0);
	for (auto _ : state) {
		dst = src;
		benchmark::DoNotOptimize(dst);
	}
}
BENCHMARK(BM_VariantAssignInt);

// a = Variant(int(a) + 1): the shape of untyped script arithmetic without the
// operator table.
static void BM_VariantIntAdd(benchmark::State &state) {
	Variant acc = int64_t(0);
	for (auto _ : state) {
		acc = Variant(int64_t(acc) + 1);
		benchmark::DoNotOptimize(acc);
	}
}
BENCHMARK(BM_VariantIntAdd);

static void BM_VariantCompareLess(benchmark::State &state) {
	Variant a = 1;
	Variant b = 2.5;
	for (auto _ : state) {
		bool valid;
		Variant res;
		Variant::evaluate(Variant::OP_LESS, a, b, res, valid);
		benchmark::DoNotOptimize(res);
	}
}
BENCHMARK(BM_VariantCompareLess);

static Vector<Variant> make_keys(int p_count) {
	Vector<Variant> keys;
	keys.resize(p_count);
	Variant *w = keys.ptrw();
	for (int i = 0; i < p_count; i++) {
		w[i] = "key_" + itos(i);
	}
	return keys;
}

static void BM_DictionaryInsertStringKeys(benchmark::State &state) {
	const int count = int(state.range(0));
	Vector<Variant> keys = make_keys(count);
	for (auto _ : state) {
		Dictionary d;
		for (int i = 0; i < count; i++) {
			d[keys[i]] = i;
		}
		benchmark::DoNotOptimize(d.size());
	}
	state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_DictionaryInsertStringKeys)->Arg(100000)->Unit(benchmark::kMillisecond);

static void BM_DictionaryLookupStringKeys(benchmark::State &state) {
	const int count = int(state.range(0));
	Vector<Variant> keys = make_keys(count);
	Dictionary d;
	for (int i = 0; i < count; i++) {
		d[keys[i]] = i;
	}
	for (auto _ : state) {
		int64_t sum = 0;
		for (int i = 0; i < count; i++) {
			sum += int64_t(*d.getptr(keys[i]));
		}
		benchmark::DoNotOptimize(sum);
	}
	state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_DictionaryLookupStringKeys)->Arg(100000)->Unit(benchmark::kMillisecond);

static void BM_ArraySort(benchmark::State &state) {
	const int count = int(state.range(0));
	Array src;
	uint32_t x = 12345;
	for (int i = 0; i < count; i++) {
		x = x * 1103515245u + 12345u;
		src.push_back(int64_t(x % 100000));
	}
	for (auto _ : state) {
		Array a = src.duplicate();
		a.sort();
		benchmark::DoNotOptimize(a.size());
	}
}
BENCHMARK(BM_ArraySort)->Arg(10000)->Unit(benchmark::kMicrosecond);
