#include "picture/png/pngreader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include <unistd.h>

#include <png.h>

#include "core/indexerror.h"
#include "core/indexsettings.h"
#include "core/memorybudget.h"
#include "files/filedescriptor.h"
#include "picture/alphacompose.h"
#include "picture/exiforientation.h"
#include "picture/picturemetadata.h"

namespace varnello {

namespace {

// Read size of the file source: libpng asks for a chunk header at a time.
constexpr std::size_t pngSourceBufferBytes = std::size_t(1) << 16;

// The most an ancillary chunk (a profile, an EXIF block) may take once
// decompressed: far beyond a real one, and a bound on what a hostile one
// costs.
constexpr std::size_t pngChunkBytes = std::size_t(16) << 20;

// What libpng and zlib hold besides the two rows libpng keeps at the widest
// pixel it passes through (16-bit RGBA, 8 bytes).
constexpr std::size_t pngFixedLibraryBytes = std::size_t(1) << 20;

constexpr std::size_t messageBytes = 256;

void copyMessage(char (&to)[messageBytes], const char *message)
{
    std::snprintf(to, sizeof to, "%s", message ? message : "");
}

} // namespace

struct PngReader::State
{
    QString path;
    FileDescriptor file;
    PictureHeader header;
    std::uint8_t background[3] = {};
    int channels = 3; // of a row as the transformations leave it: RGB or RGBA
    bool interlaced = false;
    int passes = 1;

    png_structp png = nullptr;
    png_infop info = nullptr;

    // The file source.
    std::vector<std::uint8_t> buffer;
    std::size_t bufferStart = 0;
    std::size_t bufferEnd = 0;
    off_t nextOffset = 0;
    const std::atomic<bool> *cancel = nullptr;
    bool readFailed = false;
    bool cancelled = false;
    bool outOfMemory = false;

    char error[messageBytes] = {};
    // libpng's first warning while the pixels were read; its complaints
    // about ancillary chunks before them touch no pixel and are not kept.
    char warning[messageBytes] = {};
    bool keepWarnings = false;

    State() = default;
    ~State() { png_destroy_read_struct(&png, &info, nullptr); }
    State(const State &) = delete;
    State &operator=(const State &) = delete;
};

namespace {

using State = PngReader::State;

extern "C" void pngError(png_structp png, png_const_charp message)
{
    State &s = *static_cast<State *>(png_get_error_ptr(png));
    copyMessage(s.error, message);
    png_longjmp(png, 1);
}

extern "C" void pngWarning(png_structp png, png_const_charp message)
{
    State &s = *static_cast<State *>(png_get_error_ptr(png));
    if (s.keepWarnings && s.warning[0] == '\0')
        copyMessage(s.warning, message);
}

extern "C" png_voidp pngMalloc(png_structp png, png_alloc_size_t bytes)
{
    void *memory = std::malloc(bytes);
    if (!memory)
        static_cast<State *>(png_get_mem_ptr(png))->outOfMemory = true;
    return memory;
}

extern "C" void pngFree(png_structp, png_voidp memory)
{
    std::free(memory);
}

// Never throws: a failed read, the end of the file or a cancelled decode is
// libpng's error.
extern "C" void pngRead(png_structp png, png_bytep data, size_t length)
{
    State &s = *static_cast<State *>(png_get_io_ptr(png));
    while (length > 0) {
        if (s.bufferStart == s.bufferEnd) {
            if (s.cancel && s.cancel->load(std::memory_order_relaxed)) {
                s.cancelled = true;
                png_error(png, "Cancelled");
            }
            const std::int64_t got = readAt(s.file.get(), s.buffer.data(), s.buffer.size(), s.nextOffset);
            if (got < 0) {
                s.readFailed = true;
                png_error(png, "Read error");
            }
            if (got == 0)
                png_error(png, s.nextOffset == 0 ? "Empty input file" : "Premature end of PNG file");
            s.nextOffset += got;
            s.bufferStart = 0;
            s.bufferEnd = std::size_t(got);
        }
        const std::size_t part = std::min(length, s.bufferEnd - s.bufferStart);
        std::memcpy(data, s.buffer.data() + s.bufferStart, part);
        s.bufferStart += part;
        data += part;
        length -= part;
    }
}

// Runs `steps`, a function of libpng calls, under libpng's jump. False when
// libpng reported an error. As with libjpeg (picture/jpeg/jpegglue.h):
// `steps` creates no object with a destructor, and what it changes lives
// outside it, captured by reference.
template<typename Steps>
bool pngGuarded(png_structp png, Steps &&steps)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    steps();
    return true;
}

// A row of RGB or RGBA pixels (`channels`) to `width` RGB pixels, pixel x
// taken from columns[x] (x without a map), alpha composed over `background`.
void convertRow(const std::uint8_t *in, int channels, const std::int32_t *columns, std::int32_t width,
                const std::uint8_t *background, std::uint8_t *out)
{
    for (std::int32_t x = 0; x < width; ++x) {
        const std::uint8_t *p = in + std::size_t(columns ? columns[x] : x) * std::size_t(channels);
        if (channels == 3) {
            out[0] = p[0];
            out[1] = p[1];
            out[2] = p[2];
        } else {
            const unsigned a = p[3];
            for (int c = 0; c < 3; ++c)
                out[c] = composeOver(p[c], a, background[c]);
        }
        out += 3;
    }
}

void fillRow(std::uint8_t *out, std::int32_t width, const std::uint8_t *background)
{
    for (std::int32_t x = 0; x < width; ++x, out += 3)
        std::memcpy(out, background, 3);
}

// Chunks not read: text the program never shows, and what the options do
// not ask for, so that their size and damage cost nothing.
void ignoreChunks(png_structp png, const ThumbnailOptions &options)
{
    static const png_byte alwaysIgnored[] = "tEXt\0zTXt\0iTXt\0sPLT\0hIST\0";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, alwaysIgnored, 5);
    if (!options.srgb) {
        static const png_byte profile[] = "iCCP\0";
        png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, profile, 1);
    }
    if (!options.autoOrient && !options.metadata) {
        static const png_byte exif[] = "eXIf\0";
        png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, exif, 1);
    }
}

} // namespace

