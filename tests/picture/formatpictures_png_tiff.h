#pragma once

// PNG and TIFF pictures encoded inside the tests, by libpng and libtiff
// themselves.

#include <cstdint>
#include <string>
#include <vector>

// A PNG to encode: `samples` holds each pixel's channels (1 grey, 2 grey and
// alpha, 3 RGB, 4 RGBA; 1 palette index), row by row, each within the bit
// depth.
struct PngPicture
{
    int width = 1;
    int height = 1;
    int colourType = 2; // PNG_COLOR_TYPE_*
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<std::uint16_t> samples;
    std::vector<std::uint8_t> palette;      // RGB triples
    std::vector<std::uint8_t> paletteAlpha; // tRNS, for the first entries
    std::vector<std::uint8_t> exif;         // an eXIf chunk's TIFF structure
    std::vector<std::uint8_t> iccProfile;   // an iCCP chunk
};

std::vector<std::uint8_t> encodePng(const PngPicture &picture);

// A TIFF to encode, first page only; `samples` as for PngPicture, the extra
// sample (alpha) last.
struct TiffPicture
{
    int width = 1;
    int height = 1;
    int samplesPerPixel = 3;
    int bitsPerSample = 8;
    int photometric = 2; // PHOTOMETRIC_*
    int compression = 1; // COMPRESSION_*
    int extraSample = -1; // EXTRASAMPLE_*, none when negative
    bool tiled = false;
    int tileSize = 16;
    int rowsPerStrip = 0; // 0: libtiff's default
    bool separatePlanes = false;
    bool bigTiff = false;
    int orientation = 0; // 0: no tag
    std::vector<std::uint16_t> samples;
    std::vector<std::uint16_t> colourMap; // red, green, blue tables of 2^bits
    std::vector<std::uint8_t> iccProfile;
};

std::vector<std::uint8_t> encodeTiff(const TiffPicture &picture);

// The kinds of picture the readers meet, for the typed reader suite; each
// encodes busy, seeded content (no two neighbours alike).
struct FormatPictureKind
{
    std::string name;
    std::vector<std::uint8_t> (*make)(int width, int height, unsigned seed);
};

const std::vector<FormatPictureKind> &testPngKinds();
const std::vector<FormatPictureKind> &testTiffKinds();
