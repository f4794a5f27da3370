// The RAW reader: which picture it draws (the camera's preview or the
// mosaic at half size), the size it names, the turn, its errors and its
// memory.

#include "picture/raw/rawreader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>
#include <libraw/libraw.h>

#include "core/indexerror.h"
#include "core/indexsettings.h"
#include "core/memorybudget.h"
#include "files/filedescriptor.h"
#include "layout/thumbnailscaling.h"
#include "picture/jpeg/jpegreader.h"
#include "picture/pictureformats.h"
#include "picture/raw/dngpictures.h"
#include "picture/raw/librawjpegwarnings.h"
#include "picture/thumbnailer.h"
#include "testpictures.h"
#include "testsupport.h"

using namespace varnello;

namespace {

ThumbnailOptions rawOptions()
{
    ThumbnailOptions options;
    options.formats.add(PictureFormat::Raw);
    return options;
}

TestDng withPreview(int width, int height, int previewWidth, int previewHeight, unsigned seed = 1)
{
    TestDng dng;
    dng.width = width;
    dng.height = height;
    dng.seed = seed;
    dng.previewWidth = previewWidth;
    dng.previewHeight = previewHeight;
    dng.previewJpeg = encodeTestJpeg(previewWidth, previewHeight, testJpegKinds()[0], seed);
    return dng;
}

// A DNG of a mosaic alone.
TestDng mosaicOnly(int width, int height, int orientation = 1)
{
    TestDng dng;
    dng.width = width;
    dng.height = height;
    dng.orientation = orientation;
    return dng;
}

// LibRaw's own half-size decode of a DNG, 8 bits; turned as the file says
// when `flip` is -1, else as stored.
RgbImage libRawHalfSize(const std::vector<std::uint8_t> &bytes, int flip)
{
    auto raw = std::make_unique<LibRaw>();
    EXPECT_EQ(raw->open_buffer(const_cast<std::uint8_t *>(bytes.data()), bytes.size()), LIBRAW_SUCCESS);
    raw->imgdata.params.half_size = 1;
    raw->imgdata.params.output_bps = 8;
    raw->imgdata.params.user_flip = flip;
    raw->imgdata.params.use_fuji_rotate = 0;
    EXPECT_EQ(raw->unpack(), LIBRAW_SUCCESS);
    EXPECT_EQ(raw->dcraw_process(), LIBRAW_SUCCESS);
    int code = 0;
    libraw_processed_image_t *output = raw->dcraw_make_mem_image(&code);
    RgbImage image;
    if (!output)
        return image;
    image.width = output->width;
    image.height = output->height;
    image.pixels.assign(output->data, output->data + output->data_size);
    LibRaw::dcraw_clear_mem(output);
    return image;
}

bool samePixels(const RgbImage &a, const RgbImage &b)
{
    return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

class RawReaderTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_temp.isValid()); }

    QString file(const std::vector<std::uint8_t> &bytes, const QString &name = QStringLiteral("p.dng"))
    {
        EXPECT_FALSE(bytes.empty());
        const QString path = m_temp.filePath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()));
        return path;
    }

    std::unique_ptr<PictureReader> open(const QString &path, ThumbnailOptions options = rawOptions())
    {
        options.formats.add(PictureFormat::Raw);
        return openPicture(path, options);
    }

    QTemporaryDir m_temp;
};

// The preview is drawn, decoded as the JPEG reader decodes it; the cell
// names the sensor's size.
TEST_F(RawReaderTest, DrawsThePreviewAndNamesTheSensorSize)
{
    const TestDng dng = withPreview(48, 32, 336, 224);
    const QString path = file(makeTestDng(dng));
    const std::unique_ptr<PictureReader> reader = open(path);
    EXPECT_EQ(reader->header().format, PictureFormat::Raw);
    EXPECT_EQ(reader->header().width, 336);
    EXPECT_EQ(reader->header().height, 224);
    EXPECT_EQ(reader->header().ownWidth, 48);
    EXPECT_EQ(reader->header().ownHeight, 32);
    EXPECT_TRUE(reader->header().iccProfile.empty());
    EXPECT_TRUE(samePixels(reader->whole({}), decodeJpeg(dng.previewJpeg.data(), dng.previewJpeg.size()).image));

    const SampledPicture thumbnail = thumbnailOfFile(path, 100, nullptr, rawOptions());
    EXPECT_EQ(thumbnail.width, 48);
    EXPECT_EQ(thumbnail.height, 32);
    EXPECT_EQ(thumbnail.image.width, 100);
    EXPECT_TRUE(thumbnail.warning.isEmpty());
}

