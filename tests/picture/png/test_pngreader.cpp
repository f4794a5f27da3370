// What the typed reader suite cannot show of the PNG reader: transparency
// over a given background, the rounding of 16 bits, what the header
// carries, hostile headers and the words of its errors.

#include "picture/png/pngreader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include <QFile>
#include <QTemporaryDir>

#include <lcms2.h>
#include <png.h>

#include "core/indexerror.h"
#include "core/indexsettings.h"
#include "core/memorybudget.h"
#include "exifblock.h"
#include "picture/formatpictures_png_tiff.h"
#include "picture/pictureformats.h"
#include "picture/thumbnailer.h"

using namespace varnello;

namespace {

class PngReaderTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_temp.isValid()); }

    QString file(const QString &name, const std::vector<std::uint8_t> &bytes)
    {
        const QString path = m_temp.filePath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()));
        return path;
    }

    static ThumbnailOptions pngOptions()
    {
        ThumbnailOptions options;
        options.formats.add(PictureFormat::Png);
        return options;
    }

    QTemporaryDir m_temp;
};

// The three bytes of pixel x in row y.
std::vector<int> pixel(const RgbImage &image, int x, int y = 0)
{
    const std::uint8_t *p = image.row(y) + 3 * x;
    return {p[0], p[1], p[2]};
}

int over(int colour, int alpha, int background)
{
    return (colour * alpha + background * (255 - alpha) + 127) / 255;
}

// Every kind of transparency a PNG has ends as its colour composed over the
// sheet's background, in whole decodes and thumbnails alike.
TEST_F(PngReaderTest, TransparencyIsComposedOverTheBackground)
{
    const TColor background = 0x00306090; // R 0x90, G 0x60, B 0x30
    const int bg[3] = {0x90, 0x60, 0x30};

    PngPicture rgba;
    rgba.width = 3;
    rgba.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    rgba.samples = {200, 100, 50, 0, 200, 100, 50, 128, 200, 100, 50, 255};
    PngPicture rgba16 = rgba;
    rgba16.bitDepth = 16;
    for (std::uint16_t &sample : rgba16.samples)
        sample = std::uint16_t(sample * 257);
    PngPicture interlaced = rgba;
    interlaced.interlaced = true;
    PngPicture greyAlpha;
    greyAlpha.width = 3;
    greyAlpha.colourType = PNG_COLOR_TYPE_GRAY_ALPHA;
    greyAlpha.samples = {200, 0, 100, 128, 50, 255};
    PngPicture palette;
    palette.width = 3;
    palette.colourType = PNG_COLOR_TYPE_PALETTE;
    palette.palette = {200, 100, 50, 200, 100, 50, 200, 100, 50};
    palette.paletteAlpha = {0, 128}; // the third entry opaque
    palette.samples = {0, 1, 2};

    const struct {
        const char *name;
        const PngPicture &picture;
        bool grey;
    } cases[] = {{"rgba 8", rgba, false},     {"rgba 16", rgba16, false},        {"interlaced", interlaced, false},
                 {"grey alpha", greyAlpha, true}, {"palette trns", palette, false}};
    ThumbnailOptions options = pngOptions();
    options.background = background;
    for (const auto &c : cases) {
        const QString path = file(QStringLiteral("alpha.png"), encodePng(c.picture));
        const RgbImage whole = openPicture(path, options)->whole({});
        ASSERT_EQ(whole.width, 3) << c.name;
        const int alphas[] = {0, 128, 255};
        const int greys[] = {200, 100, 50};
        const int colour[] = {200, 100, 50};
        for (int x = 0; x < 3; ++x) {
            std::vector<int> expected;
            for (int ch = 0; ch < 3; ++ch)
                expected.push_back(over(c.grey ? greys[x] : colour[ch], alphas[x], bg[ch]));
            EXPECT_EQ(pixel(whole, x), expected) << c.name << " pixel " << x;
        }
        const SampledPicture thumbnail = thumbnailOfFile(path, 3, nullptr, options);
        EXPECT_EQ(thumbnail.image.pixels, whole.pixels) << c.name;
    }
}

