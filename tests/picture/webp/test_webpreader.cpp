// What the WebP reader does beyond the typed reader suite: alpha over the
// sheet's background, an animation's first frame, libwebp's scaled decode,
// the container's EXIF and ICC chunks, and its errors.

#include "picture/webp/webpreader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QFile>
#include <QTemporaryDir>

#include "core/indexerror.h"
#include "core/indexsettings.h"
#include "exifblock.h"
#include "files/filedescriptor.h"
#include "formatpictures_webp_heif.h"
#include "picture/pictureformats.h"
#include "layout/thumbnailscaling.h"
#include "picture/thumbnailer.h"

using namespace varnello;

namespace {

class WebpReaderTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_temp.isValid()); }

    QString file(const std::vector<std::uint8_t> &bytes, std::size_t count = SIZE_MAX,
                 const QString &name = QStringLiteral("p.webp"))
    {
        const QString path = m_temp.filePath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        const qint64 size = qint64(std::min(count, bytes.size()));
        EXPECT_EQ(out.write(reinterpret_cast<const char *>(bytes.data()), size), size);
        return path;
    }

    static ThumbnailOptions webp()
    {
        ThumbnailOptions options;
        options.formats.add(PictureFormat::Webp);
        return options;
    }

    QTemporaryDir m_temp;
};

std::uint8_t over(unsigned value, unsigned alpha, unsigned background)
{
    return std::uint8_t((value * alpha + background * (255 - alpha) + 127) / 255);
}

// Losslessly coded, so exact: each pixel is its colour over the background
// by its alpha, a still picture's as an animation's first frame's.
TEST_F(WebpReaderTest, AlphaIsComposedOverTheBackground)
{
    const int width = 23;
    const int height = 17;
    const std::vector<std::uint16_t> rgba = testRgba(width, height, 5, true);
    for (const bool animated : {false, true}) {
        WebpExtras extras;
        extras.animated = animated;
        const QString path = file(encodeWebp(width, height, rgba, true, extras));
        ThumbnailOptions options = webp();
        options.background = 0x00336699; // R 0x99, G 0x66, B 0x33
        const RgbImage image = openPicture(path, options)->whole({});
        ASSERT_EQ(image.width, width);
        ASSERT_EQ(image.height, height);
        const unsigned background[3] = {0x99, 0x66, 0x33};
        int wrong = 0;
        for (std::size_t i = 0; i < std::size_t(width) * height; ++i) {
            for (std::size_t c = 0; c < 3; ++c)
                wrong += image.pixels[i * 3 + c] != over(rgba[i * 4 + c], rgba[i * 4 + 3], background[c]);
        }
        EXPECT_EQ(wrong, 0) << (animated ? "animated" : "still");
    }
}

// The smooth thumbnail comes from libwebp's scaled decode, close to the
// one averaged from the whole picture. A lossless picture is scaled as RGB
// and comes within rounding; a lossy one is scaled before its colours are
// converted, which moves single pixels of this noisy content further but
// leaves the thumbnail alike on average.
TEST_F(WebpReaderTest, ScaledDecodeGivesTheThumbnailOfTheWhole)
{
    for (const TestWebpKind &kind : testWebpKinds()) {
        if (kind.animated)
            continue;
        const QString path = file(encodeTestWebp(400, 300, kind, 9));
        ThumbnailOptions options = webp();
        options.smooth = true;
        const std::optional<RgbImage> reduced = openPicture(path, options)->reduced({100, 74}, {});
        ASSERT_TRUE(reduced) << kind.name;
        EXPECT_EQ(reduced->width, 100) << kind.name;
        EXPECT_EQ(reduced->height, 74) << kind.name;

        const SampledPicture thumbnail = thumbnailOfFile(path, 100, nullptr, options);
        const RgbImage whole = openPicture(path, options)->whole({});
        const RgbImage averaged = areaAverage(whole, thumbnail.image.width, thumbnail.image.height);
        ASSERT_EQ(thumbnail.image.pixels.size(), averaged.pixels.size()) << kind.name;
        int worst = 0;
        double total = 0;
        for (std::size_t i = 0; i < averaged.pixels.size(); ++i) {
            const int difference = std::abs(int(thumbnail.image.pixels[i]) - int(averaged.pixels[i]));
            worst = std::max(worst, difference);
            total += difference;
        }
        EXPECT_LE(worst, kind.lossless ? 3 : 12) << kind.name;
        EXPECT_LE(total / double(averaged.pixels.size()), kind.lossless ? 1.0 : 2.0) << kind.name;
    }
}

