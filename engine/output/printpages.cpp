/*
 * Draws print pages either into one PDF or as a raster image file per page. begin() opens the PDF
 * and does nothing for rasters; each page then runs from startPage() through the drawing calls to
 * finishPage(), which closes the document after the last page or encodes and writes the raster.
 * m_cr and m_page belong to the page in progress and are null between pages. Rectangles and tops
 * are given in page pixels, while the context works in points for both kinds of output.
 */
#include "output/printpages.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <cairo-pdf.h>
#include <cairo.h>

#include "core/indexerror.h"
#include "core/rgbimage.h"
#include "draw/printtype.h"
#include "draw/sheetraster.h"
#include "files/replacingfile.h"
#include "output/jpegwriter.h"

namespace varnello {

namespace {

void checkSurface(cairo_surface_t *surface)
{
    // A failed creation gives a surface in an error state, not a null pointer, so the status is
    // what has to be asked.
    const cairo_status_t status = cairo_surface_status(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        throwCairoError(status);
    }
}

// `picture`'s pixels copied into cairo's 32-bit layout at (x, y) of
// `surface`, clipped to it.
void copyPixels(cairo_surface_t *surface, std::int32_t x, std::int32_t y, const RgbImage &picture)
{
    // Cairo must have finished its own drawing before the pixels are touched directly, and must be
    // told afterwards that they changed.
    cairo_surface_flush(surface);
    unsigned char *data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const std::int32_t width = cairo_image_surface_get_width(surface);
    const std::int32_t height = cairo_image_surface_get_height(surface);
    const std::int32_t left = std::max(x, std::int32_t(0));
    const std::int32_t right = std::min(x + picture.width, width);
    for (std::int32_t row = std::max(y, std::int32_t(0)); row < std::min(y + picture.height, height); ++row) {
        // Starts at the first visible column. A picture 100 wide at x = -5 on a surface 60 wide
        // fills columns 0 to 59, read from its own column 5, 15 bytes in.
        const std::uint8_t *in = picture.row(row - y) + std::size_t(left - x) * 3;
        auto *out = reinterpret_cast<std::uint32_t *>(data + std::size_t(row) * std::size_t(stride));
        for (std::int32_t column = left; column < right; ++column, in += 3)
            out[column] = 0xFF000000u | (std::uint32_t(in[0]) << 16) | (std::uint32_t(in[1]) << 8) | in[2];
    }
    cairo_surface_mark_dirty(surface);
}

// The picture as an image surface with its JPEG attached, which the PDF
// embeds as it is; the pixels are there only should cairo need them.
cairo_surface_t *jpegPictureSurface(const RgbImage &picture, std::int32_t pixelsPerInch)
{
    // The encoder takes a SheetRaster, so the rows are copied one at a time; the two need not
    // space their rows alike.
    SheetRaster raster(picture.width, picture.height);
    for (std::int32_t y = 0; y < picture.height; ++y)
        std::memcpy(raster.scanLine(y), picture.row(y), std::size_t(picture.width) * 3);
    std::vector<std::uint8_t> jpeg = encodeJpeg(raster, false, pixelsPerInch, false);

    cairo_surface_t *image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, picture.width, picture.height);
    checkSurface(image);
    copyPixels(image, 0, 0, picture);
    // Attached last, as copyPixels() changes the surface.
    attachJpeg(image, std::move(jpeg));
    return image;
}

// A value in a cairo tag's attributes: in single quotes, which with the
// backslash are escaped.
QString quotedAttribute(const QString &value)
{
    QString quoted = value;
    // Backslashes are doubled first; done second, this would also double those put before the
    // quotes, and a quote in the value would end it early. "it's" becomes 'it\'s'.
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    quoted.replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + quoted + u'\'';
}

} // namespace

PrintPages::PrintPages(const PrintPagesSettings &settings) : m_settings(settings) {}

PrintPages::~PrintPages()
{
    // These are left only when a page was begun but not finished. The context goes before the
    // surface it draws on, and a PDF page's surface belongs to the document, so it is not
    // destroyed here.
    if (m_cr)
        cairo_destroy(m_cr);
    if (m_page && !isPdf())
        cairo_surface_destroy(m_page);
}

QString PrintPages::fileName(std::int32_t pageNumber) const
{
    return sheetOutputFileName({m_settings.basePath, m_settings.format}, pageNumber);
}

void PrintPages::begin()
{
    if (!isPdf())
        return;
    m_document = std::make_unique<PdfStream>(fileName(1));
    m_document->open(m_settings.pageWidth, m_settings.pageHeight);
    if (!m_settings.title.isEmpty())
        cairo_pdf_surface_set_metadata(m_document->surface(), CAIRO_PDF_METADATA_TITLE,
                                       m_settings.title.toUtf8().constData());
}

