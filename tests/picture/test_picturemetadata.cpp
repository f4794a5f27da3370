/*
 * Checks how capture times and camera settings come out of Exif data, from single date strings up
 * to real photos. Date strings are parsed and turned into instants on their own first. Then blocks
 * built in memory go through pictureMetadataOfBlock, both well formed and damaged, and camera
 * files go through openPicture, whose header carries the same metadata. The tests share no state,
 * so they can run in any order.
 */
#include "picture/picturemetadata.h"

#include <gtest/gtest.h>

#include "exifblock.h"
#include "picture/pictureformats.h"
#include "core/indexsettings.h"
#include "testsupport.h"

using namespace varnello;

namespace {

// An empty array arrives at the parser as a length of zero, which the damaged blocks below rely
// on.
PictureMetadata metadataOf(const QByteArray &block)
{
    return pictureMetadataOfBlock(reinterpret_cast<const std::uint8_t *>(block.constData()),
                                  std::size_t(block.size()));
}

// Leaving out the offset is not the same as passing 0: nullopt means the zone is unknown, while 0
// means a stated +00:00.
CaptureTime at(std::int32_t y, std::int32_t mo, std::int32_t d, std::int32_t h, std::int32_t mi,
               std::int32_t s, std::int32_t micro = 0, std::optional<std::int32_t> offset = std::nullopt)
{
    CaptureTime t;
    t.year = y, t.month = mo, t.day = d, t.hour = h, t.minute = mi, t.second = s;
    t.microsecond = micro;
    t.offsetMinutes = offset;
    return t;
}

// One call of parseCaptureTime, its strings in argument order; nullopt in expected means the whole
// date is refused.
struct DateCase
{
    const char *dateTime;
    const char *subSeconds;
    const char *offset;
    std::optional<CaptureTime> expected;
};

} // namespace

TEST(CaptureTime, ReadsRealDatesAndRefusesAnythingElse)
{
    // Subsecond digits are a decimal fraction, not a count: "37" is 0.37 s, so 370000
    // microseconds. Digits past the sixth are cut, not rounded: "123456789" gives 123456. The
    // offset's sign covers its minutes too: "-05:30" is -(5 * 60 + 30) = -330.
    const DateCase cases[] = {
        {"2026:07:14 14:05:09", "", "", at(2026, 7, 14, 14, 5, 9)},
        {"2026:07:14 14:05:09", "37", "+02:00", at(2026, 7, 14, 14, 5, 9, 370000, 120)},
        {"2026:07:14 14:05:09", "123456789", "-05:30", at(2026, 7, 14, 14, 5, 9, 123456, -330)},
        {"  2024:02:29 23:59:59  ", " 5 ", " +00:00 ", at(2024, 2, 29, 23, 59, 59, 500000, 0)},
        // A damaged fraction or offset drops that part only.
        {"2026:07:14 14:05:09", "4x", "+2:00", at(2026, 7, 14, 14, 5, 9)},
        {"2026:07:14 14:05:09", "", "+15:00", at(2026, 7, 14, 14, 5, 9)},
        // Unknown, malformed or impossible dates give nothing, never a guess.
        {"", "", "", std::nullopt},
        {"0000:00:00 00:00:00", "", "", std::nullopt},
        {"    :  :     :  :  ", "", "", std::nullopt},
        {"2023:02:29 10:00:00", "", "", std::nullopt},
        {"2026:13:01 10:00:00", "", "", std::nullopt},
        {"2026:07:14 24:00:00", "", "", std::nullopt},
        {"2026:07:14 14:60:00", "", "", std::nullopt},
        {"2026-07-14 14:05:09", "", "", std::nullopt},
        {"2026:07:14T14:05:09", "", "", std::nullopt},
        {"2026:07:14", "", "", std::nullopt},
        {"2026:07:14 14:05:09 extra", "", "", std::nullopt},
        {"2026:0a:14 14:05:09", "", "", std::nullopt},
    };
    for (const DateCase &c : cases) {
        // The quotes make stray spaces in a failing case visible.
        EXPECT_EQ(parseCaptureTime(c.dateTime, c.subSeconds, c.offset), c.expected)
            << "'" << c.dateTime << "' '" << c.subSeconds << "' '" << c.offset << "'";
    }
}

