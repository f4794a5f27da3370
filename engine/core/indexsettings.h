#pragma once

#include <cstdint>

#include <QString>

#include "layout/sheetlayout.h"

namespace varnello {

// 0x00BBGGRR: red + 256 * green + 65536 * blue.
using TColor = std::uint32_t;

// The user's choices for an index run. The member initialisers are the
// start-up values; the window and the command line both start from them.
struct IndexSettings
{
    QString directory;
    QString indexName = QStringLiteral("Index");
    QString indexCaption;
    std::int32_t thumbSize = 120;
    std::int32_t thumbsPerRow = 5;
    std::int32_t thumbRows = 5;
    TColor backgroundColor = 0x00FFFFFF;
    TColor foregroundColor = 0;
    bool addFrame = false;
    bool addBorder = false;
    std::int32_t horizontalSpace = 25;
    std::int32_t verticalSpace = 50;
    QString fontName;

    bool operator==(const IndexSettings &) const = default;
};

// How a picture becomes its thumbnail beyond the exact nearest-pixel
// stretch; both off by default.
struct ThumbnailOptions
{
    // Shown as its EXIF orientation says, fitted and sized as seen.
    bool autoOrient = false;
    // Shrunk by area averaging from a decode at the smallest DCT scale that
    // still covers the thumbnail, greyscale at all 256 levels; enlarged by
    // the nearest-pixel stretch as before.
    bool smooth = false;
    // The EXIF capture data read with the header (PictureHeader::metadata),
    // for labels and the order by capture time.
    bool metadata = false;
};

// The five numbers the sheet layout needs.
LayoutSettings layoutSettings(const IndexSettings &settings);

} // namespace varnello
