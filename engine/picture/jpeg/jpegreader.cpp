#include "picture/jpeg/jpegreader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <jerror.h>

#include "core/indexerror.h"
#include "core/indexsettings.h"
#include "core/memorybudget.h"
#include "files/filedescriptor.h"
#include "picture/exiforientation.h"
#include "picture/picturemetadata.h"
#include "picture/jpeg/jpegglue.h"

namespace varnello {

namespace {

// How libjpeg hands over a row, and so how it becomes RGB.
enum class PixelLayout { Rgb, Grey, GreyIndexed, InvertedCmyk };

// Output pixel x of a row is input pixel column(x).
template<typename Column>
void convertPixels(PixelLayout layout, const JSAMPLE *levels, const JSAMPLE *in, Column column,
                   std::int32_t width, std::uint8_t *out)
{
    switch (layout) {
    case PixelLayout::Rgb:
        for (std::int32_t x = 0; x < width; ++x) {
            const JSAMPLE *p = in + std::size_t(column(x)) * 3;
            out[0] = p[0];
            out[1] = p[1];
            out[2] = p[2];
            out += 3;
        }
        break;
    case PixelLayout::Grey:
        for (std::int32_t x = 0; x < width; ++x) {
            out[0] = out[1] = out[2] = in[column(x)];
            out += 3;
        }
        break;
    case PixelLayout::GreyIndexed:
        for (std::int32_t x = 0; x < width; ++x) {
            out[0] = out[1] = out[2] = levels[in[column(x)]];
            out += 3;
        }
        break;
    case PixelLayout::InvertedCmyk:
        // Adobe writes CMYK inverted (0 = full ink), which is what cameras
        // and editors produce.
        for (std::int32_t x = 0; x < width; ++x) {
            const JSAMPLE *p = in + std::size_t(column(x)) * 4;
            const unsigned k = p[3];
            out[0] = std::uint8_t((p[0] * k + 127) / 255);
            out[1] = std::uint8_t((p[1] * k + 127) / 255);
            out[2] = std::uint8_t((p[2] * k + 127) / 255);
            out += 3;
        }
        break;
    }
}

// The one conversion of a decoded row to `width` RGB pixels: pixel x is
// input pixel columns[x], or x without a column map. An RGB row decoded
// straight into its place (`in` is `out`, no map) is already done.
void convertRow(PixelLayout layout, const JSAMPLE *levels, const JSAMPLE *in, const std::int32_t *columns,
                std::int32_t width, std::uint8_t *out)
{
    if (columns)
        convertPixels(layout, levels, in, [columns](std::int32_t x) { return columns[x]; }, width, out);
    else if (in != out)
        convertPixels(layout, levels, in, [](std::int32_t x) { return x; }, width, out);
}

// The first EXIF block the header kept, if any.
jpeg_saved_marker_ptr exifMarker(const jpeg_decompress_struct &info)
{
    static const char exifHeader[] = "Exif\0";
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1 && marker->data_length >= 6
            && std::memcmp(marker->data, exifHeader, 6) == 0)
            return marker;
    }
    return nullptr;
}

// The orientation from the first EXIF block the header kept.
Orientation exifOrientationOfMarkers(const jpeg_decompress_struct &info)
{
    const jpeg_saved_marker_ptr marker = exifMarker(info);
    return marker ? exifOrientationOfBlock(marker->data, marker->data_length) : Orientation::Normal;
}

// Where decoded rows go. Destination row d shows source row rows[d] and
// destination column x source column columns[x]; without maps (a whole or
// reduced decode) every row and column in order.
struct RowTarget
{
    RgbImage *image = nullptr;
    const std::int32_t *rows = nullptr;
    const std::int32_t *columns = nullptr;
    std::uint8_t *scratch = nullptr;
    PixelLayout layout = PixelLayout::Rgb;
    // Rows nobody samples are skipped (jpeg_skip_scanlines): whole block
    // rows are only entropy-decoded; within a block row, and around it when
    // fancy upsampling needs the neighbouring rows, libjpeg upsamples but
    // does not colour-convert them. Never when dithering: its error runs
    // down every row, and skipped rows would not carry it.
    bool skipRows = false;
    const std::atomic<bool> *cancel = nullptr;
    bool cancelled = false;
};

