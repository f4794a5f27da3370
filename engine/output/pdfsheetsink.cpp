#include "output/pdfsheetsink.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <cairo-pdf.h>
#include <cairo.h>

#include "core/indexerror.h"
#include "files/replacingfile.h"
#include "output/jpegwriter.h"
#include "output/sheetmark.h"
#include "draw/sheetraster.h"

namespace varnello {

namespace {

constexpr double pointsPerInch = 72.0;
constexpr double pointsPerMillimetre = pointsPerInch / 25.4;
constexpr double paperMargin = 10 * pointsPerMillimetre;

struct PaperPoints
{
    double width;
    double height;
};

PaperPoints paperPoints(PaperSize paper)
{
    const PrintPaper size = pdfPaper(paper).paper;
    if (pdfPaper(paper).inches)
        return {size.width / 25400.0 * pointsPerInch, size.height / 25400.0 * pointsPerInch};
    return {size.width / 1000.0 * pointsPerMillimetre, size.height / 1000.0 * pointsPerMillimetre};
}

[[noreturn]] void throwCairoError(cairo_status_t status)
{
    if (status == CAIRO_STATUS_NO_MEMORY)
        throw outOfResourcesError();
    throw IndexError(QString::fromUtf8(cairo_status_to_string(status)));
}

void deleteBytes(void *bytes)
{
    delete static_cast<std::vector<std::uint8_t> *>(bytes);
}

// An image surface holding the sheet's pixels, with the sheet's JPEG data
// attached: the PDF surface embeds that data as it is, and the pixels are
// there only should cairo ever need to draw the picture itself.
cairo_surface_t *sheetSurface(const SheetRaster &sheet, std::vector<std::uint8_t> jpeg)
{
    auto bytes = std::make_unique<std::vector<std::uint8_t>>(std::move(jpeg));
    cairo_surface_t *image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, sheet.width(),
                                                        sheet.height());
    const cairo_status_t imageStatus = cairo_surface_status(image);
    if (imageStatus != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        throwCairoError(imageStatus);
    }
    unsigned char *pixels = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    for (std::int32_t y = 0; y < sheet.height(); ++y) {
        const std::uint8_t *in = sheet.scanLine(y);
        auto *out = reinterpret_cast<std::uint32_t *>(pixels + std::size_t(y) * std::size_t(stride));
        for (std::int32_t x = 0; x < sheet.width(); ++x, in += 3)
            out[x] = (std::uint32_t(in[0]) << 16) | (std::uint32_t(in[1]) << 8) | in[2];
    }
    cairo_surface_mark_dirty(image);

    const cairo_status_t mimeStatus = cairo_surface_set_mime_data(
        image, CAIRO_MIME_TYPE_JPEG, bytes->data(), bytes->size(), deleteBytes, bytes.get());
    if (mimeStatus != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        throwCairoError(mimeStatus);
    }
    // The surface frees the data now.
    bytes.release();
    return image;
}

} // namespace

PdfPagePlacement pdfPagePlacement(std::int32_t sheetWidth, std::int32_t sheetHeight,
                                  std::int32_t pixelsPerInch, PaperSize paper)
{
    const double width = sheetWidth * pointsPerInch / pixelsPerInch;
    const double height = sheetHeight * pointsPerInch / pixelsPerInch;
    if (paper == PaperSize::Sheet)
        return {width, height, 0, 0, width, height};

    const PaperPoints page = paperPoints(paper);
    const double scale = std::min({1.0, (page.width - 2 * paperMargin) / width,
                                   (page.height - 2 * paperMargin) / height});
    const double placedWidth = width * scale;
    const double placedHeight = height * scale;
    return {page.width,
            page.height,
            (page.width - placedWidth) / 2,
            (page.height - placedHeight) / 2,
            placedWidth,
            placedHeight};
}

PdfSheetSink::PdfSheetSink(const QString &fileName, PaperSize paper, std::int32_t pixelsPerInch)
    : m_fileName(fileName), m_paper(paper), m_pixelsPerInch(pixelsPerInch)
{
}

PdfSheetSink::~PdfSheetSink()
{
    if (m_surface) {
        // Cairo would write out the rest of the document: nobody wants it.
        m_discarding = true;
        cairo_surface_destroy(m_surface);
    }
}

int PdfSheetSink::write(void *closure, const unsigned char *data, unsigned int length)
{
    auto *sink = static_cast<PdfSheetSink *>(closure);
    if (sink->m_discarding || sink->m_writeFailed)
        return CAIRO_STATUS_WRITE_ERROR;
    if (!sink->m_file->write(data, length)) {
        sink->m_writeFailed = true;
        return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
}

void PdfSheetSink::begin()
{
    m_file = std::make_unique<ReplacingFile>(m_fileName);
    // Every page gets its own size in addSheet().
    m_surface = cairo_pdf_surface_create_for_stream(
        [](void *closure, const unsigned char *data, unsigned int length) {
            return cairo_status_t(write(closure, data, length));
        },
        this, 1, 1);
    throwIfFailed();
    markPdfSheets(m_surface);
}

void PdfSheetSink::addSheet(std::int32_t, const SheetRaster &sheet, bool progressive)
{
    cairo_surface_t *image = sheetSurface(sheet, encodeJpeg(sheet, progressive));

    const PdfPagePlacement placement =
        pdfPagePlacement(sheet.width(), sheet.height(), m_pixelsPerInch, m_paper);
    cairo_pdf_surface_set_size(m_surface, placement.pageWidth, placement.pageHeight);
    cairo_t *cr = cairo_create(m_surface);
    cairo_translate(cr, placement.left, placement.top);
    cairo_scale(cr, placement.width / sheet.width(), placement.height / sheet.height());
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_paint(cr);
    cairo_show_page(cr);
    const cairo_status_t drawStatus = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(image);
    if (drawStatus != CAIRO_STATUS_SUCCESS) {
        if (m_writeFailed)
            throw streamWriteError(QString(), m_file->writeFailure());
        throwCairoError(drawStatus);
    }
    throwIfFailed();
}

void PdfSheetSink::finish()
{
    cairo_surface_finish(m_surface);
    throwIfFailed();
    cairo_surface_destroy(m_surface);
    m_surface = nullptr;
    m_file->commit();
}

// The errors met while writing carry no path: the run names the document.
void PdfSheetSink::throwIfFailed()
{
    if (m_writeFailed)
        throw streamWriteError(QString(), m_file->writeFailure());
    const cairo_status_t status = cairo_surface_status(m_surface);
    if (status == CAIRO_STATUS_WRITE_ERROR)
        throw streamWriteError(QString(), m_file->writeFailure());
    if (status != CAIRO_STATUS_SUCCESS)
        throwCairoError(status);
}

} // namespace varnello
