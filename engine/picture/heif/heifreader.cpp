#include "picture/heif/heifreader.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <libheif/heif.h>

#include "core/indexerror.h"
#include "core/indexsettings.h"
#include "core/memorybudget.h"
#include "files/filedescriptor.h"
#include "picture/alphacompose.h"
#include "picture/picturemetadata.h"

namespace varnello {

namespace {

// The widest square picture whose RGB pixels stay within maxPictureBytes:
// libheif refuses a larger one while it reads the file, before decoding.
constexpr int maxPictureSide = 26754;
static_assert(std::size_t(maxPictureSide) * maxPictureSide * 3 <= maxPictureBytes);

IndexError heifError(const heif_error &error, const QString &path)
{
    if (error.code == heif_error_Memory_allocation_error)
        return outOfResourcesError(path);
    // libheif ends some of its messages with a line break.
    return IndexError(
        QStringLiteral("HEIF error: %1").arg(QString::fromUtf8(error.message ? error.message : "").trimmed()), path);
}

// libheif reads the file through this, by pread at its own position.
struct FileSource
{
    int fd = -1;
    std::int64_t size = 0;
    std::int64_t position = 0;
    bool readFailed = false;
};

std::int64_t sourcePosition(void *userdata)
{
    return static_cast<FileSource *>(userdata)->position;
}

int sourceRead(void *data, size_t size, void *userdata)
{
    FileSource &source = *static_cast<FileSource *>(userdata);
    auto *out = static_cast<std::uint8_t *>(data);
    const std::int64_t got = readAt(source.fd, out, size, source.position);
    if (got < std::int64_t(size)) {
        // The file shrank under us, or the disk failed.
        source.readFailed = got < 0;
        return 1;
    }
    source.position += got;
    return 0;
}

int sourceSeek(std::int64_t position, void *userdata)
{
    FileSource &source = *static_cast<FileSource *>(userdata);
    if (position < 0 || position > source.size)
        return 1;
    source.position = position;
    return 0;
}

heif_reader_grow_status sourceWait(std::int64_t targetSize, void *userdata)
{
    return targetSize <= static_cast<FileSource *>(userdata)->size ? heif_reader_grow_status_size_reached
                                                                     : heif_reader_grow_status_size_beyond_eof;
}

const heif_reader fileReader = {1, sourcePosition, sourceRead, sourceSeek, sourceWait};

struct ContextDeleter
{
    void operator()(heif_context *context) const { heif_context_free(context); }
};

struct HandleDeleter
{
    void operator()(heif_image_handle *handle) const { heif_image_handle_release(handle); }
};

struct ImageDeleter
{
    void operator()(heif_image *image) const { heif_image_release(image); }
};

struct OptionsDeleter
{
    void operator()(heif_decoding_options *options) const { heif_decoding_options_free(options); }
};

using HandlePointer = std::unique_ptr<heif_image_handle, HandleDeleter>;

// HEIF decodes running in the program now. libheif decodes a grid's tiles
// on threads of its own (eight by default); they are worth starting only
// while cores stand idle, at a run's last pictures or with --jobs 1, and
// only get in the way of the other decodes otherwise.
std::atomic<int> decodesInFlight{0};

class DecodeInFlight
{
public:
    DecodeInFlight() { decodesInFlight.fetch_add(1, std::memory_order_relaxed); }
    ~DecodeInFlight() { decodesInFlight.fetch_sub(1, std::memory_order_relaxed); }
    DecodeInFlight(const DecodeInFlight &) = delete;
    DecodeInFlight &operator=(const DecodeInFlight &) = delete;

    // 0 decodes on the calling thread alone.
    static int tileThreads()
    {
        const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
        const int idle = cores - decodesInFlight.load(std::memory_order_relaxed);
        return idle > 0 ? idle + 1 : 0;
    }
};

// A 0-to-`max` sample as 8 bits, rounded to nearest; with alpha
// (straight, 0 to `max`), composed over an 8-bit background.
struct SampleScale
{
    std::uint64_t max;

