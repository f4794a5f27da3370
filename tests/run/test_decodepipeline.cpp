#include "run/decodepipeline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <stop_token>
#include <string>
#include <thread>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "core/filename.h"
#include "core/indexerror.h"
#include "core/memorybudget.h"
#include "run/indexrun.h"
#include "files/imagefilelist.h"
#include "core/indexsettings.h"
#include "layout/layoutsettings.h"
#include "picture/jpeg/jpegreader.h"
#include "draw/sheetcanvas.h"
#include "layout/sheetlayout.h"
#include "testpictures.h"

using namespace varnello;

namespace {

class RecordingObserver : public RunObserver
{
public:
    void pictureStarted(std::int32_t index, std::int32_t count, const QString &path) override
    {
        statuses << QStringLiteral("started %1 of %2: %3").arg(index).arg(count).arg(path);
    }
    void sheetSaving(const QString &path, std::int32_t) override { statuses << "saving " + path; }
    void progressChanged(std::int32_t done, std::int32_t) override { lastDone = done; }
    bool stopRequested() override { return stopAfter >= 0 && lastDone >= stopAfter; }
    void pictureFailed(const QString &path, const IndexError &error) override { failed << path + ": " + error.message(); }

    // Pictures started and sheets about to be saved, in the order told.
    QStringList statuses;
    QStringList failed;
    std::int32_t lastDone = 0;
    std::int32_t stopAfter = -1;
};

// A folder of small made-up pictures p001.jpg, p002.jpg, ... of every kind
// in turn.
class PictureFolder
{
public:
    explicit PictureFolder(int count)
    {
        const std::vector<TestJpegKind> &kinds = testJpegKinds();
        for (int i = 1; i <= count; ++i) {
            const TestJpegKind &kind = kinds[std::size_t(i - 1) % kinds.size()];
            // Landscape, portrait and pictures smaller than the cell.
            const int width = i % 3 == 0 ? 61 : i % 3 == 1 ? 180 : 97;
            const int height = i % 3 == 0 ? 45 : i % 3 == 1 ? 130 : 150;
            write(name(i), encodeTestJpeg(width, height, kind, unsigned(i)));
        }
        settings.directory = directoryFromFolderText(dir.path());
    }

    static QString name(int i) { return QStringLiteral("p%1.jpg").arg(i, 3, 10, QChar(u'0')); }
    QString path(const QString &fileName) const { return dir.filePath(fileName); }
    void write(const QString &fileName, const std::vector<std::uint8_t> &bytes)
    {
        QFile file(path(fileName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()));
    }
    QStringList files() const
    {
        QStringList paths;
        for (const QString &name : QDir(dir.path()).entryList({QStringLiteral("p*.jpg")}, QDir::Files, QDir::Name))
            paths << path(name);
        return paths;
    }
    QStringList sheets() const
    {
        return QDir(dir.path()).entryList({QStringLiteral("Index*")}, QDir::Files, QDir::Name);
    }
    QString runError(RecordingObserver &observer, const RunOptions &options)
    {
        try {
            runIndex(settings, files(), options, observer);
        } catch (const IndexError &error) {
            return error.message();
        }
        return {};
    }

    QTemporaryDir dir;
    IndexSettings settings;
};

RunOptions withJobs(std::int32_t jobs, SheetFormat format = SheetFormat::Jpeg)
{
    RunOptions options;
    options.jobs = jobs;
    options.format = format;
    return options;
}

// Waits for a state the workers reach by themselves; the limit only keeps a
// broken pipeline from hanging the suite.
template<typename Condition>
bool eventually(Condition condition)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

int threadsOfThisProcess()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    }
    return -1;
}

QStringList processingTexts(const QStringList &files, int upTo)
{
    QStringList texts;
    for (int i = 0; i < upTo; ++i)
        texts << QStringLiteral("started %1 of %2: %3").arg(i).arg(files.size()).arg(files.at(i));
    return texts;
}

