/*
 * Turns the events of a folder's or a tree's run into console output: the callbacks update
 * counters and text, and redraw() paints them as one line when standard output is a terminal.
 * Folder events go mainly through showStatus(), tree events through startFolder(), finishFolder()
 * and folderUpToDate(). m_lineShown records that an unfinished progress line stands on the
 * terminal, so that other output can first erase, overwrite or end it. Picture problems and sheet
 * names collect during the run, so the functions that print them belong after its last event.
 */
#include "consoleprogress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <QFileInfo>

#include "commandline.h"
#include "consoletext.h"
#include "core/indexerror.h"

using namespace varnello;

namespace {

QString shownFolder(const QString &relativePath)
{
    // The tree's root has an empty path relative to itself and would otherwise leave nothing
    // before the colon.
    return relativePath.isEmpty() ? QStringLiteral(".") : quotedName(relativePath);
}

} // namespace

// Keeps references to `request` and `problemLines`, so both must outlive this object. The clock
// starts here, so the times and rates shown later also cover whatever happens between construction
// and the first picture.
ConsoleProgress::ConsoleProgress(Kind kind, const CommandLineRequest &request, const ProblemLines &problemLines)
    : m_kind(kind), m_request(request), m_problemLines(problemLines), m_quiet(request.quiet),
      m_terminal(isatty(STDOUT_FILENO) == 1)
{
    m_clock.start();
}

ConsoleProgress::~ConsoleProgress()
{
    // Covers a run that stops without its summary, which would leave the prompt on the progress
    // line. After printFolderSummary() m_lineShown is false and this prints nothing.
    if (m_kind == Kind::Folder)
        finishLine();
}

void ConsoleProgress::runEnded()
{
    // Without a started picture there is no progress to conclude, so no idle status appears.
    if (m_kind == Kind::Folder && m_pictureStarted)
        showStatus(QStringLiteral(" Status: Idle."));
}

void ConsoleProgress::pictureStarted(std::int32_t index, std::int32_t count, const QString &path)
{
    if (m_kind != Kind::Folder)
        return;
    // Kept beyond this call because showStatus() looks for the path inside the text to quote just
    // that part.
    m_picturePath = path;
    m_pictureStarted = true;
    // `index` counts from zero: index 2 of 40 shows as 3/40. The path is filled in last, since a
    // "%1" in it would be taken as a place marker by a later arg().
    showStatus(QStringLiteral(" Status: Processing %1/%2 (%3).").arg(index + 1).arg(count).arg(path));
}

void ConsoleProgress::sheetSaving(const QString &path, std::int32_t)
{
    if (m_kind == Kind::Folder)
        showStatus(QStringLiteral(" Status: Saving index (%1).").arg(path));
}

void ConsoleProgress::showStatus(QString text)
{
    if (m_quiet)
        return;
    // The picture's path stands quoted when it holds control characters;
    // anything else of that kind is escaped, so one status is one line.
    m_status = text.contains(m_picturePath) && !m_picturePath.isEmpty()
        ? escapedControls(text.replace(m_picturePath, quotedName(m_picturePath)))
        : escapedControls(text);
    // Off a terminal each status becomes a line of its own, so a log keeps them all; on one,
    // m_status is painted behind the bar and the next status replaces it.
    if (m_terminal)
        redraw();
    else
        printText(stdout, m_status + u'\n');
}

void ConsoleProgress::pictureDrawn(const QString &, std::int32_t, std::int32_t)
{
    ++m_drawnCount;
}

void ConsoleProgress::progressChanged(std::int32_t done, std::int32_t total)
{
    // In a tree's run these numbers concern the current folder alone; redrawTreeLine() adds them
    // to the pictures of the folders already finished.
    if (m_kind == Kind::Tree) {
        m_folderDone = done;
        m_folderTotal = total;
    } else {
        m_done = done;
        m_total = total;
    }
    redraw();
}

