#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "decodeanddraw.h"
#include "picture/pictureformats.h"
#include "testsupport.h"


using namespace varnello;

namespace {

void replayFolder(const QString &folder, const QStringList &patterns, int atLeast,
                  PictureFormat format = PictureFormat::Jpeg)
{
    const QDir dir(folder);
    const QStringList names = dir.entryList(patterns, QDir::Files, QDir::Name);
    EXPECT_GE(names.size(), atLeast) << folder.toStdString();
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        decodeAndDraw(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size()), format);
    }
}

} // namespace

// The fuzzer's seed corpus: the test pictures.
TEST(FuzzReplay, SeedPicturesPass)
{
    replayFolder(testDataPath(QString()), {QStringLiteral("*.jpg"), QStringLiteral("*.jpeg")}, 10);
}

// The other readers' seeds: the test pictures of each format, in a folder
// of their own (tests/data/<format>/); a format's folder, once there, holds
// at least one.
TEST(FuzzReplay, OtherFormatsSeedPicturesPass)
{
    for (const PictureFormat format : {PictureFormat::Png, PictureFormat::Tiff, PictureFormat::Webp,
                                       PictureFormat::Heif, PictureFormat::Raw}) {
        const QString folder = testDataPath(QString::fromLatin1(pictureFormatName(format)));
        if (!QDir(folder).exists())
            continue;
        SCOPED_TRACE(pictureFormatName(format));
        replayFolder(folder, {QStringLiteral("*")}, 1, format);
    }
}

// Inputs the fuzzer once failed on, kept so they stay mended.
TEST(FuzzReplay, KeptCrashInputsPass)
{
    replayFolder(QStringLiteral(VARNELLO_FUZZ_CRASHES_DIR), {QStringLiteral("*")}, 0);
}
