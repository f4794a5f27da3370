#include "picture/raw/rawreader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <libraw/libraw.h>

#include "core/indexerror.h"
#include "core/indexsettings.h"
#include "core/memorybudget.h"
#include "files/filedescriptor.h"
#include "picture/jpeg/jpegreader.h"
#include "picture/raw/librawjpegwarnings.h"

namespace varnello {

namespace {

// A preview smaller than this on its long side is not worth drawing from:
// the sensor data at half size gives a better thumbnail.
constexpr std::int32_t smallestPreviewSide = 160;

// What LibRaw's own buffers take besides the raw data and the pictures we
// count: tables, the histogram, a decoder's rows.
constexpr std::size_t libRawOverheadBytes = std::size_t(16) << 20;

constexpr std::size_t streamBufferBytes = std::size_t(64) << 10;

// The open file as LibRaw reads it: positioned reads through a buffer of
// our own (LibRaw asks for a byte at a time while it parses), the offset
// kept here, so the descriptor itself is never moved. A read that fails or
// is cancelled reads as the end of the file, which LibRaw reports as an
// error; the flags tell the caller which it was.
class FileStream : public LibRaw_abstract_datastream
{
public:
    FileStream(int fd, std::int64_t size, QByteArray name) : m_fd(fd), m_size(size), m_name(std::move(name)) {}

    bool readFailed() const { return m_readFailed; }
    bool cancelled() const { return m_cancelled; }
    void setCancel(const std::atomic<bool> *cancel) { m_cancel = cancel; }

    int valid() override { return m_fd >= 0; }

    int read(void *data, size_t size, size_t count) override
    {
        if (size == 0 || count == 0)
            return 0;
        if (count > SIZE_MAX / size)
            count = SIZE_MAX / size;
        const std::size_t wanted = size * count;
        const std::size_t got = copyOut(static_cast<std::uint8_t *>(data), wanted);
        // What lies past the end reads as zeros, not as what the buffer
        // held before: LibRaw does not always look at the count.
        std::memset(static_cast<std::uint8_t *>(data) + got, 0, wanted - got);
        return int(std::min<std::size_t>(got / size, INT32_MAX));
    }

    int seek(INT64 offset, int whence) override
    {
        std::int64_t base = 0;
        switch (whence) {
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = m_position; break;
        case SEEK_END: base = m_size; break;
        default: return -1;
        }
        // Clamped into the file, as LibRaw's own memory stream does.
        if (offset > 0 && base > INT64_MAX - offset)
            m_position = m_size;
        else
            m_position = std::clamp<std::int64_t>(base + offset, 0, m_size);
        return 0;
    }

    INT64 tell() override { return m_position; }
    INT64 size() override { return m_size; }

    int get_char() override
    {
        std::uint8_t byte;
        return copyOut(&byte, 1) == 1 ? byte : -1;
    }

    // As fgets: up to `size` - 1 bytes, the line's end included.
    char *gets(char *line, int size) override
    {
        if (size <= 0 || m_position >= m_size)
            return nullptr;
        int length = 0;
        while (length < size - 1) {
            const int c = get_char();
            if (c < 0)
                break;
            line[length++] = char(c);
            if (c == '\n')
                break;
        }
        line[length] = '\0';
        return line;
    }

    // One number as sscanf reads it, the stream moved past what it took.
    int scanf_one(const char *format, void *value) override
    {
        char text[48] = {};
        const std::int64_t start = m_position;
        copyOut(reinterpret_cast<std::uint8_t *>(text), sizeof text - 1);
        m_position = start;
        const std::string withEnd = std::string(format) + "%n";
        int consumed = 0;
        const int result = std::sscanf(text, withEnd.c_str(), value, &consumed);
        if (result > 0)
            m_position = std::min<std::int64_t>(start + std::max(consumed, 1), m_size);
        return result;
    }

    // Decoders that read tiles on several threads take this around their
    // seek and read.
    int lock() override
    {
        m_lock.lock();
        return 1;
    }
    void unlock() override { m_lock.unlock(); }

