#pragma once

#include <cstdint>
#include <vector>

#include <QString>

#include "rgbimage.h"

class SheetRaster;

// A picture decoded at full size, ready to draw; shares nothing with the
// drawing, so it can be made on any thread.
struct DecodedPicture
{
    RgbImage image;
    // More than one scan: a sheet it ends is written progressive.
    bool progressive = false;
};

// Reads the whole file and decodes it. Throws IndexError with
// "Cannot open file %s", "Stream read error" or what decodeJpeg throws.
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
