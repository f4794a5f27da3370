#pragma once

#include <cstdint>
#include <vector>

namespace varnello {

// A decoded picture: 8-bit R, G, B per pixel, rows packed top to bottom.
struct RgbImage
{
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> pixels; // width * height * 3 bytes

    const std::uint8_t *row(std::int32_t y) const { return pixels.data() + std::size_t(y) * std::size_t(width) * 3; }
    std::uint8_t *row(std::int32_t y) { return pixels.data() + std::size_t(y) * std::size_t(width) * 3; }
};

} // namespace varnello