// A 16-bit sample v becomes the 8-bit value nearest v * 255 / 65535, for
// every v.
TEST_F(PngReaderTest, SixteenBitsAreRoundedToTheNearest)
{
    PngPicture grey;
    grey.width = 256;
    grey.height = 256;
    grey.colourType = PNG_COLOR_TYPE_GRAY;
    grey.bitDepth = 16;
    for (int v = 0; v < 65536; ++v)
        grey.samples.push_back(std::uint16_t(v));
    const RgbImage image = openPicture(file(QStringLiteral("grey16.png"), encodePng(grey)), pngOptions())->whole({});
    ASSERT_EQ(image.pixels.size(), std::size_t(65536) * 3);
    int wrong = 0;
    for (int v = 0; v < 65536; ++v) {
        const int expected = (v * 255 + 32767) / 65535;
        if (image.pixels[std::size_t(v) * 3] != expected && wrong++ < 5)
            ADD_FAILURE() << "16-bit " << v << " became " << int(image.pixels[std::size_t(v) * 3]) << ", not "
                          << expected;
    }
}

// The eXIf chunk gives the orientation and the capture data when asked
// for, the iCCP chunk the profile; without the options the header has none.
TEST_F(PngReaderTest, HeaderCarriesOrientationMetadataAndProfileWhenAsked)
{
    PngPicture picture;
    picture.width = 4;
    picture.height = 2;
    picture.samples.assign(4 * 2 * 3, 77);
    const QByteArray app1 = exifBlock({exifShort(0x0112, 6), exifText(0x010F, "Maker")},
                                      {exifText(0x9003, "2021:03:04 05:06:07")});
    picture.exif.assign(app1.begin() + 6, app1.end()); // the chunk holds no "Exif\0\0"
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsUInt32Number profileBytes = 0;
    cmsSaveProfileToMem(srgb, nullptr, &profileBytes);
    picture.iccProfile.resize(profileBytes);
    cmsSaveProfileToMem(srgb, picture.iccProfile.data(), &profileBytes);
    cmsCloseProfile(srgb);
    const QString path = file(QStringLiteral("exif.png"), encodePng(picture));

    ThumbnailOptions asked = pngOptions();
    asked.autoOrient = true;
    asked.metadata = true;
    asked.srgb = true;
    const std::unique_ptr<PictureReader> reader = openPicture(path, asked);
    EXPECT_EQ(reader->header().format, PictureFormat::Png);
    EXPECT_EQ(reader->header().width, 4);
    EXPECT_EQ(reader->header().height, 2);
    EXPECT_EQ(reader->header().orientation, Orientation::Rotate90);
    EXPECT_EQ(reader->header().metadata.make, QStringLiteral("Maker"));
    ASSERT_TRUE(reader->header().metadata.taken.has_value());
    EXPECT_EQ(reader->header().metadata.taken->year, 2021);
    EXPECT_EQ(reader->header().iccProfile, picture.iccProfile);
    // Seen turned: the cell names it 2 x 4.
    const SampledPicture thumbnail = thumbnailOfFile(path, 100, nullptr, asked);
    EXPECT_EQ(thumbnail.width, 2);
    EXPECT_EQ(thumbnail.height, 4);

    const std::unique_ptr<PictureReader> plain = openPicture(path, pngOptions());
    EXPECT_EQ(plain->header().orientation, Orientation::Normal);
    EXPECT_FALSE(plain->header().metadata.make.size());
    EXPECT_TRUE(plain->header().iccProfile.empty());
}

