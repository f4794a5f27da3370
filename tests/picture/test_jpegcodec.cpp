/*
 * Checks the JPEG codec from both ends: decoding files and memory buffers, encoding drawn sheets,
 * and replacing files on disk. Decoded pixels are compared with Pillow, run as a separate Python
 * process, and encoded sheets are read back both by our own decoder and by Pillow. Failures are
 * checked through the text of the IndexError thrown, which errorOf turns into a string. Damaged
 * input is made by cutting, flipping bits in or resizing the header of real test pictures. The
 * corpus test is skipped when the corpus is absent, and the file tests work in temporary folders
 * of their own.
 */
#include "picture/jpeg/jpegcodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <ostream>
#include <string>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <jpeglib.h>
#include <jerror.h>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

#include "core/indexerror.h"
#include "draw/sheetraster.h"
#include "testsupport.h"

using namespace varnello;

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the global namespace,
// where QString lives. Inside the unnamed namespace below it would not be picked up, and failed
// comparisons would no longer print readable text.
void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// A file that cannot be opened marks the test as failed but does not stop it: the caller gets an
// empty vector and goes on. Callers that index into the result need their own check for emptiness.
std::vector<std::uint8_t> readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "cannot read " << path.toStdString();
    const QByteArray all = file.readAll();
    return std::vector<std::uint8_t>(all.begin(), all.end());
}

// A failed ASSERT leaves only this helper, and the calling test runs on. The QFile destructor
// flushes and closes, so the bytes are on disk when the function returns.
void writeBytes(const QString &path, const std::vector<std::uint8_t> &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size())), qint64(bytes.size()));
}

// The message of the IndexError `action` throws, or "" when it throws none.
QString errorOf(const std::function<void()> &action)
{
    try {
        // Other exception types pass through and fail the test. An IndexError with an empty
        // message would look the same as no error at all.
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

// Runs a script under the system's Python with Pillow, an independent JPEG
// reader; returns what it prints.
QString runPython(const QString &script, const QStringList &args)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
    // The -1 waits without a time limit, since the corpus script may open hundreds of files. An
    // uncaught Python exception ends with a nonzero exit code, so its traceback from stderr lands
    // in the failure message.
    if (!python.waitForFinished(-1) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
        ADD_FAILURE() << "python failed: " << python.readAllStandardError().toStdString();
        return QString();
    }
    return QString::fromUtf8(python.readAllStandardOutput());
}

// Pillow's decoding of `path` as packed RGB (or L for greyscale pictures).
std::vector<std::uint8_t> pillowPixels(const QString &path, const char *mode)
{
    // The pixels travel through a file because runPython decodes standard output as UTF-8, which
    // would mangle raw bytes. The folder is removed on return, after readBytes has already loaded
    // the data.
    QTemporaryDir temp;
    const QString raw = temp.filePath(QStringLiteral("pixels.raw"));
    runPython(QStringLiteral("import sys\nfrom PIL import Image\n"
                             "open(sys.argv[2], 'wb').write(Image.open(sys.argv[1]).convert(sys.argv[3]).tobytes())\n"),
              {path, raw, QString::fromLatin1(mode)});
    return readBytes(raw);
}

// Absolute difference per byte, not per pixel: {10, 20} against {13, 20} gives a mean of 1.5 and a
// max of 3.
struct Difference
{
    double mean = 0;
    int max = 0;
};

Difference compare(const std::vector<std::uint8_t> &a, const std::vector<std::uint8_t> &b)
{
    Difference d;
    if (a.size() != b.size() || a.empty()) {
        ADD_FAILURE() << "sizes differ: " << a.size() << " and " << b.size();
        // 256 is more than two bytes can differ, so a check on max fails as well. The mean stays
        // 0, which is why the failure is also recorded here and not left to the caller's limits.
        d.max = 256;
        return d;
    }
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const int diff = std::abs(int(a[i]) - int(b[i]));
        sum += diff;
        d.max = std::max(d.max, diff);
    }
    d.mean = sum / double(a.size());
    return d;
}

