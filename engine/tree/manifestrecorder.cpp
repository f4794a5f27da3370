/*
 * Turns what a folder's run reported into the record kept beside its sheets, and tests such a
 * record against the disk. Reports gather under each picture's path while the run goes on;
 * manifest() then joins them with the stamps and hashes taken as the sheets were written, so it
 * belongs after the last sheet. upToDate() compares settings, names and stamps and reads no file's
 * content.
 */
#include "tree/manifestrecorder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "core/filename.h"
#include "core/indexerror.h"
#include "files/heldfolder.h"
#include "tree/capturetime.h"

namespace varnello {

void ManifestRecorder::pictureFailed(const QString &path, const IndexError &error)
{
    // A picture that fails before it is placed has no entry yet; operator[] makes one with page 0,
    // so the reason is kept.
    m_entries[path].error = error.message();
    FolderRunRelay::pictureFailed(path, error);
}

Manifest ManifestRecorder::manifest(const QJsonObject &settings, const QString &directory,
                                    const QStringList &pictures, const QString &writeDirectory,
                                    const QString &shownDirectory) const
{
    Manifest manifest{settings, {}, {}};
    for (const QString &name : m_sheetNames) {
        // Never read back by name: what stands there now may be another
        // writer's. A sheet whose writing went unseen is vouched for by no
        // manifest, and the next run makes the folder again.
        const std::optional<FileFacts> written = m_written.find(writeDirectory + name);
        if (!written)
            throw streamWriteError(shownDirectory + name);
        manifest.sheets.push_back({name, written->stamp, written->sha256});
    }
    for (const QString &path : pictures) {
        ManifestEntry entry = m_entries.value(path);
        // The directory must end with a slash: "/p/a/" cuts 5 characters off "/p/a/x.jpg" and
        // leaves "x.jpg".
        entry.name = path.mid(directory.size());
        // A PDF's pages share its one file.
        if (entry.page > 0)
            entry.sheet = m_sheets.value(entry.page, m_sheets.value(1));
        // The facts of the bytes drawn win over a fresh look, so a picture changed during the run
        // keeps its old stamp and upToDate() sees the difference.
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

bool upToDate(const Manifest &manifest, const QJsonObject &settings, const QString &directory,
              const QStringList &pictures, const QString &writeDirectory)
{
    // Equal counts matter because the loop over the pictures would not notice a recorded picture
    // that is gone.
    if (manifest.settings != settings || manifest.sheets.empty()
        || manifest.entries.size() != std::size_t(pictures.size()))
        return false;
    for (const ManifestSheet &sheet : manifest.sheets) {
        struct stat status;
        if (statAt(writeDirectory + sheet.name, &status, AT_SYMLINK_NOFOLLOW) != 0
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
        // Flag 0 follows links, so a linked picture is judged by its target; a sheet above must be
        // a regular file itself.
        if (found == recorded.constEnd() || statAt(path, &status, 0) != 0
            || stampOf(status) != *found)
            return false;
    }
    return true;
}

} // namespace varnello
