// What the typed reader suite cannot show of the TIFF reader: the
// orientation tag, alpha over a given background, 16 bits, what the header
// carries, hostile headers and the words of its errors.

#include "picture/tiff/tiffreader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include <QFile>
#include <QTemporaryDir>

#include <lcms2.h>
#include <jpeglib.h>
#include <tiffio.h>

#include "core/indexerror.h"
#include "core/indexsettings.h"
#include "core/memorybudget.h"
#include "picture/formatpictures_png_tiff.h"
#include "picture/pictureformats.h"
#include "picture/jpeg/jpegreader.h"
#include "picture/thumbnailer.h"
#include "testpictures.h"

using namespace varnello;

namespace {

// Shared ground for the reader tests: a case builds its TIFF bytes in memory, writes them with
// file() and opens the path with tiffOptions(), adjusted as needed. gtest constructs a new fixture
// for each test, so names such as "bad.tif" can recur in different tests without meeting in one
// directory.
class TiffReaderTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp keeps gtest from running the test body, so without a usable
    // directory no test goes on to write files into it.
    void SetUp() override { ASSERT_TRUE(m_temp.isValid()); }

    // Writes `bytes` under `name` and returns the full path. A name used again in the same test
    // replaces the earlier contents, because WriteOnly truncates; the loops below rely on that.
    // The open is checked with EXPECT since gtest's ASSERT macros return without a value and this
    // method returns one. The local QFile flushes and closes when it goes out of scope, before the
    // caller opens the path.
    QString file(const QString &name, const std::vector<std::uint8_t> &bytes)
    {
        const QString path = m_temp.filePath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()));
        return path;
    }

    // The defaults with TIFF added to the formats. Tests that need autoOrient, srgb or a
    // background set it on their own copy, so a plain call serves as the comparison with those
    // switched off.
    static ThumbnailOptions tiffOptions()
    {
        ThumbnailOptions options;
        options.formats.add(PictureFormat::Tiff);
        return options;
    }

    // Deletes the directory with its files when the fixture is destroyed, so paths from file() are
    // good only within their test.
    QTemporaryDir m_temp;
};

// Returns the three channels as ints, so that a failed comparison prints numbers and not
// characters. The coordinates are not checked against the image: callers compare sizes first where
// the size is in doubt. The default row suits pictures one row high.
std::vector<int> pixel(const RgbImage &image, int x, int y = 0)
{
    const std::uint8_t *p = image.row(y) + 3 * x;
    return {p[0], p[1], p[2]};
}

// A 3 x 2 RGB picture whose pixels all differ.
TiffPicture smallRgb()
{
    // The samples run from 0 to 17 * 13 = 221, so they fit in 8 bits without wrapping. The last
    // pixel, (2, 1), is samples 15 to 17: 195, 208, 221.
    TiffPicture picture;
    picture.width = 3;
    picture.height = 2;
    for (int i = 0; i < 18; ++i)
        picture.samples.push_back(std::uint16_t(i * 13));
    return picture;
}

// The tag is read with autoOrient alone; the pixels and the header's size
// stay as stored whatever it says (libtiff's RGBA interface would flip them
// to its own idea of the top), and the thumbnail is turned as it says.
TEST_F(TiffReaderTest, OrientationTagTurnsTheThumbnailNotTheStoredPixels)
{
    const struct {
        int tag;
        Orientation orientation;
    } cases[] = {{1, Orientation::Normal},    {2, Orientation::FlipX},     {3, Orientation::Rotate180},
                 {4, Orientation::FlipY},     {5, Orientation::Transpose}, {6, Orientation::Rotate90},
                 {7, Orientation::Transverse}, {8, Orientation::Rotate270}};
    TiffPicture plain = smallRgb();
    // The reference comes from a file whose orientation was left alone, so the loop can tell a
    // reader that turns the pixels from one that only reports the tag.
    const RgbImage stored = openPicture(file(QStringLiteral("plain.tif"), encodeTiff(plain)), tiffOptions())->whole({});
    ThumbnailOptions turned = tiffOptions();
    turned.autoOrient = true;
    for (const auto &c : cases) {
        TiffPicture picture = smallRgb();
        picture.orientation = c.tag;
        const QString path = file(QStringLiteral("turned.tif"), encodeTiff(picture));

        const std::unique_ptr<PictureReader> reader = openPicture(path, turned);
        EXPECT_EQ(reader->header().orientation, c.orientation) << c.tag;
        EXPECT_EQ(reader->header().width, 3) << c.tag;
        EXPECT_EQ(reader->header().height, 2) << c.tag;
        EXPECT_EQ(reader->whole({}).pixels, stored.pixels) << c.tag;
        // The same file opened without autoOrient has to report Normal, whatever its tag says.
        EXPECT_EQ(openPicture(path, tiffOptions())->header().orientation, Orientation::Normal) << c.tag;

        const SampledPicture thumbnail = thumbnailOfFile(path, 100, nullptr, turned);
        // Needs the four orientations that exchange the sides to have enumerator values of 5 and
        // up, and the other four to lie below. The stored 3 x 2 is then shown as 2 x 3.
        const bool swapped = int(c.orientation) >= 5;
        EXPECT_EQ(thumbnail.width, swapped ? 2 : 3) << c.tag;
        EXPECT_EQ(thumbnail.height, swapped ? 3 : 2) << c.tag;
    }
    // Turned half round, the first pixel seen is the last one stored.
    TiffPicture half = smallRgb();
    half.orientation = 3;
    const QString halfPath = file(QStringLiteral("half.tif"), encodeTiff(half));
    // A cell of 3 equals the picture's width, so nothing is scaled and each thumbnail pixel is one
    // stored pixel. Shown (0, 0) then comes from stored (3 - 1 - 0, 2 - 1 - 0) = (2, 1).
    const SampledPicture thumbnail = thumbnailOfFile(halfPath, 3, nullptr, turned);
    ASSERT_EQ(thumbnail.image.width, 3);
    EXPECT_EQ(pixel(thumbnail.image, 0, 0), pixel(stored, 2, 1));
}