PngReader::PngReader(FileDescriptor file, const QString &path, const ThumbnailOptions &options)
    : m_state(std::make_unique<State>())
{
    State &s = *m_state;
    s.path = path;
    s.file = std::move(file);
    s.background[0] = std::uint8_t(options.background & 0xFF);
    s.background[1] = std::uint8_t((options.background >> 8) & 0xFF);
    s.background[2] = std::uint8_t((options.background >> 16) & 0xFF);
    allocateOrFail(path, [&] { s.buffer.resize(pngSourceBufferBytes); });
    s.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &s, pngError, pngWarning, &s, pngMalloc, pngFree);
    if (s.png)
        s.info = png_create_info_struct(s.png);
    if (!s.png || !s.info)
        throw outOfResourcesError(path);

    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colourType = 0;
    int interlace = 0;
    const bool read = pngGuarded(s.png, [&] {
        png_set_read_fn(s.png, &s, pngRead);
        // The sides are bounded by the bytes they make (checkPictureSize)
        // before any row is allocated, as in every reader; libpng's own
        // limit of a million would refuse a long panorama.
        png_set_user_limits(s.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
        png_set_chunk_malloc_max(s.png, pngChunkBytes);
        png_set_benign_errors(s.png, 1);
        ignoreChunks(s.png, options);
        png_read_info(s.png, s.info);
        png_get_IHDR(s.png, s.info, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr);

        // Every picture becomes 8-bit RGB, or RGBA when it is transparent
        // (an alpha channel or a tRNS colour), composed here afterwards.
        if (bitDepth == 16)
            png_set_scale_16(s.png);
        png_set_expand(s.png);
        if (!(colourType & PNG_COLOR_MASK_COLOR))
            png_set_gray_to_rgb(s.png);
        s.interlaced = interlace != PNG_INTERLACE_NONE;
        s.passes = png_set_interlace_handling(s.png);
        const bool alpha = (colourType & PNG_COLOR_MASK_ALPHA) || png_get_valid(s.png, s.info, PNG_INFO_tRNS);
        s.channels = alpha ? 4 : 3;
    });
    if (!read)
        throwError();

    s.header.width = std::int32_t(width);
    s.header.height = std::int32_t(height);
    s.header.format = PictureFormat::Png;

    png_uint_32 exifBytes = 0;
    png_bytep exif = nullptr;
    if ((options.autoOrient || options.metadata) && png_get_eXIf_1(s.png, s.info, &exifBytes, &exif) && exif) {
        // The EXIF readers take an APP1 marker's data: the header, then the
        // TIFF structure the chunk holds.
        std::vector<std::uint8_t> block;
        allocateOrFail(path, [&] {
            static const std::uint8_t exifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
            block.assign(std::begin(exifHeader), std::end(exifHeader));
            block.insert(block.end(), exif, exif + exifBytes);
        });
        if (options.autoOrient)
            s.header.orientation = exifOrientationOfBlock(block.data(), block.size());
        if (options.metadata)
            s.header.metadata = pictureMetadataOfBlock(block.data(), block.size());
    }
    png_charp profileName = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileBytes = 0;
    if (options.srgb && png_get_iCCP(s.png, s.info, &profileName, &compression, &profile, &profileBytes) && profile)
        allocateOrFail(path, [&] { s.header.iccProfile.assign(profile, profile + profileBytes); });
}

