#include "tree/capturetime.h"

#include <memory>

#include <libexif/exif-data.h>

#include <QRegularExpression>

#include "core/filename.h"

namespace varnello {

namespace {

struct DataDeleter
{
    void operator()(ExifData *data) const { exif_data_unref(data); }
};

QString dateOf(ExifData *exif, ExifIfd ifd, ExifTag tag)
{
    ExifEntry *entry = exif_content_get_entry(exif->ifd[ifd], tag);
    if (!entry || entry->format != EXIF_FORMAT_ASCII || !entry->data)
        return {};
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
    const std::unique_ptr<ExifData, DataDeleter> exif(
        exif_data_new_from_file(encodeFileName(path).constData()));
    if (!exif)
        return {};
    const QString original = dateOf(exif.get(), EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL);
    return original.isEmpty() ? dateOf(exif.get(), EXIF_IFD_0, EXIF_TAG_DATE_TIME) : original;
}

} // namespace varnello
