#!/usr/bin/env bash
# Shared set-up of run.sh and test.sh: Debian packages, then a Release build
# in build/. "test" adds what only the tests need.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
purpose="${1:-build}"

packages=(cmake g++ make pkg-config qt6-base-dev libjpeg62-turbo-dev libcairo2-dev libexif-dev fonts-dejavu-core)
# The man page of varnello-sheets is made from its --help.
packages+=(help2man)
if [ "$purpose" = test ]; then
    packages+=(libgtest-dev xvfb xauth xdotool openbox python3 python3-pil poppler-utils)
    # Checks of the Debian package, the desktop metadata and the completion.
    packages+=(appstream bash-completion desktop-file-utils dpkg-dev file man-db)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages. Run as root:" >&2
        echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

build="$here/build"
tests=OFF
[ "$purpose" = test ] && tests=ON
if [ ! -f "$build/CMakeCache.txt" ] || ! grep -q "VARNELLO_BUILD_TESTS:BOOL=$tests" "$build/CMakeCache.txt"; then
    cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVARNELLO_BUILD_TESTS=$tests >/dev/null
fi
cmake --build "$build" -j2 >/dev/null || cmake --build "$build" -j1
