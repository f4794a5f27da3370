#include "tree/treerun.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "core/filename.h"
#include "core/indexerror.h"
#include "draw/sheetraster.h"
#include "files/imagefilelist.h"
#include "files/replacingfile.h"
#include "output/jpegwriter.h"
#include "picture/thumbnailer.h"
#include "run/picturescan.h"
#include "tree/filesystemflush.h"
#include "tree/manifest.h"
#include "tree/treepage.h"
#include "testsupport.h"

using namespace varnello;

namespace {

// A small picture, its left part in `colour`; without our sheet mark, so
// that it is a photo to the run.
void writePicture(const QString &path, std::uint32_t colour = 0x0000FFu)
{
    SheetRaster raster(40, 30);
    raster.fill(SheetRect{0, 0, 20, 30}, colour);
    writeFileReplacing(path, encodeJpeg(raster, false, 0, false));
}

void makeTree(const QString &root, const std::vector<std::pair<QString, int>> &pictures)
{
    for (const auto &[folder, count] : pictures) {
        ASSERT_TRUE(QDir(root).mkpath(folder));
        for (int i = 0; i < count; ++i)
            writePicture(QStringLiteral("%1/%2/p%3.jpg").arg(root, folder).arg(i, 3, 10, QLatin1Char('0')));
    }
}

TreeRequest requestFor(const QString &root, bool manifest = true)
{
    TreeRequest request;
    request.settings.directory = root + u'/';
    request.settings.thumbsPerRow = 3;
    request.settings.thumbRows = 3;
    request.recursive = true;
    request.manifest = manifest;
    request.options.jobs = 1;
    return request;
}

// Keeps what the tree run tells, and stops it on request.
class Recorder : public TreeObserver
{
public:
    void sheetWritten(const QString &path, std::int32_t page) override
    {
        sheets << QFileInfo(path).fileName();
        if (stopAfterSheet && page == 1)
            stopping = true;
    }
    bool stopRequested() override { return stopping; }
    void folderDone(const PlannedFolder &folder, FolderOutcome outcome, const IndexError *error) override
    {
        outcomes << QStringLiteral("%1=%2").arg(folder.folder.relativePath).arg(int(outcome));
        if (error)
            errors << error->message();
    }
    void folderVerified(const FolderVerification &result) override { verified.push_back(result); }

    bool stopAfterSheet = false;
    std::atomic<bool> stopping = false;
    QStringList sheets;
    QStringList outcomes;
    QStringList errors;
    std::vector<FolderVerification> verified;
};

QByteArray sha256Of(const QString &path)
{
    return fileFacts(path).sha256;
}

// What a tree run tells of each folder's work, in the order told; sheets
// named from the output root.
class EventLog : public Recorder
{
public:
    explicit EventLog(const QString &outputRoot) : m_outputRoot(outputRoot) {}

    void folderStarted(const PlannedFolder &folder) override { log << QStringLiteral("started ") + folder.folder.relativePath; }
    void pictureStarted(std::int32_t, std::int32_t, const QString &path) override { log << QStringLiteral("picture ") + path; }
    void pictureDrawn(const QString &path, std::int32_t width, std::int32_t height) override
    {
        log << QStringLiteral("drawn %1 %2x%3").arg(path).arg(width).arg(height);
    }
    void sheetWritten(const QString &path, std::int32_t page) override
    {
        Recorder::sheetWritten(path, page);
        log << QStringLiteral("sheet %1 %2").arg(path.mid(m_outputRoot.size())).arg(page);
    }
    void folderDone(const PlannedFolder &folder, FolderOutcome outcome, const IndexError *error) override
    {
        Recorder::folderDone(folder, outcome, error);
        log << QStringLiteral("done %1 %2").arg(folder.folder.relativePath).arg(int(outcome));
    }

    QStringList log;

private:
    QString m_outputRoot;
};

// The folder's manifest without the times its sheets were written.
QByteArray manifestWithoutTimes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    static const QRegularExpression times(QStringLiteral("\"modified_ns\":[0-9]+"));
    QString text = QString::fromUtf8(file.readAll());
    // The pictures' times are the same for both runs; the sheets' are not.
    const qsizetype firstLine = text.indexOf(u'\n');
    return (text.left(firstLine).replace(times, QString()) + text.mid(firstLine)).toUtf8();
}

} // namespace

