#include "tree/manifest.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QList>

#include "core/filename.h"
#include "core/indexerror.h"
#include "core/indexsettings.h"
#include "files/filedescriptor.h"
#include "files/replacingfile.h"
#include "picture/pictureformats.h"
#include "run/indexrun.h"

namespace varnello {

namespace {

// The key of the first line that makes a file one of our manifests.
const QLatin1String markKey("varnello-manifest");
constexpr int manifestVersion = 1;

QString systemReason()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// A name that is not UTF-8 is kept byte for byte beside its readable form.
void putName(QJsonObject &line, const QString &name)
{
    const QByteArray bytes = encodeFileName(name);
    line.insert(QStringLiteral("path"), displayFileName(name));
    if (QString::fromUtf8(bytes).toUtf8() != bytes || displayFileName(name) != name)
        line.insert(QStringLiteral("path_bytes"), QString::fromLatin1(bytes.toHex()));
}

QString takeName(const QJsonObject &line)
{
    if (line.contains(QStringLiteral("path_bytes")))
        return decodeFileName(QByteArray::fromHex(line.value(QStringLiteral("path_bytes")).toString().toLatin1()));
    return line.value(QStringLiteral("path")).toString();
}

QString formatName(SheetFormat format)
{
    return QLatin1String(sheetFormatEntry(format).name);
}

} // namespace

QString manifestFileName(const QString &indexName)
{
    return (indexName.isEmpty() ? QString() : indexName + u'.') + QStringLiteral("manifest.jsonl");
}

QJsonObject manifestSettings(const IndexSettings &settings, const RunOptions &options)
{
    const char *papers[] = {"sheet", "a4", "letter"};
    QJsonObject recorded{
        {QStringLiteral("name"), settings.indexName},
        {QStringLiteral("caption"), settings.indexCaption},
        {QStringLiteral("thumb_size"), settings.thumbSize},
        {QStringLiteral("columns"), settings.thumbsPerRow},
        {QStringLiteral("rows"), settings.thumbRows},
        {QStringLiteral("background"), qint64(settings.backgroundColor)},
        {QStringLiteral("foreground"), qint64(settings.foregroundColor)},
        {QStringLiteral("frame"), settings.addFrame},
        {QStringLiteral("border"), settings.addBorder},
        {QStringLiteral("hspace"), settings.horizontalSpace},
        {QStringLiteral("vspace"), settings.verticalSpace},
        {QStringLiteral("font"), settings.fontName},
        {QStringLiteral("dpi"), options.pixelsPerInch},
        {QStringLiteral("format"), formatName(options.format)},
        {QStringLiteral("paper"), QLatin1String(papers[int(options.paper)])},
        {QStringLiteral("auto_orient"), options.thumbnails.autoOrient},
        {QStringLiteral("smooth"), options.thumbnails.smooth},
    };
    // Recorded only when asked for, so that the manifests written before
    // these options existed still match a run without them.
    const ThumbnailOptions &thumbnails = options.thumbnails;
    if (thumbnails.formats != PictureFormatSet()) {
        QJsonArray names;
        for (const PictureFormat format : {PictureFormat::Jpeg, PictureFormat::Png, PictureFormat::Tiff,
                                           PictureFormat::Webp, PictureFormat::Heif, PictureFormat::Raw}) {
            if (thumbnails.formats.contains(format))
                names.append(QLatin1String(pictureFormatName(format)));
        }
        recorded.insert(QStringLiteral("formats"), names);
    }
    if (thumbnails.srgb)
        recorded.insert(QStringLiteral("srgb"), true);
    if (thumbnails.previews)
        recorded.insert(QStringLiteral("previews"), true);
    if (options.print)
        recorded.insert(QStringLiteral("print"), printManifestSettings(*options.print));
    return recorded;
}

QByteArray manifestText(const Manifest &manifest)
{
    QByteArray text = QJsonDocument(QJsonObject{{markKey, manifestVersion},
                                                {QStringLiteral("settings"), manifest.settings}})
                          .toJson(QJsonDocument::Compact)
        + '\n';
    for (const ManifestEntry &entry : manifest.entries) {
        QJsonObject line;
        putName(line, entry.name);
        if (!entry.sheet.isEmpty()) {
            line.insert(QStringLiteral("sheet"), displayFileName(entry.sheet));
            line.insert(QStringLiteral("page"), entry.page);
            line.insert(QStringLiteral("row"), entry.row);
            line.insert(QStringLiteral("column"), entry.column);
        }
        if (entry.width > 0) {
            line.insert(QStringLiteral("width"), entry.width);
            line.insert(QStringLiteral("height"), entry.height);
        }
        line.insert(QStringLiteral("size"), qint64(entry.stamp.size));
        line.insert(QStringLiteral("modified_ns"), qint64(entry.stamp.modified));
        line.insert(QStringLiteral("captured"), entry.captured.isEmpty() ? QJsonValue() : QJsonValue(entry.captured));
        line.insert(QStringLiteral("sha256"), QString::fromLatin1(entry.sha256));
        if (!entry.error.isEmpty())
            line.insert(QStringLiteral("error"), entry.error);
        text += QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    }
    return text;
}

std::optional<Manifest> readManifest(const QString &path)
{
    FileDescriptor file(::open(encodeFileName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (!file.isOpen())
        return std::nullopt;
    QByteArray text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        text.append(buffer, got);
    }
    const QList<QByteArray> lines = text.split('\n');
    const QJsonObject head = QJsonDocument::fromJson(lines.value(0)).object();
    if (head.value(markKey).toInt() != manifestVersion)
        return std::nullopt;
    Manifest manifest;
    manifest.settings = head.value(QStringLiteral("settings")).toObject();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines[i].isEmpty())
            continue;
        const QJsonObject line = QJsonDocument::fromJson(lines[i]).object();
        if (line.isEmpty())
            return std::nullopt;
        ManifestEntry entry;
        entry.name = takeName(line);
        entry.sheet = line.value(QStringLiteral("sheet")).toString();
        entry.page = line.value(QStringLiteral("page")).toInt();
        entry.row = line.value(QStringLiteral("row")).toInt();
        entry.column = line.value(QStringLiteral("column")).toInt();
        entry.width = line.value(QStringLiteral("width")).toInt();
        entry.height = line.value(QStringLiteral("height")).toInt();
        entry.stamp.size = line.value(QStringLiteral("size")).toInteger();
        entry.stamp.modified = line.value(QStringLiteral("modified_ns")).toInteger();
        entry.captured = line.value(QStringLiteral("captured")).toString();
        entry.sha256 = line.value(QStringLiteral("sha256")).toString().toLatin1();
        entry.error = line.value(QStringLiteral("error")).toString();
        manifest.entries.push_back(std::move(entry));
    }
    return manifest;
}

