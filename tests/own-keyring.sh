#!/usr/bin/env bash
# Runs a command in a D-Bus session and keyring of its own, apart from the suite's: for tests
# that hold the keyring still. A private runtime folder keeps its keyring daemon apart too.
set -euo pipefail
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
unset GNOME_KEYRING_CONTROL
export XDG_RUNTIME_DIR=$runtime ZJ8_OWN_KEYRING=1
dbus-run-session -- bash "$(dirname "$0")/with-keyring.sh" "$@"
