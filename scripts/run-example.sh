#!/usr/bin/env bash
# Installs what is missing, builds the runtime (Release) and runs the bundled example
# project headlessly. Extra arguments are passed to the runtime, e.g. --print-fps.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C build -j "$(nproc)" orvane
exec build/bin/orvane --path examples/hello "$@"
