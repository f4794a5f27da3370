#!/usr/bin/env bash
# Starts the real program on a virtual X server under a window manager
# (openbox) and drives it with xdotool as a user would: an open drop-down
# list takes Esc and only closes; the system menu opens from the title bar's
# icon and from a right-click, and its Close ends the program with code 0;
# Esc with no list open ends it with code 0.
# Needs xvfb-run (xvfb, xauth), openbox and xdotool.
set -euo pipefail

if [ "${1:-}" != --inside ]; then
    program="${1:?usage: smoke_xvfb.sh PROGRAM}"
    for tool in xvfb-run xdotool openbox; do
        if ! command -v "$tool" >/dev/null; then
            echo "smoke test needs $tool" >&2
            exit 1
        fi
    done
    exec xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" "$0" --inside "$program"
fi

program="$2"
export QT_QPA_PLATFORM=xcb
pid=""
wm=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    [ -n "$wm" ] && kill "$wm" 2>/dev/null || true
}
trap cleanup EXIT

fail() {
    echo "$*" >&2
    exit 1
}

openbox >/dev/null 2>&1 &
wm=$!
for _ in $(seq 1 40); do
    xdotool get_desktop >/dev/null 2>&1 && break
    sleep 0.25
done
xdotool get_desktop >/dev/null 2>&1 || fail "openbox did not start"

window=""
start_program() {
    "$program" &
    pid=$!
    window=""
    for _ in $(seq 1 60); do
        window="$(xdotool search --onlyvisible --name '^Varnello$' 2>/dev/null | head -n 1 || true)"
        [ -n "$window" ] && break
        kill -0 "$pid" 2>/dev/null || fail "the program ended before showing its window"
        sleep 0.5
    done
    [ -n "$window" ] || fail "no visible window titled Varnello"
    xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
    sleep 0.5
}

# Visible windows of the program: the main window, and a list or menu while
# one is open.
shown_windows() {
    xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l
}

wait_shown() {
    local want="$1" what="$2"
    for _ in $(seq 1 40); do
        [ "$(shown_windows)" -eq "$want" ] && return 0
        kill -0 "$pid" 2>/dev/null || fail "the program ended: $what"
        sleep 0.25
    done
    fail "$what"
}

expect_end_with_zero() {
    local what="$1"
    for _ in $(seq 1 60); do
        if ! kill -0 "$pid" 2>/dev/null; then
            local code=0
            wait "$pid" || code=$?
            pid=""
            [ "$code" -eq 0 ] || fail "$what: the program ended with code $code"
            echo "$what ended the program with code 0"
            return 0
        fi
        sleep 0.5
    done
    fail "$what did not end the program"
}

# Clicks at (x, y) of the window's own coordinates.
click_at() {
    xdotool mousemove --window "$window" "$1" "$2" click "$3"
}

start_program
geometry="$(xdotool getwindowgeometry "$window")"
echo "$geometry"
# 492 x 336 of client area inside a one-pixel border.
grep -q 'Geometry: 494x' <<<"$geometry" || fail "the window is not 494 pixels wide"

# A list opened by the keyboard (the background colour box, Alt+Down).
xdotool key Tab
sleep 0.3
xdotool key alt+Down
wait_shown 2 "Alt+Down did not open the colour list"
xdotool key Escape
wait_shown 1 "Esc did not close the colour list"
echo "Esc closed the colour list and the program runs on"

# A list opened by the mouse (the size box).
click_at 300 130 1
wait_shown 2 "a click did not open the size list"
xdotool key Escape
wait_shown 1 "Esc did not close the size list"
echo "Esc closed the size list and the program runs on"

# The system menu, from the icon; Esc closes it and nothing else.
click_at 9 9 1
wait_shown 2 "a click on the icon did not open the system menu"
xdotool key Escape
wait_shown 1 "Esc did not close the system menu"
echo "the icon opened the system menu and Esc closed it"

# From a right-click on the title bar; its Close ends the program.
click_at 200 9 3
wait_shown 2 "a right-click on the title bar did not open the system menu"
xdotool key c
expect_end_with_zero "the system menu's Close"

# Esc with nothing open ends the program.
start_program
xdotool key Escape
expect_end_with_zero "Esc"
