/*
 * Opens the folders that sheets go into and hands each back as a descriptor, so that work there
 * need not go through the path again. openOutputRoot() makes and opens the top, openOutputFolder()
 * goes down from it one part at a time, and openWalkedFolder() opens a folder that the walk
 * already found. Failures leave as IndexError with the path concerned.
 */
#include "tree/outputfolders.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/filename.h"
#include "core/indexerror.h"
#include "files/heldfolder.h"
#include "tree/foldertree.h"
#include "tree/treeplan.h"

namespace varnello {

FileDescriptor openOutputFolder(const FileDescriptor &outputRoot, const QString &outputRootPath,
                                const QString &relativePath)
{
    // A duplicate, because the loop replaces the descriptor at each step while the caller's root
    // stays as it is. For an empty relative path it is the result itself.
    FileDescriptor folder(::fcntl(outputRoot.get(), F_DUPFD_CLOEXEC, 0));
    QString path = outputRootPath;
    for (const QString &part : relativePath.split(u'/', Qt::SkipEmptyParts)) {
        path += part;
        const QByteArray name = encodeFileName(part);
        // EEXIST is normal when an earlier run or another task made the folder; the open below
        // decides whether it really is one.
        if (::mkdirat(folder.get(), name.constData(), 0777) != 0 && errno != EEXIST)
            throw IndexError(QStringLiteral("Cannot create folder %1").arg(path), path, systemReason(errno));
        FileDescriptor next(::openat(folder.get(), name.constData(),
                                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.isOpen()) {
            struct stat status;
            // The open has already failed; this look only finds a clearer message for a link or a
            // plain file.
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

FileDescriptor openOutputRoot(const QString &directory)
{
    const QByteArray full = encodeFileName(directory);
    // Makes the prefix before each slash, starting past a leading one: "/a/b/" gives "/a", then
    // "/a/b". The last part is made only if the path ends with a slash.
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

FileDescriptor openWalkedFolder(const TreeFolder &folder)
{
    FileDescriptor open(openAt(folder.directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!open.isOpen())
        throw IndexError(QStringLiteral("Cannot read folder"), folder.directory, systemReason(errno));
    // Device and inode are taken from the open descriptor, so the folder compared is the very one
    // returned.
    struct stat status;
    if (::fstat(open.get(), &status) != 0 || identityOf(status) != Identity{folder.device, folder.inode})
        throw IndexError(QStringLiteral("Will not write sheets here: the folder was replaced after the walk"),
                         folder.directory);
    return open;
}

} // namespace varnello
