#include "run/indexrun.h"

#include "run/decodepipeline.h"
#include "run/sheetfiles.h"
#include "core/indexerror.h"
#include "picture/pictureformats.h"
#include "picture/thumbnailer.h"
#include "draw/sheetcanvas.h"
#include "layout/sheetlayout.h"

namespace varnello {

QString sheetFileName(const IndexSettings &settings, std::int32_t pageNumber, SheetFormat format)
{
    return sheetOutputFileName({settings.directory + settings.indexName, format}, pageNumber);
}

namespace {

// The sheet in progress and what completing it needs.
class SheetWriter
{
public:
    SheetWriter(const IndexSettings &settings, const SheetGeometry &geometry,
                const RunOptions &options, RunObserver &observer)
        : m_settings(settings), m_geometry(geometry), m_options(options), m_observer(observer),
          m_canvas(std::int32_t(geometry.sheetWidth), std::int32_t(geometry.sheetHeight),
                   options.pixelsPerInch),
          m_sink(makeSheetSink({settings.directory + settings.indexName, options.format,
                                options.paper, options.pixelsPerInch}))
    {
        m_sink->begin();
        m_canvas.setFontName(settings.fontName);
        m_canvas.setFontSize(10);
        m_canvas.setForegroundColor(settings.foregroundColor);
        m_canvas.setBackgroundColor(settings.backgroundColor);
        m_canvas.clear();
    }

    SheetCanvas &canvas() { return m_canvas; }

    // Caption, then the output; `progressive` follows the last picture drawn.
    // The last sheet finishes the output.
    void complete(std::int32_t pageNumber, bool moreCellsFollow, bool progressive)
    {
        const SheetPoint position = captionPosition(m_settings.horizontalSpace,
                                                    std::int32_t(m_geometry.sheetHeight));
        drawSheetCaption(m_canvas, m_settings.indexCaption, pageNumber, m_geometry.sheetCount,
                         position, moreCellsFollow);
        const QString fileName = sheetFileName(m_settings, pageNumber, m_options.format);
        m_observer.statusChanged(QStringLiteral(" Status: Saving index (%1).").arg(fileName));
        // Whatever fails while the sheet is encoded or written is about its file.
        try {
            m_sink->addSheet(pageNumber, m_canvas.raster(), progressive);
            if (!moreCellsFollow)
                m_sink->finish();
        } catch (const IndexError &error) {
            if (!error.filePath().isEmpty())
                throw;
            throw IndexError(error.message(), fileName);
        }
        m_observer.sheetWritten(fileName, pageNumber);
    }

private:
    const IndexSettings &m_settings;
    const SheetGeometry &m_geometry;
    const RunOptions &m_options;
    RunObserver &m_observer;
    SheetCanvas m_canvas;
    std::unique_ptr<SheetSink> m_sink;
};

} // namespace

namespace {

// Plan: the sheets' geometry from the number of pictures.
SheetGeometry planSheets(const LayoutSettings &layout, std::int32_t count)
{
    const SheetGeometry geometry = sheetGeometry(layout, count);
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

// Every name the run will write: one per sheet, or the one document.
QStringList sheetFileNames(const IndexSettings &settings, SheetFormat format, std::int32_t sheetCount)
{
    if (!sheetFormatEntry(format).onePerSheet())
        return {sheetFileName(settings, 1, format)};
    QStringList names;
    for (std::int32_t page = 1; page <= sheetCount; ++page)
        names << sheetFileName(settings, page, format);
    return names;
}

// The header step: the pictures whose header can be read. The others are
// reported and leave the list before layout, so that the page numbers and
// the sheet count are those of the pictures drawn.
QStringList readableFiles(const QStringList &files, RunObserver &observer)
{
    QStringList readable;
    for (const QString &path : files) {
        try {
            openPicture(path, {});
            readable << path;
        } catch (const IndexError &error) {
            observer.pictureFailed(path, error.message());
        }
    }
    return readable;
}

// Place and draw: the picture into the cell of `slot`.
void placeAndDraw(SheetWriter &sheet, const IndexSettings &settings, const LayoutSettings &layout,
                  const SheetGeometry &geometry, std::int32_t slot, const SampledPicture &picture,
                  const QString &path)
{
    CellPlacement placement = cellPlacement(layout, geometry, slot, picture.width, picture.height);
    drawCell(sheet.canvas(), settings, placement, picture.image, path, picture.width, picture.height);
}

} // namespace

bool runIndex(const IndexSettings &settings, const QStringList &listedFiles,
              const RunOptions &options, RunObserver &observer)
{
    // The folder may have been scanned under another base name.
    const QStringList pictureFiles = withoutEarlierSheets(listedFiles, settings);
    const QStringList files = options.keepGoing ? readableFiles(pictureFiles, observer) : pictureFiles;
    if (files.isEmpty())
        return true;
    const std::int32_t count = std::int32_t(files.size());
    const LayoutSettings layout = layoutSettings(settings);
    const SheetGeometry geometry = planSheets(layout, count);
    checkSheetTargets(sheetFileNames(settings, options.format, geometry.sheetCount));

    std::int32_t pageNumber = 1;
    SheetWriter sheet(settings, geometry, options, observer);
    // Decodes ahead while this thread draws and writes; its destructor stops
    // and joins the workers however the run ends.
    DecodePipeline pictures(files, layout.thumbSize, options.jobs, options.thumbnails, options.memory,
                            options.stop);
    std::int32_t slot = -1;
    bool progressive = false;
    for (std::int32_t i = 0; i < count; ++i) {
        if (options.stop.stop_requested() || observer.stopRequested())
            return false;
        ++slot;
        const QString &path = files.at(i);
        observer.pictureStarted(i, count, path);
        observer.statusChanged(
            QStringLiteral(" Status: Processing %1/%2 (%3).").arg(i + 1).arg(count).arg(path));
        SampledPicture picture;
        bool drawn = true;
        try {
            picture = pictures.take(i);
        } catch (const IndexError &error) {
            // A stop abandons the decode: that is no failure of the picture.
            if (options.stop.stop_requested())
                return false;
            if (!options.keepGoing)
                throw;
            // Planned already: its cell says what went wrong.
            drawn = false;
            observer.pictureFailed(path, error.message());
            const SheetPoint cell = cellOrigin(slot, geometry.columns, layout.thumbSize,
                                               layout.horizontalSpace, layout.verticalSpace);
            drawFailedCell(sheet.canvas(), settings, cell.x, cell.y, path, error.message());
        }
        if (options.stop.stop_requested())
            return false;
        if (drawn) {
            progressive = picture.progressive;
            placeAndDraw(sheet, settings, layout, geometry, slot, picture, path);
        }
        observer.progressChanged(i + 1, count);

        if (sheetCompleteAfter(i, slot, count, geometry.picturesPerSheet)) {
            sheet.complete(pageNumber, true, progressive);
            ++pageNumber;
            slot = -1;
            sheet.canvas().clear();
        }
    }
    sheet.complete(pageNumber, false, progressive);
    const std::int32_t removed = removeSheetsAbove(settings, options.format, pageNumber);
    if (removed > 0)
        observer.earlierSheetsRemoved(removed);
    observer.statusChanged(QStringLiteral(" Status: Idle."));
    return true;
}

} // namespace varnello