// A preview of another shape than the picture's, a tiny one, or none: the
// mosaic is decoded at half size, pixel for pixel as LibRaw decodes it.
TEST_F(RawReaderTest, WithoutAUsablePreviewTheMosaicIsDecodedAtHalfSize)
{
    const struct {
        const char *name;
        TestDng dng;
    } cases[] = {
        {"wrong shape", withPreview(64, 48, 200, 100)},
        {"slightly wrong shape", withPreview(64, 48, 300, 220)},
        {"too small", withPreview(48, 32, 150, 100)},
        {"none", mosaicOnly(64, 48)},
    };
    for (const auto &c : cases) {
        const std::vector<std::uint8_t> bytes = makeTestDng(c.dng);
        const std::unique_ptr<PictureReader> reader = open(file(bytes));
        EXPECT_EQ(reader->header().width, c.dng.width / 2) << c.name;
        EXPECT_EQ(reader->header().height, c.dng.height / 2) << c.name;
        EXPECT_EQ(reader->header().ownWidth, c.dng.width) << c.name;
        EXPECT_FALSE(reader->reduced({1, 1}, {})) << c.name;
        EXPECT_FALSE(reader->preview({1, 1}, {})) << c.name;
        EXPECT_TRUE(samePixels(reader->whole({}), libRawHalfSize(bytes, 0))) << c.name;
    }
}

// The turn comes from LibRaw's flip, the TIFF orientation it read: the
// half-size decode turned as the header says is LibRaw's own turned output.
TEST_F(RawReaderTest, OrientationFromTheFlipTurnsAsLibRawDoes)
{
    for (int tag = 1; tag <= 8; ++tag) {
        const TestDng dng = mosaicOnly(64, 48, tag);
        const std::vector<std::uint8_t> bytes = makeTestDng(dng);
        const QString path = file(bytes);
        ThumbnailOptions options = rawOptions();
        EXPECT_EQ(open(path, options)->header().orientation, Orientation::Normal) << tag;
        options.autoOrient = true;
        const std::unique_ptr<PictureReader> reader = open(path, options);
        ASSERT_EQ(reader->header().orientation, orientationFromTag(tag)) << tag;
        const RgbImage turned = orientedImage(reader->whole({}), orientationMap(reader->header().orientation));
        EXPECT_TRUE(samePixels(turned, libRawHalfSize(bytes, -1))) << tag;
    }
}

// A preview stored as the sensor lies is turned with the picture; one the
// camera already turned upright is not turned again, and the sensor's size
// is named turned with it.
TEST_F(RawReaderTest, UprightPreviewIsNotTurnedAgain)
{
    ThumbnailOptions options = rawOptions();
    options.autoOrient = true;
    TestDng lying = withPreview(48, 32, 336, 224);
    lying.orientation = 6;
    EXPECT_EQ(open(file(makeTestDng(lying)), options)->header().orientation, Orientation::Rotate90);
    TestDng upright = withPreview(48, 32, 224, 336);
    upright.orientation = 6;
    const std::unique_ptr<PictureReader> reader = open(file(makeTestDng(upright)), options);
    EXPECT_EQ(reader->header().width, 224);
    EXPECT_EQ(reader->header().orientation, Orientation::Normal);
    EXPECT_EQ(reader->header().ownWidth, 32);
    EXPECT_EQ(reader->header().ownHeight, 48);
    EXPECT_EQ(thumbnailOfFile(file(makeTestDng(upright)), 100, nullptr, options).image.height, 100);
}

// A preview cut short is drawn as far as it goes, with libjpeg's warning.
TEST_F(RawReaderTest, TruncatedPreviewIsDrawnWithAWarning)
{
    TestDng dng = withPreview(48, 32, 336, 224);
    dng.previewJpeg.resize(dng.previewJpeg.size() / 2);
    const std::unique_ptr<PictureReader> reader = open(file(makeTestDng(dng)));
    EXPECT_EQ(reader->header().width, 336);
    const RgbImage whole = reader->whole({});
    EXPECT_EQ(whole.height, 224);
    EXPECT_EQ(reader->warning(), QStringLiteral("Premature end of JPEG file"));
}

