/*
 * Tabulates, for each destination pixel along one axis, the source index a nearest-pixel stretch
 * reads: 10 source pixels onto 4 give 1, 3, 6, 8.
 */
#include "layout/samplingmap.h"

namespace varnello {

std::vector<std::int32_t> samplingMap(std::int32_t sourceSize, std::int32_t destSize)
{
    std::vector<std::int32_t> map;
    if (sourceSize < 1 || destSize < 1)
        return map;
    map.resize(std::size_t(destSize));
    for (std::int32_t d = 0; d < destSize; ++d)
        map[std::size_t(d)] = std::int32_t(nearestSourceIndex(std::uint64_t(d), std::uint64_t(destSize),
                                                               std::uint64_t(sourceSize)));
    return map;
}

} // namespace varnello
