/*
 * Checks the order pictures are put in before they are laid out, at two levels. The first test
 * hands pictureOrder ready-made facts and compares the indices it returns, so ties, undated
 * pictures and reversal are pinned without touching the disk. The second writes real files with
 * Exif blocks and set modification times, then has orderedPictures read them back, which also
 * covers what happens to a file that cannot be read with and without keepGoing.
 */
#include "run/pictureorder.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "exifblock.h"
#include "picture/picturemetadata.h"
#include "run/indexrun.h"

using namespace varnello;

namespace {

// The parse result is dereferenced unchecked, so dateTime and offset must be well formed. An empty
// offset counts as UTC, which the 08:59:59 entry below relies on.
std::int64_t taken(const char *dateTime, const char *offset = "")
{
    return captureInstant(*parseCaptureTime(dateTime, "", offset));
}

class FailureLog : public RunObserver
{
public:
    void pictureFailed(const QString &path, const IndexError &) override { failed << path; }
    QStringList failed;
};

} // namespace

TEST(PictureOrder, EachSortWithTiesInNameOrder)
{
    // In name order, as the folder scan lists them.
    const PictureFacts facts[] = {
        {taken("2026:07:14 10:00:00", "+02:00"), 500, 30}, // 08:00 UTC
        {std::nullopt, 300, 10},
        {taken("2026:07:14 09:30:00", "+00:00"), 100, 20}, // 09:30 UTC
        {taken("2026:07:14 03:00:00", "-05:00"), 200, 20}, // 08:00 UTC, as the first
        {std::nullopt, 100, 40},
        {taken("2026:07:14 08:59:59"), 400, 10},           // no offset: as UTC
    };
    struct Case
    {
        PictureSort sort;
        bool reverse;
        // Indices into facts in output order, not ranks: {0, 3, 5, ...} means the fourth fact
        // comes second.
        std::vector<std::int32_t> expected;
    };
    // Reversing turns the whole finished list round, ties and undated pictures included. By size,
    // 2 and 3 tie at 20 and come out as 3, 2 when reversed; by capture time the undated 1 and 4
    // then lead.
    const Case cases[] = {
        {PictureSort::Name, false, {0, 1, 2, 3, 4, 5}},
        {PictureSort::Name, true, {5, 4, 3, 2, 1, 0}},
        // Equal instants keep name order; undated pictures last, by
        // modification time.
        {PictureSort::Taken, false, {0, 3, 5, 2, 4, 1}},
        {PictureSort::Taken, true, {1, 4, 2, 5, 3, 0}},
        {PictureSort::Modified, false, {2, 4, 3, 1, 5, 0}},
        {PictureSort::Size, false, {1, 5, 2, 3, 0, 4}},
        {PictureSort::Size, true, {4, 0, 3, 2, 5, 1}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pictureOrder(facts, c.sort, c.reverse), c.expected) << int(c.sort) << c.reverse;
    EXPECT_TRUE(pictureOrder({}, PictureSort::Taken, false).empty());
}

TEST(PictureOrder, ARunOrdersByCaptureTimeAcrossZonesFromTheFiles)
{
    QTemporaryDir dir;
    struct Picture
    {
        const char *name;
        QByteArray app1;
    };
    // Listed in name order, which the tie between a-phone and b-camera depends on: 14:00 at +02:00
    // and 11:00 at -01:00 are both 12:00 UTC. 30 February is no valid date, so c-broken-date.jpg
    // sorts as undated.
    const Picture pictures[] = {
        {"a-phone.jpg", exifBlock({}, {exifText(0x9003, "2026:07:14 14:00:00"), exifText(0x9011, "+02:00")})},
        {"b-camera.jpg", exifBlock({}, {exifText(0x9003, "2026:07:14 11:00:00"), exifText(0x9011, "-01:00")})},
        {"c-broken-date.jpg", exifBlock({}, {exifText(0x9003, "2026:02:30 10:00:00")})},
        {"d-burst.jpg", exifBlock({}, {exifText(0x9003, "2026:07:14 11:00:00"), exifText(0x9011, "-01:00"),
                                       exifText(0x9291, "50")})},
        {"e-scan.jpg", QByteArray()},
        {"f-not-a-picture.jpg", QByteArray()},
    };
    QStringList files;
    for (const Picture &p : pictures) {
        const QString path = dir.path() + u'/' + QLatin1String(p.name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QLatin1String(p.name).startsWith(QLatin1String("f-")) ? QByteArray("no JPEG")
                                                                          : jpegWithExif(p.app1));
        file.close();
        files << path;
    }
    // Undated ones by modification time: the scan is older than the broken date.
    const QDateTime base = QDateTime::fromSecsSinceEpoch(1700000000);
    const char *undated[] = {"e-scan.jpg", "c-broken-date.jpg", "f-not-a-picture.jpg"};
    for (int i = 0; i < 3; ++i) {
        QFile file(dir.path() + u'/' + QLatin1String(undated[i]));
        // setFileTime needs an open file, and ReadWrite keeps the bytes written above where
        // WriteOnly alone would truncate them.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(base.addSecs(i), QFileDevice::FileModificationTime));
    }
    auto names = [](const QStringList &paths) {
        QStringList out;
        for (const QString &path : paths)
            out << QFileInfo(path).fileName();
        return out;
    };

    RunOptions options;
    options.sort = PictureSort::Taken;
    FailureLog log;
    // 12:00 UTC twice, in name order, then the burst half a second later.
    EXPECT_EQ(names(orderedPictures(files, options, log)),
              QStringList({"a-phone.jpg", "b-camera.jpg", "d-burst.jpg", "e-scan.jpg", "c-broken-date.jpg",
                           "f-not-a-picture.jpg"}));
    // Without keepGoing the unreadable file stays in the list as an undated picture and nothing is
    // reported.
    EXPECT_TRUE(log.failed.isEmpty());

    // With keepGoing the header step leaves out what it cannot read.
    options.keepGoing = true;
    options.reverse = true;
    EXPECT_EQ(names(orderedPictures(files, options, log)),
              QStringList({"c-broken-date.jpg", "e-scan.jpg", "d-burst.jpg", "b-camera.jpg", "a-phone.jpg"}));
    // The log is shared by both calls, so this single entry comes from the second one.
    EXPECT_EQ(log.failed, QStringList{files.last()});
}
