/*
 * Tests how manifests are written, read back and protected from being overwritten. A sample
 * manifest goes through writeManifest or manifestText, the file is left whole or altered, and
 * readManifest must then report the right state: Ours with a manifest, Damaged, Foreign or
 * NotRegular. The state also decides about writing: a damaged manifest may be replaced, while
 * anything foreign or not a regular file makes writeManifest throw an IndexError and stay away
 * from it.
 */
#include "tree/manifest.h"

#include <array>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include "core/filename.h"
#include "core/indexerror.h"

using namespace varnello;

namespace {

// Holds one sheet and three kinds of entry: a drawn picture whose name has spaces and quotes that
// JSON must escape, one whose name is not valid UTF-8, and one that failed and so has an error but
// no sheet or position.
Manifest sampleManifest()
{
    Manifest manifest;
    manifest.settings = QJsonObject{{QStringLiteral("name"), QStringLiteral("Index")},
                                    {QStringLiteral("formats"), QJsonArray{QStringLiteral("jpeg"), QStringLiteral("png")}}};
    manifest.sheets.push_back({QStringLiteral("Index1.jpg"), {1234, 5678}, QByteArray(64, 'a')});
    ManifestEntry drawn;
    drawn.name = QStringLiteral("a b \"quoted\".jpg");
    drawn.sheet = QStringLiteral("Index1.jpg");
    drawn.page = 1;
    drawn.row = 2;
    drawn.column = 3;
    drawn.width = 40;
    drawn.height = 30;
    // The second number is above 2^53, so it would lose its last digits if it were read back
    // through a double.
    drawn.stamp = {99, 1700000000123456789};
    drawn.sha256 = QByteArray(64, 'b');
    ManifestEntry odd = drawn;
    // The byte E9 followed by a dot is not valid UTF-8, so the name survives only if its raw bytes
    // are kept.
    odd.name = decodeFileName(QByteArray("caf\xe9.jpg"));
    ManifestEntry failed;
    failed.name = QStringLiteral("bad.jpg");
    failed.error = QStringLiteral("JPEG error #52");
    failed.sha256 = QByteArray(64, 'c');
    manifest.entries = {drawn, odd, failed};
    return manifest;
}

// Writes bytes directly, without writeManifest, so that a test can put down content which that
// function would not produce or would refuse to replace.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace

TEST(Manifest, WrittenAndReadBackWholeWithNamesKeptByteForByte)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(manifestFileName(QStringLiteral("Index")));
    const Manifest written = sampleManifest();
    writeManifest(path, written);

    const ManifestFile read = readManifest(path);
    // The problem text is shown on failure because it says why the file was not accepted.
    ASSERT_EQ(read.state, ManifestState::Ours) << read.problem.toStdString();
    ASSERT_TRUE(read.manifest);
    EXPECT_EQ(read.manifest->settings, written.settings);
    ASSERT_EQ(read.manifest->sheets.size(), 1u);
    EXPECT_EQ(read.manifest->sheets[0].name, "Index1.jpg");
    EXPECT_EQ(read.manifest->sheets[0].stamp, (FileStamp{1234, 5678}));
    EXPECT_EQ(read.manifest->sheets[0].sha256, QByteArray(64, 'a'));
    ASSERT_EQ(read.manifest->entries.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const ManifestEntry &a = written.entries[i];
        const ManifestEntry &b = read.manifest->entries[i];
        // Compared as the bytes used on disk, which is what has to survive for the file to be
        // found again.
        EXPECT_EQ(encodeFileName(b.name), encodeFileName(a.name));
        EXPECT_EQ(b.sheet, a.sheet);
        EXPECT_EQ((std::array{b.page, b.row, b.column, b.width, b.height}),
                  (std::array{a.page, a.row, a.column, a.width, a.height}));
        EXPECT_EQ(b.stamp, a.stamp);
        EXPECT_EQ(b.sha256, a.sha256);
        EXPECT_EQ(b.error, a.error);
    }
    // The mark comes first, so that even a manifest cut short is known.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readLine().startsWith("{\"varnello-manifest\":1,"));
}

