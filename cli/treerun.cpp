#include "treerun.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QStringList>

#include "commandline.h"
#include "consoletext.h"
#include "core/filename.h"
#include "core/indexerror.h"
#include "files/imagefilelist.h"
#include "layout/sheetlayout.h"
#include "run/indexrun.h"
#include "tree/foldertree.h"
#include "tree/shard.h"

using namespace varnello;

namespace {

constexpr int failedExitCode = 1;
constexpr int picturesSkippedExitCode = 3;

void print(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = displayFileName(text).toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    std::fflush(stream);
}

QString systemReason()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// A folder of the tree that holds pictures, with the pictures it holds.
struct PictureFolder
{
    TreeFolder folder;
    QStringList pictures;
};

QString shownFolder(const QString &relativePath)
{
    return relativePath.isEmpty() ? QStringLiteral(".") : quotedName(relativePath);
}

// Creates `directory` and its parents as plain folders. The output tree is
// made by us alone: a part of it that is a link or a file is refused, so that
// nothing lands outside it.
void makeOutputFolder(const QString &root, const QString &relativePath)
{
    QString path = root;
    const QStringList parts = relativePath.split(u'/', Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        path += part;
        const QByteArray bytes = encodeFileName(path);
        struct stat status;
        if (::lstat(bytes.constData(), &status) == 0) {
            if (S_ISLNK(status.st_mode))
                throw IndexError(QStringLiteral("Will not write into %1: it is a symbolic link").arg(path), path);
            if (!S_ISDIR(status.st_mode))
                throw IndexError(QStringLiteral("Cannot create folder %1: it is a file").arg(path), path);
        } else if (::mkdir(bytes.constData(), 0777) != 0 && errno != EEXIST) {
            throw IndexError(QStringLiteral("Cannot create folder %1: %2").arg(path, systemReason()), path);
        }
        path += u'/';
    }
}

// The output root itself, as given: its parents may be anything the user
// chose, links included.
void makeOutputRoot(const QString &directory)
{
    QByteArray path;
    const QByteArray full = encodeFileName(directory);
    for (qsizetype slash = full.indexOf('/', 1); slash >= 0; slash = full.indexOf('/', slash + 1)) {
        path = full.left(slash);
        if (::mkdir(path.constData(), 0777) != 0 && errno != EEXIST)
            throw IndexError(QStringLiteral("Cannot create folder %1: %2")
                                 .arg(decodeFileName(path), systemReason()),
                             decodeFileName(path));
    }
    struct stat status;
    if (::stat(full.constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        throw IndexError(QStringLiteral("Cannot create folder %1").arg(directory), directory);
}

// Shows the progress over the tree: on a terminal one updating line with
// the folders done of the total, the pictures per second and the time left;
// otherwise one line per folder finished.
class TreeProgress : public RunObserver
{
public:
    TreeProgress(bool quiet, bool terminal, qsizetype folderCount, qsizetype pictureCount)
        : m_quiet(quiet), m_terminal(terminal), m_folderCount(folderCount),
          m_pictureCount(pictureCount)
    {
        m_clock.start();
    }

    void startFolder(const QString &relativePath)
    {
        m_folder = relativePath;
        m_folderDone = 0;
        m_folderTotal = 0;
        m_sheetCount = 0;
        redraw();
    }

    // The folder's pictures count as done, whatever was drawn of them.
    void finishFolder(qsizetype pictures, bool made)
    {
        ++m_foldersDone;
        m_picturesDone += pictures;
        m_folderDone = 0;
        if (made)
            ++m_made;
        else
            ++m_failed;
        if (!m_quiet && !m_terminal && made) {
            print(stdout, QStringLiteral("%1: %2 %3, %4 %5 written\n")
                              .arg(shownFolder(m_folder), QString::number(pictures),
                                   pictures == 1 ? QStringLiteral("picture") : QStringLiteral("pictures"),
                                   QString::number(m_sheetCount),
                                   m_sheetCount == 1 ? QStringLiteral("sheet") : QStringLiteral("sheets")));
        }
    }

    // A folder the walk could not read counts as failed without being started.
    void folderUnreadable() { ++m_failed; }

    void statusChanged(const QString &) override {}

    void progressChanged(std::int32_t done, std::int32_t total) override
    {
        m_folderDone = done;
        m_folderTotal = total;
        redraw();
    }

    void pictureFailed(const QString &path, const QString &message) override
    {
        m_skipped << QStringLiteral("%1: %2\n").arg(path, message);
    }

    void sheetWritten(const QString &, std::int32_t page) override
    {
        if (page > m_sheetCount)
            m_sheetCount = page;
    }

    const QStringList &skipped() const { return m_skipped; }
    qsizetype failed() const { return m_failed; }

    // Before an error message, so that it starts on a line of its own.
    void clearLine()
    {
        if (m_lineShown)
            print(stdout, QStringLiteral("\r\x1b[K"));
        m_lineShown = false;
    }

    // "12 folders: 10 made, 0 up to date, 2 failed; 340 pictures in 5.2 s"
    void printSummary()
    {
        clearLine();
        if (m_quiet)
            return;
        const qsizetype folders = m_made + m_failed;
        print(stdout, QStringLiteral("%1 %2: %3 made, %4 up to date, %5 failed; %6 %7 in %8 s\n")
                          .arg(QString::number(folders),
                               folders == 1 ? QStringLiteral("folder") : QStringLiteral("folders"),
                               QString::number(m_made), QString::number(m_upToDate),
                               QString::number(m_failed), QString::number(m_picturesDone),
                               m_picturesDone == 1 ? QStringLiteral("picture") : QStringLiteral("pictures"),
                               QString::number(double(m_clock.elapsed()) / 1000.0, 'f', 1)));
    }

private:
    void redraw()
    {
        if (m_quiet || !m_terminal)
            return;
        const qsizetype done = m_picturesDone + m_folderDone;
        const double seconds = double(m_clock.elapsed()) / 1000.0;
        QString rate = QStringLiteral("-- pictures/s");
        QString left;
        if (done > 0 && seconds > 0.0) {
            const double perSecond = double(done) / seconds;
            rate = QStringLiteral("%1 pictures/s").arg(perSecond, 0, 'f', 1);
            const qint64 remaining = qint64(double(m_pictureCount - done) / perSecond + 0.5);
            left = QStringLiteral(", %1:%2 left")
                       .arg(remaining / 60)
                       .arg(remaining % 60, 2, 10, QLatin1Char('0'));
        }
        QString line = QStringLiteral("folders %1/%2, %3%4 ")
                           .arg(QString::number(m_foldersDone), QString::number(m_folderCount),
                                rate, left);
        const QString where = QStringLiteral("(%1 %2/%3)")
                                  .arg(escapedControls(m_folder.isEmpty() ? QStringLiteral(".") : m_folder))
                                  .arg(m_folderDone)
                                  .arg(m_folderTotal);
        // The folder's path gives way in its middle on a narrow terminal; a
        // line that wraps could not be redrawn in place.
        winsize size{};
        qsizetype room = 79;
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1)
            room = size.ws_col - 1;
        if (line.size() + where.size() > room) {
            const qsizetype whereRoom = room - line.size();
            line = whereRoom >= 8 ? line + middleElided(where, whereRoom) : line.left(room);
        } else {
            line += where;
        }
        print(stdout, QStringLiteral("\r") + line + QStringLiteral("\x1b[K"));
        m_lineShown = true;
    }

    bool m_quiet;
    bool m_terminal;
    bool m_lineShown = false;
    qsizetype m_folderCount;
    qsizetype m_pictureCount;
    qsizetype m_foldersDone = 0;
    qsizetype m_picturesDone = 0;
    qsizetype m_made = 0;
    qsizetype m_upToDate = 0;
    qsizetype m_failed = 0;
    QString m_folder;
    std::int32_t m_folderDone = 0;
    std::int32_t m_folderTotal = 0;
    std::int32_t m_sheetCount = 0;
    QElapsedTimer m_clock;
    QStringList m_skipped;
};

void printError(const QString &program, const IndexError &error)
{
    if (error.filePath().isEmpty())
        print(stderr, QStringLiteral("%1: %2\n").arg(program, error.message()));
    else
        print(stderr, QStringLiteral("%1: %2: %3\n").arg(program, error.filePath(), error.message()));
}

// The folder's pictures that no --exclude leaves out.
QStringList includedPictures(const QStringList &paths, const TreeFolder &folder,
                             const QStringList &excludes)
{
    if (excludes.isEmpty())
        return paths;
    QStringList included;
    for (const QString &path : paths) {
        const QString name = path.mid(folder.directory.size());
        const QString relative = folder.relativePath.isEmpty() ? name : folder.relativePath + u'/' + name;
        if (!excludedByGlobs(excludes, relative))
            included << path;
    }
    return included;
}

// "2024/trip: 20 pictures, 2 sheets (Index1.jpg ... Index2.jpg)" for --dry-run.
void printFolderPlan(const CommandLineRequest &request, const PictureFolder &entry,
                     const QString &outputDirectory)
{
    const SheetGeometry geometry = sheetGeometry(layoutSettings(request.settings),
                                                 std::int32_t(entry.pictures.size()));
    IndexSettings sheetSettings = request.settings;
    sheetSettings.directory = outputDirectory;
    const bool onePerSheet = sheetFormatEntry(request.options.format).onePerSheet();
    const std::int32_t files = onePerSheet ? geometry.sheetCount : 1;
    QString names = quotedName(sheetFileName(sheetSettings, 1, request.options.format));
    if (files > 1)
        names += QStringLiteral(" ... ") + quotedName(sheetFileName(sheetSettings, files, request.options.format));
    print(stdout, QStringLiteral("%1: %2 %3, %4 %5 (%6)\n")
                      .arg(shownFolder(entry.folder.relativePath),
                           QString::number(entry.pictures.size()),
                           entry.pictures.size() == 1 ? QStringLiteral("picture") : QStringLiteral("pictures"),
                           QString::number(geometry.sheetCount),
                           geometry.sheetCount == 1 ? QStringLiteral("sheet") : QStringLiteral("sheets"),
                           names));
}

} // namespace

int runTree(const CommandLineRequest &request, const QString &program)
{
    const QString &outputRoot = request.options.outputDirectory;
    const QString &root = request.settings.directory;
    const bool keepGoing = request.options.keepGoing;

    std::vector<TreeFolder> folders;
    std::vector<TreeFault> faults;
    if (request.recursive) {
        FolderTree tree;
        tree.walk(root, {request.excludes, request.followLinks, outputRoot});
        folders = tree.folders();
        faults = tree.faults();
        if (request.shard) {
            std::erase_if(folders, [&](const TreeFolder &folder) {
                return !shardHolds(*request.shard, folder.relativePath);
            });
            // A folder that cannot be read is reported by the task that owns it.
            std::erase_if(faults, [&](const TreeFault &fault) {
                return !shardHolds(*request.shard, fault.directory.mid(root.size()).chopped(1));
            });
        }
    } else {
        folders.push_back({QString(), root});
    }
    for (const TreeFault &fault : faults)
        printError(program, IndexError(QStringLiteral("Cannot read folder: %1").arg(fault.message), fault.directory));
    if (!faults.empty() && !keepGoing)
        return failedExitCode;

    std::vector<PictureFolder> pictureFolders;
    qsizetype pictureCount = 0;
    for (TreeFolder &folder : folders) {
        ImageFileList list;
        list.scan(folder.directory, request.settings.indexName);
        QStringList pictures = includedPictures(list.paths(), folder, request.excludes);
        if (pictures.isEmpty())
            continue;
        pictureCount += pictures.size();
        pictureFolders.push_back({std::move(folder), std::move(pictures)});
    }

    const auto outputDirectoryOf = [&](const TreeFolder &folder) {
        if (outputRoot.isEmpty())
            return folder.directory;
        return folder.relativePath.isEmpty() ? outputRoot : outputRoot + folder.relativePath + u'/';
    };
    if (request.dryRun) {
        for (const PictureFolder &entry : pictureFolders)
            printFolderPlan(request, entry, outputDirectoryOf(entry.folder));
        print(stdout, QStringLiteral("%1 %2 with pictures, %3\n")
                          .arg(QString::number(pictureFolders.size()),
                               pictureFolders.size() == 1 ? QStringLiteral("folder") : QStringLiteral("folders"),
                               filesFoundText(pictureCount).trimmed()));
        return 0;
    }

    TreeProgress progress(request.quiet, isatty(STDOUT_FILENO) == 1,
                          qsizetype(pictureFolders.size()), pictureCount);
    for (std::size_t i = 0; i < faults.size(); ++i)
        progress.folderUnreadable();
    try {
        if (!outputRoot.isEmpty())
            makeOutputRoot(outputRoot);
    } catch (const IndexError &error) {
        printError(program, error);
        return failedExitCode;
    }

    for (const PictureFolder &entry : pictureFolders) {
        progress.startFolder(entry.folder.relativePath);
        bool made = false;
        try {
            // A followed link may lead out of FOLDER; sheets are written
            // only inside the tree the user named.
            if (entry.folder.outsideRoot && outputRoot.isEmpty())
                throw IndexError(QStringLiteral("Will not write sheets here: the folder lies outside "
                                                "%1 (give --output to index it)")
                                     .arg(request.folder),
                                 entry.folder.directory);
            if (!outputRoot.isEmpty())
                makeOutputFolder(outputRoot, entry.folder.relativePath);
            IndexSettings settings = request.settings;
            settings.directory = entry.folder.directory;
            RunOptions options = request.options;
            options.outputDirectory = outputDirectoryOf(entry.folder);
            runIndex(settings, entry.pictures, options, progress);
            made = true;
        } catch (const IndexError &error) {
            progress.clearLine();
            printError(program, error);
        } catch (const std::exception &error) {
            progress.clearLine();
            print(stderr, QStringLiteral("%1: %2: %3\n")
                              .arg(program, entry.folder.directory, QString::fromLocal8Bit(error.what())));
        }
        progress.finishFolder(entry.pictures.size(), made);
        if (!made && !keepGoing)
            break;
    }
    progress.printSummary();
    print(stderr, progress.skipped().join(QString()));
    if (progress.failed() > 0)
        return failedExitCode;
    return progress.skipped().isEmpty() ? 0 : picturesSkippedExitCode;
}
