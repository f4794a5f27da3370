#!/usr/bin/env bash
# Times pictures whose whole data is one deflate strip, the exact and the
# smooth thumbnail, at several heights: the time should grow with the rows
# (each row of the strip decoded once), not with their square. The largest,
# 12000 x 14000 in 0.5 MB, is the hostile file a strip bomb is made of. Run
# after ./test.sh (it uses build/varnello-sheets, or $VARNELLO_SHEETS).
#
#   bench/bench-tiff-strip.sh [WIDTH HEIGHT...]
#
# Default: 12000 wide, 3500, 7000 and 14000 rows.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
program="${VARNELLO_SHEETS:-$here/build/varnello-sheets}"
if [ ! -x "$program" ]; then
    echo "No $program: run ./test.sh (or ./run.sh) first." >&2
    exit 1
fi
width="${1:-12000}"
shift || true
heights=("$@")
[ ${#heights[@]} -gt 0 ] || heights=(3500 7000 14000)

scratch="$(mktemp -d "${TMPDIR:-/tmp}/varnello-strip-bench.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

# An RGB TIFF of one deflate strip, written by hand: a grey ramp down the
# picture, so that every row differs a little and compresses to almost
# nothing.
make_strip() {
    python3 - "$1" "$2" "$3" <<'PY'
import struct, sys, zlib
width, height, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
packer = zlib.compressobj(9)
data = bytearray()
for y in range(height):
    data += packer.compress(bytes([y * 255 // max(1, height - 1)]) * (width * 3))
data += packer.flush()
entries = [
    (256, 4, 1, width), (257, 4, 1, height), (258, 3, 3, None), (259, 3, 1, 8),
    (262, 3, 1, 2), (273, 4, 1, None), (277, 3, 1, 3), (278, 4, 1, height),
    (279, 4, 1, len(data)), (284, 3, 1, 1),
]
ifd_at = 8
ifd_size = 2 + 12 * len(entries) + 4
bits_at = ifd_at + ifd_size
strip_at = bits_at + 6
out = bytearray(b"II*\0" + struct.pack("<I", ifd_at))
out += struct.pack("<H", len(entries))
for tag, kind, count, value in entries:
    if tag == 258:
        value = bits_at
    elif tag == 273:
        value = strip_at
    if kind == 3 and count == 1:
        out += struct.pack("<HHIHH", tag, kind, count, value, 0)
    else:
        out += struct.pack("<HHII", tag, kind, count, value)
out += struct.pack("<I", 0)
out += struct.pack("<HHH", 8, 8, 8)
out += data
open(path, "wb").write(out)
PY
}

timed() {
    /usr/bin/time -f "%e s, %M KB" "$@" 2>&1 >/dev/null | tail -n 1
}

printf '%-20s %-10s %-24s %-24s\n' "picture" "file" "exact" "--smooth"
for height in "${heights[@]}"; do
    folder="$scratch/$height"
    mkdir -p "$folder"
    make_strip "$width" "$height" "$folder/strip.tif"
    size=$(du -k "$folder/strip.tif" | cut -f1)
    exact=$(timed "$program" --quiet --formats tiff --name Exact "$folder")
    smooth=$(timed "$program" --quiet --formats tiff --smooth --name Smooth "$folder")
    printf '%-20s %-10s %-24s %-24s\n' "${width} x ${height}" "${size} KB" "$exact" "$smooth"
done
