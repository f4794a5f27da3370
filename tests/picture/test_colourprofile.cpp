/*
 * Checks the conversion of pictures to sRGB against lcms2 called directly. Profiles are built in
 * memory and put into small JPEGs, alone or beside EXIF data, which are then drawn through
 * JpegReader and thumbnailOf with the srgb option off and on. The plain drawing, converted by
 * lcms2, gives the expected pixels, or stands as it is where nothing should change. The tests for
 * threads and for many profiles leave the reader out and call SrgbConversion on raw pixels.
 */
#include "picture/colourprofile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QByteArray>

#include <lcms2.h>

#include "exifblock.h"
#include "files/filedescriptor.h"
#include "layout/thumbnailscaling.h"
#include "picture/jpeg/jpegreader.h"
#include "picture/thumbnailer.h"
#include "testpictures.h"
#include "testsupport.h"

using namespace varnello;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Takes over the handle and closes it, so callers pass a newly created profile and must not use it
// afterwards.
Bytes savedProfile(cmsHPROFILE profile)
{
    cmsUInt32Number size = 0;
    // With no buffer, lcms2 only reports the size needed; the second call fills a vector of that
    // length.
    EXPECT_TRUE(cmsSaveProfileToMem(profile, nullptr, &size));
    Bytes bytes(size);
    EXPECT_TRUE(cmsSaveProfileToMem(profile, bytes.data(), &size));
    cmsCloseProfile(profile);
    return bytes;
}

// Takes over the curve too. It stands in all three channel slots but is one object, so it is freed
// once, and only after the profile has been saved.
Bytes rgbProfile(const cmsCIExyYTRIPLE &primaries, cmsToneCurve *curve)
{
    const cmsCIExyY d65{0.3127, 0.3290, 1.0};
    cmsToneCurve *curves[3] = {curve, curve, curve};
    const Bytes bytes = savedProfile(cmsCreateRGBProfile(&d65, &primaries, curves));
    cmsFreeToneCurve(curve);
    return bytes;
}

Bytes adobeRgbProfile()
{
    return rgbProfile({{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}}, cmsBuildGamma(nullptr, 563.0 / 256.0));
}

Bytes displayP3Profile()
{
    // The sRGB curve: IEC 61966-2-1's parameters.
    const cmsFloat64Number srgbCurve[] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    // Type 4 reads the parameters as g, a, b, c, d: (aX + b)^g from d upwards and cX below it. At
    // X = 0.04045 both branches give about 0.0031, so the curve has no step.
    return rgbProfile({{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}},
                      cmsBuildParametricToneCurve(nullptr, 4, srgbCurve));
}

Bytes srgbProfile()
{
    return savedProfile(cmsCreate_sRGBProfile());
}

// Describes a single channel, so it cannot serve as the source for three-channel pixels. The table
// expects such a picture to stay unchanged.
Bytes greyProfile()
{
    cmsToneCurve *curve = cmsBuildGamma(nullptr, 2.2);
    const Bytes bytes = savedProfile(cmsCreateGrayProfile(cmsD50_xyY(), curve));
    cmsFreeToneCurve(curve);
    return bytes;
}

