/*
 * Checks the command line at two levels. The CommandLine tests call parseCommandLine in-process
 * and look at what it returns: a request with its settings, or no request but an exit code and
 * text. The CommandLineProgram tests start the built program on a temporary folder and compare its
 * exit code, both output streams and the files it leaves. Exit codes are 0 for success, help and
 * version, 1 for a run that fails and 2 for a usage error. Output texts are part of the contract
 * here, so rewording a message breaks tests.
 */
#include "commandline.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "testsupport.h"

namespace {

CommandLineResult parse(QStringList arguments)
{
    // The program's name goes first, as in argv, so a test lists only the arguments after it.
    arguments.prepend(QStringLiteral("varnello-sheets"));
    return parseCommandLine(arguments);
}

} // namespace

TEST(CommandLine, DefaultsAreTheStartupSettings)
{
    QTemporaryDir folder;
    const CommandLineResult result = parse({folder.path()});
    // Must be an ASSERT: the lines below dereference the request, which is empty after an error.
    ASSERT_TRUE(result.request);
    const IndexSettings &settings = result.request->settings;
    const IndexSettings startup;
    // The parsed directory ends in a slash even though the argument had none.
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
    EXPECT_FALSE(result.request->dryRun);
}

TEST(CommandLine, EveryOptionReachesItsSetting)
{
    QTemporaryDir folder;
    // Several values sit on the edge of their range (size 200, 9 columns, 3 rows, spaces of 0 and
    // 100), so an off-by-one in a limit shows here. The others check that an empty name is
    // accepted, that a caption keeps its outer spaces and that colour names ignore case.
    const CommandLineResult result = parse(
        {QStringLiteral("--thumb-size=200"), QStringLiteral("--columns=9"), QStringLiteral("--rows=3"),
         QStringLiteral("--hspace=0"), QStringLiteral("--vspace=100"), QStringLiteral("--name="),
         QStringLiteral("--caption= Trip "), QStringLiteral("--background=NAVY"),
         QStringLiteral("--foreground=yellow"), QStringLiteral("--font=DejaVu Serif"),
         QStringLiteral("--border"), QStringLiteral("--frame"), QStringLiteral("--dpi=120"),
         QStringLiteral("--format=png"), QStringLiteral("--dry-run"), QStringLiteral("--quiet"),
         folder.path()});
    ASSERT_TRUE(result.request) << result.error.toStdString();
    const IndexSettings &settings = result.request->settings;
    EXPECT_EQ(settings.thumbSize, 200);
    EXPECT_EQ(settings.thumbsPerRow, 9);
    EXPECT_EQ(settings.thumbRows, 3);
    EXPECT_EQ(settings.horizontalSpace, 0);
    EXPECT_EQ(settings.verticalSpace, 100);
    EXPECT_TRUE(settings.indexName.isEmpty());
    EXPECT_EQ(settings.indexCaption, " Trip ");
    // Colours are stored with blue in the high byte and red in the low one: navy, with blue 0x80
    // alone, is 0x800000, and yellow, full red and green, is 0x00FFFF.
    EXPECT_EQ(settings.backgroundColor, 0x800000u);
    EXPECT_EQ(settings.foregroundColor, 0x00FFFFu);
    EXPECT_EQ(settings.fontName, "DejaVu Serif");
    EXPECT_TRUE(settings.addBorder);
    EXPECT_TRUE(settings.addFrame);
    EXPECT_EQ(result.request->options.pixelsPerInch, 120);
    EXPECT_EQ(result.request->options.format, SheetFormat::Png);
    EXPECT_TRUE(result.request->dryRun);
    EXPECT_TRUE(result.request->quiet);
}

TEST(CommandLine, UsageErrorsNameTheOptionAndExitTwo)
{
    QTemporaryDir folder;
    // Each bad argument is parsed alone with a valid folder, so it is the only cause of the error.
    // The second text need only occur somewhere in the message.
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
        {"--format=gif", "--format must be jpeg or png"},
        {"--no-such-option", "no-such-option"},
    };
    for (const auto &c : cases) {
        const CommandLineResult result = parse({QString::fromUtf8(c.argument), folder.path()});
        EXPECT_FALSE(result.request) << c.argument;
        EXPECT_EQ(result.exitCode, 2) << c.argument;
        EXPECT_TRUE(result.error.contains(QString::fromUtf8(c.mentions))) << result.error.toStdString();
        EXPECT_EQ(result.error.count(u'\n'), 2) << "one line and a hint: " << result.error.toStdString();
    }
    // No folder, two folders and a folder that does not exist are usage errors too.
    EXPECT_EQ(parse({}).exitCode, 2);
    EXPECT_EQ(parse({folder.path(), folder.path()}).exitCode, 2);
    EXPECT_EQ(parse({folder.filePath(QStringLiteral("missing"))}).exitCode, 2);
}

