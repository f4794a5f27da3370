/*
 * Gathers what identifies a file's content: its size and time from fstat, and the SHA-256 of its
 * bytes. sha256OfDescriptor() uses the stamp's size to choose a buffer, then feeds blocks from
 * readAt() to a Sha256 until the file ends. A Sha256 takes add() calls in byte order and one final
 * hex().
 */
#include "files/filefacts.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include "core/indexerror.h"
#include "files/filedescriptor.h"

namespace varnello {

QString kindOfFile(unsigned mode)
{
    if (S_ISLNK(mode))
        return QStringLiteral("a symbolic link");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    // A regular file's mode ends up here too, so rule that case out before asking.
    return QStringLiteral("not a regular file");
}

FileStamp stampOf(const struct stat &status)
{
    // The seconds are widened before they are multiplied; 2 s and 5 ns give 2000000005.
    return {std::int64_t(status.st_size),
            std::int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

FileStamp stampOfDescriptor(int fd, const QString &shownPath)
{
    struct stat status;
    if (::fstat(fd, &status) != 0)
        throw IndexError(QStringLiteral("Cannot look at file"), shownPath, systemReason(errno));
    return stampOf(status);
}

struct Sha256::Context
{
    EVP_MD_CTX *md = nullptr;
};

Sha256::Sha256() : m_context(new Context)
{
    m_context->md = EVP_MD_CTX_new();
    // A constructor that throws gets no destructor call, so both allocations are released here by
    // hand. EVP_MD_CTX_free accepts null.
    if (!m_context->md || EVP_DigestInit_ex(m_context->md, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(m_context->md);
        delete m_context;
        throw std::bad_alloc();
    }
}

Sha256::~Sha256()
{
    EVP_MD_CTX_free(m_context->md);
    delete m_context;
}

void Sha256::add(const void *data, std::size_t size)
{
    EVP_DigestUpdate(m_context->md, data, size);
}

QByteArray Sha256::hex()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_context->md, digest, &length);
    return QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex();
}

QByteArray sha256OfDescriptor(int fd, const QString &shownPath)
{
    Sha256 hash;
    // Large reads: the hash runs at more than a gigabyte a second. A small
    // file takes a buffer of its size, neither cleared nor mapped afresh:
    // a manifest hashes thousands of pictures of a few kilobytes.
    const std::int64_t size = stampOfDescriptor(fd, shownPath).size;
    // The spare byte lets one read show the end: a 3000-byte file gets a 3001-byte buffer, and the
    // 3000 bytes read fall short of it. An empty file still gets one byte, and the buffer stops
    // growing at 1 MiB.
    const std::size_t length = std::size_t(std::clamp<std::int64_t>(size + 1, 1, std::int64_t(1) << 20));
    const std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(length);
    std::int64_t offset = 0;
    for (;;) {
        const std::int64_t got = readAt(fd, buffer.get(), length, offset);
        if (got < 0)
            throw IndexError(QStringLiteral("Cannot read file"), shownPath, systemReason(errno));
        hash.add(buffer.get(), std::size_t(got));
        offset += got;
        // readAt() comes back short only at the end of the file. A file of exactly 1 MiB needs a
        // second read, which finds 0 bytes.
        if (std::size_t(got) < length)
            break;
    }
    return hash.hex();
}

} // namespace varnello
