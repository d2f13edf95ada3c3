#!/usr/bin/env bash
# Runs a command as an unprivileged user when started as root (who may write any file),
# else as it is.
set -euo pipefail
if [ "$(id -u)" -eq 0 ]; then
    exec setpriv --reuid=65534 --regid=65534 --clear-groups "$@"
fi
exec "$@"
