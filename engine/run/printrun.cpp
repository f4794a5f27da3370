#include "run/printrun.h"

#include <ctime>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <QDir>
#include <QJsonArray>

#include "core/filename.h"
#include "core/indexerror.h"
#include "draw/celltext.h"
#include "draw/printtype.h"
#include "output/printpages.h"
#include "run/decodepipeline.h"
#include "run/pictureorder.h"
#include "run/printoptions.h"
#include "run/sheetfiles.h"
#include "run/sheettext.h"

namespace varnello {

namespace {

// The header and the footer are set this much larger than the labels.
constexpr std::int32_t lineSizeStep = 2;

std::int32_t pixelsOfPoints(double points, std::int32_t pixelsPerInch)
{
    return std::int32_t(std::ceil(points * pixelsPerInch / 72.0 - 1e-9));
}

// The label lines of each cell: the templates', or the name and size.
std::int32_t labelLineCount(const RunOptions &options)
{
    return options.labels.empty() ? 2 : std::int32_t(options.labels.size());
}

PrintGeometry geometryFor(const IndexSettings &settings, const RunOptions &options, const PrintType &labels,
                          const PrintType &lines)
{
    const PrintOptions &print = *options.print;
    PrintLayoutSettings layout;
    layout.paper = print.paper;
    layout.landscape = print.landscape;
    layout.margin = print.margin;
    layout.columns = settings.thumbsPerRow;
    layout.rows = settings.thumbRows;
    layout.pixelsPerInch = print.pixelsPerInch;
    layout.labelLines = labelLineCount(options);
    layout.lineHeight = pixelsOfPoints(labels.height(), print.pixelsPerInch);
    layout.spaceWidth = pixelsOfPoints(labels.width(QStringLiteral(" ")), print.pixelsPerInch);
    const std::int32_t lineHeight = pixelsOfPoints(lines.height(), print.pixelsPerInch);
    layout.headerHeight = print.header ? lineHeight : 0;
    layout.footerHeight = lineHeight;
    return printGeometry(layout);
}

double millimetres(std::int32_t pixels, std::int32_t pixelsPerInch)
{
    return pixels * 25.4 / pixelsPerInch;
}

QString millimetreText(std::int32_t pixels, std::int32_t pixelsPerInch)
{
    return QString::number(millimetres(pixels, pixelsPerInch), 'f', 1);
}

QString folderNameOf(const QString &directory)
{
    QString folder = directory;
    if (folder.endsWith(u'/') && folder.size() > 1)
        folder.chop(1);
    return displayFileName(folder.mid(folder.lastIndexOf(u'/') + 1));
}

std::int32_t pageCountFor(const PrintGeometry &geometry, std::int32_t count)
{
    return (count + geometry.picturesPerPage() - 1) / geometry.picturesPerPage();
}

// `path` relative to the folder of the document, as a URI reference: its
// bytes percent-encoded but for the separators.
QString linkTo(const QString &sheetDirectory, const QString &path)
{
    const QString relative = QDir(sheetDirectory).relativeFilePath(path);
    return QString::fromLatin1(encodeFileName(relative).toPercentEncoding("/"));
}

// The page being drawn: pictures, their lines and links, then its header and
// footer.
class PrintPageWriter
{
public:
    // `sheetSettings.directory` is where the pages are written,
    // `shownDirectory` the folder they are named by and link from.
    PrintPageWriter(const IndexSettings &settings, const IndexSettings &sheetSettings,
                    const QString &shownDirectory, const RunOptions &options, const PrintGeometry &geometry,
                    std::int32_t pageCount, std::int32_t pictureCount)
        : m_settings(settings), m_options(options), m_print(*options.print), m_geometry(geometry),
          m_labels(settings.fontName, m_print.textSize),
          m_lines(settings.fontName, m_print.textSize + lineSizeStep),
          m_pages(pagesSettings(sheetSettings, shownDirectory, options, geometry)),
          m_sheetDirectory(shownDirectory), m_pageCount(pageCount), m_pictureCount(pictureCount)
    {
        m_pages.begin();
    }

    PrintPages &pages() { return m_pages; }
    const PrintType &labelType() const { return m_labels; }

    void drawPicture(std::int32_t slot, const RgbImage &image, const QString &path)
    {
        m_pages.drawPicture(printPictureRect(m_geometry, slot, image.width, image.height), image);
        m_pages.link(printCellRect(m_geometry, slot), linkTo(m_sheetDirectory, path));
    }

