#!/usr/bin/env bash
# Installs what is missing, builds the runtime (Release) and runs the bundled example
# project, examples/match, headlessly. Extra arguments are passed to the runtime.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C build -j "$(nproc)" orvane
# A fixed frame rate plays the same frames on every run, as fast as the machine allows.
exec build/bin/orvane --path examples/match --fixed-fps 60 "$@"
