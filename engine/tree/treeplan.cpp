/*
 * Turns a tree request into the list of folders a run will make. The planning first refuses an
 * output root or sheet name that would clash, then walks the tree, keeps the shard's share of it,
 * scans each folder for pictures and drops those the excludes match. What is left gets an output
 * folder and perhaps a refusal. Faults in reading are reported to the observer as they are found,
 * while the clashes throw before the walk begins.
 */
#include "tree/treeplan.h"

#include <cstdlib>
#include <memory>

#include <sys/stat.h>

#include "core/filename.h"
#include "core/indexerror.h"
#include "files/imagefilelist.h"
#include "output/htmlpage.h"
#include "run/picturescan.h"
#include "tree/treepage.h"

namespace varnello {

namespace {

// The path with every link resolved, ending with '/'; empty when it does not
// exist.
QString realFolder(const QString &path)
{
    // With a null buffer realpath allocates the result itself, so it has to be released with free.
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(encodeFileName(path).constData(), nullptr),
                                                           &std::free);
    if (!real)
        return {};
    QString result = decodeFileName(QByteArray(real.get()));
    // The slash makes prefix comparison work by whole folders: "/data/pic/" is no prefix of
    // "/data/pics/". The file system root already ends with one.
    if (!result.endsWith(u'/'))
        result += u'/';
    return result;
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
    // Moves one name at a time from the end of the path to the front of `rest`: with only "/data"
    // there, "/data/out/new/" ends as "/data/" and "out/new/". Stops at "/" at the latest.
    while (realFolder(existing).isEmpty() && existing.size() > 1) {
        QString trimmed = existing;
        trimmed.chop(1);
        const qsizetype slash = trimmed.lastIndexOf(u'/');
        rest = trimmed.mid(slash + 1) + u'/' + rest;
        existing = trimmed.left(slash + 1);
    }
    const QString realOutput = realFolder(existing) + rest;
    // Equal roots pass, since each folder then mirrors onto itself. With the root "/data/pics/"
    // and the output "/data/", a subfolder "pics" would be mirrored to "/data/pics/", which is the
    // root itself.
    if (realRoot != realOutput && realRoot.startsWith(realOutput))
        throw IndexError(QStringLiteral("Will not write sheets into %1: it holds %2, and a folder of it "
                                        "mirrored there could be one of its own folders (choose an output "
                                        "folder outside it)")
                             .arg(outputRoot, request.settings.directory),
                         outputRoot);
}

} // namespace

Identity identityOf(const struct stat &status)
{
    return {std::uint64_t(status.st_dev), std::uint64_t(status.st_ino)};
}

QStringList includedPictures(const QStringList &paths, const TreeFolder &folder, const QStringList &excludes)
{
    if (excludes.isEmpty())
        return paths;
    QStringList included;
    for (const QString &path : paths) {
        // Relies on each path beginning with the folder's directory, slash included. The globs see
        // the path from the root, such as "2024/a.jpg", not the bare name.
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

// `faults` must not be null, as it is reset here; `unreadable` may be.
std::vector<TreeFolder> walkedFolders(const TreeRequest &request, TreeObserver &observer, qsizetype *faults,
                                      std::vector<TreePageFolder> *unreadable)
{
    const QString &root = request.settings.directory;
    std::vector<TreeFolder> folders;
    *faults = 0;
    if (!request.recursive) {
        TreeFolder folder{QString(), root};
        struct stat status;
        // A failed stat is not reported here: the folder is still returned, with its identity left
        // unset.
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
        // Brings the fault into the form of a folder's relativePath, which has no slash at the
        // end: under "/p/", "/p/a/b/" becomes "a/b" and the root itself the empty string. The
        // shard test below needs the same form to pick the same owner.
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

std::vector<PlannedFolder> plan(const TreeRequest &request, TreeObserver &observer, qsizetype *faults,
                                std::set<Identity> *treeFolders, std::vector<TreePageFolder> *unreadable)
{
    checkOverlap(request);
    // Compared without case, because names differing only in case are one file on a
    // case-insensitive file system.
    if (request.recursive && request.options.html
        && htmlPageFileName(request.settings.indexName).compare(QLatin1String(treePageFileName), Qt::CaseInsensitive)
               == 0)
        throw IndexError(QStringLiteral("The top folder's page would be the tree's front page %1: choose "
                                        "another sheet name than \"%2\"")
                             .arg(QLatin1String(treePageFileName), request.settings.indexName));
    std::vector<TreeFolder> folders = walkedFolders(request, observer, faults, unreadable);
    std::vector<PlannedFolder> planned;
    qsizetype pictureCount = 0;
    for (TreeFolder &folder : folders) {
        // Recorded before the test for pictures, so that a folder without any is also known as one
        // of the tree's own.
        if (treeFolders)
            treeFolders->insert({folder.device, folder.inode});
        ImageFileList list;
        scanPictures(list, folder.directory, request.settings.indexName, request.options.thumbnails.formats);
        QStringList pictures = includedPictures(list.paths(), folder, request.excludes);
        if (pictures.isEmpty())
            continue;
        pictureCount += pictures.size();
        // `folder` and `pictures` are moved from here on: the count above has to come first, and
        // the code below reads entry.folder instead.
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

std::vector<PlannedFolder> planTree(const TreeRequest &request, TreeObserver &observer)
{
    // The count is dropped here; the caller learns of unreadable folders through the observer
    // alone.
    qsizetype faults = 0;
    return plan(request, observer, &faults, nullptr);
}

} // namespace varnello