    int eof() override { return m_position >= m_size; }
    void *make_jas_stream() override { return nullptr; }
    const char *fname() override { return m_name.constData(); }

private:
    // Up to `wanted` bytes from the offset on, moving it; fewer at the end
    // of the file, on a read error or once cancelled.
    std::size_t copyOut(std::uint8_t *out, std::size_t wanted)
    {
        std::size_t done = 0;
        while (done < wanted && m_position < m_size) {
            if (m_position >= m_bufferStart && m_position < m_bufferStart + std::int64_t(m_bufferLength)) {
                const std::size_t at = std::size_t(m_position - m_bufferStart);
                const std::size_t part = std::min(wanted - done, m_bufferLength - at);
                std::memcpy(out + done, m_buffer.data() + at, part);
                done += part;
                m_position += std::int64_t(part);
                continue;
            }
            if (m_cancel && m_cancel->load(std::memory_order_relaxed)) {
                m_cancelled = true;
                break;
            }
            // Large reads (the preview, the raw data) go straight through.
            const bool direct = wanted - done >= m_buffer.size();
            std::uint8_t *target = direct ? out + done : m_buffer.data();
            const std::size_t ask = direct ? wanted - done : m_buffer.size();
            const ssize_t got = readAt(target, ask);
            if (got <= 0)
                break;
            if (direct) {
                done += std::size_t(got);
                m_position += got;
            } else {
                m_bufferStart = m_position;
                m_bufferLength = std::size_t(got);
            }
        }
        return done;
    }

    ssize_t readAt(std::uint8_t *target, std::size_t count)
    {
        count = std::min<std::size_t>(count, std::size_t(m_size - m_position));
        const ssize_t got = ssize_t(varnello::readAt(m_fd, target, count, m_position));
        if (got < 0)
            m_readFailed = true;
        return got;
    }