// A run stopped after a folder's first sheet was replaced leaves no manifest
// that vouches for the old sheets: the next run remakes the folder, and
// verify says so until then.
TEST(TreeRunEngine, StopAfterTheFirstSheetLeavesNoManifestVouching)
{
    QTemporaryDir root;
    makeTree(root.path(), {{"a", 20}});
    Recorder first;
    runTree(requestFor(root.path()), first);
    ASSERT_TRUE(QFile::exists(root.filePath("a/Index.manifest.jsonl")));

    // Other settings: every sheet changes, and the run is stopped after the first.
    TreeRequest changed = requestFor(root.path());
    changed.settings.indexCaption = QStringLiteral("CHANGED");
    Recorder stopped;
    stopped.stopAfterSheet = true;
    const TreeSummary summary = runTree(changed, stopped);
    EXPECT_TRUE(summary.stopped);
    EXPECT_EQ(stopped.sheets, QStringList({"Index1.jpg"}));
    EXPECT_FALSE(QFile::exists(root.filePath("a/Index.manifest.jsonl")));

    Recorder verify;
    EXPECT_FALSE(verifyTree(changed, verify));
    ASSERT_EQ(verify.verified.size(), 1u);
    EXPECT_FALSE(verify.verified[0].hasManifest);

    Recorder again;
    const TreeSummary rerun = runTree(changed, again);
    EXPECT_EQ(rerun.made, 1);
    EXPECT_EQ(rerun.upToDate, 0);
    Recorder clean;
    EXPECT_TRUE(verifyTree(changed, clean));
}

// The manifest's sheets are those on disk: a sheet replaced by another run
// (or edited by hand) after the manifest was written makes the folder not up
// to date, and verify names it. Another run's sheet is replaced; an edited
// one is the user's file and is not.
TEST(TreeRunEngine, SheetsThatDifferFromTheManifestAreNeitherUpToDateNorVerified)
{
    for (const bool byHand : {false, true}) {
        SCOPED_TRACE(byHand ? "edited by hand" : "another run's sheet");
        QTemporaryDir root;
        makeTree(root.path(), {{"a", 2}});
        Recorder first;
        runTree(requestFor(root.path()), first);
        const QString sheet = root.filePath("a/Index1.jpg");
        if (byHand) {
            QFile file(sheet);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.seek(200));
            ASSERT_EQ(file.write("xyz"), 3);
        } else {
            writeFileReplacing(sheet, encodeJpeg(SheetRaster(40, 30), false));
        }
        QFile file(sheet);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray changed = file.readAll();

        Recorder verify;
        EXPECT_FALSE(verifyTree(requestFor(root.path()), verify));
        ASSERT_EQ(verify.verified.size(), 1u);
        EXPECT_EQ(verify.verified[0].sheets, QStringList({"Index1.jpg"}));
        Recorder rerun;
        TreeRequest request = requestFor(root.path());
        request.options.keepGoing = true;
        const TreeSummary summary = runTree(request, rerun);
        EXPECT_EQ(summary.made, byHand ? 0 : 1);
        EXPECT_EQ(summary.upToDate, 0);
        if (byHand) {
            file.seek(0);
            EXPECT_EQ(file.readAll(), changed);
        }
    }
}

// Two runs at once on one tree never interleave in a folder: whatever order
// they take, every manifest vouches for exactly the sheets on disk.
TEST(TreeRunEngine, TwoRunsAtOnceLeaveManifestsThatMatchTheirSheets)
{
    QTemporaryDir root;
    makeTree(root.path(), {{"a", 12}, {"b", 12}, {"c", 12}});
    TreeRequest one = requestFor(root.path());
    TreeRequest two = requestFor(root.path());
    two.settings.indexCaption = QStringLiteral("Second");
    two.force = one.force = true;
    for (int round = 0; round < 3; ++round) {
        std::thread other([&] {
            Recorder recorder;
            runTree(two, recorder);
        });
        Recorder recorder;
        runTree(one, recorder);
        other.join();
        Recorder verify;
        EXPECT_TRUE(verifyTree(one, verify)) << round;
        for (const FolderVerification &result : verify.verified)
            EXPECT_TRUE(result.matches()) << result.relativePath.toStdString();
    }
}

