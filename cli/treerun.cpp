#include "treerun.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QStringList>

#include "commandline.h"
#include "consoletext.h"
#include "core/filename.h"
#include "core/indexerror.h"
#include "files/imagefilelist.h"
#include "layout/sheetlayout.h"
#include "run/indexrun.h"
#include "tree/capturetime.h"
#include "tree/foldertree.h"
#include "tree/manifest.h"
#include "tree/shard.h"

using namespace varnello;

namespace {

constexpr int failedExitCode = 1;
constexpr int picturesSkippedExitCode = 3;
constexpr int differencesExitCode = 4;

// The error's text with the library's or the system's own words after it.
QString wordedMessage(const IndexError &error)
{
    return error.detail().isEmpty() ? error.message() : error.message() + QStringLiteral(": ") + error.detail();
}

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

    // Left as it is: its pictures count as done without being drawn.
    void folderUpToDate(const QString &relativePath, qsizetype pictures)
    {
        m_folder = relativePath;
        ++m_foldersDone;
        ++m_upToDate;
        m_pictureCount -= pictures;
        if (!m_quiet && !m_terminal)
            print(stdout, QStringLiteral("%1: up to date\n").arg(shownFolder(relativePath)));
        redraw();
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

    void pictureFailed(const QString &path, const IndexError &error) override
    {
        m_skipped << QStringLiteral("%1: %2\n").arg(quotedName(path), wordedMessage(error));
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
        const qsizetype folders = m_made + m_upToDate + m_failed;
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

// Passes everything a run tells on to the progress, and notes where each
// picture stands for the folder's manifest.
class ManifestRecorder : public RunObserver
{
public:
    ManifestRecorder(RunObserver &next, const IndexSettings &settings)
        : m_next(next), m_layout(layoutSettings(settings))
    {
    }

    void statusChanged(const QString &text) override { m_next.statusChanged(text); }

    void pictureStarted(std::int32_t index, std::int32_t count, const QString &path) override
    {
        if (!m_geometry)
            m_geometry = sheetGeometry(m_layout, count);
        const std::int32_t perSheet = std::int32_t(m_geometry->picturesPerSheet);
        const std::int32_t columns = std::int32_t(m_geometry->columns);
        const std::int32_t slot = index % perSheet;
        ManifestEntry &entry = m_entries[path];
        entry.page = index / perSheet + 1;
        entry.row = slot / columns + 1;
        entry.column = slot % columns + 1;
        m_next.pictureStarted(index, count, path);
    }

    void pictureDrawn(const QString &path, std::int32_t width, std::int32_t height) override
    {
        ManifestEntry &entry = m_entries[path];
        entry.width = width;
        entry.height = height;
        m_next.pictureDrawn(path, width, height);
    }

    void progressChanged(std::int32_t done, std::int32_t total) override { m_next.progressChanged(done, total); }
    bool stopRequested() override { return m_next.stopRequested(); }

    void pictureFailed(const QString &path, const IndexError &error) override
    {
        m_entries[path].error = error.message();
        m_next.pictureFailed(path, error);
    }

    void sheetWritten(const QString &path, std::int32_t page) override
    {
        m_sheets.insert(page, QFileInfo(path).fileName());
        m_next.sheetWritten(path, page);
    }

    void earlierSheetsRemoved(std::int32_t count) override { m_next.earlierSheetsRemoved(count); }

    // The manifest of `pictures` (in the run's order, all in `directory`),
    // with what was learnt of each file beside the run (pictureFacts).
    Manifest manifest(const QJsonObject &settings, const QString &directory, const QStringList &pictures,
                      std::vector<ManifestEntry> facts) const
    {
        Manifest manifest{settings, {}};
        for (qsizetype i = 0; i < pictures.size(); ++i) {
            const QString &path = pictures.at(i);
            ManifestEntry entry = m_entries.value(path);
            entry.name = path.mid(directory.size());
            // A PDF's pages share its one file.
            if (entry.page > 0)
                entry.sheet = m_sheets.value(entry.page, m_sheets.value(1));
            entry.stamp = facts[std::size_t(i)].stamp;
            entry.sha256 = std::move(facts[std::size_t(i)].sha256);
            entry.captured = std::move(facts[std::size_t(i)].captured);
            manifest.entries.push_back(std::move(entry));
        }
        return manifest;
    }

private:
    RunObserver &m_next;
    LayoutSettings m_layout;
    std::optional<SheetGeometry> m_geometry;
    QHash<QString, ManifestEntry> m_entries;
    QHash<std::int32_t, QString> m_sheets;
};

// Each picture's stamp, hash and capture time: a second read of every file,
// which runs on a thread of its own beside the run's decoding.
std::vector<ManifestEntry> pictureFacts(const QStringList &pictures)
{
    std::vector<ManifestEntry> facts(std::size_t(pictures.size()));
    for (qsizetype i = 0; i < pictures.size(); ++i) {
        ManifestEntry &entry = facts[std::size_t(i)];
        entry.stamp = fileStamp(pictures.at(i));
        entry.sha256 = fileSha256(pictures.at(i));
        entry.captured = captureTime(pictures.at(i));
    }
    return facts;
}

// Whether the folder's manifest was made with `settings` from exactly these
// pictures (names, sizes, modification times), and its sheets are there.
bool upToDate(const QString &manifestPath, const QJsonObject &settings, const QString &directory,
              const QStringList &pictures, const QString &outputDirectory)
{
    const std::optional<Manifest> manifest = readManifest(manifestPath);
    if (!manifest || manifest->settings != settings
        || manifest->entries.size() != std::size_t(pictures.size()))
        return false;
    QHash<QString, FileStamp> recorded;
    for (const ManifestEntry &entry : manifest->entries) {
        recorded.insert(entry.name, entry.stamp);
        struct stat status;
        if (!entry.sheet.isEmpty()
            && ::lstat(encodeFileName(outputDirectory + entry.sheet).constData(), &status) != 0)
            return false;
    }
    for (const QString &path : pictures) {
        const auto found = recorded.constFind(path.mid(directory.size()));
        try {
            if (found == recorded.constEnd() || *found != fileStamp(path))
                return false;
        } catch (const IndexError &) {
            return false; // gone since the scan: remade, and the run reports it
        }
    }
    return true;
}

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

// Compares each folder's pictures with its manifest, reading every picture
// again; prints the differences folder by folder. True when all match.
template <typename OutputDirectoryOf>
bool verifyTree(const CommandLineRequest &request, const std::vector<PictureFolder> &folders,
                const OutputDirectoryOf &outputDirectoryOf, const QString &manifestName)
{
    qsizetype differing = 0;
    for (const PictureFolder &entry : folders) {
        const std::optional<Manifest> manifest = readManifest(outputDirectoryOf(entry.folder) + manifestName);
        QHash<QString, QByteArray> recorded;
        if (manifest) {
            for (const ManifestEntry &line : manifest->entries)
                recorded.insert(line.name, line.sha256);
        }
        QStringList differences;
        for (const QString &path : entry.pictures) {
            const QString name = path.mid(entry.folder.directory.size());
            const auto found = recorded.constFind(name);
            if (found == recorded.constEnd()) {
                differences << QStringLiteral("  new: %1\n").arg(quotedName(name));
                continue;
            }
            QByteArray hash;
            try {
                hash = fileSha256(path);
            } catch (const IndexError &error) {
                differences << QStringLiteral("  changed: %1 (%2)\n").arg(quotedName(name), error.message());
                recorded.remove(name);
                continue;
            }
            if (hash != *found)
                differences << QStringLiteral("  changed: %1\n").arg(quotedName(name));
            recorded.remove(name);
        }
        QStringList missing = recorded.keys();
        std::sort(missing.begin(), missing.end());
        for (const QString &name : missing)
            differences << QStringLiteral("  missing: %1\n").arg(quotedName(name));
        if (differences.isEmpty())
            continue;
        ++differing;
        print(stdout, QStringLiteral("%1:%2\n%3")
                          .arg(shownFolder(entry.folder.relativePath),
                               manifest ? QString() : QStringLiteral(" no manifest"),
                               differences.join(QString())));
    }
    if (!request.quiet) {
        const qsizetype count = qsizetype(folders.size());
        print(stdout, QStringLiteral("%1 %2 verified: %3 %4, %5 %6\n")
                          .arg(QString::number(count),
                               count == 1 ? QStringLiteral("folder") : QStringLiteral("folders"),
                               QString::number(count - differing),
                               count - differing == 1 ? QStringLiteral("matches") : QStringLiteral("match"),
                               QString::number(differing),
                               differing == 1 ? QStringLiteral("differs") : QStringLiteral("differ")));
    }
    return differing == 0;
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
                QString relative = fault.directory.mid(root.size());
                if (relative.endsWith(u'/'))
                    relative.chop(1);
                return !shardHolds(*request.shard, relative);
            });
        }
    } else {
        folders.push_back({QString(), root});
    }
    for (const TreeFault &fault : faults)
        printError(program, IndexError(QStringLiteral("Cannot read folder: %1").arg(fault.message), fault.directory));
    if (!faults.empty() && !keepGoing)
        return failedExitCode;

    const auto outputDirectoryOf = [&](const TreeFolder &folder) {
        if (outputRoot.isEmpty())
            return folder.directory;
        return folder.relativePath.isEmpty() ? outputRoot : outputRoot + folder.relativePath + u'/';
    };
    const QString manifestName = manifestFileName(request.settings.indexName);

    std::vector<PictureFolder> pictureFolders;
    qsizetype pictureCount = 0;
    for (TreeFolder &folder : folders) {
        ImageFileList list;
        list.scan(folder.directory, request.settings.indexName, request.options.thumbnails.formats);
        QStringList pictures = includedPictures(list.paths(), folder, request.excludes);
        // A folder whose pictures have all gone still has its manifest to
        // answer to.
        if (pictures.isEmpty()
            && !(request.verify && ::access(encodeFileName(outputDirectoryOf(folder) + manifestName).constData(), F_OK) == 0))
            continue;
        pictureCount += pictures.size();
        pictureFolders.push_back({std::move(folder), std::move(pictures)});
    }

    if (request.verify)
        return verifyTree(request, pictureFolders, outputDirectoryOf, manifestName) ? 0 : differencesExitCode;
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

    const QJsonObject manifestSettings = varnello::manifestSettings(request.settings, request.options);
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
            const QString manifestPath = options.outputDirectory + manifestName;
            if (!request.manifest) {
                runIndex(settings, entry.pictures, options, progress);
            } else if (!request.force && upToDate(manifestPath, manifestSettings, settings.directory,
                                                  entry.pictures, options.outputDirectory)) {
                progress.folderUpToDate(entry.folder.relativePath, entry.pictures.size());
                continue;
            } else {
                // The future's destructor waits for the thread however
                // the run ends.
                std::future<std::vector<ManifestEntry>> facts =
                    std::async(std::launch::async, pictureFacts, std::cref(entry.pictures));
                ManifestRecorder recorder(progress, settings);
                runIndex(settings, entry.pictures, options, recorder);
                writeManifest(manifestPath, recorder.manifest(manifestSettings, settings.directory,
                                                              entry.pictures, facts.get()));
            }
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
