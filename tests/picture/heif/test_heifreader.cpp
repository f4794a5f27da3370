// What the HEIF reader does beyond the typed reader suite: alpha over the
// sheet's background, deep samples rounded to 8 bits, the file's own turn
// applied once, grids, embedded thumbnails as previews, EXIF and ICC, and
// its errors.

#include "picture/heif/heifreader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <QFile>
#include <QTemporaryDir>

#include "core/indexerror.h"
#include "core/indexsettings.h"
#include "exifblock.h"
#include "formatpictures_webp_heif.h"
#include "picture/pictureformats.h"
#include "picture/thumbnailer.h"

using namespace varnello;

namespace {

class HeifReaderTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_temp.isValid()); }

    QString file(const std::vector<std::uint8_t> &bytes, std::size_t count = SIZE_MAX,
                 const QString &name = QStringLiteral("p.heic"))
    {
        const QString path = m_temp.filePath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        const qint64 size = qint64(std::min(count, bytes.size()));
        EXPECT_EQ(out.write(reinterpret_cast<const char *>(bytes.data()), size), size);
        return path;
    }

    static ThumbnailOptions heif()
    {
        ThumbnailOptions options;
        options.formats.add(PictureFormat::Heif);
        return options;
    }

    QTemporaryDir m_temp;
};

// One colour everywhere, samples of `bits` bits.
std::vector<std::uint16_t> flat(int width, int height, std::uint16_t r, std::uint16_t g, std::uint16_t b,
                                std::uint16_t a)
{
    std::vector<std::uint16_t> rgba;
    for (int i = 0; i < width * height; ++i)
        rgba.insert(rgba.end(), {r, g, b, a});
    return rgba;
}

// The largest difference of any sample of `image` from (r, g, b).
int worstAgainst(const RgbImage &image, int r, int g, int b)
{
    int worst = 0;
    for (std::size_t i = 0; i < image.pixels.size(); i += 3) {
        worst = std::max({worst, std::abs(image.pixels[i] - r), std::abs(image.pixels[i + 1] - g),
                          std::abs(image.pixels[i + 2] - b)});
    }
    return worst;
}

// The mean of one sample over a rectangle.
double meanOf(const RgbImage &image, int channel, int left, int top, int right, int bottom)
{
    double total = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x)
            total += image.row(y)[x * 3 + channel];
    }
    return total / double((right - left) * (bottom - top));
}

std::string errorOf(const QString &path, const ThumbnailOptions &options)
{
    try {
        openPicture(path, options)->whole({});
    } catch (const IndexError &error) {
        EXPECT_EQ(error.filePath(), path);
        return error.message().toStdString();
    }
    return "decoded";
}

// A colour at 3/8 opacity over the background, at 8 and 10 bits, HEVC and
// AV1: within what lossy coding of a flat colour moves.
TEST_F(HeifReaderTest, AlphaIsComposedOverTheBackground)
{
    const TestHeifKind kinds[] = {{"HEVC alpha", false, 8, true}, {"HEVC 10-bit alpha", false, 10, true},
                                  {"AV1 alpha", true, 8, true}};
    for (const TestHeifKind &kind : kinds) {
        const std::uint16_t max = std::uint16_t((1 << kind.bits) - 1);
        const auto scaled = [&](int value) { return std::uint16_t(value * max / 255); };
        const QString path = file(encodeHeif(32, 24, flat(32, 24, scaled(200), scaled(100), scaled(50), scaled(96)),
                                             kind));
        ThumbnailOptions options = heif();
        options.background = 0x00336699; // R 0x99, G 0x66, B 0x33
        const RgbImage image = openPicture(path, options)->whole({});
        ASSERT_EQ(image.width, 32) << kind.name;
        const auto over = [](int value, int background) { return (value * 96 + background * 159 + 127) / 255; };
        EXPECT_LE(worstAgainst(image, over(200, 0x99), over(100, 0x66), over(50, 0x33)), 3) << kind.name;
    }
}

