/*
 * Walks a folder tree and counts where pictures lie, both in the wanted formats and in any known
 * one. Folders still to be read wait on a stack, so depth costs no recursion. The starting folder
 * reports its files of other formats, while folders below it add only to the two folder counts.
 */
#include "files/foldercontents.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "core/filename.h"
#include "picture/pictureformats.h"

namespace varnello {

namespace {

struct DirCloser
{
    void operator()(DIR *dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// The entry's own type, links not followed: a link to a folder is not
// entered, a link to a file is a file (as the folder scan takes it).
mode_t entryType(DIR *dir, const dirent *entry, bool followLinks)
{
#ifdef _DIRENT_HAVE_D_TYPE
    // The type that comes with the entry saves a stat call. Links and unknown types go on to
    // fstatat below, as some file systems report no type.
    if (entry->d_type == DT_REG)
        return S_IFREG;
    if (entry->d_type == DT_DIR)
        return S_IFDIR;
    if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN)
        return 0;
#endif
    struct stat status;
    if (fstatat(dirfd(dir), entry->d_name, &status, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
        return 0;
    return status.st_mode & S_IFMT;
}

// Looks at the entry itself first and follows it only if it is a link, so a link back to a parent
// folder cannot make the walk go round in circles.
mode_t entryKind(DIR *dir, const dirent *entry)
{
    const mode_t own = entryType(dir, entry, false);
    if (own != S_IFLNK)
        return own;
    // A link to a file is a picture to the scan; one to a folder is passed over.
    return entryType(dir, entry, true) == S_IFREG ? S_IFREG : 0;
}

} // namespace

FolderContents folderContents(const QString &directory, PictureFormatSet formats)
{
    FolderContents contents;
    std::vector<QString> pending{directory};
    std::int64_t visited = 0;
    while (!pending.empty()) {
        // Tested before a folder is taken, so a tree of exactly the limit is walked whole and not
        // marked as cut. Folders that fail to open use up the limit too.
        if (visited == folderContentsWalkLimit) {
            contents.walkCut = true;
            break;
        }
        ++visited;
        const QString folder = std::move(pending.back());
        pending.pop_back();
        // The stack starts with the given folder alone, so the first one taken is the top.
        const bool top = visited == 1;
        const DirHandle dir(opendir(encodeFileName(folder).constData()));
        if (!dir)
            continue;
        bool pictures = false;
        bool anyPictures = false;
        while (const dirent *entry = readdir(dir.get())) {
            if (entry->d_name[0] == '.') // hidden, and "." and ".."
                continue;
            const mode_t kind = entryKind(dir.get(), entry);
            const QString name = decodeFileName(QByteArray(entry->d_name));
            if (kind == S_IFDIR) {
                // The closing slash keeps the rule that a folder's path and an entry's name can
                // simply be joined.
                pending.push_back(folder + name + u'/');
                continue;
            }
            if (kind != S_IFREG || !isPictureFileName(name, PictureFormatSet::all()))
                continue;
            anyPictures = true;
            const bool taken = isPictureFileName(name, formats);
            pictures = pictures || taken;
            // "a.heic" and "b.HEIC" count as two files but add "HEIC" once.
            if (top && !taken) {
                ++contents.otherFormatFiles;
                const QString extension = name.mid(name.lastIndexOf(u'.') + 1).toUpper();
                if (!extension.isEmpty() && !contents.otherFormatExtensions.contains(extension))
                    contents.otherFormatExtensions << extension;
            }
        }
        // A folder adds at most one to each count, however many pictures it holds.
        if (!top) {
            contents.foldersWithPictures += pictures ? 1 : 0;
            contents.foldersWithAnyPictures += anyPictures ? 1 : 0;
        }
    }
    // readdir gives no fixed order, so sorting makes the result repeatable.
    std::sort(contents.otherFormatExtensions.begin(), contents.otherFormatExtensions.end());
    return contents;
}

} // namespace varnello
