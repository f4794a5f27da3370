/*
 * Reads a WebP picture from a memory copy of the file and draws its first frame, alpha composed
 * over a background colour. Construction loads and checks the file, then keeps in the shared State
 * the canvas size, the frame's place and a pointer to the frame's compressed bytes. A scaled
 * request and a full-size one both end in one decode routine, which adds up memory, feeds libwebp
 * in steps and places the frame on the canvas. State's byte buffer must not change after
 * construction, since the demuxer and the frame pointer look into it.
 */
#include "picture/webp/webpreader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <webp/decode.h>
#include <webp/demux.h>

#include "core/indexerror.h"
#include "core/indexsettings.h"
#include "core/memorybudget.h"
#include "files/filedescriptor.h"
#include "picture/alphacompose.h"
#include "picture/exiforientation.h"
#include "picture/picturemetadata.h"

namespace varnello {

namespace {

// How much of the file libwebp is handed at a time, the cancel flag looked
// at in between.
constexpr std::size_t feedBytes = std::size_t(1) << 18;

IndexError notWebpError(const QString &path)
{
    return IndexError(QStringLiteral("Not a WebP picture"), path);
}

IndexError webpError(const char *words, const QString &path)
{
    return IndexError(QStringLiteral("WebP error: %1").arg(QLatin1String(words)), path);
}

// Each byte is widened before its shift: a plain int shifted by 24 would overflow from 0x80 up.
// The bytes 10 27 00 00 (hex) give 10000.
std::uint32_t littleEndian32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// The first `size` bytes of the file, fewer when it is shorter. False on a
// read error.
bool readAll(int fd, std::uint8_t *data, std::size_t size, std::size_t &got)
{
    const std::int64_t n = readAt(fd, data, size, 0);
    // A failed read gives a negative count, clamped to 0 here so that the cast cannot turn it into
    // a huge size.
    got = std::size_t(std::max<std::int64_t>(n, 0));
    return n >= 0;
}

// Owning the C handles through deleters lets the constructor and decode throw at any point without
// leaking them.
struct DemuxDeleter
{
    void operator()(WebPDemuxer *demux) const { WebPDemuxDelete(demux); }
};

struct IdecDeleter
{
    void operator()(WebPIDecoder *decoder) const { WebPIDelete(decoder); }
};

// For statuses other than OK: every value without a case of its own, OK included, ends as "damaged
// data".
[[noreturn]] void throwStatus(VP8StatusCode status, const QString &path)
{
    switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: throw outOfResourcesError(path);
    case VP8_STATUS_NOT_ENOUGH_DATA: throw webpError("the file ends early", path);
    case VP8_STATUS_UNSUPPORTED_FEATURE: throw webpError("unsupported feature", path);
    case VP8_STATUS_INVALID_PARAM: throw webpError("invalid parameter", path);
    default: throw webpError("damaged data", path);
    }
}

// (R, G, B) of a 0x00BBGGRR colour.
struct Rgb
{
    std::uint8_t r, g, b;
};

// Red sits in the low byte: 0x00FF8000 gives r 0, g 128, b 255.
Rgb rgbOf(TColor colour)
{
    return {std::uint8_t(colour & 0xFF), std::uint8_t(colour >> 8 & 0xFF), std::uint8_t(colour >> 16 & 0xFF)};
}


} // namespace

// Filled once by the constructor. The demuxer is declared after the bytes it reads, so it is
// destroyed before them.
struct WebpReader::State
{
    QString path;
    std::vector<std::uint8_t> data;
    std::unique_ptr<WebPDemuxer, DemuxDeleter> demux;
    PictureHeader header;
    Rgb background {255, 255, 255};
    // The first frame: where it lies on the canvas and whether it has alpha.
    WebPData fragment {};
    std::int32_t frameX = 0;
    std::int32_t frameY = 0;
    std::int32_t frameWidth = 0;
    std::int32_t frameHeight = 0;
    bool frameAlpha = false;
    bool lossless = false;

    // True when the frame covers the canvas exactly. Scaling and decoding straight into the
    // picture both depend on it.
    bool frameFillsCanvas() const
    {
        return frameX == 0 && frameY == 0 && frameWidth == header.width && frameHeight == header.height;
    }
};

