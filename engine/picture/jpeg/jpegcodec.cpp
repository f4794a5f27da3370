#include "picture/jpeg/jpegcodec.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include <jpeglib.h>
#include <jerror.h>

#include "picture/exiforientation.h"
#include "core/filename.h"
#include "core/indexerror.h"
#include "layout/samplingmap.h"
#include "layout/sheetlayout.h"
#include "draw/sheetraster.h"
#include "layout/thumbnailscaling.h"
#include "output/sheetmark.h"

namespace varnello {

namespace {

// The library's message names in the installed numbering.
const char *const installedMessageNames[] = {
#define JMESSAGE(code, string) #code,
#include <jerror.h>
};
static_assert(std::size(installedMessageNames) == JMSG_LASTMSGCODE);

// Release 6a's error list; the index is the number users see.
constexpr std::string_view jpeg6aMessageNames[] = {
    "JMSG_NOMESSAGE", "JERR_ARITH_NOTIMPL", "JERR_BAD_ALIGN_TYPE", "JERR_BAD_ALLOC_CHUNK",
    "JERR_BAD_BUFFER_MODE", "JERR_BAD_COMPONENT_ID", "JERR_BAD_DCTSIZE", "JERR_BAD_IN_COLORSPACE",
    "JERR_BAD_J_COLORSPACE", "JERR_BAD_LENGTH", "JERR_BAD_LIB_VERSION", "JERR_BAD_MCU_SIZE",
    "JERR_BAD_POOL_ID", "JERR_BAD_PRECISION", "JERR_BAD_PROGRESSION", "JERR_BAD_PROG_SCRIPT",
    "JERR_BAD_SAMPLING", "JERR_BAD_SCAN_SCRIPT", "JERR_BAD_STATE", "JERR_BAD_STRUCT_SIZE",
    "JERR_BAD_VIRTUAL_ACCESS", "JERR_BUFFER_SIZE", "JERR_CANT_SUSPEND", "JERR_CCIR601_NOTIMPL",
    "JERR_COMPONENT_COUNT", "JERR_CONVERSION_NOTIMPL", "JERR_DAC_INDEX", "JERR_DAC_VALUE",
    "JERR_DHT_COUNTS", "JERR_DHT_INDEX", "JERR_DQT_INDEX", "JERR_EMPTY_IMAGE",
    "JERR_EMS_READ", "JERR_EMS_WRITE", "JERR_EOI_EXPECTED", "JERR_FILE_READ",
    "JERR_FILE_WRITE", "JERR_FRACT_SAMPLE_NOTIMPL", "JERR_HUFF_CLEN_OVERFLOW", "JERR_HUFF_MISSING_CODE",
    "JERR_IMAGE_TOO_BIG", "JERR_INPUT_EMPTY", "JERR_INPUT_EOF", "JERR_MISMATCHED_QUANT_TABLE",
    "JERR_MISSING_DATA", "JERR_MODE_CHANGE", "JERR_NOTIMPL", "JERR_NOT_COMPILED",
    "JERR_NO_BACKING_STORE", "JERR_NO_HUFF_TABLE", "JERR_NO_IMAGE", "JERR_NO_QUANT_TABLE",
    "JERR_NO_SOI", "JERR_OUT_OF_MEMORY", "JERR_QUANT_COMPONENTS", "JERR_QUANT_FEW_COLORS",
    "JERR_QUANT_MANY_COLORS", "JERR_SOF_DUPLICATE", "JERR_SOF_NO_SOS", "JERR_SOF_UNSUPPORTED",
    "JERR_SOI_DUPLICATE", "JERR_SOS_NO_SOF", "JERR_TFILE_CREATE", "JERR_TFILE_READ",
    "JERR_TFILE_SEEK", "JERR_TFILE_WRITE", "JERR_TOO_LITTLE_DATA", "JERR_UNKNOWN_MARKER",
    "JERR_VIRTUAL_BUG", "JERR_WIDTH_OVERFLOW", "JERR_XMS_READ", "JERR_XMS_WRITE",
};
static_assert(std::size(jpeg6aMessageNames) == 72);

// A decoded full-size picture larger than this is refused before it is
// allocated: on a machine that overcommits, a header claiming 65000 x 65000
// would otherwise "succeed" and then exhaust memory while the rows are
// filled. The sampled decode keeps the same limit, so the same pictures are
// refused.
constexpr std::size_t maxPictureBytes = std::size_t(1) << 31;

// Read size of the file source.
constexpr std::size_t sourceBufferBytes = std::size_t(1) << 16;

const QString outOfResources = QStringLiteral("Out of system resources");
const QString outOfMemoryStream = QStringLiteral("Out of memory while expanding memory stream");

struct ErrorManager
{
    jpeg_error_mgr pub; // first, so the library's pointer is ours
    std::jmp_buf jump;
    char text[JMSG_LENGTH_MAX];
};

extern "C" {

static void jumpOnError(j_common_ptr info)
{
    auto *errors = reinterpret_cast<ErrorManager *>(info->err);
    (*info->err->format_message)(info, errors->text);
    std::longjmp(errors->jump, 1);
}

// Warnings (corrupt or truncated data) are ignored: the picture is drawn as
// far as the decoder gets.
static void ignoreMessage(j_common_ptr, int) {}

static void ignoreOutput(j_common_ptr) {}

}

void installErrorManager(ErrorManager &errors)
{
    jpeg_std_error(&errors.pub);
    errors.pub.error_exit = jumpOnError;
    errors.pub.emit_message = ignoreMessage;
    errors.pub.output_message = ignoreOutput;
    errors.text[0] = '\0';
}

[[noreturn]] void throwJpegError(const ErrorManager &errors, const QString &path = QString())
{
    // Without backing store, this is libjpeg saying the picture needs more
    // than the decode's memory budget.
    if (errors.pub.msg_code == JERR_NO_BACKING_STORE)
        throw IndexError(outOfResources, path);
    throw IndexError(QStringLiteral("JPEG error #%1").arg(jpeg6aErrorNumber(errors.pub.msg_code)), path);
}

// Owns one decompression object; destroying twice is harmless, so the
// setjmp functions may destroy it early after an error.
struct Decompression
{
    jpeg_decompress_struct info {};
    ErrorManager errors {};