// Associated alpha is composed exactly; unassociated alpha goes through
// libtiff's premultiplication, within one level.
TEST_F(TiffReaderTest, AlphaIsComposedOverTheBackground)
{
    const int bg[3] = {0x90, 0x60, 0x30};
    ThumbnailOptions options = tiffOptions();
    // The background has red in its lowest byte: 0x00306090 is red 0x90, green 0x60, blue 0x30,
    // the order of `bg` above. The three differ so that swapped channels would show.
    options.background = 0x00306090;
    const int alphas[] = {0, 128, 255};
    for (const int extra : {EXTRASAMPLE_ASSOCALPHA, EXTRASAMPLE_UNASSALPHA}) {
        // The height stays at the default of TiffPicture; the twelve samples pushed below are one
        // row of three RGBA pixels, one for each alpha.
        TiffPicture picture;
        picture.width = 3;
        picture.samplesPerPixel = 4;
        picture.extraSample = extra;
        for (const int a : alphas) {
            // Associated alpha stores the colour already multiplied: red 200 at alpha 128 is
            // written as 200 * 128 / 255 = 100. Unassociated alpha stores 200 as it is.
            const int colour[3] = {200, 100, 50};
            for (const int c : colour)
                picture.samples.push_back(std::uint16_t(extra == EXTRASAMPLE_ASSOCALPHA ? c * a / 255 : c));
            picture.samples.push_back(std::uint16_t(a));
        }
        const RgbImage whole = openPicture(file(QStringLiteral("alpha.tif"), encodeTiff(picture)), options)->whole({});
        for (int x = 0; x < 3; ++x) {
            for (int ch = 0; ch < 3; ++ch) {
                const int stored = picture.samples[std::size_t(x * 4 + ch)];
                // Only unassociated samples still have to be multiplied by alpha, and the added
                // 127 rounds to nearest. For red at alpha 128 this is (200 * 128 + 127) / 255 =
                // 100, the background adds (144 * 127 + 127) / 255 = 72, and 172 is expected. At
                // alpha 0 the sum is the background alone, at 255 the colour alone.
                const int premultiplied = extra == EXTRASAMPLE_ASSOCALPHA ? stored : (stored * alphas[x] + 127) / 255;
                const int expected = premultiplied + (bg[ch] * (255 - alphas[x]) + 127) / 255;
                const int tolerance = extra == EXTRASAMPLE_ASSOCALPHA ? 0 : 1;
                EXPECT_LE(std::abs(pixel(whole, x)[std::size_t(ch)] - expected), tolerance)
                    << (extra == EXTRASAMPLE_ASSOCALPHA ? "associated" : "unassociated") << " pixel " << x
                    << " channel " << ch;
            }
        }
    }
}

// Every 16-bit grey value becomes the nearest 8-bit one, and in tiles whose
// right part lies outside the picture every row stays in its place (each
// row of a band its own, not the first row's neighbour's).
TEST_F(TiffReaderTest, SixteenBitGreyIsRoundedInStripsAndCutTiles)
{
    for (const bool tiled : {false, true}) {
        TiffPicture grey;
        grey.width = 250; // tiles of 32 leave 6 columns outside
        // 250 * 263 is 65750 pixels, just over 65536, so each 16-bit value occurs at least once.
        // Tiles of 32 also stick out below: nine rows of them cover 288 lines, 25 more than the
        // picture has.
        grey.height = 263;
        grey.samplesPerPixel = 1;
        grey.bitsPerSample = 16;
        grey.photometric = PHOTOMETRIC_MINISBLACK;
        grey.tiled = tiled;
        grey.tileSize = 32;
        for (int i = 0; i < 250 * 263; ++i)
            grey.samples.push_back(std::uint16_t(i % 65536));
        const RgbImage image =
            openPicture(file(QStringLiteral("grey16.tif"), encodeTiff(grey)), tiffOptions())->whole({});
        // Has to be fatal, because the loop below indexes the decoded pixels by the number of grey
        // samples, three bytes for each.
        ASSERT_EQ(image.pixels.size(), grey.samples.size() * 3);
        int wrong = 0;
        for (std::size_t i = 0; i < grey.samples.size(); ++i) {
            // Adding half the divisor rounds to the nearest level: 128 gives (32640 + 32767) /
            // 65535 = 0, while 129 gives (32895 + 32767) / 65535 = 1. The largest product, 65535 *
            // 255, still fits in an int.
            const int expected = (grey.samples[i] * 255 + 32767) / 65535;
            // The count rises on mismatches alone, and only the first five are reported, so a
            // decode that is wrong throughout does not print 65750 failures. The first of the
            // three equal channels is compared.
            if (image.pixels[i * 3] != expected && wrong++ < 5)
                ADD_FAILURE() << (tiled ? "tiles: " : "strips: ") << grey.samples[i] << " at " << i << " became "
                              << int(image.pixels[i * 3]) << ", not " << expected;
        }
    }
}

// The profile bytes must reach the header unchanged with srgb set and be left out without it. Ten
// bytes are too few for an ICC profile, whose header alone takes 128, so the test looks at
// header() and decodes no pixels.
TEST_F(TiffReaderTest, ProfileIsReadWhenAsked)
{
    TiffPicture picture = smallRgb();
    picture.iccProfile = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const QString path = file(QStringLiteral("icc.tif"), encodeTiff(picture));
    ThumbnailOptions srgb = tiffOptions();
    srgb.srgb = true;
    EXPECT_EQ(openPicture(path, srgb)->header().iccProfile, picture.iccProfile);
    EXPECT_TRUE(openPicture(path, tiffOptions())->header().iccProfile.empty());
    EXPECT_EQ(openPicture(path, tiffOptions())->header().format, PictureFormat::Tiff);
}