    int m_fd;
    std::int64_t m_size;
    QByteArray m_name;
    std::int64_t m_position = 0;
    std::vector<std::uint8_t> m_buffer = std::vector<std::uint8_t>(streamBufferBytes);
    std::int64_t m_bufferStart = 0;
    std::size_t m_bufferLength = 0;
    std::mutex m_lock;
    const std::atomic<bool> *m_cancel = nullptr;
    bool m_readFailed = false;
    bool m_cancelled = false;
};

// LibRaw's flip (dcraw's: bit 2 swaps the axes, then bit 1 mirrors top to
// bottom and bit 0 left to right) as the EXIF orientation it came from.
Orientation orientationOfFlip(int flip)
{
    switch (flip) {
    case 1: return Orientation::FlipX;
    case 2: return Orientation::FlipY;
    case 3: return Orientation::Rotate180;
    case 4: return Orientation::Transpose;
    case 5: return Orientation::Rotate270;
    case 6: return Orientation::Rotate90;
    case 7: return Orientation::Transverse;
    default: return Orientation::Normal;
    }
}

// Whether `a` and `b` have the same shape within about 1 %: a camera's
// preview is often cropped a few pixels differently from its sensor output.
bool sameShape(std::int64_t aWidth, std::int64_t aHeight, std::int64_t bWidth, std::int64_t bHeight)
{
    if (aWidth <= 0 || aHeight <= 0 || bWidth <= 0 || bHeight <= 0)
        return false;
    const std::int64_t across = aWidth * bHeight;
    const std::int64_t down = aHeight * bWidth;
    return std::llabs(across - down) * 100 <= std::max(across, down);
}

ExifFraction fractionOf(double value, std::uint32_t denominator)
{
    const std::uint32_t numerator = std::uint32_t(std::lround(value * denominator));
    const std::uint32_t divisor = std::gcd(numerator, denominator);
    return {numerator / divisor, denominator / divisor};
}

// An exposure time as cameras write it: 1/250 rather than 0.004.
std::optional<ExifFraction> exposureFraction(float seconds)
{
    if (!(seconds > 0.0f) || seconds > 1e6f)
        return std::nullopt;
    if (seconds < 1.0f) {
        const double inverse = 1.0 / seconds;
        if (std::abs(inverse - std::round(inverse)) < 0.01 && inverse < 1e9)
            return ExifFraction{1, std::uint32_t(std::lround(inverse))};
        return fractionOf(seconds, 100000);
    }
    return fractionOf(seconds, 10);
}

std::optional<ExifFraction> tenthsFraction(float value)
{
    if (!(value > 0.0f) || value > 1e8f)
        return std::nullopt;
    return fractionOf(value, 10);
}

QString textOf(const char *field, std::size_t size)
{
    return QString::fromUtf8(field, qsizetype(strnlen(field, size))).trimmed();
}

PictureMetadata metadataOf(const libraw_data_t &data)
{
    PictureMetadata metadata;
    metadata.make = textOf(data.idata.make, sizeof data.idata.make);
    metadata.model = textOf(data.idata.model, sizeof data.idata.model);
    metadata.lens = textOf(data.lens.Lens, sizeof data.lens.Lens);
    if (metadata.lens.isEmpty())
        metadata.lens = textOf(data.lens.makernotes.Lens, sizeof data.lens.makernotes.Lens);
    metadata.exposureTime = exposureFraction(data.other.shutter);
    metadata.fNumber = tenthsFraction(data.other.aperture);
    metadata.focalLength = tenthsFraction(data.other.focal_len);
    if (data.other.iso_speed >= 1.0f && data.other.iso_speed < 1e9f)
        metadata.iso = std::uint32_t(std::lround(data.other.iso_speed));
    // LibRaw turned the camera's clock reading into a time with mktime();
    // localtime gives the reading back.
    if (data.other.timestamp > 0) {
        const std::time_t stamp = data.other.timestamp;
        std::tm fields{};
        if (localtime_r(&stamp, &fields)) {
            CaptureTime taken;
            taken.year = fields.tm_year + 1900;
            taken.month = fields.tm_mon + 1;
            taken.day = fields.tm_mday;
            taken.hour = fields.tm_hour;
            taken.minute = fields.tm_min;
            taken.second = fields.tm_sec;
            metadata.taken = taken;
        }
    }
    return metadata;
}

int cancelOnRequest(void *data, enum LibRaw_progress stage, int iteration, int expected)
{
    (void)stage;
    (void)iteration;
    (void)expected;
    const auto *cancel = static_cast<const std::atomic<bool> *>(data);
    return cancel && cancel->load(std::memory_order_relaxed) ? 1 : 0;
}

// The first thing LibRaw's callbacks said, which it would otherwise print
// on standard error; a decoder may call from its threads.
class LibRawWords
{
public:
    void keep(const QString &said)
    {
        const std::lock_guard<std::mutex> locked(m_lock);
        if (m_first.isEmpty())
            m_first = said;
    }
    QString take()
    {
        const std::lock_guard<std::mutex> locked(m_lock);
        return std::exchange(m_first, QString());
    }

private:
    std::mutex m_lock;
    QString m_first;
};

// LibRaw's own prints "file: data corrupted at N" or "file: Unexpected end
// of file" on standard error, on its own and whatever --quiet says; the
// reader reports it instead, as its warning or as the reason it gives.
void dataError(void *words, const char *, const int offset)
{
    static_cast<LibRawWords *>(words)->keep(offset < 0 ? QStringLiteral("unexpected end of file")
                                                       : QStringLiteral("data corrupted at byte %1").arg(offset));
}

void memoryError(void *words, const char *, const char *where)
{
    static_cast<LibRawWords *>(words)->keep(
        QStringLiteral("out of memory in %1").arg(QString::fromLatin1(where ? where : "LibRaw")));
}

} // namespace

struct RawReader::State
{
    QString path;
    FileDescriptor file;
    std::unique_ptr<FileStream> stream;
    std::unique_ptr<LibRaw> raw;
    PictureHeader header;