void ConsoleProgress::pictureFailed(const QString &path, const IndexError &error)
{
    // Only failures count as skipped. A warning joins the same list, in order of arrival, but its
    // picture was drawn.
    ++m_skippedCount;
    m_problems.push_back(Problem::failure(error, path));
}

// Drawn, but damaged: told at the end with the pictures passed over.
void ConsoleProgress::pictureWarning(const QString &path, const QString &message)
{
    m_problems.push_back(Problem::warning(path, message));
}

void ConsoleProgress::sheetWritten(const QString &path, std::int32_t page)
{
    // The highest page number serves as the folder's sheet count, so pages 1, 2 and 3 give 3, and
    // a page reported twice does not raise it. startFolder() sets it back to zero.
    if (m_kind == Kind::Tree) {
        if (page > m_folderSheets)
            m_folderSheets = page;
        return;
    }
    // Every sheet counts; a file that takes several (a PDF's pages) is
    // named once.
    ++m_sheetsWritten;
    // Quoted on the way in, so printFolderSummary() can join the names as they are. A PDF of three
    // pages adds 3 to the sheets but one name here.
    const QString name = quotedName(QFileInfo(path).fileName());
    if (!m_sheetNames.contains(name))
        m_sheetNames << name;
}

void ConsoleProgress::earlierSheetsRemoved(std::int32_t count)
{
    m_removedCount = count;
}

void ConsoleProgress::sheetLeftOut(const QString &path)
{
    m_sheetsLeftOut << path;
}

void ConsoleProgress::pageWritten(const QString &path)
{
    m_pageName = quotedName(QFileInfo(path).fileName());
}

// Another run holds the folder's lock: said once, as a status of its own.
void ConsoleProgress::folderWaiting(const QString &directory)
{
    if (m_kind == Kind::Folder)
        showStatus(QStringLiteral(" Status: Waiting: another run is making this folder's sheets (%1).")
                       .arg(directory));
}

void ConsoleProgress::treePlanned(qsizetype folders, qsizetype pictures)
{
    m_folderCount = folders;
    m_pictureCount = pictures;
}

// Counts as failed without being started.
void ConsoleProgress::folderUnreadable(const IndexError &error)
{
    // m_foldersDone stays as it is, but printTreeSummary() counts the folder through m_failed.
    ++m_failed;
    printProblem(error);
}

void ConsoleProgress::folderStarted(const PlannedFolder &folder)
{
    m_started = true;
    // Has to come before finishFolder(), which names the folder from m_folder and reports the
    // sheets counted since this reset.
    startFolder(folder.folder.relativePath);
}

void ConsoleProgress::folderDone(const PlannedFolder &folder, FolderOutcome outcome, const IndexError *error)
{
    // Leaves before finishFolder(), which knows only made and failed and would count the folder
    // among the failed.
    if (outcome == FolderOutcome::UpToDate) {
        folderUpToDate(folder.folder.relativePath, folder.pictures.size());
        return;
    }
    if (error)
        printProblem(*error);
    // Every outcome still possible here other than Made counts as failed, whether or not an error
    // came with it.
    finishFolder(folder.pictures.size(), outcome == FolderOutcome::Made);
}

// On a line of its own, above the tree's progress line.
void ConsoleProgress::folderBusy(const PlannedFolder &folder)
{
    if (m_quiet)
        return;
    // The message takes the place of the progress line, which redraw() then paints again below it.
    // Off a terminal both calls do nothing.
    clearLine();
    printText(stdout, QStringLiteral("%1: waits: another run is making it\n")
                          .arg(shownFolder(folder.folder.relativePath)));
    redraw();
}

void ConsoleProgress::folderVerified(const FolderVerification &result)
{
    // Counted before the comparison, so that printVerifySummary() can take the matching folders as
    // the difference of the two counters. A matching folder prints nothing itself.
    ++m_verified;
    if (result.matches())
        return;
    ++m_differing;
    // One indented line for each difference, gathered first so that they print together beneath
    // the folder's name.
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
    // A folder without a manifest says so on its first line, with the reason in parentheses if
    // there is one: "photos: no manifest". Otherwise that line is just "photos:".
    if (!result.hasManifest)
        head = result.manifestProblem.isEmpty() ? QStringLiteral(" no manifest")
                                                : QStringLiteral(" no manifest (%1)").arg(result.manifestProblem);
    // A single arg() call fills all three places, so a "%2" within a file name stays as it is.
    // m_quiet is not consulted: differences are printed even with --quiet.
    printText(stdout, QStringLiteral("%1:%2\n%3").arg(shownFolder(result.relativePath), head, lines));
}