// A directory claiming far more pixels than the file holds is refused when
// the pixels are asked for, before anything of their size is allocated.
TEST_F(TiffReaderTest, HugeHeaderIsRefusedWithoutAllocating)
{
    // (A header within maxPictureBytes is decoded, its missing strips drawn
    // in the background, as a JPEG's would be.)
    const struct {
        // The sizes reach for different overflows. 100000 x 100000 and 70000 x 70000 pass 2^32 as
        // pixel counts (70000 squared is 4.9 billion), while the two with a side of 0x7FFFFFFF
        // stay below it in pixels but come to over 6 GB at three bytes each.
        std::uint32_t width, height;
    } sides[] = {{100000, 100000}, {0x7FFFFFFF, 1}, {1, 0x7FFFFFFF}, {70000, 70000}};
    for (const auto &side : sides) {
        // The directory alone; libtiff writes no strip.
        TiffPicture picture;
        picture.width = 1;
        picture.height = 1;
        picture.samples = {1, 2, 3};
        // A genuine one-pixel file is encoded first, so that the directory is well formed and the
        // patched sizes are its only untruth.
        std::vector<std::uint8_t> bytes = encodeTiff(picture);
        // Patched in place: the little-endian IFD's width and length entries.
        const std::uint32_t ifd = std::uint32_t(bytes[4]) | std::uint32_t(bytes[5]) << 8
            | std::uint32_t(bytes[6]) << 16 | std::uint32_t(bytes[7]) << 24;
        // The directory begins with a two-byte entry count, followed by entries of 12 bytes: tag
        // (2), type (2), count (4) and value (4). Entry e therefore starts at ifd + 2 + 12 * e.
        const std::size_t entries = std::size_t(bytes[ifd]) | std::size_t(bytes[ifd + 1]) << 8;
        for (std::size_t e = 0; e < entries; ++e) {
            std::uint8_t *entry = &bytes[ifd + 2 + 12 * e];
            const int tag = entry[0] | entry[1] << 8;
            // RowsPerStrip is raised together with the length, so the directory goes on describing
            // a single strip. None of the sides is 0, which leaves 0 free to mean that the tag
            // stays as it is.
            const std::uint32_t value = tag == TIFFTAG_IMAGEWIDTH ? side.width
                : tag == TIFFTAG_IMAGELENGTH || tag == TIFFTAG_ROWSPERSTRIP ? side.height
                                                                              : 0;
            if (value == 0)
                continue;
            // The type is rewritten along with the value, because these entries may have been
            // stored as SHORT, which ends at 65535. A single LONG fits in the entry's own four
            // value bytes, so nothing else in the file has to move.
            entry[2] = 4; // LONG
            entry[3] = 0;
            for (int k = 0; k < 4; ++k)
                entry[8 + k] = std::uint8_t(value >> (8 * k));
        }
        const QString path = file(QStringLiteral("huge.tif"), bytes);
        const std::string where = std::to_string(side.width) + " x " + std::to_string(side.height);
        std::unique_ptr<PictureReader> reader;
        try {
            reader = openPicture(path, tiffOptions());
        } catch (const IndexError &error) {
            // libtiff itself may refuse the directory; it must say so.
            EXPECT_TRUE(error.message().startsWith(QStringLiteral("TIFF error: "))) << where;
            // There is no reader to ask for pixels when the file was refused at opening, so the
            // budget checks are left out for this size.
            continue;
        }
        // A new budget for each size, so that the peak checked below belongs to this attempt
        // alone.
        MemoryBudget budget(decodeMemoryBudget);
        MemoryReservation memory(&budget, nullptr);
        try {
            // The reservation is handed over with the request, so memory the decoder claims
            // through it shows in the budget's peak. The line after is reached only if nothing was
            // thrown.
            reader->whole({0, nullptr, &memory});
            ADD_FAILURE() << where << " decoded";
        } catch (const IndexError &error) {
            EXPECT_EQ(error.message(), QStringLiteral("Out of system resources")) << where;
            EXPECT_EQ(error.filePath(), path) << where;
        }
        // The peak outlives a release, so 0 means that nothing was reserved at any moment, not
        // merely that it was given back by now.
        EXPECT_EQ(budget.peak(), 0u) << where;
        EXPECT_THROW(thumbnailOfFile(path, 120, nullptr, tiffOptions()), IndexError) << where;
    }
}

// A strip whose data cannot be decoded is drawn in the background, the
// others as stored, with libtiff's words as the warning; a thumbnail draws
// the same.
TEST_F(TiffReaderTest, DamagedStripIsDrawnInTheBackgroundWithAWarning)
{
    TiffPicture picture;
    picture.width = 64;
    picture.height = 64;
    picture.compression = COMPRESSION_ADOBE_DEFLATE;
    // Four rows to a strip make 16 strips, each compressed as a zlib stream of its own. That is
    // why breaking one can leave its neighbours readable.
    picture.rowsPerStrip = 4;
    unsigned state = 3;
    for (int i = 0; i < 64 * 64 * 3; ++i) {
        // A linear congruential generator with a fixed start: the noise is the same on each run,
        // and the unsigned arithmetic wraps by definition. The mask below keeps samples at 127 or
        // less, far from the 240 of the background set later.
        state = state * 1103515245u + 12345u;
        picture.samples.push_back(std::uint16_t((state >> 16) & 0x7F)); // never the background
    }
    std::vector<std::uint8_t> bytes = encodeTiff(picture);
    const QString cleanPath = file(QStringLiteral("clean.tif"), bytes);
    const RgbImage clean = openPicture(cleanPath, tiffOptions())->whole({});

    // The zlib header of the sixth strip (rows 20 to 23), broken.
    TIFF *tiff = TIFFOpen(cleanPath.toLocal8Bit().constData(), "r");
    ASSERT_NE(tiff, nullptr);
    // The array belongs to libtiff and goes away with TIFFClose, so the one offset needed is
    // copied out before the file is closed. It is valid for `bytes` as well, since file() wrote
    // them unchanged.
    std::uint64_t *offsets = nullptr;
    ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_STRIPOFFSETS, &offsets));
    const std::size_t damaged = std::size_t(offsets[5]);
    TIFFClose(tiff);
    // 0xFF 0xFF cannot open a zlib stream: the low four bits of the first byte name method 15
    // where deflate is 8, and 0xFFFF is not a multiple of 31 as the header check demands.
    bytes[damaged] = 0xFF;
    bytes[damaged + 1] = 0xFF;
    const QString path = file(QStringLiteral("damaged.tif"), bytes);

    ThumbnailOptions options = tiffOptions();
    // All three channels are equal, so the comparison does not depend on the byte order of the
    // background value.
    options.background = 0x00F0F0F0;
    const std::unique_ptr<PictureReader> reader = openPicture(path, options);
    const RgbImage whole = reader->whole({});
    // The warning is read after whole(), because the strip is decoded, and so found damaged, only
    // then.
    EXPECT_FALSE(reader->warning().isEmpty());
    ASSERT_EQ(whole.pixels.size(), clean.pixels.size());
    for (int y = 0; y < 64; ++y) {
        const bool lost = y >= 20 && y < 24;
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(pixel(whole, x, y), lost ? (std::vector<int>{0xF0, 0xF0, 0xF0}) : pixel(clean, x, y))
                << x << ", " << y;
    }
    // A cell of 64 is the picture's own size, so the thumbnail is not scaled and can be compared
    // with the whole decode byte for byte.
    const SampledPicture thumbnail = thumbnailOfFile(path, 64, nullptr, options);
    EXPECT_EQ(thumbnail.image.pixels, whole.pixels);
    EXPECT_EQ(thumbnail.warning, reader->warning());
}

