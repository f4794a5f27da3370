/*
 * Works out what a run would write and puts it into words for a dry run. planRun turns settings,
 * options and a picture count into sheet numbers, pixel sizes and file names, through the print
 * geometry when options.print is set and the screen sheet's otherwise. runPlanText puts
 * runLayoutText's lines first, then asks planRun and says what each file will hold. planPictures
 * stands apart: it decides which listed files are pictures at all, while planRun and runPlanText
 * take their count from the caller.
 */
#include "run/runplan.h"

#include <algorithm>
#include <utility>

#include <QFontDatabase>

#include "draw/sheetcanvas.h"
#include "layout/printlayout.h"
#include "layout/sheetlayout.h"
#include "output/htmlpage.h"
#include "output/sheetmark.h"
#include "output/sheetoutput.h"
#include "run/printrun.h"

namespace varnello {

namespace {

// "Page: A4 portrait, 210 x 297 mm (...), margins 10 mm" and the grid's line,
// or the page's line and why no picture fits.
QString printLayoutText(const IndexSettings &settings, const RunOptions &options, const PrintGeometry &geometry)
{
    const PrintOptions &print = *options.print;
    const std::int32_t ppi = print.pixelsPerInch;
    const PrintPaper paper = print.paper;
    // Paper sides and margin are held in thousandths of a millimetre, so 215900 is shown as 215.9.
    // The first arg() call fills %1 to %4 in one go; each later call takes the lowest number left,
    // so their order matters.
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
    // The nine texts fill %1 to %9 together and leave %10 and %11 to the two calls after. Pixels
    // become millimetres at the print's ppi: 448 at 300 ppi make 37.9.
    return out
        + QStringLiteral("Grid: %1 x %2, cells %3 x %4 mm; pictures fitted into %5 x %6 mm (%7 x %8 pixels) "
                         "at %9 ppi, smaller ones at their own pixels; %10 lines of %11 pt under each\n")
              .arg(QString::number(geometry.columns), QString::number(geometry.rows),
                   millimetreText(geometry.cellWidth, ppi), millimetreText(geometry.cellHeight, ppi),
                   millimetreText(geometry.boxWidth, ppi), millimetreText(geometry.boxHeight, ppi),
                   QString::number(geometry.boxWidth), QString::number(geometry.boxHeight), QString::number(ppi))
              .arg(printLabelLineCount(options))
              .arg(print.textSize);
}

// The label lines and the space between rows they made.
QString labelLayoutText(const IndexSettings &settings, const RunOptions &options, const LayoutSettings &layout)
{
    const std::int32_t lines = std::int32_t(options.labels.size());
    // Kept to compare with the layout's own space: with 10 asked and 34 in the layout, the text
    // gives 34 pixels and adds that it grew from 10.
    const std::int32_t asked = settings.verticalSpace;
    return QStringLiteral("%1 label %2 under each thumbnail, each cut to %3 pixels; space between "
                          "rows %4 pixels%5\n")
        .arg(QString::number(lines), lines == 1 ? QStringLiteral("line") : QStringLiteral("lines"),
             QString::number(labelLineRoom(0, layout.thumbSize, layout.horizontalSpace).width),
             QString::number(layout.verticalSpace),
             layout.verticalSpace > asked ? QStringLiteral(" (grown from %1 to hold the lines)").arg(asked)
                                          : QString());
}

// Keeps what a plan reports: the sheets left out, nothing of the headers.
class SheetsLeftOut : public RunObserver
{
public:
    void sheetLeftOut(const QString &path) override { m_paths << path; }
    const QStringList &paths() const { return m_paths; }

private:
    QStringList m_paths;
};

} // namespace

PlannedPictures planPictures(const QStringList &files, const RunOptions &options)
{
    // Filled by the loop below and by orderedPictures, which is handed the same observer, so its
    // paths are read only after both.
    SheetsLeftOut seen;
    QStringList listed;
    if (options.keepGoing && options.sort != PictureSort::Taken) {
        // The run reads every header to keep going past the unreadable
        // ones, and meets the sheets among them there; an order other
        // than the capture time's needs no header.
        listed.reserve(files.size());
        for (const QString &path : files) {
            if (provenSheet(path))
                seen.sheetLeftOut(path);
            else
                listed << path;
        }
    } else {
        listed = files;
    }
    RunOptions planOptions = options;
    // With this off, orderedPictures is not asked to pass over pictures with unreadable headers,
    // so they stay in the plan.
    planOptions.keepGoing = false;
    QStringList pictures = orderedPictures(listed, planOptions, seen);
    return {std::move(pictures), seen.paths()};
}

RunPlan planRun(const IndexSettings &settings, const RunOptions &options, std::int32_t count)
{
    RunPlan plan;
    // Directory and name are joined with nothing between them, so the directory has to end in its
    // slash. The page is set before the print layout is tried, so a plan with a layoutFault can
    // still name one.
    if (options.html)
        plan.page = settings.directory + htmlPageFileName(settings.indexName);
    if (options.print) {
        const PrintGeometry geometry = runPrintGeometry(settings, options);
        plan.layoutFault = printLayoutFault(settings, options, geometry);
        if (plan.layoutFault)
            return plan;
        plan.picturesPerSheet = geometry.picturesPerPage();
        // Rounds up, so a part-filled page counts: 25 pictures at 12 a page give (25 + 11) / 12 =
        // 3, and 24 give 35 / 12 = 2.
        plan.sheetCount = (count + plan.picturesPerSheet - 1) / plan.picturesPerSheet;
        plan.sheetWidth = geometry.pageWidth;
        plan.sheetHeight = geometry.pageHeight;
    } else {
        // Measured from the run's layout, not the bare settings, because label lines can widen the
        // space between rows and so make the sheet higher.
        const SheetGeometry geometry = sheetGeometry(runLayoutSettings(settings, options), count);
        plan.sheetCount = geometry.sheetCount;
        plan.picturesPerSheet = geometry.picturesPerSheet;
        plan.sheetWidth = geometry.sheetWidth;
        plan.sheetHeight = geometry.sheetHeight;
    }
    plan.files = sheetFileNames(settings, options.format, plan.sheetCount);
    return plan;
}

std::optional<QString> standInTypeface(const QString &fontName)
{
    if (fontName.isEmpty() || fontName.compare(QLatin1String("Default"), Qt::CaseInsensitive) == 0)
        return std::nullopt;
    // One pixel is enough, as nothing is drawn: the canvas only has a face chosen for the name and
    // tells which it is.
    SheetCanvas canvas(1, 1, 96);
    canvas.setFontName(fontName);
    const QString used = canvas.typefaceInUse();
    // Either sign will do: the face in use bears the name asked for, or the name is among the
    // installed families though the face reports another.
    if (used.compare(fontName, Qt::CaseInsensitive) == 0
        || QFontDatabase::families().contains(fontName, Qt::CaseInsensitive))
        return std::nullopt;
    return used;
}

QString runLayoutText(const IndexSettings &settings, const RunOptions &options)
{
    QString out;
    if (options.print) {
        if (!options.labels.empty())
            out += QStringLiteral("%1 label lines under each picture\n").arg(options.labels.size());
        return out + printLayoutText(settings, options, runPrintGeometry(settings, options));
    }
    if (!options.labels.empty())
        out += labelLayoutText(settings, options, runLayoutSettings(settings, options));
    return out;
}

QString runPlanText(const IndexSettings &settings, const RunOptions &options, std::int32_t count,
                    const std::function<QString(const QString &)> &shownName)
{
    QString out = runLayoutText(settings, options);
    const bool onePerSheet = sheetFormatEntry(options.format).onePerSheet();
    if (options.print) {
        const RunPlan plan = planRun(settings, options, count);
        // runLayoutText has already put the reason into the text, and a plan with a fault has no
        // files to name.
        if (plan.layoutFault)
            return out;
        if (!onePerSheet)
            return out
                + QStringLiteral("%1: %2 %3, pictures 1-%4\n")
                      .arg(shownName(plan.files.first()), QString::number(plan.sheetCount),
                           plan.sheetCount == 1 ? QStringLiteral("page") : QStringLiteral("pages"),
                           QString::number(count));
        // Pages count from 1, files from 0. With 25 pictures at 12 a page, page 3 starts at 2 * 12
        // + 1 = 25 and ends at min(36, 25), so its line reads 25-25.
        for (std::int32_t page = 1; page <= plan.sheetCount; ++page) {
            out += QStringLiteral("%1: page of %2 x %3 pixels, pictures %4-%5\n")
                       .arg(shownName(plan.files.at(page - 1)))
                       .arg(plan.sheetWidth)
                       .arg(plan.sheetHeight)
                       .arg((page - 1) * plan.picturesPerSheet + 1)
                       .arg(std::min(page * plan.picturesPerSheet, count));
        }
        return out;
    }
    const RunPlan plan = planRun(settings, options, count);
    // A PDF holds all sheets: one line for the one file.
    if (!onePerSheet) {
        out += QStringLiteral("%1: %2 pages of %3 x %4, pictures 1-%5\n")
                   .arg(shownName(plan.files.first()))
                   .arg(plan.sheetCount)
                   .arg(plan.sheetWidth)
                   .arg(plan.sheetHeight)
                   .arg(count);
    } else {
        for (std::int32_t page = 1; page <= plan.sheetCount; ++page) {
            const qsizetype first = qsizetype(page - 1) * plan.picturesPerSheet + 1;
            // The last sheet's full end can lie past count, as 36 does for 25 pictures at 12 a
            // sheet, so the product is taken in qsizetype before min cuts it back.
            const qsizetype last = std::min<qsizetype>(qsizetype(page) * plan.picturesPerSheet, count);
            out += QStringLiteral("%1: %2 x %3, pictures %4-%5\n")
                       .arg(shownName(plan.files.at(page - 1)))
                       .arg(plan.sheetWidth)
                       .arg(plan.sheetHeight)
                       .arg(first)
                       .arg(last);
        }
    }
    if (!plan.page.isEmpty())
        out += shownName(plan.page) + QStringLiteral(": web page\n");
    return out;
}

} // namespace varnello
