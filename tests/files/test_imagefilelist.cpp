/*
 * Runs ImageFileList against real files and checks which names it lists, in what order, and which
 * it sets apart as earlier sheets. The fixture gives a test its own temporary folder; the test
 * fills it, scans it and compares the result with a list written by hand. Expected orders hold for
 * the US English locale, so that is set before a list is built. Tests without the fixture touch no
 * files and work on plain strings and inserted paths.
 */
#include "files/imagefilelist.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <dirent.h>

#include "draw/sheetraster.h"
#include "picture/jpeg/jpegreader.h"
#include "output/jpegwriter.h"

#include <ostream>

#include "picture/pictureformats.h"

using namespace varnello;

// GoogleTest finds this by argument-dependent lookup in QString's own namespace, the global one.
// Inside the unnamed namespace below it would not be found.
void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

class ImageFileListTest : public ::testing::Test
{
protected:
    // A failed assertion here keeps the test body from running, so no test works with an invalid
    // folder.
    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ASSERT_TRUE(m_temp.isValid());
        m_directory = directoryFromFolderText(m_temp.path());
    }

    // Makes an empty file, so a listing can rest on its name alone. A subfolder in `relative` must
    // exist already, since opening a file creates no folders. A failed assertion leaves only this
    // helper, not the calling test.
    void touch(const QString &relative)
    {
        QFile file(m_directory + relative);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << relative.toStdString();
    }

    // Scans with a new list at each call and cuts the folder off the paths, so that tests can
    // compare bare names.
    QStringList scanNames()
    {
        ImageFileList list;
        list.scan(m_directory);
        QStringList names;
        for (const QString &path : list.paths()) {
            EXPECT_TRUE(path.startsWith(m_directory));
            names << path.mid(m_directory.size());
        }
        return names;
    }

    QTemporaryDir m_temp;
    // Ends in a slash, so names are appended to it directly.
    QString m_directory;
};

} // namespace

