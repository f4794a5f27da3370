#pragma once

#include <cstdint>
#include <vector>

#include <QImage>

#include "core/indexsettings.h"
#include "layout/sheetlayout.h"

namespace varnello {

struct RgbImage;

// A 24-bit RGB sheet with the pixel rules of the drawing: fill, outline and
// nearest-pixel stretch, clipped at the edges.
class SheetRaster
{
public:
    // Starts white. Throws IndexError when the size is below 1 or too large
    // to hold.
    SheetRaster(std::int32_t width, std::int32_t height);

    std::int32_t width() const { return m_width; }
    std::int32_t height() const { return m_height; }
    std::int32_t bytesPerLine() const { return m_bytesPerLine; }
    std::uint8_t *scanLine(std::int32_t y) { return m_pixels.data() + std::size_t(y) * std::size_t(m_bytesPerLine); }
    const std::uint8_t *scanLine(std::int32_t y) const { return m_pixels.data() + std::size_t(y) * std::size_t(m_bytesPerLine); }

    TColor pixel(std::int32_t x, std::int32_t y) const;

    // left <= x < right, top <= y < bottom.
    void fill(const SheetRect &rect, TColor color);
    // Edge in the pen colour, inside in the brush colour.
    void outline(const SheetRect &rect, TColor pen, TColor brush);
    // Exactly one source pixel per destination pixel (nearest, never
    // averaged); the picture fills `dest` in both directions.
    void stretch(const SheetRect &dest, const RgbImage &picture);

    // A QImage (RGB888) over the same memory, for painting text.
    QImage image();

private:
    static std::int32_t checkedBytesPerLine(std::int32_t width, std::int32_t height);

    std::int32_t m_width;
    std::int32_t m_height;
    std::int32_t m_bytesPerLine;
    std::vector<std::uint8_t> m_pixels;
};

} // namespace varnello
