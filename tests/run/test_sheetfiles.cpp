// What a run does about the files at its sheets' names: writes a new name
// or replaces its own earlier sheet, refuses anything else before writing,
// never draws its earlier sheets as pictures, and removes those a larger
// run left beyond its last page.
#include "run/sheetfiles.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include "core/filename.h"
#include "core/indexerror.h"
#include "draw/sheetraster.h"
#include "files/imagefilelist.h"
#include "output/pdfsheetsink.h"
#include "output/sheetmark.h"
#include "picture/jpeg/jpegreader.h"
#include "output/jpegwriter.h"
#include "run/indexrun.h"
#include "run/runplan.h"
#include "testsupport.h"
#include "run/picturescan.h"

using namespace varnello;

namespace {

class RecordingObserver : public RunObserver
{
public:
    void pictureStarted(std::int32_t index, std::int32_t, const QString &) override
    {
        statuses << QStringLiteral("started %1").arg(index);
    }
    void sheetSaving(const QString &path, std::int32_t) override { statuses << "saving " + path; }
    void progressChanged(std::int32_t done, std::int32_t) override { lastDone = done; }
    bool stopRequested() override { return stopAfter >= 0 && lastDone >= stopAfter; }
    void earlierSheetsRemoved(std::int32_t count) override { removed = count; }

    // Pictures started and sheets about to be saved, in the order told.
    QStringList statuses;
    std::int32_t lastDone = 0;
    std::int32_t stopAfter = -1;
    std::int32_t removed = 0;
};

QByteArray bytesOf(const std::vector<std::uint8_t> &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A sheet as an earlier run of this program left it.
void writeMarkedSheet(const QString &path, SheetFormat format)
{
    const SheetRaster raster(16, 12);
    if (format == SheetFormat::Jpeg) {
        writeAll(path, bytesOf(encodeJpeg(raster, false)));
    } else if (format == SheetFormat::Png) {
        writeAll(path, bytesOf(encodePng(raster)));
    } else {
        PdfSheetSink sink(path, PaperSize::Sheet, 96);
        sink.begin();
        sink.addSheet(1, raster, false);
        sink.finish();
    }
}

// A sheet as builds before the digest wrote it: the mark's words alone.
void writeEarlierBuildSheet(const QString &path, SheetFormat format)
{
    if (format == SheetFormat::Jpeg) {
        // Our comment follows the JFIF header: the words in its place.
        QByteArray jpeg = bytesOf(encodeJpeg(SheetRaster(16, 12), false));
        const int length = (std::uint8_t(jpeg.at(22)) << 8) | std::uint8_t(jpeg.at(23));
        jpeg.replace(20, 2 + length,
                     QByteArray("\xFF\xFE\x00", 3) + char(sizeof sheetMarkText + 1) + sheetMarkText);
        writeAll(path, jpeg);
    } else if (format == SheetFormat::Png) {
        QImage image(16, 12, QImage::Format_RGB888);
        image.fill(Qt::white);
        image.setText(QStringLiteral("Software"), QLatin1String(sheetMarkText));
        ASSERT_TRUE(image.save(path, "png"));
    } else {
        writeMarkedSheet(path, format);
    }
}

// A sheet of ours a user edited: its pixels changed, its mark kept. A PDF
// saved again by another program names that one as its creator.
bool writeEditedSheet(const QString &path, SheetFormat format)
{
    if (format == SheetFormat::Pdf) {
        writeMarkedSheet(path, format);
        QByteArray pdf = readAll(path);
        pdf.replace(QByteArray("/Creator (") + sheetMarkText, QByteArray("/Creator (Another PDF editor 2"));
        writeAll(path, pdf);
        return true;
    }
    QByteArray bytes = format == SheetFormat::Jpeg ? bytesOf(encodeJpeg(SheetRaster(16, 12), false))
                                                   : bytesOf(encodePng(SheetRaster(16, 12)));
    const qsizetype at = format == SheetFormat::Jpeg ? bytes.size() - 8 : bytes.indexOf("IDAT") + 8;
    bytes[at] = char(bytes.at(at) ^ 0x10);
    writeAll(path, bytes);
    return true;
}

// A photo that took a sheet's comment over, digest and all.
void writeForgedSheet(const QString &path)
{
    const QByteArray sheet = bytesOf(encodeJpeg(SheetRaster(16, 12), false));
    QByteArray photo = readAll(testDataPath(QStringLiteral("hopper.jpg")));
    photo.insert(2, sheet.mid(20, 2 + ((std::uint8_t(sheet.at(22)) << 8) | std::uint8_t(sheet.at(23)))));
    writeAll(path, photo);
}

// A picture of the format from elsewhere, without the mark.
void writeUnmarkedPicture(const QString &path, SheetFormat format)
{
    if (format == SheetFormat::Jpeg) {
        writeAll(path, readAll(testDataPath(QStringLiteral("hopper.jpg"))));
    } else if (format == SheetFormat::Png) {
        QImage image(16, 12, QImage::Format_RGB888);
        image.fill(Qt::blue);
        ASSERT_TRUE(image.save(path, "png"));
    } else {
        QPdfWriter writer(path);
        QPainter painter(&writer);
        painter.fillRect(0, 0, 100, 100, Qt::blue);
    }
}

// Every entry under `root`, links not followed: its kind, and for a file
// its bytes; what a refused run must leave exactly as it was.
std::map<QString, QByteArray> snapshot(const QString &root)
{
    std::map<QString, QByteArray> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat status;
        if (::lstat(encodeFileName(path).constData(), &status) != 0)
            continue;
        QByteArray state = QByteArray::number(status.st_mode, 8);
        if (S_ISREG(status.st_mode))
            state += ':' + readAll(path);
        else if (S_ISLNK(status.st_mode))
            state += "->" + QFile::encodeName(QFile::symLinkTarget(path));
        entries[path] = state;
    }
    return entries;
}

// A folder of pictures p01.jpg, p02.jpg, ... with a folder beside the
// pictures' for files that links point to.
class RunFolder
{
public:
    explicit RunFolder(int count)
    {
        for (int i = 1; i <= count; ++i)
            addPicture(i);
        settings.directory = directoryFromFolderText(dir.filePath(QStringLiteral("photos")));
        QDir(dir.path()).mkdir(QStringLiteral("elsewhere"));
    }

