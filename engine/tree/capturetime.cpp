/*
 * Finds the date a picture was taken by feeding the file to libexif's loader block by block and
 * then asking the parsed data for two tags in turn. dateOf checks a tag's text and rewrites it,
 * and each failure on the way ends in an empty string. The loader and the data are held by smart
 * pointers whose deleters drop the libexif reference on each return.
 */
#include "tree/capturetime.h"

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>

#include <libexif/exif-data.h>
#include <libexif/exif-loader.h>

#include <QRegularExpression>

#include "core/filename.h"
#include "files/filedescriptor.h"
#include "files/heldfolder.h"

namespace varnello {

namespace {

struct DataDeleter
{
    void operator()(ExifData *data) const { exif_data_unref(data); }
};

struct LoaderDeleter
{
    void operator()(ExifLoader *loader) const { exif_loader_unref(loader); }
};

QString dateOf(ExifData *exif, ExifIfd ifd, ExifTag tag)
{
    ExifEntry *entry = exif_content_get_entry(exif->ifd[ifd], tag);
    if (!entry || entry->format != EXIF_FORMAT_ASCII || !entry->data)
        return {};
    // The length is bounded by entry->size because the tag's bytes need not end in a zero.
    const QString text = QString::fromLatin1(reinterpret_cast<const char *>(entry->data),
                                             qsizetype(qstrnlen(reinterpret_cast<const char *>(entry->data),
                                                                entry->size)));
    // "YYYY:MM:DD HH:MM:SS"; cameras without a clock write blanks or zeros.
    static const QRegularExpression form(QStringLiteral("^(\\d{4}):(\\d{2}):(\\d{2}) (\\d{2}:\\d{2}:\\d{2})$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch() || match.captured(1) == QLatin1String("0000"))
        return {};
    return QStringLiteral("%1-%2-%3T%4").arg(match.captured(1), match.captured(2), match.captured(3),
                                             match.captured(4));
}

} // namespace

QString captureTime(const QString &path)
{
    // Read as libexif's own file reader would, but through openAt, so that a
    // picture deep past PATH_MAX has its time too.
    const FileDescriptor file(openAt(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status;
    if (!file.isOpen() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    const std::unique_ptr<ExifLoader, LoaderDeleter> loader(exif_loader_new());
    if (!loader)
        return {};
    unsigned char buffer[1024];
    std::int64_t offset = 0;
    for (;;) {
        const std::int64_t got = readAt(file.get(), buffer, sizeof buffer, offset);
        // Zero is the end of the file and a negative count a failed read; the loader returns 0
        // once it wants no more bytes, which spares reading the image data.
        if (got <= 0 || !exif_loader_write(loader.get(), buffer, unsigned(got)))
            break;
        offset += got;
    }
    const std::unique_ptr<ExifData, DataDeleter> exif(exif_loader_get_data(loader.get()));
    if (!exif)
        return {};
    const QString original = dateOf(exif.get(), EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL);
    // The second tag is asked also when the first is there but blank, zeroed or in another form,
    // as dateOf gives an empty string for these too.
    return original.isEmpty() ? dateOf(exif.get(), EXIF_IFD_0, EXIF_TAG_DATE_TIME) : original;
}

} // namespace varnello