void ConsoleProgress::treePageFailed(const IndexError &error)
{
    printProblem(error);
}

void ConsoleProgress::treePageWritten(const QString &path)
{
    m_treePage = path;
}

void ConsoleProgress::printProblem(const IndexError &error)
{
    // The progress line is on standard output and the message on standard error, yet both can
    // share one terminal. printText() flushes after each write, so the erasing takes effect before
    // the message appears.
    clearLine();
    printText(stderr, m_problemLines.line(error));
}

void ConsoleProgress::printPictureProblems()
{
    QString lines;
    for (const Problem &problem : m_problems)
        lines += m_problemLines.line(problem);
    printText(stderr, lines);
}

void ConsoleProgress::finishLine()
{
    // Leaves the progress line readable and moves below it, where clearLine() wipes it. Either one
    // resets m_lineShown, so a second call prints nothing.
    if (m_lineShown)
        printText(stdout, QStringLiteral("\n"));
    m_lineShown = false;
}

// Before an error message, so that it starts on a line of its own.
void ConsoleProgress::clearLine()
{
    if (m_lineShown)
        printText(stdout, QStringLiteral("\r\x1b[K"));
    m_lineShown = false;
}

// With ", 3 earlier sheets removed" before " in" when a larger run's sheets
// went.
void ConsoleProgress::printFolderSummary(qsizetype pictureCount)
{
    if (m_quiet)
        return;
    QString names;
    // Up to three names are listed in full; from four on only the first and last appear, as in
    // "(Index1.jpg ... Index9.jpg)".
    if (m_sheetNames.size() > 3)
        names = QStringLiteral(" (%1 ... %2)").arg(m_sheetNames.first(), m_sheetNames.last());
    else if (!m_sheetNames.isEmpty())
        names = QStringLiteral(" (%1)").arg(m_sheetNames.join(QStringLiteral(", ")));
    if (!m_pageName.isEmpty())
        names += QStringLiteral(" and the page ") + m_pageName;
    if (m_removedCount > 0)
        names += QStringLiteral(", %1 earlier %2 removed")
                     .arg(QString::number(m_removedCount),
                          m_removedCount == 1 ? QStringLiteral("sheet") : QStringLiteral("sheets"));
    // One arg() call: a sheet name holding "%1" must not be filled in.
    const QString summary = QStringLiteral("%1 %2, %3 %4 written%5 in %6 s")
        .arg(QString::number(pictureCount),
             pictureCount == 1 ? QStringLiteral("picture") : QStringLiteral("pictures"),
             QString::number(m_sheetsWritten),
             m_sheetsWritten == 1 ? QStringLiteral("sheet") : QStringLiteral("sheets"), names,
             QString::number(double(m_clock.elapsed()) / 1000.0, 'f', 1));
    // On a terminal the summary overwrites the progress line, so the
    // prompt that follows starts on a clean line.
    QString leftOut;
    for (const QString &path : m_sheetsLeftOut)
        leftOut += quotedName(path) + QStringLiteral(": earlier sheet, not a picture\n");
    if (m_terminal)
        printText(stdout, QStringLiteral("\r") + summary + QStringLiteral("\x1b[K\n") + leftOut);
    else
        printText(stdout, summary + u'\n' + leftOut);
    // The summary ended its own line, so the destructor must not add an empty one.
    m_lineShown = false;
}