namespace {

// Sets IFD0's StripOffsets, where the test DNG keeps its preview, to
// `offset` (a little-endian file, the tag's one value in the entry).
void movePreview(std::vector<std::uint8_t> &bytes, std::uint32_t offset)
{
    const auto u16 = [&](std::size_t at) { return std::uint32_t(bytes[at] | bytes[at + 1] << 8); };
    const std::size_t ifd = u16(4) | u16(6) << 16;
    for (std::uint32_t i = 0; i < u16(ifd); ++i) {
        const std::size_t entry = ifd + 2 + 12 * i;
        if (u16(entry) == 273) {
            for (int b = 0; b < 4; ++b)
                bytes[entry + 8 + b] = std::uint8_t(offset >> (8 * b));
            return;
        }
    }
    ADD_FAILURE() << "no StripOffsets in IFD0";
}

} // namespace

// A preview that cannot be read leaves the picture to the sensor data,
// decoded at half size as LibRaw decodes it, with a warning that says why.
TEST_F(RawReaderTest, UnreadablePreviewFallsBackToTheMosaicWithAWarning)
{
    const std::vector<std::uint8_t> good = makeTestDng(withPreview(64, 48, 336, 252));
    std::vector<std::uint8_t> pastTheEnd = good;
    movePreview(pastTheEnd, std::uint32_t(good.size() + 4096));
    std::vector<std::uint8_t> farPastTheEnd = good;
    movePreview(farPastTheEnd, 0xFFFFFF00u);
    const struct {
        const char *name;
        const std::vector<std::uint8_t> &bytes;
    } cases[] = {{"past the end", pastTheEnd}, {"far past the end", farPastTheEnd}};
    for (const auto &c : cases) {
        std::unique_ptr<PictureReader> reader;
        ASSERT_NO_THROW(reader = open(file(c.bytes))) << c.name;
        EXPECT_EQ(reader->header().width, 32) << c.name;
        EXPECT_EQ(reader->header().height, 24) << c.name;
        EXPECT_TRUE(samePixels(reader->whole({}), libRawHalfSize(c.bytes, 0))) << c.name;
        EXPECT_TRUE(reader->warning().startsWith(QStringLiteral("the embedded preview cannot be read (")))
            << c.name << ": " << reader->warning().toStdString();
    }
}

// LibRaw decodes some sensor data with libjpeg under libjpeg's own error
// manager: its warnings reach the scope on the thread (and so the reader's
// warning), not standard error.
TEST(LibRawJpegWarnings, DefaultErrorManagersHandTheirWarningsToTheScope)
{
    const std::vector<std::uint8_t> whole = withPreview(48, 32, 336, 224).previewJpeg;
    const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 2));
    const auto decodeAsLibRawDoes = [&] {
        jpeg_decompress_struct info{};
        jpeg_error_mgr errors{};
        info.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, cut.data(), static_cast<unsigned long>(cut.size()));
        jpeg_read_header(&info, TRUE);
        jpeg_start_decompress(&info);
        std::vector<JSAMPLE> row(std::size_t(info.output_width) * std::size_t(info.output_components));
        JSAMPROW rows[] = {row.data()};
        while (info.output_scanline < info.output_height)
            jpeg_read_scanlines(&info, rows, 1);
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
    };
    QString warning;
    {
        const LibRawJpegWarnings scope(warning);
        decodeAsLibRawDoes();
    }
    EXPECT_EQ(warning, QStringLiteral("Premature end of JPEG file"));
}

