/*
 * Checks the text a command-line run shows its user: file names made fit for a terminal, long
 * paths shortened, the hint given when a folder yields no pictures, and one-line problem reports.
 * Most tests walk a table of inputs and exact expected strings, so a change of wording or
 * punctuation has to be made here too. Name quoting is tested alone first and then inside a
 * problem line, which shows that such lines pass their paths through it.
 */
#include <gtest/gtest.h>

#include <QString>

#include "commandline.h"
#include "consoletext.h"
#include "core/filename.h"
#include "core/indexerror.h"
#include "problemlines.h"

using namespace varnello;

// A name without control characters comes back bare, even with a space or an apostrophe. One
// control character switches the whole name to quoting: ordinary runs go in '...', control
// characters in $'...', and the pieces are joined without gaps. Thus "it's" stays as it is, but in
// a name with a newline its apostrophe becomes '\''.
TEST(ConsoleText, NamesWithControlCharactersAreQuotedAsTheShellWould)
{
    const struct {
        QString name;
        QString shown;
    } cases[] = {
        {QStringLiteral("/photos/plain name.jpg"), QStringLiteral("/photos/plain name.jpg")},
        {QStringLiteral("/photos/it's.jpg"), QStringLiteral("/photos/it's.jpg")},
        {QStringLiteral("/photos/a\nb.jpg"), QStringLiteral("'/photos/a'$'\\n''b.jpg'")},
        {QStringLiteral("\nb.jpg"), QStringLiteral("$'\\n''b.jpg'")},
        {QStringLiteral("a.jpg\r"), QStringLiteral("'a.jpg'$'\\r'")},
        {QStringLiteral("tab\there"), QStringLiteral("'tab'$'\\t''here'")},
        // An escape sequence that would retitle the terminal.
        {QStringLiteral("x\x1b]0;owned\x07.jpg"), QStringLiteral("'x'$'\\033'']0;owned'$'\\a''.jpg'")},
        {QStringLiteral("it's\n.jpg"), QStringLiteral("'it'\\''s'$'\\n''.jpg'")},
        {QStringLiteral("del\x7f.jpg"), QStringLiteral("'del'$'\\177''.jpg'")},
        // C1 controls, as their UTF-8 bytes.
        {QStringLiteral("c1") + QChar(0x9B) + QStringLiteral(".jpg"), QStringLiteral("'c1'$'\\302\\233''.jpg'")},
        {QStringLiteral("caf\u00e9.jpg"), QStringLiteral("caf\u00e9.jpg")},
    };
    for (const auto &c : cases) {
        const QString shown = quotedName(c.name);
        EXPECT_EQ(shown, c.shown) << shown.toStdString();
        // Checked apart from the table, so a wrong expected string cannot let a raw C0, DEL or C1
        // character through.
        for (const QChar ch : shown)
            EXPECT_TRUE(ch.unicode() >= 0x20 && ch.unicode() != 0x7F && !(ch.unicode() >= 0x80 && ch.unicode() <= 0x9F))
                << shown.toStdString();
    }
    // Bytes that are not UTF-8 read as U+FFFD, as elsewhere.
    EXPECT_EQ(quotedName(decodeFileName(QByteArray("a\xff\n.jpg"))),
              QStringLiteral("'a\ufffd'$'\\n''.jpg'"));
}

TEST(ConsoleText, MiddleElisionKeepsBothEnds)
{
    // 57 characters long and free of U+2026, so an ellipsis found in the result must be the
    // inserted one.
    const QString path = QStringLiteral("/home/someone/Pictures/2026/Siena/20260714-Siena-0001.jpg");
    EXPECT_EQ(middleElided(path, 100), path);
    // The boundary case: a path that exactly fills the width is not shortened.
    EXPECT_EQ(middleElided(path, path.size()), path);
    // Width 1 leaves room for the ellipsis alone; the prefix and suffix checked below are then
    // empty and match trivially.
    for (const qsizetype width : {1, 2, 10, 31, 40}) {
        const QString shown = middleElided(path, width);
        EXPECT_EQ(shown.size(), width);
        EXPECT_TRUE(shown.contains(QChar(0x2026)));
        // The ellipsis takes one place and the head gets at least half the rest, rounded down:
        // width 10 gives (10 - 1) / 2 = 4 characters.
        EXPECT_TRUE(path.startsWith(shown.left((width - 1) / 2)));
        EXPECT_TRUE(path.endsWith(shown.mid(shown.indexOf(QChar(0x2026)) + 1)));
    }
    // At width 31 the head takes at least 15 places and the ellipsis one, leaving at most 15 for
    // the tail, enough for these 14 characters.
    EXPECT_TRUE(middleElided(path, 31).endsWith(QStringLiteral("Siena-0001.jpg")));
}