TEST(CommandLine, HelpAndVersionExitZero)
{
    const CommandLineResult help = parse({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    // Help yields no request, just as an error does; the exit code is what tells the two apart.
    EXPECT_FALSE(help.request);
    EXPECT_TRUE(help.output.contains(QStringLiteral("--dry-run")));
    const CommandLineResult version = parse({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.output.startsWith(QStringLiteral("varnello-sheets ")));
}

namespace {

// What one finished run of the program left behind, with both streams decoded as UTF-8.
struct ProgramResult
{
    int exitCode;
    QString out;
    QString err;
};

// Runs the built program to its end, for at most 120 seconds. QProcess collects both streams while
// waiting, so long output cannot block the child. The check is an EXPECT because gtest's ASSERT
// macros work only in functions that return void.
ProgramResult runProgram(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(VARNELLO_SHEETS_PROGRAM), arguments);
    EXPECT_TRUE(process.waitForFinished(120000));
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// Creates an empty file, or empties one that exists. A failed ASSERT leaves only this helper, not
// the test that called it.
void touch(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

} // namespace

TEST(CommandLineProgram, DryRunPrintsThePlanAndWritesNothing)
{
    // With the default settings a sheet takes 25 pictures, so 26 are the fewest that need a second
    // one, planned as pictures 26-26. The numbers are padded to two digits (p01 to p26) so that
    // name order is also number order.
    QTemporaryDir folder;
    for (int i = 1; i <= 26; ++i)
        touch(folder.filePath(QStringLiteral("p%1.jpg").arg(i, 2, 10, QChar(u'0'))));
    touch(folder.filePath(QStringLiteral("notes.txt")));

    const ProgramResult result = runProgram({QStringLiteral("--dry-run"), folder.path()});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    QStringList expected;
    for (int i = 1; i <= 26; ++i)
        expected << folder.filePath(QStringLiteral("p%1.jpg").arg(i, 2, 10, QChar(u'0')));
    // The space at the end belongs to the expected text, since the whole output is compared
    // exactly.
    expected << QStringLiteral("26 files found ");
    expected << folder.filePath(QStringLiteral("Index1.jpg: 750 x 1000, pictures 1-25"));
    expected << folder.filePath(QStringLiteral("Index2.jpg: 750 x 1000, pictures 26-26"));
    EXPECT_EQ(result.out, expected.join(u'\n') + u'\n');
    EXPECT_TRUE(result.err.isEmpty()) << result.err.toStdString();
    // 26 pictures and notes.txt make 27; a 28th file would mean that the dry run had written
    // something.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 27);
}

TEST(CommandLineProgram, DryRunOfAnEmptyFolderPrintsTheCountOnly)
{
    QTemporaryDir folder;
    // A folder without pictures is not an error: the run exits 0 and plans no sheet.
    const ProgramResult result = runProgram({QStringLiteral("--dry-run"), folder.path()});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, QStringLiteral("0 files found \n"));
}

TEST(CommandLineProgram, UsageErrorIsOneLineOnStandardError)
{
    QTemporaryDir folder;
    const ProgramResult result = runProgram({QStringLiteral("--rows=12"), folder.path()});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(result.out.isEmpty());
    // Only the start is compared, because a hint follows the message.
    EXPECT_TRUE(result.err.startsWith(QStringLiteral("varnello-sheets: --rows must be 3 to 9")))
        << result.err.toStdString();
}

TEST(CommandLineProgram, RunPrintsEachStatusOnItsOwnLineWhenNotATerminal)
{
    QTemporaryDir folder;
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
        ASSERT_TRUE(QFile::copy(testDataPath(QStringLiteral("hopper.jpg")),
                                folder.filePath(QString::fromLatin1(name))));
    // QProcess gives the program a pipe as standard output, which is what makes this the case
    // without a terminal.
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
    EXPECT_EQ(result.out, expected.join(u'\n') + u'\n');
    EXPECT_TRUE(QFile::exists(dir + "Index1.jpg"));

    // Runs in the same folder, which now also holds Index1.jpg. The PNG sheet has another name, so
    // finding it proves that this second run wrote it even though it printed nothing.
    const ProgramResult quiet = runProgram({QStringLiteral("--quiet"), QStringLiteral("--format=png"), folder.path()});
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_TRUE(quiet.out.isEmpty());
    EXPECT_TRUE(QFile::exists(dir + "Index1.png"));
}

TEST(CommandLineProgram, FailedRunPrintsTheMessageAndExitsOne)
{
    QTemporaryDir folder;
    // A file of no bytes has a picture's name but cannot be decoded, and as the only picture it
    // makes the run fail.
    touch(folder.filePath(QStringLiteral("empty.jpg")));
    const ProgramResult result = runProgram({QStringLiteral("--quiet"), folder.path()});
    EXPECT_EQ(result.exitCode, 1);
    // Named even with --quiet, by its full path.
    EXPECT_EQ(result.err, "varnello-sheets: " + folder.filePath(QStringLiteral("empty.jpg")) + ": JPEG error #41\n");
    // The failed run leaves no sheet behind, not even a partial one.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("empty.jpg")});
}
