#include "picture/tiff/tiffreader.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <lcms2.h>
#include <tiffio.h>

#include "core/indexerror.h"
#include "core/indexsettings.h"
#include "core/memorybudget.h"
#include "files/filedescriptor.h"
#include "picture/alphacompose.h"

namespace varnello {

namespace {

// The most libtiff may allocate at once (a strip, a tile, a tag's values):
// a hostile directory is refused there instead of exhausting memory.
constexpr tmsize_t tiffMaxSingleAllocation = tmsize_t(decodeMemoryBudget / 2);

// The most a band of decoded rows takes; a strip taller than that is read
// in several bands (in order, a row after the other, where the picture
// allows it: see readsRowsInOrder).
constexpr std::size_t tiffBandBytes = std::size_t(16) << 20;

// What libtiff holds besides a strip or tile and its compressed data.
constexpr std::size_t tiffFixedLibraryBytes = std::size_t(1) << 20;

constexpr std::size_t messageBytes = 256;

// libtiff's words alone: its module is a function's name, and the file's
// name (which it also puts before some messages) is left empty, as every
// message of ours names the file already.
void formatMessage(char (&to)[messageBytes], const char *format, va_list arguments)
{
    std::vsnprintf(to, sizeof to, format, arguments);
    std::size_t skip = 0;
    while (to[skip] == ':' || to[skip] == ' ')
        ++skip;
    if (skip > 0)
        std::memmove(to, to + skip, std::strlen(to + skip) + 1);
}

struct OpenOptionsDeleter
{
    void operator()(TIFFOpenOptions *options) const { TIFFOpenOptionsFree(options); }
};

struct RgbaImageEnd
{
    TIFFRGBAImage *image;
    ~RgbaImageEnd() { TIFFRGBAImageEnd(image); }
};

// lcms2 has no name for L*a*b* with a byte to spare.
constexpr cmsUInt32Number labWithExtraByte = COLORSPACE_SH(PT_Lab) | EXTRA_SH(1) | CHANNELS_SH(3) | BYTES_SH(1);

struct TransformDeleter
{
    void operator()(void *transform) const { cmsDeleteTransform(transform); }
};

// How a Lab picture stores a* and b*: CIELab as signed numbers, ICCLab
// with 128 (32768) for zero, as lcms2 wants them.
enum class LabEncoding { None, Cie, Icc };

} // namespace

struct TiffReader::State
{
    QString path;
    FileDescriptor file;
    PictureHeader header;
    std::uint8_t background[3] = {};
    // Rows of a strip, or of a tile: what libtiff decodes at once.
    std::uint32_t segmentRows = 1;
    std::uint64_t segmentBytes = 0;
    bool tiled = false;
    bool oldJpeg = false;
    // Whether the rows are read in order (readsRowsInOrder), as far as the
    // tags tell before libtiff's RGBA interface has looked.
    bool rowsInOrder = false;
    std::uint16_t samples = 1;
    bool separatePlanes = false;
    std::uint32_t tileWidth = 1;
    std::uint32_t tilesAcross = 1;

    // Lab pictures are turned into sRGB by lcms2: libtiff's own conversion
    // leaves out the change of white from D50 to sRGB's D65 (a yellow cast).
    LabEncoding lab = LabEncoding::None;
    std::unique_ptr<void, TransformDeleter> labToSrgb;

    // The row libtiff's scanline reading would give next, in the strip it
    // holds; -1 when there is none to go on from.
    std::int64_t nextScanline = -1;
    // The first row libtiff could not give: the rest of its strip is not
    // tried again, which would decode the strip from its start each time.
    std::int64_t failedScanline = -1;
    std::vector<std::uint8_t> scanline;
    // Each plane's part of a strip, for getSeparateStrips.
    std::vector<std::uint8_t> planeStrips;
    // The rows a sampled decode draws, in order; empty: every row. The
    // others are decoded (a strip has no other way) but not converted.
    std::span<const std::int32_t> wantedRows;

    TIFF *tiff = nullptr;

    // The file, read where libtiff seeks.
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    const std::atomic<bool> *cancel = nullptr;
    bool readFailed = false;
    bool cancelled = false;

    // The first error since the last look, and the first warning while the
    // pixels were read; libtiff's complaints about tags it does not know,
    // while the header is read, touch no pixel and are not kept.
    char error[messageBytes] = {};
    char warning[messageBytes] = {};
    bool keepWarnings = false;

