#!/usr/bin/env bash
# Times varnello-sheets, exact, --smooth, with labels from metadata and in
# capture-time order, against vipsthumbnail and a one-core full decode,
# then measures peak memory beside one 100-megapixel photo and over a
# folder of 10,000 small pictures. Run after ./test.sh
# (it uses build/varnello-sheets).
#
#   bench/run-benchmarks.sh [FOLDER] [--no-memory] [--no-scale]
#
# Without FOLDER it times the ten largest photos of ../shared/corpus/camera,
# five copies each (50 photos); without that folder, ten 12-megapixel
# pictures it makes itself with vips, five copies each. The pictures are
# linked into a scratch folder, so nothing is written beside them.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
program="$here/build/varnello-sheets"
corpus="$here/../shared/corpus/camera"

folder=""
memory=yes
scale=yes
for argument in "$@"; do
    case "$argument" in
    --no-memory) memory=no ;;
    --no-scale) scale=no ;;
    -h | --help)
        sed -n '2,13p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
        exit 0
        ;;
    *) folder="$argument" ;;
    esac
done

# What the benchmark needs beside the build.
packages=(hyperfine libvips-tools libjpeg-turbo-progs time python3)
. "$here/tools/packages.sh"
install_missing_packages "${packages[@]}" || exit 1
if [ ! -x "$program" ]; then
    echo "No $program: run ./test.sh (or ./run.sh) first." >&2
    exit 1
fi

scratch="$(mktemp -d "${TMPDIR:-/tmp}/varnello-bench.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
work="$scratch/photos"
mkdir -p "$work" "$scratch/vips"

