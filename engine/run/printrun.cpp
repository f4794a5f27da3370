/*
 * Plans the printed page for a run and explains in words why a plan cannot be used.
 * runPrintGeometry() measures the label and header type, turns those sizes into pixels and passes
 * them with the grid and paper to printGeometry(). printLayoutFault() then judges the result,
 * first for the page's total size and then for the room left to the pictures. All of it needs
 * options.print to be set.
 */
#include "run/printrun.h"

#include <algorithm>
#include <cmath>
#include <vector>


#include "core/filename.h"
#include "core/indexerror.h"
#include "draw/printtype.h"
#include "run/printoptions.h"

namespace varnello {

namespace {

std::int32_t pixelsOfPoints(double points, std::int32_t pixelsPerInch)
{
    // Rounds up so that text is never given less room than it measures: at 300 ppi, 12 points take
    // 50 pixels and 12.1 points take 51. The small subtraction keeps a floating-point result a
    // hair above 50 from becoming 51.
    return std::int32_t(std::ceil(points * pixelsPerInch / 72.0 - 1e-9));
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
    layout.labelLines = printLabelLineCount(options);
    layout.lineHeight = pixelsOfPoints(labels.height(), print.pixelsPerInch);
    layout.spaceWidth = pixelsOfPoints(labels.width(QStringLiteral(" ")), print.pixelsPerInch);
    const std::int32_t lineHeight = pixelsOfPoints(lines.height(), print.pixelsPerInch);
    // The header takes space only when there is one, but the footer's line is reserved on every
    // page, as PrintComposer::finishPage() draws a footer either way.
    layout.headerHeight = print.header ? lineHeight : 0;
    layout.footerHeight = lineHeight;
    return printGeometry(layout);
}

} // namespace

std::int32_t printLabelLineCount(const RunOptions &options)
{
    // Without labels a cell still shows two lines, the name and the size. The layout and the fault
    // message both count through here, so they agree.
    return options.labels.empty() ? 2 : std::int32_t(options.labels.size());
}

QString millimetreText(std::int32_t pixels, std::int32_t pixelsPerInch)
{
    // Multiplying by 25.4 first makes the whole calculation floating point: 150 pixels at 300 ppi
    // give "12.7".
    return QString::number(pixels * 25.4 / pixelsPerInch, 'f', 1);
}

PrintGeometry runPrintGeometry(const IndexSettings &settings, const RunOptions &options)
{
    // These two sizes must match the type PrintComposer draws with, or lines would be drawn at
    // another height than the layout reserved.
    const PrintType labels(settings.fontName, options.print->textSize);
    const PrintType lines(settings.fontName, options.print->textSize + headerSizeStep);
    return geometryFor(settings, options, labels, lines);
}

std::optional<QString> printLayoutFault(const IndexSettings &settings, const RunOptions &options,
                                        const PrintGeometry &geometry)
{
    const std::int32_t ppi = options.print->pixelsPerInch;
    const PrintPaper paper = options.print->paper;
    // Refused before a picture is read: the writers would fail only at the
    // end of the first page, after its decodes and gigabytes of drawing.
    if (!printPageFits(paper, ppi)) {
        QString fits = QStringLiteral("at %1 ppi a paper of its proportions may be at most %2")
                           .arg(ppi)
                           .arg(QString::fromStdString(printPaperName(largestFittingPaper(paper, ppi))));
        const std::int32_t highest = highestFittingResolution(paper, ppi);
        // A lower resolution is suggested only if it is one the front ends accept: with a lowest
        // of 150, a highest of 200 is named and one of 140 is left out.
        if (highest >= lowestPrintResolution)
            fits += QStringLiteral(", and %1 takes at most %2 ppi")
                        .arg(QString::fromStdString(printPaperName(paper)))
                        .arg(highest);
        return QStringLiteral("The print page would be %1 x %2 pixels, more than a page may have (%3 pixels, "
                              "%4 a side): %5. Choose a smaller --paper or a lower --ppi.")
            .arg(geometry.pageWidth)
            .arg(geometry.pageHeight)
            .arg(maxSheetPixels)
            .arg(maxSheetSide)
            .arg(fits);
    }
    // Reached only when the page's size is acceptable, so a layout failing both tests is reported
    // for its size. No value means the geometry can be used.
    if (geometry.usable)
        return std::nullopt;
    const std::int32_t lines = printLabelLineCount(options);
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

} // namespace varnello