TEST(CaptureTime, InstantCountsTheOffset)
{
    // The same moment in three zones, and a time without offset read as UTC.
    const std::int64_t utc = captureInstant(at(2026, 7, 14, 12, 0, 0, 0, 0));
    // The offset is subtracted from local time: 14:00 less 120 minutes is 12:00, and below 7:00
    // less -300 minutes is 12:00 as well.
    EXPECT_EQ(captureInstant(at(2026, 7, 14, 14, 0, 0, 0, 120)), utc);
    EXPECT_EQ(captureInstant(at(2026, 7, 14, 7, 0, 0, 0, -300)), utc);
    EXPECT_EQ(captureInstant(at(2026, 7, 14, 12, 0, 0)), utc);
    // Fixes the unit and the starting point: 1 s and 250000 microseconds after the start of 1970
    // is 1250000.
    EXPECT_EQ(captureInstant(at(1970, 1, 1, 0, 0, 1, 250000, 0)), 1250000);
    // 2026-07-14 12:00 UTC, by the calendar: 20648 days after 1970-01-01.
    EXPECT_EQ(utc, (std::int64_t(20648) * 86400 + 12 * 3600) * 1000000);
}

TEST(PictureMetadata, ReadsEachTagFromAWrittenBlock)
{
    const QByteArray block = exifBlock(
        {exifText(0x010F, "Canon"), exifText(0x0110, "Canon EOS R6")},
        {exifRational(0x829A, 1, 250), exifRational(0x829D, 28, 10), exifShort(0x8827, 400),
         exifText(0x9003, "2026:07:14 14:05:09"), exifText(0x9011, "+02:00"),
         exifRational(0x920A, 50, 1), exifText(0x9291, "25"), exifText(0xA434, "RF50mm F1.8 STM")});
    const PictureMetadata m = metadataOf(block);
    // Joined from three tags: the date in 0x9003, "25" in 0x9291 as 250000 microseconds, and
    // "+02:00" in 0x9011 as 120 minutes.
    EXPECT_EQ(m.taken, at(2026, 7, 14, 14, 5, 9, 250000, 120));
    EXPECT_EQ(m.make, "Canon");
    EXPECT_EQ(m.model, "Canon EOS R6");
    EXPECT_EQ(m.lens, "RF50mm F1.8 STM");
    // The parentheses keep the macro from splitting its arguments at the comma inside the braces.
    EXPECT_EQ(m.exposureTime, (ExifFraction{1, 250}));
    EXPECT_EQ(m.fNumber, (ExifFraction{28, 10}));
    EXPECT_EQ(m.focalLength, (ExifFraction{50, 1}));
    EXPECT_EQ(m.iso, 400u);
}

TEST(PictureMetadata, MissingOrDamagedTagsStayEmpty)
{
    // Explicit lengths are needed because the literals contain zero bytes, where a plain
    // conversion would stop.
    const QByteArray damaged[] = {
        QByteArray(),
        QByteArray("Exif\0\0", 6),
        QByteArray("Exif\0\0II*\0\xFF\xFF\xFF\x7F", 14),
        exifBlock({}, {}),
        // Zero denominators, a zero ISO and a date that is no date.
        exifBlock({exifText(0x0110, "  \t ")},
                  {exifRational(0x829A, 1, 0), exifRational(0x829D, 0, 10), exifShort(0x8827, 0),
                   exifText(0x9003, "0000:00:00 00:00:00")}),
    };
    for (const QByteArray &block : damaged) {
        const PictureMetadata m = metadataOf(block);
        EXPECT_FALSE(m.taken);
        EXPECT_TRUE(m.make.isEmpty());
        // The last block's model is only spaces and a tab, so blank text must count as missing.
        EXPECT_TRUE(m.model.isEmpty()) << m.model.toStdString();
        EXPECT_FALSE(m.exposureTime);
        // A zero numerator counts as missing too: 0/10 must not become an f-number of 0.
        EXPECT_FALSE(m.fNumber);
        EXPECT_FALSE(m.iso);
    }
}

// Camera photos from tests/data (see SOURCES.md), read as a run reads them.
TEST(PictureMetadata, RealCameraPhotos)
{
    ThumbnailOptions options;
    options.metadata = true;
    // Copied by value, since the reader is a temporary that is destroyed at the end of this
    // statement.
    const PictureMetadata canon = openPicture(testDataPath(QStringLiteral("jpg_Canon_40D.jpg")), options)
                                      ->header().metadata;
    EXPECT_EQ(canon.taken, at(2008, 5, 30, 15, 56, 1));
    EXPECT_EQ(canon.make, "Canon");
    EXPECT_EQ(canon.model, "Canon EOS 40D");
    // Stops the test here if there is no value, before the next line dereferences it.
    ASSERT_TRUE(canon.exposureTime);
    EXPECT_DOUBLE_EQ(canon.exposureTime->value(), 1.0 / 160);

    const PictureMetadata nikon =
        openPicture(testDataPath(QStringLiteral("jpg_tests_32-lens_data.jpeg")), options)->header().metadata;
    EXPECT_EQ(nikon.taken->year, 2012);
    EXPECT_EQ(nikon.model, "NIKON D300");

    // Not asked for, not read.
    EXPECT_FALSE(openPicture(testDataPath(QStringLiteral("jpg_Canon_40D.jpg")), {})->header().metadata.taken);
}
