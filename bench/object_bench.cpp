// Costs of the object model's dynamic paths: signal emission, calls by name and
// property writes through the registry.

#include "core/class_db.h"
#include "core/register_core_types.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Times three dynamic routes into one small registered Object subclass. Each benchmark first calls
// setup(), which registers the class and so makes the names in _bind_methods usable for
// connecting, calling and setting. Objects, names and arguments are prepared before the timed loop
// and freed after it, so the loop measures the dispatch and the tiny bound method it reaches.
class BenchTarget : public Object {
	OVCLASS(BenchTarget, Object);

protected:
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("on_signal"), &BenchTarget::on_signal);
		ClassDB::bind_method(D_METHOD("add", "a", "b"), &BenchTarget::add);
		ClassDB::bind_method(D_METHOD("set_value", "value"), &BenchTarget::set_value);
		ClassDB::bind_method(D_METHOD("get_value"), &BenchTarget::get_value);
		ADD_PROPERTY(PropertyInfo(Variant::INT, "value"), "set_value", "get_value");
		ADD_SIGNAL(MethodInfo("ping"));
	}

public:
	int hits = 0;
	int value = 0;
	void on_signal() { hits++; }
	int add(int p_a, int p_b) { return p_a + p_b; }
	void set_value(int p_value) { value = p_value; }
	int get_value() const { return value; }
};

void setup() {
	static bool done = false;
	// The benchmark library may enter a function several times while it settles the iteration
	// count, and all three share this setup, so the registration must run once per process.
	if (done) {
		return;
	}
	StringName::setup();
	register_core_types();
	ClassDB::register_class<BenchTarget>();
	done = true;
}

void BM_EmitSignal(benchmark::State &state) {
	setup();
	BenchTarget *source = memnew(BenchTarget);
	std::vector<BenchTarget *> targets;
	for (int i = 0; i < state.range(0); i++) {
		targets.push_back(memnew(BenchTarget));
		source->connect("ping", targets.back(), "on_signal");
	}
	const StringName ping = "ping";
	for (auto _ : state) {
		source->emit_signal(ping, nullptr, 0);
	}
	// Counts deliveries, not emissions: with Arg(10), 1,000 emissions report 10,000 items, so the
	// two Arg runs compare per connected target.
	state.SetItemsProcessed(state.iterations() * state.range(0));
	for (BenchTarget *t : targets) {
		memdelete(t);
	}
	memdelete(source);
}
BENCHMARK(BM_EmitSignal)->Arg(1)->Arg(10);

void BM_CallByName2Args(benchmark::State &state) {
	setup();
	BenchTarget *t = memnew(BenchTarget);
	const StringName add = "add";
	Variant a = 2;
	Variant b = 3;
	// The call takes pointers to Variants, so a and b must outlive the loop.
	const Variant *args[2] = { &a, &b };
	for (auto _ : state) {
		Variant::CallError ce;
		benchmark::DoNotOptimize(t->call(add, args, 2, ce));
	}
	memdelete(t);
}
BENCHMARK(BM_CallByName2Args);

void BM_PropertySetThroughClassDB(benchmark::State &state) {
	setup();
	BenchTarget *t = memnew(BenchTarget);
	const StringName value = "value";
	Variant v = 7;
	for (auto _ : state) {
		t->set(value, v);
	}
	benchmark::DoNotOptimize(t->value);
	memdelete(t);
}
BENCHMARK(BM_PropertySetThroughClassDB);

} // namespace
