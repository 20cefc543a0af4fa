#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a short time each, so that regressions
# show in CI: usage run_smoke.sh <build dir> [seconds per target, default 30].
# A target's corpus starts from what its <target>_seeds program writes (when it has
# one) and from tests/fuzz/corpus/<name without fuzz_> (when that folder exists);
# new inputs go to <build dir>/corpus/<target>, never into the source tree.
set -euo pipefail
build=$1
seconds=${2:-30}
src=$(cd "$(dirname "$0")" && pwd)

for target in "$build"/fuzz/fuzz_*; do
  name=$(basename "$target")
  case "$name" in
    *_seeds) continue ;;
  esac
  [ -x "$target" ] || continue
  corpus="$build/corpus/$name"
  rm -rf "$corpus"
  mkdir -p "$corpus"
  if [ -x "${target}_seeds" ]; then
    "${target}_seeds" "$corpus" >/dev/null
  fi
  dirs=("$corpus")
  if [ -d "$src/corpus/${name#fuzz_}" ]; then
    dirs+=("$src/corpus/${name#fuzz_}")
  fi
  echo "--- $name: ${seconds}s"
  # A fixed seed makes the smoke run the same mutation sequence every time, so CI
  # fails on a regression, not on whatever a random run happens to reach first; a
  # slower machine runs a prefix of the same sequence. Long runs are made by hand.
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ASAN_OPTIONS=detect_leaks=1 \
    "$target" -seed=1 -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    "${dirs[@]}" >"$build/corpus/$name.log" 2>&1 || {
    tail -n 60 "$build/corpus/$name.log"
    echo "fuzz target $name failed" >&2
    exit 1
  }
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)' "$build/corpus/$name.log" || true
done