// The sheets as the run drew them before decoding went ahead on workers:
// every picture decoded whole, then stretched, on one thread.
std::vector<QImage> referenceSheets(const IndexSettings &settings, const QStringList &files,
                                    std::int32_t pixelsPerInch)
{
    const LayoutSettings layout = layoutSettings(settings);
    const std::int32_t count = std::int32_t(files.size());
    const SheetGeometry geometry = sheetGeometry(layout, count);
    SheetCanvas canvas(std::int32_t(geometry.sheetWidth), std::int32_t(geometry.sheetHeight), pixelsPerInch);
    canvas.setFontName(settings.fontName);
    canvas.setFontSize(10);
    canvas.setForegroundColor(settings.foregroundColor);
    canvas.setBackgroundColor(settings.backgroundColor);
    canvas.clear();
    std::vector<QImage> sheets;
    std::int32_t slot = -1;
    for (std::int32_t i = 0; i < count; ++i) {
        ++slot;
        const DecodedPicture picture = decodeJpegFile(files.at(i));
        CellPlacement placement = cellPlacement(layout, geometry, slot, picture.image.width, picture.image.height);
        drawCell(canvas, settings, placement, picture.image, files.at(i), picture.image.width, picture.image.height);
        const bool last = i == count - 1;
        if (last || sheetCompleteAfter(i, slot, count, geometry.picturesPerSheet)) {
            drawSheetCaption(canvas, settings.indexCaption, std::int32_t(sheets.size()) + 1, geometry.sheetCount,
                             captionPosition(settings.horizontalSpace, std::int32_t(geometry.sheetHeight)), !last);
            sheets.push_back(canvas.raster().image().copy());
            slot = -1;
            canvas.clear();
        }
    }
    return sheets;
}

// Where two sheets differ, or "". Pixel by pixel: a format conversion
// would bring in Qt's own worker threads.
std::string firstDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return "sizes differ";
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y))
                return "pixel " + std::to_string(x) + ", " + std::to_string(y);
        }
    }
    return {};
}

} // namespace

// A failure at picture 27 of 30, with 28 to 30 (29 failing too) decoded
// ahead: the run shows picture 27's message, keeps Index1 and writes no
// Index2.
TEST(DecodePipeline, FailureAheadOfTheDrawingWaitsForItsTurn)
{
    PictureFolder folder(30);
    folder.write(PictureFolder::name(27), {'n', 'o', 't', ' ', 'J', 'P', 'E', 'G'});
    folder.write(PictureFolder::name(29), {});
    const QStringList files = folder.files();

    DecodePipeline pipeline(files, folder.settings.thumbSize, 2);
    ASSERT_EQ(pipeline.workerCount(), 2);
    for (std::int32_t i = 0; i < 26; ++i)
        EXPECT_EQ(pipeline.take(i).width, i % 3 == 2 ? 61 : i % 3 == 0 ? 180 : 97) << i;
    ASSERT_TRUE(eventually([&] { return pipeline.waitingCount() == 4; }));
    EXPECT_EQ(pipeline.startedCount(), 30);
    try {
        pipeline.take(26);
        FAIL() << "picture 27 decoded";
    } catch (const IndexError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("JPEG error #52"));
        EXPECT_EQ(error.filePath(), files.at(26));
    }

    for (std::int32_t jobs : {1, 2, 4}) {
        for (const QString &sheet : folder.sheets())
            QFile::remove(folder.path(sheet));
        RecordingObserver observer;
        EXPECT_EQ(folder.runError(observer, withJobs(jobs)), QStringLiteral("JPEG error #52")) << jobs;
        EXPECT_EQ(folder.sheets(), QStringList{QStringLiteral("Index1.jpg")}) << jobs;
        QStringList expected = processingTexts(files, 27);
        expected.insert(25, "saving " + folder.path(QStringLiteral("Index1.jpg")));
        EXPECT_EQ(observer.statuses, expected) << jobs;
    }
}