    enum class Source { JpegPreview, BitmapPreview, HalfSize };
    Source source = Source::HalfSize;
    // The JPEG preview, its bytes in LibRaw's thumbnail buffer.
    std::unique_ptr<JpegReader> jpeg;
    // What the reader holds while it lives: LibRaw itself (three quarters
    // of a megabyte), the stream's buffer and the preview's bytes.
    std::size_t ownBytes = sizeof(LibRaw) + streamBufferBytes;
    // The raw data's shrink at half size: 1 for a mosaic, 0 otherwise.
    int shrink = 0;
    QString warning;
    // What LibRaw's callbacks said (dataError, memoryError).
    LibRawWords libRawSaid;
};

RawReader::RawReader(FileDescriptor file, const QString &path, const ThumbnailOptions &options)
    : m_state(std::make_unique<State>())
{
    State &s = *m_state;
    s.path = path;
    s.file = std::move(file);
    struct stat status;
    if (::fstat(s.file.get(), &status) != 0)
        throw streamReadError(path);
    s.stream = std::make_unique<FileStream>(s.file.get(), std::int64_t(status.st_size), QFile::encodeName(path));
    s.raw = allocateOrFail(path, [] { return std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE); });
    s.raw->set_dataerror_handler(dataError, &s.libRawSaid);
    s.raw->set_memerror_handler(memoryError, &s.libRawSaid);
    const LibRawJpegWarnings libjpegWarnings(s.warning);
    if (const int code = s.raw->open_datastream(s.stream.get()); code != LIBRAW_SUCCESS)
        throwLibRawError(code);

    const libraw_data_t &data = s.raw->imgdata;
    if (data.sizes.width <= 0 || data.sizes.height <= 0)
        throwLibRawError(LIBRAW_FILE_UNSUPPORTED);
    s.header.format = PictureFormat::Raw;
    s.header.ownWidth = data.sizes.width;
    s.header.ownHeight = data.sizes.height;
    s.shrink = data.idata.filters != 0 ? 1 : 0;
    if (options.metadata)
        s.header.metadata = metadataOf(data);
    choosePreview(options);
    if (s.source == State::Source::HalfSize) {
        s.header.width = (data.sizes.width + s.shrink) >> s.shrink;
        s.header.height = (data.sizes.height + s.shrink) >> s.shrink;
    }
    if (options.autoOrient)
        s.header.orientation = orientationOfFlip(data.sizes.flip);
}

RawReader::~RawReader() = default;

