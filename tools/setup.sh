#!/usr/bin/env bash
# Shared set-up of run.sh and test.sh: Debian packages, then a Release build
# in build/. "test" adds what only the tests need.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
purpose="${1:-build}"

packages=(cmake g++ make pkg-config qt6-base-dev libjpeg62-turbo-dev libcairo2-dev libexif-dev fonts-dejavu-core)
# The readers of PNG, TIFF, WebP, HEIF/AVIF and camera RAW, and colour management.
packages+=(libpng-dev libtiff-dev libwebp-dev libheif-dev libraw-dev liblcms2-dev)
# SHA-256 of the manifests.
packages+=(libssl-dev)
# The man page of varnello-sheets is made from its --help.
packages+=(help2man)
if [ "$purpose" = test ]; then
    packages+=(libgtest-dev xvfb xauth xdotool openbox python3 python3-pil poppler-utils)
    # Checks of the Debian package, the desktop metadata and the completion.
    packages+=(appstream bash-completion desktop-file-utils dpkg-dev file man-db)
    # The web pages of --html in a real browser, and through a validator.
    packages+=(chromium chromium-driver python3-selenium tidy)
    # PDFs checked by a reader that repairs nothing.
    packages+=(qpdf)
fi

. "$here/tools/packages.sh"
install_missing_packages "${packages[@]}" || exit 1

build="$here/build"
tests=OFF
[ "$purpose" = test ] && tests=ON
if [ ! -f "$build/CMakeCache.txt" ] || ! grep -q "VARNELLO_BUILD_TESTS:BOOL=$tests" "$build/CMakeCache.txt"; then
    cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVARNELLO_BUILD_TESTS=$tests >/dev/null
fi
cmake --build "$build" -j2 >/dev/null || cmake --build "$build" -j1
