#!/usr/bin/env bash
# Starts the real program on a virtual X server under a window manager
# (openbox) and drives its Options dialog with xdotool as a user would:
# Ctrl+, opens it, OK keeps what was chosen in the options file, the next
# start reads that file again, and Reset puts every option back.
# Needs xvfb-run (xvfb, xauth), openbox and xdotool.
set -euo pipefail

if [ "${1:-}" != --inside ]; then
    program="${1:?usage: options_xvfb.sh PROGRAM}"
    for tool in xvfb-run xdotool openbox; do
        if ! command -v "$tool" >/dev/null; then
            echo "options test needs $tool" >&2
            exit 1
        fi
    done
    exec xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" "$0" --inside "$program"
fi

program="$2"
export QT_QPA_PLATFORM=xcb
# The options file of this test alone.
XDG_CONFIG_HOME="$(mktemp -d)"
export XDG_CONFIG_HOME
options_file="$XDG_CONFIG_HOME/Varnello/Varnello.conf"
pid=""
wm=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    [ -n "$wm" ] && kill "$wm" 2>/dev/null || true
    rm -rf "$XDG_CONFIG_HOME"
}
trap cleanup EXIT

fail() {
    echo "$*" >&2
    [ -f "$options_file" ] && cat "$options_file" >&2
    exit 1
}

openbox >/dev/null 2>&1 &
wm=$!
for _ in $(seq 1 40); do
    xdotool get_desktop >/dev/null 2>&1 && break
    sleep 0.25
done
xdotool get_desktop >/dev/null 2>&1 || fail "openbox did not start"

# The first visible window of the program whose title begins with $1 (Qt
# may add " — Varnello" to a dialog's).
find_window() {
    xdotool search --all --onlyvisible --pid "$pid" --name "^$1" 2>/dev/null | head -n 1 || true
}

start_program() {
    "$program" &
    pid=$!
    window=""
    for _ in $(seq 1 60); do
        window="$(find_window Varnello)"
        [ -n "$window" ] && break
        kill -0 "$pid" 2>/dev/null || fail "the program ended before showing its window"
        sleep 0.5
    done
    [ -n "$window" ] || fail "no visible window titled Varnello"
    xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
    sleep 0.5
}

end_program() {
    xdotool key Escape
    for _ in $(seq 1 60); do
        kill -0 "$pid" 2>/dev/null || { wait "$pid" || true; pid=""; return 0; }
        sleep 0.5
    done
    fail "Esc did not end the program"
}

# Ctrl+, opens the dialog; the keys given are typed into it.
in_dialog() {
    xdotool key ctrl+comma
    dialog=""
    for _ in $(seq 1 40); do
        dialog="$(find_window Options)"
        [ -n "$dialog" ] && break
        sleep 0.25
    done
    [ -n "$dialog" ] || fail "Ctrl+, did not open the Options dialog"
    xdotool windowactivate --sync "$dialog" 2>/dev/null || true
    sleep 0.3
    local key
    for key in "$@"; do
        xdotool key "$key"
        sleep 0.3
    done
    for _ in $(seq 1 40); do
        [ -z "$(find_window Options)" ] && return 0
        sleep 0.25
    done
    fail "the Options dialog stayed open after: $*"
}

# The value of key $1 in the options file.
option() {
    sed -n "s/^$1=//p" "$options_file"
}

start_program
[ -e "$options_file" ] && fail "an options file before any was saved"
# PNG (Alt+S, the format list, one down) and smooth (Alt+M), then OK.
in_dialog alt+s Down alt+m Return
[ "$(option smooth)" = true ] || fail "OK did not keep smooth"
[ "$(option format)" = png ] || fail "OK did not keep the PNG format"
echo "Ctrl+, opened the Options dialog and OK kept its options"
end_program

# The next start reads them: Alt+M turns smooth off again.
start_program
in_dialog alt+m Return
[ "$(option smooth)" = false ] || fail "the next start did not read smooth back"
[ "$(option format)" = png ] || fail "the next start did not keep the PNG format"
echo "the next start read the options back"

# Reset puts every option back.
in_dialog alt+u alt+r Return
[ "$(option format)" = jpeg ] || fail "Reset did not put the format back"
[ "$(option auto-orient)" = false ] || fail "Reset did not put upright back"
echo "Reset put every option back"
end_program
