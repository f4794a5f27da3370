#include "picture/jpeg/jpegreader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <QByteArray>

#include "exifblock.h"
#include "picture/thumbnailer.h"
#include "testpictures.h"

using namespace varnello;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t previewColour = 0x2040C0;

// Busy, so that a thumbnail drawn from it can be told from a flat preview.
std::uint32_t pictureContent(int x, int y)
{
    return std::uint32_t((x * 5) & 0xFF) << 16 | std::uint32_t((y * 3) & 0xFF) << 8 | 0x30;
}

// The preview's colour give or take two levels: noise enough that most of
// the file is the picture's data, so that cutting it cuts the data.
Bytes flatJpeg(int width, int height)
{
    return encodeRgbJpeg(width, height, [](int x, int y) {
        const std::uint32_t noise = std::uint32_t((x * 7 + y * 13) % 5);
        return previewColour - 0x020202 + noise * 0x010101;
    });
}

QByteArray qBytes(const Bytes &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

// A 300 x 200 picture whose EXIF block is `app1`.
Bytes pictureWithExif(const QByteArray &app1)
{
    return encodeRgbJpeg(300, 200, pictureContent, {}, Bytes(app1.begin(), app1.end()));
}

QByteArray exifWithThumbnail(const Bytes &thumbnail)
{
    return exifBlock({exifText(0x010F, "Camera")}, {}, {}, qBytes(thumbnail));
}

SampledPicture thumbnail(const Bytes &jpeg, bool previews, bool smooth)
{
    ThumbnailOptions options;
    options.previews = previews;
    options.smooth = smooth;
    JpegReader reader(jpeg.data(), jpeg.size(), options);
    return thumbnailOf(reader, QStringLiteral("picture.jpg"), 100, nullptr, options);
}

bool allNear(const RgbImage &image, std::uint32_t rgb, int tolerance)
{
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        const int expected = int(rgb >> (16 - 8 * (i % 3))) & 0xFF;
        if (std::abs(int(image.pixels[i]) - expected) > tolerance)
            return false;
    }
    return !image.pixels.empty();
}

} // namespace

// The EXIF thumbnail stands for the picture only when it is at least the
// thumbnail's size, of the picture's shape, and whole; any other is passed
// over without a word and the picture decoded as usual. Either way the cell
// names the picture's own size.
TEST(JpegPreview, FittingExifThumbnailIsDrawnAndAnyOtherIsPassedOver)
{
    const Bytes fitting = flatJpeg(150, 100);
    Bytes truncated = fitting;
    truncated.resize(truncated.size() / 2);
    QByteArray pastTheBlock = exifWithThumbnail(fitting);
    pastTheBlock.chop(qsizetype(fitting.size() / 2));
    const struct {
        const char *name;
        QByteArray exif;
        bool fromPreview;
    } cases[] = {
        {"half the picture's size", exifWithThumbnail(fitting), true},
        {"the picture's size", exifWithThumbnail(flatJpeg(300, 200)), true},
        {"within a pixel of the shape", exifWithThumbnail(flatJpeg(151, 100)), true},
        {"smaller than the thumbnail", exifWithThumbnail(flatJpeg(60, 40)), false},
        {"another shape", exifWithThumbnail(flatJpeg(160, 120)), false},
        {"truncated", exifWithThumbnail(truncated), false},
        {"running past the EXIF block", pastTheBlock, false},
        {"not a JPEG", exifWithThumbnail(Bytes(2000, 0x5A)), false},
        {"no thumbnail", exifBlock({exifText(0x010F, "Camera")}, {}), false},
    };
    for (const auto &c : cases) {
        const Bytes jpeg = pictureWithExif(c.exif);
        for (const bool smooth : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (smooth ? ", smooth" : ""));
            const SampledPicture decoded = thumbnail(jpeg, false, smooth);
            const SampledPicture drawn = thumbnail(jpeg, true, smooth);
            EXPECT_TRUE(drawn.warning.isEmpty()) << drawn.warning.toStdString();
            EXPECT_EQ(drawn.width, 300);
            EXPECT_EQ(drawn.height, 200);
            EXPECT_EQ(drawn.image.width, decoded.image.width);
            EXPECT_EQ(drawn.image.height, decoded.image.height);
            if (c.fromPreview)
                EXPECT_TRUE(allNear(drawn.image, previewColour, 4));
            else
                EXPECT_EQ(drawn.image.pixels, decoded.image.pixels);
        }
    }
}

// The preview is read only when asked for.
TEST(JpegPreview, WithoutTheOptionTheThumbnailIsNotRead)
{
    const Bytes jpeg = pictureWithExif(exifWithThumbnail(flatJpeg(150, 100)));
    JpegReader reader(jpeg.data(), jpeg.size(), {});
    EXPECT_FALSE(reader.preview({100, 67}, {}));
}

// A preview stands for a picture when it is as large as the thumbnail and
// fitting it into the thumbnail's square gives the thumbnail within a
// pixel, whichever way the thumbnail's own side was rounded.
TEST(PreviewFits, LargeEnoughAndOfThePicturesShape)
{
    const struct {
        PictureSize preview, thumb;
        bool fits;
    } cases[] = {
        {{160, 120}, {120, 90}, true},
        {{160, 120}, {120, 89}, true},  // a 4:3 photo's thumbnail, rounded down
        {{120, 160}, {89, 120}, true},
        {{160, 120}, {160, 120}, true},
        {{160, 107}, {120, 80}, true},  // 3:2
        {{160, 120}, {120, 80}, false}, // a 4:3 preview of a 3:2 photo
        {{160, 120}, {90, 120}, false}, // turned the other way
        {{160, 120}, {120, 92}, false},
        {{159, 120}, {160, 120}, false}, // too small
        {{160, 120}, {200, 150}, false},
        {{0, 0}, {0, 0}, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(previewFits(c.preview, c.thumb), c.fits)
            << c.preview.width << "x" << c.preview.height << " for " << c.thumb.width << "x" << c.thumb.height;
    }
}
