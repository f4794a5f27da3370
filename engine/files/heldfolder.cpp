/*
 * Turns paths into a folder descriptor plus a name relative to it, so that file calls start from a
 * folder already held open. heldFolderPath() writes a descriptor's number into a path, and
 * pathAt() reads it back, or falls back to the working folder for ordinary paths. The other calls
 * go through pathAt() and pass its stored error on through errno before touching the file.
 */
#include "files/heldfolder.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "core/filename.h"

namespace varnello {

namespace {

constexpr char procPrefix[] = "/proc/self/fd/";
constexpr char heldPrefix[] = "/proc/varnello-held/";

std::atomic<bool> procHidden{false};

// The descriptor a held path names after `prefix`, and where its rest
// begins; -1 when `path` does not begin so.
int heldDescriptor(const QByteArray &path, const char *prefix, qsizetype *rest)
{
    const qsizetype start = qsizetype(std::strlen(prefix));
    if (!path.startsWith(prefix))
        return -1;
    qsizetype end = start;
    long fd = 0;
    // Nine digits always fit an int. A longer number leaves a digit where the test below wants a
    // slash or the end, so it is refused. "/proc/self/fd/12/a.jpg" gives 12, with the rest
    // starting at "a.jpg".
    while (end < path.size() && path.at(end) >= '0' && path.at(end) <= '9' && end - start < 9)
        fd = fd * 10 + (path.at(end++) - '0');
    if (end == start || (end < path.size() && path.at(end) != '/'))
        return -1;
    *rest = end < path.size() ? end + 1 : end;
    return int(fd);
}

} // namespace

bool processFilesAvailable()
{
    // /proc is probed once per process, while the test switch is read on each call and so works at
    // any time.
    static const bool available = ::access("/proc/self/fd", X_OK) == 0;
    return available && !procHidden.load(std::memory_order_relaxed);
}

void hideProcessFilesForTesting(bool hidden)
{
    procHidden.store(hidden, std::memory_order_relaxed);
}

QString heldFolderPath(int fd)
{
    return QString::fromLatin1(processFilesAvailable() ? procPrefix : heldPrefix) + QString::number(fd) + u'/';
}

PathAt pathAt(const QString &path)
{
    PathAt at;
    const QByteArray encoded = encodeFileName(path);
    qsizetype rest = 0;
    // Both prefixes are tried whatever processFilesAvailable() says now, so a path made before the
    // test switch changed still resolves.
    at.folder = heldDescriptor(encoded, heldPrefix, &rest);
    if (at.folder < 0)
        at.folder = heldDescriptor(encoded, procPrefix, &rest);
    if (at.folder < 0) {
        at.folder = AT_FDCWD;
        at.name = encoded;
    } else {
        at.name = encoded.mid(rest);
        while (at.name.endsWith('/'))
            at.name.chop(1);
        // The *at calls refuse an empty name unless given a special flag; "." names the held
        // folder itself.
        if (at.name.isEmpty())
            at.name = QByteArrayLiteral(".");
    }
    // Past PATH_MAX the kernel looks up nothing: the path is opened a
    // folder at a time, each step short enough.
    while (at.name.size() >= PATH_MAX) {
        // Searching back from PATH_MAX - 2 leaves room for the closing null byte in the part that
        // is cut off.
        const qsizetype slash = at.name.lastIndexOf('/', PATH_MAX - 2);
        if (slash < 0)
            break; // no part to take: the call says why
        const QByteArray folder = slash == 0 ? QByteArrayLiteral("/") : at.name.left(slash);
        FileDescriptor next(::openat(at.folder, folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!next.isOpen()) {
            at.error = errno;
            break;
        }
        // The next folder was opened relative to the previous one, so the previous descriptor may
        // be closed only now, which this assignment does.
        at.opened = std::move(next);
        at.folder = at.opened.get();
        at.name = at.name.mid(slash + 1);
        if (at.name.isEmpty())
            at.name = QByteArrayLiteral(".");
    }
    return at;
}

int openAt(const QString &path, int flags, mode_t mode)
{
    // The PathAt must live until the call is made, as its folder may be the descriptor it owns.
    const PathAt at = pathAt(path);
    if (at.error != 0) {
        errno = at.error;
        return -1;
    }
    int fd;
    do
        fd = ::openat(at.folder, at.name.constData(), flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int statAt(const QString &path, struct stat *status, int flags)
{
    const PathAt at = pathAt(path);
    if (at.error != 0) {
        errno = at.error;
        return -1;
    }
    return ::fstatat(at.folder, at.name.constData(), status, flags);
}

int unlinkAt(const QString &path)
{
    const PathAt at = pathAt(path);
    if (at.error != 0) {
        errno = at.error;
        return -1;
    }
    // With no flags, unlinkat removes files and links but not folders.
    return ::unlinkat(at.folder, at.name.constData(), 0);
}

// For "/a/b.png" this opens "/a" and sets the leaf to "b.png". If pathAt() fails, the leaf is left
// as it was.
FileDescriptor openParentFolder(const QString &path, QByteArray *leaf)
{
    const PathAt at = pathAt(path);
    if (at.error != 0) {
        errno = at.error;
        return FileDescriptor();
    }
    const qsizetype slash = at.name.lastIndexOf('/');
    *leaf = at.name.mid(slash + 1);
    // The held folder is duplicated because the result closes its descriptor when destroyed, and
    // the run's own must stay open.
    if (slash < 0) {
        // A plain name: the held folder itself, or the working folder.
        return FileDescriptor(at.folder == AT_FDCWD ? ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)
                                                    : ::fcntl(at.folder, F_DUPFD_CLOEXEC, 0));
    }
    const QByteArray folder = slash == 0 ? QByteArrayLiteral("/") : at.name.left(slash);
    return FileDescriptor(::openat(at.folder, folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

} // namespace varnello
