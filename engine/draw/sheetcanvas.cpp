/*
 * Paints text and picture cells onto a sheet raster. The canvas keeps a font, its metrics and two
 * colours as state that later calls use, and the free functions build cells and captions on top of
 * it. Changes to the font end in fontChanged(), since measuring and writing both need metrics that
 * match it. A cell's text is measured first, placed from those widths by the layout functions, and
 * only then written, so the font must not change in between.
 */
#include "draw/sheetcanvas.h"

#include <algorithm>
#include <limits>

#include <QColor>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QRect>

#include "core/filename.h"
#include "core/rgbimage.h"

namespace varnello {

namespace {

// Longest typeface name a font request can carry.
constexpr qsizetype maxFontNameLength = 31;

// TColor has red in its lowest byte: 0x00FF0000 becomes (0, 0, 255), which is blue.
QColor toQColor(TColor color)
{
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

} // namespace

// The metrics are initialised from the font, so m_font must stay declared before m_metrics.
SheetCanvas::SheetCanvas(std::int32_t width, std::int32_t height, std::int32_t pixelsPerInch)
    : m_raster(width, height), m_pixelsPerInch(pixelsPerInch), m_font(QString::fromLatin1(canvasTypeface)),
      m_metrics(m_font)
{
    m_font.setWeight(QFont::Normal);
    m_font.setItalic(false);
    m_font.setUnderline(false);
    m_font.setStrikeOut(false);
    // The same settings must give the same sheet from the window and from
    // the command line, whatever platform plugin, screen scaling or desktop
    // font settings each runs with: fix how glyphs are rasterised.
    m_font.setHintingPreference(QFont::PreferFullHinting);
    m_font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferAntialias | QFont::NoSubpixelAntialias));
    // A size in pixels leaves the screen's own resolution out of it: 8 points at 300 pixels per
    // inch are 2400 / 72, so 33 pixels.
    m_font.setPixelSize(mulDiv(m_fontSize, m_pixelsPerInch, 72));
    fontChanged();
}

void SheetCanvas::fontChanged()
{
    // QFontMetrics describes the font as it was when the metrics were made and does not follow
    // later changes.
    m_metrics = QFontMetrics(m_font);
}

void SheetCanvas::setFontName(const QString &name)
{
    if (name.isEmpty())
        return;
    // Cut before the comparison below, so that an overlong name given twice is seen as the current
    // family.
    QString family = name.left(maxFontNameLength);
    if (family.compare(QLatin1String("Default"), Qt::CaseInsensitive) == 0)
        family = QString::fromLatin1(canvasTypeface);
    if (family == m_font.family())
        return;
    m_font.setFamily(family);
    fontChanged();
}

QString SheetCanvas::typefaceInUse() const
{
    // QFont::family() would only repeat the name asked for; QFontInfo tells which font was
    // matched.
    return QFontInfo(m_font).family();
}

void SheetCanvas::setFontSize(std::int32_t points)
{
    if (points == m_fontSize)
        return;
    m_fontSize = points;
    m_font.setPixelSize(mulDiv(points, m_pixelsPerInch, 72));
    fontChanged();
}

void SheetCanvas::setForegroundColor(TColor color) { m_foreground = color; }
void SheetCanvas::setBackgroundColor(TColor color) { m_background = color; }

std::int32_t SheetCanvas::textWidth(const QString &text) const
{
    return m_metrics.horizontalAdvance(text);
}

QString SheetCanvas::elidedText(const QString &text, std::int32_t width) const
{
    return m_metrics.elidedText(text, Qt::ElideRight, width);
}

std::int32_t SheetCanvas::textHeight() const
{
    return m_metrics.ascent() + m_metrics.descent();
}