void copyScanlines(jpeg_decompress_struct &info, RowTarget &target)
{
    RgbImage &image = *target.image;
    const JSAMPLE *levels = target.layout == PixelLayout::GreyIndexed ? info.colormap[0] : nullptr;
    while (info.output_scanline < info.output_height) {
        if (target.cancel && target.cancel->load(std::memory_order_relaxed)) {
            target.cancelled = true;
            return;
        }
        std::uint8_t *out = image.row(std::int32_t(info.output_scanline));
        JSAMPROW row = target.layout == PixelLayout::Rgb ? out : target.scratch;
        // A memory source never suspends; should a row still not come, the
        // finish after reports the short picture.
        if (jpeg_read_scanlines(&info, &row, 1) != 1)
            break;
        convertRow(target.layout, levels, row, nullptr, image.width, out);
    }
}

void copySampledScanlines(jpeg_decompress_struct &info, RowTarget &target)
{
    RgbImage &image = *target.image;
    const JSAMPLE *levels = target.layout == PixelLayout::GreyIndexed ? info.colormap[0] : nullptr;
    const std::size_t rowBytes = std::size_t(image.width) * 3;
    const JDIMENSION lastRow = info.output_height - 1;
    std::int32_t next = 0; // next destination row
    while (info.output_scanline < info.output_height) {
        if (target.cancel && target.cancel->load(std::memory_order_relaxed)) {
            target.cancelled = true;
            return;
        }
        // The last row is always read, never skipped to: skipping to the end
        // would leave the rest of the file unread, and with it any error
        // there that a whole decode reports.
        const JDIMENSION wanted = next < image.height ? JDIMENSION(target.rows[next]) : lastRow;
        if (target.skipRows && wanted > info.output_scanline) {
            jpeg_skip_scanlines(&info, wanted - info.output_scanline);
            continue;
        }
        const std::int32_t y = std::int32_t(info.output_scanline);
        JSAMPROW row = target.scratch;
        if (jpeg_read_scanlines(&info, &row, 1) != 1)
            break;
        if (next < image.height && target.rows[next] == y) {
            convertRow(target.layout, levels, row, target.columns, image.width, image.row(next));
            // Enlarging repeats source rows.
            for (++next; next < image.height && target.rows[next] == y; ++next)
                std::memcpy(image.row(next), image.row(next - 1), rowBytes);
        }
    }
}

// Ends a decode whose rows are all out. The picture is complete: what
// follows it is not read, for jpeg_finish_decompress would read on to the
// end-of-image marker through however long a tail. Releases libjpeg's
// buffers, which the decode's reservation counted.
void endDecompress(jpeg_decompress_struct &info)
{
    if (info.output_scanline < info.output_height)
        ERREXIT(&info, JERR_TOO_LITTLE_DATA);
    jpeg_abort_decompress(&info);
}

} // namespace

struct JpegReader::State
{
    QString path;
    FileDescriptor file;
    std::vector<JOCTET> buffer; // the file source's
    JpegFileSource fileSource {};
    const std::uint8_t *data = nullptr;
    std::size_t size = 0;

    PictureHeader header;
    PixelLayout layout = PixelLayout::Rgb;
    bool fullGrey = false;
    // The EXIF thumbnail, kept with ThumbnailOptions::previews.
    std::vector<std::uint8_t> preview;

    jpeg_decompress_struct info {};
    JpegErrorManager errors {};

    State() { installErrorManager(errors, reinterpret_cast<j_common_ptr>(&info)); }
    ~State() { jpeg_destroy_decompress(&info); }
    State(const State &) = delete;
    State &operator=(const State &) = delete;

    j_common_ptr common() { return reinterpret_cast<j_common_ptr>(&info); }
};

JpegReader::JpegReader(FileDescriptor file, const QString &path, const ThumbnailOptions &options)
    : m_state(std::make_unique<State>())
{
    m_state->path = path;
    m_state->file = std::move(file);
    try {
        m_state->buffer.resize(jpegSourceBufferBytes);
    } catch (const std::bad_alloc &) {
        throw outOfStreamMemoryError(path);
    }
    m_state->fileSource.fd = m_state->file.get();
    m_state->fileSource.buffer = m_state->buffer.data();
    readHeader(options);
}

