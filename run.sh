#!/usr/bin/env bash
# Installs what is missing, builds (Release, in build/), then starts the
# window, or with arguments runs the command-line front end with them.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$here/tools/setup.sh" build
if [ $# -eq 0 ] && [ -x "$here/build/varnello" ]; then
    exec "$here/build/varnello"
fi
exec "$here/build/varnello-sheets" "$@"
