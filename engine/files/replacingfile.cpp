#include "files/replacingfile.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>

#include "core/filename.h"
#include "core/indexerror.h"
#include "files/heldfolder.h"
#include "files/temporaryfiles.h"

namespace varnello {

namespace {

// A fresh temporary in `folder`, for writing, locked for as long as it is
// open: hidden (leading ".") so no scan lists it while it is being written,
// and named as ours (temporaryFileName). Made new, never through a link.
// -1 with errno when none can be made.
int createTemporaryIn(int folder, QByteArray *temporaryName)
{
    std::uint32_t state = std::uint32_t(::getpid()) * 2654435761u ^ std::uint32_t(::time(nullptr));
    for (int attempt = 0; attempt < 100; ++attempt) {
        state = state * 1664525u + 1013904223u;
        *temporaryName = temporaryFileName(state);
        // 0666 before the umask, like any new file.
        const int fd = ::openat(folder, temporaryName->constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            // Without locks (some network file systems) the writer's process
            // id alone tells the next run that this file is not left over.
            ::flock(fd, LOCK_EX | LOCK_NB);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

// Why `existing` may not be replaced by this user, as errno; 0 when it may.
int refusalToReplace(int folder, const QByteArray &target, const struct stat &existing)
{
    if (S_ISDIR(existing.st_mode))
        return EISDIR;
    if (!S_ISREG(existing.st_mode))
        return EPERM;
    if (::faccessat(folder, target.constData(), W_OK, AT_EACCESS) != 0)
        return errno;
    return 0;
}

// A full disk can show only here, on file systems that allocate late.
int flushToDisk(int fd)
{
    while (::fsync(fd) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

thread_local WrittenFiles *currentLog = nullptr;
thread_local WrittenNames *currentNames = nullptr;

std::pair<std::uint64_t, std::uint64_t> identityOf(const struct stat &status)
{
    return {std::uint64_t(status.st_dev), std::uint64_t(status.st_ino)};
}

} // namespace

WrittenFiles::WrittenFiles() : m_previous(currentLog)
{
    currentLog = this;
}

WrittenFiles::~WrittenFiles()
{
    currentLog = m_previous;
}

WrittenFiles *WrittenFiles::current()
{
    return currentLog;
}

void WrittenFiles::add(const QString &fullPath, FileFacts facts)
{
    m_files.insert(fullPath, std::move(facts));
}

std::optional<FileFacts> WrittenFiles::find(const QString &path) const
{
    const auto found = m_files.constFind(QFileInfo(path).absoluteFilePath());
    if (found == m_files.constEnd())
        return std::nullopt;
    return *found;
}

WrittenNames::WrittenNames() : m_outermost(currentNames == nullptr)
{
    if (m_outermost)
        currentNames = this;
}

WrittenNames::~WrittenNames()
{
    if (m_outermost)
        currentNames = nullptr;
}

ReplacingFile::ReplacingFile(const QString &path) : m_fullPath(QFileInfo(path).absoluteFilePath())
{
    if (!fileNameFits(m_fullPath))
        throw cannotCreateFileError(m_fullPath, m_fullPath, systemReason(ENAMETOOLONG));
    // The folder is opened once and everything after is relative to it: a
    // held folder (files/heldfolder.h) by its descriptor alone. The target
    // is not resolved: the rename replaces the name itself, never a file
    // that a symbolic link there points to.
    m_folder = openParentFolder(m_fullPath, &m_target);
    if (!m_folder.isOpen())
        throw cannotCreateFileError(m_fullPath, m_fullPath, systemReason(errno));

    // Only the file itself decides whether it may be replaced, not its folder.
    struct stat existing;
    m_replacing = ::fstatat(m_folder.get(), m_target.constData(), &existing, 0) == 0;
    if (m_replacing) {
        if (const int refusal = refusalToReplace(m_folder.get(), m_target, existing))
            throw cannotCreateFileError(m_fullPath, m_fullPath, systemReason(refusal));
        m_mode = existing.st_mode & 07777;
    }

    m_file = FileDescriptor(createTemporaryIn(m_folder.get(), &m_temporary));
    if (!m_file.isOpen())
        throw cannotCreateFileError(m_fullPath, m_fullPath, systemReason(errno));
    m_registered = registerTemporaryFile(m_folder.get(), m_temporary);
    if (WrittenFiles::current())
        m_hash = std::make_unique<Sha256>();
}

ReplacingFile::~ReplacingFile()
{
    if (!m_done)
        ::unlinkat(m_folder.get(), m_temporary.constData(), 0);
    unregisterTemporaryFile(m_registered);
}

bool ReplacingFile::write(const std::uint8_t *data, std::size_t size) noexcept
{
    // Bytes that fail to reach the file fail the commit, so the hash of
    // what was given is the file's.
    if (m_hash && m_writeErrno == 0)
        m_hash->add(data, size);
    while (size > 0 && m_writeErrno == 0) {
        const ssize_t n = ::write(m_file.get(), data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_writeErrno = n < 0 ? errno : EIO;
            break;
        }
        data += n;
        size -= std::size_t(n);
    }
    return m_writeErrno == 0;
}

QString ReplacingFile::writeFailure() const
{
    return m_writeErrno != 0 ? systemReason(m_writeErrno) : QString();
}

void ReplacingFile::commit()
{
    m_done = true;
    int failure = m_writeErrno;
    if (failure == 0 && m_replacing && ::fchmod(m_file.get(), m_mode) != 0)
        failure = errno;
    if (failure == 0 && m_flushFile)
        failure = flushToDisk(m_file.get());
    // The stamp the renamed file keeps: a rename changes no time of the file.
    struct stat written;
    const bool looked = failure == 0 && ::fstat(m_file.get(), &written) == 0;
    const bool stamped = m_hash && looked;
    if (!m_file.close() && failure == 0)
        failure = errno;
    // A disk blind to letter case (exFAT, vfat, a case-folding folder)
    // takes two names for one file: the rename would lose a file this run
    // wrote under the other name.
    WrittenNames *const names = currentNames;
    struct stat folderStatus;
    const bool folderKnown = names && ::fstat(m_folder.get(), &folderStatus) == 0;
    if (failure == 0 && folderKnown) {
        struct stat there;
        if (::fstatat(m_folder.get(), m_target.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
            const auto found = names->m_files.constFind(identityOf(there));
            if (found != names->m_files.constEnd() && found->folder == identityOf(folderStatus)
                && found->name != m_target) {
                ::unlinkat(m_folder.get(), m_temporary.constData(), 0);
                throw IndexError(QStringLiteral("Will not write %1: on this disk it is the same file as %2, "
                                                "written by this run")
                                     .arg(m_fullPath, decodeFileName(found->name)),
                                 m_fullPath);
            }
        }
    }
    if (failure == 0
        && ::renameat(m_folder.get(), m_temporary.constData(), m_folder.get(), m_target.constData()) != 0)
        failure = errno;
    if (failure != 0) {
        ::unlinkat(m_folder.get(), m_temporary.constData(), 0);
        throw streamWriteError(m_fullPath, systemReason(failure));
    }
    if (folderKnown && looked)
        names->m_files.insert(identityOf(written), {identityOf(folderStatus), m_target});
    // A log that has gone since the file was begun is left alone; without
    // a stamp the file is read back by whoever needs its facts.
    if (stamped && WrittenFiles::current())
        WrittenFiles::current()->add(m_fullPath, {stampOf(written), m_hash->hex()});
    // The rename itself is on disk only once its folder is. A file system
    // that cannot flush a folder (EINVAL) keeps it there by other means.
    if (!m_flushFolder)
        return;
    const FileDescriptor folderFile(::openat(m_folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFile.isOpen()) {
        failure = flushToDisk(folderFile.get());
        if (failure != 0 && failure != EINVAL)
            throw streamWriteError(m_fullPath, systemReason(failure));
    }
}

void writeFileReplacing(const QString &path, const std::vector<std::uint8_t> &data)
{
    ReplacingFile file(path);
    file.write(data.data(), data.size());
    file.commit();
}

} // namespace varnello
