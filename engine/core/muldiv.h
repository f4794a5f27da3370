#pragma once

#include <cstdint>

namespace varnello {

// number * numerator / denominator, rounded to the nearest integer with
// halves away from zero (points to pixels: mulDiv(points, ppi, 72)); -1 when
// the denominator is 0 or the result does not fit, as Windows' MulDiv.
std::int32_t mulDiv(std::int32_t number, std::int32_t numerator, std::int32_t denominator);

} // namespace varnello