void ConsoleProgress::printTreeSummary()
{
    clearLine();
    if (m_quiet)
        return;
    // Added up from the outcomes rather than taken from m_foldersDone, which lacks the unreadable
    // folders. The pictures exclude those of up-to-date folders but include those of folders that
    // failed after starting.
    const qsizetype folders = m_made + m_upToDate + m_failed;
    printText(stdout, QStringLiteral("%1 %2: %3 made, %4 up to date, %5 failed; %6 %7 in %8 s\n")
                          .arg(QString::number(folders),
                               folders == 1 ? QStringLiteral("folder") : QStringLiteral("folders"),
                               QString::number(m_made), QString::number(m_upToDate),
                               QString::number(m_failed), QString::number(m_picturesDone),
                               m_picturesDone == 1 ? QStringLiteral("picture") : QStringLiteral("pictures"),
                               QString::number(double(m_clock.elapsed()) / 1000.0, 'f', 1)));
}

void ConsoleProgress::printVerifySummary() const
{
    if (m_quiet)
        return;
    const qsizetype matching = m_verified - m_differing;
    printText(stdout, QStringLiteral("%1 %2 verified: %3 %4, %5 %6\n")
                          .arg(QString::number(m_verified),
                               m_verified == 1 ? QStringLiteral("folder") : QStringLiteral("folders"),
                               QString::number(matching),
                               matching == 1 ? QStringLiteral("matches") : QStringLiteral("match"),
                               QString::number(m_differing),
                               m_differing == 1 ? QStringLiteral("differs") : QStringLiteral("differ")));
}

void ConsoleProgress::printTreePage() const
{
    if (!m_quiet && !m_treePage.isEmpty())
        printText(stdout, QStringLiteral("front page: %1\n").arg(shownPath(m_request, m_treePage)));
}

void ConsoleProgress::startFolder(const QString &relativePath)
{
    m_folder = relativePath;
    // The previous folder's numbers must go before the redraw, or they would appear beside the new
    // name.
    m_folderDone = 0;
    m_folderTotal = 0;
    m_folderSheets = 0;
    redraw();
}

// The folder's pictures count as done, whatever was drawn of them.
void ConsoleProgress::finishFolder(qsizetype pictures, bool made)
{
    ++m_foldersDone;
    m_picturesDone += pictures;
    // The folder's pictures have just moved into m_picturesDone, and redrawTreeLine() adds both
    // numbers. With 40 done before and 10 in this folder, the sum stays 50; without the reset it
    // would show 60.
    m_folderDone = 0;
    if (made)
        ++m_made;
    else
        ++m_failed;
    // A failed folder gets no line here; folderDone() has already printed its error if there was
    // one.
    if (!m_quiet && !m_terminal && made) {
        printText(stdout, QStringLiteral("%1: %2 %3, %4 %5 written\n")
                              .arg(shownFolder(m_folder), QString::number(pictures),
                                   pictures == 1 ? QStringLiteral("picture") : QStringLiteral("pictures"),
                                   QString::number(m_folderSheets),
                                   m_folderSheets == 1 ? QStringLiteral("sheet") : QStringLiteral("sheets")));
    }
}

// Left as it is: its pictures count as done without being drawn.
void ConsoleProgress::folderUpToDate(const QString &relativePath, qsizetype pictures)
{
    m_folder = relativePath;
    ++m_foldersDone;
    ++m_upToDate;
    // Taken out of the total instead of added to the done, so that skipped pictures neither
    // inflate the rate nor lengthen the time left: of 100 planned with 60 up to date, 40 remain to
    // be drawn.
    m_pictureCount -= pictures;
    if (!m_quiet && !m_terminal)
        printText(stdout, QStringLiteral("%1: up to date\n").arg(shownFolder(relativePath)));
    redraw();
}

void ConsoleProgress::redraw()
{
    // The one gate for painting the line, so callers may ask for a redraw without checking. Since
    // nothing is painted when quiet or off a terminal, m_lineShown stays false there.
    if (m_quiet || !m_terminal)
        return;
    if (m_kind == Kind::Folder)
        redrawFolderLine();
    else
        redrawTreeLine();
}

