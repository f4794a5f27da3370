#include "treerun.h"

#include <algorithm>
#include <cstdio>

#include <sys/ioctl.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QStringList>

#include "commandline.h"
#include "consoletext.h"
#include "core/filename.h"
#include "core/indexerror.h"
#include "files/imagefilelist.h"
#include "layout/sheetlayout.h"
#include "options/treerequest.h"
#include "output/htmlpage.h"
#include "run/indexrun.h"
#include "tree/treerun.h"

using namespace varnello;

namespace {

constexpr int failedExitCode = 1;
constexpr int picturesSkippedExitCode = 3;
constexpr int differencesExitCode = 4;

void print(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = displayFileName(text).toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    std::fflush(stream);
}

QString shownFolder(const QString &relativePath)
{
    return relativePath.isEmpty() ? QStringLiteral(".") : quotedName(relativePath);
}

// Shows the progress over the tree: on a terminal one updating line with
// the folders done of the total, the pictures per second and the time left;
// otherwise one line per folder finished.
class TreeProgress : public TreeObserver
{
public:
    TreeProgress(const CommandLineRequest &request, const QString &program)
        : m_request(request), m_program(program), m_quiet(request.quiet),
          m_terminal(isatty(STDOUT_FILENO) == 1)
    {
        m_clock.start();
    }

    void treePlanned(qsizetype folders, qsizetype pictures) override
    {
        m_folderCount = folders;
        m_pictureCount = pictures;
    }

    // Counts as failed without being started.
    void folderUnreadable(const IndexError &error) override
    {
        ++m_failed;
        printProblem(error);
    }

    void folderStarted(const PlannedFolder &folder) override
    {
        m_started = true;
        startFolder(folder.folder.relativePath);
    }

    bool started() const { return m_started; }

    void folderDone(const PlannedFolder &folder, FolderOutcome outcome, const IndexError *error) override
    {
        if (outcome == FolderOutcome::UpToDate) {
            folderUpToDate(folder.folder.relativePath, folder.pictures.size());
            return;
        }
        if (error)
            printProblem(*error);
        finishFolder(folder.pictures.size(), outcome == FolderOutcome::Made);
    }

    void folderVerified(const FolderVerification &result) override
    {
        ++m_verified;
        if (result.matches())
            return;
        ++m_differing;
        QString lines;
        for (const QString &name : result.changed)
            lines += QStringLiteral("  changed: %1\n").arg(quotedName(name));
        for (const QString &name : result.added)
            lines += QStringLiteral("  new: %1\n").arg(quotedName(name));
        for (const QString &name : result.missing)
            lines += QStringLiteral("  missing: %1\n").arg(quotedName(name));
        for (const QString &name : result.sheets)
            lines += QStringLiteral("  sheet changed: %1\n").arg(quotedName(name));
        QString head;
        if (!result.hasManifest)
            head = result.manifestProblem.isEmpty() ? QStringLiteral(" no manifest")
                                                    : QStringLiteral(" no manifest (%1)").arg(result.manifestProblem);
        print(stdout, QStringLiteral("%1:%2\n%3").arg(shownFolder(result.relativePath), head, lines));
    }

    // "3 folders verified: 2 match, 1 differs"
    void printVerifySummary() const
    {
        if (m_quiet)
            return;
        const qsizetype matching = m_verified - m_differing;
        print(stdout, QStringLiteral("%1 %2 verified: %3 %4, %5 %6\n")
                          .arg(QString::number(m_verified),
                               m_verified == 1 ? QStringLiteral("folder") : QStringLiteral("folders"),
                               QString::number(matching),
                               matching == 1 ? QStringLiteral("matches") : QStringLiteral("match"),
                               QString::number(m_differing),
                               m_differing == 1 ? QStringLiteral("differs") : QStringLiteral("differ")));
    }

    // One form for every failure and warning: "program: PATH: MESSAGE: DETAIL".
    void printProblem(const IndexError &error)
    {
        clearLine();
        print(stderr, m_program + QStringLiteral(": ")
                          + problemText(error.filePath().isEmpty() ? QString() : shownPath(m_request, error.filePath()),
                                        error)
                          + u'\n');
    }

    void startFolder(const QString &relativePath)
    {
        m_folder = relativePath;
        m_folderDone = 0;
        m_folderTotal = 0;
        m_sheetCount = 0;
        redraw();
    }