// Offset of the SOF segment's height field, or 0 when there is none.
std::size_t sofDimensionsOffset(const std::vector<std::uint8_t> &jpeg)
{
    // Skips the two bytes of the SOI marker, which has no length field.
    std::size_t i = 2;
    // The furthest byte a caller touches is the low width byte at i + 8, so this bound also covers
    // the writes in setDimensions.
    while (i + 9 < jpeg.size()) {
        if (jpeg[i] != 0xFF)
            return 0;
        const std::uint8_t marker = jpeg[i + 1];
        const std::size_t length = std::size_t(jpeg[i + 2]) << 8 | jpeg[i + 3];
        // C4, C8 and CC lie inside the SOF range but are no frame headers: they are the Huffman
        // tables, a reserved code and the arithmetic coding conditions.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return i + 5;
        // The length counts its own two bytes but not the marker's two. A segment at 2 with length
        // 16 therefore ends at 20, where the next marker must start.
        i += 2 + length;
    }
    return 0;
}

// Changes only what the header claims; the compressed data stays that of the original size. Height
// is stored before width, both high byte first: 65000 becomes FD E8.
void setDimensions(std::vector<std::uint8_t> &jpeg, unsigned width, unsigned height)
{
    const std::size_t at = sofDimensionsOffset(jpeg);
    ASSERT_NE(at, 0u);
    jpeg[at] = std::uint8_t(height >> 8);
    jpeg[at + 1] = std::uint8_t(height);
    jpeg[at + 2] = std::uint8_t(width >> 8);
    jpeg[at + 3] = std::uint8_t(width);
}

// ---- error numbering -------------------------------------------------------

TEST(JpegErrorNumber, MapsInstalledCodesToRelease6aNumbers)
{
    // The installed library inserted codes before these, so the numbers differ.
    ASSERT_NE(int(JERR_NO_SOI), 52);
    ASSERT_NE(int(JERR_IMAGE_TOO_BIG), 40);

    const struct
    {
        int installed;
        int expected;
    } cases[] = {
        {JMSG_NOMESSAGE, 0},
        {JERR_BAD_COMPONENT_ID, 5},
        {JERR_BAD_DCTSIZE, 6},
        {JERR_BAD_PRECISION, 13},
        {JERR_EMPTY_IMAGE, 31},
        {JERR_IMAGE_TOO_BIG, 40},
        {JERR_INPUT_EMPTY, 41},
        {JERR_INPUT_EOF, 42},
        {JERR_NO_SOI, 52},
        {JERR_OUT_OF_MEMORY, 53},
        {JERR_SOF_UNSUPPORTED, 59},
        {JERR_XMS_WRITE, 71},
        // Codes release 6a did not have keep the installed number.
        {JERR_BAD_DCT_COEF, JERR_BAD_DCT_COEF},
        {JERR_BAD_HUFF_TABLE, JERR_BAD_HUFF_TABLE},
        {JERR_NO_ARITH_TABLE, JERR_NO_ARITH_TABLE},
        {JWRN_JPEG_EOF, JWRN_JPEG_EOF},
        {JMSG_LASTMSGCODE, JMSG_LASTMSGCODE},
        {-1, -1},
    };
    // Codes on both sides of the mapping are covered: those with a release 6a number, those that
    // pass through unchanged, and -1, which is no code at all.
    for (const auto &c : cases)
        EXPECT_EQ(jpeg6aErrorNumber(c.installed), c.expected) << "installed code " << c.installed;
}

// ---- reading files ---------------------------------------------------------

class JpegFileErrorTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(temp.isValid()); }
    QTemporaryDir temp;
};

TEST_F(JpegFileErrorTest, EmptyAndNonJpegFilesGiveTheLibrarysNumbers)
{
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
        // Closing flushes QFile's buffer; without it the decoder could open the path and find an
        // empty file.
        file.close();
        EXPECT_EQ(errorOf([&] { decodeJpegFile(path); }), jpegError(c.number)) << c.name;
    }
}

