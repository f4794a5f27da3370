#include "files/foldercontents.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "files/imagefilelist.h"

using namespace varnello;

namespace {

void touch(const QTemporaryDir &root, const QString &relative)
{
    const QString path = root.filePath(relative);
    QDir().mkpath(path.left(path.lastIndexOf(u'/')));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << relative.toStdString();
}

PictureFormatSet jpegOnly()
{
    return PictureFormatSet{};
}

} // namespace

// A phone folder and a tree of years, as a first run meets them.
TEST(FolderContents, CountsOtherFormatsAndFoldersBelowWithPictures)
{
    QTemporaryDir root;
    for (const char *name : {"IMG_0001.HEIC", "IMG_0002.heic", "shot.png", "shot2.PNG", "scan.tif",
                             "notes.txt", ".hidden.png", "raw/a.jpg"})
        touch(root, QString::fromLatin1(name));
    // Two folders with JPEGs at two depths, one with PNGs only, one with
    // nothing, a hidden one and a link to a folder, which a tree run passes
    // over.
    for (const char *name : {"2025/siena/a.jpg", "2025/siena/deeper/b.JPG", "2026/phone/c.png",
                             "2026/empty/readme.txt", ".cache/d.jpg"})
        touch(root, QString::fromLatin1(name));
    QFile::link(root.filePath(QStringLiteral("2025")), root.filePath(QStringLiteral("link-to-2025")));

    const FolderContents contents = folderContents(directoryFromFolderText(root.path()), jpegOnly());
    EXPECT_EQ(contents.otherFormatFiles, 5);
    EXPECT_EQ(contents.otherFormatExtensions, QStringList({QStringLiteral("HEIC"), QStringLiteral("PNG"),
                                                           QStringLiteral("TIF")}));
    // raw/, 2025/siena and 2025/siena/deeper; 2026/phone holds PNGs.
    EXPECT_EQ(contents.foldersWithPictures, 3);
    EXPECT_EQ(contents.foldersWithAnyPictures, 4);
    EXPECT_FALSE(contents.walkCut);

    const FolderContents all = folderContents(directoryFromFolderText(root.path()), PictureFormatSet::all());
    EXPECT_EQ(all.otherFormatFiles, 0);
    EXPECT_TRUE(all.otherFormatExtensions.isEmpty());
    EXPECT_EQ(all.foldersWithPictures, 4);

    const FolderContents missing =
        folderContents(directoryFromFolderText(root.filePath(QStringLiteral("missing"))), jpegOnly());
    EXPECT_EQ(missing.otherFormatFiles + missing.foldersWithAnyPictures, 0);
}
