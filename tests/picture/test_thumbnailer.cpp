#include "picture/thumbnailer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include "core/indexerror.h"
#include "picture/jpeg/jpegreader.h"
#include "layout/samplingmap.h"
#include "layout/sheetlayout.h"
#include "draw/sheetraster.h"
#include "testpictures.h"
#include "testsupport.h"

using namespace varnello;

namespace {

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

// The cell's picture rectangle drawn from `picture`, as the sheet shows it.
SheetRaster drawn(const RgbImage &picture, std::int32_t width, std::int32_t height)
{
    SheetRaster raster(std::max(width, std::int32_t(1)), std::max(height, std::int32_t(1)));
    raster.stretch({0, 0, width, height}, picture);
    return raster;
}

// The whole decode of a picture, or its error.
struct WholeDecode
{
    DecodedPicture picture;
    QString error;
};

WholeDecode decodeWhole(const QString &path)
{
    WholeDecode whole;
    whole.error = errorOf([&] { whole.picture = decodeJpegFile(path); });
    return whole;
}

// Compares the sampled decode of `path` with the whole picture stretched the
// way the sheet has always drawn it; returns "" when they agree.
std::string sampledAgainstWhole(const QString &path, const WholeDecode &whole, std::int32_t thumbSize)
{
    SampledPicture sampled;
    const QString sampledError = errorOf([&] { sampled = thumbnailOfFile(path, thumbSize); });
    if (whole.error != sampledError)
        return "errors differ: whole '" + whole.error.toStdString() + "', sampled '" + sampledError.toStdString() + "'";
    if (!whole.error.isEmpty())
        return {};

    const RgbImage &image = whole.picture.image;
    if (sampled.width != image.width || sampled.height != image.height)
        return "size differs";
    if (sampled.progressive != whole.picture.progressive)
        return "progressive flag differs";
    const SheetRect fit = pictureFit(image.width, image.height, thumbSize, 0, 0).pictureRect;
    const std::int32_t width = fit.right - fit.left;
    const std::int32_t height = fit.bottom - fit.top;
    if (sampled.image.width != std::max(width, 0) || sampled.image.height != std::max(height, 0))
        return "thumbnail size differs";
    const SheetRaster expected = drawn(image, width, height);
    const SheetRaster actual = drawn(sampled.image, width, height);
    for (std::int32_t y = 0; y < expected.height(); ++y) {
        if (std::memcmp(expected.scanLine(y), actual.scanLine(y), std::size_t(expected.width()) * 3) != 0)
            return "pixels differ in row " + std::to_string(y);
    }
    return {};
}

std::string sampledAgainstWhole(const QString &path, std::int32_t thumbSize)
{
    return sampledAgainstWhole(path, decodeWhole(path), thumbSize);
}

} // namespace

