#!/usr/bin/env bash
# Installs what is missing, builds (Release) and runs every test: the unit tests and
# the end-to-end cases, under CTest. With --ci it also treats warnings as errors,
# builds the benchmarks (so they keep compiling), and builds the tests with clang,
# AddressSanitizer and UndefinedBehaviorSanitizer and runs them, and runs every fuzz
# target for 30 s from its seed corpus. Prints how long each
# stage took; exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

ci=0
for a in "$@"; do
  case "$a" in
    --ci) ci=1 ;;
    *) echo "usage: $0 [--ci]" >&2; exit 2 ;;
  esac
done

jobs=$(nproc)
# ccache hits across checkouts in different folders.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true

total_start=$(date +%s)
stage_start=0
stage() { stage_name="$1"; stage_start=$(date +%s); echo "=== stage: $stage_name"; }
stage_end() { echo "=== stage: $stage_name took $(( $(date +%s) - stage_start ))s"; }

werror=OFF
bench=OFF
if [ "$ci" = 1 ]; then
  werror=ON
  bench=ON
fi

stage "install dependencies"
bash scripts/install-deps.sh
stage_end

if [ "$ci" = 1 ]; then
  # Reported, not enforced: an unformatted file is no reason to hold back a landing.
  stage "format check"
  bash scripts/format.sh --check || echo "format: the files above need 'bash scripts/format.sh'"
  stage_end
fi

stage "configure + build (Release)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_WERROR=$werror -DORVANE_BENCH=$bench >/dev/null
ninja -C build -j "$jobs"
stage_end

stage "tests (Release)"
ctest --test-dir build --output-on-failure -j "$jobs"
stage_end

if [ "$ci" = 1 ]; then
  stage "configure + build (clang, ASan+UBSan)"
  # Optimised, as sanitizer runs usually are: unoptimised ASan frames are several
  # times larger, and the parsers' nesting bounds are sized for real stacks.
  CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORVANE_SANITIZE=ON -DORVANE_WERROR=ON -DORVANE_BENCH=OFF >/dev/null
  ninja -C build-asan -j "$jobs"
  stage_end

  stage "tests (ASan+UBSan)"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs"
  stage_end

  # A short run of every fuzz target from its seed corpus, so that a regression in a
  # decoder of outside input shows here; the long runs are done by hand.
  stage "fuzz smoke (clang, 30 s per target)"
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORVANE_FUZZ=ON -DORVANE_TESTS=OFF -DORVANE_BENCH=OFF -DORVANE_WERROR=ON >/dev/null
  ninja -C build-fuzz -j "$jobs" fuzz_all
  bash tests/fuzz/run_smoke.sh build-fuzz 30
  stage_end
fi

echo "=== all stages took $(( $(date +%s) - total_start ))s"
