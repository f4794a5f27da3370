#include "output/jpegwriter.h"

#include <new>
#include <stdexcept>
#include <utility>

#include <QString>

#include <jerror.h>

#include "draw/sheetraster.h"
#include "picture/jpeg/jpegglue.h"
#include "output/sheetmark.h"

namespace varnello {

namespace {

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

} // namespace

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

namespace {

// Owns one compression object and the memory libjpeg encodes into.
struct Compression
{
    jpeg_compress_struct info {};
    JpegErrorManager errors {};
    VectorDestination destination {};

    Compression()
    {
        installErrorManager(errors, reinterpret_cast<j_common_ptr>(&info));
        destination.pub.init_destination = startOutput;
        destination.pub.empty_output_buffer = growFullOutput;
        destination.pub.term_destination = finishOutput;
    }
    ~Compression() { jpeg_destroy_compress(&info); }
    Compression(const Compression &) = delete;
    Compression &operator=(const Compression &) = delete;
};

void writeScanlines(jpeg_compress_struct &info, const SheetRaster &sheet)
{
    while (info.next_scanline < info.image_height) {
        // libjpeg reads the rows without changing them.
        JSAMPROW row = const_cast<std::uint8_t *>(sheet.scanLine(std::int32_t(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
}

} // namespace

std::vector<std::uint8_t> encodeJpeg(const SheetRaster &sheet, bool progressive, std::int32_t pixelsPerInch,
                                     bool marked)
{
    Compression c;
    const bool encoded = jpegGuarded(c.errors, reinterpret_cast<j_common_ptr>(&c.info), [&] {
        jpeg_create_compress(&c.info);
        c.info.dest = &c.destination.pub;

        c.info.image_width = JDIMENSION(sheet.width());
        c.info.image_height = JDIMENSION(sheet.height());
        c.info.input_components = 3;
        c.info.in_color_space = JCS_RGB;
        jpeg_set_defaults(&c.info);
        jpeg_set_quality(&c.info, 90, TRUE);
        // The defaults already are these; stated so a library change cannot
        // alter the sheets.
        c.info.optimize_coding = FALSE;
        c.info.dct_method = JDCT_ISLOW;
        c.info.write_JFIF_header = TRUE;
        c.info.JFIF_major_version = 1;
        c.info.JFIF_minor_version = 1;
        c.info.density_unit = 0;
        c.info.X_density = 1;
        c.info.Y_density = 1;
        if (pixelsPerInch > 0) {
            c.info.density_unit = 1; // dots per inch
            c.info.X_density = UINT16(pixelsPerInch);
            c.info.Y_density = UINT16(pixelsPerInch);
        }
        if (progressive)
            jpeg_simple_progression(&c.info);

        jpeg_start_compress(&c.info, TRUE);
        if (marked)
            markJpegSheet(&c.info);
        writeScanlines(c.info, sheet);
        jpeg_finish_compress(&c.info);
    });
    if (!encoded)
        throwJpegError(c.errors, QString());
    if (marked)
        sealJpegSheet(c.destination.bytes);
    return std::move(c.destination.bytes);
}

} // namespace varnello
