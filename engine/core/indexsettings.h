#pragma once

#include <cstdint>

#include <QString>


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

// The picture formats the program reads, each a row of the readers' table
// (picture/pictureformats.h).
enum class PictureFormat : std::uint8_t { Jpeg, Png, Tiff, Webp, Heif, Raw };

// Which picture formats a run takes; JPEG alone unless asked.
class PictureFormatSet
{
public:
    constexpr PictureFormatSet() = default;
    static constexpr PictureFormatSet all() { return PictureFormatSet(allBits); }
    static constexpr PictureFormatSet none() { return PictureFormatSet(0); }
    constexpr bool contains(PictureFormat format) const { return m_bits & bit(format); }
    constexpr void add(PictureFormat format) { m_bits |= bit(format); }
    constexpr bool empty() const { return m_bits == 0; }
    bool operator==(const PictureFormatSet &) const = default;

private:
    static constexpr std::uint32_t bit(PictureFormat format) { return std::uint32_t(1) << unsigned(format); }
    static constexpr std::uint32_t allBits = (std::uint32_t(1) << (unsigned(PictureFormat::Raw) + 1)) - 1;
    constexpr explicit PictureFormatSet(std::uint32_t bits) : m_bits(bits) {}
    std::uint32_t m_bits = bit(PictureFormat::Jpeg);
};

// How a picture becomes its thumbnail beyond the exact nearest-pixel
// stretch, and which pictures there are; all off (JPEG alone) by default.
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
    // The formats read; a folder scan lists their files alone.
    PictureFormatSet formats = PictureFormatSet();
    // Colours converted to sRGB, by the picture's ICC profile (or its EXIF
    // Adobe RGB mark), before they are sampled or averaged.
    bool srgb = false;
    // Drawn from a preview the picture embeds (picture/picturereader.h,
    // PictureReader::preview) when it is large enough and of its shape.
    bool previews = false;
    // What a transparent picture is composed over: the sheet's background,
    // set by the run.
    TColor background = 0x00FFFFFF;
    // A printed page's pictures: fitted into this box (pixels) instead of
    // the thumbnail's square, never enlarged past their own pixels; 0 x 0
    // for the square. Set by the run.
    std::int32_t boxWidth = 0;
    std::int32_t boxHeight = 0;
    // The file's stamp and SHA-256 taken from the very descriptor the decode
    // read (SampledPicture::file), for a manifest that records what was
    // drawn; a file that changed while it was read is read again.
    bool fileFacts = false;

    bool operator==(const ThumbnailOptions &) const = default;
};

} // namespace varnello
