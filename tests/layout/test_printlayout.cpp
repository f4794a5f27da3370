#include "layout/printlayout.h"

#include <gtest/gtest.h>

#include <string>

using namespace varnello;

namespace {

double points(std::int32_t micrometres)
{
    return micrometres * 72.0 / micrometresPerInch;
}

} // namespace

// Every paper by name and by size; the page in points is exact.
TEST(PrintPaper, NamesAndSizesGiveTheExactPage)
{
    const struct {
        const char *text;
        double widthPoints;
        double heightPoints;
        const char *name;
    } cases[] = {
        {"a4", 595.2755905511812, 841.8897637795276, "a4"},
        {"A3", 841.8897637795276, 1190.5511811023623, "a3"},
        {"a5", 419.5275590551181, 595.2755905511812, "a5"},
        {"Letter", 612, 792, "letter"},
        {"legal", 612, 1008, "legal"},
        {"TABLOID", 792, 1224, "tabloid"},
        // Custom sizes stand upright whichever side comes first.
        {"4x6in", 288, 432, "101.6x152.4mm"},
        {"6x4IN", 288, 432, "101.6x152.4mm"},
        {"100x150mm", 283.46456692913387, 425.19685039370080, "100x150mm"},
        {"210x297mm", 595.2755905511812, 841.8897637795276, "a4"},
        {"8.5x11in", 612, 792, "letter"},
        {"50.25x1200mm", 142.44094488188978, 3401.574803149606, "50.25x1200mm"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const auto paper = parsePrintPaper(c.text);
        ASSERT_TRUE(paper.has_value());
        EXPECT_NEAR(points(paper->width), c.widthPoints, 1e-9);
        EXPECT_NEAR(points(paper->height), c.heightPoints, 1e-9);
        EXPECT_EQ(printPaperName(*paper), c.name);
        EXPECT_EQ(parsePrintPaper(printPaperName(*paper)), paper);
    }
    for (const char *bad : {"", "a6", "sheet", "100x150", "100x150cm", "100*150mm", "x150mm", "100xmm",
                            "1.234x150mm", "49x100mm", "100x1201mm", "-100x150mm", "1e2x150mm", "4.1234x6in"}) {
        EXPECT_FALSE(parsePrintPaper(bad).has_value()) << bad;
    }
}

TEST(PrintPaper, Millimetres)
{
    EXPECT_EQ(parseMillimetres("10"), 10000);
    EXPECT_EQ(parseMillimetres("6.35"), 6350);
    EXPECT_EQ(parseMillimetres("0"), 0);
    for (const char *bad : {"", ".", "1.234", "-1", "ten", "1,5"})
        EXPECT_FALSE(parseMillimetres(bad).has_value()) << bad;
}

// Over papers, orientations, margins, grids and resolutions: the page has
// the paper's pixels, nothing reaches into a margin, cells tile the grid,
// each box and its lines stay inside their cell, neighbours' lines keep at
// least a space apart.
TEST(PrintGeometry, TableOfLayoutsKeepsMarginsCellsAndLinesApart)
{
    const struct {
        const char *paper;
        bool landscape;
        std::int32_t margin;
        std::int32_t columns;
        std::int32_t rows;
        std::int32_t ppi;
        std::int32_t lines;
        std::int32_t pageWidth;
        std::int32_t pageHeight;
    } cases[] = {
        {"a4", false, 10000, 5, 6, 300, 2, 2480, 3508},
        {"a4", true, 10000, 6, 5, 300, 2, 3508, 2480},
        {"a4", false, 0, 1, 1, 150, 0, 1240, 1754},
        {"a3", false, 25000, 8, 10, 600, 4, 7016, 9921},
        {"a5", true, 6350, 20, 12, 150, 1, 1240, 874},
        {"letter", false, 12700, 4, 5, 300, 3, 2550, 3300},
        {"legal", true, 50000, 3, 2, 200, 2, 2800, 1700},
        {"tabloid", false, 10000, 20, 20, 300, 1, 3300, 5100},
        {"101x153mm", false, 3000, 2, 3, 600, 2, 2386, 3614},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.paper) + (c.landscape ? " landscape " : " ") + std::to_string(c.columns) + "x"
                     + std::to_string(c.rows) + " at " + std::to_string(c.ppi));
        PrintLayoutSettings settings;
        settings.paper = *parsePrintPaper(c.paper);
        settings.landscape = c.landscape;
        settings.margin = c.margin;
        settings.columns = c.columns;
        settings.rows = c.rows;
        settings.pixelsPerInch = c.ppi;
        settings.labelLines = c.lines;
        // 7 pt type: about 8 points a line, 2 a space.
        settings.lineHeight = (8 * c.ppi + 71) / 72;
        settings.spaceWidth = (2 * c.ppi + 71) / 72;
        settings.headerHeight = c.columns % 2 == 0 ? settings.lineHeight : 0;
        settings.footerHeight = settings.lineHeight;
        const PrintGeometry g = printGeometry(settings);
        EXPECT_EQ(g.pageWidth, c.pageWidth);
        EXPECT_EQ(g.pageHeight, c.pageHeight);
        ASSERT_TRUE(g.usable);

        // The margin on paper, in exact arithmetic: margin * ppi / 25400 <=
        // the first pixel drawn, the last one ends before paper - margin.
        const std::int64_t across = c.landscape ? settings.paper.height : settings.paper.width;
        const std::int64_t down = c.landscape ? settings.paper.width : settings.paper.height;
        EXPECT_GE(std::int64_t(g.printable.left) * micrometresPerInch, std::int64_t(c.margin) * c.ppi);
        EXPECT_GE(std::int64_t(g.printable.top) * micrometresPerInch, std::int64_t(c.margin) * c.ppi);
        EXPECT_LE(std::int64_t(g.printable.right) * micrometresPerInch, (across - c.margin) * c.ppi);
        EXPECT_LE(std::int64_t(g.printable.bottom) * micrometresPerInch, (down - c.margin) * c.ppi);
        EXPECT_LE(g.footerPosition.y + settings.footerHeight, g.printable.bottom);

        const std::int32_t count = g.picturesPerPage();
        EXPECT_EQ(count, c.columns * c.rows);
        for (std::int32_t slot = 0; slot < count; ++slot) {
            const SheetRect cell = printCellRect(g, slot);
            EXPECT_GE(cell.left, g.printable.left);
            EXPECT_LE(cell.right, g.printable.right);
            EXPECT_GE(cell.top, g.printable.top + (settings.headerHeight > 0 ? settings.headerHeight : 0));
            EXPECT_LE(cell.bottom, g.footerPosition.y);
            // The largest picture the box takes, and the last line.
            const SheetRect picture = printPictureRect(g, slot, g.boxWidth, g.boxHeight);
            EXPECT_GE(picture.left, cell.left);
            EXPECT_GE(picture.top, cell.top);
            EXPECT_LE(picture.right, cell.right);
            if (c.lines > 0) {
                const SheetRect first = printLineRect(g, slot, 0);
                const SheetRect last = printLineRect(g, slot, c.lines - 1);
                EXPECT_GT(first.top, picture.bottom);
                EXPECT_LE(last.bottom, cell.bottom);
                if (slot % c.columns + 1 < c.columns) {
                    const SheetRect neighbour = printLineRect(g, slot + 1, 0);
                    EXPECT_GE(neighbour.left - first.right, settings.spaceWidth);
                }
            } else {
                EXPECT_LE(picture.bottom, cell.bottom);
            }
            if (slot + 1 < count && (slot + 1) % c.columns != 0) {
                EXPECT_EQ(printCellRect(g, slot + 1).left, cell.right);
            }
        }
    }
}

