#include "run/indexrun.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "files/imagefilelist.h"
#include "core/indexerror.h"
#include "picture/jpeg/jpegreader.h"
#include "output/jpegwriter.h"
#include "layout/sheetlayout.h"
#include "draw/sheetraster.h"
#include "testsupport.h"
#include "run/picturescan.h"

using namespace varnello;

namespace {

class RecordingObserver : public RunObserver
{
public:
    void pictureStarted(std::int32_t index, std::int32_t count, const QString &path) override
    {
        const QString step = QStringLiteral("started %1 of %2: %3").arg(index).arg(count).arg(path);
        statuses << step;
        events << step;
    }
    void sheetSaving(const QString &path, std::int32_t page) override
    {
        const QString step = QStringLiteral("saving sheet %1: %2").arg(page).arg(path);
        statuses << step;
        events << step;
    }
    void progressChanged(std::int32_t done, std::int32_t) override { lastDone = done; }
    bool stopRequested() override { return stopAfter >= 0 && lastDone >= stopAfter; }

    void pictureFailed(const QString &path, const IndexError &error) override
    {
        failed << path + QStringLiteral(": ") + error.message();
    }

    // Noted with whether the file was there when told.
    void sheetWritten(const QString &path, std::int32_t page) override
    {
        const QString sheet = QStringLiteral("sheet %1: %2%3")
                                  .arg(QString::number(page), path,
                                       QFile::exists(path) ? QString() : QStringLiteral(" (missing)"));
        sheets << sheet;
        events << sheet;
    }

    // Pictures started and sheets about to be saved: what the front ends
    // show as the status.
    QStringList statuses;
    QStringList sheets;
    // Pictures started, sheets saving and sheets written, in the order told.
    QStringList events;
    QStringList failed;
    std::int32_t lastDone = 0;
    std::int32_t stopAfter = -1;
};

// A folder of copies of one small picture, p01.jpg, p02.jpg, ...
class RunFolder
{
public:
    explicit RunFolder(int count, const QString &picture = QStringLiteral("hopper.jpg"))
    {
        for (int i = 1; i <= count; ++i)
            copy(picture, name(i));
        settings.directory = directoryFromFolderText(dir.path());
    }

