#include "output/sheetmark.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio> // before jpeglib.h, which uses FILE
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>

#include <cairo-pdf.h>
#include <jpeglib.h>

#include "core/filename.h"
#include "files/filedescriptor.h"
#include "files/heldfolder.h"
#include "files/filefacts.h"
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

// " sha256:" and 64 hexadecimal digits follow the words in JPEG and PNG
// sheets; until the data is written, 64 zeros.
constexpr std::string_view digestLead = " sha256:";
constexpr std::size_t digestDigits = 64;
constexpr std::size_t digestTextSize = mark.size() + digestLead.size() + digestDigits;

std::uint32_t bigEndian(std::string_view bytes, std::size_t at, int count)
{
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | std::uint8_t(bytes[at + std::size_t(i)]);
    return value;
}

bool isDigestText(std::string_view text)
{
    if (text.size() != digestTextSize || !text.starts_with(mark)
        || text.substr(mark.size(), digestLead.size()) != digestLead)
        return false;
    return std::all_of(text.end() - digestDigits, text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Where a file's head holds the mark. Digest: a comment or text with the
// words and a digest, which alone decides (Broken when the digest is not
// one we write); Words: the words alone, and no digest anywhere.
struct MarkInHead
{
    enum class Kind { Missing, Words, Digest, Broken } kind = Kind::Missing;
    // The digest's first hexadecimal digit, and the first byte it covers.
    std::size_t digestAt = 0;
    std::size_t coveredFrom = 0;
};

// What the mark's words, alone or with a digest, found in `text` make of it;
// `end` is where the segment or chunk holding it ends.
MarkInHead markIn(std::string_view text, std::size_t textAt, std::size_t end)
{
    if (text == mark)
        return {MarkInHead::Kind::Words, 0, 0};
    if (isDigestText(text))
        return {MarkInHead::Kind::Digest, textAt + mark.size() + digestLead.size(), end};
    if (text.starts_with(mark) && text.substr(mark.size()).starts_with(digestLead))
        return {MarkInHead::Kind::Broken, 0, 0};
    return {};
}

// Keeps what the head says so far: a digest, broken or not, wins over the
// words alone, wherever it stands.
bool keepLooking(MarkInHead &kept, const MarkInHead &found)
{
    if (found.kind == MarkInHead::Kind::Digest || found.kind == MarkInHead::Kind::Broken) {
        kept = found;
        return false;
    }
    if (found.kind == MarkInHead::Kind::Words)
        kept = found;
    return true;
}

// Walks the markers before the first scan for a comment that is the mark.
MarkInHead jpegHeadMark(std::string_view head)
{
    MarkInHead kept;
    std::size_t at = 2;
    while (at + 4 <= head.size()) {
        if (std::uint8_t(head[at]) != 0xFF)
            return {};
        const std::uint8_t marker = std::uint8_t(head[at + 1]);
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) // start of scan, end of image
            return kept;
        const std::uint32_t length = bigEndian(head, at + 2, 2);
        if (length < 2)
            return {};
        const std::size_t end = at + 2 + length;
        if (marker == 0xFE && end <= head.size()
            && !keepLooking(kept, markIn(head.substr(at + 4, length - 2), at + 4, end)))
            return kept;
        at = end;
    }
    return {};
}

// Walks the chunks before the image data for a text chunk that is the mark.
MarkInHead pngHeadMark(std::string_view head)
{
    const std::string_view keyword(pngKeyword, sizeof pngKeyword); // with its NUL
    MarkInHead kept;
    std::size_t at = 8;
    while (at + 8 <= head.size()) {
        const std::uint32_t length = bigEndian(head, at, 4);
        const std::string_view type = head.substr(at + 4, 4);
        if (type == "IDAT" || type == "IEND")
            return kept;
        if (length > head.size())
            return {};
        const std::size_t end = at + 12 + length;
        if (type == "tEXt" && at + 8 + length <= head.size()) {
            const std::string_view data = head.substr(at + 8, length);
            if (data.starts_with(keyword)
                && !keepLooking(kept, markIn(data.substr(keyword.size()), at + 8 + keyword.size(), end)))
                return kept;
        }
        at = end;
    }
    return {};
}

std::string_view viewOf(const QByteArray &bytes)
{
    return {bytes.constData(), std::size_t(bytes.size())};
}

std::string_view viewOf(const std::vector<std::uint8_t> &bytes)
{
    return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}

QByteArray sha256Of(std::string_view bytes)
{
    Sha256 hash;
    hash.add(bytes.data(), bytes.size());
    return hash.hex();
}

// CRC-32 as PNG chunks carry it (ISO 3309), over the chunk's type and data.
std::uint32_t pngCrc(std::string_view bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= std::uint8_t(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

void appendBigEndian(std::vector<std::uint8_t> &bytes, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(std::uint8_t(value >> shift));
}

// A tEXt chunk of `text` (keyword, NUL, words) at the end of `bytes`.
void appendTextChunk(std::vector<std::uint8_t> &bytes, const std::string &text)
{
    const std::string typeAndData = "tEXt" + text;
    appendBigEndian(bytes, std::uint32_t(text.size()));
    bytes.insert(bytes.end(), typeAndData.begin(), typeAndData.end());
    appendBigEndian(bytes, pngCrc(typeAndData));
}

// Whether the digest at found.digestAt in `head` is that of the file's
// bytes from found.coveredFrom to its end.
bool digestMatches(const ReadOnlyFile &file, const QByteArray &head, const MarkInHead &found)
{
    Sha256 hash;
    constexpr std::size_t chunk = std::size_t(1) << 20;
    off_t offset = off_t(found.coveredFrom);
    for (;;) {
        const QByteArray bytes = file.readAt(offset, chunk);
        hash.add(bytes.constData(), std::size_t(bytes.size()));
        offset += off_t(bytes.size());
        if (std::size_t(bytes.size()) < chunk)
            break;
    }
    return hash.hex() == head.mid(qsizetype(found.digestAt), qsizetype(digestDigits));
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
    const std::string placeholder =
        std::string(mark) + std::string(digestLead) + std::string(digestDigits, '0');
    jpeg_write_marker(info, JPEG_COM, reinterpret_cast<const JOCTET *>(placeholder.data()),
                      static_cast<unsigned int>(placeholder.size()));
    // The words alone as well, in a comment of their own: what builds
    // before the digest look for, so that they still replace these sheets.
    jpeg_write_marker(info, JPEG_COM, reinterpret_cast<const JOCTET *>(mark.data()),
                      static_cast<unsigned int>(mark.size()));
}

void sealJpegSheet(std::vector<std::uint8_t> &jpeg)
{
    const std::string_view bytes = viewOf(jpeg);
    const MarkInHead found = jpegHeadMark(bytes.substr(0, std::min(bytes.size(), headBytes)));
    if (found.kind != MarkInHead::Kind::Digest)
        throw std::logic_error("sealJpegSheet: no mark to seal");
    const QByteArray digest = sha256Of(bytes.substr(found.coveredFrom));
    std::copy(digest.begin(), digest.end(), jpeg.begin() + std::ptrdiff_t(found.digestAt));
}

std::vector<std::uint8_t> markedPngSheet(const QByteArray &png)
{
    const std::string_view bytes = viewOf(png);
    // The chunks before the image data are a few small ones.
    std::size_t at = 8;
    while (at + 8 <= bytes.size() && bytes.substr(at + 4, 4) != "IDAT")
        at += 12 + bigEndian(bytes, at, 4);
    if (at + 8 > bytes.size())
        throw std::logic_error("markedPngSheet: no image data");
    // The words alone in a chunk of their own, after the digest's and
    // covered by it: what builds before the digest look for, so that they
    // still replace these sheets.
    const std::string keyword(pngKeyword, sizeof pngKeyword);
    std::vector<std::uint8_t> rest;
    appendTextChunk(rest, keyword + std::string(mark));
    rest.insert(rest.end(), bytes.begin() + std::ptrdiff_t(at), bytes.end());
    std::vector<std::uint8_t> marked(bytes.begin(), bytes.begin() + std::ptrdiff_t(at));
    marked.reserve(bytes.size() + 2 * (keyword.size() + digestTextSize + 12));
    appendTextChunk(marked, keyword + std::string(mark) + std::string(digestLead) + sha256Of(viewOf(rest)).toStdString());
    marked.insert(marked.end(), rest.begin(), rest.end());
    return marked;
}

void markPdfSheets(cairo_surface_t *pdfSurface)
{
    cairo_pdf_surface_set_metadata(pdfSurface, CAIRO_PDF_METADATA_CREATOR, sheetMarkText);
}

SheetMark sheetMarkOf(const QString &path)
{
    const ReadOnlyFile file(path);
    const off_t size = file.regularSize();
    if (size < 8)
        return SheetMark::None;
    const QByteArray head = file.readAt(0, headBytes);
    MarkInHead found;
    if (head.startsWith("\xFF\xD8"))
        found = jpegHeadMark(viewOf(head));
    else if (head.startsWith("\x89PNG\r\n\x1A\n"))
        found = pngHeadMark(viewOf(head));
    else if (head.startsWith("%PDF-"))
        return pdfCarriesMark(file, size) ? SheetMark::Unproven : SheetMark::None;
    else
        return head.startsWith(htmlPageMark) ? SheetMark::Unproven : SheetMark::None;
    switch (found.kind) {
    case MarkInHead::Kind::Missing:
    case MarkInHead::Kind::Broken:
        return SheetMark::None;
    case MarkInHead::Kind::Words:
        return SheetMark::Unproven;
    case MarkInHead::Kind::Digest:
        if (size > sheetPageFileBound)
            return SheetMark::None;
        return digestMatches(file, head, found) ? SheetMark::Proven : SheetMark::None;
    }
    return SheetMark::None;
}

bool carriesSheetMark(const QString &path)
{
    return sheetMarkOf(path) != SheetMark::None;
}

bool provenSheet(const QString &path)
{
    return sheetMarkOf(path) == SheetMark::Proven;
}

} // namespace varnello
