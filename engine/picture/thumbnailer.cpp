#include "picture/thumbnailer.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include <fcntl.h>

#include "core/indexerror.h"
#include "core/memorybudget.h"
#include "layout/printlayout.h"
#include "files/filedescriptor.h"
#include "layout/samplingmap.h"
#include "layout/sheetlayout.h"
#include "layout/thumbnailscaling.h"
#include "picture/colourprofile.h"
#include "picture/pictureformats.h"
#include "picture/picturereader.h"

namespace varnello {

namespace {

// A cancelled decode's picture is meaningless, perhaps empty: nothing more
// is made of it.
bool cancelled(const std::atomic<bool> *cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed);
}

// The stored columns (or rows) a nearest-pixel stretch of `size` source
// pixels onto `thumbSide` samples, in rising order; mirrored, the stretch
// runs from the far end, so the same pixels are sampled as in the picture
// seen upright.
std::vector<std::int32_t> storedSamplingMap(std::int32_t size, std::int32_t thumbSide, bool mirrored)
{
    std::vector<std::int32_t> map = samplingMap(size, thumbSide);
    if (mirrored) {
        std::reverse(map.begin(), map.end());
        for (std::int32_t &index : map)
            index = size - 1 - index;
    }
    return map;
}

// Pixel (x, y) is `whole`'s (columns[x], rows[y]).
RgbImage samplePixels(const RgbImage &whole, const std::vector<std::int32_t> &rows,
                      const std::vector<std::int32_t> &columns)
{
    RgbImage image;
    image.width = std::int32_t(columns.size());
    image.height = std::int32_t(rows.size());
    image.pixels.resize(columns.size() * rows.size() * 3);
    for (std::int32_t y = 0; y < image.height; ++y) {
        const std::uint8_t *in = whole.row(rows[std::size_t(y)]);
        std::uint8_t *out = image.row(y);
        for (const std::int32_t x : columns) {
            std::copy_n(in + std::size_t(x) * 3, 3, out);
            out += 3;
        }
    }
    return image;
}

// The thumbnail in stored orientation, `thumb` in size, from an embedded
// preview as from a whole decode; none when the reader has no preview that
// may stand for the picture.
std::optional<RgbImage> previewThumbnail(PictureReader &reader, PictureSize thumb, const OrientationMap &turn,
                                         bool average, const SrgbConversion &colours,
                                         const std::atomic<bool> *cancel, MemoryReservation &memory,
                                         const QString &path)
{
    if (thumb.width < 1 || thumb.height < 1)
        return std::nullopt;
    const std::size_t ownBytes = std::size_t(thumb.width) * std::size_t(thumb.height) * 3;
    std::optional<RgbImage> preview = reader.preview(thumb, {ownBytes, cancel, &memory});
    if (!preview || cancelled(cancel))
        return preview;
    // The preview is in the picture's colour space: the picture's profile
    // converts it, before its pixels are averaged.
    if (average) {
        colours.apply(*preview);
        return allocateOrFail(path, [&] { return areaAverage(*preview, thumb.width, thumb.height); });
    }
    RgbImage sampled = allocateOrFail(path, [&] {
        return samplePixels(*preview, storedSamplingMap(preview->height, thumb.height, turn.mirrorY),
                            storedSamplingMap(preview->width, thumb.width, turn.mirrorX));
    });
    colours.apply(sampled);
    return sampled;
}

// The thumbnail in stored orientation, `thumb` in size, by the nearest-pixel
// stretch.
RgbImage sampledThumbnail(PictureReader &reader, PictureSize thumb, const OrientationMap &turn,
                          const SrgbConversion &colours, const std::atomic<bool> *cancel,
                          MemoryReservation &memory, const QString &path)
{
    const PictureSize stored{reader.header().width, reader.header().height};
    std::vector<std::int32_t> rows;
    std::vector<std::int32_t> columns;
    allocateOrFail(path, [&] {
        rows = storedSamplingMap(stored.height, thumb.height, turn.mirrorY);
        columns = storedSamplingMap(stored.width, thumb.width, turn.mirrorX);
    });
    // A colour conversion works pixel by pixel, so it commutes with the
    // sampling: only the sampled pixels are converted.
    if (std::optional<RgbImage> image = reader.sampled(rows, columns, {0, cancel, &memory})) {
        if (!cancelled(cancel))
            colours.apply(*image);
        return std::move(*image);
    }
    const std::size_t ownBytes = (rows.size() + columns.size()) * sizeof(std::int32_t)
        + columns.size() * rows.size() * 3;
    const RgbImage whole = reader.whole({ownBytes, cancel, &memory});
    if (cancelled(cancel))
        return RgbImage();
    RgbImage image = allocateOrFail(path, [&] { return samplePixels(whole, rows, columns); });
    colours.apply(image);
    return image;
}

// The thumbnail in stored orientation, `thumb` in size and no larger than
// the picture, by area averaging the smallest decode the reader has that
// still covers it. Averaging treats both directions of an axis alike, so a
// mirrored picture needs nothing more here.
RgbImage averagedThumbnail(PictureReader &reader, PictureSize thumb, const SrgbConversion &colours,
                           const std::atomic<bool> *cancel, MemoryReservation &memory, const QString &path)
{
    const DecodeLimits limits{std::size_t(thumb.width) * std::size_t(thumb.height) * 3, cancel, &memory};
    std::optional<RgbImage> source = reader.reduced(thumb, limits);
    if (!source)
        source = reader.whole(limits);
    if (cancelled(cancel))
        return RgbImage();
    // Averaged after the conversion: the mean of converted pixels, not the
    // conversion of a mean taken in another colour space.
    colours.apply(*source);
    return allocateOrFail(path, [&] { return areaAverage(*source, thumb.width, thumb.height); });
}

} // namespace