// Scaling helps only when it halves the picture at least; it gives the
// size asked for.
TEST_F(WebpReaderTest, NoScaledDecodeWhenItWouldNotHelp)
{
    const QString path = file(encodeTestWebp(150, 100, testWebpKinds()[0], 2));
    EXPECT_FALSE(openPicture(path, webp())->reduced({100, 67}, {}));
    EXPECT_TRUE(openPicture(path, webp())->reduced({75, 50}, {}));
}

// The EXIF chunk, with or without the "Exif\0\0" some writers put in front,
// gives the orientation and the capture data; the ICCP chunk the profile.
TEST_F(WebpReaderTest, ChunksGiveOrientationMetadataAndProfile)
{
    const QByteArray app1 = exifBlock({exifShort(0x0112, 6), exifText(0x010F, "Maker"), exifText(0x0110, "Model 7")}, {});
    const std::vector<std::uint8_t> icc = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'I', 'C', 'C'};
    for (const bool withHeader : {false, true}) {
        WebpExtras extras;
        const QByteArray payload = withHeader ? app1 : app1.mid(6);
        extras.exif.assign(payload.begin(), payload.end());
        extras.icc = icc;
        const QString path = file(encodeWebp(8, 6, testRgba(8, 6, 1, false), false, extras));
        ThumbnailOptions options = webp();
        options.autoOrient = true;
        options.metadata = true;
        options.srgb = true;
        const std::unique_ptr<PictureReader> reader = openPicture(path, options);
        EXPECT_EQ(reader->header().orientation, Orientation::Rotate90) << withHeader;
        EXPECT_EQ(reader->header().metadata.make, QStringLiteral("Maker")) << withHeader;
        EXPECT_EQ(reader->header().metadata.model, QStringLiteral("Model 7")) << withHeader;
        EXPECT_EQ(reader->header().iccProfile, icc) << withHeader;
        EXPECT_EQ(reader->header().format, PictureFormat::Webp);
        // Without the options, none of it is read.
        const std::unique_ptr<PictureReader> plain = openPicture(path, webp());
        EXPECT_EQ(plain->header().orientation, Orientation::Normal);
        EXPECT_TRUE(plain->header().metadata.make.isEmpty());
        EXPECT_TRUE(plain->header().iccProfile.empty());
    }
}

// A lossless header claiming 16384 x 16384: libwebp would need more than a
// decode may take.
TEST_F(WebpReaderTest, HostileSizeIsRefused)
{
    std::vector<std::uint8_t> bytes = encodeWebp(1, 1, testRgba(1, 1, 1, false), true);
    ASSERT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), "VP8L");
    ASSERT_EQ(bytes[20], 0x2F);
    // 14 bits each of width - 1 and height - 1, little-endian.
    bytes[21] = 0xFF;
    bytes[22] = 0xFF;
    bytes[23] = 0xFF;
    bytes[24] = std::uint8_t((bytes[24] & 0xF0) | 0x0F);
    const QString path = file(bytes);
    const std::unique_ptr<PictureReader> reader = openPicture(path, webp());
    EXPECT_EQ(reader->header().width, 16384);
    try {
        reader->whole({});
        ADD_FAILURE() << "decoded";
    } catch (const IndexError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Out of system resources"));
        EXPECT_EQ(error.filePath(), path);
    }
}

TEST_F(WebpReaderTest, ErrorsSayWhatIsWrong)
{
    const std::vector<std::uint8_t> picture = encodeTestWebp(300, 200, testWebpKinds()[0], 4);
    const std::vector<std::uint8_t> text = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e', '\n'};
    const struct {
        const char *what;
        std::vector<std::uint8_t> bytes;
        std::size_t count;
        const char *message;
    } cases[] = {
        {"header cut", picture, 8, "WebP error: the file ends early"},
        {"data cut", picture, picture.size() / 2, "WebP error: the file ends early"},
        {"last byte cut", picture, picture.size() - 1, "WebP error: the file ends early"},
        {"text", text, SIZE_MAX, "Not a WebP picture"},
    };
    for (const auto &c : cases) {
        const QString path = file(c.bytes, c.count);
        try {
            openPicture(path, webp())->whole({});
            ADD_FAILURE() << c.what << ": decoded";
        } catch (const IndexError &error) {
            EXPECT_EQ(error.message(), QString::fromLatin1(c.message)) << c.what;
            EXPECT_EQ(error.filePath(), path) << c.what;
        }
    }
}

} // namespace
