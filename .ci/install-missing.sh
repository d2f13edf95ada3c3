#!/usr/bin/env bash
# Installs the packages of .ci/packages.txt that this machine lacks (Debian 12), so each
# of the README's commands works first on a fresh machine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

missing=()
while read -r pkg; do
    [ -n "$pkg" ] || continue
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done < "$root/.ci/packages.txt"
sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
if [ ${#missing[@]} -gt 0 ]; then
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
# Operators run the station in Portuguese: the tests run in it too.
locale -a | grep -qix 'pt_BR.utf8' || $sudo localedef -i pt_BR -f UTF-8 pt_BR.UTF-8