// What is wrong is said in libtiff's words, after the file's name.
TEST_F(TiffReaderTest, ErrorsNameTheFileAndSayWhatIsWrong)
{
    // The "no directory" case keeps the first 8 bytes of this file: a complete TIFF header whose
    // directory offset leads past the end of the data.
    const std::vector<std::uint8_t> good = encodeTiff(smallRgb());
    const struct {
        const char *name;
        std::vector<std::uint8_t> bytes;
        const char *words; // the start of the library's words
    } cases[] = {
        {"empty", {}, "Empty input file"},
        {"not a tiff", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'}, "Not a TIFF"},
        {"no directory", std::vector<std::uint8_t>(good.begin(), good.begin() + 8), ""},
    };
    for (const auto &c : cases) {
        const QString path = file(QStringLiteral("bad.tif"), c.bytes);
        try {
            // Opening alone has to fail; no pixels are asked for.
            openPicture(path, tiffOptions());
            ADD_FAILURE() << c.name << " opened";
        } catch (const IndexError &error) {
            const QString start = QStringLiteral("TIFF error: ");
            EXPECT_TRUE(error.message().startsWith(start)) << c.name << ": " << error.message().toStdString();
            // The prefix by itself is not enough, some words must follow it. The next check
            // catches two separators with nothing between them, the trace of an empty part in the
            // joined message.
            EXPECT_GT(error.message().size(), start.size()) << c.name;
            EXPECT_FALSE(error.message().contains(QStringLiteral(": :"))) << error.message().toStdString();
            EXPECT_TRUE(error.message().contains(QString::fromLatin1(c.words))) << c.name << ": "
                                                                                << error.message().toStdString();
            EXPECT_EQ(error.filePath(), path) << c.name;
        }
    }
}

} // namespace

namespace {

// L*a*b* (D50) to sRGB as Little CMS converts it, rounded to 8 bits.
std::vector<int> labToSrgb(double l, double a, double b)
{
    // A null white point makes Little CMS use D50. TYPE_Lab_DBL takes L* from 0 to 100 and signed
    // a* and b* as plain doubles, so callers pass real Lab units and not file samples. The
    // transform and both profiles are handles the caller has to release.
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform = cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    const cmsCIELab in{l, a, b};
    std::uint8_t out[3] = {};
    cmsDoTransform(transform, &in, out, 1);
    cmsDeleteTransform(transform);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    return {out[0], out[1], out[2]};
}

} // namespace

// CIELab and ICCLab pictures, 8 and 16 bits, come out as Little CMS turns
// their L*a*b* into sRGB (white is white, not libtiff's yellowish
// 255,252,222), in the sampled and the whole decode, with or without srgb.
TEST_F(TiffReaderTest, LabPicturesAreConvertedToSrgbByLittleCms)
{
    // White, black and a neutral grey come first, then saturated colours with both signs of a* and
    // b*, so that a wrong sign or offset in decoding shows up plainly. White has to stay at index
    // 0 for the exact check at the end.
    const double colours[][3] = {{100, 0, 0}, {0, 0, 0}, {50, 0, 0}, {53.2, 80.1, 67.2},
                                 {87.7, -86.2, 83.2}, {32.3, 79.2, -107.9}, {75, 20, -30}};
    constexpr int count = int(std::size(colours));
    struct Kind
    {
        const char *name;
        int photometric;
        int bits;
    };
    const Kind kinds[] = {{"CIELab 8", PHOTOMETRIC_CIELAB, 8},
                          {"CIELab 16", PHOTOMETRIC_CIELAB, 16},
                          {"ICCLab 8", PHOTOMETRIC_ICCLAB, 8},
                          {"ICCLab 16", PHOTOMETRIC_ICCLAB, 16}};
    for (const Kind &kind : kinds) {
        TiffPicture picture;
        picture.width = count;
        picture.height = 2;
        picture.photometric = kind.photometric;
        picture.bitsPerSample = kind.bits;
        picture.compression = COMPRESSION_ADOBE_DEFLATE;
        // `full` is the sample that stands for L* 100, `unit` the samples per step of a* and b*.
        // ICCLab shifts a* and b* up by 128 units, which `zero` holds (128 or 32768); `wrap` is
        // the number of sample values, 256 or 65536.
        const double full = kind.bits == 8 ? 255.0 : 65535.0;
        const double unit = kind.bits == 8 ? 1.0 : 256.0;
        const int zero = kind.photometric == PHOTOMETRIC_ICCLAB ? int(128 * unit) : 0;
        const int wrap = int(full) + 1;
        for (int y = 0; y < 2; ++y) {
            for (const auto &c : colours) {
                picture.samples.push_back(std::uint16_t(std::lround(c[0] * full / 100.0)));
                // `wrap` is added before the remainder because % keeps the sign of a negative
                // number in C++. For a* -86.2 in 8 bits, CIELab gives (-86 + 0 + 256) % 256 = 170,
                // and ICCLab gives (-86 + 128 + 256) % 256 = 42.
                for (int i = 1; i < 3; ++i) // CIELab's a* and b* are two's complement
                    picture.samples.push_back(std::uint16_t((int(std::lround(c[i] * unit)) + zero + wrap) % wrap));
            }
        }
        const QString path = file(QStringLiteral("lab.tif"), encodeTiff(picture));
        for (const bool srgb : {false, true}) {
            SCOPED_TRACE(std::string(kind.name) + (srgb ? ", srgb" : ""));
            ThumbnailOptions options = tiffOptions();
            options.srgb = srgb;
            const std::unique_ptr<PictureReader> reader = openPicture(path, options);
            // The files carry no profile, and the header must not report one, although the pixels
            // come out converted.
            EXPECT_TRUE(reader->header().iccProfile.empty());
            const RgbImage whole = reader->whole({});
            // Asks for the second of the two equal rows, which becomes row 0 of the sampled image.
            // The comparison below therefore reads row 1 of `whole` but row 0 of `sampled`.
            const std::int32_t rows[] = {1};
            std::vector<std::int32_t> columns(count);
            for (int x = 0; x < count; ++x)
                columns[std::size_t(x)] = x;
            const std::optional<RgbImage> sampled = openPicture(path, options)->sampled(rows, columns, {});
            ASSERT_TRUE(sampled);
            EXPECT_TRUE(reader->warning().isEmpty()) << reader->warning().toStdString();
            for (int x = 0; x < count; ++x) {
                // What the reader reads of the file: 8 bits of each.
                const double *lab = colours[x];
                // Repeats the loss of precision on the way through the file. L* 53.2 becomes 136
                // in 8 bits; in 16 bits it is 34865, whose high byte is 136 too, so both mean
                // 53.33. For a* -86.2 they differ: 8 bits round to -86, while keeping the high
                // byte of 16 bits rounds down to -87. That is why the second branch uses floor.
                const std::vector<int> expected = kind.bits == 8
                    ? labToSrgb(std::lround(lab[0] * 2.55) / 2.55, double(std::lround(lab[1])), double(std::lround(lab[2])))
                    : labToSrgb(double(std::lround(lab[0] * 655.35) >> 8) / 2.55,
                                std::floor(double(std::lround(lab[1] * 256)) / 256.0),
                                std::floor(double(std::lround(lab[2] * 256)) / 256.0));
                for (const RgbImage *image : {&whole, &*sampled}) {
                    const std::vector<int> got = pixel(*image, x, image == &whole ? 1 : 0);
                    for (int c = 0; c < 3; ++c)
                        EXPECT_NEAR(got[std::size_t(c)], expected[std::size_t(c)], 1) << "colour " << x;
                }
            }
            // White gets no tolerance, unlike the other colours, which may be off by one.
            EXPECT_EQ(pixel(whole, 0), (std::vector<int>{255, 255, 255}));
        }
    }
}

