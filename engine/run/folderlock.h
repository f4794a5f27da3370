#pragma once

#include <functional>
#include <stop_token>

namespace varnello {

class RunObserver;

// Holds the lock of a folder that sheets are written into (a flock on the
// open folder) until the run is done with it, so that two runs never
// interleave their sheets and manifests in one folder: a second run waits.
class FolderLock
{
public:
    // Takes the lock of the open `folder`, waiting while another run holds
    // it: `waiting` is called once, when it first finds the lock taken. The
    // wait ends at a stop asked for through `stop` or the observer
    // (stopped()). A file system without locks is written as before, under
    // none.
    FolderLock(int folder, const std::stop_token &stop, RunObserver &observer, const std::function<void()> &waiting);
    ~FolderLock();
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    bool stopped() const { return m_stopped; }

private:
    int m_fd;
    bool m_stopped = false;
};

} // namespace varnello