    Decompression()
    {
        installErrorManager(errors);
        info.err = &errors.pub;
    }
    ~Decompression() { jpeg_destroy_decompress(&info); }
    Decompression(const Decompression &) = delete;
    Decompression &operator=(const Decompression &) = delete;
};

// A libjpeg source over an open file: the file is read as the decoder
// goes, never held whole. Like libjpeg's memory source, data that ends early
// is followed by a fake end-of-image marker (the rest of the picture comes
// out grey) and an empty file is an error.
struct FileSource
{
    jpeg_source_mgr pub; // first, so the library's pointer is ours
    int fd = -1;
    JOCTET *buffer = nullptr;
    bool started = false;
    bool readFailed = false;
};

extern "C" {

static void initSource(j_decompress_ptr) {}

static void termSource(j_decompress_ptr) {}

static boolean fillInputBuffer(j_decompress_ptr info)
{
    auto *source = reinterpret_cast<FileSource *>(info->src);
    ssize_t got;
    do
        got = ::read(source->fd, source->buffer, sourceBufferBytes);
    while (got < 0 && errno == EINTR);
    if (got < 0) {
        source->readFailed = true;
        ERREXIT(info, JERR_FILE_READ);
    }
    if (got == 0) {
        if (!source->started)
            ERREXIT(info, JERR_INPUT_EMPTY);
        WARNMS(info, JWRN_JPEG_EOF);
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        got = 2;
    }
    source->started = true;
    source->pub.next_input_byte = source->buffer;
    source->pub.bytes_in_buffer = std::size_t(got);
    return TRUE;
}

static void skipInputData(j_decompress_ptr info, long count)
{
    jpeg_source_mgr *source = info->src;
    if (count <= 0)
        return;
    while (count > long(source->bytes_in_buffer)) {
        count -= long(source->bytes_in_buffer);
        fillInputBuffer(info);
    }
    source->next_input_byte += count;
    source->bytes_in_buffer -= std::size_t(count);
}

}

// The picture's bytes: either an open file or memory.
struct PictureSource
{
    FileSource *file = nullptr;
    const std::uint8_t *data = nullptr;
    std::size_t size = 0;
};

enum class PixelLayout { Rgb, Grey, GreyIndexed, InvertedCmyk };

struct PictureHeader
{
    std::int32_t width = 0;
    std::int32_t height = 0;
    PixelLayout layout = PixelLayout::Rgb;
    bool progressive = false;
};

// Where the scanlines go: RGB rows straight into the image, the other layouts
// through one row of scratch.
struct PixelTarget
{
    RgbImage *image = nullptr;
    std::uint8_t *scratch = nullptr;
    PixelLayout layout = PixelLayout::Rgb;
};

// `fullGrey` keeps all 256 grey levels instead of the 236 dithered ones;
// `keepExif` keeps the APP1 markers for exifOrientationOfMarkers().
bool readHeader(Decompression *d, const PictureSource *source, PictureHeader *header,
                bool fullGrey = false, bool keepExif = false)
{
    if (setjmp(d->errors.jump)) {
        jpeg_destroy_decompress(&d->info);
        return false;
    }
    jpeg_create_decompress(&d->info);
    d->info.mem->max_memory_to_use = long(decodeMemoryBudget);
    if (source->file) {
        source->file->pub.init_source = initSource;
        source->file->pub.fill_input_buffer = fillInputBuffer;
        source->file->pub.skip_input_data = skipInputData;
        source->file->pub.resync_to_restart = jpeg_resync_to_restart;
        source->file->pub.term_source = termSource;
        source->file->pub.next_input_byte = nullptr;
        source->file->pub.bytes_in_buffer = 0;
        d->info.src = &source->file->pub;
    } else {
        jpeg_mem_src(&d->info, source->data, static_cast<unsigned long>(source->size));
    }
    if (keepExif)
        jpeg_save_markers(&d->info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&d->info, TRUE);

    d->info.scale_num = 1;
    d->info.scale_denom = 1;
    d->info.dct_method = JDCT_ISLOW;
    d->info.do_fancy_upsampling = TRUE;
    d->info.do_block_smoothing = TRUE;
    d->info.buffered_image = FALSE;
    if (d->info.num_components == 1 && fullGrey) {
        d->info.out_color_space = JCS_GRAYSCALE;
        header->layout = PixelLayout::Grey;
    } else if (d->info.num_components == 1) {
        d->info.out_color_space = JCS_GRAYSCALE;
        d->info.quantize_colors = TRUE;
        d->info.desired_number_of_colors = 236;
        d->info.dither_mode = JDITHER_FS;
        header->layout = PixelLayout::GreyIndexed;
    } else if (d->info.num_components == 4) {
        d->info.out_color_space = JCS_CMYK;
        header->layout = PixelLayout::InvertedCmyk;
    } else {
        d->info.out_color_space = JCS_RGB;
        header->layout = PixelLayout::Rgb;
    }
    jpeg_calc_output_dimensions(&d->info);

    header->width = std::int32_t(d->info.output_width);
    header->height = std::int32_t(d->info.output_height);
    header->progressive = jpeg_has_multiple_scans(&d->info);
    return true;
}

// Decode at 1/denom: the header's size becomes the scaled size.
bool scaleOutput(Decompression *d, int denom, PictureHeader *header)
{
    if (setjmp(d->errors.jump)) {
        jpeg_destroy_decompress(&d->info);
        return false;
    }
    d->info.scale_num = 1;
    d->info.scale_denom = unsigned(denom);
    jpeg_calc_output_dimensions(&d->info);
    header->width = std::int32_t(d->info.output_width);
    header->height = std::int32_t(d->info.output_height);
    return true;
}

// The orientation from the first EXIF block readHeader kept; 1 without one.
std::int32_t exifOrientationOfMarkers(const jpeg_decompress_struct &info)
{
    static const char exifHeader[] = "Exif\0";
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1 && marker->data_length >= 6
            && std::memcmp(marker->data, exifHeader, 6) == 0)
            return exifOrientationOfBlock(marker->data, marker->data_length);
    }
    return 1;
}

