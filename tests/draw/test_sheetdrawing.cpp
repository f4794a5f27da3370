/*
 * Pins down, pixel by pixel, how a sheet is drawn, from plain rectangles on a raster up to an
 * index cell with its picture, border, frame and text lines. Expected results are rows of letters:
 * rgbImage() turns letters into pixels for input, and picture() turns a raster back into letters.
 * The TextBox fixture picks colours that differ in their bytes, so a pixel can be classified
 * without knowing glyph shapes. Cases sharing one canvas repaint it first, since leftovers would
 * be read as results.
 */
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QString>

#include "core/indexerror.h"
#include "core/indexsettings.h"
#include "layout/layoutsettings.h"
#include "core/rgbimage.h"
#include "draw/sheetcanvas.h"
#include "layout/sheetlayout.h"
#include "draw/sheetraster.h"

using namespace varnello;

namespace {

// TColor keeps red in the low byte, then green, then blue, so 0x0000FFFF, red plus green, is
// yellow.
constexpr TColor white = 0x00FFFFFF;
constexpr TColor red = 0x000000FF;
constexpr TColor green = 0x0000FF00;
constexpr TColor blue = 0x00FF0000;
constexpr TColor yellow = 0x0000FFFF;
constexpr TColor black = 0;

TColor colorOf(char c)
{
    switch (c) {
    case 'r': return red;
    case 'g': return green;
    case 'b': return blue;
    case 'y': return yellow;
    case 'k': return black;
    default: return white;
    }
}

// Searches through colorOf(), where '.' reaches white by the default branch. Any other colour
// gives '?', which no expected row contains, so a blended pixel fails.
char letterOf(TColor color)
{
    for (char c : std::string("rgbyk."))
        if (colorOf(c) == color)
            return c;
    return '?';
}

std::vector<std::string> picture(const SheetRaster &raster)
{
    std::vector<std::string> rows;
    for (std::int32_t y = 0; y < raster.height(); ++y) {
        std::string row;
        for (std::int32_t x = 0; x < raster.width(); ++x)
            row += letterOf(raster.pixel(x, y));
        rows.push_back(row);
    }
    return rows;
}

// Rows of letters, one per pixel, as picture() writes them.
RgbImage rgbImage(const std::vector<std::string> &rows)
{
    RgbImage image;
    image.height = std::int32_t(rows.size());
    // The first row sets the width, so there must be at least one row and all must be equally
    // long.
    image.width = std::int32_t(rows.front().size());
    for (const std::string &row : rows)
        for (char c : row) {
            const TColor color = colorOf(c);
            image.pixels.push_back(color & 0xFF);
            image.pixels.push_back((color >> 8) & 0xFF);
            image.pixels.push_back((color >> 16) & 0xFF);
        }
    return image;
}

TEST(SheetRaster, RefusesUnusableSizes)
{
    struct Case { std::int32_t width, height; const char *word; };
    // Zero and negative sides are too small; 65501 is too large on either side alone. 20000 x
    // 20000 has shorter sides but 400 million pixels.
    const Case cases[] = {
        {0, 10, "too small"}, {10, 0, "too small"}, {-3, 10, "too small"},
        {65501, 1, "too large"}, {1, 65501, "too large"}, {20000, 20000, "too large"},
        {INT_MAX, INT_MAX, "too large"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        try {
            SheetRaster raster(c.width, c.height);
            ADD_FAILURE() << "no error";
        } catch (const IndexError &error) {
            const QString expected = QStringLiteral("%1 x %2 pixels, which is %3.")
                                         .arg(c.width).arg(c.height).arg(QLatin1String(c.word));
            EXPECT_TRUE(error.message().contains(expected)) << error.what();
        }
    }
}

TEST(SheetRaster, StartsWhiteAndSharesItsMemoryWithTheImage)
{
    SheetRaster raster(5, 3);
    // A width of 5 makes this check count: at three bytes a pixel the row would be 15 bytes
    // without padding.
    EXPECT_EQ(raster.bytesPerLine() % 4, 0);
    EXPECT_EQ(picture(raster), (std::vector<std::string>{".....", ".....", "....."}));

    raster.fill({1, 1, 2, 2}, 0x00332211);
    QImage image = raster.image();
    // constBits() leaves the QImage's data shared; bits() could detach it into a copy, and the
    // addresses would differ for that reason alone.
    EXPECT_EQ(image.constBits(), raster.scanLine(0));
    // 0x00332211 read from the low byte is red 0x11, green 0x22, blue 0x33: three different
    // values, so swapped channels show.
    EXPECT_EQ(image.pixel(1, 1), qRgb(0x11, 0x22, 0x33));
}

TEST(SheetRaster, PixelRules)
{
    const RgbImage twoByOne = rgbImage({"rb"});
    const RgbImage fourByFour = rgbImage({"rgby", "bkry", "gyrb", "kbgr"});
    const RgbImage twoByTwo = rgbImage({"rg", "by"});
    // Rectangles are left, top, right, bottom, the last two exclusive: filling {1, 1, 4, 3}
    // colours columns 1 to 3 of rows 1 and 2. An empty one draws nothing.
    struct Case
    {
        const char *name;
        // Clipping hides pixels without moving the rest. The outline at {-1, -1, 3, 3} has its
        // left and top lines off the sheet, so its yellow inside starts at the corner.
        std::function<void(SheetRaster &)> draw;
        std::vector<std::string> expected;
    };
    // Stretching picks one source pixel for each target pixel and blends nothing. Shrinking
    // fourByFour to 2 x 2 takes columns and rows 1 and 3, giving k, y, b, r. The whole-plane cases
    // have sides of 2^32 - 1, more than a signed 32-bit integer holds; pixel 0 lies just past the
    // middle there, hence yellow, the last source pixel.
    const Case cases[] = {
        {"fill", [](SheetRaster &s) { s.fill({1, 1, 4, 3}, red); },
         {"........", ".rrr....", ".rrr....", "........", "........", "........"}},
        {"fill empty and reversed",
         [](SheetRaster &s) { s.fill({3, 3, 3, 5}, red); s.fill({5, 1, 2, 4}, red); s.fill({1, 4, 5, 2}, red); },
         {"........", "........", "........", "........", "........", "........"}},
        {"fill from negative coordinates", [](SheetRaster &s) { s.fill({-5, -5, 2, 2}, red); },
         {"rr......", "rr......", "........", "........", "........", "........"}},
        {"fill beyond the right and bottom", [](SheetRaster &s) { s.fill({6, 4, 100, 100}, red); },
         {"........", "........", "........", "........", "......rr", "......rr"}},
        {"fill wholly outside", [](SheetRaster &s) { s.fill({8, 0, 20, 6}, red); s.fill({-9, -9, 0, 0}, red); },
         {"........", "........", "........", "........", "........", "........"}},
        {"fill the whole 32-bit plane", [](SheetRaster &s) { s.fill({INT_MIN, INT_MIN, INT_MAX, INT_MAX}, red); },
         {"rrrrrrrr", "rrrrrrrr", "rrrrrrrr", "rrrrrrrr", "rrrrrrrr", "rrrrrrrr"}},
        {"outline fills its inside", [](SheetRaster &s) { s.outline({1, 1, 7, 5}, blue, yellow); },
         {"........", ".bbbbbb.", ".byyyyb.", ".byyyyb.", ".bbbbbb.", "........"}},
        {"outline two pixels high", [](SheetRaster &s) { s.outline({1, 2, 7, 4}, blue, yellow); },
         {"........", "........", ".bbbbbb.", ".bbbbbb.", "........", "........"}},
        {"outline clipped at left and top", [](SheetRaster &s) { s.outline({-1, -1, 3, 3}, blue, yellow); },
         {"yyb.....", "yyb.....", "bbb.....", "........", "........", "........"}},
        {"outline clipped at right and bottom", [](SheetRaster &s) { s.outline({5, 3, 9, 7}, blue, yellow); },
         {"........", "........", "........", ".....bbb", ".....byy", ".....byy"}},
        {"outline empty", [](SheetRaster &s) { s.outline({2, 2, 2, 5}, blue, yellow); },
         {"........", "........", "........", "........", "........", "........"}},
        {"stretch repeats pixels", [&](SheetRaster &s) { s.stretch({1, 1, 7, 4}, twoByOne); },
         {"........", ".rrrbbb.", ".rrrbbb.", ".rrrbbb.", "........", "........"}},
        {"stretch down picks source pixels", [&](SheetRaster &s) { s.stretch({2, 2, 4, 4}, fourByFour); },
         {"........", "........", "..ky....", "..br....", "........", "........"}},
        {"stretch clipped at all four edges", [&](SheetRaster &s) { s.stretch({-2, -1, 10, 7}, twoByTwo); },
         {"rrrrgggg", "rrrrgggg", "rrrrgggg", "bbbbyyyy", "bbbbyyyy", "bbbbyyyy"}},
        {"stretch over the whole 32-bit plane",
         [&](SheetRaster &s) { s.stretch({INT_MIN, INT_MIN, INT_MAX, INT_MAX}, twoByTwo); },
         {"yyyyyyyy", "yyyyyyyy", "yyyyyyyy", "yyyyyyyy", "yyyyyyyy", "yyyyyyyy"}},
        {"stretch onto an empty or outside rectangle",
         [&](SheetRaster &s) { s.stretch({1, 3, 7, 3}, twoByTwo); s.stretch({-10, -10, -2, -2}, twoByTwo); s.stretch({8, 0, 12, 6}, twoByTwo); },
         {"........", "........", "........", "........", "........", "........"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SheetRaster raster(8, 6);
        c.draw(raster);
        EXPECT_EQ(picture(raster), c.expected);
    }
}

TEST(MulDiv, RoundsHalvesAwayFromZero)
{
    struct Case { std::int32_t number, numerator, denominator, expected; };
    // 14 points at 96 pixels per inch are 14 * 96 / 72 = 18.67, so 19. INT_MAX * INT_MAX / INT_MAX
    // needs a product wider than 32 bits. A zero denominator and a result outside 32 bits give -1,
    // which {-1, 1, 2} also gives properly, so the value alone does not prove failure.
    const Case cases[] = {
        {10, 96, 72, 13}, {14, 96, 72, 19}, {10, 120, 72, 17}, {14, 120, 72, 23},
        {10, 144, 72, 20}, {14, 144, 72, 28}, {8, 96, 72, 11},
        {-10, 96, 72, -13}, {10, -96, 72, -13}, {10, 96, -72, -13}, {-10, -96, 72, 13},
        {1, 1, 2, 1}, {-1, 1, 2, -1}, {3, 1, 2, 2}, {-3, 1, 2, -2}, {1, 1, 3, 0}, {2, 1, 3, 1},
        {5, 7, 0, -1}, {0, 0, 0, -1},
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX}, {INT_MIN, 1, 1, INT_MIN},
        {INT_MAX, 2, 1, -1}, {INT_MIN, -1, 1, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(mulDiv(c.number, c.numerator, c.denominator), c.expected)
            << c.number << " * " << c.numerator << " / " << c.denominator;
}

TEST(SheetCanvas, FontSizeFollowsThePixelsPerInch)
{
    struct Case { std::int32_t ppi, tenPoints, fourteenPoints; };
    for (const Case &c : {Case{96, 13, 19}, Case{120, 17, 23}, Case{144, 20, 28}}) {
        SheetCanvas canvas(10, 10, c.ppi);
        canvas.setFontSize(10);
        EXPECT_EQ(canvas.font().pixelSize(), c.tenPoints) << c.ppi;
        canvas.setFontSize(14);
        EXPECT_EQ(canvas.font().pixelSize(), c.fourteenPoints) << c.ppi;
        EXPECT_EQ(canvas.font().weight(), QFont::Normal);
        EXPECT_FALSE(canvas.font().italic() || canvas.font().underline());
    }
}

TEST(SheetCanvas, FontNameRules)
{
    // An empty name keeps the font set before, DEFAULT brings back the one a new canvas starts
    // with, and a name of 32 characters is cut to 31.
    SheetCanvas canvas(10, 10, 96);
    EXPECT_EQ(canvas.font().family(), QStringLiteral("MS Sans Serif"));
    canvas.setFontName(QStringLiteral("DejaVu Sans"));
    canvas.setFontName(QString());
    EXPECT_EQ(canvas.font().family(), QStringLiteral("DejaVu Sans"));
    canvas.setFontName(QStringLiteral("DEFAULT"));
    EXPECT_EQ(canvas.font().family(), QStringLiteral("MS Sans Serif"));
    canvas.setFontName(QStringLiteral("A typeface name of thirty-two ch"));
    EXPECT_EQ(canvas.font().family(), QStringLiteral("A typeface name of thirty-two c"));
}

// A sheet painted red with a yellow background colour and a blue text colour,
// so that whatever a text changes shows.
class TextBox : public testing::Test
{
protected:
    TextBox() : canvas(200, 80, 96)
    {
        canvas.setFontName(QStringLiteral("DejaVu Sans"));
        canvas.setFontSize(10);
        canvas.setForegroundColor(blue);
        canvas.setBackgroundColor(yellow);
        canvas.raster().fill({0, 0, 200, 80}, red);
    }

    // Yellow, blue or a blend of them: red and green stay equal.
    bool isText(std::int32_t x, std::int32_t y) const
    {
        // Red fails, with FF in its low byte and 0 in the next. White or grey would pass, so the
        // sheet must first be painted in a colour where these two differ.
        const TColor c = canvas.raster().pixel(x, y);
        return (c & 0xFF) == ((c >> 8) & 0xFF);
    }

    // Nearer the text colour than the background: part of a glyph.
    bool isInk(std::int32_t x, std::int32_t y) const
    {
        // Blue is the top byte, 0 in the background and FF in the text colour, so 0x80 is the
        // halfway point.
        return isText(x, y) && (canvas.raster().pixel(x, y) >> 16) >= 0x80;
    }

    SheetCanvas canvas;
};

TEST_F(TextBox, FillsExactlyItsBox)
{
    const QString text = QStringLiteral("jWg q|");
    const std::int32_t width = canvas.textWidth(text);
    const std::int32_t height = canvas.textHeight();
    // These minimums keep at least 14 columns and 7 rows of the box at (-7, -4) on the sheet, so
    // that ink can be expected there.
    ASSERT_GT(width, 20);
    ASSERT_GT(height, 10);
    struct Case { std::int32_t x, y; };
    // The third box runs 5 columns past the right edge and 3 rows past the bottom; the INT_MIN and
    // INT_MAX ones lie wholly outside.
    const Case cases[] = {{30, 20}, {-7, -4}, {200 - width + 5, 80 - height + 3}, {INT_MIN, INT_MIN},
                          {INT_MAX, 10}, {10, INT_MAX}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        canvas.raster().fill({0, 0, 200, 80}, red);
        canvas.writeText(c.x, c.y, text);
        bool ink = false;
        for (std::int32_t y = 0; y < 80; ++y)
            for (std::int32_t x = 0; x < 200; ++x) {
                // The sums are made in 64 bits, as INT_MAX plus the width would overflow a 32-bit
                // integer.
                const bool inBox = std::int64_t(x) >= c.x && std::int64_t(x) < std::int64_t(c.x) + width
                                   && std::int64_t(y) >= c.y && std::int64_t(y) < std::int64_t(c.y) + height;
                if (inBox)
                    ASSERT_TRUE(isText(x, y)) << x << ", " << y;
                else
                    ASSERT_EQ(canvas.raster().pixel(x, y), red) << x << ", " << y;
                ink = ink || isInk(x, y);
            }
        // A box that overlaps the sheet must show some glyph, and one beyond it none. Without this
        // a box of plain background would pass.
        EXPECT_EQ(ink, c.x > -width && c.x < 200 && c.y > -height && c.y < 80);
    }
}

TEST_F(TextBox, BaselineLiesTheAscentBelowTheTop)
{
    // A flat-bottomed letter ends on the row above the baseline.
    canvas.writeText(10, 10, QStringLiteral("H"));
    const std::int32_t baseline = 10 + QFontMetrics(canvas.font()).ascent();
    // Rows are scanned downwards, so the last hit is the lowest. If no ink is found, -1 stays and
    // the comparison fails.
    std::int32_t lowestInk = -1;
    for (std::int32_t y = 0; y < 80; ++y)
        for (std::int32_t x = 0; x < 200; ++x)
            if (isInk(x, y))
                lowestInk = y;
    EXPECT_EQ(lowestInk, baseline - 1);
}

TEST_F(TextBox, CaptionIn14PointsThenBackTo10)
{
    const std::int32_t height10 = canvas.textHeight();
    canvas.setFontSize(14);
    const std::int32_t height14 = canvas.textHeight();
    canvas.setFontSize(10);
    // The line height is how the cases below tell which font size the canvas was left with, so the
    // two must differ.
    ASSERT_GT(height14, height10);

    // With more set the canvas ends at 10 points, otherwise it stays at 14. An empty caption still
    // leaves its space before the bracket.
    struct Case { const char *caption; std::int32_t page, count; bool more; const char *text; };
    const Case cases[] = {
        {"Trip", 2, 3, true, "Trip (Page 2 of 3)"},
        {"Trip", 3, 3, false, "Trip (Page 3 of 3)"},
        {"", 1, 1, false, " (Page 1 of 1)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        canvas.setFontSize(14);
        const std::int32_t width = canvas.textWidth(QString::fromUtf8(c.text));
        // Back to 10 before the call, so the 14-point box checked below proves that
        // drawSheetCaption() changes the size itself.
        canvas.setFontSize(10);
        ASSERT_LT(5 + width, 200);
        canvas.raster().fill({0, 0, 200, 80}, red);

        drawSheetCaption(canvas, QString::fromUtf8(c.caption), c.page, c.count, {5, 30}, c.more);

        EXPECT_TRUE(isText(5, 30));
        EXPECT_TRUE(isText(5 + width - 1, 30 + height14 - 1));
        EXPECT_EQ(canvas.raster().pixel(5 + width, 30), red);
        EXPECT_EQ(canvas.raster().pixel(5, 30 + height14), red);
        EXPECT_EQ(canvas.raster().pixel(4, 30), red);
        EXPECT_EQ(canvas.raster().pixel(5, 29), red);
        EXPECT_EQ(canvas.textHeight(), c.more ? height10 : height14);
    }
}

// The first cell of a sheet at the default layout: thumbSize 120 at (25, 50).
class Cell : public testing::Test
{
protected:
    Cell() : canvas(170, 320, 96)
    {
        canvas.setFontName(QStringLiteral("DejaVu Sans"));
        canvas.setFontSize(10);
        canvas.setForegroundColor(blue);
        canvas.setBackgroundColor(yellow);
        canvas.clear();
        settings.foregroundColor = blue;
        settings.backgroundColor = yellow;
    }

    CellPlacement draw(std::int32_t width, std::int32_t height, bool border, bool frame,
                       const QString &path = QStringLiteral("/photos/2019/IMG_0001.JPG"))
    {
        settings.addBorder = border;
        settings.addFrame = frame;
        const LayoutSettings layout = layoutSettings(settings);
        // The width and height are those of a pretended photo: they decide the placement and the
        // size line, while the pixels come from greenPicture.
        CellPlacement placement = cellPlacement(layout, sheetGeometry(layout, 1), 0, width, height);
        drawCell(canvas, settings, placement, greenPicture, path, width, height);
        return placement;
    }

    TColor cellPixel(std::int32_t x, std::int32_t y) const { return canvas.raster().pixel(x, y); }

    static bool inside(const SheetRect &r, std::int32_t x, std::int32_t y)
    {
        return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
    }

    SheetCanvas canvas;
    IndexSettings settings;
    RgbImage greenPicture = rgbImage({"ggg", "ggg"});
};

// The text lines start at row 172; the checks below stop above them.
TEST_F(Cell, BorderOnlyLiesAroundThePicture)
{
    struct Case { std::int32_t width, height; SheetRect picture, border; };
    // The border is the picture rectangle grown by one pixel on each side. A 1000 x 5 photo scaled
    // to 120 columns would be 0.6 rows high and gets none, yet its border still shows as blue rows
    // 109 and 110.
    const Case cases[] = {
        {1600, 1200, {25, 65, 145, 154}, {24, 64, 146, 155}},
        {1000, 5, {25, 110, 145, 110}, {24, 109, 146, 111}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        canvas.clear();
        const CellPlacement placement = draw(c.width, c.height, true, false);
        ASSERT_EQ(placement.pictureRect, c.picture);
        for (std::int32_t y = 0; y < 172; ++y)
            for (std::int32_t x = 0; x < 170; ++x) {
                const TColor expected = inside(c.picture, x, y) ? green : inside(c.border, x, y) ? blue : yellow;
                ASSERT_EQ(cellPixel(x, y), expected) << x << ", " << y;
            }
    }
}

TEST_F(Cell, FrameCoversAllThePictureLeaves)
{
    const CellPlacement placement = draw(1600, 1200, false, true);
    // The 120 x 120 thumbnail square at (25, 50) grown by one pixel on each side. It is solid
    // blue, so the strips above and below a wide picture are covered too.
    const SheetRect frame{24, 49, 146, 171};
    for (std::int32_t y = 0; y < 172; ++y)
        for (std::int32_t x = 0; x < 170; ++x) {
            const TColor expected = inside(placement.pictureRect, x, y) ? green : inside(frame, x, y) ? blue : yellow;
            ASSERT_EQ(cellPixel(x, y), expected) << x << ", " << y;
        }
}

TEST_F(Cell, FrameAndBorderLookLikeFrameAlone)
{
    draw(1600, 1200, false, true);
    // Copied out because the second drawing goes to the same memory. All 320 rows are compared,
    // text lines and row padding included.
    std::vector<std::uint8_t> frameBytes(canvas.raster().scanLine(0),
                                         canvas.raster().scanLine(0) + canvas.raster().bytesPerLine() * 320);
    canvas.clear();
    draw(1600, 1200, true, true);
    std::vector<std::uint8_t> bothBytes(canvas.raster().scanLine(0),
                                        canvas.raster().scanLine(0) + canvas.raster().bytesPerLine() * 320);
    EXPECT_EQ(bothBytes, frameBytes);
}

TEST_F(Cell, TextLinesNameTheFileAndItsSize)
{
    // Red instead of the fixture's yellow, or the text boxes could not be told from the sheet
    // around them.
    canvas.raster().fill({0, 0, 170, 320}, red);
    const CellPlacement placement = draw(1600, 1200, false, false);
    const std::int32_t nameWidth = canvas.textWidth(QStringLiteral("IMG_0001.JPG"));
    const std::int32_t sizeWidth = canvas.textWidth(QStringLiteral("1600 x 1200 pixels"));
    const std::int32_t lineHeight = canvas.textHeight();
    // Each line is centred in the 120 columns by integer division: a width of 81 starts at 25 + 39
    // / 2 = 44.
    EXPECT_EQ(placement.namePosition, (SheetPoint{25 + (120 - nameWidth) / 2, 172}));
    EXPECT_EQ(placement.sizePosition, (SheetPoint{25 + (120 - sizeWidth) / 2, 172 + lineHeight}));

    // The two boxes meet without a gap: every row from the name's top to the
    // size line's bottom is text where both lines have columns.
    const std::int32_t left = std::max(placement.namePosition.x, placement.sizePosition.x);
    const std::int32_t right = std::min(placement.namePosition.x + nameWidth, placement.sizePosition.x + sizeWidth);
    ASSERT_LT(left, right);
    for (std::int32_t x = left; x < right; ++x) {
        EXPECT_EQ(cellPixel(x, 171), red) << x;
        for (std::int32_t y = 172; y < 172 + 2 * lineHeight; ++y) {
            const TColor c = cellPixel(x, y);
            ASSERT_EQ(c & 0xFF, (c >> 8) & 0xFF) << x << ", " << y;
        }
        EXPECT_EQ(cellPixel(x, 172 + 2 * lineHeight), red) << x;
    }
    // Just outside each line's ends the sheet shows through, so each box is as wide as its own
    // text, not as the cell.
    EXPECT_EQ(cellPixel(placement.namePosition.x - 1, 172), red);
    EXPECT_EQ(cellPixel(placement.namePosition.x + nameWidth, 172), red);
    EXPECT_EQ(cellPixel(placement.sizePosition.x - 1, 172 + lineHeight), red);
    EXPECT_EQ(cellPixel(placement.sizePosition.x + sizeWidth, 172 + lineHeight), red);
}

} // namespace
