#include "files/heldfolder.h"

#include <cstdlib>
#include <functional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "core/filename.h"
#include "core/indexerror.h"
#include "draw/sheetraster.h"
#include "files/replacingfile.h"
#include "output/htmlpage.h"
#include "output/jpegwriter.h"
#include "run/indexrun.h"
#include "tree/treerun.h"
#include "testsupport.h"

using namespace varnello;

namespace {

std::vector<std::uint8_t> pictureBytes()
{
    SheetRaster raster(40, 30);
    raster.fill(SheetRect{0, 0, 20, 30}, 0x0000FFu);
    return encodeJpeg(raster, false, 0, false);
}

void writePictures(const QString &folder, int count)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    for (int i = 0; i < count; ++i) {
        QFile file(QStringLiteral("%1/p%2.jpg").arg(folder).arg(i, 2, 10, QLatin1Char('0')));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const std::vector<std::uint8_t> bytes = pictureBytes();
        file.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()));
    }
}

QStringList picturesIn(const QString &folder)
{
    QStringList paths;
    for (const QString &name : QDir(folder).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name))
        paths << folder + u'/' + name;
    return paths;
}

// Moves `folder` aside to "<folder>.old" and leaves a link to `target` at
// its name: what a hostile user of a shared folder can do at any moment.
void swapForLink(const QString &folder, const QString &target)
{
    const QByteArray name = encodeFileName(folder);
    ASSERT_EQ(::rename(name.constData(), (name + ".old").constData()), 0);
    ASSERT_EQ(::symlink(encodeFileName(target).constData(), name.constData()), 0);
}

// Removes everything under the open folder `fd`, however deep: a tree past
// PATH_MAX is beyond QDir.
void removeContents(int fd)
{
    DIR *dir = ::fdopendir(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const int child = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child >= 0) {
            removeContents(child);
            ::close(child);
            ::unlinkat(fd, name.constData(), AT_REMOVEDIR);
        } else {
            ::unlinkat(fd, name.constData(), 0);
        }
    }
    ::closedir(dir);
}

// Hides /proc for its lifetime.
struct ProcHidden
{
    explicit ProcHidden(bool hidden) { hideProcessFilesForTesting(hidden); }
    ~ProcHidden() { hideProcessFilesForTesting(false); }
};

// Calls `action` once, at the first picture of the folder `folder` (or of
// any folder when empty): after the run has opened where it writes.
class SwapAtFirstPicture : public TreeObserver
{
public:
    SwapAtFirstPicture(QString folder, std::function<void()> action)
        : m_folder(std::move(folder)), m_action(std::move(action))
    {
    }
    void pictureStarted(std::int32_t, std::int32_t, const QString &path) override
    {
        if (m_action && path.startsWith(m_folder)) {
            m_action();
            m_action = nullptr;
        }
    }
    void folderDone(const PlannedFolder &, FolderOutcome, const IndexError *error) override
    {
        if (error)
            errors << error->message();
    }
    void treePageFailed(const IndexError &error) override { errors << error.message(); }

    QStringList errors;

private:
    QString m_folder;
    std::function<void()> m_action;
};

// A run's folder swapped for a link once the run has opened it: with /proc
// or without, the sheets go into the folder the run holds (now moved
// aside), the earlier ones above the last page and the earlier page are
// removed from it, and nothing at all appears where the link points.
TEST(HeldFolder, APlainRunsFolderSwappedForALinkReceivesNothing)
{
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "without /proc" : "with /proc");
        QTemporaryDir pictures;
        QTemporaryDir top;
        QTemporaryDir elsewhere;
        writePictures(pictures.path(), 9);
        const QString out = top.filePath(QStringLiteral("out"));
        ASSERT_TRUE(QDir().mkpath(out));

        IndexSettings settings;
        settings.directory = pictures.path() + u'/';
        settings.thumbsPerRow = 2;
        settings.thumbRows = 2;
        RunOptions options;
        options.jobs = 1;
        options.outputDirectory = out + u'/';
        options.html = true;
        RunObserver quiet;
        ASSERT_TRUE(runIndex(settings, picturesIn(pictures.path()), options, quiet));
        ASSERT_EQ(filesUnder(out), QStringList({"Index.html", "Index1.jpg", "Index2.jpg", "Index3.jpg"}));

        // Now one sheet, no page: the others are the run's to remove.
        const ProcHidden hiding(hidden);
        settings.thumbsPerRow = 3;
        settings.thumbRows = 3;
        options.html = false;
        SwapAtFirstPicture swapping({}, [&] { swapForLink(out, elsewhere.path()); });
        ASSERT_TRUE(runIndex(settings, picturesIn(pictures.path()), options, swapping));
        EXPECT_EQ(filesUnder(elsewhere.path()), QStringList());
        EXPECT_EQ(filesUnder(out + QStringLiteral(".old")), QStringList({"Index1.jpg"}));
    }
}

