#!/usr/bin/env bash
# Builds the sync codec fuzzer with AddressSanitizer and runs it.
#   scripts/fuzz_sync.sh [iterations] [seed]
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/fuzz
mkdir -p "$out"
g++ -std=c++20 -O1 -g -fsanitize=address,undefined -fno-omit-frame-pointer -I. \
  -DTALLORA_RESOURCE_DIR='"resources"' \
  $(pkg-config --cflags Qt6Core Qt6Network libxml-2.0) -fPIC \
  tests/support/fuzz/SyncCodecFuzz.cpp core/foundation/XMLReader.cpp core/sync/client/SyncParser.cpp \
  core/sync/client/SyncCommandDTO.cpp core/foundation/URLHelper.cpp platform/net/URLRequest.cpp \
  -o "$out/sync_codec_fuzz" $(pkg-config --libs Qt6Core Qt6Network libxml-2.0)
"$out/sync_codec_fuzz" "${1:-200000}" "${2:-20261215}"
