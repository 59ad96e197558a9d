#!/usr/bin/env bash
# Configures and builds into build/ (Ninja).
#
# What the configure step chooses (see the switches in CMakeLists.txt):
# - a compiler cache (ccache) when installed; precompiled headers then stay
#   off, since their image is per checkout. CI starts on a fresh machine
#   without ccache (scripts/setup.sh does not install it), so CI builds with
#   precompiled headers instead.
# - the fastest linker installed: mold (installed by scripts/setup.sh), else
#   lld, else the compiler's default.
# - debug information from TALLORA_DEBUG_INFO: full (-g, the default for
#   developers), lines (-g1, what .ci/run asks for: backtraces keep function
#   names and lines, and the compile steps take about a third less) or none.
# - sanitizers from TALLORA_SANITIZE (address,undefined or thread), built into
#   build-<list> unless TALLORA_BUILD_DIR says otherwise; scripts/test-sanitized.sh
#   builds and runs the tests that way. TALLORA_SANITIZE_SCOPE=libraries
#   instruments platform/ and core/ only (the rest from the compiler cache).
set -euo pipefail
cd "$(dirname "$0")/.."
SANITIZE="${TALLORA_SANITIZE:-}"
if [ -n "$SANITIZE" ]; then
  BUILD_DIR="${TALLORA_BUILD_DIR:-build-${SANITIZE//,/-}}"
else
  BUILD_DIR="${TALLORA_BUILD_DIR:-build}"
fi
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DTALLORA_DEBUG_INFO=${TALLORA_DEBUG_INFO:-full}"
           "-DTALLORA_SANITIZE=$SANITIZE" "-DTALLORA_SANITIZE_SCOPE=${TALLORA_SANITIZE_SCOPE:-all}")
  if command -v ccache >/dev/null 2>&1; then
    options+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  fi
  if command -v mold >/dev/null 2>&1; then
    options+=(-DTALLORA_LINKER=mold)
  elif command -v ld.lld >/dev/null 2>&1; then
    options+=(-DTALLORA_LINKER=lld)
  fi
  cmake -S . -B "$BUILD_DIR" -G Ninja "${options[@]}" >/dev/null
elif [ -n "${TALLORA_SANITIZE_SCOPE:-}" ]; then
  # The scope can change in a folder configured before.
  cmake -S . -B "$BUILD_DIR" "-DTALLORA_SANITIZE_SCOPE=$TALLORA_SANITIZE_SCOPE" >/dev/null
fi
# The Qt meta-object compiler step only notices headers it has seen before:
# when files were added or removed (a merge, a new class), make it scan again.
listing="$(find app core platform tests bench -name '*.h' -o -name '*.cpp' 2>/dev/null | LC_ALL=C sort | md5sum | cut -d' ' -f1)"
if [ "$(cat "$BUILD_DIR/.source-listing" 2>/dev/null || true)" != "$listing" ]; then
  find "$BUILD_DIR" -path '*_autogen/timestamp' -delete 2>/dev/null || true
  echo "$listing" > "$BUILD_DIR/.source-listing"
fi
cmake --build "$BUILD_DIR" -- -j"$(nproc)" "$@"
