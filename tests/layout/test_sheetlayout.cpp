/*
 * Pins down the pixel arithmetic of a sheet of pictures, first with tables of worked values and
 * then with random layouts checked by exact integer arithmetic. Settings and a picture count go
 * into sheetGeometry; the resulting geometry, with a slot and a picture's size, then gives cell
 * origins, picture, border and frame rectangles, and sheet breaks. Caption, text and label
 * positions are checked from plain numbers. The tests share only the constant default layout and a
 * few helpers, so they can run in any order. Rounding is part of what is checked: a result one
 * pixel off is a failure.
 */
#include "layout/sheetlayout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include <gtest/gtest.h>

using namespace varnello;

// In the types' own namespace, where the test macros look for them.
namespace varnello {

// Lets a failed comparison print the four edges by name order, left, top, right, bottom, where the
// test library would otherwise fall back on a dump of bytes.
static std::ostream &operator<<(std::ostream &out, const SheetRect &r)
{
    return out << '(' << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ')';
}

static std::ostream &operator<<(std::ostream &out, const SheetPoint &p)
{
    return out << '(' << p.x << ", " << p.y << ')';
}

// The trace messages below stream settings straight into a testing::Message, so they need this
// overload to compile, not just to read well.
static std::ostream &operator<<(std::ostream &out, const LayoutSettings &s)
{
    return out << "thumbSize " << s.thumbSize << ", grid " << s.thumbsPerRow << 'x'
               << s.thumbRows << ", spaces " << s.horizontalSpace << '/' << s.verticalSpace;
}

} // namespace varnello

namespace {

// Thumb size 120, a grid of 5 by 5, spaces of 25 across and 50 down. Cells therefore repeat every
// 145 pixels across and every 170 down. Many expected values below are worked from these numbers
// and must be worked out again if one changes.
constexpr LayoutSettings defaults{120, 5, 5, 25, 50};

// Slots wrap at the geometry's column count, not at the settings' thumbs per row: a sheet with
// fewer pictures than one row holds is only as many columns wide as it has pictures.
SheetPoint cellOf(const LayoutSettings &settings, const SheetGeometry &geometry, std::int32_t slot)
{
    return cellOrigin(slot, geometry.columns, settings.thumbSize, settings.horizontalSpace,
                      settings.verticalSpace);
}

// A finite positive float as the exact fraction mantissa / 2^shift.
struct BinaryFraction
{
    // For a normal float this is a whole number from 2^23 up to, but not including, 2^24.
    std::int64_t mantissa;
    int shift;
};

// frexp gives a fraction in [0.5, 1), and a float carries 24 significant bits, so scaling by 2^24
// leaves a whole number and the cast drops nothing. The float nearest 4/3 has exponent 1 and
// becomes 11184811 / 2^23. The value must be below 2^24, or the shift would turn negative and the
// shifts that use it would be undefined.
BinaryFraction exactly(float value)
{
    int exponent = 0;
    const float fraction = std::frexp(value, &exponent);
    return {std::int64_t(std::ldexp(fraction, 24)), 24 - exponent};
}

// |w / h - f| compared exactly: true when candidate is no farther from w / h than best.
bool noFarther(std::int64_t w, std::int64_t h, const BinaryFraction &candidate,
               const BinaryFraction &best)
{
    using Wide = __int128;
    const auto distanceNumerator = [&](const BinaryFraction &f) {
        // |w / h - m / 2^s| equals |w * 2^s - m * h| / (h * 2^s), and this is the numerator. For 4
        // / 3 against 11184811 / 2^23 it is |33554432 - 33554433| = 1, while the next float down,
        // 11184810 / 2^23, gives 2. With sides up to 65500 the products reach about 2^40 and are
        // later shifted by up to about 40 bits more, which 128 bits hold easily.
        const Wide d = (Wide(w) << f.shift) - Wide(f.mantissa) * h;
        return d < 0 ? -d : d;
    };
    // Both distances share the denominator h; bring them to the same power of two.
    return (distanceNumerator(candidate) << best.shift)
        <= (distanceNumerator(best) << candidate.shift);
}

} // namespace

