#pragma once

#include <cstdint>
#include <vector>

namespace varnello {

class SheetRaster;

// Encodes a sheet: quality 90, 2x2 luminance sampling, JFIF 1.01;
// progressive or baseline. Throws IndexError ("JPEG error #%d").
std::vector<std::uint8_t> encodeJpeg(const SheetRaster &sheet, bool progressive);

} // namespace varnello
