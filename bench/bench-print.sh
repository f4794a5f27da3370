#!/usr/bin/env bash
# Times a print proof against the screen sheets of the same photos:
#  50 camera photos (the 50 largest JPEGs of ../shared/corpus/camera) as
#  an A4 PDF proof, 5 x 6 at 300 ppi (`--layout print --format pdf`), and
#  as JPEG pages at 300 ppi, beside today's screen sheets (default, and
#  `--smooth`, the path the print layout decodes by); time and peak memory
#  of each with /usr/bin/time -v, best of RUNS (default 3) runs.
#  Goals: the proof within 2.5 times the screen run, under 200 MB.
# Run after ./test.sh (it uses build/varnello-sheets).
#
#   bench/bench-print.sh [--with-montage] [RUNS]
#
# --with-montage also times ImageMagick's montage making the same page
# (`-density 300 -page A4`, 5 x 6 tiles, each picture's name under it);
# it needs Debian's imagemagick, which only this option installs (as root;
# otherwise it prints the apt-get line): `apt-get install imagemagick`.
# Without ../shared/corpus/camera the script says "skipped".
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
program="$here/build/varnello-sheets"
corpus="$here/../shared/corpus/camera"

montage=no
runs=3
for argument in "$@"; do
    case "$argument" in
    --with-montage) montage=yes ;;
    -h | --help)
        sed -n '2,17p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
        exit 0
        ;;
    *) runs="$argument" ;;
    esac
done

if [ ! -d "$corpus" ]; then
    echo "skipped: no $corpus"
    exit 0
fi
if [ ! -x "$program" ]; then
    echo "No $program: run ./test.sh (or ./run.sh) first." >&2
    exit 1
fi
packages=(time python3-pil)
[ "$montage" = yes ] && packages+=(imagemagick)
. "$here/tools/packages.sh"
install_missing_packages "${packages[@]}" || exit 1

scratch="$(mktemp -d "${TMPDIR:-/tmp}/varnello-print.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/photos"

# The photos the program draws without a warning (a damaged one would be
# timed with its message), then the 50 largest by pixels, with their total.
mkdir -p "$scratch/all"
cp "$corpus"/* "$scratch/all/"
"$program" --keep-going "$scratch/all" 2>&1 >/dev/null | sed -n "s|^varnello-sheets: \($scratch/all/[^:]*\): .*|\1|p" \
    | sort -u | while read -r damaged; do rm -f "$damaged"; done
rm -f "$scratch"/all/Index*
/usr/bin/python3 - "$scratch/all" "$scratch/photos" <<'PY'
import os, shutil, sys
from PIL import Image
source, target = sys.argv[1], sys.argv[2]
sizes = []
for name in sorted(os.listdir(source)):
    if name.lower().endswith((".jpg", ".jpeg")):
        try:
            with Image.open(os.path.join(source, name)) as image:
                sizes.append((image.width * image.height, name))
        except Exception:
            pass
chosen = sorted(sizes, reverse=True)[:50]
for _, name in chosen:
    shutil.copy(os.path.join(source, name), target)
print(f"{len(chosen)} photos, {sum(p for p, _ in chosen) / 1e6:.0f} megapixels, "
      f"largest {chosen[0][0] / 1e6:.1f}, smallest {chosen[-1][0] / 1e6:.2f}")
PY

# best-of-RUNS elapsed seconds and the largest maximum resident set, in MB.
measure() {
    local label="$1" best="" peak=0 i seconds kb
    shift
    for ((i = 0; i < runs; i++)); do
        rm -f "$scratch"/photos/Index* "$scratch"/montage.pdf
        /usr/bin/time -v -o "$scratch/time.txt" "$@" >/dev/null
        seconds=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (j = 1; j <= n; j++) s = s * 60 + t[j]; print s }' "$scratch/time.txt")
        kb=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$scratch/time.txt")
        if [ -z "$best" ] || awk -v a="$seconds" -v b="$best" 'BEGIN { exit !(a < b) }'; then best="$seconds"; fi
        [ "$kb" -gt "$peak" ] && peak="$kb"
    done
    printf '%-66s %7.2f s %8.1f MB\n' "$label" "$best" "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')"
    echo "$best" >"$scratch/last"
}

photos="$scratch/photos"
echo "best of $runs runs, /usr/bin/time -v"
measure "varnello-sheets (screen sheets)" "$program" --quiet "$photos"
screen=$(cat "$scratch/last")
measure "varnello-sheets --smooth (screen sheets)" "$program" --quiet --smooth "$photos"
measure "varnello-sheets --layout print --format pdf (A4, 5x6, 300 ppi)" \
    "$program" --quiet --layout print --format pdf --paper a4 --columns 5 --rows 6 --ppi 300 "$photos"
print=$(cat "$scratch/last")
measure "varnello-sheets --layout print --format jpeg (A4, 5x6, 300 ppi)" \
    "$program" --quiet --layout print --format jpeg --paper a4 --columns 5 --rows 6 --ppi 300 "$photos"
awk -v p="$print" -v s="$screen" 'BEGIN { printf "PDF proof / screen run: %.2f (goal: at most 2.5)\n", p / s }'

if [ "$montage" = yes ]; then
    shopt -s nullglob
    pictures=("$photos"/*.jpg "$photos"/*.JPG "$photos"/*.jpeg)
    measure "montage -density 300 -page A4 (5x6 tiles)" \
        montage -density 300 -page A4 -tile 5x6 -label '%f' "${pictures[@]}" "$scratch/montage.pdf"
    awk -v m="$(cat "$scratch/last")" -v p="$print" \
        'BEGIN { printf "montage / PDF proof: %.2f (goal: at least 3)\n", m / p }'
fi