JpegReader::JpegReader(const std::uint8_t *data, std::size_t size, const ThumbnailOptions &options)
    : m_state(std::make_unique<State>())
{
    m_state->data = data;
    m_state->size = size;
    readHeader(options);
}

JpegReader::~JpegReader() = default;

const PictureHeader &JpegReader::header() const
{
    return m_state->header;
}

void JpegReader::readHeader(const ThumbnailOptions &options)
{
    State &s = *m_state;
    // The 256 grey levels of the smooth mode average better than dithered
    // ones; the EXIF block is kept only when it will be read.
    const bool fullGrey = options.smooth;
    const bool keepExif = options.autoOrient || options.metadata || options.srgb || options.previews;
    const bool fromFile = s.file.isOpen();
    s.fullGrey = fullGrey;
    // libjpeg's malloc'ed copy of the ICC profile.
    JOCTET *icc = nullptr;
    unsigned iccSize = 0;
    const bool read = jpegGuarded(s.errors, s.common(), [&] {
        jpeg_create_decompress(&s.info);
        s.info.mem->max_memory_to_use = long(decodeMemoryBudget);
        if (fromFile)
            useFileSource(&s.info, &s.fileSource);
        else
            useMemorySource(&s.info, s.data, s.size);
        if (keepExif)
            jpeg_save_markers(&s.info, JPEG_APP0 + 1, 0xFFFF);
        if (options.srgb)
            jpeg_save_markers(&s.info, JPEG_APP0 + 2, 0xFFFF);
        jpeg_read_header(&s.info, TRUE);
        // A damaged profile is none (and libjpeg's warning).
        if (options.srgb && !jpeg_read_icc_profile(&s.info, &icc, &iccSize))
            icc = nullptr;

        s.info.scale_num = 1;
        s.info.scale_denom = 1;
        s.info.dct_method = JDCT_ISLOW;
        s.info.do_fancy_upsampling = TRUE;
        s.info.do_block_smoothing = TRUE;
        s.info.buffered_image = FALSE;
        if (s.info.num_components == 1 && fullGrey) {
            s.info.out_color_space = JCS_GRAYSCALE;
            s.layout = PixelLayout::Grey;
        } else if (s.info.num_components == 1) {
            s.info.out_color_space = JCS_GRAYSCALE;
            s.info.quantize_colors = TRUE;
            s.info.desired_number_of_colors = 236;
            s.info.dither_mode = JDITHER_FS;
            s.layout = PixelLayout::GreyIndexed;
        } else if (s.info.num_components == 4) {
            s.info.out_color_space = JCS_CMYK;
            s.layout = PixelLayout::InvertedCmyk;
        } else {
            s.info.out_color_space = JCS_RGB;
            s.layout = PixelLayout::Rgb;
        }
        jpeg_calc_output_dimensions(&s.info);
    });
    const std::unique_ptr<JOCTET, decltype(&std::free)> iccOwner(icc, &std::free);
    if (!read)
        throwDecodeError();
    if (icc)
        allocateOrFail(s.path, [&] { s.header.iccProfile.assign(icc, icc + iccSize); });
    s.header.width = std::int32_t(s.info.output_width);
    s.header.height = std::int32_t(s.info.output_height);
    s.header.progressive = jpeg_has_multiple_scans(&s.info);
    if (options.autoOrient)
        s.header.orientation = exifOrientationOfMarkers(s.info);
    if (options.metadata) {
        if (const jpeg_saved_marker_ptr marker = exifMarker(s.info))
            s.header.metadata = pictureMetadataOfBlock(marker->data, marker->data_length);
    }
    if (options.srgb || options.previews) {
        if (const jpeg_saved_marker_ptr marker = exifMarker(s.info)) {
            ExifPictureFacts facts = allocateOrFail(
                s.path, [&] { return exifPictureFactsOfBlock(marker->data, marker->data_length); });
            // An embedded profile says more than the EXIF note.
            s.header.exifAdobeRgb = options.srgb && facts.adobeRgb && s.header.iccProfile.empty();
            if (options.previews)
                s.preview = std::move(facts.thumbnail);
        }
    }
}

void JpegReader::prepare() const
{
    checkPictureSize(m_state->header.width, m_state->header.height, m_state->path);
}

