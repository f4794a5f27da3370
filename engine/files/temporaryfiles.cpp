#include "files/temporaryfiles.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/filename.h"
#include "files/heldfolder.h"

namespace varnello {

namespace {

constexpr char temporaryPrefix[] = ".varnello-";
constexpr char temporarySuffix[] = ".tmp";

// A slot is filled by its writer and read by a signal handler that may
// interrupt the writer at any point, so its state says whether the path is
// whole; a path is only ever written into a slot that is Free.
enum SlotState : int { Free, Filling, Held };

struct Slot
{
    std::atomic<int> state{Free};
    // Removed relative to the folder's descriptor, which its writer holds
    // open while the slot is Held: no name of the folder is followed.
    int folder = -1;
    char name[NAME_MAX + 1];
};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler reads the slots");

// A run writes one sheet at a time; a few more leave room for a window and
// its tests running several.
Slot registry[16];

extern "C" void removeTemporariesAndEnd(int signal)
{
    removeRegisteredTemporaryFiles();
    // Blocked while its handler runs: the signal arrives again, now with its
    // default action, as soon as the handler returns.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void cleanUpOn(int signal)
{
    struct sigaction previous {};
    if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
        return; // started in the background with the signal ignored (nohup, "&")
    struct sigaction action {};
    action.sa_handler = removeTemporariesAndEnd;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    ::sigaction(signal, &action, nullptr);
}

struct DirCloser
{
    void operator()(DIR *dir) const { ::closedir(dir); }
};

// Whether the process `pid` may still be writing: it exists, or it exists
// but is not ours to signal.
bool processExists(long pid)
{
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

} // namespace

QByteArray temporaryFileName(std::uint32_t token)
{
    return temporaryPrefix + QByteArray::number(qint64(::getpid())) + '-'
        + QByteArray::number(token, 36) + temporarySuffix;
}

long temporaryFileWriter(const QByteArray &name)
{
    const qsizetype prefixLength = qsizetype(sizeof temporaryPrefix - 1);
    if (!name.startsWith(temporaryPrefix) || !name.endsWith(temporarySuffix))
        return 0;
    const QByteArray middle =
        name.mid(prefixLength, name.size() - prefixLength - qsizetype(sizeof temporarySuffix - 1));
    const qsizetype dash = middle.indexOf('-');
    if (dash <= 0 || dash == middle.size() - 1)
        return 0;
    for (const char c : middle.mid(dash + 1)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')))
            return 0;
    }
    const QByteArray digits = middle.left(dash);
    if (digits.front() == '0' || digits.size() > 10)
        return 0;
    long pid = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return 0;
        pid = pid * 10 + (c - '0');
    }
    return pid <= INT_MAX ? pid : 0;
}

int registerTemporaryFile(int folder, const QByteArray &name) noexcept
{
    if (name.size() > NAME_MAX)
        return -1;
    for (int i = 0; i < int(std::size(registry)); ++i) {
        int expected = Free;
        if (!registry[i].state.compare_exchange_strong(expected, Filling, std::memory_order_acquire))
            continue;
        registry[i].folder = folder;
        std::memcpy(registry[i].name, name.constData(), std::size_t(name.size()) + 1);
        registry[i].state.store(Held, std::memory_order_release);
        return i;
    }
    return -1;
}

void unregisterTemporaryFile(int slot) noexcept
{
    if (slot >= 0 && slot < int(std::size(registry)))
        registry[slot].state.store(Free, std::memory_order_release);
}

void removeRegisteredTemporaryFiles() noexcept
{
    const int savedErrno = errno;
    for (Slot &slot : registry) {
        if (slot.state.load(std::memory_order_acquire) == Held)
            ::unlinkat(slot.folder, slot.name, 0);
    }
    errno = savedErrno;
}

void installTemporaryFileCleanup()
{
    cleanUpOn(SIGINT);
    cleanUpOn(SIGTERM);
}

int removeStaleTemporaryFiles(const QString &directory)
{
    const int fd = openAt(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
    if (!dir) {
        ::close(fd);
        return 0;
    }
    int removed = 0;
    while (const dirent *entry = ::readdir(dir.get())) {
        const long writer = temporaryFileWriter(QByteArray(entry->d_name));
        if (writer == 0 || processExists(writer))
            continue;
        // Not followed if a link, and no waiting on a pipe.
        const int fd = ::openat(dirfd(dir.get()), entry->d_name,
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat status;
        // A shared lock is all a read-only descriptor can take everywhere
        // (NFS included); it fails while the writer holds its own.
        if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && ::flock(fd, LOCK_SH | LOCK_NB) == 0
            && ::unlinkat(dirfd(dir.get()), entry->d_name, 0) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

} // namespace varnello
