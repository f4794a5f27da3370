/*
 * Builds small DNG files for tests by writing them with libtiff to a temporary file and returning
 * the bytes. Without a preview the sensor mosaic is the first directory; with one, the first
 * directory holds the preview JPEG and the mosaic becomes its SubIFD. The mosaic is filled from a
 * sample function that depends only on its arguments, so a test can work out the value stored at a
 * position. A failure to create or write the file gives an empty result.
 */
#include "picture/raw/dngpictures.h"

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include <tiffio.h>

namespace {

// The whole of a file, or nothing.
std::vector<std::uint8_t> readAll(const char *path)
{
    std::vector<std::uint8_t> bytes;
    std::FILE *file = std::fopen(path, "rb");
    if (!file)
        return bytes;
    std::uint8_t buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    std::fclose(file);
    return bytes;
}

void setCommonTags(TIFF *tiff, const TestDng &dng)
{
    static const std::uint8_t version[4] = {1, 4, 0, 0};
    static const std::uint8_t backwardVersion[4] = {1, 1, 0, 0};
    // TIFFSetField is variadic and reads its arguments by the tag's type, so casts and counts must
    // fit the tag: the versions have a fixed length and take no count, the colour matrix below
    // needs its 9.
    TIFFSetField(tiff, TIFFTAG_DNGVERSION, version);
    TIFFSetField(tiff, TIFFTAG_DNGBACKWARDVERSION, backwardVersion);
    TIFFSetField(tiff, TIFFTAG_MAKE, dng.make.c_str());
    TIFFSetField(tiff, TIFFTAG_MODEL, dng.model.c_str());
    TIFFSetField(tiff, TIFFTAG_UNIQUECAMERAMODEL, (dng.make + " " + dng.model).c_str());
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, std::uint16_t(dng.orientation));
    if (!dng.dateTime.empty())
        TIFFSetField(tiff, TIFFTAG_DATETIME, dng.dateTime.c_str());
    // sRGB-like primaries, so that the half-size decode has colour.
    static const float colorMatrix[9] = {3.2406f, -1.5372f, -0.4986f, -0.9689f, 1.8758f,
                                         0.0415f,  0.0557f,  -0.2040f, 1.0570f};
    TIFFSetField(tiff, TIFFTAG_COLORMATRIX1, 9, colorMatrix);
    TIFFSetField(tiff, TIFFTAG_CALIBRATIONILLUMINANT1, std::uint16_t(21));
}

bool writeMosaic(TIFF *tiff, const TestDng &dng)
{
    // The tags carry the claimed size where one is given, while the samples below follow the real
    // one. Claiming 1000 x 1000 for a 10 x 10 picture still stores only 200 bytes.
    const int claimedWidth = dng.claimedWidth > 0 ? dng.claimedWidth : dng.width;
    const int claimedHeight = dng.claimedHeight > 0 ? dng.claimedHeight : dng.height;
    TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, std::uint32_t(0));
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, std::uint32_t(claimedWidth));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, std::uint32_t(claimedHeight));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, std::uint16_t(16));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(1));
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, std::uint16_t(32803));
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, std::uint32_t(claimedHeight));
    static const std::uint16_t repeat[2] = {2, 2};
    // Must agree with the channel in testDngSample, (y & 1) + (x & 1): 0 at the top left, 1 beside
    // and below it, 2 on the diagonal.
    static const std::uint8_t pattern[4] = {0, 1, 1, 2}; // R G / G B
    TIFFSetField(tiff, TIFFTAG_CFAREPEATPATTERNDIM, repeat);
    TIFFSetField(tiff, TIFFTAG_CFAPATTERN, 4, pattern);
    const std::uint32_t whiteLevel = 65535;
    TIFFSetField(tiff, TIFFTAG_WHITELEVEL, 1, &whiteLevel);
    std::vector<std::uint16_t> samples(std::size_t(dng.width) * std::size_t(dng.height));
    for (int y = 0; y < dng.height; ++y) {
        for (int x = 0; x < dng.width; ++x)
            samples[std::size_t(y) * std::size_t(dng.width) + std::size_t(x)] = testDngSample(dng, x, y);
    }
    // Raw, so that a claimed size larger than the data stays a short strip.
    return TIFFWriteRawStrip(tiff, 0, samples.data(), tmsize_t(samples.size() * 2)) >= 0
        && TIFFWriteDirectory(tiff);
}

bool writeDng(TIFF *tiff, const TestDng &dng)
{
    if (dng.previewJpeg.empty()) {
        setCommonTags(tiff, dng);
        return writeMosaic(tiff, dng);
    }
    setCommonTags(tiff, dng);
    TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, std::uint32_t(FILETYPE_REDUCEDIMAGE));
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, std::uint32_t(dng.previewWidth));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, std::uint32_t(dng.previewHeight));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, std::uint16_t(8));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(3));
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, std::uint32_t(dng.previewHeight));
    // The offset is only a placeholder. Announcing one SubIFD makes libtiff store the next
    // directory written as the child and fill in its offset, so the mosaic must follow directly
    // after this directory.
    std::uint64_t subIfd = 0;
    TIFFSetField(tiff, TIFFTAG_SUBIFD, 1, &subIfd);
    // The JPEG file whole as the one strip: its own tables, no JPEGTables.
    if (TIFFWriteRawStrip(tiff, 0, const_cast<std::uint8_t *>(dng.previewJpeg.data()),
                          tmsize_t(dng.previewJpeg.size()))
            < 0
        || !TIFFWriteDirectory(tiff))
        return false;
    return writeMosaic(tiff, dng);
}

} // namespace

std::uint16_t testDngSample(const TestDng &dng, int x, int y)
{
    // R at even rows and columns, B at odd ones, G between.
    const int channel = (y & 1) + (x & 1);
    // Red rises to the right, blue downwards and green along the diagonal at half the height: at
    // width 100, red at x = 50 gets 50 * 50000 / 100 = 25000.
    const unsigned ramp = channel == 0 ? unsigned(x) * 50000u / unsigned(dng.width)
        : channel == 2                 ? unsigned(y) * 50000u / unsigned(dng.height)
                                       : unsigned(x + y) * 25000u / unsigned(dng.width + dng.height);
    unsigned noise = (unsigned(x) * 73856093u) ^ (unsigned(y) * 19349663u) ^ (dng.seed * 83492791u);
    noise = (noise ^ (noise >> 13)) * 0x5bd1e995u;
    // The shift leaves 12 bits, 0 to 4095, so inside the picture a sample lies between 4000 and
    // 4000 + 49999 + 4095 = 58094 and fits 16 bits.
    return std::uint16_t(4000 + ramp + (noise >> 20) % 8000);
}

std::vector<std::uint8_t> makeTestDng(const TestDng &dng)
{
    // An array, not a pointer to a literal, because mkstemp writes the final name over the six X.
    char path[] = "/tmp/varnello-test-dng-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return {};
    ::close(fd);
    std::vector<std::uint8_t> bytes;
    // This setting holds for the whole process and stays in force after the return.
    TIFFSetWarningHandler(nullptr);
    if (TIFF *tiff = TIFFOpen(path, "w")) {
        const bool written = writeDng(tiff, dng);
        // Closing comes before reading back, so that what libtiff still buffers is in the file,
        // and it happens whether or not the write succeeded.
        TIFFClose(tiff);
        if (written)
            bytes = readAll(path);
    }
    ::unlink(path);
    return bytes;
}
