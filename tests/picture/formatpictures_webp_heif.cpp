/*
 * Makes seeded RGBA test pixels and encodes them as WebP with libwebp and as HEIF with libheif, in
 * memory. Pixels travel as 16-bit samples, four to a pixel, and are narrowed or repacked just
 * before the library takes them. Failed checks throw std::runtime_error, so library objects are
 * either owned by a small struct or released before the result is checked. The last part assembles
 * a tiled HEIF by hand: it encodes each tile as a file of its own, pulls out the coded data and
 * decoder configuration, and writes the surrounding boxes itself.
 */
#include "formatpictures_webp_heif.h"

#include <algorithm>
#include <stdexcept>

#include <libheif/heif.h>
#include <webp/encode.h>
#include <webp/mux.h>

namespace {

// Scatters nearby inputs over all 32 bits by xor-shifts and odd multiplications. Those steps can
// be undone, so different inputs give different outputs.
std::uint32_t mix(std::uint32_t value)
{
    value ^= value >> 16;
    value *= 0x7FEB352Du;
    value ^= value >> 15;
    value *= 0x846CA68Bu;
    value ^= value >> 16;
    return value;
}

void check(bool ok, const char *what)
{
    if (!ok)
        throw std::runtime_error(what);
}

// The message is copied into the exception, so it does not depend on the library's string
// afterwards.
void checkHeif(const heif_error &error)
{
    if (error.code != heif_error_Ok)
        throw std::runtime_error(error.message);
}

// Keeps the low 8 bits of each sample and does not scale, so the input has to be 8-bit already:
// 256 would become 0.
std::vector<std::uint8_t> eightBit(const std::vector<std::uint16_t> &rgba)
{
    return std::vector<std::uint8_t>(rgba.begin(), rgba.end());
}

// One frame for libwebp, sample for sample.
struct Picture
{
    WebPPicture picture;
    Picture(int width, int height, const std::vector<std::uint16_t> &rgba)
    {
        // Has to come first, since it resets the fields that are set below.
        check(WebPPictureInit(&picture), "WebPPictureInit");
        // Set before the import so that the pixels are stored as ARGB and not converted to YUV,
        // which would already lose colour for the lossless kinds.
        picture.use_argb = 1;
        picture.width = width;
        picture.height = height;
        const std::vector<std::uint8_t> bytes = eightBit(rgba);
        // The stride is in bytes, four a pixel. The import makes its own copy, so the narrowed
        // bytes may go when the constructor ends.
        check(WebPPictureImportRGBA(&picture, bytes.data(), width * 4), "WebPPictureImportRGBA");
    }
    ~Picture() { WebPPictureFree(&picture); }
    // A copy would share the pixel buffer and free it twice.
    Picture(const Picture &) = delete;
    Picture &operator=(const Picture &) = delete;
};

WebPConfig webpConfig(bool lossless)
{
    WebPConfig config;
    check(WebPConfigInit(&config), "WebPConfigInit");
    config.lossless = lossless;
    // For lossless coding libwebp reads the quality as effort, not as loss, so 25 with method 0
    // costs file size but no accuracy.
    config.quality = lossless ? 25 : 90;
    config.method = lossless ? 0 : 2;
    // The colour under full transparency is kept, so that a test can
    // compose what it wrote.
    config.exact = 1;
    return config;
}

} // namespace

