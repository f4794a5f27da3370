/*
 * Draws into one block of memory with three bytes per pixel, red first, in rows of a common padded
 * length. The constructor has the size checked before it allocates, so a finished raster has at
 * least one pixel. The drawing calls cut their rectangle to the sheet first and then write through
 * scanLine(), which checks nothing itself. image() lends the same memory to Qt, so text painted
 * there and later raster calls land on one picture.
 */
#include "draw/sheetraster.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/indexerror.h"
#include "core/rgbimage.h"
#include "layout/samplingmap.h"

namespace varnello {

namespace {

// The part of [begin, end) that lies in [0, limit); empty when begin >= end.
struct Span
{
    std::int32_t begin;
    std::int32_t end;

    bool empty() const { return begin >= end; }
};

// With a limit of 10, -5..3 becomes 0..3, while 12..15 becomes 12..10, which counts as empty. Test
// empty() before taking a width, which could otherwise be negative.
Span clipped(std::int32_t begin, std::int32_t end, std::int32_t limit)
{
    return {std::max(begin, std::int32_t(0)), std::min(end, limit)};
}

} // namespace

std::int32_t SheetRaster::checkedBytesPerLine(std::int32_t width, std::int32_t height)
{
    if (width < 1 || height < 1)
        throw IndexError(QStringLiteral("The index sheet would be %1 x %2 pixels, which is too small.")
                             .arg(width)
                             .arg(height));
    // The product is taken in 64 bits, so a huge size cannot wrap round and pass as a small one.
    if (width > maxSheetSide || height > maxSheetSide
        || std::int64_t(width) * height > maxSheetPixels)
        throw IndexError(QStringLiteral("The index sheet would be %1 x %2 pixels, which is too large.")
                             .arg(width)
                             .arg(height));
    // Rows start on 4-byte boundaries so that a QImage can share the memory.
    return (width * 3 + 3) & ~3;
}

SheetRaster::SheetRaster(std::int32_t width, std::int32_t height)
    : m_width(width), m_height(height), m_bytesPerLine(checkedBytesPerLine(width, height))
{
    try {
        m_pixels.assign(std::size_t(m_bytesPerLine) * std::size_t(height), 0xFF);
    } catch (const std::bad_alloc &) {
        throw IndexError(
            QStringLiteral("There is not enough memory for an index sheet of %1 x %2 pixels.")
                .arg(width)
                .arg(height));
    }
}

// Red is the low byte: the bytes 0x10, 0x20, 0x30 read back as 0x302010. The coordinates are not
// checked and must lie on the sheet.
TColor SheetRaster::pixel(std::int32_t x, std::int32_t y) const
{
    const std::uint8_t *p = scanLine(y) + std::size_t(x) * 3;
    return TColor(p[0]) | TColor(p[1]) << 8 | TColor(p[2]) << 16;
}

void SheetRaster::fill(const SheetRect &rect, TColor color)
{
    const Span columns = clipped(rect.left, rect.right, m_width);
    const Span rows = clipped(rect.top, rect.bottom, m_height);
    if (columns.empty() || rows.empty())
        return;

    const std::uint8_t red = color & 0xFF;
    const std::uint8_t green = (color >> 8) & 0xFF;
    const std::uint8_t blue = (color >> 16) & 0xFF;
    const std::size_t offset = std::size_t(columns.begin) * 3;
    const std::size_t rowBytes = std::size_t(columns.end - columns.begin) * 3;

    // The first row is set pixel by pixel and then serves as the pattern that is copied to the
    // rows below.
    std::uint8_t *first = scanLine(rows.begin) + offset;
    for (std::size_t i = 0; i < rowBytes; i += 3) {
        first[i] = red;
        first[i + 1] = green;
        first[i + 2] = blue;
    }
    for (std::int32_t y = rows.begin + 1; y < rows.end; ++y)
        std::memcpy(scanLine(y) + offset, first, rowBytes);
}

void SheetRaster::outline(const SheetRect &rect, TColor pen, TColor brush)
{
    if (rect.left >= rect.right || rect.top >= rect.bottom)
        return;
    // The pen colour covers the whole rectangle and the brush then covers all but a one-pixel
    // edge. A rectangle one or two pixels wide or high has no inside and stays in the pen colour.
    fill(rect, pen);
    // Cannot overflow: the rectangle is not empty.
    fill({rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1}, brush);
}

void SheetRaster::stretch(const SheetRect &dest, const RgbImage &picture)
{
    const std::int64_t destWidth = std::int64_t(dest.right) - dest.left;
    const std::int64_t destHeight = std::int64_t(dest.bottom) - dest.top;
    if (destWidth <= 0 || destHeight <= 0 || picture.width < 1 || picture.height < 1)
        return;
    const Span columns = clipped(dest.left, dest.right, m_width);
    const Span rows = clipped(dest.top, dest.bottom, m_height);
    if (columns.empty() || rows.empty())
        return;

    const std::size_t count = std::size_t(columns.end - columns.begin);
    std::vector<std::size_t> sourceOffsets(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Counted from the uncut left edge, so a picture that hangs over the sheet is cropped and
        // not squeezed: with dest.left at -10, sheet column 0 takes destination pixel 10.
        const std::uint64_t d = std::uint64_t(std::int64_t(columns.begin) + std::int64_t(i) - dest.left);
        sourceOffsets[i] = std::size_t(nearestSourceIndex(d, std::uint64_t(destWidth), std::uint64_t(picture.width))) * 3;
    }

    const std::size_t destOffset = std::size_t(columns.begin) * 3;
    const std::size_t rowBytes = count * 3;
    // No row index reaches this value, so the first row is built from the picture and previousOut
    // is set before it is read.
    std::uint64_t previousSourceRow = ~std::uint64_t(0);
    const std::uint8_t *previousOut = nullptr;
    for (std::int32_t y = rows.begin; y < rows.end; ++y) {
        std::uint8_t *out = scanLine(y) + destOffset;
        const std::uint64_t d = std::uint64_t(std::int64_t(y) - dest.top);
        const std::uint64_t sourceRow = nearestSourceIndex(d, std::uint64_t(destHeight), std::uint64_t(picture.height));
        // Enlarging repeats source rows: copy the row already made.
        if (sourceRow == previousSourceRow) {
            std::memcpy(out, previousOut, rowBytes);
            continue;
        }
        const std::uint8_t *in = picture.row(std::int32_t(sourceRow));
        std::uint8_t *o = out;
        for (std::size_t offset : sourceOffsets) {
            o[0] = in[offset];
            o[1] = in[offset + 1];
            o[2] = in[offset + 2];
            o += 3;
        }
        previousSourceRow = sourceRow;
        previousOut = out;
    }
}

// The QImage neither copies nor owns the pixels, so the raster must outlive it.
QImage SheetRaster::image()
{
    return QImage(m_pixels.data(), m_width, m_height, m_bytesPerLine, QImage::Format_RGB888);
}

} // namespace varnello