// Mosaic data that stops short of what its tags claim is refused naming
// the file; the file itself was read without fault. LibRaw says nothing
// on standard error of its own: the front end tells the user.
TEST_F(RawReaderTest, TruncatedMosaicIsRefusedInWords)
{
    TestDng dng = mosaicOnly(64, 48);
    dng.claimedHeight = 96;
    const QString path = file(makeTestDng(dng));
    std::fflush(stderr);
    FILE *caught = std::tmpfile();
    ASSERT_NE(caught, nullptr);
    const int savedError = ::dup(STDERR_FILENO);
    ::dup2(::fileno(caught), STDERR_FILENO);
    try {
        open(path)->whole({});
        ADD_FAILURE() << "decoded";
    } catch (const IndexError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Corrupted data or unexpected EOF"));
        EXPECT_EQ(error.filePath(), path);
    }
    std::fflush(stderr);
    ::dup2(savedError, STDERR_FILENO);
    ::close(savedError);
    struct stat written{};
    ASSERT_EQ(::fstat(::fileno(caught), &written), 0);
    EXPECT_EQ(written.st_size, 0);
    std::fclose(caught);
}

// The preview is the embedded preview for a thumbnail it covers, and the
// DCT-reduced decode otherwise.
TEST_F(RawReaderTest, PreviewAndReducedDecodeComeFromTheJpeg)
{
    const TestDng dng = withPreview(48, 32, 336, 224);
    const QString path = file(makeTestDng(dng));
    const std::optional<RgbImage> preview = open(path)->preview({150, 100}, {});
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->width, 336);
    EXPECT_FALSE(open(path)->preview({400, 267}, {}));
    EXPECT_FALSE(open(path)->preview({150, 150}, {}));
    const std::optional<RgbImage> reduced = open(path)->reduced({80, 50}, {});
    ASSERT_TRUE(reduced);
    EXPECT_EQ(reduced->width, 84);
    EXPECT_EQ(reduced->height, 56);
}

TEST_F(RawReaderTest, MetadataFromLibRaw)
{
    TestDng dng = withPreview(48, 32, 336, 224);
    dng.dateTime = "2026:05:17 10:11:12";
    ThumbnailOptions options = rawOptions();
    options.metadata = true;
    const PictureMetadata metadata = open(file(makeTestDng(dng)), options)->header().metadata;
    EXPECT_EQ(metadata.make, QStringLiteral("Varnello"));
    EXPECT_EQ(metadata.model, QStringLiteral("Test Camera"));
    ASSERT_TRUE(metadata.taken);
    CaptureTime taken;
    taken.year = 2026;
    taken.month = 5;
    taken.day = 17;
    taken.hour = 10;
    taken.minute = 11;
    taken.second = 12;
    EXPECT_EQ(*metadata.taken, taken);
    EXPECT_TRUE(open(file(makeTestDng(dng)))->header().metadata.make.isEmpty());
}

// What LibRaw says is wrong, in its words, naming the file.
TEST_F(RawReaderTest, ErrorsInLibRawsWordsNameTheFile)
{
    std::vector<std::uint8_t> tiffJunk = {'I', 'I', 42, 0, 8, 0, 0, 0};
    tiffJunk.resize(4096, 0x5A);
    std::vector<std::uint8_t> cut = makeTestDng(withPreview(48, 32, 336, 224));
    cut.resize(cut.size() / 2);
    const struct {
        const char *name;
        std::vector<std::uint8_t> bytes;
        const char *message;
    } cases[] = {
        {"a TIFF header and no picture", tiffJunk, "Unsupported file format or not RAW file"},
        {"cut in half", cut, "Unsupported file format or not RAW file"},
        {"a JPEG named as a DNG", encodeTestJpeg(40, 30, testJpegKinds()[0]), "Unsupported file format or not RAW file"},
    };
    for (const auto &c : cases) {
        const QString path = file(c.bytes, QStringLiteral("bad.dng"));
        try {
            RawReader reader(openPictureFile(path), path, rawOptions());
            reader.whole({});
            ADD_FAILURE() << c.name << " was read";
        } catch (const IndexError &error) {
            EXPECT_EQ(error.message(), QString::fromLatin1(c.message)) << c.name;
            EXPECT_EQ(error.filePath(), path) << c.name;
        }
    }
}