// `image` as lcms2 converts it from `profile` to sRGB, perceptually.
RgbImage convertedByLcms(RgbImage image, const Bytes &profile)
{
    cmsHPROFILE source = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform = cmsCreateTransform(source, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    EXPECT_NE(transform, nullptr);
    if (transform) {
        // Converts in place, which works because both sides use the same 8-bit RGB layout. The
        // count is in pixels, hence the division of the byte count by 3.
        cmsDoTransform(transform, image.pixels.data(), image.pixels.data(),
                       cmsUInt32Number(image.pixels.size() / 3));
        cmsDeleteTransform(transform);
    }
    cmsCloseProfile(srgb);
    cmsCloseProfile(source);
    return image;
}

// The largest difference in a single channel. Pictures of different sizes give 256, one more than
// two bytes can differ by, so they fail each upper limit set here.
int largestDifference(const RgbImage &a, const RgbImage &b)
{
    if (a.width != b.width || a.height != b.height)
        return 256;
    int largest = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        largest = std::max(largest, std::abs(int(a.pixels[i]) - int(b.pixels[i])));
    return largest;
}

// Columns of saturated and everyday colours, a saturated green first.
std::uint32_t swatch(int x, int)
{
    static const std::uint32_t colours[] = {0x20C040, 0x00FF00, 0xC03020, 0x2040C0, 0x808080, 0xF0E0B0, 0x000000,
                                            0xFFFFFF};
    // Columns are 8 pixels wide and the colours repeat after 64, so a 64-pixel picture shows each
    // colour once. For example x = 20 falls in column 2, 0xC03020.
    return colours[(x / 8) % 8];
}

SampledPicture thumbnail(const Bytes &jpeg, bool srgb, bool smooth)
{
    ThumbnailOptions options;
    options.srgb = srgb;
    options.smooth = smooth;
    JpegReader reader(jpeg.data(), jpeg.size(), options);
    // The smooth thumbnail is 40 wide, 5/8 of the 64-pixel source: each 8-pixel column becomes
    // exactly 5 pixels, and no thumbnail pixel straddles two colours. The Converted check relies
    // on this, because it converts after shrinking. A width such as 30 would mix neighbouring
    // colours and break its limit of 1.
    return thumbnailOf(reader, QStringLiteral("swatch.jpg"), smooth ? 40 : 160, nullptr, options);
}

// Both entries are needed for the picture to count as Adobe RGB. The case "uncalibrated without
// R03" has the first alone and must stay unconverted.
QByteArray adobeRgbExif()
{
    return exifBlock({}, {exifShort(0xA001, 0xFFFF)}, {exifText(0x0001, "R03")}, QByteArray());
}

Bytes bytesOf(const QByteArray &bytes)
{
    return Bytes(bytes.begin(), bytes.end());
}

} // namespace

// Each case's thumbnail with --srgb against the one without: converted as
// lcms2 converts it, left alone, or nearly so. Both ways of shrinking: the
// nearest-pixel stretch converts the sampled pixels, the smooth mode the
// decode before it is averaged.
TEST(Srgb, PicturesConvertFromTheirProfileOrAdobeRgbAndOthersStayAsTheyAre)
{
    enum class Expect { Converted, Unchanged, WithinOne };
    Bytes truncated = adobeRgbProfile();
    // 100 bytes is less than the 128-byte header that starts an ICC profile.
    truncated.resize(100);
    Bytes scrambled = displayP3Profile();
    // Starts behind the 128-byte header, which stays intact, so the damage is in the tag table and
    // the data and a look at the header alone would not find it.
    for (std::size_t i = 128; i < scrambled.size(); i += 7)
        scrambled[i] ^= 0x5A;
    // `convertedFrom` is the profile handed to lcms2 for the expected pixels, and is read for
    // Converted cases only. It is separate from `icc` because the EXIF case embeds no profile.
    const struct {
        const char *name;
        Bytes icc;
        QByteArray exif;
        Expect expect;
        Bytes convertedFrom;
    } cases[] = {
        {"Adobe RGB profile", adobeRgbProfile(), {}, Expect::Converted, adobeRgbProfile()},
        {"Display P3 profile", displayP3Profile(), {}, Expect::Converted, displayP3Profile()},
        {"EXIF says Adobe RGB", {}, adobeRgbExif(), Expect::Converted, adobeRgbProfile()},
        {"no profile", {}, {}, Expect::Unchanged, {}},
        {"uncalibrated without R03", {}, exifBlock({}, {exifShort(0xA001, 0xFFFF)}), Expect::Unchanged, {}},
        {"sRGB profile", srgbProfile(), {}, Expect::WithinOne, {}},
        {"sRGB profile beats the EXIF note", srgbProfile(), adobeRgbExif(), Expect::WithinOne, {}},
        {"grey profile", greyProfile(), {}, Expect::Unchanged, {}},
        {"truncated profile", truncated, {}, Expect::Unchanged, {}},
        {"scrambled profile", scrambled, {}, Expect::Unchanged, {}},
        {"not a profile", Bytes(3000, 0x41), {}, Expect::Unchanged, {}},
    };
    for (const auto &c : cases) {
        const Bytes jpeg = encodeRgbJpeg(64, 48, swatch, c.icc, bytesOf(c.exif));
        for (const bool smooth : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (smooth ? ", smooth" : ""));
            const SampledPicture plain = thumbnail(jpeg, false, smooth);
            const SampledPicture converted = thumbnail(jpeg, true, smooth);
            // Holds for the damaged profiles as well: they are passed over without a word to the
            // user.
            EXPECT_TRUE(converted.warning.isEmpty()) << converted.warning.toStdString();
            switch (c.expect) {
            case Expect::Converted: {
                const RgbImage expected = convertedByLcms(plain.image, c.convertedFrom);
                // Without smoothing the same sampled pixels are converted on both sides, so they
                // must be equal. In smooth mode one side converts before shrinking and the other
                // after, and rounding may differ by one.
                EXPECT_LE(largestDifference(converted.image, expected), smooth ? 1 : 0);
                // The saturated green moves: the conversion did something.
                EXPECT_GE(largestDifference(converted.image, plain.image), 10);
                break;
            }
            case Expect::Unchanged:
                EXPECT_EQ(converted.image.pixels, plain.image.pixels);
                break;
            case Expect::WithinOne:
                // Converting sRGB to sRGB may still round by one. Had the EXIF note won over the
                // embedded profile, the difference would be 10 or more, as in the Adobe RGB cases.
                EXPECT_LE(largestDifference(converted.image, plain.image), 1);
                break;
            }
        }
    }
}

