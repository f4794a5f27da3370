/*
 * Runs the sheet program as a child process on throwaway folder trees and checks what its user
 * would see: exit code, both output streams and the exact files left on disk. The tests build
 * their trees in QTemporaryDir folders, start the program through runProgram, then compare
 * listings from filesUnder or sheetsUnder. Runs within one test often build on the files of
 * earlier ones, so their order matters. The manifest tests also read back the JSON lines a run has
 * written and hold them against the pictures. Two tests need more than runProgram: one reads the
 * output from a terminal, the other forks a process that holds a folder's lock.
 */
#include <csignal>
#include <functional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "programrun.h"
#include "testsupport.h"

namespace {

// Makes each folder of `pictures` ("a/b" or "." for the root) with that
// many small pictures in it.
void makeTree(const QString &root, const std::vector<std::pair<QString, int>> &pictures)
{
    for (const auto &[folder, count] : pictures) {
        // ASSERT_TRUE returns from this function alone, which is why it must be void; the calling
        // test goes on after a failure here.
        ASSERT_TRUE(QDir(root).mkpath(folder));
        // A count of 0 leaves the folder there but empty; 3 gives p0.jpg, p1.jpg and p2.jpg.
        for (int i = 0; i < count; ++i)
            writePicture(QStringLiteral("%1/%2/p%3.jpg").arg(root, folder).arg(i));
    }
}

QStringList sheetsUnder(const QString &root)
{
    QStringList sheets;
    for (const QString &file : filesUnder(root)) {
        if (QFileInfo(file).fileName().startsWith(QStringLiteral("Index")))
            sheets << file;
    }
    return sheets;
}

// The closing line, its time with one decimal.
QRegularExpression closingLine(const QString &counts)
{
    // The counts are escaped because they are matched as plain text. The group in front ties them
    // to the start of a line, and the newline and $ at the end let no further text follow: "...; 6
    // pictures in 0.4 s" has to close the output.
    return QRegularExpression(QStringLiteral("(^|\\n)") + QRegularExpression::escape(counts)
                              + QStringLiteral(" in \\d+\\.\\d s\\n$"));
}

} // namespace

// The tree has pictures at the root and at two depths, an empty folder, and a raw folder at two
// depths. The one --exclude=raw must drop both raw and x/raw, while --exclude=a/p1.jpg takes a
// single file out of a.
TEST(TreeRun, RecursiveMakesSheetsInEveryFolderThatHoldsPictures)
{
    QTemporaryDir root;
    makeTree(root.path(), {{".", 2}, {"a", 2}, {"a/b", 3}, {"empty", 0}, {"raw", 1}, {"x/raw", 1}});

    // Without --recursive, as before: the root's sheet alone.
    ASSERT_EQ(runProgram({QStringLiteral("--quiet"), root.path()}).exitCode, 0);
    EXPECT_EQ(sheetsUnder(root.path()), QStringList({"Index1.jpg"}));

    const ProgramResult result = runProgram({QStringLiteral("--recursive"), QStringLiteral("--exclude=raw"),
                                             QStringLiteral("--exclude=a/p1.jpg"), root.path()});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(result.err.isEmpty()) << result.err.toStdString();
    EXPECT_EQ(sheetsUnder(root.path()), QStringList({"Index1.jpg", "a/Index1.jpg", "a/b/Index1.jpg"}));
    // The root's sheet of the first run is not one of its pictures now.
    EXPECT_TRUE(result.out.startsWith(QStringLiteral(".: 2 pictures, 1 sheet written\n"
                                                     "a: 1 picture, 1 sheet written\n"
                                                     "a/b: 3 pictures, 1 sheet written\n")))
        << result.out.toStdString();
    // The pictures are 2 + 1 + 3 = 6. The empty folder and the excluded ones are not among the 3
    // folders counted, neither as made nor as failed.
    EXPECT_TRUE(result.out.contains(closingLine("3 folders: 3 made, 0 up to date, 0 failed; 6 pictures")))
        << result.out.toStdString();
    // Laid out for the one picture left in a: one column.
    EXPECT_EQ(QImage(root.filePath("a/Index1.jpg")).width(), 120 + 2 * 25);
}

TEST(TreeRun, OutputMirrorsTheTreeAndLeavesTheFolderAlone)
{
    QTemporaryDir root;
    QTemporaryDir out;
    makeTree(root.path(), {{".", 1}, {"a/b", 2}, {"c", 1}});
    // Taken before any run with --output; each later comparison with it shows that nothing was
    // added beside the pictures.
    const QStringList before = filesUnder(root.path());

    // Neither new nor new/sheets exists yet, so the program has to make the whole path.
    const QString sheets = out.filePath(QStringLiteral("new/sheets"));
    ASSERT_EQ(runProgram({QStringLiteral("--recursive"), QStringLiteral("--output"), sheets, root.path()}).exitCode, 0);
    EXPECT_EQ(filesUnder(root.path()), before);
    EXPECT_EQ(sheetsUnder(sheets), QStringList({"Index1.jpg", "a/b/Index1.jpg", "c/Index1.jpg"}));

    // Without --recursive: the folder's own sheets, into DIR itself.
    const QString one = out.filePath(QStringLiteral("one"));
    ASSERT_EQ(runProgram({QStringLiteral("--output=") + one, root.filePath("a/b")}).exitCode, 0);
    EXPECT_EQ(filesUnder(one), QStringList({"Index1.jpg"}));
    EXPECT_EQ(filesUnder(root.path()), before);

    // An output tree inside the folder is not walked as pictures, run after run.
    const QString inside = root.filePath(QStringLiteral("sheets"));
    // The second run meets the sheets that the first one left in the output folder, below the very
    // root it walks.
    for (int run = 0; run < 2; ++run) {
        const ProgramResult result = runProgram({QStringLiteral("--recursive"), QStringLiteral("--output"),
                                                 inside, root.path()});
        EXPECT_EQ(result.exitCode, 0);
        // Each folder here gets one sheet, reported in the singular as "1 sheet written", so the
        // plural would point to the output folder having been walked.
        EXPECT_FALSE(result.out.contains(QStringLiteral("sheets"))) << result.out.toStdString();
    }
    EXPECT_EQ(sheetsUnder(inside), QStringList({"Index1.jpg", "a/b/Index1.jpg", "c/Index1.jpg"}));
}

