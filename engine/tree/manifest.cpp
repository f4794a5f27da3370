#include "tree/manifest.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QList>

#include "core/filename.h"
#include "core/indexerror.h"
#include "core/indexsettings.h"
#include "files/heldfolder.h"
#include "files/filedescriptor.h"
#include "files/replacingfile.h"
#include "options/optiontable.h"
#include "picture/pictureformats.h"
#include "run/indexrun.h"

namespace varnello {

namespace {

// The key of the first line that makes a file one of our manifests.
const QLatin1String markKey("varnello-manifest");
constexpr int manifestVersion = 1;

// The first line's opening, the mark first, so that a manifest cut short
// anywhere past it is still known as ours.
const QByteArray markOpening = QByteArrayLiteral("{\"varnello-manifest\":");

// {"captured":null,"modified_ns":0,"path":"a","sha256":"","size":0} and its
// line end: no line of ours is shorter.
constexpr std::int64_t shortestEntryLineBytes = 66;

ManifestFile problemFile(ManifestState state, const QString &problem)
{
    return {state, std::nullopt, problem};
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

// The strings many entries repeat, held once: a sheet's name is on every
// line of its pictures.
struct EntryStrings
{
    QString sheet;
};

std::optional<ManifestEntry> entryOf(const QByteArray &text, EntryStrings &shared)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject line = document.object();
    // Every line we write has these; without them it is not ours, and
    // requiring them bounds the lines a manifest's size can hold.
    for (const char *key : {"size", "modified_ns", "captured", "sha256"}) {
        if (!line.contains(QLatin1String(key)))
            return std::nullopt;
    }
    ManifestEntry entry;
    entry.name = takeName(line);
    if (entry.name.isEmpty())
        return std::nullopt;
    entry.sheet = line.value(QStringLiteral("sheet")).toString();
    if (entry.sheet == shared.sheet)
        entry.sheet = shared.sheet;
    else
        shared.sheet = entry.sheet;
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
    return entry;
}

bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != u'.' && name != QLatin1String("..") && !name.contains(u'/')
        && !name.contains(QChar(0));
}

// A file's lines read a piece at a time, up to a given end.
class LineReader
{
public:
    enum class Line {
        Complete,     // up to its line end, which is left out
        Unterminated, // the file ends within it
        TooLong,      // longer than asked; the line holds its start
        End,          // nothing more
        Failed,       // a read failed: error()
    };

    LineReader(int fd, std::int64_t end) : m_fd(fd), m_end(end) {}

    Line next(QByteArray &line, qsizetype maxLength)
    {
        line.clear();
        for (;;) {
            const qsizetype lineEnd = m_buffer.indexOf('\n', m_position);
            const qsizetype take = (lineEnd < 0 ? m_buffer.size() : lineEnd) - m_position;
            if (line.size() + take > maxLength) {
                line.append(m_buffer.constData() + m_position, maxLength + 1 - line.size());
                return Line::TooLong;
            }
            line.append(m_buffer.constData() + m_position, take);
            if (lineEnd >= 0) {
                m_position = lineEnd + 1;
                return Line::Complete;
            }
            m_position = m_buffer.size();
            if (!fill())
                return m_error != 0 ? Line::Failed : line.isEmpty() ? Line::End : Line::Unterminated;
        }
    }

    // The line ends between here and the end, read ahead without moving.
    std::int64_t countLinesAhead() const
    {
        std::int64_t count = std::count(m_buffer.constBegin() + m_position, m_buffer.constEnd(), '\n');
        QByteArray piece(pieceBytes, Qt::Uninitialized);
        for (std::int64_t offset = m_offset; offset < m_end;) {
            const std::int64_t want = std::min<std::int64_t>(pieceBytes, m_end - offset);
            const std::int64_t got = readAt(m_fd, piece.data(), std::size_t(want), offset);
            if (got <= 0)
                break;
            count += std::count(piece.constData(), piece.constData() + got, '\n');
            offset += got;
        }
        return count;
    }

    int error() const { return m_error; }

private:
    static constexpr qsizetype pieceBytes = qsizetype(1) << 20;

