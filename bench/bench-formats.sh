#!/usr/bin/env bash
# Times varnello-sheets over the other picture formats and with --previews:
#  (a) a mixed folder of 50 pictures, ten each of PNG, TIFF, WebP and HEIC
#      made from camera-sized photos (and ten DNGs from DNG_FOLDER when
#      given: no tool here writes DNG), `--formats all` against
#      `vipsthumbnail -s 120` on the same files;
#  (b) 50 camera JPEGs with EXIF thumbnails, `--thumb-size 120 --previews`
#      against the exact run (goal: at least 5 times as fast).
# Run after ./test.sh (it uses build/varnello-sheets).
#
#   bench/bench-formats.sh [--mixed-only | --previews-only] [DNG_FOLDER]
#
# The photos are the ten largest of ../shared/corpus/camera, or, without
# it, ten 12-megapixel pictures made here with vips. For (b) the corpus
# photos whose EXIF thumbnail fits a 120-pixel thumbnail are taken, five
# copies each; with fewer than ten of them, the photos of (a) get an EXIF
# thumbnail written in here. A format this build has no reader for, or
# vipsthumbnail cannot read, is left out of (a) with a note.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
program="$here/build/varnello-sheets"
corpus="$here/../shared/corpus/camera"

mixed=yes
previews=yes
dngFolder=""
for argument in "$@"; do
    case "$argument" in
    --mixed-only) previews=no ;;
    --previews-only) mixed=no ;;
    -h | --help)
        sed -n '2,18p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
        exit 0
        ;;
    *) dngFolder="$(cd "$argument" && pwd)" ;;
    esac
done

packages=(hyperfine libvips-tools libheif-examples libjpeg-turbo-progs python3)
. "$here/tools/packages.sh"
install_missing_packages "${packages[@]}" || exit 1
if [ ! -x "$program" ]; then
    echo "No $program: run ./test.sh (or ./run.sh) first." >&2
    exit 1
fi

scratch="$(mktemp -d "${TMPDIR:-/tmp}/varnello-formats.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/sources" "$scratch/vips"

# EXIF thumbnails, read and written with the standard library alone:
#   exifthumb.py fits SIZE FILE...     the files whose EXIF thumbnail is at
#                                      least a SIZE thumbnail and of its shape
#   exifthumb.py embed IN THUMB OUT    IN with THUMB as its EXIF thumbnail
cat >"$scratch/exifthumb.py" <<'EOF'
import struct
import sys

SOF = {0xC0, 0xC1, 0xC2, 0xC3, 0xC5, 0xC6, 0xC7, 0xC9, 0xCA, 0xCB, 0xCD, 0xCE, 0xCF}

def segments(data):
    i = 2
    while i + 4 <= len(data) and data[i] == 0xFF:
        marker = data[i + 1]
        if marker == 0xFF:
            i += 1
            continue
        length = struct.unpack(">H", data[i + 2:i + 4])[0]
        yield marker, i, data[i + 4:i + 2 + length]
        if marker == 0xDA:
            return
        i += 2 + length

def size(data):
    for marker, _, body in segments(data):
        if marker in SOF and len(body) >= 5:
            height, width = struct.unpack(">HH", body[1:5])
            return width, height
    return None

def thumbnail(data):
    for marker, _, body in segments(data):
        if marker != 0xE1 or body[:6] != b"Exif\0\0":
            continue
        tiff = body[6:]
        order = "<" if tiff[:2] == b"II" else ">"
        try:
            ifd0 = struct.unpack(order + "I", tiff[4:8])[0]
            count = struct.unpack(order + "H", tiff[ifd0:ifd0 + 2])[0]
            ifd1 = struct.unpack(order + "I", tiff[ifd0 + 2 + 12 * count:ifd0 + 6 + 12 * count])[0]
            if not ifd1:
                return None
            at = length = None
            for k in range(struct.unpack(order + "H", tiff[ifd1:ifd1 + 2])[0]):
                entry = tiff[ifd1 + 2 + 12 * k:ifd1 + 14 + 12 * k]
                tag, kind, _, value = struct.unpack(order + "HHI4s", entry)
                number = struct.unpack(order + ("I" if kind == 4 else "H"), value[:4 if kind == 4 else 2])[0]
                if tag == 0x201:
                    at = number
                elif tag == 0x202:
                    length = number
            if at and length and at + length <= len(tiff):
                return tiff[at:at + length]
        except struct.error:
            return None
    return None

def fits(preview, thumb):
    (pw, ph), (tw, th) = preview, thumb
    across, down = pw * th, ph * tw
    return pw >= tw and ph >= th and abs(across - down) <= (pw if across >= down else ph)

def embed(source, thumb, out_name):
    data = open(source, "rb").read()
    small = open(thumb, "rb").read()
    # Little-endian TIFF: IFD0 with no entries but the link to IFD1, which
    # gives the thumbnail's offset and length; the thumbnail after it.
    ifd1 = 8 + 2 + 4
    entries = [(0x0103, 3, 1, 6), (0x0201, 4, 1, ifd1 + 2 + 3 * 12 + 4), (0x0202, 4, 1, len(small))]
    tiff = b"II*\0" + struct.pack("<I", 8) + struct.pack("<HI", 0, ifd1)
    tiff += struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        tiff += struct.pack("<HHII", tag, kind, count, value)
    tiff += struct.pack("<I", 0) + small
    block = b"Exif\0\0" + tiff
    if len(block) + 2 > 0xFFFF:
        sys.exit(f"{thumb}: too large for an EXIF block")
    app1 = b"\xFF\xE1" + struct.pack(">H", len(block) + 2) + block
    out = bytearray(data[:2]) + app1
    pos = 2
    for marker, start, body in segments(data):
        if marker == 0xDA:
            break
        end = start + 4 + len(body)
        if not (marker == 0xE1 and body[:6] == b"Exif\0\0"):
            out += data[start:end]
        pos = end
    open(out_name, "wb").write(bytes(out) + data[pos:])

if sys.argv[1] == "fits":
    side = int(sys.argv[2])
    for path in sys.argv[3:]:
        data = open(path, "rb").read()
        main, small = size(data), thumbnail(data)
        preview = size(small) if small and small[:2] == b"\xFF\xD8" else None
        if not main or not preview:
            continue
        w, h = main
        box = (side, max(1, round(h * side / w))) if w >= h else (max(1, round(w * side / h)), side)
        if fits(preview, box):
            print(path)
else:
    embed(sys.argv[2], sys.argv[3], sys.argv[4])
EOF

# Ten camera-sized photos every tool reads without complaint.
sources=()
if [ -d "$corpus" ]; then
    while read -r f; do
        [ -n "$(djpeg -dct int "$f" 2>&1 >/dev/null || echo failed)" ] && continue
        sources+=("$f")
        [ ${#sources[@]} -eq 10 ] && break
    done < <(ls -S "$corpus"/*.jpg "$corpus"/*.jpeg 2>/dev/null)
    what="the ten largest photos of $corpus"
fi
if [ ${#sources[@]} -lt 10 ]; then
    # Broad colour areas with a little fine grain, as in run-benchmarks.sh.
    sources=()
    for band in r g b; do
        vips gaussnoise "$scratch/$band.v" 4000 3000 --mean 128 --sigma 90
    done
    vips bandjoin "$scratch/r.v $scratch/g.v $scratch/b.v" "$scratch/n.v"
    vips gaussblur "$scratch/n.v" "$scratch/s.v" 6
    vips gaussnoise "$scratch/f.v" 4000 3000 --mean 0 --sigma 5
    vips add "$scratch/s.v" "$scratch/f.v" "$scratch/t.v"
    vips cast "$scratch/t.v" "$scratch/base.v" uchar
    for i in 0 1 2 3 4 5 6 7 8 9; do
        case $((i % 4)) in
        0) vips copy "$scratch/base.v" "$scratch/t.v" ;;
        1) vips flip "$scratch/base.v" "$scratch/t.v" horizontal ;;
        2) vips rot "$scratch/base.v" "$scratch/t.v" d90 ;;
        *) vips rot "$scratch/base.v" "$scratch/t.v" d180 ;;
        esac
        vips copy "$scratch/t.v" "$scratch/sources/generated$i.jpg[Q=$((86 + i))]"
        sources+=("$scratch/sources/generated$i.jpg")
    done
    rm -f "$scratch"/*.v
    what="ten generated 12-megapixel pictures (no corpus at $corpus)"
fi

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Date: $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "Photos: $what"

# A markdown table of a hyperfine export, each time beside the first's.
table() {
    python3 - "$1" <<'EOF'
import json
import sys

results = json.load(open(sys.argv[1]))["results"]
first = results[0]["mean"]
print("| command | mean s | ± s | ratio to the first |")
print("|---|---:|---:|---:|")
for r in results:
    print(f"| `{r['command']}` | {r['mean']:.3f} | {r['stddev']:.3f} | {r['mean'] / first:.2f} |")
EOF
}

# Whether this build lists FILE as a picture with --formats all.
takes() {
    local probe="$scratch/probe"
    rm -rf "$probe" && mkdir -p "$probe" && ln -s "$1" "$probe/$(basename "$1")"
    "$program" --dry-run --formats all "$probe" | grep -q '^1 files found'
}

if [ "$mixed" = yes ]; then
    echo
    echo "## (a) 50 pictures of five formats: --formats all against vipsthumbnail"
    work="$scratch/mixed"
    mkdir -p "$work"
    made="$scratch/made"
    mkdir -p "$made"/{png,tiff,webp,heic,dng}
    # Picture i of the sources in a format; its first one is tried on both
    # programs before the other nine are made.
    make_picture() {
        local f=${sources[$2]}
        case $1 in
        png) vips copy "$f" "$made/png/p$2.png" ;;
        tiff) vips tiffsave "$f" "$made/tiff/p$2.tif" --compression deflate ;;
        webp) vips webpsave "$f" "$made/webp/p$2.webp" --Q 85 ;;
        heic) heif-enc -q 50 -o "$made/heic/p$2.heic" "$f" >/dev/null ;;
        dng) [ ${#dngs[@]} -gt 0 ] && ln -s "${dngs[$2 % ${#dngs[@]}]}" "$made/dng/p$2.dng" ;;
        esac
    }
    dngs=()
    if [ -n "$dngFolder" ]; then
        shopt -s nullglob nocaseglob
        dngs=("$dngFolder"/*.dng)
        shopt -u nullglob nocaseglob
    fi
    notes=()
    taken=()
    for format in png tiff webp heic dng; do
        if [ $format = dng ] && [ ${#dngs[@]} -eq 0 ]; then
            notes+=("dng: left out (no tool here writes DNG; give a folder of DNGs as argument)")
            continue
        fi
        if ! make_picture $format 0 2>/dev/null; then
            notes+=("$format: left out, the tools here could not make it")
            continue
        fi
        first=$(ls "$made/$format"/*)
        if ! takes "$first"; then
            notes+=("$format: left out, this build has no reader for it")
        elif ! vipsthumbnail -s 120 -o "$scratch/vips/%s.jpg" "$first" 2>/dev/null; then
            notes+=("$format: left out, vipsthumbnail cannot read it")
        else
            for i in 1 2 3 4 5 6 7 8 9; do
                make_picture $format $i
            done
            for f in "$made/$format"/*; do
                ln -s "$f" "$work/$format-$(basename "$f")"
            done
            taken+=("$format")
        fi
    done
    for note in "${notes[@]}"; do
        echo "- $note"
    done
    if [ ${#taken[@]} -eq 0 ]; then
        echo "- nothing to time: this build reads none of these formats (the readers come with other branches)"
    else
        echo "Workload: $(ls "$work" | wc -l) pictures (${taken[*]}), 10 each"
        echo
        hyperfine --warmup 1 --runs "${RUNS:-5}" --style basic \
            --prepare "rm -f '$work'/Index*.jpg '$scratch'/vips/*" \
            --export-json "$scratch/mixed.json" \
            -n "varnello-sheets --formats all" "'$program' --quiet --formats all '$work'" \
            -n "varnello-sheets --formats all --smooth" "'$program' --quiet --formats all --smooth '$work'" \
            -n "vipsthumbnail -s 120" "vipsthumbnail -s 120 -o '$scratch/vips/%s.jpg' '$work'/*" >/dev/null
        table "$scratch/mixed.json"
    fi
fi

if [ "$previews" = yes ]; then
    echo
    echo "## (b) 50 camera JPEGs with EXIF thumbnails: --previews against the exact run"
    work="$scratch/previews"
    mkdir -p "$work"
    fitting=()
    if [ -d "$corpus" ]; then
        while read -r f; do
            [ -n "$(djpeg -dct int "$f" 2>&1 >/dev/null || echo failed)" ] && continue
            fitting+=("$f")
            [ ${#fitting[@]} -eq 10 ] && break
        done < <(python3 "$scratch/exifthumb.py" fits 120 $(ls -S "$corpus"/*.jpg "$corpus"/*.jpeg 2>/dev/null))
    fi
    if [ ${#fitting[@]} -eq 10 ]; then
        echo "Photos: the ten largest of $corpus whose EXIF thumbnail fits, five copies each"
    else
        # The photos of (a), each given a thumbnail of its own shape, 160
        # pixels on its long side, as cameras write them.
        fitting=()
        i=0
        for f in "${sources[@]}"; do
            vips thumbnail "$f" "$scratch/thumb$i.jpg[Q=75,strip]" 160
            python3 "$scratch/exifthumb.py" embed "$f" "$scratch/thumb$i.jpg" "$scratch/sources/exif$i.jpg"
            fitting+=("$scratch/sources/exif$i.jpg")
            i=$((i + 1))
        done
        echo "Photos: $what, each given a 160-pixel EXIF thumbnail here, five copies each"
    fi
    for f in "${fitting[@]}"; do
        for copy in 1 2 3 4 5; do
            ln -s "$f" "$work/c${copy}_$(basename "$f")"
        done
    done
    megapixels=$(for f in "$work"/*; do vipsheader -f width "$f"; vipsheader -f height "$f"; done 2>/dev/null |
        paste - - | awk '{ s += $1 * $2 } END { printf "%.0f", s / 1e6 }')
    echo "Workload: $(ls "$work" | wc -l) pictures, $megapixels megapixels"
    echo
    hyperfine --warmup 1 --runs "${RUNS:-5}" --style basic \
        --prepare "rm -f '$work'/Index*.jpg" \
        --export-json "$scratch/previews.json" \
        -n "varnello-sheets --thumb-size 120" "'$program' --quiet --thumb-size 120 '$work'" \
        -n "varnello-sheets --thumb-size 120 --previews" "'$program' --quiet --thumb-size 120 --previews '$work'" \
        -n "varnello-sheets --thumb-size 120 --smooth" "'$program' --quiet --thumb-size 120 --smooth '$work'" \
        -n "varnello-sheets --thumb-size 120 --smooth --previews" "'$program' --quiet --thumb-size 120 --smooth --previews '$work'" >/dev/null
    table "$scratch/previews.json"
    python3 - "$scratch/previews.json" <<'EOF'
import json
import sys

times = {r["command"]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
for mode in ("", " --smooth"):
    exact = times[f"varnello-sheets --thumb-size 120{mode}"]
    fast = times[f"varnello-sheets --thumb-size 120{mode} --previews"]
    speedup = exact / fast
    print(f"\n{'met    ' if speedup >= 5 else 'NOT met'}  --previews{mode} is {speedup:.1f} times as fast (goal: at least 5)")
EOF
fi
