#pragma once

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

// Opens a listed picture file for reading by the exact bytes of its name
// (core/filename.h). The one place that turns a listed path into an open
// file. Throws IndexError ("Cannot open file %s", with the absolute path)
// naming `path` when it cannot be opened or is a folder.
FileDescriptor openPictureFile(const QString &path);

} // namespace varnello
