#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <QString>
#include <QStringView>

#include "layout/printlayout.h"

namespace varnello {

class SheetRaster;

enum class SheetFormat
{
    Jpeg,
    Png,
    Pdf,
};

// A PDF paper as the command line and the options file name it, from the
// one table of papers (layout/printlayout.h).
const char *paperSizeName(PaperSize paper);
// Case-insensitive. Nothing when unknown.
std::optional<PaperSize> paperSizeNamed(QStringView name);

// One output format. A format with `encodeSheet` writes one file per sheet,
// named with the page number; the others write all sheets into one document.
struct SheetFormatEntry
{
    SheetFormat format;
    const char *name;      // as the command line takes it
    const char *extension; // with its dot
    std::vector<std::uint8_t> (*encodeSheet)(const SheetRaster &sheet, bool progressive);

    bool onePerSheet() const { return encodeSheet != nullptr; }
};

// Every format, in the order the front ends offer them.
std::span<const SheetFormatEntry> sheetFormats();
const SheetFormatEntry &sheetFormatEntry(SheetFormat format);
// Case-insensitive; "jpg" is taken for "jpeg". Null when unknown.
const SheetFormatEntry *sheetFormatNamed(QStringView name);

// The lossless form of a sheet: every pixel as drawn; with `pixelsPerInch`
// its density recorded (pHYs).
std::vector<std::uint8_t> encodePng(const SheetRaster &sheet, std::int32_t pixelsPerInch = 0);

// Where the sheets of a run go and how a document's pages are sized.
struct SheetOutputSettings
{
    QString basePath; // directory + indexName
    SheetFormat format = SheetFormat::Jpeg;
    PaperSize paper = PaperSize::Sheet;
    std::int32_t pixelsPerInch = 96;
    // Whether each file's folder is flushed after its rename
    // (ReplacingFile::setFolderFlushed); the file itself always is.
    bool flushFolder = true;
};

// basePath + page number + extension, or basePath + extension for a
// document of all sheets.
QString sheetOutputFileName(const SheetOutputSettings &settings, std::int32_t pageNumber);

// The page number `fileName` (without its folder) has when it is the name
// of a sheet of `baseName` in a format with one file per sheet:
// baseName + page number (from 1, no leading zero) + extension, exactly as
// sheetOutputFileName writes it. 0 for any other name and for a document.
std::int32_t sheetPageOfFileName(const QString &fileName, const QString &baseName,
                                 SheetFormat format);

// Receives a run's completed sheets in page order. Nothing a sink writes
// replaces an earlier file until that file is complete: a document appears
// only at finish(), and a sink dropped before it leaves the earlier one.
class SheetSink
{
public:
    virtual ~SheetSink() = default;
    // Before the first sheet. Throws IndexError ("Cannot create file %s").
    virtual void begin() = 0;
    // Throws IndexError ("Cannot create file %s", "Stream write error", or
    // the encoder's error).
    virtual void addSheet(std::int32_t pageNumber, const SheetRaster &sheet, bool progressive) = 0;
    // After the last sheet. Throws IndexError ("Stream write error").
    virtual void finish() = 0;
};

std::unique_ptr<SheetSink> makeSheetSink(const SheetOutputSettings &settings);

} // namespace varnello
