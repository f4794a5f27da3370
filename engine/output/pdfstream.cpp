/*
 * Carries cairo's PDF output into a replacing file and mends its cross-reference table on the way.
 * Cairo calls write() with each piece: pieces before the table go straight to the file while the
 * object starts are noted, and from the table on they are held in memory. finish() mends that held
 * part, writes it and commits. No exception may cross cairo's C code, so write() only returns a
 * status and sets flags, which throwIfFailed() turns into errors later. The order is open(),
 * checkPage() after each page, then finish().
 */
#include "output/pdfstream.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <set>

#include <cairo-pdf.h>
#include <cairo.h>

#include "core/indexerror.h"
#include "files/replacingfile.h"
#include "output/sheetmark.h"

namespace varnello {

namespace {

// Called by cairo when it lets go of the JPEG data. The closure is the vector itself, not the
// address of its bytes.
void deleteBytes(void *bytes)
{
    delete static_cast<std::vector<std::uint8_t> *>(bytes);
}

bool startsWith(const unsigned char *data, std::size_t length, const char *prefix)
{
    // The length is compared first, so a short piece is not read past its end.
    const std::size_t prefixLength = std::strlen(prefix);
    return length >= prefixLength && std::memcmp(data, prefix, prefixLength) == 0;
}

// The number of `digits` decimal digits at `text`, or -1.
std::int64_t decimal(const char *text, std::size_t digits)
{
    // The caller vouches that `digits` bytes are there, and asks for ten at most, which cannot
    // overflow 64 bits.
    std::int64_t value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// A cross-reference entry: ten digits of offset, five of generation, its
// kind, two bytes of line end.
constexpr std::size_t entryLength = 20;

} // namespace

void throwCairoError(std::int32_t status)
{
    if (status == CAIRO_STATUS_NO_MEMORY)
        throw outOfResourcesError();
    throw IndexError(QString::fromUtf8(cairo_status_to_string(cairo_status_t(status))));
}

void attachJpeg(cairo_surface_t *image, std::vector<std::uint8_t> jpeg)
{
    // Cairo keeps the address of the bytes without copying them, so they need a vector on the heap
    // that outlives this call. Until cairo has accepted it, the unique_ptr still owns it.
    auto bytes = std::make_unique<std::vector<std::uint8_t>>(std::move(jpeg));
    const cairo_status_t status = cairo_surface_set_mime_data(image, CAIRO_MIME_TYPE_JPEG, bytes->data(),
                                                              bytes->size(), deleteBytes, bytes.get());
    if (status != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        throwCairoError(status);
    }
    // The surface frees the data now.
    bytes.release();
}

PdfStream::PdfStream(const QString &fileName) : m_fileName(fileName) {}

PdfStream::~PdfStream()
{
    // Set only between open() and finish(), so a finished document does not come this way.
    if (m_surface) {
        // Cairo would write out the rest of the document: nobody wants it.
        m_discarding = true;
        // Destroying the surface makes cairo finish the document and call write(), which now
        // refuses every piece. The members it uses are still alive here.
        cairo_surface_destroy(m_surface);
    }
}

std::string mendedCrossReference(const std::string &tail,
                                 const std::unordered_map<std::uint32_t, std::uint64_t> &objectStarts)
{
    // "xref\n0 N\n" and N entries, as cairo writes its one section.
    if (tail.compare(0, 7, "xref\n0 ") != 0)
        return tail;
    // For "xref\n0 12\n" the line ends at byte 9, the count is 12, and the entries fill bytes 10
    // to 249.
    const std::size_t countEnd = tail.find('\n', 7);
    if (countEnd == std::string::npos || countEnd == 7 || countEnd - 7 > 9)
        return tail;
    const std::int64_t count = decimal(tail.data() + 7, countEnd - 7);
    const std::size_t first = countEnd + 1;
    // This also catches the -1 of a count that is no number, and makes sure that every entry lies
    // inside the text.
    if (count < 1 || tail.size() < first + std::size_t(count) * entryLength)
        return tail;

    // Which object begins at each offset seen.
    std::unordered_map<std::uint64_t, std::uint32_t> objectAt;
    for (const auto &[number, offset] : objectStarts)
        objectAt.emplace(offset, number);

    std::string mended = tail;
    // Sorted, because the free entries are linked in ascending order below.
    std::set<std::int64_t> free;
    bool changed = false;
    for (std::int64_t number = 0; number < count; ++number) {
        char *entry = mended.data() + first + std::size_t(number) * entryLength;
        const std::int64_t offset = decimal(entry, 10);
        // Bytes 0 to 9 are the offset, 11 to 15 the generation and 17 the kind, with spaces at 10
        // and 16. One entry of another form gives up the whole mending.
        if (offset < 0 || entry[10] != ' ' || decimal(entry + 11, 5) < 0 || entry[16] != ' ')
            return tail;
        if (entry[17] == 'f') {
            free.insert(number);
            continue;
        }
        if (entry[17] != 'n')
            return tail;
        // Only an entry that sends its number to another object's start is
        // taken for one never written; any other is left as cairo wrote it.
        const auto start = objectStarts.find(std::uint32_t(number));
        if (start != objectStarts.end() && start->second == std::uint64_t(offset))
            continue;
        // If object 7 was seen to begin at 500 and the entry of object 9 also says 500, then 9 is
        // made free.
        const auto other = objectAt.find(std::uint64_t(offset));
        if (other != objectAt.end() && other->second != std::uint32_t(number)) {
            free.insert(number);
            changed = true;
        }
    }
    if (!changed)
        return tail;
    // The free entries linked in order from object 0, none ever to be used.
    for (auto it = free.begin(); it != free.end(); ++it) {
        const auto next = std::next(it);
        // With 0, 5 and 9 free, entry 0 names 5, 5 names 9, and 9 names 0 to close the list.
        const std::int64_t nextFree = next == free.end() ? 0 : *next;
        char *entry = mended.data() + first + std::size_t(*it) * entryLength;
        char field[entryLength + 1];
        std::snprintf(field, sizeof field, "%010lld 65535 f", static_cast<long long>(nextFree));
        // Only 18 bytes are copied: the line end stays, and no entry changes length, so nothing
        // after the table moves.
        std::memcpy(entry, field, 18);
    }
    return mended;
}

int PdfStream::write(void *closure, const unsigned char *data, unsigned int length)
{
    auto *stream = static_cast<PdfStream *>(closure);
    // After a failed write nothing more may reach the file, or it would have a gap.
    if (stream->m_discarding || stream->m_writeFailed)
        return CAIRO_STATUS_WRITE_ERROR;
    try {
        // Cairo begins the table with its own write, as it does each object.
        if (!stream->m_inTail && startsWith(data, length, "xref\n"))
            stream->m_inTail = true;
        if (stream->m_inTail) {
            stream->m_tail.append(reinterpret_cast<const char *>(data), length);
            return CAIRO_STATUS_SUCCESS;
        }
        // Noted before the write, while m_position is still the offset at which this piece begins.
        stream->noteObjectStart(data, length);
    } catch (const std::bad_alloc &) {
        return CAIRO_STATUS_NO_MEMORY;
    }
    return stream->writeToFile(data, length) ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

bool PdfStream::writeToFile(const unsigned char *data, std::size_t length)
{
    if (!m_file->write(data, length)) {
        m_writeFailed = true;
        return false;
    }
    m_position += length;
    return true;
}

void PdfStream::noteObjectStart(const unsigned char *data, std::size_t length)
{
    // "N 0 obj" at the start of a write: an object's header.
    std::size_t digits = 0;
    // A number of more than ten digits is not followed by the space expected below, and so is
    // passed over.
    while (digits < length && digits < 10 && data[digits] >= '0' && data[digits] <= '9')
        ++digits;
    if (digits == 0 || !startsWith(data + digits, length - digits, " 0 obj"))
        return;
    const std::int64_t number = decimal(reinterpret_cast<const char *>(data), digits);
    // Ten digits can exceed 32 bits; such a number is not noted, rather than cut down to another
    // object's.
    if (number <= 0xFFFFFFFF)
        m_objectStarts[std::uint32_t(number)] = m_position;
}

void PdfStream::open(double width, double height)
{
    // The file comes before the surface, whose callback writes to it. That callback also keeps
    // `this`, so the stream must stay at its address.
    m_file = std::make_unique<ReplacingFile>(m_fileName);
    m_surface = cairo_pdf_surface_create_for_stream(
        [](void *closure, const unsigned char *data, unsigned int length) {
            return cairo_status_t(write(closure, data, length));
        },
        this, width, height);
    throwIfFailed();
    markPdfSheets(m_surface);
}

void PdfStream::checkPage(std::int32_t drawStatus)
{
    // After a failed write the drawing status is only its consequence; throwIfFailed() then
    // reports the file's own error.
    if (drawStatus != CAIRO_STATUS_SUCCESS && !m_writeFailed)
        throwCairoError(drawStatus);
    throwIfFailed();
}

void PdfStream::finish()
{
    // Finishing and destroying are separate steps so that the status can be asked in between.
    // Finishing brings the table and trailer into m_tail.
    cairo_surface_finish(m_surface);
    throwIfFailed();
    cairo_surface_destroy(m_surface);
    // Tells the destructor that there is nothing left to discard.
    m_surface = nullptr;
    const std::string tail = mendedCrossReference(m_tail, m_objectStarts);
    if (!writeToFile(reinterpret_cast<const unsigned char *>(tail.data()), tail.size()))
        throw streamWriteError(QString(), m_file->writeFailure());
    // Comes last, so any error above leaves the commit undone.
    m_file->commit();
}

void PdfStream::throwIfFailed()
{
    // Asked before cairo's status, because the file knows why the write failed.
    if (m_writeFailed)
        throw streamWriteError(QString(), m_file->writeFailure());
    const cairo_status_t status = cairo_surface_status(m_surface);
    if (status == CAIRO_STATUS_WRITE_ERROR)
        throw streamWriteError(QString(), m_file->writeFailure());
    if (status != CAIRO_STATUS_SUCCESS)
        throwCairoError(status);
}

} // namespace varnello