// Returns four samples a pixel even without alpha, where the fourth is the full value. The ranges
// are laid out in 8-bit terms and then scaled to the depth.
std::vector<std::uint16_t> testRgba(int width, int height, unsigned seed, bool alpha, int bits)
{
    const std::uint32_t max = (1u << bits) - 1;
    std::vector<std::uint16_t> rgba(std::size_t(width) * std::size_t(height) * 4);
    std::size_t i = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The hash depends on the seed and the position alone, so a pixel's noise does not
            // change with the size of the picture. Its separate bytes feed the four channels.
            const std::uint32_t h = mix(seed * 0x9E3779B9u ^ std::uint32_t(y) * 0x85EBCA6Bu ^ std::uint32_t(x));
            // A gradient under the noise, so that lossy coding keeps
            // neighbours apart.
            rgba[i++] = std::uint16_t(((h & 0x3F) + std::uint32_t(x) * 191 / std::max(width, 1)) * max / 255);
            // Green does by row what red does by column: noise up to 63 on a ramp up to 190, so
            // the sum stays below 255. For red at x = 50 of 100 with noise 10, that is 10 + 95 =
            // 105, or 421 at 10 bits.
            rgba[i++] = std::uint16_t((((h >> 8) & 0x3F) + std::uint32_t(y) * 191 / std::max(height, 1)) * max / 255);
            rgba[i++] = std::uint16_t((((h >> 16) & 0x7F) + 64) * max / 255);
            // Setting the low four bits keeps alpha between 15 and 255 before scaling, so no pixel
            // is fully transparent.
            rgba[i++] = std::uint16_t(alpha ? ((h >> 24) | 0x0F) * max / 255 : max);
        }
    }
    return rgba;
}

// Built on the first call and kept until the program ends, so the reference stays valid.
const std::vector<TestWebpKind> &testWebpKinds()
{
    static const std::vector<TestWebpKind> kinds = {
        {"lossy"},
        {"lossy alpha", false, true},
        {"lossless", true},
        {"lossless alpha", true, true},
        {"animated", false, true, true},
    };
    return kinds;
}