// A manifest of ours cut short anywhere, or with a line spoilt, is damaged
// (and may be replaced); it is never read as a complete one.
TEST(Manifest, CutShortOrSpoiltIsDamagedNeverTakenWhole)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Index.manifest.jsonl"));
    const QByteArray whole = manifestText(sampleManifest());
    // The cuts give an empty file, two short beginnings, a first line without its newline, 20
    // bytes of the second line, and a text that lacks just its last byte. An empty file therefore
    // counts as damaged and not as foreign.
    for (qsizetype cut : {qsizetype(0), qsizetype(5), qsizetype(30), whole.indexOf('\n'), whole.indexOf('\n') + 1 + 20,
                          whole.size() - 1}) {
        SCOPED_TRACE(cut);
        writeBytes(path, whole.left(cut));
        const ManifestFile read = readManifest(path);
        EXPECT_EQ(read.state, ManifestState::Damaged);
        EXPECT_FALSE(read.manifest);
        // Damaged files may be replaced, so the check made before writing has to accept them.
        EXPECT_NO_THROW(checkManifestTarget(path));
    }
    QByteArray spoilt = whole;
    // Swaps one bracket of the last object, so the length and all the earlier lines stay intact
    // and only the parsing of that line can reveal the damage.
    spoilt.replace(spoilt.lastIndexOf("{"), 1, "[");
    writeBytes(path, spoilt);
    EXPECT_EQ(readManifest(path).state, ManifestState::Damaged);
    writeManifest(path, sampleManifest());
    EXPECT_EQ(readManifest(path).state, ManifestState::Ours);
}

