#!/usr/bin/env bash
# Peak memory and time of reading a large manifest: a run with --manifest
# over a folder whose manifest is not up to date (read whole, then
# replaced), and --verify over it. Run after ./test.sh (it uses
# build/varnello-sheets).
#
#   bench/bench-manifest.sh [MEGABYTES [PROGRAM...]]
#
# The manifest (default 255 MB) is one a run wrote over a few pictures,
# grown with lines of the same shape as a camera folder's: names, sheets,
# cells, sizes, times, capture times and SHA-256 of pictures that are not
# there. Given more than one PROGRAM (varnello-sheets builds to compare),
# each is measured in turn on the same manifest.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
megabytes="${1:-255}"
shift || true
programs=("$@")
[ ${#programs[@]} -gt 0 ] || programs=("$here/build/varnello-sheets")
for program in "${programs[@]}"; do
    if [ ! -x "$program" ]; then
        echo "No $program: run ./test.sh (or ./run.sh) first." >&2
        exit 1
    fi
done
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }

scratch="$(mktemp -d "${TMPDIR:-/tmp}/varnello-manifest-bench.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
folder="$scratch/folder"
mkdir -p "$folder"
for picture in "$here"/tests/data/hopper.jpg "$here"/tests/data/hopper_orientation_*.jpg; do
    cp "$picture" "$folder/"
done
"${programs[0]}" --manifest --quiet "$folder" >/dev/null
manifest="$folder/Index.manifest.jsonl"

python3 - "$manifest" "$scratch/large.jsonl" "$megabytes" <<'PY'
import hashlib, json, sys
source, target, megabytes = sys.argv[1], sys.argv[2], int(sys.argv[3])
limit = megabytes << 20
head = open(source, "rb").readline()
with open(target, "wb") as out:
    out.write(head)
    written, n = len(head), 0
    while True:
        page, cell = divmod(n, 25)
        line = json.dumps({
            "path": "IMG_%07d.JPG" % n,
            "sheet": "Index%d.jpg" % (page + 1), "page": page + 1,
            "row": cell // 5 + 1, "column": cell % 5 + 1,
            "width": 6000, "height": 4000,
            "size": 8000000 + n * 37 % 4000000,
            "modified_ns": 1700000000000000000 + n * 1000003,
            "captured": "2023-%02d-%02dT%02d:%02d:%02d" % (n % 12 + 1, n % 28 + 1, n % 24, n % 60, n * 7 % 60),
            "sha256": hashlib.sha256(b"%d" % n).hexdigest(),
        }, separators=(",", ":")).encode() + b"\n"
        if written + len(line) > limit:
            break
        out.write(line)
        written += len(line)
        n += 1
print("manifest: %d lines, %.1f MB" % (n + 1, written / 1048576))
PY

measure() {
    local what="$1"
    shift
    /usr/bin/time -v "$@" >/dev/null 2>"$scratch/time" || true
    local peak elapsed
    peak=$(awk -F': ' '/Maximum resident set size/ {printf "%.0f", $2 / 1024}' "$scratch/time")
    elapsed=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$scratch/time")
    printf '  %-28s peak %6s MB   %s\n' "$what" "$peak" "$elapsed"
}

for program in "${programs[@]}"; do
    echo "$program"
    cp "$scratch/large.jsonl" "$manifest"
    measure "--manifest (not up to date)" "$program" --manifest --quiet "$folder"
    cp "$scratch/large.jsonl" "$manifest"
    measure "--verify" "$program" --verify --quiet "$folder"
done
