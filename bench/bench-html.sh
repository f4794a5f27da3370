#!/usr/bin/env bash
# Times --html over a generated tree against the same run without it: each
# run three times, in turns, into its own --output, and the median of the
# wall and CPU times. Run after ./test.sh (it uses build/varnello-sheets).
#
#   bench/bench-html.sh [FOLDERS]
#
# FOLDERS (default 1000) folders of 5 to 30 small JPEGs each (160 x 120,
# the same few pictures copied), as bench-tree.sh makes them.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
program="$here/build/varnello-sheets"
folders="${1:-1000}"
if [ ! -x "$program" ]; then
    echo "No $program: run ./test.sh (or ./run.sh) first." >&2
    exit 1
fi
command -v cjpeg >/dev/null || { echo "needs cjpeg (libjpeg-turbo-progs)" >&2; exit 1; }

scratch="$(mktemp -d "${TMPDIR:-/tmp}/varnello-html-bench.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/seed"
for i in 0 1 2 3; do
    python3 - "$i" >"$scratch/seed/$i.ppm" <<'PY'
import sys
i = int(sys.argv[1])
w, h = 160, 120
sys.stdout.buffer.write(b"P6 %d %d 255\n" % (w, h))
sys.stdout.buffer.write(bytes((x * 255 // w if c == i % 3 else y * 255 // h) if c != 2 or i < 3 else 128
                              for y in range(h) for x in range(w) for c in range(3)))
PY
    cjpeg -quality 85 "$scratch/seed/$i.ppm" >"$scratch/seed/$i.jpg"
done
pictures=$(python3 - "$scratch" "$folders" <<'PY'
import os, shutil, sys
scratch, folders = sys.argv[1], int(sys.argv[2])
total = 0
for f in range(folders):
    folder = os.path.join(scratch, "tree", str(f // 100), "folder%d" % f)
    os.makedirs(folder)
    for p in range(5 + (f * 7919) % 26):
        shutil.copyfile(os.path.join(scratch, "seed", "%d.jpg" % (p % 4)), os.path.join(folder, "p%d.jpg" % p))
        total += 1
print(total)
PY
)
echo "$folders folders, $pictures pictures"

# "wall user+sys" of one run into a fresh output folder.
timed() {
    local out="$scratch/out.$RANDOM"
    /usr/bin/time -f "%e %U %S" -o "$scratch/time" "$program" --quiet --recursive --output "$out" "$@" "$scratch/tree" >/dev/null
    rm -rf "$out"
    awk '{ printf "%s %.2f\n", $1, $2 + $3 }' "$scratch/time"
}
median() { sort -n | sed -n 2p; }
: >"$scratch/plain"; : >"$scratch/html"
for round in 1 2 3; do
    timed >>"$scratch/plain"
    timed --html >>"$scratch/html"
done
plain_wall=$(cut -d' ' -f1 "$scratch/plain" | median); plain_cpu=$(cut -d' ' -f2 "$scratch/plain" | median)
html_wall=$(cut -d' ' -f1 "$scratch/html" | median); html_cpu=$(cut -d' ' -f2 "$scratch/html" | median)
echo "without --html: ${plain_wall} s wall, ${plain_cpu} s CPU (median of 3)"
echo "with --html:    ${html_wall} s wall, ${html_cpu} s CPU ($(echo "scale=3; $html_wall / $plain_wall" | bc) x the wall time, $(echo "scale=3; $html_cpu / $plain_cpu" | bc) x the CPU time)"
