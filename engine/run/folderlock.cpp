#include "run/folderlock.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include <sys/file.h>

#include "run/indexrun.h"

namespace varnello {

FolderLock::FolderLock(int folder, const std::stop_token &stop, RunObserver &observer,
                       const std::function<void()> &waiting)
    : m_fd(folder)
{
    if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
        return;
    if (errno != EWOULDBLOCK && errno != EINTR)
        return; // no locks on this file system: as before
    waiting();
    // Polled, not blocking: a stop must end the wait.
    while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            return;
        if (stop.stop_requested() || observer.stopRequested()) {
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
