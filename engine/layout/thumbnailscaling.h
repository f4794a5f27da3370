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

// Orientations outside 1..8 count as 1.
OrientationMap orientationMap(std::int32_t orientation);

// The picture as seen: width and height swap for orientations 5 to 8.
PictureSize displayedSize(std::int32_t orientation, PictureSize stored);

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
