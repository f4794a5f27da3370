#include "decodeanddraw.h"

#include <cstdio>

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QString>

#include "core/indexerror.h"
#include "run/indexrun.h"
#include "core/indexsettings.h"
#include "picture/jpeg/jpegreader.h"
#include "picture/thumbnailer.h"
#include "draw/sheetcanvas.h"
#include "layout/sheetlayout.h"

using namespace varnello;

namespace {

// Draws a picture (whole or already thumbnail-sized) of `width` x `height`
// into the one cell of a sheet.
void drawOneCell(const RgbImage &image, std::int32_t width, std::int32_t height)
{
    IndexSettings settings;
    settings.addBorder = true;
    settings.addFrame = true;
    const LayoutSettings layout = layoutSettings(settings);
    const SheetGeometry geometry = sheetGeometry(layout, 1);
    SheetCanvas canvas(std::int32_t(geometry.sheetWidth), std::int32_t(geometry.sheetHeight), 96);
    canvas.setFontName(settings.fontName);
    canvas.setFontSize(10);
    canvas.clear();
    CellPlacement placement = cellPlacement(layout, geometry, 0, width, height);
    drawCell(canvas, settings, placement, image, QStringLiteral("/f/picture.jpg"), width, height);
}

// The run's own decoder reads files; one scratch file per process serves it.
QString scratchFile(const std::uint8_t *data, std::size_t size)
{
    static const QString path =
        QDir::temp().filePath(QStringLiteral("varnello-fuzz-%1.jpg").arg(getpid()));
    std::FILE *file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (file == nullptr)
        return QString();
    const bool written = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written ? path : QString();
}

} // namespace

void decodeAndDraw(const std::uint8_t *data, std::size_t size)
{
    try {
        const DecodedPicture picture = decodeJpeg(data, size);
        drawOneCell(picture.image, picture.image.width, picture.image.height);
    } catch (const IndexError &) {
        // a refused picture is a correct answer
    }

    // The sampled decode of a run, in the exact mode and with each option.
    const QString path = scratchFile(data, size);
    if (path.isEmpty())
        return;
    for (const ThumbnailOptions options : {ThumbnailOptions{false, false},
                                           ThumbnailOptions{true, false},
                                           ThumbnailOptions{false, true},
                                           ThumbnailOptions{true, true}}) {
        try {
            const SampledPicture picture = thumbnailOfFile(path, 120, nullptr, options);
            drawOneCell(picture.image, picture.width, picture.height);
        } catch (const IndexError &) {
        }
    }
    QFile::remove(path);
}
