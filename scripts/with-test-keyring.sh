#!/usr/bin/env bash
# Runs a command with gnome-keyring's Secret Service unlocked in a throw-away keyring folder.
# Meant to run inside dbus-run-session, so nothing touches the user's own keyring.
set -euo pipefail
keyring_home=$(mktemp -d)
trap 'rm -rf "$keyring_home"' EXIT
export NIMBRA_TEST_KEYRING_HOME="$keyring_home"
# The keyring daemon keeps its files below XDG_DATA_HOME; the tests set their own folders anyway.
if command -v gnome-keyring-daemon >/dev/null 2>&1; then
  eval "$(printf 'nimbra-test-keyring' | XDG_DATA_HOME="$keyring_home" gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
  export GNOME_KEYRING_CONTROL
fi
"$@"
