/*
 * Draws pictures as thumbnails onto index sheets and saves each sheet as a PNG or JPEG file.
 * runIndex works out the geometry once, then decodes, places and draws one picture at a time on
 * the single canvas that SheetWriter owns. When a sheet is full, SheetWriter adds the caption,
 * encodes and writes it, and the canvas is cleared for the next one. Errors leave as IndexError
 * and end the run.
 */
#include "indexrun.h"

#include <QBuffer>
#include <QImageWriter>

#include "indexerror.h"
#include "jpegcodec.h"
#include "sheetcanvas.h"
#include "sheetlayout.h"

QString sheetFileName(const IndexSettings &settings, std::int32_t pageNumber, SheetFormat format)
{
    // The parts are joined as they are, so the directory must end with its separator: "/a/",
    // "index" and 2 give "/a/index2.png" for PNG.
    return settings.directory + settings.indexName + QString::number(pageNumber)
        + (format == SheetFormat::Png ? QStringLiteral(".png") : QStringLiteral(".jpg"));
}

namespace {

std::vector<std::uint8_t> encodePng(SheetRaster &sheet)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(sheet.image()))
        throw IndexError(QStringLiteral("Stream write error"));
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// The sheet in progress and what completing it needs.
class SheetWriter
{
public:
    // Settings, geometry, options and observer are kept as references and must outlive the writer.
    SheetWriter(const IndexSettings &settings, const SheetGeometry &geometry,
                const RunOptions &options, RunObserver &observer)
        : m_settings(settings), m_geometry(geometry), m_options(options), m_observer(observer),
          m_canvas(std::int32_t(geometry.sheetWidth), std::int32_t(geometry.sheetHeight),
                   options.pixelsPerInch)
    {
        m_canvas.setFontName(settings.fontName);
        m_canvas.setFontSize(10);
        m_canvas.setForegroundColor(settings.foregroundColor);
        m_canvas.setBackgroundColor(settings.backgroundColor);
        m_canvas.clear();
    }

    SheetCanvas &canvas() { return m_canvas; }

    // Caption, then the file; `progressive` follows the last picture drawn.
    void complete(std::int32_t pageNumber, bool moreCellsFollow, bool progressive)
    {
        const SheetPoint position = captionPosition(m_settings.horizontalSpace,
                                                    std::int32_t(m_geometry.sheetHeight));
        // The caption is part of the picture, so it has to be drawn before the raster is encoded.
        drawSheetCaption(m_canvas, m_settings.indexCaption, pageNumber, m_geometry.sheetCount,
                         position, moreCellsFollow);
        const QString fileName = sheetFileName(m_settings, pageNumber, m_options.format);
        m_observer.statusChanged(QStringLiteral(" Status: Saving index (%1).").arg(fileName),
                                 false);
        std::vector<std::uint8_t> data;
        try {
            data = m_options.format == SheetFormat::Png ? encodePng(m_canvas.raster())
                                                        : encodeJpeg(m_canvas.raster(), progressive);
        } catch (const IndexError &error) {
            // The encoders know no file, so their error is thrown again with the sheet's name. The
            // write below stays outside the try because its errors already carry the path.
            throw IndexError(error.message(), fileName);
        }
        writeFileReplacing(fileName, data);
    }

private:
    const IndexSettings &m_settings;
    const SheetGeometry &m_geometry;
    const RunOptions &m_options;
    RunObserver &m_observer;
    SheetCanvas m_canvas;
};

} // namespace

bool runIndex(const IndexSettings &settings, const QStringList &files, const RunOptions &options,
              RunObserver &observer)
{
    if (files.isEmpty())
        return true;
    const std::int32_t count = std::int32_t(files.size());
    const LayoutSettings layout = layoutSettings(settings);
    const SheetGeometry geometry = sheetGeometry(layout, count);
    // This must come before the SheetWriter, whose canvas takes these sizes cast to 32 bits.
    if (!sheetSizeUsable(geometry)) {
        throw IndexError(
            QStringLiteral("The index sheets would be %1 x %2 pixels; a sheet must be 1 to %3 "
                           "pixels wide and high. Choose smaller spaces between the thumbnails.")
                .arg(geometry.sheetWidth)
                .arg(geometry.sheetHeight)
                .arg(maxSheetSide));
    }

    std::int32_t pageNumber = 1;
    SheetWriter sheet(settings, geometry, options, observer);
    // The slot is raised before use, so -1 makes the first picture of a sheet slot 0; it returns
    // to -1 after each full sheet.
    std::int32_t slot = -1;
    bool progressive = false;
    for (std::int32_t i = 0; i < count; ++i) {
        // A stop leaves the sheets already saved on disk and drops the one in progress.
        if (observer.stopRequested())
            return false;
        ++slot;
        const QString &path = files.at(i);
        observer.statusChanged(
            QStringLiteral(" Status: Processing %1/%2 (%3).").arg(i + 1).arg(count).arg(path),
            true);
        const DecodedPicture picture = decodeJpegFile(path);
        // Kept outside the loop because the sheet's JPEG encoding follows the last picture drawn,
        // also for the final sheet. PNG output ignores it.
        progressive = picture.progressive;
        const std::int32_t width = picture.image.width;
        const std::int32_t height = picture.image.height;
        CellPlacement placement = cellPlacement(layout, geometry, slot, width, height);
        drawCell(sheet.canvas(), settings, placement, picture.image, path, width, height);
        observer.progressChanged(i + 1, count);

        if (sheetCompleteAfter(i, slot, count, geometry.picturesPerSheet)) {
            sheet.complete(pageNumber, true, progressive);
            ++pageNumber;
            slot = -1;
            sheet.canvas().clear();
        }
    }
    // The last sheet is saved here and not in the loop, since its caption must be told that no
    // more cells follow.
    sheet.complete(pageNumber, false, progressive);
    observer.statusChanged(QStringLiteral(" Status: Idle."), false);
    return true;
}
