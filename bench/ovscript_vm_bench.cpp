// The interpreter loop on hand-assembled code, until scripts can be compiled from
// source: a counting loop (dispatch and integer operators), a 'for' over an integer
// (the iteration protocol) and recursive fib through base-class calls (the cost of
// entering a function: argument checks, frame set-up and tear-down).

#include "core/class_db.h"
#include "core/register_core_types.h"
#include "core/string_name.h"
#include "modules/ovscript/ovscript_function.h"
#include "tests/modules/ovscript/ovscript_assembler.h"

#include <benchmark/benchmark.h>

namespace {

using F = OVScriptFunction;
using A = OVScriptAssembler;

void setup_once() {
	static bool done = (StringName::is_configured() ? void() : StringName::setup(), register_core_types(), ClassDB::register_class<OVScriptFunctionState>(), true);
	(void)done;
}

Variant run(F &p_function, const Variant &p_arg) {
	const Variant *args[1] = { &p_arg };
	Variant::CallError ce;
	return p_function.call(nullptr, args, 1, ce);
}

// var i = 0; var s = 0; while i < n: s += i; i += 1; return s
void build_while_loop(F &f) {
	f.name = "while_loop";
	f.argument_count = 1;
	A a(&f);
	int cond = a.label(), done = a.label();
	a.emit(F::OPCODE_ASSIGN, { A::var(1), a.constant(0) });
	a.emit(F::OPCODE_ASSIGN, { A::var(2), a.constant(0) });
	a.bind(cond);
	a.emit(F::OPCODE_OPERATOR, { Variant::OP_LESS, A::var(1), A::var(0), A::stack(3) });
	a.emit(F::OPCODE_JUMP_IF_NOT, { A::stack(3), a.to(done) });
	a.emit(F::OPCODE_OPERATOR, { Variant::OP_ADD, A::var(2), A::var(1), A::var(2) });
	a.emit(F::OPCODE_OPERATOR, { Variant::OP_ADD, A::var(1), a.constant(1), A::var(1) });
	a.emit(F::OPCODE_JUMP, { a.to(cond) });
	a.bind(done);
	a.emit(F::OPCODE_RETURN, { A::var(2) });
	a.finish(4);
}

// var s = 0; for i in n: s += i; return s
void build_for_loop(F &f) {
	f.name = "for_loop";
	f.argument_count = 1;
	A a(&f);
	int done = a.label(), body = a.label(), loop = a.label(), exit_jump = a.label();
	a.emit(F::OPCODE_ASSIGN, { A::var(1), a.constant(0) });
	a.emit(F::OPCODE_ITERATE_BEGIN, { A::stack(3), A::var(0), a.to(exit_jump), A::var(2) });
	a.emit(F::OPCODE_JUMP, { a.to(body) });
	a.bind(exit_jump);
	a.emit(F::OPCODE_JUMP, { a.to(done) });
	a.bind(loop);
	a.emit(F::OPCODE_ITERATE, { A::stack(3), A::var(0), a.to(exit_jump), A::var(2) });
	a.bind(body);
	a.emit(F::OPCODE_OPERATOR, { Variant::OP_ADD, A::var(1), A::var(2), A::var(1) });
	a.emit(F::OPCODE_JUMP, { a.to(loop) });
	a.bind(done);
	a.emit(F::OPCODE_RETURN, { A::var(1) });
	a.finish(4);
}

void BM_WhileLoop(benchmark::State &state) {
	setup_once();
	F f;
	build_while_loop(f);
	for (auto _ : state) {
		benchmark::DoNotOptimize(run(f, int64_t(state.range(0))));
	}
	state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WhileLoop)->Arg(100000);

void BM_ForOverInt(benchmark::State &state) {
	setup_once();
	F f;
	build_for_loop(f);
	for (auto _ : state) {
		benchmark::DoNotOptimize(run(f, int64_t(state.range(0))));
	}
	state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ForOverInt)->Arg(100000);

// A class whose base is itself, so that a base-class call of "fib" recurses.
class SelfBaseClass : public OVScriptClassLink {
public:
	F *fib = nullptr;
	Ref<Reference> ref;
	const Variant *find_constant(const StringName &) const override { return nullptr; }
	OVScriptClassLink *get_base_class_link() const override { return const_cast<SelfBaseClass *>(this); }
	F *get_declared_function(const StringName &) const override { return fib; }
	StringName get_native_base_name() const override { return StringName(); }
	bool is_class_of(const Object *) const override { return false; }
	Reference *get_class_reference() override { return ref.ptr(); }
	String get_source_path() const override { return String(); }
};

// func fib(n): if n < 2: return n; return fib(n - 1) + fib(n - 2)
void BM_RecursiveFib(benchmark::State &state) {
	setup_once();
	SelfBaseClass cls;
	cls.ref.instance();
	F f;
	f.name = "fib";
	f.argument_count = 1;
	f.script = &cls;
	cls.fib = &f;
	A a(&f);
	int recurse = a.label();
	a.emit(F::OPCODE_OPERATOR, { Variant::OP_LESS, A::var(0), a.constant(2), A::stack(1) });
	a.emit(F::OPCODE_JUMP_IF_NOT, { A::stack(1), a.to(recurse) });
	a.emit(F::OPCODE_RETURN, { A::var(0) });
	a.bind(recurse);
	a.emit(F::OPCODE_OPERATOR, { Variant::OP_SUBTRACT, A::var(0), a.constant(1), A::stack(1) });
	a.emit(F::OPCODE_CALL_SELF_BASE, { a.name("fib"), 1, A::stack(1), A::stack(2) });
	a.emit(F::OPCODE_OPERATOR, { Variant::OP_SUBTRACT, A::var(0), a.constant(2), A::stack(1) });
	a.emit(F::OPCODE_CALL_SELF_BASE, { a.name("fib"), 1, A::stack(1), A::stack(3) });
	a.emit(F::OPCODE_OPERATOR, { Variant::OP_ADD, A::stack(2), A::stack(3), A::stack(1) });
	a.emit(F::OPCODE_RETURN, { A::stack(1) });
	a.finish(4, 1);
	for (auto _ : state) {
		benchmark::DoNotOptimize(run(f, int64_t(state.range(0))));
	}
}
BENCHMARK(BM_RecursiveFib)->Arg(20);

} // namespace