// Takes the camera's preview when it is of the picture's shape and large
// enough; otherwise whole() will decode the sensor data at half size.
void RawReader::choosePreview(const ThumbnailOptions &options)
{
    State &s = *m_state;
    libraw_data_t &data = s.raw->imgdata;
    const std::int64_t fileSize = s.stream->size();
    const std::int64_t offset = s.raw->get_internal_data_pointer()->internal_data.toffset;
    // LibRaw allocates the length the file claims; no more than the file
    // holds, then.
    if (data.thumbnail.tlength == 0 || std::int64_t(data.thumbnail.tlength) > fileSize
        || std::size_t(data.thumbnail.twidth) * data.thumbnail.theight * 8 > decodeMemoryBudget)
        return;
    // A preview the file does not hold is passed over before LibRaw reads
    // past its end.
    if (offset < 0 || offset >= fileSize) {
        previewUnreadable(QStringLiteral("it lies past the file's end"));
        return;
    }
    if (const int code = s.raw->unpack_thumb(); code != LIBRAW_SUCCESS) {
        if (s.stream->readFailed())
            throw streamReadError(s.path);
        const QString said = s.libRawSaid.take();
        previewUnreadable(said.isEmpty() ? QString::fromUtf8(libraw_strerror(code)) : said);
        // A failed unpack_thumb() can leave LibRaw refusing every later
        // call ("Out of order call"): open the file anew for the sensor data,
        // from its start, as LibRaw's own opening does with a new stream.
        // Where the preview's read stopped, it finds no RAW file.
        s.raw->recycle();
        s.stream->seek(0, SEEK_SET);
        if (const int reopened = s.raw->open_datastream(s.stream.get()); reopened != LIBRAW_SUCCESS)
            throwLibRawError(reopened);
        return;
    }
    const libraw_thumbnail_t &thumb = data.thumbnail;
    std::int32_t width = 0;
    std::int32_t height = 0;
    if (thumb.tformat == LIBRAW_THUMBNAIL_JPEG) {
        // A preview cut short by the file's end is drawn as far as it goes,
        // as a JPEG file would be.
        std::size_t size = thumb.tlength;
        if (offset >= 0 && offset < fileSize && offset + std::int64_t(size) > fileSize)
            size = std::size_t(fileSize - offset);
        ThumbnailOptions previewOptions;
        previewOptions.smooth = options.smooth;
        try {
            s.jpeg = std::make_unique<JpegReader>(reinterpret_cast<const std::uint8_t *>(thumb.thumb), size,
                                                  previewOptions);
        } catch (const IndexError &error) {
            previewUnreadable(error.detail().isEmpty() ? error.message() : error.detail());
            return;
        }
        width = s.jpeg->header().width;
        height = s.jpeg->header().height;
    } else if (thumb.tformat == LIBRAW_THUMBNAIL_BITMAP && thumb.tcolors == 3
               && std::size_t(thumb.tlength) >= std::size_t(thumb.twidth) * thumb.theight * 3) {
        width = thumb.twidth;
        height = thumb.theight;
    } else {
        return;
    }
    const std::int32_t sensorWidth = data.sizes.width;
    const std::int32_t sensorHeight = data.sizes.height;
    bool usable = std::max(width, height) >= smallestPreviewSide;
    // Most cameras store the preview as the sensor lies and LibRaw's flip
    // turns both; a preview already turned upright must not be turned again.
    bool upright = false;
    if (usable && !sameShape(width, height, sensorWidth, sensorHeight)) {
        upright = (data.sizes.flip & 4) && sameShape(width, height, sensorHeight, sensorWidth);
        usable = upright;
    }
    if (!usable) {
        s.jpeg.reset();
        return;
    }
    s.source = thumb.tformat == LIBRAW_THUMBNAIL_JPEG ? State::Source::JpegPreview : State::Source::BitmapPreview;
    s.ownBytes += thumb.tlength;
    s.header.width = width;
    s.header.height = height;
    // The sensor's size is then named as the picture is drawn: turned.
    if (upright) {
        data.sizes.flip = 0;
        std::swap(s.header.ownWidth, s.header.ownHeight);
    }
}

// The preview was meant to stand for the picture: the half-size decode
// that does instead is slower and may look otherwise, so the user hears why.
void RawReader::previewUnreadable(const QString &why)
{
    m_state->warning = QStringLiteral("the embedded preview cannot be read (%1); drawn from the sensor data").arg(why);
}

const PictureHeader &RawReader::header() const
{
    return m_state->header;
}

std::optional<RgbImage> RawReader::sampled(std::span<const std::int32_t> rows, std::span<const std::int32_t> columns,
                                           const DecodeLimits &limits)
{
    State &s = *m_state;
    if (s.source != State::Source::JpegPreview)
        return std::nullopt;
    try {
        return s.jpeg->sampled(rows, columns, {limits.callerBytes + s.ownBytes, limits.cancel, limits.memory});
    } catch (const IndexError &error) {
        throw error.about(s.path);
    }
}

std::optional<RgbImage> RawReader::reduced(PictureSize atLeast, const DecodeLimits &limits)
{
    State &s = *m_state;
    if (s.source != State::Source::JpegPreview)
        return std::nullopt;
    try {
        return s.jpeg->reduced(atLeast, {limits.callerBytes + s.ownBytes, limits.cancel, limits.memory});
    } catch (const IndexError &error) {
        throw error.about(s.path);
    }
}

std::optional<RgbImage> RawReader::preview(PictureSize thumb, const DecodeLimits &limits)
{
    State &s = *m_state;
    if (s.source == State::Source::HalfSize || !previewFits({s.header.width, s.header.height}, thumb))
        return std::nullopt;
    return whole(limits);
}

