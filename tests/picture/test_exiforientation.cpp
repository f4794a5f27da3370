#include "picture/exiforientation.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/filename.h"
#include "core/indexerror.h"
#include "core/indexsettings.h"
#include "draw/sheetraster.h"
#include "picture/jpeg/jpegreader.h"
#include "output/jpegwriter.h"
#include "picture/pictureformats.h"
#include "picture/thumbnailer.h"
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

// The data of an APP1 EXIF segment holding `tiff`.
QByteArray exifBlock(const QByteArray &tiff)
{
    return QByteArray("Exif\0\0", 6) + tiff;
}

// The picture with an APP1 EXIF segment holding `tiff` right after SOI.
QByteArray withExif(const QByteArray &tiff, int declaredExtra = 0)
{
    const QByteArray payload = exifBlock(tiff);
    const int length = int(payload.size()) + 2 + declaredExtra;
    QByteArray segment("\xFF\xE1", 2);
    segment += char(length >> 8);
    segment += char(length & 0xFF);
    segment += payload;
    QByteArray jpeg = plainJpeg();
    return jpeg.left(2) + segment + jpeg.mid(2);
}

const ThumbnailOptions upright{.autoOrient = true, .smooth = false};

// The orientation the JPEG reader's header gives for a picture in memory.
Orientation headerOrientation(const QByteArray &bytes)
{
    JpegReader reader(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size()),
                      upright);
    return reader.header().orientation;
}

Orientation blockOrientation(const QByteArray &block)
{
    return exifOrientationOfBlock(reinterpret_cast<const std::uint8_t *>(block.constData()),
                                  std::size_t(block.size()));
}

constexpr std::uint16_t orientationTag = 0x0112;

} // namespace

TEST(ExifOrientation, PhotosOfEachOrientation)
{
    EXPECT_EQ(openPicture(testDataPath(QStringLiteral("hopper.jpg")), upright)->header().orientation,
              Orientation::Normal);
    for (int n = 2; n <= 8; ++n) {
        const QString path = testDataPath(QStringLiteral("hopper_orientation_%1.jpg").arg(n));
        ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
        EXPECT_EQ(openPicture(path, upright)->header().orientation, Orientation(n)) << path.toStdString();
        // Not asked for, not read.
        EXPECT_EQ(openPicture(path, {})->header().orientation, Orientation::Normal) << path.toStdString();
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
        QByteArray tiff;
        Orientation expected;
    } cases[] = {
        {"big-endian 6", good, Orientation::Rotate90},
        {"little-endian 8", tiffBlock(false, {{orientationTag, 3, 1, 8}}), Orientation::Rotate270},
        {"little-endian 3 after another tag",
         tiffBlock(false, {{0x010F, 4, 1, 0}, {orientationTag, 3, 1, 3}}), Orientation::Rotate180},
        {"value 0", tiffBlock(true, {{orientationTag, 3, 1, 0}}), Orientation::Normal},
        {"value 9", tiffBlock(true, {{orientationTag, 3, 1, 9}}), Orientation::Normal},
        {"value 65535", tiffBlock(false, {{orientationTag, 3, 1, 65535}}), Orientation::Normal},
        {"LONG instead of SHORT", tiffBlock(true, {{orientationTag, 4, 1, 6}}), Orientation::Normal},
        {"no components", tiffBlock(true, {{orientationTag, 3, 0, 6}}), Orientation::Normal},
        {"thumbnail's only", tiffBlock(true, {{0x010F, 4, 1, 0}}, {{orientationTag, 3, 1, 6}}),
         Orientation::Normal},
        {"IFD beyond the block", good.left(4) + QByteArray("\x00\x00\x40\x00", 4) + good.mid(8),
         Orientation::Normal},
        {"block cut inside the IFD", good.left(12), Orientation::Normal},
        {"block cut inside the entry", good.left(14), Orientation::Normal},
        {"not TIFF", QByteArray("XX\x00\x2A\x00\x00\x00\x08", 8) + good.mid(8), Orientation::Normal},
    };
    QTemporaryDir dir;
    for (const auto &c : cases) {
        EXPECT_EQ(blockOrientation(exifBlock(c.tiff)), c.expected) << c.what;
        const QByteArray picture = withExif(c.tiff);
        EXPECT_EQ(headerOrientation(picture), c.expected) << c.what;
        const QString path = dir.filePath(QStringLiteral("case.jpg"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(picture);
        file.close();
        EXPECT_EQ(openPicture(path, upright)->header().orientation, c.expected) << c.what << " (file)";
    }
    EXPECT_EQ(headerOrientation(plainJpeg()), Orientation::Normal);
    EXPECT_EQ(blockOrientation(QByteArray()), Orientation::Normal);
    // A file that ends inside its EXIF block has no picture: its header fails
    // as any damaged picture's does.
    const QByteArray cut = withExif(good, 5000).left(30);
    EXPECT_THROW(headerOrientation(cut), IndexError);
}

// The name is bytes that are not UTF-8; the orientation is read through the
// same exactly named file as the pixels.
TEST(ExifOrientation, PictureWithANonUtf8NameIsTurned)
{
    QTemporaryDir dir;
    const QByteArray name = QFile::encodeName(dir.path()) + "/turned-\xff\xfe.jpg";
    QFile source(testDataPath(QStringLiteral("jpg_orientation_landscape_6.jpg")));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    std::FILE *file = std::fopen(name.constData(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), file), std::size_t(bytes.size()));
    ASSERT_EQ(std::fclose(file), 0);

    const QString path = decodeFileName(name);
    ASSERT_FALSE(QFile::exists(path)) << "the name should be one Qt cannot open";
    EXPECT_EQ(openPicture(path, upright)->header().orientation, Orientation::Rotate90);
    const SampledPicture stored = thumbnailOfFile(path, 120);
    const SampledPicture shown = thumbnailOfFile(path, 120, nullptr, upright);
    EXPECT_EQ(shown.width, stored.height);
    EXPECT_EQ(shown.height, stored.width);
    EXPECT_NE(shown.width, shown.height);
    // QTemporaryDir cannot name it either.
    std::remove(name.constData());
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
            EXPECT_EQ(openPicture(path, upright)->header().orientation, Orientation(n)) << path.toStdString();
        }
    }
}