// A5 with 20 rows of cells cannot hold four lines of type and a picture.
TEST(PrintGeometry, CellsTooSmallForTheirLinesAreNotUsable)
{
    PrintLayoutSettings settings;
    settings.paper = *parsePrintPaper("a5");
    settings.columns = 20;
    settings.rows = 20;
    settings.labelLines = 4;
    settings.lineHeight = 34;
    settings.spaceWidth = 8;
    settings.footerHeight = 38;
    EXPECT_FALSE(printGeometry(settings).usable);
    settings.labelLines = 0;
    settings.columns = 10;
    settings.rows = 10;
    EXPECT_TRUE(printGeometry(settings).usable);
}

// A picture fills its box in one direction keeping its shape, and is never
// made larger than its own pixels.
TEST(PrintGeometry, PictureFitKeepsShapeAndNeverEnlarges)
{
    const struct {
        std::int32_t width, height, boxWidth, boxHeight;
        PictureSize expected;
    } cases[] = {
        {6000, 4000, 426, 387, {426, 284}},
        {4000, 6000, 426, 387, {258, 387}},
        {4000, 4000, 426, 387, {387, 387}},
        {1000, 999, 500, 500, {500, 500}},
        {426, 387, 426, 387, {426, 387}},
        {100, 75, 426, 387, {100, 75}},
        {427, 10, 426, 387, {426, 10}},
        {20000, 1, 426, 387, {426, 1}},
        {1, 20000, 426, 387, {1, 387}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(printPictureFit(c.width, c.height, c.boxWidth, c.boxHeight), c.expected)
            << c.width << " x " << c.height;
    }
}

// The page's bound is the writers': the largest paper of the same shape
// and the highest resolution named for a page too large are the largest
// that fit; a millimetre or a ppi more does not.
TEST(PrintPaper, LargestPageTheWritersTake)
{
    const struct
    {
        PrintPaper paper;
        std::int32_t ppi;
        bool fits;
    } cases[] = {
        {{279400, 431800}, 600, true},   // tabloid, the largest named paper
        {{420000, 594000}, 600, true},   // A2
        {{594000, 841000}, 600, false},  // A1
        {{841000, 1189000}, 600, false}, // A0
        {{841000, 1189000}, 300, true},
        {{1200000, 1200000}, 600, false},
        {{1200000, 1200000}, 150, true},
        {{50000, 1200000}, 600, true},
    };
    for (const auto &c : cases) {
        const std::string name = printPaperName(c.paper) + " at " + std::to_string(c.ppi);
        EXPECT_EQ(printPageFits(c.paper, c.ppi), c.fits) << name;
        const std::int32_t highest = highestFittingResolution(c.paper, c.ppi);
        EXPECT_EQ(highest == c.ppi, c.fits) << name;
        EXPECT_TRUE(printPageFits(c.paper, highest)) << name;
        if (c.fits)
            continue;
        EXPECT_FALSE(printPageFits(c.paper, highest + 1)) << name;
        const PrintPaper largest = largestFittingPaper(c.paper, c.ppi);
        EXPECT_TRUE(printPageFits(largest, c.ppi)) << name;
        EXPECT_FALSE(printPageFits({largest.width + 1000, largest.height + 1000}, c.ppi)) << name;
        // Of the paper's shape, to the millimetre.
        EXPECT_NEAR(double(largest.width) / largest.height, double(c.paper.width) / c.paper.height, 0.005) << name;
    }
}