    bool fill()
    {
        if (m_offset >= m_end)
            return false;
        m_buffer.resize(qsizetype(std::min<std::int64_t>(pieceBytes, m_end - m_offset)));
        const std::int64_t got = readAt(m_fd, m_buffer.data(), std::size_t(m_buffer.size()), m_offset);
        if (got < 0) {
            m_error = errno;
            m_buffer.clear();
            m_position = 0;
            return false;
        }
        m_buffer.truncate(qsizetype(got));
        m_position = 0;
        m_offset += got;
        // Shorter than its size said: the file was cut meanwhile.
        if (got == 0)
            m_end = m_offset;
        return got > 0;
    }

    int m_fd;
    std::int64_t m_end;
    std::int64_t m_offset = 0;
    QByteArray m_buffer;
    qsizetype m_position = 0;
    int m_error = 0;
};

// The settings record of a manifest an earlier build wrote, in today's
// spellings, so that a folder it vouches for stays up to date: keys with
// underscores, and the print layout in a record of its own with its
// margin in micrometres.
QJsonObject currentSpellings(QJsonObject settings)
{
    for (const OptionRow &row : optionRows()) {
        const QString old = QLatin1String(row.oldManifestKey);
        if (row.oldManifestKey && settings.contains(old) && !settings.contains(QLatin1String(row.name)))
            settings.insert(QLatin1String(row.name), settings.take(old));
    }
    const QString printKey = QStringLiteral("print");
    if (!settings.value(printKey).isObject())
        return settings;
    const QJsonObject print = settings.take(printKey).toObject();
    settings.insert(QStringLiteral("layout"), QStringLiteral("print"));
    settings.insert(QStringLiteral("print-paper"), print.value(QStringLiteral("paper")));
    settings.insert(QStringLiteral("landscape"), print.value(QStringLiteral("landscape")));
    settings.insert(QStringLiteral("margin"), print.value(QStringLiteral("margin_um")).toDouble() / 1000.0);
    settings.insert(QStringLiteral("ppi"), print.value(QStringLiteral("ppi")));
    settings.insert(QStringLiteral("text-size"), print.value(QStringLiteral("text_size")));
    if (print.value(QStringLiteral("header")).isString())
        settings.insert(QStringLiteral("header"), print.value(QStringLiteral("header")));
    return settings;
}

} // namespace

QString manifestFileName(const QString &indexName)
{
    return (indexName.isEmpty() ? QString() : indexName + u'.') + QStringLiteral("manifest.jsonl");
}

QJsonObject manifestSettings(const IndexSettings &settings, const RunOptions &options)
{
    return recordedSettings(optionSetOf(settings, options));
}