// Coded losslessly, each grey decodes as written and becomes the nearest
// 8-bit level: 996 of 1023 is 248.3 (not 249, its top 8 bits), 3 is 0.75.
TEST_F(HeifReaderTest, DeepSamplesAreRoundedToNearest)
{
    const struct {
        int bits;
        std::uint16_t value;
        int expected;
    } cases[] = {
        {10, 996, 248}, {10, 3, 1}, {10, 2, 0}, {10, 1023, 255}, {12, 4000, 249}, {12, 9, 1}, {12, 8, 0},
    };
    for (const auto &c : cases) {
        HeifExtras extras;
        extras.lossless = true;
        const TestHeifKind kind{"HEVC deep", false, c.bits, false};
        const QString path = file(encodeHeif(16, 16, flat(16, 16, c.value, c.value, c.value, 0), kind, extras));
        const RgbImage image = openPicture(path, heif())->whole({});
        EXPECT_EQ(worstAgainst(image, c.expected, c.expected, c.expected), 0)
            << c.bits << " bits, " << c.value << " gives " << int(image.pixels[0]);
    }
}

// Stored 40 x 20, red left and blue right, with the turn written as the
// file's irot and imir and as its EXIF orientation too: libheif turns it,
// the header says the turned size and Normal, and the thumbnail is not
// turned again.
TEST_F(HeifReaderTest, FileTurnIsAppliedOnce)
{
    std::vector<std::uint16_t> rgba;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 40; ++x)
            rgba.insert(rgba.end(), x < 20 ? std::initializer_list<std::uint16_t>{230, 20, 20, 255}
                                           : std::initializer_list<std::uint16_t>{20, 20, 230, 255});
    }
    enum Where { Left, Right, Top, Bottom };
    const struct {
        int orientation;
        int width, height;
        Where red;
    } cases[] = {{1, 40, 20, Left}, {2, 40, 20, Right}, {3, 40, 20, Right}, {6, 20, 40, Top}, {8, 20, 40, Bottom}};
    for (const auto &c : cases) {
        HeifExtras extras;
        extras.orientation = c.orientation;
        const QByteArray exif = exifBlock({exifShort(0x0112, std::uint16_t(c.orientation))}, {});
        extras.exif.assign(exif.begin(), exif.end());
        const QString path = file(encodeHeif(40, 20, rgba, testHeifKinds()[0], extras));
        ThumbnailOptions options = heif();
        options.autoOrient = true;
        options.metadata = true;
        const std::unique_ptr<PictureReader> reader = openPicture(path, options);
        EXPECT_EQ(reader->header().width, c.width) << c.orientation;
        EXPECT_EQ(reader->header().height, c.height) << c.orientation;
        EXPECT_EQ(reader->header().orientation, Orientation::Normal) << c.orientation;

        const SampledPicture thumbnail = thumbnailOfFile(path, 80, nullptr, options);
        const RgbImage &image = thumbnail.image;
        ASSERT_GT(image.width, 0);
        EXPECT_EQ(image.width > image.height, c.width > c.height) << c.orientation;
        const int w = image.width;
        const int h = image.height;
        const double redSide = c.red == Left ? meanOf(image, 0, 0, 0, w / 4, h)
            : c.red == Right                 ? meanOf(image, 0, w - w / 4, 0, w, h)
            : c.red == Top                   ? meanOf(image, 0, 0, 0, w, h / 4)
                                             : meanOf(image, 0, 0, h - h / 4, w, h);
        EXPECT_GT(redSide, 180) << c.orientation;
    }
}

// libheif assembles a grid and crops it to the grid's size: one larger
// tile, as libheif itself stores an odd-sized HEVC picture, and 3 x 2
// tiles cropped on the right and at the bottom, as cameras store large
// pictures. Smooth content, for lossy coding to keep it close.
TEST_F(HeifReaderTest, GridIsAssembled)
{
    const auto smooth = [](int width, int height) {
        std::vector<std::uint16_t> rgba;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                rgba.insert(rgba.end(), {std::uint16_t(x * 200 / width), std::uint16_t(y * 200 / height),
                                         std::uint16_t(64 + (x + y) % 128), 255});
        }
        return rgba;
    };
    const char grid[] = "grid";
    const struct {
        const char *what;
        int width, height;
        bool tiled;
    } cases[] = {{"odd size", 37, 23, false}, {"3 x 2 tiles", 150, 100, true}};
    for (const auto &c : cases) {
        const std::vector<std::uint16_t> rgba = smooth(c.width, c.height);
        const std::vector<std::uint8_t> bytes = c.tiled ? encodeHeifGrid(c.width, c.height, rgba, 64, 64)
                                                        : encodeHeif(c.width, c.height, rgba, testHeifKinds()[0]);
        ASSERT_NE(std::search(bytes.begin(), bytes.end(), grid, grid + 4), bytes.end()) << c.what;
        const RgbImage image = openPicture(file(bytes), heif())->whole({});
        ASSERT_EQ(image.width, c.width) << c.what;
        ASSERT_EQ(image.height, c.height) << c.what;
        double total = 0;
        for (std::size_t i = 0; i < image.pixels.size(); ++i)
            total += std::abs(int(image.pixels[i]) - int(rgba[i / 3 * 4 + i % 3]));
        EXPECT_LT(total / double(image.pixels.size()), 3.0) << c.what;
    }
}

