#include "picture/exiforientation.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "picture/jpeg/jpegcodec.h"
#include "draw/sheetraster.h"
#include "testsupport.h"

using namespace varnello;

namespace {

QByteArray plainJpeg()
{
    SheetRaster raster(8, 8);
    const std::vector<std::uint8_t> bytes = encodeJpeg(raster, false);
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

struct Field
{
    std::uint16_t tag;
    std::uint16_t type; // 3 SHORT, 4 LONG
    std::uint32_t count;
    std::uint32_t value;
};

// A TIFF block as EXIF holds it: header, IFD0 with `fields`, and IFD1 with
// `thumbnailFields` when given.
QByteArray tiffBlock(bool bigEndian, const std::vector<Field> &fields,
                     const std::vector<Field> &thumbnailFields = {})
{
    QByteArray out;
    auto put16 = [&](std::uint32_t v) {
        if (bigEndian)
            out += char(v >> 8), out += char(v);
        else
            out += char(v), out += char(v >> 8);
    };
    auto put32 = [&](std::uint32_t v) {
        if (bigEndian)
            put16(v >> 16), put16(v & 0xFFFF);
        else
            put16(v & 0xFFFF), put16(v >> 16);
    };
    auto putIfd = [&](const std::vector<Field> &ifd, std::uint32_t next) {
        put16(std::uint32_t(ifd.size()));
        for (const Field &f : ifd) {
            put16(f.tag);
            put16(f.type);
            put32(f.count);
            // A SHORT value sits in the first two bytes of the value field.
            if (f.type == 3)
                put16(f.value), put16(0);
            else
                put32(f.value);
        }
        put32(next);
    };
    out += bigEndian ? "MM" : "II";
    put16(42);
    put32(8);
    const std::uint32_t ifd1 = thumbnailFields.empty() ? 0 : std::uint32_t(8 + 2 + 12 * fields.size() + 4);
    putIfd(fields, ifd1);
    if (!thumbnailFields.empty())
        putIfd(thumbnailFields, 0);
    return out;
}

// The picture with an APP1 EXIF segment holding `tiff` right after SOI.
QByteArray withExif(const QByteArray &tiff, int declaredExtra = 0)
{
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    const int length = int(payload.size()) + 2 + declaredExtra;
    QByteArray segment("\xFF\xE1", 2);
    segment += char(length >> 8);
    segment += char(length & 0xFF);
    segment += payload;
    QByteArray jpeg = plainJpeg();
    return jpeg.left(2) + segment + jpeg.mid(2);
}

std::int32_t orientationOf(const QByteArray &bytes)
{
    return exifOrientation(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                           std::size_t(bytes.size()));
}

constexpr std::uint16_t orientationTag = 0x0112;

} // namespace

TEST(ExifOrientation, PhotosOfEachOrientation)
{
    EXPECT_EQ(exifOrientationOfFile(testDataPath(QStringLiteral("hopper.jpg"))), 1);
    for (int n = 2; n <= 8; ++n) {
        const QString path = testDataPath(QStringLiteral("hopper_orientation_%1.jpg").arg(n));
        ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
        EXPECT_EQ(exifOrientationOfFile(path), n) << path.toStdString();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(orientationOf(file.readAll()), n) << path.toStdString();
    }
}

// Both byte orders; every value out of 1..8, a wrong type, a damaged block
// or an orientation given only for the thumbnail means "as stored".
TEST(ExifOrientation, TagValuesAndDamagedBlocks)
{
    const Field six{orientationTag, 3, 1, 6};
    const QByteArray good = tiffBlock(true, {six});
    const struct {
        const char *what;
        QByteArray bytes;
        std::int32_t expected;
    } cases[] = {
        {"big-endian 6", withExif(good), 6},
        {"little-endian 8", withExif(tiffBlock(false, {{orientationTag, 3, 1, 8}})), 8},
        {"little-endian 3 after another tag",
         withExif(tiffBlock(false, {{0x010F, 4, 1, 0}, {orientationTag, 3, 1, 3}})), 3},
        {"value 0", withExif(tiffBlock(true, {{orientationTag, 3, 1, 0}})), 1},
        {"value 9", withExif(tiffBlock(true, {{orientationTag, 3, 1, 9}})), 1},
        {"value 65535", withExif(tiffBlock(false, {{orientationTag, 3, 1, 65535}})), 1},
        {"LONG instead of SHORT", withExif(tiffBlock(true, {{orientationTag, 4, 1, 6}})), 1},
        {"no components", withExif(tiffBlock(true, {{orientationTag, 3, 0, 6}})), 1},
        {"thumbnail's only",
         withExif(tiffBlock(true, {{0x010F, 4, 1, 0}}, {{orientationTag, 3, 1, 6}})), 1},
        {"IFD beyond the block", withExif(good.left(4) + QByteArray("\x00\x00\x40\x00", 4) + good.mid(8)), 1},
        {"block cut inside the IFD", withExif(good.left(12)), 1},
        // The file ends inside the orientation entry.
        {"file cut inside the entry", withExif(good, 5000).left(30), 1},
        {"not TIFF", withExif(QByteArray("XX\x00\x2A\x00\x00\x00\x08", 8) + good.mid(8)), 1},
        {"no EXIF", plainJpeg(), 1},
        {"not a picture", QByteArray("hello, world"), 1},
        {"empty", QByteArray(), 1},
    };
    QTemporaryDir dir;
    for (const auto &c : cases) {
        EXPECT_EQ(orientationOf(c.bytes), c.expected) << c.what;
        const QString path = dir.filePath(QStringLiteral("case.jpg"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();
        EXPECT_EQ(exifOrientationOfFile(path), c.expected) << c.what << " (file)";
    }
    EXPECT_EQ(exifOrientationOfFile(dir.filePath(QStringLiteral("missing.jpg"))), 1);
    EXPECT_EQ(exifOrientation(nullptr, 0), 1);
}

// The camera photos of every orientation, landscape and portrait, when the
// shared corpus is beside the repository.
TEST(ExifOrientation, CorpusCameraPhotos)
{
    VARNELLO_SKIP_WITHOUT_CORPUS();
    const QDir camera(corpusDir() + QStringLiteral("/camera"));
    for (const char *shape : {"landscape", "portrait"}) {
        for (int n = 1; n <= 8; ++n) {
            const QString path = camera.filePath(QStringLiteral("jpg_orientation_%1_%2.jpg")
                                                     .arg(QLatin1String(shape))
                                                     .arg(n));
            EXPECT_EQ(exifOrientationOfFile(path), n) << path.toStdString();
        }
    }
}