// One deflate strip taller than a band: read in order, row after row, it
// gives what libtiff's own RGBA reading gives, in the whole and the sampled
// decode (the time this saves is measured by bench/bench-tiff-strip.sh).
TEST_F(TiffReaderTest, OneTallStripIsReadInOrderAsLibtiffReadsIt)
{
    TiffPicture picture;
    // The band is counted at four bytes a pixel: 16 MB / (4100 * 4) = 1023 rows, rounded down.
    // With 1100 rows the strip runs 77 rows into a second band.
    picture.width = 4100; // a band of 16 MB holds 1023 of its rows
    picture.height = 1100;
    picture.samplesPerPixel = 1;
    picture.photometric = PHOTOMETRIC_MINISBLACK;
    picture.compression = COMPRESSION_ADOBE_DEFLATE;
    // The whole picture in one strip, so the second band can be reached only by continuing the
    // same deflate stream.
    picture.rowsPerStrip = picture.height;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            picture.samples.push_back(std::uint16_t((x / 16 + y * 3) & 0xFF));
    const QString path = file(QStringLiteral("strip.tif"), encodeTiff(picture));

    std::vector<std::uint32_t> raster(std::size_t(picture.width) * std::size_t(picture.height));
    TIFF *tiff = TIFFOpen(path.toLocal8Bit().constData(), "r");
    ASSERT_NE(tiff, nullptr);
    // TOPLEFT puts the first row of the picture first in the raster; libtiff's plain RGBA call
    // would start from the bottom. The last argument makes it stop at an error, so a partly
    // decoded raster cannot become the reference.
    ASSERT_TRUE(TIFFReadRGBAImageOriented(tiff, std::uint32_t(picture.width), std::uint32_t(picture.height),
                                          raster.data(), ORIENTATION_TOPLEFT, 1));
    TIFFClose(tiff);

    const RgbImage whole = openPicture(path, tiffOptions())->whole({});
    ASSERT_EQ(whole.height, picture.height);
    // Rows 1022, 1023 and 1024 lie on both sides of the band's edge, and 1099 is the last.
    // Neighbouring rows of the pattern differ by 3, so a decode that slips by one row is noticed.
    const std::vector<std::int32_t> rows = {0, 1, 500, 1022, 1023, 1024, 1099};
    const std::vector<std::int32_t> columns = {0, 7, 4099};
    const std::optional<RgbImage> sampled = openPicture(path, tiffOptions())->sampled(rows, columns, {});
    ASSERT_TRUE(sampled);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const std::uint32_t expected = raster[std::size_t(rows[r]) * std::size_t(picture.width) + std::size_t(columns[c])];
            const std::vector<int> want = {int(TIFFGetR(expected)), int(TIFFGetG(expected)), int(TIFFGetB(expected))};
            // The whole image is addressed by the picture's coordinates, the sampled one by
            // positions in the two lists: (c, r) there is column columns[c] of row rows[r].
            EXPECT_EQ(pixel(whole, columns[c], rows[r]), want) << rows[r] << ", " << columns[c];
            EXPECT_EQ(pixel(*sampled, int(c), int(r)), want) << rows[r] << ", " << columns[c];
        }
    }
}