void copyScanlines(Decompression *d, PixelTarget *target)
{
    jpeg_decompress_struct &info = d->info;
    RgbImage &image = *target->image;
    while (info.output_scanline < info.output_height) {
        std::uint8_t *out = image.row(std::int32_t(info.output_scanline));
        JSAMPROW row = target->layout == PixelLayout::Rgb ? out : target->scratch;
        // A memory source never suspends; should a row still not come, the
        // finish below reports the short picture.
        if (jpeg_read_scanlines(&info, &row, 1) != 1)
            break;
        switch (target->layout) {
        case PixelLayout::Rgb:
            break;
        case PixelLayout::Grey:
            for (std::int32_t x = 0; x < image.width; ++x) {
                out[0] = out[1] = out[2] = row[x];
                out += 3;
            }
            break;
        case PixelLayout::GreyIndexed: {
            const JSAMPLE *levels = info.colormap[0];
            for (std::int32_t x = 0; x < image.width; ++x) {
                const JSAMPLE v = levels[row[x]];
                out[0] = out[1] = out[2] = v;
                out += 3;
            }
            break;
        }
        case PixelLayout::InvertedCmyk:
            // Adobe writes CMYK inverted (0 = full ink), which is what cameras
            // and editors produce.
            for (std::int32_t x = 0; x < image.width; ++x) {
                const unsigned k = row[4 * x + 3];
                out[0] = std::uint8_t((row[4 * x] * k + 127) / 255);
                out[1] = std::uint8_t((row[4 * x + 1] * k + 127) / 255);
                out[2] = std::uint8_t((row[4 * x + 2] * k + 127) / 255);
                out += 3;
            }
            break;
        }
    }
}