// A picture written between its decode and its hash is decoded again from
// the new bytes: the manifest records what the sheet shows.
TEST(TreeRunEngine, PictureChangedBetweenDecodeAndHashIsDrawnAgain)
{
    QTemporaryDir root;
    makeTree(root.path(), {{".", 1}});
    static QString target;
    static int calls;
    target = root.filePath("p000.jpg");
    calls = 0;
    fileFactsTestHook = [](const QString &path) {
        if (path == target && calls++ == 0) {
            // In place, so the open descriptor sees the change.
            SheetRaster raster(40, 30);
            raster.fill(SheetRect{0, 0, 40, 30}, 0x00FF00u);
            const std::vector<std::uint8_t> bytes = encodeJpeg(raster, false, 0, false);
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()));
        }
    };
    TreeRequest request = requestFor(root.path());
    request.recursive = false;
    Recorder recorder;
    const TreeSummary summary = runTree(request, recorder);
    fileFactsTestHook = nullptr;
    EXPECT_EQ(summary.made, 1);
    EXPECT_GE(calls, 2);
    const ManifestFile manifest = readManifest(root.filePath("Index.manifest.jsonl"));
    ASSERT_TRUE(manifest.manifest);
    ASSERT_EQ(manifest.manifest->entries.size(), 1u);
    EXPECT_EQ(manifest.manifest->entries[0].sha256, sha256Of(target));
    // Drawn from the new bytes: the sheet of a folder holding the new
    // picture from the start is the same.
    QTemporaryDir green;
    ASSERT_TRUE(QFile::copy(target, green.filePath("p000.jpg")));
    TreeRequest greenRequest = requestFor(green.path());
    greenRequest.recursive = false;
    Recorder greenRecorder;
    runTree(greenRequest, greenRecorder);
    QFile drawn(root.filePath("Index1.jpg"));
    QFile expected(green.filePath("Index1.jpg"));
    ASSERT_TRUE(drawn.open(QIODevice::ReadOnly));
    ASSERT_TRUE(expected.open(QIODevice::ReadOnly));
    EXPECT_TRUE(drawn.readAll() == expected.readAll());
}

// A folder swapped for a link between the walk and the writing: nothing is
// written where the link points, and the folder fails in words.
TEST(TreeRunEngine, FolderSwappedForALinkAfterTheWalkIsNotWrittenThrough)
{
    QTemporaryDir root;
    QTemporaryDir elsewhere;
    makeTree(root.path(), {{"a", 2}, {"b", 2}});
    static QString swapped;
    static QString target;
    swapped = root.filePath("a/");
    target = elsewhere.path();
    treeRunTestHook = [](const QString &directory) {
        if (directory != swapped)
            return;
        const QByteArray folder = encodeFileName(swapped.chopped(1));
        ASSERT_EQ(::rename(folder.constData(), (folder + ".old").constData()), 0);
        ASSERT_EQ(::symlink(encodeFileName(target).constData(), folder.constData()), 0);
    };
    TreeRequest request = requestFor(root.path());
    request.options.keepGoing = true;
    Recorder recorder;
    const TreeSummary summary = runTree(request, recorder);
    treeRunTestHook = nullptr;
    EXPECT_EQ(summary.failed, 1);
    EXPECT_EQ(summary.made, 1);
    EXPECT_TRUE(filesUnder(elsewhere.path()).isEmpty());
    ASSERT_EQ(recorder.errors.size(), 1);
    EXPECT_TRUE(recorder.errors[0].contains(QStringLiteral("replaced after the walk"))) << recorder.errors[0].toStdString();

    // The same for an output folder: a link there is refused, whenever it came.
    QTemporaryDir out;
    treeRunTestHook = [](const QString &) {};
    TreeRequest mirrored = requestFor(root.path());
    mirrored.options.outputDirectory = out.path() + u'/';
    mirrored.options.keepGoing = true;
    ASSERT_EQ(::symlink(encodeFileName(elsewhere.path()).constData(), encodeFileName(out.filePath("b")).constData()), 0);
    Recorder intoOutput;
    EXPECT_EQ(runTree(mirrored, intoOutput).failed, 1);
    treeRunTestHook = nullptr;
    EXPECT_TRUE(filesUnder(elsewhere.path()).isEmpty());
}

