#include "picture/tiff/tiffreader.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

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
// in several bands, each decoding the strip from its start.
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
    char words[1024] = {};
    if (!TIFFRGBAImageOK(s.tiff, words))
        throwError(words);
    s.header.width = std::int32_t(width);
    s.header.height = std::int32_t(height);
    s.header.format = PictureFormat::Tiff;

    if (TIFFIsTiled(s.tiff)) {
        std::uint32_t tileRows = 0;
        TIFFGetField(s.tiff, TIFFTAG_TILELENGTH, &tileRows);
        s.segmentRows = tileRows;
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

    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    if (options.autoOrient && TIFFGetField(s.tiff, TIFFTAG_ORIENTATION, &orientation))
        s.header.orientation = orientationFromTag(orientation);
    std::uint32_t profileBytes = 0;
    void *profile = nullptr;
    if (options.srgb && TIFFGetField(s.tiff, TIFFTAG_ICCPROFILE, &profileBytes, &profile) && profile) {
        const auto *bytes = static_cast<const std::uint8_t *>(profile);
        allocateOrFail(path, [&] { s.header.iccProfile.assign(bytes, bytes + profileBytes); });
    }
}

TiffReader::~TiffReader() = default;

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
    // A strip and its compressed data.
    const std::uint64_t libraryBytes = 2 * s.segmentBytes + tiffFixedLibraryBytes;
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

    const std::int32_t *columnMap = all ? nullptr : columns.data();
    const std::int32_t outWidth = image.width;
    const std::int32_t rowCount = image.height;
    std::int32_t next = 0; // the next destination row
    s.keepWarnings = true;
    while (all ? next < height : next < rowCount) {
        if (s.cancel && s.cancel->load(std::memory_order_relaxed))
            return RgbImage();
        const std::int32_t first = all ? next : rows[std::size_t(next)];
        const std::int32_t segmentEnd = std::min(height, (first / segmentRows + 1) * segmentRows);
        const std::int32_t bandEnd = std::min(segmentEnd, first + bandRows);
        // Down to the last row the band needs.
        std::int32_t last = bandEnd - 1;
        if (!all) {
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
        const bool read = TIFFRGBAImageGet(&rgba, band.data(), std::uint32_t(width), std::uint32_t(count));
        if (s.cancelled)
            return RgbImage();
        if (s.readFailed)
            throw streamReadError(s.path);
        if (!read && s.warning[0] == '\0')
            std::snprintf(s.warning, sizeof s.warning, "%s", s.error[0] ? s.error : "Cannot read the picture data");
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
