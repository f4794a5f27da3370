#pragma once

namespace varnello {

class FileDescriptor;
class TreeObserver;
struct PlannedFolder;
struct RunOptions;

// Holds the folder's lock until the folder is done, so that two runs never
// interleave their sheets and manifests in one folder; a second run waits.
class FolderLock
{
public:
    // Waits for a lock another run holds, telling the observer so
    // (folderBusy), until it is free or a stop is asked for (stopped()).
    FolderLock(const FileDescriptor &folder, const PlannedFolder &planned, const RunOptions &options,
               TreeObserver &observer);
    ~FolderLock();
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    bool stopped() const { return m_stopped; }

private:
    int m_fd;
    bool m_stopped = false;
};

} // namespace varnello