// Encodes either a still or a two-frame animation into one buffer, then wraps it again through the
// muxer when there is metadata to add. The samples have to be 8-bit.
std::vector<std::uint8_t> encodeWebp(int width, int height, const std::vector<std::uint16_t> &rgba, bool lossless,
                                     const WebpExtras &extras)
{
    const WebPConfig config = webpConfig(lossless);
    WebPData image;
    WebPDataInit(&image);
    if (extras.animated) {
        WebPAnimEncoderOptions options;
        check(WebPAnimEncoderOptionsInit(&options), "WebPAnimEncoderOptionsInit");
        WebPAnimEncoder *encoder = WebPAnimEncoderNew(width, height, &options);
        check(encoder, "WebPAnimEncoderNew");
        Picture first(width, height, rgba);
        std::vector<std::uint16_t> other(rgba.size());
        // The second frame inverts the colours and keeps the alpha, so a colour of 200 becomes 55
        // and the two frames can be told apart.
        for (std::size_t i = 0; i < other.size(); ++i)
            other[i] = i % 4 == 3 ? rgba[i] : std::uint16_t(255 - rgba[i]);
        Picture second(width, height, other);
        // Timestamps are in milliseconds and mark where a frame starts. The call with no frame at
        // 200 closes the second one, so both last 100. The chain stops at the first failure.
        const bool ok = WebPAnimEncoderAdd(encoder, &first.picture, 0, &config)
            && WebPAnimEncoderAdd(encoder, &second.picture, 100, &config)
            && WebPAnimEncoderAdd(encoder, nullptr, 200, nullptr) && WebPAnimEncoderAssemble(encoder, &image);
        // Deleted before the check, which may throw; the assembled image has its own memory.
        WebPAnimEncoderDelete(encoder);
        check(ok, "WebPAnimEncoder");
    } else {
        Picture picture(width, height, rgba);
        WebPMemoryWriter writer;
        WebPMemoryWriterInit(&writer);
        // Set after the picture's initialisation, which would clear it. The writer collects the
        // output in a growing buffer.
        picture.picture.writer = WebPMemoryWrite;
        picture.picture.custom_ptr = &writer;
        const bool ok = WebPEncode(&config, &picture.picture);
        // The image takes over the writer's buffer, so WebPDataClear frees it later and the writer
        // is not cleared separately.
        image.bytes = writer.mem;
        image.size = writer.size;
        check(ok, "WebPEncode");
    }
    // Without metadata the encoder's own file is returned as it is.
    if (extras.exif.empty() && extras.icc.empty()) {
        std::vector<std::uint8_t> bytes(image.bytes, image.bytes + image.size);
        WebPDataClear(&image);
        return bytes;
    }
    // The 1 asks for a copy, which is why the image can be cleared right away, ahead of the check.
    WebPMux *mux = WebPMuxCreate(&image, 1);
    WebPDataClear(&image);
    check(mux, "WebPMuxCreate");
    // These two only point into the extras; the muxer is told to copy them as well.
    const WebPData exif{extras.exif.data(), extras.exif.size()};
    const WebPData icc{extras.icc.data(), extras.icc.size()};
    WebPData assembled;
    WebPDataInit(&assembled);
    // An empty chunk counts as done, so EXIF and ICC can be given independently. Assembly runs
    // only if the chunks before it went in.
    const bool ok = (extras.exif.empty() || WebPMuxSetChunk(mux, "EXIF", &exif, 1) == WEBP_MUX_OK)
        && (extras.icc.empty() || WebPMuxSetChunk(mux, "ICCP", &icc, 1) == WEBP_MUX_OK)
        && WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK;
    WebPMuxDelete(mux);
    check(ok, "WebPMux");
    std::vector<std::uint8_t> bytes(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    return bytes;
}

// The pixels are made opaque or not to suit the kind; no metadata is added.
std::vector<std::uint8_t> encodeTestWebp(int width, int height, const TestWebpKind &kind, unsigned seed)
{
    WebpExtras extras;
    extras.animated = kind.animated;
    return encodeWebp(width, height, testRgba(width, height, seed, kind.alpha), kind.lossless, extras);
}

const std::vector<TestHeifKind> &testHeifKinds()
{
    static const std::vector<TestHeifKind> kinds = {
        {"HEVC"},
        {"HEVC 10-bit alpha", false, 10, true},
        {"HEVC 12-bit", false, 12},
        // Deeper AV1 is left out: this libaom asserts encoding it.
        {"AV1 alpha", true, 8, true},
    };
    return kinds;
}

namespace {

// Owns what one encode allocates, so that an exception from any check still releases it. The
// encoder starts as null because it is fetched later and that step can fail.
struct HeifContext
{
    heif_context *context = heif_context_alloc();
    heif_encoder *encoder = nullptr;
    heif_encoding_options *options = heif_encoding_options_alloc();
    std::vector<heif_image *> images;
    std::vector<heif_image_handle *> handles;
    ~HeifContext()
    {
        // Images and handles go before the context they were used with.
        for (heif_image *image : images)
            heif_image_release(image);
        for (heif_image_handle *handle : handles)
            heif_image_handle_release(handle);
        heif_encoding_options_free(options);
        if (encoder)
            heif_encoder_release(encoder);
        heif_context_free(context);
    }
};

// Copies RGBA samples into a new interleaved libheif image. The result belongs to the HeifContext,
// so the caller must not release it.
heif_image *heifImage(HeifContext &heif, int width, int height, const std::vector<std::uint16_t> &rgba,
                      const TestHeifKind &kind)
{
    const heif_chroma chroma = kind.bits > 8
        ? (kind.alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
        : (kind.alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    heif_image *image = nullptr;
    checkHeif(heif_image_create(width, height, heif_colorspace_RGB, chroma, &image));
    // Recorded before the next check can throw, so the image is not lost.
    heif.images.push_back(image);
    checkHeif(heif_image_add_plane(image, heif_channel_interleaved, width, height, kind.bits));
    int stride = 0;
    std::uint8_t *plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    const int channels = kind.alpha ? 4 : 3;
    for (int y = 0; y < height; ++y) {
        // Rows are found by the stride libheif reports, which may be larger than the pixels need.
        std::uint8_t *out = plane + std::size_t(y) * std::size_t(stride);
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                // The source has four samples a pixel even when three are written, so the index
                // steps by 4 and the alpha is skipped for RGB.
                const std::uint16_t sample = rgba[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4 + std::size_t(c)];
                // Deeper samples take two bytes, the low one first to match the LE layouts chosen
                // above: 1023 is written as FF 03. Eight-bit samples must already fit a byte.
                if (kind.bits > 8) {
                    *out++ = std::uint8_t(sample & 0xFF);
                    *out++ = std::uint8_t(sample >> 8);
                } else {
                    *out++ = std::uint8_t(sample);
                }
            }
        }
    }
    return image;
}

// Appends a piece of the finished file to the vector passed as user data, and reports success as
// libheif expects.
heif_error writeBytes(heif_context *, const void *data, size_t size, void *userdata)
{
    auto *bytes = static_cast<std::vector<std::uint8_t> *>(userdata);
    bytes->insert(bytes->end(), static_cast<const std::uint8_t *>(data), static_cast<const std::uint8_t *>(data) + size);
    return {heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

} // namespace

// Encodes the main picture first, then its thumbnails with the same encoder and options, then
// attaches the metadata and writes the file. The samples must have the depth the kind names.
std::vector<std::uint8_t> encodeHeif(int width, int height, const std::vector<std::uint16_t> &rgba,
                                     const TestHeifKind &kind, const HeifExtras &extras)
{
    HeifContext heif;
    check(heif.context && heif.options, "heif_context_alloc");
    checkHeif(heif_context_get_encoder_for_format(heif.context, kind.av1 ? heif_compression_AV1 : heif_compression_HEVC,
                                                  &heif.encoder));
    checkHeif(heif_encoder_set_lossy_quality(heif.encoder, 90));
    if (extras.lossless)
        checkHeif(heif_encoder_set_lossless(heif.encoder, 1));
    // The fastest settings: the tests encode many small pictures.
    if (kind.av1)
        heif_encoder_set_parameter(heif.encoder, "speed", "9");
    else
        heif_encoder_set_parameter(heif.encoder, "preset", "ultrafast");
    // The parameter calls above go unchecked, so an encoder without that setting would still be
    // used.
    heif_encoder_set_logging_level(heif.encoder, 0);
    heif.options->image_orientation = heif_orientation(extras.orientation);

    heif_image *image = heifImage(heif, width, height, rgba, kind);
    // "prof" is the type under which HEIF stores a general ICC profile.
    if (!extras.icc.empty())
        checkHeif(heif_image_set_raw_color_profile(image, "prof", extras.icc.data(), extras.icc.size()));
    // Zero means that no colour description is written at all.
    if (extras.transfer != 0) {
        heif_color_profile_nclx *nclx = heif_nclx_color_profile_alloc();
        check(nclx, "heif_nclx_color_profile_alloc");
        nclx->transfer_characteristics = heif_transfer_characteristics(extras.transfer);
        nclx->color_primaries = heif_color_primaries(extras.primaries);
        nclx->matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_601_6;
        nclx->full_range_flag = 1;
        // The result is kept and checked after the description is freed, as the check may throw.
        const heif_error error = heif_image_set_nclx_color_profile(image, nclx);
        heif_nclx_color_profile_free(nclx);
        checkHeif(error);
        // Else libheif leaves the description out, for Apple's readers.
        heif.options->macOS_compatibility_workaround_no_nclx_profile = 0;
    }
    heif_image_handle *handle = nullptr;
    checkHeif(heif_context_encode_image(heif.context, image, heif.encoder, heif.options, &handle));
    heif.handles.push_back(handle);
    for (const HeifThumbnail &thumbnail : extras.thumbnails) {
        std::vector<std::uint16_t> small(std::size_t(thumbnail.width) * std::size_t(thumbnail.height) * 4);
        for (int y = 0; y < thumbnail.height; ++y) {
            for (int x = 0; x < thumbnail.width; ++x) {
                // Takes the nearest source pixel by integer scaling. With a height of 100 and a
                // thumbnail of 25 rows, row 3 reads source row 12. The result stays below the
                // source size, because y is below the thumbnail's height.
                const std::size_t from = (std::size_t(y * height / thumbnail.height) * std::size_t(width)
                                          + std::size_t(x * width / thumbnail.width)) * 4;
                std::copy_n(rgba.begin() + std::ptrdiff_t(from), 4,
                            small.begin() + std::ptrdiff_t((std::size_t(y) * std::size_t(thumbnail.width) + std::size_t(x)) * 4));
            }
        }
        // Inverting against the depth's maximum, 1023 at 10 bits, leaves alpha alone and makes the
        // thumbnail differ visibly from its main picture.
        if (thumbnail.inverted) {
            const std::uint16_t max = std::uint16_t((1 << kind.bits) - 1);
            for (std::size_t i = 0; i < small.size(); ++i) {
                if (i % 4 != 3)
                    small[i] = std::uint16_t(max - small[i]);
            }
        }
        heif_image *thumbImage = heifImage(heif, thumbnail.width, thumbnail.height, small, kind);
        heif_image_handle *thumbHandle = nullptr;
        checkHeif(heif_context_encode_image(heif.context, thumbImage, heif.encoder, heif.options, &thumbHandle));
        heif.handles.push_back(thumbHandle);
        // libheif 1.15 passes this call's two images on to its context in
        // the other order: the thumbnail goes first to come out as one.
        checkHeif(heif_context_assign_thumbnail(heif.context, thumbHandle, handle));
    }
    // Names the main picture explicitly, since the file may by now hold thumbnails as well.
    checkHeif(heif_context_set_primary_image(heif.context, handle));
    if (!extras.exif.empty())
        checkHeif(heif_context_add_exif_metadata(heif.context, handle, extras.exif.data(), int(extras.exif.size())));
    std::vector<std::uint8_t> bytes;
    // The 1 is the version of the writer structure; the output vector reaches writeBytes as the
    // last argument of the write call.
    heif_writer writer{1, writeBytes};
    checkHeif(heif_context_write(heif.context, &writer, &bytes));
    return bytes;
}

std::vector<std::uint8_t> encodeTestHeif(int width, int height, const TestHeifKind &kind, unsigned seed,
                                         const HeifExtras &extras)
{
    return encodeHeif(width, height, testRgba(width, height, seed, kind.alpha, kind.bits), kind, extras);
}

namespace {

// Reads up to 8 bytes, the highest first. Zero bytes give 0, which the iloc reading relies on for
// fields declared absent.
std::uint64_t bigEndian(const std::uint8_t *p, int bytes)
{
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | p[i];
    return value;
}

// The counterpart of bigEndian, for up to 8 bytes. Higher bits that do not fit are dropped:
// 0x10203 in 2 bytes becomes 02 03.
void put(std::vector<std::uint8_t> &out, std::uint64_t value, int bytes)
{
    std::uint8_t big[8];
    for (int i = 0; i < bytes; ++i)
        big[i] = std::uint8_t(value >> (8 * (bytes - 1 - i)));
    out.insert(out.end(), big, big + bytes);
}

// Appends exactly four characters, without the terminator.
void putType(std::vector<std::uint8_t> &out, const char *type)
{
    out.insert(out.end(), type, type + 4);
}

// A box of `type` around `body`; a full box when `version` is not negative.
std::vector<std::uint8_t> box(const char *type, const std::vector<std::uint8_t> &body, int version = -1,
                              std::uint32_t flags = 0)
{
    // The size field counts the header too, so a 4-byte body in a full box gives 16. All 12 header
    // bytes are filled in below, but a plain box copies just the first 8, leaving out version and
    // flags.
    const std::size_t headerBytes = version >= 0 ? 12 : 8;
    const std::uint64_t size = body.size() + headerBytes;
    std::uint8_t header[12] = {std::uint8_t(size >> 24), std::uint8_t(size >> 16), std::uint8_t(size >> 8),
                               std::uint8_t(size), std::uint8_t(type[0]), std::uint8_t(type[1]),
                               std::uint8_t(type[2]), std::uint8_t(type[3]), std::uint8_t(version),
                               std::uint8_t(flags >> 16), std::uint8_t(flags >> 8), std::uint8_t(flags)};
    std::vector<std::uint8_t> out(header, header + headerBytes);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The first box of `type` in [begin, end), walking into the containers
// named: its body (after a full box's version and flags when `full`).
struct Span
{
    // Points into the caller's file bytes, which have to stay alive while the span is used.
    const std::uint8_t *begin;
    const std::uint8_t *end;
};

// Scans the boxes at one level; to go deeper, the caller passes the span it got for the container.
Span findBox(Span within, const char *type, bool full)
{
    const std::uint8_t *p = within.begin;
    while (p + 8 <= within.end) {
        const std::uint64_t size = bigEndian(p, 4);
        // A size of at least 8 guarantees progress. The special sizes 0 (to the end) and 1 (64-bit
        // size follows) of the format are refused here.
        check(size >= 8 && p + size <= within.end, "box size");
        if (std::equal(p + 4, p + 8, type))
            return {p + 8 + (full ? 4 : 0), p + size};
        p += size;
    }
    throw std::runtime_error(std::string("no box ") + type);
}

// What a single-picture HEVC file from libheif holds: its hvcC box whole
// and its coded data.
struct CodedTile
{
    std::vector<std::uint8_t> hvcC;
    std::vector<std::uint8_t> data;
};

// Steps down meta, iprp and ipco to the hvcC box, then follows iloc to the coded bytes. It takes
// the first hvcC found, so it is meant for a file with one item.
CodedTile codedTile(const std::vector<std::uint8_t> &file)
{
    const Span all{file.data(), file.data() + file.size()};
    const Span meta = findBox(all, "meta", true);
    const Span iprp = findBox(meta, "iprp", false);
    const Span ipco = findBox(iprp, "ipco", false);
    const Span hvcC = findBox(ipco, "hvcC", false);
    CodedTile tile;
    // findBox returns the body, so going back 8 bytes includes the header and the box can be
    // copied into another file unchanged.
    tile.hvcC.assign(hvcC.begin - 8, hvcC.end);
    // The item's one extent, by the sizes the iloc box declares.
    const Span iloc = findBox(meta, "iloc", false);
    const int version = iloc.begin[0];
    // The box was asked for as a plain one, so its version is still in front; the 4 bytes skipped
    // here are version and flags.
    const std::uint8_t *p = iloc.begin + 4;
    // Each half byte gives the width of a field: 0x44 means 4-byte offsets and 4-byte lengths.
    const int offsetSize = p[0] >> 4;
    const int lengthSize = p[0] & 15;
    const int baseOffsetSize = p[1] >> 4;
    // In version 0 these four bits are reserved, so they are not taken for a size.
    const int indexSize = version >= 1 ? p[1] & 15 : 0;
    p += 2;
    // Version 2 widens both the item count and the item ID to 4 bytes.
    const int idBytes = version == 2 ? 4 : 2;
    const std::uint64_t items = bigEndian(p, idBytes);
    check(items == 1, "one item");
    p += idBytes;
    p += idBytes; // item ID
    if (version >= 1)
        p += 2; // construction method
    p += 2;     // data reference index
    const std::uint64_t base = bigEndian(p, baseOffsetSize);
    p += baseOffsetSize;
    check(bigEndian(p, 2) == 1, "one extent");
    p += 2 + indexSize;
    // The base is 0 when its width is 0, and the extent's offset is then counted from the start of
    // the file.
    const std::uint64_t offset = base + bigEndian(p, offsetSize);
    p += offsetSize;
    const std::uint64_t length = bigEndian(p, lengthSize);
    check(offset + length <= file.size(), "extent");
    tile.data.assign(file.begin() + std::ptrdiff_t(offset), file.begin() + std::ptrdiff_t(offset + length));
    return tile;
}

} // namespace

// Builds a file whose primary item is a grid over separately coded HEVC tiles. The boxes refer to
// each other by item ID, property index and file offset, so the orders chosen below have to agree.
std::vector<std::uint8_t> encodeHeifGrid(int width, int height, const std::vector<std::uint16_t> &rgba,
                                         int tileWidth, int tileHeight)
{
    // Rounds up, so a width of 100 with tiles of 64 gives (100 + 63) / 64 = 2 columns.
    const int columns = (width + tileWidth - 1) / tileWidth;
    const int rows = (height + tileHeight - 1) / tileHeight;
    std::vector<CodedTile> tiles;
    std::vector<std::uint16_t> tilePixels(std::size_t(tileWidth) * std::size_t(tileHeight) * 4);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            for (int y = 0; y < tileHeight; ++y) {
                // Past the edge the last row and column are repeated, so tiles are full size and
                // the shared buffer is overwritten completely for each one.
                const int sourceY = std::min(row * tileHeight + y, height - 1);
                for (int x = 0; x < tileWidth; ++x) {
                    const int sourceX = std::min(column * tileWidth + x, width - 1);
                    std::copy_n(rgba.begin() + std::ptrdiff_t((std::size_t(sourceY) * std::size_t(width) + std::size_t(sourceX)) * 4), 4,
                                tilePixels.begin() + std::ptrdiff_t((std::size_t(y) * std::size_t(tileWidth) + std::size_t(x)) * 4));
                }
            }
            tiles.push_back(codedTile(encodeHeif(tileWidth, tileHeight, tilePixels, {"HEVC"})));
        }
    }

    // Item 1 is the grid, items 2 on the tiles, row by row. Properties:
    // each distinct hvcC, then the tiles' ispe, then the grid's.
    const std::uint32_t tileCount = std::uint32_t(tiles.size());
    std::vector<std::vector<std::uint8_t>> configs;
    std::vector<std::size_t> configOf;
    for (const CodedTile &tile : tiles) {
        // Tiles with identical configuration bytes share one property. For configurations A, B, A
        // the list holds two and configOf becomes 0, 1, 0.
        auto found = std::find(configs.begin(), configs.end(), tile.hvcC);
        if (found == configs.end())
            found = configs.insert(configs.end(), tile.hvcC);
        configOf.push_back(std::size_t(found - configs.begin()));
    }
    const bool wide = width > 0xFFFF || height > 0xFFFF;
    // Version, flags, then rows and columns less one, in a byte each, so a side can have up to 256
    // tiles. Flag 1 announces 4-byte dimensions instead of 2-byte ones.
    std::vector<std::uint8_t> gridData = {0, std::uint8_t(wide ? 1 : 0), std::uint8_t(rows - 1), std::uint8_t(columns - 1)};
    put(gridData, std::uint64_t(width), wide ? 4 : 2);
    put(gridData, std::uint64_t(height), wide ? 4 : 2);

    std::vector<std::uint8_t> hdlr;
    // A zero field, the handler type "pict", 12 reserved bytes and an empty name.
    put(hdlr, 0, 4);
    putType(hdlr, "pict");
    for (int reserved = 0; reserved < 3; ++reserved)
        put(hdlr, 0, 4);
    hdlr.push_back(0);
    std::vector<std::uint8_t> pitm;
    // The grid, item 1, is the primary item.
    put(pitm, 1, 2);
    std::vector<std::uint8_t> iinf;
    put(iinf, tileCount + 1, 2);
    for (std::uint32_t id = 1; id <= tileCount + 1; ++id) {
        std::vector<std::uint8_t> infe;
        put(infe, id, 2);
        put(infe, 0, 2);
        putType(infe, id == 1 ? "grid" : "hvc1");
        infe.push_back(0);
        // Flag 1 marks an item as hidden, so a reader shows the grid and not the single tiles.
        const std::vector<std::uint8_t> entry = box("infe", infe, 2, id == 1 ? 0 : 1);
        iinf.insert(iinf.end(), entry.begin(), entry.end());
    }
    // Says that item 1 is derived from the tiles. Their order here is the order in which the grid
    // is filled, so it has to stay row by row.
    std::vector<std::uint8_t> dimg;
    put(dimg, 1, 2);
    put(dimg, tileCount, 2);
    for (std::uint32_t id = 2; id <= tileCount + 1; ++id)
        put(dimg, id, 2);
    const std::vector<std::uint8_t> iref = box("iref", box("dimg", dimg), 0);
    std::vector<std::uint8_t> ipco;
    for (const std::vector<std::uint8_t> &config : configs)
        ipco.insert(ipco.end(), config.begin(), config.end());
    std::vector<std::uint8_t> ispe;
    put(ispe, std::uint64_t(tileWidth), 4);
    put(ispe, std::uint64_t(tileHeight), 4);
    const std::vector<std::uint8_t> tileIspe = box("ispe", ispe, 0);
    ispe.clear();
    put(ispe, std::uint64_t(width), 4);
    put(ispe, std::uint64_t(height), 4);
    const std::vector<std::uint8_t> gridIspe = box("ispe", ispe, 0);
    ipco.insert(ipco.end(), tileIspe.begin(), tileIspe.end());
    ipco.insert(ipco.end(), gridIspe.begin(), gridIspe.end());
    // Property indices count from 1 in the order of ipco. With two configurations they are 1 and
    // 2, the tile size is 3 and the grid size 4.
    const std::size_t tileIspeIndex = configs.size() + 1;
    // Wide (15-bit) property indices: there may be many configurations.
    std::vector<std::uint8_t> ipma;
    put(ipma, tileCount + 1, 4);
    // Item 1 has a single property, the size of the whole picture.
    put(ipma, 1, 2);
    ipma.push_back(1);
    put(ipma, tileIspeIndex + 1, 2);
    for (std::uint32_t t = 0; t < tileCount; ++t) {
        put(ipma, t + 2, 2);
        ipma.push_back(2);
        // The top bit marks the property as essential, since a tile cannot be decoded without it;
        // configuration 0 is written as 0x8001. The size that follows is not marked.
        put(ipma, 0x8000 | (configOf[t] + 1), 2);
        put(ipma, tileIspeIndex, 2);
    }
    std::vector<std::uint8_t> iprp = box("ipco", ipco);
    const std::vector<std::uint8_t> ipmaBox = box("ipma", ipma, 0, 1);
    iprp.insert(iprp.end(), ipmaBox.begin(), ipmaBox.end());
    iprp = box("iprp", iprp);

    // The iloc box's size does not depend on the offsets it holds.
    const auto ilocBox = [&](std::uint64_t dataStart) {
        // Declares 4-byte offsets and lengths and no base offset, so the offsets below count from
        // the start of the file.
        std::vector<std::uint8_t> iloc = {0x44, 0x00};
        put(iloc, tileCount + 1, 2);
        std::uint64_t at = dataStart;
        for (std::uint32_t id = 1; id <= tileCount + 1; ++id) {
            const std::uint64_t length = id == 1 ? gridData.size() : tiles[id - 2].data.size();
            put(iloc, id, 2);
            put(iloc, 0, 2);
            put(iloc, 1, 2);
            put(iloc, at, 4);
            put(iloc, length, 4);
            // Items are laid end to end, grid first and then tiles, which has to match how mdat is
            // filled. With data at 1000 and 8 bytes of grid data, item 2 starts at 1008.
            at += length;
        }
        return box("iloc", iloc, 0);
    };
    std::vector<std::uint8_t> ftyp;
    // Major brand, a minor version of 0, then the compatible brands.
    putType(ftyp, "heic");
    put(ftyp, 0, 4);
    putType(ftyp, "mif1");
    putType(ftyp, "heic");
    const std::vector<std::uint8_t> ftypBox = box("ftyp", ftyp);
    const auto metaBox = [&](std::uint64_t dataStart) {
        // The handler comes first in a meta box; the other parts follow it.
        std::vector<std::uint8_t> meta = box("hdlr", hdlr, 0);
        for (const std::vector<std::uint8_t> &part :
             {box("pitm", pitm, 0), ilocBox(dataStart), box("iinf", iinf, 0), iref, iprp})
            meta.insert(meta.end(), part.begin(), part.end());
        return box("meta", meta, 0);
    };
    // The offsets depend on the size of meta, which contains them. So meta is built once with a
    // dummy start to measure it, and again below with the real one. The 8 is the mdat header.
    const std::uint64_t dataStart = ftypBox.size() + metaBox(0).size() + 8;
    std::vector<std::uint8_t> mdat = gridData;
    for (const CodedTile &tile : tiles)
        mdat.insert(mdat.end(), tile.data.begin(), tile.data.end());
    std::vector<std::uint8_t> file = ftypBox;
    const std::vector<std::uint8_t> meta = metaBox(dataStart);
    const std::vector<std::uint8_t> mdatBox = box("mdat", mdat);
    // The order ftyp, meta, mdat is the one the data start was computed for; anything put in
    // between would shift the offsets.
    file.insert(file.end(), meta.begin(), meta.end());
    file.insert(file.end(), mdatBox.begin(), mdatBox.end());
    return file;
}