// The queue is bounded: however far the drawing lags, no more pictures
// are decoded than wait in it.
TEST(DecodePipeline, DecodesAtMostTheQueueAheadOfTheDrawing)
{
    struct Case
    {
        std::int32_t ahead;
        std::int32_t capacity;
    };
    // Twice the workers by default, and never fewer.
    for (const Case c : {Case{0, 6}, Case{4, 6}, Case{20, 20}}) {
        SCOPED_TRACE(c.ahead);
        PictureFolder folder(60);
        const QStringList files = folder.files();
        DecodePipeline pipeline(files, 120, 3, {}, nullptr, {}, c.ahead);
        ASSERT_EQ(pipeline.capacity(), c.capacity);
        for (std::int32_t i = 0; i < 10; ++i)
            pipeline.take(i);
        ASSERT_TRUE(eventually([&] { return pipeline.waitingCount() == c.capacity; }));
        EXPECT_EQ(pipeline.startedCount(), 10 + c.capacity);
    }
}

// A stop request ends the run at once: no later picture is decoded beyond
// the queue and no worker outlives the run.
TEST(DecodePipeline, StopRequestEndsTheWorkersWithTheRun)
{
    PictureFolder folder(120);
    RecordingObserver warmUp;
    warmUp.stopAfter = 1;
    folder.runError(warmUp, withJobs(1));
    const int threadsBefore = threadsOfThisProcess();

    RecordingObserver observer;
    observer.stopAfter = 27;
    EXPECT_EQ(folder.runError(observer, withJobs(4)), QString());
    EXPECT_EQ(observer.lastDone, 27);
    EXPECT_EQ(observer.statuses, processingTexts(folder.files(), 25)
                                     + QStringList{"saving " + folder.path(QStringLiteral("Index1.jpg"))}
                                     + processingTexts(folder.files(), 27).mid(25));
    EXPECT_EQ(folder.sheets(), QStringList{QStringLiteral("Index1.jpg")});
    EXPECT_EQ(threadsOfThisProcess(), threadsBefore);
}

// Whole sheets, written as PNG, are the same pixel for pixel whatever the
// number of workers, and the same as sheets drawn from whole decodes on one
// thread, for several thumbnail sizes, grids and spacings.
TEST(DecodePipeline, SheetsEqualTheSingleThreadedWholeDecodeSheets)
{
    PictureFolder folder(40);
    const QStringList files = folder.files();
    const struct {
        std::int32_t thumbSize, columns, rows, hspace, vspace;
        bool border, frame;
    } layouts[] = {
        {120, 5, 5, 10, 10, false, false},
        {100, 3, 4, 0, 0, true, false},
        {200, 4, 3, 37, 5, true, true},
    };
    for (const auto &l : layouts) {
        IndexSettings &settings = folder.settings;
        settings.thumbSize = l.thumbSize;
        settings.thumbsPerRow = l.columns;
        settings.thumbRows = l.rows;
        settings.horizontalSpace = l.hspace;
        settings.verticalSpace = l.vspace;
        settings.addBorder = l.border;
        settings.addFrame = l.frame;
        settings.indexCaption = QStringLiteral("Identity");
        const std::vector<QImage> expected = referenceSheets(settings, files, 96);
        for (std::int32_t jobs : {1, 3}) {
            RecordingObserver observer;
            ASSERT_EQ(folder.runError(observer, withJobs(jobs, SheetFormat::Png)), QString());
            const QStringList sheets = folder.sheets();
            ASSERT_EQ(std::size_t(sheets.size()), expected.size());
            for (std::size_t s = 0; s < expected.size(); ++s) {
                const QImage written(folder.path(sheets.at(qsizetype(s))));
                EXPECT_EQ(firstDifference(written, expected[s]), "")
                    << "sheet " << s + 1 << " with " << jobs << " jobs, thumbnails " << l.thumbSize;
            }
            for (const QString &sheet : sheets)
                QFile::remove(folder.path(sheet));
        }
    }
}

