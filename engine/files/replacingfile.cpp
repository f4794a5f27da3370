#include "files/replacingfile.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>

#include "core/filename.h"
#include "core/indexerror.h"

namespace varnello {

namespace {

// A fresh file beside the target, for writing; hidden (leading ".") so no
// scan lists it while it is being written. -1 when none can be made.
int createTemporaryBeside(const QByteArray &folder, QByteArray *temporaryPath)
{
    std::uint32_t state = std::uint32_t(::getpid()) * 2654435761u ^ std::uint32_t(::time(nullptr));
    for (int attempt = 0; attempt < 100; ++attempt) {
        state = state * 1664525u + 1013904223u;
        *temporaryPath = folder + ".varnello-" + QByteArray::number(state, 36) + ".tmp";
        // 0666 before the umask, like any new file.
        const int fd = ::open(temporaryPath->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

} // namespace

ReplacingFile::ReplacingFile(const QString &path) : m_fullPath(QFileInfo(path).absoluteFilePath())
{
    if (!fileNameFits(m_fullPath))
        throw cannotCreateFileError(m_fullPath, m_fullPath);
    // Not resolved: the rename replaces the name itself, never a file that
    // a symbolic link there points to.
    m_target = encodeFileName(m_fullPath);
    const QByteArray folder = m_target.left(m_target.lastIndexOf('/') + 1);

    // Only the file itself decides whether it may be replaced, not its folder.
    struct stat existing;
    m_replacing = ::stat(m_target.constData(), &existing) == 0;
    if (m_replacing
        && (!S_ISREG(existing.st_mode) || ::faccessat(AT_FDCWD, m_target.constData(), W_OK, AT_EACCESS) != 0))
        throw cannotCreateFileError(m_fullPath, m_fullPath);
    if (m_replacing)
        m_mode = existing.st_mode & 07777;

    m_file = FileDescriptor(createTemporaryBeside(folder, &m_temporary));
    if (!m_file.isOpen())
        throw cannotCreateFileError(m_fullPath, m_fullPath);
}

ReplacingFile::~ReplacingFile()
{
    if (!m_done)
        ::unlink(m_temporary.constData());
}

bool ReplacingFile::write(const std::uint8_t *data, std::size_t size) noexcept
{
    while (size > 0 && !m_failed) {
        const ssize_t n = ::write(m_file.get(), data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_failed = true;
            break;
        }
        data += n;
        size -= std::size_t(n);
    }
    return !m_failed;
}

void ReplacingFile::commit()
{
    const bool written = !m_failed && (!m_replacing || ::fchmod(m_file.get(), m_mode) == 0);
    m_done = true;
    if (!m_file.close() || !written || ::rename(m_temporary.constData(), m_target.constData()) != 0) {
        ::unlink(m_temporary.constData());
        throw streamWriteError(m_fullPath);
    }
}

void writeFileReplacing(const QString &path, const std::vector<std::uint8_t> &data)
{
    ReplacingFile file(path);
    file.write(data.data(), data.size());
    file.commit();
}

} // namespace varnello
