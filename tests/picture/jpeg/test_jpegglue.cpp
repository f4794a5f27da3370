#include "picture/jpeg/jpegglue.h"

#include <gtest/gtest.h>

#include <jerror.h>

using namespace varnello;

TEST(JpegErrorNumber, MapsInstalledCodesToRelease6aNumbers)
{
    // The installed library inserted codes before these, so the numbers differ.
    ASSERT_NE(int(JERR_NO_SOI), 52);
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
