// What every picture reader must do, whatever its format. A format joins by
// adding a traits type that makes its test pictures to PictureReaderTypes.

#include "picture/picturereader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <QFile>
#include <QTemporaryDir>

#include "core/indexerror.h"
#include "core/indexsettings.h"
#include "draw/sheetraster.h"
#include "layout/sheetlayout.h"
#include "picture/pictureformats.h"
#include "picture/raw/dngpictures.h"
#include "picture/thumbnailer.h"
#include "picture/formatpictures_png_tiff.h"
#include "picture/formatpictures_webp_heif.h"
#include "testpictures.h"

using namespace varnello;

namespace {

// JPEG pictures of every kind the decoder meets (testpictures.h).
struct JpegPictures
{
    static constexpr bool knownByContent = true;
    static constexpr const char *extension = ".jpg";
    static constexpr PictureFormat format = PictureFormat::Jpeg;
    static std::size_t kindCount() { return testJpegKinds().size(); }
    static std::string kindName(std::size_t kind) { return testJpegKinds()[kind].name; }
    // Busy, seeded content, so that any wrong pixel shows.
    static std::vector<std::uint8_t> make(std::size_t kind, int width, int height, unsigned seed)
    {
        return encodeTestJpeg(width, height, testJpegKinds()[kind], seed);
    }
};

// DNG pictures, drawn from their JPEG preview or, without a usable one,
// from the mosaic at half size: a `width` x `height` picture either way.
struct RawPictures
{
    // Its content is a TIFF's: the name tells them apart.
    static constexpr bool knownByContent = false;
    static constexpr const char *extension = ".dng";
    static constexpr PictureFormat format = PictureFormat::Raw;
    static std::size_t kindCount() { return 2; }
    static std::string kindName(std::size_t kind) { return kind == 0 ? "preview" : "mosaic only"; }
    static std::vector<std::uint8_t> make(std::size_t kind, int width, int height, unsigned seed)
    {
        // LibRaw reads no mosaic under 22 pixels a side: the smallest
        // pictures come out a few times larger.
        const int scale = std::max(1, (21 + 2 * std::min(width, height)) / (2 * std::min(width, height)));
        TestDng dng;
        dng.width = 2 * width * scale;
        dng.height = 2 * height * scale;
        dng.seed = seed;
        if (kind == 0) {
            // Too small to be drawn from below 160 pixels: the mosaic is.
            dng.previewWidth = width;
            dng.previewHeight = height;
            dng.previewJpeg = encodeTestJpeg(width, height, testJpegKinds()[0], seed);
        }
        return makeTestDng(dng);
    }
};

// PNG pictures of every colour type, depth and interlacing
// (picture/formatpictures_png_tiff.h).
struct PngPictures
{
    static constexpr bool knownByContent = true;
    static constexpr const char *extension = ".png";
    static constexpr PictureFormat format = PictureFormat::Png;
    static std::size_t kindCount() { return testPngKinds().size(); }
    static std::string kindName(std::size_t kind) { return testPngKinds()[kind].name; }
    static std::vector<std::uint8_t> make(std::size_t kind, int width, int height, unsigned seed)
    {
        return testPngKinds()[kind].make(width, height, seed);
    }
};

// TIFF pictures in strips and tiles, of every photometric kind the reader takes.
struct TiffPictures
{
    static constexpr bool knownByContent = true;
    static constexpr const char *extension = ".tif";
    static constexpr PictureFormat format = PictureFormat::Tiff;
    static std::size_t kindCount() { return testTiffKinds().size(); }
    static std::string kindName(std::size_t kind) { return testTiffKinds()[kind].name; }
    static std::vector<std::uint8_t> make(std::size_t kind, int width, int height, unsigned seed)
    {
        return testTiffKinds()[kind].make(width, height, seed);
    }
};

// WebP pictures: lossy, lossless, with alpha, animated.
struct WebpPictures
{
    static constexpr bool knownByContent = true;
    static constexpr const char *extension = ".webp";
    static constexpr PictureFormat format = PictureFormat::Webp;
    static std::size_t kindCount() { return testWebpKinds().size(); }
    static std::string kindName(std::size_t kind) { return testWebpKinds()[kind].name; }
    static std::vector<std::uint8_t> make(std::size_t kind, int width, int height, unsigned seed)
    {
        return encodeTestWebp(width, height, testWebpKinds()[kind], seed);
    }
};

// HEIF pictures: HEVC and AVIF, 8 and 10 bits, with alpha.
struct HeifPictures
{
    static constexpr bool knownByContent = true;
    static constexpr const char *extension = ".heic";
    static constexpr PictureFormat format = PictureFormat::Heif;
    static std::size_t kindCount() { return testHeifKinds().size(); }
    static std::string kindName(std::size_t kind) { return testHeifKinds()[kind].name; }
    static std::vector<std::uint8_t> make(std::size_t kind, int width, int height, unsigned seed)
    {
        return encodeTestHeif(width, height, testHeifKinds()[kind], seed);
    }
};

// Every format taken, so that the table gives each picture its own reader.
ThumbnailOptions allFormats()
{
    ThumbnailOptions options;
    options.formats = PictureFormatSet::all();
    return options;
}

// A reader that can only decode whole, around a real one: the thumbnailer
// must then make the very same thumbnail itself.
class WholeOnlyReader : public PictureReader
{
public:
    explicit WholeOnlyReader(std::unique_ptr<PictureReader> reader) : m_reader(std::move(reader)) {}
    const PictureHeader &header() const override { return m_reader->header(); }
    RgbImage whole(const DecodeLimits &limits) override { return m_reader->whole(limits); }

private:
    std::unique_ptr<PictureReader> m_reader;
};

void writeBytes(const QString &path, const std::vector<std::uint8_t> &bytes, std::size_t count)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(reinterpret_cast<const char *>(bytes.data()), qint64(count)), qint64(count));
}

