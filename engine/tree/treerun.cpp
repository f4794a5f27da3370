#include "tree/treerun.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>
#include <thread>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <QHash>
#include <QJsonArray>

#include "core/filename.h"
#include "core/indexerror.h"
#include "files/filedescriptor.h"
#include "files/imagefilelist.h"
#include "files/replacingfile.h"
#include "output/htmlpage.h"
#include "picture/pictureformats.h"
#include "run/sheetfiles.h"
#include "tree/capturetime.h"
#include "tree/manifest.h"
#include "tree/treepage.h"
#include "run/picturescan.h"

namespace varnello {

void (*treeRunTestHook)(const QString &folderDirectory) = nullptr;

namespace {

using Identity = std::pair<std::uint64_t, std::uint64_t>;

Identity identityOf(const struct stat &status)
{
    return {std::uint64_t(status.st_dev), std::uint64_t(status.st_ino)};
}

// The path with every link resolved, ending with '/'; empty when it does not
// exist.
QString realFolder(const QString &path)
{
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(encodeFileName(path).constData(), nullptr),
                                                           &std::free);
    if (!real)
        return {};
    QString result = decodeFileName(QByteArray(real.get()));
    if (!result.endsWith(u'/'))
        result += u'/';
    return result;
}

// The path that reaches the open folder itself, whatever is done to its
// name meanwhile: the kernel's own link to the descriptor.
QString descriptorPath(const FileDescriptor &folder, const QString &path)
{
    static const bool available = ::access("/proc/self/fd", X_OK) == 0;
    return available ? QStringLiteral("/proc/self/fd/%1/").arg(folder.get()) : path;
}

// The folder's pictures that no --exclude leaves out.
QStringList includedPictures(const QStringList &paths, const TreeFolder &folder, const QStringList &excludes)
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

QString outputDirectoryOf(const TreeRequest &request, const TreeFolder &folder)
{
    const QString &outputRoot = request.options.outputDirectory;
    if (outputRoot.isEmpty())
        return folder.directory;
    return folder.relativePath.isEmpty() ? outputRoot : outputRoot + folder.relativePath + u'/';
}

// The walk (or the root alone), sharded; the folders it could not read are
// told to the observer and counted in `faults`.
std::vector<TreeFolder> walkedFolders(const TreeRequest &request, TreeObserver &observer, qsizetype *faults,
                                      std::vector<TreePageFolder> *unreadable = nullptr)
{
    const QString &root = request.settings.directory;
    std::vector<TreeFolder> folders;
    *faults = 0;
    if (!request.recursive) {
        TreeFolder folder{QString(), root};
        struct stat status;
        if (::stat(encodeFileName(root).constData(), &status) == 0) {
            folder.device = identityOf(status).first;
            folder.inode = identityOf(status).second;
        }
        folders.push_back(std::move(folder));
        return folders;
    }
    FolderTree tree;
    tree.walk(root, {request.excludes, request.followLinks, request.options.outputDirectory});
    folders = tree.folders();
    if (request.shard) {
        std::erase_if(folders, [&](const TreeFolder &folder) {
            return !shardHolds(*request.shard, folder.relativePath);
        });
    }
    for (const TreeFault &fault : tree.faults()) {
        QString relative = fault.directory.mid(root.size());
        if (relative.endsWith(u'/'))
            relative.chop(1);
        // A folder that cannot be read is reported by the task that owns it.
        if (request.shard && !shardHolds(*request.shard, relative))
            continue;
        ++*faults;
        observer.folderUnreadable(IndexError(QStringLiteral("Cannot read folder"), fault.directory, fault.message));
        if (unreadable)
            unreadable->push_back({relative, 0, TreePageFolder::State::Failed,
                                   QStringLiteral("Cannot read folder: %1").arg(fault.message)});
    }
    return folders;
}

// An output root that holds the root: a folder of the tree mirrored under it
// may be another folder of the tree itself, whose sheets would be replaced.
void checkOverlap(const TreeRequest &request)
{
    const QString &outputRoot = request.options.outputDirectory;
    if (outputRoot.isEmpty() || !request.recursive)
        return;
    const QString realRoot = realFolder(request.settings.directory);
    // The output root may not exist yet: its nearest existing parent decides.
    QString existing = outputRoot;
    QString rest;
    while (realFolder(existing).isEmpty() && existing.size() > 1) {
        QString trimmed = existing;
        trimmed.chop(1);
        const qsizetype slash = trimmed.lastIndexOf(u'/');
        rest = trimmed.mid(slash + 1) + u'/' + rest;
        existing = trimmed.left(slash + 1);
    }
    const QString realOutput = realFolder(existing) + rest;
    if (realRoot != realOutput && realRoot.startsWith(realOutput))
        throw IndexError(QStringLiteral("Will not write sheets into %1: it holds %2, and a folder of it "
                                        "mirrored there could be one of its own folders (choose an output "
                                        "folder outside it)")
                             .arg(outputRoot, request.settings.directory),
                         outputRoot);
}

// The mirror of `relativePath` under the open output root, made as plain
// folders and opened part by part without following a link, so that
// nothing lands outside it.
FileDescriptor openOutputFolder(const FileDescriptor &outputRoot, const QString &outputRootPath,
                                const QString &relativePath)
{
    FileDescriptor folder(::fcntl(outputRoot.get(), F_DUPFD_CLOEXEC, 0));
    QString path = outputRootPath;
    for (const QString &part : relativePath.split(u'/', Qt::SkipEmptyParts)) {
        path += part;
        const QByteArray name = encodeFileName(part);
        if (::mkdirat(folder.get(), name.constData(), 0777) != 0 && errno != EEXIST)
            throw IndexError(QStringLiteral("Cannot create folder %1").arg(path), path, systemReason(errno));
        FileDescriptor next(::openat(folder.get(), name.constData(),
                                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.isOpen()) {
            struct stat status;
            if (::fstatat(folder.get(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
                if (S_ISLNK(status.st_mode))
                    throw IndexError(QStringLiteral("Will not write into %1: it is a symbolic link").arg(path), path);
                if (!S_ISDIR(status.st_mode))
                    throw IndexError(QStringLiteral("Cannot create folder %1: it is a file").arg(path), path);
            }
            throw IndexError(QStringLiteral("Cannot create folder %1").arg(path), path, systemReason(errno));
        }
        folder = std::move(next);
        path += u'/';
    }
    return folder;
}

// Creates the output root and its parents: they may be anything the user
// chose, links included.
FileDescriptor openOutputRoot(const QString &directory)
{
    const QByteArray full = encodeFileName(directory);
    for (qsizetype slash = full.indexOf('/', 1); slash >= 0; slash = full.indexOf('/', slash + 1)) {
        const QByteArray path = full.left(slash);
        if (::mkdir(path.constData(), 0777) != 0 && errno != EEXIST)
            throw IndexError(QStringLiteral("Cannot create folder %1").arg(decodeFileName(path)),
                             decodeFileName(path), systemReason(errno));
    }
    FileDescriptor root(::open(full.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.isOpen())
        throw IndexError(QStringLiteral("Cannot create folder %1").arg(directory), directory, systemReason(errno));
    return root;
}

// The folder the walk found, opened; refused when another stands at its
// path now.
FileDescriptor openWalkedFolder(const TreeFolder &folder)
{
    FileDescriptor open(::open(encodeFileName(folder.directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!open.isOpen())
        throw IndexError(QStringLiteral("Cannot read folder"), folder.directory, systemReason(errno));
    struct stat status;
    if (::fstat(open.get(), &status) != 0 || identityOf(status) != Identity{folder.device, folder.inode})
        throw IndexError(QStringLiteral("Will not write sheets here: the folder was replaced after the walk"),
                         folder.directory);
    return open;
}

// Holds the folder's lock until the folder is done, so that two runs never
// interleave their sheets and manifests in one folder; a second run waits.
class FolderLock
{
public:
    FolderLock(const FileDescriptor &folder, const PlannedFolder &planned, const RunOptions &options,
               TreeObserver &observer)
        : m_fd(folder.get())
    {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
            return;
        observer.folderBusy(planned);
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR)
                return; // no locks on this file system: as before
            if (options.stop.stop_requested() || observer.stopRequested()) {
                m_stopped = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~FolderLock() { ::flock(m_fd, LOCK_UN); }
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    bool stopped() const { return m_stopped; }

private:
    int m_fd;
    bool m_stopped = false;
};

// Passes every event of a folder's run on to the tree's observer; what
// stands between the two derives from it and adds what it keeps.
class FolderRunRelay : public TreeObserver
{
public:
    explicit FolderRunRelay(TreeObserver &next) : m_next(next) {}

    void sheetSaving(const QString &path, std::int32_t page) override { m_next.sheetSaving(path, page); }
    void pictureStarted(std::int32_t index, std::int32_t count, const QString &path) override
    {
        m_next.pictureStarted(index, count, path);
    }
    void picturePlaced(const QString &path, std::int32_t page, std::int32_t row, std::int32_t column) override
    {
        m_next.picturePlaced(path, page, row, column);
    }
    void pictureFileRead(const QString &path, const FileFacts &facts) override
    {
        m_next.pictureFileRead(path, facts);
    }
    void pictureDrawn(const QString &path, std::int32_t width, std::int32_t height) override
    {
        m_next.pictureDrawn(path, width, height);
    }
    void progressChanged(std::int32_t done, std::int32_t total) override { m_next.progressChanged(done, total); }
    bool stopRequested() override { return m_next.stopRequested(); }
    void pictureFailed(const QString &path, const IndexError &error) override { m_next.pictureFailed(path, error); }
    void pictureWarning(const QString &path, const QString &message) override
    {
        m_next.pictureWarning(path, message);
    }
    void sheetWritten(const QString &path, std::int32_t page) override { m_next.sheetWritten(path, page); }
    void pageWritten(const QString &path) override { m_next.pageWritten(path); }
    void earlierSheetsRemoved(std::int32_t count) override { m_next.earlierSheetsRemoved(count); }
    void folderBusy(const PlannedFolder &folder) override { m_next.folderBusy(folder); }

private:
    TreeObserver &m_next;
};

// Keeps what a folder's run drew for its manifest: each picture's cell,
// size and the stamp and hash of the bytes it was drawn from.
class ManifestRecorder : public FolderRunRelay
{
public:
    using FolderRunRelay::FolderRunRelay;

    void picturePlaced(const QString &path, std::int32_t page, std::int32_t row, std::int32_t column) override
    {
        ManifestEntry &entry = m_entries[path];
        entry.page = page;
        entry.row = row;
        entry.column = column;
        FolderRunRelay::picturePlaced(path, page, row, column);
    }
    void pictureFileRead(const QString &path, const FileFacts &facts) override
    {
        m_facts.insert(path, facts);
        FolderRunRelay::pictureFileRead(path, facts);
    }
    void pictureDrawn(const QString &path, std::int32_t width, std::int32_t height) override
    {
        ManifestEntry &entry = m_entries[path];
        entry.width = width;
        entry.height = height;
        FolderRunRelay::pictureDrawn(path, width, height);
    }
    void pictureFailed(const QString &path, const IndexError &error) override
    {
        m_entries[path].error = error.message();
        FolderRunRelay::pictureFailed(path, error);
    }
    void sheetWritten(const QString &path, std::int32_t page) override
    {
        const QString name = QFileInfo(path).fileName();
        if (!m_sheetNames.contains(name))
            m_sheetNames << name;
        m_sheets.insert(page, name);
        FolderRunRelay::sheetWritten(path, page);
    }
    // The page is vouched for as the sheets are.
    void pageWritten(const QString &path) override
    {
        m_sheetNames << QFileInfo(path).fileName();
        FolderRunRelay::pageWritten(path);
    }

    // The manifest of `pictures` (in the run's order, all in `directory`),
    // its sheets read back from `writeDirectory`.
    Manifest manifest(const QJsonObject &settings, const QString &directory, const QStringList &pictures,
                      const QString &writeDirectory, const QString &shownDirectory) const
    {
        Manifest manifest{settings, {}, {}};
        for (const QString &name : m_sheetNames) {
            try {
                const FileFacts facts = fileFacts(writeDirectory + name);
                manifest.sheets.push_back({name, facts.stamp, facts.sha256});
            } catch (const IndexError &error) {
                throw error.withFolderShown(writeDirectory, shownDirectory);
            }
        }
        for (const QString &path : pictures) {
            ManifestEntry entry = m_entries.value(path);
            entry.name = path.mid(directory.size());
            // A PDF's pages share its one file.
            if (entry.page > 0)
                entry.sheet = m_sheets.value(entry.page, m_sheets.value(1));
            const auto read = m_facts.constFind(path);
            if (read != m_facts.constEnd()) {
                entry.stamp = read->stamp;
                entry.sha256 = read->sha256;
            } else {
                // Not drawn: what stands there now is what the run met.
                try {
                    const FileFacts facts = fileFacts(path);
                    entry.stamp = facts.stamp;
                    entry.sha256 = facts.sha256;
                } catch (const IndexError &error) {
                    if (entry.error.isEmpty())
                        entry.error = error.message();
                }
            }
            entry.captured = captureTime(path);
            manifest.entries.push_back(std::move(entry));
        }
        return manifest;
    }

private:
    QHash<QString, ManifestEntry> m_entries;
    QHash<QString, FileFacts> m_facts;
    QHash<std::int32_t, QString> m_sheets;
    QStringList m_sheetNames;
};

// Whether the folder's manifest was made with `settings` from exactly these
// pictures (names, sizes, modification times), and its sheets stand as it
// wrote them.
bool upToDate(const Manifest &manifest, const QJsonObject &settings, const QString &directory,
              const QStringList &pictures, const QString &writeDirectory)
{
    if (manifest.settings != settings || manifest.sheets.empty()
        || manifest.entries.size() != std::size_t(pictures.size()))
        return false;
    for (const ManifestSheet &sheet : manifest.sheets) {
        struct stat status;
        if (::lstat(encodeFileName(writeDirectory + sheet.name).constData(), &status) != 0
            || !S_ISREG(status.st_mode) || stampOf(status) != sheet.stamp)
            return false;
    }
    QHash<QString, FileStamp> recorded;
    recorded.reserve(qsizetype(manifest.entries.size()));
    for (const ManifestEntry &entry : manifest.entries)
        recorded.insert(entry.name, entry.stamp);
    for (const QString &path : pictures) {
        const auto found = recorded.constFind(path.mid(directory.size()));
        struct stat status;
        if (found == recorded.constEnd() || ::stat(encodeFileName(path).constData(), &status) != 0
            || stampOf(status) != *found)
            return false;
    }
    return true;
}

// The file systems a run wrote to, flushed once at its end: each sheet's
// bytes are on disk before its rename, and the renames themselves reach the
// disk together here instead of one folder flush a sheet.
class FileSystemFlush
{
public:
    void note(const FileDescriptor &folder)
    {
        struct stat status;
        if (::fstat(folder.get(), &status) != 0 || m_devices.contains(std::uint64_t(status.st_dev)))
            return;
        FileDescriptor copy(::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0));
        if (!copy.isOpen())
            return;
        m_devices.insert(std::uint64_t(status.st_dev));
        m_folders.push_back(std::move(copy));
    }

    // Throws IndexError ("Stream write error") when a file system reports
    // that what was written could not reach the disk.
    void flush(const QString &shownPath)
    {
        for (const FileDescriptor &folder : m_folders) {
            if (::syncfs(folder.get()) != 0)
                throw streamWriteError(shownPath, systemReason(errno));
        }
        m_folders.clear();
        m_devices.clear();
    }

private:
    std::set<std::uint64_t> m_devices;
    std::vector<FileDescriptor> m_folders;
};

// Makes one planned folder; throws what ends it. Returns the outcome, or
// nothing when a stop was asked for.
std::optional<FolderOutcome> makeFolder(const TreeRequest &request, const PlannedFolder &planned,
                                        const FileDescriptor *outputRoot, const std::set<Identity> &treeFolders,
                                        const QJsonObject &recordedSettings, FileSystemFlush &flushed,
                                        TreeObserver &observer)
{
    if (!planned.refusal.isEmpty())
        throw IndexError(planned.refusal, planned.folder.directory);
    const Identity own{planned.folder.device, planned.folder.inode};
    if (treeRunTestHook)
        treeRunTestHook(planned.folder.directory);
    FileDescriptor folder = outputRoot
        ? openOutputFolder(*outputRoot, request.options.outputDirectory, planned.folder.relativePath)
        : openWalkedFolder(planned.folder);
    if (outputRoot) {
        struct stat status;
        if (::fstat(folder.get(), &status) == 0 && identityOf(status) != own && treeFolders.contains(identityOf(status)))
            throw IndexError(QStringLiteral("Will not write sheets into %1: it is a folder of the tree")
                                 .arg(planned.outputDirectory),
                             planned.outputDirectory);
    }
    const FolderLock lock(folder, planned, request.options, observer);
    if (lock.stopped())
        return std::nullopt;

    IndexSettings settings = request.settings;
    settings.directory = planned.folder.directory;
    RunOptions options = request.options;
    options.outputDirectory = planned.outputDirectory;
    options.writeDirectory = descriptorPath(folder, planned.outputDirectory);
    // Flushed once, at the end of the run (runTree).
    options.flushFolders = false;
    flushed.note(folder);
    if (!request.manifest)
        return runIndex(settings, planned.pictures, options, observer) ? std::optional(FolderOutcome::Made)
                                                                       : std::nullopt;

    const QString manifestName = manifestFileName(request.settings.indexName);
    const QString manifestPath = options.writeDirectory + manifestName;
    const QString shownManifest = planned.outputDirectory + manifestName;
    const ManifestFile found = readManifest(manifestPath);
    if (found.state == ManifestState::Foreign || found.state == ManifestState::NotRegular)
        throw IndexError(QStringLiteral("Will not replace %1: %2").arg(shownManifest, found.problem), shownManifest);
    if (!request.force && found.manifest
        && upToDate(*found.manifest, recordedSettings, settings.directory, planned.pictures, options.writeDirectory))
        return FolderOutcome::UpToDate;
    // From here on the sheets change: the manifest no longer vouches for them.
    if (found.state != ManifestState::Absent
        && ::unlinkat(folder.get(), encodeFileName(manifestName).constData(), 0) != 0 && errno != ENOENT)
        throw IndexError(QStringLiteral("Cannot remove %1").arg(shownManifest), shownManifest, systemReason(errno));
    options.thumbnails.fileFacts = true;
    ManifestRecorder recorder(observer);
    if (!runIndex(settings, planned.pictures, options, recorder))
        return std::nullopt;
    const Manifest manifest = recorder.manifest(recordedSettings, settings.directory, planned.pictures,
                                                options.writeDirectory, planned.outputDirectory);
    try {
        writeManifest(manifestPath, manifest);
    } catch (const IndexError &error) {
        throw error.withFolderShown(options.writeDirectory, planned.outputDirectory);
    }
    return FolderOutcome::Made;
}

std::vector<PlannedFolder> plan(const TreeRequest &request, TreeObserver &observer, qsizetype *faults,
                                std::set<Identity> *treeFolders, std::vector<TreePageFolder> *unreadable = nullptr)
{
    checkOverlap(request);
    if (request.recursive && request.options.html
        && htmlPageFileName(request.settings.indexName) == QLatin1String(treePageFileName))
        throw IndexError(QStringLiteral("The top folder's page would be the tree's front page %1: choose "
                                        "another sheet name than \"%2\"")
                             .arg(QLatin1String(treePageFileName), request.settings.indexName));
    std::vector<TreeFolder> folders = walkedFolders(request, observer, faults, unreadable);
    std::vector<PlannedFolder> planned;
    qsizetype pictureCount = 0;
    for (TreeFolder &folder : folders) {
        if (treeFolders)
            treeFolders->insert({folder.device, folder.inode});
        ImageFileList list;
        scanPictures(list, folder.directory, request.settings.indexName, request.options.thumbnails.formats);
        QStringList pictures = includedPictures(list.paths(), folder, request.excludes);
        if (pictures.isEmpty())
            continue;
        pictureCount += pictures.size();
        PlannedFolder entry{std::move(folder), std::move(pictures), QString(), QString()};
        entry.outputDirectory = outputDirectoryOf(request, entry.folder);
        // A followed link may lead out of FOLDER; sheets are written only
        // inside the tree the user named.
        if (entry.folder.outsideRoot && request.options.outputDirectory.isEmpty())
            entry.refusal = QStringLiteral("Will not write sheets here: the folder lies outside %1 "
                                           "(give --output to index it)")
                                .arg(request.settings.directory);
        planned.push_back(std::move(entry));
    }
    observer.treePlanned(qsizetype(planned.size()), pictureCount);
    return planned;
}

// The formats a manifest's settings record; JPEG alone when it names none.
PictureFormatSet recordedFormats(const QJsonObject &settings)
{
    const QJsonArray names = settings.value(QStringLiteral("formats")).toArray();
    if (names.isEmpty())
        return PictureFormatSet();
    QStringList list;
    for (const QJsonValue name : names)
        list << name.toString();
    return parsePictureFormats(list.join(u',')).value_or(PictureFormatSet::all());
}

// The manifest of the folder: the one of the sheets' name, else the one
// manifest of ours that stands there under another name.
ManifestFile findManifest(const QString &directory, const QString &indexName)
{
    ManifestFile named = readManifest(directory + manifestFileName(indexName));
    if (named.state != ManifestState::Absent)
        return named;
    DIR *dir = ::opendir(encodeFileName(directory).constData());
    if (!dir)
        return named;
    ManifestFile other;
    int found = 0;
    const QByteArray suffix = QByteArrayLiteral(".manifest.jsonl");
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (!name.endsWith(suffix) || name.startsWith('.'))
            continue;
        ManifestFile candidate = readManifest(directory + decodeFileName(name));
        if (candidate.state == ManifestState::Ours) {
            other = std::move(candidate);
            ++found;
        }
    }
    ::closedir(dir);
    return found == 1 ? std::move(other) : named;
}

// Holds a flock on a folder for the scope: shards join their parts one at
// a time, so that the last to finish sees every part.
class TopLock
{
public:
    explicit TopLock(int fd) : m_fd(fd)
    {
        while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~TopLock() { ::flock(m_fd, LOCK_UN); }
    TopLock(const TopLock &) = delete;
    TopLock &operator=(const TopLock &) = delete;

private:
    int m_fd;
};

// The front page at the top of the tree (or of the output root), written
// as the sheets are: replaced whole, and only when it is ours. A shard
// writes its part beside it, then the page of every part there is.
void writeTreePage(const TreeRequest &request, const std::vector<TreePageFolder> &folders,
                   const FileDescriptor *outputRoot)
{
    const QString shownTop = outputRoot ? request.options.outputDirectory : request.settings.directory;
    FileDescriptor top(outputRoot ? ::fcntl(outputRoot->get(), F_DUPFD_CLOEXEC, 0)
                                  : ::open(encodeFileName(shownTop).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!top.isOpen())
        throw IndexError(QStringLiteral("Cannot read folder"), shownTop, systemReason(errno));
    const QString writeTop = descriptorPath(top, shownTop);
    QString title = request.settings.directory;
    if (title.size() > 1)
        title.chop(1);
    title = title.mid(title.lastIndexOf(u'/') + 1);
    try {
        std::vector<TreePageFolder> shown = folders;
        std::vector<std::int32_t> missing;
        std::optional<TopLock> lock;
        if (request.shard) {
            lock.emplace(top.get());
            const QString partPath = writeTop + treePartFileName(*request.shard);
            struct stat status;
            if (::lstat(encodeFileName(partPath).constData(), &status) == 0 && !readTreePart(partPath))
                throw IndexError(QStringLiteral("Will not replace %1: it is not a part written by Varnello")
                                     .arg(partPath),
                                 partPath);
            const QByteArray part = treePartText(*request.shard, folders);
            writeFileReplacing(partPath, {part.begin(), part.end()});
            shown.clear();
            for (std::int32_t index = 1; index <= request.shard->count; ++index) {
                const auto read = readTreePart(writeTop + treePartFileName({index, request.shard->count}));
                if (read)
                    shown.insert(shown.end(), read->begin(), read->end());
                else
                    missing.push_back(index);
            }
        }
        const QString pagePath = writeTop + QLatin1String(treePageFileName);
        checkSheetTargets({pagePath});
        const QByteArray page = treePageText(title, std::move(shown), request.settings, request.options, missing);
        writeFileReplacing(pagePath, {page.begin(), page.end()});
    } catch (const IndexError &error) {
        throw error.withFolderShown(writeTop, shownTop);
    }
}

FolderVerification verifyFolder(const TreeRequest &request, const TreeFolder &folder, bool *relevant)
{
    FolderVerification result;
    result.relativePath = folder.relativePath;
    const QString outputDirectory = outputDirectoryOf(request, folder);
    const ManifestFile found = findManifest(outputDirectory, request.settings.indexName);
    QString indexName = request.settings.indexName;
    PictureFormatSet formats = PictureFormatSet::all();
    if (found.manifest) {
        result.hasManifest = true;
        indexName = found.manifest->settings.value(QStringLiteral("name")).toString(indexName);
        formats = recordedFormats(found.manifest->settings);
    } else {
        result.manifestProblem = found.problem;
    }
    ImageFileList list;
    scanPictures(list, folder.directory, indexName, formats);
    const QStringList pictures = includedPictures(list.paths(), folder, request.excludes);
    *relevant = found.state != ManifestState::Absent || !pictures.isEmpty();

    QHash<QString, QByteArray> recorded;
    if (found.manifest) {
        for (const ManifestEntry &line : found.manifest->entries)
            recorded.insert(line.name, line.sha256);
    }
    for (const QString &path : pictures) {
        const QString name = path.mid(folder.directory.size());
        const auto entry = recorded.constFind(name);
        if (entry == recorded.constEnd()) {
            result.added << name;
            continue;
        }
        try {
            if (fileFacts(path).sha256 != *entry)
                result.changed << name;
        } catch (const IndexError &error) {
            result.changed << QStringLiteral("%1 (%2)").arg(name, problemText(QString(), error));
        }
        recorded.remove(name);
    }
    result.missing = recorded.keys();
    std::sort(result.missing.begin(), result.missing.end());
    if (found.manifest) {
        for (const ManifestSheet &sheet : found.manifest->sheets) {
            try {
                if (fileFacts(outputDirectory + sheet.name).sha256 != sheet.sha256)
                    result.sheets << sheet.name;
            } catch (const IndexError &) {
                result.sheets << QStringLiteral("%1 (missing)").arg(sheet.name);
            }
        }
    }
    return result;
}

} // namespace

std::vector<PlannedFolder> planTree(const TreeRequest &request, TreeObserver &observer)
{
    qsizetype faults = 0;
    return plan(request, observer, &faults, nullptr);
}

TreeSummary runTree(const TreeRequest &request, TreeObserver &observer)
{
    TreeSummary summary;
    std::set<Identity> treeFolders;
    // The front page's lines: the folders the walk could not read, then one
    // per planned folder.
    std::vector<TreePageFolder> unreadable;
    const std::vector<PlannedFolder> folders = plan(request, observer, &summary.failed, &treeFolders, &unreadable);
    if (summary.failed > 0 && !request.options.keepGoing)
        return summary;
    std::optional<FileDescriptor> outputRoot;
    if (!request.options.outputDirectory.isEmpty())
        outputRoot = openOutputRoot(request.options.outputDirectory);

    const QJsonObject recordedSettings = manifestSettings(request.settings, request.options);
    // Counts what the folders' runs pass over, on the way to the front end.
    class Counter : public FolderRunRelay
    {
    public:
        using FolderRunRelay::FolderRunRelay;
        void pictureFailed(const QString &path, const IndexError &error) override
        {
            ++passedOver;
            FolderRunRelay::pictureFailed(path, error);
        }
        qsizetype passedOver = 0;
    } counter(observer);

    FileSystemFlush flushed;
    std::vector<TreePageFolder> pageFolders;
    for (const PlannedFolder &folder : folders)
        pageFolders.push_back({folder.folder.relativePath, folder.pictures.size(), TreePageFolder::State::NotMade, {}});
    std::size_t index = std::size_t(-1);
    for (const PlannedFolder &folder : folders) {
        ++index;
        if (request.options.stop.stop_requested() || observer.stopRequested()) {
            summary.stopped = true;
            break;
        }
        observer.folderStarted(folder);
        std::optional<FolderOutcome> outcome;
        try {
            outcome = makeFolder(request, folder, outputRoot ? &*outputRoot : nullptr, treeFolders,
                                 recordedSettings, flushed, counter);
        } catch (const IndexError &error) {
            ++summary.failed;
            pageFolders[index].state = TreePageFolder::State::Failed;
            pageFolders[index].error = error.message();
            observer.folderDone(folder, FolderOutcome::Failed, &error);
            if (!request.options.keepGoing)
                break;
            continue;
        } catch (const std::bad_alloc &) {
            ++summary.failed;
            const IndexError error = outOfResourcesError(folder.folder.directory);
            pageFolders[index].state = TreePageFolder::State::Failed;
            pageFolders[index].error = error.message();
            observer.folderDone(folder, FolderOutcome::Failed, &error);
            if (!request.options.keepGoing)
                break;
            continue;
        }
        if (!outcome) {
            summary.stopped = true;
            break;
        }
        pageFolders[index].state = *outcome == FolderOutcome::UpToDate ? TreePageFolder::State::UpToDate
                                                                         : TreePageFolder::State::Made;
        if (*outcome == FolderOutcome::UpToDate) {
            ++summary.upToDate;
        } else {
            ++summary.made;
            summary.pictures += folder.pictures.size();
        }
        observer.folderDone(folder, *outcome, nullptr);
    }
    summary.passedOver = counter.passedOver;
    // A stopped run leaves the page as the last complete run wrote it.
    if (request.recursive && request.options.html && !summary.stopped) {
        try {
            pageFolders.insert(pageFolders.end(), unreadable.begin(), unreadable.end());
            writeTreePage(request, pageFolders, outputRoot ? &*outputRoot : nullptr);
            observer.treePageWritten((outputRoot ? request.options.outputDirectory : request.settings.directory)
                                     + QLatin1String(treePageFileName));
        } catch (const IndexError &error) {
            ++summary.failed;
            observer.treePageFailed(error);
        }
    }
    flushed.flush(request.options.outputDirectory.isEmpty() ? request.settings.directory
                                                            : request.options.outputDirectory);
    return summary;
}

bool verifyTree(const TreeRequest &request, TreeObserver &observer)
{
    qsizetype faults = 0;
    const std::vector<TreeFolder> folders = walkedFolders(request, observer, &faults);
    observer.treePlanned(qsizetype(folders.size()), 0);
    bool allMatch = faults == 0;
    for (const TreeFolder &folder : folders) {
        if (request.options.stop.stop_requested() || observer.stopRequested())
            return false;
        observer.folderStarted({folder, {}, outputDirectoryOf(request, folder), {}});
        bool relevant = false;
        const FolderVerification result = verifyFolder(request, folder, &relevant);
        if (!relevant)
            continue;
        allMatch = allMatch && result.matches();
        observer.folderVerified(result);
    }
    return allMatch;
}

} // namespace varnello
