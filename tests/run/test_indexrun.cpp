#include "run/indexrun.h"

#include <gtest/gtest.h>

#include <stop_token>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "files/imagefilelist.h"
#include "core/indexerror.h"
#include "picture/jpeg/jpegreader.h"
#include "output/htmlpage.h"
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
    void picturePlaced(const QString &path, std::int32_t page, std::int32_t row, std::int32_t column) override
    {
        placed << QStringLiteral("%1 %2/%3/%4").arg(path.mid(path.lastIndexOf(u'/') + 1)).arg(page).arg(row).arg(column);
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

    void pageWritten(const QString &path) override
    {
        events << QStringLiteral("page: %1%2").arg(path, QFile::exists(path) ? QString() : QStringLiteral(" (missing)"));
    }
    void earlierSheetsRemoved(std::int32_t count) override
    {
        events << QStringLiteral("removed %1").arg(count);
    }

    // Pictures started and sheets about to be saved: what the front ends
    // show as the status.
    QStringList statuses;
    QStringList sheets;
    // Each picture's cell as "name page/row/column", as a manifest records it.
    QStringList placed;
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
    QByteArray read(const QString &fileName) const
    {
        QFile file(path(fileName));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString runError(RecordingObserver &observer, const RunOptions &options = {})
    {
        try {
            run(observer, options);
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

// The loop's own contract, kept by both composers alike: the screen sheet
// and the printed page (at 150 ppi on A4, 1240 x 1754 pixels).

namespace {

struct Composer
{
    const char *name;
    bool print;
    // The first page's size for 3 hopper.jpg, 26 app13.jpg and 1 hopper.jpg.
    QSize three;
    QSize full;
    QSize one;
};

const Composer composers[] = {
    {"Screen", false, {460, 320}, {750, 1000}, {170, 320}},
    {"Print", true, {1240, 1754}, {1240, 1754}, {1240, 1754}},
};

void PrintTo(const Composer &composer, std::ostream *out)
{
    *out << composer.name;
}

class PageLoop : public ::testing::TestWithParam<Composer>
{
protected:
    static RunOptions options()
    {
        RunOptions options;
        if (GetParam().print) {
            options.print = PrintOptions{};
            options.print->pixelsPerInch = 150;
        }
        return options;
    }
};

// hopper.jpg claiming 65000 x 65000 pixels: its header reads, its decode
// fails on whichever thread decodes it.
QByteArray pictureFailingItsDecode()
{
    QFile hopper(testDataPath(QStringLiteral("hopper.jpg")));
    EXPECT_TRUE(hopper.open(QIODevice::ReadOnly));
    QByteArray bytes = hopper.readAll();
    const qsizetype frame = bytes.indexOf("\xFF\xC0");
    EXPECT_GT(frame, 0);
    bytes.replace(frame + 5, 4, QByteArray("\xFD\xE8\xFD\xE8", 4));
    return bytes;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Composers, PageLoop, ::testing::ValuesIn(composers),
                         [](const ::testing::TestParamInfo<Composer> &info) { return std::string(info.param.name); });

TEST_P(PageLoop, ThreePicturesMakeOnePageTellingEachStep)
{
    RunFolder folder(3);
    RecordingObserver observer;
    EXPECT_TRUE(folder.run(observer, options()));

    EXPECT_EQ(folder.sheetsOnDisk(), QStringList{QStringLiteral("Index1.jpg")});
    EXPECT_EQ(sheetSize(folder.path(QStringLiteral("Index1.jpg"))), GetParam().three);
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

TEST_P(PageLoop, TwentySixPicturesMakeTwoFullSizePages)
{
    RunFolder folder(26, QStringLiteral("app13.jpg"));
    folder.settings.backgroundColor = 0x00FFFFFF;
    RecordingObserver observer;
    folder.run(observer, options());
    EXPECT_EQ(folder.sheetsOnDisk(),
              (QStringList{QStringLiteral("Index1.jpg"), QStringLiteral("Index2.jpg")}));
    EXPECT_EQ(observer.sheets, (QStringList{"sheet 1: " + folder.path(QStringLiteral("Index1.jpg")),
                                            "sheet 2: " + folder.path(QStringLiteral("Index2.jpg"))}));
    EXPECT_EQ(sheetSize(folder.path(QStringLiteral("Index1.jpg"))), GetParam().full);
    EXPECT_EQ(sheetSize(folder.path(QStringLiteral("Index2.jpg"))), GetParam().full);
}

TEST_P(PageLoop, EmptyListDoesNothing)
{
    RunFolder folder(0);
    RecordingObserver observer;
    EXPECT_TRUE(folder.run(observer, options()));
    EXPECT_TRUE(observer.statuses.empty());
    EXPECT_TRUE(folder.sheetsOnDisk().isEmpty());
}

TEST_P(PageLoop, PictureThatFailsStopsTheRunAndWritesNothing)
{
    const struct {
        QByteArray bytes;
        QString error;
    } cases[] = {
        {"this is not a picture", QStringLiteral("JPEG error #52")},
        {QByteArray(), QStringLiteral("JPEG error #41")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        RunFolder folder(30);
        folder.write(RunFolder::name(3), c.bytes);
        RecordingObserver observer;
        EXPECT_EQ(folder.runError(observer, options()), c.error);
        EXPECT_TRUE(folder.sheetsOnDisk().isEmpty());
        EXPECT_EQ(observer.statuses.back(), "started 2 of 30: " + folder.path(RunFolder::name(3)));
    }
}

TEST_P(PageLoop, FailureOnTheSecondPageKeepsTheFirst)
{
    RunFolder folder(30, QStringLiteral("app13.jpg"));
    folder.write(RunFolder::name(27), "garbage");
    RecordingObserver observer;
    EXPECT_FALSE(folder.runError(observer, options()).isEmpty());
    EXPECT_EQ(folder.sheetsOnDisk(), QStringList{QStringLiteral("Index1.jpg")});
    // The settings are the caller's; a later run over the mended folder lays
    // out 5 x 5 on two pages.
    folder.copy(QStringLiteral("app13.jpg"), RunFolder::name(27));
    folder.run(observer, options());
    EXPECT_EQ(folder.sheetsOnDisk(),
              (QStringList{QStringLiteral("Index1.jpg"), QStringLiteral("Index2.jpg")}));
}

TEST_P(PageLoop, VanishedPictureCannotBeOpened)
{
    RunFolder folder(3);
    const QStringList files = folder.files();
    ASSERT_EQ(files.size(), 3);
    QFile::remove(files.at(1));
    RecordingObserver observer;
    try {
        runIndex(folder.settings, files, options(), observer);
        FAIL() << "the run went on without its picture";
    } catch (const IndexError &error) {
        EXPECT_EQ(error.message(), "Cannot open file " + files.at(1));
    }
}

// Pictures that fail their header leave the run; one that fails its decode
// keeps its cell, is told, and the run goes on to the end, on the run's own
// thread and on workers alike.
TEST_P(PageLoop, KeepGoingPassesOverPicturesThatFail)
{
    for (const std::int32_t jobs : {1, 2}) {
        SCOPED_TRACE(jobs);
        RunFolder folder(12);
        folder.write(RunFolder::name(2), "this is not a picture");
        folder.write(RunFolder::name(7), pictureFailingItsDecode());
        folder.settings.thumbsPerRow = 3;
        folder.settings.thumbRows = 3;
        RecordingObserver observer;
        RunOptions options = PageLoop::options();
        options.keepGoing = true;
        options.jobs = jobs;
        EXPECT_TRUE(folder.run(observer, options));
        ASSERT_EQ(observer.failed.size(), 2);
        EXPECT_EQ(observer.failed.at(0), folder.path(RunFolder::name(2)) + ": JPEG error #52");
        EXPECT_EQ(observer.failed.at(1), folder.path(RunFolder::name(7)) + ": Out of system resources");
        // 11 left: p07 in the 6th cell, p12 on the second page.
        EXPECT_EQ(observer.placed.at(5), QStringLiteral("p07.jpg 1/2/3"));
        EXPECT_EQ(observer.placed.back(), QStringLiteral("p12.jpg 2/1/2"));
        EXPECT_EQ(folder.sheetsOnDisk(),
                  (QStringList{QStringLiteral("Index1.jpg"), QStringLiteral("Index2.jpg")}));
        EXPECT_EQ(observer.statuses.back(), "saving sheet 2: " + folder.path(QStringLiteral("Index2.jpg")));
    }
}

TEST_P(PageLoop, KeepGoingWithEveryPictureFailingWritesNothing)
{
    RunFolder folder(2);
    folder.write(RunFolder::name(1), "no");
    folder.write(RunFolder::name(2), QByteArray());
    RecordingObserver observer;
    RunOptions options = PageLoop::options();
    options.keepGoing = true;
    EXPECT_TRUE(folder.run(observer, options));
    EXPECT_EQ(observer.failed.size(), 2);
    EXPECT_TRUE(folder.sheetsOnDisk().isEmpty());
}

TEST_P(PageLoop, StopRequestKeepsCompletedPagesOnly)
{
    RunFolder folder(30, QStringLiteral("app13.jpg"));
    RecordingObserver observer;
    observer.stopAfter = 27;
    EXPECT_FALSE(folder.run(observer, options()));
    EXPECT_EQ(folder.sheetsOnDisk(), QStringList{QStringLiteral("Index1.jpg")});
    EXPECT_EQ(observer.sheets, QStringList{"sheet 1: " + folder.path(QStringLiteral("Index1.jpg"))});
    // Stopped before its next picture: the second page was never saved.
    ASSERT_FALSE(observer.statuses.empty());
    EXPECT_TRUE(observer.statuses.back().startsWith(QStringLiteral("started "))) << observer.statuses.back().toStdString();
}

// A stop from another thread ends the run as the observer's does.
TEST_P(PageLoop, StopTokenEndsTheRunBeforeTheNextPicture)
{
    RunFolder folder(30, QStringLiteral("app13.jpg"));
    std::stop_source stop;
    struct StoppingObserver : RecordingObserver
    {
        void progressChanged(std::int32_t done, std::int32_t total) override
        {
            RecordingObserver::progressChanged(done, total);
            if (done == 27)
                source->request_stop();
        }
        std::stop_source *source = nullptr;
    } observer;
    observer.source = &stop;
    RunOptions options = PageLoop::options();
    options.stop = stop.get_token();
    EXPECT_FALSE(folder.run(observer, options));
    EXPECT_EQ(folder.sheetsOnDisk(), QStringList{QStringLiteral("Index1.jpg")});
    EXPECT_EQ(observer.lastDone, 27);
}

TEST_P(PageLoop, ExistingPageIsReplacedAndEmptyNameWritesNumbersOnly)
{
    RunFolder folder(1);
    const QStringList files = folder.files();
    // An earlier sheet: any picture this program encoded carries its mark.
    const std::vector<std::uint8_t> earlier = encodeJpeg(SheetRaster(8, 8), false);
    folder.write(QStringLiteral("Index1.jpg"),
                 QByteArray(reinterpret_cast<const char *>(earlier.data()), qsizetype(earlier.size())));
    RecordingObserver observer;
    runIndex(folder.settings, files, options(), observer);
    EXPECT_EQ(sheetSize(folder.path(QStringLiteral("Index1.jpg"))), GetParam().one);

    folder.settings.indexName.clear();
    runIndex(folder.settings, files, options(), observer);
    EXPECT_TRUE(QFile::exists(folder.path(QStringLiteral("1.jpg"))));
}

// Once the last page is written, the earlier pages numbered above it go,
// and are told after it.
TEST_P(PageLoop, EarlierPagesAboveTheLastAreRemoved)
{
    RunFolder folder(20);
    folder.settings.thumbsPerRow = 3;
    folder.settings.thumbRows = 3;
    RecordingObserver first;
    ASSERT_TRUE(folder.run(first, options()));
    ASSERT_EQ(folder.sheetsOnDisk(), (QStringList{QStringLiteral("Index1.jpg"), QStringLiteral("Index2.jpg"),
                                                  QStringLiteral("Index3.jpg")}));
    for (int i = 6; i <= 20; ++i)
        QFile::remove(folder.path(RunFolder::name(i)));

    RecordingObserver observer;
    EXPECT_TRUE(folder.run(observer, options()));
    EXPECT_EQ(folder.sheetsOnDisk(), QStringList{QStringLiteral("Index1.jpg")});
    const QStringList tail = observer.events.mid(observer.events.size() - 2);
    EXPECT_EQ(tail, (QStringList{"sheet 1: " + folder.path(QStringLiteral("Index1.jpg")), QStringLiteral("removed 2")}));
}

// Every picture's cell is told before it is drawn, failed or not: the page,
// row and column a manifest records.
TEST_P(PageLoop, EveryCellIsToldWithItsPageRowAndColumn)
{
    RunFolder folder(12);
    folder.settings.thumbsPerRow = 4;
    folder.settings.thumbRows = 3;
    RecordingObserver observer;
    EXPECT_TRUE(folder.run(observer, options()));
    EXPECT_EQ(observer.placed, (QStringList{
        "p01.jpg 1/1/1", "p02.jpg 1/1/2", "p03.jpg 1/1/3", "p04.jpg 1/1/4",
        "p05.jpg 1/2/1", "p06.jpg 1/2/2", "p07.jpg 1/2/3", "p08.jpg 1/2/4",
        "p09.jpg 1/3/1", "p10.jpg 1/3/2", "p11.jpg 1/3/3", "p12.jpg 1/3/4",
    }));
    folder.settings.thumbsPerRow = 3;
    observer.placed.clear();
    EXPECT_TRUE(folder.run(observer, options()));
    EXPECT_EQ(observer.placed.mid(8), (QStringList{"p09.jpg 1/3/3", "p10.jpg 2/1/1", "p11.jpg 2/1/2",
                                                    "p12.jpg 2/1/3"}));
}

// With html the web page is written once the pages are, told, and linked
// to every picture, each area inside its page's image; without it a page of
// ours an earlier run left is removed, as it would show other pages.
TEST_P(PageLoop, WebPageIsWrittenOrAnEarlierOneRemoved)
{
    for (const SheetFormat format : {SheetFormat::Jpeg, SheetFormat::Png, SheetFormat::Pdf}) {
        SCOPED_TRACE(sheetFormatEntry(format).name);
        RunFolder folder(11);
        folder.settings.thumbsPerRow = 3;
        folder.settings.thumbRows = 3;
        RunOptions options = PageLoop::options();
        options.format = format;
        options.html = true;
        RecordingObserver observer;
        ASSERT_TRUE(folder.run(observer, options));
        const QString pagePath = folder.path(QStringLiteral("Index.html"));
        EXPECT_EQ(observer.events.back(), "page: " + pagePath);
        const QString page = QString::fromUtf8(folder.read(QStringLiteral("Index.html")));
        ASSERT_TRUE(page.startsWith(QLatin1String(htmlPageMark)));
        for (int i = 1; i <= 11; ++i)
            EXPECT_TRUE(page.contains(QStringLiteral("href=\"%1\"").arg(RunFolder::name(i)))) << i;
        if (format == SheetFormat::Pdf) {
            EXPECT_TRUE(page.contains(QStringLiteral("href=\"Index.pdf#page=2\"")));
        } else {
            // Each image at its file's size, each area within it.
            const QString extension = format == SheetFormat::Png ? QStringLiteral("png") : QStringLiteral("jpg");
            const QRegularExpression image(QStringLiteral("<img src=\"Index(\\d).%1\" width=\"(\\d+)\" height=\"(\\d+)\"")
                                               .arg(extension));
            const QRegularExpression area(QStringLiteral("coords=\"(\\d+),(\\d+),(\\d+),(\\d+)\""));
            const QStringList sheets = page.split(QStringLiteral("<img "));
            ASSERT_EQ(sheets.size(), 3);
            int areas = 0;
            for (int s = 1; s <= 2; ++s) {
                const auto m = image.match(QStringLiteral("<img ") + sheets.at(s));
                ASSERT_TRUE(m.hasMatch());
                const QSize size(m.captured(2).toInt(), m.captured(3).toInt());
                EXPECT_EQ(QImage(folder.path(QStringLiteral("Index%1.%2").arg(s).arg(extension))).size(), size);
                for (auto it = area.globalMatch(sheets.at(s)); it.hasNext(); ++areas) {
                    const auto a = it.next();
                    EXPECT_LT(a.captured(1).toInt(), a.captured(3).toInt());
                    EXPECT_LT(a.captured(2).toInt(), a.captured(4).toInt());
                    EXPECT_LE(a.captured(3).toInt(), size.width());
                    EXPECT_LE(a.captured(4).toInt(), size.height());
                }
            }
            EXPECT_EQ(areas, 11);
        }

        // A run without html, as after an --html run: no page left linking
        // pages that are gone.
        options.html = false;
        ASSERT_TRUE(folder.run(observer, options));
        EXPECT_FALSE(QFile::exists(pagePath));
    }
}

// A run waits while another holds the folder's lock, saying so once; a
// stop asked for meanwhile ends it without a sheet written.
TEST(IndexRun, StopWhileWaitingForTheFolderEndsTheRun)
{
    RunFolder folder(3);
    const int held = ::open(QFile::encodeName(folder.dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    struct WaitingObserver : RecordingObserver
    {
        void folderWaiting(const QString &directory) override
        {
            waiting << directory;
            source.request_stop();
        }
        std::stop_source source;
        QStringList waiting;
    } observer;
    RunOptions options;
    options.stop = observer.source.get_token();
    EXPECT_FALSE(folder.run(observer, options));
    ::close(held);
    EXPECT_EQ(observer.waiting, QStringList{folder.settings.directory});
    EXPECT_TRUE(observer.events.isEmpty()) << observer.events.join(u'\n').toStdString();
    EXPECT_TRUE(folder.sheetsOnDisk().isEmpty());
}
