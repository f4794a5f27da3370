#pragma once

#include <sys/stat.h>

#include <QByteArray>
#include <QString>

#include "files/filedescriptor.h"

namespace varnello {

// A folder a run holds open while it writes, and the path its writers are
// handed for it. Every write, rename and remove made through such a path
// is made relative to the descriptor (openat, renameat, unlinkat), so that
// a link swapped in for the folder or a parent after it was opened cannot
// send anything elsewhere, whether /proc is mounted or not.
//
// With /proc the path is the kernel's own link to the descriptor
// ("/proc/self/fd/N/"), which any other reader resolves too. Without it,
// "/proc/varnello-held/N/": a path that nothing on disk answers to, so that
// a reader that opens it by name fails in words rather than following a
// name. Either path is resolved against the descriptor here, never by the
// kernel's name lookup.
QString heldFolderPath(int fd);

// Whether /proc/self/fd can be used: false without it, and while a test
// hides it.
bool processFilesAvailable();
// Test seam: behave as if /proc were missing.
void hideProcessFilesForTesting(bool hidden);

// Where `path` lies for the *at calls: a held folder's descriptor and the
// rest of the path after it ("." for the folder itself), or AT_FDCWD and
// the whole path. A path too long for the system (PATH_MAX, a folder deep
// in a tree) is reached part by part, as the kernel would look it up: the
// folder is then one opened on the way, held here.
struct PathAt
{
    int folder = -1;
    QByteArray name;
    // Set when a folder on the way to a long path cannot be opened: the
    // *at call is not made and fails with this errno.
    int error = 0;
    FileDescriptor opened;
};
PathAt pathAt(const QString &path);

// openat(2), fstatat(2), unlinkat(2) of `path` as pathAt() places it; the
// system's result and errno.
int openAt(const QString &path, int flags, mode_t mode = 0);
int statAt(const QString &path, struct stat *status, int flags);
int unlinkAt(const QString &path);

// The folder that holds `path`, opened with O_PATH (good for the *at calls
// and fstat, not for reading), and the last part of the path in `leaf`.
// Not open, with errno, when the folder cannot be reached.
FileDescriptor openParentFolder(const QString &path, QByteArray *leaf);

} // namespace varnello
