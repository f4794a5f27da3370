#include "files/filedescriptor.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>

#include "core/filename.h"
#include "core/indexerror.h"
#include "files/heldfolder.h"

namespace varnello {

FileDescriptor::~FileDescriptor()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

FileDescriptor &FileDescriptor::operator=(FileDescriptor &&other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

bool FileDescriptor::close()
{
    const int fd = m_fd;
    m_fd = -1;
    return ::close(fd) == 0;
}

std::int64_t readAt(int fd, void *data, std::size_t size, std::int64_t offset)
{
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, static_cast<char *>(data) + got, size - got, off_t(offset + std::int64_t(got)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    return std::int64_t(got);
}

FileDescriptor openPictureFile(const QString &path)
{
    // Without O_NONBLOCK, opening a FIFO waits for a writer, for ever if
    // none comes; the flag is cleared once the file is known to be regular.
    // Through openAt: a folder deep past PATH_MAX holds pictures too.
    FileDescriptor file(openAt(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    const QString shownPath = QFileInfo(path).absoluteFilePath();
    // A folder opens for reading but is no picture file.
    struct stat status;
    if (!file.isOpen() || ::fstat(file.get(), &status) != 0 || S_ISDIR(status.st_mode))
        throw cannotOpenFileError(shownPath, path);
    // A FIFO or a device may never end, or never deliver a byte.
    if (!S_ISREG(status.st_mode))
        throw notRegularFileError(shownPath, path);
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        throw cannotOpenFileError(shownPath, path);
    return file;
}

} // namespace varnello
