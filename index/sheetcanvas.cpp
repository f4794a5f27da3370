/*
 * Keeps a sheet's raster together with its resolution and its current foreground and background
 * colours, and scales whole numbers by a ratio. The colour setters record a value and touch no
 * pixels.
 */
#include "sheetcanvas.h"

// The product is formed in 64 bits, so it cannot overflow before the division. The result is cut
// towards zero: 7 * 1 / 2 gives 3 and -7 * 1 / 2 gives -3. The denominator must not be 0.
std::int32_t mulDiv(std::int32_t number, std::int32_t numerator, std::int32_t denominator)
{
    return std::int32_t((std::int64_t(number) * numerator) / denominator);
}

SheetCanvas::SheetCanvas(std::int32_t width, std::int32_t height, std::int32_t pixelsPerInch)
    : m_raster(width, height), m_pixelsPerInch(pixelsPerInch)
{
}

void SheetCanvas::setFontName(const QString &) {}
void SheetCanvas::setFontSize(std::int32_t) {}
void SheetCanvas::setForegroundColor(TColor color) { m_foreground = color; }
void SheetCanvas::setBackgroundColor(TColor color) { m_background = color; }
std::int32_t SheetCanvas::textWidth(const QString &) const { return 0; }
std::int32_t SheetCanvas::textHeight() const { return 0; }
void SheetCanvas::writeText(std::int32_t, std::int32_t, const QString &) {}
void SheetCanvas::clear() {}

void drawCell(SheetCanvas &, const IndexSettings &, CellPlacement &, const RgbImage &,
              const QString &, std::int32_t, std::int32_t)
{
}

void drawSheetCaption(SheetCanvas &, const QString &, std::int32_t, std::int32_t, SheetPoint,
                      bool)
{
}
