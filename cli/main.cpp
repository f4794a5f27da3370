#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>

#include <dirent.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFontDatabase>
#include <QFileInfo>
#include <QGuiApplication>

#include "commandline.h"
#include "consoletext.h"
#include "core/filename.h"
#include "files/imagefilelist.h"
#include "files/temporaryfiles.h"
#include "core/indexerror.h"
#include "draw/sheetcanvas.h"
#include "run/indexrun.h"
#include "run/printrun.h"
#include "treerun.h"
#include "layout/sheetlayout.h"
#include "output/htmlpage.h"
#include "varnelloversion.h"

using namespace varnello;

namespace {

// File names in the text are printed with U+FFFD for bytes that are not
// UTF-8.
void print(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = displayFileName(text).toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    std::fflush(stream);
}

// The line an error or a warning gets on standard error: "program: path:
// message: detail".
QString problemLine(const QString &program, const QString &shownPath, const QString &message,
                    const QString &detail = QString())
{
    return program + QStringLiteral(": ") + problemText(shownPath, message, detail) + u'\n';
}

// A picture passed over (`message` its error's) or drawn damaged
// (`message` "warning"), with the words that say why.
struct PictureProblem
{
    QString path;
    QString message;
    QString detail;
};

// Shows the run's progress: one updating line on a terminal, one line per
// status text otherwise, nothing when quiet. The run ends with one summary
// line, which on a terminal takes the progress line's place.
class ConsoleObserver : public RunObserver
{
public:
    ConsoleObserver(bool quiet, bool terminal) : m_quiet(quiet), m_terminal(terminal)
    {
        m_clock.start();
    }

    ~ConsoleObserver() override { finishLine(); }

    void pictureStarted(std::int32_t, std::int32_t, const QString &path) override
    {
        m_picturePath = path;
    }

    void statusChanged(const QString &text) override
    {
        if (m_quiet)
            return;
        // The picture's path stands quoted when it holds control characters;
        // anything else of that kind is escaped, so one status is one line.
        m_status = text.contains(m_picturePath) && !m_picturePath.isEmpty()
            ? escapedControls(QString(text).replace(m_picturePath, quotedName(m_picturePath)))
            : escapedControls(text);
        if (m_terminal)
            redraw();
        else
            print(stdout, m_status + u'\n');
    }

    void progressChanged(std::int32_t done, std::int32_t total) override
    {
        m_done = done;
        m_total = total;
        if (!m_quiet && m_terminal)
            redraw();
    }

    void pictureFailed(const QString &path, const IndexError &error) override
    {
        ++m_skippedCount;
        m_problems.push_back({path, error.message(), error.detail()});
    }

    void pictureWarning(const QString &path, const QString &message) override
    {
        m_problems.push_back({path, QStringLiteral("warning"), message});
    }

    // Every sheet counts; a file that takes several (a PDF's pages) is
    // named once.
    void sheetWritten(const QString &path, std::int32_t) override
    {
        ++m_sheetCount;
        const QString name = quotedName(QFileInfo(path).fileName());
        if (!m_sheetNames.contains(name))
            m_sheetNames << name;
    }

    void earlierSheetsRemoved(std::int32_t count) override { m_removedCount = count; }

    void pageWritten(const QString &path) override { m_pageName = quotedName(QFileInfo(path).fileName()); }

    qsizetype skippedCount() const { return m_skippedCount; }
    // Each picture passed over or drawn damaged, in the run's order: kept
    // for the end, so that they do not cut into the progress line.
    const QList<PictureProblem> &problems() const { return m_problems; }

    void finishLine()
    {
        if (m_lineShown)
            print(stdout, QStringLiteral("\n"));
        m_lineShown = false;
    }

