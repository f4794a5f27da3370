#!/usr/bin/env bash
# Makes the Debian package from a build folder, unpacks it into a scratch
# root and runs the unpacked varnello-sheets on pictures made here.
# Usage: package_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
work=$(mktemp -d "$build/package-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    fail "cpack did not make the package"
fi
deb="$work/varnello_${version}_amd64.deb"
[ -f "$deb" ] || fail "no $(basename "$deb") in: $(ls "$work")"

# Run-time dependencies come from the programs' libraries.
depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6core6 libqt6gui6 libqt6widgets6 libjpeg62-turbo libc6; do
    [[ $depends == *"$library"* ]] || fail "Depends lacks $library: $depends"
done

dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's,^\./,/,' >"$work/contents"
expected=(
    /usr/bin/varnello
    /usr/bin/varnello-sheets
    /usr/share/applications/varnello.desktop
    /usr/share/metainfo/io.github.varnello.Varnello.metainfo.xml
    /usr/share/bash-completion/completions/varnello-sheets
    /usr/share/man/man1/varnello.1.gz
    /usr/share/man/man1/varnello-sheets.1.gz
)
for size in 16 22 24 32 48 64 128 256; do
    expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/varnello.png")
done
for path in "${expected[@]}"; do
    grep -qxF "$path" "$work/contents" || fail "the package lacks $path"
done
if grep -E '\.(a|h|cmake)$|/test_' "$work/contents"; then
    fail "the package holds build or test files"
fi

root="$work/root"
dpkg -x "$deb" "$root"
program="$root/usr/bin/varnello-sheets"

out=$("$program" --version)
[ "$out" = "varnello-sheets $version" ] || fail "--version printed '$out'"

# Three small pictures of different shapes, one of them greyscale.
pictures="$work/pictures"
mkdir "$pictures"
/usr/bin/python3 - "$pictures" <<'PY'
import sys
from PIL import Image
folder = sys.argv[1]
Image.new("RGB", (160, 120), (200, 40, 40)).save(folder + "/a.jpg", quality=90)
Image.new("RGB", (90, 150), (40, 160, 60)).save(folder + "/b.jpg", quality=90)
Image.new("L", (100, 100), 128).save(folder + "/c.JPG", quality=90)
PY

"$program" --columns 3 --rows 3 --caption "Package test" "$pictures" >"$work/run.log" \
    || { cat "$work/run.log" >&2; fail "the run failed"; }
[ -s "$pictures/Index1.jpg" ] || fail "no Index1.jpg written"
[ ! -e "$pictures/Index2.jpg" ] || fail "a second sheet for three pictures"
tail -n 1 "$work/run.log" | grep -qE '^3 pictures, 1 sheet written \(Index1\.jpg\) in [0-9]+\.[0-9] s$' \
    || { cat "$work/run.log" >&2; fail "no summary line at the end"; }

# The installed metainfo must name a desktop file that is installed too.
appstreamcli validate-tree --no-net "$root" >"$work/tree.log" 2>&1 \
    || { cat "$work/tree.log" >&2; fail "appstreamcli validate-tree"; }

# bash-completion finds the completion where the package puts it.
XDG_DATA_DIRS="$root/usr/share" bash -c \
    'source /usr/share/bash-completion/bash_completion && __load_completion varnello-sheets \
     && complete -p varnello-sheets' >/dev/null \
    || fail "bash-completion does not load the completion of varnello-sheets"

# Both man pages must render without a complaint from groff.
for page in varnello varnello-sheets; do
    warnings=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man $page: $warnings"
done
echo "package $(basename "$deb") installs and runs"