    static QString name(int i) { return QStringLiteral("p%1.jpg").arg(i, 2, 10, QChar(u'0')); }
    QString path(const QString &fileName) const { return dir.filePath(fileName); }
    void copy(const QString &picture, const QString &fileName)
    {
        QFile::remove(path(fileName));
        ASSERT_TRUE(QFile::copy(testDataPath(picture), path(fileName)))
            << "cannot copy test picture " << testDataPath(picture).toStdString();
    }
    void write(const QString &fileName, const QByteArray &bytes)
    {
        QFile file(path(fileName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QStringList files() const
    {
        ImageFileList list;
        scanPictures(list, settings.directory);
        return list.paths();
    }
    bool run(RecordingObserver &observer, const RunOptions &options = {})
    {
        return runIndex(settings, files(), options, observer);
    }
    QStringList sheetsOnDisk() const
    {
        QStringList names = QDir(dir.path()).entryList(QDir::Files);
        names.removeIf([](const QString &n) { return n.startsWith(u'p') && n.endsWith(QStringLiteral(".jpg")); });
        return names;
    }
    QString runError(RecordingObserver &observer)
    {
        try {
            run(observer);
        } catch (const IndexError &error) {
            return error.message();
        }
        return {};
    }

    QTemporaryDir dir;
    IndexSettings settings;
};

QSize sheetSize(const QString &path)
{
    const DecodedPicture sheet = decodeJpegFile(path);
    return {sheet.image.width, sheet.image.height};
}

} // namespace

TEST(IndexRun, ThreePicturesMakeOneSheetTellingEachStep)
{
    RunFolder folder(3);
    RecordingObserver observer;
    EXPECT_TRUE(folder.run(observer));

    EXPECT_EQ(folder.sheetsOnDisk(), QStringList{QStringLiteral("Index1.jpg")});
    EXPECT_EQ(sheetSize(folder.path(QStringLiteral("Index1.jpg"))), QSize(460, 320));
    const QString dir = folder.settings.directory;
    const QStringList expected = {
        "started 0 of 3: " + dir + "p01.jpg",
        "started 1 of 3: " + dir + "p02.jpg",
        "started 2 of 3: " + dir + "p03.jpg",
        "saving sheet 1: " + dir + "Index1.jpg",
        "sheet 1: " + dir + "Index1.jpg",
    };
    EXPECT_EQ(observer.events, expected);
}

TEST(IndexRun, TwentySixPicturesMakeTwoFullSizeSheets)
{
    RunFolder folder(26, QStringLiteral("app13.jpg"));
    folder.settings.backgroundColor = 0x00FFFFFF;
    RecordingObserver observer;
    folder.run(observer);
    EXPECT_EQ(folder.sheetsOnDisk(),
              (QStringList{QStringLiteral("Index1.jpg"), QStringLiteral("Index2.jpg")}));
    EXPECT_EQ(observer.sheets, (QStringList{"sheet 1: " + folder.path(QStringLiteral("Index1.jpg")),
                                            "sheet 2: " + folder.path(QStringLiteral("Index2.jpg"))}));
    EXPECT_EQ(sheetSize(folder.path(QStringLiteral("Index1.jpg"))), QSize(750, 1000));
    EXPECT_EQ(sheetSize(folder.path(QStringLiteral("Index2.jpg"))), QSize(750, 1000));
}

TEST(IndexRun, EmptyListDoesNothing)
{
    RunFolder folder(0);
    RecordingObserver observer;
    EXPECT_TRUE(folder.run(observer));
    EXPECT_TRUE(observer.statuses.empty());
    EXPECT_TRUE(folder.sheetsOnDisk().isEmpty());
}

TEST(IndexRun, NonJpegThirdStopsTheRunAndWritesNothing)
{
    RunFolder folder(30);
    folder.write(RunFolder::name(3), "this is not a picture");
    RecordingObserver observer;
    EXPECT_EQ(folder.runError(observer), QStringLiteral("JPEG error #52"));
    EXPECT_TRUE(folder.sheetsOnDisk().isEmpty());
    EXPECT_EQ(observer.statuses.back(), "started 2 of 30: " + folder.path(RunFolder::name(3)));
}

TEST(IndexRun, EmptyPictureIsJpegError41)
{
    RunFolder folder(2);
    folder.write(RunFolder::name(2), QByteArray());
    RecordingObserver observer;
    EXPECT_EQ(folder.runError(observer), QStringLiteral("JPEG error #41"));
}

TEST(IndexRun, FailureOnTheSecondSheetKeepsTheFirst)
{
    RunFolder folder(30, QStringLiteral("app13.jpg"));
    folder.write(RunFolder::name(27), "garbage");
    RecordingObserver observer;
    EXPECT_FALSE(folder.runError(observer).isEmpty());
    EXPECT_EQ(folder.sheetsOnDisk(), QStringList{QStringLiteral("Index1.jpg")});
    // The settings are the caller's; a later run over the mended folder lays
    // out 5 x 5 on two sheets.
    folder.copy(QStringLiteral("app13.jpg"), RunFolder::name(27));
    folder.run(observer);
    EXPECT_EQ(folder.sheetsOnDisk(),
              (QStringList{QStringLiteral("Index1.jpg"), QStringLiteral("Index2.jpg")}));
}

TEST(IndexRun, VanishedPictureCannotBeOpened)
{
    RunFolder folder(3);
    const QStringList files = folder.files();
    ASSERT_EQ(files.size(), 3);
    QFile::remove(files.at(1));
    RecordingObserver observer;
    try {
        runIndex(folder.settings, files, {}, observer);
        FAIL() << "the run went on without its picture";
    } catch (const IndexError &error) {
        EXPECT_EQ(error.message(), "Cannot open file " + files.at(1));
    }
}

namespace {

// Removes one picture as the run comes to it: planned, then gone.
class VanishingObserver : public RecordingObserver
{
public:
    void pictureStarted(std::int32_t index, std::int32_t count, const QString &path) override
    {
        if (path == vanishing)
            QFile::remove(vanishing);
        RecordingObserver::pictureStarted(index, count, path);
    }

    QString vanishing;
};

// Values of a sheet's rectangle at most `level` (dark: text or picture).
std::int32_t darkValues(const DecodedPicture &sheet, std::int32_t left, std::int32_t top,
                        std::int32_t width, std::int32_t height, int level = 128)
{
    std::int32_t count = 0;
    for (std::int32_t y = top; y < top + height; ++y) {
        for (std::int32_t x = left * 3; x < (left + width) * 3; ++x)
            count += sheet.image.row(y)[x] <= level ? 1 : 0;
    }
    return count;
}

} // namespace

TEST(IndexRun, KeepGoingPassesOverPicturesThatFail)
{
    // 29 listed; four fail their header and leave the list, so the other 25
    // fill one 5 x 5 sheet, not two.
    RunFolder folder(29);
    folder.write(RunFolder::name(3), "this is not a picture");
    folder.write(RunFolder::name(10), QByteArray());
    folder.copy(QStringLiteral("monkey12.jpg"), RunFolder::name(20));
    const QStringList files = folder.files();
    QFile::remove(folder.path(RunFolder::name(5)));

    VanishingObserver observer;
    // Decoded in turn on the run's thread, so the picture is gone when its
    // turn comes.
    RunOptions options;
    options.jobs = 1;
    options.keepGoing = true;
    observer.vanishing = folder.path(RunFolder::name(15));
    EXPECT_TRUE(runIndex(folder.settings, files, options, observer));

    const QStringList expected = {
        folder.path(RunFolder::name(3)) + ": JPEG error #52",
        folder.path(RunFolder::name(5)) + ": Cannot open file " + folder.path(RunFolder::name(5)),
        folder.path(RunFolder::name(10)) + ": JPEG error #41",
        folder.path(RunFolder::name(20)) + ": JPEG error #13",
        folder.path(RunFolder::name(15)) + ": Cannot open file " + folder.path(RunFolder::name(15)),
    };
    EXPECT_EQ(observer.failed, expected);
    EXPECT_EQ(folder.sheetsOnDisk(), QStringList{QStringLiteral("Index1.jpg")});
    EXPECT_EQ(observer.statuses.at(24), "started 24 of 25: " + folder.path(RunFolder::name(29)));

    // p15 is the 12th picture left: slot 11, third row, second column.
    // Its cell keeps the background where the picture would be, and shows
    // two lines of text under it, as the cell before it does.
    const DecodedPicture sheet = decodeJpegFile(folder.path(QStringLiteral("Index1.jpg")));
    const IndexSettings &s = folder.settings;
    const SheetPoint failed = cellOrigin(11, 5, s.thumbSize, s.horizontalSpace, s.verticalSpace);
    const SheetPoint drawn = cellOrigin(10, 5, s.thumbSize, s.horizontalSpace, s.verticalSpace);
    EXPECT_EQ(darkValues(sheet, failed.x, failed.y, s.thumbSize, s.thumbSize), 0);
    EXPECT_GT(darkValues(sheet, drawn.x, drawn.y, s.thumbSize, s.thumbSize), 1000);
    const std::int32_t lineHeight = 13;
    for (const std::int32_t line : {0, 1}) {
        const std::int32_t top = failed.y + s.thumbSize + 2 + line * lineHeight;
        EXPECT_GT(darkValues(sheet, failed.x, top, s.thumbSize, lineHeight), 20) << line;
    }
}

// A header that reads but promises more than any decode may hold fails on a
// worker thread, after layout: the picture keeps its place in the run.
TEST(IndexRun, KeepGoingPassesOverAPictureThatFailsOnAWorker)
{
    RunFolder folder(3);
    QFile hopper(testDataPath(QStringLiteral("hopper.jpg")));
    ASSERT_TRUE(hopper.open(QIODevice::ReadOnly));
    QByteArray huge = hopper.readAll();
    const qsizetype frame = huge.indexOf("\xFF\xC0");
    ASSERT_GT(frame, 0);
    huge.replace(frame + 5, 4, QByteArray("\xFD\xE8\xFD\xE8", 4)); // 65000 x 65000
    folder.write(RunFolder::name(2), huge);

    RecordingObserver observer;
    RunOptions options;
    options.jobs = 2;
    options.keepGoing = true;
    EXPECT_TRUE(folder.run(observer, options));
    EXPECT_EQ(observer.failed,
              QStringList{folder.path(RunFolder::name(2)) + ": Out of system resources"});
    EXPECT_EQ(observer.statuses.at(2), "started 2 of 3: " + folder.path(RunFolder::name(3)));
    EXPECT_EQ(folder.sheetsOnDisk(), QStringList{QStringLiteral("Index1.jpg")});
}

TEST(IndexRun, KeepGoingWithEveryPictureFailingWritesNothing)
{
    RunFolder folder(2);
    folder.write(RunFolder::name(1), "no");
    folder.write(RunFolder::name(2), QByteArray());
    RecordingObserver observer;
    RunOptions options;
    options.keepGoing = true;
    EXPECT_TRUE(folder.run(observer, options));
    EXPECT_EQ(observer.failed.size(), 2);
    EXPECT_TRUE(folder.sheetsOnDisk().isEmpty());
}

// The picture options reach the decode on the worker threads: with
// --auto-orient a landscape photo stored upright on its side fills its cell
// across, leaving the top of the cell empty; without it, it stands upright.
// --smooth draws other pixels.
TEST(IndexRun, PictureOptionsReachEveryDecode)
{
    const struct {
        bool autoOrient, smooth;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    QImage exactSheets[2];
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "auto-orient " << c.autoOrient << ", smooth " << c.smooth);
        RunFolder folder(4, QStringLiteral("jpg_orientation_landscape_6.jpg"));
        RecordingObserver observer;
        RunOptions options;
        options.format = SheetFormat::Png;
        options.jobs = 2;
        options.thumbnails = {.autoOrient = c.autoOrient, .smooth = c.smooth};
        ASSERT_TRUE(folder.run(observer, options));
        const QImage sheet(folder.path(QStringLiteral("Index1.png")));
        ASSERT_FALSE(sheet.isNull());
        const IndexSettings &s = folder.settings;
        for (std::int32_t slot = 0; slot < 4; ++slot) {
            const SheetPoint cell = cellOrigin(slot, 4, s.thumbSize, s.horizontalSpace, s.verticalSpace);
            const QColor top = sheet.pixelColor(cell.x + s.thumbSize / 2, cell.y + 3);
            const QColor side = sheet.pixelColor(cell.x + 3, cell.y + s.thumbSize / 2);
            EXPECT_EQ(top == QColor(Qt::white), c.autoOrient) << slot;
            EXPECT_EQ(side == QColor(Qt::white), !c.autoOrient) << slot;
        }
        if (c.smooth)
            EXPECT_NE(sheet, exactSheets[c.autoOrient]);
        else
            exactSheets[c.autoOrient] = sheet;
    }
}

TEST(IndexRun, ExistingSheetIsReplacedAndEmptyNameWritesNumbersOnly)
{
    RunFolder folder(1);
    const QStringList files = folder.files();
    // An earlier sheet: any picture this program encoded carries its mark.
    const std::vector<std::uint8_t> earlier = encodeJpeg(SheetRaster(8, 8), false);
    folder.write(QStringLiteral("Index1.jpg"),
                 QByteArray(reinterpret_cast<const char *>(earlier.data()), qsizetype(earlier.size())));
    RecordingObserver observer;
    runIndex(folder.settings, files, {}, observer);
    EXPECT_EQ(sheetSize(folder.path(QStringLiteral("Index1.jpg"))), QSize(170, 320));

    folder.settings.indexName.clear();
    runIndex(folder.settings, files, {}, observer);
    EXPECT_TRUE(QFile::exists(folder.path(QStringLiteral("1.jpg"))));
}

TEST(IndexRun, SheetIsProgressiveExactlyWhenItsLastPictureIs)
{
    const QString progressive = QStringLiteral("app13-multiple.jpg");
    const QString baseline = QStringLiteral("hopper.jpg");
    const struct {
        QString first, last;
        bool sheetProgressive;
    } cases[] = {
        {baseline, progressive, true},
        {progressive, baseline, false},
    };
    for (const auto &c : cases) {
        RunFolder folder(0);
        folder.copy(c.first, RunFolder::name(1));
        folder.copy(c.last, RunFolder::name(2));
        RecordingObserver observer;
        folder.run(observer);
        EXPECT_EQ(decodeJpegFile(folder.path(QStringLiteral("Index1.jpg"))).progressive,
                  c.sheetProgressive);
    }
}

TEST(IndexRun, StopRequestKeepsCompletedSheetsOnly)
{
    RunFolder folder(30, QStringLiteral("app13.jpg"));
    RecordingObserver observer;
    observer.stopAfter = 27;
    EXPECT_FALSE(folder.run(observer));
    EXPECT_EQ(folder.sheetsOnDisk(), QStringList{QStringLiteral("Index1.jpg")});
    EXPECT_EQ(observer.sheets, QStringList{"sheet 1: " + folder.path(QStringLiteral("Index1.jpg"))});
    // Stopped before its next picture: the second sheet was never saved.
    ASSERT_FALSE(observer.statuses.empty());
    EXPECT_TRUE(observer.statuses.back().startsWith(QStringLiteral("started "))) << observer.statuses.back().toStdString();
}

TEST(IndexRun, SheetsTooLargeOrTooSmallAreRefusedBeforeAnythingIsWritten)
{
    // Too small, too large for a JPEG file, too large to hold, absurd.
    const std::int32_t spaces[] = {-200, 20000, 7000, 2000000000};
    for (std::int32_t space : spaces) {
        RunFolder folder(3);
        folder.settings.horizontalSpace = space;
        folder.settings.verticalSpace = space;
        RecordingObserver observer;
        EXPECT_TRUE(folder.runError(observer).contains(QStringLiteral(" pixels"))) << space;
        EXPECT_TRUE(observer.statuses.empty());
        EXPECT_TRUE(folder.sheetsOnDisk().isEmpty());
    }
}

TEST(IndexRun, PngSheetsHoldTheRasterExactly)
{
    RunFolder folder(1);
    folder.settings.backgroundColor = 0x00FF00; // lime
    RecordingObserver observer;
    RunOptions options;
    options.format = SheetFormat::Png;
    folder.run(observer, options);
    EXPECT_EQ(folder.sheetsOnDisk(), QStringList{QStringLiteral("Index1.png")});
    const QImage sheet(folder.path(QStringLiteral("Index1.png")));
    ASSERT_EQ(sheet.size(), QSize(170, 320));
    EXPECT_EQ(sheet.pixel(0, 0), qRgb(0, 255, 0));
    EXPECT_EQ(sheet.pixel(169, 319), qRgb(0, 255, 0));
    EXPECT_EQ(observer.statuses.at(1), "saving sheet 1: " + folder.path(QStringLiteral("Index1.png")));
}

// Every real-world file either ends up on a sheet or stops the run with one
// of the run's messages; nothing else is left on disk.
TEST(IndexRun, EveryCorpusFileIsDrawnOrRefusedCleanly)
{
    VARNELLO_SKIP_WITHOUT_CORPUS();
    QDirIterator it(corpusDir(), {QStringLiteral("*.jpg"), QStringLiteral("*.jpeg")},
                    QDir::Files, QDirIterator::Subdirectories);
    int drawn = 0;
    while (it.hasNext()) {
        const QString file = it.next();
        RunFolder folder(0);
        ASSERT_TRUE(QFile::copy(file, folder.path(QStringLiteral("p01.jpg"))));
        RecordingObserver observer;
        const QString error = folder.runError(observer);
        if (error.isEmpty()) {
            ++drawn;
            EXPECT_EQ(folder.sheetsOnDisk(), QStringList{QStringLiteral("Index1.jpg")}) << file.toStdString();
        } else {
            EXPECT_TRUE(error.startsWith(QStringLiteral("JPEG error #"))) << file.toStdString() << ": " << error.toStdString();
            EXPECT_TRUE(folder.sheetsOnDisk().isEmpty()) << file.toStdString();
        }
    }
    EXPECT_GT(drawn, 100);
}
