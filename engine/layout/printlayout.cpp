/*
 * Turns paper names, sizes and margins into the pixel geometry of a printed contact sheet. Text is
 * parsed to whole micrometres, and lengths stay in that unit until the pixel helpers convert them
 * at a given resolution. printGeometry() then computes one grid of equal cells, and the rectangle
 * functions place a slot's cell, picture and label lines from that result alone. They divide by
 * the column count, so they need a geometry with at least one column. Nothing here keeps state
 * between calls.
 */
#include "layout/printlayout.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace varnello {

namespace {

// The print layout's papers in one run after the sheet's own, so that
// printPapers() is a part of the table.
constexpr NamedPaper paperTable[] = {
    {"sheet", {0, 0}, false, PaperSize::Sheet, false},
    {"a4", {210000, 297000}, false, PaperSize::A4, true},
    {"a3", {297000, 420000}, false, std::nullopt, true},
    {"a5", {148000, 210000}, false, std::nullopt, true},
    {"letter", {215900, 279400}, true, PaperSize::Letter, true},
    {"legal", {215900, 355600}, true, std::nullopt, true},
    {"tabloid", {279400, 431800}, true, std::nullopt, true},
};

// A decimal number of at most `decimals` places, in units of
// 10^-decimals; nothing for anything else.
std::optional<std::int64_t> decimalNumber(std::string_view text, int decimals)
{
    std::int64_t value = 0;
    // Stays -1 until a point is seen, so a second point falls through to the digit test and is
    // refused.
    int places = -1;
    bool digits = false;
    for (const char c : text) {
        if (c == '.' && places < 0) {
            places = 0;
            continue;
        }
        if (c < '0' || c > '9')
            return std::nullopt;
        digits = true;
        if (places >= 0 && ++places > decimals)
            return std::nullopt;
        value = value * 10 + (c - '0');
        // Checked at each digit, before the scaling below, so a long run of digits cannot overflow
        // the 64-bit value.
        if (value > 100000000)
            return std::nullopt;
    }
    if (!digits)
        return std::nullopt;
    // Pads the missing places: "8.5" with three decimals has value 85 and one place, so two more
    // tens make 8500.
    for (int i = std::max(places, 0); i < decimals; ++i)
        value *= 10;
    return value;
}

bool sameLetters(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower() is undefined for negative values, which a plain char above 127 can be,
               // hence the casts.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// `micrometres` as millimetres, without trailing zeros.
std::string millimetreText(std::int32_t micrometres)
{
    std::string text = std::to_string(micrometres / 1000);
    std::int32_t rest = micrometres % 1000;
    if (rest == 0)
        return text;
    // Adding 1000 keeps the leading zeros of the fraction: 50 becomes "1050", then "050", then
    // "05". As the rest is not zero, the trimming loop stops before the text is empty.
    std::string fraction = std::to_string(1000 + rest).substr(1);
    while (fraction.back() == '0')
        fraction.pop_back();
    return text + '.' + fraction;
}

// Length times resolution, still to be divided by micrometresPerInch; 64 bits wide because a large
// paper at a high resolution passes 32 bits.
std::int64_t scaled(std::int64_t micrometres, std::int32_t pixelsPerInch)
{
    return micrometres * pixelsPerInch;
}

} // namespace

std::span<const NamedPaper> papers()
{
    return paperTable;
}

std::span<const NamedPaper> printPapers()
{
    return std::span<const NamedPaper>(paperTable).subspan(1);
}

const NamedPaper &pdfPaper(PaperSize paper)
{
    for (const NamedPaper &named : paperTable) {
        if (named.pdf == paper)
            return named;
    }
    // A paper that no row carries falls back to the sheet's own row, which must therefore stay
    // first.
    return paperTable[0];
}

// Tries the known names first, then "<side>x<side>" with a unit of "mm" or "in". For example
// "8.5x11in" gives 8500 and 11000 thousandths, then 215900 by 279400 micrometres, the same paper
// as "letter".
std::optional<PrintPaper> parsePrintPaper(std::string_view text)
{
    for (const NamedPaper &named : printPapers()) {
        if (sameLetters(text, named.name))
            return named.paper;
    }
    if (text.size() < 3)
        return std::nullopt;
    const std::string_view unit = text.substr(text.size() - 2);
    const bool inches = sameLetters(unit, "in");
    if (!inches && !sameLetters(unit, "mm"))
        return std::nullopt;
    const std::string_view sides = text.substr(0, text.size() - 2);
    const std::size_t cross = sides.find_first_of("xX");
    if (cross == std::string_view::npos)
        return std::nullopt;
    // Inches to the thousandth, millimetres to the hundredth.
    const int decimals = inches ? 3 : 2;
    const auto width = decimalNumber(sides.substr(0, cross), decimals);
    const auto height = decimalNumber(sides.substr(cross + 1), decimals);
    if (!width || !height)
        return std::nullopt;
    // To micrometres: a thousandth of an inch is 25.4 of them.
    const auto micrometres = [&](std::int64_t value) {
        return inches ? value * micrometresPerInch / 1000 : value * 10;
    };
    std::int64_t w = micrometres(*width);
    std::int64_t h = micrometres(*height);
    // The shorter side is always the width, so "11x8.5in" is the same paper; landscape is a
    // separate setting. It also lets one test per limit cover both sides.
    if (w > h)
        std::swap(w, h);
    if (w < smallestPaperSide || h > largestPaperSide)
        return std::nullopt;
    return PrintPaper{std::int32_t(w), std::int32_t(h)};
}

std::optional<std::int32_t> parseMillimetres(std::string_view text)
{
    const auto hundredths = decimalNumber(text, 2);
    // The limit, 10000 mm in hundredths, keeps the product below within 32 bits.
    if (!hundredths || *hundredths > 1000000)
        return std::nullopt;
    return std::int32_t(*hundredths * 10);
}

std::string printPaperName(PrintPaper paper)
{
    for (const NamedPaper &named : printPapers()) {
        if (named.paper == paper)
            return named.name;
    }
    return millimetreText(paper.width) + 'x' + millimetreText(paper.height) + "mm";
}

// Adds half a divisor before dividing, all doubled to stay in integers. A4's width at 300 pixels
// per inch is 2480.3 pixels: 2480 here and from pixelsDown(), 2481 from pixelsUp().
std::int32_t nearestPixels(std::int64_t micrometres, std::int32_t pixelsPerInch)
{
    return std::int32_t((2 * scaled(micrometres, pixelsPerInch) + micrometresPerInch) / (2 * micrometresPerInch));
}

std::int32_t pixelsDown(std::int64_t micrometres, std::int32_t pixelsPerInch)
{
    return std::int32_t(scaled(micrometres, pixelsPerInch) / micrometresPerInch);
}

std::int32_t pixelsUp(std::int64_t micrometres, std::int32_t pixelsPerInch)
{
    return std::int32_t((scaled(micrometres, pixelsPerInch) + micrometresPerInch - 1) / micrometresPerInch);
}

bool printPageFits(PrintPaper paper, std::int32_t pixelsPerInch)
{
    // Held in 64 bits so that the product of the sides cannot overflow.
    const std::int64_t width = nearestPixels(paper.width, pixelsPerInch);
    const std::int64_t height = nearestPixels(paper.height, pixelsPerInch);
    return width <= maxSheetSide && height <= maxSheetSide && width * height <= maxSheetPixels;
}

PrintPaper largestFittingPaper(PrintPaper paper, std::int32_t pixelsPerInch)
{
    const double width = nearestPixels(paper.width, pixelsPerInch);
    const double height = nearestPixels(paper.height, pixelsPerInch);
    // The pixel count shrinks with the square of the scale, hence the root; the side limit is
    // linear. The 1.0 keeps a paper from being enlarged.
    double scale = std::min({1.0, std::sqrt(double(maxSheetPixels) / (width * height)),
                             double(maxSheetSide) / std::max(width, height)});
    // Whole millimetres, and rounding may still leave a pixel too many.
    for (;;) {
        const PrintPaper smaller{std::int32_t(paper.width * scale / 1000) * 1000,
                                 std::int32_t(paper.height * scale / 1000) * 1000};
        // A width below 1000 is zero after the cut to whole millimetres; stopping there guarantees
        // that the loop ends.
        if (printPageFits(smaller, pixelsPerInch) || smaller.width < 1000)
            return smaller;
        scale *= 0.999;
    }
}

// Steps down one at a time from the wanted resolution; 0 means that no positive one fits.
std::int32_t highestFittingResolution(PrintPaper paper, std::int32_t pixelsPerInch)
{
    std::int32_t ppi = pixelsPerInch;
    while (ppi > 0 && !printPageFits(paper, ppi))
        --ppi;
    return ppi;
}

PrintGeometry printGeometry(const PrintLayoutSettings &settings)
{
    const std::int32_t ppi = settings.pixelsPerInch;
    const std::int32_t paperWidth = settings.landscape ? settings.paper.height : settings.paper.width;
    const std::int32_t paperHeight = settings.landscape ? settings.paper.width : settings.paper.height;
    PrintGeometry g;
    g.pageWidth = nearestPixels(paperWidth, ppi);
    g.pageHeight = nearestPixels(paperHeight, ppi);
    // Rounded inwards on every side, so nothing drawn reaches a margin.
    g.printable = {pixelsUp(settings.margin, ppi), pixelsUp(settings.margin, ppi),
                   pixelsDown(std::int64_t(paperWidth) - settings.margin, ppi),
                   pixelsDown(std::int64_t(paperHeight) - settings.margin, ppi)};
    g.columns = settings.columns;
    g.rows = settings.rows;
    g.lineHeight = settings.lineHeight;
    g.labelLines = settings.labelLines;

    // Header and footer keep half a line clear of the cells.
    std::int32_t gridTop = g.printable.top;
    std::int32_t gridBottom = g.printable.bottom;
    g.headerPosition = {g.printable.left, g.printable.top};
    // A header of 40 pixels moves the grid down by 60; a height of zero takes no space and leaves
    // no gap.
    if (settings.headerHeight > 0)
        gridTop += settings.headerHeight + settings.headerHeight / 2;
    g.footerPosition = {g.printable.left, g.printable.bottom - settings.footerHeight};
    if (settings.footerHeight > 0)
        gridBottom -= settings.footerHeight + settings.footerHeight / 2;

    const std::int32_t gridWidth = g.printable.right - g.printable.left;
    const std::int32_t gridHeight = gridBottom - gridTop;
    // Returns before the divisions below when there is no room or no cell, leaving the cell fields
    // and `usable` at their initial values.
    if (gridWidth <= 0 || gridHeight <= 0 || g.columns < 1 || g.rows < 1)
        return g;
    g.cellWidth = gridWidth / g.columns;
    g.cellHeight = gridHeight / g.rows;
    // Division leaves up to columns - 1 pixels over, and half of them go before the grid. A width
    // of 2243 in 4 columns gives cells of 560 and shifts the origin by 1.
    g.gridOrigin = {g.printable.left + (gridWidth - g.cellWidth * g.columns) / 2,
                    gridTop + (gridHeight - g.cellHeight * g.rows) / 2};
    // 3 mm between pictures, less in narrow cells, never less than a space
    // between the lines of neighbours.
    g.gutter = std::max(settings.spaceWidth, std::min(pixelsUp(3000, ppi), g.cellWidth / 10));
    g.lineGap = settings.labelLines > 0 ? std::max(1, settings.lineHeight / 4) : 0;
    g.boxWidth = g.cellWidth - g.gutter;
    // Label lines and their gap come out of the picture's height, so many lines can make this
    // negative; the `usable` test below catches that.
    g.boxHeight = g.cellHeight - g.gutter - g.lineGap - settings.labelLines * settings.lineHeight;
    g.boxOffset = {g.gutter / 2, g.gutter / 2};
    const std::int32_t smallest = pixelsUp(smallestPictureBox, ppi);
    g.usable = g.boxWidth >= smallest && g.boxHeight >= smallest;
    return g;
}

// Slots count from 0 along each row: with 4 columns, slot 6 is column 2 of row 1. The row is not
// checked against the grid's rows.
SheetRect printCellRect(const PrintGeometry &geometry, std::int32_t slot)
{
    const std::int32_t column = slot % geometry.columns;
    const std::int32_t row = slot / geometry.columns;
    const std::int32_t left = geometry.gridOrigin.x + column * geometry.cellWidth;
    const std::int32_t top = geometry.gridOrigin.y + row * geometry.cellHeight;
    return {left, top, left + geometry.cellWidth, top + geometry.cellHeight};
}

PictureSize printPictureFit(std::int32_t width, std::int32_t height, std::int32_t boxWidth,
                            std::int32_t boxHeight)
{
    // Small pictures keep their size; they are never enlarged to fill the box.
    if (width <= boxWidth && height <= boxHeight)
        return {width, height};
    // The side that meets the box first sets the scale; the other rounds
    // to the nearest pixel.
    const std::int64_t w = width;
    const std::int64_t h = height;
    // Compares the aspect ratios by cross-multiplying, without fractions. For 4000x3000 in a box
    // of 524x400, 1600000 exceeds 1572000, so the width fills the box and the height becomes 393.
    // The minimum of 1 keeps a very thin picture from vanishing.
    if (w * boxHeight >= h * boxWidth)
        return {boxWidth, std::int32_t(std::max<std::int64_t>(1, (2 * h * boxWidth + w) / (2 * w)))};
    return {std::int32_t(std::max<std::int64_t>(1, (2 * w * boxHeight + h) / (2 * h))), boxHeight};
}

// Centres a picture in its slot's box, an odd spare pixel going to the right or bottom. The size
// should already fit the box, as printPictureFit() returns it.
SheetRect printPictureRect(const PrintGeometry &geometry, std::int32_t slot, std::int32_t width,
                           std::int32_t height)
{
    const SheetRect cell = printCellRect(geometry, slot);
    const std::int32_t left = cell.left + geometry.boxOffset.x + (geometry.boxWidth - width) / 2;
    const std::int32_t top = cell.top + geometry.boxOffset.y + (geometry.boxHeight - height) / 2;
    return {left, top, left + width, top + height};
}

SheetRect printLineRect(const PrintGeometry &geometry, std::int32_t slot, std::int32_t line)
{
    const SheetRect cell = printCellRect(geometry, slot);
    const std::int32_t left = cell.left + geometry.boxOffset.x;
    // Measured from the bottom of the box, not of the picture, so labels along a row line up
    // whatever the pictures' heights.
    const std::int32_t top = cell.top + geometry.boxOffset.y + geometry.boxHeight + geometry.lineGap
        + line * geometry.lineHeight;
    return {left, top, left + geometry.boxWidth, top + geometry.lineHeight};
}

} // namespace varnello
