// Vector<int> against std::vector<int>: appending one element at a time and
// reading every element by index.

#include "core/vector.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// The vector starts empty and nothing is reserved, so the time includes the reallocations while it
// grows and the release at the end.
void BM_VectorPushBack(benchmark::State &state) {
	const int n = int(state.range(0));
	for (auto _ : state) {
		Vector<int> v;
		for (int i = 0; i < n; i++) {
			v.push_back(i);
		}
		benchmark::DoNotOptimize(v.ptr());
	}
	state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_VectorPushBack)->Arg(1024)->Arg(65536);

void BM_StdVectorPushBack(benchmark::State &state) {
	const int n = int(state.range(0));
	for (auto _ : state) {
		std::vector<int> v;
		for (int i = 0; i < n; i++) {
			v.push_back(i);
		}
		benchmark::DoNotOptimize(v.data());
	}
	state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StdVectorPushBack)->Arg(1024)->Arg(65536);

void BM_VectorIndexedRead(benchmark::State &state) {
	const int n = int(state.range(0));
	Vector<int> v;
	v.resize(n);
	for (int i = 0; i < n; i++) {
		// Writing goes through the write member, while the timed loop reads through plain
		// indexing.
		v.write[i] = i;
	}
	for (auto _ : state) {
		// For 65536 elements the sum is 2147450880, just below the 32-bit signed limit, so a
		// larger argument needs the 64-bit total.
		int64_t sum = 0;
		// size() is asked on each step, as in the std::vector loop, so both loops pay for their
		// own bounds.
		for (int i = 0; i < v.size(); i++) {
			sum += v[i];
		}
		benchmark::DoNotOptimize(sum);
	}
	state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_VectorIndexedRead)->Arg(65536);

void BM_StdVectorIndexedRead(benchmark::State &state) {
	const int n = int(state.range(0));
	std::vector<int> v(n);
	for (int i = 0; i < n; i++) {
		v[i] = i;
	}
	for (auto _ : state) {
		int64_t sum = 0;
		for (size_t i = 0; i < v.size(); i++) {
			sum += v[i];
		}
		benchmark::DoNotOptimize(sum);
	}
	state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StdVectorIndexedRead)->Arg(65536);

} // namespace