PngReader::~PngReader() = default;

const PictureHeader &PngReader::header() const
{
    return m_state->header;
}

std::optional<RgbImage> PngReader::sampled(std::span<const std::int32_t> rows, std::span<const std::int32_t> columns,
                                           const DecodeLimits &limits)
{
    return decode(rows, columns, false, limits);
}

RgbImage PngReader::whole(const DecodeLimits &limits)
{
    return *decode({}, {}, true, limits);
}

// The sampled picture, or with `all` the whole one. Row by row, each row
// converted as it comes; an interlaced picture's rows are only complete
// after the last pass, so the rows it needs are kept at full width until
// then.
std::optional<RgbImage> PngReader::decode(std::span<const std::int32_t> rows, std::span<const std::int32_t> columns,
                                          bool all, const DecodeLimits &limits)
{
    State &s = *m_state;
    checkPictureSize(s.header.width, s.header.height, s.path);
    s.cancel = limits.cancel;
    const std::int32_t width = s.header.width;
    const std::int32_t height = s.header.height;
    const std::size_t rowBytes = std::size_t(width) * std::size_t(s.channels);

    std::size_t uniqueRows = 0;
    if (s.interlaced) {
        if (all)
            uniqueRows = std::size_t(height);
        else
            for (std::size_t i = 0; i < rows.size(); ++i)
                uniqueRows += i == 0 || rows[i] != rows[i - 1];
    }
    // A whole interlaced RGB picture is kept in its own rows.
    const bool keptInImage = s.interlaced && all && s.channels == 3;
    const std::size_t keptBytes = s.interlaced && !keptInImage ? uniqueRows * rowBytes : 0;
    const std::size_t scratchBytes = s.interlaced ? 0 : rowBytes;
    const std::size_t imageBytes =
        all ? std::size_t(width) * 3 * std::size_t(height) : rows.size() * columns.size() * 3;
    const std::size_t libraryBytes = 2 * (std::size_t(width) * 8 + 64) + pngFixedLibraryBytes;
    const std::size_t ownBytes = keptBytes + scratchBytes + libraryBytes + s.buffer.size()
        + (all ? 0 : imageBytes + (rows.size() + columns.size()) * sizeof(std::int32_t)) + limits.callerBytes;
    if (ownBytes >= decodeMemoryBudget)
        throw outOfResourcesError(s.path);
    // The whole picture itself is held to maxPictureBytes, outside the budget.
    if (limits.memory && !limits.memory->hold(ownBytes + (all ? imageBytes : 0)))
        return RgbImage();

    RgbImage image;
    std::vector<std::uint8_t> scratch;
    std::vector<std::uint8_t> kept;
    allocateOrFail(s.path, [&] {
        image.width = all ? width : std::int32_t(columns.size());
        image.height = all ? height : std::int32_t(rows.size());
        image.pixels.resize(imageBytes);
        scratch.resize(scratchBytes);
        kept.resize(keptBytes);
    });
    // Interlaced rows not reached show the background: transparent RGBA, or
    // the colour itself.
    if (s.interlaced && s.channels == 3) {
        std::uint8_t *const rowsKept = keptInImage ? image.pixels.data() : kept.data();
        for (std::size_t y = 0; y < (keptInImage ? std::size_t(height) : uniqueRows); ++y)
            fillRow(rowsKept + y * rowBytes, width, s.background);
    }
    const int channels = s.channels;
    const std::int32_t *columnMap = all ? nullptr : columns.data();
    const std::int32_t outWidth = image.width;
    const std::int32_t rowCount = image.height;
    const std::int32_t *rowMap = rows.data();
    std::uint8_t *const keptRows = keptInImage ? image.pixels.data() : kept.data();
    const std::size_t keptRowBytes = keptInImage ? std::size_t(width) * 3 : rowBytes;

    bool started = false;
    std::int32_t next = 0;    // the next destination row (not interlaced)
    std::int32_t reached = 0; // source rows decoded (not interlaced)
    s.error[0] = '\0';
    s.keepWarnings = true;
    const bool decoded = pngGuarded(s.png, [&] {
        png_read_update_info(s.png, s.info);
        if (png_get_channels(s.png, s.info) != channels || png_get_rowbytes(s.png, s.info) != rowBytes)
            png_error(s.png, "Unexpected row layout");
        started = true;
        if (!s.interlaced) {
            for (std::int32_t y = 0; y < height; ++y) {
                if (s.cancel && s.cancel->load(std::memory_order_relaxed)) {
                    s.cancelled = true;
                    return;
                }
                if (all && channels == 3) {
                    png_read_row(s.png, image.row(y), nullptr);
                    reached = y + 1;
                    continue;
                }
                png_read_row(s.png, scratch.data(), nullptr);
                reached = y + 1;
                if (all) {
                    convertRow(scratch.data(), channels, nullptr, width, s.background, image.row(y));
                    continue;
                }
                for (const std::int32_t first = next; next < rowCount && rowMap[next] == y; ++next) {
                    if (next == first)
                        convertRow(scratch.data(), channels, columnMap, outWidth, s.background, image.row(next));
                    else
                        std::memcpy(image.row(next), image.row(first), std::size_t(outWidth) * 3);
                }
            }
            return;
        }
        for (int pass = 0; pass < s.passes; ++pass) {
            std::int32_t wanted = 0; // the next destination row whose source is kept
            std::size_t slot = 0;
            for (std::int32_t y = 0; y < height; ++y) {
                if (s.cancel && s.cancel->load(std::memory_order_relaxed)) {
                    s.cancelled = true;
                    return;
                }
                std::uint8_t *row = nullptr;
                if (all) {
                    row = keptRows + std::size_t(y) * keptRowBytes;
                } else if (wanted < rowCount && rowMap[wanted] == y) {
                    row = keptRows + slot++ * keptRowBytes;
                    while (wanted < rowCount && rowMap[wanted] == y)
                        ++wanted;
                }
                // Rows nobody samples are decoded (the data runs on) but
                // kept nowhere.
                png_read_row(s.png, row, nullptr);
            }
        }
    });
    s.keepWarnings = false;
    if (s.cancelled)
        return RgbImage();
    if (!decoded) {
        if (s.readFailed || !started)
            throwError();
        // Damaged or cut short: what was read stands, with libpng's words.
        if (s.warning[0] == '\0')
            copyMessage(s.warning, s.error);
    }

    if (!s.interlaced) {
        if (all)
            for (std::int32_t y = reached; y < height; ++y)
                fillRow(image.row(y), width, s.background);
        else
            for (; next < rowCount; ++next)
                fillRow(image.row(next), outWidth, s.background);
    } else if (!keptInImage) {
        std::size_t slot = 0;
        for (std::int32_t d = 0; d < rowCount; ++d) {
            if (!all && d > 0 && rowMap[d] == rowMap[d - 1]) {
                std::memcpy(image.row(d), image.row(d - 1), std::size_t(outWidth) * 3);
                continue;
            }
            convertRow(keptRows + slot++ * keptRowBytes, channels, columnMap, outWidth, s.background, image.row(d));
        }
    }
    return image;
}

QString PngReader::warning() const
{
    return QString::fromLocal8Bit(m_state->warning);
}

void PngReader::throwError() const
{
    const State &s = *m_state;
    if (s.readFailed)
        throw streamReadError(s.path);
    if (s.outOfMemory)
        throw outOfResourcesError(s.path);
    throw cannotReadPictureError(QStringLiteral("PNG"), s.path, QString::fromLocal8Bit(s.error));
}

bool hasPngExtension(const QString &fileName)
{
    // An animated PNG is read as a PNG: its first frame, the default image.
    return fileName.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)
        || fileName.endsWith(QLatin1String(".apng"), Qt::CaseInsensitive);
}

bool looksLikePng(std::span<const std::uint8_t> head)
{
    static const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return head.size() >= sizeof signature && std::equal(std::begin(signature), std::end(signature), head.begin());
}

std::unique_ptr<PictureReader> openPng(FileDescriptor file, const QString &path, const ThumbnailOptions &options)
{
    return std::make_unique<PngReader>(std::move(file), path, options);
}

} // namespace varnello
