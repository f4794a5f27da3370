#include "picture/jpeg/jpegglue.h"

#include <cerrno>
#include <iterator>
#include <string_view>

#include <unistd.h>

#include <QString>

#include <jerror.h>

#include "core/indexerror.h"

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

} // namespace

extern "C" {

static void jumpOnError(j_common_ptr info)
{
    auto *errors = reinterpret_cast<JpegErrorManager *>(info->err);
    (*info->err->format_message)(info, errors->text);
    std::longjmp(errors->jump, 1);
}

// Trace messages (level 0 and above) are of no interest.
static void noteWarning(j_common_ptr info, int level)
{
    if (level >= 0)
        return;
    auto *errors = reinterpret_cast<JpegErrorManager *>(info->err);
    if (errors->pub.num_warnings == 0)
        (*info->err->format_message)(info, errors->warning);
    ++errors->pub.num_warnings;
}

static void ignoreOutput(j_common_ptr) {}

static void initSource(j_decompress_ptr) {}

static void termSource(j_decompress_ptr) {}

static boolean fillInputBuffer(j_decompress_ptr info)
{
    auto *source = reinterpret_cast<JpegFileSource *>(info->src);
    // The error's code is never shown: the reader sees `cancelled`.
    if (source->cancel && source->cancel->load(std::memory_order_relaxed)) {
        source->cancelled = true;
        ERREXIT(info, JERR_FILE_READ);
    }
    // Before the first scan, and after each scan's last row of blocks,
    // libjpeg reads markers and skips whatever is not one, through any
    // length of garbage. Past the limit the data is taken to end there: a
    // header fails as one without an image does, and a picture whose scans
    // are all in is complete.
    const bool betweenScans = info->input_scan_number == 0 || info->input_iMCU_row >= info->total_iMCU_rows;
    if (!betweenScans)
        source->markerBytes = 0;
    ssize_t got = 0;
    if (source->markerBytes < jpegMarkerByteLimit) {
        do
            got = ::read(source->fd, source->buffer, jpegSourceBufferBytes);
        while (got < 0 && errno == EINTR);
        if (got < 0) {
            source->readFailed = true;
            ERREXIT(info, JERR_FILE_READ);
        }
        if (betweenScans)
            source->markerBytes += std::size_t(got);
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

void installErrorManager(JpegErrorManager &errors, jpeg_common_struct *object)
{
    jpeg_std_error(&errors.pub);
    errors.pub.error_exit = jumpOnError;
    errors.pub.emit_message = noteWarning;
    errors.pub.output_message = ignoreOutput;
    errors.text[0] = '\0';
    errors.warning[0] = '\0';
    object->err = &errors.pub;
}

QString jpegWarning(const JpegErrorManager &errors)
{
    if (errors.pub.num_warnings == 0)
        return QString();
    return QString::fromLocal8Bit(errors.warning);
}

void throwJpegError(const JpegErrorManager &errors, const QString &path)
{
    // Without backing store, this is libjpeg saying the picture needs more
    // than the decode's memory budget.
    if (errors.pub.msg_code == JERR_NO_BACKING_STORE)
        throw outOfResourcesError(path);
    throw jpegError(jpeg6aErrorNumber(errors.pub.msg_code), path, QString::fromLocal8Bit(errors.text));
}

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

void useFileSource(j_decompress_ptr info, JpegFileSource *source)
{
    source->pub.init_source = initSource;
    source->pub.fill_input_buffer = fillInputBuffer;
    source->pub.skip_input_data = skipInputData;
    source->pub.resync_to_restart = jpeg_resync_to_restart;
    source->pub.term_source = termSource;
    source->pub.next_input_byte = nullptr;
    source->pub.bytes_in_buffer = 0;
    info->src = &source->pub;
}

std::size_t jpegLibraryBytes(jpeg_decompress_struct &info)
{
    const std::size_t block = sizeof(JBLOCK);
    const std::size_t maxV = std::size_t(info.max_v_samp_factor);
    std::size_t bytes = 0;
    // A picture of several scans keeps every coefficient until its last
    // scan is in: a block array per component, rounded up to whole MCUs.
    const bool coefficientArrays = jpeg_has_multiple_scans(&info) || info.buffered_image;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info &component = info.comp_info[c];
        const std::size_t h = std::size_t(component.h_samp_factor);
        const std::size_t v = std::size_t(component.v_samp_factor);
        if (coefficientArrays) {
            const std::size_t columns = (std::size_t(component.width_in_blocks) + h - 1) / h * h;
            const std::size_t rows = (std::size_t(component.height_in_blocks) + v - 1) / v * v;
            bytes += columns * rows * block;
        }
        // The rows of one MCU row and its context above and below, in every
        // stage from the inverse DCT to upsampling, for each component.
        const std::size_t scaled = std::size_t(component.DCT_scaled_size);
        const std::size_t width = (std::size_t(component.width_in_blocks) + h) * scaled;
        const std::size_t upsampled = std::size_t(info.output_width) + 64;
        bytes += 3 * v * scaled * (width + sizeof(JSAMPROW)) + 2 * maxV * scaled * upsampled;
    }
    // Output rows, colour quantizing, the error diffusion's rows.
    bytes += 4 * (std::size_t(info.output_width) + 64) * 4 * sizeof(int);
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next)
        bytes += sizeof(*marker) + marker->data_length;
    // Tables, the small pools and their slack.
    return bytes + (std::size_t(1) << 20);
}

void useMemorySource(j_decompress_ptr info, const std::uint8_t *data, std::size_t size)
{
    jpeg_mem_src(info, data, static_cast<unsigned long>(size));
}

} // namespace varnello