// At the manifest's name: what is not ours stops the folder before anything
// of it is written; a damaged one of ours is replaced.
TEST(TreeRunEngine, WhatStandsAtTheManifestsNameIsCheckedBeforeTheFirstWrite)
{
    struct Case
    {
        const char *what;
        std::function<void(const QString &)> make;
        bool made;
    };
    const Case cases[] = {
        {"named pipe", [](const QString &p) { ASSERT_EQ(::mkfifo(encodeFileName(p).constData(), 0600), 0); }, false},
        {"link to /dev/zero", [](const QString &p) { ASSERT_EQ(::symlink("/dev/zero", encodeFileName(p).constData()), 0); }, false},
        {"notes", [](const QString &p) {
             QFile file(p);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("notes\n");
         }, false},
        {"cut short", [](const QString &p) {
             QFile file(p);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("{\"varnello-manifest\":1,\"settings\":{\"caption\":\"");
         }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir root;
        makeTree(root.path(), {{".", 2}});
        c.make(root.filePath("Index.manifest.jsonl"));
        TreeRequest request = requestFor(root.path());
        request.recursive = false;
        Recorder recorder;
        const TreeSummary summary = runTree(request, recorder);
        EXPECT_EQ(summary.made, c.made ? 1 : 0);
        EXPECT_EQ(QFile::exists(root.filePath("Index1.jpg")), c.made);
        if (c.made)
            EXPECT_EQ(readManifest(root.filePath("Index.manifest.jsonl")).state, ManifestState::Ours);
        else
            EXPECT_TRUE(recorder.errors.value(0).startsWith(QStringLiteral("Will not replace"))) << recorder.errors.value(0).toStdString();
    }
}

// An output root that holds FOLDER could mirror a sub-folder onto FOLDER
// itself: refused before anything is written.
TEST(TreeRunEngine, OutputThatHoldsTheFolderIsRefused)
{
    QTemporaryDir top;
    const QString root = top.filePath("photos");
    makeTree(root, {{".", 1}, {"photos", 1}});
    const QStringList before = filesUnder(top.path());
    TreeRequest request = requestFor(root, false);
    request.options.outputDirectory = top.path() + u'/';
    Recorder recorder;
    try {
        runTree(request, recorder);
        ADD_FAILURE() << "not refused";
    } catch (const IndexError &error) {
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("Will not write sheets into"))) << error.message().toStdString();
    }
    EXPECT_EQ(filesUnder(top.path()), before);
}

// Verify reads each folder by its manifest's own formats and sheet name:
// a tree made with every format verifies without being told so, and a
// folder without a manifest is a difference.
TEST(TreeRunEngine, VerifyReadsEachFolderByItsManifestsSettings)
{
    QTemporaryDir root;
    makeTree(root.path(), {{"a", 1}, {"b", 1}});
    QImage png(20, 10, QImage::Format_RGB32);
    png.fill(Qt::red);
    ASSERT_TRUE(png.save(root.filePath("a/screen.png")));
    TreeRequest made = requestFor(root.path());
    made.settings.indexName = QStringLiteral("Contact");
    made.options.thumbnails.formats = PictureFormatSet::all();
    Recorder recorder;
    EXPECT_EQ(runTree(made, recorder).made, 2);

    const TreeRequest plain = requestFor(root.path());
    Recorder verify;
    EXPECT_TRUE(verifyTree(plain, verify));
    ASSERT_EQ(verify.verified.size(), 2u);

    ASSERT_TRUE(QFile::remove(root.filePath("b/Contact.manifest.jsonl")));
    Recorder without;
    EXPECT_FALSE(verifyTree(plain, without));
    ASSERT_EQ(without.verified.size(), 2u);
    EXPECT_EQ(without.verified[1].relativePath, "b");
    EXPECT_FALSE(without.verified[1].hasManifest);
}

namespace {

QByteArray fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The links of the front page's list, each "href".
QStringList frontPageLinks(const QByteArray &page)
{
    static const QRegularExpression link(QStringLiteral("<li><a href=\"([^\"]*)\">"));
    QStringList links;
    auto it = link.globalMatch(QString::fromUtf8(page));
    while (it.hasNext())
        links << it.next().captured(1);
    return links;
}

} // namespace

