#pragma once

#include <cstddef>
#include <cstdint>

#include <QString>

namespace varnello {

// The EXIF orientation of a JPEG picture, 1 to 8: how the stored pixels are
// to be turned and mirrored to be seen upright. A picture without EXIF, or
// with a missing, damaged or out-of-range orientation tag, gives 1 (as
// stored). Never throws: a file that cannot be read gives 1, and its decode
// reports why.
std::int32_t exifOrientation(const std::uint8_t *data, std::size_t size);
std::int32_t exifOrientationOfFile(const QString &path);
// The same from the data of an APP1 marker, which starts with "Exif\0\0".
std::int32_t exifOrientationOfBlock(const std::uint8_t *block, std::size_t size);

} // namespace varnello