// Without --srgb the profile is not even read, and the picture is drawn as
// one without it.
TEST(Srgb, WithoutTheOptionAProfiledPictureDrawsAsAnUnprofiledOne)
{
    const Bytes profiled = encodeRgbJpeg(64, 48, swatch, displayP3Profile(), bytesOf(adobeRgbExif()));
    const Bytes bare = encodeRgbJpeg(64, 48, swatch);
    JpegReader reader(profiled.data(), profiled.size(), {});
    EXPECT_TRUE(reader.header().iccProfile.empty());
    EXPECT_FALSE(reader.header().exifAdobeRgb);
    for (const bool smooth : {false, true})
        EXPECT_EQ(thumbnail(profiled, false, smooth).image.pixels, thumbnail(bare, false, smooth).image.pixels);
}

// A profile in many APP2 markers is read whole; the picture still decodes.
TEST(Srgb, LargeProfileInManyMarkersStillDecodes)
{
    const QString path = testDataPath(QStringLiteral("icc_profile_big.jpg"));
    ThumbnailOptions options;
    options.srgb = true;
    const auto reader = std::make_unique<JpegReader>(openPictureFile(path), path, options);
    // 65519 bytes is the most one APP2 marker can carry: 65535 less 2 for the length, 12 for the
    // ICC identifier and 2 for the chunk's number and count. A larger profile must have been
    // joined from several.
    EXPECT_GT(reader->header().iccProfile.size(), std::size_t(65519));
    const SampledPicture picture = thumbnailOf(*reader, path, 100, nullptr, options);
    EXPECT_GT(picture.image.width, 0);
    EXPECT_EQ(picture.width, reader->header().width);
}