void PrintPages::startPage()
{
    if (isPdf()) {
        // Set for each page before anything is drawn on it.
        cairo_pdf_surface_set_size(m_document->surface(), m_settings.pageWidth, m_settings.pageHeight);
        m_page = m_document->surface();
        m_cr = cairo_create(m_page);
    } else {
        // The geometry counts pixels, unlike the page size in points used for a PDF.
        m_page = cairo_image_surface_create(CAIRO_FORMAT_RGB24, m_settings.geometry.pageWidth,
                                            m_settings.geometry.pageHeight);
        checkSurface(m_page);
        m_cr = cairo_create(m_page);
        // The paper.
        cairo_set_source_rgb(m_cr, 1, 1, 1);
        cairo_paint(m_cr);
        // Text is set in points on a raster too.
        const double scale = m_settings.pixelsPerInch / 72.0;
        // At 300 pixels per inch the scale is 4.1667, so 12 points span 50 pixels.
        cairo_scale(m_cr, scale, scale);
    }
    // The lowest byte is red: 0xC08040 has red 0x40, green 0x80 and blue 0xC0. It is set after the
    // paper, which left white as the source, and text drawn later relies on it.
    const TColor colour = m_settings.textColour;
    cairo_set_source_rgb(m_cr, (colour & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0,
                         ((colour >> 16) & 0xFF) / 255.0);
}

void PrintPages::drawPicture(const SheetRect &rect, const RgbImage &picture)
{
    // An image without pixels cannot be encoded as JPEG.
    if (picture.width < 1 || picture.height < 1)
        return;
    if (!isPdf()) {
        // Goes past the context and its scale straight to the pixels. Only the corner of `rect`
        // counts; the picture keeps its own size.
        copyPixels(m_page, rect.left, rect.top, picture);
        return;
    }
    cairo_surface_t *image = jpegPictureSurface(picture, m_settings.pixelsPerInch);
    // Without saving and restoring, the text drawn next would get this scale, and the picture
    // instead of the text colour.
    cairo_save(m_cr);
    cairo_translate(m_cr, points(rect.left), points(rect.top));
    // One picture pixel per page pixel: the picture's own resolution.
    cairo_scale(m_cr, points(1), points(1));
    cairo_set_source_surface(m_cr, image, 0, 0);
    cairo_paint(m_cr);
    cairo_restore(m_cr);
    cairo_surface_destroy(image);
}

void PrintPages::link(const SheetRect &rect, const QString &uri)
{
    if (!isPdf() || uri.isEmpty())
        return;
    // Cairo wants left, top, width and height, not the right and bottom edges. The address is put
    // in last, since a "%20" in it would be taken for a place marker by a later arg().
    const QString attributes = QStringLiteral("rect=[%1 %2 %3 %4] uri=%5")
                                   .arg(points(rect.left), 0, 'f', 3)
                                   .arg(points(rect.top), 0, 'f', 3)
                                   .arg(points(rect.right - rect.left), 0, 'f', 3)
                                   .arg(points(rect.bottom - rect.top), 0, 'f', 3)
                                   .arg(quotedAttribute(uri));
    const QByteArray utf8 = attributes.toUtf8();
    // Nothing is drawn between the two calls, as the rectangle alone gives the area of the link.
    cairo_tag_begin(m_cr, CAIRO_TAG_LINK, utf8.constData());
    cairo_tag_end(m_cr, CAIRO_TAG_LINK);
}

void PrintPages::drawText(const PrintType &type, double left, std::int32_t top, const QString &text)
{
    // Cairo sets text on its baseline, so the ascent is added to reach it from the top of the
    // line. `left` is in points already, but `top` is in page pixels.
    if (!text.isEmpty())
        type.show(m_cr, left, points(top) + type.ascent(), text);
}

void PrintPages::drawCentredText(const PrintType &type, double centre, std::int32_t top, const QString &text)
{
    drawText(type, centre - type.width(text) / 2, top, text);
}

void PrintPages::finishPage(std::int32_t pageNumber, bool last)
{
    if (isPdf()) {
        cairo_show_page(m_cr);
        // Read while the context exists. Both members are cleared before checkPage(), which may
        // throw, so that the destructor finds no page in progress.
        const cairo_status_t status = cairo_status(m_cr);
        cairo_destroy(m_cr);
        m_cr = nullptr;
        m_page = nullptr;
        m_document->checkPage(status);
        // Only the last page completes the document; without it the destructor would drop
        // everything written.
        if (last) {
            m_document->finish();
            m_document.reset();
        }
        return;
    }
    const cairo_status_t status = cairo_status(m_cr);
    cairo_destroy(m_cr);
    m_cr = nullptr;
    // On an error m_page is still set, and the destructor releases it.
    if (status != CAIRO_STATUS_SUCCESS)
        throwCairoError(status);
    cairo_surface_flush(m_page);
    std::vector<std::uint8_t> encoded;
    {
        const std::int32_t width = cairo_image_surface_get_width(m_page);
        const std::int32_t height = cairo_image_surface_get_height(m_page);
        const unsigned char *data = cairo_image_surface_get_data(m_page);
        const int stride = cairo_image_surface_get_stride(m_page);
        SheetRaster raster(width, height);
        for (std::int32_t y = 0; y < height; ++y) {
            // Undoes the packing of copyPixels(): 0x00123456 becomes the bytes 0x12, 0x34, 0x56,
            // and the top byte is ignored.
            const auto *in = reinterpret_cast<const std::uint32_t *>(data + std::size_t(y) * std::size_t(stride));
            std::uint8_t *out = raster.scanLine(y);
            for (std::int32_t x = 0; x < width; ++x, out += 3) {
                out[0] = std::uint8_t(in[x] >> 16);
                out[1] = std::uint8_t(in[x] >> 8);
                out[2] = std::uint8_t(in[x]);
            }
        }
        // The raster holds a copy by now, so the page's memory is given back before the encoder
        // needs its own.
        cairo_surface_destroy(m_page);
        m_page = nullptr;
        // Unlike the pictures embedded in a PDF, a JPEG page keeps the sheet mark, which
        // encodeJpeg() puts in by default.
        encoded = m_settings.format == SheetFormat::Png ? encodePng(raster, m_settings.pixelsPerInch)
                                                        : encodeJpeg(raster, false, m_settings.pixelsPerInch);
    }
    // Reached only with the whole page encoded, so an encoding error does not touch the file.
    writeFileReplacing(fileName(pageNumber), encoded);
}

} // namespace varnello
