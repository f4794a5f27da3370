/*
 * Checks the folders of a tree against their manifests and tells whether everything still matches.
 * verifyTree walks the folders and hands each to verifyFolder, which finds the manifest, lists the
 * pictures by the recorded settings and compares SHA-256 digests by file name. The recorded sheets
 * are then compared through a descriptor of the output folder. Differences are gathered in a
 * FolderVerification and do not end the run.
 */
#include "tree/treerun.h"

#include <algorithm>
#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QHash>
#include <QJsonArray>

#include "core/filename.h"
#include "core/indexerror.h"
#include "files/filedescriptor.h"
#include "files/filefacts.h"
#include "files/imagefilelist.h"
#include "output/sheetmark.h"
#include "picture/pictureformats.h"
#include "run/picturescan.h"
#include "tree/manifest.h"
#include "tree/treeplan.h"

namespace varnello {

namespace {

// The formats a manifest's settings record; JPEG alone when it names none.
PictureFormatSet recordedFormats(const QJsonObject &settings)
{
    const QJsonArray names = settings.value(QStringLiteral("formats")).toArray();
    if (names.isEmpty())
        return PictureFormatSet();
    QStringList list;
    for (const QJsonValue name : names)
        list << name.toString();
    // Names the parser does not accept widen the set to all formats, while an empty list above
    // keeps the default one.
    return parsePictureFormats(list.join(u',')).value_or(PictureFormatSet::all());
}

// The manifest of the folder: the one of the sheets' name, else the one
// manifest of ours that stands there under another name.
ManifestFile findManifest(const QString &directory, const QString &indexName)
{
    ManifestFile named = readManifest(directory + manifestFileName(indexName));
    // A manifest under the expected name wins in any state but Absent, so an unusable one is
    // reported and not passed over for another file.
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
    // With two or more candidates it is open which one belongs here, so the answer is the same as
    // for none: the absent one.
    return found == 1 ? std::move(other) : named;
}

// A file larger than sheetPageFileBound for each page its manifest
// records was not written by us.
constexpr std::int64_t pageFileBound = sheetPageFileBound;

// Why the sheet `sheet` in the folder `folder` (held open) differs from
// what the manifest recorded: nothing when it matches, an empty string
// when its bytes differ, else the reason in words. Only a regular file in
// the folder itself is read, never past the size the manifest recorded.
std::optional<QString> sheetDifference(int folder, const ManifestSheet &sheet, std::int64_t bound)
{
    if (folder < 0)
        return QStringLiteral("missing");
    const QByteArray name = encodeFileName(sheet.name);
    struct stat status;
    if (::fstatat(folder, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? QStringLiteral("missing") : systemReason(errno);
    if (!S_ISREG(status.st_mode))
        return kindOfFile(status.st_mode);
    if (status.st_size > bound)
        return QStringLiteral("larger than any sheet");
    // A different length already proves different bytes, so nothing is read and no reason is
    // given.
    if (status.st_size != sheet.stamp.size)
        return QString();
    // O_NOFOLLOW makes a link fail with ELOOP, and O_NONBLOCK keeps the open from waiting on a
    // pipe that has no writer.
    FileDescriptor file(::openat(folder, name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!file.isOpen())
        return errno == ENOENT ? QStringLiteral("missing") : errno == ELOOP ? kindOfFile(S_IFLNK) : systemReason(errno);
    // Swapped since it was looked at.
    if (::fstat(file.get(), &status) != 0)
        return systemReason(errno);
    if (!S_ISREG(status.st_mode))
        return kindOfFile(status.st_mode);
    Sha256 hash;
    std::vector<char> piece(std::size_t(1) << 20);
    std::int64_t offset = 0;
    for (; offset < sheet.stamp.size;) {
        // Pieces are at most 1 MiB and stop at the recorded size: 2500000 bytes are read as
        // 1048576, 1048576 and 402848 when no read falls short.
        const std::int64_t want = std::min<std::int64_t>(std::int64_t(piece.size()), sheet.stamp.size - offset);
        const std::int64_t got = readAt(file.get(), piece.data(), std::size_t(want), offset);
        if (got < 0)
            return systemReason(errno);
        if (got == 0)
            return QString();
        hash.add(piece.data(), std::size_t(got));
        offset += got;
    }
    char more;
    // One byte is asked for past the recorded end. Getting it means the file has grown, and a
    // failed read counts as a difference too.
    if (readAt(file.get(), &more, 1, offset) != 0 || hash.hex() != sheet.sha256)
        return QString();
    return std::nullopt;
}

FolderVerification verifyFolder(const TreeRequest &request, const TreeFolder &folder, bool *relevant)
{
    FolderVerification result;
    result.relativePath = folder.relativePath;
    const QString outputDirectory = outputDirectoryOf(request, folder);
    const ManifestFile found = findManifest(outputDirectory, request.settings.indexName);
    QString indexName = request.settings.indexName;
    PictureFormatSet formats = PictureFormatSet::all();
    // The recorded name and formats replace the requested name and the default of all formats, so
    // that the listing follows the settings the manifest holds.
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
            // A picture that cannot be read counts as changed, with the reason beside its name,
            // and the check goes on.
            result.changed << QStringLiteral("%1 (%2)").arg(name, problemText(QString(), error));
        }
        // Names met in the folder leave the table, so what remains after the loop is recorded but
        // not found. This comes last because entry points into the table.
        recorded.remove(name);
    }
    result.missing = recorded.keys();
    std::sort(result.missing.begin(), result.missing.end());
    if (found.manifest) {
        // The names are plain names in this folder (readManifest), looked
        // up in it and in nothing a link there leads to.
        FileDescriptor directory(
            ::open(encodeFileName(outputDirectory).constData(), O_RDONLY | O_CLOEXEC | O_DIRECTORY));
        std::int64_t pages = 1;
        for (const ManifestEntry &entry : found.manifest->entries)
            pages = std::max<std::int64_t>(pages, entry.page);
        // A page number in the manifest could be far too high and lift the size bound with it.
        // With 30 entries, one of which claims page 5000, pages becomes 31; with no entries it
        // stays 1.
        pages = std::min<std::int64_t>(pages, std::int64_t(found.manifest->entries.size()) + 1);
        for (const ManifestSheet &sheet : found.manifest->sheets) {
            const std::optional<QString> difference =
                sheetDifference(directory.isOpen() ? directory.get() : -1, sheet, pages * pageFileBound);
            if (!difference)
                continue;
            result.sheets << (difference->isEmpty() ? sheet.name
                                                    : QStringLiteral("%1 (%2)").arg(sheet.name, *difference));
        }
    }
    return result;
}

} // namespace

bool verifyTree(const TreeRequest &request, TreeObserver &observer)
{
    qsizetype faults = 0;
    const std::vector<TreeFolder> folders = walkedFolders(request, observer, &faults);
    observer.treePlanned(qsizetype(folders.size()), 0);
    // Faults in the walk rule out a full match from the start, yet the folders it returned are
    // still verified.
    bool allMatch = faults == 0;
    for (const TreeFolder &folder : folders) {
        // A stop takes effect between folders and returns false, the same answer as a mismatch.
        if (request.options.stop.stop_requested() || observer.stopRequested())
            return false;
        observer.folderStarted({folder, {}, outputDirectoryOf(request, folder), {}});
        bool relevant = false;
        const FolderVerification result = verifyFolder(request, folder, &relevant);
        // A folder with neither manifest nor pictures has been announced by folderStarted but gets
        // no folderVerified, and it leaves the answer as it was.
        if (!relevant)
            continue;
        allMatch = allMatch && result.matches();
        observer.folderVerified(result);
    }
    return allMatch;
}

} // namespace varnello