// Big progressive pictures hold every coefficient while they decode. With
// four workers and a total that holds two of them, the decodes in flight
// never hold more than the total together, none fails for it, and the
// sheets are those of a run on one thread.
TEST(DecodePipeline, DecodesInFlightShareOneMemoryBudget)
{
    PictureFolder folder(0);
    const TestJpegKind progressive = {"progressive 1x1", 3, 1, 1, true};
    for (int i = 1; i <= 6; ++i)
        folder.write(PictureFolder::name(i), encodeTestJpeg(1600, 1200, progressive, unsigned(i)));
    RunOptions options = withJobs(4, SheetFormat::Png);
    options.keepGoing = true;
    // The coefficients alone: 1600 x 1200 / 64 blocks x 3 components x 128 bytes.
    const std::size_t coefficients = std::size_t(1600 * 1200 / 64) * 3 * 128;
    MemoryBudget budget(2 * coefficients + (std::size_t(12) << 20));
    options.memory = &budget;
    RecordingObserver observer;
    ASSERT_EQ(folder.runError(observer, options), QString());
    EXPECT_EQ(observer.failed, QStringList());
    EXPECT_LE(budget.peak(), budget.total());
    EXPECT_GE(budget.peak(), coefficients);

    const std::vector<QImage> expected = referenceSheets(folder.settings, folder.files(), 96);
    const QStringList sheets = folder.sheets();
    ASSERT_EQ(std::size_t(sheets.size()), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(firstDifference(QImage(folder.path(sheets.at(qsizetype(i)))), expected[i]), "") << i;
}

// A picture replaced by a FIFO after the folder was listed is refused, and
// with keepGoing the run goes on; it never waits for a writer.
TEST(DecodePipeline, PictureReplacedByAFifoIsRefused)
{
    PictureFolder folder(5);
    const QStringList files = folder.files();
    const QString fifo = files.at(2);
    ASSERT_TRUE(QFile::remove(fifo));
    ASSERT_EQ(::mkfifo(encodeFileName(fifo).constData(), 0644), 0);
    for (std::int32_t jobs : {1, 3}) {
        RunOptions options = withJobs(jobs);
        options.keepGoing = true;
        RecordingObserver observer;
        EXPECT_TRUE(runIndex(folder.settings, files, options, observer)) << jobs;
        EXPECT_EQ(observer.failed, QStringList{fifo + ": Cannot open file " + fifo + ": not a regular file"}) << jobs;
        // Without keepGoing, met by the decode itself.
        RecordingObserver stopping;
        try {
            runIndex(folder.settings, files, withJobs(jobs), stopping);
            ADD_FAILURE() << "the run drew a FIFO";
        } catch (const IndexError &error) {
            EXPECT_EQ(error.message(), "Cannot open file " + fifo + ": not a regular file");
        }
    }
}

// A stop reaches decodes waiting for memory: the run ends at once, the
// abandoned picture is no failure, and no sheet is written.
TEST(DecodePipeline, StopReachesDecodesWaitingForMemory)
{
    PictureFolder folder(4);
    MemoryBudget budget(std::size_t(1) << 30);
    // Everything is held elsewhere: every decode waits.
    MemoryReservation elsewhere(&budget, nullptr);
    ASSERT_TRUE(elsewhere.hold(budget.total()));
    for (std::int32_t jobs : {1, 2}) {
        std::stop_source stop;
        RunOptions options = withJobs(jobs);
        options.keepGoing = true;
        options.memory = &budget;
        options.stop = stop.get_token();
        RecordingObserver observer;
        auto run = std::async(std::launch::async, [&] { return runIndex(folder.settings, folder.files(), options, observer); });
        stop.request_stop();
        EXPECT_FALSE(run.get()) << jobs;
        EXPECT_EQ(observer.failed, QStringList()) << jobs;
        EXPECT_EQ(folder.sheets(), QStringList()) << jobs;
    }
}