// The front page lists every folder made once, its links reach each
// folder's page and first sheet; a re-run drops a folder gone and marks one
// that failed. Each folder's manifest vouches for its page as for its sheets.
TEST(TreeRunEngine, FrontPageListsEveryFolderOnceAndKeepsCurrent)
{
    QTemporaryDir root;
    makeTree(root.path(), {{".", 2}, {"a b", 3}, {"a b/c#d", 1}, {"e", 12}});
    TreeRequest request = requestFor(root.path());
    request.options.html = true;
    Recorder first;
    const TreeSummary made = runTree(request, first);
    EXPECT_EQ(made.made, 4);
    EXPECT_EQ(made.failed, 0);
    const QString frontPage = root.path() + QStringLiteral("/index-tree.html");
    QByteArray page = fileText(frontPage);
    ASSERT_TRUE(page.startsWith("<!DOCTYPE html>\n<!-- Varnello index page -->\n"));
    QStringList links = frontPageLinks(page);
    EXPECT_EQ(links, (QStringList{QStringLiteral("Index.html"), QStringLiteral("a%20b/Index.html"),
                                  QStringLiteral("a%20b/c%23d/Index.html"), QStringLiteral("e/Index.html")}));
    for (const QString &href : links)
        EXPECT_TRUE(QFile::exists(root.path() + u'/' + QString::fromUtf8(QByteArray::fromPercentEncoding(href.toUtf8()))));
    EXPECT_TRUE(page.contains("<img src=\"e/Index1.jpg\" width=\"200\""));
    EXPECT_TRUE(page.contains("4 folders, 18 pictures"));
    // Recorded and vouched for: the next run leaves every folder.
    const ManifestFile manifest = readManifest(root.path() + QStringLiteral("/e/Index.manifest.jsonl"));
    ASSERT_TRUE(manifest.manifest);
    QStringList recorded;
    for (const ManifestSheet &sheet : manifest.manifest->sheets)
        recorded << sheet.name;
    EXPECT_EQ(recorded, (QStringList{QStringLiteral("Index1.jpg"), QStringLiteral("Index2.jpg"),
                                     QStringLiteral("Index.html")}));
    Recorder again;
    EXPECT_EQ(runTree(request, again).upToDate, 4);

    // One folder gone, one that cannot be made.
    ASSERT_TRUE(QDir(root.path() + QStringLiteral("/a b/c#d")).removeRecursively());
    QFile::remove(root.path() + QStringLiteral("/e/Index.manifest.jsonl"));
    QFile::remove(root.path() + QStringLiteral("/e/Index.html"));
    {
        QFile foreign(root.path() + QStringLiteral("/e/Index.html"));
        ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
        foreign.write("<p>mine</p>");
    }
    request.options.keepGoing = true;
    Recorder third;
    const TreeSummary remade = runTree(request, third);
    EXPECT_EQ(remade.failed, 1);
    page = fileText(frontPage);
    EXPECT_EQ(frontPageLinks(page), (QStringList{QStringLiteral("Index.html"), QStringLiteral("a%20b/Index.html")}));
    EXPECT_FALSE(page.contains("c#d"));
    EXPECT_TRUE(page.contains("<li class=\"failed\">e, 12 pictures, failed: Will not replace ")) << page.toStdString();
}

// Each shard writes its part and the page of the parts there are: the last
// to finish leaves the whole tree's page.
TEST(TreeRunEngine, ShardsJoinTheirPartsIntoOneFrontPage)
{
    QTemporaryDir root;
    QTemporaryDir output;
    makeTree(root.path(), {{"f1", 1}, {"f2", 1}, {"f3", 1}, {"f4", 1}, {"f5", 1}, {"f6", 1}});
    TreeRequest request = requestFor(root.path(), false);
    request.options.html = true;
    request.options.outputDirectory = directoryFromFolderText(output.path());
    request.shard = Shard{1, 2};
    Recorder first;
    const TreeSummary one = runTree(request, first);
    QByteArray page = fileText(output.path() + QStringLiteral("/index-tree.html"));
    EXPECT_TRUE(page.contains("<p>Part 2 of the tree is not made yet.</p>")) << page.toStdString();
    EXPECT_EQ(frontPageLinks(page).size(), one.made);

    request.shard = Shard{2, 2};
    Recorder second;
    const TreeSummary two = runTree(request, second);
    EXPECT_EQ(one.made + two.made, 6);
    page = fileText(output.path() + QStringLiteral("/index-tree.html"));
    EXPECT_FALSE(page.contains("not made yet"));
    EXPECT_EQ(frontPageLinks(page), (QStringList{"f1/Index.html", "f2/Index.html", "f3/Index.html", "f4/Index.html",
                                                 "f5/Index.html", "f6/Index.html"}));
    EXPECT_TRUE(QFile::exists(output.path() + QStringLiteral("/index.part-1-of-2.jsonl")));
    // Nothing went into the tree itself.
    EXPECT_EQ(filesUnder(root.path()).filter(QStringLiteral(".html")), QStringList());
}

// The front page of one part among the most a tree may be cut into costs
// what its parts there are cost: a few lines name the parts not made yet.
TEST(TreeRunEngine, TheFrontPageOfOnePartInManyListsAFewMissingParts)
{
    QTemporaryDir root;
    makeTree(root.path(), {{"f1", 1}, {"f2", 1}});
    TreeRequest request = requestFor(root.path(), false);
    request.options.html = true;
    // Whichever part holds the folders, the first part's page names the
    // next 20 missing and counts the rest.
    request.shard = Shard{1, maxShardCount};
    Recorder recorder;
    runTree(request, recorder);
    const QByteArray page = fileText(root.path() + QStringLiteral("/index-tree.html"));
    EXPECT_LT(page.size(), 4000);
    EXPECT_EQ(page.count("of the tree is not made yet.</p>"), shownMissingParts);
    EXPECT_TRUE(page.contains("<p>Part 2 of the tree is not made yet.</p>\n")) << page.toStdString();
    EXPECT_TRUE(page.contains("<p>99979 more parts of the tree are not made yet.</p>\n")) << page.toStdString();
}

