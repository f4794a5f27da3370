#pragma once

#include <cstddef>
#include <cstdint>

#include <QString>

namespace varnello {

// An open file descriptor, closed on every way out; -1 holds none.
class FileDescriptor
{
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor &&other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    FileDescriptor &operator=(FileDescriptor &&other) noexcept;
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;

    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    // The close's own result: on some file systems a write fails only here.
    bool close();

private:
    int m_fd = -1;
};

// Reads `size` bytes of `fd` at `offset` without moving its file offset,
// again after an interrupting signal and after a short read, until the end
// of the file: the one read loop of the readers. The bytes read (fewer only
// at the end of the file), or -1 with errno.
std::int64_t readAt(int fd, void *data, std::size_t size, std::int64_t offset);

// Opens a listed picture file for reading by the exact bytes of its name
// (core/filename.h). The one place that turns a listed path into an open
// file; never waits (a FIFO without a writer). Throws IndexError naming
// `path`, with the absolute path in the message: "Cannot open file %s" when
// it cannot be opened or is a folder, "Cannot open file %s: not a regular
// file" when it is a FIFO, a device or a socket.
FileDescriptor openPictureFile(const QString &path);

} // namespace varnello