RgbImage RawReader::whole(const DecodeLimits &limits)
{
    State &s = *m_state;
    switch (s.source) {
    case State::Source::JpegPreview:
        try {
            return s.jpeg->whole({limits.callerBytes + s.ownBytes, limits.cancel, limits.memory});
        } catch (const IndexError &error) {
            throw error.about(s.path);
        }
    case State::Source::BitmapPreview: {
        const std::size_t bytes = std::size_t(s.header.width) * 3 * std::size_t(s.header.height);
        if (limits.memory && !limits.memory->hold(limits.callerBytes + s.ownBytes + bytes))
            return RgbImage();
        RgbImage image;
        image.width = s.header.width;
        image.height = s.header.height;
        allocateOrFail(s.path, [&] {
            image.pixels.assign(s.raw->imgdata.thumbnail.thumb, s.raw->imgdata.thumbnail.thumb + bytes);
        });
        return image;
    }
    case State::Source::HalfSize: break;
    }
    return decodeRaw(limits);
}

// The sensor data demosaiced at half size, 8 bits, in stored orientation,
// refused before LibRaw allocates anything when it would not fit.
RgbImage RawReader::decodeRaw(const DecodeLimits &limits)
{
    State &s = *m_state;
    libraw_data_t &data = s.raw->imgdata;
    const std::int32_t width = s.header.width;
    const std::int32_t height = s.header.height;
    checkPictureSize(width, height, s.path);
    // The raw data as LibRaw unpacks it (one 16-bit sample a pixel for a
    // mosaic, four otherwise), its four-sample working picture, its 8-bit
    // output and our copy of that.
    const std::size_t rawPixels = std::size_t(data.sizes.raw_width) * std::size_t(data.sizes.raw_height);
    const std::size_t rawBytesPerPixel = s.shrink ? 2 : 8;
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    const std::size_t ownBytes = limits.callerBytes + s.ownBytes + libRawOverheadBytes;
    if (ownBytes >= decodeMemoryBudget || rawPixels > (decodeMemoryBudget - ownBytes) / rawBytesPerPixel)
        throw outOfResourcesError(s.path);
    const std::size_t need = ownBytes + rawPixels * rawBytesPerPixel + pixels * (8 + 3 + 3);
    if (need > decodeMemoryBudget)
        throw outOfResourcesError(s.path);
    if (limits.memory && !limits.memory->hold(need))
        return RgbImage();

    s.stream->setCancel(limits.cancel);
    s.raw->set_progress_handler(cancelOnRequest, const_cast<std::atomic<bool> *>(limits.cancel));
    data.params.half_size = 1;
    data.params.output_bps = 8;
    // Stored orientation: the thumbnailer turns the picture once small.
    data.params.user_flip = 0;
    // Keeps the output the size the header promised.
    data.params.use_fuji_rotate = 0;
    const auto cancelled = [&] {
        return s.stream->cancelled() || (limits.cancel && limits.cancel->load(std::memory_order_relaxed));
    };
    const LibRawJpegWarnings libjpegWarnings(s.warning);
    int code = s.raw->unpack();
    if (code == LIBRAW_SUCCESS)
        code = s.raw->dcraw_process();
    libraw_processed_image_t *output = nullptr;
    if (code == LIBRAW_SUCCESS)
        output = s.raw->dcraw_make_mem_image(&code);
    if (!output || code != LIBRAW_SUCCESS) {
        if (output)
            LibRaw::dcraw_clear_mem(output);
        if (cancelled() || code == LIBRAW_CANCELLED_BY_CALLBACK)
            return RgbImage();
        throwLibRawError(code != LIBRAW_SUCCESS ? code : LIBRAW_UNSPECIFIED_ERROR);
    }
    const std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t *)> held(
        output, LibRaw::dcraw_clear_mem);
    const std::size_t outputPixels = std::size_t(output->width) * std::size_t(output->height);
    if (output->type != LIBRAW_IMAGE_BITMAP || output->bits != 8 || (output->colors != 3 && output->colors != 1)
        || output->width == 0 || output->height == 0 || output->data_size < outputPixels * output->colors)
        throwLibRawError(LIBRAW_UNSPECIFIED_ERROR);
    RgbImage image;
    image.width = output->width;
    image.height = output->height;
    allocateOrFail(s.path, [&] { image.pixels.resize(outputPixels * 3); });
    if (output->colors == 3) {
        std::memcpy(image.pixels.data(), output->data, outputPixels * 3);
    } else {
        for (std::size_t i = 0; i < outputPixels; ++i)
            std::memset(image.pixels.data() + i * 3, output->data[i], 3);
    }
    // A mosaic LibRaw halves its own way (X-Trans) may come out a few
    // pixels off what the header promised: averaged to it then.
    if (image.width != width || image.height != height)
        image = allocateOrFail(s.path, [&] { return areaAverage(image, width, height); });
    // Damage in the sensor data is told after why the preview was not
    // drawn, when it was not.
    const QString said = s.libRawSaid.take();
    if (!said.isEmpty())
        s.warning = s.warning.isEmpty() ? said : s.warning + QStringLiteral("; ") + said;
    else if (s.raw->error_count() != 0 && s.warning.isEmpty())
        s.warning = QString::fromUtf8(libraw_strerror(LIBRAW_DATA_ERROR));
    return image;
}

