#pragma once

#include <cstdint>
#include <memory>

#include <QString>

#include "core/indexsettings.h"
#include "layout/printlayout.h"
#include "output/pdfstream.h"
#include "output/sheetoutput.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace varnello {

class PrintType;
struct RgbImage;

struct PrintPagesSettings
{
    QString basePath; // directory + indexName
    SheetFormat format = SheetFormat::Pdf;
    PrintGeometry geometry;
    std::int32_t pixelsPerInch = 300;
    // The page in points, exactly the paper's: a PDF's page size.
    double pageWidth = 0;
    double pageHeight = 0;
    // A PDF's title.
    QString title;
    TColor textColour = 0;
};

// Draws printed pages with cairo and writes them as each is complete: all
// into one PDF, the pictures as JPEG at their pixels, the text as type with
// the font embedded; or one JPEG or PNG per page at the page's resolution,
// its density recorded. Positions are page pixels (PrintGeometry), text is
// set in points. Like a SheetSink, nothing replaces an earlier file until
// that file is complete.
class PrintPages
{
public:
    explicit PrintPages(const PrintPagesSettings &settings);
    ~PrintPages();
    PrintPages(const PrintPages &) = delete;
    PrintPages &operator=(const PrintPages &) = delete;

    // Throws IndexError ("Cannot create file %s") for a PDF.
    void begin();
    void startPage();
    // `picture` is placed on `rect`, pixel for pixel.
    void drawPicture(const SheetRect &rect, const RgbImage &picture);
    // In a PDF, `rect` opens `uri` (relative to the document); elsewhere
    // nothing.
    void link(const SheetRect &rect, const QString &uri);
    // `text` with the top of its line's box at `top` pixels, its left end at
    // `left` points, or centred on `centre` points.
    void drawText(const PrintType &type, double left, std::int32_t top, const QString &text);
    void drawCentredText(const PrintType &type, double centre, std::int32_t top, const QString &text);
    // Writes a raster page into its file, or closes the PDF's page; the
    // last page completes the PDF. Throws IndexError ("Stream write error",
    // the encoder's error); the run names the file.
    void finishPage(std::int32_t pageNumber, bool last);

    // Pixels of the page as points.
    double points(double pixels) const { return pixels * 72.0 / m_settings.pixelsPerInch; }
    // The page file's name: that of the sheet `pageNumber` or the document.
    QString fileName(std::int32_t pageNumber) const;

private:
    bool isPdf() const { return m_settings.format == SheetFormat::Pdf; }

    PrintPagesSettings m_settings;
    // A PDF's document.
    std::unique_ptr<PdfStream> m_document;
    // The raster page, or the PDF's while it is drawn.
    cairo_surface_t *m_page = nullptr;
    cairo_t *m_cr = nullptr;
};

} // namespace varnello