void ConsoleProgress::redrawFolderLine()
{
    constexpr int barWidth = 24;
    // 10 of 40 fills 10 * 24 / 40 = 6 cells. The product is taken in 64 bits so that a large count
    // cannot overflow, and a total of zero, before the first progress report, gives an empty bar.
    const int filled = m_total > 0 ? int(std::int64_t(m_done) * barWidth / m_total) : 0;
    const QString bar = QStringLiteral("[%1%2] ").arg(QString(filled, u'#'), QString(barWidth - filled, u'-'));
    QString line = bar + m_status;
    // A line that wraps could not be redrawn in place. The width is read
    // at every redraw, so the line follows a resized terminal; the path
    // gives way in its middle, keeping the picture's name.
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 && line.size() >= size.ws_col) {
        // Every status names its file in parentheses at its end.
        const qsizetype room = size.ws_col - 1;
        // The first "(" and the last ")" bound the path even when it holds parentheses itself, as
        // in "a (1).jpg".
        const qsizetype open = line.indexOf(u'(');
        const qsizetype close = line.lastIndexOf(u')');
        const qsizetype pathSize = close - open - 1;
        // What remains for the path once the rest of the line is placed: in 80 columns, a line of
        // 100 with a path of 50 leaves 79 - 50 = 29.
        const qsizetype pathRoom = room - (line.size() - pathSize);
        // With fewer than 8 characters for the path, or with no parentheses as in the idle status,
        // the end of the line is cut off instead.
        if (open >= 0 && close > open && pathRoom >= 8)
            line.replace(open + 1, pathSize, middleElided(line.mid(open + 1, pathSize), pathRoom));
        else
            line = line.left(room);
    }
    // Clear the rest of the line: the previous status may be longer.
    printText(stdout, QStringLiteral("\r") + line + QStringLiteral("\x1b[K"));
    m_lineShown = true;
}

void ConsoleProgress::redrawTreeLine()
{
    const qsizetype done = m_picturesDone + m_folderDone;
    const double seconds = double(m_clock.elapsed()) / 1000.0;
    QString rate = QStringLiteral("-- pictures/s");
    QString left;
    // No rate can be formed before the first picture is done, so the dashes stay and no time left
    // is shown.
    if (done > 0 && seconds > 0.0) {
        const double perSecond = double(done) / seconds;
        rate = QStringLiteral("%1 pictures/s").arg(perSecond, 0, 'f', 1);
        // Adding 0.5 rounds to the nearest second. With 30 of 330 done in 12 s, the rate is 2.5
        // and the 300 left take 120 s, shown as "2:00"; minutes run on past 59.
        const qint64 remaining = qint64(double(m_pictureCount - done) / perSecond + 0.5);
        left = QStringLiteral(", %1:%2 left").arg(remaining / 60).arg(remaining % 60, 2, 10, QLatin1Char('0'));
    }
    QString line = QStringLiteral("folders %1/%2, %3%4 ")
                       .arg(QString::number(m_foldersDone), QString::number(m_folderCount), rate, left);
    const QString where = QStringLiteral("(%1 %2/%3)")
                              .arg(escapedControls(m_folder.isEmpty() ? QStringLiteral(".") : m_folder))
                              .arg(m_folderDone)
                              .arg(m_folderTotal);
    // The folder's path gives way in its middle on a narrow terminal; a
    // line that wraps could not be redrawn in place.
    winsize size{};
    // Used when the terminal's width cannot be read or is reported as zero: 80 columns less one.
    qsizetype room = 79;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1)
        room = size.ws_col - 1;
    if (line.size() + where.size() > room) {
        const qsizetype whereRoom = room - line.size();
        // Eliding in the middle favours both ends, so the counts after the folder's path tend to
        // survive. Below 8 characters the whole part is dropped, and the line cut if it is still
        // too long.
        line = whereRoom >= 8 ? line + middleElided(where, whereRoom) : line.left(room);
    } else {
        line += where;
    }
    printText(stdout, QStringLiteral("\r") + line + QStringLiteral("\x1b[K"));
    m_lineShown = true;
}