    void addPicture(int i)
    {
        QDir(dir.path()).mkpath(QStringLiteral("photos"));
        QFile::copy(testDataPath(QStringLiteral("hopper.jpg")),
                    dir.filePath(QStringLiteral("photos/p%1.jpg").arg(i, 2, 10, QChar(u'0'))));
    }
    QString photo(const QString &name) const { return settings.directory + name; }
    QString elsewhere(const QString &name) const { return dir.filePath(QStringLiteral("elsewhere/") + name); }

    // A plain scan, as the window makes it before the base name is known.
    QStringList files() const
    {
        ImageFileList list;
        scanPictures(list, settings.directory);
        return list.paths();
    }
    bool run(RecordingObserver &observer, SheetFormat format = SheetFormat::Jpeg)
    {
        RunOptions options;
        options.format = format;
        options.jobs = 1;
        return runIndex(settings, files(), options, observer);
    }
    QStringList sheetsOnDisk() const
    {
        QStringList names = QDir(settings.directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                               | QDir::NoDotAndDotDot);
        names.removeIf([](const QString &n) { return n.startsWith(u'p') && n.endsWith(QStringLiteral(".jpg")); });
        return names;
    }

    QTemporaryDir dir;
    IndexSettings settings;
};

enum class Outcome
{
    Written,
    NotASheet,
    Link,
    Device,
    Pipe,
    Socket,
    Folder,
};

struct NameCase
{
    const char *name;
    // Puts the thing at `path`; false when this machine cannot make it.
    bool (*make)(RunFolder &folder, const QString &path, SheetFormat format);
    Outcome outcome;
};

bool link(const QString &target, const QString &path)
{
    return ::symlink(encodeFileName(target).constData(), encodeFileName(path).constData()) == 0;
}

const NameCase nameCases[] = {
    {"new", [](RunFolder &, const QString &, SheetFormat) { return true; }, Outcome::Written},
    {"marked sheet",
     [](RunFolder &, const QString &path, SheetFormat format) {
         writeMarkedSheet(path, format);
         return true;
     },
     Outcome::Written},
    {"sheet of an earlier build",
     [](RunFolder &, const QString &path, SheetFormat format) {
         writeEarlierBuildSheet(path, format);
         return true;
     },
     Outcome::Written},
    {"edited sheet",
     [](RunFolder &, const QString &path, SheetFormat format) { return writeEditedSheet(path, format); },
     Outcome::NotASheet},
    {"unmarked picture",
     [](RunFolder &, const QString &path, SheetFormat format) {
         writeUnmarkedPicture(path, format);
         return true;
     },
     Outcome::NotASheet},
    {"other file",
     [](RunFolder &, const QString &path, SheetFormat) {
         writeAll(path, "shopping list\n");
         return true;
     },
     Outcome::NotASheet},
    {"link to a marked sheet",
     [](RunFolder &folder, const QString &path, SheetFormat format) {
         writeMarkedSheet(folder.elsewhere(QStringLiteral("sheet")), format);
         return link(folder.elsewhere(QStringLiteral("sheet")), path);
     },
     Outcome::Link},
    {"link to an unmarked picture",
     [](RunFolder &folder, const QString &path, SheetFormat format) {
         writeUnmarkedPicture(folder.elsewhere(QStringLiteral("picture")), format);
         return link(folder.elsewhere(QStringLiteral("picture")), path);
     },
     Outcome::Link},
    {"link to another file",
     [](RunFolder &folder, const QString &path, SheetFormat) {
         writeAll(folder.elsewhere(QStringLiteral("notes")), "keep me\n");
         return link(folder.elsewhere(QStringLiteral("notes")), path);
     },
     Outcome::Link},
    {"link to nothing",
     [](RunFolder &folder, const QString &path, SheetFormat) {
         return link(folder.elsewhere(QStringLiteral("missing")), path);
     },
     Outcome::Link},
    {"link to a device",
     [](RunFolder &, const QString &path, SheetFormat) { return link(QStringLiteral("/dev/null"), path); },
     Outcome::Link},
    {"link to a FIFO",
     [](RunFolder &folder, const QString &path, SheetFormat) {
         return ::mkfifo(encodeFileName(folder.elsewhere(QStringLiteral("fifo"))).constData(), 0644) == 0
             && link(folder.elsewhere(QStringLiteral("fifo")), path);
     },
     Outcome::Link},
    {"link to a folder",
     [](RunFolder &folder, const QString &path, SheetFormat) { return link(folder.elsewhere(QString()), path); },
     Outcome::Link},
    {"device (needs root)",
     [](RunFolder &, const QString &path, SheetFormat) {
         return ::mknod(encodeFileName(path).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0;
     },
     Outcome::Device},
    {"FIFO",
     [](RunFolder &, const QString &path, SheetFormat) {
         return ::mkfifo(encodeFileName(path).constData(), 0644) == 0;
     },
     Outcome::Pipe},
    {"socket",
     [](RunFolder &, const QString &path, SheetFormat) {
         const QByteArray name = encodeFileName(path);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         if (std::size_t(name.size()) >= sizeof address.sun_path)
             return false;
         std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
         if (fd >= 0)
             ::close(fd);
         return bound;
     },
     Outcome::Socket},
    {"folder",
     [](RunFolder &, const QString &path, SheetFormat) { return QDir().mkdir(path); },
     Outcome::Folder},
};

QString expectedRefusal(Outcome outcome, const QString &path)
{
    const QString refused = QStringLiteral("Will not replace %1: it is ").arg(path);
    switch (outcome) {
    case Outcome::Written:
        return {};
    case Outcome::NotASheet:
        return refused + QStringLiteral("not an index sheet written by Varnello");
    case Outcome::Link:
        return refused + QStringLiteral("a symbolic link");
    case Outcome::Device:
        return refused + QStringLiteral("a device");
    case Outcome::Pipe:
        return refused + QStringLiteral("a named pipe");
    case Outcome::Socket:
        return refused + QStringLiteral("a socket");
    case Outcome::Folder:
        return QStringLiteral("Cannot create file %1").arg(path);
    }
    return {};
}

class SheetName : public ::testing::TestWithParam<std::tuple<SheetFormat, NameCase>>
{
};

} // namespace

TEST_P(SheetName, IsWrittenOnlyWhenNewOrOurOwnSheet)
{
    const auto [format, c] = GetParam();
    RunFolder folder(3);
    const QString path = sheetFileName(folder.settings, 1, format);
    if (!c.make(folder, path, format)) {
        ASSERT_NE(c.outcome, Outcome::Written);
        GTEST_SKIP() << "cannot make a " << c.name << " here" << (geteuid() != 0 ? " (not root)" : "");
    }
    const std::map<QString, QByteArray> before = snapshot(folder.dir.path());
    RecordingObserver observer;
    const QString refusal = expectedRefusal(c.outcome, path);
    if (refusal.isEmpty()) {
        EXPECT_TRUE(folder.run(observer, format));
        EXPECT_TRUE(carriesSheetMark(path));
        EXPECT_EQ(observer.statuses.filter(QStringLiteral("started")).size(), 3);
        return;
    }
    try {
        folder.run(observer, format);
        FAIL() << "the run wrote over a " << c.name;
    } catch (const IndexError &error) {
        EXPECT_EQ(error.message(), refusal);
        EXPECT_EQ(error.filePath(), path);
    }
    // Refused before the first picture, and nothing anywhere changed.
    EXPECT_TRUE(observer.statuses.isEmpty()) << observer.statuses.join(u'\n').toStdString();
    EXPECT_EQ(snapshot(folder.dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    EveryFormat, SheetName,
    ::testing::Combine(::testing::Values(SheetFormat::Jpeg, SheetFormat::Png, SheetFormat::Pdf),
                       ::testing::ValuesIn(nameCases)),
    [](const ::testing::TestParamInfo<SheetName::ParamType> &info) {
        std::string name = sheetFormatEntry(std::get<0>(info.param)).name;
        name += '_';
        for (const char *c = std::get<1>(info.param).name; *c; ++c) {
            if (std::isalnum(static_cast<unsigned char>(*c)))
                name += *c;
        }
        return name;
    });

// Any picture at a later sheet's name stops the run too, before the first
// sheet is written.
TEST(SheetNames, APictureAtTheSecondSheetsNameStopsTheRunBeforeTheFirst)
{
    RunFolder folder(26);
    const QString second = folder.photo(QStringLiteral("Index2.png"));
    writeUnmarkedPicture(second, SheetFormat::Png);
    RecordingObserver observer;
    EXPECT_THROW(folder.run(observer, SheetFormat::Png), IndexError);
    EXPECT_EQ(folder.sheetsOnDisk(), QStringList{QStringLiteral("Index2.png")});
}

// A second run over the same folder draws the same pictures, not its own
// earlier sheets, even from a list scanned without the base name (the window
// scans before the name may change); a smaller one removes the sheets the
// larger one wrote beyond its own last page, and nothing else.
TEST(SheetNames, RerunsLeaveEarlierSheetsOutAndRemoveThoseBeyondTheLastPage)
{
    for (SheetFormat format : {SheetFormat::Jpeg, SheetFormat::Png}) {
        const SheetFormat other = format == SheetFormat::Jpeg ? SheetFormat::Png : SheetFormat::Jpeg;
        SCOPED_TRACE(sheetFormatEntry(format).name);
        RunFolder folder(26);
        folder.settings.thumbRows = 3;
        folder.settings.thumbsPerRow = 3; // 9 a sheet: 3 sheets
        RecordingObserver first;
        ASSERT_TRUE(folder.run(first, format));
        const QString sheet1 = sheetFileName(folder.settings, 1, format);
        const QByteArray firstSheet = readAll(sheet1);
        EXPECT_EQ(folder.sheetsOnDisk().size(), 3);

        RecordingObserver again;
        ASSERT_TRUE(folder.run(again, format));
        EXPECT_EQ(again.statuses.filter(QStringLiteral("started")).size(), 26);
        EXPECT_EQ(again.statuses.filter(QStringLiteral("saving")).size(), 3);
        EXPECT_EQ(again.removed, 0);
        EXPECT_EQ(readAll(sheet1), firstSheet);

        // What a smaller run must leave: another format's sheet, a sheet
        // of another name (a picture, when a JPEG), a folder at a sheet's
        // name.
        const QString extension = QLatin1String(sheetFormatEntry(format).extension);
        writeMarkedSheet(sheetFileName(folder.settings, 3, other), other);
        writeMarkedSheet(folder.photo(QStringLiteral("Trip5") + extension), format);
        QDir().mkdir(sheetFileName(folder.settings, 7, format));
        for (int i = 4; i <= 26; ++i)
            QFile::remove(folder.photo(QStringLiteral("p%1.jpg").arg(i, 2, 10, QChar(u'0'))));

        RecordingObserver smaller;
        ASSERT_TRUE(folder.run(smaller, format));
        EXPECT_EQ(smaller.removed, 2);
        QStringList expected = {QFileInfo(sheet1).fileName(),
                                QFileInfo(sheetFileName(folder.settings, 3, other)).fileName(),
                                QStringLiteral("Index7") + extension, QStringLiteral("Trip5") + extension};
        expected.sort();
        QStringList onDisk = folder.sheetsOnDisk();
        onDisk.sort();
        EXPECT_EQ(onDisk, expected);
    }
}

TEST(SheetNames, AStoppedRunRemovesNothing)
{
    RunFolder folder(12);
    writeMarkedSheet(folder.photo(QStringLiteral("Index2.jpg")), SheetFormat::Jpeg);
    writeMarkedSheet(folder.photo(QStringLiteral("Index3.jpg")), SheetFormat::Jpeg);
    RecordingObserver observer;
    observer.stopAfter = 5;
    EXPECT_FALSE(folder.run(observer));
    EXPECT_EQ(observer.removed, 0);
    EXPECT_TRUE(QFile::exists(folder.photo(QStringLiteral("Index2.jpg"))));
    EXPECT_TRUE(QFile::exists(folder.photo(QStringLiteral("Index3.jpg"))));
}

namespace {

// The pictures a run starts and the sheets it leaves out, by path.
class LeftOutObserver : public RunObserver
{
public:
    void pictureStarted(std::int32_t, std::int32_t, const QString &path) override { started << path; }
    void sheetLeftOut(const QString &path) override { leftOut << path; }
    void earlierSheetsRemoved(std::int32_t count) override { removed = count; }

    QStringList started;
    QStringList leftOut;
    std::int32_t removed = 0;
};

QStringList namesOf(const QStringList &paths)
{
    QStringList names;
    for (const QString &path : paths)
        names << QFileInfo(path).fileName();
    return names;
}

} // namespace

// Under another base name only the digest proves a sheet; at the run's own
// names the words of earlier builds still do, as they always did. An edited
// or forged copy is a picture wherever it stands, and stays as it was.
TEST(SheetNames, OnlyTheDigestProvesASheetUnderAnotherName)
{
    RunFolder folder(3);
    folder.settings.thumbRows = 3;
    folder.settings.thumbsPerRow = 3;
    const auto at = [&](const char *name) { return folder.photo(QString::fromLatin1(name)); };
    writeEarlierBuildSheet(at("Index2.jpg"), SheetFormat::Jpeg);
    writeEarlierBuildSheet(at("Contact1.jpg"), SheetFormat::Jpeg);
    writeMarkedSheet(at("Contact2.jpg"), SheetFormat::Jpeg);
    ASSERT_TRUE(writeEditedSheet(at("Contact3.jpg"), SheetFormat::Jpeg));
    ASSERT_TRUE(writeEditedSheet(at("Index3.jpg"), SheetFormat::Jpeg));
    writeForgedSheet(at("Index4.jpg"));
    const QByteArray edited = readAll(at("Index3.jpg"));
    const QByteArray forged = readAll(at("Index4.jpg"));

    ImageFileList list;
    scanPictures(list, folder.settings.directory, folder.settings.indexName);
    EXPECT_EQ(namesOf(list.earlierSheets()), QStringList({"Contact2.jpg", "Index2.jpg"}));
    EXPECT_EQ(namesOf(list.paths()), QStringList({"Contact1.jpg", "Contact3.jpg", "Index3.jpg", "Index4.jpg",
                                                  "p01.jpg", "p02.jpg", "p03.jpg"}));
    EXPECT_EQ(namesOf(sheetsKeptAside(list.earlierSheets(), folder.settings.indexName, SheetFormat::Jpeg)),
              QStringList{"Contact2.jpg"});

    LeftOutObserver observer;
    RunOptions options;
    options.jobs = 1;
    ASSERT_TRUE(runIndex(folder.settings, list.paths(), options, observer));
    EXPECT_EQ(observer.started.size(), 7);
    EXPECT_EQ(observer.removed, 1);
    EXPECT_FALSE(QFile::exists(at("Index2.jpg")));
    EXPECT_EQ(readAll(at("Index3.jpg")), edited);
    EXPECT_EQ(readAll(at("Index4.jpg")), forged);
    EXPECT_TRUE(QFile::exists(at("Contact2.jpg")));
}

// A sheet of ours under a photo's name is met only where the run reads the
// headers (--keep-going, --sort taken); the plan leaves out and keeps the
// same files as the run, in the same order, and the run tells what it left.
TEST(SheetNames, ThePlanLeavesOutWhatTheRunLeavesOut)
{
    const struct {
        const char *name;
        bool keepGoing;
        PictureSort sort;
        bool reverse;
    } cases[] = {
        {"by name", false, PictureSort::Name, false},
        {"keep going", true, PictureSort::Name, false},
        {"keep going, reversed", true, PictureSort::Name, true},
        {"by time taken", false, PictureSort::Taken, false},
        {"keep going, by time taken", true, PictureSort::Taken, false},
        {"keep going, by size", true, PictureSort::Size, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RunFolder folder(3);
        writeMarkedSheet(folder.photo(QStringLiteral("holiday.jpg")), SheetFormat::Jpeg);
        writeForgedSheet(folder.photo(QStringLiteral("forged.jpg")));
        writeEarlierBuildSheet(folder.photo(QStringLiteral("old.jpg")), SheetFormat::Jpeg);
        ImageFileList list;
        scanPictures(list, folder.settings.directory, folder.settings.indexName);
        RunOptions options;
        options.jobs = 1;
        options.keepGoing = c.keepGoing;
        options.sort = c.sort;
        options.reverse = c.reverse;

        const PlannedPictures plan = planPictures(list.paths(), options);
        LeftOutObserver run;
        ASSERT_TRUE(runIndex(folder.settings, list.paths(), options, run));
        EXPECT_EQ(plan.pictures, run.started);
        EXPECT_EQ(plan.sheetsLeftOut, run.leftOut);
        const bool headersRead = c.keepGoing || c.sort == PictureSort::Taken;
        EXPECT_EQ(namesOf(run.leftOut), headersRead ? QStringList{"holiday.jpg"} : QStringList{});
        EXPECT_EQ(run.started.size(), headersRead ? 5 : 6);
    }
}