// The hint offers only options that would help. With 12 of 14 sub-folders usable as they are, it
// counts the 12 and suggests --recursive alone; with 0 of 3, it counts the 3 and adds --formats
// all.
TEST(ConsoleText, NoPicturesHintSaysWhatWouldDrawTheFolder)
{
    const auto contents = [](std::int64_t files, QStringList extensions, std::int64_t folders,
                             std::int64_t anyFolders, bool cut = false) {
        FolderContents c;
        c.otherFormatFiles = files;
        c.otherFormatExtensions = std::move(extensions);
        c.foldersWithPictures = folders;
        c.foldersWithAnyPictures = anyFolders;
        // A cut walk makes the count a lower bound, so 1 reads "1 or more sub-folders hold", in
        // the plural.
        c.walkCut = cut;
        return c;
    };
    const struct {
        FolderContents contents;
        QString hint;
    } cases[] = {
        {contents(0, {}, 0, 0), QString()},
        {contents(9, {QStringLiteral("HEIC"), QStringLiteral("PNG")}, 0, 0),
         QStringLiteral(" (9 HEIC, PNG files: add --formats all)")},
        {contents(1, {QStringLiteral("TIF")}, 0, 0), QStringLiteral(" (1 TIF file: add --formats all)")},
        {contents(0, {}, 12, 14), QStringLiteral(" (12 sub-folders hold pictures: add --recursive)")},
        {contents(0, {}, 1, 1), QStringLiteral(" (1 sub-folder holds pictures: add --recursive)")},
        {contents(0, {}, 0, 3),
         QStringLiteral(" (3 sub-folders hold pictures of other formats: add --recursive --formats all)")},
        {contents(2, {QStringLiteral("PNG")}, 1, 1),
         QStringLiteral(" (2 PNG files: add --formats all; 1 sub-folder holds pictures: add --recursive)")},
        {contents(0, {}, 1, 1, true),
         QStringLiteral(" (1 or more sub-folders hold pictures: add --recursive)")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(noPicturesHint(c.contents), c.hint);
}

// Every problem on standard error reads "PROGRAM: PATH: MESSAGE: DETAIL",
// the path as the user typed the folder; --quiet keeps the failures only.
TEST(ProblemLines, OneFormForFailuresAndWarnings)
{
    CommandLineRequest request;
    request.folder = QStringLiteral("/home/ann/photos");
    request.givenFolder = QStringLiteral("photos");
    // Paths under this directory are shown under givenFolder instead, joined by a single slash:
    // /home/ann/photos/a.jpg becomes photos/a.jpg. A path elsewhere, such as the one in /srv,
    // keeps its full form.
    request.settings.directory = QStringLiteral("/home/ann/photos/");
    const Problem::Severity failure = Problem::Severity::Failure;
    const Problem::Severity warning = Problem::Severity::Warning;
    const struct {
        // Initialised in the order severity, path, message, detail; an empty path or detail drops
        // out together with its colon.
        Problem problem;
        bool quiet;
        // Empty when nothing is to be printed, as for a warning under quiet.
        QString line;
    } cases[] = {
        {{failure, QStringLiteral("/home/ann/photos/a.jpg"), QStringLiteral("JPEG error #41"),
          QStringLiteral("Empty input file")},
         false, QStringLiteral("varnello-sheets: photos/a.jpg: JPEG error #41: Empty input file\n")},
        {{failure, QStringLiteral("/home/ann/photos/a.jpg"), QStringLiteral("JPEG error #41"),
          QStringLiteral("Empty input file")},
         true, QStringLiteral("varnello-sheets: photos/a.jpg: JPEG error #41: Empty input file\n")},
        {{failure, QString(), QStringLiteral("Out of system resources"), QString()}, true,
         QStringLiteral("varnello-sheets: Out of system resources\n")},
        // A fixed text that names its file is not preceded by the name again.
        {{failure, QStringLiteral("/home/ann/photos/Index1.jpg"),
          QStringLiteral("Cannot create file /home/ann/photos/Index1.jpg"), QStringLiteral("Read-only file system")},
         false, QStringLiteral("varnello-sheets: Cannot create file /home/ann/photos/Index1.jpg: Read-only file system\n")},
        {{warning, QStringLiteral("/srv/b\n.jpg"), QStringLiteral("Premature end of JPEG file"), QString()}, false,
         QStringLiteral("varnello-sheets: '/srv/b'$'\\n''.jpg': warning: Premature end of JPEG file\n")},
        {{warning, QStringLiteral("/home/ann/photos/b.jpg"), QStringLiteral("Premature end of JPEG file"),
          QString()},
         true, QString()},
        {{warning, QString(), QStringLiteral("typeface \"X\" is not installed"), QString()}, false,
         QStringLiteral("varnello-sheets: warning: typeface \"X\" is not installed\n")},
    };
    for (const auto &c : cases) {
        // Set before ProblemLines is built from the request, so each case runs under its own
        // setting.
        request.quiet = c.quiet;
        EXPECT_EQ(ProblemLines(request, QStringLiteral("varnello-sheets")).line(c.problem), c.line)
            << c.line.toStdString();
    }
}
