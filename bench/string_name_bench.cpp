// StringName lookups of names that already exist (the common case: a method or
// property name looked up by text), beside a std::unordered_set<std::string>
// lookup of the same text, and name equality beside String equality.

#include "core/string_name.h"

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_set>

namespace {

// Compares finding an interned name from its text with a hash-set lookup, then name equality with
// string equality. The StringName benchmarks hold a static InternTable, whose constructor sets up
// the name table on first entry unless it is already configured. Both lookup loops walk the same
// NAMES in turn, with their texts built beforehand.
struct InternTable {
	InternTable() {
		if (!StringName::is_configured()) {
			StringName::setup();
		}
	}
};

const char *const NAMES[] = { "position", "rotation", "scale", "global_transform", "_physics_process", "velocity", "collision_layer", "set_deferred" };
constexpr int NAME_COUNT = sizeof(NAMES) / sizeof(NAMES[0]);

void BM_StringNameLookupExisting(benchmark::State &state) {
	static InternTable table;
	StringName keep[NAME_COUNT];
	String texts[NAME_COUNT];
	for (int i = 0; i < NAME_COUNT; i++) {
		// Holding a StringName for each text keeps the names alive, so the loop finds existing
		// entries instead of creating them.
		keep[i] = NAMES[i];
		texts[i] = NAMES[i];
	}
	int i = 0;
	for (auto _ : state) {
		StringName n = texts[i];
		benchmark::DoNotOptimize(n.data_unique_pointer());
		// Steps through the eight names and wraps, 7 going back to 0.
		i = (i + 1) % NAME_COUNT;
	}
}
BENCHMARK(BM_StringNameLookupExisting);

void BM_StdUnorderedSetLookupExisting(benchmark::State &state) {
	std::unordered_set<std::string> set;
	std::string texts[NAME_COUNT];
	for (int i = 0; i < NAME_COUNT; i++) {
		set.insert(NAMES[i]);
		texts[i] = NAMES[i];
	}
	int i = 0;
	for (auto _ : state) {
		auto it = set.find(texts[i]);
		// Dereferencing without an end() check relies on every text having been inserted above.
		benchmark::DoNotOptimize(&*it);
		i = (i + 1) % NAME_COUNT;
	}
}
BENCHMARK(BM_StdUnorderedSetLookupExisting);

void BM_StringNameEquality(benchmark::State &state) {
	static InternTable table;
	const StringName a = "global_transform";
	const StringName b = String("global_transform");
	for (auto _ : state) {
		benchmark::DoNotOptimize(a == b);
	}
}
BENCHMARK(BM_StringNameEquality);

void BM_StringEquality(benchmark::State &state) {
	const String a = "global_transform";
	// Joined at run time, so b is not built from the same literal as a; the texts are equal, so no
	// early mismatch can end the comparison.
	const String b = String("global_") + "transform";
	for (auto _ : state) {
		benchmark::DoNotOptimize(a == b);
	}
}
BENCHMARK(BM_StringEquality);

} // namespace