TEST_F(JpegFileErrorTest, MissingFileNamesItsFullPath)
{
    const QString path = temp.filePath(QStringLiteral("gone.jpg"));
    EXPECT_EQ(errorOf([&] { decodeJpegFile(path); }), QStringLiteral("Cannot open file ") + path);
    // A folder has to give the same message as a missing file. Linux lets a folder be opened for
    // reading and fails only at the first read, so this does not follow from a plain open.
    EXPECT_EQ(errorOf([&] { decodeJpegFile(temp.path()); }), QStringLiteral("Cannot open file ") + temp.path());
}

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
        const Difference d = compare(picture.image.pixels, pillowPixels(path, "RGB"));
        // The limits leave room for rounding differences between two decoders, but not for a
        // swapped channel or a wrong colour conversion.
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
    // The levels are about 1.085 apart, so 20 of the 256 values are never used. j = 5 gives 1392 /
    // 235 = 5 and j = 6 gives 1647 / 235 = 7, so 6 is skipped; j = 235 gives 255.
    for (int j = 0; j < 236; ++j)
        isLevel[(j * 255 + 117) / 235] = true;

    std::vector<std::uint8_t> grey;
    // Greyscale pictures also come out as three bytes a pixel, so one byte of each triple is kept
    // for the comparison with Pillow's single-channel "L" data.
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
    for (const auto &c : cases)
        EXPECT_EQ(decodeJpegFile(testDataPath(QString::fromLatin1(c.name))).progressive, c.progressive) << c.name;
}

TEST(JpegDecode, TruncatedPictureDecodesAtItsFullSize)
{
    const DecodedPicture picture = decodeJpegFile(testDataPath(QStringLiteral("truncated_jpeg.jpg")));
    EXPECT_EQ(picture.image.width, 100);
    EXPECT_EQ(picture.image.height, 100);
    // The buffer must hold all 100 rows of 300 bytes even though the compressed data stops early.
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
    VARNELLO_SKIP_WITHOUT_CORPUS();
    QStringList files;
    QDirIterator it(corpusDir(), {QStringLiteral("*.jpg"), QStringLiteral("*.jpeg")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    // QDirIterator promises no order; sorting makes runs comparable.
    files.sort();
    // Without this, an empty or misplaced corpus folder would let the loops below pass without
    // testing anything.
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
    std::map<QString, std::pair<int, int>> expected;
    for (const QString &line : sizes.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // The tab separator keeps paths with spaces whole. A size of -1 marks a file Pillow could
        // not open.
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
                // If Python failed or left a path out, operator[] has inserted 0 x 0 for it. That
                // passes the check above and then fails here, so lost output does not go
                // unnoticed.
                EXPECT_EQ(std::make_pair(picture.image.width, picture.image.height), expected[file]);
            }
        } catch (const IndexError &error) {
            EXPECT_TRUE(error.message().startsWith(QStringLiteral("JPEG error #"))) << error.what();
        }
    }
    // Failing with a JPEG error is allowed for single files, so this keeps a decoder that rejects
    // everything from passing. The division rounds down: 205 files give 184, so at least 185 must
    // decode.
    EXPECT_GT(decoded, files.size() * 9 / 10);
}

// ---- damaged data ----------------------------------------------------------

class DamagedJpegTest : public ::testing::TestWithParam<const char *>
{
protected:
    // Damaged data may end in two ways: a picture whose buffer matches its stated size, or an
    // IndexError with a JPEG number. Another exception type or another message, such as a resource
    // error, fails the test.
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
    // The short lengths end in or just after the SOI marker, the fractions in the middle of the
    // data, and the last one drops the place of the end marker. The subtractions are unsigned, so
    // a test picture must be longer than 300 bytes.
    for (std::size_t length : {std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(20), whole.size() / 8,
                               whole.size() / 3, whole.size() / 2, whole.size() - 300, whole.size() - 2}) {
        SCOPED_TRACE(length);
        // The copy is exactly as long as the cut data, so a read past the end leaves the
        // allocation and does not quietly land in the rest of the picture.
        decodeSurvives(std::vector<std::uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(length)));
    }
}

