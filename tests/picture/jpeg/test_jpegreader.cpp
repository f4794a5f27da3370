/*
 * Runs the JPEG decoder over files and buffers and checks both its pixels and the messages of its
 * errors. Good pictures are compared with Pillow's decoding or with a twin file that holds the
 * same picture in another coding. Bad input is made by cutting files short, flipping bits or
 * rewriting the size in the frame header, and must end in a full-sized picture or an IndexError.
 * The helpers turn a thrown error into a string, so that a table of cases can name the expected
 * message.
 */
#include "picture/jpeg/jpegreader.h"

#include <gtest/gtest.h>

#include "testpictures.h"

#include <algorithm>
#include <functional>
#include <map>
#include <ostream>
#include <string>

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include "core/indexerror.h"
#include "pillowreference.h"
#include "testsupport.h"

using namespace varnello;

// GoogleTest finds this by argument-dependent lookup, so it must stay in QString's own namespace,
// the global one, and not move into the unnamed namespace below.
void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// The message of the IndexError `action` throws, or "" when it throws none.
QString errorOf(const std::function<void()> &action)
{
    // Only IndexError is caught; any other exception goes on to GoogleTest and fails the test.
    try {
        action();
    } catch (const IndexError &error) {
        return error.message();
    }
    return QString();
}

QString jpegError(int number)
{
    return QStringLiteral("JPEG error #%1").arg(number);
}

// Changes the buffer in place and returns nothing, because ASSERT_NE compiles only in a function
// returning void. Both sizes must fit 16 bits.
void setDimensions(std::vector<std::uint8_t> &jpeg, unsigned width, unsigned height)
{
    // A JPEG begins with its start marker, so offset 0 can never hold the dimensions and serves as
    // "not found".
    const std::size_t at = sofDimensionsOffset(jpeg);
    ASSERT_NE(at, 0u);
    // The frame header stores the height before the width, high byte first: 2000 by 0x07D0 becomes
    // 07 D0, and a width of 3000 becomes 0B B8.
    jpeg[at] = std::uint8_t(height >> 8);
    jpeg[at + 1] = std::uint8_t(height);
    jpeg[at + 2] = std::uint8_t(width >> 8);
    jpeg[at + 3] = std::uint8_t(width);
}


class JpegFileErrorTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running. Each test has a fixture object of its
    // own, and so a fresh directory that goes away with it.
    void SetUp() override { ASSERT_TRUE(temp.isValid()); }
    QTemporaryDir temp;
};

TEST_F(JpegFileErrorTest, EmptyAndNonJpegFilesGiveTheLibrarysNumbers)
{
    // The PNG row passes its length, 16, because the bytes contain zeros at which QByteArray would
    // otherwise stop.
    const struct
    {
        const char *name;
        QByteArray content;
        int number;
    } cases[] = {
        {"empty.jpg", QByteArray(), 41},
        {"text.jpg", QByteArray("this is not a picture\n"), 52},
        {"png.jpg", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), 52},
        // The data ends at once; the decoder finds an end marker and no image.
        {"soi-only.jpg", QByteArray("\xFF\xD8", 2), 50},
    };
    for (const auto &c : cases) {
        const QString path = temp.filePath(QString::fromLatin1(c.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content);
        // Closing flushes QFile's buffer; the decoder opens the path separately and could
        // otherwise find the file still empty.
        file.close();
        EXPECT_EQ(errorOf([&] { decodeJpegFile(path); }), jpegError(c.number)) << c.name;
    }
}

TEST_F(JpegFileErrorTest, MissingFileNamesItsFullPath)
{
    const QString path = temp.filePath(QStringLiteral("gone.jpg"));
    EXPECT_EQ(errorOf([&] { decodeJpegFile(path); }), QStringLiteral("Cannot open file ") + path);
    // A directory exists but is no readable file, and has to give the same message as a missing
    // one.
    EXPECT_EQ(errorOf([&] { decodeJpegFile(temp.path()); }), QStringLiteral("Cannot open file ") + temp.path());
}

// Offsets in this file are addresses of the process itself, and nothing is mapped at address 0.
// That gives a failing read without a faulty disk.
TEST_F(JpegFileErrorTest, FileThatOpensButCannotBeReadIsAStreamReadError)
{
    // Opens, but reading at offset 0 fails with an I/O error.
    EXPECT_EQ(errorOf([] { decodeJpegFile(QStringLiteral("/proc/self/mem")); }), QStringLiteral("Stream read error"));
}

