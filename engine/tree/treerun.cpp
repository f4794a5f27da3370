#include "tree/treerun.h"

#include <cerrno>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/filename.h"
#include "core/indexerror.h"
#include "files/filedescriptor.h"
#include "files/heldfolder.h"
#include "files/replacingfile.h"
#include "output/htmlpage.h"
#include "core/memorybudget.h"
#include "run/decodepipeline.h"
#include "run/folderlock.h"
#include "run/sheetfiles.h"
#include "tree/decodeahead.h"
#include "tree/filesystemflush.h"
#include "tree/manifest.h"
#include "tree/manifestrecorder.h"
#include "tree/outputfolders.h"
#include "tree/treepage.h"
#include "tree/treeplan.h"

namespace varnello {

void (*treeRunTestHook)(const QString &folderDirectory) = nullptr;

namespace {

// A manifest this run wrote: in the folder planned at `folder`, the file
// `file` (device, inode).
struct WrittenManifest
{
    std::size_t folder;
    Identity file;
};

// The folder a planned folder's sheets go into, opened as for writing.
FileDescriptor openSheetFolder(const TreeRequest &request, const PlannedFolder &planned,
                               const FileDescriptor *outputRoot)
{
    return outputRoot ? openOutputFolder(*outputRoot, request.options.outputDirectory, planned.folder.relativePath)
                      : openWalkedFolder(planned.folder);
}

// Makes one planned folder; throws what ends it. Returns the outcome, or
// nothing when a stop was asked for. A manifest it writes is added to
// `manifests`.
std::optional<FolderOutcome> makeFolder(const TreeRequest &request, const PlannedFolder &planned,
                                        const FileDescriptor *outputRoot, const std::set<Identity> &treeFolders,
                                        const QJsonObject &recordedSettings, FileSystemFlush &flushed,
                                        DecodeAhead &ahead, std::size_t index, TreeObserver &observer,
                                        std::vector<WrittenManifest> &manifests)
{
    if (!planned.refusal.isEmpty())
        throw IndexError(planned.refusal, planned.folder.directory);
    const Identity own{planned.folder.device, planned.folder.inode};
    if (treeRunTestHook)
        treeRunTestHook(planned.folder.directory);
    FileDescriptor folder = openSheetFolder(request, planned, outputRoot);
    if (outputRoot) {
        struct stat status;
        if (::fstat(folder.get(), &status) == 0 && identityOf(status) != own && treeFolders.contains(identityOf(status)))
            throw IndexError(QStringLiteral("Will not write sheets into %1: it is a folder of the tree")
                                 .arg(planned.outputDirectory),
                             planned.outputDirectory);
    }
    const FolderLock lock(folder.get(), request.options.stop, observer, [&] { observer.folderBusy(planned); });
    if (lock.stopped())
        return std::nullopt;

    IndexSettings settings = request.settings;
    settings.directory = planned.folder.directory;
    RunOptions options = request.options;
    options.outputDirectory = planned.outputDirectory;
    options.writeDirectory = heldFolderPath(folder.get());
    options.folderLocked = true;
    // Flushed once, at the end of the run (runTree).
    options.flushFolders = false;
    options.decodes = [&ahead, index](const QStringList &files, std::int32_t thumbSize,
                                      const ThumbnailOptions &decodeOptions) {
        return ahead.handOver(index, files, thumbSize, decodeOptions);
    };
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
    struct stat written;
    if (::fstatat(folder.get(), encodeFileName(manifestName).constData(), &written, AT_SYMLINK_NOFOLLOW) == 0)
        manifests.push_back({index, identityOf(written)});
    return FolderOutcome::Made;
}

// After a flush that failed, the manifests this run wrote may vouch for
// sheets that never reached the disk: each is removed, where it is still
// the file this run wrote, so that the next run makes its folder again.
// What cannot be reached is left; the run fails either way.
void withdrawManifests(const TreeRequest &request, const std::vector<PlannedFolder> &folders,
                       const FileDescriptor *outputRoot, const std::vector<WrittenManifest> &manifests)
{
    const QByteArray name = encodeFileName(manifestFileName(request.settings.indexName));
    for (const WrittenManifest &manifest : manifests) {
        try {
            const FileDescriptor folder = openSheetFolder(request, folders[manifest.folder], outputRoot);
            struct stat status;
            if (::fstatat(folder.get(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0
                && identityOf(status) == manifest.file)
                ::unlinkat(folder.get(), name.constData(), 0);
        } catch (const IndexError &) {
            // Its folder is gone or replaced: no manifest of ours there.
        }
    }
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
                                  : openAt(shownTop, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!top.isOpen())
        throw IndexError(QStringLiteral("Cannot read folder"), shownTop, systemReason(errno));
    const QString writeTop = heldFolderPath(top.get());
    QString title = request.settings.directory;
    if (title.size() > 1)
        title.chop(1);
    title = title.mid(title.lastIndexOf(u'/') + 1);
    try {
        std::vector<TreePageFolder> shown = folders;
        std::vector<std::int32_t> missing;
        std::int32_t moreMissing = 0;
        std::optional<TopLock> lock;
        if (request.shard) {
            lock.emplace(top.get());
            const QString partPath = writeTop + treePartFileName(*request.shard);
            struct stat status;
            if (statAt(partPath, &status, AT_SYMLINK_NOFOLLOW) == 0 && !readTreePart(partPath))
                throw IndexError(QStringLiteral("Will not replace %1: it is not a part written by Varnello")
                                     .arg(partPath),
                                 partPath);
            const QByteArray part = treePartText(*request.shard, folders);
            writeFileReplacing(partPath, {part.begin(), part.end()});
            TreeParts parts = readTreeParts(top.get(), request.shard->count);
            shown = std::move(parts.folders);
            missing = std::move(parts.missing);
            moreMissing = parts.moreMissing;
        }
        const QString pagePath = writeTop + QLatin1String(treePageFileName);
        checkSheetTargets({pagePath});
        const QByteArray page = treePageText(title, std::move(shown), request.settings, request.options, missing,
                                             moreMissing);
        writeFileReplacing(pagePath, {page.begin(), page.end()});
    } catch (const IndexError &error) {
        throw error.withFolderShown(writeTop, shownTop);
    }
}

} // namespace

TreeSummary runTree(const TreeRequest &request, TreeObserver &observer)
{
    TreeSummary summary;
    // The front page and the top folder's files share a folder.
    const WrittenNames names;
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
    // One budget for this folder's decodes and the next one's begun ahead.
    std::optional<MemoryBudget> ownBudget;
    TreeRequest folderRequest = request;
    if (!folderRequest.options.memory)
        folderRequest.options.memory = &ownBudget.emplace(runMemoryTotal());
    DecodeAhead ahead(folderRequest, folders, recordedSettings, folderRequest.options.memory);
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
    std::vector<WrittenManifest> manifests;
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
            outcome = makeFolder(folderRequest, folder, outputRoot ? &*outputRoot : nullptr, treeFolders,
                                 recordedSettings, flushed, ahead, index, counter, manifests);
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
    ahead.abandon();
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
    try {
        flushed.flush(request.options.outputDirectory.isEmpty() ? request.settings.directory
                                                                : request.options.outputDirectory);
    } catch (const IndexError &) {
        withdrawManifests(request, folders, outputRoot ? &*outputRoot : nullptr, manifests);
        throw;
    }
    return summary;
}

} // namespace varnello