// The message of the IndexError `action` throws, or "" when it throws none.
template<typename Action>
QString errorOf(Action action)
{
    try {
        action();
    } catch (const IndexError &error) {
        return error.message();
    }
    return QString();
}

// `picture` stretched onto the cell's picture rectangle, as the sheet draws it.
SheetRaster drawn(const RgbImage &picture, std::int32_t width, std::int32_t height)
{
    SheetRaster raster(std::max(width, std::int32_t(1)), std::max(height, std::int32_t(1)));
    raster.stretch({0, 0, width, height}, picture);
    return raster;
}

// "" when the thumbnail draws exactly what the whole picture stretched
// draws, and names the picture's own size (`header`'s when it has one);
// else what differs.
std::string thumbnailAgainstWhole(const SampledPicture &thumbnail, const RgbImage &whole, std::int32_t thumbSize,
                                  const PictureHeader &header)
{
    const bool own = header.ownWidth > 0 && header.ownHeight > 0;
    if (thumbnail.width != (own ? header.ownWidth : whole.width)
        || thumbnail.height != (own ? header.ownHeight : whole.height))
        return "size differs";
    const SheetRect fit = pictureFit(whole.width, whole.height, thumbSize, 0, 0).pictureRect;
    const std::int32_t width = fit.right - fit.left;
    const std::int32_t height = fit.bottom - fit.top;
    if (thumbnail.image.width != width || thumbnail.image.height != height)
        return "thumbnail size differs";
    const SheetRaster expected = drawn(whole, width, height);
    const SheetRaster actual = drawn(thumbnail.image, width, height);
    for (std::int32_t y = 0; y < expected.height(); ++y) {
        if (std::memcmp(expected.scanLine(y), actual.scanLine(y), std::size_t(expected.width()) * 3) != 0)
            return "pixels differ in row " + std::to_string(y);
    }
    return {};
}

template<typename Pictures>
class PictureReaderTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_temp.isValid()); }

    // A file holding the first `count` bytes of `bytes` (all by default).
    QString file(const QString &name, const std::vector<std::uint8_t> &bytes, std::size_t count = SIZE_MAX)
    {
        const QString path = m_temp.filePath(name);
        writeBytes(path, bytes, std::min(count, bytes.size()));
        return path;
    }

    QTemporaryDir m_temp;
};

using PictureReaderTypes =
    ::testing::Types<JpegPictures, PngPictures, TiffPictures, WebpPictures, HeifPictures, RawPictures>;
TYPED_TEST_SUITE(PictureReaderTest, PictureReaderTypes);

// The table finds the reader by the content, whatever the name says; a
// format built on another (a DNG is a TIFF) needs its name.
TYPED_TEST(PictureReaderTest, HeaderGivesTheStoredSize)
{
    for (std::size_t kind = 0; kind < TypeParam::kindCount(); ++kind) {
        const std::vector<std::uint8_t> bytes = TypeParam::make(kind, 37, 23, 3);
        for (const QString &name : {QStringLiteral("p") + TypeParam::extension, QStringLiteral("p.bin")}) {
            if (name.endsWith(QLatin1String(".bin")) && !TypeParam::knownByContent)
                continue;
            const QString path = this->file(name, bytes);
            const std::unique_ptr<PictureReader> reader = openPicture(path, allFormats());
            EXPECT_EQ(reader->header().width, 37) << TypeParam::kindName(kind);
            EXPECT_EQ(reader->header().height, 23) << TypeParam::kindName(kind);
            EXPECT_EQ(reader->header().orientation, Orientation::Normal) << TypeParam::kindName(kind);
            EXPECT_EQ(reader->header().format, TypeParam::format) << TypeParam::kindName(kind);
        }
    }
}

