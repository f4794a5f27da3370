#!/usr/bin/env bash
# A program's run path must not hold an empty entry: the loader reads one as
# the current folder, so a library planted there would be loaded.
set -euo pipefail
status=0
for program in "$@"; do
    paths=$(readelf -d "$program" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\2/p')
    [ -z "$paths" ] && continue
    IFS=':' read -r -a entries <<< "$paths:"
    for entry in "${entries[@]}"; do
        if [ -z "$entry" ] || [ "$entry" = . ]; then
            echo "$program: run path '$paths' names the current folder"
            status=1
            break
        fi
    done
done
exit $status
