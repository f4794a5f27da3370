/*
 * Tells a run's own earlier sheets from other files by their name and the mark inside them. One
 * function keeps them out of the pictures, one refuses targets that are something else, and one
 * deletes those numbered past the last page. They share no state: each looks at the files afresh
 * when called.
 */
#include "run/sheetfiles.h"

#include <cerrno>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/filename.h"
#include "core/indexerror.h"
#include "files/filefacts.h"
#include "files/heldfolder.h"
#include "output/sheetmark.h"

namespace varnello {

namespace {

// Why `status` keeps a sheet from being written at its name; empty when
// it does not.
QString refusal(const QString &path, const struct stat &status)
{
    const QString refused = QStringLiteral("Will not replace %1: it is %2");
    if (S_ISDIR(status.st_mode))
        return QStringLiteral("Cannot create file %1").arg(path);
    // Must come before the mark is looked for, since that opens the file, and opening a FIFO can
    // block until a writer appears.
    if (!S_ISREG(status.st_mode))
        return refused.arg(path, kindOfFile(status.st_mode));
    if (!carriesSheetMark(path))
        return refused.arg(path, QStringLiteral("not an index sheet written by Varnello"));
    return {};
}

struct DirCloser
{
    void operator()(DIR *dir) const { ::closedir(dir); }
};

} // namespace

QStringList withoutEarlierSheets(const QStringList &files, const IndexSettings &settings)
{
    QStringList pictures;
    pictures.reserve(files.size());
    for (const QString &path : files) {
        // Means something only once startsWith holds. With directory "/p/", "/p/a/x.jpg" leaves
        // "a/x.jpg", whose slash shows it lies in a subfolder, so it is kept.
        const QStringView name = QStringView(path).mid(settings.directory.size());
        const bool inFolder = path.startsWith(settings.directory) && !name.contains(u'/');
        if (inFolder && sheetPageOfFileName(name.toString(), settings.indexName, SheetFormat::Jpeg) > 0
            && carriesSheetMark(path))
            continue;
        pictures << path;
    }
    return pictures;
}

void checkSheetTargets(const QStringList &paths)
{
    for (const QString &path : paths) {
        if (!fileNameFits(path))
            throw cannotCreateFileError(path, path, systemReason(ENAMETOOLONG));
        // The name itself is looked at, not what it links to, so a symbolic link is refused even
        // when it points to a marked sheet.
        struct stat status;
        // Any other failure to look is the writer's to report, as it meets it.
        if (statAt(path, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const QString reason = refusal(path, status);
        if (!reason.isEmpty())
            throw IndexError(reason, path, S_ISDIR(status.st_mode) ? systemReason(EISDIR) : QString());
    }
}

std::int32_t removeSheetsAbove(const IndexSettings &settings, SheetFormat format,
                               std::int32_t lastPage)
{
    if (!sheetFormatEntry(format).onePerSheet())
        return 0;
    // Looked at and removed through the folder opened once, never by its name.
    const int fd = openAt(settings.directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
    // Until fdopendir succeeds the descriptor is still ours to close; afterwards closedir, called
    // by DirCloser, closes it too.
    if (!dir) {
        ::close(fd);
        return 0;
    }
    // Gathered first and removed afterwards, so the folder does not change while readdir walks it.
    QStringList doomed;
    while (const dirent *entry = ::readdir(dir.get())) {
        const QString name = decodeFileName(QByteArray(entry->d_name));
        // With lastPage 3, sheet 3 stays and sheet 4 goes on to the checks below.
        if (sheetPageOfFileName(name, settings.indexName, format) <= lastPage)
            continue;
        const QString path = settings.directory + name;
        struct stat status;
        if (::fstatat(dirfd(dir.get()), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISREG(status.st_mode) && carriesSheetMark(path))
            doomed << path;
    }
    std::int32_t removed = 0;
    for (const QString &path : doomed) {
        if (::unlinkat(dirfd(dir.get()), encodeFileName(path.mid(settings.directory.size())).constData(), 0) == 0) {
            // Only files this call removed are counted; one already gone (ENOENT) is passed over.
            // Any other failure throws at once, leaving the rest of the list in place.
            ++removed;
        } else if (errno != ENOENT) {
            throw IndexError(QStringLiteral("Cannot remove earlier sheet %1: %2")
                                 .arg(path, systemReason(errno)),
                             path);
        }
    }
    return removed;
}

} // namespace varnello
