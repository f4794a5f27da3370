#pragma once

#include <cstdint>
#include <vector>

namespace varnello {

class SheetRaster;

// Encodes a sheet: quality 90, 2x2 luminance sampling, JFIF 1.01;
// progressive or baseline. Throws IndexError ("JPEG error #%d").
// With `pixelsPerInch` the JFIF header records that density (else none);
// `marked` puts the sheet mark in (sheetmark.h), which a picture placed in a
// document leaves out.
std::vector<std::uint8_t> encodeJpeg(const SheetRaster &sheet, bool progressive,
                                     std::int32_t pixelsPerInch = 0, bool marked = true);

} // namespace varnello