// A link where the output tree has a folder, or a followed link out of the
// folder without --output: that folder fails, nothing lands where the link
// points, and the others are made with --keep-going.
TEST(TreeRun, NothingIsWrittenOutsideTheOutputTree)
{
    QTemporaryDir root;
    QTemporaryDir out;
    QTemporaryDir elsewhere;
    makeTree(root.path(), {{"a", 1}, {"b", 1}});
    // The link stands where the mirror of folder a would go. Its target is a temporary folder of
    // its own, so that a file written through the link would show up there.
    ASSERT_EQ(::symlink(elsewhere.path().toLocal8Bit(), out.filePath("a").toLocal8Bit()), 0);
    const ProgramResult linked = runProgram({QStringLiteral("--recursive"), QStringLiteral("--keep-going"),
                                             QStringLiteral("--output"), out.path(), root.path()});
    EXPECT_EQ(linked.exitCode, 1);
    EXPECT_TRUE(linked.err.contains(QStringLiteral("Will not write into %1: it is a symbolic link").arg(out.filePath("a"))))
        << linked.err.toStdString();
    EXPECT_TRUE(filesUnder(elsewhere.path()).isEmpty());
    EXPECT_TRUE(QFile::exists(out.filePath("b/Index1.jpg")));
    // The picture in a is counted although its folder failed: the 2 pictures are those found, not
    // those drawn.
    EXPECT_TRUE(linked.out.contains(closingLine("2 folders: 1 made, 0 up to date, 1 failed; 2 pictures")))
        << linked.out.toStdString();

    QTemporaryDir outsidePictures;
    writePicture(outsidePictures.filePath("p.jpg"));
    // From here on the root has a third folder, z, which is reached through the link only.
    ASSERT_EQ(::symlink(outsidePictures.path().toLocal8Bit(), root.filePath("z").toLocal8Bit()), 0);
    const ProgramResult followed = runProgram({QStringLiteral("--recursive"), QStringLiteral("--follow-links"),
                                               QStringLiteral("--keep-going"), root.path()});
    EXPECT_EQ(followed.exitCode, 1);
    EXPECT_TRUE(followed.err.contains(QStringLiteral("give --output"))) << followed.err.toStdString();
    EXPECT_EQ(filesUnder(outsidePictures.path()), QStringList({"p.jpg"}));
    EXPECT_EQ(sheetsUnder(root.path()), QStringList({"a/Index1.jpg", "b/Index1.jpg"}));

    // With --output the linked folder is read and mirrored like any other.
    const ProgramResult mirrored = runProgram({QStringLiteral("--recursive"), QStringLiteral("--follow-links"),
                                               QStringLiteral("--output"), out.filePath("all"), root.path()});
    EXPECT_EQ(mirrored.exitCode, 0) << mirrored.err.toStdString();
    // The mirror of a is now all/a, clear of the link that still stands at a in the same output
    // folder.
    EXPECT_EQ(sheetsUnder(out.filePath("all")), QStringList({"a/Index1.jpg", "b/Index1.jpg", "z/Index1.jpg"}));
}