    // The folder's pictures count as done, whatever was drawn of them.
    void finishFolder(qsizetype pictures, bool made)
    {
        ++m_foldersDone;
        m_picturesDone += pictures;
        m_folderDone = 0;
        if (made)
            ++m_made;
        else
            ++m_failed;
        if (!m_quiet && !m_terminal && made) {
            print(stdout, QStringLiteral("%1: %2 %3, %4 %5 written\n")
                              .arg(shownFolder(m_folder), QString::number(pictures),
                                   pictures == 1 ? QStringLiteral("picture") : QStringLiteral("pictures"),
                                   QString::number(m_sheetCount),
                                   m_sheetCount == 1 ? QStringLiteral("sheet") : QStringLiteral("sheets")));
        }
    }

    // Left as it is: its pictures count as done without being drawn.
    void folderUpToDate(const QString &relativePath, qsizetype pictures)
    {
        m_folder = relativePath;
        ++m_foldersDone;
        ++m_upToDate;
        m_pictureCount -= pictures;
        if (!m_quiet && !m_terminal)
            print(stdout, QStringLiteral("%1: up to date\n").arg(shownFolder(relativePath)));
        redraw();
    }

    void statusChanged(const QString &) override {}

    void progressChanged(std::int32_t done, std::int32_t total) override
    {
        m_folderDone = done;
        m_folderTotal = total;
        redraw();
    }

    void pictureFailed(const QString &path, const IndexError &error) override
    {
        m_problems << problemLine(path, error.message(), error.detail());
    }

    // Drawn, but damaged: told at the end with the pictures passed over.
    void pictureWarning(const QString &path, const QString &message) override
    {
        m_problems << problemLine(path, QStringLiteral("warning"), message);
    }

    void sheetWritten(const QString &, std::int32_t page) override
    {
        if (page > m_sheetCount)
            m_sheetCount = page;
    }

    void treePageFailed(const IndexError &error) override { printProblem(error); }

    void treePageWritten(const QString &path) override { m_treePage = path; }

    // "front page: pics/index.html", after the summary.
    void printTreePage() const
    {
        if (!m_quiet && !m_treePage.isEmpty())
            print(stdout, QStringLiteral("front page: %1\n").arg(shownPath(m_request, m_treePage)));
    }

    const QStringList &problems() const { return m_problems; }

    // Before an error message, so that it starts on a line of its own.
    void clearLine()
    {
        if (m_lineShown)
            print(stdout, QStringLiteral("\r\x1b[K"));
        m_lineShown = false;
    }

    // "12 folders: 10 made, 0 up to date, 2 failed; 340 pictures in 5.2 s"
    void printSummary()
    {
        clearLine();
        if (m_quiet)
            return;
        const qsizetype folders = m_made + m_upToDate + m_failed;
        print(stdout, QStringLiteral("%1 %2: %3 made, %4 up to date, %5 failed; %6 %7 in %8 s\n")
                          .arg(QString::number(folders),
                               folders == 1 ? QStringLiteral("folder") : QStringLiteral("folders"),
                               QString::number(m_made), QString::number(m_upToDate),
                               QString::number(m_failed), QString::number(m_picturesDone),
                               m_picturesDone == 1 ? QStringLiteral("picture") : QStringLiteral("pictures"),
                               QString::number(double(m_clock.elapsed()) / 1000.0, 'f', 1)));
    }

private:
    void redraw()
    {
        if (m_quiet || !m_terminal)
            return;
        const qsizetype done = m_picturesDone + m_folderDone;
        const double seconds = double(m_clock.elapsed()) / 1000.0;
        QString rate = QStringLiteral("-- pictures/s");
        QString left;
        if (done > 0 && seconds > 0.0) {
            const double perSecond = double(done) / seconds;
            rate = QStringLiteral("%1 pictures/s").arg(perSecond, 0, 'f', 1);
            const qint64 remaining = qint64(double(m_pictureCount - done) / perSecond + 0.5);
            left = QStringLiteral(", %1:%2 left")
                       .arg(remaining / 60)
                       .arg(remaining % 60, 2, 10, QLatin1Char('0'));
        }
        QString line = QStringLiteral("folders %1/%2, %3%4 ")
                           .arg(QString::number(m_foldersDone), QString::number(m_folderCount),
                                rate, left);
        const QString where = QStringLiteral("(%1 %2/%3)")
                                  .arg(escapedControls(m_folder.isEmpty() ? QStringLiteral(".") : m_folder))
                                  .arg(m_folderDone)
                                  .arg(m_folderTotal);
        // The folder's path gives way in its middle on a narrow terminal; a
        // line that wraps could not be redrawn in place.
        winsize size{};
        qsizetype room = 79;
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1)
            room = size.ws_col - 1;
        if (line.size() + where.size() > room) {
            const qsizetype whereRoom = room - line.size();
            line = whereRoom >= 8 ? line + middleElided(where, whereRoom) : line.left(room);
        } else {
            line += where;
        }
        print(stdout, QStringLiteral("\r") + line + QStringLiteral("\x1b[K"));
        m_lineShown = true;
    }