    State() = default;
    ~State()
    {
        if (tiff)
            TIFFClose(tiff);
    }
    State(const State &) = delete;
    State &operator=(const State &) = delete;
};

namespace {

using State = TiffReader::State;

// Per handle, so that pictures decoded on several threads at once keep
// their own messages.
extern "C" int tiffError(TIFF *, void *user, const char *, const char *format, va_list arguments)
{
    State &s = *static_cast<State *>(user);
    if (s.error[0] == '\0')
        formatMessage(s.error, format, arguments);
    return 1;
}

extern "C" int tiffWarning(TIFF *, void *user, const char *, const char *format, va_list arguments)
{
    State &s = *static_cast<State *>(user);
    if (s.keepWarnings && s.warning[0] == '\0')
        formatMessage(s.warning, format, arguments);
    return 1;
}

extern "C" tmsize_t tiffRead(thandle_t handle, void *data, tmsize_t size)
{
    State &s = *static_cast<State *>(handle);
    if (s.cancel && s.cancel->load(std::memory_order_relaxed)) {
        s.cancelled = true;
        return -1;
    }
    const std::int64_t done = readAt(s.file.get(), data, std::size_t(size), std::int64_t(s.offset));
    if (done < 0) {
        s.readFailed = true;
        return -1;
    }
    s.offset += std::uint64_t(done);
    return tmsize_t(done);
}

extern "C" tmsize_t tiffWrite(thandle_t, void *, tmsize_t)
{
    return -1;
}

extern "C" toff_t tiffSeek(thandle_t handle, toff_t offset, int whence)
{
    State &s = *static_cast<State *>(handle);
    switch (whence) {
    case SEEK_SET: s.offset = offset; break;
    case SEEK_CUR: s.offset += offset; break;
    case SEEK_END: s.offset = s.size + offset; break;
    default: return toff_t(-1);
    }
    return s.offset;
}

extern "C" int tiffClose(thandle_t)
{
    return 0; // the FileDescriptor closes the file
}

extern "C" toff_t tiffSize(thandle_t handle)
{
    return static_cast<State *>(handle)->size;
}

extern "C" int tiffMap(thandle_t, void **, toff_t *)
{
    return 0;
}

extern "C" void tiffUnmap(thandle_t, void *, toff_t)
{
}

// A band of RGBA rows to `width` RGB pixels, pixel x taken from columns[x]
// (x without a map). libtiff's alpha is premultiplied, whichever the file
// stores, so the background adds what the picture does not cover.
void convertRow(const std::uint32_t *in, const std::int32_t *columns, std::int32_t width,
                const std::uint8_t *background, std::uint8_t *out)
{
    for (std::int32_t x = 0; x < width; ++x) {
        const std::uint32_t p = in[columns ? columns[x] : x];
        const unsigned a = TIFFGetA(p);
        const unsigned rgb[3] = {TIFFGetR(p), TIFFGetG(p), TIFFGetB(p)};
        for (int c = 0; c < 3; ++c)
            out[c] = composeOverPremultiplied(rgb[c], a, background[c]);
        out += 3;
    }
}

// libtiff's own 16-bit grey routine steps over the part of a tile right of
// the picture by a count of samples where it needs bytes, so that a band's
// rows after its first read the wrong place: this one steps in samples, and
// rounds where libtiff drops the low byte, as its 16-bit RGB does.
extern "C" void putGrey16(TIFFRGBAImage *image, std::uint32_t *out, std::uint32_t, std::uint32_t, std::uint32_t width,
                          std::uint32_t height, std::int32_t fromSkew, std::int32_t toSkew, unsigned char *in)
{
    const int samples = image->samplesperpixel;
    const std::uint16_t *p = reinterpret_cast<const std::uint16_t *>(in);
    for (; height > 0; --height) {
        for (std::uint32_t x = 0; x < width; ++x, p += samples)
            *out++ = image->BWmap[(*p + 128) / 257][0];
        out += toSkew;
        p += std::ptrdiff_t(fromSkew) * samples;
    }
}

// L*a*b* as lcms2 reads 8 bits of it, in the bytes where RGB would stand;
// 16-bit samples are cut to their high byte.
extern "C" void putLab(TIFFRGBAImage *image, std::uint32_t *out, std::uint32_t, std::uint32_t, std::uint32_t width,
                       std::uint32_t height, std::int32_t fromSkew, std::int32_t toSkew, unsigned char *in)
{
    const State &s = *static_cast<const State *>(TIFFClientdata(image->tif));
    const std::uint8_t signFlip = s.lab == LabEncoding::Cie ? 0x80 : 0x00;
    const bool wide = image->bitspersample == 16;
    const std::ptrdiff_t step = wide ? 6 : 3;
    for (; height > 0; --height) {
        for (std::uint32_t x = 0; x < width; ++x, in += step) {
            std::uint8_t l, a, b;
            if (wide) {
                std::uint16_t v[3];
                std::memcpy(v, in, sizeof v);
                l = std::uint8_t(v[0] >> 8);
                a = std::uint8_t(v[1] >> 8);
                b = std::uint8_t(v[2] >> 8);
            } else {
                l = in[0];
                a = in[1];
                b = in[2];
            }
            *out++ = std::uint32_t(l) | std::uint32_t(a ^ signFlip) << 8 | std::uint32_t(b ^ signFlip) << 16
                | 0xFF000000u;
        }
        out += toSkew;
        in += std::ptrdiff_t(fromSkew) * step;
    }
}

// Whether the picture's rows can be read in order, a row after the other,
// with libtiff's scanline reading: strips (a tile is read whole anyway),
// samples side by side, each row whole in itself (subsampled YCbCr comes in
// blocks of rows), and a codec that can go on from row to row (old-style
// JPEG cannot be told where a strip starts). Then no strip is decoded twice,
// however many bands it takes.
bool readsRowsInOrder(const State &s, const TIFFRGBAImage &rgba)
{
    return s.rowsInOrder && rgba.isContig && rgba.photometric != PHOTOMETRIC_YCBCR;
}

// TIFFRGBAImage's "get" for pictures readsRowsInOrder: `height` rows from
// image->row_offset, each read with TIFFReadScanline going on from the row
// before, so a strip is decoded once from its start, and put through the
// image's own conversion.
extern "C" int getRowsInOrder(TIFFRGBAImage *image, std::uint32_t *raster, std::uint32_t width, std::uint32_t height)
{
    State &s = *static_cast<State *>(TIFFClientdata(image->tif));
    const std::uint32_t rowsPerStrip = s.segmentRows;
    for (std::uint32_t i = 0; i < height; ++i) {
        const std::uint32_t row = image->row_offset + i;
        const std::uint32_t stripStart = row / rowsPerStrip * rowsPerStrip;
        // libtiff can only go forward within a strip by decoding: from the
        // strip's start, or from where the last row left it.
        if (s.failedScanline >= std::int64_t(stripStart) && s.failedScanline <= std::int64_t(row))
            return 0;
        std::uint32_t from = stripStart;
        if (s.nextScanline >= std::int64_t(stripStart) && s.nextScanline <= std::int64_t(row))
            from = std::uint32_t(s.nextScanline);
        for (std::uint32_t r = from; r <= row; ++r) {
            if (TIFFReadScanline(image->tif, s.scanline.data(), r, 0) < 0) {
                s.nextScanline = -1;
                s.failedScanline = r;
                return 0;
            }
            s.nextScanline = std::int64_t(r) + 1;
        }
        if (s.wantedRows.empty() || std::binary_search(s.wantedRows.begin(), s.wantedRows.end(), std::int32_t(row)))
            (*image->put.contig)(image, raster + std::size_t(i) * width, 0, row, width, 1, 0, 0,
                                 s.scanline.data());
    }
    return 1;
}

// TIFFRGBAImage's "get" for a band of a picture of separate planes in
// strips, the band within one strip: each plane's strip read as libtiff's
// own get reads it, but a plane whose strip holds no data read as zeros,
// so that the planes that hold data are drawn.
extern "C" int getSeparateStrips(TIFFRGBAImage *image, std::uint32_t *raster, std::uint32_t width,
                                 std::uint32_t height)
{
    State &s = *static_cast<State *>(TIFFClientdata(image->tif));
    const tmsize_t scanline = TIFFScanlineSize(image->tif);
    const std::uint32_t within = image->row_offset % s.segmentRows;
    const std::size_t bytes = std::size_t(within + height) * std::size_t(scanline);
    const std::uint16_t planes = image->samplesperpixel;
    if (scanline <= 0 || s.planeStrips.size() < bytes * planes)
        return 0;
    for (std::uint16_t plane = 0; plane < planes; ++plane) {
        std::uint8_t *part = s.planeStrips.data() + bytes * plane;
        const std::uint32_t strip = TIFFComputeStrip(image->tif, image->row_offset, plane);
        int failed = 0;
        if (TIFFGetStrileByteCountWithErr(image->tif, strip, &failed) == 0 && !failed)
            std::memset(part, 0, bytes);
        else if (TIFFReadEncodedStrip(image->tif, strip, part, tmsize_t(bytes)) < 0 && image->stoponerr)
            return 0;
    }
    // As libtiff's own get counts them.
    const bool oneColour = image->photometric == PHOTOMETRIC_MINISWHITE || image->photometric == PHOTOMETRIC_MINISBLACK
        || image->photometric == PHOTOMETRIC_PALETTE;
    const std::uint16_t colours = oneColour ? 1 : 3;
    const std::size_t start = std::size_t(within) * std::size_t(scanline);
    unsigned char *red = s.planeStrips.data() + start;
    unsigned char *green = colours > 1 ? red + bytes : red;
    unsigned char *blue = colours > 2 ? red + 2 * bytes : red;
    unsigned char *alpha = image->alpha && planes > colours ? red + std::size_t(colours) * bytes : nullptr;
    (*image->put.separate)(image, raster, 0, 0, width, height, 0, 0, red, green, blue, alpha);
    return 1;
}

// Of the planes' strips that hold `row`, how many have no data; the error
// says which when one has none.
std::uint16_t planesWithoutData(State &s, std::uint32_t row)
{
    std::uint16_t empty = 0;
    for (std::uint16_t plane = 0; plane < s.samples; ++plane) {
        const std::uint32_t strip = TIFFComputeStrip(s.tiff, row, plane);
        int failed = 0;
        if (TIFFGetStrileByteCountWithErr(s.tiff, strip, &failed) == 0 && !failed) {
            if (empty++ == 0)
                std::snprintf(s.error, sizeof s.error, "Strip %u holds no data", unsigned(strip));
        }
    }
    return empty;
}

// Whether every strip, or every tile of the tile row, that holds `row`
// has data, in each plane; else the error says which has none. libtiff
// reads a strip of no bytes from wherever its offset points (the file's
// header, say) without a word.
bool segmentsHaveData(State &s, std::uint32_t row)
{
    const std::uint16_t planes = s.separatePlanes ? s.samples : 1;
    const std::uint32_t across = s.tiled ? std::max<std::uint32_t>(1, s.tilesAcross) : 1;
    for (std::uint16_t plane = 0; plane < planes; ++plane) {
        for (std::uint32_t i = 0; i < across; ++i) {
            const std::uint32_t segment = s.tiled ? TIFFComputeTile(s.tiff, i * s.tileWidth, row, 0, plane)
                                                  : TIFFComputeStrip(s.tiff, row, plane);
            int failed = 0;
            if (TIFFGetStrileByteCountWithErr(s.tiff, segment, &failed) == 0 && !failed) {
                std::snprintf(s.error, sizeof s.error, "%s %u holds no data", s.tiled ? "Tile" : "Strip",
                              unsigned(segment));
                return false;
            }
        }
    }
    return true;
}

void fillRow(std::uint8_t *out, std::int32_t width, const std::uint8_t *background)
{
    for (std::int32_t x = 0; x < width; ++x, out += 3)
        std::memcpy(out, background, 3);
}

} // namespace

TiffReader::TiffReader(FileDescriptor file, const QString &path, const ThumbnailOptions &options)
    : m_state(std::make_unique<State>())
{
    State &s = *m_state;
    s.path = path;
    s.file = std::move(file);
    s.background[0] = std::uint8_t(options.background & 0xFF);
    s.background[1] = std::uint8_t((options.background >> 8) & 0xFF);
    s.background[2] = std::uint8_t((options.background >> 16) & 0xFF);
    struct stat status {};
    if (::fstat(s.file.get(), &status) != 0)
        throw streamReadError(path);
    s.size = std::uint64_t(status.st_size);
    if (s.size == 0)
        throwError("Empty input file");

    const std::unique_ptr<TIFFOpenOptions, OpenOptionsDeleter> openOptions(TIFFOpenOptionsAlloc());
    if (!openOptions)
        throw outOfResourcesError(path);
    TIFFOpenOptionsSetMaxSingleMemAlloc(openOptions.get(), tiffMaxSingleAllocation);
    TIFFOpenOptionsSetErrorHandlerExtR(openOptions.get(), tiffError, &s);
    TIFFOpenOptionsSetWarningHandlerExtR(openOptions.get(), tiffWarning, &s);
    // "m": never mapped, every byte comes through tiffRead.
    s.tiff = TIFFClientOpenExt("", "rm", &s, tiffRead, tiffWrite, tiffSeek,
                               tiffClose, tiffSize, tiffMap, tiffUnmap, openOptions.get());
    if (!s.tiff)
        throwError(s.error);

    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (!TIFFGetField(s.tiff, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(s.tiff, TIFFTAG_IMAGELENGTH, &height)
        || width == 0 || height == 0 || width > std::uint32_t(INT32_MAX) || height > std::uint32_t(INT32_MAX))
        throwError("No valid picture size");
    std::uint16_t photometric = 0;
    if (TIFFGetField(s.tiff, TIFFTAG_PHOTOMETRIC, &photometric)) {
        if (photometric == PHOTOMETRIC_CIELAB)
            s.lab = LabEncoding::Cie;
        // libtiff's RGBA interface reads CIELab alone; ICCLab differs in the
        // sign of a* and b*, which putLab minds.
        if (photometric == PHOTOMETRIC_ICCLAB && TIFFSetField(s.tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_CIELAB))
            s.lab = LabEncoding::Icc;
    }
    char words[1024] = {};
    if (!TIFFRGBAImageOK(s.tiff, words))
        throwError(words);
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(s.tiff, TIFFTAG_COMPRESSION, &compression);
    s.oldJpeg = compression == COMPRESSION_OJPEG;
    s.header.width = std::int32_t(width);
    s.header.height = std::int32_t(height);
    s.header.format = PictureFormat::Tiff;

    s.tiled = TIFFIsTiled(s.tiff);
    if (s.tiled) {
        std::uint32_t tileRows = 0;
        TIFFGetField(s.tiff, TIFFTAG_TILELENGTH, &tileRows);
        s.segmentRows = tileRows;
        TIFFGetField(s.tiff, TIFFTAG_TILEWIDTH, &s.tileWidth);
        s.tileWidth = std::max<std::uint32_t>(s.tileWidth, 1);
        s.tilesAcross = (width + s.tileWidth - 1) / s.tileWidth;
        // libtiff reads a tile at a time.
        s.segmentBytes = TIFFTileSize64(s.tiff);
    } else {
        std::uint32_t stripRows = 0;
        TIFFGetFieldDefaulted(s.tiff, TIFFTAG_ROWSPERSTRIP, &stripRows);
        s.segmentRows = stripRows;
        s.segmentBytes = TIFFStripSize64(s.tiff);
    }
    s.segmentRows = std::clamp<std::uint32_t>(s.segmentRows, 1, height);
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t samples = 1;
    TIFFGetFieldDefaulted(s.tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(s.tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    if (planar == PLANARCONFIG_SEPARATE)
        s.segmentBytes *= samples;
    s.samples = samples;
    s.separatePlanes = planar == PLANARCONFIG_SEPARATE;
    s.rowsInOrder = !s.tiled && !s.oldJpeg && (planar == PLANARCONFIG_CONTIG || samples == 1)
        && (photometric != PHOTOMETRIC_YCBCR || compression == COMPRESSION_JPEG);

    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    if (options.autoOrient && TIFFGetField(s.tiff, TIFFTAG_ORIENTATION, &orientation))
        s.header.orientation = orientationFromTag(orientation);
    std::uint32_t profileBytes = 0;
    void *profile = nullptr;
    if (s.lab != LabEncoding::None)
        makeLabConversion();
    // A Lab picture is converted to sRGB whatever the options: its numbers
    // mean nothing else. Its profile, if any, says no more.
    else if (options.srgb && TIFFGetField(s.tiff, TIFFTAG_ICCPROFILE, &profileBytes, &profile) && profile) {
        const auto *bytes = static_cast<const std::uint8_t *>(profile);
        allocateOrFail(path, [&] { s.header.iccProfile.assign(bytes, bytes + profileBytes); });
    }
}

TiffReader::~TiffReader() = default;

// From L*a*b* relative to the picture's white (D50 unless its WhitePoint
// tag says otherwise, as libtiff reads it) to sRGB.
void TiffReader::makeLabConversion()
{
    State &s = *m_state;
    float *white = nullptr;
    cmsCIExyY whitePoint = *cmsD50_xyY();
    if (TIFFGetField(s.tiff, TIFFTAG_WHITEPOINT, &white) && white && white[1] > 0.0f && white[0] > 0.0f
        && white[0] + white[1] < 1.0f)
        whitePoint = {white[0], white[1], 1.0};
    // lcms2's profile making shares its plug-in tables between threads.
    static std::mutex lcmsMutex;
    const std::lock_guard lock(lcmsMutex);
    cmsHPROFILE lab = cmsCreateLab4Profile(&whitePoint);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    if (lab && srgb)
        // Unoptimised: lcms2's 8-bit shortcut tables are off by a level or
        // more (white 254,255,254), and only the rows drawn are converted.
        s.labToSrgb.reset(cmsCreateTransform(lab, labWithExtraByte, srgb, TYPE_RGBA_8, INTENT_PERCEPTUAL,
                                             cmsFLAGS_NOOPTIMIZE));
    if (lab)
        cmsCloseProfile(lab);
    if (srgb)
        cmsCloseProfile(srgb);
    if (!s.labToSrgb)
        throw outOfResourcesError(s.path);
}

const PictureHeader &TiffReader::header() const
{
    return m_state->header;
}

std::optional<RgbImage> TiffReader::sampled(std::span<const std::int32_t> rows,
                                            std::span<const std::int32_t> columns, const DecodeLimits &limits)
{
    return decode(rows, columns, false, limits);
}

RgbImage TiffReader::whole(const DecodeLimits &limits)
{
    return *decode({}, {}, true, limits);
}

// The sampled picture, or with `all` the whole one, a band of rows at a
// time. A band never crosses a strip or tile row, so that one that cannot
// be read costs the sampled and the whole decode the same rows.
std::optional<RgbImage> TiffReader::decode(std::span<const std::int32_t> rows,
                                           std::span<const std::int32_t> columns, bool all,
                                           const DecodeLimits &limits)
{
    State &s = *m_state;
    checkPictureSize(s.header.width, s.header.height, s.path);
    s.cancel = limits.cancel;
    const std::int32_t width = s.header.width;
    const std::int32_t height = s.header.height;
    const std::size_t bandRowBytes = std::size_t(width) * 4;
    const std::int32_t segmentRows = std::int32_t(s.segmentRows);
    const std::int32_t bandRows = std::int32_t(
        std::clamp<std::size_t>(tiffBandBytes / bandRowBytes, 1, std::size_t(segmentRows)));

    const std::size_t bandBytes = bandRowBytes * std::size_t(bandRows);
    const std::size_t imageBytes =
        all ? std::size_t(width) * 3 * std::size_t(height) : rows.size() * columns.size() * 3;
    // A strip and its compressed data; read in order, the compressed data
    // (never more than the file) and a row.
    const bool inOrder = s.rowsInOrder;
    const std::uint64_t scanlineBytes = inOrder ? std::uint64_t(width) * 8 * std::max<std::uint16_t>(s.samples, 3) : 0;
    const std::uint64_t libraryBytes = inOrder
        ? std::min(s.segmentBytes, s.size) + scanlineBytes + tiffFixedLibraryBytes
        : 2 * s.segmentBytes + tiffFixedLibraryBytes;
    if (libraryBytes >= decodeMemoryBudget)
        throw outOfResourcesError(s.path);
    const std::size_t ownBytes = bandBytes + std::size_t(libraryBytes)
        + (all ? 0 : imageBytes + (rows.size() + columns.size()) * sizeof(std::int32_t)) + limits.callerBytes;
    if (ownBytes >= decodeMemoryBudget)
        throw outOfResourcesError(s.path);
    // The whole picture itself is held to maxPictureBytes, outside the budget.
    if (limits.memory && !limits.memory->hold(ownBytes + (all ? imageBytes : 0)))
        return RgbImage();

    RgbImage image;
    std::vector<std::uint32_t> band;
    allocateOrFail(s.path, [&] {
        image.width = all ? width : std::int32_t(columns.size());
        image.height = all ? height : std::int32_t(rows.size());
        image.pixels.resize(imageBytes);
        band.resize(std::size_t(width) * std::size_t(bandRows));
    });

    TIFFRGBAImage rgba {};
    char words[1024] = {};
    s.error[0] = '\0';
    if (!TIFFRGBAImageBegin(&rgba, s.tiff, 1, words)) {
        if (s.cancelled)
            return RgbImage();
        if (s.readFailed)
            throw streamReadError(s.path);
        throwError(words);
    }
    const RgbaImageEnd end {&rgba};
    // Rows as stored, top first: the thumbnailer turns the picture.
    rgba.req_orientation = rgba.orientation;
    if (rgba.isContig && rgba.bitspersample == 16 && rgba.BWmap
        && (rgba.photometric == PHOTOMETRIC_MINISBLACK || rgba.photometric == PHOTOMETRIC_MINISWHITE))
        rgba.put.contig = putGrey16;
    if (s.lab != LabEncoding::None && rgba.isContig)
        rgba.put.contig = putLab;
    if (readsRowsInOrder(s, rgba)) {
        // Asked again: RGBA's start has JPEG give RGB, wider than YCbCr.
        allocateOrFail(s.path, [&] { s.scanline.assign(std::size_t(TIFFScanlineSize64(s.tiff)), 0); });
        s.nextScanline = -1;
        s.failedScanline = -1;
        rgba.get = getRowsInOrder;
        s.wantedRows = all ? std::span<const std::int32_t>() : rows;
    }

    // libtiff's own get for separate planes in strips, with the buffers
    // getSeparateStrips needs when a plane's strip has no data.
    const bool separateStrips = !s.tiled && s.separatePlanes && !rgba.isContig && rgba.put.separate
        && rgba.samplesperpixel == s.samples;
    // Within the two strips' worth held for libtiff above.
    const std::uint64_t planeStripBytes =
        separateStrips ? std::uint64_t(TIFFScanlineSize64(s.tiff)) * s.segmentRows * s.samples : 0;
    // libtiff's RGBA reader draws subsampled YCbCr (old-style JPEG's, say)
    // a block of rows at a time, right only from a row that begins a block:
    // a band starts on one.
    std::uint16_t subsampleAcross = 1;
    std::uint16_t subsampleDown = 1;
    if (rgba.photometric == PHOTOMETRIC_YCBCR)
        TIFFGetFieldDefaulted(s.tiff, TIFFTAG_YCBCRSUBSAMPLING, &subsampleAcross, &subsampleDown);
    const std::int32_t blockRows = std::clamp<std::int32_t>(subsampleDown, 1, 4);
    const std::int32_t blockBandRows = bandRows >= blockRows ? bandRows / blockRows * blockRows : bandRows;
    const std::int32_t *columnMap = all ? nullptr : columns.data();
    const std::int32_t outWidth = image.width;
    const std::int32_t rowCount = image.height;
    std::int32_t next = 0; // the next destination row
    s.keepWarnings = true;
    while (all ? next < height : next < rowCount) {
        if (s.cancel && s.cancel->load(std::memory_order_relaxed))
            return RgbImage();
        const std::int32_t wanted = all ? next : rows[std::size_t(next)];
        const std::int32_t segmentStart = wanted / segmentRows * segmentRows;
        const std::int32_t first =
            all ? wanted : std::max(segmentStart, wanted - (wanted - segmentStart) % blockRows);
        const std::int32_t segmentEnd = std::min(height, segmentStart + segmentRows);
        const std::int32_t bandEnd = std::min(segmentEnd, std::max(first + blockBandRows, wanted + 1));
        // Down to the last row the band needs. Old-style JPEG is read to
        // the band's end: its decoder cannot leave a strip half read.
        std::int32_t last = bandEnd - 1;
        if (!all && !s.oldJpeg) {
            std::size_t d = std::size_t(next);
            while (d + 1 < rows.size() && rows[d + 1] < bandEnd)
                ++d;
            last = rows[d];
        }
        const std::int32_t count = last - first + 1;
        std::fill(band.begin(), band.begin() + std::ptrdiff_t(std::size_t(width) * std::size_t(count)), 0u);
        rgba.row_offset = first;
        rgba.col_offset = 0;
        s.error[0] = '\0';
        bool read = false;
        // Planes in strips, some of which hold data here: those are drawn,
        // the empty ones as zeros, with the warning.
        const std::uint16_t emptyPlanes = separateStrips ? planesWithoutData(s, std::uint32_t(first)) : 0;
        if (emptyPlanes > 0 && emptyPlanes < s.samples) {
            if (s.planeStrips.size() < planeStripBytes) {
                if (planeStripBytes >= decodeMemoryBudget)
                    throw outOfResourcesError(s.path);
                allocateOrFail(s.path, [&] { s.planeStrips.assign(std::size_t(planeStripBytes), 0); });
            }
            const auto get = rgba.get;
            rgba.get = getSeparateStrips;
            const std::string said = s.error;
            read = TIFFRGBAImageGet(&rgba, band.data(), std::uint32_t(width), std::uint32_t(count));
            rgba.get = get;
            if (!s.error[0])
                std::snprintf(s.error, sizeof s.error, "%s", said.c_str());
        } else {
            read = segmentsHaveData(s, std::uint32_t(first))
                && TIFFRGBAImageGet(&rgba, band.data(), std::uint32_t(width), std::uint32_t(count));
        }
        if (s.cancelled)
            return RgbImage();
        if (s.readFailed)
            throw streamReadError(s.path);
        // A part libtiff could not read, whether or not it gave up on the
        // band, is said: never a blank in silence.
        if ((!read || s.error[0]) && s.warning[0] == '\0')
            std::snprintf(s.warning, sizeof s.warning, "%s", s.error[0] ? s.error : "Cannot read the picture data");
        if (read && s.labToSrgb) {
            for (std::int32_t y = first; y <= last; ++y) {
                if (all || std::binary_search(rows.begin(), rows.end(), y)) {
                    std::uint32_t *row = band.data() + std::size_t(y - first) * std::size_t(width);
                    cmsDoTransform(s.labToSrgb.get(), row, row, cmsUInt32Number(width));
                }
            }
        }
        if (!read) {
            // Rows the library could not give show the background.
            for (std::int32_t y = first; y <= last; ++y) {
                if (all) {
                    fillRow(image.row(next++), width, s.background);
                    continue;
                }
                for (; next < rowCount && rows[std::size_t(next)] == y; ++next)
                    fillRow(image.row(next), outWidth, s.background);
            }
            continue;
        }
        for (std::int32_t y = first; y <= last; ++y) {
            const std::uint32_t *in = band.data() + std::size_t(y - first) * std::size_t(width);
            if (all) {
                convertRow(in, nullptr, width, s.background, image.row(next++));
                continue;
            }
            for (const std::int32_t copied = next; next < rowCount && rows[std::size_t(next)] == y; ++next) {
                if (next == copied)
                    convertRow(in, columnMap, outWidth, s.background, image.row(next));
                else
                    std::memcpy(image.row(next), image.row(copied), std::size_t(outWidth) * 3);
            }
        }
    }
    s.keepWarnings = false;
    s.wantedRows = {};
    return image;
}

QString TiffReader::warning() const
{
    return QString::fromLocal8Bit(m_state->warning);
}

void TiffReader::throwError(const char *words) const
{
    const State &s = *m_state;
    if (s.readFailed)
        throw streamReadError(s.path);
    throw cannotReadPictureError(QStringLiteral("TIFF"), s.path,
                                 QString::fromLocal8Bit(words && *words ? words : "Not a TIFF file"));
}

bool hasTiffExtension(const QString &fileName)
{
    return fileName.endsWith(QLatin1String(".tif"), Qt::CaseInsensitive)
        || fileName.endsWith(QLatin1String(".tiff"), Qt::CaseInsensitive);
}

bool looksLikeTiff(std::span<const std::uint8_t> head)
{
    if (head.size() < 4)
        return false;
    const bool little = head[0] == 'I' && head[1] == 'I' && head[3] == 0 && (head[2] == 42 || head[2] == 43);
    const bool big = head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43);
    return little || big;
}

std::unique_ptr<PictureReader> openTiff(FileDescriptor file, const QString &path, const ThumbnailOptions &options)
{
    return std::make_unique<TiffReader>(std::move(file), path, options);
}

} // namespace varnello
