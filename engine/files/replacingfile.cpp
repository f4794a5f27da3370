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
#include "files/temporaryfiles.h"

namespace varnello {

namespace {

// A fresh temporary beside the target, for writing, locked for as long as
// it is open: hidden (leading ".") so no scan lists it while it is being
// written, and named as ours (temporaryFileName). -1 with errno when none
// can be made.
int createTemporaryBeside(const QByteArray &folder, QByteArray *temporaryPath)
{
    std::uint32_t state = std::uint32_t(::getpid()) * 2654435761u ^ std::uint32_t(::time(nullptr));
    for (int attempt = 0; attempt < 100; ++attempt) {
        state = state * 1664525u + 1013904223u;
        *temporaryPath = temporaryFileName(folder, state);
        // 0666 before the umask, like any new file.
        const int fd = ::open(temporaryPath->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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
int refusalToReplace(const QByteArray &target, const struct stat &existing)
{
    if (S_ISDIR(existing.st_mode))
        return EISDIR;
    if (!S_ISREG(existing.st_mode))
        return EPERM;
    if (::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0)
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

ReplacingFile::ReplacingFile(const QString &path) : m_fullPath(QFileInfo(path).absoluteFilePath())
{
    if (!fileNameFits(m_fullPath))
        throw cannotCreateFileError(m_fullPath, m_fullPath, systemReason(ENAMETOOLONG));
    // Not resolved: the rename replaces the name itself, never a file that
    // a symbolic link there points to.
    m_target = encodeFileName(m_fullPath);
    const QByteArray folder = m_target.left(m_target.lastIndexOf('/') + 1);

    // Only the file itself decides whether it may be replaced, not its folder.
    struct stat existing;
    m_replacing = ::stat(m_target.constData(), &existing) == 0;
    if (m_replacing) {
        if (const int refusal = refusalToReplace(m_target, existing))
            throw cannotCreateFileError(m_fullPath, m_fullPath, systemReason(refusal));
        m_mode = existing.st_mode & 07777;
    }

    m_file = FileDescriptor(createTemporaryBeside(folder, &m_temporary));
    if (!m_file.isOpen())
        throw cannotCreateFileError(m_fullPath, m_fullPath, systemReason(errno));
    m_registered = registerTemporaryFile(m_temporary);
    if (WrittenFiles::current())
        m_hash = std::make_unique<Sha256>();
}

ReplacingFile::~ReplacingFile()
{
    if (!m_done)
        ::unlink(m_temporary.constData());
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
    const bool stamped = m_hash && failure == 0 && ::fstat(m_file.get(), &written) == 0;
    if (!m_file.close() && failure == 0)
        failure = errno;
    if (failure == 0 && ::rename(m_temporary.constData(), m_target.constData()) != 0)
        failure = errno;
    if (failure != 0) {
        ::unlink(m_temporary.constData());
        throw streamWriteError(m_fullPath, systemReason(failure));
    }
    // A log that has gone since the file was begun is left alone; without
    // a stamp the file is read back by whoever needs its facts.
    if (stamped && WrittenFiles::current())
        WrittenFiles::current()->add(m_fullPath, {stampOf(written), m_hash->hex()});
    // The rename itself is on disk only once its folder is. A file system
    // that cannot flush a folder (EINVAL) keeps it there by other means.
    if (!m_flushFolder)
        return;
    const QByteArray folder = m_target.left(m_target.lastIndexOf('/') + 1);
    const FileDescriptor folderFile(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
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