TEST(SamplingMap, MatchesTheStretchAndNeverGoesBack)
{
    const struct {
        std::int32_t source, dest;
        std::vector<std::int32_t> map;
    } cases[] = {
        {1, 3, {0, 0, 0}},
        {2, 1, {1}},
        {3, 3, {0, 1, 2}},
        {10, 4, {1, 3, 6, 8}},
        {4, 10, {0, 0, 1, 1, 1, 2, 2, 3, 3, 3}},
        {5, 0, {}},
        {0, 5, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(samplingMap(c.source, c.dest), c.map) << c.source << " -> " << c.dest;
    // The largest JPEG side into the largest cell and back.
    for (const auto &[source, dest] : {std::pair{65500, 200}, std::pair{7, 200}, std::pair{4032, 89}}) {
        const std::vector<std::int32_t> map = samplingMap(source, dest);
        EXPECT_TRUE(std::is_sorted(map.begin(), map.end()));
        EXPECT_GE(map.front(), 0);
        EXPECT_LT(map.back(), source);
    }
}

// The heart of the sampled decode: for every kind of picture, every size
// class (smaller than the cell, 1 x 1, 2 x 1, 1 x 2, tall, wide, several
// rows of blocks) and every thumbnail size, the cell shows exactly the
// pixels the whole picture stretched would.
TEST(SampledDecode, EveryKindAndSizeDrawsTheWholeDecodesPixels)
{
    QTemporaryDir temp;
    const struct {
        int width, height;
    } sizes[] = {{1, 1}, {2, 1}, {1, 2}, {37, 23}, {333, 211}, {211, 333}, {640, 17}, {700, 530}};
    const std::int32_t thumbSizes[] = {100, 120, 200};
    unsigned seed = 1;
    for (const TestJpegKind &kind : testJpegKinds()) {
        for (const auto &size : sizes) {
            const std::vector<std::uint8_t> bytes = encodeTestJpeg(size.width, size.height, kind, seed++);
            const QString path = temp.filePath(QStringLiteral("p.jpg"));
            writeBytes(path, bytes, bytes.size());
            const WholeDecode whole = decodeWhole(path);
            for (std::int32_t thumbSize : thumbSizes) {
                EXPECT_EQ(sampledAgainstWhole(path, whole, thumbSize), "")
                    << kind.name << " " << size.width << " x " << size.height << " at " << thumbSize;
            }
        }
    }
}

// Data that stops part way: both draw as far as the data goes (the rest
// grey) or fail alike.
TEST(SampledDecode, TruncatedPicturesDrawAsFarAsTheWholeDecode)
{
    QTemporaryDir temp;
    for (const TestJpegKind &kind : testJpegKinds()) {
        const std::vector<std::uint8_t> bytes = encodeTestJpeg(500, 380, kind, 7);
        for (const double part : {0.2, 0.55, 0.9}) {
            const QString path = temp.filePath(QStringLiteral("cut.jpg"));
            writeBytes(path, bytes, std::size_t(double(bytes.size()) * part));
            EXPECT_EQ(sampledAgainstWhole(path, 120), "") << kind.name << " cut at " << part;
        }
    }
}

TEST(SampledDecode, ErrorsNameThePictureAndMatchTheWholeDecode)
{
    QTemporaryDir temp;
    const QString missing = temp.filePath(QStringLiteral("gone.jpg"));
    try {
        thumbnailOfFile(missing, 120);
        FAIL() << "a missing file decoded";
    } catch (const IndexError &error) {
        EXPECT_EQ(error.message(), "Cannot open file " + missing);
        EXPECT_EQ(error.filePath(), missing);
    }

    const QString empty = temp.filePath(QStringLiteral("empty.jpg"));
    writeBytes(empty, {}, 0);
    const QString text = temp.filePath(QStringLiteral("text.jpg"));
    const std::string words = "this is not a picture";
    writeBytes(text, std::vector<std::uint8_t>(words.begin(), words.end()), words.size());
    const struct {
        QString path;
        QString message;
    } cases[] = {
        {empty, QStringLiteral("JPEG error #41")},
        {text, QStringLiteral("JPEG error #52")},
        {QStringLiteral("/proc/self/mem"), QStringLiteral("Stream read error")},
        // A device may never end: refused before a byte is read.
        {QStringLiteral("/dev/zero"), QStringLiteral("Cannot open file /dev/zero: not a regular file")},
    };
    for (const auto &c : cases) {
        try {
            thumbnailOfFile(c.path, 120);
            ADD_FAILURE() << c.path.toStdString() << " decoded";
        } catch (const IndexError &error) {
            EXPECT_EQ(error.message(), c.message) << c.path.toStdString();
            EXPECT_EQ(error.filePath(), c.path);
        }
        EXPECT_EQ(sampledAgainstWhole(c.path, 120), "") << c.path.toStdString();
    }
}

// A small file may claim a huge picture: what its decode would need, libjpeg's
// buffers included, is held to one budget.
TEST(SampledDecode, HeaderClaimingMoreThanTheBudgetIsRefused)
{
    QTemporaryDir temp;
    const struct {
        const char *kind;
        int width, height;
        QString message;
    } cases[] = {
        // Progressive: whole-picture coefficients of about 2 GB.
        {"progressive 2x2", 26000, 26000, QStringLiteral("Out of system resources")},
        // One scan per component needs them too.
        {"one scan per component", 20000, 20000, QStringLiteral("Out of system resources")},
        // Baseline needs a few rows only; the data ends and the rest is grey.
        {"ycc 2x2", 26000, 26000, QString()},
    };
    for (const auto &c : cases) {
        const auto kind = std::find_if(testJpegKinds().begin(), testJpegKinds().end(),
                                       [&](const TestJpegKind &k) { return std::strcmp(k.name, c.kind) == 0; });
        ASSERT_NE(kind, testJpegKinds().end());
        std::vector<std::uint8_t> bytes = encodeTestJpeg(16, 16, *kind);
        // The frame header's height and width follow its length and precision.
        const std::uint8_t marker[] = {0xFF, std::uint8_t(kind->progressive ? 0xC2 : 0xC0)};
        const auto sof = std::search(bytes.begin(), bytes.end(), std::begin(marker), std::end(marker));
        ASSERT_NE(sof, bytes.end()) << c.kind;
        sof[5] = std::uint8_t(c.height >> 8);
        sof[6] = std::uint8_t(c.height);
        sof[7] = std::uint8_t(c.width >> 8);
        sof[8] = std::uint8_t(c.width);
        const QString path = temp.filePath(QStringLiteral("forged.jpg"));
        writeBytes(path, bytes, bytes.size());
        EXPECT_EQ(errorOf([&] { thumbnailOfFile(path, 120); }), c.message) << c.kind;
    }
}

TEST(SampledDecode, CancelledDecodeReturnsAtOnce)
{
    QTemporaryDir temp;
    const QString path = temp.filePath(QStringLiteral("p.jpg"));
    const std::vector<std::uint8_t> bytes = encodeTestJpeg(300, 200, testJpegKinds().front());
    writeBytes(path, bytes, bytes.size());
    const std::atomic<bool> cancel = true;
    EXPECT_NO_THROW(thumbnailOfFile(path, 120, &cancel));
}

// Every picture of the shared corpus, when it is there.
TEST(SampledDecode, EveryCorpusPictureDrawsTheWholeDecodesPixels)
{
    VARNELLO_SKIP_WITHOUT_CORPUS();
    const QString corpus = corpusDir();
    QDirIterator it(corpus, {QStringLiteral("*.jpg"), QStringLiteral("*.jpeg")}, QDir::Files,
                    QDirIterator::Subdirectories);
    int compared = 0;
    while (it.hasNext()) {
        const QString file = it.next();
        const WholeDecode whole = decodeWhole(file);
        for (std::int32_t thumbSize : {100, 200}) {
            EXPECT_EQ(sampledAgainstWhole(file, whole, thumbSize), "") << file.toStdString() << " at " << thumbSize;
            ++compared;
        }
    }
    EXPECT_GT(compared, 0);
}