// Sets up libjpeg's own buffers within what the budget leaves it (and, for
// a progressive picture, reads all its scans), so that a picture libjpeg
// cannot hold fails before ours is allocated.
bool startDecoding(Decompression *d, std::size_t ownBytes)
{
    if (setjmp(d->errors.jump)) {
        jpeg_destroy_decompress(&d->info);
        return false;
    }
    d->info.mem->max_memory_to_use = long(decodeMemoryBudget - ownBytes);
    jpeg_start_decompress(&d->info);
    return true;
}

// Where the sampled rows go: destination row d of `image` shows source row
// rows[d], destination column x source column columns[x].
struct SampledTarget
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
    bool skipRows = true;
    const std::atomic<bool> *cancel = nullptr;
    bool cancelled = false;
};

void copySampledRow(const jpeg_decompress_struct &info, const SampledTarget &target, const JSAMPLE *in,
                    std::uint8_t *out)
{
    const std::int32_t width = target.image->width;
    switch (target.layout) {
    case PixelLayout::Rgb:
        for (std::int32_t x = 0; x < width; ++x) {
            const JSAMPLE *p = in + std::size_t(target.columns[x]) * 3;
            out[0] = p[0];
            out[1] = p[1];
            out[2] = p[2];
            out += 3;
        }
        break;
    case PixelLayout::Grey:
        for (std::int32_t x = 0; x < width; ++x) {
            out[0] = out[1] = out[2] = in[target.columns[x]];
            out += 3;
        }
        break;
    case PixelLayout::GreyIndexed: {
        const JSAMPLE *levels = info.colormap[0];
        for (std::int32_t x = 0; x < width; ++x) {
            const JSAMPLE v = levels[in[target.columns[x]]];
            out[0] = out[1] = out[2] = v;
            out += 3;
        }
        break;
    }
    case PixelLayout::InvertedCmyk:
        for (std::int32_t x = 0; x < width; ++x) {
            const JSAMPLE *p = in + std::size_t(target.columns[x]) * 4;
            const unsigned k = p[3];
            out[0] = std::uint8_t((p[0] * k + 127) / 255);
            out[1] = std::uint8_t((p[1] * k + 127) / 255);
            out[2] = std::uint8_t((p[2] * k + 127) / 255);
            out += 3;
        }
        break;
    }
}

void copySampledScanlines(Decompression *d, SampledTarget *target)
{
    jpeg_decompress_struct &info = d->info;
    RgbImage &image = *target->image;
    const std::size_t rowBytes = std::size_t(image.width) * 3;
    const JDIMENSION lastRow = info.output_height - 1;
    std::int32_t next = 0; // next destination row
    while (info.output_scanline < info.output_height) {
        if (target->cancel && target->cancel->load(std::memory_order_relaxed)) {
            target->cancelled = true;
            return;
        }
        // The last row is always read, never skipped to: skipping to the end
        // would leave the rest of the file unread, and with it any error
        // there that a whole decode reports.
        const JDIMENSION wanted = next < image.height ? JDIMENSION(target->rows[next]) : lastRow;
        if (target->skipRows && wanted > info.output_scanline) {
            jpeg_skip_scanlines(&info, wanted - info.output_scanline);
            continue;
        }
        const std::int32_t y = std::int32_t(info.output_scanline);
        JSAMPROW row = target->scratch;
        if (jpeg_read_scanlines(&info, &row, 1) != 1)
            break;
        if (next < image.height && target->rows[next] == y) {
            copySampledRow(info, *target, row, image.row(next));
            // Enlarging repeats source rows.
            for (++next; next < image.height && target->rows[next] == y; ++next)
                std::memcpy(image.row(next), image.row(next - 1), rowBytes);
        }
    }
}

