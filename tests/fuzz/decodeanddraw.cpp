#include "decodeanddraw.h"

#include <cstdio>

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QString>

#include "core/indexerror.h"
#include "core/memorybudget.h"
#include "run/decodepipeline.h"
#include "run/indexrun.h"
#include "core/indexsettings.h"
#include "layout/layoutsettings.h"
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

// A name the format's reader takes.
QString extensionOf(PictureFormat format)
{
    switch (format) {
    case PictureFormat::Jpeg: return QStringLiteral("jpg");
    case PictureFormat::Png: return QStringLiteral("png");
    case PictureFormat::Tiff: return QStringLiteral("tif");
    case PictureFormat::Webp: return QStringLiteral("webp");
    case PictureFormat::Heif: return QStringLiteral("heic");
    case PictureFormat::Raw: return QStringLiteral("dng");
    }
    return QStringLiteral("jpg");
}

// The run's own decoder reads files; one scratch file per process and
// format serves it.
QString scratchFile(const std::uint8_t *data, std::size_t size, PictureFormat format)
{
    const QString path =
        QDir::temp().filePath(QStringLiteral("varnello-fuzz-%1.%2").arg(getpid()).arg(extensionOf(format)));
    std::FILE *file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (file == nullptr)
        return QString();
    const bool written = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written ? path : QString();
}

} // namespace

void decodeAndDraw(const std::uint8_t *data, std::size_t size, PictureFormat format)
{
    // Every decode here holds what it needs from a budget as a run's do.
    MemoryBudget budget(runMemoryTotal());
    // The whole picture too stays within what one decode may take, its
    // pixels with libjpeg's buffers: a picture that alone needs more is
    // refused as a run refuses it.
    if (format == PictureFormat::Jpeg) {
        try {
            JpegReader reader(data, size, {});
            const std::size_t pictureBytes =
                std::size_t(reader.header().width) * 3 * std::size_t(reader.header().height);
            if (pictureBytes < decodeMemoryBudget) {
                MemoryReservation memory(&budget, nullptr);
                const RgbImage image = reader.whole({pictureBytes, nullptr, &memory});
                drawOneCell(image, image.width, image.height);
            }
        } catch (const IndexError &) {
            // a refused picture is a correct answer
        }
    }

    // The sampled decode of a run, in the exact mode and with each option.
    const QString path = scratchFile(data, size, format);
    if (path.isEmpty())
        return;
    PictureFormatSet formats;
    formats.add(format);
    for (ThumbnailOptions options : {ThumbnailOptions{.autoOrient = false, .smooth = false},
                                     ThumbnailOptions{.autoOrient = true, .smooth = false},
                                     ThumbnailOptions{.autoOrient = false, .smooth = true},
                                     ThumbnailOptions{.autoOrient = true, .smooth = true, .metadata = true},
                                     ThumbnailOptions{.srgb = true},
                                     ThumbnailOptions{.smooth = true, .previews = true}}) {
        options.formats = formats;
        try {
            const SampledPicture picture = thumbnailOfFile(path, 120, nullptr, options, &budget);
            drawOneCell(picture.image, picture.width, picture.height);
        } catch (const IndexError &) {
        }
    }
    QFile::remove(path);
}
