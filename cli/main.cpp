#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>

#include <dirent.h>
#include <unistd.h>

#include <QFileInfo>
#include <QGuiApplication>

#include "commandline.h"
#include "problemlines.h"
#include "consoleprogress.h"
#include "consoletext.h"
#include "core/filename.h"
#include "files/imagefilelist.h"
#include "files/temporaryfiles.h"
#include "core/indexerror.h"
#include "run/indexrun.h"
#include "run/runplan.h"
#include "treerun.h"
#include "varnelloversion.h"
#include "run/picturescan.h"

using namespace varnello;

namespace {

// The exit status of a run with --keep-going that passed pictures over.
constexpr int picturesSkippedExitCode = 3;

void printPlan(const CommandLineRequest &request, const ImageFileList &list)
{
    QString out;
    // What the run would draw and leave out, found as the run finds it.
    const PlannedPictures planned = planPictures(list.paths(), request.options);
    for (const QString &path : planned.pictures)
        out += quotedName(path) + u'\n';
    for (const QString &path : list.earlierSheets() + planned.sheetsLeftOut)
        out += quotedName(path) + QStringLiteral(": earlier sheet, not a picture\n");
    out += filesFoundText(list.count()) + u'\n';
    if (!planned.pictures.isEmpty())
        out += runPlanText(request.settings, request.options, std::int32_t(planned.pictures.size()),
                           [](const QString &name) { return quotedName(name); });
    printText(stdout, out);
}

// The window shows an unreadable folder as an empty one; here it is an
// error, so a script does not take it for a folder without pictures.
void checkFolderReadable(const QString &folder)
{
    const QByteArray path = encodeFileName(folder);
    DIR *dir = ::opendir(path.constData());
    if (!dir) {
        const int error = errno;
        QString reason = systemReason(error);
        // Every name in it may be short: the whole path is what is too long.
        if (error == ENAMETOOLONG && path.size() >= PATH_MAX)
            reason += QStringLiteral(" (its full path has %1 bytes; the system takes at most %2)")
                          .arg(path.size())
                          .arg(PATH_MAX - 1);
        throw IndexError(QStringLiteral("Cannot read folder"), folder, reason);
    }
    ::closedir(dir);
}

// A typeface that is not installed is stood in for by the font system;
// the user should know which one the sheets show.
void warnOfMissingTypeface(const ProblemLines &problems, const QString &fontName)
{
    if (const std::optional<QString> used = standInTypeface(fontName))
        printText(stderr, problems.line(Problem::warning(QString(), QStringLiteral("typeface \"%1\" is not installed; "
                                                                                  "the sheets use \"%2\"")
                                                                       .arg(escapedControls(fontName), *used))));
}

// Qt's own notes (a missing runtime folder and the like) are no concern of
// a batch user; real failures reach standard error as our messages.
void dropQtNotes(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        printText(stderr, message + u'\n');
}

} // namespace

int main(int argc, char **argv)
{
    // A write past the file-size limit then fails like a full disk instead
    // of killing the program without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    // Ctrl-C and TERM take the sheet being written with them.
    installTemporaryFileCleanup();
    // Sheets are drawn off screen; no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(dropQtNotes);
    // Every argument is ours, decoded so that file names keep their bytes.
    // Qt is shown the program's name alone: it would take "--reverse" (its
    // right-to-left switch) and others of its own options for itself.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << decodeFileName(QByteArray(argv[i]));
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("varnello-sheets"));
    QGuiApplication::setApplicationVersion(QStringLiteral(VARNELLO_VERSION));
    const CommandLineResult parsed = parseCommandLine(arguments);
    printText(stdout, parsed.output);
    printText(stderr, parsed.error);
    if (!parsed.request)
        return parsed.exitCode;
    const CommandLineRequest &request = *parsed.request;
    const QString program = QFileInfo(arguments.value(0)).fileName();
    const ProblemLines problems(request, program);

    try {
        checkFolderReadable(request.folder);
        if (request.treeRun)
            return runTree(request, problems);
        ImageFileList list;
        scanPictures(list, request.settings.directory, request.settings.indexName, request.options.thumbnails.formats);
        if (request.dryRun) {
            printPlan(request, list);
            return 0;
        }
        warnOfMissingTypeface(problems, request.settings.fontName);
        if (!request.quiet)
            printText(stdout, filesFoundText(list.count()) + u'\n');
        if (list.count() == 0) {
            if (!request.quiet)
                printText(stdout, QStringLiteral("no pictures in %1%2\n")
                                      .arg(quotedName(request.folder),
                                           noPicturesHint(folderContents(request.settings.directory,
                                                                         request.options.thumbnails.formats))));
            return 0;
        }
        ConsoleProgress progress(ConsoleProgress::Kind::Folder, request, problems);
        for (const QString &path : sheetsKeptAside(list.earlierSheets(), request.settings.indexName,
                                                   request.options.format))
            progress.sheetLeftOut(path);
        try {
            if (runIndex(request.settings, list.paths(), request.options, progress))
                progress.runEnded();
        } catch (...) {
            progress.finishLine();
            // Met before the run failed: still worth knowing.
            progress.printPictureProblems();
            throw;
        }
        progress.printFolderSummary(progress.drawnCount());
        progress.printPictureProblems();
        if (progress.skippedCount() > 0)
            return picturesSkippedExitCode;
    } catch (const IndexError &error) {
        printText(stderr, problems.line(error));
        return 1;
    } catch (const std::exception &error) {
        printText(stderr, problems.line(IndexError(QString::fromLocal8Bit(error.what()))));
        return 1;
    }
    return 0;
}
