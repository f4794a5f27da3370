/*
 * Checks the JPEG encoder by encoding a generated sheet, baseline and progressive, and reading it
 * back in two ways. One test decodes the bytes in memory with the project's own reader and
 * compares size, flag and pixels. The other writes a file and has Pillow, through a Python script,
 * print header facts and quantisation tables, which must match the lines and scaled tables built
 * here.
 */
#include "output/jpegwriter.h"

#include <gtest/gtest.h>

#include "testpictures.h"

#include <QTemporaryDir>

#include "draw/sheetraster.h"
#include "files/replacingfile.h"
#include "picture/jpeg/jpegreader.h"
#include "pillowreference.h"

using namespace varnello;

namespace {



// A sheet with smooth areas, hard edges and colour, like a drawn index sheet.
SheetRaster makeSheet(std::int32_t width, std::int32_t height)
{
    SheetRaster sheet(width, height);
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t *p = sheet.scanLine(y);
        for (std::int32_t x = 0; x < width; ++x) {
            const bool box = (x / 40 + y / 40) % 3 == 0;
            p[3 * x] = box ? 200 : std::uint8_t(x * 255 / width);
            p[3 * x + 1] = box ? 30 : std::uint8_t(y * 255 / height);
            // A quarter of x + y fits a byte only while the sum stays below 1024; at 461 x 319 the
            // largest is (460 + 318) / 4 = 194.
            p[3 * x + 2] = box ? 60 : std::uint8_t((x + y) / 4);
        }
    }
    return sheet;
}

std::vector<std::uint8_t> sheetPixels(const SheetRaster &sheet)
{
    std::vector<std::uint8_t> pixels;
    // Takes width * 3 bytes from each row separately, so that the result is packed whatever the
    // distance between rows in the sheet.
    for (std::int32_t y = 0; y < sheet.height(); ++y)
        pixels.insert(pixels.end(), sheet.scanLine(y), sheet.scanLine(y) + sheet.width() * 3);
    return pixels;
}

TEST(JpegEncode, RoundTripKeepsSizeFlagAndPicture)
{
    // Neither side is a multiple of 8 or 16, so the last blocks are only partly filled: 461 = 28 *
    // 16 + 13, 319 = 19 * 16 + 15.
    const SheetRaster sheet = makeSheet(461, 319);
    for (bool progressive : {false, true}) {
        SCOPED_TRACE(progressive);
        const std::vector<std::uint8_t> bytes = encodeJpeg(sheet, progressive);
        const DecodedPicture back = decodeJpeg(bytes.data(), bytes.size());
        EXPECT_EQ(back.image.width, 461);
        EXPECT_EQ(back.image.height, 319);
        EXPECT_EQ(back.progressive, progressive);
        EXPECT_LE(compare(back.image.pixels, sheetPixels(sheet)).mean, 3.0);
    }
}

// libjpeg's standard tables (natural order) scaled for quality 90, limited to
// baseline values.
std::vector<int> standardTable(const int (&base)[64])
{
    std::vector<int> table;
    // Quality 90 scales by 200 - 2 * 90 = 20 percent, and the 50 rounds to nearest: 16 becomes 370
    // / 100 = 3, 99 becomes 2030 / 100 = 20.
    for (int q : base)
        table.push_back(std::clamp((q * 20 + 50) / 100, 1, 255));
    return table;
}

// Row by row, not in the zigzag order of a JPEG's table segment; the comparison needs Pillow to
// list its tables in this order too.
const int standardLuminance[64] = {
    16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55, 14, 13, 16, 24, 40, 57, 69, 56,
    14, 17, 22, 29, 51, 87, 80, 62, 18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
const int standardChrominance[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99, 99, 99,
    47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

QString joined(const std::vector<int> &values)
{
    QStringList parts;
    for (int v : values)
        parts << QString::number(v);
    return parts.join(QLatin1Char(' '));
}

TEST(JpegEncode, WrittenSheetReadsRightInAnIndependentReader)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const SheetRaster sheet = makeSheet(460, 320);
    const QString script = QStringLiteral(
        "import sys\nfrom PIL import Image\n"
        "im = Image.open(sys.argv[1])\n"
        "print('size', *im.size)\n"
        "print('mode', im.mode)\n"
        "print('jfif', *im.info.get('jfif_version', ()))\n"
        "print('unit', im.info.get('jfif_unit'))\n"
        "print('density', *im.info.get('jfif_density', ()))\n"
        "print('sampling', *[f'{h}x{v}' for _, h, v, _ in im.layer])\n"
        "print('progressive', int(bool(im.info.get('progressive'))))\n"
        "print('tables', len(im.quantization))\n"
        "for i in sorted(im.quantization):\n"
        "    print('q%d' % i, *im.quantization[i])\n");
    for (bool progressive : {false, true}) {
        SCOPED_TRACE(progressive);
        const QString path = temp.filePath(QStringLiteral("Index1.jpg"));
        writeFileReplacing(path, encodeJpeg(sheet, progressive));
        // One entry for each line the script prints, in the same order; a new print there needs
        // its entry here.
        const QStringList expected{
            QStringLiteral("size 460 320"),
            QStringLiteral("mode RGB"),
            QStringLiteral("jfif 1 1"),
            QStringLiteral("unit 0"),
            QStringLiteral("density 1 1"),
            QStringLiteral("sampling 2x2 1x1 1x1"),
            QStringLiteral("progressive %1").arg(progressive ? 1 : 0),
            QStringLiteral("tables 2"),
            QStringLiteral("q0 ") + joined(standardTable(standardLuminance)),
            QStringLiteral("q1 ") + joined(standardTable(standardChrominance)),
        };
        EXPECT_EQ(runPython(script, {path}).split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);

        // Baseline means the SOF0 marker, progressive SOF2.
        const std::vector<std::uint8_t> bytes = readBytes(path);
        const std::size_t at = sofDimensionsOffset(bytes);
        // The height follows the marker's two bytes, a two-byte length and one byte of precision,
        // so at - 4 is the marker's second byte. Below 5 there is no room for these, and the
        // unsigned subtraction could wrap.
        ASSERT_GE(at, 5u);
        EXPECT_EQ(bytes[at - 4], progressive ? 0xC2 : 0xC0);
    }
}

} // namespace
