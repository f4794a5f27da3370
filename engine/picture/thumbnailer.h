#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include <QString>

#include "core/indexsettings.h"
#include "files/filefacts.h"
#include "picture/picturemetadata.h"
#include "core/rgbimage.h"

namespace varnello {

class MemoryBudget;
class PictureReader;

// A picture as its cell shows it: `image` holds, for each pixel of the
// picture's rectangle in the cell, the source pixel the nearest-pixel stretch
// samples there, so stretching it onto that rectangle draws exactly what the
// whole picture would.
struct SampledPicture
{
    RgbImage image;
    // The picture's own size, as its cell names it (turned, with autoOrient).
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool progressive = false;
    // The format whose reader read it.
    PictureFormat format = PictureFormat::Jpeg;
    // The reader's, with ThumbnailOptions::metadata.
    PictureMetadata metadata;
    // The reader's warning: the picture is drawn, but damaged.
    QString warning;
    // With ThumbnailOptions::fileFacts: the stamp and hash of the bytes the
    // decode read.
    std::optional<FileFacts> file;
};

// Fits the reader's picture into a `thumbSize` square as the layout does and
// makes its thumbnail, whatever the format: by the nearest-pixel stretch's
// sampling map, or with options.smooth by area averaging when it shrinks;
// with options.autoOrient turned as its orientation says. The reader must
// have been opened with the same `options`. Asks the reader for the
// cheapest way it has, and does the rest itself from a whole decode. The
// decode holds what it needs at most from `budget`, shared with other
// decodes, until the thumbnail is made, waiting its turn when that is not
// free. Set `cancel` (and wake the budget's waiters) to abandon the
// decode, wherever it waits: the result is then meaningless. Throws the
// reader's IndexError, or "Out of system resources" naming `path`.
SampledPicture thumbnailOf(PictureReader &reader, const QString &path, std::int32_t thumbSize,
                           const std::atomic<bool> *cancel, const ThumbnailOptions &options,
                           MemoryBudget *budget = nullptr);

// Opens `path` through the readers' table and makes its thumbnail, reading
// the file as it goes. With options.fileFacts, hashes the same open file
// after the decode and compares its stamp at the open and after the hash:
// a file written meanwhile is decoded again, and one that keeps changing
// is refused ("The file changed while it was read"). Throws as
// openPicture() and thumbnailOf().
SampledPicture thumbnailOfFile(const QString &path, std::int32_t thumbSize,
                               const std::atomic<bool> *cancel = nullptr,
                               const ThumbnailOptions &options = {}, MemoryBudget *budget = nullptr);

// Called with fileFacts between the decode and the hash; tests set it to
// change a file at that moment.
extern void (*fileFactsTestHook)(const QString &path);

} // namespace varnello