// ---- decoding the corpus ---------------------------------------------------

TEST(JpegDecode, ColourPictureMatchesAnIndependentDecoder)
{
    for (const char *name : {"hopper.jpg", "testimgint.jpg", "jpg_Canon_40D.jpg",
                             "pil_sample_cmyk.jpg", "icc_profile_big.jpg"}) {
        const QString path = testDataPath(QString::fromLatin1(name));
        const DecodedPicture picture = decodeJpegFile(path);
        // When the sizes differ, compare() returns a maximum of 256, so the bound on d.max fails
        // too. The small tolerances leave room for decoders that round differently.
        const Difference d = compare(picture.image.pixels, pillowPixels(path, "RGB"));
        EXPECT_LE(d.mean, 0.5) << name;
        EXPECT_LE(d.max, 3) << name;
    }
}

TEST(JpegDecode, GreyscaleComesOutGreyFrom236Levels)
{
    const QString path = testDataPath(QStringLiteral("hopper_gray.jpg"));
    const DecodedPicture picture = decodeJpegFile(path);
    ASSERT_EQ(picture.image.width, 128);
    ASSERT_EQ(picture.image.height, 128);

    // libjpeg's 236 evenly spaced output levels.
    std::vector<bool> isLevel(256, false);
    // Adding 117, half of 235, rounds to the nearest value. Level 5 gives 1392 / 235 = 5 and level
    // 6 gives 1647 / 235 = 7, so 6 is no level; the last, 235, gives 255.
    for (int j = 0; j < 236; ++j)
        isLevel[(j * 255 + 117) / 235] = true;

    // One sample for each pixel, to match the single byte a pixel that Pillow's "L" mode writes.
    std::vector<std::uint8_t> grey;
    for (std::size_t i = 0; i < picture.image.pixels.size(); i += 3) {
        const std::uint8_t *p = picture.image.pixels.data() + i;
        ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << "pixel " << i / 3;
        ASSERT_TRUE(isLevel[p[0]]) << "pixel " << i / 3 << " value " << int(p[0]);
        grey.push_back(p[0]);
    }
    // Dithered to 236 levels, the picture stays within a step of a plain
    // 256-level decoding.
    const Difference d = compare(grey, pillowPixels(path, "L"));
    EXPECT_LE(d.mean, 0.5);
    EXPECT_LE(d.max, 1);
}

TEST(JpegDecode, AdobeCmykComesOutAsItsRgbTwin)
{
    const DecodedPicture cmyk = decodeJpegFile(testDataPath(QStringLiteral("pil_sample_cmyk.jpg")));
    const DecodedPicture rgb = decodeJpegFile(testDataPath(QStringLiteral("pil_sample_rgb.jpg")));
    ASSERT_EQ(cmyk.image.width, rgb.image.width);
    ASSERT_EQ(cmyk.image.height, rgb.image.height);
    // Two separately compressed copies of one picture: close, not equal. An
    // uninverted reading would be off by about 128 on average.
    const Difference d = compare(cmyk.image.pixels, rgb.image.pixels);
    EXPECT_LE(d.mean, 6.0);
}

TEST(JpegDecode, ProgressiveFlagFollowsTheScans)
{
    const struct
    {
        const char *name;
        bool progressive;
    } cases[] = {
        {"jpg_tests_32-lens_data.jpeg", true},
        {"app13-multiple.jpg", true},
        {"icc_profile_big.jpg", true},
        {"truncated_jpeg.jpg", true},
        {"hopper.jpg", false},
        {"hopper_gray.jpg", false},
        {"testimgint.jpg", false},
        {"testimgari.jpg", false},
    };
    // The flag has to be right for the truncated file as well, whose data ends early.
    for (const auto &c : cases)
        EXPECT_EQ(decodeJpegFile(testDataPath(QString::fromLatin1(c.name))).progressive, c.progressive) << c.name;
}

TEST(JpegDecode, TruncatedPictureDecodesAtItsFullSize)
{
    const DecodedPicture picture = decodeJpegFile(testDataPath(QStringLiteral("truncated_jpeg.jpg")));
    EXPECT_EQ(picture.image.width, 100);
    EXPECT_EQ(picture.image.height, 100);
    EXPECT_EQ(picture.image.pixels.size(), 100u * 100u * 3u);
}

