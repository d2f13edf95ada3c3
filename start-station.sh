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
# Passwords go to the credential store of the D-Bus session. A machine without a desktop has
# no session bus: the station then runs in a session of its own, with the keyring in
# ~/.local/share/keyrings unlocked (or made, the first time) with the password typed here
# or given on the standard input.
bus_socket=${XDG_RUNTIME_DIR:-/run/user/$(id -u)}/bus
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ ! -S "$bus_socket" ]; then
    echo "No D-Bus session found: starting the station in one, with its own keyring."
    password=""
    if [ -t 0 ]; then
        read -rsp "Keyring password: " password || true
        echo
    else
        IFS= read -r password || true
    fi
    # The password travels through a pipe, never on a command line.
    printf '%s\n' "$password" | dbus-run-session -- bash -c '
        IFS= read -r password || true
        if [ -n "$password" ]; then
            eval "$(printf "%s" "$password" | gnome-keyring-daemon --unlock --components=secrets)"
        else
            eval "$(gnome-keyring-daemon --start --components=secrets)"
        fi
        unset password
        export GNOME_KEYRING_CONTROL
        exec "$0" </dev/null' "$program_dir/ZoravelJ8"
    exit 0
fi
exec "$program_dir/ZoravelJ8"
