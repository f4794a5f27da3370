/*
 * Does the pixel work between a stored picture and its upright thumbnail. An EXIF tag value
 * becomes an Orientation, then an OrientationMap, through which storedPoint finds the stored pixel
 * behind each displayed one and orientedImage copies the whole picture. areaAverage resizes with
 * integer weights that axisSpans works out once for each axis. dctScaleFor belongs before
 * decoding: it picks how far the decoder may reduce the picture while leaving enough pixels for
 * the thumbnail.
 */
#include "layout/thumbnailscaling.h"

#include <algorithm>
#include <vector>

#include "core/rgbimage.h"

namespace varnello {

Orientation orientationFromTag(std::int32_t value)
{
    return value >= 1 && value <= 8 ? Orientation(value) : Orientation::Normal;
}

OrientationMap orientationMap(Orientation orientation)
{
    switch (orientation) {
    case Orientation::Normal: return {};
    case Orientation::FlipX: return {false, true, false};
    case Orientation::Rotate180: return {false, true, true};
    case Orientation::FlipY: return {false, false, true};
    case Orientation::Transpose: return {true, false, false};
    case Orientation::Rotate90: return {true, false, true};
    case Orientation::Transverse: return {true, true, true};
    case Orientation::Rotate270: return {true, true, false};
    }
    // Reached only by a value outside the eight enumerators, which is then shown as stored.
    return {};
}

PictureSize displayedSize(Orientation orientation, PictureSize stored)
{
    // The swap undoes itself, so the same call also turns a displayed size back into the stored
    // orientation that dctScaleFor expects.
    if (orientationMap(orientation).swapAxes)
        return {stored.height, stored.width};
    return stored;
}

StoredPoint storedPoint(const OrientationMap &map, PictureSize stored, std::int32_t x,
                        std::int32_t y)
{
    // The axes swap first, so the mirrors below work along stored axes with stored sides. For
    // Rotate90 on a stored 4 x 3 picture, displayed (0, 0) becomes (0, 0), then v = 3 - 1 - 0 = 2:
    // the stored bottom-left pixel shows at the top left.
    std::int32_t u = map.swapAxes ? y : x;
    std::int32_t v = map.swapAxes ? x : y;
    if (map.mirrorX)
        u = stored.width - 1 - u;
    if (map.mirrorY)
        v = stored.height - 1 - v;
    return {u, v};
}

RgbImage orientedImage(const RgbImage &stored, const OrientationMap &map)
{
    const PictureSize storedSize{stored.width, stored.height};
    RgbImage shown;
    shown.width = map.swapAxes ? stored.height : stored.width;
    shown.height = map.swapAxes ? stored.width : stored.height;
    shown.pixels.resize(std::size_t(shown.width) * std::size_t(shown.height) * 3);
    for (std::int32_t y = 0; y < shown.height; ++y) {
        std::uint8_t *out = shown.row(y);
        for (std::int32_t x = 0; x < shown.width; ++x, out += 3) {
            const StoredPoint p = storedPoint(map, storedSize, x, y);
            const std::uint8_t *in = stored.row(p.y) + std::size_t(p.x) * 3;
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
        }
    }
    return shown;
}

namespace {

// The source pixels one destination pixel covers along one axis and the
// part of each, in units of 1/destSide of a source pixel; the parts of one
// destination pixel add up to sourceSide.
struct Span
{
    std::int32_t first = 0;
    std::int32_t count = 0;
    std::size_t weightIndex = 0; // into AxisSpans::weights
};

// The weights of all spans lie in one flat list; a span owns `count` of them from its weightIndex
// on.
struct AxisSpans
{
    std::vector<Span> spans;
    std::vector<std::uint32_t> weights;
};

AxisSpans axisSpans(std::int32_t sourceSide, std::int32_t destSide)
{
    AxisSpans axis;
    axis.spans.resize(std::size_t(destSide));
    // Each weight's piece begins at a source or destination pixel edge, so this many entries are
    // enough and the list never regrows.
    axis.weights.reserve(std::size_t(sourceSide) + std::size_t(destSide));
    for (std::int32_t d = 0; d < destSide; ++d) {
        // Destination pixel d covers [d * sourceSide, (d + 1) * sourceSide),
        // source pixel s covers [s * destSide, (s + 1) * destSide).
        const std::int64_t begin = std::int64_t(d) * sourceSide;
        const std::int64_t end = begin + sourceSide;
        const auto first = std::int32_t(begin / destSide);
        // `end` is exclusive; without the - 1, a span ending on a source pixel's edge would take
        // in the next pixel with weight 0, past the source for the last span. For 5 pixels onto 2,
        // the spans are pixels 0 to 2 with weights 2, 2, 1 and pixels 2 to 4 with 1, 2, 2.
        const auto last = std::int32_t((end - 1) / destSide);
        Span &span = axis.spans[std::size_t(d)];
        span.first = first;
        span.count = last - first + 1;
        span.weightIndex = axis.weights.size();
        for (std::int32_t s = first; s <= last; ++s) {
            const std::int64_t from = std::max(begin, std::int64_t(s) * destSide);
            const std::int64_t to = std::min(end, std::int64_t(s + 1) * destSide);
            axis.weights.push_back(std::uint32_t(to - from));
        }
    }
    return axis;
}

} // namespace

// Sums each source row across into rowSums, adds those rows by their vertical weights into sums,
// and divides just once at the end, so no rounding builds up. Sides must be at least 1, as they
// are divisors.
void areaAverage(const std::uint8_t *source, std::int32_t sourceWidth, std::int32_t sourceHeight,
                 std::ptrdiff_t sourceStride, std::int32_t channels, std::uint8_t *dest,
                 std::int32_t destWidth, std::int32_t destHeight, std::ptrdiff_t destStride)
{
    const AxisSpans columns = axisSpans(sourceWidth, destWidth);
    const AxisSpans rows = axisSpans(sourceHeight, destHeight);
    const std::size_t rowValues = std::size_t(destWidth) * std::size_t(channels);
    // One source row summed across: at most 255 * sourceWidth per value.
    std::vector<std::uint32_t> rowSums(rowValues);
    // A destination row: at most 255 * sourceWidth * sourceHeight per value.
    std::vector<std::uint64_t> sums(rowValues);
    const std::uint64_t total = std::uint64_t(sourceWidth) * std::uint64_t(sourceHeight);
    std::int32_t summedRow = -1; // a source row may straddle two destination rows

    for (std::int32_t y = 0; y < destHeight; ++y) {
        std::fill(sums.begin(), sums.end(), 0);
        const Span &rowSpan = rows.spans[std::size_t(y)];
        for (std::int32_t i = 0; i < rowSpan.count; ++i) {
            const std::int32_t sy = rowSpan.first + i;
            // With 5 rows onto 2, row 2 ends the first span and starts the second; its sums are
            // kept, and only its vertical weight is applied anew.
            if (sy != summedRow) {
                const std::uint8_t *in = source + sy * sourceStride;
                for (std::int32_t x = 0; x < destWidth; ++x) {
                    const Span &span = columns.spans[std::size_t(x)];
                    const std::uint32_t *weight = columns.weights.data() + span.weightIndex;
                    for (std::int32_t c = 0; c < channels; ++c) {
                        const std::uint8_t *p = in + std::ptrdiff_t(span.first) * channels + c;
                        std::uint32_t sum = 0;
                        for (std::int32_t k = 0; k < span.count; ++k, p += channels)
                            sum += weight[k] * *p;
                        rowSums[std::size_t(x) * std::size_t(channels) + std::size_t(c)] = sum;
                    }
                }
                summedRow = sy;
            }
            const std::uint64_t weight = rows.weights[rowSpan.weightIndex + std::size_t(i)];
            for (std::size_t k = 0; k < rowValues; ++k)
                sums[k] += weight * rowSums[k];
        }
        std::uint8_t *out = dest + y * destStride;
        // The weights behind each value add up to `total`, so a flat area keeps its value and the
        // result never passes 255. Half of `total` rounds to nearest: 10 and 11 averaged give (21
        // + 1) / 2 = 11.
        for (std::size_t k = 0; k < rowValues; ++k)
            out[k] = std::uint8_t((sums[k] + total / 2) / total);
    }
}

RgbImage areaAverage(const RgbImage &source, std::int32_t width, std::int32_t height)
{
    RgbImage result;
    result.width = width;
    result.height = height;
    result.pixels.resize(std::size_t(width) * std::size_t(height) * 3);
    areaAverage(source.pixels.data(), source.width, source.height, std::ptrdiff_t(source.width) * 3,
                3, result.pixels.data(), width, height, std::ptrdiff_t(width) * 3);
    return result;
}

// Widened to 64 bits so that adding denom - 1 cannot overflow; 1001 at 1/8 gives 126.
std::int32_t dctScaledSide(std::int32_t side, std::int32_t denom)
{
    return std::int32_t((std::int64_t(side) + denom - 1) / denom);
}

DctScale dctScaleFor(PictureSize stored, PictureSize thumb)
{
    // The strongest reduction is tried first, so the first fit is the smallest picture. For 1000 x
    // 750 and a thumbnail of 200 x 150, 1/8 gives 125 x 94, too small, and 1/4 gives 250 x 188,
    // which is taken. If even 1/2 is too small, the full size is decoded.
    for (const std::int32_t denom : {8, 4, 2}) {
        if (dctScaledSide(stored.width, denom) >= thumb.width
            && dctScaledSide(stored.height, denom) >= thumb.height)
            return {1, denom};
    }
    return {1, 1};
}

} // namespace varnello