// Holds what the decode needs at most from the run's budget: `ownBytes`
// within decodeMemoryBudget, `pictureBytes` outside it, and libjpeg's
// share. Then sets up libjpeg's own buffers within what the budget leaves
// it (and, for a progressive picture, reads all its scans), so that a
// picture libjpeg cannot hold fails before ours is allocated. False when
// the decode was cancelled meanwhile.
bool JpegReader::startDecoding(std::size_t ownBytes, std::size_t pictureBytes, const DecodeLimits &limits)
{
    State &s = *m_state;
    s.fileSource.cancel = limits.cancel;
    const std::size_t libraryBudget = decodeMemoryBudget - std::min(ownBytes, decodeMemoryBudget);
    std::size_t libraryBytes = 0;
    if (!jpegGuarded(s.errors, s.common(), [&] { libraryBytes = jpegLibraryBytes(s.info); }))
        throwDecodeError();
    // libjpeg refuses more than its share itself, as without a run.
    const std::size_t need = pictureBytes + ownBytes + std::min(libraryBytes, libraryBudget);
    if (limits.memory && !limits.memory->hold(need))
        return false;
    if (!jpegGuarded(s.errors, s.common(), [&] {
            s.info.mem->max_memory_to_use = long(libraryBudget);
            jpeg_start_decompress(&s.info);
        }))
        return cancelledOrThrow();
    return true;
}

// Every row of the decode's output into `image`, which has its size.
// False when the decode was cancelled meanwhile.
bool JpegReader::readRows(RgbImage &image, const std::atomic<bool> *cancel)
{
    State &s = *m_state;
    std::vector<std::uint8_t> scratch;
    allocateOrFail(s.path, [&] {
        image.pixels.resize(std::size_t(image.width) * 3 * std::size_t(image.height));
        if (s.layout != PixelLayout::Rgb)
            scratch.resize(std::size_t(image.width) * 4);
    });
    RowTarget target;
    target.image = &image;
    target.scratch = scratch.data();
    target.layout = s.layout;
    target.cancel = cancel;
    if (!jpegGuarded(s.errors, s.common(), [&] {
            copyScanlines(s.info, target);
            if (!target.cancelled)
                endDecompress(s.info);
        }))
        return cancelledOrThrow();
    return true;
}

std::optional<RgbImage> JpegReader::sampled(std::span<const std::int32_t> rows,
                                            std::span<const std::int32_t> columns, const DecodeLimits &limits)
{
    State &s = *m_state;
    prepare();
    const std::size_t scratchBytes = std::size_t(s.header.width) * 4;
    const std::size_t imageBytes = columns.size() * rows.size() * 3;
    const std::size_t ownBytes = scratchBytes + imageBytes + s.buffer.size()
        + (columns.size() + rows.size()) * sizeof(std::int32_t) + limits.callerBytes;
    if (!startDecoding(ownBytes, 0, limits))
        return RgbImage();

    RgbImage image;
    std::vector<std::uint8_t> scratch;
    allocateOrFail(s.path, [&] {
        scratch.resize(scratchBytes);
        image.width = std::int32_t(columns.size());
        image.height = std::int32_t(rows.size());
        image.pixels.resize(imageBytes);
    });

    RowTarget target;
    target.image = &image;
    target.rows = rows.data();
    target.columns = columns.data();
    target.scratch = scratch.data();
    target.layout = s.layout;
    target.skipRows = s.layout != PixelLayout::GreyIndexed;
    target.cancel = limits.cancel;
    if (!jpegGuarded(s.errors, s.common(), [&] {
            copySampledScanlines(s.info, target);
            if (!target.cancelled)
                endDecompress(s.info);
        }))
        cancelledOrThrow();
    return image;
}

std::optional<RgbImage> JpegReader::reduced(PictureSize atLeast, const DecodeLimits &limits)
{
    State &s = *m_state;
    prepare();
    const DctScale scale = dctScaleFor({s.header.width, s.header.height}, atLeast);
    if (!jpegGuarded(s.errors, s.common(), [&] {
            s.info.scale_num = 1;
            s.info.scale_denom = unsigned(scale.denom);
            jpeg_calc_output_dimensions(&s.info);
        }))
        throwDecodeError();

    RgbImage image;
    image.width = std::int32_t(s.info.output_width);
    image.height = std::int32_t(s.info.output_height);
    const std::size_t imageBytes = std::size_t(image.width) * 3 * std::size_t(image.height);
    const std::size_t ownBytes = imageBytes + std::size_t(image.width) * 4 + s.buffer.size() + limits.callerBytes;
    if (ownBytes >= decodeMemoryBudget)
        throw outOfResourcesError(s.path);
    if (!startDecoding(ownBytes, 0, limits) || !readRows(image, limits.cancel))
        return RgbImage();
    return image;
}

