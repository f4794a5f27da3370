#pragma once

// The arithmetic of turning a stored picture into its thumbnail: which
// stored pixel an upright (displayed) position shows, the area-averaging
// downscale, and the DCT scale to decode at. Integers in, integers out; no
// Qt, no I/O.

#include <cstddef>
#include <cstdint>

namespace varnello {

struct RgbImage;

struct PictureSize
{
    std::int32_t width = 0;
    std::int32_t height = 0;

    friend bool operator==(const PictureSize &, const PictureSize &) = default;
};

// The eight EXIF orientations (the tag's values 1 to 8), named by what
// shows the stored pixels upright; an upright F is stored as:
//
//   Normal      FlipX       Rotate180   FlipY       Transpose   Rotate90    Transverse  Rotate270
//   888888      888888          88      88          8888888888  88                  88  8888888888
//   88              88          88      88          88  88      88  88          88  88      88  88
//   8888          8888        8888      8888        88          8888888888  8888888888          88
//   88              88          88      88
//   88              88      888888      888888
enum class Orientation : std::uint8_t
{
    Normal = 1,     // as stored
    FlipX = 2,      // mirrored left to right
    Rotate180 = 3,  // turned half round
    FlipY = 4,      // mirrored top to bottom
    Transpose = 5,  // mirrored along the main diagonal
    Rotate90 = 6,   // to be turned clockwise
    Transverse = 7, // mirrored along the other diagonal
    Rotate270 = 8,  // to be turned anticlockwise
};

// The orientation an EXIF tag value names; values outside 1..8 are Normal.
Orientation orientationFromTag(std::int32_t value);

// How the displayed picture reads the stored one for an EXIF orientation:
// a displayed (x, y) reads stored (u, v) with (u, v) = (y, x) when the axes
// swap, else (x, y), and then u -> width - 1 - u when mirrorX,
// v -> height - 1 - v when mirrorY (width and height of the stored picture).
struct OrientationMap
{
    bool swapAxes = false;
    bool mirrorX = false;
    bool mirrorY = false;
};

OrientationMap orientationMap(Orientation orientation);

// The picture as seen: width and height swap for Transpose to Rotate270.
PictureSize displayedSize(Orientation orientation, PictureSize stored);

// The stored pixel shown at displayed (x, y); both inside the displayed size.
struct StoredPoint
{
    std::int32_t x = 0;
    std::int32_t y = 0;

    friend bool operator==(const StoredPoint &, const StoredPoint &) = default;
};
StoredPoint storedPoint(const OrientationMap &map, PictureSize stored, std::int32_t x,
                        std::int32_t y);

// `stored` as seen: each displayed pixel the stored one storedPoint() names.
RgbImage orientedImage(const RgbImage &stored, const OrientationMap &map);

// Each destination pixel is the mean of the source area it covers, a source
// pixel partly covered counting by the part covered; every channel is
// rounded to the nearest integer, halves up. Exact integer arithmetic for
// any sizes from 1 to 65500. `channels` is 1 (grey) or 3 (RGB); strides are
// in bytes.
void areaAverage(const std::uint8_t *source, std::int32_t sourceWidth, std::int32_t sourceHeight,
                 std::ptrdiff_t sourceStride, std::int32_t channels, std::uint8_t *dest,
                 std::int32_t destWidth, std::int32_t destHeight, std::ptrdiff_t destStride);

RgbImage areaAverage(const RgbImage &source, std::int32_t width, std::int32_t height);

// A libjpeg output scale, scale_num / scale_denom.
struct DctScale
{
    std::int32_t num = 1;
    std::int32_t denom = 1;

    friend bool operator==(const DctScale &, const DctScale &) = default;
};

// A side as libjpeg decodes it at 1/denom: rounded up.
std::int32_t dctScaledSide(std::int32_t side, std::int32_t denom);

// Of 1/1, 1/2, 1/4 and 1/8, the scale giving the smallest decoded picture
// still at least `thumb` in both sides (both in stored orientation).
DctScale dctScaleFor(PictureSize stored, PictureSize thumb);

} // namespace varnello
