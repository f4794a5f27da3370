#include "picture/thumbnailer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QFile>
#include <QTemporaryDir>

#include <jpeglib.h>

#include "picture/jpeg/jpegreader.h"
#include "core/rgbimage.h"
#include "layout/sheetlayout.h"
#include "draw/sheetraster.h"
#include "testpictures.h"
#include "testsupport.h"

using namespace varnello;

namespace {

void writeFile(const QString &path, const std::vector<std::uint8_t> &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size())),
              qint64(bytes.size()));
}

std::vector<std::uint8_t> readFile(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray bytes = file.readAll();
    return {bytes.begin(), bytes.end()};
}

// `jpeg` with an EXIF block holding only the orientation tag, right after
// the start-of-image marker.
std::vector<std::uint8_t> withOrientation(const std::vector<std::uint8_t> &jpeg, int orientation)
{
    const std::uint8_t app1[] = {
        0xFF, 0xE1, 0x00, 34, 'E', 'x', 'i', 'f', 0, 0,
        'M', 'M', 0x00, 0x2A, 0x00, 0x00, 0x00, 0x08, // big-endian TIFF, IFD at 8
        0x00, 0x01,                                    // one entry
        0x01, 0x12, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, // orientation, SHORT, 1
        0x00, std::uint8_t(orientation), 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, // no next IFD
    };
    std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), std::begin(app1), std::end(app1));
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// A straightforward decode with libjpeg's own defaults but for the DCT
// scale, every sample at full precision (greyscale not dithered).
RgbImage referenceDecode(const std::vector<std::uint8_t> &jpeg, unsigned denom = 1)
{
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    info.scale_num = 1;
    info.scale_denom = denom;
    const bool grey = info.num_components == 1;
    info.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&info);
    RgbImage image;
    image.width = std::int32_t(info.output_width);
    image.height = std::int32_t(info.output_height);
    image.pixels.resize(std::size_t(image.width) * std::size_t(image.height) * 3);
    std::vector<JSAMPLE> row(std::size_t(image.width) * 3);
    while (info.output_scanline < info.output_height) {
        std::uint8_t *out = image.row(std::int32_t(info.output_scanline));
        JSAMPROW rows = row.data();
        jpeg_read_scanlines(&info, &rows, 1);
        for (std::int32_t x = 0; x < image.width; ++x) {
            for (int c = 0; c < 3; ++c)
                out[3 * x + c] = grey ? row[std::size_t(x)] : row[std::size_t(3 * x + c)];
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return image;
}

// Each destination pixel the mean of the source area it covers, computed
// in floating point, the way one would write it down.
RgbImage referenceAverage(const RgbImage &source, std::int32_t width, std::int32_t height)
{
    RgbImage out;
    out.width = width;
    out.height = height;
    out.pixels.resize(std::size_t(width) * std::size_t(height) * 3);
    const double sx = double(source.width) / width;
    const double sy = double(source.height) / height;
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            double sum[3] = {0, 0, 0};
            for (std::int32_t v = std::int32_t(y * sy); v < source.height && v < (y + 1) * sy; ++v) {
                const double h = std::min<double>(v + 1, (y + 1) * sy) - std::max<double>(v, y * sy);
                for (std::int32_t u = std::int32_t(x * sx); u < source.width && u < (x + 1) * sx; ++u) {
                    const double w = std::min<double>(u + 1, (x + 1) * sx) - std::max<double>(u, x * sx);
                    for (int c = 0; c < 3; ++c)
                        sum[c] += w * h * source.row(v)[3 * u + c];
                }
            }
            for (int c = 0; c < 3; ++c)
                out.row(y)[3 * x + c] = std::uint8_t(sum[c] / (sx * sy) + 0.5);
        }
    }
    return out;
}

struct Difference
{
    int largest = 0;
    double mean = 0;
};

Difference difference(const RgbImage &a, const RgbImage &b)
{
    Difference d;
    if (a.width != b.width || a.height != b.height)
        return {255, 255.0};
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        const int delta = std::abs(int(a.pixels[i]) - int(b.pixels[i]));
        d.largest = std::max(d.largest, delta);
        total += std::uint64_t(delta);
    }
    d.mean = a.pixels.empty() ? 0.0 : double(total) / double(a.pixels.size());
    return d;
}

// The picture's rectangle in its cell, as the sheet draws it.
SheetRect fitted(std::int32_t width, std::int32_t height, std::int32_t thumbSize)
{
    return pictureFit(width, height, thumbSize, 0, 0).pictureRect;
}

// `image` stretched onto its cell rectangle the way the sheet draws it.
SheetRaster drawn(const RgbImage &image, const SheetRect &rect)
{
    SheetRaster raster(std::max(rect.right, 1), std::max(rect.bottom, 1));
    raster.stretch(rect, image);
    return raster;
}