std::optional<RgbImage> JpegReader::preview(PictureSize thumb, const DecodeLimits &limits)
{
    State &s = *m_state;
    if (s.preview.empty())
        return std::nullopt;
    // Far more than any camera's thumbnail: 64 kB of JPEG data could
    // otherwise claim a picture that takes long to decode.
    constexpr std::size_t largestPreviewBytes = std::size_t(1) << 24;
    ThumbnailOptions plain;
    plain.smooth = s.fullGrey;
    try {
        JpegReader reader(s.preview.data(), s.preview.size(), plain);
        const PictureHeader &header = reader.header();
        if (!previewFits({header.width, header.height}, thumb)
            || std::size_t(header.width) * std::size_t(header.height) * 3 > largestPreviewBytes)
            return std::nullopt;
        RgbImage image = reader.whole(limits);
        // Drawn over damage, it would stand for the picture grey or torn.
        if (!reader.warning().isEmpty())
            return std::nullopt;
        return image;
    } catch (const IndexError &) {
        return std::nullopt;
    }
}

RgbImage JpegReader::whole(const DecodeLimits &limits)
{
    State &s = *m_state;
    prepare();
    // The picture itself is held to maxPictureBytes; the budget is libjpeg's.
    RgbImage image;
    image.width = s.header.width;
    image.height = s.header.height;
    if (!startDecoding(limits.callerBytes, std::size_t(image.width) * 3 * std::size_t(image.height), limits)
        || !readRows(image, limits.cancel))
        return RgbImage();
    return image;
}

QString JpegReader::warning() const
{
    return jpegWarning(m_state->errors);
}

bool JpegReader::cancelledOrThrow() const
{
    if (m_state->fileSource.cancelled)
        return false;
    throwDecodeError();
}

void JpegReader::throwDecodeError() const
{
    if (m_state->fileSource.readFailed)
        throw streamReadError(m_state->path);
    throwJpegError(m_state->errors, m_state->path);
}

const char jpegExtensions[] = ".jpg.jpeg";

bool hasJpegExtension(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot < 0)
        return false;
    // Only A-Z are lowered; any other character stays as it is, and as
    // `jpegExtensions` is plain ASCII, a non-ASCII one can never match.
    std::string extension;
    extension.reserve(std::size_t(fileName.size() - dot));
    for (qsizetype i = dot; i < fileName.size(); ++i) {
        char16_t c = fileName.at(i).unicode();
        if (c > 0x7F)
            return false;
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
        extension.push_back(char(c));
    }
    return std::string_view(jpegExtensions).find(extension) != std::string_view::npos;
}

bool takesJpegName(const QString &fileName)
{
    // A multi-picture file (3D and panorama cameras) starts with a plain
    // JPEG, its first picture.
    return hasJpegExtension(fileName) || fileName.endsWith(QLatin1String(".mpo"), Qt::CaseInsensitive);
}

bool looksLikeJpeg(std::span<const std::uint8_t> head)
{
    return head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

std::unique_ptr<PictureReader> openJpeg(FileDescriptor file, const QString &path, const ThumbnailOptions &options)
{
    return std::make_unique<JpegReader>(std::move(file), path, options);
}

DecodedPicture decodeJpegFile(const QString &path)
{
    JpegReader reader(openPictureFile(path), path, {});
    DecodedPicture picture;
    picture.image = reader.whole({});
    picture.progressive = reader.header().progressive;
    return picture;
}

DecodedPicture decodeJpeg(const std::uint8_t *data, std::size_t size)
{
    JpegReader reader(data, size, {});
    DecodedPicture picture;
    picture.image = reader.whole({});
    picture.progressive = reader.header().progressive;
    return picture;
}

} // namespace varnello