// A folder whose sheet cannot be written (a folder stands at its name), and
// a folder that cannot be read: the run stops there, or goes on with
// --keep-going and counts them failed.
TEST(TreeRun, FailingFoldersStopTheRunUnlessKeepGoing)
{
    const bool root = ::geteuid() == 0;
    for (const bool unreadable : {false, true}) {
        if (unreadable && root)
            continue; // a folder cannot be made unreadable for root
        SCOPED_TRACE(unreadable ? "unreadable folder" : "sheet name taken by a folder");
        QTemporaryDir tree;
        // The failing folder b comes between a and c, so the sheet of c tells whether the run went
        // on past the failure.
        makeTree(tree.path(), {{"a", 1}, {"b", 1}, {"c", 1}});
        const QString bad = tree.filePath("b");
        // WriteOwner alone takes away the rights to list b and to enter it. In the other case a
        // folder named Index1.jpg blocks the sheet's name while the picture in b stays readable.
        if (unreadable)
            ASSERT_TRUE(QFile::setPermissions(bad, QFileDevice::WriteOwner));
        else
            ASSERT_TRUE(QDir(bad).mkdir(QStringLiteral("Index1.jpg")));

        const ProgramResult stopped = runProgram({QStringLiteral("--recursive"), tree.path()});
        EXPECT_EQ(stopped.exitCode, 1);
        // The path must come up exactly once: the failure names its folder, and no second message
        // repeats it.
        EXPECT_TRUE(stopped.err.startsWith(QStringLiteral("varnello-sheets: ")) && stopped.err.count(bad) == 1)
            << stopped.err.toStdString();
        EXPECT_FALSE(QFile::exists(tree.filePath("c/Index1.jpg")));

        // The stopped run may already have made the sheet of a. With no manifest in play, a is
        // still expected to count as made here and not as up to date.
        const ProgramResult kept = runProgram({QStringLiteral("--recursive"), QStringLiteral("--keep-going"),
                                               tree.path()});
        // This has to happen before the iteration ends: QTemporaryDir deletes the tree in its
        // destructor, which needs the rights to list and enter b.
        QFile::setPermissions(bad, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        EXPECT_EQ(kept.exitCode, 1);
        EXPECT_TRUE(kept.err.startsWith(QStringLiteral("varnello-sheets: ")) && kept.err.count(bad) == 1)
            << kept.err.toStdString();
        EXPECT_TRUE(QFile::exists(tree.filePath("a/Index1.jpg")));
        EXPECT_TRUE(QFile::exists(tree.filePath("c/Index1.jpg")));
        // An unreadable b yields no pictures to count, which leaves the 2 of a and c. When only
        // the sheet's name is blocked, the picture in b has been found before the write fails, so
        // the count is 3.
        EXPECT_TRUE(kept.out.contains(closingLine(
            unreadable ? QStringLiteral("3 folders: 2 made, 0 up to date, 1 failed; 2 pictures")
                       : QStringLiteral("3 folders: 2 made, 0 up to date, 1 failed; 3 pictures"))))
            << kept.out.toStdString();
    }
}

// N shards, each into an output tree of its own, make every folder's sheets
// exactly once; --shard auto finds its part in a Slurm job array.
TEST(TreeRun, ShardsCoverTheTreeOnce)
{
    QTemporaryDir root;
    QTemporaryDir out;
    // With the root and nine event folders there are ten, which three shards cannot share evenly.
    std::vector<std::pair<QString, int>> folders{{".", 1}};
    for (int i = 0; i < 9; ++i)
        folders.push_back({QStringLiteral("year/event %1").arg(i), 1});
    makeTree(root.path(), folders);

    // Gathers the sheets of all three output trees. A folder made by two shards would stand in the
    // list twice, and one made by none would be missing, so comparing whole lists catches both.
    QStringList all;
    for (int k = 1; k <= 3; ++k) {
        const QString part = out.filePath(QString::number(k));
        const ProgramResult result = runProgram({QStringLiteral("--recursive"), QStringLiteral("--quiet"),
                                                 QStringLiteral("--shard=%1/3").arg(k),
                                                 QStringLiteral("--output"), part, root.path()});
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        all << sheetsUnder(part);
    }
    // The shards come one after another, so their joined list is not in path order. Sorting puts
    // Index1.jpg first, as capitals come before small letters, just as the expected list has it.
    all.sort();
    QStringList expected{"Index1.jpg"};
    for (int i = 0; i < 9; ++i)
        expected << QStringLiteral("year/event %1/Index1.jpg").arg(i);
    EXPECT_EQ(all, expected);

    // A changed copy of this process's environment, handed to the child runs only; the test
    // process keeps its own.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Task 2 of an array that starts at 1 and has 3 tasks is the second part, so the result must
    // equal that of --shard=2/3, which the loop above left in the folder named 2.
    environment.insert(QStringLiteral("SLURM_ARRAY_TASK_ID"), QStringLiteral("2"));
    environment.insert(QStringLiteral("SLURM_ARRAY_TASK_MIN"), QStringLiteral("1"));
    environment.insert(QStringLiteral("SLURM_ARRAY_TASK_COUNT"), QStringLiteral("3"));
    const QString automatic = out.filePath(QStringLiteral("auto"));
    ASSERT_EQ(runProgram({QStringLiteral("--recursive"), QStringLiteral("--quiet"), QStringLiteral("--shard=auto"),
                          QStringLiteral("--output"), automatic, root.path()},
                         environment).exitCode, 0);
    EXPECT_EQ(sheetsUnder(automatic), sheetsUnder(out.filePath(QStringLiteral("2"))));

    // The other two variables stay set, so the missing task number alone has to be refused.
    environment.remove(QStringLiteral("SLURM_ARRAY_TASK_ID"));
    const ProgramResult missing = runProgram({QStringLiteral("--recursive"), QStringLiteral("--shard=auto"),
                                              root.path()}, environment);
    EXPECT_EQ(missing.exitCode, 2);
    // The failed run had no --output, so sheets made in spite of the error would lie here. The
    // runs before it wrote to the other temporary folder only.
    EXPECT_TRUE(sheetsUnder(root.path()).isEmpty());
}

TEST(TreeRun, TerminalShowsFoldersRateAndTimeLeftThenTheClosingLine)
{
    QTemporaryDir root;
    makeTree(root.path(), {{"a", 2}, {"b", 2}, {"c", 2}});
    // Starts at a value the check below rejects, in case runOnTerminal returns without setting it.
    int exitCode = -1;
    const QString shown = QString::fromUtf8(runOnTerminal({QStringLiteral("--recursive"), root.path()}, exitCode));
    EXPECT_EQ(exitCode, 0);
    // Before any picture is done there is no rate to work out, so dashes take its place and no
    // time left is shown.
    EXPECT_TRUE(shown.contains(QStringLiteral("\rfolders 0/3, -- pictures/s (a 0/0)"))) << shown.toStdString();
    // The last folder has both its pictures done but is not yet counted itself, hence 2/3 beside c
    // 2/2. Rate and time vary from run to run, so only their form is matched.
    EXPECT_TRUE(shown.contains(QRegularExpression(
        QStringLiteral("\\rfolders 2/3, \\d+\\.\\d pictures/s, \\d+:\\d\\d left \\(c 2/2\\)"))))
        << shown.toStdString();
    // The closing line takes the progress line's place; the terminal turns
    // "\n" into "\r\n".
    EXPECT_TRUE(shown.contains(QRegularExpression(QStringLiteral(
        "\\r\\x1b\\[K3 folders: 3 made, 0 up to date, 0 failed; 6 pictures in \\d+\\.\\d s\\r\\n$"))))
        << shown.toStdString();
}

TEST(TreeRun, TreeOptionsNeedRecursive)
{
    QTemporaryDir root;
    // Each option is tried by itself, so that the message and the exit code can be put down to
    // that one option.
    for (const char *option : {"--exclude=raw", "--follow-links", "--shard=1/2"}) {
        const ProgramResult result = runProgram({QString::fromUtf8(option), root.path()});
        EXPECT_EQ(result.exitCode, 2) << option;
        EXPECT_TRUE(result.err.contains(QStringLiteral("give it with --recursive"))) << result.err.toStdString();
    }
    // Part 4 of 3 is out of range. As --recursive is given here, exit code 2 comes from the shard
    // value and not from the missing option tested above.
    const ProgramResult badShard = runProgram({QStringLiteral("--recursive"), QStringLiteral("--shard=4/3"),
                                               root.path()});
    EXPECT_EQ(badShard.exitCode, 2);
}

namespace {

// Returns one object per line of the manifest, in file order. A file that does not open is
// recorded as a failure and gives an empty list, so callers check the size before they index. A
// line that is not JSON still counts, as an empty object. ASSERT macros cannot be used in a
// function that returns a value.
std::vector<QJsonObject> manifestLines(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    std::vector<QJsonObject> lines;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // A newline at the end of the file leaves an empty last piece after the split, which is no
        // entry.
        if (!line.isEmpty())
            lines.push_back(QJsonDocument::fromJson(line).object());
    }
    return lines;
}

// Gives the hash as small hex digits, the form in which the manifest's own field is compared with
// it.
QByteArray sha256Of(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
}

} // namespace

