// Variant hot paths beside the standard types that could stand in for them: copies
// (std::variant over the same kinds of payload), arithmetic through construction and
// conversion, and Dictionary inserts and lookups with string keys
// (std::unordered_map<std::string, int64_t>).

// GCC 12 with the sanitizers reports a shared_ptr inside std::variant as "maybe
// uninitialized" when the variant is move-assigned: a false positive in the standard
// library, not in the code measured.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "core/variant_internal.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <variant>

namespace {

// The standard stand-in: inline scalars, a shared string (as Variant shares its
// String) and a heap-held transform copied deeply (as Variant copies its block).
struct StdTransform {
	// Twelve floats, 48 bytes, which StdTransformBox keeps on the heap so that the variant itself
	// stays small.
	float m[12];
};
// A unique_ptr cannot be copied, so the copy operations are written by hand and each one allocates
// a new block. That allocation is the cost the transform benchmark is after.
struct StdTransformBox {
	std::unique_ptr<StdTransform> t = std::make_unique<StdTransform>();
	StdTransformBox() = default;
	StdTransformBox(const StdTransformBox &p_other) :
		t(std::make_unique<StdTransform>(*p_other.t)) {}
	// Moving leaves the source with a null t. Such a box may be destroyed or assigned to, but
	// copying from it would dereference null.
	StdTransformBox(StdTransformBox &&) = default;
	StdTransformBox &operator=(const StdTransformBox &p_other) {
		// The new block is built before the old one is released, so assigning a box to itself
		// still reads live data.
		t = std::make_unique<StdTransform>(*p_other.t);
		return *this;
	}
	StdTransformBox &operator=(StdTransformBox &&) = default;
};
// monostate comes first, so a default-constructed StdValue is empty.
typedef std::variant<std::monostate, bool, int64_t, double, std::shared_ptr<const std::string>, StdTransformBox> StdValue;

// The source is built outside the loop, so a pass times one copy construction and one destruction.
// The other copy benchmarks have the same shape.
void BM_VariantCopyInt(benchmark::State &state) {
	Variant src = int64_t(42);
	for (auto _ : state) {
		Variant copy = src;
		// Makes the compiler treat the copy as used; without it the whole loop body could be
		// removed.
		benchmark::DoNotOptimize(copy);
	}
}
BENCHMARK(BM_VariantCopyInt);

void BM_StdVariantCopyInt(benchmark::State &state) {
	// The cast matches the int64_t alternative exactly, so no conversion among bool, int64_t and
	// double has to be chosen.
	StdValue src = int64_t(42);
	for (auto _ : state) {
		StdValue copy = src;
		benchmark::DoNotOptimize(copy);
	}
}
BENCHMARK(BM_StdVariantCopyInt);

// This one has no standard partner, because StdValue has no vector alternative.
void BM_VariantCopyVector3(benchmark::State &state) {
	Variant src = Vector3(1, 2, 3);
	for (auto _ : state) {
		Variant copy = src;
		benchmark::DoNotOptimize(copy);
	}
}
BENCHMARK(BM_VariantCopyVector3);

void BM_VariantCopyString(benchmark::State &state) {
	Variant src = "a shared string";
	for (auto _ : state) {
		Variant copy = src;
		benchmark::DoNotOptimize(copy);
	}
}
BENCHMARK(BM_VariantCopyString);

void BM_StdVariantCopyString(benchmark::State &state) {
	// Copying this value raises the shared_ptr count and destroying the copy lowers it; the
	// characters are not copied.
	StdValue src = std::make_shared<const std::string>("a shared string");
	for (auto _ : state) {
		StdValue copy = src;
		benchmark::DoNotOptimize(copy);
	}
}
BENCHMARK(BM_StdVariantCopyString);

void BM_VariantCopyTransform(benchmark::State &state) {
	Variant src = Transform();
	for (auto _ : state) {
		Variant copy = src;
		benchmark::DoNotOptimize(copy);
	}
}
BENCHMARK(BM_VariantCopyTransform);

// Each pass allocates a block, copies 48 bytes and frees the block again.
void BM_StdVariantCopyTransform(benchmark::State &state) {
	StdValue src = StdTransformBox();
	for (auto _ : state) {
		StdValue copy = src;
		benchmark::DoNotOptimize(copy);
	}
}
BENCHMARK(BM_StdVariantCopyTransform);

// Assigns over a live value, so unlike the copy benchmarks no Variant is constructed or destroyed
// in the loop.
void BM_VariantAssignInt(benchmark::State &state) {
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
void BM_VariantIntAdd(benchmark::State &state) {
	Variant acc = int64_t(0);
	for (auto _ : state) {
		acc = Variant(int64_t(acc) + 1);
		benchmark::DoNotOptimize(acc);
	}
}
BENCHMARK(BM_VariantIntAdd);

// acc is both the left operand and the destination, so the sum of one pass feeds the next and the
// passes cannot be computed independently.
void BM_VariantIntAddEvaluate(benchmark::State &state) {
	Variant acc = int64_t(0);
	Variant one = int64_t(1);
	for (auto _ : state) {
		bool valid;
		Variant::evaluate(Variant::OP_ADD, acc, one, acc, valid);
		benchmark::DoNotOptimize(acc);
	}
}
BENCHMARK(BM_VariantIntAddEvaluate);

void BM_StdVariantIntAdd(benchmark::State &state) {
	StdValue acc = int64_t(0);
	for (auto _ : state) {
		// std::get throws if another alternative is held; acc starts as int64_t and is only ever
		// replaced by one.
		acc = StdValue(std::get<int64_t>(acc) + 1);
		benchmark::DoNotOptimize(acc);
	}
}
BENCHMARK(BM_StdVariantIntAdd);

// The operands differ in type, an integer against a floating-point value, so this times a mixed
// comparison (1 < 2.5). Constructing and destroying res is part of the measured time.
void BM_VariantCompareLess(benchmark::State &state) {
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

Vector<Variant> make_keys(int p_count) {
	Vector<Variant> keys;
	keys.resize(p_count);
	// Taken after resize, which may move the storage, and taken once so that the loop writes
	// through a plain pointer.
	Variant *w = keys.ptrw();
	for (int i = 0; i < p_count; i++) {
		w[i] = "key_" + itos(i);
	}
	return keys;
}

// The Dictionary is created and destroyed inside the loop, so growth from empty and the final
// release are timed along with the inserts. The keys are distinct, so no insert overwrites an
// entry.
void BM_DictionaryInsertStringKeys(benchmark::State &state) {
	const int count = int(state.range(0));
	Vector<Variant> keys = make_keys(count);
	for (auto _ : state) {
		Dictionary d;
		for (int i = 0; i < count; i++) {
			d[keys[i]] = i;
		}
		benchmark::DoNotOptimize(d.size());
	}
	// Reports throughput per key rather than per filled dictionary.
	state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_DictionaryInsertStringKeys)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_DictionaryLookupStringKeys(benchmark::State &state) {
	const int count = int(state.range(0));
	Vector<Variant> keys = make_keys(count);
	Dictionary d;
	for (int i = 0; i < count; i++) {
		d[keys[i]] = i;
	}
	for (auto _ : state) {
		int64_t sum = 0;
		for (int i = 0; i < count; i++) {
			// The pointer is dereferenced unchecked because every key was inserted above. For
			// 100000 keys the sum is 4999950000, which needs the 64-bit total.
			sum += int64_t(*d.getptr(keys[i]));
		}
		benchmark::DoNotOptimize(sum);
	}
	state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_DictionaryLookupStringKeys)->Arg(100000)->Unit(benchmark::kMillisecond);

// Produces the same key texts as make_keys, so both maps store equal data.
std::vector<std::string> make_std_keys(int p_count) {
	std::vector<std::string> keys;
	for (int i = 0; i < p_count; i++) {
		keys.push_back("key_" + std::to_string(i));
	}
	return keys;
}

void BM_StdUnorderedMapInsertStringKeys(benchmark::State &state) {
	const int count = int(state.range(0));
	std::vector<std::string> keys = make_std_keys(count);
	for (auto _ : state) {
		std::unordered_map<std::string, int64_t> m;
		for (int i = 0; i < count; i++) {
			// The map copies the key string into its own node, so that copy is part of the insert
			// time.
			m[keys[i]] = i;
		}
		benchmark::DoNotOptimize(m.size());
	}
	state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_StdUnorderedMapInsertStringKeys)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_StdUnorderedMapLookupStringKeys(benchmark::State &state) {
	const int count = int(state.range(0));
	std::vector<std::string> keys = make_std_keys(count);
	std::unordered_map<std::string, int64_t> m;
	for (int i = 0; i < count; i++) {
		m[keys[i]] = i;
	}
	for (auto _ : state) {
		int64_t sum = 0;
		for (int i = 0; i < count; i++) {
			// find() would return end() for a missing key, which must not be dereferenced; the
			// fill loop above rules that out.
			sum += m.find(keys[i])->second;
		}
		benchmark::DoNotOptimize(sum);
	}
	state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_StdUnorderedMapLookupStringKeys)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ArraySort(benchmark::State &state) {
	const int count = int(state.range(0));
	Array src;
	uint32_t x = 12345;
	for (int i = 0; i < count; i++) {
		// A fixed seed and wrapping unsigned arithmetic give the same input on each run. The first
		// x is 3554416254, so the first element is 16254.
		x = x * 1103515245u + 12345u;
		src.push_back(int64_t(x % 100000));
	}
	for (auto _ : state) {
		// A plain Array copy would share the record, and from the second pass on the sort would
		// get sorted input. The cost of duplicating is included in the time.
		Array a = src.duplicate();
		a.sort();
		benchmark::DoNotOptimize(a.size());
	}
}
BENCHMARK(BM_ArraySort)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace
