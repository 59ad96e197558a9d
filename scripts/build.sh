#!/usr/bin/env bash
# Configures and builds into build/ (Ninja).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${TALLORA_BUILD_DIR:-build}"
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  launcher=()
  if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
fi
# The Qt meta-object compiler step only notices headers it has seen before:
# when files were added or removed (a merge, a new class), make it scan again.
listing="$(find app core platform tests bench -name '*.h' -o -name '*.cpp' 2>/dev/null | LC_ALL=C sort | md5sum | cut -d' ' -f1)"
if [ "$(cat "$BUILD_DIR/.source-listing" 2>/dev/null || true)" != "$listing" ]; then
  find "$BUILD_DIR" -path '*_autogen/timestamp' -delete 2>/dev/null || true
  echo "$listing" > "$BUILD_DIR/.source-listing"
fi
cmake --build "$BUILD_DIR" -- -j"$(nproc)" "$@"
