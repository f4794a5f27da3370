/*
 * Turns finished page rasters into output files and maps format names, paper names and file names
 * to and from their values. One table drives this: a row with an encoder gives one file per sheet,
 * and a row without one sends every sheet to a single document. makeSheetSink reads that row to
 * choose the sink, and the per-sheet sink then encodes, names and commits each page inside
 * addSheet. The file name builder and its parser share the table's extensions, so a change to the
 * naming has to be made in both.
 */
#include "output/sheetoutput.h"

#include <cmath>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include "core/indexerror.h"
#include "files/replacingfile.h"
#include "output/jpegwriter.h"
#include "output/pdfsheetsink.h"
#include "output/sheetmark.h"
#include "draw/sheetraster.h"

namespace varnello {

namespace {

std::vector<std::uint8_t> encodeJpegSheet(const SheetRaster &sheet, bool progressive)
{
    return encodeJpeg(sheet, progressive);
}

// PNG has no progressive form.
std::vector<std::uint8_t> encodePngSheet(const SheetRaster &sheet, bool)
{
    return encodePng(sheet);
}

// The null encoder is what makes a format a document. The first row also serves as the fallback of
// sheetFormatEntry.
constexpr SheetFormatEntry formats[] = {
    {SheetFormat::Jpeg, "jpeg", ".jpg", encodeJpegSheet},
    {SheetFormat::Png, "png", ".png", encodePngSheet},
    {SheetFormat::Pdf, "pdf", ".pdf", nullptr},
};

// One file per sheet, each replacing an earlier file of its name only once
// it is written in full.
class FilePerSheetSink : public SheetSink
{
public:
    explicit FilePerSheetSink(const SheetOutputSettings &settings) : m_settings(settings) {}

    void begin() override {}

    void addSheet(std::int32_t pageNumber, const SheetRaster &sheet, bool progressive) override
    {
        const SheetFormatEntry &entry = sheetFormatEntry(m_settings.format);
        // The encoder is non-null here because makeSheetSink creates this sink only for formats
        // that have one. Encoding comes first, so an encoder that throws does so before the output
        // file object exists.
        const std::vector<std::uint8_t> data = entry.encodeSheet(sheet, progressive);
        ReplacingFile file(sheetOutputFileName(m_settings, pageNumber));
        file.setFolderFlushed(m_settings.flushFolder);
        file.write(data.data(), data.size());
        file.commit();
    }

    void finish() override {}

private:
    SheetOutputSettings m_settings;
};

} // namespace

std::span<const SheetFormatEntry> sheetFormats()
{
    return formats;
}

const char *paperSizeName(PaperSize paper)
{
    return pdfPaper(paper).name;
}

std::optional<PaperSize> paperSizeNamed(QStringView name)
{
    for (const NamedPaper &named : papers()) {
        // Papers without a PDF value are skipped even when their name matches.
        if (named.pdf && name.compare(QLatin1String(named.name), Qt::CaseInsensitive) == 0)
            return named.pdf;
    }
    return std::nullopt;
}

const SheetFormatEntry &sheetFormatEntry(SheetFormat format)
{
    for (const SheetFormatEntry &entry : formats) {
        if (entry.format == format)
            return entry;
    }
    // A value outside the table gets the JPEG row, so the returned reference is always valid.
    return formats[0];
}

const SheetFormatEntry *sheetFormatNamed(QStringView name)
{
    if (name.compare(QLatin1String("jpg"), Qt::CaseInsensitive) == 0)
        return &sheetFormatEntry(SheetFormat::Jpeg);
    for (const SheetFormatEntry &entry : formats) {
        if (name.compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0)
            return &entry;
    }
    return nullptr;
}

std::vector<std::uint8_t> encodePng(const SheetRaster &sheet, std::int32_t pixelsPerInch)
{
    // Read-only view: QImage does not copy or change the raster.
    QImage image(sheet.scanLine(0), sheet.width(), sheet.height(), sheet.bytesPerLine(),
                 QImage::Format_RGB888);
    if (pixelsPerInch > 0) {
        // pHYs counts per metre.
        const int perMetre = int(std::lround(pixelsPerInch / 0.0254));
        image.setDotsPerMeterX(perMetre);
        image.setDotsPerMeterY(perMetre);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        throw streamWriteError();
    // The mark's text goes in where the writer would put it, with the
    // digest of the image data that follows.
    return markedPngSheet(bytes);
}

QString sheetOutputFileName(const SheetOutputSettings &settings, std::int32_t pageNumber)
{
    const SheetFormatEntry &entry = sheetFormatEntry(settings.format);
    const QString extension = QLatin1String(entry.extension);
    if (!entry.onePerSheet())
        return settings.basePath + extension;
    return settings.basePath + QString::number(pageNumber) + extension;
}

std::int32_t sheetPageOfFileName(const QString &fileName, const QString &baseName,
                                 SheetFormat format)
{
    const SheetFormatEntry &entry = sheetFormatEntry(format);
    const QLatin1String extension(entry.extension);
    // The length must exceed base name plus extension, which leaves at least one character between
    // them and keeps the two from overlapping. For "index12.jpg" with base "index", 11 - 5 - 4
    // leaves the two characters "12". The match is case-sensitive.
    if (!entry.onePerSheet() || fileName.size() <= baseName.size() + extension.size()
        || !fileName.startsWith(baseName) || !fileName.endsWith(extension))
        return 0;
    const QStringView digits =
        QStringView(fileName).mid(baseName.size(), fileName.size() - baseName.size() - extension.size());
    // Nine digits reach at most 999999999, which fits in 32 bits, so the sum below cannot
    // overflow. Refusing a leading zero also keeps page 0 from being confused with the "no page"
    // result.
    if (digits.isEmpty() || digits.size() > 9 || digits.front() == u'0')
        return 0;
    std::int32_t page = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return 0;
        page = page * 10 + (c.unicode() - u'0');
    }
    return page;
}

std::unique_ptr<SheetSink> makeSheetSink(const SheetOutputSettings &settings)
{
    if (sheetFormatEntry(settings.format).onePerSheet())
        return std::make_unique<FilePerSheetSink>(settings);
    // The page number passed here has no effect, as a document's name carries none.
    return std::make_unique<PdfSheetSink>(sheetOutputFileName(settings, 1), settings.paper,
                                          settings.pixelsPerInch);
}

} // namespace varnello
