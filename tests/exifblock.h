#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QByteArray>

// One EXIF field as a test writes it, little-endian.
struct ExifField
{
    std::uint16_t tag;
    std::uint16_t type; // 2 ASCII, 3 SHORT, 4 LONG, 5 RATIONAL
    std::uint32_t count;
    std::string bytes;  // the value as stored
};

ExifField exifText(std::uint16_t tag, const std::string &text);
ExifField exifShort(std::uint16_t tag, std::uint16_t value);
ExifField exifRational(std::uint16_t tag, std::uint32_t numerator, std::uint32_t denominator);

// An APP1 block ("Exif\0\0" and a TIFF block): IFD0 with `ifd0` and a
// pointer to an Exif IFD with `exif`.
QByteArray exifBlock(const std::vector<ExifField> &ifd0, const std::vector<ExifField> &exif);

// The same with an Interoperability IFD holding `interop`, pointed to from
// the Exif IFD, when `interop` is not empty; and, when `thumbnail` is not
// empty, IFD1 after IFD0 giving the thumbnail's offset and length, its
// bytes at the block's end.
QByteArray exifBlock(const std::vector<ExifField> &ifd0, const std::vector<ExifField> &exif,
                     const std::vector<ExifField> &interop, const QByteArray &thumbnail);
ExifField exifLong(std::uint16_t tag, std::uint32_t value);

// A small grey JPEG with `app1` (when not empty) right after its start of image.
QByteArray jpegWithExif(const QByteArray &app1, int width = 16, int height = 12);
