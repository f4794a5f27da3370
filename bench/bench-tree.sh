#!/usr/bin/env bash
# Times a run over a generated tree against one flat folder of the same
# pictures, then re-runs with --manifest: nothing changed, one folder
# changed, and two shards at once. Run after ./test.sh (it uses
# build/varnello-sheets).
#
#   bench/bench-tree.sh [FOLDERS [PROGRAM...]]
#
# FOLDERS (default 1000) folders of 5 to 30 small JPEGs each (160 x 120,
# the same few pictures copied), the counts fixed by the folder's number.
# Given more than one PROGRAM (varnello-sheets builds to compare), each
# measure is taken of every program in turn on the same pictures, so that
# a machine's load changing meanwhile touches them alike.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
folders="${1:-1000}"
shift || true
programs=("$@")
[ ${#programs[@]} -gt 0 ] || programs=("$here/build/varnello-sheets")
for program in "${programs[@]}"; do
    if [ ! -x "$program" ]; then
        echo "No $program: run ./test.sh (or ./run.sh) first." >&2
        exit 1
    fi
done
command -v cjpeg >/dev/null || { echo "needs cjpeg (libjpeg-turbo-progs)" >&2; exit 1; }

scratch="$(mktemp -d "${TMPDIR:-/tmp}/varnello-tree-bench.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
tree="$scratch/tree"
flat="$scratch/flat"
mkdir -p "$tree" "$flat" "$scratch/seed"

# A few distinct pictures: gradients of different hues.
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

# One process for the copies: a tree of thousands of files.
pictures=$(python3 - "$scratch" "$folders" <<'PY'
import os, shutil, sys
scratch, folders = sys.argv[1], int(sys.argv[2])
total = 0
for f in range(folders):
    folder = os.path.join(scratch, "tree", str(f // 100), "folder%d" % f)
    os.makedirs(folder)
    for p in range(5 + (f * 7919) % 26):
        path = os.path.join(folder, "p%d.jpg" % p)
        shutil.copyfile(os.path.join(scratch, "seed", "%d.jpg" % (p % 4)), path)
        os.link(path, os.path.join(scratch, "flat", "f%dp%d.jpg" % (f, p)))
        total += 1
print(total)
PY
)
echo "$folders folders, $pictures pictures"

seconds() { local start end; start=$(date +%s.%N); "$@" >/dev/null; end=$(date +%s.%N); echo "$end - $start" | bc; }
rate() { echo "scale=0; $pictures / $1" | bc; }
ratio() { echo "scale=2; $1 / $2" | bc; }
# Each program writes into copies of its own (links to the same pictures).
count=${#programs[@]}
for ((n = 0; n < count; ++n)); do
    cp -al "$tree" "$scratch/tree$n"
    cp -al "$flat" "$scratch/flat$n"
done
declare -a flat_t plain_t listed_t
for ((n = 0; n < count; ++n)); do
    flat_t[n]=$(seconds "${programs[n]}" --quiet "$scratch/flat$n")
done
for ((n = 0; n < count; ++n)); do
    plain_t[n]=$(seconds "${programs[n]}" --quiet --recursive --output "$scratch/plain$n" "$tree")
done
for ((n = 0; n < count; ++n)); do
    listed_t[n]=$(seconds "${programs[n]}" --quiet --recursive --manifest --output "$scratch/listed$n" "$tree")
done
for ((n = 0; n < count; ++n)); do
    program="${programs[n]}"
    [ "$count" -eq 1 ] || echo "$program:"
    t=${flat_t[n]}
    echo "flat folder:              $t s ($(rate "$t") pictures/s)"
    plain=${plain_t[n]}
    echo "tree, without manifests:  $plain s ($(rate "$plain") pictures/s, $(ratio "$t" "$plain") of the flat rate)"
    t=${listed_t[n]}
    echo "tree, with manifests:     $t s ($(rate "$t") pictures/s, $(ratio "$t" "$plain") x the plain tree)"
done
for ((n = 0; n < count; ++n)); do
    program="${programs[n]}"
    [ "$count" -eq 1 ] || echo "$program:"
    tree="$scratch/tree$n"
    t=$(seconds "$program" --quiet --recursive --manifest "$tree")
    echo "tree, first run in place: $t s ($(rate "$t") pictures/s)"
    t=$(seconds "$program" --quiet --recursive --manifest "$tree")
    echo "tree, nothing changed:    $t s"
    touch "$tree/0/folder7/p0.jpg"
    t=$(seconds "$program" --quiet --recursive --manifest "$tree")
    echo "tree, one folder changed: $t s"
    t=$(seconds "$program" --quiet --recursive --manifest --force --output "$scratch/one$n" "$tree")
    echo "tree, one run into --output:    $t s"
    start=$(date +%s.%N)
    "$program" --quiet --recursive --manifest --shard 1/2 --output "$scratch/two$n" "$tree" &
    "$program" --quiet --recursive --manifest --shard 2/2 --output "$scratch/two$n" "$tree" &
    wait
    end=$(date +%s.%N)
    echo "tree, two shards at once:       $(echo "$end - $start" | bc) s"
    # The manifests record when their sheets were written: compared without that.
    strip_times() { find "$1" -name '*.manifest.jsonl' -exec sed -i 's/"modified_ns":[0-9]*,//g' {} +; }
    strip_times "$scratch/one$n"
    strip_times "$scratch/two$n"
    if diff -r -q "$scratch/one$n" "$scratch/two$n" >/dev/null; then
        echo "two shards wrote the same sheets and manifests as one run"
    else
        echo "two shards' output differs from one run's" >&2
        exit 1
    fi
done

# The manifest's hashing against coreutils on a 1 GB file (from the page cache).
hasher="$here/build-bench/bench/bench_sha256"
if [ -x "$hasher" ]; then
    head -c 1G /dev/urandom >"$scratch/1g"
    sha256sum "$scratch/1g" >/dev/null
    t=$(seconds "$hasher" "$scratch/1g")
    echo "SHA-256 of 1 GB, the manifest's (OpenSSL): $t s"
    t=$(seconds sha256sum "$scratch/1g")
    echo "SHA-256 of 1 GB, sha256sum:                $t s"
else
    echo "SHA-256 throughput skipped: build bench_sha256 with"
    echo "  cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVARNELLO_BUILD_BENCH=ON && cmake --build build-bench --target bench_sha256"
fi