// The width is columns * thumb + (columns + 1) * space, and the height is the same over rows plus
// 100 for the caption strip, whose text starts 50 above the bottom edge. Seven pictures at the
// defaults take 5 columns and 2 rows: 600 + 150 = 750 wide, 240 + 150 + 100 = 490 high, caption at
// y 440. With more than one sheet the geometry is that of a full one, so 26 pictures give the same
// size as 25.
TEST(SheetLayout, GeometryTable)
{
    const struct {
        LayoutSettings settings;
        std::int32_t pictures;
        std::int32_t columns;
        std::int32_t rows;
        std::int64_t width;
        std::int64_t height;
        std::int32_t sheetCount;
        SheetPoint caption;
    } cases[] = {
        {defaults, 1, 1, 1, 170, 320, 1, {25, 270}},
        {defaults, 3, 3, 1, 460, 320, 1, {25, 270}},
        {defaults, 5, 5, 1, 750, 320, 1, {25, 270}},
        {defaults, 6, 5, 2, 750, 490, 1, {25, 440}},
        {defaults, 7, 5, 2, 750, 490, 1, {25, 440}},
        {defaults, 25, 5, 5, 750, 1000, 1, {25, 950}},
        {defaults, 26, 5, 5, 750, 1000, 2, {25, 950}},
        {defaults, 51, 5, 5, 750, 1000, 3, {25, 950}},
        {{200, 9, 9, 100, 100}, 81, 9, 9, 2800, 2900, 1, {100, 2850}},
        {{200, 9, 9, 100, 100}, 82, 9, 9, 2800, 2900, 2, {100, 2850}},
        {{200, 9, 9, 100, 100}, 1000, 9, 9, 2800, 2900, 13, {100, 2850}},
        {{100, 3, 3, 0, 0}, 10, 3, 3, 300, 400, 2, {0, 350}},
        {{100, 3, 7, 10, 20}, 4, 3, 2, 340, 360, 1, {10, 310}},
        {{100, 7, 3, 10, 20}, 30, 7, 3, 780, 480, 2, {10, 430}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.settings << ", " << c.pictures << " pictures");
        const SheetGeometry g = sheetGeometry(c.settings, c.pictures);
        EXPECT_EQ(g.columns, c.columns);
        EXPECT_EQ(g.rows, c.rows);
        EXPECT_EQ(g.sheetWidth, c.width);
        EXPECT_EQ(g.sheetHeight, c.height);
        EXPECT_EQ(g.sheetCount, c.sheetCount);
        EXPECT_EQ(g.picturesPerSheet, c.settings.thumbsPerRow * c.settings.thumbRows);
        EXPECT_TRUE(sheetSizeUsable(g));
        // The height is 64 bits wide so that extreme settings cannot overflow it; the heights in
        // this table are at most 2900, so narrowing loses nothing.
        EXPECT_EQ(captionPosition(c.settings.horizontalSpace, std::int32_t(g.sheetHeight)),
                  c.caption);
    }
}

// A cell starts at 25 + 145 * column and 50 + 170 * row. Slot 6 on a five-column sheet is column
// 1, row 1, hence (170, 220).
TEST(SheetLayout, CellOriginsAtDefaults)
{
    const struct {
        std::int32_t pictures;
        std::int32_t slot;
        SheetPoint cell;
    } cases[] = {
        {1, 0, {25, 50}},   {3, 0, {25, 50}},    {3, 1, {170, 50}},   {3, 2, {315, 50}},
        {7, 5, {25, 220}},  {7, 6, {170, 220}},  {26, 4, {605, 50}},  {26, 5, {25, 220}},
        {26, 24, {605, 730}}, {26, 0, {25, 50}},
    };
    for (const auto &c : cases) {
        const SheetGeometry g = sheetGeometry(defaults, c.pictures);
        EXPECT_EQ(cellOf(defaults, g, c.slot), c.cell)
            << c.pictures << " pictures, slot " << c.slot;
    }
}

// Slot 24 is the last cell, at 605 and 730. The picture is 120 by 89 there, which leaves 31 rows:
// 15 go above it, so it spans 745 to 834. The border lies one pixel outside the picture, the frame
// one pixel outside the whole cell.
TEST(SheetLayout, CellPlacementCombinesTheParts)
{
    const SheetGeometry g = sheetGeometry(defaults, 26);
    const CellPlacement p = cellPlacement(defaults, g, 24, 1600, 1200);
    EXPECT_EQ(p.slot, 24);
    EXPECT_EQ(p.cellLeft, 605);
    EXPECT_EQ(p.cellTop, 730);
    EXPECT_EQ(p.aspectRatio, 1.33333337306976318359375f);
    EXPECT_EQ(p.pictureRect, (SheetRect{605, 745, 725, 834}));
    EXPECT_EQ(p.borderRect, (SheetRect{604, 744, 726, 835}));
    EXPECT_EQ(p.frameRect, (SheetRect{604, 729, 726, 851}));
}

