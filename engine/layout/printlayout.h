#pragma once

// Where everything goes on a printed page: the paper and its margins in
// micrometres, everything drawn in pixels at the page's resolution.
// Integers in, integers out; no Qt, no I/O.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "layout/sheetlayout.h"
#include "layout/thumbnailscaling.h"

namespace varnello {

inline constexpr std::int32_t micrometresPerInch = 25400;

// A paper's size standing upright (the shorter side across), in micrometres.
struct PrintPaper
{
    std::int32_t width = 210000;
    std::int32_t height = 297000;

    friend bool operator==(const PrintPaper &, const PrintPaper &) = default;
};

// The papers of a PDF of screen sheets: the sheet's own size at the run's
// pixels per inch, or a standard paper with the sheet centred on it.
enum class PaperSize
{
    Sheet,
    A4,
    Letter,
};

// A row of the one table of papers both layouts name theirs from.
struct NamedPaper
{
    const char *name;
    PrintPaper paper; // 0 x 0 for the sheet's own size
    // Its sides are whole sixteenths of an inch: a PDF places it in inches,
    // as it always has, so that no rounding moves a page by a point.
    bool inches;
    std::optional<PaperSize> pdf; // the PDF paper it is, if any
    bool print;                   // a paper of the print layout
};

// Every paper: sheet, a4, a3, a5, letter, legal, tabloid.
std::span<const NamedPaper> papers();
// The print layout's: a4, a3, a5, letter, legal, tabloid.
std::span<const NamedPaper> printPapers();
// The row of a PDF paper.
const NamedPaper &pdfPaper(PaperSize paper);

// The sides a custom paper may have, in micrometres: a postcard's
// 50 mm to a roll's 1200 mm, which at the highest resolution still fits a
// JPEG page.
inline constexpr std::int32_t smallestPaperSide = 50000;
inline constexpr std::int32_t largestPaperSide = 1200000;

// A named paper (any letter case), or a custom size "WxHmm" or "WxHin"
// (sides with at most two decimals for millimetres, three for inches, in
// either order, each within the limits above). Nothing when it is neither.
std::optional<PrintPaper> parsePrintPaper(std::string_view text);

// Millimetres with at most two decimals ("10", "6.35") in micrometres.
std::optional<std::int32_t> parseMillimetres(std::string_view text);

// Its name when it has one, else "WxHmm" with the sides to the micrometre
// as short as they go ("100x150mm", "215.9x279.4mm").
std::string printPaperName(PrintPaper paper);

// Micrometres as pixels at `pixelsPerInch`, rounded to the nearest, down or
// up.
std::int32_t nearestPixels(std::int64_t micrometres, std::int32_t pixelsPerInch);
std::int32_t pixelsDown(std::int64_t micrometres, std::int32_t pixelsPerInch);
std::int32_t pixelsUp(std::int64_t micrometres, std::int32_t pixelsPerInch);

// Whether the page of `paper` at `pixelsPerInch` (either way up) is within
// what the sheet writers take: maxSheetSide a side, maxSheetPixels in all.
bool printPageFits(PrintPaper paper, std::int32_t pixelsPerInch);

// The largest paper of `paper`'s proportions, in whole millimetres, whose
// page fits at `pixelsPerInch`.
PrintPaper largestFittingPaper(PrintPaper paper, std::int32_t pixelsPerInch);

// The highest resolution up to `pixelsPerInch` at which `paper` fits; 0
// when none does.
std::int32_t highestFittingResolution(PrintPaper paper, std::int32_t pixelsPerInch);

// What the page's layout is made of. The text sizes are pixels at
// pixelsPerInch, as the typeface measures them.
struct PrintLayoutSettings
{
    PrintPaper paper;
    bool landscape = false;
    std::int32_t margin = 10000; // micrometres, on every side
    std::int32_t columns = 5;
    std::int32_t rows = 6;
    std::int32_t pixelsPerInch = 300;
    std::int32_t labelLines = 2;
    std::int32_t lineHeight = 0;
    // The width of a space in the labels' type: the least that parts two
    // neighbours' lines.
    std::int32_t spaceWidth = 0;
    // Heights of the header and footer lines; 0 for none.
    std::int32_t headerHeight = 0;
    std::int32_t footerHeight = 0;
};

// The least side of a picture's box for a usable layout: smaller than this,
// and the cells are all text.
inline constexpr std::int32_t smallestPictureBox = 3000; // micrometres

struct PrintGeometry
{
    std::int32_t pageWidth = 0;
    std::int32_t pageHeight = 0;
    // Inside the margins: nothing is drawn outside it.
    SheetRect printable;
    std::int32_t columns = 0;
    std::int32_t rows = 0;
    // The first cell's top-left corner; the cells follow each other without
    // gaps, the gutter lying inside each cell, half on either side.
    SheetPoint gridOrigin;
    std::int32_t cellWidth = 0;
    std::int32_t cellHeight = 0;
    std::int32_t gutter = 0;
    // The box each picture is fitted into, centred in it, and where it
    // stands in its cell.
    std::int32_t boxWidth = 0;
    std::int32_t boxHeight = 0;
    SheetPoint boxOffset;
    // The label lines start this far under the box, one lineHeight apart.
    std::int32_t lineGap = 0;
    std::int32_t lineHeight = 0;
    std::int32_t labelLines = 0;
    // Top-left corners of the header and footer lines' boxes; each may take
    // the printable width.
    SheetPoint headerPosition;
    SheetPoint footerPosition;
    // Whether the boxes have at least smallestPictureBox in both
    // directions.
    bool usable = false;
    std::int32_t picturesPerPage() const { return columns * rows; }
};

PrintGeometry printGeometry(const PrintLayoutSettings &settings);

// The cell of `slot` (from 0, row by row).
SheetRect printCellRect(const PrintGeometry &geometry, std::int32_t slot);

// A picture of `width` x `height` pixels (as seen) in its box: as large as
// the box allows, never larger than its own pixels, at least one pixel each
// way. The size its picture is made at.
PictureSize printPictureFit(std::int32_t width, std::int32_t height, std::int32_t boxWidth,
                           std::int32_t boxHeight);

// Where a picture made `width` x `height` (printPictureFit) stands in the
// cell of `slot`: centred in the box.
SheetRect printPictureRect(const PrintGeometry &geometry, std::int32_t slot, std::int32_t width,
                           std::int32_t height);

// Label line `line` (from 0) of the cell of `slot`: its box, the cell's
// width less the gutter, one line high. Lines are centred in it.
SheetRect printLineRect(const PrintGeometry &geometry, std::int32_t slot, std::int32_t line);

} // namespace varnello