QByteArray manifestText(const Manifest &manifest)
{
    QJsonArray sheets;
    for (const ManifestSheet &sheet : manifest.sheets) {
        sheets.append(QJsonObject{{QStringLiteral("name"), displayFileName(sheet.name)},
                                  {QStringLiteral("size"), qint64(sheet.stamp.size)},
                                  {QStringLiteral("modified_ns"), qint64(sheet.stamp.modified)},
                                  {QStringLiteral("sha256"), QString::fromLatin1(sheet.sha256)}});
    }
    const QByteArray rest = QJsonDocument(QJsonObject{{QStringLiteral("settings"), manifest.settings},
                                                      {QStringLiteral("sheets"), sheets}})
                                .toJson(QJsonDocument::Compact);
    // The mark first: "{"varnello-manifest":1," then the rest of the object.
    QByteArray text = markOpening + QByteArray::number(manifestVersion) + ',' + rest.mid(1) + '\n';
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

ManifestFile readManifest(const QString &path)
{
    // Never through a link, never waiting for a writer that does not come.
    FileDescriptor file(openAt(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!file.isOpen()) {
        if (errno == ENOENT || errno == ENOTDIR)
            return {};
        if (errno == ELOOP)
            return problemFile(ManifestState::NotRegular, QStringLiteral("it is a symbolic link"));
        return problemFile(ManifestState::NotRegular, systemReason(errno));
    }
    struct stat status;
    if (::fstat(file.get(), &status) != 0)
        return problemFile(ManifestState::NotRegular, systemReason(errno));
    if (!S_ISREG(status.st_mode))
        return problemFile(ManifestState::NotRegular, QStringLiteral("it is %1").arg(kindOfFile(status.st_mode)));

    // Read in pieces, never past the size it had when opened: the whole
    // text is never held, only the line at hand.
    const std::int64_t size = status.st_size;
    LineReader reader(file.get(), size);
    // The first line tells whether it is ours; a line longer than any of
    // ours cannot be. A manifest of usual size may have a first line of any
    // length; of a larger one, only so much is looked at.
    QByteArray headLine;
    const LineReader::Line head =
        reader.next(headLine, size <= maxManifestBytes ? qsizetype(size) : maxManifestLineBytes);
    if (head == LineReader::Line::Failed)
        return problemFile(ManifestState::Foreign, systemReason(reader.error()));
    const bool headEnded = head == LineReader::Line::Complete;
    // Cut short within the mark itself (or empty), it still cannot be
    // anyone else's: replaced like any damaged manifest of ours.
    if (!headEnded && markOpening.startsWith(headLine))
        return problemFile(ManifestState::Damaged, QStringLiteral("the manifest is damaged or cut short"));
    if (!headLine.startsWith(markOpening) && !headLine.contains("\"varnello-manifest\":"))
        return problemFile(ManifestState::Foreign, QStringLiteral("it is not a manifest written by Varnello"));
    const ManifestFile damaged = problemFile(ManifestState::Damaged,
                                             QStringLiteral("the manifest is damaged or cut short"));
    if (!headEnded)
        return damaged;
    if (size > maxManifestBytes)
        return problemFile(ManifestState::Damaged, QStringLiteral("the manifest is larger than %1 MB")
                                                       .arg(maxManifestBytes >> 20));
    const QJsonObject headObject = QJsonDocument::fromJson(headLine).object();
    headLine = QByteArray();
    if (headObject.value(markKey).toInt() != manifestVersion)
        return damaged;

    Manifest manifest;
    manifest.settings = currentSpellings(headObject.value(QStringLiteral("settings")).toObject());
    for (const QJsonValue value : headObject.value(QStringLiteral("sheets")).toArray()) {
        const QJsonObject sheet = value.toObject();
        // Sheets stand beside their manifest: a name that leads elsewhere
        // was not written by us.
        if (!isPlainFileName(sheet.value(QStringLiteral("name")).toString()))
            return damaged;
        manifest.sheets.push_back({sheet.value(QStringLiteral("name")).toString(),
                                   {sheet.value(QStringLiteral("size")).toInteger(),
                                    sheet.value(QStringLiteral("modified_ns")).toInteger()},
                                   sheet.value(QStringLiteral("sha256")).toString().toLatin1()});
    }
    // One entry a line: room for them all at once rather than grown twice
    // over, but never for more than the shortest lines we write could fill.
    const std::int64_t lines = std::min(reader.countLinesAhead(), size / shortestEntryLineBytes);
    if (lines > 0)
        manifest.entries.reserve(std::size_t(lines));
    EntryStrings shared;
    QByteArray line;
    for (;;) {
        const LineReader::Line got = reader.next(line, maxManifestLineBytes);
        if (got == LineReader::Line::End)
            break;
        // A complete manifest ends with its last line's end.
        if (got != LineReader::Line::Complete)
            return damaged;
        if (line.isEmpty())
            continue;
        std::optional<ManifestEntry> entry = entryOf(line, shared);
        if (!entry)
            return damaged;
        manifest.entries.push_back(std::move(*entry));
    }
    return {ManifestState::Ours, std::move(manifest), QString()};
}

void checkManifestTarget(const QString &path)
{
    const ManifestFile found = readManifest(path);
    if (found.state == ManifestState::Foreign || found.state == ManifestState::NotRegular)
        throw IndexError(QStringLiteral("Will not replace %1: %2").arg(path, found.problem), path);
}

void writeManifest(const QString &path, const Manifest &manifest)
{
    checkManifestTarget(path);
    const QByteArray text = manifestText(manifest);
    ReplacingFile file(path);
    // Its rename lost in a power cut leaves the folder without a manifest,
    // which the next run makes again: no folder flush for it.
    file.setFolderFlushed(false);
    file.write(reinterpret_cast<const std::uint8_t *>(text.constData()), std::size_t(text.size()));
    file.commit();
}

FileFacts fileFacts(const QString &path)
{
    FileDescriptor file(openAt(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file.isOpen())
        throw IndexError(QStringLiteral("Cannot open file"), path, systemReason(errno));
    const FileStamp stamp = stampOfDescriptor(file.get(), path);
    return {stamp, sha256OfDescriptor(file.get(), path)};
}

} // namespace varnello
