#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QString>
#include <QStringList>

#include "core/indexsettings.h"
#include "run/indexrun.h"

namespace varnello {

// What a run of `count` pictures would write, worked out without decoding
// one: what --dry-run shows for a folder, and for each folder of a tree.
struct RunPlan
{
    // Sheets, or printed pages, and the pictures each holds.
    std::int32_t sheetCount = 0;
    std::int32_t picturesPerSheet = 0;
    // Each sheet's (page's) size in pixels.
    std::int64_t sheetWidth = 0;
    std::int64_t sheetHeight = 0;
    // The files written, in settings.directory: one per sheet, or the one
    // PDF of them all.
    QStringList files;
    // The web page written beside them, with options.html; empty without.
    QString page;
    // With options.print: why the layout leaves a picture no room; the run
    // would refuse it, and the plan holds no sheet.
    std::optional<QString> layoutFault;
};

RunPlan planRun(const IndexSettings &settings, const RunOptions &options, std::int32_t count);

// The pictures a run of `files` (as listed, in the scan's order) draws, in
// the run's order, and the sheets of ours it leaves out among them for
// their mark: what orderedPictures leaves, as the run finds it. A picture
// whose header cannot be read stays listed, as the run meets it in its
// turn (with keepGoing it is passed over then).
struct PlannedPictures
{
    QStringList pictures;
    QStringList sheetsLeftOut;
};

PlannedPictures planPictures(const QStringList &files, const RunOptions &options);

// What a dry run says of the layout, whatever the pictures: the label
// lines, and the print layout's page and grid (or why it leaves no room).
QString runLayoutText(const IndexSettings &settings, const RunOptions &options);

// What a dry run says of `count` pictures (at least one) after listing them:
// runLayoutText, then a line per file written, each file named as
// `shownName` gives it.
QString runPlanText(const IndexSettings &settings, const RunOptions &options, std::int32_t count,
                    const std::function<QString(const QString &)> &shownName);

// The typeface the font system draws in for `fontName` when that one is not
// installed; nothing when it is, or for the default.
std::optional<QString> standInTypeface(const QString &fontName);

} // namespace varnello