// Of a 400 x 300 picture's thumbnails, the largest of its shape at least
// the thumbnail's size stands for it; one of another shape never does.
TEST_F(HeifReaderTest, PreviewIsTheLargestThumbnailThatFits)
{
    HeifExtras extras;
    extras.thumbnails = {{80, 60}, {160, 120}, {200, 200}};
    const QString path = file(encodeTestHeif(400, 300, testHeifKinds()[0], 6, extras));
    const QString bare = file(encodeTestHeif(400, 300, testHeifKinds()[0], 6), SIZE_MAX, QStringLiteral("bare.heic"));
    const struct {
        PictureSize thumb;
        int width; // 0: none
    } cases[] = {{{100, 75}, 160}, {{160, 120}, 160}, {{60, 45}, 160}, {{170, 128}, 0}, {{400, 300}, 0}};
    for (const auto &c : cases) {
        const std::optional<RgbImage> preview = openPicture(path, heif())->preview(c.thumb, {});
        EXPECT_EQ(preview ? preview->width : 0, c.width) << c.thumb.width;
        if (preview) {
            EXPECT_EQ(preview->height, 120);
        }
        EXPECT_FALSE(openPicture(bare, heif())->preview(c.thumb, {}));
    }
}

// A thumbnail the file carries is drawn in place of the picture, without
// --previews, when it covers the cell at the picture's shape; the cell
// still names the picture's own size. One smaller than the cell, or of
// another shape, is passed over and the picture itself decoded.
TEST_F(HeifReaderTest, CarriedThumbnailIsDrawnWhenItCoversTheCell)
{
    const std::vector<std::uint16_t> red = flat(400, 300, 200, 40, 40, 255);
    const struct {
        const char *what;
        HeifThumbnail thumbnail;
        int cell;
        bool drawn;
    } cases[] = {
        {"covers", {160, 120, true}, 120, true},
        {"covers exactly", {160, 120, true}, 160, true},
        {"smaller than the cell", {160, 120, true}, 200, false},
        {"another shape", {160, 160, true}, 120, false},
    };
    for (const auto &c : cases) {
        HeifExtras extras;
        extras.thumbnails = {c.thumbnail};
        const QString path = file(encodeHeif(400, 300, red, testHeifKinds()[0], extras));
        for (const bool smooth : {false, true}) {
            ThumbnailOptions options = heif();
            options.smooth = smooth;
            const SampledPicture picture = thumbnailOfFile(path, c.cell, nullptr, options);
            EXPECT_EQ(picture.width, 400) << c.what;
            EXPECT_EQ(picture.height, 300) << c.what;
            ASSERT_GT(picture.image.width, 0) << c.what;
            EXPECT_LT(c.drawn ? worstAgainst(picture.image, 55, 215, 215) : worstAgainst(picture.image, 200, 40, 40),
                      12)
                << c.what << (smooth ? ", smooth" : "");
        }
    }
}

// With --srgb, PQ and HLG pictures are brought to SDR sRGB: reference
// white (203 cd/m²: PQ 0.58, HLG 0.75) in either is the same light grey,
// a highlight of 1000 cd/m² white, a dim grey dark; without it, or without
// an HDR transfer, the samples are drawn as stored.
TEST_F(HeifReaderTest, HdrIsToneMappedToSrgbWithSrgb)
{
    const auto grey = [](std::uint16_t level) { return flat(16, 16, level, level, level, 1023); };
    const struct {
        const char *what;
        int transfer;
        std::uint16_t level;
        int low, high; // the sRGB grey drawn, with --srgb
    } cases[] = {
        {"PQ reference white", 16, 594, 236, 248},
        {"HLG reference white", 18, 767, 236, 248},
        {"PQ 1000 cd/m2", 16, 769, 254, 255},
        {"PQ 5 cd/m2", 16, 256, 40, 70},
        {"SDR", 1, 594, 148, 148},
    };
    TestHeifKind tenBits = testHeifKinds()[0];
    tenBits.bits = 10;
    for (const auto &c : cases) {
        HeifExtras extras;
        extras.transfer = c.transfer;
        extras.lossless = true;
        const QString path = file(encodeHeif(16, 16, grey(c.level), tenBits, extras));
        ThumbnailOptions options = heif();
        const RgbImage stored = openPicture(path, options)->whole({});
        options.srgb = true;
        const RgbImage converted = openPicture(path, options)->whole({});
        ASSERT_EQ(converted.width, 16) << c.what;
        const int drawn = converted.pixels[8 * 16 * 3 + 8 * 3 + 1];
        EXPECT_GE(drawn, c.low) << c.what;
        EXPECT_LE(drawn, c.high) << c.what;
        EXPECT_LE(worstAgainst(converted, drawn, drawn, drawn), 1) << c.what;
        EXPECT_LE(worstAgainst(stored, (c.level * 255 + 511) / 1023, (c.level * 255 + 511) / 1023,
                               (c.level * 255 + 511) / 1023), 1)
            << c.what;
    }
}

