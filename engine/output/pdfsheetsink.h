#pragma once

#include <cstdint>
#include <memory>

#include <QString>

#include "output/pdfstream.h"
#include "output/sheetoutput.h"

namespace varnello {

// Where a sheet stands on its PDF page, in points (1/72 inch).
struct PdfPagePlacement
{
    double pageWidth = 0;
    double pageHeight = 0;
    double left = 0;
    double top = 0;
    double width = 0; // of the sheet as placed
    double height = 0;
};

// A sheet of `sheetWidth` x `sheetHeight` pixels at `pixelsPerInch`: its own
// size on PaperSize::Sheet; on A4 and Letter (portrait) centred and scaled
// down, never up, to fit inside 10 mm margins.
PdfPagePlacement pdfPagePlacement(std::int32_t sheetWidth, std::int32_t sheetHeight,
                                  std::int32_t pixelsPerInch, PaperSize paper);

// Writes all sheets into one PDF, one page per sheet, each page showing the
// sheet's JPEG data unchanged (DCTDecode), so the PDF holds exactly the
// bytes a JPEG sheet file would.
class PdfSheetSink : public SheetSink
{
public:
    PdfSheetSink(const QString &fileName, PaperSize paper, std::int32_t pixelsPerInch);
    ~PdfSheetSink() override;

    void begin() override;
    void addSheet(std::int32_t pageNumber, const SheetRaster &sheet, bool progressive) override;
    void finish() override;

private:
    PaperSize m_paper;
    std::int32_t m_pixelsPerInch;
    PdfStream m_stream;
};

} // namespace varnello
