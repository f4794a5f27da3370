/*
 * Holds a sheet's pixels in one block of red, green, blue rows, white at first, and lends that
 * block to a QImage.
 */
#include "sheetraster.h"

#include "indexerror.h"
#include "rgbimage.h"

// Rows are rounded up to a multiple of four bytes: a width of 5 needs 15 and takes 16.
SheetRaster::SheetRaster(std::int32_t width, std::int32_t height)
    : m_width(width), m_height(height), m_bytesPerLine((width * 3 + 3) & ~3)
{
    if (width < 1 || height < 1)
        throw IndexError(QStringLiteral("not built yet"));
    m_pixels.assign(std::size_t(m_bytesPerLine) * std::size_t(height), 0xFF);
}

TColor SheetRaster::pixel(std::int32_t x, std::int32_t y) const
{
    const std::uint8_t *p = scanLine(y) + x * 3;
    return TColor(p[0]) | TColor(p[1]) << 8 | TColor(p[2]) << 16;
}

void SheetRaster::fill(const SheetRect &, TColor) {}
void SheetRaster::outline(const SheetRect &, TColor, TColor) {}
void SheetRaster::stretch(const SheetRect &, const RgbImage &) {}

// The QImage borrows m_pixels without copying, so it must not outlive the raster.
QImage SheetRaster::image()
{
    return QImage(m_pixels.data(), m_width, m_height, m_bytesPerLine, QImage::Format_RGB888);
}