TEST_P(DamagedJpegTest, FlippedBytesNeverCrash)
{
    const std::vector<std::uint8_t> whole = readBytes(testDataPath(QString::fromLatin1(GetParam())));
    ASSERT_FALSE(whole.empty());
    // The fixed seed makes each run flip the same bits, so a failing round can be repeated. The
    // generator relies on unsigned 32-bit wraparound.
    std::uint32_t state = 12345;
    for (int round = 0; round < 60; ++round) {
        std::vector<std::uint8_t> copy = whole;
        // Rounds cycle through one to six flips, which makes 210 flips over the 60 rounds.
        for (int flip = 0; flip < 1 + round % 6; ++flip) {
            state = state * 1664525u + 1013904223u;
            // Adding 2 spares the SOI marker, since damage there would just end in the "no SOI"
            // error. The position comes from bits 8 and up and the bit from the lowest three: a
            // state ending in binary 011 toggles 0x08.
            const std::size_t at = 2 + (state >> 8) % (copy.size() - 2);
            copy[at] ^= std::uint8_t(1u << (state & 7));
        }
        SCOPED_TRACE(round);
        decodeSurvives(copy);
    }
}

// The set covers different decoding paths: baseline colour, greyscale, CMYK, progressive and
// arithmetic coding. Both tests above run for each picture, so a new one must meet their length
// needs too.
INSTANTIATE_TEST_SUITE_P(TestPictures, DamagedJpegTest,
                         ::testing::Values("hopper.jpg", "hopper_gray.jpg", "pil_sample_cmyk.jpg",
                                           "jpg_tests_32-lens_data.jpeg", "testimgari.jpg"));

// libjpeg accepts sides up to 65500. 65501 is thus refused as too big and 0 as empty, while 65000
// x 65000 passes the header check and fails on memory, as its RGB rows alone need about 12.7 GB.
// For the progressive picture, 17000 x 17000 means 867 MB of rows but 1156 MB of coefficients.
TEST(JpegDecode, AbsurdOrForbiddenSizesFailCleanly)
{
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
        // Each case starts from freshly read bytes, so one claimed size cannot leak into the next.
        setDimensions(bytes, c.width, c.height);
        EXPECT_EQ(errorOf([&] { decodeJpeg(bytes.data(), bytes.size()); }), c.message)
            << c.name << " " << c.width << " x " << c.height;
    }

    // A large but sane claim still decodes: the data runs out and the
    // decoder fills the rest.
    std::vector<std::uint8_t> bytes = original;
    setDimensions(bytes, 3000, 2000);
    const DecodedPicture picture = decodeJpeg(bytes.data(), bytes.size());
    EXPECT_EQ(picture.image.width, 3000);
    EXPECT_EQ(picture.image.height, 2000);
}

// ---- encoding --------------------------------------------------------------

// A sheet with smooth areas, hard edges and colour, like a drawn index sheet.
SheetRaster makeSheet(std::int32_t width, std::int32_t height)
{
    SheetRaster sheet(width, height);
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t *p = sheet.scanLine(y);
        for (std::int32_t x = 0; x < width; ++x) {
            // Cells of 40 pixels are solid where column plus row divides by 3: cell (0, 0) is, (1,
            // 0) is not, (2, 1) is again. This puts hard edges next to the gradients.
            const bool box = (x / 40 + y / 40) % 3 == 0;
            p[3 * x] = box ? 200 : std::uint8_t(x * 255 / width);
            p[3 * x + 1] = box ? 30 : std::uint8_t(y * 255 / height);
            // Stays within a byte for the sizes used here: at 461 x 319 the last pixel gives 778 /
            // 4 = 194. From x + y = 1024 on it would wrap and add unwanted edges.
            p[3 * x + 2] = box ? 60 : std::uint8_t((x + y) / 4);
        }
    }
    return sheet;
}

// Copies width * 3 bytes of each row, giving the tightly packed layout of decoded pixels that
// compare needs, however the raster spaces its rows.
std::vector<std::uint8_t> sheetPixels(const SheetRaster &sheet)
{
    std::vector<std::uint8_t> pixels;
    for (std::int32_t y = 0; y < sheet.height(); ++y)
        pixels.insert(pixels.end(), sheet.scanLine(y), sheet.scanLine(y) + sheet.width() * 3);
    return pixels;
}