TEST(JpegDecode, TwelveBitPictureGivesThePrecisionError)
{
    EXPECT_EQ(errorOf([] { decodeJpegFile(testDataPath(QStringLiteral("monkey12.jpg"))); }), jpegError(13));
}

TEST(JpegDecode, ArithmeticCodedPictureEqualsItsHuffmanTwin)
{
    const DecodedPicture arithmetic = decodeJpegFile(testDataPath(QStringLiteral("testimgari.jpg")));
    const DecodedPicture huffman = decodeJpegFile(testDataPath(QStringLiteral("testimgint.jpg")));
    EXPECT_EQ(arithmetic.image.width, 227);
    EXPECT_EQ(arithmetic.image.height, 149);
    // Same coefficients, another entropy coding: the pixels are the same.
    EXPECT_EQ(arithmetic.image.pixels, huffman.image.pixels);
}

TEST(JpegDecode, EveryCorpusFileDecodesAtItsSizeOrFailsWithAJpegError)
{
    // Everything below needs the corpus directory; the other tests use single named files.
    VARNELLO_SKIP_WITHOUT_CORPUS();
    QStringList files;
    QDirIterator it(corpusDir(), {QStringLiteral("*.jpg"), QStringLiteral("*.jpeg")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    // QDirIterator promises no order, so sorting keeps runs and their traces alike.
    files.sort();
    // Keeps an empty or wrong directory from passing without a single decode.
    ASSERT_GT(files.size(), 100);

    // The sizes an independent reader finds in the headers.
    const QString sizes = runPython(QStringLiteral("import sys\nfrom PIL import Image\n"
                                                   "for p in sys.argv[1:]:\n"
                                                   "    try:\n"
                                                   "        w, h = Image.open(p).size\n"
                                                   "        print(p, w, h, sep='\\t')\n"
                                                   "    except Exception:\n"
                                                   "        print(p, -1, -1, sep='\\t')\n"),
                                    files);
    // Keyed by the path as Python prints it back, which must equal the string passed in. Tabs
    // separate the fields, so paths may contain spaces.
    std::map<QString, std::pair<int, int>> expected;
    for (const QString &line : sizes.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        expected[fields[0]] = {fields[1].toInt(), fields[2].toInt()};
    }

    int decoded = 0;
    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
        try {
            const DecodedPicture picture = decodeJpegFile(file);
            ++decoded;
            EXPECT_EQ(picture.image.pixels.size(), std::size_t(picture.image.width) * picture.image.height * 3);
            // Pillow gives up on some damaged metadata that libjpeg skips.
            if (expected[file].first >= 0) {
                // A file that Python printed no line for gets a fresh 0 x 0 entry from operator[],
                // passes the check above and fails here.
                EXPECT_EQ(std::make_pair(picture.image.width, picture.image.height), expected[file]);
            }
        } catch (const IndexError &error) {
            // Running out of the decode's budget has a message without this prefix, so it counts
            // as a failure for a corpus file.
            EXPECT_TRUE(error.message().startsWith(QStringLiteral("JPEG error #"))) << error.what();
        }
    }
    // Errors are allowed above, so this keeps a decoder that rejects everything from passing: of
    // 200 files, more than 180 must decode.
    EXPECT_GT(decoded, files.size() * 9 / 10);
}

// ---- damaged data ----------------------------------------------------------

class DamagedJpegTest : public ::testing::TestWithParam<const char *>
{
protected:
    // Accepts either outcome, a picture whose buffer matches its size or a numbered JPEG error.
    // Other exceptions escape and fail the test.
    static void decodeSurvives(const std::vector<std::uint8_t> &bytes)
    {
        try {
            const DecodedPicture picture = decodeJpeg(bytes.data(), bytes.size());
            EXPECT_GT(picture.image.width, 0);
            EXPECT_GT(picture.image.height, 0);
            EXPECT_EQ(picture.image.pixels.size(), std::size_t(picture.image.width) * picture.image.height * 3);
        } catch (const IndexError &error) {
            EXPECT_TRUE(error.message().startsWith(QStringLiteral("JPEG error #"))) << error.what();
        }
    }
};

TEST_P(DamagedJpegTest, TruncatedCopiesNeverCrash)
{
    const std::vector<std::uint8_t> whole = readBytes(testDataPath(QString::fromLatin1(GetParam())));
    ASSERT_FALSE(whole.empty());
    // The lengths run from inside the start marker to just short of the end marker. A file added
    // to the suite must be longer than 300 bytes, because the subtraction is unsigned and would
    // wrap.
    for (std::size_t length : {std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(20), whole.size() / 8,
                               whole.size() / 3, whole.size() / 2, whole.size() - 300, whole.size() - 2}) {
        SCOPED_TRACE(length);
        decodeSurvives(std::vector<std::uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(length)));
    }
}

