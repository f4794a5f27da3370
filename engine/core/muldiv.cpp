/*
 * Multiplies in 64 bits, divides magnitudes and puts the sign back last, so that halves round away
 * from zero on both sides.
 */
#include "core/muldiv.h"

#include <limits>

namespace varnello {

std::int32_t mulDiv(std::int32_t number, std::int32_t numerator, std::int32_t denominator)
{
    if (denominator == 0)
        return -1;
    const std::int64_t product = std::int64_t(number) * numerator;
    const std::uint64_t magnitude = product < 0 ? std::uint64_t(0) - std::uint64_t(product) : std::uint64_t(product);
    const std::uint64_t divisor = denominator < 0 ? std::uint64_t(0) - std::uint64_t(std::int64_t(denominator))
                                                  : std::uint64_t(denominator);
    std::uint64_t quotient = magnitude / divisor;
    // A remainder of at least half the divisor rounds up: 8 points at 96 pixels per inch give 768
    // / 72, which is 10 with 48 left, so 11.
    if (2 * (magnitude % divisor) >= divisor)
        ++quotient;
    const bool negative = (product < 0) != (denominator < 0);
    const std::int64_t result = negative ? -std::int64_t(quotient) : std::int64_t(quotient);
    if (result < std::numeric_limits<std::int32_t>::min() || result > std::numeric_limits<std::int32_t>::max())
        return -1;
    return std::int32_t(result);
}

} // namespace varnello
