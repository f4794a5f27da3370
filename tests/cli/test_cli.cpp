/*
 * Checks the command line at two depths. The tests that go through parse() run parseCommandLine
 * inside this process and look at the request, the error text and the exit code it returns; those
 * that go through runProgram() or runOnTerminal() start the built program and look at its output,
 * its exit status and the files it leaves. Tests fill temporary folders with empty files, small
 * JPEGs or marked sheets, and QTemporaryDir deletes them at the end. Several run the program
 * repeatedly on one folder, and a later run meets what an earlier one wrote.
 */
#include "commandline.h"

#include <cerrno>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "output/jpegwriter.h"
#include "picture/pictureformats.h"
#include "core/standardcolors.h"
#include "files/replacingfile.h"
#include "draw/sheetraster.h"
#include "exifblock.h"
#include "programrun.h"
#include "testpictures.h"
#include "run/sheettext.h"
#include "run/printoptions.h"
#include "testsupport.h"

using namespace varnello;

namespace {

// Puts a program name in front, because the list parseCommandLine takes starts with the program,
// as argv does. The list is passed by value, so the caller's own keeps its contents. No process is
// started: a refusal comes back as an empty request with an error and an exit code.
CommandLineResult parse(QStringList arguments)
{
    arguments.prepend(QStringLiteral("varnello-sheets"));
    return parseCommandLine(arguments);
}

} // namespace

// Compares a bare command line with a default-constructed IndexSettings rather than with
// written-out values, so changing a startup default needs no edit here. The options outside
// IndexSettings have no such twin and are compared with literals: 96 pixels per inch, JPEG and 0
// jobs. The folder is the one required argument, and it comes back with a slash added.
TEST(CommandLine, DefaultsAreTheStartupSettings)
{
    QTemporaryDir folder;
    const CommandLineResult result = parse({folder.path()});
    ASSERT_TRUE(result.request);
    const IndexSettings &settings = result.request->settings;
    const IndexSettings startup;
    EXPECT_EQ(settings.directory, folder.path() + u'/');
    EXPECT_EQ(settings.indexName, startup.indexName);
    EXPECT_EQ(settings.thumbSize, startup.thumbSize);
    EXPECT_EQ(settings.thumbsPerRow, startup.thumbsPerRow);
    EXPECT_EQ(settings.thumbRows, startup.thumbRows);
    EXPECT_EQ(settings.horizontalSpace, startup.horizontalSpace);
    EXPECT_EQ(settings.verticalSpace, startup.verticalSpace);
    EXPECT_EQ(settings.backgroundColor, startup.backgroundColor);
    EXPECT_EQ(settings.foregroundColor, startup.foregroundColor);
    EXPECT_FALSE(settings.addBorder);
    EXPECT_FALSE(settings.addFrame);
    EXPECT_EQ(result.request->options.pixelsPerInch, 96);
    EXPECT_EQ(result.request->options.format, SheetFormat::Jpeg);
    EXPECT_EQ(result.request->options.jobs, 0); // one per core
    EXPECT_FALSE(result.request->dryRun);
}

// Uses values at the ends of their ranges where it can: 9 columns and 3 rows of the 3 to 9
// allowed, spaces of 0 and 100. An empty --name is accepted and stored as empty, the blanks around
// the caption survive, and a colour's name is matched without regard to case.
TEST(CommandLine, EveryOptionReachesItsSetting)
{
    QTemporaryDir folder;
    const CommandLineResult result = parse(
        {QStringLiteral("--thumb-size=200"), QStringLiteral("--columns=9"), QStringLiteral("--rows=3"),
         QStringLiteral("--hspace=0"), QStringLiteral("--vspace=100"), QStringLiteral("--name="),
         QStringLiteral("--caption= Trip "), QStringLiteral("--background=NAVY"),
         QStringLiteral("--foreground=yellow"), QStringLiteral("--font=DejaVu Serif"),
         QStringLiteral("--border"), QStringLiteral("--frame"), QStringLiteral("--dpi=120"),
         QStringLiteral("--format=png"), QStringLiteral("--jobs=3"), QStringLiteral("--dry-run"),
         QStringLiteral("--quiet"), folder.path()});
    ASSERT_TRUE(result.request) << result.error.toStdString();
    const IndexSettings &settings = result.request->settings;
    EXPECT_EQ(settings.thumbSize, 200);
    EXPECT_EQ(settings.thumbsPerRow, 9);
    EXPECT_EQ(settings.thumbRows, 3);
    EXPECT_EQ(settings.horizontalSpace, 0);
    EXPECT_EQ(settings.verticalSpace, 100);
    EXPECT_TRUE(settings.indexName.isEmpty());
    EXPECT_EQ(settings.indexCaption, " Trip ");
    // Colours hold blue in the high byte and red in the low one, so navy, half-strength blue, is
    // 0x800000 and yellow, full red and green, is 0x00FFFF. Read in the usual red, green, blue
    // order, the first would be a dark red.
    EXPECT_EQ(settings.backgroundColor, 0x800000u);
    EXPECT_EQ(settings.foregroundColor, 0x00FFFFu);
    EXPECT_EQ(settings.fontName, "DejaVu Serif");
    EXPECT_TRUE(settings.addBorder);
    EXPECT_TRUE(settings.addFrame);
    EXPECT_EQ(result.request->options.pixelsPerInch, 120);
    EXPECT_EQ(result.request->options.format, SheetFormat::Png);
    EXPECT_EQ(result.request->options.jobs, 3);
    EXPECT_TRUE(result.request->dryRun);
    EXPECT_TRUE(result.request->quiet);
}

// Feeds one faulty argument at a time, together with a valid folder, so the refusal can come from
// that argument alone. A refusal has three marks: no request, exit code 2 and an error of exactly
// two lines, the message and a hint. Values just outside a range, such as 101 above the limit of
// 100 or 2 below the least 3, show that the limits themselves are checked.
TEST(CommandLine, UsageErrorsNameTheOptionAndExitTwo)
{
    QTemporaryDir folder;
    // The second column is a part of the expected error, not the whole of it. Where it is just the
    // option's name, the wording after it is left open; where it lists the allowed values, a
    // change to those values must be made here as well.
    const struct {
        const char *argument;
        const char *mentions;
    } cases[] = {
        {"--thumb-size=130", "--thumb-size must be 100, 120, 140, 160, 180 or 200"},
        {"--thumb-size=220", "--thumb-size"},
        {"--columns=2", "--columns must be 3 to 9"},
        {"--rows=10", "--rows must be 3 to 9"},
        {"--hspace=-1", "--hspace must be 0 to 100"},
        {"--vspace=101", "--vspace must be 0 to 100"},
        {"--vspace=ten", "--vspace"},
        {"--background=orange", "--background must be one of black, maroon"},
        {"--foreground=", "--foreground"},
        {"--format=gif", "--format must be jpeg, png or pdf"},
        {"--paper=a3", "--paper must be sheet, a4 or letter"},
        {"--paper=a4", "--paper sizes the pages of a PDF"},
        {"--jobs=0", "--jobs must be 1 to 256"},
        {"--jobs=two", "--jobs"},
        {"--formats=gif", "--formats must be jpeg, png, tiff, webp, heif, raw or all"},
        {"--formats=", "--formats must be jpeg, png, tiff, webp, heif, raw or all"},
        {"--formats=jpeg,,png", "not 'jpeg,,png'"},
        {"--formats=all,png", "--formats must be"},
        {"--no-such-option", "unknown option '--no-such-option'"},
        // A misspelling is met with the option meant; a long option with
        // one dash is not taken for a row of letters.
        {"--smoth", "unknown option '--smoth': did you mean --smooth?"},
        {"--colums=4", "unknown option '--colums': did you mean --columns?"},
        {"--Quiet", "did you mean --quiet?"},
        {"-auto-orient", "unknown option '-auto-orient': use --auto-orient"},
        {"-thumb-size=120", "unknown option '-thumb-size=120': use --thumb-size"},
        {"-smoth", "unknown option '-smoth': did you mean --smooth?"},
        {"-x", "Unknown option 'x'"},
    };
    for (const auto &c : cases) {
        const CommandLineResult result = parse({QString::fromUtf8(c.argument), folder.path()});
        EXPECT_FALSE(result.request) << c.argument;
        EXPECT_EQ(result.exitCode, 2) << c.argument;
        EXPECT_TRUE(result.error.contains(QString::fromUtf8(c.mentions))) << result.error.toStdString();
        EXPECT_EQ(result.error.count(u'\n'), 2) << "one line and a hint: " << result.error.toStdString();
    }
    // The folder must be given exactly once and must exist: none, two and a missing one each give
    // 2, the code shared with bad options.
    EXPECT_EQ(parse({}).exitCode, 2);
    EXPECT_EQ(parse({folder.path(), folder.path()}).exitCode, 2);
    EXPECT_EQ(parse({folder.filePath(QStringLiteral("missing"))}).exitCode, 2);
}

// Format and paper words are matched without regard to case, and jpg is taken for jpeg. A command
// line that names no paper gets PaperSize::Sheet, also for a PDF. A4 and Letter are paired with
// PDF here because the screen layout refuses --paper=a4 when the format is left at JPEG.
TEST(CommandLine, PdfFormatAndPaper)
{
    QTemporaryDir folder;
    const struct {
        QStringList arguments;
        SheetFormat format;
        PaperSize paper;
    } cases[] = {
        {{QStringLiteral("--format=pdf")}, SheetFormat::Pdf, PaperSize::Sheet},
        {{QStringLiteral("--format=PDF"), QStringLiteral("--paper=A4")}, SheetFormat::Pdf, PaperSize::A4},
        {{QStringLiteral("--format=pdf"), QStringLiteral("--paper=letter")}, SheetFormat::Pdf, PaperSize::Letter},
        {{QStringLiteral("--format=jpg")}, SheetFormat::Jpeg, PaperSize::Sheet},
    };
    for (const auto &c : cases) {
        const CommandLineResult result = parse(c.arguments + QStringList{folder.path()});
        ASSERT_TRUE(result.request) << result.error.toStdString();
        EXPECT_EQ(result.request->options.format, c.format);
        EXPECT_EQ(result.request->options.paper, c.paper);
    }
}

// Turns the switches on one at a time and checks the three fields after each parse, so a switch
// that set a neighbour's field would be caught. The last row gives two at once, in another order
// than the columns, and expects the third to stay off.
TEST(CommandLine, PictureOptionsAreOffUnlessGiven)
{
    QTemporaryDir folder;
    const struct {
        QStringList options;
        bool keepGoing, autoOrient, smooth;
    } cases[] = {
        {{}, false, false, false},
        {{QStringLiteral("--keep-going")}, true, false, false},
        {{QStringLiteral("--auto-orient")}, false, true, false},
        {{QStringLiteral("--smooth")}, false, false, true},
        {{QStringLiteral("--smooth"), QStringLiteral("--auto-orient")}, false, true, true},
    };
    for (const auto &c : cases) {
        const CommandLineResult result = parse(c.options + QStringList{folder.path()});
        ASSERT_TRUE(result.request);
        const RunOptions &options = result.request->options;
        EXPECT_EQ(options.keepGoing, c.keepGoing) << c.options.join(u' ').toStdString();
        EXPECT_EQ(options.thumbnails.autoOrient, c.autoOrient) << c.options.join(u' ').toStdString();
        EXPECT_EQ(options.thumbnails.smooth, c.smooth) << c.options.join(u' ').toStdString();
    }
}

