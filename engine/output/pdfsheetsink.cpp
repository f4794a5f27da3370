/*
 * Turns sheets into the pages of one PDF. Each sheet is encoded as JPEG, the JPEG is attached to a
 * cairo image surface, and that surface is painted on the stream's page at the place worked out
 * for the chosen paper. begin() has to come first, as the stream has no surface before it;
 * addSheet() then adds one page per call, and only finish() puts the document in place. A sink
 * destroyed earlier leaves the discarding to its stream.
 */
#include "output/pdfsheetsink.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <cairo-pdf.h>
#include <cairo.h>

#include "core/indexerror.h"
#include "output/jpegwriter.h"
#include "draw/sheetraster.h"

namespace varnello {

namespace {

constexpr double pointsPerInch = 72.0;
constexpr double pointsPerMillimetre = pointsPerInch / 25.4;
// 10 mm is about 28.35 points.
constexpr double paperMargin = 10 * pointsPerMillimetre;

struct PaperPoints
{
    double width;
    double height;
};

PaperPoints paperPoints(PaperSize paper)
{
    // Both branches read the size in micrometres. Paper defined in inches is divided by 25400 so
    // that it comes out exact: a width of 215900 is 8.5 inches, which is 612 points.
    const PrintPaper size = pdfPaper(paper).paper;
    if (pdfPaper(paper).inches)
        return {size.width / 25400.0 * pointsPerInch, size.height / 25400.0 * pointsPerInch};
    return {size.width / 1000.0 * pointsPerMillimetre, size.height / 1000.0 * pointsPerMillimetre};
}

// An image surface holding the sheet's pixels, with the sheet's JPEG data
// attached: the PDF surface embeds that data as it is, and the pixels are
// there only should cairo ever need to draw the picture itself.
cairo_surface_t *sheetSurface(const SheetRaster &sheet, std::vector<std::uint8_t> jpeg)
{
    cairo_surface_t *image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, sheet.width(),
                                                        sheet.height());
    const cairo_status_t imageStatus = cairo_surface_status(image);
    if (imageStatus != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        throwCairoError(imageStatus);
    }
    unsigned char *pixels = cairo_image_surface_get_data(image);
    // Cairo chooses the row length, so rows are found by stride and not by width times four.
    const int stride = cairo_image_surface_get_stride(image);
    for (std::int32_t y = 0; y < sheet.height(); ++y) {
        const std::uint8_t *in = sheet.scanLine(y);
        auto *out = reinterpret_cast<std::uint32_t *>(pixels + std::size_t(y) * std::size_t(stride));
        for (std::int32_t x = 0; x < sheet.width(); ++x, in += 3)
            out[x] = (std::uint32_t(in[0]) << 16) | (std::uint32_t(in[1]) << 8) | in[2];
    }
    // The JPEG is attached only after the last change to the pixels, since cairo takes it to stand
    // for them as they are. If attaching fails, attachJpeg() has already destroyed the image.
    cairo_surface_mark_dirty(image);

    attachJpeg(image, std::move(jpeg));
    return image;
}

} // namespace

PdfPagePlacement pdfPagePlacement(std::int32_t sheetWidth, std::int32_t sheetHeight,
                                  std::int32_t pixelsPerInch, PaperSize paper)
{
    // 1200 pixels at 150 per inch are 8 inches, or 576 points. The resolution must not be zero.
    const double width = sheetWidth * pointsPerInch / pixelsPerInch;
    const double height = sheetHeight * pointsPerInch / pixelsPerInch;
    if (paper == PaperSize::Sheet)
        return {width, height, 0, 0, width, height};

    const PaperPoints page = paperPoints(paper);
    // One factor for both directions keeps the proportions, and the 1.0 keeps small sheets from
    // growing. A sheet 576 points wide on A4 has 538.58 points between the margins, so it shrinks
    // by 0.935 if its height allows that much.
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
    : m_paper(paper), m_pixelsPerInch(pixelsPerInch), m_stream(fileName)
{
}

PdfSheetSink::~PdfSheetSink() = default;

void PdfSheetSink::begin()
{
    // Every page gets its own size in addSheet().
    m_stream.open(1, 1);
}

void PdfSheetSink::addSheet(std::int32_t, const SheetRaster &sheet, bool progressive)
{
    // No density goes into this JPEG, as the placement alone decides the size on paper. Encoding
    // ends before the surface exists, so an error there leaves nothing to release.
    cairo_surface_t *image = sheetSurface(sheet, encodeJpeg(sheet, progressive));

    const PdfPagePlacement placement =
        pdfPagePlacement(sheet.width(), sheet.height(), m_pixelsPerInch, m_paper);
    cairo_surface_t *surface = m_stream.surface();
    // The size has to be set before anything is drawn on the page.
    cairo_pdf_surface_set_size(surface, placement.pageWidth, placement.pageHeight);
    cairo_t *cr = cairo_create(surface);
    // Moved first, while a unit is still a point; after the scaling a unit is one sheet pixel, so
    // the image is painted at 0, 0 in its own size.
    cairo_translate(cr, placement.left, placement.top);
    cairo_scale(cr, placement.width / sheet.width(), placement.height / sheet.height());
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_paint(cr);
    cairo_show_page(cr);
    // Read before the context goes, and thrown only by checkPage(), when context and image are
    // both released.
    const cairo_status_t drawStatus = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(image);
    m_stream.checkPage(drawStatus);
}

void PdfSheetSink::finish()
{
    m_stream.finish();
}

} // namespace varnello
