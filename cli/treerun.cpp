/*
 * Carries out the tree-wide side of the command line: it turns the parsed request into the
 * engine's tree request, then takes one of three ways, verifying, dry run or real run, and turns
 * the result into an exit status. One progress object is handed to the engine's call first and
 * asked for its closing lines afterwards, so those print calls must follow the engine's work. An
 * IndexError from any of the three ways is reported here with status 1; other exceptions pass on
 * to main.
 */
#include "treerun.h"

#include <algorithm>
#include <cstdio>

#include <QStringList>

#include "commandline.h"
#include "consoleprogress.h"
#include "consoletext.h"
#include "core/filename.h"
#include "core/indexerror.h"
#include "files/imagefilelist.h"
#include "options/treerequest.h"
#include "output/htmlpage.h"
#include "run/indexrun.h"
#include "run/runplan.h"
#include "tree/treerun.h"

using namespace varnello;

namespace {

// main.cpp has its own constant of 3 for skipped pictures in a single-folder run; change both
// together, or the same outcome gets two statuses.
constexpr int failedExitCode = 1;
constexpr int picturesSkippedExitCode = 3;
constexpr int differencesExitCode = 4;

// Without the dot, a line about the tree's top folder would begin with a bare colon.
QString shownFolder(const QString &relativePath)
{
    return relativePath.isEmpty() ? QStringLiteral(".") : quotedName(relativePath);
}

// "2024/trip: 20 pictures, 2 sheets (Index1.jpg ... Index2.jpg)" for --dry-run.
void printFolderPlan(const CommandLineRequest &request, const PlannedFolder &entry)
{
    const QString pictures = QStringLiteral("%1 %2").arg(
        QString::number(entry.pictures.size()),
        entry.pictures.size() == 1 ? QStringLiteral("picture") : QStringLiteral("pictures"));
    // The request is shared by all folders, so each plan gets its own copy of the settings,
    // pointed at that folder's output.
    IndexSettings sheetSettings = request.settings;
    sheetSettings.directory = entry.outputDirectory;
    const RunPlan plan = planRun(sheetSettings, request.options, std::int32_t(entry.pictures.size()));
    // A print layout without room for a picture fails every folder alike.
    const QString refusal = !entry.refusal.isEmpty() ? entry.refusal : plan.layoutFault.value_or(QString());
    // The folder's own refusal is shown before a layout fault. Either one ends only this line: the
    // dry run goes on to the next folder.
    if (!refusal.isEmpty()) {
        printText(stdout, QStringLiteral("%1: %2, not made: %3\n")
                              .arg(shownFolder(entry.folder.relativePath), pictures, refusal));
        return;
    }
    QString names = plan.files.isEmpty() ? QString() : quotedName(plan.files.first());
    if (plan.files.size() > 1)
        names += QStringLiteral(" ... ") + quotedName(plan.files.last());
    // The two parts are joined with nothing between them, so outputDirectory must bring its own
    // trailing slash.
    if (request.options.html)
        names += QStringLiteral(", ") + quotedName(entry.outputDirectory + htmlPageFileName(request.settings.indexName));
    // All values go into a single arg() call, which fills the places at once; with chained calls a
    // folder named "%2" would itself be filled in. That form takes strings only, hence
    // QString::number.
    printText(stdout, QStringLiteral("%1: %2, %3 %4 (%5)\n")
                          .arg(shownFolder(entry.folder.relativePath), pictures,
                               QString::number(plan.sheetCount),
                               plan.sheetCount == 1 ? QStringLiteral("sheet") : QStringLiteral("sheets"), names));
}

TreeRequest treeRequest(const CommandLineRequest &request)
{
    SheetOptions tree;
    tree.recursive = request.recursive;
    tree.excludes = request.excludes;
    tree.manifest = request.manifest;
    // The braces fill their structure by position, so the order of these three values matters.
    return treeRequestOf(request.settings, request.options, tree,
                         {request.followLinks, request.shard, request.force});
}

} // namespace

int runTree(const CommandLineRequest &request, const ProblemLines &problems)
{
    const TreeRequest tree = treeRequest(request);
    ConsoleProgress progress(ConsoleProgress::Kind::Tree, request, problems);
    try {
        // Tested before dryRun, so a request with both set verifies.
        if (request.verify) {
            const bool matches = verifyTree(tree, progress);
            progress.printVerifySummary();
            return matches ? 0 : differencesExitCode;
        }
        if (request.dryRun) {
            const std::vector<PlannedFolder> folders = planTree(tree, progress);
            // The label lines and the printed page's grid are the same in
            // every folder: said once, before the folders.
            if (!folders.empty())
                printText(stdout, runLayoutText(request.settings, request.options));
            qsizetype pictures = 0;
            for (const PlannedFolder &entry : folders) {
                printFolderPlan(request, entry);
                pictures += entry.pictures.size();
            }
            printText(stdout, QStringLiteral("%1 %2 with pictures, %3\n")
                                  .arg(QString::number(folders.size()),
                                       folders.size() == 1 ? QStringLiteral("folder") : QStringLiteral("folders"),
                                       filesFoundText(pictures).trimmed()));
            return 0;
        }
        const TreeSummary summary = varnello::runTree(tree, progress);
        // A folder the walk could not read ends the run before it starts
        // without --keep-going: no summary of nothing.
        if (!(summary.failed > 0 && summary.made + summary.upToDate == 0 && !progress.started()))
            progress.printTreeSummary();
        progress.printTreePage();
        progress.printPictureProblems();
        // A failed folder outranks skipped pictures: one failure and five passed over give 1, not
        // 3.
        if (summary.failed > 0)
            return failedExitCode;
        return summary.passedOver > 0 ? picturesSkippedExitCode : 0;
    } catch (const IndexError &error) {
        progress.printProblem(error);
        return failedExitCode;
    }
}
