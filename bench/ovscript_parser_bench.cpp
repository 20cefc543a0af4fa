// Tokenising and parsing a generated 20,000-line script, beside Python's ast.parse
// and luac -p on equivalent Python and Lua sources (same functions, branches, loops
// and expressions). Items processed are source lines, so the reports read as
// lines per second; the peers' figures are their own parse times, taken inside the
// peer process (Python) or around one whole luac run (which includes its start).

#include "core/register_core_types.h"
#include "core/string_name.h"
#include "modules/ovscript/ovscript_parser.h"
#include "modules/ovscript/ovscript_tokenizer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int FUNCTIONS = 2000; // 10 lines each

struct Sources {
	std::string ov, py, lua;
	std::string py_path = "/tmp/ovscript_parser_bench.py";
	std::string lua_path = "/tmp/ovscript_parser_bench.lua";
};

const Sources &sources() {
	static Sources s = [] {
		Sources r;
		r.ov = "extends Reference\n";
		r.py = "import math\n";
		r.lua = "local M = {}\n";
		for (int i = 0; i < FUNCTIONS; i++) {
			const std::string n = std::to_string(i);
			r.ov += "func f" + n + "(a, b):\n\tvar total = a * 2 + b\n\tfor i in range(10):\n\t\tif i % 3 == 0 and total > " + n + ":\n\t\t\ttotal -= i\n\t\telse:\n\t\t\ttotal += [i, a][0] * (b - 1)\n\tvar d = {\"k\": total, \"n\": \"f" + n + "\"}\n\treturn d[\"k\"]\n\n";
			r.py += "def f" + n + "(a, b):\n    total = a * 2 + b\n    for i in range(10):\n        if i % 3 == 0 and total > " + n + ":\n            total -= i\n        else:\n            total += [i, a][0] * (b - 1)\n    d = {\"k\": total, \"n\": \"f" + n + "\"}\n    return d[\"k\"]\n\n";
			r.lua += "function M.f" + n + "(a, b)\n  local total = a * 2 + b\n  for i = 0, 9 do\n    if i % 3 == 0 and total > " + n + " then\n      total = total - i\n    else\n      total = total + ({i, a})[1] * (b - 1)\n    end\n  end\n  local d = {k = total, n = \"f" + n + "\"}\n  return d.k\nend\n";
		}
		r.lua += "return M\n";
		FILE *f = fopen(r.py_path.c_str(), "w");
		fwrite(r.py.data(), 1, r.py.size(), f);
		fclose(f);
		f = fopen(r.lua_path.c_str(), "w");
		fwrite(r.lua.data(), 1, r.lua.size(), f);
		fclose(f);
		return r;
	}();
	return s;
}

constexpr int64_t LINES = int64_t(FUNCTIONS) * 10;

void init_engine() {
	static bool done = (StringName::setup(), register_core_types(), true);
	(void)done;
}

void BM_OVScriptTokenize(benchmark::State &state) {
	init_engine();
	const String code = String::utf8(sources().ov.c_str());
	for (auto _ : state) {
		OVScriptTokenizerText tk;
		tk.set_code(code);
		int count = 0;
		while (tk.get_token() != OVScriptTokenizer::TK_EOF && tk.get_token() != OVScriptTokenizer::TK_ERROR) {
			tk.advance();
			count++;
		}
		benchmark::DoNotOptimize(count);
	}
	state.SetItemsProcessed(state.iterations() * LINES);
}
BENCHMARK(BM_OVScriptTokenize)->Unit(benchmark::kMillisecond);

void BM_OVScriptParse(benchmark::State &state) {
	init_engine();
	const String code = String::utf8(sources().ov.c_str());
	for (auto _ : state) {
		OVScriptParser parser;
		const Error err = parser.parse(code);
		if (err != OK) {
			state.SkipWithError("parse failed");
			break;
		}
	}
	state.SetItemsProcessed(state.iterations() * LINES);
}
BENCHMARK(BM_OVScriptParse)->Unit(benchmark::kMillisecond);

// Python's ast.parse on the equivalent file, timed inside Python.
void BM_PeerPythonAstParse(benchmark::State &state) {
	const std::string cmd = "python3 -c \"import ast,time,sys; s=open('" + sources().py_path + "').read(); t=time.perf_counter(); ast.parse(s); print(time.perf_counter()-t)\"";
	for (auto _ : state) {
		FILE *p = popen(cmd.c_str(), "r");
		double seconds = 0;
		if (!p || fscanf(p, "%lf", &seconds) != 1) {
			state.SkipWithError("python3 not available");
			if (p) {
				pclose(p);
			}
			break;
		}
		pclose(p);
		state.SetIterationTime(seconds);
	}
	state.SetItemsProcessed(state.iterations() * LINES);
}
BENCHMARK(BM_PeerPythonAstParse)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// luac5.4 -p on the equivalent Lua file: one whole run, start-up included.
void BM_PeerLuacParse(benchmark::State &state) {
	const std::string cmd = "luac5.4 -p " + sources().lua_path;
	for (auto _ : state) {
		const auto start = std::chrono::steady_clock::now();
		const int rc = system(cmd.c_str());
		const auto end = std::chrono::steady_clock::now();
		if (rc != 0) {
			state.SkipWithError("luac5.4 not available or the Lua file did not parse");
			break;
		}
		state.SetIterationTime(std::chrono::duration<double>(end - start).count());
	}
	state.SetItemsProcessed(state.iterations() * LINES);
}
BENCHMARK(BM_PeerLuacParse)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace
