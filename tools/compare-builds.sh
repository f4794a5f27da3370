#!/usr/bin/env bash
# Runs two builds of varnello-sheets over the same pictures with a table of
# option sets and compares every file they write, byte for byte, and what
# they print. For a change meant to leave every sheet as it was:
#
#   tools/compare-builds.sh OLD/varnello-sheets NEW/varnello-sheets
#
# Exits 1 when any output differs, naming the option set and the file.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
old="${1:?usage: compare-builds.sh OLD-PROGRAM NEW-PROGRAM}"
new="${2:?usage: compare-builds.sh OLD-PROGRAM NEW-PROGRAM}"
data="$here/tests/data"
old="$(realpath "$old")"
new="$(realpath "$new")"

scratch="$(mktemp -d "${TMPDIR:-/tmp}/varnello-compare.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

# A folder of every kind we read, a damaged picture among them, and a
# small tree of two folders.
pictures="$scratch/pictures"
mkdir -p "$pictures/tree/a" "$pictures/tree/b/c"
cp "$data"/hopper.jpg "$data"/hopper_orientation_6.jpg "$data"/jpg_Canon_40D.jpg "$data"/monkey12.jpg \
   "$data"/pil_sample_cmyk.jpg "$data"/truncated_jpeg.jpg "$data"/testimgint.jpg "$data"/icc_profile_big.jpg \
   "$data"/png/rgba-8.png "$data"/png/grey-16.png "$data"/tiff/cmyk-8.tif "$data"/webp/*.webp \
   "$data"/heif/hevc.heic "$data"/raw/preview.dng "$pictures/" 2>/dev/null
cp "$data"/hopper.jpg "$data"/monkey12.jpg "$pictures/tree/a/"
cp "$data"/testimgint.jpg "$data"/jpg_Canon_40D.jpg "$data"/hopper_gray.jpg "$pictures/tree/b/c/"

# One option set a line; the folder comes last. A fixed --footer date
# keeps {date} the same in both runs.
optionSets=(
    ""
    "--columns 3 --rows 3 --thumb-size 100 --hspace 10 --vspace 30 --caption Trip"
    "--background black --foreground yellow --border --frame --dpi 150"
    "--smooth --auto-orient --fit"
    "--format png --smooth"
    "--format pdf"
    "--format pdf --paper a4"
    "--format pdf --paper letter --fit"
    "--formats all --keep-going --smooth --srgb"
    "--formats all --keep-going --previews --sort size --reverse"
    "--label {name} --label {width}x{height} --label {camera} --fit"
    "--formats all --keep-going --footer {caption}-{page}/{pages}-{count}-{folder}"
    "--html --smooth"
    "--html --format pdf"
    "--layout print"
    "--layout print --format jpeg --paper a5 --landscape --ppi 150 --columns 2 --rows 3"
    "--layout print --format png --margin 5 --text-size 9 --header {folder}:{page}"
    "--layout print --format pdf --formats all --keep-going --label {name} --label {format}"
    "--recursive --keep-going --smooth"
    "--recursive --keep-going --html --manifest"
    "--recursive --keep-going --manifest --layout print --format pdf"
    "--recursive --keep-going --html --layout print --dry-run"
)

status=0
# Both builds run in the same folder, so that the paths they print and
# record are the same; each run's files are then moved aside.
run() {
    local program="$1" where="$2" options="$3" work="$scratch/work"
    rm -rf "$where" "$work"
    cp -a "$pictures" "$work"
    # shellcheck disable=SC2086
    (cd "$work" && "$program" $options "$work" >"$where.out" 2>"$where.err"; echo "exit $?" >>"$where.out")
    mv "$work" "$where"
    # The run's own time differs between any two runs.
    sed -i -E 's/ in [0-9.]+ s$//; s/[0-9.]+ pictures\/s//' "$where.out"
}

for options in "${optionSets[@]}"; do
    run "$old" "$scratch/old" "$options"
    run "$new" "$scratch/new" "$options"
    label="${options:-(defaults)}"
    if ! diff -q "$scratch/old.out" "$scratch/new.out" >/dev/null || ! diff -q "$scratch/old.err" "$scratch/new.err" >/dev/null; then
        echo "DIFFERS [$label]: what the run printed"
        diff "$scratch/old.out" "$scratch/new.out" | head -5
        diff "$scratch/old.err" "$scratch/new.err" | head -5
        status=1
    fi
    while IFS= read -r -d '' file; do
        relative="${file#"$scratch/old/"}"
        case "$relative" in
            *.manifest.jsonl)
                # Stamps and the run's time are the run's own; the rest must match.
                if ! diff <(sed -E 's/"modified_ns":[0-9]*//g' "$file") \
                          <(sed -E 's/"modified_ns":[0-9]*//g' "$scratch/new/$relative") >/dev/null; then
                    echo "DIFFERS [$label]: $relative"
                    status=1
                fi
                continue ;;
            *.pdf)
                # cairo stamps each document with the second it was made.
                if ! cmp -s <(sed -E 's/CreationDate \(D:[0-9]+Z\)//' "$file") \
                            <(sed -E 's/CreationDate \(D:[0-9]+Z\)//' "$scratch/new/$relative"); then
                    echo "DIFFERS [$label]: $relative"
                    status=1
                fi
                continue ;;
        esac
        if ! cmp -s "$file" "$scratch/new/$relative"; then
            echo "DIFFERS [$label]: $relative"
            status=1
        fi
    done < <(find "$scratch/old" -type f -print0)
    while IFS= read -r -d '' file; do
        relative="${file#"$scratch/new/"}"
        [ -e "$scratch/old/$relative" ] || { echo "DIFFERS [$label]: only the new build wrote $relative"; status=1; }
    done < <(find "$scratch/new" -type f -print0)
done
[ $status -eq 0 ] && echo "All ${#optionSets[@]} option sets: every file and every line the same."
exit $status
