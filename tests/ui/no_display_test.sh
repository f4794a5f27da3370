#!/usr/bin/env bash
# Without a display the window program says so in one line and exits 1:
# with no display named at all, and with one that cannot be reached.
set -uo pipefail
program="$1"
status=0
for display in "" ":97531"; do
    err=$(env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY="$display" "$program" 2>&1 >/dev/null)
    code=$?
    lines=$(printf '%s\n' "$err" | grep -c .)
    if [ "$code" -ne 1 ] || [ "$lines" -ne 1 ] || ! grep -q "varnello-sheets" <<< "$err"; then
        echo "DISPLAY='$display': exit $code, standard error:"
        printf '%s\n' "$err"
        status=1
    fi
done
exit $status