void SheetCanvas::writeText(std::int32_t x, std::int32_t y, const QString &text)
{
    // 64 bits: a box may start anywhere and still reach past the 32-bit range.
    const std::int64_t right = std::int64_t(x) + textWidth(text);
    const std::int64_t bottom = std::int64_t(y) + textHeight();
    // Right and bottom are exclusive. A text 20 wide at x = -5 on a sheet 100 wide gets a box from
    // 0 to 15.
    const SheetRect box{std::max(x, std::int32_t(0)), std::max(y, std::int32_t(0)),
                        std::int32_t(std::min<std::int64_t>(right, m_raster.width())),
                        std::int32_t(std::min<std::int64_t>(bottom, m_raster.height()))};
    // Covers empty text as well as a box wholly off the sheet.
    if (box.left >= box.right || box.top >= box.bottom)
        return;

    m_raster.fill(box, m_background);

    // Glyphs may overhang their advance or the descent; the box is all the
    // text may change.
    QImage image = m_raster.image();
    // Nothing is copied back after painting, so this relies on the image sharing the raster's
    // pixels.
    QPainter painter(&image);
    painter.setClipRect(QRect(box.left, box.top, box.right - box.left, box.bottom - box.top));
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setFont(m_font);
    painter.setPen(toQColor(m_foreground));
    // Drawn from the unclipped corner, so a text that starts off the sheet loses its hidden part
    // instead of shifting. drawText() takes the baseline, hence the ascent.
    painter.drawText(QPoint(x, y + m_metrics.ascent()), text);
}

void SheetCanvas::clear()
{
    m_raster.fill({0, 0, m_raster.width(), m_raster.height()}, m_background);
}

void drawCellPicture(SheetCanvas &canvas, const IndexSettings &settings,
                     const CellPlacement &placement, const RgbImage &picture)
{
    SheetRaster &raster = canvas.raster();
    if (settings.addBorder)
        raster.outline(placement.borderRect, canvas.foregroundColor(), canvas.backgroundColor());
    // The frame is a solid fill, so the picture must come after it or be painted over where they
    // overlap.
    if (settings.addFrame)
        raster.fill(placement.frameRect, canvas.foregroundColor());
    raster.stretch(placement.pictureRect, picture);
}

void drawCell(SheetCanvas &canvas, const IndexSettings &settings, CellPlacement &placement,
              const RgbImage &picture, const QString &path, std::int32_t width,
              std::int32_t height)
{
    drawCellPicture(canvas, settings, placement, picture);

    // Without a '/' lastIndexOf() gives -1, and the whole path is taken as the name.
    const QString name = displayFileName(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
    // These are the caller's numbers, not the dimensions of `picture`.
    const QString sizeText = QStringLiteral("%1 x %2 pixels").arg(width).arg(height);
    const std::int32_t lineHeight = canvas.textHeight();
    const TextPositions positions =
        textPositions(placement.cellLeft, placement.cellTop, settings.thumbSize,
                      canvas.textWidth(name), canvas.textWidth(sizeText), lineHeight);
    placement.namePosition = positions.namePosition;
    placement.sizePosition = positions.sizePosition;
    canvas.writeText(positions.namePosition.x, positions.namePosition.y, name);
    canvas.writeText(positions.sizePosition.x, positions.sizePosition.y, sizeText);
}

// Unlike drawCell(), this draws no border or frame and does not hand the text positions back.
void drawFailedCell(SheetCanvas &canvas, const IndexSettings &settings, std::int32_t cellLeft,
                    std::int32_t cellTop, const QString &path, const QString &message)
{
    const QString name = displayFileName(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
    // Centred under the cell, it may take half the space on either side.
    const QString text = canvas.elidedText(displayFileName(message),
                                           settings.thumbSize + settings.horizontalSpace);
    const TextPositions positions =
        textPositions(cellLeft, cellTop, settings.thumbSize, canvas.textWidth(name),
                      canvas.textWidth(text), canvas.textHeight());
    canvas.writeText(positions.namePosition.x, positions.namePosition.y, name);
    canvas.writeText(positions.sizePosition.x, positions.sizePosition.y, text);
}

void drawSheetCaption(SheetCanvas &canvas, const QString &indexCaption, std::int32_t pageNumber,
                      std::int32_t sheetCount, SheetPoint position, bool moreCellsFollow)
{
    canvas.setFontSize(14);
    // The caption is joined on after the numbers are filled in, so a "%1" typed in it stays as it
    // is.
    const QString text =
        indexCaption + QStringLiteral(" (Page %1 of %2)").arg(pageNumber).arg(sheetCount);
    canvas.writeText(position.x, position.y, text);
    // The 10 is fixed, not the size from before: a canvas still at its initial 8 points comes back
    // at 10. Otherwise it stays at 14.
    if (moreCellsFollow)
        canvas.setFontSize(10);
}

} // namespace varnello