std::uint32_t crc32Of(const std::uint8_t *data, std::size_t size)
{
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

void putBigEndian(std::uint8_t *to, std::uint32_t value)
{
    to[0] = std::uint8_t(value >> 24);
    to[1] = std::uint8_t(value >> 16);
    to[2] = std::uint8_t(value >> 8);
    to[3] = std::uint8_t(value);
}

// A header claiming far more pixels than its data is refused when the
// pixels are asked for, before anything of their size is allocated: the
// budget was never asked for it.
TEST_F(PngReaderTest, HugeHeaderIsRefusedWithoutAllocating)
{
    PngPicture small;
    small.width = 2;
    small.height = 2;
    small.samples.assign(12, 9);
    const struct {
        std::uint32_t width, height;
    } sides[] = {{100000, 100000}, {0x7FFFFFFF, 1}, {1, 0x7FFFFFFF}, {0x7FFFFFFF, 0x7FFFFFFF}, {400000000, 2}};
    for (const auto &side : sides) {
        std::vector<std::uint8_t> bytes = encodePng(small);
        // IHDR: length at 8, type at 12, width at 16, height at 20, CRC at 29.
        putBigEndian(&bytes[16], side.width);
        putBigEndian(&bytes[20], side.height);
        putBigEndian(&bytes[29], crc32Of(&bytes[12], 17));
        const QString path = file(QStringLiteral("huge.png"), bytes);
        const std::string where = std::to_string(side.width) + " x " + std::to_string(side.height);

        const std::unique_ptr<PictureReader> reader = openPicture(path, pngOptions());
        EXPECT_EQ(reader->header().width, std::int32_t(side.width)) << where;
        MemoryBudget budget(decodeMemoryBudget);
        MemoryReservation memory(&budget, nullptr);
        try {
            reader->whole({0, nullptr, &memory});
            ADD_FAILURE() << where << " decoded";
        } catch (const IndexError &error) {
            EXPECT_EQ(error.message(), QStringLiteral("Out of system resources")) << where;
            EXPECT_EQ(error.filePath(), path) << where;
        }
        EXPECT_EQ(budget.peak(), 0u) << where;
        try {
            thumbnailOfFile(path, 120, nullptr, pngOptions());
            ADD_FAILURE() << where << " made a thumbnail";
        } catch (const IndexError &error) {
            EXPECT_EQ(error.message(), QStringLiteral("Out of system resources")) << where;
        }
    }
}

// What is wrong is said in libpng's words, after the file's name.
TEST_F(PngReaderTest, ErrorsNameTheFileAndSayWhatIsWrong)
{
    PngPicture picture;
    picture.width = 8;
    picture.height = 8;
    picture.samples.assign(8 * 8 * 3, 120);
    const std::vector<std::uint8_t> good = encodePng(picture);
    std::vector<std::uint8_t> badCrc = good;
    badCrc[29] ^= 0xFF; // the IHDR's CRC
    std::vector<std::uint8_t> badSignature = good;
    badSignature[1] = 'Q';
    const struct {
        const char *name;
        std::vector<std::uint8_t> bytes;
        const char *words;
    } cases[] = {
        {"empty", {}, "Empty input file"},
        {"not a png", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'}, "Not a PNG file"},
        {"bad signature", badSignature, "Not a PNG file"},
        {"bad header crc", badCrc, "IHDR: CRC error"},
        {"header cut", std::vector<std::uint8_t>(good.begin(), good.begin() + 20), "Premature end of PNG file"},
    };
    for (const auto &c : cases) {
        const QString path = file(QStringLiteral("bad.png"), c.bytes);
        try {
            openPicture(path, pngOptions());
            ADD_FAILURE() << c.name << " opened";
        } catch (const IndexError &error) {
            EXPECT_EQ(error.message(), QStringLiteral("PNG error: %1").arg(QLatin1String(c.words))) << c.name;
            EXPECT_EQ(error.filePath(), path) << c.name;
        }
    }
}

// Data cut short inside the image: the rows read are drawn, the rest is
// the background, and libpng's words are the warning.
TEST_F(PngReaderTest, CutImageDataDrawsWhatWasReadOverTheBackground)
{
    for (const bool interlaced : {false, true}) {
        // Noise, so that the data comes in several IDAT chunks; never the
        // background's colour.
        PngPicture picture;
        picture.width = 128;
        picture.height = 128;
        picture.interlaced = interlaced;
        unsigned state = 5;
        for (int i = 0; i < 128 * 128 * 3; ++i) {
            state = state * 1103515245u + 12345u;
            picture.samples.push_back(std::uint16_t((state >> 16) & 0x7F));
        }
        std::vector<std::uint8_t> bytes = encodePng(picture);
        bytes.resize(bytes.size() * 2 / 3);
        ThumbnailOptions options = pngOptions();
        options.background = 0x00F0F0F0;
        const std::unique_ptr<PictureReader> reader = openPicture(file(QStringLiteral("cut.png"), bytes), options);
        const RgbImage whole = reader->whole({});
        EXPECT_FALSE(reader->warning().isEmpty()) << interlaced;
        ASSERT_EQ(whole.height, 128);
        EXPECT_EQ(pixel(whole, 127, 127), (std::vector<int>{0xF0, 0xF0, 0xF0})) << interlaced;
        // The first pass has every eighth pixel of every eighth row.
        for (int x = 0; x < 128; x += interlaced ? 8 : 1) {
            const std::uint16_t *stored = &picture.samples[std::size_t(x) * 3];
            EXPECT_EQ(pixel(whole, x), (std::vector<int>{stored[0], stored[1], stored[2]})) << interlaced << " " << x;
        }
    }
}

} // namespace
