#pragma once

#include <cstdint>

#include <QByteArray>
#include <QString>

struct stat;

namespace varnello {

// A file's size and modification time, in nanoseconds since the epoch:
// what decides whether a file may have changed.
struct FileStamp
{
    std::int64_t size = 0;
    std::int64_t modified = 0;

    bool operator==(const FileStamp &) const = default;
};

FileStamp stampOf(const struct stat &status);
// What a file that is not a regular one is, in words: "a symbolic link",
// "a folder", "a named pipe", "a device", "a socket".
QString kindOfFile(unsigned mode);

// The stamp of the open file `fd`. Throws IndexError naming `shownPath`.
FileStamp stampOfDescriptor(int fd, const QString &shownPath);

// What one read of a file found: its stamp and the SHA-256 of its bytes.
struct FileFacts
{
    FileStamp stamp;
    QByteArray sha256; // hexadecimal
};

// SHA-256 by OpenSSL's libcrypto, which uses the processor's SHA
// instructions where there are any.
class Sha256
{
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    void add(const void *data, std::size_t size);
    // The digest in hexadecimal; the hash is done with.
    QByteArray hex();

private:
    struct Context;
    Context *m_context;
};

// The SHA-256 of the bytes of the open file `fd`, read from its start by
// offset (its file offset is left alone). Throws IndexError naming
// `shownPath`.
QByteArray sha256OfDescriptor(int fd, const QString &shownPath);

} // namespace varnello