    // "50 pictures, 2 sheets written (Index1.jpg, Index2.jpg) in 2.4 s", with
    // ", 3 earlier sheets removed" before " in" when a larger run's sheets went.
    void printSummary(qsizetype pictureCount)
    {
        if (m_quiet)
            return;
        QString names;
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
                 QString::number(m_sheetCount),
                 m_sheetCount == 1 ? QStringLiteral("sheet") : QStringLiteral("sheets"), names,
                 QString::number(double(m_clock.elapsed()) / 1000.0, 'f', 1));
        // On a terminal the summary overwrites the progress line, so the
        // prompt that follows starts on a clean line.
        if (m_terminal)
            print(stdout, QStringLiteral("\r") + summary + QStringLiteral("\x1b[K\n"));
        else
            print(stdout, summary + u'\n');
        m_lineShown = false;
    }

private:
    void redraw()
    {
        constexpr int barWidth = 24;
        const int filled = m_total > 0 ? int(std::int64_t(m_done) * barWidth / m_total) : 0;
        const QString bar = QStringLiteral("[%1%2] ")
                                .arg(QString(filled, u'#'), QString(barWidth - filled, u'-'));
        QString line = bar + m_status;
        // A line that wraps could not be redrawn in place. The width is read
        // at every redraw, so the line follows a resized terminal; the path
        // gives way in its middle, keeping the picture's name.
        winsize size{};
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1
            && line.size() >= size.ws_col) {
            // Every status names its file in parentheses at its end.
            const qsizetype room = size.ws_col - 1;
            const qsizetype open = line.indexOf(u'(');
            const qsizetype close = line.lastIndexOf(u')');
            const qsizetype pathSize = close - open - 1;
            const qsizetype pathRoom = room - (line.size() - pathSize);
            if (open >= 0 && close > open && pathRoom >= 8)
                line.replace(open + 1, pathSize, middleElided(line.mid(open + 1, pathSize), pathRoom));
            else
                line = line.left(room);
        }
        // Clear the rest of the line: the previous status may be longer.
        print(stdout, QStringLiteral("\r") + line + QStringLiteral("\x1b[K"));
        m_lineShown = true;
    }

    bool m_quiet;
    bool m_terminal;
    bool m_lineShown = false;
    QString m_status;
    QString m_picturePath;
    std::int32_t m_done = 0;
    std::int32_t m_total = 0;
    QElapsedTimer m_clock;
    std::int32_t m_sheetCount = 0;
    QStringList m_sheetNames;
    QString m_pageName;
    qsizetype m_skippedCount = 0;
    QList<PictureProblem> m_problems;
    std::int32_t m_removedCount = 0;
};

// The exit status of a run with --keep-going that passed pictures over.
constexpr int picturesSkippedExitCode = 3;

// A plan reads headers only to order the pictures; it reports nothing.
class SilentObserver : public RunObserver
{
public:
    void statusChanged(const QString &) override {}
};

// The label lines and the space between rows they made.
QString labelLayoutText(const CommandLineRequest &request, const LayoutSettings &layout)
{
    const std::int32_t lines = std::int32_t(request.options.labels.size());
    const std::int32_t asked = request.settings.verticalSpace;
    return QStringLiteral("%1 label %2 under each thumbnail, each cut to %3 pixels; space between "
                          "rows %4 pixels%5\n")
        .arg(QString::number(lines), lines == 1 ? QStringLiteral("line") : QStringLiteral("lines"),
             QString::number(labelLineRoom(0, layout.thumbSize, layout.horizontalSpace).width),
             QString::number(layout.verticalSpace),
             layout.verticalSpace > asked ? QStringLiteral(" (grown from %1 to hold the lines)").arg(asked)
                                          : QString());
}

// The web page a run with --html writes beside the sheets.
QString pageLine(const CommandLineRequest &request)
{
    if (!request.options.html)
        return {};
    return quotedName(request.settings.directory + htmlPageFileName(request.settings.indexName))
           + QStringLiteral(": web page\n");
}

