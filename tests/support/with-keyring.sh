#!/usr/bin/env bash
# Runs the secret store's keyring test twice, on a private session bus with a
# keyring daemon and home folder of its own, so that no user's keyring is read
# or written: the first run keeps a secret, the second reads it back; then one
# run for each broken keyring module.
set -euo pipefail
program=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/run" && chmod 700 "$scratch/run"
export HOME=$scratch XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config XDG_RUNTIME_DIR=$scratch/run
exec dbus-run-session -- bash -c '
  set -e
  echo -n "keyring-test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  TALLORA_TEST_KEYRING=write "$0" --gtest_brief=1 --gtest_filter="SecretStoreKeyring*"
  TALLORA_TEST_KEYRING=read "$0" --gtest_brief=1 --gtest_filter="SecretStoreKeyring*"
  for module in absent "not a library" "without the entry"; do
    TALLORA_TEST_KEYRING="module $module" "$0" --gtest_brief=1 --gtest_filter="SecretStoreKeyring*"
  done
' "$program" 2> >(grep -v "Failed to set fd limit" >&2)
