#include "output/pdfstream.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include "core/indexerror.h"
#include "files/replacingfile.h"
#include "output/sheetmark.h"

namespace varnello {

namespace {

void deleteBytes(void *bytes)
{
    delete static_cast<std::vector<std::uint8_t> *>(bytes);
}

} // namespace

void throwCairoError(std::int32_t status)
{
    if (status == CAIRO_STATUS_NO_MEMORY)
        throw outOfResourcesError();
    throw IndexError(QString::fromUtf8(cairo_status_to_string(cairo_status_t(status))));
}

void attachJpeg(cairo_surface_t *image, std::vector<std::uint8_t> jpeg)
{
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
    if (m_surface) {
        // Cairo would write out the rest of the document: nobody wants it.
        m_discarding = true;
        cairo_surface_destroy(m_surface);
    }
}

int PdfStream::write(void *closure, const unsigned char *data, unsigned int length)
{
    auto *stream = static_cast<PdfStream *>(closure);
    if (stream->m_discarding || stream->m_writeFailed)
        return CAIRO_STATUS_WRITE_ERROR;
    if (!stream->m_file->write(data, length)) {
        stream->m_writeFailed = true;
        return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
}

void PdfStream::open(double width, double height)
{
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
    if (drawStatus != CAIRO_STATUS_SUCCESS && !m_writeFailed)
        throwCairoError(drawStatus);
    throwIfFailed();
}

void PdfStream::finish()
{
    cairo_surface_finish(m_surface);
    throwIfFailed();
    cairo_surface_destroy(m_surface);
    m_surface = nullptr;
    m_file->commit();
}

void PdfStream::throwIfFailed()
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
