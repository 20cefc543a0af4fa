#!/usr/bin/env bash
# Installs what is missing, builds (Release) and runs every test. With --ci it also
# builds the unit tests with AddressSanitizer + UndefinedBehaviorSanitizer (clang)
# and runs them, and treats warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."

ci=0
for a in "$@"; do
  case "$a" in
    --ci) ci=1 ;;
  esac
done

jobs=$(nproc)
stage_start=0
stage() { stage_name="$1"; stage_start=$(date +%s); echo "=== stage: $stage_name"; }
stage_end() { echo "=== stage: $stage_name took $(( $(date +%s) - stage_start ))s"; }

werror=OFF
[ "$ci" = 1 ] && werror=ON

stage "install dependencies"
bash scripts/install-deps.sh
stage_end

stage "configure + build (Release)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_WERROR=$werror >/dev/null
ninja -C build -j "$jobs"
stage_end

stage "tests (Release)"
ctest --test-dir build --output-on-failure -j "$jobs"
stage_end

if [ "$ci" = 1 ]; then
  stage "configure + build (clang, ASan+UBSan)"
  CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DORVANE_SANITIZE=ON -DORVANE_WERROR=ON >/dev/null
  ninja -C build-asan -j "$jobs"
  stage_end

  stage "tests (ASan+UBSan)"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs"
  stage_end
fi