bool readSampledPixels(Decompression *d, SampledTarget *target)
{
    if (setjmp(d->errors.jump)) {
        jpeg_destroy_decompress(&d->info);
        return false;
    }
    copySampledScanlines(d, target);
    if (!target->cancelled)
        jpeg_finish_decompress(&d->info);
    return true;
}

bool readPixels(Decompression *d, PixelTarget *target)
{
    if (setjmp(d->errors.jump)) {
        jpeg_destroy_decompress(&d->info);
        return false;
    }
    copyScanlines(d, target);
    jpeg_finish_decompress(&d->info);
    return true;
}

// A destination that appends to a vector it owns, so no pointer the library
// handed out can outlive a reallocation. Never throws: an allocation failure
// becomes the library's own out-of-memory error.
struct VectorDestination
{
    jpeg_destination_mgr pub; // first, so the library's pointer is ours
    std::vector<std::uint8_t> bytes;
};

constexpr std::size_t firstOutputBytes = std::size_t(64) << 10;

// Makes room for at least `size` bytes; false when the memory is not there.
bool growOutput(std::vector<std::uint8_t> &bytes, std::size_t size) noexcept
{
    try {
        bytes.resize(size);
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    } catch (const std::length_error &) {
        return false;
    }
}

extern "C" {

static void startOutput(j_compress_ptr info)
{
    auto *destination = reinterpret_cast<VectorDestination *>(info->dest);
    destination->bytes.clear();
    // The error exit jumps; it must not leave from inside a catch block.
    if (!growOutput(destination->bytes, firstOutputBytes))
        ERREXIT1(info, JERR_OUT_OF_MEMORY, 10);
    destination->pub.next_output_byte = destination->bytes.data();
    destination->pub.free_in_buffer = destination->bytes.size();
}

// Called when the buffer is full, so all of it holds output.
static boolean growFullOutput(j_compress_ptr info)
{
    auto *destination = reinterpret_cast<VectorDestination *>(info->dest);
    const std::size_t used = destination->bytes.size();
    if (!growOutput(destination->bytes, used * 2))
        ERREXIT1(info, JERR_OUT_OF_MEMORY, 10);
    destination->pub.next_output_byte = destination->bytes.data() + used;
    destination->pub.free_in_buffer = destination->bytes.size() - used;
    return TRUE;
}

static void finishOutput(j_compress_ptr info)
{
    auto *destination = reinterpret_cast<VectorDestination *>(info->dest);
    destination->bytes.resize(destination->bytes.size() - destination->pub.free_in_buffer);
}

}

// Owns one compression object and the memory libjpeg encodes into.
struct Compression
{
    jpeg_compress_struct info {};
    ErrorManager errors {};
    VectorDestination destination {};

    Compression()
    {
        installErrorManager(errors);
        info.err = &errors.pub;
        destination.pub.init_destination = startOutput;
        destination.pub.empty_output_buffer = growFullOutput;
        destination.pub.term_destination = finishOutput;
    }
    ~Compression() { jpeg_destroy_compress(&info); }
    Compression(const Compression &) = delete;
    Compression &operator=(const Compression &) = delete;
};

void writeScanlines(Compression *c, const SheetRaster *sheet)
{
    while (c->info.next_scanline < c->info.image_height) {
        // libjpeg reads the rows without changing them.
        JSAMPROW row = const_cast<std::uint8_t *>(sheet->scanLine(std::int32_t(c->info.next_scanline)));
        jpeg_write_scanlines(&c->info, &row, 1);
    }
}

bool compressSheet(Compression *c, const SheetRaster *sheet, bool progressive)
{
    if (setjmp(c->errors.jump)) {
        jpeg_destroy_compress(&c->info);
        return false;
    }
    jpeg_create_compress(&c->info);
    c->info.dest = &c->destination.pub;

    c->info.image_width = JDIMENSION(sheet->width());
    c->info.image_height = JDIMENSION(sheet->height());
    c->info.input_components = 3;
    c->info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c->info);
    jpeg_set_quality(&c->info, 90, TRUE);
    // The defaults already are these; stated so a library change cannot
    // alter the sheets.
    c->info.optimize_coding = FALSE;
    c->info.dct_method = JDCT_ISLOW;
    c->info.write_JFIF_header = TRUE;
    c->info.JFIF_major_version = 1;
    c->info.JFIF_minor_version = 1;
    c->info.density_unit = 0;
    c->info.X_density = 1;
    c->info.Y_density = 1;
    if (progressive)
        jpeg_simple_progression(&c->info);

    jpeg_start_compress(&c->info, TRUE);
    markJpegSheet(&c->info);
    writeScanlines(c, sheet);
    jpeg_finish_compress(&c->info);
    return true;
}

} // namespace