// The longer side fills the cell and the other is truncated, then centred with the odd pixel left
// over at the right or bottom. For 1920 x 1080 the height is 67.5 cut to 67, and (120 - 67) / 2 =
// 26 puts the top at 50 + 26 = 76.
TEST(SheetLayout, PictureFitTable)
{
    const struct {
        std::int32_t width;
        std::int32_t height;
        SheetRect picture;
        SheetRect border;
    } cases[] = {
        {1600, 1200, {25, 65, 145, 154}, {24, 64, 146, 155}},
        {1200, 1600, {40, 50, 130, 170}, {39, 49, 131, 171}},
        {1000, 1000, {25, 50, 145, 170}, {24, 49, 146, 171}},
        {1920, 1080, {25, 76, 145, 143}, {24, 75, 146, 144}},
        {1080, 1920, {51, 50, 118, 170}, {50, 49, 119, 171}},
        // Too flat (or too narrow) for one row (column): empty, yet the border shows.
        {1000, 5, {25, 110, 145, 110}, {24, 109, 146, 111}},
        {5, 1000, {85, 50, 85, 170}, {84, 49, 86, 171}},
        {65500, 1, {25, 110, 145, 110}, {24, 109, 146, 111}},
        {1, 65500, {85, 50, 85, 170}, {84, 49, 86, 171}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const PictureFit fit = pictureFit(c.width, c.height, 120, 25, 50);
        EXPECT_EQ(fit.pictureRect, c.picture);
        EXPECT_EQ(borderRect(fit.pictureRect), c.border);
    }
    EXPECT_EQ(frameRect(25, 50, 120), (SheetRect{24, 49, 146, 171}));
}

TEST(SheetLayout, RatioIsRoundedToSinglePrecisionFirst)
{
    // 4/3 rounds up in single precision, so every landscape height lands one pixel short.
    const struct {
        std::int32_t thumbSize;
        std::int32_t height;
    } landscape[] = {{100, 74}, {120, 89}, {140, 104}, {160, 119}, {180, 134}, {200, 149}};
    // At size 120 the division by 1.33333337 gives just under 90 and truncates to 89; with an
    // exact 4/3 it would be 90. Computing the ratio in double precision would break these rows.
    for (const auto &c : landscape) {
        const PictureFit fit = pictureFit(1600, 1200, c.thumbSize, 0, 0);
        EXPECT_EQ(fit.aspectRatio, 1.33333337306976318359375f);
        EXPECT_EQ(fit.pictureRect.right - fit.pictureRect.left, c.thumbSize);
        EXPECT_EQ(fit.pictureRect.bottom - fit.pictureRect.top, c.height)
            << "thumbSize " << c.thumbSize;
    }

    // 3/4 is exact in binary, so a portrait picture loses no pixel: 120 * 0.75 is 90.
    const PictureFit portrait = pictureFit(1200, 1600, 120, 0, 0);
    EXPECT_EQ(portrait.aspectRatio, 0.75f);
    EXPECT_EQ(portrait.pictureRect.right - portrait.pictureRect.left, 90);
}

// The offset is (120 - text width) / 2, truncated before the cell's left edge is added. A width of
// 121 gives -1 / 2 = 0 and stays at 25, where rounding down would give 24; a width of 123 gives -3
// / 2 = -1, so 24. Text wider than the cell hangs over both sides and may start left of the sheet,
// as 500 does at -165.
TEST(SheetLayout, TextPositionsTruncateTowardZero)
{
    const struct {
        std::int32_t textWidth;
        std::int32_t x;
    } cases[] = {
        {0, 85}, {41, 64}, {119, 25}, {120, 25}, {121, 25}, {123, 24}, {124, 23}, {125, 23}, {126, 22},
        {500, -165},
    };
    for (const auto &c : cases) {
        const TextPositions t = textPositions(25, 50, 120, c.textWidth, 40, 16);
        EXPECT_EQ(t.namePosition, (SheetPoint{c.x, 172})) << "name width " << c.textWidth;
        EXPECT_EQ(t.sizePosition, (SheetPoint{65, 188}));
        // The widths trade places so that the size line is held to the same table; its y is 172
        // plus the line height, here 13.
        const TextPositions swapped = textPositions(25, 50, 120, 40, c.textWidth, 13);
        EXPECT_EQ(swapped.sizePosition, (SheetPoint{c.x, 185})) << "size width " << c.textWidth;
    }
}

// A label may reach into the space beside its cell by (space - 1) / 2 pixels on each side,
// truncated. A space of 25 gives 12, so the room runs from 88 and is 120 + 24 = 144 wide.
TEST(SheetLayout, LabelLinesStayInTheirRoom)
{
    const struct {
        std::int32_t hspace;
        LineRoom room; // for a cell at 100, 120 wide
    } rooms[] = {{0, {100, 120}}, {1, {100, 120}}, {2, {100, 120}}, {3, {99, 122}}, {25, {88, 144}},
                 {100, {51, 218}}};
    for (const auto &c : rooms) {
        const LineRoom room = labelLineRoom(100, 120, c.hspace);
        EXPECT_EQ(room, c.room) << "hspace " << c.hspace;
        // The neighbour's room starts past a free pixel, when there is space.
        const LineRoom next = labelLineRoom(100 + 120 + c.hspace, 120, c.hspace);
        // An odd space leaves one free pixel between neighbours and an even one leaves two: at 3
        // the first room ends at 221 and the next starts at 222. With no space the rooms touch.
        EXPECT_GE(next.left - (room.left + room.width), c.hspace > 0 ? 1 : 0);
        // Widths stop at the room's own width, so staying inside is only checked for text that
        // already fits.
        for (const std::int32_t width : {0, 1, 57, room.width - 1, room.width}) {
            const SheetPoint at = labelLinePosition(100, 40, 120, c.hspace, width, 15, 2);
            EXPECT_GE(at.x, room.left);
            EXPECT_LE(at.x + width, room.left + room.width);
            EXPECT_EQ(at.y, 40 + 120 + 2 + 30);
        }
    }
    // Two pixels above the lines, one free below them, the next row's frame.
    EXPECT_EQ(verticalSpaceForLines(0, 2, 15), 34);
    // Two lines of 15 need 30 + 4 = 34 pixels, so a space of 33 is raised by one; a larger space,
    // such as 50 below, is kept as it is.
    EXPECT_EQ(verticalSpaceForLines(33, 2, 15), 34);
    EXPECT_EQ(verticalSpaceForLines(50, 2, 15), 50);
    EXPECT_EQ(verticalSpaceForLines(25, 1, 15), 25);
    EXPECT_EQ(verticalSpaceForLines(0, 5, 19), 99);
}

// Walks the pictures as a drawing loop would, moving to a new sheet whenever sheetCompleteAfter
// says so, and compares the sheet reached with the count sheetGeometry promised.
TEST(SheetLayout, SheetBreaksFollowPicturesPerSheet)
{
    const LayoutSettings grids[] = {
        defaults, {100, 3, 3, 0, 0}, {200, 9, 9, 100, 100}, {140, 4, 7, 10, 10}, {160, 9, 3, 5, 5},
    };
    for (const LayoutSettings &settings : grids) {
        const std::int32_t perSheet = settings.thumbsPerRow * settings.thumbRows;
        // Counts sit on and beside the ends of a row and of a sheet, where an off-by-one error
        // would show.
        const std::int32_t counts[] = {
            1, 2, settings.thumbsPerRow - 1, settings.thumbsPerRow, settings.thumbsPerRow + 1,
            perSheet - 1, perSheet, perSheet + 1, 2 * perSheet, 2 * perSheet + 1,
            3 * perSheet - 1, 5 * perSheet + 3,
        };
        for (const std::int32_t pictures : counts) {
            SCOPED_TRACE(testing::Message() << settings << ", " << pictures << " pictures");
            const SheetGeometry g = sheetGeometry(settings, pictures);
            std::int32_t sheet = 1;
            std::int32_t slot = 0;
            for (std::int32_t i = 0; i < pictures; ++i) {
                // These stop the test at the first mismatch, since a wrong sheet or slot carries
                // over to every later picture.
                ASSERT_EQ(sheet, i / perSheet + 1) << "picture " << i;
                ASSERT_LT(slot, g.columns * g.rows) << "picture " << i;
                const bool complete = sheetCompleteAfter(i, slot, pictures, g.picturesPerSheet);
                // The last picture never completes a sheet, even when it fills one. With 25 to a
                // sheet and 50 pictures there is a break after index 24 but none after 49; a break
                // there would open an empty third sheet.
                if (i == pictures - 1) {
                    EXPECT_FALSE(complete);
                } else if (complete) {
                    ++sheet;
                    slot = 0;
                } else {
                    ++slot;
                }
            }
            EXPECT_EQ(sheet, g.sheetCount);
        }
    }
}

TEST(SheetLayout, RandomPicturesFitTheirCells)
{
    // The fixed seed makes a failure repeatable with the same standard library.
    std::mt19937 random(20240607);
    const auto pick = [&](std::int32_t low, std::int32_t high) {
        return std::uniform_int_distribution<std::int32_t>(low, high)(random);
    };
    // Half the sides uniform, half spread over every order of magnitude.
    const auto side = [&] {
        if (pick(0, 1) == 0)
            return pick(1, 65500);
        // The upper bound can be 1 << 16 = 65536, just past the largest side used here, hence the
        // cap. Small bounds make very flat and very narrow pictures common, which a uniform choice
        // would hardly ever give.
        return std::min(pick(1, 1 << pick(0, 16)), 65500);
    };

    for (int n = 0; n < 50000; ++n) {
        // Braces evaluate their values from left to right, so the random draws are taken in a
        // fixed order.
        const LayoutSettings settings{100 + 20 * pick(0, 5), pick(3, 9), pick(3, 9),
                                      pick(0, 100), pick(0, 100)};
        const std::int32_t pictures = pick(1, 200);
        const std::int32_t width = side();
        const std::int32_t height = side();
        const SheetGeometry g = sheetGeometry(settings, pictures);
        // Only slots that hold a picture are drawn: 7 pictures on a five-column sheet make 10
        // cells, but slots stop at 6.
        const std::int32_t slot = pick(0, std::min(pictures, g.columns * g.rows) - 1);
        SCOPED_TRACE(testing::Message() << settings << ", slot " << slot << ", picture "
                                        << width << " x " << height);

        const CellPlacement p = cellPlacement(settings, g, slot, width, height);
        const std::int32_t size = settings.thumbSize;
        const SheetRect &r = p.pictureRect;

        // The cell itself lies on the sheet, clear of the caption strip.
        ASSERT_GE(p.cellLeft, settings.horizontalSpace);
        ASSERT_LE(p.cellLeft + size + settings.horizontalSpace, g.sheetWidth);
        ASSERT_GE(p.cellTop, settings.verticalSpace);
        ASSERT_LE(p.cellTop + size + settings.verticalSpace + 100, g.sheetHeight);

        // The ratio is W / H rounded to the nearest float.
        const BinaryFraction ratio = exactly(p.aspectRatio);
        // If neither neighbouring float is closer to W / H, the ratio is the nearest one; a tie
        // passes. Ratios here lie between 1 / 65500 and 65500, so 0 and 1e9 are directions on
        // either side of them.
        ASSERT_TRUE(noFarther(width, height, ratio,
                              exactly(std::nextafter(p.aspectRatio, 0.0f))));
        ASSERT_TRUE(noFarther(width, height, ratio,
                              exactly(std::nextafter(p.aspectRatio, 1e9f))));

        // Inside the cell, centred, one side filling it.
        ASSERT_GE(r.left, p.cellLeft);
        ASSERT_GE(r.top, p.cellTop);
        ASSERT_LE(r.right, p.cellLeft + size);
        ASSERT_LE(r.bottom, p.cellTop + size);
        // The right-hand gap less the left-hand one: 1 when the leftover pixels are odd in number,
        // never -1, so the extra pixel must go right, and likewise to the bottom.
        const std::int32_t gapX = (p.cellLeft + size - r.right) - (r.left - p.cellLeft);
        const std::int32_t gapY = (p.cellTop + size - r.bottom) - (r.top - p.cellTop);
        ASSERT_TRUE(gapX == 0 || gapX == 1) << gapX;
        ASSERT_TRUE(gapY == 0 || gapY == 1) << gapY;

        // The other side is the exact scaled length on the rounded ratio, truncated.
        if (p.aspectRatio > 1) {
            // Dividing by mantissa / 2^shift is multiplying by 2^shift first, which keeps
            // everything in integers. For 4/3 at size 120, (120 << 23) / 11184811 is 89.
            ASSERT_EQ(r.right - r.left, size);
            ASSERT_EQ(r.bottom - r.top, (std::int64_t(size) << ratio.shift) / ratio.mantissa);
        } else {
            // A ratio of exactly 1 comes here too, and the shift then gives back the full size.
            // For 3/4 at size 120 the product with 12582912, shifted right by 24, is 90.
            ASSERT_EQ(r.bottom - r.top, size);
            ASSERT_EQ(r.right - r.left, (size * ratio.mantissa) >> ratio.shift);
        }

        ASSERT_EQ(p.borderRect, (SheetRect{r.left - 1, r.top - 1, r.right + 1, r.bottom + 1}));
        ASSERT_EQ(p.frameRect, (SheetRect{p.cellLeft - 1, p.cellTop - 1, p.cellLeft + size + 1,
                                          p.cellTop + size + 1}));
    }
}

// Sizes must be computed in 64 bits: five columns with a space of 1'000'000'000 come to
// 6'000'000'600, beyond 32 bits. Negative spaces are not refused as such; three columns of 100
// with -74 still leave 300 - 296 = 4 pixels and pass, while -75 leaves 0 and fails.
TEST(SheetLayout, SpacesOutsideTheirRangeDoNotOverflow)
{
    constexpr std::int32_t min32 = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t max32 = std::numeric_limits<std::int32_t>::max();
    const struct {
        LayoutSettings settings;
        std::int64_t width;
        std::int64_t height;
        bool usable;
    } cases[] = {
        {{120, 5, 5, -1000, 50}, -5400, 1000, false},
        {{120, 5, 5, 25, -1000}, 750, -5300, false},
        {{120, 5, 5, min32, min32}, 600 + 6 * std::int64_t(min32), 700 + 6 * std::int64_t(min32),
         false},
        {{200, 9, 9, max32, max32}, 1800 + 10 * std::int64_t(max32),
         1900 + 10 * std::int64_t(max32), false},
        {{120, 5, 5, 1'000'000'000, 0}, 6'000'000'600, 700, false},
        {{120, 5, 5, 0, 1'000'000'000}, 600, 6'000'000'700, false},
        {{200, 9, 9, 6370, 6360}, 65500, 65500, true},
        {{200, 9, 9, 6371, 0}, 65510, 1900, false},
        {{200, 9, 9, 0, 6361}, 1800, 65510, false},
        {{100, 3, 3, -74, -99}, 4, 4, true},
        {{100, 3, 3, -75, 0}, 0, 400, false},
        {{100, 3, 3, 0, -100}, 300, 0, false},
        {{120, 5, 5, -10, -10}, 540, 640, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.settings);
        // Exactly one full sheet, so the whole grid counts towards the size and the sheet count is
        // 1.
        const std::int32_t pictures = c.settings.thumbsPerRow * c.settings.thumbRows;
        const SheetGeometry g = sheetGeometry(c.settings, pictures);
        EXPECT_EQ(g.sheetWidth, c.width);
        EXPECT_EQ(g.sheetHeight, c.height);
        EXPECT_EQ(g.sheetCount, 1);
        EXPECT_EQ(sheetSizeUsable(g), c.usable);
    }
}

// Each side must lie from 1 to 65500, both ends included. The sizes are written into the geometry
// directly, without settings that would lead to them.
TEST(SheetLayout, SheetSizeUsableBounds)
{
    const struct {
        std::int64_t width;
        std::int64_t height;
        bool usable;
    } cases[] = {
        {1, 1, true},          {65500, 65500, true},  {0, 100, false},   {100, 0, false},
        {-1, 100, false},      {65501, 100, false},   {100, 65501, false},
        {std::int64_t(1) << 40, 100, false},
    };
    for (const auto &c : cases) {
        SheetGeometry g;
        g.sheetWidth = c.width;
        g.sheetHeight = c.height;
        EXPECT_EQ(sheetSizeUsable(g), c.usable) << c.width << " x " << c.height;
    }
}

TEST(SheetLayout, NormalSettingsAreAlwaysUsable)
{
    for (std::int32_t size = 100; size <= 200; size += 20)
        for (std::int32_t perRow = 3; perRow <= 9; ++perRow)
            for (std::int32_t rows = 3; rows <= 9; ++rows)
                for (const std::int32_t space : {0, 1, 50, 99, 100})
                    for (const std::int32_t pictures : {1, perRow * rows, 1000}) {
                        // The two spaces run against each other, so each reaches 0 and 100. The
                        // largest sides are 9 * 200 + 10 * 100 = 2800 across and 2900 down, far
                        // below the limit.
                        const LayoutSettings settings{size, perRow, rows, space, 100 - space};
                        EXPECT_TRUE(sheetSizeUsable(sheetGeometry(settings, pictures)))
                            << settings << ", " << pictures << " pictures";
                    }
}
