#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <QString>

typedef struct _cairo_surface cairo_surface_t;

namespace varnello {

class ReplacingFile;

// A cairo PDF surface writing into the file that replaces the one at its
// name once the document is complete, as both PDF writers need it. The
// errors it throws carry no path: the run names the document.
//
// Cairo 1.16 reserves an object for every link's structure element and
// writes none of them when the document has links but no structure, so its
// cross-reference table sends those numbers to other objects' offsets. The
// stream notes where each object really begins and, at the end, lists the
// numbers never written as free.
class PdfStream
{
public:
    explicit PdfStream(const QString &fileName);
    // A document not finished is dropped, and the file left as it was.
    ~PdfStream();
    PdfStream(const PdfStream &) = delete;
    PdfStream &operator=(const PdfStream &) = delete;

    // Creates the file and the surface, its first page `width` x `height`
    // points, marked as ours. Throws IndexError.
    void open(double width, double height);
    cairo_surface_t *surface() const { return m_surface; }
    // After a page is shown: `drawStatus` is its cairo_t's.
    void checkPage(std::int32_t drawStatus);
    // Writes out the rest and replaces the file.
    void finish();
    // The first error met by the surface or the file.
    void throwIfFailed();

private:
    static int write(void *closure, const unsigned char *data, unsigned int length);
    bool writeToFile(const unsigned char *data, std::size_t length);
    void noteObjectStart(const unsigned char *data, std::size_t length);

    QString m_fileName;
    std::unique_ptr<ReplacingFile> m_file;
    cairo_surface_t *m_surface = nullptr;
    bool m_writeFailed = false;
    bool m_discarding = false;
    // Bytes handed to the file so far.
    std::uint64_t m_position = 0;
    // Where each object's "N 0 obj" began, by its number.
    std::unordered_map<std::uint32_t, std::uint64_t> m_objectStarts;
    // The cross-reference table and trailer, held until finish() mends them.
    std::string m_tail;
    bool m_inTail = false;
};

// `tail` (cairo's "xref" section through "%%EOF") with every in-use entry
// that points at the start of another object, according to `objectStarts`,
// made free; unchanged when it is not in the form cairo writes.
std::string mendedCrossReference(const std::string &tail,
                                 const std::unordered_map<std::uint32_t, std::uint64_t> &objectStarts);

// Cairo's status as an IndexError; out of memory as outOfResourcesError.
[[noreturn]] void throwCairoError(std::int32_t status);

// Attaches `jpeg` to the image surface `image`, which a PDF surface then
// embeds as it is; on failure destroys `image` and throws.
void attachJpeg(cairo_surface_t *image, std::vector<std::uint8_t> jpeg);

} // namespace varnello