// Follows --formats, --srgb and --previews into the nested ThumbnailOptions. Without --formats the
// set must equal a default-constructed PictureFormatSet, which is why the rows about the other two
// switches expect that same value. The words are accepted in mixed case and in another order than
// the set was built in, and the value may follow as a separate argument.
TEST(CommandLine, FormatsSrgbAndPreviewsReachTheThumbnailOptions)
{
    QTemporaryDir folder;
    // Built from none() so that it holds these two formats and no others. Several file words fold
    // into one format: NEF and cr3, or dng and arw, each stand for Raw, and the set still equals
    // PNG plus Raw.
    PictureFormatSet pngAndRaw = PictureFormatSet::none();
    pngAndRaw.add(PictureFormat::Png);
    pngAndRaw.add(PictureFormat::Raw);
    const struct {
        QStringList options;
        PictureFormatSet formats;
        bool srgb, previews;
    } cases[] = {
        {{}, PictureFormatSet(), false, false},
        {{QStringLiteral("--formats=all")}, PictureFormatSet::all(), false, false},
        {{QStringLiteral("--formats"), QStringLiteral("raw,png")}, pngAndRaw, false, false},
        // The words the files go by.
        {{QStringLiteral("--formats=NEF,png,cr3")}, pngAndRaw, false, false},
        {{QStringLiteral("--formats=dng,PNG,arw")}, pngAndRaw, false, false},
        {{QStringLiteral("--formats=jpg,tif,heic,avif")}, *parsePictureFormats(QStringLiteral("jpeg,tiff,heif")),
         false, false},
        {{QStringLiteral("--srgb")}, PictureFormatSet(), true, false},
        {{QStringLiteral("--previews"), QStringLiteral("--srgb")}, PictureFormatSet(), true, true},
    };
    for (const auto &c : cases) {
        const CommandLineResult result = parse(c.options + QStringList{folder.path()});
        ASSERT_TRUE(result.request) << result.error.toStdString();
        const ThumbnailOptions &thumbnails = result.request->options.thumbnails;
        EXPECT_EQ(thumbnails.formats, c.formats) << c.options.join(u' ').toStdString();
        EXPECT_EQ(thumbnails.srgb, c.srgb) << c.options.join(u' ').toStdString();
        EXPECT_EQ(thumbnails.previews, c.previews) << c.options.join(u' ').toStdString();
    }
}

// Both spellings must give the same colour. The expected value is looked up under the name gray
// rather than written as a number, so the test holds whatever shade the table has, and the capital
// in Grey shows that case does not matter for the second spelling either.
TEST(CommandLine, GreyIsGray)
{
    QTemporaryDir folder;
    const CommandLineResult result =
        parse({QStringLiteral("--background=grey"), QStringLiteral("--foreground=Grey"), folder.path()});
    ASSERT_TRUE(result.request) << result.error.toStdString();
    EXPECT_EQ(result.request->settings.backgroundColor, *standardColorByName(QStringLiteral("gray")));
    EXPECT_EQ(result.request->settings.foregroundColor, *standardColorByName(QStringLiteral("gray")));
}

// A request is missing here just as it is after an error, so a caller must tell the cases apart by
// the exit code: 0 with the text in output for help and version, 2 with the text in error for a
// refusal. The help text is searched for words rather than compared whole, which leaves its layout
// free to change.
TEST(CommandLine, HelpAndVersionExitZero)
{
    const CommandLineResult help = parse({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_FALSE(help.request);
    EXPECT_TRUE(help.output.contains(QStringLiteral("--dry-run")));
    EXPECT_TRUE(help.output.contains(QStringLiteral("--paper")));
    EXPECT_TRUE(help.output.contains(QStringLiteral("pdf")));
    for (const char *option : {"--keep-going", "--auto-orient", "--smooth", "--formats", "--srgb", "--previews"})
        EXPECT_TRUE(help.output.contains(QLatin1String(option))) << option;
    EXPECT_TRUE(help.output.contains(QStringLiteral("status 3")));
    // The program's own name and options, wherever it was started from.
    const CommandLineResult fromBuild = parseCommandLine(
        {QStringLiteral("/home/someone/src/build/varnello-sheets"), QStringLiteral("--help")});
    // The call above goes to parseCommandLine directly, since parse() would put a bare name in
    // front. Given a path with folders, the usage line must still show the plain program name, and
    // the --help-all that Qt's parser can add must not be listed.
    EXPECT_TRUE(fromBuild.output.startsWith(QStringLiteral("Usage: varnello-sheets [options] FOLDER\n")))
        << fromBuild.output.toStdString();
    EXPECT_FALSE(fromBuild.output.contains(QStringLiteral("--help-all")));
    EXPECT_FALSE(fromBuild.output.contains(QStringLiteral("/home/someone")));
    const CommandLineResult version = parse({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.output.startsWith(QStringLiteral("varnello-sheets ")));
}

namespace {

// Makes an empty file, which is enough for the dry runs here, as they go by the name. As a JPEG it
// is unreadable, and the tests of failing runs rely on that. A failed open leaves this function
// but not the test that called it, because ASSERT_TRUE returns from the function it stands in.
void touch(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

// The finishing line, its time in seconds with one decimal.
QRegularExpression summaryPattern(const QString &beforeTime)
{
    // The leading text is escaped because sheet names bring in dots and parentheses, which are
    // operators in a pattern; the time is left open, since it differs from run to run. For the
    // text "3 pictures" the pattern accepts "3 pictures in 0.4 s" and rejects "3 pictures in 4 s".
    // The anchors make it cover the whole line.
    return QRegularExpression(u'^' + QRegularExpression::escape(beforeTime)
                              + QStringLiteral(" in \\d+\\.\\d s$"));
}

} // namespace

// Pins the dry run's output down to the last character, including the blank after "found". The
// default page holds 5 by 5 pictures, so 26 of them spill one onto a second sheet. The width of
// 750 comes from five thumbnails of 120 and six gaps of 25, 600 plus 150. Both sheets have the
// full size, though the second holds a single picture.
TEST(CommandLineProgram, DryRunPrintsThePlanAndWritesNothing)
{
    QTemporaryDir folder;
    for (int i = 1; i <= 26; ++i)
        touch(folder.filePath(QStringLiteral("p%1.jpg").arg(i, 2, 10, QChar(u'0'))));
    // Not a picture by its name: it must be missing from the list and from the count of 26, yet it
    // is one of the 27 files in the folder at the end, where a sheet written by mistake would make
    // 28 or more.
    touch(folder.filePath(QStringLiteral("notes.txt")));

    const ProgramResult result = runProgram({QStringLiteral("--dry-run"), folder.path()});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    QStringList expected;
    for (int i = 1; i <= 26; ++i)
        expected << folder.filePath(QStringLiteral("p%1.jpg").arg(i, 2, 10, QChar(u'0')));
    expected << QStringLiteral("26 files found ");
    expected << folder.filePath(QStringLiteral("Index1.jpg: 750 x 1000, pictures 1-25"));
    expected << folder.filePath(QStringLiteral("Index2.jpg: 750 x 1000, pictures 26-26"));
    EXPECT_EQ(result.out, expected.join(u'\n') + u'\n');
    EXPECT_TRUE(result.err.isEmpty()) << result.err.toStdString();
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 27);
}

// With PDF the pages share one file, so the plan has one line for both pages instead of one for
// each sheet, and the name carries no number: Trip.pdf, not Trip1.pdf. The output is compared from
// its end, which leaves the list of pictures before it to the test above.
TEST(CommandLineProgram, DryRunOfAPdfListsTheOneFile)
{
    QTemporaryDir folder;
    for (int i = 1; i <= 26; ++i)
        touch(folder.filePath(QStringLiteral("p%1.jpg").arg(i, 2, 10, QChar(u'0'))));
    const ProgramResult result = runProgram({QStringLiteral("--dry-run"), QStringLiteral("--format=pdf"),
                                             QStringLiteral("--name=Trip"), folder.path()});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(result.out.endsWith(
        "26 files found \n" + folder.filePath(QStringLiteral("Trip.pdf: 2 pages of 750 x 1000, pictures 1-26\n"))))
        << result.out.toStdString();
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 26);
}

// An empty folder is no error: the exit code is 0 and the plan is the count line alone. A real run
// on an empty folder adds a sentence to that line, as TypefaceNotInstalledAndEmptyFolderAreSaid
// shows, so the two outputs differ.
TEST(CommandLineProgram, DryRunOfAnEmptyFolderPrintsTheCountOnly)
{
    QTemporaryDir folder;
    const ProgramResult result = runProgram({QStringLiteral("--dry-run"), folder.path()});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, QStringLiteral("0 files found \n"));
}

// Checks through the real program what the parse() tests cannot see: that a refusal goes to
// standard error with the program's name in front, leaves standard output empty and becomes the
// exit status. 12 rows are beyond the screen layout's limit of 9.
TEST(CommandLineProgram, UsageErrorIsOneLineOnStandardError)
{
    QTemporaryDir folder;
    const ProgramResult result = runProgram({QStringLiteral("--rows=12"), folder.path()});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(result.out.isEmpty());
    EXPECT_TRUE(result.err.startsWith(QStringLiteral("varnello-sheets: --rows must be 3 to 9")))
        << result.err.toStdString();
}

// Standard output is a pipe here, so each status stands on a line of its own instead of rewriting
// one progress line. Three copies of a picture on a 5 by 5 page make one sheet, which gives six
// fixed lines and then the summary.
TEST(CommandLineProgram, RunPrintsEachStatusOnItsOwnLineWhenNotATerminal)
{
    QTemporaryDir folder;
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
        ASSERT_TRUE(QFile::copy(testDataPath(QStringLiteral("hopper.jpg")),
                                folder.filePath(QString::fromLatin1(name))));
    const ProgramResult result = runProgram({folder.path()});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    const QString dir = folder.path() + u'/';
    const QStringList expected = {
        QStringLiteral("3 files found "),
        " Status: Processing 1/3 (" + dir + "a.jpg).",
        " Status: Processing 2/3 (" + dir + "b.jpg).",
        " Status: Processing 3/3 (" + dir + "c.jpg).",
        " Status: Saving index (" + dir + "Index1.jpg).",
        QStringLiteral(" Status: Idle."),
    };
    // Splitting at newlines leaves an empty last piece when the output ends in one. Eight pieces
    // are expected: the six fixed lines, the summary and that empty piece. The last two are taken
    // off one after the other, the summary being matched by a pattern because of its time, and
    // what stays is compared exactly.
    QStringList lines = result.out.split(u'\n');
    ASSERT_EQ(lines.size(), expected.size() + 2) << result.out.toStdString();
    EXPECT_EQ(lines.takeLast(), QString());
    EXPECT_TRUE(summaryPattern(QStringLiteral("3 pictures, 1 sheet written (Index1.jpg)"))
                    .match(lines.takeLast()).hasMatch());
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(QFile::exists(dir + "Index1.jpg"));

    // Runs again in the same folder with another format, so the sheet is a new file, Index1.png,
    // and its existence proves that the quiet run did its work although it printed nothing.
    const ProgramResult quiet = runProgram({QStringLiteral("--quiet"), QStringLiteral("--format=png"), folder.path()});
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_TRUE(quiet.out.isEmpty());
    EXPECT_TRUE(QFile::exists(dir + "Index1.png"));
}

// A picture that cannot be decoded ends the run when --keep-going is not given. The exit code is
// then 1, apart from the 2 of a usage error and the 3 of a run that passed pictures over.
TEST(CommandLineProgram, FailedRunPrintsTheMessageAndExitsOne)
{
    QTemporaryDir folder;
    touch(folder.filePath(QStringLiteral("empty.jpg")));
    const ProgramResult result = runProgram({QStringLiteral("--quiet"), folder.path()});
    EXPECT_EQ(result.exitCode, 1);
    // Named even with --quiet, by its full path, in the library's words too.
    EXPECT_EQ(result.err, "varnello-sheets: " + folder.filePath(QStringLiteral("empty.jpg"))
                              + ": JPEG error #41: Empty input file\n");
    // The folder must hold the bad picture and nothing else: no sheet, and no temporary file left
    // from writing one.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("empty.jpg")});
}

// --quiet prints failures only: a picture drawn damaged is a warning and is
// left out, a picture passed over is still named.
TEST(CommandLineProgram, QuietLeavesOutWarningsButNotFailures)
{
    // The empty file cannot be drawn and the truncated one is drawn with a warning, so this folder
    // produces one message of each kind. a.jpg comes first by name, which fixes the order of the
    // two lines.
    QTemporaryDir folder;
    touch(folder.filePath(QStringLiteral("a.jpg")));
    ASSERT_TRUE(QFile::copy(testDataPath(QStringLiteral("truncated_jpeg.jpg")), folder.filePath(QStringLiteral("b.jpg"))));
    const QString failure = "varnello-sheets: " + folder.filePath(QStringLiteral("a.jpg"))
        + ": JPEG error #41: Empty input file\n";
    const QString warning = "varnello-sheets: " + folder.filePath(QStringLiteral("b.jpg")) + ": warning: ";
    const ProgramResult told = runProgram({QStringLiteral("--keep-going"), folder.path()});
    EXPECT_EQ(told.exitCode, 3);
    // The warning is compared up to its prefix, which leaves the words after it open. The count of
    // two newlines then shows that nothing else was printed: one line for the failure and one for
    // the warning.
    EXPECT_TRUE(told.err.startsWith(failure + warning)) << told.err.toStdString();
    EXPECT_EQ(told.err.count(u'\n'), 2);

    const ProgramResult quiet = runProgram({QStringLiteral("--keep-going"), QStringLiteral("--quiet"), folder.path()});
    // Status 3 stays with --quiet, so a script can still learn that a picture was passed over.
    // Comparing with the failure text alone shows that the warning is gone.
    EXPECT_EQ(quiet.exitCode, 3);
    EXPECT_EQ(quiet.err, failure);
    EXPECT_TRUE(quiet.out.isEmpty()) << quiet.out.toStdString();
}

// Each bad picture among good ones, then all of them together: the run
// draws the good ones, lists the bad ones and exits 3; without
// --keep-going the first bad one ends it.
TEST(CommandLineProgram, KeepGoingListsThePicturesPassedOverAndExitsThree)
{
    // The text starts with the letters G and I, bytes 0x47 and 0x49, and those are the two values
    // the error message for it quotes below. The file gets a name ending in .jpg, so the scan
    // takes it and the decoder is the one to refuse it.
    const QByteArray notAPicture("GIF89a, not a JPEG");
    QFile twelveBit(testDataPath(QStringLiteral("monkey12.jpg")));
    ASSERT_TRUE(twelveBit.open(QIODevice::ReadOnly));
    const QByteArray twelveBitBytes = twelveBit.readAll();
    // The names fall between a, c, e and g, so in name order a bad picture has good ones on both
    // sides, and the messages come in the order of this table. A new row must keep the names
    // rising, or the expected error text no longer matches.
    const struct {
        const char *name;
        QByteArray bytes;
        const char *message;
    } bad[] = {
        {"b-text.jpg", notAPicture, "JPEG error #52: Not a JPEG file: starts with 0x47 0x49"},
        {"d-empty.jpg", QByteArray(), "JPEG error #41: Empty input file"},
        {"f-12bit.jpg", twelveBitBytes, "JPEG error #13: Unsupported JPEG data precision 12"},
    };
    const auto write = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    // Four rounds: -1 puts in the bad pictures together, then 0, 1 and 2 put in one each. The
    // index is signed for the sake of the -1, hence the cast of the array's size; compared as
    // unsigned, -1 would be larger than 3 and the loop would not run at all.
    for (int only = -1; only < int(std::size(bad)); ++only) {
        SCOPED_TRACE(only < 0 ? "all" : bad[only].name);
        QTemporaryDir folder;
        for (const char *good : {"a.jpg", "c.jpg", "e.jpg", "g.jpg"})
            writePicture(folder.filePath(QLatin1String(good)));
        QString expectedErrors;
        for (int i = 0; i < int(std::size(bad)); ++i) {
            if (only >= 0 && i != only)
                continue;
            const QString path = folder.filePath(QLatin1String(bad[i].name));
            write(path, bad[i].bytes);
            expectedErrors += "varnello-sheets: " + path + ": " + QLatin1String(bad[i].message) + u'\n';
        }

        // Comes before the run with --keep-going, while no sheet exists, so the missing Index1.jpg
        // shows that a stopped run writes none. The second run asks for PNG, which loses nothing
        // in encoding, so the pixel looked at below is the one that was drawn.
        const ProgramResult stopped = runProgram({QStringLiteral("--quiet"), folder.path()});
        EXPECT_EQ(stopped.exitCode, 1);
        EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("Index1.jpg"))));

        const ProgramResult result =
            runProgram({QStringLiteral("--keep-going"), QStringLiteral("--format=png"), folder.path()});
        EXPECT_EQ(result.exitCode, 3);
        EXPECT_EQ(result.err, expectedErrors);
        EXPECT_TRUE(result.out.contains(QStringLiteral("4 pictures, 1 sheet written"))) << result.out.toStdString();
        // Laid out for the four good pictures alone: four columns, one row.
        const QImage sheet(folder.filePath(QStringLiteral("Index1.png")));
        ASSERT_FALSE(sheet.isNull());
        // Four thumbnails of 120 and five gaps of 25 give 480 + 125 = 605 pixels across, and one
        // row gives 320 down. Had the pictures passed over kept their cells, even a single one
        // would have made a fifth column and a width of 750.
        EXPECT_EQ(sheet.size(), QSize(4 * 120 + 5 * 25, 320));
        // The fourth thumbnail starts at x = 4 * 25 + 3 * 120 = 460, and 60 more reaches its
        // middle, 520; 50 + 60 does the same downwards. A colour other than white there means that
        // the last of the four cells was filled.
        EXPECT_NE(sheet.pixelColor(4 * 25 + 3 * 120 + 60, 50 + 60), QColor(Qt::white));
    }
}