// Displayed pixel (x, y) of a picture stored `width` wide and `height`
// high, written out per orientation as the EXIF standard describes it.
void storedPixelShownAt(int orientation, int width, int height, int x, int y, int *u, int *v)
{
    switch (orientation) {
    case 2: *u = width - 1 - x; *v = y; break;
    case 3: *u = width - 1 - x; *v = height - 1 - y; break;
    case 4: *u = x; *v = height - 1 - y; break;
    case 5: *u = y; *v = x; break;
    case 6: *u = y; *v = height - 1 - x; break;
    case 7: *u = width - 1 - y; *v = height - 1 - x; break;
    case 8: *u = width - 1 - y; *v = x; break;
    default: *u = x; *v = y; break;
    }
}

RgbImage turnedUpright(const RgbImage &stored, int orientation)
{
    RgbImage shown;
    const bool swap = orientation >= 5;
    shown.width = swap ? stored.height : stored.width;
    shown.height = swap ? stored.width : stored.height;
    shown.pixels.resize(stored.pixels.size());
    for (int y = 0; y < shown.height; ++y) {
        for (int x = 0; x < shown.width; ++x) {
            int u = 0;
            int v = 0;
            storedPixelShownAt(orientation, stored.width, stored.height, x, y, &u, &v);
            std::memcpy(shown.row(y) + 3 * x, stored.row(v) + 3 * u, 3);
        }
    }
    return shown;
}

const ThumbnailOptions exact{};
const ThumbnailOptions upright{.autoOrient = true, .smooth = false};
const ThumbnailOptions smooth{.autoOrient = false, .smooth = true};
const ThumbnailOptions smoothUpright{.autoOrient = true, .smooth = true};

} // namespace

// The sampling map does the turning: what is drawn equals the whole picture
// turned upright in memory and then stretched, pixel for pixel.
TEST(AutoOrient, SampledDecodeEqualsTheWholePictureTurnedUpright)
{
    QTemporaryDir dir;
    const struct {
        int width, height, thumbSize;
    } sizes[] = {{301, 187, 120}, {37, 23, 100}, {200, 120, 200}, {3, 160, 140}};
    const TestJpegKind kind{"4:2:0", 3, 2, 2};
    for (const auto &size : sizes) {
        const std::vector<std::uint8_t> plain = encodeTestJpeg(size.width, size.height, kind, 7);
        const RgbImage stored = referenceDecode(plain);
        for (int orientation = 1; orientation <= 8; ++orientation) {
            const QString path = dir.filePath(QStringLiteral("o%1.jpg").arg(orientation));
            writeFile(path, withOrientation(plain, orientation));
            const SampledPicture sampled = thumbnailOfFile(path, size.thumbSize, nullptr, upright);
            const RgbImage shown = turnedUpright(stored, orientation);
            SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << ", orientation "
                                            << orientation);
            ASSERT_EQ(sampled.width, shown.width);
            ASSERT_EQ(sampled.height, shown.height);
            const SheetRect rect = fitted(shown.width, shown.height, size.thumbSize);
            EXPECT_EQ(sampled.image.width, rect.right - rect.left);
            EXPECT_EQ(sampled.image.height, rect.bottom - rect.top);
            const SheetRaster expected = drawn(shown, rect);
            const SheetRaster actual = drawn(sampled.image, rect);
            for (std::int32_t y = 0; y < expected.height(); ++y) {
                ASSERT_EQ(std::memcmp(expected.scanLine(y), actual.scanLine(y),
                                      std::size_t(expected.width()) * 3), 0) << "row " << y;
            }
            // Without the option the tag is not looked at.
            const SampledPicture asStored = thumbnailOfFile(path, size.thumbSize, nullptr, exact);
            EXPECT_EQ(asStored.width, size.width);
            EXPECT_EQ(asStored.height, size.height);
        }
    }
}

// The camera's eight orientation photos show one scene, each with its own
// number painted on; each comes out 600 x 450 and upright whichever way it
// was stored: nearer to the first photo than any mirror image of it is.
TEST(AutoOrient, EightCameraOrientationsLookTheSame)
{
    for (const ThumbnailOptions &options : {upright, smoothUpright}) {
        const QString first = testDataPath(QStringLiteral("jpg_orientation_landscape_1.jpg"));
        const SampledPicture reference = thumbnailOfFile(first, 120, nullptr, options);
        ASSERT_EQ(reference.image.width, 120);
        for (int orientation = 1; orientation <= 8; ++orientation) {
            const QString path =
                testDataPath(QStringLiteral("jpg_orientation_landscape_%1.jpg").arg(orientation));
            const SampledPicture turned = thumbnailOfFile(path, 120, nullptr, options);
            SCOPED_TRACE(testing::Message() << "orientation " << orientation << (options.smooth ? ", smooth" : ""));
            EXPECT_EQ(turned.width, 600);
            EXPECT_EQ(turned.height, 450);
            const double same = difference(turned.image, reference.image).mean;
            EXPECT_LT(same, 20.0);
            for (int mirror = 2; mirror <= 4; ++mirror)
                EXPECT_LT(same, 0.7 * difference(turned.image, turnedUpright(reference.image, mirror)).mean) << mirror;
        }
    }
}

