#pragma once

#include <cstdint>

#include <QFont>
#include <QFontMetrics>
#include <QString>

#include "core/indexsettings.h"
#include "core/muldiv.h"
#include "layout/sheetlayout.h"
#include "draw/sheetraster.h"

namespace varnello {

struct RgbImage;

// The typeface used when no name (or "Default") is given.
inline constexpr const char *canvasTypeface = "MS Sans Serif";

// A sheet raster with its drawing state: font, text and brush colours.
// Text is painted through Qt; every text stands on a box of the
// background colour.
class SheetCanvas
{
public:
    SheetCanvas(std::int32_t width, std::int32_t height, std::int32_t pixelsPerInch);

    SheetRaster &raster() { return m_raster; }
    const SheetRaster &raster() const { return m_raster; }

    // Empty keeps the current typeface; longer names are cut to 31
    // characters; "Default" in any case means the canvas typeface.
    void setFontName(const QString &name);
    // The family the texts are drawn in: the one named, or the font
    // system's stand-in when that is not installed.
    QString typefaceInUse() const;
    // The pixel size is mulDiv(points, pixelsPerInch, 72).
    void setFontSize(std::int32_t points);
    void setForegroundColor(TColor color);
    void setBackgroundColor(TColor color);

    std::int32_t textWidth(const QString &text) const;
    // `text`, cut short with an ellipsis at the end if wider than `width`.
    QString elidedText(const QString &text, std::int32_t width) const;
    // Ascent plus descent of the current font.
    std::int32_t textHeight() const;
    // (x, y) is the top-left corner of the text's box, textWidth(text) by
    // textHeight(): the box is filled with the background colour and the
    // glyphs, clipped to it, drawn in the foreground colour with the
    // baseline at y + ascent.
    void writeText(std::int32_t x, std::int32_t y, const QString &text);

    // Fills the whole sheet with the background colour.
    void clear();

    TColor foregroundColor() const { return m_foreground; }
    TColor backgroundColor() const { return m_background; }
    const QFont &font() const { return m_font; }
    std::int32_t fontSize() const { return m_fontSize; }

private:
    void fontChanged();

    SheetRaster m_raster;
    std::int32_t m_pixelsPerInch;
    std::int32_t m_fontSize = 8;
    QFont m_font;
    // Kept with the font: text is measured several times per cell.
    QFontMetrics m_metrics;
    TColor m_foreground = 0;
    TColor m_background = 0x00FFFFFF;
};

// Border, frame and picture of one cell, without its text lines.
void drawCellPicture(SheetCanvas &canvas, const IndexSettings &settings,
                     const CellPlacement &placement, const RgbImage &picture);

// One picture's cell: border, frame, picture, file-name line, size line.
// Fills in the text positions of `placement`.
void drawCell(SheetCanvas &canvas, const IndexSettings &settings, CellPlacement &placement,
              const RgbImage &picture, const QString &path, std::int32_t width,
              std::int32_t height);

// The cell of a picture that could not be drawn: its file-name line, and
// `message`, cut to the cell's width and the space beside it, in place of
// the size line.
void drawFailedCell(SheetCanvas &canvas, const IndexSettings &settings, std::int32_t cellLeft,
                    std::int32_t cellTop, const QString &path, const QString &message);

// indexCaption + " (Page %d of %d)" at `position`, in 14 points; back to 10
// points when more cells follow.
void drawSheetCaption(SheetCanvas &canvas, const QString &indexCaption, std::int32_t pageNumber,
                      std::int32_t sheetCount, SheetPoint position, bool moreCellsFollow);

} // namespace varnello