SampledPicture thumbnailOf(PictureReader &reader, const QString &path, std::int32_t thumbSize,
                           const std::atomic<bool> *cancel, const ThumbnailOptions &options, MemoryBudget *budget)
{
    const PictureHeader &header = reader.header();
    const Orientation orientation = options.autoOrient ? header.orientation : Orientation::Normal;
    const OrientationMap turn = orientationMap(orientation);
    const PictureSize stored{header.width, header.height};
    const PictureSize shown = displayedSize(orientation, stored);
    SampledPicture picture;
    // A picture drawn from a smaller stand-in names its own size.
    const PictureSize own = header.ownWidth > 0 && header.ownHeight > 0
        ? displayedSize(orientation, PictureSize{header.ownWidth, header.ownHeight})
        : shown;
    picture.width = own.width;
    picture.height = own.height;
    picture.progressive = header.progressive;
    picture.format = header.format;
    picture.metadata = header.metadata;

    // The step the layout takes: the picture's rectangle in its cell, as seen.
    const SheetRect fit = pictureFit(shown.width, shown.height, thumbSize, 0, 0).pictureRect;
    std::int32_t thumbWidth = std::max(fit.right - fit.left, std::int32_t(0));
    std::int32_t thumbHeight = std::max(fit.bottom - fit.top, std::int32_t(0));
    if (options.boxWidth > 0 && options.boxHeight > 0) {
        // A printed page's box, in place of the square.
        const PictureSize boxed = printPictureFit(shown.width, shown.height, options.boxWidth, options.boxHeight);
        thumbWidth = boxed.width;
        thumbHeight = boxed.height;
    }
    // The thumbnail is made in stored orientation and turned once small.
    const PictureSize storedThumb = turn.swapAxes ? PictureSize{thumbHeight, thumbWidth}
                                                  : PictureSize{thumbWidth, thumbHeight};
    const bool average = options.smooth && storedThumb.width >= 1 && storedThumb.height >= 1
        && storedThumb.width <= stored.width && storedThumb.height <= stored.height;
    // Held from before the decode allocates until the thumbnail is made.
    MemoryReservation memory(budget, cancel);
    const SrgbConversion colours = options.srgb
        ? allocateOrFail(path, [&] { return SrgbConversion::forHeader(header); })
        : SrgbConversion();
    std::optional<RgbImage> fromPreview;
    if (options.previews || reader.previewAlwaysServes())
        fromPreview = previewThumbnail(reader, storedThumb, turn, options.smooth, colours, cancel, memory, path);
    RgbImage thumb = fromPreview ? std::move(*fromPreview)
        : average                ? averagedThumbnail(reader, storedThumb, colours, cancel, memory, path)
                                 : sampledThumbnail(reader, storedThumb, turn, colours, cancel, memory, path);
    picture.warning = reader.warning();
    if (orientation == Orientation::Normal || cancelled(cancel))
        picture.image = std::move(thumb);
    else
        picture.image = allocateOrFail(path, [&] { return orientedImage(thumb, turn); });
    return picture;
}

SampledPicture thumbnailOfFile(const QString &path, std::int32_t thumbSize, const std::atomic<bool> *cancel,
                               const ThumbnailOptions &options, MemoryBudget *budget)
{
    if (!options.fileFacts) {
        const std::unique_ptr<PictureReader> reader = openPicture(path, options);
        return thumbnailOf(*reader, path, thumbSize, cancel, options, budget);
    }
    constexpr int attempts = 3;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        FileDescriptor file = openPictureFile(path);
        const FileStamp opened = stampOfDescriptor(file.get(), path);
        // The reader owns its descriptor; this one shares the open file, so
        // the hash reads the very bytes the decode read, even when the name
        // has since been given to another file.
        const FileDescriptor same(::fcntl(file.get(), F_DUPFD_CLOEXEC, 0));
        if (!same.isOpen())
            throw outOfResourcesError(path);
        SampledPicture picture;
        {
            const std::unique_ptr<PictureReader> reader = openPicture(std::move(file), path, options);
            picture = thumbnailOf(*reader, path, thumbSize, cancel, options, budget);
        }
        if (fileFactsTestHook)
            fileFactsTestHook(path);
        FileFacts facts{opened, sha256OfDescriptor(same.get(), path)};
        if (stampOfDescriptor(same.get(), path) == opened) {
            picture.file = std::move(facts);
            return picture;
        }
    }
    throw IndexError(QStringLiteral("The file changed while it was read"), path);
}

void (*fileFactsTestHook)(const QString &path) = nullptr;

} // namespace varnello
