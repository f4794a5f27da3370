#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include <QString>

#include "files/filedescriptor.h"

namespace varnello {

// The file systems a run wrote to, flushed once at its end: each sheet's
// bytes are on disk before its rename, and the renames themselves reach the
// disk together here instead of one folder flush a sheet.
class FileSystemFlush
{
public:
    // The file system of the open `folder` is flushed at the end.
    void note(const FileDescriptor &folder);

    // Throws IndexError ("Stream write error") when a file system reports
    // that what was written could not reach the disk.
    void flush(const QString &shownPath);

private:
    std::set<std::uint64_t> m_devices;
    std::vector<FileDescriptor> m_folders;
};

// Flushes the file system of an open file (syncfs); tests put one that
// fails in its place.
extern int (*fileSystemSync)(int fd);

} // namespace varnello
