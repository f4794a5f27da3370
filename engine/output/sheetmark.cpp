#include "output/sheetmark.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio> // before jpeglib.h, which uses FILE
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QImageWriter>

#include <cairo-pdf.h>
#include <jpeglib.h>

#include "core/filename.h"
#include "files/filedescriptor.h"
#include "files/heldfolder.h"
#include "output/htmlpage.h"

namespace varnello {

namespace {

constexpr std::string_view mark(sheetMarkText);
// The PNG keyword the mark stands under.
constexpr char pngKeyword[] = "Software";
// Our own comment follows the JFIF header and the text chunk follows IHDR;
// what lies further on was not written by us.
constexpr std::size_t headBytes = 4096;
// A PDF's trailer and the information dictionary are small; cairo writes
// each well within this.
constexpr std::size_t pdfWindowBytes = 1024;

class ReadOnlyFile
{
public:
    explicit ReadOnlyFile(const QString &path)
        // Non-blocking, so that a FIFO put there meanwhile cannot hold the
        // scan; not following links, as a link is never our sheet.
        : m_fd(openAt(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC))
    {
    }
    ~ReadOnlyFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ReadOnlyFile(const ReadOnlyFile &) = delete;
    ReadOnlyFile &operator=(const ReadOnlyFile &) = delete;

    // The size of a regular file; -1 for anything else.
    off_t regularSize() const
    {
        struct stat status;
        if (m_fd < 0 || ::fstat(m_fd, &status) != 0 || !S_ISREG(status.st_mode))
            return -1;
        return status.st_size;
    }

    // Up to `size` bytes from `offset`; fewer at the end of the file.
    QByteArray readAt(off_t offset, std::size_t size) const
    {
        QByteArray bytes(qsizetype(size), Qt::Uninitialized);
        const std::int64_t got = varnello::readAt(m_fd, bytes.data(), size, offset);
        bytes.truncate(qsizetype(std::max<std::int64_t>(got, 0)));
        return bytes;
    }

private:
    int m_fd;
};

std::uint32_t bigEndian(const QByteArray &bytes, qsizetype at, int count)
{
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | std::uint8_t(bytes.at(at + i));
    return value;
}

// Walks the markers before the first scan for a comment that is the mark.
bool jpegHeadCarriesMark(const QByteArray &head)
{
    qsizetype at = 2;
    while (at + 4 <= head.size()) {
        if (std::uint8_t(head.at(at)) != 0xFF)
            return false;
        const std::uint8_t marker = std::uint8_t(head.at(at + 1));
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) // start of scan, end of image
            return false;
        const std::uint32_t length = bigEndian(head, at + 2, 2);
        if (length < 2)
            return false;
        if (marker == 0xFE && length - 2 == mark.size() && at + 4 + qsizetype(mark.size()) <= head.size()
            && std::string_view(head.constData() + at + 4, mark.size()) == mark)
            return true;
        at += 2 + qsizetype(length);
    }
    return false;
}

// Walks the chunks before the image data for a text chunk that is the mark.
bool pngHeadCarriesMark(const QByteArray &head)
{
    const QByteArray text = QByteArray(pngKeyword) + '\0' + QByteArray(mark.data(), qsizetype(mark.size()));
    qsizetype at = 8;
    while (at + 8 <= head.size()) {
        const std::uint32_t length = bigEndian(head, at, 4);
        const QByteArray type = head.mid(at + 4, 4);
        if (type == "IDAT" || type == "IEND")
            return false;
        if (type == "tEXt" && length == std::uint32_t(text.size()) && head.mid(at + 8, text.size()) == text)
            return true;
        if (length > std::uint32_t(head.size()))
            return false;
        at += 12 + qsizetype(length);
    }
    return false;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The whole number at `at` after blanks, or -1; `at` moves past it.
long long numberAt(const QByteArray &bytes, qsizetype &at)
{
    while (at < bytes.size() && isBlank(bytes.at(at)))
        ++at;
    long long value = -1;
    while (at < bytes.size() && bytes.at(at) >= '0' && bytes.at(at) <= '9' && value < (1LL << 50))
        value = (value < 0 ? 0 : value * 10) + (bytes.at(at++) - '0');
    return value;
}

// Follows the trailer's /Info through the cross-reference table to the
// information dictionary, and looks there for the mark as Creator.
bool pdfCarriesMark(const ReadOnlyFile &file, off_t size)
{
    const off_t tailStart = size > off_t(pdfWindowBytes) ? size - off_t(pdfWindowBytes) : 0;
    const QByteArray tail = file.readAt(tailStart, pdfWindowBytes);
    qsizetype at = tail.lastIndexOf("startxref");
    const qsizetype trailer = tail.lastIndexOf("trailer");
    if (at < 0 || trailer < 0)
        return false;
    at += 9;
    const long long xref = numberAt(tail, at);
    qsizetype infoAt = tail.indexOf("/Info", trailer);
    if (xref < 0 || infoAt < 0)
        return false;
    infoAt += 5;
    const long long info = numberAt(tail, infoAt);
    const long long generation = numberAt(tail, infoAt);
    if (info < 0 || generation < 0)
        return false;

    // One subsection, as cairo writes it: "xref", "first count", then
    // entries of 20 bytes.
    const QByteArray table = file.readAt(off_t(xref), 64);
    if (!table.startsWith("xref"))
        return false;
    at = 4;
    const long long first = numberAt(table, at);
    const long long count = numberAt(table, at);
    if (first < 0 || info < first || info >= first + count)
        return false;
    while (at < table.size() && isBlank(table.at(at)))
        ++at;
    const QByteArray entry = file.readAt(off_t(xref + at + (info - first) * 20), 20);
    qsizetype entryAt = 0;
    const long long objectOffset = numberAt(entry, entryAt);
    if (objectOffset < 0 || objectOffset >= size || !entry.contains(" n"))
        return false;

    const QByteArray object = file.readAt(off_t(objectOffset), pdfWindowBytes);
    const QByteArray header = QByteArray::number(info) + ' ' + QByteArray::number(generation) + " obj";
    const qsizetype end = object.indexOf("endobj");
    if (!object.startsWith(header) || end < 0)
        return false;
    const QByteArray creator = "/Creator (" + QByteArray(mark.data(), qsizetype(mark.size())) + ')';
    const qsizetype found = object.indexOf(creator);
    return found >= 0 && found < end;
}

} // namespace

void markJpegSheet(jpeg_compress_struct *info)
{
    jpeg_write_marker(info, JPEG_COM, reinterpret_cast<const JOCTET *>(mark.data()),
                      static_cast<unsigned int>(mark.size()));
}

void markPngSheet(QImageWriter &writer)
{
    writer.setText(QLatin1String(pngKeyword), QLatin1String(sheetMarkText));
}

void markPdfSheets(cairo_surface_t *pdfSurface)
{
    cairo_pdf_surface_set_metadata(pdfSurface, CAIRO_PDF_METADATA_CREATOR, sheetMarkText);
}

bool carriesSheetMark(const QString &path)
{
    const ReadOnlyFile file(path);
    const off_t size = file.regularSize();
    if (size < 8)
        return false;
    const QByteArray head = file.readAt(0, headBytes);
    if (head.startsWith("\xFF\xD8"))
        return jpegHeadCarriesMark(head);
    if (head.startsWith("\x89PNG\r\n\x1A\n"))
        return pngHeadCarriesMark(head);
    if (head.startsWith("%PDF-"))
        return pdfCarriesMark(file, size);
    return head.startsWith(htmlPageMark);
}

} // namespace varnello
