#pragma once

// Which source pixels a nearest-pixel stretch samples: the drawing and the
// sampled decode both use these, so the decoder keeps exactly the rows and
// columns the stretch reads. Integers in, integers out.

#include <cstdint>
#include <vector>

namespace varnello {

// Nearest source index for destination index `d` of `destSize`: the centre
// of the destination pixel mapped into the source. With d < destSize < 2^32
// and sourceSize < 2^31 the product stays below 2^64.
inline std::uint64_t nearestSourceIndex(std::uint64_t d, std::uint64_t destSize, std::uint64_t sourceSize)
{
    return (2 * d + 1) * sourceSize / (2 * destSize);
}

// nearestSourceIndex for every destination index 0 .. destSize - 1, in
// rising order (the map never goes back). Empty when either size is below 1.
std::vector<std::int32_t> samplingMap(std::int32_t sourceSize, std::int32_t destSize);

} // namespace varnello
