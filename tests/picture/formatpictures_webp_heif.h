#pragma once

#include <cstdint>
#include <string>
#include <vector>

// WebP and HEIF pictures encoded inside the tests with the formats' own
// libraries: libwebp, and libheif with x265 (HEVC) and aom (AV1).

// Busy, seeded RGBA (no two neighbours alike): 4 samples a pixel, each
// 0 to 2^bits - 1; alpha varies when `alpha`, else is opaque.
std::vector<std::uint16_t> testRgba(int width, int height, unsigned seed, bool alpha, int bits = 8);

struct TestWebpKind
{
    const char *name;
    bool lossless = false;
    bool alpha = false;
    // Two frames; a reader shows the first.
    bool animated = false;
};

// Lossy and lossless, each with and without alpha, and an animation.
const std::vector<TestWebpKind> &testWebpKinds();

// What a WebP carries besides its pixels.
struct WebpExtras
{
    std::vector<std::uint8_t> exif; // the EXIF chunk's payload
    std::vector<std::uint8_t> icc;  // the ICCP chunk's payload
    // A second frame after the first (of other content) makes it an animation.
    bool animated = false;
};

// `rgba` (8-bit samples) encoded as it is: lossless keeps every sample,
// those under full transparency included.
std::vector<std::uint8_t> encodeWebp(int width, int height, const std::vector<std::uint16_t> &rgba,
                                     bool lossless, const WebpExtras &extras = {});

// testRgba() content encoded as `kind` says.
std::vector<std::uint8_t> encodeTestWebp(int width, int height, const TestWebpKind &kind, unsigned seed = 1);

struct TestHeifKind
{
    const char *name;
    bool av1 = false; // else HEVC
    int bits = 8;
    bool alpha = false;
};

// HEVC at 8, 10 and 12 bits and AV1, with alpha and without.
const std::vector<TestHeifKind> &testHeifKinds();

// An embedded thumbnail: the picture by the nearest pixel at this size.
struct HeifThumbnail
{
    int width;
    int height;
    // Its samples inverted, to tell where it is drawn from the picture.
    bool inverted = false;
};

struct HeifExtras
{
    // The EXIF orientation (1 to 8) written as the file's own turn and
    // mirror (irot, imir), the stored pixels left as they are.
    int orientation = 1;
    std::vector<HeifThumbnail> thumbnails;
    std::vector<std::uint8_t> exif; // TIFF data, from its byte-order mark
    std::vector<std::uint8_t> icc;
    // Coded losslessly: each sample decodes as written.
    bool lossless = false;
    // When not 0, a colour description (nclx) with this transfer (16: PQ,
    // 18: HLG) and these primaries (9: BT.2020, 12: P3).
    int transfer = 0;
    int primaries = 9;
};

// `rgba` (samples of kind.bits bits) encoded as `kind` says, quickly.
std::vector<std::uint8_t> encodeHeif(int width, int height, const std::vector<std::uint16_t> &rgba,
                                     const TestHeifKind &kind, const HeifExtras &extras = {});

std::vector<std::uint8_t> encodeTestHeif(int width, int height, const TestHeifKind &kind, unsigned seed = 1,
                                         const HeifExtras &extras = {});

// A grid picture as cameras write large ones: `columns` x `rows` HEVC
// tiles of `tileWidth` x `tileHeight` (even sides), each coded by libheif
// on its own, put together in a file of our own writing with a grid item
// of `width` x `height` (the tiles cropped to it on the right and at the
// bottom) as the primary picture. `rgba` holds the 8-bit picture of that
// size; tiles reaching beyond it repeat its last column and row.
std::vector<std::uint8_t> encodeHeifGrid(int width, int height, const std::vector<std::uint16_t> &rgba,
                                         int tileWidth, int tileHeight);
