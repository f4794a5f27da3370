#include "picture/pictureformats.h"

#include <cerrno>
#include <iterator>

#include <unistd.h>

#include <QFileInfo>

#include "core/indexsettings.h"
#include "files/filedescriptor.h"
#include "picture/jpeg/jpegreader.h"

namespace varnello {

namespace {

const PictureFormatEntry formats[] = {
    {"jpeg", hasJpegExtension, looksLikeJpeg, openJpeg},
};

// The first bytes of the file, read without moving its offset; none when
// they cannot be read (the reader will say why).
std::span<const std::uint8_t> headOf(const FileDescriptor &file, std::uint8_t (&head)[pictureHeadBytes])
{
    ssize_t got;
    do
        got = ::pread(file.get(), head, sizeof head, 0);
    while (got < 0 && errno == EINTR);
    return {head, got > 0 ? std::size_t(got) : 0};
}

} // namespace

std::span<const PictureFormatEntry> pictureFormats()
{
    return formats;
}

bool isPictureFileName(const QString &fileName)
{
    for (const PictureFormatEntry &entry : formats) {
        if (entry.matchesName(fileName))
            return true;
    }
    return false;
}

std::unique_ptr<PictureReader> openPicture(const QString &path, const ThumbnailOptions &options)
{
    FileDescriptor file = openPictureFile(path);
    std::uint8_t buffer[pictureHeadBytes];
    const std::span<const std::uint8_t> head = headOf(file, buffer);
    const PictureFormatEntry *chosen = nullptr;
    for (const PictureFormatEntry &entry : formats) {
        if (entry.sniff(head)) {
            chosen = &entry;
            break;
        }
    }
    if (!chosen) {
        const QString name = QFileInfo(path).fileName();
        for (const PictureFormatEntry &entry : formats) {
            if (entry.matchesName(name)) {
                chosen = &entry;
                break;
            }
        }
    }
    if (!chosen)
        chosen = &formats[0];
    return chosen->open(std::move(file), path, options);
}

} // namespace varnello
