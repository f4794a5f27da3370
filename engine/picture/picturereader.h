#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <QString>

#include "core/indexsettings.h"
#include "layout/thumbnailscaling.h"
#include "picture/picturemetadata.h"
#include "core/rgbimage.h"

namespace varnello {

class MemoryReservation;

// Every decode stays within this much memory, the decoding library's buffers
// included (a 100-megapixel progressive photo needs about 300 MB); a picture
// that needs more is refused with "Out of system resources".
inline constexpr std::size_t decodeMemoryBudget = std::size_t(1) << 30;

// A decoded full-size picture larger than this is refused before it is
// allocated: on a machine that overcommits, a header claiming 65000 x 65000
// would otherwise "succeed" and then exhaust memory while the rows are
// filled. Every way of decoding a picture keeps it, so that the same
// pictures are refused.
inline constexpr std::size_t maxPictureBytes = std::size_t(1) << 31;

// Throws IndexError ("Out of system resources") naming `path` when a
// `width` x `height` RGB picture exceeds maxPictureBytes.
void checkPictureSize(std::int32_t width, std::int32_t height, const QString &path);

// What a reader learns from a picture's header, before any pixel.
struct PictureHeader
{
    // As stored, before any turn.
    std::int32_t width = 0;
    std::int32_t height = 0;
    // Read when the reader was opened with ThumbnailOptions::autoOrient;
    // Normal otherwise.
    Orientation orientation = Orientation::Normal;
    // Drawn in more than one pass: a sheet it ends is written progressive.
    bool progressive = false;
    // Read when the reader was opened with ThumbnailOptions::metadata.
    PictureMetadata metadata;
    // The format whose reader read it (a label's {format}).
    PictureFormat format = PictureFormat::Jpeg;
    // The picture's own size, as stored, when it differs from what the
    // reader decodes (a RAW picture drawn from the preview it embeds: the
    // sensor's output size); 0 x 0 when it does not.
    std::int32_t ownWidth = 0;
    std::int32_t ownHeight = 0;
    // Read when the reader was opened with ThumbnailOptions::srgb: the
    // embedded ICC profile, whole; empty without one.
    std::vector<std::uint8_t> iccProfile;
    // Read with ThumbnailOptions::srgb: EXIF says Adobe RGB (colour space
    // "uncalibrated" with interoperability index "R03") and there is no
    // ICC profile.
    bool exifAdobeRgb = false;
};

// What one decode may spend.
struct DecodeLimits
{
    // Memory the caller holds for the result besides what the reader
    // allocates, counted within decodeMemoryBudget.
    std::size_t callerBytes = 0;
    // Set to abandon the decode, even one reading its file or waiting for
    // memory: it ends soon, with a meaningless result (perhaps empty).
    const std::atomic<bool> *cancel = nullptr;
    // Where the decode holds, before it allocates, the most memory it will
    // take (callerBytes and what it returns included), from what the run's
    // decodes share; it may wait there. None: nothing is shared.
    MemoryReservation *memory = nullptr;
};

// One picture file being read; made by its format's entry in the readers'
// table (picture/pictureformats.h), which has read the header by then. A
// reader decodes once: one of sampled(), reduced() or whole().
//
// What a reader can do cheaply is a capability: a member that may answer
// std::nullopt, "not supported". The thumbnailer asks for the cheapest and
// does the same itself from whole() when the answer is no, with the same
// sampling map, so that a thumbnail's pixels never depend on the reader.
// Every call throws IndexError naming the picture when the picture cannot
// be decoded ("Out of system resources" when it would need more than
// decodeMemoryBudget).
// Whether an embedded preview `preview` in size may stand for a picture
// whose thumbnail is `thumb` in size: at least as large in both sides, and
// of the picture's shape, fitting it into the square the thumbnail fills
// (along its longer side) giving the thumbnail within one pixel.
bool previewFits(PictureSize preview, PictureSize thumb);

class PictureReader
{
public:
    virtual ~PictureReader() = default;

    virtual const PictureHeader &header() const = 0;

    // The picture `columns.size()` x `rows.size()` whose pixel (x, y) is the
    // stored pixel (columns[x], rows[y]); both in rising order. Decodes no
    // more than those pixels need, for instance skipping rows.
    virtual std::optional<RgbImage> sampled(std::span<const std::int32_t> rows,
                                            std::span<const std::int32_t> columns,
                                            const DecodeLimits &limits)
    {
        (void)rows;
        (void)columns;
        (void)limits;
        return std::nullopt;
    }

    // The whole picture decoded smaller than stored but no smaller than
    // `atLeast` in either side, as a JPEG scales in its DCT.
    virtual std::optional<RgbImage> reduced(PictureSize atLeast, const DecodeLimits &limits)
    {
        (void)atLeast;
        (void)limits;
        return std::nullopt;
    }

    // A preview the picture embeds (a JPEG's EXIF thumbnail, a HEIF
    // thumbnail item, a RAW file's preview), decoded, in stored orientation:
    // the largest that previewFits() takes for a thumbnail `thumb` in size
    // (stored orientation). None when the picture has no such preview; the
    // caller then decodes the picture itself with one of the others.
    virtual std::optional<RgbImage> preview(PictureSize thumb, const DecodeLimits &limits)
    {
        (void)thumb;
        (void)limits;
        return std::nullopt;
    }

    // Whether preview() stands for the picture even without
    // ThumbnailOptions::previews: a thumbnail the file carries that is
    // the picture itself made small (a HEIF file's thumbnail image).
    virtual bool previewAlwaysServes() const { return false; }

    // The whole picture at its stored size; every reader can.
    virtual RgbImage whole(const DecodeLimits &limits) = 0;

    // After a decode: what the decoder had to say about damage it drew
    // over, in its own words; empty when it found none.
    virtual QString warning() const { return {}; }
};

} // namespace varnello