void printPlan(const CommandLineRequest &request, const ImageFileList &list)
{
    QString out;
    RunOptions planOptions = request.options;
    planOptions.keepGoing = false;
    SilentObserver silent;
    for (const QString &path : orderedPictures(list.paths(), planOptions, silent))
        out += quotedName(path) + u'\n';
    for (const QString &path : list.earlierSheets())
        out += quotedName(path) + QStringLiteral(": earlier sheet, not a picture\n");
    out += filesFoundText(list.count()) + u'\n';
    if (list.count() > 0 && request.options.print) {
        if (!request.options.labels.empty())
            out += QStringLiteral("%1 label lines under each picture\n").arg(request.options.labels.size());
        print(stdout, out + printPlanText(request.settings, request.options, std::int32_t(list.count()),
                                          [](const QString &name) { return quotedName(name); }));
        return;
    }
    if (list.count() > 0) {
        const LayoutSettings layout = runLayoutSettings(request.settings, request.options);
        const SheetGeometry geometry = sheetGeometry(layout, std::int32_t(list.count()));
        if (!request.options.labels.empty())
            out += labelLayoutText(request, layout);
        const qsizetype perSheet = geometry.picturesPerSheet;
        // A PDF holds all sheets: one line for the one file.
        if (!sheetFormatEntry(request.options.format).onePerSheet()) {
            out += QStringLiteral("%1: %2 pages of %3 x %4, pictures 1-%5\n")
                       .arg(quotedName(sheetFileName(request.settings, 1, request.options.format)))
                       .arg(geometry.sheetCount)
                       .arg(geometry.sheetWidth)
                       .arg(geometry.sheetHeight)
                       .arg(list.count());
            print(stdout, out + pageLine(request));
            return;
        }
        for (std::int32_t page = 1; page <= geometry.sheetCount; ++page) {
            const qsizetype first = (page - 1) * perSheet + 1;
            const qsizetype last = std::min<qsizetype>(page * perSheet, list.count());
            out += QStringLiteral("%1: %2 x %3, pictures %4-%5\n")
                       .arg(quotedName(sheetFileName(request.settings, page, request.options.format)))
                       .arg(geometry.sheetWidth)
                       .arg(geometry.sheetHeight)
                       .arg(first)
                       .arg(last);
        }
    }
    print(stdout, out + (list.count() > 0 ? pageLine(request) : QString()));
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
void warnOfMissingTypeface(const QString &program, const QString &fontName)
{
    if (fontName.isEmpty() || fontName.compare(QLatin1String("Default"), Qt::CaseInsensitive) == 0)
        return;
    SheetCanvas canvas(1, 1, 96);
    canvas.setFontName(fontName);
    const QString used = canvas.typefaceInUse();
    if (used.compare(fontName, Qt::CaseInsensitive) == 0
        || QFontDatabase::families().contains(fontName, Qt::CaseInsensitive))
        return;
    print(stderr, QStringLiteral("%1: warning: typeface \"%2\" is not installed; the sheets use \"%3\"\n")
                      .arg(program, escapedControls(fontName), used));
}

// Qt's own notes (a missing runtime folder and the like) are no concern of
// a batch user; real failures reach standard error as our messages.
void dropQtNotes(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        print(stderr, message + u'\n');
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
    print(stdout, parsed.output);
    print(stderr, parsed.error);
    if (!parsed.request)
        return parsed.exitCode;
    const CommandLineRequest &request = *parsed.request;
    const QString program = QFileInfo(arguments.value(0)).fileName();

    try {
        checkFolderReadable(request.folder);
        if (request.treeRun)
            return runTree(request, program);
        ImageFileList list;
        list.scan(request.settings.directory, request.settings.indexName, request.options.thumbnails.formats);
        if (request.dryRun) {
            printPlan(request, list);
            return 0;
        }
        warnOfMissingTypeface(program, request.settings.fontName);
        if (!request.quiet)
            print(stdout, filesFoundText(list.count()) + u'\n');
        if (list.count() == 0) {
            if (!request.quiet)
                print(stdout, QStringLiteral("no pictures in %1%2\n")
                                  .arg(quotedName(request.folder),
                                       noPicturesHint(folderContents(request.settings.directory,
                                                                     request.options.thumbnails.formats))));
            return 0;
        }
        ConsoleObserver observer(request.quiet, isatty(STDOUT_FILENO) == 1);
        const auto printProblems = [&] {
            QString lines;
            for (const PictureProblem &problem : observer.problems())
                lines += problemLine(program, shownPath(request, problem.path), problem.message, problem.detail);
            print(stderr, lines);
        };
        try {
            runIndex(request.settings, list.paths(), request.options, observer);
        } catch (...) {
            observer.finishLine();
            // Met before the run failed: still worth knowing.
            printProblems();
            throw;
        }
        observer.printSummary(list.count() - observer.skippedCount());
        printProblems();
        if (observer.skippedCount() > 0)
            return picturesSkippedExitCode;
    } catch (const IndexError &error) {
        const QString path = error.filePath().isEmpty() ? QString() : shownPath(request, error.filePath());
        print(stderr, problemLine(program, path, error.message(), error.detail()));
        return 1;
    } catch (const std::exception &error) {
        print(stderr, QStringLiteral("%1: %2\n").arg(program, QString::fromLocal8Bit(error.what())));
        return 1;
    }
    return 0;
}