TEST(JpegEncode, RoundTripKeepsSizeFlagAndPicture)
{
    // Neither side is a multiple of 16, the block size that 2x2 sampling leads to: 461 leaves 13
    // and 319 leaves 15. Partly filled blocks at the right and bottom edges are therefore tested
    // too.
    const SheetRaster sheet = makeSheet(461, 319);
    for (bool progressive : {false, true}) {
        SCOPED_TRACE(progressive);
        const std::vector<std::uint8_t> bytes = encodeJpeg(sheet, progressive);
        const DecodedPicture back = decodeJpeg(bytes.data(), bytes.size());
        EXPECT_EQ(back.image.width, 461);
        EXPECT_EQ(back.image.height, 319);
        EXPECT_EQ(back.progressive, progressive);
        // Only the mean is limited, because single pixels at the hard box edges may differ far
        // more after lossy compression.
        EXPECT_LE(compare(back.image.pixels, sheetPixels(sheet)).mean, 3.0);
    }
}

// libjpeg's standard tables (natural order) scaled for quality 90, limited to
// baseline values.
std::vector<int> standardTable(const int (&base)[64])
{
    std::vector<int> table;
    // Quality 90 scales by 200 - 2 * 90 = 20 percent, rounded to nearest: 16 gives 370 / 100 = 3
    // and 99 gives 2030 / 100 = 20. The lower limit matters because a divisor of 0 is not allowed.
    for (int q : base)
        table.push_back(std::clamp((q * 20 + 50) / 100, 1, 255));
    return table;
}