// Small pictures that the DCT scale cannot shrink: the thumbnail is the
// plain area average of the whole picture, greyscale included.
TEST(Smooth, ShrinksByTheAverageOfTheCoveredPixels)
{
    QTemporaryDir dir;
    const struct {
        int width, height, thumbSize;
        TestJpegKind kind;
    } cases[] = {
        {150, 110, 100, {"4:2:0", 3, 2, 2}},
        {197, 57, 100, {"4:4:4", 3, 1, 1}},
        {101, 100, 100, {"4:2:2 progressive", 3, 2, 1, true}},
        {157, 131, 120, {"grey", 1, 1, 1}},
        {121, 300, 200, {"grey progressive", 1, 1, 1, true}},
        {150, 110, 100, {"cmyk", 4, 1, 1}},
        {130, 170, 120, {"ycck 2x2", 4, 2, 2, false, false, true}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind.name);
        const std::vector<std::uint8_t> jpeg = encodeTestJpeg(c.width, c.height, c.kind, 3);
        const QString path = dir.filePath(QStringLiteral("p.jpg"));
        writeFile(path, jpeg);
        const SampledPicture picture = thumbnailOfFile(path, c.thumbSize, nullptr, smooth);
        const SheetRect rect = fitted(c.width, c.height, c.thumbSize);
        // libjpeg turns no CMYK into RGB: the exact mode's whole decode does.
        const RgbImage whole = c.kind.components == 4 ? decodeJpeg(jpeg.data(), jpeg.size()).image
                                                      : referenceDecode(jpeg);
        const RgbImage expected = referenceAverage(whole, rect.right - rect.left, rect.bottom - rect.top);
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.height, c.height);
        const Difference d = difference(picture.image, expected);
        // Integer against floating-point rounding of an exact half.
        EXPECT_LE(d.largest, 1);
    }
}

// A camera photo, 600 x 450 into 120: decoded at a quarter of its size
// (150 x 113, the smallest DCT scale still covering the thumbnail) and
// averaged. That is within 6 levels on the mean (4.4 measured) of the whole
// photo averaged, and nearer to it than the exact mode's picked pixels.
TEST(Smooth, DctScaledDecodeStaysCloseToTheFullSizeAverage)
{
    for (const char *name : {"jpg_orientation_landscape_1.jpg", "jpg_orientation_landscape_6.jpg"}) {
        SCOPED_TRACE(name);
        const QString path = testDataPath(QString::fromLatin1(name));
        const std::vector<std::uint8_t> jpeg = readFile(path);
        const SampledPicture picture = thumbnailOfFile(path, 120, nullptr, smooth);
        const std::int32_t width = picture.image.width;
        const std::int32_t height = picture.image.height;

        EXPECT_EQ(difference(picture.image, referenceAverage(referenceDecode(jpeg, 4), width, height)).largest, 0);
        const RgbImage fullSize = referenceAverage(referenceDecode(jpeg), width, height);
        const Difference d = difference(picture.image, fullSize);
        EXPECT_LT(d.mean, 6.0);
        const SampledPicture picked = thumbnailOfFile(path, 120, nullptr, exact);
        EXPECT_LT(d.mean, difference(picked.image, fullSize).mean);
    }
}

// Enlarging stays the nearest-pixel stretch of before; greyscale is no
// longer dithered to 236 levels.
TEST(Smooth, EnlargesAsTheExactModeDoes)
{
    const QString path = testDataPath(QStringLiteral("hopper.jpg"));
    const SampledPicture plain = thumbnailOfFile(path, 200, nullptr, exact);
    const SampledPicture smoothed = thumbnailOfFile(path, 200, nullptr, smooth);
    EXPECT_EQ(smoothed.image.pixels, plain.image.pixels);

    const QString grey = testDataPath(QStringLiteral("hopper_gray.jpg"));
    const SampledPicture greySmoothed = thumbnailOfFile(grey, 200, nullptr, smooth);
    const RgbImage whole = referenceDecode(readFile(grey));
    const SheetRect rect = fitted(whole.width, whole.height, 200);
    const SheetRaster expected = drawn(whole, rect);
    const SheetRaster actual = drawn(greySmoothed.image, rect);
    for (std::int32_t y = 0; y < expected.height(); ++y) {
        ASSERT_EQ(std::memcmp(expected.scanLine(y), actual.scanLine(y), std::size_t(expected.width()) * 3), 0)
            << "row " << y;
    }
}