// Takes the summary through singular and plural, one to four sheets, PDF, and names that look like
// the program's own output. The grid is 3 by 3, nine pictures to a sheet: 10 pictures need 2
// sheets, 24 need 3 and 28 need 4. Two sheets are listed one by one, and so are three in the rerun
// test below; four are shortened to the first and the last.
TEST(CommandLineProgram, RunEndsWithOneSummaryLine)
{
    // The sheets are named from what the run tells, whatever their paths
    // hold: status texts, arg() markers.
    const struct {
        // With nine pictures to a sheet, this number also sets how many sheets the summary has to
        // give.
        int pictures;
        const char *folder; // under the temporary folder; "" for itself
        const char *name;
        const char *format;
        // The expected line without its time. A name goes in as it stands: "%2 of %1 " with the
        // sheet number and suffix behind it gives "%2 of %1 1.jpg", and a name that starts with a
        // blank gives two blanks after the comma of the list.
        const char *summary;
    } cases[] = {
        {1, "", "Index", "jpg", "1 picture, 1 sheet written (Index1.jpg)"},
        {10, "", "Index", "jpg", "10 pictures, 2 sheets written (Index1.jpg, Index2.jpg)"},
        {28, "", "Index", "jpg", "28 pictures, 4 sheets written (Index1.jpg ... Index4.jpg)"},
        {2, "", "%2 of %1 ", "jpg", "2 pictures, 1 sheet written (%2 of %1 1.jpg)"},
        {24, "", "Index", "pdf", "24 pictures, 3 sheets written (Index.pdf)"},
        {10, "", " Status: Saving index (", "jpg",
         "10 pictures, 2 sheets written ( Status: Saving index (1.jpg,  Status: Saving index (2.jpg)"},
        {2, " Status: Saving index (%1", "x).", "jpg", "2 pictures, 1 sheet written (x).1.jpg)"},
        {10, "%1 Status: Saving index (", "Index", "pdf", "10 pictures, 2 sheets written (Index.pdf)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.summary);
        QTemporaryDir temp;
        const QString folder = temp.filePath(QString::fromUtf8(c.folder));
        ASSERT_TRUE(QDir().mkpath(folder));
        for (int i = 0; i < c.pictures; ++i)
            writePicture(QDir(folder).filePath(QStringLiteral("p%1.jpg").arg(i, 2, 10, QChar(u'0'))));
        const ProgramResult result = runProgram({QStringLiteral("--columns=3"), QStringLiteral("--rows=3"),
                                                 QStringLiteral("--name=") + QString::fromUtf8(c.name),
                                                 QStringLiteral("--format=") + QString::fromUtf8(c.format),
                                                 folder});
        ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
        QStringList lines = result.out.split(u'\n');
        ASSERT_GE(lines.size(), 3) << result.out.toStdString();
        EXPECT_EQ(lines.takeLast(), QString()) << "ends in a newline";
        EXPECT_TRUE(summaryPattern(QString::fromUtf8(c.summary)).match(lines.last()).hasMatch())
            << lines.last().toStdString();
        if (c.pictures > 0) {
            // With the empty last piece already removed, the summary is last and the idle status
            // stands just before it, which fixes the order of the two.
            EXPECT_EQ(lines.at(lines.size() - 2), QStringLiteral(" Status: Idle."));
        }
    }
}

// On a terminal the statuses share one line that is rewritten, and the summary takes that line
// over at the end. The default of 200 columns leaves room for the bar and the summary to be
// printed whole. The terminal turns a newline into \r\n, which is why the expected texts hold both
// characters.
TEST(CommandLineProgram, SummaryTakesTheProgressLinesPlaceOnATerminal)
{
    QTemporaryDir folder;
    for (const char *name : {"a.jpg", "b.jpg"})
        writePicture(folder.filePath(QString::fromLatin1(name)));
    int exitCode = -1;
    const QString out = QString::fromUtf8(runOnTerminal({folder.path()}, exitCode));
    ASSERT_EQ(exitCode, 0) << out.toStdString();
    EXPECT_TRUE(out.startsWith(QStringLiteral("2 files found \r\n"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("[########################]"))) << out.toStdString();
    // The bar's line is rewritten in place by the summary, which ends the
    // output with a newline (the terminal's \r\n).
    const qsizetype lastReturn = out.lastIndexOf(u'\r', out.size() - 3);
    // The output ends in \r\n, so the search above starts at the third character from the end: in
    // 100 characters the final \r is at 98 and the search begins at 97. The \r it finds is the one
    // that took the cursor back to the start of the progress line, and the text after it is what
    // stays on the screen.
    const QString lastLine = out.mid(lastReturn + 1);
    // \x1b[K erases from the cursor to the end of the line; without it the tail of a longer
    // progress line would stand behind the summary. The pattern wants it after the time and before
    // the newline.
    const QRegularExpression pattern(QStringLiteral(
        "^2 pictures, 1 sheet written \\(Index1\\.jpg\\) in \\d+\\.\\d s\\x1b\\[K\\r\\n$"));
    EXPECT_TRUE(pattern.match(lastLine).hasMatch()) << out.toStdString();

    // Under --quiet a terminal must receive nothing at all, no \r and no erase sequence either.
    // The folder already holds the sheet of the first run, which changes nothing about that.
    const QByteArray quiet = runOnTerminal({QStringLiteral("--quiet"), folder.path()}, exitCode);
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(quiet.isEmpty()) << quiet.toStdString();
}

// On a narrow terminal every progress line fits, the path giving way in
// its middle so that the picture's own name stays.
TEST(CommandLineProgram, ProgressLineFitsTheTerminal)
{
    // The folder's path is long enough that, with the status words and the file name, it cannot
    // fit into 80 columns and has to be shortened. The two file names differ in the last digit
    // before .jpg, so cutting off the end would make their lines alike.
    QTemporaryDir temp;
    const QString folder = temp.filePath(QStringLiteral("a-rather-long-folder-name/holding/the-photos-of-2026"));
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const char *name : {"20260714-Siena-0001.jpg", "20260714-Siena-0002.jpg"})
        writePicture(folder + u'/' + QString::fromLatin1(name));
    int exitCode = -1;
    const QString out = QString::fromUtf8(runOnTerminal({folder}, exitCode, 80));
    ASSERT_EQ(exitCode, 0) << out.toStdString();
    // Without this flag the checks inside the loop would pass on output that holds no picture line
    // at all.
    bool sawPicture = false;
    // Each rewrite of the line begins with \r, so splitting there yields one screen line per
    // piece. The erase sequence and the newline take no column and are removed before measuring.
    // Fewer than 80 characters means 79 at most, which leaves the last column free.
    for (QString line : out.split(u'\r')) {
        line.remove(QStringLiteral("\x1b[K"));
        line.remove(u'\n');
        EXPECT_LT(line.size(), 80) << line.toStdString();
        if (line.contains(QStringLiteral("Processing"))) {
            sawPicture = true;
            // The ellipsis, U+2026, is a single character and marks where a part of the path was
            // taken out; the file's number and suffix must still stand at the end of the line.
            EXPECT_TRUE(line.contains(QChar(0x2026))) << line.toStdString();
            EXPECT_TRUE(line.contains(QRegularExpression(QStringLiteral("-000[12]\\.jpg\\)\\.$"))))
                << line.toStdString();
        }
    }
    EXPECT_TRUE(sawPicture) << out.toStdString();
}

// Names with control characters are printed quoted, so each list keeps
// one name per line and nothing reaches the terminal raw.
TEST(CommandLineProgram, NamesWithControlCharactersArePrintedQuoted)
{
    // There is a newline in the folder's name and an escape sequence in one file's name: printed
    // raw, the first would break the list into extra lines and the second would be acted on by a
    // terminal. plain.jpg has no such character itself, but its path does through the folder, so
    // it is quoted as well.
    QTemporaryDir temp;
    const QString folder = temp.filePath(QStringLiteral("trip\nday"));
    ASSERT_TRUE(QDir().mkpath(folder));
    writePicture(folder + QStringLiteral("/sun\x1b]0;x\x07set.jpg"));
    writePicture(folder + QStringLiteral("/plain.jpg"));

    const ProgramResult plan = runProgram({QStringLiteral("--dry-run"), folder});
    ASSERT_EQ(plan.exitCode, 0) << plan.err.toStdString();
    // The quoting is that of a shell: ordinary text in single quotes, a control character in
    // $'...' with a backslash code, then single quotes again. The folder's name becomes
    // 'trip'$'\n''day'; further down the escape character comes out as octal \033 and the bell as
    // \a. The closing quote is left off here because a file's name is added to this string.
    const QString quotedFolder = u'\'' + temp.path() + QStringLiteral("/trip'$'\\n''day");
    EXPECT_EQ(plan.out.toStdString(), (quotedFolder + QStringLiteral("/plain.jpg'\n")
                            + quotedFolder + QStringLiteral("/sun'$'\\033'']0;x'$'\\a''set.jpg'\n")
                            + QStringLiteral("2 files found \n")
                            + quotedFolder + QStringLiteral("/Index1.jpg': 315 x 320, pictures 1-2\n")).toStdString());

    const ProgramResult run = runProgram({folder});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    for (const QChar c : run.out + run.err)
        EXPECT_TRUE(c == u'\n' || (c.unicode() >= 0x20 && c.unicode() != 0x7F)) << run.out.toStdString();
    // Six lines: the count, two for the pictures, one for saving, the idle status and the summary.
    // A raw newline from the folder's name would raise the number.
    EXPECT_EQ(run.out.count(u'\n'), 6) << run.out.toStdString();
}

// An empty folder and a typeface that is not installed do not make a run fail: both end with exit
// code 0. The first is told on standard output, the second is a warning on standard error. The
// order of the steps matters, for the folder must be empty at the first run and gets its picture
// later.
TEST(CommandLineProgram, TypefaceNotInstalledAndEmptyFolderAreSaid)
{
    QTemporaryDir folder;
    const ProgramResult empty = runProgram({folder.path()});
    EXPECT_EQ(empty.exitCode, 0);
    EXPECT_EQ(empty.out, QStringLiteral("0 files found \nno pictures in ") + folder.path() + u'\n');
    EXPECT_TRUE(empty.err.isEmpty()) << empty.err.toStdString();

    // What is there, and how to draw it.
    QTemporaryDir phone;
    // The two copies hold JPEG data under other suffixes, so the "2 HEIC, PNG files" of the hint
    // shows that files are counted by name, not by content. The picture two levels down is
    // reported as 1 sub-folder.
    QDir().mkpath(phone.filePath(QStringLiteral("2026/siena")));
    writePicture(phone.filePath(QStringLiteral("2026/siena/a.jpg")));
    QFile(phone.filePath(QStringLiteral("2026/siena/a.jpg"))).copy(phone.filePath(QStringLiteral("b.HEIC")));
    QFile(phone.filePath(QStringLiteral("2026/siena/a.jpg"))).copy(phone.filePath(QStringLiteral("c.png")));
    const ProgramResult hinted = runProgram({phone.path()});
    EXPECT_EQ(hinted.exitCode, 0);
    EXPECT_EQ(hinted.out, QStringLiteral("0 files found \nno pictures in %1 (2 HEIC, PNG files: add --formats "
                                         "all; 1 sub-folder holds pictures: add --recursive)\n").arg(phone.path()));

    writePicture(folder.filePath(QStringLiteral("a.jpg")));
    // The message is compared up to the opening quote of the typeface used instead, since that one
    // depends on what the machine has installed.
    const ProgramResult missing = runProgram({QStringLiteral("--font=No Such Typeface Anywhere"), folder.path()});
    EXPECT_EQ(missing.exitCode, 0);
    EXPECT_TRUE(missing.err.startsWith(QStringLiteral(
        "varnello-sheets: warning: typeface \"No Such Typeface Anywhere\" is not installed; the sheets use \"")))
        << missing.err.toStdString();
    EXPECT_EQ(missing.err.count(u'\n'), 1);
    // A warning: --quiet leaves it out.
    const ProgramResult quiet = runProgram(
        {QStringLiteral("--font=No Such Typeface Anywhere"), QStringLiteral("--quiet"), folder.path()});
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_TRUE(quiet.err.isEmpty()) << quiet.err.toStdString();

    const ProgramResult installed = runProgram(
        {QStringLiteral("--font=DejaVu Sans"), QStringLiteral("--quiet"), folder.path()});
    EXPECT_EQ(installed.exitCode, 0);
    EXPECT_TRUE(installed.err.isEmpty()) << installed.err.toStdString();
}

// --name is a base name in FOLDER: nothing that leaves it or cannot be read
// back, and not empty for the one PDF (".pdf" would be hidden).
TEST(CommandLine, NameIsABaseNameInTheFolder)
{
    // Whether a name passes can depend on the format. A sheet's file is the name, its number and a
    // suffix, so an empty name still gives 1.jpg and a single dot gives .1.jpg, while the one PDF
    // has no number to fall back on. Two dots are refused when they are the whole name and pass
    // inside a longer one, as in "..Index" and "Trip..2024".
    QTemporaryDir folder;
    const struct {
        // Held as UTF-16, so that control characters such as U+0085 and letters outside Latin-1
        // can be written as escapes and reach the parser unchanged.
        const char16_t *name;
        const char *format;
        const char *refusal; // null: accepted
    } cases[] = {
        {u"../escape", "jpeg", "--name must be a name without '/', not '../escape'"},
        {u"sub/Index", "jpeg", "--name must be a name without '/'"},
        {u"/tmp/Index", "png", "--name must be a name without '/'"},
        {u"..", "jpeg", "--name must not be '..'"},
        {u"In\tdex", "jpeg", "--name must not hold control characters"},
        {u"Index\n", "jpeg", "--name must not hold control characters"},
        {u"In\u007Fdex", "jpeg", "--name must not hold control characters"},
        {u"In\u0085dex", "jpeg", "--name must not hold control characters"},
        {u"", "pdf", "--name must not be empty with --format pdf"},
        {u"", "jpeg", nullptr},
        {u"", "png", nullptr},
        {u".", "jpeg", nullptr},
        {u"..Index", "pdf", nullptr},
        {u"Trip..2024", "jpeg", nullptr},
        {u"Caf\u00E9 \u65C5", "pdf", nullptr},
    };
    for (const auto &c : cases) {
        const QString name = QString::fromUtf16(c.name);
        SCOPED_TRACE(name.toStdString());
        const CommandLineResult result = parse({QStringLiteral("--name=") + name,
                                                QStringLiteral("--format=") + QLatin1String(c.format),
                                                folder.path()});
        // An accepted name must come back exactly as it was given, with nothing trimmed or
        // replaced.
        if (!c.refusal) {
            ASSERT_TRUE(result.request) << result.error.toStdString();
            EXPECT_EQ(result.request->settings.indexName, name);
            continue;
        }
        EXPECT_FALSE(result.request);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(result.error.startsWith(QStringLiteral("varnello-sheets: ") + QLatin1String(c.refusal)))
            << result.error.toStdString();
    }
}

// A second run draws the pictures only, the dry run says which files are
// earlier sheets, and a smaller run removes the sheets beyond its own and
// says how many.
TEST(CommandLine, LabelFooterAndOrderOptions)
{
    // Starts from a bare command line to see what holds when none of these options is given: no
    // label lines, a footer that is unset, order by name and not reversed. The second parse then
    // changes each of the four.
    QTemporaryDir folder;
    const CommandLineResult plain = parse({folder.path()});
    ASSERT_TRUE(plain.request);
    EXPECT_TRUE(plain.request->options.labels.empty());
    EXPECT_FALSE(plain.request->options.footer);
    EXPECT_EQ(plain.request->options.sort, PictureSort::Name);
    EXPECT_FALSE(plain.request->options.reverse);

    // --label may be repeated, and its lines keep the order in which they were given. The value
    // may follow an equals sign or come as the next argument, and an empty one still adds a line,
    // with no pieces in it, so three labels are expected. The second colon in {taken:%H:%M} must
    // be accepted as part of the time format.
    const CommandLineResult result = parse({QStringLiteral("--label={name}"), QStringLiteral("--label"),
                                            QStringLiteral("{taken:%H:%M} {iso}"), QStringLiteral("--label="),
                                            QStringLiteral("--footer={caption} {page}/{pages}"),
                                            QStringLiteral("--sort=Taken"), QStringLiteral("--reverse"),
                                            folder.path()});
    ASSERT_TRUE(result.request) << result.error.toStdString();
    const RunOptions &options = result.request->options;
    ASSERT_EQ(options.labels.size(), 3u);
    EXPECT_TRUE(options.labels[0].uses(u"name"));
    EXPECT_TRUE(options.labels[1].uses(u"iso"));
    EXPECT_TRUE(options.labels[2].pieces.empty());
    ASSERT_TRUE(options.footer);
    EXPECT_TRUE(options.footer->uses(u"pages"));
    EXPECT_EQ(options.sort, PictureSort::Taken);
    EXPECT_TRUE(options.reverse);

    // Template faults are told apart: a misspelt field, a brace without its partner on either
    // side, and a format given to a field that takes none. The message starts with the option, so
    // a fault in --footer is not blamed on --label.
    const struct {
        const char *argument;
        const char *mentions;
    } bad[] = {
        {"--label={nmae}", "--label: unknown field {nmae}"},
        {"--label={name", "--label: unbalanced '{'"},
        {"--label=name}", "--label: unbalanced '}'"},
        {"--label={iso:%d}", "--label: {iso} takes no format"},
        {"--footer={page} of {total}", "--footer: unknown field {total}"},
        {"--sort=date", "--sort must be name, taken, modified or size, not 'date'"},
    };
    for (const auto &c : bad) {
        const CommandLineResult refused = parse({QString::fromUtf8(c.argument), folder.path()});
        EXPECT_FALSE(refused.request) << c.argument;
        EXPECT_EQ(refused.exitCode, 2) << c.argument;
        EXPECT_TRUE(refused.error.contains(QString::fromUtf8(c.mentions))) << refused.error.toStdString();
    }
}

// The modification times rise while the names fall, c, b, a, so the order of the plan shows which
// of the two it was sorted by.
TEST(CommandLineProgram, DryRunShowsTheOrderAndTheLabelLayout)
{
    QTemporaryDir folder;
    // Written in this order, so the modification times rise; names the other way.
    const QStringList names = {QStringLiteral("c.jpg"), QStringLiteral("b.jpg"), QStringLiteral("a.jpg")};
    for (int i = 0; i < 3; ++i) {
        writePicture(folder.filePath(names[i]));
        QFile file(folder.filePath(names[i]));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Set by hand, one second apart, because files written in quick succession may get equal
        // times, and then their order would prove nothing.
        ASSERT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(1700000000 + i), QFileDevice::FileModificationTime));
    }
    const ProgramResult result = runProgram({QStringLiteral("--dry-run"), QStringLiteral("--sort=modified"),
                                             QStringLiteral("--vspace=0"), QStringLiteral("--label={name}"),
                                             QStringLiteral("--label={taken}"), folder.path()});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    // The plan has the three pictures first, then the count in lines[3] and the label layout in
    // lines[4]. With --vspace=0 the two lines of text have no room between the rows, so the space
    // is grown; the new space is matched as digits, not as a fixed number.
    const QStringList lines = result.out.split(u'\n');
    ASSERT_GE(lines.size(), 6);
    EXPECT_EQ(lines.mid(0, 3), QStringList({folder.filePath(QStringLiteral("c.jpg")),
                                            folder.filePath(QStringLiteral("b.jpg")),
                                            folder.filePath(QStringLiteral("a.jpg"))}));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^2 label lines under each thumbnail, each cut to 144 pixels; "
                                                  "space between rows \\d+ pixels \\(grown from 0 to hold the lines\\)$"))
                    .match(lines[4]).hasMatch()) << lines[4].toStdString();
}

