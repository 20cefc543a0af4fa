// Whole-process start-up and shutdown: `orvane --quit` on the example project, next
// to the bare start of the Python and Lua interpreters on the same machine, so the
// figures read as ratios. Each iteration forks and runs the program to its exit; the
// "peak_rss_kb" counter is the child's peak resident memory (wait4's ru_maxrss).
//
// One frame pass of the timer is measured too: it runs once per frame for the whole
// life of a server.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "main/frame_timer.h"

namespace {

// Runs the command with its output discarded; returns its peak RSS in KiB, or -1.
long run_to_exit(const std::vector<std::string> &p_argv) {
	pid_t pid = fork();
	if (pid == 0) {
		int devnull = open("/dev/null", O_WRONLY);
		dup2(devnull, STDOUT_FILENO);
		dup2(devnull, STDERR_FILENO);
		std::vector<char *> argv;
		for (const std::string &a : p_argv) {
			argv.push_back(const_cast<char *>(a.c_str()));
		}
		argv.push_back(nullptr);
		execvp(argv[0], argv.data());
		_exit(127);
	}
	int status = 0;
	struct rusage usage = {};
	if (pid < 0 || wait4(pid, &status, 0, &usage) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) == 127) {
		return -1;
	}
	return usage.ru_maxrss;
}

void run_process(benchmark::State &p_state, const std::vector<std::string> &p_argv) {
	long peak = 0;
	for (auto _ : p_state) {
		long rss = run_to_exit(p_argv);
		if (rss < 0) {
			p_state.SkipWithError((p_argv[0] + " could not be run").c_str());
			return;
		}
		peak = std::max(peak, rss);
	}
	p_state.counters["peak_rss_kb"] = (double)peak;
}

void BM_OrvaneQuitOnExample(benchmark::State &p_state) {
	run_process(p_state, { ORVANE_BINARY, "--path", ORVANE_SOURCE_DIR "/examples/hello", "--quit" });
}

void BM_OrvaneVersion(benchmark::State &p_state) {
	run_process(p_state, { ORVANE_BINARY, "--version" });
}

void BM_PythonBareStart(benchmark::State &p_state) {
	run_process(p_state, { "/usr/bin/python3", "-c", "pass" });
}

void BM_LuaBareStart(benchmark::State &p_state) {
	run_process(p_state, { "lua5.4", "-e", "" });
}

BENCHMARK(BM_OrvaneQuitOnExample)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OrvaneVersion)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PythonBareStart)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LuaBareStart)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FrameTimerAdvance(benchmark::State &p_state) {
	FrameTimer timer;
	timer.init(0);
	uint64_t now = 0;
	const float tick = (float)(1.0 / 60);
	for (auto _ : p_state) {
		now += 16667;
		timer.set_current_ticks(now);
		timer.set_fixed_rate(FrameTimer::REAL_TIME);
		benchmark::DoNotOptimize(timer.advance(tick, 60, 0.5f));
	}
}
BENCHMARK(BM_FrameTimerAdvance);

} // namespace

BENCHMARK_MAIN();
