// The manifest's hashing of one file, as a plain program, to set beside
// sha256sum:  bench_sha256 FILE
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include <QString>

#include "core/indexerror.h"
#include "files/filedescriptor.h"
#include "files/filefacts.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_sha256 FILE\n");
        return 2;
    }
    const varnello::FileDescriptor file(::open(argv[1], O_RDONLY | O_CLOEXEC));
    if (!file.isOpen()) {
        std::perror(argv[1]);
        return 1;
    }
    try {
        const QByteArray hash = varnello::sha256OfDescriptor(file.get(), QString::fromLocal8Bit(argv[1]));
        std::printf("%s  %s\n", hash.constData(), argv[1]);
    } catch (const varnello::IndexError &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