// Of a picture in separate planes whose last plane's strip has no data,
// the planes that hold data are drawn and the empty one as zeros, in both
// modes, with the warning.
TEST_F(TiffReaderTest, EmptyPlaneIsDrawnAsZerosBesideThePlanesWithData)
{
    TiffPicture picture;
    picture.width = 16;
    picture.height = 16;
    picture.rowsPerStrip = 8;
    // Each plane has its own strips: 16 rows at 8 to a strip make two, so red has strips 0 and 1,
    // green 2 and 3, blue 4 and 5.
    picture.separatePlanes = true;
    for (int i = 0; i < 16 * 16; ++i)
        picture.samples.insert(picture.samples.end(), {200, 100, 50});
    std::vector<std::uint8_t> bytes = encodeTiff(picture);
    const QString written = file(QStringLiteral("written.tif"), bytes);
    TIFF *tiff = TIFFOpen(written.toLocal8Bit().constData(), "r");
    ASSERT_NE(tiff, nullptr);
    const std::uint32_t strips = TIFFNumberOfStrips(tiff);
    TIFFClose(tiff);
    // The blue plane's strips (the last third), their byte counts written as 0.
    const auto u16 = [&](std::size_t at) { return std::uint32_t(bytes[at] | bytes[at + 1] << 8); };
    // Walks the directory by hand, little-endian, two bytes at a time. The lambda holds `bytes` by
    // reference, so it sees the vector as it is at the moment of the call.
    const std::size_t ifd = u16(4) | u16(6) << 16;
    std::size_t countsAt = 0;
    std::size_t size = 4;
    for (std::uint32_t i = 0; i < u16(ifd); ++i) {
        const std::size_t entry = ifd + 2 + 12 * i;
        if (u16(entry) != TIFFTAG_STRIPBYTECOUNTS)
            continue;
        size = u16(entry + 2) == TIFF_SHORT ? 2 : 4;
        // TIFF keeps an array in the entry itself if it fits in four bytes and otherwise stores
        // its offset there. Six counts take at least 12 bytes, so here the offset is followed.
        countsAt = strips * size <= 4 ? entry + 8 : (u16(entry + 8) | u16(entry + 10) << 16);
    }
    // 0 still means that the tag was not found: the file's header is at that offset, so no array
    // can be. The strip count is checked as well, because the fill below clears counts 4 and 5 by
    // number.
    ASSERT_NE(countsAt, 0u);
    ASSERT_EQ(strips, 6u);
    std::fill(bytes.begin() + std::ptrdiff_t(countsAt + size * 4), bytes.begin() + std::ptrdiff_t(countsAt + size * 6),
              0);
    const QString path = file(QStringLiteral("no-blue.tif"), bytes);
    const std::vector<int> want = {200, 100, 0};
    const RgbImage whole = openPicture(path, tiffOptions())->whole({});
    const std::vector<std::int32_t> rows = {0, 9, 15};
    const std::vector<std::int32_t> columns = {0, 15};
    const std::unique_ptr<PictureReader> sampling = openPicture(path, tiffOptions());
    const std::optional<RgbImage> sampled = sampling->sampled(rows, columns, {});
    ASSERT_TRUE(sampled);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < columns.size(); ++c) {
            EXPECT_EQ(pixel(whole, columns[c], rows[r]), want) << rows[r] << ", " << columns[c];
            EXPECT_EQ(pixel(*sampled, int(c), int(r)), want) << rows[r] << ", " << columns[c];
        }
    }
    // Row 0 falls in strip 4 and rows 9 and 15 in strip 5. Both are empty, and the warning names
    // the first.
    EXPECT_EQ(sampling->warning(), QStringLiteral("Strip 4 holds no data"));
}

// A strip, or a plane's strip, without data: drawn in the background with
// libtiff's words, never a silent blank.
TEST_F(TiffReaderTest, StripOrPlaneWithoutDataIsDrawnWithAWarning)
{
    for (const bool planes : {false, true}) {
        SCOPED_TRACE(planes ? "separate planes" : "one plane");
        TiffPicture picture;
        picture.width = 16;
        picture.height = 16;
        picture.rowsPerStrip = 8;
        picture.separatePlanes = planes;
        for (int i = 0; i < 16 * 16 * 3; ++i)
            picture.samples.push_back(std::uint16_t(i % 97));
        std::vector<std::uint8_t> bytes = encodeTiff(picture);
        // The last strip's byte count (of the last plane), written as 0.
        const QString written = file(QStringLiteral("written.tif"), bytes);
        TIFF *tiff = TIFFOpen(written.toLocal8Bit().constData(), "r");
        ASSERT_NE(tiff, nullptr);
        const std::uint32_t strips = TIFFNumberOfStrips(tiff);
        TIFFClose(tiff);
        const auto u16 = [&](std::size_t at) { return std::uint32_t(bytes[at] | bytes[at + 1] << 8); };
        const std::size_t ifd = u16(4) | u16(6) << 16;
        std::size_t countsAt = 0;
        std::size_t size = 4;
        for (std::uint32_t i = 0; i < u16(ifd); ++i) {
            const std::size_t entry = ifd + 2 + 12 * i;
            if (u16(entry) != TIFFTAG_STRIPBYTECOUNTS)
                continue;
            size = u16(entry + 2) == TIFF_SHORT ? 2 : 4;
            // Here both places occur: two strips with SHORT counts take exactly four bytes and sit
            // in the entry, while the six strips of separate planes need an array elsewhere.
            countsAt = strips * size <= 4 ? entry + 8 : (u16(entry + 8) | u16(entry + 10) << 16);
        }
        ASSERT_NE(countsAt, 0u);
        // The last strip is number 1 with one plane and number 5 with three. Either way it covers
        // rows 8 to 15, so of the rows sampled below, 15 meets it and 0 does not.
        const std::size_t last = countsAt + size * (strips - 1);
        std::fill(bytes.begin() + std::ptrdiff_t(last), bytes.begin() + std::ptrdiff_t(last + size), 0);
        const QString path = file(QStringLiteral("missing.tif"), bytes);
        for (const bool whole : {true, false}) {
            // A reader for each mode, so that a warning left by the whole decode cannot pass for
            // one from the sampled decode.
            const std::unique_ptr<PictureReader> reader = openPicture(path, tiffOptions());
            if (whole) {
                reader->whole({});
            } else {
                const std::int32_t rows[] = {0, 15};
                const std::int32_t columns[] = {0, 15};
                ASSERT_TRUE(reader->sampled(rows, columns, {}));
            }
            EXPECT_FALSE(reader->warning().isEmpty()) << (whole ? "whole" : "sampled");
        }
    }
}

