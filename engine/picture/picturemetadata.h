#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <QString>

namespace varnello {

// When a picture was taken, as the camera's clock showed it.
struct CaptureTime
{
    std::int32_t year = 0;
    std::int32_t month = 0;
    std::int32_t day = 0;
    std::int32_t hour = 0;
    std::int32_t minute = 0;
    std::int32_t second = 0;
    std::int32_t microsecond = 0;
    // East of UTC, when the picture says.
    std::optional<std::int32_t> offsetMinutes;

    friend bool operator==(const CaptureTime &, const CaptureTime &) = default;
};

// Microseconds since 1970-01-01 00:00 UTC. A time without an offset is read
// as UTC: the order of a run must not depend on the zone of the computer
// that makes it.
std::int64_t captureInstant(const CaptureTime &time);

// An EXIF RATIONAL; the denominator is never 0.
struct ExifFraction
{
    std::uint32_t numerator = 0;
    std::uint32_t denominator = 1;

    double value() const { return double(numerator) / double(denominator); }
    friend bool operator==(const ExifFraction &, const ExifFraction &) = default;
};

// What the EXIF block says of how a picture was taken; a tag that is
// missing or damaged is left empty.
struct PictureMetadata
{
    std::optional<CaptureTime> taken;
    QString make;
    QString model;
    QString lens;
    std::optional<ExifFraction> exposureTime;
    std::optional<ExifFraction> fNumber;
    std::optional<ExifFraction> focalLength;
    std::optional<std::uint32_t> iso;
};

// DateTimeOriginal ("YYYY:MM:DD HH:MM:SS"), SubSecTimeOriginal (digits) and
// OffsetTimeOriginal ("+HH:MM"). Nothing when the date is missing, blank or
// not a real date and time: no date is better than a wrong one. A damaged
// fraction or offset is left out; the date stands.
std::optional<CaptureTime> parseCaptureTime(std::string_view dateTime, std::string_view subSeconds,
                                            std::string_view offset);

// From the data of an APP1 marker (which starts with "Exif\0\0"). Never
// throws; a block libexif cannot read gives an empty PictureMetadata.
PictureMetadata pictureMetadataOfBlock(const std::uint8_t *block, std::size_t size);

// What the same EXIF block says of the picture's colours and its embedded
// preview; read together, as the block is parsed once.
struct ExifPictureFacts
{
    // Adobe RGB: colour space "uncalibrated" (0xFFFF) with interoperability
    // index "R03", as cameras set it.
    bool adobeRgb = false;
    // IFD1's JPEG thumbnail, whole; empty when there is none or it runs
    // past the block.
    std::vector<std::uint8_t> thumbnail;
};

// Never throws but std::bad_alloc; a block libexif cannot read gives
// nothing.
ExifPictureFacts exifPictureFactsOfBlock(const std::uint8_t *block, std::size_t size);

} // namespace varnello
