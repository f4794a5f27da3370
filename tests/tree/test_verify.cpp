/*
 * Builds a small tree with runTree, spoils it in one way and expects verifyTree to fail for
 * exactly that reason. Each case has a temporary folder of its own and keeps one order: write two
 * pictures, index them, spoil the sheet or the manifest, verify. A sheet that is missing or is not
 * a regular file of plausible size is reported by name with its reason. A sheet name that is not a
 * plain file name makes verify refuse the whole manifest instead, and the observer then gets a
 * result without one.
 */
#include "tree/treerun.h"

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "draw/sheetraster.h"
#include "files/replacingfile.h"
#include "output/jpegwriter.h"

using namespace varnello;

// Verify reads only what stands in the folder under a manifest's sheet
// names: never through a link, never a pipe or a device, never a name that
// leads out of the folder, never a file larger than a sheet can be.

namespace {

void writePicture(const QString &path)
{
    SheetRaster raster(40, 30);
    raster.fill(SheetRect{0, 0, 20, 30}, 0x0000FFu);
    writeFileReplacing(path, encodeJpeg(raster, false, 0, false));
}

// Serves both the run and the verification, so the two agree on folder and settings. Nine places
// on a sheet hold both pictures, which is why Index1.jpg is the only sheet to spoil.
TreeRequest requestFor(const QString &root)
{
    TreeRequest request;
    request.settings.directory = root + u'/';
    request.settings.thumbsPerRow = 3;
    request.settings.thumbRows = 3;
    request.recursive = true;
    request.manifest = true;
    request.options.jobs = 1;
    return request;
}

// Keeps a copy of each result, so the test can look at them after verifyTree has returned.
class Verified : public TreeObserver
{
public:
    void folderVerified(const FolderVerification &result) override { results.push_back(result); }
    std::vector<FolderVerification> results;
};

// Replaces the first line's sheet name "Index1.jpg" with `name`.
void renameSheetInManifest(const QString &manifest, const QByteArray &name)
{
    QFile file(manifest);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    file.close();
    // This is the index of the newline itself: head ends before it and the part appended later
    // begins with it, so the lines stay apart.
    const qsizetype lineEnd = text.indexOf('\n');
    QByteArray head = text.left(lineEnd);
    // Without the expected text, replace would change nothing and the case would verify an
    // unspoiled manifest.
    ASSERT_TRUE(head.contains("\"name\":\"Index1.jpg\""));
    head.replace("\"name\":\"Index1.jpg\"", "\"name\":\"" + name + '"');
    // Replaces the whole manifest with its first line; the other lines must be appended after
    // this, not before.
    writeFileReplacing(manifest, std::vector<std::uint8_t>(head.begin(), head.end()));
    QFile out(manifest);
    ASSERT_TRUE(out.open(QIODevice::Append));
    out.write(text.mid(lineEnd));
}

TEST(Verify, StaysInItsFolderAndReadsOnlyRegularSheets)
{
    const struct
    {
        const char *what;
        // Puts something at the sheet's name or in the manifest.
        std::function<void(const QString &folder)> make;
        // What verify says of the sheet; nothing when the manifest is not taken.
        QStringList sheets;
    } cases[] = {
        {"a link to an endless device",
         [](const QString &folder) {
             // The sheet has to go first, since symlink fails on a name that exists.
             QFile::remove(folder + "/Index1.jpg");
             // Reading /dev/zero never reaches an end, so following the link would show as a test
             // that hangs.
             ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(folder + "/Index1.jpg").constData()), 0);
         },
         {"Index1.jpg (a symbolic link)"}},
        {"a named pipe no one writes",
         [](const QString &folder) {
             QFile::remove(folder + "/Index1.jpg");
             // Opening a pipe for reading normally waits for a writer, and here none comes.
             ASSERT_EQ(::mkfifo(QFile::encodeName(folder + "/Index1.jpg").constData(), 0600), 0);
         },
         {"Index1.jpg (a named pipe)"}},
        {"a file far larger than any sheet",
         [](const QString &folder) {
             // Extends the sheet to 64 GiB, as a hole where the file system allows it. The cast
             // comes before the shift because 64 << 30 does not fit in an int.
             ASSERT_EQ(::truncate(QFile::encodeName(folder + "/Index1.jpg").constData(), std::int64_t(64) << 30), 0);
         },
         {"Index1.jpg (larger than any sheet)"}},
        {"a folder", [](const QString &folder) {
             QFile::remove(folder + "/Index1.jpg");
             ASSERT_TRUE(QDir(folder).mkdir("Index1.jpg"));
         },
         {"Index1.jpg (a folder)"}},
        {"gone", [](const QString &folder) { QFile::remove(folder + "/Index1.jpg"); }, {"Index1.jpg (missing)"}},
        {"a name leading out of the folder",
         [](const QString &folder) {
             // Eight steps up reach the root from any folder at most eight levels deep, as ".." at
             // the root stays there.
             renameSheetInManifest(folder + "/Index.manifest.jsonl", "../../../../../../../../dev/zero");
         },
         {}},
        {"a name in a subfolder",
         [](const QString &folder) { renameSheetInManifest(folder + "/Index.manifest.jsonl", "sub/Index1.jpg"); },
         {}},
        {"the folder itself",
         [](const QString &folder) { renameSheetInManifest(folder + "/Index.manifest.jsonl", ".."); },
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir root;
        writePicture(root.filePath("a.jpg"));
        writePicture(root.filePath("b.jpg"));
        TreeObserver quiet;
        runTree(requestFor(root.path()), quiet);
        c.make(root.path());

        Verified verify;
        EXPECT_FALSE(verifyTree(requestFor(root.path()), verify));
        // One folder gives one result; the assertion also guards the index below.
        ASSERT_EQ(verify.results.size(), 1u);
        const FolderVerification &result = verify.results[0];
        if (c.sheets.isEmpty()) {
            EXPECT_FALSE(result.hasManifest);
            EXPECT_EQ(result.manifestProblem, "the manifest is damaged or cut short");
        } else {
            EXPECT_TRUE(result.hasManifest);
            EXPECT_EQ(result.sheets, c.sheets);
        }
    }
}

} // namespace