TEST_P(DamagedJpegTest, FlippedBytesNeverCrash)
{
    const std::vector<std::uint8_t> whole = readBytes(testDataPath(QString::fromLatin1(GetParam())));
    ASSERT_FALSE(whole.empty());
    // The fixed seed makes each round damage the same bytes on every run, so the round number in
    // the trace is enough to repeat a failure.
    std::uint32_t state = 12345;
    for (int round = 0; round < 60; ++round) {
        std::vector<std::uint8_t> copy = whole;
        // One to six flips: round 0 makes one, round 5 six, and round 6 starts again at one.
        for (int flip = 0; flip < 1 + round % 6; ++flip) {
            state = state * 1664525u + 1013904223u;
            // Leaves the two bytes of the start marker alone; damage there would end the decode at
            // once with error 52. The offset comes from the bits above the low eight, the bit to
            // flip from the lowest three.
            const std::size_t at = 2 + (state >> 8) % (copy.size() - 2);
            copy[at] ^= std::uint8_t(1u << (state & 7));
        }
        SCOPED_TRACE(round);
        decodeSurvives(copy);
    }
}

// Chosen to take different paths through the decoder: colour, greyscale, CMYK, progressive and
// arithmetic-coded.
INSTANTIATE_TEST_SUITE_P(TestPictures, DamagedJpegTest,
                         ::testing::Values("hopper.jpg", "hopper_gray.jpg", "pil_sample_cmyk.jpg",
                                           "jpg_tests_32-lens_data.jpeg", "testimgari.jpg"));

TEST(JpegDecode, AbsurdOrForbiddenSizesFailCleanly)
{
    // The first rows ask for about 12.7 GB of RGB. libjpeg's own limit is 65500 a side, so 65501 x
    // 16 fails by number although it is small. At 17000 square the RGB takes 867 MB and the
    // coefficients another 1156 MB.
    const std::vector<std::uint8_t> original = readBytes(testDataPath(QStringLiteral("hopper.jpg")));
    const struct
    {
        const char *name;
        unsigned width;
        unsigned height;
        QString message;
    } cases[] = {
        {"hopper.jpg", 65000, 65000, QStringLiteral("Out of system resources")},
        {"hopper.jpg", 65500, 65500, QStringLiteral("Out of system resources")},
        {"hopper.jpg", 65501, 16, jpegError(40)},
        {"hopper.jpg", 16, 65535, jpegError(40)},
        {"hopper.jpg", 0, 16, jpegError(31)},
        {"hopper.jpg", 16, 0, jpegError(31)},
        // Progressive 4:2:2: our RGB rows would fit, libjpeg's whole-picture
        // coefficients (4 bytes a pixel) would not fit the decode's budget.
        {"jpg_tests_32-lens_data.jpeg", 24000, 24000, QStringLiteral("Out of system resources")},
        {"jpg_tests_32-lens_data.jpeg", 17000, 17000, QStringLiteral("Out of system resources")},
    };
    for (const auto &c : cases) {
        std::vector<std::uint8_t> bytes = readBytes(testDataPath(QString::fromLatin1(c.name)));
        // Only the claimed size changes; the compressed data stays that of the small picture. Each
        // case reads the file afresh because the edit is made in place.
        setDimensions(bytes, c.width, c.height);
        EXPECT_EQ(errorOf([&] { decodeJpeg(bytes.data(), bytes.size()); }), c.message)
            << c.name << " " << c.width << " x " << c.height;
    }

    // A large but sane claim still decodes: the data runs out and the
    // decoder fills the rest.
    std::vector<std::uint8_t> bytes = original;
    // 3000 x 2000 needs 18 MB of RGB, which shows that the limit is on memory and not on how
    // little data backs the claim.
    setDimensions(bytes, 3000, 2000);
    const DecodedPicture picture = decodeJpeg(bytes.data(), bytes.size());
    EXPECT_EQ(picture.image.width, 3000);
    EXPECT_EQ(picture.image.height, 2000);
}

} // namespace
