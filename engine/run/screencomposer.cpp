/*
 * Draws pictures and their text into a grid on one canvas and hands each finished sheet to a sink
 * that writes it. The constructor fixes layout and geometry for the whole run; begin then makes
 * the canvas and the sink, which drawing and finishPage need. Cells are drawn by slot, and
 * finishPage adds the footer or caption, passes the raster on and clears the canvas for the next
 * sheet. The call with `last` set finishes the sink instead, so it has to be the final one.
 */
#include "run/screencomposer.h"

#include <algorithm>

#include "core/filename.h"
#include "core/indexerror.h"
#include "run/sheettext.h"

namespace varnello {

namespace {

// Plan: the sheets' geometry from the number of pictures.
SheetGeometry planSheets(const LayoutSettings &layout, std::int32_t count)
{
    const SheetGeometry geometry = sheetGeometry(layout, count);
    // The geometry's sizes are 64-bit. The casts to 32 bits in begin, finishPage and the size
    // getters rely on this check having passed.
    if (!sheetSizeUsable(geometry)) {
        throw IndexError(
            QStringLiteral("The index sheets would be %1 x %2 pixels; a sheet must be 1 to %3 "
                           "pixels wide and high. Choose smaller spaces between the thumbnails.")
                .arg(geometry.sheetWidth)
                .arg(geometry.sheetHeight)
                .arg(maxSheetSide));
    }
    return geometry;
}

} // namespace

// Settings and options are kept as references and must outlive the composer. m_geometry is
// computed from m_layout, so m_layout has to stay declared before it in the class.
ScreenComposer::ScreenComposer(const IndexSettings &settings, const IndexSettings &sheetSettings,
                               const QString &shownDirectory, const RunOptions &options,
                               std::int32_t pictureCount, std::time_t date)
    : m_settings(settings), m_sheetSettings(sheetSettings), m_options(options),
      m_layout(runLayoutSettings(settings, options)), m_geometry(planSheets(m_layout, pictureCount)),
      m_pictureCount(pictureCount), m_date(date)
{
    QString folder = shownDirectory;
    // "/photos/trip/" loses its slash and gives "trip". A lone "/" is left as it is, and a path
    // without a slash is taken whole, since lastIndexOf then gives -1.
    if (folder.endsWith(u'/') && folder.size() > 1)
        folder.chop(1);
    m_folderName = displayFileName(folder.mid(folder.lastIndexOf(u'/') + 1));
}

ScreenComposer::~ScreenComposer() = default;

bool ScreenComposer::pageFullAfter(std::int32_t index, std::int32_t slot, std::int32_t count) const
{
    return sheetCompleteAfter(index, slot, count, m_geometry.picturesPerSheet);
}

void ScreenComposer::adjustDecode(ThumbnailOptions &decode) const
{
    // The same colour the canvas gets in begin, so that pictures and sheet share one background.
    decode.background = m_settings.backgroundColor;
}

void ScreenComposer::begin()
{
    m_canvas = std::make_unique<SheetCanvas>(std::int32_t(m_geometry.sheetWidth), std::int32_t(m_geometry.sheetHeight),
                                             m_options.pixelsPerInch);
    // Files are written by m_sheetSettings, while all drawing goes by m_settings; the two may name
    // different folders.
    m_sink = makeSheetSink({m_sheetSettings.directory + m_sheetSettings.indexName, m_options.format,
                            m_options.paper, m_options.pixelsPerInch, m_options.flushFolders});
    m_sink->begin();
    m_canvas->setFontName(m_settings.fontName);
    m_canvas->setFontSize(10);
    m_canvas->setForegroundColor(m_settings.foregroundColor);
    m_canvas->setBackgroundColor(m_settings.backgroundColor);
    m_canvas->clear();
}

void ScreenComposer::drawPicture(std::int32_t slot, const SampledPicture &picture, const QString &path,
                                 const std::vector<CellLine> &lines)
{
    CellPlacement placement = cellPlacement(m_layout, m_geometry, slot, picture.width, picture.height);
    if (m_options.labels.empty()) {
        // The name and size lines as the cell has always drawn them.
        drawCell(*m_canvas, m_settings, placement, picture.image, path, picture.width, picture.height);
        return;
    }
    drawCellPicture(*m_canvas, m_settings, placement, picture.image);
    drawCellLines(*m_canvas, m_layout.thumbSize, m_layout.horizontalSpace, placement.cellLeft, placement.cellTop,
                  lines, m_options.fitLines);
}

void ScreenComposer::drawFailed(std::int32_t slot, const QString &path, const QString &message,
                                const std::vector<CellLine> &lines)
{
    // With no picture to fit, only the cell's corner is needed. Under label templates `message` is
    // not drawn, so `lines` must already hold whatever the cell is to say.
    const SheetPoint cell = cellOrigin(slot, m_geometry.columns, m_layout.thumbSize, m_layout.horizontalSpace,
                                       m_layout.verticalSpace);
    if (m_options.labels.empty())
        drawFailedCell(*m_canvas, m_settings, cell.x, cell.y, path, message);
    else
        drawCellLines(*m_canvas, m_layout.thumbSize, m_layout.horizontalSpace, cell.x, cell.y, lines,
                      m_options.fitLines);
}

void ScreenComposer::finishPage(std::int32_t pageNumber, bool last, bool progressive)
{
    const SheetPoint position = captionPosition(m_settings.horizontalSpace, std::int32_t(m_geometry.sheetHeight));
    if (m_options.footer) {
        const FooterFacts facts{m_settings.indexCaption, pageNumber, m_geometry.sheetCount, m_pictureCount,
                                m_folderName, m_date};
        // The sheet's width within the side spaces.
        const std::int64_t width = m_geometry.sheetWidth - 2 * std::int64_t(m_settings.horizontalSpace);
        // A sheet narrower than its two side spaces would give a negative width, so it stops at 0:
        // 800 with spaces of 10 leaves 780, 15 leaves 0.
        drawFooterText(*m_canvas, footerText(*m_options.footer, facts), position,
                       std::int32_t(std::max<std::int64_t>(width, 0)), !last);
    } else {
        drawSheetCaption(*m_canvas, m_settings.indexCaption, pageNumber, m_geometry.sheetCount, position, !last);
    }
    // The footer or caption has to be on the canvas by now, as the raster is passed on as it
    // stands and the canvas is then reused.
    m_sink->addSheet(pageNumber, m_canvas->raster(), progressive);
    if (last) {
        m_sink->finish();
        return;
    }
    m_canvas->clear();
}

// For a cell at 10, 10 with thumbnails of 100 and a vertical space of 20, the area's top is 9 and
// its bottom 110 + 18 = 128. With a space of 2 or less the bottom is still one pixel past the
// cell, at 111.
SheetRect ScreenComposer::cellArea(std::int32_t slot) const
{
    const SheetPoint cell = cellOrigin(slot, m_geometry.columns, m_layout.thumbSize, m_layout.horizontalSpace,
                                       m_layout.verticalSpace);
    const LineRoom room = labelLineRoom(cell.x, m_layout.thumbSize, m_layout.horizontalSpace);
    // The frame a pixel around the cell, the label lines in the space
    // below it, short of the next row's frame.
    return {std::max(0, std::min(room.left, cell.x - 1)), std::max(0, cell.y - 1),
            std::max(room.left + room.width, cell.x + m_layout.thumbSize + 1),
            cell.y + m_layout.thumbSize + std::max(m_layout.verticalSpace - 2, 1)};
}

} // namespace varnello