namespace {

// A TIFF of old-style JPEG (compression 6) as scanners wrote them: one
// strip holding a whole JFIF stream, which JPEGInterchangeFormat points to.
std::vector<std::uint8_t> oldJpegTiff(const std::vector<std::uint8_t> &jpeg, int width, int height)
{
    struct Entry
    {
        std::uint16_t tag, type;
        std::uint32_t count, value;
    };
    const std::uint32_t entries = 14;
    // Offsets are worked out before anything is written: 8 bytes of header, 2 for the entry count,
    // 12 * 14 of entries and 4 for the next directory give 182. The three 16-bit sample depths
    // stand there, and the JPEG follows at 188. The writes below must keep this order.
    const std::uint32_t bitsAt = 8 + 2 + 12 * entries + 4;
    const std::uint32_t jpegAt = bitsAt + 6;
    const std::uint32_t length = std::uint32_t(jpeg.size());
    // Entries go in ascending tag order, as TIFF requires; type 3 is SHORT and 4 is LONG. The
    // stream is named twice, as the strip (273, 279) and as the interchange format (513, 514). Tag
    // 530 packs two SHORTs into one value: 1 | 1 << 16 is written as 1, 0, 1, 0.
    const Entry ifd[entries] = {
        {256, 4, 1, std::uint32_t(width)}, {257, 4, 1, std::uint32_t(height)}, {258, 3, 3, bitsAt},
        {259, 3, 1, 6}, {262, 3, 1, 6}, {273, 4, 1, jpegAt}, {277, 3, 1, 3},
        {278, 4, 1, std::uint32_t(height)}, {279, 4, 1, length}, {284, 3, 1, 1}, {512, 3, 1, 1},
        {513, 4, 1, jpegAt}, {514, 4, 1, length}, {530, 3, 2, 1 | 1u << 16},
    };
    std::vector<std::uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
    // Appends the low `bytes` bytes of the value, lowest first, to match the "II" byte order. A
    // SHORT written as four bytes thereby lands at the start of its value field, where TIFF
    // expects it.
    const auto put = [&](std::uint32_t value, int bytes) {
        for (int b = 0; b < bytes; ++b)
            out.push_back(std::uint8_t(value >> (8 * b)));
    };
    put(entries, 2);
    for (const Entry &e : ifd) {
        put(e.tag, 2);
        put(e.type, 2);
        put(e.count, 4);
        put(e.value, 4);
    }
    put(0, 4);
    for (int i = 0; i < 3; ++i)
        put(8, 2);
    out.insert(out.end(), jpeg.begin(), jpeg.end());
    return out;
}

// `pixel` as a 4:2:0 JPEG with a restart marker after every MCU row.
std::vector<std::uint8_t> restartingJpeg(int width, int height, const std::function<std::uint32_t(int, int)> &pixel)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer libjpeg allocates the output itself and leaves it to the caller, hence
    // the std::free below. Pointer and size are final only after jpeg_finish_compress.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first; quality and restart interval
    // come after, or the defaults would overwrite them.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    info.restart_in_rows = 1;
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(std::size_t(width) * 3);
    while (info.next_scanline < info.image_height) {
        const int y = int(info.next_scanline);
        for (int x = 0; x < width; ++x) {
            // The callback returns 0xRRGGBB; each JSAMPLE cast keeps the low byte of the shifted
            // value.
            const std::uint32_t rgb = pixel(x, y);
            row[std::size_t(x) * 3] = JSAMPLE(rgb >> 16);
            row[std::size_t(x) * 3 + 1] = JSAMPLE(rgb >> 8);
            row[std::size_t(x) * 3 + 2] = JSAMPLE(rgb);
        }
        JSAMPROW rows = row.data();
        jpeg_write_scanlines(&info, &rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<std::uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// An old-style JPEG TIFF of several strips, as scanners wrote large
// pictures: JPEGInterchangeFormat points to the JPEG's tables and frame
// header, and each strip holds one restart interval's data (an MCU row of
// 16 rows), the markers left out.
std::vector<std::uint8_t> severalStripOldJpegTiff(const std::vector<std::uint8_t> &jpeg, int width, int height)
{
    // Starts behind the two-byte start-of-image marker and goes from segment to segment. The
    // big-endian length counts its own two bytes but not the marker, hence at += 2 + length. It
    // ends at the start-of-scan segment (0xDA), and headerEnd is then the first byte of compressed
    // data.
    std::size_t at = 2;
    std::size_t headerEnd = 0;
    while (at + 4 <= jpeg.size() && !headerEnd) {
        const std::size_t length = std::size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
        if (jpeg[at + 1] == 0xDA)
            headerEnd = at + 2 + length;
        at += 2 + length;
    }
    std::vector<std::vector<std::uint8_t>> strips(1);
    for (std::size_t i = headerEnd; i < jpeg.size(); ++i) {
        // A restart marker (0xD0 to 0xD7) closes a strip and is dropped, the increment passing
        // over its second byte. An 0xFF inside the data is followed by a stuffed 0, matches
        // neither marker test and is copied with it.
        if (jpeg[i] == 0xFF && i + 1 < jpeg.size() && jpeg[i + 1] >= 0xD0 && jpeg[i + 1] <= 0xD7) {
            strips.emplace_back();
            ++i;
        } else if (jpeg[i] == 0xFF && i + 1 < jpeg.size() && jpeg[i + 1] == 0xD9) {
            break;
        } else {
            strips.back().push_back(jpeg[i]);
        }
    }
    const std::uint32_t count = std::uint32_t(strips.size());
    const std::uint32_t entries = 15;
    // The same layout with 15 entries: the sample depths at 194, the strip offsets at 200, then
    // the byte counts and the JPEG header. With ten strips the counts start at 240 and the header
    // at 280.
    const std::uint32_t bitsAt = 8 + 2 + 12 * entries + 4;
    const std::uint32_t offsetsAt = bitsAt + 6;
    const std::uint32_t countsAt = offsetsAt + 4 * count;
    const std::uint32_t headerAt = countsAt + 4 * count;
    const std::uint32_t headerBytes = std::uint32_t(headerEnd);
    // Tags 273 and 279 point to arrays, which is right only from two strips up, as a single LONG
    // would have to stand in the entry. Tag 515 gives the restart interval in MCUs, (416 + 15) /
    // 16 = 26 for the picture below, and 530 declares the 2 x 2 subsampling of the JPEG.
    const std::uint32_t ifd[entries][4] = {
        {256, 4, 1, std::uint32_t(width)}, {257, 4, 1, std::uint32_t(height)}, {258, 3, 3, bitsAt},
        {259, 3, 1, 6}, {262, 3, 1, 6}, {273, 4, count, offsetsAt}, {277, 3, 1, 3}, {278, 4, 1, 16},
        {279, 4, count, countsAt}, {284, 3, 1, 1}, {512, 3, 1, 1}, {513, 4, 1, headerAt},
        {514, 4, 1, headerBytes}, {515, 3, 1, std::uint32_t(width + 15) / 16}, {530, 3, 2, 2 | 2u << 16},
    };
    std::vector<std::uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
    const auto put = [&](std::uint32_t value, int bytes) {
        for (int b = 0; b < bytes; ++b)
            out.push_back(std::uint8_t(value >> (8 * b)));
    };
    put(entries, 2);
    for (const auto &e : ifd) {
        put(e[0], 2);
        put(e[1], 2);
        put(e[2], 4);
        put(e[3], 4);
    }
    put(0, 4);
    for (int i = 0; i < 3; ++i)
        put(8, 2);
    // The strips follow the JPEG header without gaps, in the order they are appended at the end,
    // so each offset is the one before plus that strip's size.
    std::uint32_t stripAt = headerAt + headerBytes;
    for (const auto &strip : strips) {
        put(stripAt, 4);
        stripAt += std::uint32_t(strip.size());
    }
    for (const auto &strip : strips)
        put(std::uint32_t(strip.size()), 4);
    out.insert(out.end(), jpeg.begin(), jpeg.begin() + std::ptrdiff_t(headerEnd));
    for (const auto &strip : strips)
        out.insert(out.end(), strip.begin(), strip.end());
    return out;
}

} // namespace

// An old-style JPEG TIFF of several strips is drawn as libtiff's RGBA
// reader draws it, whole and sampled, however many strips the sampled rows
// leave out.
TEST_F(TiffReaderTest, SeveralStripOldStyleJpegIsDrawnAsLibTiffDrawsIt)
{
    const int width = 416;
    const int height = 160;
    const std::vector<std::uint8_t> jpeg = restartingJpeg(width, height, [](int x, int y) {
        return std::uint32_t((x / 2 & 0xFF) << 16 | (y * 3 / 2) << 8 | ((x + 3 * y) & 0xFF));
    });
    const QString path = file(QStringLiteral("strips.tif"), severalStripOldJpegTiff(jpeg, width, height));
    std::vector<std::uint32_t> raster(std::size_t(width) * std::size_t(height));
    TIFF *tiff = TIFFOpen(path.toLocal8Bit().constData(), "r");
    ASSERT_NE(tiff, nullptr);
    // 160 rows in MCU rows of 16 make ten strips; this confirms that the JPEG was cut at each
    // restart marker before its drawing is compared.
    ASSERT_EQ(TIFFNumberOfStrips(tiff), 10u);
    ASSERT_TRUE(TIFFReadRGBAImageOriented(tiff, std::uint32_t(width), std::uint32_t(height), raster.data(),
                                          ORIENTATION_TOPLEFT, 1));
    TIFFClose(tiff);

    const RgbImage whole = openPicture(path, tiffOptions())->whole({});
    ASSERT_EQ(whole.height, height);
    // These rows lie in strips 0, 2, 2, 6 and 9, so strips are left out between them as well as
    // two rows taken from the same one.
    const std::vector<std::int32_t> rows = {5, 40, 41, 100, 159};
    const std::vector<std::int32_t> columns = {0, 200, 415};
    const std::optional<RgbImage> sampled = openPicture(path, tiffOptions())->sampled(rows, columns, {});
    ASSERT_TRUE(sampled);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const std::uint32_t expected = raster[std::size_t(rows[r]) * std::size_t(width) + std::size_t(columns[c])];
            const std::vector<int> want = {int(TIFFGetR(expected)), int(TIFFGetG(expected)), int(TIFFGetB(expected))};
            EXPECT_EQ(pixel(whole, columns[c], rows[r]), want) << rows[r] << ", " << columns[c];
            EXPECT_EQ(pixel(*sampled, int(c), int(r)), want) << rows[r] << ", " << columns[c];
        }
    }
}

