/*
 * Makes JPEGs in memory with libjpeg, so that tests can have a picture of any size and coding
 * without keeping files. testJpegKinds lists the codings, and encodeTestJpeg turns one of them
 * into bytes filled with a repeatable pattern. encodeRgbJpeg instead takes its pixels from a
 * callback and can embed metadata. sofDimensionsOffset finds where a JPEG states its height, so
 * that a test can alter the size in the encoded bytes.
 */
#include "testpictures.h"

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>


// The rows are filled by position in the order of TestJpegKind's fields, so a new field belongs at
// the end of the struct. The list is built at the first call and lives until the program ends,
// which keeps the returned reference valid.
const std::vector<TestJpegKind> &testJpegKinds()
{
    static const std::vector<TestJpegKind> kinds = {
        {"ycc 2x2", 3, 2, 2},
        {"ycc 2x1", 3, 2, 1},
        {"ycc 1x2", 3, 1, 2},
        {"ycc 1x1", 3, 1, 1},
        {"ycc 4x1", 3, 4, 1},
        {"progressive 2x2", 3, 2, 2, true},
        {"progressive 2x1", 3, 2, 1, true},
        {"progressive 1x2", 3, 1, 2, true},
        {"progressive 1x1", 3, 1, 1, true},
        {"grey", 1, 1, 1},
        {"grey progressive", 1, 1, 1, true},
        {"cmyk", 4, 1, 1},
        {"ycck 2x2", 4, 2, 2, false, false, true},
        {"ycck progressive", 4, 2, 2, true, false, true},
        {"arithmetic 2x2", 3, 2, 2, false, true},
        {"arithmetic progressive", 3, 2, 1, true, true},
        {"restart every row", 3, 2, 2, false, false, false, 1},
        {"one scan per component", 3, 2, 2, false, false, false, 0, true},
    };
    return kinds;
}

// The same size, kind and seed give the same pixels on every run.
std::vector<std::uint8_t> encodeTestJpeg(int width, int height, const TestJpegKind &kind, unsigned seed)
{
    jpeg_compress_struct info {};
    jpeg_error_mgr errors {};
    // The error handler has to be in place before jpeg_create_compress, which may already report
    // through it. The standard one ends the process on a fatal error.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);

    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = kind.components;
    info.in_color_space = kind.components == 1 ? JCS_GRAYSCALE : kind.components == 4 ? JCS_CMYK : JCS_RGB;
    // Needs in_color_space, and resets the other parameters, so each choice below has to come
    // after it.
    jpeg_set_defaults(&info);
    if (kind.ycck)
        jpeg_set_colorspace(&info, JCS_YCCK);
    jpeg_set_quality(&info, 85, TRUE);
    // Comes after the colour space is chosen, because that call sets sampling factors of its own.
    for (int c = 0; c < info.num_components; ++c) {
        info.comp_info[c].h_samp_factor = c == 0 ? kind.lumaH : 1;
        info.comp_info[c].v_samp_factor = c == 0 ? kind.lumaV : 1;
    }
    info.arith_code = kind.arithmetic ? TRUE : FALSE;
    info.restart_in_rows = kind.restartRows;
    // Declared outside the branch because libjpeg keeps only a pointer to it, which must stay
    // valid while compressing.
    jpeg_scan_info scans[4];
    if (kind.progressive) {
        jpeg_simple_progression(&info);
    } else if (kind.nonInterleaved) {
        for (int c = 0; c < info.num_components; ++c)
            scans[c] = {1, {c, 0, 0, 0}, 0, 63, 0, 0};
        info.scan_info = scans;
        info.num_scans = info.num_components;
    }

    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(std::size_t(width) * std::size_t(kind.components));
    unsigned state = seed * 2654435761u + 12345u;
    while (info.next_scanline < info.image_height) {
        const int y = int(info.next_scanline);
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < kind.components; ++c) {
                state = state * 1103515245u + 12345u;
                // Takes bits 16 to 21 of the generator, giving 0 to 63; the lowest bits of such a
                // generator repeat after few steps.
                const int noise = int((state >> 16) & 63);
                // Smooth ramps with noise, and hard-edged blocks, so that any
                // pixel taken from the wrong place shows.
                const int ramp = (x * (3 + c) + y * (5 - c)) & 0xFF;
                // Blocks are 7 pixels wide and 5 high, and the component shifts the pattern: at
                // (0, 0) component 0 is in a block while component 1 is on the ramp.
                const bool block = ((x / 7) + (y / 5) + c) % 4 == 0;
                row[std::size_t(x * kind.components + c)] = JSAMPLE(block ? 255 - noise : (ramp + noise) & 0xFF);
            }
        }
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    // Flushes the last bytes and sets buffer and size, so neither may be read earlier. The buffer
    // was allocated by libjpeg with malloc and is not released by jpeg_destroy_compress, hence the
    // free below.
    jpeg_finish_compress(&info);
    std::vector<std::uint8_t> bytes(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return bytes;
}

// Offset of the SOF segment's height field, or 0 when there is none.
std::size_t sofDimensionsOffset(const std::vector<std::uint8_t> &jpeg)
{
    // Starts after the two bytes of the SOI marker.
    std::size_t i = 2;
    while (i + 9 < jpeg.size()) {
        if (jpeg[i] != 0xFF)
            return 0;
        const std::uint8_t marker = jpeg[i + 1];
        const std::size_t length = std::size_t(jpeg[i + 2]) << 8 | jpeg[i + 3];
        // C4, C8 and CC lie in the same range but do not start a frame. The height follows the
        // marker (2 bytes), the length (2) and the sample precision (1), hence i + 5.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return i + 5;
        // The length counts its own two bytes but not the marker: a segment at 2 with length 16
        // leads to the next one at 20.
        i += 2 + length;
    }
    return 0;
}

std::vector<std::uint8_t> encodeRgbJpeg(int width, int height, const std::function<std::uint32_t(int, int)> &pixel,
                                        const std::vector<std::uint8_t> &icc, const std::vector<std::uint8_t> &app1)
{
    jpeg_compress_struct info {};
    jpeg_error_mgr errors {};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    for (int c = 0; c < info.num_components; ++c)
        info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    jpeg_start_compress(&info, TRUE);
    // Extra markers can be written only between jpeg_start_compress and the first scanline. One
    // marker holds at most 65533 bytes, which limits app1; the ICC call splits a long profile over
    // several markers.
    if (!app1.empty())
        jpeg_write_marker(&info, JPEG_APP0 + 1, app1.data(), unsigned(app1.size()));
    if (!icc.empty())
        jpeg_write_icc_profile(&info, icc.data(), unsigned(icc.size()));
    std::vector<JSAMPLE> row(std::size_t(width) * 3);
    while (info.next_scanline < info.image_height) {
        const int y = int(info.next_scanline);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t rgb = pixel(x, y);
            // The casts keep the low eight bits, so 0x123456 is stored as 0x12, 0x34, 0x56.
            row[std::size_t(x) * 3] = JSAMPLE(rgb >> 16);
            row[std::size_t(x) * 3 + 1] = JSAMPLE(rgb >> 8);
            row[std::size_t(x) * 3 + 2] = JSAMPLE(rgb);
        }
        JSAMPROW rows = row.data();
        jpeg_write_scanlines(&info, &rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<std::uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}