int jpeg6aErrorNumber(int installedCode)
{
    if (installedCode < 0 || installedCode >= int(std::size(installedMessageNames)))
        return installedCode;
    const std::string_view name = installedMessageNames[installedCode];
    for (std::size_t i = 0; i < std::size(jpeg6aMessageNames); ++i) {
        if (jpeg6aMessageNames[i] == name)
            return int(i);
    }
    return installedCode;
}

namespace {

// A descriptor closed on every way out.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;

    int get() const { return m_fd; }
    // The close's own result: on some file systems the write fails only here.
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

// The file source of a decode, with the buffer it reads into.
struct FileReader
{
    FileDescriptor file;
    std::vector<JOCTET> buffer;
    FileSource source;

    FileReader(const QString &path) : file(openPictureFile(path))
    {
        if (file.get() < 0)
            throw IndexError(QStringLiteral("Cannot open file %1").arg(QFileInfo(path).absoluteFilePath()),
                             path);
        try {
            buffer.resize(sourceBufferBytes);
        } catch (const std::bad_alloc &) {
            throw IndexError(outOfMemoryStream, path);
        }
        source.fd = file.get();
        source.buffer = buffer.data();
    }
};

[[noreturn]] void throwDecodeError(const Decompression &d, const PictureSource &source,
                                   const QString &path)
{
    if (source.file && source.file->readFailed)
        throw IndexError(QStringLiteral("Stream read error"), path);
    throwJpegError(d.errors, path);
}

DecodedPicture decodeWhole(const PictureSource &source, const QString &path)
{
    Decompression d;
    PictureHeader header;
    if (!readHeader(&d, &source, &header))
        throwDecodeError(d, source, path);

    DecodedPicture picture;
    picture.progressive = header.progressive;
    picture.image.width = header.width;
    picture.image.height = header.height;

    const std::size_t rowBytes = std::size_t(header.width) * 3;
    if (rowBytes != 0 && std::size_t(header.height) > maxPictureBytes / rowBytes)
        throw IndexError(outOfResources, path);
    if (!startDecoding(&d, 0))
        throwDecodeError(d, source, path);

    std::vector<std::uint8_t> scratch;
    try {
        picture.image.pixels.resize(rowBytes * std::size_t(header.height));
        if (header.layout != PixelLayout::Rgb)
            scratch.resize(std::size_t(header.width) * 4);
    } catch (const std::bad_alloc &) {
        throw IndexError(outOfResources, path);
    }

    PixelTarget target;
    target.image = &picture.image;
    target.scratch = scratch.data();
    target.layout = header.layout;
    if (!readPixels(&d, &target))
        throwDecodeError(d, source, path);
    return picture;
}

} // namespace