// What stands at a manifest's name and is not one of ours is named in words,
// read without following a link or waiting for a writer, and never
// replaced; a huge file is not read whole.
TEST(Manifest, HostileFilesAreNamedAndNeverReplaced)
{
    QTemporaryDir folder;
    // One thing that may stand at a manifest's name: make creates it at the given path, and state
    // and problem are what reading must report. The problem text is used twice, as it also ends
    // the message of the refused write.
    struct Case
    {
        const char *what;
        std::function<void(const QString &)> make;
        ManifestState state;
        const char *problem;
    };
    const Case cases[] = {
        {"named pipe", [](const QString &p) { ASSERT_EQ(::mkfifo(encodeFileName(p).constData(), 0600), 0); },
         ManifestState::NotRegular, "it is a named pipe"},
        {"link to a device", [](const QString &p) { ASSERT_EQ(::symlink("/dev/zero", encodeFileName(p).constData()), 0); },
         ManifestState::NotRegular, "it is a symbolic link"},
        {"folder", [](const QString &p) { ASSERT_EQ(::mkdir(encodeFileName(p).constData(), 0700), 0); },
         ManifestState::NotRegular, "it is a folder"},
        {"someone's notes", [](const QString &p) { writeBytes(p, "my notes\n"); },
         ManifestState::Foreign, "it is not a manifest written by Varnello"},
        {"one huge line", [](const QString &p) {
             QFile file(p);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             // 600 MiB of zeros without a single newline, so a reader that looks for the end of
             // the first line without a limit would take in the whole file.
             ASSERT_TRUE(file.resize(qint64(600) << 20)); // sparse: no disk taken
         }, ManifestState::Foreign, "it is not a manifest written by Varnello"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a path of its own, made from its label: "named pipe" becomes
        // "named-pipe".
        const QString path = folder.filePath(QString::fromLatin1(c.what).replace(u' ', u'-'));
        c.make(path);
        // Were the pipe opened in blocking mode, the test would hang here, as nothing ever writes
        // to it.
        const ManifestFile read = readManifest(path);
        EXPECT_EQ(read.state, c.state);
        EXPECT_EQ(read.problem, QLatin1String(c.problem));
        try {
            writeManifest(path, sampleManifest());
            // Reached only if writeManifest returned, which means that it did not refuse.
            ADD_FAILURE() << "replaced";
        } catch (const IndexError &error) {
            EXPECT_EQ(error.message(), QStringLiteral("Will not replace %1: %2").arg(path, QLatin1String(c.problem)));
        }
    }

    // Ours by its first line but larger than any manifest: damaged, not read.
    const QString large = folder.filePath(QStringLiteral("large.manifest.jsonl"));
    writeBytes(large, manifestText(sampleManifest()));
    {
        QFile file(large);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Growing the file fills it with zeros and leaves the first line as it was, so the size,
        // one byte over the limit, is what rules it out.
        ASSERT_TRUE(file.resize(maxManifestBytes + 1));
    }
    EXPECT_EQ(readManifest(large).state, ManifestState::Damaged);
    EXPECT_NO_THROW(writeManifest(large, sampleManifest()));
    EXPECT_EQ(readManifest(large).state, ManifestState::Ours);
}

// Read a piece at a time: lines that straddle the pieces come back whole,
// a cut anywhere in a large manifest is still damage, and so is a line
// longer or shorter than any of ours.
TEST(Manifest, LargeManifestReadInPiecesComesBackWhole)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Index.manifest.jsonl"));
    Manifest written = sampleManifest();
    // A copy and not a reference, because the clear below destroys the element.
    const ManifestEntry drawn = written.entries[0];
    written.entries.clear();
    // Some 10,000 lines of about 250 bytes: a few megabytes.
    for (int i = 0; i < 10000; ++i) {
        ManifestEntry entry = drawn;
        entry.name = QStringLiteral("IMG_%1.JPG").arg(i, 5, 10, QLatin1Char('0'));
        // 25 pictures to a sheet: entries 0 to 24 are on Index1.jpg, and entry 9999 is on
        // Index400.jpg.
        entry.sheet = QStringLiteral("Index%1.jpg").arg(i / 25 + 1);
        entry.page = i / 25 + 1;
        entry.captured = QStringLiteral("2023-01-01T12:00:%1").arg(i % 60, 2, 10, QLatin1Char('0'));
        written.entries.push_back(entry);
    }
    writeManifest(path, written);
    const ManifestFile read = readManifest(path);
    ASSERT_EQ(read.state, ManifestState::Ours);
    ASSERT_EQ(read.manifest->entries.size(), written.entries.size());
    // Checks 11 entries, 0 to 9970. A step of 997 is no multiple of 25 or 60, so the samples
    // differ in place on the sheet and in seconds. The last entry is compared after the loop.
    for (std::size_t i = 0; i < written.entries.size(); i += 997) {
        const ManifestEntry &a = written.entries[i];
        const ManifestEntry &b = read.manifest->entries[i];
        EXPECT_EQ(b.name, a.name);
        EXPECT_EQ(b.sheet, a.sheet);
        EXPECT_EQ(b.page, a.page);
        EXPECT_EQ(b.captured, a.captured);
        EXPECT_EQ(b.stamp, a.stamp);
        EXPECT_EQ(b.sha256, a.sha256);
    }
    EXPECT_EQ(read.manifest->entries.back().name, written.entries.back().name);

    const QByteArray whole = manifestText(written);
    // Makes sure that the cuts at 1 MiB and one byte later fall well inside the text.
    ASSERT_GT(whole.size(), qsizetype(2) << 20);
    for (qsizetype cut : {qsizetype(1) << 20, (qsizetype(1) << 20) + 1, whole.size() - 1}) {
        SCOPED_TRACE(cut);
        writeBytes(path, whole.left(cut));
        EXPECT_EQ(readManifest(path).state, ManifestState::Damaged);
    }
    // Too long for a line of ours, or too short: a line of ours always
    // carries the picture's size, time, capture time and digest.
    for (const QByteArray &line : {"{\"path\":\"" + QByteArray(maxManifestLineBytes, 'x') + "\",\"size\":1,"
                                   "\"modified_ns\":1,\"captured\":null,\"sha256\":\"\"}",
                                   QByteArray("{\"path\":\"a\"}")}) {
        // Starts from the whole text each time, so the inserted line is the only thing wrong with
        // it.
        QByteArray spoilt = whole;
        // Goes in right after the first line, which stays valid and still marks the file as ours;
        // the result is therefore Damaged and not Foreign.
        spoilt.insert(whole.indexOf('\n') + 1, line + '\n');
        writeBytes(path, spoilt);
        EXPECT_EQ(readManifest(path).state, ManifestState::Damaged) << line.left(40).constData();
    }
}