    QString problemLine(const QString &path, const QString &message, const QString &detail) const
    {
        return m_program + QStringLiteral(": ") + problemText(shownPath(m_request, path), message, detail) + u'\n';
    }

    const CommandLineRequest &m_request;
    QString m_program;
    bool m_quiet;
    bool m_terminal;
    bool m_lineShown = false;
    qsizetype m_folderCount = 0;
    qsizetype m_pictureCount = 0;
    qsizetype m_verified = 0;
    bool m_started = false;
    qsizetype m_differing = 0;
    qsizetype m_foldersDone = 0;
    qsizetype m_picturesDone = 0;
    qsizetype m_made = 0;
    qsizetype m_upToDate = 0;
    qsizetype m_failed = 0;
    QString m_folder;
    std::int32_t m_folderDone = 0;
    std::int32_t m_folderTotal = 0;
    std::int32_t m_sheetCount = 0;
    QElapsedTimer m_clock;
    QStringList m_problems;
    QString m_treePage;
};

// "2024/trip: 20 pictures, 2 sheets (Index1.jpg ... Index2.jpg)" for --dry-run.
void printFolderPlan(const CommandLineRequest &request, const PlannedFolder &entry)
{
    if (!entry.refusal.isEmpty()) {
        print(stdout, QStringLiteral("%1: %2 %3, not made: %4\n")
                          .arg(shownFolder(entry.folder.relativePath), QString::number(entry.pictures.size()),
                               entry.pictures.size() == 1 ? QStringLiteral("picture") : QStringLiteral("pictures"),
                               entry.refusal));
        return;
    }
    const SheetGeometry geometry = sheetGeometry(runLayoutSettings(request.settings, request.options),
                                                 std::int32_t(entry.pictures.size()));
    IndexSettings sheetSettings = request.settings;
    sheetSettings.directory = entry.outputDirectory;
    const bool onePerSheet = sheetFormatEntry(request.options.format).onePerSheet();
    const std::int32_t files = onePerSheet ? geometry.sheetCount : 1;
    QString names = quotedName(sheetFileName(sheetSettings, 1, request.options.format));
    if (files > 1)
        names += QStringLiteral(" ... ") + quotedName(sheetFileName(sheetSettings, files, request.options.format));
    if (request.options.html)
        names += QStringLiteral(", ") + quotedName(entry.outputDirectory + htmlPageFileName(request.settings.indexName));
    print(stdout, QStringLiteral("%1: %2 %3, %4 %5 (%6)\n")
                      .arg(shownFolder(entry.folder.relativePath),
                           QString::number(entry.pictures.size()),
                           entry.pictures.size() == 1 ? QStringLiteral("picture") : QStringLiteral("pictures"),
                           QString::number(geometry.sheetCount),
                           geometry.sheetCount == 1 ? QStringLiteral("sheet") : QStringLiteral("sheets"),
                           names));
}

TreeRequest treeRequest(const CommandLineRequest &request)
{
    SheetOptions tree;
    tree.recursive = request.recursive;
    tree.excludes = request.excludes;
    tree.manifest = request.manifest;
    return treeRequestOf(request.settings, request.options, tree,
                         {request.followLinks, request.shard, request.force});
}

} // namespace

int runTree(const CommandLineRequest &request, const QString &program)
{
    const TreeRequest tree = treeRequest(request);
    TreeProgress progress(request, program);
    try {
        if (request.verify) {
            const bool matches = verifyTree(tree, progress);
            progress.printVerifySummary();
            return matches ? 0 : differencesExitCode;
        }
        if (request.dryRun) {
            const std::vector<PlannedFolder> folders = planTree(tree, progress);
            qsizetype pictures = 0;
            for (const PlannedFolder &entry : folders) {
                printFolderPlan(request, entry);
                pictures += entry.pictures.size();
            }
            print(stdout, QStringLiteral("%1 %2 with pictures, %3\n")
                              .arg(QString::number(folders.size()),
                                   folders.size() == 1 ? QStringLiteral("folder") : QStringLiteral("folders"),
                                   filesFoundText(pictures).trimmed()));
            return 0;
        }
        const TreeSummary summary = varnello::runTree(tree, progress);
        // A folder the walk could not read ends the run before it starts
        // without --keep-going: no summary of nothing.
        if (!(summary.failed > 0 && summary.made + summary.upToDate == 0 && !progress.started()))
            progress.printSummary();
        progress.printTreePage();
        print(stderr, progress.problems().join(QString()));
        if (summary.failed > 0)
            return failedExitCode;
        return summary.passedOver > 0 ? picturesSkippedExitCode : 0;
    } catch (const IndexError &error) {
        progress.printProblem(error);
        return failedExitCode;
    }
}