int openPictureFile(const QString &path)
{
    const QByteArray name = encodeFileName(path);
    int fd;
    do
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    // A folder opens for reading but is no picture file.
    struct stat status;
    if (fd >= 0 && (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

DecodedPicture decodeJpeg(const std::uint8_t *data, std::size_t size)
{
    PictureSource source;
    source.data = data;
    source.size = size;
    return decodeWhole(source, QString());
}

DecodedPicture decodeJpegFile(const QString &path)
{
    FileReader reader(path);
    PictureSource source;
    source.file = &reader.source;
    return decodeWhole(source, path);
}

namespace {

// The stored columns (or rows) a nearest-pixel stretch of `size` source
// pixels onto `thumbSide` samples, in rising order; mirrored, the stretch
// runs from the far end, so the same pixels are sampled as in the picture
// seen upright.
std::vector<std::int32_t> storedSamplingMap(std::int32_t size, std::int32_t thumbSide, bool mirrored)
{
    std::vector<std::int32_t> map = samplingMap(size, thumbSide);
    if (mirrored) {
        std::reverse(map.begin(), map.end());
        for (std::int32_t &index : map)
            index = size - 1 - index;
    }
    return map;
}

// The thumbnail in stored orientation, `thumb` in size, by the nearest-pixel
// stretch: only the rows and columns it samples are decoded.
RgbImage sampledThumbnail(Decompression &d, const PictureSource &source, const PictureHeader &header,
                          PictureSize thumb, const OrientationMap &turn, const std::atomic<bool> *cancel,
                          const QString &path)
{
    const std::size_t scratchBytes = std::size_t(header.width) * 4;
    const std::size_t thumbBytes = std::size_t(thumb.width) * std::size_t(thumb.height) * 3;
    const std::size_t ownBytes = scratchBytes + thumbBytes + sourceBufferBytes
        + (std::size_t(thumb.width) + std::size_t(thumb.height)) * sizeof(std::int32_t);
    if (!startDecoding(&d, ownBytes))
        throwDecodeError(d, source, path);

    RgbImage image;
    std::vector<std::int32_t> rows;
    std::vector<std::int32_t> columns;
    std::vector<std::uint8_t> scratch;
    try {
        rows = storedSamplingMap(header.height, thumb.height, turn.mirrorY);
        columns = storedSamplingMap(header.width, thumb.width, turn.mirrorX);
        scratch.resize(scratchBytes);
        image.width = thumb.width;
        image.height = thumb.height;
        image.pixels.resize(thumbBytes);
    } catch (const std::bad_alloc &) {
        throw IndexError(outOfResources, path);
    }

    SampledTarget target;
    target.image = &image;
    target.rows = rows.data();
    target.columns = columns.data();
    target.scratch = scratch.data();
    target.layout = header.layout;
    target.skipRows = header.layout != PixelLayout::GreyIndexed;
    target.cancel = cancel;
    if (!readSampledPixels(&d, &target))
        throwDecodeError(d, source, path);
    return image;
}

// The thumbnail in stored orientation, `thumb` in size and no larger than
// the picture, by area averaging a decode at the DCT scale that still
// covers it. Averaging treats both directions of an axis alike, so a
// mirrored picture needs nothing more here.
RgbImage averagedThumbnail(Decompression &d, const PictureSource &source, PictureHeader header,
                           PictureSize thumb, const QString &path)
{
    const DctScale scale = dctScaleFor({header.width, header.height}, thumb);
    if (!scaleOutput(&d, scale.denom, &header))
        throwDecodeError(d, source, path);

    const std::size_t rowBytes = std::size_t(header.width) * 3;
    const std::size_t scaledBytes = rowBytes * std::size_t(header.height);
    const std::size_t ownBytes = scaledBytes + std::size_t(header.width) * 4
        + std::size_t(thumb.width) * std::size_t(thumb.height) * 3 + sourceBufferBytes;
    if (ownBytes >= decodeMemoryBudget)
        throw IndexError(outOfResources, path);
    if (!startDecoding(&d, ownBytes))
        throwDecodeError(d, source, path);

    RgbImage scaled;
    std::vector<std::uint8_t> scratch;
    try {
        scaled.width = header.width;
        scaled.height = header.height;
        scaled.pixels.resize(scaledBytes);
        if (header.layout != PixelLayout::Rgb)
            scratch.resize(std::size_t(header.width) * 4);
    } catch (const std::bad_alloc &) {
        throw IndexError(outOfResources, path);
    }
    PixelTarget target;
    target.image = &scaled;
    target.scratch = scratch.data();
    target.layout = header.layout;
    if (!readPixels(&d, &target))
        throwDecodeError(d, source, path);
    try {
        return areaAverage(scaled, thumb.width, thumb.height);
    } catch (const std::bad_alloc &) {
        throw IndexError(outOfResources, path);
    }
}

} // namespace

SampledPicture decodeSampledJpegFile(const QString &path, std::int32_t thumbSize,
                                     const std::atomic<bool> *cancel, const ThumbnailOptions &options)
{
    FileReader reader(path);
    PictureSource source;
    source.file = &reader.source;

    Decompression d;
    PictureHeader header;
    if (!readHeader(&d, &source, &header, options.smooth, options.autoOrient))
        throwDecodeError(d, source, path);

    const std::int32_t orientation = options.autoOrient ? exifOrientationOfMarkers(d.info) : 1;
    const OrientationMap turn = orientationMap(orientation);
    const PictureSize stored{header.width, header.height};
    const PictureSize shown = displayedSize(orientation, stored);
    SampledPicture picture;
    picture.width = shown.width;
    picture.height = shown.height;
    picture.progressive = header.progressive;

    // The same limit as a whole decode, so that the same pictures are refused.
    const std::size_t rowBytes = std::size_t(header.width) * 3;
    if (rowBytes != 0 && std::size_t(header.height) > maxPictureBytes / rowBytes)
        throw IndexError(outOfResources, path);

    // The step the layout takes: the picture's rectangle in its cell, as seen.
    const SheetRect fit = pictureFit(shown.width, shown.height, thumbSize, 0, 0).pictureRect;
    const std::int32_t thumbWidth = std::max(fit.right - fit.left, std::int32_t(0));
    const std::int32_t thumbHeight = std::max(fit.bottom - fit.top, std::int32_t(0));
    // The thumbnail is made in stored orientation and turned once small.
    const PictureSize storedThumb = turn.swapAxes ? PictureSize{thumbHeight, thumbWidth}
                                                  : PictureSize{thumbWidth, thumbHeight};
    const bool average = options.smooth && storedThumb.width >= 1 && storedThumb.height >= 1
        && storedThumb.width <= stored.width && storedThumb.height <= stored.height;
    RgbImage thumb = average ? averagedThumbnail(d, source, header, storedThumb, path)
                             : sampledThumbnail(d, source, header, storedThumb, turn, cancel, path);
    if (orientation == 1) {
        picture.image = std::move(thumb);
        return picture;
    }
    try {
        picture.image = orientedImage(thumb, turn);
    } catch (const std::bad_alloc &) {
        throw IndexError(outOfResources, path);
    }
    return picture;
}

void checkJpegHeaderFile(const QString &path)
{
    FileReader reader(path);
    PictureSource source;
    source.file = &reader.source;
    Decompression d;
    PictureHeader header;
    if (!readHeader(&d, &source, &header))
        throwDecodeError(d, source, path);
}

std::vector<std::uint8_t> encodeJpeg(const SheetRaster &sheet, bool progressive)
{
    Compression c;
    if (!compressSheet(&c, &sheet, progressive))
        throwJpegError(c.errors);
    return std::move(c.destination.bytes);
}

namespace {


// A fresh file beside the target, for writing; hidden (leading ".") so no
// scan lists it while it is being written. -1 when none can be made.
int createTemporaryBeside(const QByteArray &folder, QByteArray *temporaryPath)
{
    std::uint32_t state = std::uint32_t(::getpid()) * 2654435761u ^ std::uint32_t(::time(nullptr));
    for (int attempt = 0; attempt < 100; ++attempt) {
        state = state * 1664525u + 1013904223u;
        *temporaryPath = folder + ".varnello-" + QByteArray::number(state, 36) + ".tmp";
        // 0666 before the umask, like any new file.
        const int fd = ::open(temporaryPath->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

bool writeAll(int fd, const std::vector<std::uint8_t> &data)
{
    const std::uint8_t *bytes = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, bytes, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        left -= std::size_t(n);
    }
    return true;
}

} // namespace

void writeFileReplacing(const QString &path, const std::vector<std::uint8_t> &data)
{
    const QString fullPath = QFileInfo(path).absoluteFilePath();
    const QString cannotCreate = QStringLiteral("Cannot create file %1").arg(fullPath);
    const QString writeError = QStringLiteral("Stream write error");
    if (!fileNameFits(fullPath))
        throw IndexError(cannotCreate, fullPath);
    // Not resolved: the rename replaces the name itself, never a file that
    // a symbolic link there points to.
    const QByteArray target = encodeFileName(fullPath);
    const QByteArray folder = target.left(target.lastIndexOf('/') + 1);

    // A sheet that is there keeps its permission bits; one the user may not
    // write (the file itself, not only its folder) is not replaced.
    struct stat existing;
    const bool replacing = ::stat(target.constData(), &existing) == 0;
    if (replacing && (!S_ISREG(existing.st_mode) || ::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0))
        throw IndexError(cannotCreate, fullPath);

    // Written beside the target and renamed over it only when complete, so a
    // failed write leaves any earlier sheet as it was.
    QByteArray temporary;
    FileDescriptor file(createTemporaryBeside(folder, &temporary));
    if (file.get() < 0)
        throw IndexError(cannotCreate, fullPath);
    const bool written = writeAll(file.get(), data)
        && (!replacing || ::fchmod(file.get(), existing.st_mode & 07777) == 0);
    if (!file.close() || !written) {
        ::unlink(temporary.constData());
        throw IndexError(writeError, fullPath);
    }
    if (::rename(temporary.constData(), target.constData()) != 0) {
        ::unlink(temporary.constData());
        throw IndexError(writeError, fullPath);
    }
}

} // namespace varnello
