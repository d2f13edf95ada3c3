#!/usr/bin/env bash
# Installs what is missing, builds the station and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
build=${ZJ8_BUILD_DIR:-$root/build}

bash "$root/.ci/install-missing.sh"

cmake -S "$root" -B "$build" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"

program_dir=$build/station
# A fresh machine gets an empty catalogue beside the program and somewhere to record.
if [ ! -e "$program_dir/orvane.mdb" ] && [ -x "$build/catalogue/tool/zoravel-catalogo" ]; then
    "$build/catalogue/tool/zoravel-catalogo" "$program_dir/orvane.mdb"
fi
"$program_dir/zoravel-prepara"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found: starting the station on a virtual screen (Xvfb :99)."
    Xvfb :99 -screen 0 1600x900x24 >/dev/null 2>&1 &
    export DISPLAY=:99
    sleep 1
fi
exec "$program_dir/ZoravelJ8"
