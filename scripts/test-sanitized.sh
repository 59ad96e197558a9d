#!/usr/bin/env bash
# Builds with sanitizers and runs every test under them (ctest arguments pass
# through: -R InvestmentScreen, -j3 ...). TALLORA_SANITIZE picks them:
# address,undefined (the default) or thread; the build goes to
# build-address-undefined (or build-thread) unless TALLORA_BUILD_DIR is set.
# A finding fails its test: AddressSanitizer stops at its first error, and
# UndefinedBehaviorSanitizer is told to as well. Leak reports are off unless
# ASAN_OPTIONS asks for them (detect_leaks=1). It is a build of its own with
# line tables only (TALLORA_DEBUG_INFO=lines unless set), which
# TALLORA_SANITIZE_SCOPE=libraries narrows to platform/ and core/ (README,
# Test); CI does not run it.
set -euo pipefail
cd "$(dirname "$0")/.."
export TALLORA_SANITIZE="${TALLORA_SANITIZE:-address,undefined}"
export TALLORA_DEBUG_INFO="${TALLORA_DEBUG_INFO:-lines}"
BUILD_DIR="${TALLORA_BUILD_DIR:-build-${TALLORA_SANITIZE//,/-}}"
export TALLORA_BUILD_DIR="$BUILD_DIR"
bash scripts/build.sh -j"${TALLORA_JOBS:-3}"
# Qt WebEngine's own code frees objects through a base of another size (a
# new-delete type mismatch in ~WebContentsAdapter); every chart and web view
# test would stop there.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=0:strict_string_checks=0:new_delete_type_mismatch=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
export QT_QPA_PLATFORM=offscreen
cd "$BUILD_DIR"
ctest --output-on-failure -j"${TALLORA_JOBS:-3}" "$@"