// Follows one folder through a series of runs, each building on the files the last one left. 20
// pictures on pages of 3 by 3 make sheets of 9, 9 and 2. In the second round Index1.jpg to
// Index3.jpg are already there, and the count must still be 20, not 23.
TEST(CommandLineProgram, RerunsDrawThePicturesOnlyAndCountTheSheetsRemoved)
{
    QTemporaryDir folder;
    for (int i = 1; i <= 20; ++i)
        writePicture(folder.filePath(QStringLiteral("p%1.jpg").arg(i, 2, 10, QChar(u'0'))));
    const QStringList layout = {QStringLiteral("--columns=3"), QStringLiteral("--rows=3")};
    const QString written = QStringLiteral("20 pictures, 3 sheets written (Index1.jpg, Index2.jpg, Index3.jpg)");
    for (int run = 1; run <= 2; ++run) {
        const ProgramResult result = runProgram(layout + QStringList{folder.path()});
        ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
        EXPECT_TRUE(result.out.startsWith(QStringLiteral("20 files found \n"))) << result.out.toStdString();
        const QStringList lines = result.out.split(u'\n', Qt::SkipEmptyParts);
        EXPECT_TRUE(summaryPattern(written).match(lines.last()).hasMatch()) << lines.last().toStdString();
    }

    const ProgramResult plan = runProgram(layout + QStringList{QStringLiteral("--dry-run"), folder.path()});
    ASSERT_EQ(plan.exitCode, 0);
    for (int page = 1; page <= 3; ++page) {
        EXPECT_TRUE(plan.out.contains(folder.filePath(QStringLiteral("Index%1.jpg: earlier sheet, not a picture\n").arg(page))))
            << plan.out.toStdString();
    }
    EXPECT_TRUE(plan.out.contains(QStringLiteral("\n20 files found \n")));

    // p01 to p04 stay and fit on one sheet, so Index2.jpg and Index3.jpg are beyond the new run's
    // own and have to go. The summary gives their number after the list of sheets.
    for (int i = 5; i <= 20; ++i)
        QFile::remove(folder.filePath(QStringLiteral("p%1.jpg").arg(i, 2, 10, QChar(u'0'))));
    const ProgramResult smaller = runProgram(layout + QStringList{folder.path()});
    ASSERT_EQ(smaller.exitCode, 0) << smaller.err.toStdString();
    const QStringList lines = smaller.out.split(u'\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(summaryPattern(QStringLiteral("4 pictures, 1 sheet written (Index1.jpg), 2 earlier sheets removed"))
                    .match(lines.last()).hasMatch())
        << lines.last().toStdString();
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("Index2.jpg"))));
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("Index3.jpg"))));

    // Leaves p01 alone. A single stale sheet is then put in by hand, which checks the singular "1
    // earlier sheet removed" in the summary.
    for (int i = 2; i <= 4; ++i)
        QFile::remove(folder.filePath(QStringLiteral("p%1.jpg").arg(i, 2, 10, QChar(u'0'))));
    // Encoded by this program, so marked: taken for an earlier sheet.
    writeEarlierSheet(folder.filePath(QStringLiteral("Index2.jpg")));
    const ProgramResult one = runProgram(layout + QStringList{folder.path()});
    ASSERT_EQ(one.exitCode, 0) << one.err.toStdString();
    EXPECT_TRUE(summaryPattern(QStringLiteral("1 picture, 1 sheet written (Index1.jpg), 1 earlier sheet removed"))
                    .match(one.out.split(u'\n', Qt::SkipEmptyParts).last()).hasMatch())
        << one.out.toStdString();

    // Sheets of ours under another base name are no pictures either, in
    // either order of the runs, and each run names the other's it left out.
    for (const char *name : {"--name=Contact", "--name=Index"}) {
        // A sheet under a different base name is left out of the pictures and named after the
        // summary, but it is not removed. The first pass writes Contact1.jpg beside Index1.jpg,
        // and the second, back under the name Index, must then leave Contact1.jpg out. The count
        // line has no singular form: it says "1 files found".
        const ProgramResult other = runProgram(layout + QStringList{QString::fromLatin1(name), folder.path()});
        ASSERT_EQ(other.exitCode, 0) << other.err.toStdString();
        EXPECT_TRUE(other.out.startsWith(QStringLiteral("1 files found \n"))) << name << other.out.toStdString();
        const QString leftOut = QLatin1String(name) == QLatin1String("--name=Contact") ? QStringLiteral("Index1.jpg")
                                                                                     : QStringLiteral("Contact1.jpg");
        EXPECT_TRUE(other.out.endsWith(folder.filePath(leftOut) + QStringLiteral(": earlier sheet, not a picture\n")))
            << name << other.out.toStdString();
    }
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("Contact1.jpg"))));
    const ProgramResult contactPlan = runProgram(layout + QStringList{QStringLiteral("--dry-run"), folder.path()});
    EXPECT_TRUE(contactPlan.out.contains(folder.filePath(QStringLiteral("Contact1.jpg: earlier sheet, not a picture\n"))))
        << contactPlan.out.toStdString();
}

