#!/usr/bin/env bash
# Regenerates resources/currencies/currencies_fiat.json from the ICU data
# installed on this machine (libicu-dev). The crypto list,
# resources/currencies/currencies_crypto.json, is kept by hand.
set -euo pipefail
cd "$(dirname "$0")/.."
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
g++ -std=c++20 -O1 -Wall -Wextra scripts/gen-currencies.cpp -o "$tmp/gen-currencies" $(pkg-config --cflags --libs icu-uc icu-i18n)
"$tmp/gen-currencies" "$tmp/currencies_fiat.json"
mv "$tmp/currencies_fiat.json" resources/currencies/currencies_fiat.json
echo "wrote resources/currencies/currencies_fiat.json ($(grep -c currencyCode resources/currencies/currencies_fiat.json) currencies)"
