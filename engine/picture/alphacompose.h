#pragma once

#include <algorithm>
#include <cstdint>

namespace varnello {

// The one alpha composition of the readers: a sample of a picture with
// transparency, composed over the sheet's 8-bit background colour, as 8 bits
// rounded to nearest. `value` and `alpha` run from 0 to `max` (255 for 8-bit
// samples, 65535 for 16-bit ones).

// Straight alpha: the colour does not carry its alpha yet.
constexpr std::uint8_t composeOver(std::uint64_t value, std::uint64_t alpha, std::uint64_t background,
                                   std::uint64_t max = 255)
{
    const std::uint64_t denominator = max * max;
    return std::uint8_t((value * 255 * alpha + background * max * (max - alpha) + denominator / 2) / denominator);
}

// Premultiplied alpha: the colour already carries it; a sample larger than
// its alpha allows (a damaged file) stops at white.
constexpr std::uint8_t composeOverPremultiplied(std::uint64_t value, std::uint64_t alpha, std::uint64_t background,
                                                std::uint64_t max = 255)
{
    return std::uint8_t(std::min<std::uint64_t>(255, (value * 255 + background * (max - alpha) + max / 2) / max));
}

} // namespace varnello