// A mosaic claiming more than the budget is refused before LibRaw
// allocates it, and before anything is held.
TEST_F(RawReaderTest, HugeMosaicIsRefusedWithoutAllocating)
{
    TestDng dng = mosaicOnly(64, 48);
    dng.claimedWidth = 30000;
    dng.claimedHeight = 20000;
    const QString path = file(makeTestDng(dng));
    const std::unique_ptr<PictureReader> reader = open(path);
    EXPECT_EQ(reader->header().ownWidth, 30000);
    MemoryBudget budget(decodeMemoryBudget);
    MemoryReservation memory(&budget, nullptr);
    try {
        reader->whole({0, nullptr, &memory});
        ADD_FAILURE() << "decoded";
    } catch (const IndexError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Out of system resources"));
        EXPECT_EQ(error.filePath(), path);
    }
    EXPECT_EQ(budget.peak(), 0u);
}

TEST_F(RawReaderTest, CancelledMosaicDecodeReturnsAtOnce)
{
    const QString path = file(makeTestDng(mosaicOnly(64, 48)));
    const std::atomic<bool> cancel = true;
    EXPECT_NO_THROW(open(path)->whole({0, &cancel, nullptr}));
}

// Real camera files, when the corpus has any: each is drawn, at the
// sensor's size turned as LibRaw turns it, or refused naming the file.
TEST(RawCorpus, EveryRawFileIsDrawnOrRefusedNamingIt)
{
    VARNELLO_SKIP_WITHOUT_CORPUS();
    QStringList files;
    QDirIterator it(corpusDir(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (hasRawExtension(file))
            files << file;
    }
    if (files.isEmpty())
        GTEST_SKIP() << "no RAW files in the corpus";
    ThumbnailOptions options = rawOptions();
    options.autoOrient = true;
    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
        try {
            const SampledPicture picture = thumbnailOfFile(file, 160, nullptr, options);
            LibRaw raw;
            ASSERT_EQ(raw.open_file(QFile::encodeName(file).constData()), LIBRAW_SUCCESS);
            const bool turned = raw.imgdata.sizes.flip & 4;
            EXPECT_EQ(picture.width, turned ? raw.imgdata.sizes.height : raw.imgdata.sizes.width);
            EXPECT_EQ(picture.height, turned ? raw.imgdata.sizes.width : raw.imgdata.sizes.height);
            EXPECT_GT(picture.image.width, 0);
        } catch (const IndexError &error) {
            EXPECT_EQ(error.filePath(), file);
            // What LibRaw itself opens and decodes is never refused.
            LibRaw own;
            own.set_dataerror_handler([](void *, const char *, const int) {}, nullptr);
            own.imgdata.params.half_size = 1;
            const bool ownRead = own.open_file(QFile::encodeName(file).constData()) == LIBRAW_SUCCESS
                && own.unpack() == LIBRAW_SUCCESS && own.dcraw_process() == LIBRAW_SUCCESS;
            EXPECT_FALSE(ownRead) << "refused: " << error.message().toStdString();
        }
    }
}

// The readers' table: every RAW extension in any case, and the signatures.
TEST(RawFormat, NamesAndSignatures)
{
    for (const char *name : {"a.dng", "a.CR2", "a.cr3", "a.Nef", "a.nrw", "a.arw", "a.srf", "a.sr2", "a.raf",
                             "a.orf", "a.rw2", "a.pef", "a.SRW", "a.crw", "a.MRW", "a.iiq", "a.raw", "a.3fr",
                             "a.kdc", "a.dcr", "a.mos", "a.erf", "a.mef", "a.x3f"})
        EXPECT_TRUE(hasRawExtension(QString::fromLatin1(name))) << name;
    for (const char *name : {"a.jpg", "a.tif", "dng", "a.dng.txt", "a.crw2"})
        EXPECT_FALSE(hasRawExtension(QString::fromLatin1(name))) << name;
    const struct {
        std::string head;
        bool raw;
    } heads[] = {
        {std::string("II*\0\x08\0\0\0", 8), true},
        {std::string("MM\0*\0\0\0\x08", 8), true},
        {"IIRO\x08\0\0\0", true},
        {"IIRS\x08\0\0\0", true},
        {"MMOR\0\0\0\x08", true},
        {std::string("IIU\0\x08\0\0\0", 8), true},
        {"FUJIFILMCCD-RAW 0201", true},
        {std::string("\0\0\0\x18" "ftypcrx \0\0\0\x01", 16), true},
        {std::string("II\x1a\0\0\0HEAPCCDR\x02\0", 16), true},
        {std::string("\0MRM\0\0\x0a\x0c", 8), true},
        {"FOVb\x04\0\x02\0", true},
        {std::string("\0\0\0\x18" "ftypheic\0\0\0\x01", 16), false},
        {"\xFF\xD8\xFF\xE0", false},
        {"II", false},
        {"", false},
    };
    for (const auto &h : heads) {
        const auto *bytes = reinterpret_cast<const std::uint8_t *>(h.head.data());
        EXPECT_EQ(looksLikeRaw({bytes, h.head.size()}), h.raw) << h.head;
    }
}