WebpReader::WebpReader(FileDescriptor file, const QString &path, const ThumbnailOptions &options)
    : m_state(std::make_unique<State>())
{
    State &s = *m_state;
    s.path = path;
    s.background = rgbOf(options.background);
    s.header.format = PictureFormat::Webp;

    std::uint8_t riff[12];
    std::size_t got = 0;
    if (!readAll(file.get(), riff, sizeof riff, got))
        throw streamReadError(path);
    // An empty file is "not a WebP picture", while one of 1 to 11 bytes "ends early", whatever
    // those bytes are.
    if (got < sizeof riff || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WEBP", 4) != 0)
        throw got < sizeof riff && got > 0 ? webpError("the file ends early", path) : notWebpError(path);
    // The RIFF size bounds what is read, whatever follows it; a file
    // shorter than it says is read as far as it goes.
    const std::size_t riffBytes = std::size_t(littleEndian32(riff + 4)) + 8;
    // Checked before anything is allocated, because the size is the file's own claim.
    if (riffBytes > decodeMemoryBudget)
        throw outOfResourcesError(path);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        throw streamReadError(path);
    // A RIFF size of 1000 makes riffBytes 1008; if the file has only 700 bytes, 700 are read, and
    // if it has 5000, 1008 are.
    const std::size_t wanted = std::min(riffBytes, std::size_t(std::max<off_t>(info.st_size, 0)));
    allocateOrFail(path, [&] { s.data.resize(wanted); });
    if (!readAll(file.get(), s.data.data(), s.data.size(), got))
        throw streamReadError(path);
    // The read may return less than fstat promised. The buffer takes its final size here, before
    // the demuxer gets a pointer into it.
    s.data.resize(got);

    // libwebp's own check of the header, with its words for what is wrong.
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(s.data.data(), s.data.size(), &features);
    if (status != VP8_STATUS_OK)
        throwStatus(status, path);
    const WebPData whole{s.data.data(), s.data.size()};
    s.demux.reset(WebPDemux(&whole));
    if (!s.demux) {
        // A demuxer that refuses data shorter than the RIFF size is put down to a cut-off file,
        // otherwise to a bad container.
        if (s.data.size() < riffBytes)
            throw webpError("the file ends early", path);
        throw webpError("damaged container", path);
    }
    s.header.width = std::int32_t(WebPDemuxGetI(s.demux.get(), WEBP_FF_CANVAS_WIDTH));
    s.header.height = std::int32_t(WebPDemuxGetI(s.demux.get(), WEBP_FF_CANVAS_HEIGHT));

    WebPIterator frame;
    // libwebp counts frames from 1; 0 would ask for the last one.
    if (!WebPDemuxGetFrame(s.demux.get(), 1, &frame))
        throw webpError("no picture in the file", path);
    s.fragment = frame.fragment;
    s.frameX = frame.x_offset;
    s.frameY = frame.y_offset;
    s.frameWidth = frame.width;
    s.frameHeight = frame.height;
    s.frameAlpha = frame.has_alpha != 0;
    // Releasing the iterator leaves the fragment valid, as its bytes belong to the State's buffer.
    WebPDemuxReleaseIterator(&frame);
    WebPBitstreamFeatures frameFeatures;
    // A failure here is not fatal: the frame then counts as lossy with the demuxer's alpha flag,
    // and decoding reports any damage. Alpha seen by either source is enough.
    if (WebPGetFeatures(s.fragment.bytes, s.fragment.size, &frameFeatures) == VP8_STATUS_OK) {
        s.lossless = frameFeatures.format == 2;
        s.frameAlpha = s.frameAlpha || frameFeatures.has_alpha;
    }
    // decode writes the frame at its offset without further checks, so it must lie inside the
    // canvas. Subtracting avoids overflow in offset plus size: on a canvas 100 wide, a frame 40
    // wide may start at 60 at most.
    if (s.frameWidth <= 0 || s.frameHeight <= 0 || s.frameX < 0 || s.frameY < 0
        || s.frameX > s.header.width - s.frameWidth || s.frameY > s.header.height - s.frameHeight)
        throw webpError("damaged container", path);

    // Copies the first chunk of that name; the result is empty when there is none.
    const auto chunk = [&](const char *name) {
        std::vector<std::uint8_t> bytes;
        WebPChunkIterator found;
        if (WebPDemuxGetChunk(s.demux.get(), name, 1, &found)) {
            bytes.assign(found.chunk.bytes, found.chunk.bytes + found.chunk.size);
            WebPDemuxReleaseChunkIterator(&found);
        }
        return bytes;
    };
    if (options.autoOrient || options.metadata) {
        // The chunk holds the TIFF data itself; some writers put an APP1's
        // "Exif\0\0" in front, which the EXIF readers expect.
        static const std::uint8_t exifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
        std::vector<std::uint8_t> exif = chunk("EXIF");
        if (!exif.empty()) {
            if (exif.size() < 6 || std::memcmp(exif.data(), exifHeader, 6) != 0)
                exif.insert(exif.begin(), exifHeader, exifHeader + 6);
            if (options.autoOrient)
                s.header.orientation = exifOrientationOfBlock(exif.data(), exif.size());
            if (options.metadata)
                s.header.metadata = pictureMetadataOfBlock(exif.data(), exif.size());
        }
    }
    if (options.srgb)
        s.header.iccProfile = chunk("ICCP");
}

WebpReader::~WebpReader() = default;

const PictureHeader &WebpReader::header() const
{
    return m_state->header;
}

// Gives no value when libwebp's scaler cannot be used. A decode stopped by the cancel flag or
// refused memory instead gives a value holding an empty image.
std::optional<RgbImage> WebpReader::reduced(PictureSize atLeast, const DecodeLimits &limits)
{
    const State &s = *m_state;
    // libwebp scales only the frame it decodes; a frame on a larger canvas
    // is decoded whole.
    if (!s.frameFillsCanvas() || atLeast.width < 1 || atLeast.height < 1)
        return std::nullopt;
    // libwebp's scaler averages areas itself: scaled straight to the
    // thumbnail's size, it leaves the thumbnailer's averaging nothing to do.
    if (atLeast.width * 2 > s.header.width || atLeast.height * 2 > s.header.height)
        return std::nullopt;
    return decode(atLeast, limits);
}

RgbImage WebpReader::whole(const DecodeLimits &limits)
{
    return decode({m_state->header.width, m_state->header.height}, limits);
}

// The canvas at `size` (the frame scaled to it when it is not the canvas's
// own), alpha composed over the background.
RgbImage WebpReader::decode(PictureSize size, const DecodeLimits &limits)
{
    State &s = *m_state;
    checkPictureSize(s.header.width, s.header.height, s.path);
    // Only reduced asks for another size, and only after checking that the frame fills the canvas,
    // so scaling the frame scales the whole picture.
    const bool scaled = size.width != s.header.width || size.height != s.header.height;
    const PictureSize frame = scaled ? size : PictureSize{s.frameWidth, s.frameHeight};
    const std::size_t framePixels = std::size_t(frame.width) * std::size_t(frame.height);
    const std::size_t sourcePixels = std::size_t(s.frameWidth) * std::size_t(s.frameHeight);
    // Decoded straight into the picture when nothing is to be composed.
    const bool direct = !s.frameAlpha && s.frameFillsCanvas();
    const std::size_t rgbaBytes = direct ? 0 : framePixels * 4;
    // libwebp's own: a lossless picture is decoded whole into 32-bit
    // pixels; a lossy one by rows, but an alpha plane whole (and, when that
    // is compressed losslessly, 32-bit pixels again); and the scaler's rows.
    std::size_t libraryBytes = std::size_t(s.frameWidth) * 256 + 65536;
    if (s.lossless)
        libraryBytes += sourcePixels * 4;
    else if (s.frameAlpha)
        libraryBytes += sourcePixels * 5;
    const std::size_t pictureBytes = std::size_t(size.width) * std::size_t(size.height) * 3;
    // An unscaled picture is left out of the budget test but still counted in the hold below. For
    // an opaque lossy 1000 x 1000 frame filling its canvas, libwebp is put at 321536 bytes, the
    // RGBA buffer at 0 and the picture at 3000000.
    const std::size_t ownBytes = s.data.size() + rgbaBytes + libraryBytes + limits.callerBytes + (scaled ? pictureBytes : 0);
    if (ownBytes > decodeMemoryBudget)
        throw outOfResourcesError(s.path);
    // The caller's memory account can refuse; an empty image says so, with no error thrown.
    if (limits.memory && !limits.memory->hold(ownBytes + (scaled ? 0 : pictureBytes)))
        return RgbImage();

    RgbImage image;
    std::vector<std::uint8_t> rgba;
    allocateOrFail(s.path, [&] {
        image.width = size.width;
        image.height = size.height;
        image.pixels.resize(pictureBytes);
        rgba.resize(rgbaBytes);
    });
    // Only needed where the frame leaves canvas uncovered; otherwise every pixel is overwritten
    // below.
    if (!s.frameFillsCanvas()) {
        for (std::size_t i = 0; i < image.pixels.size(); i += 3) {
            image.pixels[i] = s.background.r;
            image.pixels[i + 1] = s.background.g;
            image.pixels[i + 2] = s.background.b;
        }
    }

    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        throw webpError("wrong library version", s.path);
    config.options.use_threads = 0;
    if (scaled) {
        config.options.use_scaling = 1;
        config.options.scaled_width = size.width;
        config.options.scaled_height = size.height;
    }
    // libwebp writes into our buffers, so neither may be resized while the decoder lives. They and
    // the config are declared before the decoder and so outlive it.
    config.output.is_external_memory = 1;
    if (direct) {
        config.output.colorspace = MODE_RGB;
        config.output.u.RGBA.rgba = image.pixels.data();
        config.output.u.RGBA.stride = size.width * 3;
        config.output.u.RGBA.size = image.pixels.size();
    } else {
        // This mode's colours are not premultiplied by alpha, which is what composing needs. An
        // opaque frame on a larger canvas also comes this way, with alpha 255.
        config.output.colorspace = MODE_RGBA;
        config.output.u.RGBA.rgba = rgba.data();
        config.output.u.RGBA.stride = frame.width * 4;
        config.output.u.RGBA.size = rgba.size();
    }

    const std::uint8_t *bytes = s.fragment.bytes;
    const std::size_t total = s.fragment.size;
    std::size_t fed = std::min(total, feedBytes);
    std::unique_ptr<WebPIDecoder, IdecDeleter> decoder(WebPIDecode(bytes, fed, &config));
    if (!decoder)
        throw webpError("damaged data", s.path);
    // Each update passes the data from its start with a larger size, not just the new part. A
    // fragment of 600000 bytes is fed as 262144, 524288, then 600000.
    VP8StatusCode status = WebPIUpdate(decoder.get(), bytes, fed);
    while (status == VP8_STATUS_SUSPENDED && fed < total) {
        // A fragment of up to 262144 bytes never enters this loop, so its decoding cannot be
        // cancelled. On cancel the partly drawn picture is dropped.
        if (limits.cancel && limits.cancel->load(std::memory_order_relaxed))
            return RgbImage();
        fed = std::min(total, fed + feedBytes);
        status = WebPIUpdate(decoder.get(), bytes, fed);
    }
    // Still waiting for data after the last byte means the fragment is cut short.
    if (status == VP8_STATUS_SUSPENDED)
        throw webpError("the file ends early", s.path);
    if (status != VP8_STATUS_OK)
        throwStatus(status, s.path);
    decoder.reset();

    if (!direct) {
        // A frame at (10, 20) puts its first pixel in row 20, 30 bytes in. A scaled frame starts
        // at the corner.
        const std::int32_t left = scaled ? 0 : s.frameX;
        const std::int32_t top = scaled ? 0 : s.frameY;
        for (std::int32_t y = 0; y < frame.height; ++y) {
            const std::uint8_t *in = rgba.data() + std::size_t(y) * std::size_t(frame.width) * 4;
            std::uint8_t *out = image.row(top + y) + std::size_t(left) * 3;
            for (std::int32_t x = 0; x < frame.width; ++x, in += 4, out += 3) {
                out[0] = composeOver(in[0], in[3], s.background.r);
                out[1] = composeOver(in[1], in[3], s.background.g);
                out[2] = composeOver(in[2], in[3], s.background.b);
            }
        }
    }
    return image;
}

bool hasWebpExtension(const QString &fileName)
{
    return fileName.endsWith(QLatin1String(".webp"), Qt::CaseInsensitive);
}

// Bytes 4 to 7 hold the RIFF size and are not looked at; fewer than 12 bytes is a no.
bool looksLikeWebp(std::span<const std::uint8_t> head)
{
    return head.size() >= 12 && std::memcmp(head.data(), "RIFF", 4) == 0
        && std::memcmp(head.data() + 8, "WEBP", 4) == 0;
}

// The constructor does the reading and checking, so its errors are thrown from here.
std::unique_ptr<PictureReader> openWebp(FileDescriptor file, const QString &path, const ThumbnailOptions &options)
{
    return std::make_unique<WebpReader>(std::move(file), path, options);
}

} // namespace varnello