// The same for a tree run's folder under --output, its manifest and web
// page included, and for the front page at the top.
TEST(HeldFolder, ATreeRunsFolderSwappedForALinkReceivesNothing)
{
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "without /proc" : "with /proc");
        QTemporaryDir root;
        QTemporaryDir out;
        QTemporaryDir elsewhere;
        writePictures(root.filePath(QStringLiteral("a")), 3);
        writePictures(root.filePath(QStringLiteral("b")), 2);

        TreeRequest request;
        request.settings.directory = root.path() + u'/';
        request.recursive = true;
        request.manifest = true;
        request.options.jobs = 1;
        request.options.html = true;
        request.options.outputDirectory = out.path() + u'/';
        const ProcHidden hiding(hidden);
        const QString swapped = out.filePath(QStringLiteral("a"));
        SwapAtFirstPicture swapping(root.filePath(QStringLiteral("a/")), [&] { swapForLink(swapped, elsewhere.path()); });
        const TreeSummary summary = runTree(request, swapping);
        EXPECT_EQ(summary.failed, 0) << swapping.errors.join(u'\n').toStdString();
        EXPECT_EQ(summary.made, 2);
        EXPECT_EQ(filesUnder(elsewhere.path()), QStringList());
        EXPECT_EQ(filesUnder(swapped + QStringLiteral(".old")),
                  QStringList({"Index.html", "Index.manifest.jsonl", "Index1.jpg"}));
        EXPECT_TRUE(QFile::exists(out.filePath(QLatin1String(treePageFileName))));
    }
}