QString RawReader::warning() const
{
    const State &s = *m_state;
    return s.jpeg ? s.jpeg->warning() : s.warning;
}

void RawReader::throwLibRawError(int code) const
{
    const State &s = *m_state;
    if (s.stream && s.stream->readFailed())
        throw streamReadError(s.path);
    if (code == LIBRAW_UNSUFFICIENT_MEMORY || code == LIBRAW_TOO_BIG)
        throw outOfResourcesError(s.path);
    // LibRaw says "Input/output error" for data that ends early or makes no
    // sense; the file itself was read without fault.
    if (code == LIBRAW_IO_ERROR)
        code = LIBRAW_DATA_ERROR;
    throw IndexError(QString::fromUtf8(libraw_strerror(code)), s.path);
}

std::span<const char *const> rawExtensions()
{
    // The still-picture kinds LibRaw 0.20's identify() takes (by signature,
    // by TIFF maker or by file size), under their cameras' extensions.
    // X3F stays listed though Debian's LibRaw is built without its Foveon
    // decoder: such a file is refused in LibRaw's words, not passed over.
    static const char *const extensions[] = {
        "dng", "cr2", "cr3", "crw", "nef", "nrw", "arw", "arq", "srf", "sr2", "raf", "orf", "ori",
        "rw2", "rwl", "raw", "pef", "ptx", "srw", "mrw", "mdc", "iiq", "cap", "3fr", "fff", "mos",
        "mef", "erf", "kdc", "dcr", "dcs", "k25", "bay", "sti", "qtk", "x3f"};
    return extensions;
}

bool hasRawExtension(const QString &fileName)
{
    const std::span<const char *const> extensions = rawExtensions();
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot < 0)
        return false;
    const QStringView extension = QStringView(fileName).mid(dot + 1);
    return std::any_of(std::begin(extensions), std::end(extensions), [&](const char *known) {
        return extension.compare(QLatin1String(known), Qt::CaseInsensitive) == 0;
    });
}

bool looksLikeRaw(std::span<const std::uint8_t> head)
{
    const auto startsWith = [&](std::string_view signature, std::size_t at = 0) {
        return head.size() >= at + signature.size()
            && std::memcmp(head.data() + at, signature.data(), signature.size()) == 0;
    };
    using namespace std::string_view_literals;
    return startsWith("II*\0"sv) || startsWith("MM\0*"sv)          // TIFF: DNG, CR2, NEF, IIQ, ...
        || startsWith("IIRO"sv) || startsWith("IIRS"sv) || startsWith("MMOR"sv) // ORF
        || startsWith("IIU\0"sv)                                    // RW2
        || startsWith("FUJIFILMCCD-RAW"sv)                          // RAF
        || (startsWith("ftyp"sv, 4) && startsWith("crx "sv, 8))     // CR3
        || startsWith("HEAPCCDR"sv, 6)                              // CRW
        || startsWith("\0MRM"sv)                                    // MRW
        || startsWith("FOVb"sv);                                    // X3F
}

std::unique_ptr<PictureReader> openRaw(FileDescriptor file, const QString &path, const ThumbnailOptions &options)
{
    return std::make_unique<RawReader>(std::move(file), path, options);
}

} // namespace varnello
