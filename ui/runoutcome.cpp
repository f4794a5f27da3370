/*
 * Turns a finished index run into the message boxes the user sees, and opens the result when
 * asked. showRunOutcome() reads the run's state and calls showTreeOutcome() for runs over a folder
 * tree, which adds the folders that failed and the summary of a verify. Problems become text
 * through problemLine(), and boundedList() caps each list before it reaches a box. Nothing is
 * stored here: the texts are built from the run passed in.
 */
#include "runoutcome.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

#include "core/filename.h"
#include "errordisplay.h"
#include "indexrunthread.h"
#include "output/htmlpage.h"

using namespace varnello;

namespace {

// A box as tall as the screen at most: past `listedAtMost` lines, the rest
// are counted.
QString boundedList(const QStringList &lines, qsizetype listedAtMost = 25)
{
    // With the limit at 25, 30 lines give the first 25 and "... and 5 more"; exactly 25 give no
    // such ending.
    QString list = lines.mid(0, listedAtMost).join(u'\n');
    if (lines.size() > listedAtMost)
        list += QStringLiteral("\n... and %1 more").arg(lines.size() - listedAtMost);
    return list;
}

QStringList problemLines(const QList<Problem> &problems)
{
    QStringList lines;
    for (const Problem &problem : problems)
        lines << problemLine(problem);
    return lines;
}

QString plural(qsizetype count, const char *one, const char *many)
{
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

void showTreeOutcome(QWidget *window, const QString &caption, const IndexRunThread &run,
                     const QString &rootDirectory)
{
    if (!run.failedFolders().isEmpty()) {
        showMessageBox(window, QMessageBox::Warning, caption,
                       QStringLiteral("%1 could not be made:\n\n%2")
                           .arg(plural(run.failedFolders().size(), "folder", "folders"),
                                boundedList(problemLines(run.failedFolders()))));
    }
    // The summary below speaks for the whole tree, so a verify that failed or was stopped gets
    // none; the folders that could not be made have been shown by then.
    if (!run.isVerify() || run.failed() || run.verifyStopped())
        return;

    // Each folder that differs, by its path below the chosen one, with what
    // differs in it.
    const std::vector<FolderVerification> &results = run.verifications();
    const QString root = QDir::cleanPath(rootDirectory);
    QStringList lines;
    qsizetype differing = 0;
    for (const FolderVerification &result : results) {
        if (result.matches())
            continue;
        ++differing;
        const QString folder = result.relativePath.isEmpty() ? root : result.relativePath;
        // Without a manifest there is nothing to compare with, so the folder gets this one line
        // and the four lists below are skipped.
        if (!result.hasManifest) {
            lines << (result.manifestProblem.isEmpty()
                          ? QStringLiteral("%1: no manifest").arg(folder)
                          : QStringLiteral("%1: no manifest (%2)").arg(folder, result.manifestProblem));
            continue;
        }
        lines << QStringLiteral("%1:").arg(folder);
        // Empty kinds are left out: a folder that only lacks a.jpg and b.jpg gives its name and
        // then "    missing: a.jpg, b.jpg".
        const std::pair<const char *, const QStringList *> kinds[] = {
            {"missing", &result.missing}, {"changed", &result.changed},
            {"new", &result.added}, {"sheets changed", &result.sheets},
        };
        for (const auto &[word, names] : kinds) {
            if (!names->isEmpty())
                lines << QStringLiteral("    %1: %2").arg(QLatin1String(word), names->join(QStringLiteral(", ")));
        }
    }
    const qsizetype checked = qsizetype(results.size());
    QString text;
    if (checked == 0)
        text = QStringLiteral("No folder to verify: %1 holds no pictures and no manifest.").arg(root);
    else if (differing == 0)
        text = checked == 1 ? QStringLiteral("The folder matches its manifest: nothing is missing, changed or new.")
                            : QStringLiteral("All %1 folders match their manifests: nothing is missing, changed "
                                             "or new.").arg(checked);
    else
        text = (checked == 1 ? QStringLiteral("The folder differs from its manifest:")
                             : QStringLiteral("%1 of %2 folders differ from their manifests:").arg(differing).arg(checked))
               + QStringLiteral("\n\n") + boundedList(lines, 40);
    // Folder and file names went in raw above; the finished text is converted once, whichever
    // branch made it.
    text = displayFileName(text);
    // An empty result also takes the warning icon: differing is 0 then too, and only checked tells
    // it from a full match.
    showMessageBox(window, differing == 0 && checked > 0 ? QMessageBox::Information : QMessageBox::Warning,
                   caption, text);
}

} // namespace

// Looks for the raw path in the message and converts for display last; converted earlier, a path
// with undecodable bytes might no longer be found there. Path "/a/b.jpg" and message "Not
// readable" give "/a/b.jpg: Not readable".
QString problemLine(const Problem &problem)
{
    QString line = problem.message;
    if (line.isEmpty())
        line = problem.path;
    else if (!problem.path.isEmpty() && !line.contains(problem.path))
        line = QStringLiteral("%1: %2").arg(problem.path, line);
    if (!problem.detail.isEmpty())
        line += QStringLiteral(" (%1)").arg(problem.detail);
    return displayFileName(line);
}

void showRunOutcome(QWidget *window, const QString &caption, const IndexRunThread &run,
                    const QString &rootDirectory, bool openWhenDone)
{
    if (run.failed())
        showError(window, run.errorMessage());
    const QStringList passedOver = problemLines(run.passedOver());
    if (!passedOver.isEmpty()) {
        // The count fills its marker before the list does: text put in first would be searched for
        // markers too, and a picture name may hold "%2".
        showMessageBox(window, QMessageBox::Warning, caption,
                       (passedOver.size() == 1 ? QStringLiteral("1 picture was passed over:\n\n%1").arg(boundedList(passedOver))
                                               : QStringLiteral("%1 pictures were passed over:\n\n%2")
                                                     .arg(passedOver.size())
                                                     .arg(boundedList(passedOver))));
    }
    const QStringList sheetsLeftOut = run.sheetsLeftOut();
    if (!sheetsLeftOut.isEmpty() && !run.failed()) {
        showMessageBox(window, QMessageBox::Information, caption,
                       displayFileName(sheetsLeftOut.size() == 1
                                           ? QStringLiteral("1 earlier sheet was left out, not a picture:\n\n%1")
                                                 .arg(boundedList(sheetsLeftOut))
                                           : QStringLiteral("%1 earlier sheets were left out, not pictures:\n\n%2")
                                                 .arg(sheetsLeftOut.size())
                                                 .arg(boundedList(sheetsLeftOut))));
    }
    if (run.isTreeRun())
        showTreeOutcome(window, caption, run, rootDirectory);
    // Only a run that went to its end has a result to show: a verify, a failure, a stop request or
    // an empty openedPath() each keep the viewer shut.
    if (openWhenDone && !run.isVerify() && !run.failed() && !run.isStopRequested() && !run.openedPath().isEmpty())
        // By the name's bytes, which fromLocalFile() would not keep.
        QDesktopServices::openUrl(QUrl::fromEncoded("file://" + percentEncodedPath(run.openedPath())));
}
