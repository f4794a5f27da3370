/*
 * Checks how a stored JPEG becomes a thumbnail, in three groups of tests: turning the stored
 * pixels upright, shrinking by area averaging, and choosing the scale at which libjpeg decodes.
 * The orientation tests walk the displayed pixels and fetch the stored one behind each, first on
 * letters and then on photos. The averaging tests compare results with values worked out by hand
 * and with a slow reference that counts whole parts of pixels. The scale tests check the chosen
 * denominator, then hold the predicted sizes against those libjpeg computes itself.
 */
#include "layout/thumbnailscaling.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include <jpeglib.h>

#include "picture/jpeg/jpegreader.h"
#include "output/jpegwriter.h"
#include "core/rgbimage.h"
#include "draw/sheetraster.h"
#include "testsupport.h"

using namespace varnello;

namespace {

// The displayed picture, row by row, of a stored one given as letters.
std::string displayed(Orientation orientation, const std::string &stored, PictureSize size)
{
    // The stored letters lie row after row, so the stored width is the row step even when the
    // displayed width differs. With tag 6 and a 3 x 2 picture, the shown size is 2 x 3 and its
    // first pixel comes from stored x 0, y 1, the letter d.
    const PictureSize shown = displayedSize(orientation, size);
    const OrientationMap map = orientationMap(orientation);
    std::string out;
    for (std::int32_t y = 0; y < shown.height; ++y) {
        if (y > 0)
            out += '/';
        for (std::int32_t x = 0; x < shown.width; ++x) {
            const StoredPoint p = storedPoint(map, size, x, y);
            out += stored[std::size_t(p.y * size.width + p.x)];
        }
    }
    return out;
}

// Every output pixel straight from the definition: split each source pixel
// into destWidth x destHeight equal parts and each destination pixel into
// sourceWidth x sourceHeight; average the parts a destination pixel holds.
std::vector<std::uint8_t> referenceAverage(const std::vector<std::uint8_t> &source, int sw, int sh,
                                           int channels, int dw, int dh)
{
    // On the common grid, which is sw * dw parts wide and sh * dh high, everything stays in whole
    // numbers. Shrinking 0, 3, 6 to two pixels, the first takes parts 0 to 2, which lie in source
    // pixels 0, 0 and 1: sum 3 over 3 parts gives 1. The second takes 3 + 6 + 6 = 15, giving 5.
    std::vector<std::uint8_t> out(std::size_t(dw * dh * channels));
    for (int y = 0; y < dh; ++y) {
        for (int x = 0; x < dw; ++x) {
            for (int c = 0; c < channels; ++c) {
                std::uint64_t sum = 0;
                for (int v = y * sh; v < (y + 1) * sh; ++v)
                    for (int u = x * sw; u < (x + 1) * sw; ++u)
                        sum += source[std::size_t(((v / dh) * sw + u / dw) * channels + c)];
                const std::uint64_t parts = std::uint64_t(sw) * std::uint64_t(sh);
                // Adding half the divisor rounds a half up without floating point: sum 1 over 2
                // parts is (2 + 2) / 4 = 1, while 1 over 3 parts is (2 + 3) / 6 = 0.
                out[std::size_t((y * dw + x) * channels + c)] = std::uint8_t((2 * sum + parts) / (2 * parts));
            }
        }
    }
    return out;
}

std::vector<std::uint8_t> averaged(const std::vector<std::uint8_t> &source, int sw, int sh,
                                   int channels, int dw, int dh)
{
    // Padded rows, to prove the strides are honoured.
    const std::ptrdiff_t sourceStride = sw * channels + 5;
    const std::ptrdiff_t destStride = dw * channels + 3;
    // The filler is not zero, so that a source row read past its end changes the average even of a
    // black picture.
    std::vector<std::uint8_t> paddedSource(std::size_t(sourceStride * sh), 0xEE);
    for (int y = 0; y < sh; ++y)
        std::copy_n(source.begin() + y * sw * channels, sw * channels, paddedSource.begin() + y * sourceStride);
    std::vector<std::uint8_t> paddedDest(std::size_t(destStride * dh), 0);
    areaAverage(paddedSource.data(), sw, sh, sourceStride, channels, paddedDest.data(), dw, dh, destStride);
    std::vector<std::uint8_t> out(std::size_t(dw * dh * channels));
    for (int y = 0; y < dh; ++y)
        std::copy_n(paddedDest.begin() + y * destStride, dw * channels, out.begin() + y * dw * channels);
    return out;
}

} // namespace

