/*
 * Turns a raw EXIF block into plain values: the capture time, camera and exposure fields for
 * display, and the facts needed to draw the picture, such as its colour space and thumbnail. Each
 * of the two block functions loads the bytes into a libexif object of its own, copies out what it
 * needs and frees the object on return. Missing or malformed fields come back empty instead of
 * raising an error. Capture times are checked while being parsed, and the conversion to an instant
 * relies on those checks.
 */
#include "picture/picturemetadata.h"

#include <memory>

#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>

namespace varnello {

namespace {

// Drops the single reference exif_data_new gave, which frees the entries too, so no view into them
// may be kept beyond the owning pointer.
struct DataDeleter
{
    void operator()(ExifData *data) const { exif_data_unref(data); }
};

bool isLeapYear(std::int32_t year)
{
    // 2000 is a leap year, 1900 is not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

std::int32_t daysInMonth(std::int32_t year, std::int32_t month)
{
    // The month must be 1 to 12, as it indexes the table unchecked; parseCaptureTime tests the
    // month before it calls this.
    static const std::int32_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day)
{
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the very end, where it shifts no other month.
    year -= month <= 2 ? 1 : 0;
    // Division truncates towards zero, so negative years are lowered first to round down: year -1
    // gives -400 / 400 = -1, not 0.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    // Days since 1 March, the month counted from March as 0: 1 March gives 0, and 1 January gives
    // (153 * 10 + 2) / 5 = 306.
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days. For 1970-01-01 the year is 1969, the era 4 and the year
    // of the era 369, so the day of the era is 134685 + 92 - 3 + 306 = 135080; 584388 + 135080 -
    // 719468 = 0.
    return era * 146097 + dayOfEra - 719468;
}

// `digits` decimal digits at `text[at]`, or nothing.
std::optional<std::int32_t> number(std::string_view text, std::size_t at, std::size_t digits)
{
    if (at + digits > text.size())
        return std::nullopt;
    // Nine digits are the most a caller asks for, and 999999999 still fits in 32 bits; a longer
    // run could overflow.
    std::int32_t value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// The text up to its first NUL, without the spaces cameras pad with.
std::string_view trimmed(std::string_view text)
{
    // The cut at the NUL comes first, or a terminator at the end would stop the loop that strips
    // the trailing spaces before it.
    const std::size_t nul = text.find('\0');
    if (nul != std::string_view::npos)
        text = text.substr(0, nul);
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

// Borrows the libexif data, which must outlive it. Build it only after the block is loaded,
// because the byte order is taken once, in the constructor.
class ExifReader
{
public:
    explicit ExifReader(ExifData *exif) : m_exif(exif), m_order(exif_data_get_byte_order(exif)) {}

    // The tag from the IFD the standard puts it in, else from any other:
    // some writers misplace them.
    ExifEntry *entry(ExifTag tag, ExifIfd home) const
    {
        if (ExifEntry *found = exif_content_get_entry(m_exif->ifd[home], tag))
            return found;
        // IFD1 is left out because it describes the thumbnail, whose values must not pass for the
        // picture's.
        for (int ifd = EXIF_IFD_0; ifd < EXIF_IFD_COUNT; ++ifd) {
            if (ifd == home || ifd == EXIF_IFD_1)
                continue;
            if (ExifEntry *found = exif_content_get_entry(m_exif->ifd[ifd], tag))
                return found;
        }
        return nullptr;
    }

    // Returns a view into the entry's own bytes, valid as long as the libexif data. The length
    // comes from the entry, so a text without a terminator is not read past its end.
    std::string_view text(ExifTag tag, ExifIfd home) const
    {
        const ExifEntry *e = entry(tag, home);
        if (!e || !e->data || (e->format != EXIF_FORMAT_ASCII && e->format != EXIF_FORMAT_UNDEFINED))
            return {};
        return trimmed(std::string_view(reinterpret_cast<const char *>(e->data), e->size));
    }

    // As a label shows it: control characters would break the line.
    QString label(ExifTag tag, ExifIfd home) const
    {
        const std::string_view bytes = text(tag, home);
        QString shown = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
        for (QChar &c : shown) {
            // simplified() below handles tabs and line breaks by itself, but not other controls
            // such as the bell character; as spaces they are collapsed with the rest.
            if (c.category() == QChar::Other_Control)
                c = u' ';
        }
        return shown.simplified();
    }

    std::optional<ExifFraction> rational(ExifTag tag, ExifIfd home) const
    {
        const ExifEntry *e = entry(tag, home);
        // A rational is two 32-bit numbers, hence the 8 bytes.
        if (!e || !e->data || e->format != EXIF_FORMAT_RATIONAL || e->components < 1 || e->size < 8)
            return std::nullopt;
        const ::ExifRational raw = exif_get_rational(e->data, m_order);
        const ExifFraction r{raw.numerator, raw.denominator};
        // A zero numerator counts as missing too, so 0/1 gives no value. Fractions are not
        // reduced: 10/1250 stays as written.
        if (r.denominator == 0 || r.numerator == 0)
            return std::nullopt;
        return r;
    }

    std::optional<std::uint32_t> whole(ExifTag tag, ExifIfd home) const
    {
        const ExifEntry *e = entry(tag, home);
        if (!e || !e->data || e->components < 1)
            return std::nullopt;
        // Zero doubles as the mark for "no usable value", so another format, a short entry and a
        // stored 0 all end as none. With several components, only the first is read.
        std::uint32_t value = 0;
        if (e->format == EXIF_FORMAT_SHORT && e->size >= 2)
            value = exif_get_short(e->data, m_order);
        else if (e->format == EXIF_FORMAT_LONG && e->size >= 4)
            value = exif_get_long(e->data, m_order);
        if (value == 0)
            return std::nullopt;
        return value;
    }

private:
    ExifData *m_exif;
    ExifByteOrder m_order;
};

} // namespace

std::int64_t captureInstant(const CaptureTime &time)
{
    const std::int64_t days = daysFromCivil(time.year, time.month, time.day);
    // The offset is how far local time is ahead of UTC, so it is subtracted: 12:00 at +02:00
    // becomes 10:00. A time without an offset is counted as if it were UTC.
    const std::int64_t seconds = days * 86400 + time.hour * 3600 + time.minute * 60 + time.second
        - std::int64_t(time.offsetMinutes.value_or(0)) * 60;
    return seconds * 1000000 + time.microsecond;
}

std::optional<CaptureTime> parseCaptureTime(std::string_view dateTime, std::string_view subSeconds,
                                            std::string_view offset)
{
    dateTime = trimmed(dateTime);
    // The length is tested first, since the separators are then read by index. The form is
    // "2024:05:17 10:20:30".
    if (dateTime.size() != 19 || dateTime[4] != ':' || dateTime[7] != ':' || dateTime[10] != ' '
        || dateTime[13] != ':' || dateTime[16] != ':')
        return std::nullopt;
    const auto year = number(dateTime, 0, 4);
    const auto month = number(dateTime, 5, 2);
    const auto day = number(dateTime, 8, 2);
    const auto hour = number(dateTime, 11, 2);
    const auto minute = number(dateTime, 14, 2);
    const auto second = number(dateTime, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second)
        return std::nullopt;
    // "0000:00:00 00:00:00" is how cameras without a set clock say "unknown".
    if (*year < 1 || *month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month)
        || *hour > 23 || *minute > 59 || *second > 59)
        return std::nullopt;
    CaptureTime time;
    time.year = *year;
    time.month = *month;
    time.day = *day;
    time.hour = *hour;
    time.minute = *minute;
    time.second = *second;

    subSeconds = trimmed(subSeconds);
    // From here on a bad field is only ignored; the date and time already checked are still
    // returned.
    if (!subSeconds.empty() && subSeconds.size() <= 9
        && number(subSeconds, 0, subSeconds.size())) {
        std::int32_t micro = 0;
        // The digits are a decimal fraction, so they are padded on the right: "5" gives 500000 and
        // "05" gives 50000. Digits past the sixth are dropped without rounding, "123456789" giving
        // 123456.
        for (std::size_t i = 0; i < 6; ++i)
            micro = micro * 10 + (i < subSeconds.size() ? subSeconds[i] - '0' : 0);
        time.microsecond = micro;
    }

    offset = trimmed(offset);
    // The sign applies to hours and minutes together: "-03:30" gives -(3 * 60 + 30) = -210.
    // Anything malformed leaves the offset unset, which differs from an offset of zero.
    if (offset.size() == 6 && (offset[0] == '+' || offset[0] == '-') && offset[3] == ':') {
        const auto hours = number(offset, 1, 2);
        const auto minutes = number(offset, 4, 2);
        if (hours && minutes && *hours <= 14 && *minutes <= 59)
            time.offsetMinutes = (offset[0] == '-' ? -1 : 1) * (*hours * 60 + *minutes);
    }
    return time;
}

PictureMetadata pictureMetadataOfBlock(const std::uint8_t *block, std::size_t size)
{
    PictureMetadata metadata;
    // An APP1 marker holds at most 65533 bytes.
    if (!block || size == 0 || size > 0xFFFF)
        return metadata;
    const std::unique_ptr<ExifData, DataDeleter> exif(exif_data_new());
    if (!exif)
        return metadata;
    // What the file says, not what libexif would add to "repair" it.
    exif_data_unset_option(exif.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    // The option has to be cleared before this call, as libexif applies its additions while
    // loading. The call returns no status; a block it cannot parse shows up as entries that are
    // not found.
    exif_data_load_data(exif.get(), block, unsigned(size));
    const ExifReader read(exif.get());

    // The views passed here point into the libexif data, but the result holds only numbers.
    metadata.taken = parseCaptureTime(read.text(EXIF_TAG_DATE_TIME_ORIGINAL, EXIF_IFD_EXIF),
                                      read.text(EXIF_TAG_SUB_SEC_TIME_ORIGINAL, EXIF_IFD_EXIF),
                                      read.text(EXIF_TAG_OFFSET_TIME_ORIGINAL, EXIF_IFD_EXIF));
    metadata.make = read.label(EXIF_TAG_MAKE, EXIF_IFD_0);
    metadata.model = read.label(EXIF_TAG_MODEL, EXIF_IFD_0);
    metadata.lens = read.label(EXIF_TAG_LENS_MODEL, EXIF_IFD_EXIF);
    metadata.exposureTime = read.rational(EXIF_TAG_EXPOSURE_TIME, EXIF_IFD_EXIF);
    metadata.fNumber = read.rational(EXIF_TAG_FNUMBER, EXIF_IFD_EXIF);
    metadata.focalLength = read.rational(EXIF_TAG_FOCAL_LENGTH, EXIF_IFD_EXIF);
    metadata.iso = read.whole(EXIF_TAG_ISO_SPEED_RATINGS, EXIF_IFD_EXIF);
    return metadata;
}

ExifPictureFacts exifPictureFactsOfBlock(const std::uint8_t *block, std::size_t size)
{
    ExifPictureFacts facts;
    if (!block || size == 0 || size > 0xFFFF)
        return facts;
    const std::unique_ptr<ExifData, DataDeleter> exif(exif_data_new());
    if (!exif)
        return facts;
    // Cleared before loading here too, so that a colour space libexif filled in is not taken for
    // one the file states.
    exif_data_unset_option(exif.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(exif.get(), block, unsigned(size));
    const ExifByteOrder order = exif_data_get_byte_order(exif.get());

    // Each tag from its own IFD alone: tag 1 is also the GPS latitude's
    // reference, and the colour space of IFD1 is the thumbnail's.
    const ExifEntry *space = exif_content_get_entry(exif->ifd[EXIF_IFD_EXIF], EXIF_TAG_COLOR_SPACE);
    const ExifEntry *index = exif_content_get_entry(exif->ifd[EXIF_IFD_INTEROPERABILITY],
                                                    EXIF_TAG_INTEROPERABILITY_INDEX);
    // 0xFFFF means "uncalibrated", which by itself does not say which colour space it is; the
    // interoperability index "R03" is needed as well to tell Adobe RGB.
    const bool uncalibrated = space && space->data && space->format == EXIF_FORMAT_SHORT && space->size >= 2
        && exif_get_short(space->data, order) == 0xFFFF;
    // Three bytes are enough, so the index is accepted with or without its terminating NUL.
    const bool r03 = index && index->data && index->size >= 3
        && (index->format == EXIF_FORMAT_ASCII || index->format == EXIF_FORMAT_UNDEFINED)
        && std::string_view(reinterpret_cast<const char *>(index->data), 3) == "R03";
    facts.adobeRgb = uncalibrated && r03;

    // libexif has checked that the thumbnail lies within the block.
    if (exif->data && exif->size > 0)
        facts.thumbnail.assign(exif->data, exif->data + exif->size);
    // The thumbnail has been copied, so the facts stay valid once the libexif data is freed on
    // return.
    return facts;
}

} // namespace varnello
