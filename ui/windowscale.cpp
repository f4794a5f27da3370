/*
 * Chains font pixels, cell height and lengths, each computed from the one before.
 */
#include "windowscale.h"

#include "core/muldiv.h"

using namespace varnello;

namespace {

// Verdana's ascent plus descent, in its 2048 design units per em.
constexpr int verdanaCellUnits = 2059 + 430;
constexpr int verdanaUnitsPerEm = 2048;
constexpr int designCellHeight = 13;

} // namespace

int windowFontPixelSize(int pixelsPerInch)
{
    return mulDiv(8, pixelsPerInch, 72);
}

int windowCellHeight(int pixelsPerInch)
{
    // At 96, 8 * 96 / 72 rounds to 11, then 11 * 2489 / 2048 to 13.
    return mulDiv(windowFontPixelSize(pixelsPerInch), verdanaCellUnits, verdanaUnitsPerEm);
}

int scaleLength(int length, int pixelsPerInch)
{
    // At 96 the ratio is 13 / 13, leaving lengths unchanged.
    return mulDiv(length, windowCellHeight(pixelsPerInch), designCellHeight);
}