void writeManifest(const QString &path, const Manifest &manifest)
{
    struct stat status;
    if (::lstat(encodeFileName(path).constData(), &status) == 0
        && (!S_ISREG(status.st_mode) || !readManifest(path)))
        throw IndexError(QStringLiteral("Will not replace %1: it is not a manifest written by Varnello")
                             .arg(path),
                         path);
    const QByteArray text = manifestText(manifest);
    ReplacingFile file(path);
    file.write(reinterpret_cast<const std::uint8_t *>(text.constData()), std::size_t(text.size()));
    file.commit();
}

FileStamp fileStamp(const QString &path)
{
    struct stat status;
    if (::stat(encodeFileName(path).constData(), &status) != 0)
        throw IndexError(QStringLiteral("Cannot look at file: %1").arg(systemReason()), path);
    return {std::int64_t(status.st_size),
            std::int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

QByteArray fileSha256(const QString &path)
{
    FileDescriptor file(::open(encodeFileName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (!file.isOpen())
        throw IndexError(QStringLiteral("Cannot open file: %1").arg(systemReason()), path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw IndexError(QStringLiteral("Cannot read file: %1").arg(systemReason()), path);
        if (got == 0)
            break;
        hash.addData(QByteArrayView(buffer, got));
    }
    return hash.result().toHex();
}

} // namespace varnello