TEST(Orientation, EachOrientationShowsTheStoredPictureUpright)
{
    // Stored 3 x 2:  a b c
    //                d e f
    const PictureSize size{3, 2};
    // Slashes part the displayed rows. Tags 5 to 8 swap the sides, hence three rows of two
    // letters. Tags 0 and 9 lie outside 1 to 8 and must show the picture as stored.
    const struct {
        std::int32_t tag;
        const char *shown;
    } cases[] = {
        {1, "abc/def"}, {2, "cba/fed"}, {3, "fed/cba"}, {4, "def/abc"},
        {5, "ad/be/cf"}, {6, "da/eb/fc"}, {7, "fc/eb/da"}, {8, "cf/be/ad"},
        {0, "abc/def"}, {9, "abc/def"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(displayed(orientationFromTag(c.tag), "abcdef", size), c.shown) << c.tag;
    EXPECT_EQ(displayedSize(Orientation::Rotate90, {4000, 3000}), (PictureSize{3000, 4000}));
    EXPECT_EQ(displayedSize(Orientation::Rotate180, {4000, 3000}), (PictureSize{4000, 3000}));
}

// The photo saved in every orientation, shown through the map, looks like
// the upright original: much closer to it than any other orientation gets.
TEST(Orientation, HopperPhotosComeOutUpright)
{
    const DecodedPicture upright = decodeJpegFile(testDataPath(QStringLiteral("hopper.jpg")));
    for (std::int32_t tag = 2; tag <= 8; ++tag) {
        // The pixels are needed as stored: had decoding already turned them, candidate 1 would fit
        // best instead of the tag in the file name.
        const DecodedPicture stored =
            decodeJpegFile(testDataPath(QStringLiteral("hopper_orientation_%1.jpg").arg(tag)));
        const PictureSize size{stored.image.width, stored.image.height};
        // If no candidate has the upright size, best stays 0, which equals no tag, and the test
        // fails. The starting difference lies above any real mean, which is at most 255.
        std::int32_t best = 0;
        double bestDifference = 1e9;
        for (std::int32_t candidate = 1; candidate <= 8; ++candidate) {
            const Orientation orientation = orientationFromTag(candidate);
            const PictureSize shown = displayedSize(orientation, size);
            // Only pictures of equal size can be compared pixel by pixel; otherwise the loops
            // would run past the upright picture's rows.
            if (shown.width != upright.image.width || shown.height != upright.image.height)
                continue;
            const OrientationMap map = orientationMap(orientation);
            std::uint64_t difference = 0;
            for (std::int32_t y = 0; y < shown.height; ++y) {
                for (std::int32_t x = 0; x < shown.width; ++x) {
                    const StoredPoint p = storedPoint(map, size, x, y);
                    for (int c = 0; c < 3; ++c)
                        difference += std::uint64_t(std::abs(int(stored.image.row(p.y)[3 * p.x + c])
                                                             - int(upright.image.row(y)[3 * x + c])));
                }
            }
            // The mean is per colour channel, so the limit below does not depend on the picture's
            // size.
            const double mean = double(difference) / (3.0 * shown.width * shown.height);
            if (mean < bestDifference) {
                bestDifference = mean;
                best = candidate;
            }
        }
        EXPECT_EQ(best, tag);
        // Only the JPEG losses of saving it again.
        EXPECT_LT(bestDifference, 6.0) << tag;
    }
}

TEST(AreaAverage, SmallCasesByHand)
{
    // In the case of four rows made into three, each result covers one and a third source rows:
    // the first is (3 * 10 + 20) / 4 = 12.5, rounded up to 13.
    const struct {
        std::vector<std::uint8_t> source;
        int sw, sh, dw, dh;
        std::vector<std::uint8_t> expected;
    } cases[] = {
        // Halves and thirds of a pixel count by the part covered.
        {{0, 3, 6}, 3, 1, 2, 1, {1, 5}},
        {{0, 1}, 2, 1, 1, 1, {1}},        // 0.5 rounds up
        {{0, 0, 1}, 3, 1, 1, 1, {0}},     // 1/3 rounds down
        {{0, 1, 1, 1}, 2, 2, 1, 1, {1}},  // 0.75
        {{10, 20, 30, 40}, 1, 4, 1, 3, {13, 25, 38}}, // 12.5, 25, 37.5
        {{7, 9, 11}, 3, 1, 3, 1, {7, 9, 11}}, // same size: unchanged
    };
    for (const auto &c : cases)
        EXPECT_EQ(averaged(c.source, c.sw, c.sh, 1, c.dw, c.dh), c.expected);
}

TEST(AreaAverage, MatchesTheReferenceOnRandomPictures)
{
    // The sizes mix uneven ratios, an exact half, an unchanged size, single rows and columns, and
    // an enlargement from 3 x 3 to 7 x 5.
    const struct {
        int sw, sh, dw, dh;
    } sizes[] = {
        {7, 5, 3, 2}, {13, 7, 5, 3}, {10, 10, 5, 5}, {9, 4, 9, 4}, {5, 3, 1, 1},
        {17, 1, 4, 1}, {1, 17, 1, 6}, {31, 23, 8, 7}, {16, 16, 3, 3}, {3, 3, 7, 5},
    };
    // The fixed seed gives the same pictures on each run, so a failure can be repeated.
    std::mt19937 random(12345);
    for (const auto &s : sizes) {
        for (int channels : {1, 3}) {
            std::vector<std::uint8_t> source(std::size_t(s.sw * s.sh * channels));
            for (std::uint8_t &v : source)
                v = std::uint8_t(random());
            EXPECT_EQ(averaged(source, s.sw, s.sh, channels, s.dw, s.dh),
                      referenceAverage(source, s.sw, s.sh, channels, s.dw, s.dh))
                << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh << ", " << channels << " channels";
        }
    }
}

TEST(AreaAverage, LargestSidesDoNotOverflow)
{
    // White makes the sums as large as they get: 65500 * 255 = 16702500 for one channel of a
    // single output pixel. A sum that wrapped, or weights that fell short of the whole, would give
    // less than 255.
    const std::vector<std::uint8_t> white(65500 * 3, 255);
    EXPECT_EQ(averaged(white, 65500, 1, 3, 1, 1), (std::vector<std::uint8_t>{255, 255, 255}));
    EXPECT_EQ(averaged(white, 1, 65500, 3, 1, 7), std::vector<std::uint8_t>(21, 255));

    RgbImage picture;
    picture.width = 4;
    picture.height = 2;
    picture.pixels = {0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255,
                      0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255};
    // Each output pixel covers two black and two white ones: 510 / 4 = 127.5, rounded up to 128.
    const RgbImage half = areaAverage(picture, 2, 1);
    EXPECT_EQ(half.pixels, (std::vector<std::uint8_t>{128, 128, 128, 128, 128, 128}));
}

TEST(DctScale, SmallestDecodeStillCoveringTheThumbnail)
{
    // Both sides must still cover the thumbnail. At 1/8, 800 x 600 becomes 100 x 75, so one more
    // pixel in either direction calls for 1/4.
    const struct {
        PictureSize stored;
        PictureSize thumb;
        std::int32_t denom;
    } cases[] = {
        {{800, 600}, {100, 75}, 8},
        {{800, 600}, {101, 75}, 4},
        {{800, 600}, {100, 76}, 4},
        {{800, 600}, {200, 150}, 4},
        {{800, 600}, {201, 150}, 2},
        {{800, 600}, {400, 300}, 2},
        {{800, 600}, {401, 300}, 1},
        {{4032, 3024}, {200, 150}, 8},
        {{1601, 9}, {200, 2}, 8}, // 1601 / 8 rounds up to 201
        {{200, 150}, {200, 150}, 1},
        {{100, 100}, {200, 200}, 1}, // enlarged: full size
        {{1, 1}, {1, 1}, 8},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(dctScaleFor(c.stored, c.thumb), (DctScale{1, c.denom}))
            << c.stored.width << "x" << c.stored.height << " for " << c.thumb.width << "x" << c.thumb.height;
    }
}

// What libjpeg itself makes of each scale, on pictures of awkward sizes.
TEST(DctScale, ScaledSidesAreTheSizesLibjpegDecodes)
{
    for (const PictureSize size : {PictureSize{1, 1}, PictureSize{17, 9}, PictureSize{201, 77},
                                   PictureSize{64, 48}, PictureSize{1023, 1}}) {
        // The raster's content does not matter, since only the header's sizes are used.
        SheetRaster raster(size.width, size.height);
        const std::vector<std::uint8_t> jpeg = encodeJpeg(raster, false);
        for (const std::int32_t denom : {1, 2, 4, 8}) {
            jpeg_decompress_struct info{};
            jpeg_error_mgr errors{};
            // The error handler has to be in place before the decompressor is created, because
            // creating it can already report an error.
            info.err = jpeg_std_error(&errors);
            jpeg_create_decompress(&info);
            // libjpeg reads straight from this buffer without copying it, so the bytes must
            // outlive the decompressor.
            jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
            ASSERT_EQ(jpeg_read_header(&info, TRUE), JPEG_HEADER_OK);
            // The scale is set after the header is read, as reading it resets the scale to full
            // size, and before the output sizes are computed from it. No pixels are decoded.
            info.scale_num = 1;
            info.scale_denom = unsigned(denom);
            jpeg_calc_output_dimensions(&info);
            EXPECT_EQ(std::int32_t(info.output_width), dctScaledSide(size.width, denom));
            EXPECT_EQ(std::int32_t(info.output_height), dctScaledSide(size.height, denom));
            jpeg_destroy_decompress(&info);
        }
    }
}
