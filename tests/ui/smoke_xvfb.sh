#!/usr/bin/env bash
# Starts the real program on a virtual X server, waits for its window
# "Varnello", presses Esc in it and expects the program to end with code 0.
# Needs xvfb-run (xvfb, xauth) and xdotool.
set -euo pipefail

if [ "${1:-}" != --inside ]; then
    program="${1:?usage: smoke_xvfb.sh PROGRAM}"
    for tool in xvfb-run xdotool; do
        if ! command -v "$tool" >/dev/null; then
            echo "smoke test needs $tool" >&2
            exit 1
        fi
    done
    exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" --inside "$program"
fi

program="$2"
export QT_QPA_PLATFORM=xcb
"$program" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

window=""
for _ in $(seq 1 60); do
    window="$(xdotool search --onlyvisible --name '^Varnello$' 2>/dev/null | head -n 1 || true)"
    [ -n "$window" ] && break
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "the program ended before showing its window" >&2
        exit 1
    fi
    sleep 0.5
done
if [ -z "$window" ]; then
    echo "no visible window titled Varnello" >&2
    exit 1
fi

geometry="$(xdotool getwindowgeometry "$window")"
echo "$geometry"
if ! grep -q 'Geometry: 492x' <<<"$geometry"; then
    echo "the window is not 492 pixels wide" >&2
    exit 1
fi

xdotool windowfocus --sync "$window"
xdotool key Escape

for _ in $(seq 1 60); do
    if ! kill -0 "$pid" 2>/dev/null; then
        trap - EXIT
        code=0
        wait "$pid" || code=$?
        if [ "$code" -ne 0 ]; then
            echo "the program ended with code $code" >&2
            exit 1
        fi
        echo "the window appeared and Esc ended the program with code 0"
        exit 0
    fi
    sleep 0.5
done
echo "Esc did not end the program" >&2
exit 1