    // Each line fitted to its box with "…" and centred in it.
    void drawLines(std::int32_t slot, const std::vector<CellLine> &lines)
    {
        const auto widthOf = [this](const QString &text) { return m_labels.width(text); };
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const SheetRect box = printLineRect(m_geometry, slot, std::int32_t(i));
            const QString text = fittedTextBy(widthOf, lines[i].text, m_pages.points(box.right - box.left),
                                              lines[i].cut);
            m_pages.drawCentredText(m_labels, m_pages.points(box.left + box.right) / 2, box.top, text);
        }
    }

    // Header and footer, then the page goes out.
    void complete(std::int32_t pageNumber, std::time_t date)
    {
        const FooterFacts facts{m_settings.indexCaption, pageNumber, m_pageCount, m_pictureCount,
                                folderNameOf(m_sheetDirectory), date};
        const double width = m_pages.points(m_geometry.printable.right - m_geometry.printable.left);
        const auto widthOf = [this](const QString &text) { return m_lines.width(text); };
        if (m_print.header) {
            m_pages.drawText(m_lines, m_pages.points(m_geometry.headerPosition.x), m_geometry.headerPosition.y,
                             fittedTextBy(widthOf, footerText(*m_print.header, facts), width, TextCut::End));
        }
        const QString footer = m_options.footer
            ? footerText(*m_options.footer, facts)
            : (m_settings.indexCaption + QStringLiteral(" (Page %1 of %2)").arg(pageNumber).arg(m_pageCount)).trimmed();
        m_pages.drawText(m_lines, m_pages.points(m_geometry.footerPosition.x), m_geometry.footerPosition.y,
                         fittedTextBy(widthOf, footer, width, TextCut::End));
        m_pages.finishPage(pageNumber, pageNumber == m_pageCount);
    }

private:
    static PrintPagesSettings pagesSettings(const IndexSettings &sheetSettings, const QString &shownDirectory,
                                            const RunOptions &options, const PrintGeometry &geometry)
    {
        const PrintOptions &print = *options.print;
        const PrintPaper paper = print.paper;
        const double width = (print.landscape ? paper.height : paper.width) * 72.0 / micrometresPerInch;
        const double height = (print.landscape ? paper.width : paper.height) * 72.0 / micrometresPerInch;
        return {sheetSettings.directory + sheetSettings.indexName, options.format, geometry, print.pixelsPerInch,
                width, height, folderNameOf(shownDirectory), sheetSettings.foregroundColor};
    }

    const IndexSettings &m_settings;
    const RunOptions &m_options;
    const PrintOptions &m_print;
    const PrintGeometry &m_geometry;
    PrintType m_labels;
    PrintType m_lines;
    PrintPages m_pages;
    QString m_sheetDirectory;
    std::int32_t m_pageCount;
    std::int32_t m_pictureCount;
};

} // namespace

PrintGeometry runPrintGeometry(const IndexSettings &settings, const RunOptions &options)
{
    const PrintType labels(settings.fontName, options.print->textSize);
    const PrintType lines(settings.fontName, options.print->textSize + lineSizeStep);
    return geometryFor(settings, options, labels, lines);
}

std::optional<QString> printLayoutFault(const IndexSettings &settings, const RunOptions &options,
                                        const PrintGeometry &geometry)
{
    if (geometry.usable)
        return std::nullopt;
    const std::int32_t ppi = options.print->pixelsPerInch;
    const std::int32_t lines = labelLineCount(options);
    return QStringLiteral("The print layout leaves the pictures no room: cells of %1 x %2 mm (%3 columns, "
                          "%4 rows) hold %5 lines of %6 pt under a picture of at least %7 mm. Choose "
                          "fewer columns or rows, a smaller margin, fewer label lines or a smaller "
                          "--text-size.")
        .arg(millimetreText(geometry.cellWidth, ppi), millimetreText(geometry.cellHeight, ppi))
        .arg(settings.thumbsPerRow)
        .arg(settings.thumbRows)
        .arg(lines)
        .arg(options.print->textSize)
        .arg(smallestPictureBox / 1000);
}