if [ -n "$folder" ]; then
    folder="$(cd "$folder" && pwd)"
    shopt -s nullglob nocaseglob
    for f in "$folder"/*.jpg "$folder"/*.jpeg; do
        ln -s "$f" "$work/$(basename "$f")"
    done
    shopt -u nullglob nocaseglob
    what="the JPEGs of $folder"
elif [ -d "$corpus" ]; then
    # The ten largest photos every tool reads without complaint.
    count=0
    while read -r f; do
        warnings="$(djpeg -dct int "$f" 2>&1 >/dev/null || echo failed)"
        [ -n "$warnings" ] && continue
        for copy in 1 2 3 4 5; do
            ln -s "$f" "$work/c${copy}_$(basename "$f")"
        done
        count=$((count + 1))
        [ $count -eq 10 ] && break
    done < <(ls -S "$corpus"/*.jpg "$corpus"/*.jpeg 2>/dev/null)
    what="the ten largest photos of $corpus, five copies each"
else
    # No corpus: ten camera-sized pictures made here, broad colour areas
    # with a little fine grain, which decode like a phone photo of the same
    # size (about 3.5 MB at 12 megapixels), five copies each.
    for band in r g b; do
        vips gaussnoise "$scratch/$band.v" 4000 3000 --mean 128 --sigma 90
    done
    vips bandjoin "$scratch/r.v $scratch/g.v $scratch/b.v" "$scratch/n.v"
    vips gaussblur "$scratch/n.v" "$scratch/s.v" 6
    vips gaussnoise "$scratch/f.v" 4000 3000 --mean 0 --sigma 5
    vips add "$scratch/s.v" "$scratch/f.v" "$scratch/t.v"
    vips cast "$scratch/t.v" "$scratch/base.v" uchar
    rm -f "$scratch"/[rgbnsft].v
    for i in 0 1 2 3 4 5 6 7 8 9; do
        case $i in
        0 | 1) vips copy "$scratch/base.v" "$scratch/t.v" ;;
        2 | 3) vips flip "$scratch/base.v" "$scratch/t.v" horizontal ;;
        4 | 5) vips rot "$scratch/base.v" "$scratch/t.v" d90 ;;
        6 | 7) vips rot "$scratch/base.v" "$scratch/t.v" d180 ;;
        *) vips rot "$scratch/base.v" "$scratch/t.v" d270 ;;
        esac
        # Every other one progressive, as many cameras and editors write.
        interlace=""
        [ $((i % 2)) -eq 1 ] && interlace=",interlace"
        vips copy "$scratch/t.v" "$scratch/generated$i.jpg[Q=$((86 + i))$interlace]"
        for copy in 1 2 3 4 5; do
            ln -s "$scratch/generated$i.jpg" "$work/c${copy}_generated$i.jpg"
        done
    done
    rm -f "$scratch"/*.v
    what="ten generated 12-megapixel pictures (no corpus at $corpus), five copies each"
fi

files=("$work"/*)
if [ ! -e "${files[0]}" ]; then
    echo "No JPEG files in $folder." >&2
    exit 1
fi
megapixels=$(for f in "${files[@]}"; do vipsheader -f width "$f"; vipsheader -f height "$f"; done 2>/dev/null |
    paste - - | awk '{ s += $1 * $2 } END { printf "%.0f", s / 1e6 }')
echo "Workload: ${#files[@]} pictures, $megapixels megapixels ($what)"
echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Date: $(date -u '+%Y-%m-%d %H:%M UTC')"
echo

hyperfine --warmup 1 --runs "${RUNS:-5}" --style basic \
    --prepare "rm -f '$work'/Index*.jpg '$scratch'/vips/*" \
    --export-json "$scratch/times.json" \
    -n "varnello-sheets" "'$program' --quiet '$work'" \
    -n "varnello-sheets --jobs 1" "'$program' --quiet --jobs 1 '$work'" \
    -n "varnello-sheets --smooth" "'$program' --quiet --smooth '$work'" \
    -n "varnello-sheets with metadata labels" "'$program' --quiet --label '{name}' --label '{taken}' '$work'" \
    -n "varnello-sheets --sort taken" "'$program' --quiet --sort taken '$work'" \
    -n "vipsthumbnail -s 120" "vipsthumbnail -s 120 -o '$scratch/vips/%s.jpg' '$work'/*" \
    -n "full decode, one core (djpeg)" "for f in '$work'/*; do djpeg -dct int \"\$f\" >/dev/null; done"

echo
python3 - "$scratch/times.json" <<'EOF'
import json
import sys

results = json.load(open(sys.argv[1]))["results"]
times = {r["command"]: r["mean"] for r in results}
ours = times["varnello-sheets"]
print(f"{'command':34} {'mean s':>8} {'ratio to varnello-sheets':>26}")
for name, mean in times.items():
    print(f"{name:34} {mean:8.3f} {mean / ours:26.2f}")
print()
targets = [
    ("vipsthumbnail -s 120 takes at least 2.2 times as long", times["vipsthumbnail -s 120"] / ours >= 2.2),
    ("the one-core full decode takes at least 1.8 times as long",
     times["full decode, one core (djpeg)"] / ours >= 1.8),
    ("--jobs 1 is no slower than the one-core full decode",
     times["varnello-sheets --jobs 1"] <= times["full decode, one core (djpeg)"]),
    ("--smooth is no slower than the exact mode",
     times["varnello-sheets --smooth"] <= times["varnello-sheets"]),
    ("labels from metadata take at most 5% longer than the plain run",
     times["varnello-sheets with metadata labels"] <= 1.05 * ours),
]
for text, met in targets:
    print(f"{'met    ' if met else 'NOT met'}  {text}")
smooth = times["varnello-sheets --smooth"]
print()
print(f"vipsthumbnail -s 120 against varnello-sheets --smooth: {times['vipsthumbnail -s 120'] / smooth:.2f} times as long")
EOF

peak() { # peak resident memory in MB of a run over $1
    rm -f "$1"/Index*.jpg
    /usr/bin/time -v "$program" --quiet "$1" 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ { printf "%.1f", $2 / 1024 }'
}

if [ "$memory" = yes ]; then
    echo
    echo "Peak memory beside one 100-megapixel photo (/usr/bin/time -v):"
    small="$scratch/small"
    mkdir -p "$small"
    i=0
    for f in "${files[@]}"; do
        ln -s "$(readlink -f "$f")" "$small/p$i.jpg"
        i=$((i + 1))
        [ $i -eq 10 ] && break
    done
    # A real photo enlarged to about 100 megapixels, baseline and progressive.
    source="$(readlink -f "${files[0]}")"
    width=$(vipsheader -f width "$source")
    height=$(vipsheader -f height "$source")
    factor=$(awk -v w="$width" -v h="$height" 'BEGIN { printf "%.4f", sqrt(100e6 / (w * h)) }')
    vips resize "$source" "$scratch/big.v" "$factor"
    vips copy "$scratch/big.v" "$scratch/big-baseline.jpg[Q=85]"
    vips copy "$scratch/big.v" "$scratch/big-progressive.jpg[Q=85,interlace]"
    rm -f "$scratch/big.v"
    without=$(peak "$small")
    echo "  10 photos:                                  $without MB"
    for kind in baseline progressive; do
        cp -r "$small" "$scratch/with-$kind"
        cp "$scratch/big-$kind.jpg" "$scratch/with-$kind/big.jpg"
        with=$(peak "$scratch/with-$kind")
        echo "  the same and one $(vipsheader -f width "$scratch/big-$kind.jpg") x $(vipsheader -f height "$scratch/big-$kind.jpg") $kind photo: $with MB (+$(awk -v a="$with" -v b="$without" 'BEGIN { printf "%.1f", a - b }') MB)"
        rm -rf "$scratch/with-$kind"
    done
fi

if [ "$scale" = yes ]; then
    echo
    echo "Scale: folders of small pictures (time, peak memory, status lines printed):"
    vips thumbnail "$(readlink -f "${files[0]}")" "$scratch/small.jpg[Q=85]" 160
    for count in 1000 10000; do
        many="$scratch/many-$count"
        mkdir -p "$many"
        for i in $(seq -w 1 "$count"); do
            cp "$scratch/small.jpg" "$many/p$i.jpg"
        done
        /usr/bin/time -o "$scratch/scale.txt" -f "%e s, peak memory %M KB" "$program" "$many" >"$scratch/status.txt"
        echo "  $count pictures: $(cat "$scratch/scale.txt"), $(ls "$many"/Index*.jpg | wc -l) sheets, $(wc -l <"$scratch/status.txt") status lines"
        rm -rf "$many"
    done
fi