// Twelve pictures on sheets of nine, one of them with no readable header:
// each picture's line names the sheet, page, row and column it stands in,
// its pixel size, file size and hash; the damaged one, which leaves the
// layout, has no cell and says why. The first line holds the settings.
TEST(TreeRun, ManifestMapsEveryPictureToItsCell)
{
    QTemporaryDir root;
    QTemporaryDir out;
    // The number is padded to two digits, p00 to p11, so that order by name is also order by
    // number; without the padding p10 would come before p2.
    for (int i = 0; i < 12; ++i)
        writePicture(root.filePath(QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0'))));
    QFile damaged(root.filePath("p05.jpg"));
    // ReadWrite keeps the bytes already there, so the resize leaves the file's own beginning in
    // place. WriteOnly would empty the file first.
    ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
    damaged.resize(200);
    damaged.close();

    // A camera's photo, which says when it was taken.
    ASSERT_TRUE(QFile::copy(testDataPath(QStringLiteral("jpg_Canon_40D.jpg")), root.filePath("z-camera.jpg")));

    const ProgramResult result = runProgram({QStringLiteral("--manifest"), QStringLiteral("--keep-going"),
                                             QStringLiteral("--columns=3"), QStringLiteral("--rows=3"),
                                             QStringLiteral("--output"), out.path(), root.path()});
    // With --keep-going a picture left out gives exit code 3, even though the sheets were made.
    EXPECT_EQ(result.exitCode, 3) << result.err.toStdString();
    const std::vector<QJsonObject> lines = manifestLines(out.filePath("Index.manifest.jsonl"));
    // One line of settings, the twelve numbered pictures with the damaged one among them, and the
    // camera's photo: 1 + 12 + 1 = 14. This is an ASSERT because the fixed indexes below would run
    // past the end of a shorter list.
    ASSERT_EQ(lines.size(), 14u);
    EXPECT_EQ(lines[13].value("path").toString(), "z-camera.jpg");
    EXPECT_EQ(lines[13].value("captured").toString(), "2008-05-30T15:56:01");
    const QJsonObject settings = lines[0].value("settings").toObject();
    EXPECT_EQ(lines[0].value("varnello-manifest").toInt(), 1);
    EXPECT_EQ(settings.value("columns").toInt(), 3);
    EXPECT_EQ(settings.value("rows").toInt(), 3);
    EXPECT_EQ(settings.value("format").toString(), "jpeg");
    for (int i = 0; i < 12; ++i) {
        const QJsonObject &line = lines[std::size_t(i) + 1];
        const QString name = QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(line.value("path").toString(), name);
        // Size and hash are checked ahead of the branch for the damaged picture, so p05.jpg must
        // have them too, taken over its 200 bytes.
        EXPECT_EQ(line.value("size").toInteger(), QFileInfo(root.filePath(name)).size());
        EXPECT_EQ(line.value("sha256").toString().toLatin1(), sha256Of(root.filePath(name)));
        EXPECT_TRUE(line.value("captured").isNull());
        if (i == 5) {
            EXPECT_FALSE(line.value("error").toString().isEmpty());
            EXPECT_FALSE(line.contains("sheet") || line.contains("width"));
            continue;
        }
        // The damaged picture takes no cell, so those after it move up by one. Cells count from 0,
        // while pages, rows and columns count from 1. For p10.jpg the cell is 9: page 9 / 9 + 1 =
        // 2, row 9 % 9 / 3 + 1 = 1, column 9 % 3 + 1 = 1, on Index2.jpg.
        const int cell = i < 5 ? i : i - 1;
        EXPECT_EQ(line.value("page").toInt(), cell / 9 + 1);
        EXPECT_EQ(line.value("row").toInt(), cell % 9 / 3 + 1);
        EXPECT_EQ(line.value("column").toInt(), cell % 3 + 1);
        EXPECT_EQ(line.value("sheet").toString(), QStringLiteral("Index%1.jpg").arg(cell / 9 + 1));
        EXPECT_TRUE(QFile::exists(out.filePath(line.value("sheet").toString())));
        // This is the size of the picture file itself, not the size at which it is drawn on the
        // sheet.
        EXPECT_EQ(line.value("width").toInt(), 40);
        EXPECT_EQ(line.value("height").toInt(), 30);
    }
}

// After a run with --manifest, a change to folder a alone: a is remade and
// b left up to date, unless the change touches every folder.
TEST(TreeRun, RerunsRemakeOnlyTheFoldersThatChanged)
{
    // The change names the case in the failure trace, apply alters folder a between the two runs,
    // and the arguments go to the second run only. Whether b is remade is a field, but a is
    // expected to be remade in each case except "nothing".
    const struct {
        const char *change;
        std::function<void(const QString &)> apply;
        QStringList arguments;
        bool bRemade;
    } cases[] = {
        {"nothing", [](const QString &) {}, {}, false},
        {"touch", [](const QString &a) {
             QFile file(a + "/p0.jpg");
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             // A minute ahead, so that the time surely differs from the one recorded moments ago
             // by the first run. The contents stay as they were, and a is remade all the same.
             ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
         }, {}, false},
        {"rename", [](const QString &a) { ASSERT_TRUE(QFile::rename(a + "/p0.jpg", a + "/q0.jpg")); }, {}, false},
        {"replace with the same size", [](const QString &a) {
             QFile file(a + "/p0.jpg");
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             // Overwrites three bytes in the middle of the file, so its size gives no hint of the
             // change.
             ASSERT_TRUE(file.seek(100));
             ASSERT_EQ(file.write("xyz"), 3);
         }, {}, false},
        {"new picture", [](const QString &a) { writePicture(a + "/p9.jpg"); }, {}, false},
        {"sheet deleted", [](const QString &a) { ASSERT_TRUE(QFile::remove(a + "/Index1.jpg")); }, {}, false},
        {"run cut short before a", [](const QString &a) { ASSERT_TRUE(QFile::remove(a + "/Index.manifest.jsonl")); }, {}, false},
        {"settings", [](const QString &) {}, {QStringLiteral("--columns=4")}, true},
        {"formats", [](const QString &) {}, {QStringLiteral("--formats=jpeg,png")}, true},
        {"srgb", [](const QString &) {}, {QStringLiteral("--srgb")}, true},
        {"previews", [](const QString &) {}, {QStringLiteral("--previews")}, true},
        {"force", [](const QString &) {}, {QStringLiteral("--force")}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.change);
        QTemporaryDir root;
        makeTree(root.path(), {{"a", 2}, {"b", 2}});
        const QStringList run{QStringLiteral("--recursive"), QStringLiteral("--manifest"), root.path()};
        ASSERT_EQ(runProgram(run).exitCode, 0);
        c.apply(root.filePath("a"));
        // The extra options go in front of the folder, which stays the last argument.
        const ProgramResult rerun = runProgram(c.arguments + run);
        EXPECT_EQ(rerun.exitCode, 0) << rerun.err.toStdString();
        // The case is told by its text, so renaming "nothing" in the table would turn this
        // expectation around.
        const bool aRemade = QLatin1String(c.change) != QLatin1String("nothing");
        // The number of pictures is left open because it differs: 3 after a new picture, 2 in the
        // other cases. MultilineOption lets ^ and $ match at any line, as other lines stand around
        // this one.
        EXPECT_EQ(rerun.out.contains(QRegularExpression("^a: \\d pictures, 1 sheet written$",
                                                        QRegularExpression::MultilineOption)), aRemade)
            << rerun.out.toStdString();
        EXPECT_EQ(rerun.out.contains(QStringLiteral("b: up to date\n")), !c.bRemade) << rerun.out.toStdString();
        // Two of the cases delete one of these files, so the second run must have put it back.
        EXPECT_TRUE(QFile::exists(root.filePath("a/Index1.jpg")));
        EXPECT_TRUE(QFile::exists(root.filePath("a/Index.manifest.jsonl")));
    }
}

// Verify reads every picture again: a change that keeps the size and the
// time shows through the hash. It writes nothing.
TEST(TreeRun, VerifyReportsMissingChangedAndNewFiles)
{
    QTemporaryDir root;
    makeTree(root.path(), {{"a", 3}, {"b", 1}});
    ASSERT_EQ(runProgram({QStringLiteral("--recursive"), QStringLiteral("--manifest"), root.path()}).exitCode, 0);
    const QStringList verify{QStringLiteral("--recursive"), QStringLiteral("--verify"), root.path()};
    const ProgramResult clean = runProgram(verify);
    EXPECT_EQ(clean.exitCode, 0);
    EXPECT_EQ(clean.out, "2 folders verified: 2 match, 0 differ\n");

    ASSERT_TRUE(QFile::remove(root.filePath("a/p0.jpg")));
    writePicture(root.filePath("a/new.jpg"));
    const QString changed = root.filePath("a/p1.jpg");
    // Read before the write below, which gives the file a new time.
    const QDateTime modified = QFileInfo(changed).lastModified();
    {
        QFile file(changed);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek(100));
        ASSERT_EQ(file.write("xyz"), 3);
        // Closing writes out the buffered bytes before the time is set. If they were still waiting
        // in the buffer, writing them later would move the time on again. The file is then opened
        // once more because setFileTime works on an open file only.
        file.close();
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    // Taken after the edits, so any difference later is the doing of the verify run.
    const QStringList before = filesUnder(root.path());
    const ProgramResult result = runProgram(verify);
    EXPECT_EQ(result.exitCode, 4);
    // Only what differs is listed: p2.jpg is unchanged and goes unnamed, and b, which matches, has
    // no heading. The closing line also turns to the singular, "1 matches, 1 differs", where the
    // first verify said "2 match, 0 differ".
    EXPECT_EQ(result.out, "a:\n  changed: p1.jpg\n  new: new.jpg\n  missing: p0.jpg\n"
                          "2 folders verified: 1 matches, 1 differs\n");
    EXPECT_EQ(filesUnder(root.path()), before);
}

// A name that is not UTF-8 keeps its bytes in the manifest, so the re-run
// finds the very same file and leaves the folder alone.
TEST(TreeRun, ManifestKeepsNamesThatAreNotUtf8)
{
    QTemporaryDir root;
    writePicture(root.filePath("plain.jpg"));
    // The name is put together as bytes, since a lone 0xe9 is not valid UTF-8 and would not come
    // through a QString round trip unharmed.
    const QByteArray odd = QFile::encodeName(root.path()) + "/caf\xe9.jpg";
    // A hard link made by the system call takes the raw bytes as they are, and gives the second
    // name a readable picture without copying one.
    ASSERT_EQ(::link(QFile::encodeName(root.filePath("plain.jpg")).constData(), odd.constData()), 0);
    const QStringList run{QStringLiteral("--manifest"), root.path()};
    ASSERT_EQ(runProgram(run).exitCode, 0);
    const std::vector<QJsonObject> lines = manifestLines(root.filePath("Index.manifest.jsonl"));
    ASSERT_EQ(lines.size(), 3u);
    // The bytes of the name in hex: 63 61 66 is "caf", e9 the odd byte, and 2e 6a 70 67 is ".jpg".
    // It sorts before plain.jpg and so follows the settings line directly.
    EXPECT_EQ(lines[1].value("path_bytes").toString(), "636166e92e6a7067");
    const ProgramResult rerun = runProgram(run);
    EXPECT_TRUE(rerun.out.contains(QStringLiteral(".: up to date\n"))) << rerun.out.toStdString();
    EXPECT_EQ(runProgram({QStringLiteral("--verify"), root.path()}).exitCode, 0);
}

TEST(TreeRun, DryRunListsEachFolderAndWritesNothing)
{
    QTemporaryDir root;
    // Thirty pictures are more than one sheet holds here, which brings out the form with a first
    // and a last sheet. Folder b has no pictures of its own and gets no line.
    makeTree(root.path(), {{"a", 2}, {"b/c", 30}});
    const QStringList before = filesUnder(root.path());
    const ProgramResult result = runProgram({QStringLiteral("--recursive"), QStringLiteral("--dry-run"),
                                             QStringLiteral("--manifest"), root.path()});
    EXPECT_EQ(result.exitCode, 0);
    // One arg call fills in each %1 in the text, so the root's path is given only once.
    EXPECT_EQ(result.out, QStringLiteral("a: 2 pictures, 1 sheet (%1/a/Index1.jpg)\n"
                                         "b/c: 30 pictures, 2 sheets (%1/b/c/Index1.jpg ... %1/b/c/Index2.jpg)\n"
                                         "2 folders with pictures, 32 files found\n").arg(root.path()));
    EXPECT_EQ(filesUnder(root.path()), before);

    // The printed page and its grid are the same for every folder: said
    // once, before the folders, as a folder's dry run says them.
    const ProgramResult print = runProgram({QStringLiteral("--recursive"), QStringLiteral("--dry-run"),
                                            QStringLiteral("--layout=print"), root.path()});
    EXPECT_EQ(print.exitCode, 0);
    const QStringList lines = print.out.split(u'\n');
    // Page, grid, two folders and the total make five lines; the sixth piece is the empty one
    // after the last newline.
    ASSERT_EQ(lines.size(), 6) << print.out.toStdString();
    EXPECT_TRUE(lines.at(0).startsWith(QStringLiteral("Page: "))) << print.out.toStdString();
    EXPECT_TRUE(lines.at(1).startsWith(QStringLiteral("Grid: "))) << print.out.toStdString();
    // The empty last piece is kept by mid and join, so the joined text ends in a newline just as
    // the expected text does.
    EXPECT_EQ(lines.mid(2).join(u'\n'),
              QStringLiteral("a: 2 pictures, 1 sheet (%1/a/Index1.jpg)\n"
                             "b/c: 30 pictures, 2 sheets (%1/b/c/Index1.jpg ... %1/b/c/Index2.jpg)\n"
                             "2 folders with pictures, 32 files found\n").arg(root.path()));
    EXPECT_EQ(filesUnder(root.path()), before);
}

// A failure and a warning read alike in a folder run and a tree run, with or
// without --keep-going: "program: PATH: MESSAGE: DETAIL", the path as the
// user named the folder, the library's words included.
TEST(TreeRun, FailuresAndWarningsReadTheSameInEveryKindOfRun)
{
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("sub")));
    writePicture(root.filePath("sub/good.jpg"));
    QFile bad(root.filePath("sub/bad.jpg"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("this is not a picture");
    bad.close();
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("cut")));
    ASSERT_TRUE(QFile::copy(testDataPath(QStringLiteral("truncated_jpeg.jpg")), root.filePath("cut/cut.jpg")));

    // The two bytes quoted at the end are the "th" with which the bad file's text begins.
    const QString failure = QStringLiteral("varnello-sheets: %1/sub/bad.jpg: JPEG error #52: Not a JPEG file: "
                                           "starts with 0x74 0x68\n").arg(root.path());
    const QString warning = QStringLiteral("varnello-sheets: %1/cut/cut.jpg: warning: ").arg(root.path());
    struct Case
    {
        QStringList arguments;
        int exitCode;
    };
    // The code depends on --keep-going alone: 1 where the run stops at the failure, 3 where it
    // goes on without the picture, whether the folder is named itself or found from the root.
    const Case cases[] = {
        {{root.filePath("sub")}, 1},
        {{QStringLiteral("--recursive"), root.path()}, 1},
        {{QStringLiteral("--recursive"), QStringLiteral("--keep-going"), root.path()}, 3},
        {{QStringLiteral("--keep-going"), root.filePath("sub")}, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        // With --quiet in every case, this also shows that failures are still printed when
        // warnings are not.
        const ProgramResult result = runProgram(QStringList{QStringLiteral("--quiet")} + c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_TRUE(result.err.contains(failure)) << result.err.toStdString();
    }
    // A picture drawn damaged is a warning, which --quiet leaves out.
    for (const QStringList &arguments : {QStringList{root.filePath("cut")},
                                         QStringList{QStringLiteral("--recursive"), QStringLiteral("--exclude=sub"),
                                                     root.path()}}) {
        // The tree run excludes sub, whose bad.jpg would fail, so exit code 0 here shows that a
        // warning by itself is no failure.
        const ProgramResult result = runProgram(arguments);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_TRUE(result.err.startsWith(warning)) << result.err.toStdString();
        const ProgramResult quiet = runProgram(QStringList{QStringLiteral("--quiet")} + arguments);
        EXPECT_EQ(quiet.exitCode, 0);
        EXPECT_TRUE(quiet.err.isEmpty()) << quiet.err.toStdString();
        EXPECT_TRUE(quiet.out.isEmpty()) << quiet.out.toStdString();
    }
}

// --html through the program: the front page is named after the summary,
// --dry-run lists each folder's page, and a sheet name whose page would be
// the front page is refused before anything is written.
TEST(TreeRun, HtmlWritesEachFolderPageAndTheFrontPage)
{
    QTemporaryDir root;
    makeTree(root.path(), {{".", 1}, {"a", 2}});
    const ProgramResult dry = runProgram({QStringLiteral("--recursive"), QStringLiteral("--html"),
                                          QStringLiteral("--dry-run"), root.path()});
    EXPECT_EQ(dry.exitCode, 0) << dry.err.toStdString();
    EXPECT_TRUE(dry.out.contains(QStringLiteral("a: 2 pictures, 1 sheet (%1/a/Index1.jpg, %1/a/Index.html)\n")
                                     .arg(root.path())))
        << dry.out.toStdString();
    EXPECT_EQ(filesUnder(root.path()), QStringList({"a/p0.jpg", "a/p1.jpg", "p0.jpg"}));

    // The name differs from that of the front page in its capitals only, and is refused all the
    // same.
    const ProgramResult refused = runProgram({QStringLiteral("--recursive"), QStringLiteral("--html"),
                                              QStringLiteral("--name=Index-Tree"), root.path()});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.err.contains(
        QStringLiteral("--name Index-Tree would name the top folder's page index-tree.html")))
        << refused.err.toStdString();
    EXPECT_EQ(filesUnder(root.path()), QStringList({"a/p0.jpg", "a/p1.jpg", "p0.jpg"}));

    const ProgramResult made = runProgram({QStringLiteral("--recursive"), QStringLiteral("--html"), root.path()});
    EXPECT_EQ(made.exitCode, 0) << made.err.toStdString();
    EXPECT_TRUE(made.out.endsWith(QStringLiteral("front page: %1/index-tree.html\n").arg(root.path())))
        << made.out.toStdString();
    // The root gets two pages, Index.html as a folder like any other and index-tree.html as the
    // front page. Capitals sort before small letters, so the first stands ahead of the files in a
    // and the second after them.
    EXPECT_EQ(filesUnder(root.path()), QStringList({"Index.html", "Index1.jpg", "a/Index.html", "a/Index1.jpg",
                                                    "a/p0.jpg", "a/p1.jpg", "index-tree.html", "p0.jpg"}));
}

// A sheet of ours renamed like a photo is not drawn as a picture when the
// run reads the headers (--keep-going): the scan cannot tell it by its name.
TEST(TreeRun, SheetOfOursUnderAPhotosNameIsNoPicture)
{
    QTemporaryDir folder;
    writePicture(folder.filePath("a.jpg"));
    writePicture(folder.filePath("b.jpg"));
    ASSERT_EQ(runProgram({QStringLiteral("--quiet"), folder.path()}).exitCode, 0);
    // The new name no longer starts with Index, and the file lies among the photos like a third
    // one.
    ASSERT_TRUE(QFile::rename(folder.filePath("Index1.jpg"), folder.filePath("holiday.jpg")));
    const ProgramResult result = runProgram({QStringLiteral("--keep-going"), folder.path()});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    // Two pictures and not three: the renamed sheet was left out, and exit code 0 shows that it
    // was not counted as a failure either.
    EXPECT_TRUE(result.out.contains(QRegularExpression(QStringLiteral("(^|\\n)2 pictures, 1 sheet written"))))
        << result.out.toStdString();
}

// A run waits for a folder another process holds locked, even one that was
// stopped (Ctrl-Z) mid-run, and says so once, in a line of its own, before
// it goes on to do its whole job.
TEST(TreeRun, WaitingForAFolderAnotherRunHoldsIsSaidOnce)
{
    struct Case
    {
        QStringList options;
        QString said;
    };
    const Case cases[] = {
        {{}, QStringLiteral(" Status: Waiting: another run is making this folder's sheets (%1/).")},
        {{QStringLiteral("--recursive")}, QStringLiteral(".: waits: another run is making it")},
    };
    for (const Case &c : cases) {
        QTemporaryDir root;
        makeTree(root.path(), {{".", 2}});
        // Encoded before the fork, which leaves the child nothing but plain system calls to make.
        const QByteArray folder = QFile::encodeName(root.path());
        const pid_t holder = fork();
        if (holder == 0) {
            // The lock is taken on the folder itself, so no lock file appears among the pictures.
            // It belongs to the open descriptor and stays held while the child is stopped.
            const int held = ::open(folder.constData(), O_RDONLY | O_DIRECTORY);
            if (held < 0 || ::flock(held, LOCK_EX) != 0)
                _exit(1);
            ::raise(SIGSTOP);
            // Reached only if the child is continued. It must leave by _exit: returning would run
            // the destructor of its copy of root and delete the tree that the parent is still
            // using.
            _exit(0);
        }
        ASSERT_GT(holder, 0);
        int status = 0;
        // WUNTRACED makes waitpid return for a child that has stopped as well as for one that has
        // ended. The child stops only after taking the lock, so a stopped status means the folder
        // is held before the program starts; a failed lock ends the child and fails the next
        // check.
        ASSERT_EQ(::waitpid(holder, &status, WUNTRACED), holder);
        ASSERT_TRUE(WIFSTOPPED(status));

        QProcess process;
        process.start(QStringLiteral(VARNELLO_SHEETS_PROGRAM), c.options + QStringList{root.path()});
        QByteArray out;
        // Collects output until the message shows, and gives up when 20 seconds bring nothing or
        // the program ends. The holder is killed only after this, as letting go of the lock
        // earlier could leave the program with nothing to wait for.
        while (!out.contains("another run") && process.waitForReadyRead(20000))
            out += process.readAllStandardOutput();
        // The lock goes with its holder.
        ::kill(holder, SIGKILL);
        ::waitpid(holder, &status, 0);
        EXPECT_TRUE(process.waitForFinished(60000));
        out += process.readAllStandardOutput();
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        // Only the first case has a place for the path; QString::arg prints a warning when the
        // text has none.
        const QString said = c.said.contains(u'%') ? c.said.arg(root.path()) : c.said;
        const QStringList lines = QString::fromUtf8(out).split(u'\n');
        // Counts whole lines equal to the message, so one with other text on its line would not be
        // found, and a repeated one would give 2.
        EXPECT_EQ(lines.count(said), 1) << out.toStdString();
        EXPECT_TRUE(QFile::exists(root.filePath("Index1.jpg")));
    }
}