TEST(ImageFileList, DirectoryFromFolderText)
{
    // A slash is added only where the text does not end in one, so "/" stays as it is. Empty text
    // gives the root folder.
    const struct {
        const char *text;
        const char *directory;
    } cases[] = {
        {"/photos", "/photos/"},
        {"/photos/", "/photos/"},
        {"/", "/"},
        {"", "/"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(directoryFromFolderText(QString::fromUtf8(c.text)), QString::fromUtf8(c.directory))
            << c.text;
}

TEST(ImageFileList, FilesFoundText)
{
    EXPECT_EQ(filesFoundText(0), "0 files found ");
    // The wording does not change for one file, and the closing space is part of the text. 12345
    // is written without a group separator.
    EXPECT_EQ(filesFoundText(1), "1 files found ");
    EXPECT_EQ(filesFoundText(12345), "12345 files found ");
}

TEST_F(ImageFileListTest, NameTable)
{
    // What follows the last dot decides, in any case: "l.txt.jpg" is listed, "h.jpg.txt" is not.
    // Shortened endings count down to the empty one, so "f." is listed, while "i", which has no
    // dot, is not.
    const struct {
        const char *name;
        bool listed;
    } cases[] = {
        {"A.JPG", true},   {"b.jpeg", true},   {"c.Jpe", true},   {"d.jp", true},
        {"e.j", true},     {"f.", true},       {"l.txt.jpg", true},
        {"g.jfif", false}, {"h.jpg.txt", false}, {"j.png", false}, {"k.jpgx", false},
        {"i", false},      {".x.jpg", false},   {"m.MPO", true},   {"n.apng", false},
    };
    QStringList expected;
    for (const auto &c : cases) {
        const QString name = QString::fromUtf8(c.name);
        touch(name);
        // ".x.jpg" passes the name test and yet is missing from the scan: leaving out hidden files
        // is the scan's work, not that of isPictureFileName().
        EXPECT_EQ(isPictureFileName(name), c.listed || name.startsWith(u'.')) << c.name;
        if (c.listed)
            expected << name;
    }
    // An animated PNG is the PNG reader's.
    PictureFormatSet png = PictureFormatSet::none();
    png.add(PictureFormat::Png);
    EXPECT_TRUE(isPictureFileName(QStringLiteral("n.apng"), png));
    EXPECT_TRUE(isPictureFileName(QStringLiteral("N.APNG"), png));
    // A folder with a picture's name is not listed, nor is the picture inside it, as a scan does
    // not descend.
    ASSERT_TRUE(QDir(m_directory).mkdir("m.jpg"));
    touch("m.jpg/inside.jpg");

    EXPECT_EQ(scanNames(), expected); // the table is already in collation order
}

// A marked file named as a JPEG sheet of the base name, or of any other
// base name with a page number of up to three digits, is an earlier sheet;
// the mark alone, or the name alone, makes no sheet. Names with a camera's
// counter or date are not opened.
TEST_F(ImageFileListTest, EarlierSheetsOfTheBaseNameAreLeftOut)
{
    // The mark comes from encodeJpeg() itself, so the test holds no copy of it.
    const std::vector<std::uint8_t> sheet = encodeJpeg(SheetRaster(8, 8), false);
    const QByteArray marked(reinterpret_cast<const char *>(sheet.data()), qsizetype(sheet.size()));
    // Page numbers run from 1 to 999 without leading zeros: "Contact999.jpg" is a sheet,
    // "Index01.jpg", "Trip0.jpg" and "Trip1000.jpg" are not. The ending must be exactly ".jpg",
    // and the base name may be empty, as in "2.jpg".
    const struct {
        const char *name;
        bool marked;
        bool earlierSheet;
    } cases[] = {
        {"Index1.jpg", true, true},    {"Index12.jpg", true, true},   {"Index2.jpg", false, false},
        {"Index01.jpg", true, false},  {"Index1.JPG", true, false},   {"Index1.jpeg", true, false},
        {"Index.jpg", true, false},    {"Trip1.jpg", true, true},     {"photo.jpg", true, false},
        {"Contact999.jpg", true, true}, {"2.jpg", true, true},        {"Contact3.jpg", false, false},
        {"Trip1000.jpg", true, false},  {"Trip0.jpg", true, false},  {"IMG_20250714.jpg", true, false},
    };
    QStringList pictures;
    QStringList earlier;
    for (const auto &c : cases) {
        const QString name = QString::fromUtf8(c.name);
        QFile file(m_directory + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The space after \xD8 ends the escape; a letter "a" right there would be read as another
        // hex digit.
        file.write(c.marked ? marked : QByteArray("\xFF\xD8 a photo"));
        (c.earlierSheet ? earlier : pictures) << m_directory + name;
    }
    ImageFileList list;
    list.scan(m_directory, QStringLiteral("Index"));
    // "Index1.jpg" and "Index1.JPG" fall into different lists, so neither sort meets names equal
    // but for case, whose order it would leave open.
    pictures.sort(Qt::CaseInsensitive);
    earlier.sort(Qt::CaseInsensitive);
    EXPECT_EQ(list.paths(), pictures);
    EXPECT_EQ(list.earlierSheets(), earlier);

    // Without a base name, and once cleared, nothing is set apart.
    list.scan(m_directory);
    EXPECT_EQ(list.count(), qsizetype(std::size(cases)));
    EXPECT_TRUE(list.earlierSheets().isEmpty());
    // Fills the earlier sheets again; after the scan without a base name they are empty, and
    // clear() would have nothing to prove.
    list.scan(m_directory, QStringLiteral("Index"));
    list.clear();
    EXPECT_TRUE(list.earlierSheets().isEmpty());
}

TEST_F(ImageFileListTest, SymbolicLinks)
{
    // The link's own name is tested but its target's type: "target.bin" is no picture name, yet
    // the link to it is listed. Links to a folder or to nothing are dropped.
    touch("target.bin");
    ASSERT_TRUE(QDir(m_directory).mkdir("folder"));
    ASSERT_TRUE(QFile::link(m_directory + "target.bin", m_directory + "file-link.jpg"));
    ASSERT_TRUE(QFile::link(m_directory + "folder", m_directory + "folder-link.jpg"));
    ASSERT_TRUE(QFile::link(m_directory + "missing.bin", m_directory + "dangling.jpg"));

    EXPECT_EQ(scanNames(), QStringList{"file-link.jpg"});
}

TEST_F(ImageFileListTest, MissingOrUnreadableFolder)
{
    touch("a.jpg");
    touch("plain.jpg");
    ImageFileList list;

    list.scan(m_directory + "missing/");
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(filesFoundText(list.count()), "0 files found ");

    list.scan(m_directory + "plain.jpg/"); // not a folder
    EXPECT_EQ(list.count(), 0);

    const QString locked = m_directory + "locked/";
    ASSERT_TRUE(QDir(m_directory).mkdir("locked"));
    // Put in before the folder is locked, so that a count of 0 comes from the lock and not from an
    // empty folder.
    touch("locked/a.jpg");
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::Permissions()));
    if (DIR *probe = opendir(QFile::encodeName(locked).constData())) {
        closedir(probe); // running as root: permissions do not bar reading
    } else {
        list.scan(locked);
        EXPECT_EQ(list.count(), 0);
    }
    // The owner's rights come back so that QTemporaryDir can delete the folder.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                      | QFileDevice::ExeOwner);
}

TEST_F(ImageFileListTest, Order)
{
    // Compared as numbers, "img2.jpg" would come before "img10.jpg"; as characters, "1" sorts
    // before "2".
    for (const char *name : {"img2.jpg", "IMG_0001.JPG", "img10.jpg", "b.jpg", "a.jpg", "A.jpg"})
        touch(QString::fromUtf8(name));

    // Case-insensitive, digits as characters ("_" before digits in this
    // locale); names equal but for case by their bytes.
    EXPECT_EQ(scanNames(),
              (QStringList{"A.jpg", "a.jpg", "b.jpg", "IMG_0001.JPG", "img10.jpg", "img2.jpg"}));
}

TEST(ImageFileList, InsertRefusesOnlyTheSamePath)
{
    // There is no fixture here to set the locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ImageFileList list;
    EXPECT_TRUE(list.insert("/p/b.jpg"));
    EXPECT_TRUE(list.insert("/p/a.jpg"));
    EXPECT_TRUE(list.insert("/p/A.jpg"));
    EXPECT_FALSE(list.insert("/p/a.jpg"));
    EXPECT_EQ(list.paths(), (QStringList{"/p/A.jpg", "/p/a.jpg", "/p/b.jpg"}));
    // By bytes "I" (0x49) would come before "b" (0x62); the comparison ignores case first.
    EXPECT_LT(list.comparePaths("/p/b.jpg", "/p/IMG_0001.JPG"), 0);
    EXPECT_EQ(list.comparePaths("/p/a.jpg", "/p/a.jpg"), 0);
    list.clear();
    EXPECT_EQ(list.count(), 0);
}

TEST_F(ImageFileListTest, RescanReplacesTheList)
{
    touch("one.jpg");
    ImageFileList list;
    list.scan(m_directory);
    ASSERT_EQ(list.paths(), QStringList{m_directory + "one.jpg"});

    ASSERT_TRUE(QDir(m_directory).mkdir("sub"));
    touch("sub/two.jpg");
    touch("sub/three.jpg");
    // "one.jpg" must be gone afterwards, although it still exists in the parent folder.
    list.scan(m_directory + "sub/");
    EXPECT_EQ(list.paths(),
              (QStringList{m_directory + "sub/three.jpg", m_directory + "sub/two.jpg"}));
}
