#include "run/printrun.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QJsonArray>

#include "core/filename.h"
#include "core/indexerror.h"
#include "draw/printtype.h"
#include "run/printoptions.h"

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

std::int32_t pageCountFor(const PrintGeometry &geometry, std::int32_t count)
{
    return (count + geometry.picturesPerPage() - 1) / geometry.picturesPerPage();
}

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

QString printPlanText(const IndexSettings &settings, const RunOptions &options, std::int32_t count,
                      const std::function<QString(const QString &)> &shownName)
{
    const PrintOptions &print = *options.print;
    const std::int32_t ppi = print.pixelsPerInch;
    const PrintGeometry geometry = runPrintGeometry(settings, options);
    const PrintPaper paper = print.paper;
    QString out = QStringLiteral("Page: %1 %2, %3 x %4 mm (%5 x %6 pixels at %7 ppi), margins %8 mm\n")
                      .arg(QString::fromStdString(printPaperName(paper)),
                           print.landscape ? QStringLiteral("landscape") : QStringLiteral("portrait"),
                           QString::number((print.landscape ? paper.height : paper.width) / 1000.0),
                           QString::number((print.landscape ? paper.width : paper.height) / 1000.0))
                      .arg(geometry.pageWidth)
                      .arg(geometry.pageHeight)
                      .arg(ppi)
                      .arg(QString::number(print.margin / 1000.0));
    if (const auto fault = printLayoutFault(settings, options, geometry))
        return out + *fault + u'\n';
    out += QStringLiteral("Grid: %1 x %2, cells %3 x %4 mm; pictures fitted into %5 x %6 mm (%7 x %8 pixels) "
                          "at %9 ppi, smaller ones at their own pixels; %10 lines of %11 pt under each\n")
               .arg(QString::number(geometry.columns), QString::number(geometry.rows),
                    millimetreText(geometry.cellWidth, ppi), millimetreText(geometry.cellHeight, ppi),
                    millimetreText(geometry.boxWidth, ppi), millimetreText(geometry.boxHeight, ppi),
                    QString::number(geometry.boxWidth), QString::number(geometry.boxHeight), QString::number(ppi))
               .arg(labelLineCount(options))
               .arg(print.textSize);
    const std::int32_t pages = pageCountFor(geometry, count);
    const std::int32_t perPage = geometry.picturesPerPage();
    if (!sheetFormatEntry(options.format).onePerSheet()) {
        out += QStringLiteral("%1: %2 %3, pictures 1-%4\n")
                   .arg(shownName(sheetFileName(settings, 1, options.format)), QString::number(pages),
                        pages == 1 ? QStringLiteral("page") : QStringLiteral("pages"), QString::number(count));
        return out;
    }
    for (std::int32_t page = 1; page <= pages; ++page) {
        out += QStringLiteral("%1: page of %2 x %3 pixels, pictures %4-%5\n")
                   .arg(shownName(sheetFileName(settings, page, options.format)))
                   .arg(geometry.pageWidth)
                   .arg(geometry.pageHeight)
                   .arg((page - 1) * perPage + 1)
                   .arg(std::min(page * perPage, count));
    }
    return out;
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