// Without /proc a held folder's path is one that nothing on disk answers
// to: a reader that would open it by name fails instead of following one.
TEST(HeldFolder, WithoutProcAHeldPathReachesOnlyThroughItsDescriptor)
{
    QTemporaryDir folder;
    const FileDescriptor held(::open(encodeFileName(folder.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(held.isOpen());
    const ProcHidden hiding(true);
    const QString path = heldFolderPath(held.get());
    writeFileReplacing(path + QStringLiteral("sheet.jpg"), {1, 2, 3});
    EXPECT_EQ(filesUnder(folder.path()), QStringList({"sheet.jpg"}));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral("sheet.jpg")));
    struct stat status;
    EXPECT_EQ(statAt(path + QStringLiteral("sheet.jpg"), &status, AT_SYMLINK_NOFOLLOW), 0);
    EXPECT_EQ(unlinkAt(path + QStringLiteral("sheet.jpg")), 0);
    EXPECT_EQ(filesUnder(folder.path()), QStringList());
}

// Folders nested past PATH_MAX: each is walked, read and written through
// its parent's descriptor, and made like any other.
TEST(HeldFolder, FoldersPastPathMaxAreMade)
{
    QTemporaryDir root;
    const QString part(200, u'd');
    constexpr int depth = 24;
    QString deepest = root.path();
    for (int level = 0; level < depth; ++level) {
        deepest += u'/' + part;
        // mkdir by a path past PATH_MAX fails: made from the parent's descriptor.
        const PathAt parent = pathAt(deepest.left(deepest.lastIndexOf(u'/')));
        const int fd = ::openat(parent.folder, parent.name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << level;
        ASSERT_EQ(::mkdirat(fd, encodeFileName(part).constData(), 0777), 0) << level;
        if (level >= depth - 4)
            writeFileReplacing(deepest + QStringLiteral("/p.jpg"), pictureBytes());
        ::close(fd);
    }
    ASSERT_GT(encodeFileName(deepest).size(), 4096);

    TreeRequest request;
    request.settings.directory = root.path() + u'/';
    request.recursive = true;
    request.manifest = true;
    request.options.jobs = 1;
    SwapAtFirstPicture observer({}, nullptr);
    const TreeSummary summary = runTree(request, observer);
    EXPECT_EQ(summary.failed, 0) << observer.errors.join(u'\n').toStdString();
    EXPECT_EQ(summary.made, 4);
    // Looked at part by part, as nothing else reaches them.
    QString folder = root.path();
    for (int level = 0; level < depth; ++level) {
        folder += u'/' + part;
        struct stat status;
        const bool sheet = statAt(folder + QStringLiteral("/Index1.jpg"), &status, AT_SYMLINK_NOFOLLOW) == 0;
        EXPECT_EQ(sheet, level >= depth - 4) << level;
    }
    const int top = ::open(encodeFileName(root.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    removeContents(top);
    ::close(top);
}

// A disk that takes two names of a run for one file (blind to letter case;
// here a hard link stands in for it): the second name is refused in words
// and the file written under the first stays as it was.
TEST(HeldFolder, ANameThatIsAnotherOfTheRunsFilesIsRefused)
{
    QTemporaryDir folder;
    const QString first = folder.filePath(QStringLiteral("Index.html"));
    const QString second = folder.filePath(QStringLiteral("index.html"));
    const WrittenNames names;
    writeFileReplacing(first, {1, 2, 3});
    ASSERT_EQ(::link(encodeFileName(first).constData(), encodeFileName(second).constData()), 0);
    try {
        writeFileReplacing(second, {4, 5});
        ADD_FAILURE() << "not refused";
    } catch (const IndexError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Will not write %1: on this disk it is the same file as "
                                                  "Index.html, written by this run")
                                       .arg(second));
    }
    QFile kept(first);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("\x01\x02\x03", 3));
    EXPECT_EQ(filesUnder(folder.path()), QStringList({"Index.html", "index.html"}));
    // The same name again is the run replacing its own file.
    writeFileReplacing(first, {6});
}

// In a tree run: the top folder's page and the front page are two files
// even where the disk takes them for one, and the front page is refused.
TEST(HeldFolder, TheFrontPageNeverReplacesTheTopFoldersPage)
{
    QTemporaryDir root;
    writePictures(root.path(), 2);
    TreeRequest request;
    request.settings.directory = root.path() + u'/';
    request.recursive = true;
    request.options.jobs = 1;
    request.options.html = true;
    class LinkAfterTop : public SwapAtFirstPicture
    {
    public:
        using SwapAtFirstPicture::SwapAtFirstPicture;
        QString top;
        void folderDone(const PlannedFolder &folder, FolderOutcome outcome, const IndexError *error) override
        {
            SwapAtFirstPicture::folderDone(folder, outcome, error);
            ASSERT_EQ(::link(encodeFileName(top + QStringLiteral("/Index.html")).constData(),
                             encodeFileName(top + u'/' + QLatin1String(treePageFileName)).constData()),
                      0);
        }
    } observer({}, nullptr);
    observer.top = root.path();
    const QByteArray before = [&] {
        const TreeSummary made = runTree(request, observer);
        EXPECT_EQ(made.failed, 1);
        QFile page(root.filePath(QStringLiteral("Index.html")));
        EXPECT_TRUE(page.open(QIODevice::ReadOnly));
        return page.readAll();
    }();
    ASSERT_EQ(observer.errors.size(), 1);
    EXPECT_TRUE(observer.errors[0].startsWith(QStringLiteral("Will not write %1/%2: on this disk it is the same file")
                                                  .arg(root.path(), QLatin1String(treePageFileName))))
        << observer.errors[0].toStdString();
    // Still the folder's own page, linking its sheet.
    EXPECT_TRUE(before.contains("Index1.jpg"));
}

// On a real disk blind to letter case (vfat, as camera cards are), where
// the machine lets us make one: the top folder's page and the front page
// both stand.
TEST(HeldFolder, ACaseBlindDiskKeepsBothPages)
{
    const QString mkfs = QStandardPaths::findExecutable(QStringLiteral("mkfs.vfat"),
                                                        {QStringLiteral("/sbin"), QStringLiteral("/usr/sbin")});
    if (::geteuid() != 0 || mkfs.isEmpty())
        GTEST_SKIP() << "needs root and mkfs.vfat";
    QTemporaryDir work;
    const QString image = work.filePath(QStringLiteral("card.img"));
    const QString mountPoint = work.filePath(QStringLiteral("card"));
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    QFile(image).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile(image).resize(16 << 20));
    if (QProcess::execute(mkfs, {QStringLiteral("-n"), QStringLiteral("CARD"), image}) != 0
        || QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image, mountPoint})
               != 0)
        GTEST_SKIP() << "cannot make or mount a vfat disk here";
    const QString root = mountPoint + QStringLiteral("/DCIM");
    writePictures(root, 2);
    writePictures(root + QStringLiteral("/sub"), 1);
    TreeRequest request;
    request.settings.directory = root + u'/';
    request.recursive = true;
    request.manifest = true;
    request.options.jobs = 1;
    request.options.html = true;
    SwapAtFirstPicture observer({}, nullptr);
    const TreeSummary summary = runTree(request, observer);
    EXPECT_EQ(summary.failed, 0) << observer.errors.join(u'\n').toStdString();
    const QStringList files = filesUnder(root);
    QProcess::execute(QStringLiteral("umount"), {mountPoint});
    EXPECT_TRUE(files.contains(QStringLiteral("Index.html")));
    EXPECT_TRUE(files.contains(QLatin1String(treePageFileName)));
}

} // namespace