// A picture whose size libheif or the budget refuses, before any decode.
TEST_F(HeifReaderTest, HostileSizeIsRefused)
{
    const std::vector<std::uint8_t> bytes = encodeTestHeif(64, 48, testHeifKinds()[0], 1);
    for (const std::uint32_t side : {30000u, 20000u}) {
        std::vector<std::uint8_t> patched = bytes;
        int found = 0;
        for (std::size_t i = 0; i + 16 <= patched.size(); ++i) {
            if (std::memcmp(&patched[i], "ispe", 4) != 0)
                continue;
            for (std::size_t k = 0; k < 8; ++k)
                patched[i + 8 + k] = std::uint8_t(side >> (24 - 8 * (k % 4)));
            ++found;
        }
        ASSERT_GT(found, 0);
        EXPECT_EQ(errorOf(file(patched), heif()), "Out of system resources") << side;
    }
}

TEST_F(HeifReaderTest, ErrorsSayWhatIsWrong)
{
    const std::vector<std::uint8_t> picture = encodeTestHeif(64, 48, testHeifKinds()[0], 2);
    const std::vector<std::uint8_t> text = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e', '\n'};
    const struct {
        const char *what;
        std::vector<std::uint8_t> bytes;
        std::size_t count;
        const char *message;
    } cases[] = {
        {"header cut", picture, 10, "HEIF error: Invalid input: No 'ftyp' box"},
        {"data cut", picture, picture.size() / 2, "HEIF error: Invalid input: Unexpected end of file"},
        {"last byte cut", picture, picture.size() - 1, "HEIF error: Invalid input: Unexpected end of file"},
        {"text", text, SIZE_MAX, "HEIF error: Invalid input: No 'ftyp' box"},
    };
    for (const auto &c : cases) {
        const std::string message = errorOf(file(c.bytes, c.count), heif());
        EXPECT_EQ(message.substr(0, std::strlen(c.message)), c.message) << c.what << ": " << message;
    }
}

// The EXIF block, whether it starts at its TIFF header or after an
// "Exif\0\0", gives the capture data; the ICC profile is read as it is.
TEST_F(HeifReaderTest, MetadataAndProfileAreRead)
{
    const QByteArray app1 = exifBlock({exifText(0x010F, "Maker"), exifText(0x0110, "Model 9")}, {});
    const std::vector<std::uint8_t> icc = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'I', 'C', 'C'};
    for (const bool withHeader : {false, true}) {
        HeifExtras extras;
        const QByteArray exif = withHeader ? app1 : app1.mid(6);
        extras.exif.assign(exif.begin(), exif.end());
        extras.icc = icc;
        const QString path = file(encodeTestHeif(16, 16, testHeifKinds()[0], 1, extras));
        ThumbnailOptions options = heif();
        options.metadata = true;
        options.srgb = true;
        const std::unique_ptr<PictureReader> reader = openPicture(path, options);
        EXPECT_EQ(reader->header().metadata.make, QStringLiteral("Maker")) << withHeader;
        EXPECT_EQ(reader->header().metadata.model, QStringLiteral("Model 9")) << withHeader;
        EXPECT_EQ(reader->header().iccProfile, icc) << withHeader;
        EXPECT_EQ(reader->header().format, PictureFormat::Heif);
        const std::unique_ptr<PictureReader> plain = openPicture(path, heif());
        EXPECT_TRUE(plain->header().metadata.make.isEmpty());
        EXPECT_TRUE(plain->header().iccProfile.empty());
    }
}

} // namespace