// Decoding ahead changes nothing a run tells or writes: with two decode
// workers (the next folder's decodes begun before this one is done) the
// events, sheets and manifests are those of a run that decodes one picture
// at a time, and each folder's events come between its start and its end.
TEST(TreeRunEngine, DecodingAheadKeepsTheOrderOfEventsAndTheManifests)
{
    QTemporaryDir root;
    QTemporaryDir out;
    makeTree(root.path(), {{"a", 4}, {"b", 11}, {"c", 1}, {"d/e", 7}, {"f", 10}});
    std::vector<QStringList> logs;
    for (const std::int32_t jobs : {1, 2}) {
        TreeRequest request = requestFor(root.path());
        request.options.jobs = jobs;
        request.options.outputDirectory = out.filePath(QString::number(jobs)) + u'/';
        EventLog events(request.options.outputDirectory);
        const TreeSummary summary = runTree(request, events);
        EXPECT_EQ(summary.made, 5);
        logs.push_back(events.log);
        QString open;
        for (const QString &line : events.log) {
            if (line.startsWith(QStringLiteral("started "))) {
                EXPECT_TRUE(open.isEmpty()) << line.toStdString();
                open = line.mid(8);
            } else if (line.startsWith(QStringLiteral("done "))) {
                EXPECT_EQ(line.section(u' ', 1, 1), open);
                open.clear();
            } else {
                EXPECT_FALSE(open.isEmpty()) << line.toStdString();
            }
        }
    }
    EXPECT_EQ(logs[0], logs[1]);
    const QStringList one = filesUnder(out.filePath("1"));
    EXPECT_EQ(filesUnder(out.filePath("2")), one);
    for (const QString &file : one) {
        SCOPED_TRACE(file.toStdString());
        if (file.endsWith(QStringLiteral(".manifest.jsonl"))) {
            const QByteArray first = manifestWithoutTimes(out.filePath("1/" + file));
            EXPECT_FALSE(first.isEmpty());
            EXPECT_EQ(manifestWithoutTimes(out.filePath("2/" + file)), first);
            continue;
        }
        QFile a(out.filePath("1/" + file));
        QFile b(out.filePath("2/" + file));
        ASSERT_TRUE(a.open(QIODevice::ReadOnly));
        ASSERT_TRUE(b.open(QIODevice::ReadOnly));
        EXPECT_TRUE(a.readAll() == b.readAll());
    }
    // Each sheet as the manifest records it is the sheet on disk.
    TreeRequest verify = requestFor(root.path());
    verify.options.outputDirectory = out.filePath("2") + u'/';
    Recorder verified;
    EXPECT_TRUE(verifyTree(verify, verified));
}

// The next folder's decodes begin while this folder is being finished: its
// end waits (a bounded while) for a picture of the next folder to be read.
TEST(TreeRunEngine, NextFoldersDecodesBeginBeforeThisFolderIsDone)
{
    QTemporaryDir root;
    makeTree(root.path(), {{"a", 3}, {"b", 3}});
    static std::mutex mutex;
    static std::condition_variable read;
    static bool nextRead;
    static QString next;
    nextRead = false;
    next = root.filePath("b/");
    fileFactsTestHook = [](const QString &path) {
        if (!path.startsWith(next))
            return;
        std::lock_guard lock(mutex);
        nextRead = true;
        read.notify_all();
    };
    class WaitingAtTheEnd : public Recorder
    {
    public:
        void folderDone(const PlannedFolder &folder, FolderOutcome outcome, const IndexError *error) override
        {
            if (folder.folder.relativePath == QLatin1String("a")) {
                std::unique_lock lock(mutex);
                readBeforeDone = read.wait_for(lock, std::chrono::seconds(30), [] { return nextRead; });
            }
            Recorder::folderDone(folder, outcome, error);
        }
        bool readBeforeDone = false;
    } recorder;
    TreeRequest request = requestFor(root.path());
    request.options.jobs = 2;
    const TreeSummary summary = runTree(request, recorder);
    fileFactsTestHook = nullptr;
    EXPECT_EQ(summary.made, 2);
    EXPECT_TRUE(recorder.readBeforeDone);
}

