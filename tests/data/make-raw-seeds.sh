#!/bin/sh
# Writes the RAW seed pictures of tests/data/raw/ with the tests' own DNG
# writer (tests/picture/raw/dngpictures.cpp). Run from the repository's top
# with a configured build folder (default: build).
set -eu
build=${1:-build}
cmake --build "$build" --target make_raw_seeds
mkdir -p tests/data/raw
rm -f tests/data/raw/*.dng
"$build"/tests/make_raw_seeds tests/data/raw
ls -l tests/data/raw
