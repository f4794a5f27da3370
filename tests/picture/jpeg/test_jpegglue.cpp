/*
 * Holds the libjpeg helpers to two promises. One is a table of error codes of the installed
 * library set against the release 6a numbers that messages show. The other decodes generated
 * pictures with plain libjpeg calls, samples the C heap as it goes, and checks that the size
 * predicted before the decode starts is neither below the peak nor far above it.
 */
#include "picture/jpeg/jpegglue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <malloc.h>

#include <jerror.h>

#include "testpictures.h"

using namespace varnello;

TEST(JpegErrorNumber, MapsInstalledCodesToRelease6aNumbers)
{
    // The installed library inserted codes before these, so the numbers differ.
    ASSERT_NE(int(JERR_NO_SOI), 52);
    // If either code ever matched its old number, a mapping that returned its input would pass
    // that row, so these checks keep the table meaningful.
    ASSERT_NE(int(JERR_IMAGE_TOO_BIG), 40);

    const struct
    {
        int installed;
        int expected;
    } cases[] = {
        {JMSG_NOMESSAGE, 0},
        {JERR_BAD_COMPONENT_ID, 5},
        {JERR_BAD_DCTSIZE, 6},
        {JERR_BAD_PRECISION, 13},
        {JERR_EMPTY_IMAGE, 31},
        {JERR_IMAGE_TOO_BIG, 40},
        {JERR_INPUT_EMPTY, 41},
        {JERR_INPUT_EOF, 42},
        {JERR_NO_SOI, 52},
        {JERR_OUT_OF_MEMORY, 53},
        {JERR_SOF_UNSUPPORTED, 59},
        {JERR_XMS_WRITE, 71},
        // Codes release 6a did not have keep the installed number.
        {JERR_BAD_DCT_COEF, JERR_BAD_DCT_COEF},
        {JERR_BAD_HUFF_TABLE, JERR_BAD_HUFF_TABLE},
        {JERR_NO_ARITH_TABLE, JERR_NO_ARITH_TABLE},
        {JWRN_JPEG_EOF, JWRN_JPEG_EOF},
        {JMSG_LASTMSGCODE, JMSG_LASTMSGCODE},
        {-1, -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(jpeg6aErrorNumber(c.installed), c.expected) << "installed code " << c.installed;
}

namespace {

// Bytes the C heap holds in use, mapped blocks included.
std::size_t heapInUse()
{
    // glibc serves large requests with mmap and counts them in hblkhd alone; uordblks by itself
    // would miss the biggest buffers.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

} // namespace

// What the budget reserves for libjpeg covers what it takes: for every kind
// of picture, at full size and scaled in the DCT, with the reader's settings.
TEST(JpegLibraryBytes, CoverWhatTheDecodeAllocates)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's allocator keeps the heap, so mallinfo2 cannot count it";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer's allocator keeps the heap, so mallinfo2 cannot count it";
#endif
#endif
    for (const TestJpegKind &kind : testJpegKinds()) {
        const std::vector<std::uint8_t> jpeg = encodeTestJpeg(1203, 805, kind);
        for (const unsigned denom : {1u, 2u, 8u}) {
            for (const bool quantize : {false, true}) {
                // Dithering to a palette is tried with one-component pictures only.
                if (quantize && kind.components != 1)
                    continue;
                SCOPED_TRACE(std::string(kind.name) + " 1/" + std::to_string(denom) + (quantize ? " dithered" : ""));
                // Four samples a pixel is the widest row, CMYK at full size. It is allocated
                // before the baseline is read, so it does not count as libjpeg's.
                std::vector<JSAMPLE> row(1203 * 4);
                jpeg_decompress_struct info {};
                jpeg_error_mgr errors {};
                info.err = jpeg_std_error(&errors);
                const std::size_t before = heapInUse();
                jpeg_create_decompress(&info);
                jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
                jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
                jpeg_read_header(&info, TRUE);
                info.scale_denom = denom;
                info.dct_method = JDCT_ISLOW;
                info.do_fancy_upsampling = TRUE;
                info.do_block_smoothing = TRUE;
                info.out_color_space = kind.components == 1 ? JCS_GRAYSCALE : kind.components == 4 ? JCS_CMYK : JCS_RGB;
                if (quantize) {
                    info.quantize_colors = TRUE;
                    info.desired_number_of_colors = 236;
                    info.dither_mode = JDITHER_FS;
                }
                // Fills in the output size for the chosen scale, which libjpeg otherwise does only
                // in jpeg_start_decompress. The estimate needs it, and every setting above, before
                // the large buffers exist.
                jpeg_calc_output_dimensions(&info);
                const std::size_t estimate = jpegLibraryBytes(info);
                jpeg_start_decompress(&info);
                std::size_t most = heapInUse();
                JSAMPROW rows[1] = {row.data()};
                while (info.output_scanline < info.output_height) {
                    jpeg_read_scanlines(&info, rows, 1);
                    // Sampled after each row as well, since the peak need not come at the start.
                    most = std::max(most, heapInUse());
                }
                jpeg_destroy_decompress(&info);
                // With a measured peak of 1 MB, the estimate has to lie between 1 MB and 3 * 1 + 2
                // = 5 MB.
                EXPECT_LE(most - before, estimate);
                // Not so loose that it would hold back other decodes.
                EXPECT_LE(estimate, 3 * (most - before) + (std::size_t(2) << 20));
            }
        }
    }
}