// Every kind LibRaw reads is taken by --formats under its own extension
// and by "raw", and a folder scan lists its files; the same name belongs
// to no other reader.
TEST(RawFormat, EveryExtensionIsARawFormatName)
{
    for (const char *extension : rawExtensions()) {
        const QString name = QString::fromLatin1(extension);
        EXPECT_EQ(pictureFormatNamed(name), PictureFormat::Raw) << extension;
        EXPECT_EQ(pictureFormatNamed(name.toUpper()), PictureFormat::Raw) << extension;
        const QString fileName = QStringLiteral("IMG_0001.") + name;
        EXPECT_TRUE(isPictureFileName(fileName, PictureFormatSet::all())) << extension;
        PictureFormatSet others = PictureFormatSet::none();
        for (const PictureFormat other : {PictureFormat::Jpeg, PictureFormat::Png, PictureFormat::Tiff,
                                          PictureFormat::Webp, PictureFormat::Heif})
            others.add(other);
        EXPECT_FALSE(isPictureFileName(fileName, others)) << extension;
    }
    const std::optional<PictureFormatSet> kinds = parsePictureFormats(QStringLiteral("crw,mrw,iiq,raw,kdc"));
    ASSERT_TRUE(kinds);
    EXPECT_TRUE(kinds->contains(PictureFormat::Raw));
    EXPECT_FALSE(kinds->contains(PictureFormat::Jpeg));
}

// Camera samples with their image data removed, which LibRaw opens and
// decodes at half size through its own file call: drawn, at the size
// LibRaw names, never refused. What LibRaw says of the data is the
// warning, never a line of its own on standard error.
TEST(RawSamples, WhatLibRawReadsIsDrawnAndItsWordsAreTheWarning)
{
    const char *const noPreview =
        "the embedded preview cannot be read (Input/output error); drawn from the sensor data";
    const struct {
        const char *file;
        QString warning;
    } cases[] = {
        {"camera-raw/DNG.dng", QString::fromLatin1(noPreview)},
        {"camera-raw/Nikon.nef", QString::fromLatin1(noPreview) + QStringLiteral("; data corrupted at byte 1378")},
        {"camera-raw/CanonRaw.cr3", QString::fromLatin1(noPreview) + QStringLiteral("; data corrupted at byte 11682")},
    };
    for (const auto &c : cases) {
        const QString path = testDataPath(QString::fromLatin1(c.file));
        SCOPED_TRACE(c.file);
        LibRaw own;
        ASSERT_EQ(own.open_file(QFile::encodeName(path).constData()), LIBRAW_SUCCESS);
        std::fflush(stderr);
        FILE *caught = std::tmpfile();
        ASSERT_NE(caught, nullptr);
        const int savedError = ::dup(STDERR_FILENO);
        ::dup2(::fileno(caught), STDERR_FILENO);
        SampledPicture picture;
        try {
            picture = thumbnailOfFile(path, 120, nullptr, rawOptions());
        } catch (const IndexError &error) {
            ADD_FAILURE() << "refused: " << error.message().toStdString();
        }
        std::fflush(stderr);
        ::dup2(savedError, STDERR_FILENO);
        ::close(savedError);
        struct stat written{};
        ASSERT_EQ(::fstat(::fileno(caught), &written), 0);
        EXPECT_EQ(written.st_size, 0);
        std::fclose(caught);
        EXPECT_EQ(picture.width, own.imgdata.sizes.width);
        EXPECT_EQ(picture.height, own.imgdata.sizes.height);
        EXPECT_GT(picture.image.width, 0);
        EXPECT_EQ(picture.warning, c.warning);
    }
}

} // namespace