bool runPrintIndex(const IndexSettings &settings, const QStringList &files, const RunOptions &options,
                   const QString &writeDirectory, const QString &shownDirectory, RunObserver &observer)
{
    const std::int32_t count = std::int32_t(files.size());
    const PrintGeometry geometry = runPrintGeometry(settings, options);
    if (const auto fault = printLayoutFault(settings, options, geometry))
        throw IndexError(*fault);
    const std::int32_t perPage = geometry.picturesPerPage();
    const std::int32_t pageCount = pageCountFor(geometry, count);
    // The pictures' folder still tells which earlier sheets are not
    // pictures; the sheets themselves may go elsewhere.
    IndexSettings sheetSettings = settings;
    sheetSettings.directory = writeDirectory;
    QStringList names;
    for (std::int32_t page = 1; page <= (sheetFormatEntry(options.format).onePerSheet() ? pageCount : 1); ++page)
        names << sheetFileName(sheetSettings, page, options.format);
    checkSheetTargets(names);

    PrintPageWriter writer(settings, sheetSettings, shownDirectory, options, geometry, pageCount, count);
    const std::time_t date = options.date != 0 ? options.date : std::time(nullptr);
    const bool labelled = !options.labels.empty();
    bool needsFileSize = false;
    for (const TextTemplate &label : options.labels)
        needsFileSize = needsFileSize || label.uses(u"filesize");
    // Averaged from the cheapest decode that covers the box: the smooth
    // path, on white paper.
    ThumbnailOptions decodeOptions = options.thumbnails;
    decodeOptions.smooth = true;
    decodeOptions.background = 0x00FFFFFF;
    decodeOptions.boxWidth = geometry.boxWidth;
    decodeOptions.boxHeight = geometry.boxHeight;
    decodeOptions.metadata = std::any_of(options.labels.begin(), options.labels.end(),
                                         [](const TextTemplate &label) { return readsMetadata(label); });
    DecodePipeline pictures(files, std::max(geometry.boxWidth, geometry.boxHeight), options.jobs, decodeOptions,
                            options.memory, options.stop);
    for (std::int32_t i = 0; i < count; ++i) {
        if (options.stop.stop_requested() || observer.stopRequested())
            return false;
        const std::int32_t slot = i % perPage;
        const std::int32_t pageNumber = i / perPage + 1;
        if (slot == 0)
            writer.pages().startPage();
        const QString &path = files.at(i);
        const QString name = displayFileName(path.mid(path.lastIndexOf(u'/') + 1));
        observer.pictureStarted(i, count, path);
        observer.picturePlaced(path, pageNumber, slot / geometry.columns + 1, slot % geometry.columns + 1);
        SampledPicture picture;
        std::vector<CellLine> lines;
        try {
            picture = pictures.take(i);
        } catch (const IndexError &error) {
            if (options.stop.stop_requested())
                return false;
            if (!options.keepGoing)
                throw;
            observer.pictureFailed(path, error);
            lines = {{name, TextCut::Middle}, {displayFileName(error.message()), TextCut::End}};
            lines.resize(std::size_t(labelLineCount(options)));
            writer.drawLines(slot, lines);
            picture.width = 0;
        }
        if (options.stop.stop_requested())
            return false;
        if (picture.width > 0) {
            if (picture.file)
                observer.pictureFileRead(path, *picture.file);
            if (!picture.warning.isEmpty())
                observer.pictureWarning(path, picture.warning);
            writer.drawPicture(slot, picture.image, path);
            if (labelled) {
                LabelFacts facts{path, picture.width, picture.height, i + 1, std::nullopt,
                                 std::move(picture.metadata), picture.format};
                if (needsFileSize)
                    facts.fileSize = fileFactsOf(path).size;
                for (const TextTemplate &label : options.labels)
                    lines.push_back({labelText(label, facts),
                                     cutsInTheMiddle(label) ? TextCut::Middle : TextCut::End});
            } else {
                lines = {{name, TextCut::Middle},
                         {QStringLiteral("%1 x %2 pixels").arg(picture.width).arg(picture.height), TextCut::End}};
            }
            writer.drawLines(slot, lines);
            observer.pictureDrawn(path, picture.width, picture.height);
        }
        observer.progressChanged(i + 1, count);
        if (slot == perPage - 1 || i == count - 1) {
            const QString fileName = shownDirectory
                + sheetFileName(sheetSettings, pageNumber, options.format).mid(writeDirectory.size());
            observer.sheetSaving(fileName, pageNumber);
            try {
                writer.complete(pageNumber, date);
            } catch (const IndexError &error) {
                if (!error.filePath().isEmpty())
                    throw;
                throw error.about(fileName);
            }
            observer.sheetWritten(fileName, pageNumber);
        }
    }
    const std::int32_t removed = removeSheetsAbove(sheetSettings, options.format, pageCount);
    if (removed > 0)
        observer.earlierSheetsRemoved(removed);
    return true;
}

QJsonObject printManifestSettings(const PrintOptions &options)
{
    return QJsonObject{
        {QStringLiteral("paper"), QString::fromStdString(printPaperName(options.paper))},
        {QStringLiteral("landscape"), options.landscape},
        {QStringLiteral("margin_um"), options.margin},
        {QStringLiteral("ppi"), options.pixelsPerInch},
        {QStringLiteral("text_size"), options.textSize},
        {QStringLiteral("header"), options.header ? QJsonValue(options.headerText) : QJsonValue()},
    };
}

} // namespace varnello
