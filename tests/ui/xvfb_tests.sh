#!/usr/bin/env bash
# Runs a test program with its window on a virtual X server (the xcb
# platform) at 96 dots per inch: xvfb_tests.sh PROGRAM [ARGUMENTS...].
# Needs xvfb-run (xvfb, xauth).
set -euo pipefail
if ! command -v xvfb-run >/dev/null; then
    echo "needs xvfb-run" >&2
    exit 1
fi
export QT_QPA_PLATFORM=xcb
exec xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" "$@"