// Old-style JPEG is drawn in the sampled decode as in the whole one (it was
// a blank cell in the exact mode), as the JPEG it holds looks.
TEST_F(TiffReaderTest, OldStyleJpegIsDrawnInBothModes)
{
    const int width = 48;
    const int height = 40;
    const std::vector<std::uint8_t> jpeg = encodeRgbJpeg(width, height, [](int x, int y) {
        // For 48 x 40 the largest values are 235, 234 and 172, so no channel runs over into the
        // next.
        return std::uint32_t((x * 5) << 16 | (y * 6) << 8 | ((x + y) * 2));
    });
    const QString path = file(QStringLiteral("old-jpeg.tif"), oldJpegTiff(jpeg, width, height));
    // The reference is the bare JPEG through the project's own decoder, not libtiff, so it also
    // shows whether the TIFF wrapping changed the picture.
    const DecodedPicture expected = decodeJpeg(jpeg.data(), jpeg.size());

    const std::unique_ptr<PictureReader> reader = openPicture(path, tiffOptions());
    const RgbImage whole = reader->whole({});
    ASSERT_EQ(whole.width, width);
    ASSERT_EQ(whole.height, height);
    const std::vector<std::int32_t> rows = {0, 7, 20, 39};
    const std::vector<std::int32_t> columns = {0, 13, 47};
    const std::unique_ptr<PictureReader> sampling = openPicture(path, tiffOptions());
    const std::optional<RgbImage> sampled = sampling->sampled(rows, columns, {});
    ASSERT_TRUE(sampled);
    // libtiff's nag about the old kind, if any, in both modes alike.
    EXPECT_EQ(sampling->warning(), reader->warning());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const std::vector<int> got = pixel(*sampled, int(c), int(r));
            // Sampled and whole decode have to agree exactly; against the bare JPEG, read by
            // another route, 4 levels a channel are allowed.
            EXPECT_EQ(got, pixel(whole, columns[c], rows[r])) << rows[r] << ", " << columns[c];
            const std::vector<int> want = pixel(expected.image, columns[c], rows[r]);
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(got[std::size_t(i)], want[std::size_t(i)], 4) << rows[r] << ", " << columns[c];
        }
    }
}