// The dry run lists the pictures the run draws, in its order, and the
// sheets of ours it leaves out, which the run names after its summary: with
// and without the options that read every header, where a sheet under a
// photo's name is met.
TEST(CommandLineProgram, DryRunAndRunLeaveOutTheSameSheets)
{
    // The empty string stands for a run without options; split with SkipEmptyParts it gives an
    // empty list and not a list with one empty argument, which the program would have to make
    // sense of.
    const char *const optionSets[] = {"", "--keep-going", "--sort=taken", "--keep-going --sort=taken --reverse"};
    for (const char *set : optionSets) {
        SCOPED_TRACE(set);
        QTemporaryDir folder;
        for (const char *name : {"p1.jpg", "p2.jpg", "p3.jpg"})
            writePicture(folder.filePath(QLatin1String(name)));
        // Two files that carry the sheet mark, one under a name like a photo's and one under a
        // base name with a number. p1.jpg to p3.jpg end in a number too but have no mark, so they
        // must be drawn whatever the options are.
        writeEarlierSheet(folder.filePath(QStringLiteral("holiday.jpg")));
        writeEarlierSheet(folder.filePath(QStringLiteral("Contact1.jpg")));
        const QStringList options = QString::fromLatin1(set).split(u' ', Qt::SkipEmptyParts);

        const ProgramResult plan = runProgram(options + QStringList{QStringLiteral("--dry-run"), folder.path()});
        ASSERT_EQ(plan.exitCode, 0) << plan.err.toStdString();
        const QString leftOutLine = QStringLiteral(": earlier sheet, not a picture");
        QStringList planned;
        QStringList plannedLeftOut;
        // Sorts the plan's lines by their form: a sheet left out ends in the fixed text, a picture
        // is a bare path, and the line for a sheet to be written has a colon after its path and is
        // dropped. This holds as long as the temporary folder's own path has no colon.
        for (const QString &line : plan.out.split(u'\n')) {
            if (line.endsWith(leftOutLine))
                plannedLeftOut << line;
            else if (line.startsWith(folder.path()) && !line.contains(u':'))
                planned << line;
        }

        const ProgramResult run = runProgram(options + QStringList{folder.path()});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        // The path is caught between the parenthesis after the numbers and the ")." that ends the
        // line. The group takes as much as it can, so a parenthesis inside a name would not cut it
        // short.
        const QRegularExpression processing(QStringLiteral("^ Status: Processing \\d+/\\d+ \\((.*)\\)\\.$"));
        QStringList drawn;
        QStringList named;
        for (const QString &line : run.out.split(u'\n')) {
            if (const QRegularExpressionMatch match = processing.match(line); match.hasMatch())
                drawn << match.captured(1);
            else if (line.endsWith(leftOutLine))
                named << line;
        }
        EXPECT_EQ(drawn, planned);
        EXPECT_EQ(named, plannedLeftOut);
        // Without options Contact1.jpg is left out, but holiday.jpg is drawn along with p1 to p3:
        // 1 left out and 4 drawn. When the headers are read, the mark in holiday.jpg is seen as
        // well: 2 left out and 3 drawn. Either way the two numbers add up to the five files made
        // above.
        const bool headersRead = options.size() > 0;
        EXPECT_EQ(plannedLeftOut.size(), headersRead ? 2 : 1) << plan.out.toStdString();
        EXPECT_EQ(drawn.size(), headersRead ? 3 : 4) << run.out.toStdString();
    }
}

