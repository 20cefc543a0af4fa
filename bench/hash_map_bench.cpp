// HashMap against std::unordered_map: building a map of n keys and looking every
// key up, with int keys and with string keys ("key_<n>").

#include "core/hash_map.h"
#include "core/ustring.h"

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Multiplying by 7919 spaces the numbers out: key_0, key_7919, key_15838. The largest count used
// here, 100000, ends at 791892081, which still fits an int.
std::vector<std::string> std_keys(int p_count) {
	std::vector<std::string> keys;
	for (int i = 0; i < p_count; i++) {
		keys.push_back("key_" + std::to_string(i * 7919));
	}
	return keys;
}

// Converted from the std keys, so both maps get the same texts in the same order.
std::vector<String> engine_keys(int p_count) {
	std::vector<String> keys;
	for (const std::string &k : std_keys(p_count)) {
		keys.push_back(String(k.c_str()));
	}
	return keys;
}

// The map is created and destroyed inside the timed loop, so the figure includes growing from
// empty and freeing, not just the insertions.
void BM_HashMapIntInsert(benchmark::State &state) {
	const int n = int(state.range(0));
	for (auto _ : state) {
		HashMap<int, int> map;
		for (int i = 0; i < n; i++) {
			map.set(i * 7919, i);
		}
		// Using the size keeps the compiler from dropping the map as unused work.
		benchmark::DoNotOptimize(map.size());
	}
	// Counts keys, not maps, so the rates for 1000 and 100000 keys can be compared directly.
	state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_HashMapIntInsert)->Arg(1000)->Arg(100000);

void BM_StdUnorderedMapIntInsert(benchmark::State &state) {
	const int n = int(state.range(0));
	for (auto _ : state) {
		std::unordered_map<int, int> map;
		for (int i = 0; i < n; i++) {
			// operator[] first creates a zero value for a new key, then the assignment fills it
			// in.
			map[i * 7919] = i;
		}
		benchmark::DoNotOptimize(map.size());
	}
	state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StdUnorderedMapIntInsert)->Arg(1000)->Arg(100000);

// The map is filled before timing. Keys are looked up in insertion order and all are present, so
// misses are not measured.
void BM_HashMapIntLookup(benchmark::State &state) {
	const int n = int(state.range(0));
	HashMap<int, int> map;
	for (int i = 0; i < n; i++) {
		map.set(i * 7919, i);
	}
	for (auto _ : state) {
		// 64 bits are needed: the values 0 to 99999 add up to 4999950000.
		int64_t sum = 0;
		for (int i = 0; i < n; i++) {
			// Dereferenced without a null check, which holds only while this loop asks for exactly
			// the keys inserted above.
			sum += *map.getptr(i * 7919);
		}
		benchmark::DoNotOptimize(sum);
	}
	state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_HashMapIntLookup)->Arg(1000)->Arg(100000);

void BM_StdUnorderedMapIntLookup(benchmark::State &state) {
	const int n = int(state.range(0));
	std::unordered_map<int, int> map;
	for (int i = 0; i < n; i++) {
		map[i * 7919] = i;
	}
	for (auto _ : state) {
		int64_t sum = 0;
		for (int i = 0; i < n; i++) {
			// find rather than operator[], so a lookup can never insert.
			sum += map.find(i * 7919)->second;
		}
		benchmark::DoNotOptimize(sum);
	}
	state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StdUnorderedMapIntLookup)->Arg(1000)->Arg(100000);

void BM_HashMapStringInsert(benchmark::State &state) {
	const int n = int(state.range(0));
	// Keys are made ahead of the loop, so formatting them is not timed.
	std::vector<String> keys = engine_keys(n);
	for (auto _ : state) {
		HashMap<String, int> map;
		for (int i = 0; i < n; i++) {
			map.set(keys[i], i);
		}
		benchmark::DoNotOptimize(map.size());
	}
	state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_HashMapStringInsert)->Arg(1000)->Arg(100000);

void BM_StdUnorderedMapStringInsert(benchmark::State &state) {
	const int n = int(state.range(0));
	std::vector<std::string> keys = std_keys(n);
	for (auto _ : state) {
		std::unordered_map<std::string, int> map;
		for (int i = 0; i < n; i++) {
			// Each new entry copies its key. The longest, key_791892081, has 13 characters and
			// fits the in-object buffer of the common standard libraries, so the copy needs no
			// allocation of its own.
			map[keys[i]] = i;
		}
		benchmark::DoNotOptimize(map.size());
	}
	state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StdUnorderedMapStringInsert)->Arg(1000)->Arg(100000);

// Looks up with the same String objects that filled the map, so no key text is built while timing.
void BM_HashMapStringLookup(benchmark::State &state) {
	const int n = int(state.range(0));
	std::vector<String> keys = engine_keys(n);
	HashMap<String, int> map;
	for (int i = 0; i < n; i++) {
		map.set(keys[i], i);
	}
	for (auto _ : state) {
		int64_t sum = 0;
		for (int i = 0; i < n; i++) {
			sum += *map.getptr(keys[i]);
		}
		benchmark::DoNotOptimize(sum);
	}
	state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_HashMapStringLookup)->Arg(1000)->Arg(100000);

void BM_StdUnorderedMapStringLookup(benchmark::State &state) {
	const int n = int(state.range(0));
	std::vector<std::string> keys = std_keys(n);
	std::unordered_map<std::string, int> map;
	for (int i = 0; i < n; i++) {
		map[keys[i]] = i;
	}
	for (auto _ : state) {
		int64_t sum = 0;
		for (int i = 0; i < n; i++) {
			// Every key was inserted above, so find does not return end() here.
			sum += map.find(keys[i])->second;
		}
		benchmark::DoNotOptimize(sum);
	}
	state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StdUnorderedMapStringLookup)->Arg(1000)->Arg(100000);

} // namespace
