#!/usr/bin/env bash
# Times builds of varnello-sheets against vipsthumbnail on a folder of phone
# pictures (HEIC, HEIF, AVIF), side by side in one run, the same files for
# each: every program is run ROUNDS times in turn, and each one's best and
# median wall time, its least processor time (user and system, all
# threads: the fairer figure on a loaded machine) and its peak memory are
# printed, then the same for the folder's 10-bit AVIF pictures alone.
#
#   bench/bench-phone.sh [--folder DIR] [--rounds N] [--thumb-size N] PROGRAM...
#
# PROGRAM: paths of varnello-sheets builds (today's and this one's, say).
# DIR: the phone pictures (default ../shared/corpus/phone). Each build
# writes one sheet of the folder (--formats all --quiet); vipsthumbnail
# writes one thumbnail of the same side per picture (-s N). The machine's
# load is printed before and after: figures taken while other work runs
# are worth repeating.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
folder="$here/../shared/corpus/phone"
rounds=3
thumb=120
programs=()
while [ $# -gt 0 ]; do
    case "$1" in
    --folder) folder="$2"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    --thumb-size) thumb="$2"; shift 2 ;;
    -h | --help)
        sed -n '2,16p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
        exit 0
        ;;
    *) programs+=("$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"); shift ;;
    esac
done
if [ ${#programs[@]} -eq 0 ]; then
    echo "Give at least one varnello-sheets to time (bench/bench-phone.sh --help)." >&2
    exit 2
fi
if [ ! -d "$folder" ]; then
    echo "No phone pictures at $folder (--folder DIR)." >&2
    exit 1
fi
vips="$(command -v vipsthumbnail || true)"
[ -n "$vips" ] || echo "vipsthumbnail is not installed (libvips-tools): timing the builds alone." >&2

scratch="$(mktemp -d "${TMPDIR:-/tmp}/varnello-phone.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

# One folder per set of pictures: all of them, and the 10-bit AVIF ones.
mkdir -p "$scratch/all" "$scratch/avif10"
find "$folder" -maxdepth 1 -type f \( -iname '*.heic' -o -iname '*.heif' -o -iname '*.hif' -o -iname '*.avif' \) \
    -exec cp {} "$scratch/all/" \;
for file in "$scratch"/all/*.avif "$scratch"/all/*.AVIF; do
    [ -e "$file" ] || continue
    if command -v heif-info >/dev/null && heif-info "$file" 2>/dev/null | grep -q 'bit depth: 10'; then
        cp "$file" "$scratch/avif10/"
    elif [[ "$(basename "$file")" == *10bit* ]]; then
        cp "$file" "$scratch/avif10/"
    fi
done
chmod -R u+w "$scratch"

# Prints "SECONDS KB CPU-SECONDS" of one run of the command.
timed() {
    /usr/bin/time -f '%e %M %U %S' -o "$scratch/time" "$@" >/dev/null 2>"$scratch/stderr" || {
        echo "failed: $*" >&2
        cat "$scratch/stderr" >&2
    }
    awk '{ printf "%s %s %.2f\n", $1, $2, $3 + $4 }' "$scratch/time"
}

runOne() { # NAME SET
    local name="$1" set="$2" run="$scratch/run"
    rm -rf "$run"
    cp -r "$scratch/$set" "$run"
    if [ "$name" = vipsthumbnail ]; then
        timed "$vips" -s "$thumb" -o "$scratch/vips-%s.jpg" "$run"/*
    else
        timed "$name" --formats all --quiet --thumb-size "$thumb" "$run"
    fi
}

bench() { # SET
    local set="$1"
    local count
    count=$(find "$scratch/$set" -type f | wc -l)
    [ "$count" -gt 0 ] || { echo "($set: no pictures)"; return; }
    echo "== $set: $count pictures from $folder, thumbnails of $thumb, $rounds rounds"
    local names=("${programs[@]}")
    [ -n "$vips" ] && names+=(vipsthumbnail)
    declare -A times memory cpu
    for ((round = 0; round < rounds; ++round)); do
        for name in "${names[@]}"; do
            read -r seconds kb used < <(runOne "$name" "$set")
            times[$name]+="$seconds "
            cpu[$name]+="$used "
            [ "${memory[$name]:-0}" -ge "$kb" ] || memory[$name]=$kb
        done
    done
    for name in "${names[@]}"; do
        # shellcheck disable=SC2086
        sorted=$(printf '%s\n' ${times[$name]} | sort -n)
        best=$(echo "$sorted" | head -1)
        median=$(echo "$sorted" | sed -n "$(( (rounds + 1) / 2 ))p")
        # shellcheck disable=SC2086
        cpuBest=$(printf '%s\n' ${cpu[$name]} | sort -n | head -1)
        printf '%-45s best %6.2f s  median %6.2f s  cpu %6.2f s  peak %4d MB  (%s)\n' "$name" "$best" "$median" \
            "$cpuBest" $(( ${memory[$name]} / 1024 )) "$(echo ${times[$name]})"
    done
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
bench all
bench avif10
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