    std::uint8_t plain(std::uint64_t value) const { return std::uint8_t((value * 255 + max / 2) / max); }
    std::uint8_t over(std::uint64_t value, std::uint64_t alpha, std::uint64_t background) const
    {
        return composeOver(value, alpha, background, max);
    }
    std::uint8_t overPremultiplied(std::uint64_t value, std::uint64_t alpha, std::uint64_t background) const
    {
        return composeOverPremultiplied(value, alpha, background, max);
    }
};

} // namespace

struct HeifReader::State
{
    QString path;
    FileDescriptor file;
    FileSource source;
    std::unique_ptr<heif_context, ContextDeleter> context;
    HandlePointer primary;
    PictureHeader header;
    TColor background = 0x00FFFFFF;

    [[noreturn]] void fail(const heif_error &error) const
    {
        if (source.readFailed)
            throw streamReadError(path);
        throw heifError(error, path);
    }

    RgbImage decode(const heif_image_handle *handle, std::size_t pictureBytesOutside, const DecodeLimits &limits);
};

HeifReader::HeifReader(FileDescriptor file, const QString &path, const ThumbnailOptions &options)
    : m_state(std::make_unique<State>())
{
    State &s = *m_state;
    s.path = path;
    s.file = std::move(file);
    s.background = options.background;
    s.header.format = PictureFormat::Heif;
    struct stat status {};
    if (::fstat(s.file.get(), &status) != 0)
        throw streamReadError(path);
    s.source.fd = s.file.get();
    s.source.size = status.st_size;

    s.context.reset(heif_context_alloc());
    if (!s.context)
        throw outOfResourcesError(path);
    heif_context_set_maximum_image_size_limit(s.context.get(), maxPictureSide);
    heif_error error = heif_context_read_from_reader(s.context.get(), &fileReader, &s.source, nullptr);
    if (error.code != heif_error_Ok)
        s.fail(error);
    heif_image_handle *primary = nullptr;
    error = heif_context_get_primary_image_handle(s.context.get(), &primary);
    if (error.code != heif_error_Ok)
        s.fail(error);
    s.primary.reset(primary);
    // The size with the file's turn and crop applied, as it will decode.
    s.header.width = heif_image_handle_get_width(primary);
    s.header.height = heif_image_handle_get_height(primary);
    if (s.header.width <= 0 || s.header.height <= 0)
        throw IndexError(QStringLiteral("HEIF error: the picture has no size"), path);

    if (options.srgb) {
        const heif_color_profile_type type = heif_image_handle_get_color_profile_type(primary);
        const std::size_t size = heif_image_handle_get_raw_color_profile_size(primary);
        if ((type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) && size > 0) {
            allocateOrFail(path, [&] { s.header.iccProfile.resize(size); });
            if (heif_image_handle_get_raw_color_profile(primary, s.header.iccProfile.data()).code != heif_error_Ok)
                s.header.iccProfile.clear();
        }
    }
    if (options.metadata) {
        heif_item_id id = 0;
        if (heif_image_handle_get_list_of_metadata_block_IDs(primary, "Exif", &id, 1) == 1) {
            const std::size_t size = heif_image_handle_get_metadata_size(primary, id);
            // The block starts with the offset of the TIFF header from
            // after it; an APP1's "Exif\0\0" goes in front for our EXIF
            // reader. Bounded as an APP1 marker is.
            std::vector<std::uint8_t> block;
            if (size > 4 && size <= 0x10000) {
                block.resize(size);
                if (heif_image_handle_get_metadata(primary, id, block.data()).code == heif_error_Ok) {
                    const std::uint32_t offset = std::uint32_t(block[0]) << 24 | std::uint32_t(block[1]) << 16
                        | std::uint32_t(block[2]) << 8 | block[3];
                    if (offset <= size - 4) {
                        static const std::uint8_t exifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
                        std::vector<std::uint8_t> app1(exifHeader, exifHeader + 6);
                        app1.insert(app1.end(), block.begin() + 4 + offset, block.end());
                        s.header.metadata = pictureMetadataOfBlock(app1.data(), app1.size());
                    }
                }
            }
        }
    }
}

HeifReader::~HeifReader() = default;

const PictureHeader &HeifReader::header() const
{
    return m_state->header;
}

std::optional<RgbImage> HeifReader::preview(PictureSize thumb, const DecodeLimits &limits)
{
    State &s = *m_state;
    const int count = heif_image_handle_get_number_of_thumbnails(s.primary.get());
    if (count <= 0)
        return std::nullopt;
    std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
    heif_image_handle_get_list_of_thumbnail_IDs(s.primary.get(), ids.data(), count);
    HandlePointer best;
    std::int64_t bestPixels = 0;
    for (const heif_item_id id : ids) {
        heif_image_handle *thumbnail = nullptr;
        if (heif_image_handle_get_thumbnail(s.primary.get(), id, &thumbnail).code != heif_error_Ok)
            continue;
        HandlePointer handle(thumbnail);
        const PictureSize size{heif_image_handle_get_width(thumbnail), heif_image_handle_get_height(thumbnail)};
        const std::int64_t pixels = std::int64_t(size.width) * size.height;
        // A thumbnail item too large to decode within a decode's budget is
        // no cheap stand-in: passed over, as one that does not fit.
        const bool cheap = pixels > 0 && std::uint64_t(pixels) < decodeMemoryBudget / 32;
        if (cheap && previewFits(size, thumb) && pixels > bestPixels) {
            bestPixels = pixels;
            best = std::move(handle);
        }
    }
    if (!best)
        return std::nullopt;
    return s.decode(best.get(), 0, limits);
}

RgbImage HeifReader::whole(const DecodeLimits &limits)
{
    State &s = *m_state;
    checkPictureSize(s.header.width, s.header.height, s.path);
    return s.decode(s.primary.get(), std::size_t(s.header.width) * std::size_t(s.header.height) * 3, limits);
}

// The picture of `handle`, turned as the file says, as 8-bit RGB over the
// background. `pictureBytesOutside` of what it returns are held beside
// the decode's budget rather than in it.
RgbImage HeifReader::State::decode(const heif_image_handle *handle, std::size_t pictureBytesOutside,
                                   const DecodeLimits &limits)
{
    // libheif 1.15 cannot be stopped during a decode: the flag is looked at
    // before it and after.
    if (limits.cancel && limits.cancel->load(std::memory_order_relaxed))
        return RgbImage();
    const std::int32_t width = heif_image_handle_get_width(handle);
    const std::int32_t height = heif_image_handle_get_height(handle);
    checkPictureSize(width, height, path);
    const bool alpha = heif_image_handle_has_alpha_channel(handle) != 0;
    const int bits = std::max(heif_image_handle_get_luma_bits_per_pixel(handle),
                              heif_image_handle_get_chroma_bits_per_pixel(handle));
    const bool deep = bits > 8;
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    const std::size_t sampleBytes = deep ? 2 : 1;
    const std::size_t channels = alpha ? 4 : 3;
    // libheif holds the decoded planes (a grid's assembled whole; taken as
    // 4:4:4, as libheif 1.15 does not say the chroma before decoding) while
    // it converts them to the interleaved RGB it returns; the codec's own
    // buffers besides, a frame's worth of tiles at most.
    const std::size_t libraryBytes = pixels * sampleBytes * channels * 2 + (std::size_t(16) << 20);
    const std::size_t pictureBytes = pixels * 3;
    const std::size_t outside = std::min(pictureBytesOutside, pictureBytes);
    const std::size_t ownBytes = libraryBytes + (pictureBytes - outside) + limits.callerBytes;
    if (ownBytes > decodeMemoryBudget)
        throw outOfResourcesError(path);
    if (limits.memory && !limits.memory->hold(ownBytes + outside))
        return RgbImage();

    const heif_chroma chroma = deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                    : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    const std::unique_ptr<heif_decoding_options, OptionsDeleter> options(heif_decoding_options_alloc());
    if (!options)
        throw outOfResourcesError(path);
    heif_image *decoded = nullptr;
    const DecodeInFlight inFlight;
    heif_context_set_max_decoding_threads(context.get(), DecodeInFlight::tileThreads());
    const heif_error error = heif_decode_image(handle, &decoded, heif_colorspace_RGB, chroma, options.get());
    const std::unique_ptr<heif_image, ImageDeleter> image(decoded);
    if (error.code != heif_error_Ok)
        fail(error);
    if (limits.cancel && limits.cancel->load(std::memory_order_relaxed))
        return RgbImage();

    int stride = 0;
    const std::uint8_t *plane = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
    const int planeWidth = heif_image_get_width(decoded, heif_channel_interleaved);
    const int planeHeight = heif_image_get_height(decoded, heif_channel_interleaved);
    const int range = heif_image_get_bits_per_pixel_range(decoded, heif_channel_interleaved);
    if (!plane || planeWidth != width || planeHeight != height || range < 1 || range > 16)
        throw IndexError(QStringLiteral("HEIF error: the decoded picture is not as announced"), path);

    RgbImage out;
    allocateOrFail(path, [&] {
        out.width = width;
        out.height = height;
        out.pixels.resize(pictureBytes);
    });
    const SampleScale scale{(std::uint64_t(1) << range) - 1};
    // 8-bit RGB is what we return already.
    if (!alpha && range == 8 && !deep) {
        for (std::int32_t y = 0; y < height; ++y)
            std::memcpy(out.row(y), plane + std::size_t(y) * std::size_t(stride), std::size_t(width) * 3);
        return out;
    }
    // Deep samples without alpha through a table: a division a sample
    // costs more than the decode's colour conversion.
    if (!alpha) {
        std::vector<std::uint8_t> eight;
        allocateOrFail(path, [&] { eight.resize(std::size_t(scale.max) + 1); });
        for (std::uint64_t value = 0; value <= scale.max; ++value)
            eight[value] = scale.plain(value);
        for (std::int32_t y = 0; y < height; ++y) {
            const std::uint8_t *row = plane + std::size_t(y) * std::size_t(stride);
            std::uint8_t *target = out.row(y);
            const std::size_t samples = std::size_t(width) * 3;
            for (std::size_t i = 0; i < samples; ++i) {
                const std::uint64_t value = deep ? std::uint64_t(row[i * 2] | row[i * 2 + 1] << 8) : row[i];
                target[i] = eight[std::min(value, scale.max)];
            }
        }
        return out;
    }
    const bool premultiplied = alpha && heif_image_is_premultiplied_alpha(decoded);
    const std::uint64_t backgroundSamples[3] = {background & 0xFF, background >> 8 & 0xFF, background >> 16 & 0xFF};
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t *row = plane + std::size_t(y) * std::size_t(stride);
        std::uint8_t *target = out.row(y);
        for (std::int32_t x = 0; x < width; ++x) {
            std::uint64_t sample[4];
            for (std::size_t c = 0; c < channels; ++c) {
                const std::size_t at = (std::size_t(x) * channels + c) * sampleBytes;
                sample[c] = deep ? std::uint64_t(row[at] | row[at + 1] << 8) : row[at];
                // Out-of-range samples from a damaged stream are clamped.
                sample[c] = std::min(sample[c], scale.max);
            }
            for (std::size_t c = 0; c < 3; ++c) {
                target[c] = !alpha ? scale.plain(sample[c])
                    : premultiplied ? scale.overPremultiplied(sample[c], sample[3], backgroundSamples[c])
                                    : scale.over(sample[c], sample[3], backgroundSamples[c]);
            }
            target += 3;
        }
    }
    return out;
}

bool hasHeifExtension(const QString &fileName)
{
    for (const char *extension : {".heic", ".heif", ".hif", ".avif"}) {
        if (fileName.endsWith(QLatin1String(extension), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool looksLikeHeif(std::span<const std::uint8_t> head)
{
    if (head.size() < 12 || std::memcmp(head.data() + 4, "ftyp", 4) != 0)
        return false;
    for (const char *brand : {"heic", "heix", "hevc", "heim", "heis", "hevm", "hevs", "mif1", "msf1", "avif", "avis"}) {
        if (std::memcmp(head.data() + 8, brand, 4) == 0)
            return true;
    }
    return false;
}

std::unique_ptr<PictureReader> openHeif(FileDescriptor file, const QString &path, const ThumbnailOptions &options)
{
    return std::make_unique<HeifReader>(std::move(file), path, options);
}

} // namespace varnello