// Pictures decode on several threads, sharing the conversions.
TEST(Srgb, ConversionsAreSharedSafelyAcrossThreads)
{
    const Bytes profiles[] = {adobeRgbProfile(), displayP3Profile()};
    RgbImage source;
    source.width = 256;
    source.height = 64;
    source.pixels.resize(std::size_t(source.width) * std::size_t(source.height) * 3);
    // The sum wraps at 256, giving varied channel values: byte 300 is 2100 + 100 = 2200, stored as
    // 152.
    for (std::size_t i = 0; i < source.pixels.size(); ++i)
        source.pixels[i] = std::uint8_t(i * 7 + i / 3);
    // Worked out before any thread starts; from then on the threads only read the source, the
    // profiles and these results.
    const RgbImage expected[] = {convertedByLcms(source, profiles[0]), convertedByLcms(source, profiles[1])};
    std::vector<int> faults(8, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < faults.size(); ++t) {
        // `t` is captured by value because the loop goes on changing it. The rest is captured by
        // reference and outlives the threads, which are joined below. Each thread counts in its
        // own element of `faults`, so no lock is needed.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 40; ++round) {
                // Neighbouring threads start on different profiles and each switches every round,
                // so both conversions are in demand throughout.
                const std::size_t which = (t + std::size_t(round)) % 2;
                RgbImage image = source;
                SrgbConversion::fromProfile(profiles[which]).apply(image);
                if (image.pixels != expected[which].pixels)
                    ++faults[t];
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(faults, std::vector<int>(faults.size(), 0));
}

// An EXIF thumbnail is in its picture's colours: the picture's profile
// converts it.
TEST(Srgb, PreviewIsConvertedWithThePicturesProfile)
{
    const Bytes preview = encodeRgbJpeg(150, 100, swatch);
    const QByteArray exif = exifBlock({}, {}, {}, QByteArray(reinterpret_cast<const char *>(preview.data()),
                                                             qsizetype(preview.size())));
    // The picture is flat grey and alone carries the profile; the preview inside its EXIF data has
    // the colours and no profile of its own.
    const Bytes jpeg = encodeRgbJpeg(300, 200, [](int, int) { return 0x808080u; }, displayP3Profile(), bytesOf(exif));
    for (const bool smooth : {false, true}) {
        SCOPED_TRACE(smooth ? "smooth" : "exact");
        ThumbnailOptions options;
        options.previews = true;
        options.smooth = smooth;
        JpegReader plainReader(jpeg.data(), jpeg.size(), options);
        const SampledPicture plain = thumbnailOf(plainReader, QStringLiteral("p.jpg"), 100, nullptr, options);
        // Set only once the plain thumbnail is drawn, so the two drawings differ in this option
        // alone.
        options.srgb = true;
        JpegReader reader(jpeg.data(), jpeg.size(), options);
        const SampledPicture converted = thumbnailOf(reader, QStringLiteral("p.jpg"), 100, nullptr, options);
        // Drawn from the preview: the swatch's colours, not the picture's grey.
        EXPECT_NE(plain.image.pixels[0], 0x80);
        if (smooth) {
            // Converted before it is averaged: where columns of different
            // colours are averaged together, the other order is far off.
            JpegReader previewReader(preview.data(), preview.size(), ThumbnailOptions{.smooth = true});
            // Shrinking 150 pixels to 100 makes each result pixel span 1.5 source pixels. Pixel 5
            // covers 7.5 to 9 and so mixes the first two columns, which is what makes the order of
            // converting and averaging visible.
            const RgbImage expected = areaAverage(convertedByLcms(previewReader.whole({}), displayP3Profile()),
                                                  converted.image.width, converted.image.height);
            EXPECT_EQ(converted.image.pixels, expected.pixels);
        } else {
            EXPECT_EQ(converted.image.pixels, convertedByLcms(plain.image, displayP3Profile()).pixels);
        }
        EXPECT_GE(largestDifference(converted.image, plain.image), 10);
    }
}

// More profiles than are kept at once, each met twice: every conversion is
// still its own profile's.
TEST(Srgb, ManyProfilesEachConvertByTheirOwn)
{
    std::vector<Bytes> profiles;
    // The profiles differ in gamma alone, from 1.6 to 2.77, so a conversion mistaken for another
    // profile's shows up in the pixels.
    for (int i = 0; i < 40; ++i)
        profiles.push_back(rgbProfile({{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}},
                                      cmsBuildGamma(nullptr, 1.6 + 0.03 * i)));
    RgbImage source;
    source.width = 64;
    source.height = 1;
    // Both ramps stay within a byte: the last pixel, x = 63, has 252 and 11.
    for (int x = 0; x < source.width; ++x)
        source.pixels.insert(source.pixels.end(), {std::uint8_t(4 * x), std::uint8_t(200 - 3 * x), 90});
    // The whole list is gone through before it repeats, so 39 other profiles come between two uses
    // of the same one. Converting twice in a row would not test that.
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < profiles.size(); ++i) {
            RgbImage image = source;
            SrgbConversion::fromProfile(profiles[i]).apply(image);
            EXPECT_EQ(image.pixels, convertedByLcms(source, profiles[i]).pixels) << "profile " << i;
        }
    }
}