// A base name that picks out the photos themselves: the run refuses, names
// the photo, writes nothing and exits 1.
TEST(CommandLineProgram, NameOfThePhotosIsRefused)
{
    // With --name=DSC the first sheet would be DSC1.jpg, the name of the first photo. Eight photos
    // fit on one sheet, so that single clash decides the run.
    QTemporaryDir folder;
    for (int i = 1; i <= 8; ++i)
        ASSERT_TRUE(QFile::copy(testDataPath(QStringLiteral("hopper.jpg")), folder.filePath(QStringLiteral("DSC%1.jpg").arg(i))));
    // Read before the run and compared byte for byte after it. The file is closed again when the
    // lambda returns, before the program starts.
    const QByteArray photo = [&] {
        QFile file(folder.filePath(QStringLiteral("DSC1.jpg")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    const ProgramResult result = runProgram({QStringLiteral("--quiet"), QStringLiteral("--name=DSC"), folder.path()});
    EXPECT_EQ(result.exitCode, 1);
    const QString path = folder.filePath(QStringLiteral("DSC1.jpg"));
    EXPECT_EQ(result.err,
              "varnello-sheets: Will not replace " + path + ": it is not an index sheet written by Varnello\n");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), photo);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 8);
}

namespace {

// Gives empty bytes both for an empty file and for one that cannot be opened, so a test that
// compares two results should first make sure that one of them is not empty, or two failed reads
// would pass for equal files.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString &path, const std::vector<std::uint8_t> &bytes)
{
    writeFileReplacing(path, bytes);
}

// An options file as the window saves it, or as a user writes one.
QString writeConfig(const QDir &folder, const QByteArray &text)
{
    // The file has the same name in each call, and Truncate replaces what an earlier call wrote,
    // so a test that needs two configurations side by side gives two folders. A failed open is
    // reported with EXPECT_TRUE because ASSERT_TRUE cannot be used in a function that returns a
    // value.
    const QString path = folder.filePath(QStringLiteral("options.conf"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    return path;
}

} // namespace

// --formats decides what a folder scan takes: a PNG and a JPEG side by
// side, and only the one named is listed and drawn.
TEST(CommandLineProgram, FormatsTakeOnlyTheNamedFormatsFiles)
{
    // A build may come without a PNG reader, so the test first asks whether a .png name is taken
    // at all and skips itself if not.
    PictureFormatSet png = PictureFormatSet::none();
    png.add(PictureFormat::Png);
    if (!isPictureFileName(QStringLiteral("a.png"), png))
        GTEST_SKIP() << "this build has no PNG reader";
    QTemporaryDir folder;
    QImage picture(40, 30, QImage::Format_RGB888);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(picture.save(folder.filePath(QStringLiteral("a.png"))));
    writePicture(folder.filePath(QStringLiteral("b.jpg")));

    const struct {
        const char *formats;
        QStringList listed;
    } cases[] = {
        {"png", {QStringLiteral("a.png")}},
        {"jpeg", {QStringLiteral("b.jpg")}},
        {"png,jpeg", {QStringLiteral("a.png"), QStringLiteral("b.jpg")}},
        {"all", {QStringLiteral("a.png"), QStringLiteral("b.jpg")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.formats);
        const QString formats = QStringLiteral("--formats=") + QLatin1String(c.formats);
        const ProgramResult plan = runProgram({QStringLiteral("--dry-run"), formats, folder.path()});
        ASSERT_EQ(plan.exitCode, 0) << plan.err.toStdString();
        QStringList expected;
        for (const QString &name : c.listed)
            expected << folder.filePath(name);
        // The plan lists the files it takes first, in name order, so its opening lines are
        // compared with the expected ones. The count line, checked next, guards against a further
        // file behind them.
        EXPECT_EQ(plan.out.split(u'\n').mid(0, expected.size()), expected) << plan.out.toStdString();
        EXPECT_TRUE(plan.out.contains(QStringLiteral("%1 files found").arg(expected.size()))) << plan.out.toStdString();
    }
    // Every way of reading the pictures takes the formats: the headers read
    // first to order them or pass over the unreadable ones too.
    for (const QStringList &more : {QStringList{}, QStringList{QStringLiteral("--keep-going")},
                                    QStringList{QStringLiteral("--sort=taken")},
                                    QStringList{QStringLiteral("--sort=size"), QStringLiteral("--reverse")}}) {
        SCOPED_TRACE(more.join(u' ').toStdString());
        // Removes the sheet of the round before, so that finding one at the end proves this
        // round's work; an old file would let the check pass. b.jpg stays in the folder
        // throughout, and the count of 1 shows that it is not taken.
        QFile::remove(folder.filePath(QStringLiteral("Index1.jpg")));
        const ProgramResult run = runProgram(QStringList{QStringLiteral("--formats=png"),
                                                         QStringLiteral("--label={name} {format}")}
                                             + more + QStringList{folder.path()});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
        EXPECT_TRUE(run.out.startsWith(QStringLiteral("1 files found"))) << run.out.toStdString();
        EXPECT_TRUE(run.out.contains(QStringLiteral("1 sheet written"))) << run.out.toStdString();
        EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("Index1.jpg"))));
    }
}

// --srgb and --previews change the sheets of pictures they apply to, and
// leave those of others byte for byte as they were.
TEST(CommandLineProgram, SrgbAndPreviewsReachTheRun)
{
    // A green pattern that changes in small steps along the diagonals: at x = 3, y = 5 the sum 8
    // leaves 1, so the colour is 0x21A141. The step is 6 at most, which keeps each channel below
    // 0x100 and from spilling into its neighbour.
    const auto green = [](int x, int y) { return std::uint32_t(0x20A040 + ((x + y) % 7) * 0x010101); };
    const QByteArray adobeRgb = exifBlock({}, {exifShort(0xA001, 0xFFFF)}, {exifText(0x0001, "R03")}, QByteArray());
    // The embedded preview has one flat colour, far from the green of the picture itself, so a
    // sheet drawn from the preview cannot look like one drawn from the picture. Its 150 by 100
    // pixels have the same 3 to 2 shape as the picture's 300 by 200.
    const std::vector<std::uint8_t> preview = encodeRgbJpeg(150, 100, [](int, int) { return 0xC02020u; });
    const QByteArray withPreview = exifBlock({}, {}, {},
        QByteArray(reinterpret_cast<const char *>(preview.data()), qsizetype(preview.size())));
    const struct {
        const char *option;
        QByteArray exif;
        bool changes;
    } cases[] = {
        {"--srgb", adobeRgb, true},
        {"--srgb", QByteArray(), false},
        {"--previews", withPreview, true},
        {"--previews", QByteArray(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.option) + (c.exif.isEmpty() ? " on a plain picture" : ""));
        QTemporaryDir folder;
        writeBytes(folder.filePath(QStringLiteral("p.jpg")),
                   encodeRgbJpeg(300, 200, green, {}, std::vector<std::uint8_t>(c.exif.begin(), c.exif.end())));
        const QString sheet = folder.filePath(QStringLiteral("Index1.jpg"));
        // The sheet made without the option is read into memory before the second run, which
        // writes to the same Index1.jpg. The comparison rests on two runs over the same input
        // giving the same bytes; a date or a random value in the sheet would break it.
        ASSERT_EQ(runProgram({QStringLiteral("--quiet"), folder.path()}).exitCode, 0);
        const QByteArray without = fileBytes(sheet);
        const ProgramResult result = runProgram({QStringLiteral("--quiet"), QLatin1String(c.option), folder.path()});
        ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
        EXPECT_TRUE(result.err.isEmpty()) << result.err.toStdString();
        ASSERT_FALSE(without.isEmpty());
        EXPECT_EQ(fileBytes(sheet) != without, c.changes);
    }
}

// The first parse shows that the keys of the file arrive, the second what wins when the file and
// the command line both speak. A comma parts the label lines in the file, so "{name}, {stem}" is
// two of them.
TEST(CommandLine, ConfigGivesTheFilesOptionsAndTheCommandLineOverridesThem)
{
    QTemporaryDir folder;
    const QString config = writeConfig(QDir(folder.path()),
        "[options]\nformat=pdf\npaper=a4\nsmooth=true\nauto-orient=true\nkeep-going=true\n"
        "labels={name}, {stem}\nfooter={caption} {page}\nsort=size\nreverse=true\n");

    const CommandLineResult fromFile = parse({QStringLiteral("--config"), config, folder.path()});
    ASSERT_TRUE(fromFile.request) << fromFile.error.toStdString();
    const RunOptions &file = fromFile.request->options;
    EXPECT_EQ(file.format, SheetFormat::Pdf);
    EXPECT_EQ(file.paper, PaperSize::A4);
    EXPECT_TRUE(file.thumbnails.smooth && file.thumbnails.autoOrient && file.keepGoing && file.reverse);
    EXPECT_EQ(file.labels.size(), 2u);
    EXPECT_EQ(file.footer, parseFooterTemplate(QStringLiteral("{caption} {page}")).result);
    EXPECT_EQ(file.sort, PictureSort::Size);

    // What the command line gives replaces the file's own; the rest stays.
    const CommandLineResult overridden = parse({QStringLiteral("--config"), config, QStringLiteral("--format=png"),
                                                QStringLiteral("--label={width}"), QStringLiteral("--sort=taken"),
                                                folder.path()});
    ASSERT_TRUE(overridden.request) << overridden.error.toStdString();
    // --label replaces the file's whole list instead of adding to it: one label, not three. The
    // file also says paper=a4, and the request is accepted with --format=png all the same,
    // although --paper=a4 on the command line without a PDF is an error.
    const RunOptions &both = overridden.request->options;
    EXPECT_EQ(both.format, SheetFormat::Png);
    ASSERT_EQ(both.labels.size(), 1u);
    EXPECT_EQ(both.labels[0], *parseLabelTemplate(QStringLiteral("{width}")).result);
    EXPECT_EQ(both.sort, PictureSort::Taken);
    EXPECT_TRUE(both.thumbnails.smooth && both.reverse);
    EXPECT_EQ(both.footer, file.footer);
}

