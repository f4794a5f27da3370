/*
 * Takes an exclusive flock on an open folder by trying repeatedly, so that a stop request can end
 * the wait, and releases it on destruction.
 */
#include "tree/folderlock.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include <sys/file.h>

#include "files/filedescriptor.h"
#include "tree/treerun.h"

namespace varnello {

// Only the descriptor's number is kept, so `folder` must stay open as long as this lock lives.
FolderLock::FolderLock(const FileDescriptor &folder, const PlannedFolder &planned, const RunOptions &options,
                       TreeObserver &observer)
    : m_fd(folder.get())
{
    if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
        return;
    // Told once, before the loop, however many tries follow.
    observer.folderBusy(planned);
    while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            return; // no locks on this file system: as before
        if (options.stop.stop_requested() || observer.stopRequested()) {
            m_stopped = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

FolderLock::~FolderLock()
{
    ::flock(m_fd, LOCK_UN);
}

} // namespace varnello
