/*
 * Keeps one duplicated descriptor per device among the noted folders, then syncs each of those
 * file systems once when flush is called after the writing.
 */
#include "tree/filesystemflush.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/indexerror.h"

namespace varnello {

int (*fileSystemSync)(int fd) = ::syncfs;

void FileSystemFlush::note(const FileDescriptor &folder)
{
    struct stat status;
    if (::fstat(folder.get(), &status) != 0 || m_devices.contains(std::uint64_t(status.st_dev)))
        return;
    // A duplicate stays usable after the caller closes `folder`; three folders on one device leave
    // one descriptor here.
    FileDescriptor copy(::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0));
    if (!copy.isOpen())
        return;
    m_devices.insert(std::uint64_t(status.st_dev));
    m_folders.push_back(std::move(copy));
}

void FileSystemFlush::flush(const QString &shownPath)
{
    for (const FileDescriptor &folder : m_folders) {
        if (fileSystemSync(folder.get()) != 0)
            throw streamWriteError(shownPath, systemReason(errno));
    }
    // Reached only when every sync succeeded; after a throw the noted folders stay.
    m_folders.clear();
    m_devices.clear();
}

} // namespace varnello
