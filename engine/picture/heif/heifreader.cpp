#include "picture/heif/heifreader.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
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

// An HDR transfer in a picture's colour description (nclx): its samples
// are light levels far above what a sheet shows.
enum class HdrTransfer { None, Pq, Hlg };

// With --srgb, an HDR picture becomes SDR sRGB: its light in cd/m²
// (PQ's EOTF, or HLG's inverse OETF and its OOTF for a 1000 cd/m²
// display), 203 cd/m² (BT.2408's reference white) taken as the sheet's
// white, luminance above 75 % of that rolled off by a rational knee so
// that 1000 cd/m² reaches full white, the hue kept, then the primaries
// turned into BT.709's and sRGB's curve applied.
class HdrToSrgb
{
public:
    HdrToSrgb(HdrTransfer transfer, int primaries, std::uint64_t max) : m_transfer(transfer)
    {
        // Linear RGB to BT.709, and luminance, of BT.2020 (9) and of P3
        // with D65 white (12); BT.709's own otherwise.
        static const double bt2020[9] = {1.6605, -0.5876, -0.0728, -0.1246, 1.1329, -0.0083, -0.0182, -0.1006, 1.1187};
        static const double p3[9] = {1.2249, -0.2247, 0.0, -0.0420, 1.0419, 0.0, -0.0197, -0.0786, 1.0979};
        static const double same[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        const double *matrix = primaries == 9 ? bt2020 : primaries == 12 ? p3 : same;
        std::copy_n(matrix, 9, m_toBt709);
        static const double luma2020[3] = {0.2627, 0.6780, 0.0593};
        static const double lumaP3[3] = {0.2290, 0.6917, 0.0793};
        static const double luma709[3] = {0.2126, 0.7152, 0.0722};
        std::copy_n(primaries == 9 ? luma2020 : primaries == 12 ? lumaP3 : luma709, 3, m_luma);
        // Each sample's linear light: PQ's in cd/m², HLG's of the scene,
        // 0 to 1.
        m_linear.resize(std::size_t(max) + 1);
        for (std::uint64_t value = 0; value <= max; ++value) {
            const double signal = double(value) / double(max);
            m_linear[value] = float(transfer == HdrTransfer::Pq ? pqToNits(signal) : hlgToScene(signal));
        }
        for (std::size_t i = 0; i < srgbSteps; ++i) {
            const double linear = double(i) / double(srgbSteps - 1);
            const double encoded = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
            m_srgb[i] = std::uint8_t(std::lround(std::clamp(encoded, 0.0, 1.0) * 255));
        }
    }

    // One pixel's samples (0 to max) as 8-bit sRGB.
    void convert(const std::uint64_t sample[3], std::uint8_t out[3]) const
    {
        double light[3] = {m_linear[sample[0]], m_linear[sample[1]], m_linear[sample[2]]};
        if (m_transfer == HdrTransfer::Hlg) {
            // The OOTF of a 1000 cd/m² display: system gamma 1.2.
            const double scene = m_luma[0] * light[0] + m_luma[1] * light[1] + m_luma[2] * light[2];
            const double gain = scene > 0 ? 1000.0 * std::pow(scene, 0.2) : 0.0;
            for (double &l : light)
                l *= gain;
        }
        for (double &l : light)
            l /= referenceWhite;
        const double luminance = m_luma[0] * light[0] + m_luma[1] * light[1] + m_luma[2] * light[2];
        const double scale = luminance > 0 ? rolledOff(luminance) / luminance : 0.0;
        for (int c = 0; c < 3; ++c) {
            const double *row = m_toBt709 + c * 3;
            const double value = (row[0] * light[0] + row[1] * light[1] + row[2] * light[2]) * scale;
            out[c] = m_srgb[std::size_t(std::lround(std::clamp(value, 0.0, 1.0) * (srgbSteps - 1)))];
        }
    }

private:
    static constexpr double referenceWhite = 203.0;
    static constexpr double peak = 1000.0 / referenceWhite;
    static constexpr double knee = 0.75;
    static constexpr std::size_t srgbSteps = 16384;

    static double pqToNits(double signal)
    {
        const double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128;
        const double c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32, c3 = 2392.0 / 4096 * 32;
        const double p = std::pow(signal, 1 / m2);
        return 10000.0 * std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1 / m1);
    }

