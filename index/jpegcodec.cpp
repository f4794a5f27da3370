#include "jpegcodec.h"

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

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>
#include <jerror.h>

#include "filename.h"
#include "indexerror.h"
#include "sheetraster.h"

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

// A decoded picture larger than this is refused before it is allocated: on a
// machine that overcommits, a header claiming 65000 x 65000 would otherwise
// "succeed" and then exhaust memory while the rows are filled. The same bound
// holds for libjpeg's own buffers (whole-image coefficients of progressive
// pictures).
constexpr std::size_t maxPictureBytes = std::size_t(1) << 31;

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

[[noreturn]] void throwJpegError(const ErrorManager &errors)
{
    throw IndexError(QStringLiteral("JPEG error #%1").arg(jpeg6aErrorNumber(errors.pub.msg_code)));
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

enum class PixelLayout { Rgb, GreyIndexed, InvertedCmyk };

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

bool readHeader(Decompression *d, const std::uint8_t *data, std::size_t size, PictureHeader *header)
{
    if (setjmp(d->errors.jump)) {
        jpeg_destroy_decompress(&d->info);
        return false;
    }
    jpeg_create_decompress(&d->info);
    d->info.mem->max_memory_to_use = long(maxPictureBytes);
    jpeg_mem_src(&d->info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&d->info, TRUE);

    d->info.scale_num = 1;
    d->info.scale_denom = 1;
    d->info.dct_method = JDCT_ISLOW;
    d->info.do_fancy_upsampling = TRUE;
    d->info.do_block_smoothing = TRUE;
    d->info.buffered_image = FALSE;
    if (d->info.num_components == 1) {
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

// Sets up libjpeg's own buffers (and, for a progressive picture, reads all
// its scans), so that a picture libjpeg cannot hold fails before ours is
// allocated.
bool startDecoding(Decompression *d)
{
    if (setjmp(d->errors.jump)) {
        jpeg_destroy_decompress(&d->info);
        return false;
    }
    jpeg_start_decompress(&d->info);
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

DecodedPicture decodeJpeg(const std::uint8_t *data, std::size_t size)
{
    Decompression d;
    PictureHeader header;
    if (!readHeader(&d, data, size, &header))
        throwJpegError(d.errors);

    DecodedPicture picture;
    picture.progressive = header.progressive;
    picture.image.width = header.width;
    picture.image.height = header.height;

    const std::size_t rowBytes = std::size_t(header.width) * 3;
    if (rowBytes != 0 && std::size_t(header.height) > maxPictureBytes / rowBytes)
        throw IndexError(outOfResources);
    if (!startDecoding(&d))
        throwJpegError(d.errors);

    std::vector<std::uint8_t> scratch;
    try {
        picture.image.pixels.resize(rowBytes * std::size_t(header.height));
        if (header.layout != PixelLayout::Rgb)
            scratch.resize(std::size_t(header.width) * 4);
    } catch (const std::bad_alloc &) {
        throw IndexError(outOfResources);
    }

    PixelTarget target;
    target.image = &picture.image;
    target.scratch = scratch.data();
    target.layout = header.layout;
    if (!readPixels(&d, &target))
        throwJpegError(d.errors);
    return picture;
}

DecodedPicture decodeJpegFile(const QString &path)
{
    const QString fullPath = QFileInfo(path).absoluteFilePath();
    QFile file;
    if (!openForReading(file, path))
        throw IndexError(QStringLiteral("Cannot open file %1").arg(fullPath), fullPath);

    const qint64 expected = file.size();
    std::vector<std::uint8_t> data;
    try {
        // Read to the end rather than trusting size(): some files report 0.
        // Room for the last, empty read too, so the buffer is not copied.
        constexpr qint64 chunk = 1 << 20;
        data.reserve(std::size_t(expected) + std::size_t(chunk));
        for (;;) {
            const std::size_t used = data.size();
            data.resize(used + std::size_t(chunk));
            const qint64 got = file.read(reinterpret_cast<char *>(data.data() + used), chunk);
            if (got < 0)
                throw IndexError(QStringLiteral("Stream read error"), fullPath);
            data.resize(used + std::size_t(got));
            if (got == 0)
                break;
        }
    } catch (const std::bad_alloc &) {
        throw IndexError(outOfMemoryStream, fullPath);
    }
    if (qint64(data.size()) < expected)
        throw IndexError(QStringLiteral("Stream read error"), fullPath);
    file.close();

    try {
        return decodeJpeg(data.data(), data.size());
    } catch (const IndexError &error) {
        throw IndexError(error.message(), fullPath);
    }
}

std::vector<std::uint8_t> encodeJpeg(const SheetRaster &sheet, bool progressive)
{
    Compression c;
    if (!compressSheet(&c, &sheet, progressive))
        throwJpegError(c.errors);
    return std::move(c.destination.bytes);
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
    // A sheet name that is a symbolic link keeps being one: the file it
    // points to is the one replaced.
    QByteArray target = encodeFileName(fullPath);
    if (char *resolved = ::realpath(target.constData(), nullptr)) {
        target = resolved;
        std::free(resolved);
    }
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
