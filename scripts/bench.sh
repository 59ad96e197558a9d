#!/usr/bin/env bash
# Builds and runs the benchmarks (all, or those named as arguments: bench_LoggingBench ...).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_DIR="${TALLORA_BUILD_DIR:-build}"
# The benchmarks are outside the default build: build the ones asked for.
if [ $# -eq 0 ]; then
  bash scripts/build.sh benchmarks
  set -- $(cd "$BUILD_DIR/bench" && find . -maxdepth 1 -type f -perm -u+x -name 'bench_*' -printf '%f\n' | sort)
else
  bash scripts/build.sh "$@"
fi
for b in "$@"; do
  echo "== $b"
  "$BUILD_DIR/bench/$b"
done