    static double hlgToScene(double signal)
    {
        const double a = 0.17883277, b = 1 - 4 * a, c = 0.5 - a * std::log(4 * a);
        return signal <= 0.5 ? signal * signal / 3 : (std::exp((signal - c) / a) + b) / 12;
    }

    // Up to the knee as it is; above, brought within white, which `peak`
    // reaches.
    static double rolledOff(double luminance)
    {
        if (luminance <= knee)
            return luminance;
        const double over = luminance - knee;
        const double room = 1 - knee;
        return knee + room * over / (over + room) * ((peak - knee) + room) / (peak - knee);
    }

    HdrTransfer m_transfer;
    double m_toBt709[9] = {};
    double m_luma[3] = {};
    std::vector<float> m_linear;
    std::uint8_t m_srgb[srgbSteps] = {};
};

// The HDR transfer and the primaries `handle`'s colour description names;
// `fallback`'s when it has none (a thumbnail described by its picture's).
std::pair<HdrTransfer, int> hdrOf(const heif_image_handle *handle, const heif_image_handle *fallback)
{
    heif_color_profile_nclx *nclx = nullptr;
    if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code != heif_error_Ok || !nclx) {
        const bool undescribed =
            heif_image_handle_get_color_profile_type(handle) == heif_color_profile_type_not_present;
        if (fallback && fallback != handle && undescribed)
            return hdrOf(fallback, nullptr);
        return {HdrTransfer::None, 0};
    }
    const int transfer = nclx->transfer_characteristics;
    const int primaries = nclx->color_primaries;
    heif_nclx_color_profile_free(nclx);
    if (transfer == heif_transfer_characteristic_ITU_R_BT_2100_0_PQ)
        return {HdrTransfer::Pq, primaries};
    if (transfer == heif_transfer_characteristic_ITU_R_BT_2100_0_HLG)
        return {HdrTransfer::Hlg, primaries};
    return {HdrTransfer::None, primaries};
}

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
    // --srgb: HDR pictures are tone-mapped (HdrToSrgb).
    bool srgb = false;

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
    s.srgb = options.srgb;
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
    const std::pair<HdrTransfer, int> hdr =
        srgb ? hdrOf(handle, primary.get()) : std::pair<HdrTransfer, int>{HdrTransfer::None, 0};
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
    const std::uint64_t backgroundSamples[3] = {background & 0xFF, background >> 8 & 0xFF, background >> 16 & 0xFF};
    if (hdr.first != HdrTransfer::None) {
        const HdrToSrgb toSrgb = allocateOrFail(path, [&] { return HdrToSrgb(hdr.first, hdr.second, scale.max); });
        const bool premultipliedAlpha = alpha && heif_image_is_premultiplied_alpha(decoded);
        for (std::int32_t y = 0; y < height; ++y) {
            const std::uint8_t *row = plane + std::size_t(y) * std::size_t(stride);
            std::uint8_t *target = out.row(y);
            for (std::int32_t x = 0; x < width; ++x, target += 3) {
                std::uint64_t sample[4];
                for (std::size_t c = 0; c < channels; ++c) {
                    const std::size_t at = (std::size_t(x) * channels + c) * sampleBytes;
                    sample[c] = std::min<std::uint64_t>(deep ? row[at] | row[at + 1] << 8 : row[at], scale.max);
                }
                // Premultiplied colour is undone before its light is taken.
                if (premultipliedAlpha) {
                    for (int c = 0; c < 3; ++c)
                        sample[c] = sample[3] ? std::min(sample[c] * scale.max / sample[3], scale.max) : 0;
                }
                toSrgb.convert(sample, target);
                if (alpha) {
                    for (int c = 0; c < 3; ++c)
                        target[c] = composeOver(target[c], sample[3] * 255 / scale.max, backgroundSamples[c], 255);
                }
            }
        }
        return out;
    }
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