// The window's folder options reach the command line through the file:
// a tree run, with the file's excludes before those given here.
TEST(CommandLine, ConfigGivesTheWindowsFolderOptions)
{
    // Keys in the file make this a tree run without --recursive on the command line. Excludes do
    // not follow the rule that the command line replaces the file: both lists are kept, the file's
    // first. The output folder gets a slash at its end, as the picture folder does.
    QTemporaryDir folder;
    const QDir dir(folder.path());
    const QString tree = writeConfig(dir, "[options]\nrecursive=true\nexclude=raw, *.tmp\n"
                                          "output=/srv/sheets\nmanifest=true\n");
    const CommandLineResult fromFile = parse({QStringLiteral("--config"), tree, QStringLiteral("--exclude=old"),
                                              folder.path()});
    ASSERT_TRUE(fromFile.request) << fromFile.error.toStdString();
    const CommandLineRequest &request = *fromFile.request;
    EXPECT_TRUE(request.treeRun && request.recursive && request.manifest);
    EXPECT_EQ(request.excludes, (QStringList{QStringLiteral("raw"), QStringLiteral("*.tmp"), QStringLiteral("old")}));
    EXPECT_EQ(request.options.outputDirectory, QStringLiteral("/srv/sheets/"));
    // --output given here wins.
    const CommandLineResult overridden = parse({QStringLiteral("--config"), tree, QStringLiteral("--output"),
                                                dir.filePath(QStringLiteral("out")), folder.path()});
    ASSERT_TRUE(overridden.request) << overridden.error.toStdString();
    EXPECT_EQ(overridden.request->options.outputDirectory, dir.filePath(QStringLiteral("out")) + u'/');

    // Off, as the window saves them by default: the folder run of today.
    // Each text in a file of its own: QSettings may take a rewrite of one
    // file for the text it read before.
    ASSERT_TRUE(dir.mkpath(QStringLiteral("off")) && dir.mkpath(QStringLiteral("relative")));
    const QString off = writeConfig(QDir(dir.filePath(QStringLiteral("off"))),
                                    "[options]\nrecursive=false\nmanifest=false\n");
    const CommandLineResult plain = parse({QStringLiteral("--config"), off, folder.path()});
    ASSERT_TRUE(plain.request) << plain.error.toStdString();
    EXPECT_FALSE(plain.request->treeRun || plain.request->recursive || plain.request->manifest);
    EXPECT_TRUE(plain.request->options.outputDirectory.isEmpty());

    // A relative output would name another folder from each working folder.
    const CommandLineResult relative = parse({QStringLiteral("--config"),
                                              writeConfig(QDir(dir.filePath(QStringLiteral("relative"))),
                                                          "[options]\noutput=sheets\n"),
                                              folder.path()});
    EXPECT_EQ(relative.exitCode, 2);
    EXPECT_TRUE(relative.error.contains(QStringLiteral("options/output: must be a full path")))
        << relative.error.toStdString();
}

// A bad value is reported under its section and key, such as options/format, while trouble with
// the file as a whole is told without a key. Either way the parse gives no request and code 2,
// like a bad option.
TEST(CommandLine, AConfigThatCannotBeUsedIsAUsageErrorNamingTheKey)
{
    QTemporaryDir folder;
    const QDir dir(folder.path());
    struct Case
    {
        // A null array, as {} gives, means that no file is written and the path leads nowhere. An
        // empty text that is not null would still make a file, which is why isNull() is asked
        // below and not isEmpty().
        QByteArray text; // none: no file at all
        const char *mentions;
    };
    // The ELF literal is in two parts because E is a hexadecimal digit and would be read as part
    // of \x7f. Its length, 10, is given since the text holds zero bytes that would end it early.
    // The big file is one byte over the limit of 1000 * 1000, and 101 times {name} plus {stem}
    // makes the 102 label lines of the message.
    const Case cases[] = {
        {"[options]\nformat=gif\n", "options/format: must be jpeg, png or pdf, not 'gif'"},
        {"[options]\nsmooth=sometimes\n", "options/smooth: must be true or false"},
        {"[options]\nlabels={nmae}\n", "options/labels"},
        {"[options]\nsort=colour\n", "options/sort"},
        {{}, "--config: cannot read"},
        // A program, a picture or a huge file is named, not read as an empty
        // set of options; so is a label list no sheet could hold.
        {QByteArray("\x7f" "ELF\x02\x01\x01\0\0\0", 10), "is not an options file: it is not text"},
        {QByteArray(1000 * 1000 + 1, 'a'), "is not an options file: it has 1000001 bytes, an options file at most 1 MB"},
        {"[options]\nlabels=" + QByteArray("{name},").repeated(101) + "{stem}\n",
         "options/labels: 102 label lines; at most 100 fit under a thumbnail"},
    };
    for (const Case &c : cases) {
        QString config = dir.filePath(QStringLiteral("missing.conf"));
        if (!c.text.isNull())
            config = writeConfig(dir, c.text);
        const CommandLineResult result = parse({QStringLiteral("--config"), config, folder.path()});
        EXPECT_FALSE(result.request) << c.mentions;
        EXPECT_EQ(result.exitCode, 2) << c.mentions;
        EXPECT_TRUE(result.error.contains(QLatin1String(c.mentions))) << result.error.toStdString();
    }
}

// Tries the limit on label lines from both sides: 101 are refused, and many.mid(1), which drops
// one, leaves the 100 that pass. A template's length is limited on its own, so a single line can
// be refused as well.
TEST(CommandLine, TooManyLabelLinesOrTooLongATemplateAreSaidSo)
{
    QTemporaryDir folder;
    QStringList many;
    for (int i = 0; i < 101; ++i)
        many << QStringLiteral("--label={name}");
    const CommandLineResult lines = parse(many + QStringList{folder.path()});
    EXPECT_EQ(lines.exitCode, 2);
    EXPECT_TRUE(lines.error.contains(QStringLiteral("--label: 101 label lines; at most 100 fit under a thumbnail")))
        << lines.error.toStdString();
    EXPECT_TRUE(parse(many.mid(1) + QStringList{folder.path()}).request);

    const CommandLineResult longLine =
        parse({QStringLiteral("--label=") + QString(5000, u'x'), folder.path()});
    EXPECT_EQ(longLine.exitCode, 2);
    EXPECT_TRUE(longLine.error.contains(QStringLiteral("--label: the template has 5000 characters; it may have at most 4096")))
        << longLine.error.left(200).toStdString();
    // The template of 5000 characters must not be repeated in the message; a length under 200
    // shows that it is not. The failure output above is cut to 200 characters so that a wrong
    // message does not flood the log.
    EXPECT_LT(longLine.error.size(), 200);
}

// --fit needs lines to fit. Without labels it brings two of its own, of which the second is the
// size in pixels; with a label from the user it adds none, so the count stays at 1. The bare
// command line at the end shows that those two lines come from --fit and are not there by default.
TEST(CommandLine, FitFitsTheNameAndSizeLinesOrTheLabels)
{
    QTemporaryDir folder;
    const CommandLineResult plain = parse({QStringLiteral("--fit"), folder.path()});
    ASSERT_TRUE(plain.request);
    EXPECT_TRUE(plain.request->options.fitLines);
    ASSERT_EQ(plain.request->options.labels.size(), 2u);
    EXPECT_EQ(plain.request->options.labels[1], *parseLabelTemplate(QStringLiteral("{width} x {height} pixels")).result);
    const CommandLineResult labelled =
        parse({QStringLiteral("--fit"), QStringLiteral("--label={stem}"), folder.path()});
    ASSERT_TRUE(labelled.request);
    EXPECT_TRUE(labelled.request->options.fitLines);
    ASSERT_EQ(labelled.request->options.labels.size(), 1u);
    const CommandLineResult none = parse({folder.path()});
    ASSERT_TRUE(none.request);
    EXPECT_FALSE(none.request->options.fitLines);
    EXPECT_TRUE(none.request->options.labels.empty());
}

// Puts an options file under XDG_CONFIG_HOME, where the window's own would be, and asks for a run
// that must not look at it. The file says png, so the kind of sheet that appears tells whether it
// was read: Index1.jpg if not, Index1.png if so.
TEST(CommandLine, WithoutConfigTheWindowsOptionsFileIsNotRead)
{
    QTemporaryDir home;
    const QDir configHome(home.path());
    ASSERT_TRUE(configHome.mkpath(QStringLiteral("Varnello")));
    writeConfig(configHome, "[options]\nformat=png\n");
    ASSERT_TRUE(QFile::rename(configHome.filePath(QStringLiteral("options.conf")),
                              configHome.filePath(QStringLiteral("Varnello/Varnello.conf"))));
    QTemporaryDir folder;
    writePicture(QDir(folder.path()).filePath(QStringLiteral("a.jpg")));
    // Starts from the system's environment because runProgram() replaces the inherited one as a
    // whole when it is given one; with the single variable alone the program would run without
    // PATH, HOME and the rest.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());

    const ProgramResult plain = runProgram({QStringLiteral("--quiet"), folder.path()}, environment);
    ASSERT_EQ(plain.exitCode, 0) << plain.err.toStdString();
    EXPECT_TRUE(QFile::exists(QDir(folder.path()).filePath(QStringLiteral("Index1.jpg"))));
    EXPECT_FALSE(QFile::exists(QDir(folder.path()).filePath(QStringLiteral("Index1.png"))));

    // Given by name, the same file is read.
    const ProgramResult given = runProgram({QStringLiteral("--quiet"), QStringLiteral("--config"),
                                            configHome.filePath(QStringLiteral("Varnello/Varnello.conf")),
                                            folder.path()}, environment);
    ASSERT_EQ(given.exitCode, 0) << given.err.toStdString();
    EXPECT_TRUE(QFile::exists(QDir(folder.path()).filePath(QStringLiteral("Index1.png"))));
    EXPECT_TRUE(runProgram({QStringLiteral("--help")}).out.contains(QStringLiteral("--config")));
}

// Runs the built program, since parse() in this process cannot show what the program's application
// object does to its arguments first. Two pictures are enough: b.jpg ahead of a.jpg can only come
// from the reversed order.
TEST(CommandLine, ReverseReachesTheProgramThoughQtHasAnOptionOfThatName)
{
    // Qt's application object took "--reverse" as its right-to-left switch
    // and the run never saw it.
    QTemporaryDir folder;
    const QDir dir(folder.path());
    writePicture(dir.filePath(QStringLiteral("a.jpg")));
    writePicture(dir.filePath(QStringLiteral("b.jpg")));
    const ProgramResult result = runProgram({QStringLiteral("--dry-run"), QStringLiteral("--reverse"), folder.path()});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(result.out.startsWith(dir.filePath(QStringLiteral("b.jpg")) + u'\n' + dir.filePath(QStringLiteral("a.jpg"))))
        << result.out.toStdString();
}

