#pragma once

#include <cstdint>
#include <optional>


#include "core/texttemplate.h"
#include "layout/printlayout.h"

namespace varnello {

// The page laid out on paper: pictures at a print resolution, text set in
// points as type. The grid is the settings' columns and rows.
struct PrintOptions
{
    PrintPaper paper;
    bool landscape = false;
    std::int32_t margin = 10000; // micrometres
    std::int32_t pixelsPerInch = 300;
    // The labels' size; the header and footer are set two points larger.
    std::int32_t textSize = 7;
    // A line atop each page, with the footer's fields; none draws nothing.
    std::optional<TextTemplate> header;
    // The header as typed, for the manifest and the options file.
    QString headerText;
};

// The header and the footer are set this much larger than the labels.
inline constexpr std::int32_t headerSizeStep = 2;

// The limits the front ends check.
inline constexpr std::int32_t printGridLimit = 20;
inline constexpr std::int32_t lowestPrintResolution = 150;
inline constexpr std::int32_t highestPrintResolution = 600;
inline constexpr std::int32_t smallestTextSize = 4;
inline constexpr std::int32_t largestTextSize = 24;
inline constexpr std::int32_t largestMargin = 50000; // micrometres

} // namespace varnello
