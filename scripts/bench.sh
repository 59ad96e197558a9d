#!/usr/bin/env bash
# Builds and runs the benchmarks (all, or those named as arguments: bench_LoggingBench ...).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
BUILD_DIR="${TALLORA_BUILD_DIR:-build}"
if [ $# -eq 0 ]; then
  set -- $(cd "$BUILD_DIR/bench" && find . -maxdepth 1 -type f -perm -u+x -name 'bench_*' -printf '%f\n' | sort)
fi
for b in "$@"; do
  echo "== $b"
  "$BUILD_DIR/bench/$b"
done
