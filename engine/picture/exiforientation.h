#pragma once

#include <cstddef>
#include <cstdint>

#include "layout/thumbnailscaling.h"

namespace varnello {

// The orientation an EXIF block names, from the data of an APP1 marker
// (which starts with "Exif\0\0"): how the stored pixels are to be turned
// and mirrored to be seen upright. A missing, damaged or out-of-range
// orientation tag, or one given only for the embedded thumbnail, gives
// Orientation::Normal (as stored). Never throws.
Orientation exifOrientationOfBlock(const std::uint8_t *block, std::size_t size);

} // namespace varnello
