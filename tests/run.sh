#!/usr/bin/env bash
# Installs what is missing, builds the station and runs every test:
# `bash tests/run.sh [ctest options]`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/.ci/install-missing.sh"
build=${ZJ8_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
exec dbus-run-session -- bash "$root/tests/with-keyring.sh" \
    ctest --test-dir "$build" --output-on-failure -j2 --timeout 900 "$@"
