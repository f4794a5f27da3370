#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include <QString>

#include "picture/rgbimage.h"

namespace varnello {

class SheetRaster;

// A picture decoded at full size; shares nothing with the drawing, so it
// can be made on any thread.
struct DecodedPicture
{
    RgbImage image;
    // More than one scan: a sheet it ends is written progressive.
    bool progressive = false;
};

// A picture as its cell shows it: `image` holds, for each pixel of the
// picture's rectangle in the cell, the source pixel the nearest-pixel stretch
// samples there, so stretching it onto that rectangle draws exactly what the
// whole picture would.
struct SampledPicture
{
    RgbImage image;
    // The picture's own size, as its cell names it.
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool progressive = false;
};

// Every decode stays within this much memory, libjpeg's buffers included
// (a 100-megapixel progressive photo needs about 300 MB); a picture that
// needs more is refused with "Out of system resources".
inline constexpr std::size_t decodeMemoryBudget = std::size_t(1) << 30;

// Opens a picture file for reading; -1 when it cannot be opened. The one
// place that turns a listed path into an open file.
int openPictureFile(const QString &path);

// How a picture becomes its thumbnail beyond the exact nearest-pixel
// stretch; both off by default.
struct ThumbnailOptions
{
    // Shown as its EXIF orientation says, fitted and sized as seen.
    bool autoOrient = false;
    // Shrunk by area averaging from a decode at the smallest DCT scale that
    // still covers the thumbnail, greyscale at all 256 levels; enlarged by
    // the nearest-pixel stretch as before.
    bool smooth = false;
};

// Reads the header, fits the picture into a `thumbSize` square as the layout
// does, and decodes only the rows and columns that fit samples, reading the
// file as it goes. Set `cancel` to abandon the decode: the result is then
// meaningless. Throws IndexError naming `path`, with "Cannot open file %s",
// "Stream read error" or what decodeJpeg throws.
SampledPicture decodeSampledJpegFile(const QString &path, std::int32_t thumbSize,
                                     const std::atomic<bool> *cancel = nullptr,
                                     const ThumbnailOptions &options = {});

// Opens the picture and reads its header, nothing more; throws as
// decodeSampledJpegFile does when either fails.
void checkJpegHeaderFile(const QString &path);

// The whole picture at full size, reading the file as it goes: the
// reference the sampled decode must match. Throws as decodeSampledJpegFile.
DecodedPicture decodeJpegFile(const QString &path);

// Decodes JPEG data held in memory: greyscale through 236 levels, Adobe CMYK
// and YCCK converted to RGB, damaged data drawn as far as it goes. Throws
// IndexError ("JPEG error #%d", or "Out of system resources" for a picture
// too large to hold).
DecodedPicture decodeJpeg(const std::uint8_t *data, std::size_t size);

// Encodes a sheet: quality 90, 2x2 luminance sampling, JFIF 1.01;
// progressive or baseline. Throws IndexError ("JPEG error #%d").
std::vector<std::uint8_t> encodeJpeg(const SheetRaster &sheet, bool progressive);

// The number release 6a of the JPEG library gives the installed library's
// message code; codes 6a lacks keep their own number.
int jpeg6aErrorNumber(int installedCode);

// Writes `data` to a temporary file beside `path`, then renames it over
// `path`, so a failed write leaves any earlier file untouched. Throws
// IndexError ("Cannot create file %s", "Stream write error").
void writeFileReplacing(const QString &path, const std::vector<std::uint8_t> &data);

} // namespace varnello