// Whatever the reader can do cheaply, the cell shows exactly the pixels of
// the whole picture stretched; and the same when it can only decode whole.
TYPED_TEST(PictureReaderTest, ExactThumbnailMatchesTheWholeDecode)
{
    const struct {
        int width, height;
    } sizes[] = {{1, 1}, {2, 1}, {37, 23}, {333, 211}, {211, 333}};
    unsigned seed = 1;
    for (std::size_t kind = 0; kind < TypeParam::kindCount(); ++kind) {
        for (const auto &size : sizes) {
            const QString path = this->file(QStringLiteral("p") + TypeParam::extension,
                                            TypeParam::make(kind, size.width, size.height, seed++));
            const std::unique_ptr<PictureReader> reader = openPicture(path, allFormats());
            const PictureHeader header = reader->header();
            const RgbImage whole = reader->whole({});
            for (const std::int32_t thumbSize : {100, 200}) {
                const std::string where = TypeParam::kindName(kind) + " " + std::to_string(size.width) + " x "
                    + std::to_string(size.height) + " at " + std::to_string(thumbSize);
                EXPECT_EQ(thumbnailAgainstWhole(thumbnailOfFile(path, thumbSize, nullptr, allFormats()), whole,
                                                thumbSize, header),
                          "")
                    << where;
                WholeOnlyReader wholeOnly(openPicture(path, allFormats()));
                EXPECT_EQ(thumbnailAgainstWhole(thumbnailOf(wholeOnly, path, thumbSize, nullptr, allFormats()), whole, thumbSize,
                                                header),
                          "")
                    << where << ", whole only";
            }
        }
    }
}

// Data that stops part way: the thumbnail and the whole decode draw as far
// as the data goes or fail alike, naming the file.
TYPED_TEST(PictureReaderTest, TruncatedInputMatchesTheWholeDecode)
{
    for (std::size_t kind = 0; kind < TypeParam::kindCount(); ++kind) {
        const std::vector<std::uint8_t> bytes = TypeParam::make(kind, 300, 200, 7);
        for (const double part : {0.01, 0.3, 0.9}) {
            const QString path = this->file(QStringLiteral("cut") + TypeParam::extension, bytes,
                                            std::size_t(double(bytes.size()) * part));
            RgbImage whole;
            PictureHeader header;
            const QString wholeError = errorOf([&] {
                const std::unique_ptr<PictureReader> reader = openPicture(path, allFormats());
                header = reader->header();
                whole = reader->whole({});
            });
            SampledPicture thumbnail;
            const QString thumbnailError =
                errorOf([&] { thumbnail = thumbnailOfFile(path, 120, nullptr, allFormats()); });
            const std::string where = TypeParam::kindName(kind) + " cut at " + std::to_string(part);
            EXPECT_EQ(thumbnailError, wholeError) << where;
            if (wholeError.isEmpty()) {
                EXPECT_EQ(thumbnailAgainstWhole(thumbnail, whole, 120, header), "") << where;
            }
        }
    }
}

TYPED_TEST(PictureReaderTest, EmptyOrMissingInputFailsNamingTheFile)
{
    const QString empty = this->file(QStringLiteral("empty") + TypeParam::extension, {});
    const QString missing = this->m_temp.filePath(QStringLiteral("gone") + TypeParam::extension);
    for (const QString &path : {empty, missing}) {
        try {
            openPicture(path, allFormats());
            ADD_FAILURE() << path.toStdString() << " opened";
        } catch (const IndexError &error) {
            EXPECT_EQ(error.filePath(), path);
            EXPECT_FALSE(error.message().isEmpty());
        }
    }
}

TYPED_TEST(PictureReaderTest, CancelledThumbnailReturnsAtOnce)
{
    const QString path = this->file(QStringLiteral("p") + TypeParam::extension, TypeParam::make(0, 300, 200, 1));
    const std::atomic<bool> cancel = true;
    EXPECT_NO_THROW(thumbnailOfFile(path, 120, &cancel, allFormats()));
}

} // namespace