// The print layout's options reach options.print; without --layout print
// they are refused, and the screen layout's limits stay.
TEST(CommandLine, PrintLayoutOptions)
{
    // The print options are an optional value: unset in the screen layout, filled with defaults
    // once --layout=print is given. Lengths are held in thousandths of a millimetre, so the
    // default margin of 10 mm is 10000 and 6.35 mm is exactly 6350.
    QTemporaryDir folder;
    const CommandLineResult plain = parse({folder.path()});
    ASSERT_TRUE(plain.request);
    EXPECT_FALSE(plain.request->options.print);

    const CommandLineResult defaults = parse({QStringLiteral("--layout=print"), folder.path()});
    ASSERT_TRUE(defaults.request) << defaults.error.toStdString();
    ASSERT_TRUE(defaults.request->options.print);
    const PrintOptions &d = *defaults.request->options.print;
    EXPECT_EQ(d.paper, *parsePrintPaper("a4"));
    EXPECT_FALSE(d.landscape);
    EXPECT_EQ(d.margin, 10000);
    EXPECT_EQ(d.pixelsPerInch, 300);
    EXPECT_EQ(d.textSize, 7);
    EXPECT_FALSE(d.header);

    const CommandLineResult given = parse({QStringLiteral("--layout=print"), QStringLiteral("--paper=4x6in"),
                                           QStringLiteral("--landscape"), QStringLiteral("--margin=6.35"),
                                           QStringLiteral("--ppi=600"), QStringLiteral("--text-size=9"),
                                           QStringLiteral("--header={folder}"), QStringLiteral("--columns=1"),
                                           QStringLiteral("--rows=2"), QStringLiteral("--format=png"), folder.path()});
    ASSERT_TRUE(given.request) << given.error.toStdString();
    const PrintOptions &g = *given.request->options.print;
    // A paper given in inches is converted at 25.4 mm to the inch: 4 inches are 101600 and 6 are
    // 152400. --landscape is a flag of its own and leaves the paper's two sides in the order
    // given. The one column and two rows checked below are under the screen layout's least value
    // of 3.
    EXPECT_EQ(g.paper, (PrintPaper{101600, 152400}));
    EXPECT_TRUE(g.landscape);
    EXPECT_EQ(g.margin, 6350);
    EXPECT_EQ(g.pixelsPerInch, 600);
    EXPECT_EQ(g.textSize, 9);
    ASSERT_TRUE(g.header);
    EXPECT_EQ(g.headerText, QStringLiteral("{folder}"));
    EXPECT_EQ(given.request->settings.thumbsPerRow, 1);
    EXPECT_EQ(given.request->settings.thumbRows, 2);
    EXPECT_EQ(given.request->options.format, SheetFormat::Png);

    // The first three rows give a print option without --layout print. The numbers further down
    // lie one step outside their ranges: 21 columns where 20 is the most, 149 ppi where 150 is the
    // least. In the last row each value is allowed by itself, but 20 by 20 cells on A5 leave
    // nothing for the pictures, so they have to be checked together.
    const struct {
        QStringList arguments;
        const char *mentions;
    } errors[] = {
        {{QStringLiteral("--landscape")}, "--landscape lays out a printed page: give it with --layout print"},
        {{QStringLiteral("--ppi=300")}, "--ppi lays out a printed page"},
        {{QStringLiteral("--header=x")}, "--header lays out a printed page"},
        {{QStringLiteral("--layout=poster")}, "--layout must be screen or print"},
        {{QStringLiteral("--layout=print"), QStringLiteral("--columns=21")}, "--columns must be 1 to 20 with --layout print"},
        {{QStringLiteral("--layout=print"), QStringLiteral("--rows=0")}, "--rows must be 1 to 20"},
        {{QStringLiteral("--layout=print"), QStringLiteral("--paper=a6")}, "--paper must be a4, a3, a5"},
        {{QStringLiteral("--layout=print"), QStringLiteral("--paper=sheet")}, "--paper must be a4"},
        {{QStringLiteral("--layout=print"), QStringLiteral("--margin=51")}, "--margin must be 0 to 50"},
        {{QStringLiteral("--layout=print"), QStringLiteral("--ppi=149")}, "--ppi must be 150 to 600"},
        {{QStringLiteral("--layout=print"), QStringLiteral("--text-size=3")}, "--text-size must be 4 to 24"},
        {{QStringLiteral("--layout=print"), QStringLiteral("--header={nmae}")}, "--header: "},
        {{QStringLiteral("--layout=print"), QStringLiteral("--paper=a5"), QStringLiteral("--columns=20"),
          QStringLiteral("--rows=20")}, "leaves the pictures no room"},
    };
    for (const auto &c : errors) {
        const CommandLineResult result = parse(c.arguments + QStringList{folder.path()});
        EXPECT_FALSE(result.request) << c.mentions;
        EXPECT_EQ(result.exitCode, 2) << c.mentions;
        EXPECT_TRUE(result.error.contains(QString::fromUtf8(c.mentions))) << result.error.toStdString();
    }
    // The screen sheet keeps its limits; a4 without pdf is a PDF's paper.
    EXPECT_EQ(parse({QStringLiteral("--columns=12"), folder.path()}).exitCode, 2);
    EXPECT_EQ(parse({QStringLiteral("--paper=a4"), folder.path()}).exitCode, 2);
}

// The page in pixels follows from the paper: 210 mm / 25.4 * 300 is 2480.3, giving 2480, and 297
// mm gives 3507.9, rounded to 3508. A grid of 5 by 6 holds 30 pictures, so the 31st needs a second
// page. --format=jpeg is what makes that a second file.
TEST(CommandLineProgram, DryRunOfThePrintLayoutSaysThePageGridAndResolution)
{
    QTemporaryDir folder;
    for (int i = 1; i <= 31; ++i)
        touch(folder.filePath(QStringLiteral("p%1.jpg").arg(i, 2, 10, QChar(u'0'))));
    const ProgramResult result = runProgram({QStringLiteral("--dry-run"), QStringLiteral("--layout=print"),
                                             QStringLiteral("--columns=5"), QStringLiteral("--rows=6"),
                                             QStringLiteral("--format=jpeg"), folder.path()});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(result.out.contains(
        "31 files found \nPage: a4 portrait, 210 x 297 mm (2480 x 3508 pixels at 300 ppi), margins 10 mm\nGrid: 5 x 6, cells 37.9 x 45.2 mm; "))
        << result.out.toStdString();
    // The size left for a picture is matched by its form and not by its value; the 300 ppi behind
    // it is the one number that is fixed.
    EXPECT_TRUE(result.out.contains(QRegularExpression(
        QStringLiteral("pictures fitted into [\\d.]+ x [\\d.]+ mm \\(\\d+ x \\d+ pixels\\) at 300 ppi"))))
        << result.out.toStdString();
    EXPECT_TRUE(result.out.endsWith(folder.filePath(QStringLiteral("Index1.jpg: page of 2480 x 3508 pixels, pictures 1-30\n"))
                                    + folder.filePath(QStringLiteral("Index2.jpg: page of 2480 x 3508 pixels, pictures 31-31\n"))))
        << result.out.toStdString();
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 31);
}

// A tree run makes print pages in every folder; the manifest records the
// print layout, so a re-run with another resolution remakes the folders.
TEST(CommandLineProgram, TreeRunMakesPrintPagesAndItsManifestRecordsThem)
{
    // Folder b holds no picture itself, its child c does, so two folders are made and counted
    // below, not three.
    QTemporaryDir root;
    for (const char *folder : {"a", "b/c"}) {
        ASSERT_TRUE(QDir(root.path()).mkpath(QString::fromLatin1(folder)));
        writePicture(root.filePath(QStringLiteral("%1/one.jpg").arg(QLatin1String(folder))));
        writePicture(root.filePath(QStringLiteral("%1/two.jpg").arg(QLatin1String(folder))));
    }
    const QStringList run{QStringLiteral("--recursive"), QStringLiteral("--manifest"), QStringLiteral("--layout=print"),
                          QStringLiteral("--format=pdf"), QStringLiteral("--quiet"), root.path()};
    ASSERT_EQ(runProgram(run).exitCode, 0);
    for (const char *folder : {"a", "b/c"}) {
        const QString pdf = root.filePath(QStringLiteral("%1/Index.pdf").arg(QLatin1String(folder)));
        QFile file(pdf);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << folder;
        // The link in the PDF holds the picture's bare name, not its full path.
        EXPECT_TRUE(file.readAll().contains("/URI (one.jpg)")) << folder;
        QFile manifest(root.filePath(QStringLiteral("%1/Index.manifest.jsonl").arg(QLatin1String(folder))));
        ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
        // The print layout's options under their names, as the command
        // line spells them.
        const QByteArray settings = manifest.readLine();
        // The first line of the manifest holds the settings. landscape, layout and margin stand
        // next to each other in it and are looked for as one piece of text, so a key added between
        // them would need a change here. The margin is written in millimetres, 10, not as the
        // 10000 of PrintOptions. The header was not given and must have no key at all.
        for (const char *recorded : {"\"landscape\":false,\"layout\":\"print\",\"margin\":10,", "\"ppi\":300,",
                                     "\"print-paper\":\"a4\",", "\"text-size\":7,"})
            EXPECT_TRUE(settings.contains(recorded)) << folder << ": " << recorded;
        EXPECT_FALSE(settings.contains("\"header\"")) << folder;
    }
    const QStringList summary{QStringLiteral("--recursive"), QStringLiteral("--manifest"),
                              QStringLiteral("--layout=print"), QStringLiteral("--format=pdf")};
    // This run has the layout of the first one, and leaving out --quiet does not count as a
    // change, so neither folder is made again. --ppi=200 then differs from the recorded 300, and
    // both are made anew.
    EXPECT_TRUE(runProgram(summary + QStringList{root.path()}).out.contains(QStringLiteral("0 made, 2 up to date")));
    EXPECT_TRUE(runProgram(summary + QStringList{QStringLiteral("--ppi=200"), root.path()})
                    .out.contains(QStringLiteral("2 made, 0 up to date")));
}

// --html on one folder: the page in the plan and the summary; a run without
// it takes the page of ours away, and the sheets are the same either way.
TEST(CommandLineProgram, HtmlPageIsPlannedWrittenAndRemovedWithoutIt)
{
    // The steps depend on their order: the dry run announces the page, the plain run gives a sheet
    // to compare with, the --html run adds the page, and a last plain run has to delete it.
    QTemporaryDir temp;
    const QDir folder(temp.path());
    for (int i = 0; i < 3; ++i)
        writePicture(folder.filePath(QStringLiteral("p%1.jpg").arg(i)));
    const CommandLineResult parsed = parse({QStringLiteral("--html"), temp.path()});
    ASSERT_TRUE(parsed.request) << parsed.error.toStdString();
    EXPECT_TRUE(parsed.request->options.html);
    EXPECT_FALSE(parse({temp.path()}).request->options.html);

    const ProgramResult dry = runProgram({QStringLiteral("--html"), QStringLiteral("--dry-run"), temp.path()});
    EXPECT_TRUE(dry.out.endsWith(folder.filePath(QStringLiteral("Index.html")) + QStringLiteral(": web page\n")))
        << dry.out.toStdString();

    ASSERT_EQ(runProgram({temp.path()}).exitCode, 0);
    const QByteArray plainSheet = [&] {
        QFile sheet(folder.filePath(QStringLiteral("Index1.jpg")));
        return sheet.open(QIODevice::ReadOnly) ? sheet.readAll() : QByteArray();
    }();
    const ProgramResult made = runProgram({QStringLiteral("--html"), temp.path()});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    // Once the final newline is trimmed away, the summary is the last line. It names the page
    // after the list of sheets and before the time.
    EXPECT_TRUE(summaryPattern(QStringLiteral("3 pictures, 1 sheet written (Index1.jpg) and the page Index.html"))
                    .match(made.out.trimmed().split(u'\n').last()).hasMatch())
        << made.out.toStdString();
    QFile sheet(folder.filePath(QStringLiteral("Index1.jpg")));
    ASSERT_TRUE(sheet.open(QIODevice::ReadOnly));
    EXPECT_EQ(sheet.readAll(), plainSheet);
    ASSERT_TRUE(folder.exists(QStringLiteral("Index.html")));

    const ProgramResult plain = runProgram({temp.path()});
    // The page is removed without a word in the output, unlike earlier sheets, whose number the
    // summary gives.
    EXPECT_FALSE(plain.out.contains(QStringLiteral("Index.html"))) << plain.out.toStdString();
    EXPECT_FALSE(folder.exists(QStringLiteral("Index.html")));
}