// A folder that fails ends a run without keepGoing, and a stop ends it
// between folders: the next folder, whose decodes may have begun, is left
// as it was, even a temporary file a killed run left there.
TEST(TreeRunEngine, FailureOrStopLeavesTheNextFolderUntouched)
{
    struct Case
    {
        const char *what;
        bool damaged;      // b holds a picture that cannot be read
        bool stopAfterA;   // the observer asks to stop once a is done
        QStringList outcomes;
    };
    const Case cases[] = {
        {"failure", true, false, {"a=0", "b=2"}},
        {"stop", false, true, {"a=0"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir root;
        makeTree(root.path(), {{"a", 5}, {"b", 5}, {"c", 5}});
        if (c.damaged) {
            QFile damaged(root.filePath("b/p002.jpg"));
            ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
            damaged.write("\xff\xd8 not a picture");
        }
        const QString untouched = c.damaged ? QStringLiteral("c") : QStringLiteral("b");
        // Left by a killed run: the next run of that folder would remove it.
        QFile left(root.filePath(untouched + QStringLiteral("/.varnello-2147483646-1.tmp")));
        ASSERT_TRUE(left.open(QIODevice::WriteOnly));
        left.close();
        const QStringList before = filesUnder(root.filePath(untouched));
        class StopAfterA : public Recorder
        {
        public:
            void folderDone(const PlannedFolder &folder, FolderOutcome outcome, const IndexError *error) override
            {
                Recorder::folderDone(folder, outcome, error);
                if (stopAfterA && folder.folder.relativePath == QLatin1String("a"))
                    stopping = true;
            }
            bool stopAfterA = false;
        } recorder;
        recorder.stopAfterA = c.stopAfterA;
        TreeRequest request = requestFor(root.path());
        request.options.jobs = 2;
        const TreeSummary summary = runTree(request, recorder);
        EXPECT_EQ(summary.stopped, c.stopAfterA);
        EXPECT_EQ(recorder.outcomes, c.outcomes);
        EXPECT_EQ(filesUnder(root.filePath(untouched)), before);
        EXPECT_EQ(recorder.sheets, QStringList({"Index1.jpg"}));
    }
}

namespace {

// A second run, told when it has to wait for the folder (a folder's run or
// a tree's), keeping what it writes.
class WaitWatcher : public Recorder
{
public:
    void folderWaiting(const QString &) override { told(); }
    void folderBusy(const PlannedFolder &) override { told(); }
    bool waitedWithin(std::chrono::seconds limit)
    {
        std::unique_lock lock(m_mutex);
        return m_told.wait_for(lock, limit, [this] { return waits > 0; });
    }
    std::atomic<int> waits = 0;

private:
    void told()
    {
        std::lock_guard lock(m_mutex);
        ++waits;
        m_told.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_told;
};

// Watches the first of two runs in one folder: as it saves its first sheet,
// it starts `second` on another thread and goes on only once that one says
// it waits (or, should it never, after a while), so that the second run
// lands right in the first one's writing.
class Interleaver : public Recorder
{
public:
    explicit Interleaver(std::function<void(TreeObserver &)> second) : m_second(std::move(second)) {}
    ~Interleaver() override { join(); }

    void sheetSaving(const QString &, std::int32_t page) override
    {
        if (page != 1 || m_thread.joinable())
            return;
        m_thread = std::thread([this] {
            try {
                m_second(second);
            } catch (const IndexError &error) {
                secondError = error.message();
            }
        });
        secondWaited = second.waitedWithin(std::chrono::seconds(20));
    }
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

    WaitWatcher second;
    bool secondWaited = false;
    QString secondError;

private:
    std::function<void(TreeObserver &)> m_second;
    std::thread m_thread;
};

// A run of the folder alone, as the command line without a tree option and
// the window make it: `columns` x 3.
void runPlain(const QString &root, std::int32_t columns, RunObserver &observer)
{
    IndexSettings settings;
    settings.directory = root + u'/';
    settings.thumbsPerRow = columns;
    settings.thumbRows = 3;
    RunOptions options;
    options.jobs = 1;
    ImageFileList list;
    scanPictures(list, settings.directory);
    runIndex(settings, list.paths(), options, observer);
}

// The folder's own run with a manifest, 5 x 3.
TreeRequest manifestRun(const QString &root)
{
    TreeRequest request = requestFor(root);
    request.recursive = false;
    request.settings.thumbsPerRow = 5;
    return request;
}

QStringList filesIn(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    names.removeIf([](const QString &name) { return name.startsWith(u'p'); });
    return names;
}

} // namespace

// Two runs of the folder with other settings, the second started while the
// first writes: the second waits, says so once, then does its whole job,
// so that the sheets are wholly the second's.
TEST(FolderLock, PlainRunsAtOnceLeaveOneRunsSheets)
{
    QTemporaryDir root;
    makeTree(root.path(), {{".", 12}});
    QTemporaryDir alone;
    makeTree(alone.path(), {{".", 12}});
    Recorder reference;
    runPlain(alone.path(), 5, reference);
    const QSize secondSize = QImage(alone.filePath("Index1.jpg")).size();

    Interleaver first([&](TreeObserver &observer) { runPlain(root.path(), 5, observer); });
    runPlain(root.path(), 3, first);
    first.join();
    EXPECT_TRUE(first.secondWaited);
    EXPECT_EQ(first.second.waits, 1);
    EXPECT_EQ(first.secondError, QString());
    EXPECT_EQ(first.sheets, QStringList({"Index1.jpg", "Index2.jpg"}));
    EXPECT_EQ(first.second.sheets, QStringList({"Index1.jpg"}));
    EXPECT_EQ(filesIn(root.path()), QStringList({"Index1.jpg"}));
    EXPECT_EQ(QImage(root.filePath("Index1.jpg")).size(), secondSize);
}

// A manifest run waits for a folder's run in its folder, then makes the
// folder whole: its manifest vouches for its own sheets, and verify agrees.
TEST(FolderLock, ManifestRunAfterAPlainOneVouchesForItsOwnSheets)
{
    QTemporaryDir root;
    makeTree(root.path(), {{".", 12}});
    Interleaver plain([&](TreeObserver &observer) {
        const TreeSummary summary = runTree(manifestRun(root.path()), observer);
        EXPECT_EQ(summary.made, 1);
    });
    runPlain(root.path(), 3, plain);
    plain.join();
    EXPECT_TRUE(plain.secondWaited);
    EXPECT_EQ(plain.second.waits, 1);
    EXPECT_EQ(plain.secondError, QString());
    EXPECT_EQ(filesIn(root.path()), QStringList({"Index.manifest.jsonl", "Index1.jpg"}));
    const ManifestFile manifest = readManifest(root.filePath("Index.manifest.jsonl"));
    ASSERT_TRUE(manifest.manifest);
    ASSERT_EQ(manifest.manifest->sheets.size(), 1u);
    EXPECT_EQ(manifest.manifest->sheets[0].sha256, sha256Of(root.filePath("Index1.jpg")));
    for (const ManifestEntry &entry : manifest.manifest->entries)
        EXPECT_EQ(entry.page, 1) << entry.name.toStdString();
    Recorder verify;
    EXPECT_TRUE(verifyTree(manifestRun(root.path()), verify));
}

// A folder's run that comes while a manifest run writes waits for it; the
// manifest vouches for the sheets its own run wrote, so verify names the
// sheets the other run replaced after it, and the next manifest run remakes
// the folder.
TEST(FolderLock, PlainRunAfterAManifestRunIsNeverVouchedFor)
{
    QTemporaryDir root;
    makeTree(root.path(), {{".", 12}});
    Interleaver manifestFirst([&](TreeObserver &observer) { runPlain(root.path(), 3, observer); });
    const TreeSummary summary = runTree(manifestRun(root.path()), manifestFirst);
    manifestFirst.join();
    EXPECT_EQ(summary.made, 1);
    EXPECT_TRUE(manifestFirst.secondWaited);
    EXPECT_EQ(manifestFirst.second.waits, 1);
    EXPECT_EQ(manifestFirst.secondError, QString());
    EXPECT_EQ(manifestFirst.second.sheets, QStringList({"Index1.jpg", "Index2.jpg"}));

    Recorder verify;
    EXPECT_FALSE(verifyTree(manifestRun(root.path()), verify));
    ASSERT_EQ(verify.verified.size(), 1u);
    EXPECT_EQ(verify.verified[0].sheets, QStringList({"Index1.jpg"}));
    Recorder again;
    EXPECT_EQ(runTree(manifestRun(root.path()), again).made, 1);
    Recorder clean;
    EXPECT_TRUE(verifyTree(manifestRun(root.path()), clean));
}

// A run whose last flush fails does not leave its manifests vouching for
// sheets that may not be on disk: the next run makes every folder again.
TEST(TreeRunEngine, FailedFlushWithdrawsTheManifestsOfTheRun)
{
    QTemporaryDir root;
    makeTree(root.path(), {{"a", 2}, {"b", 2}});
    fileSystemSync = [](int) {
        errno = EIO;
        return -1;
    };
    Recorder failing;
    QString error;
    try {
        runTree(requestFor(root.path()), failing);
    } catch (const IndexError &thrown) {
        error = thrown.message();
    }
    fileSystemSync = ::syncfs;
    EXPECT_EQ(error, QStringLiteral("Stream write error"));
    EXPECT_EQ(failing.outcomes.size(), 2);
    EXPECT_FALSE(QFile::exists(root.filePath("a/Index.manifest.jsonl")));
    EXPECT_FALSE(QFile::exists(root.filePath("b/Index.manifest.jsonl")));

    Recorder next;
    const TreeSummary summary = runTree(requestFor(root.path()), next);
    EXPECT_EQ(summary.made, 2);
    EXPECT_EQ(summary.upToDate, 0);
}