// Row by row, with the lowest frequency first. After scaling, the line expected from Pillow starts
// "q0 3 2 2 3 5 8 10 12".
const int standardLuminance[64] = {
    16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55, 14, 13, 16, 24, 40, 57, 69, 56,
    14, 17, 22, 29, 51, 87, 80, 62, 18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
const int standardChrominance[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99, 99, 99,
    47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Matches how Python's print separates its arguments, so the table lines can be compared as text.
QString joined(const std::vector<int> &values)
{
    QStringList parts;
    for (int v : values)
        parts << QString::number(v);
    return parts.join(QLatin1Char(' '));
}

TEST(JpegEncode, WrittenSheetReadsRightInAnIndependentReader)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const SheetRaster sheet = makeSheet(460, 320);
    // Prints one property a line, in the order of the expected list below. A missing JFIF entry
    // gives a bare label or None, not an exception, so the comparison shows which property is
    // wrong.
    const QString script = QStringLiteral(
        "import sys\nfrom PIL import Image\n"
        "im = Image.open(sys.argv[1])\n"
        "print('size', *im.size)\n"
        "print('mode', im.mode)\n"
        "print('jfif', *im.info.get('jfif_version', ()))\n"
        "print('unit', im.info.get('jfif_unit'))\n"
        "print('density', *im.info.get('jfif_density', ()))\n"
        "print('sampling', *[f'{h}x{v}' for _, h, v, _ in im.layer])\n"
        "print('progressive', int(bool(im.info.get('progressive'))))\n"
        "print('tables', len(im.quantization))\n"
        "for i in sorted(im.quantization):\n"
        "    print('q%d' % i, *im.quantization[i])\n");
    for (bool progressive : {false, true}) {
        SCOPED_TRACE(progressive);
        const QString path = temp.filePath(QStringLiteral("Index1.jpg"));
        writeFileReplacing(path, encodeJpeg(sheet, progressive));
        const QStringList expected{
            QStringLiteral("size 460 320"),
            QStringLiteral("mode RGB"),
            QStringLiteral("jfif 1 1"),
            QStringLiteral("unit 0"),
            QStringLiteral("density 1 1"),
            QStringLiteral("sampling 2x2 1x1 1x1"),
            QStringLiteral("progressive %1").arg(progressive ? 1 : 0),
            QStringLiteral("tables 2"),
            QStringLiteral("q0 ") + joined(standardTable(standardLuminance)),
            QStringLiteral("q1 ") + joined(standardTable(standardChrominance)),
        };
        EXPECT_EQ(runPython(script, {path}).split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);

        // Baseline means the SOF0 marker, progressive SOF2.
        const std::vector<std::uint8_t> bytes = readBytes(path);
        // The offset points at the height, five bytes after the segment's FF, so the marker code
        // is at - 4. The check below also catches the 0 returned when no SOF is found, which would
        // make that index wrap.
        const std::size_t at = sofDimensionsOffset(bytes);
        ASSERT_GE(at, 5u);
        EXPECT_EQ(bytes[at - 4], progressive ? 0xC2 : 0xC0);
    }
}

// ---- writing files ---------------------------------------------------------

class WriteFileTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(temp.isValid()); }

    // Hidden entries are listed as well, so a temporary file with a leading dot cannot be
    // overlooked.
    QStringList entries() const
    {
        return QDir(temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir temp;
    const std::vector<std::uint8_t> previous = std::vector<std::uint8_t>(5000, 'p');
    // The sizes matter to the failed write test: 5000 bytes fit under its limit of 100000, 300000
    // do not.
    const std::vector<std::uint8_t> next = std::vector<std::uint8_t>(300000, 'n');
};

TEST_F(WriteFileTest, ReplacesAnExistingFileAndLeavesNothingElse)
{
    const QString path = temp.filePath(QStringLiteral("Index1.jpg"));
    writeBytes(path, previous);
    writeFileReplacing(path, next);
    EXPECT_EQ(readBytes(path), next);
    // Going from 300000 bytes to 3 shows that nothing of the longer content is left behind the new
    // end.
    writeFileReplacing(path, {1, 2, 3});
    EXPECT_EQ(readBytes(path), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(entries(), QStringList{QStringLiteral("Index1.jpg")});
}

TEST_F(WriteFileTest, UncreatableTargetsNameTheirFullPath)
{
    // The third name below has 251 + 5 = 256 characters, one more than the 255 bytes common Linux
    // file systems allow.
    ASSERT_TRUE(QDir(temp.path()).mkdir(QStringLiteral("Index2.jpg")));
    // A folder in the way, no folder at all, a name too long for the file system.
    for (const QString &name : {QStringLiteral("no such folder/Index1.jpg"), QStringLiteral("Index2.jpg"),
                                QString(251, u'n') + QStringLiteral("1.jpg")}) {
        const QString path = temp.filePath(name);
        EXPECT_EQ(errorOf([&] { writeFileReplacing(path, next); }), QStringLiteral("Cannot create file ") + path);
    }
    EXPECT_EQ(entries(), QStringList{QStringLiteral("Index2.jpg")});
}

TEST_F(WriteFileTest, ReadOnlyFolderKeepsTheEarlierSheet)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    const QString folder = temp.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString path = folder + QStringLiteral("/Index1.jpg");
    writeBytes(path, previous);
    // Without the write permission no entry can be created in the folder, while the sheet in it
    // can still be listed and read.
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));

    EXPECT_EQ(errorOf([&] { writeFileReplacing(path, next); }), QStringLiteral("Cannot create file ") + path);
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Index1.jpg")});
    EXPECT_EQ(readBytes(path), previous);
    // Gives the write permission back so that QTemporaryDir can delete the folder's content. The
    // checks above are EXPECTs, so a failed one does not skip this line.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Stands in for a full disk: writes past the limit fail with EFBIG.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // By default SIGXFSZ ends the process; only when it is ignored does the write return an
        // error. Both the signal setting and the limit apply to the whole process, so the object
        // should live only as long as the write under test.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limited = m_old;
        // Only the soft limit is lowered. The hard limit stays, which lets an unprivileged process
        // raise the soft one again in the destructor.
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        // The limit goes first, so there is no moment when it is still low and the signal could
        // already end the process.
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old {};
    void (*m_oldHandler)(int) = nullptr;
};

TEST_F(WriteFileTest, FailedWriteKeepsTheEarlierSheetAndLeavesNoTemporaryFile)
{
    const QString path = temp.filePath(QStringLiteral("Index1.jpg"));
    writeBytes(path, previous);
    QString message;
    {
        // The inner block lifts the limit before the checks run. The write fails after part of the
        // 300000 bytes, so writing straight into the target would have destroyed the earlier
        // sheet.
        FileSizeLimit limit(100000);
        message = errorOf([&] { writeFileReplacing(path, next); });
    }
    EXPECT_EQ(message, QStringLiteral("Stream write error"));
    EXPECT_EQ(readBytes(path), previous);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("Index1.jpg")});
}

} // namespace
