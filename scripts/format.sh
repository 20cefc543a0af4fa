#!/usr/bin/env bash
# Formats every C++ file of the repository with the root .clang-format.
# With --check it changes nothing and lists the files that need formatting (exit 1
# when there are any).
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--check" ]; then
  # One run over every file; its complaints name the files.
  if ! out=$(clang-format --dry-run --Werror "${files[@]}" 2>&1); then
    echo "needs formatting (bash scripts/format.sh):"
    printf '%s\n' "$out" | grep -oE '^[^:]+\.(cpp|h):' | sort -u | tr -d ':' | sed 's/^/  /'
    exit 1
  fi
  echo "format: ${#files[@]} files formatted"
  exit 0
fi
clang-format -i "${files[@]}"
