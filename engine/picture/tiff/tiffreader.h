#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include <QString>

#include "picture/picturereader.h"

namespace varnello {

class FileDescriptor;
struct ThumbnailOptions;

// Reads the first page of a TIFF picture (BigTIFF too) with libtiff's RGBA
// interface: strips or tiles, 8 or 16 bits, RGB, grey, palette, CMYK,
// YCbCr, old-style JPEG, alpha composed over ThumbnailOptions::background;
// CIELab and ICCLab converted to sRGB with lcms2, with or without the srgb
// option. The header is read on construction, with the orientation tag and
// the ICC profile when asked for; pixels come as stored, the thumbnailer
// turns them. It samples by decoding only the strips or tile rows that hold
// sampled rows, a band at a time, the rows of a strip in order and each
// once. A strip or tile that cannot be read is drawn in the background,
// with libtiff's words as the warning. Errors name the picture:
// "TIFF error: <libtiff's words>", "Stream read error", "Out
// of system resources".
class TiffReader : public PictureReader
{
public:
    TiffReader(FileDescriptor file, const QString &path, const ThumbnailOptions &options);
    ~TiffReader() override;
    TiffReader(const TiffReader &) = delete;
    TiffReader &operator=(const TiffReader &) = delete;

    const PictureHeader &header() const override;
    std::optional<RgbImage> sampled(std::span<const std::int32_t> rows, std::span<const std::int32_t> columns,
                                    const DecodeLimits &limits) override;
    RgbImage whole(const DecodeLimits &limits) override;
    QString warning() const override;

    struct State;

private:
    std::optional<RgbImage> decode(std::span<const std::int32_t> rows, std::span<const std::int32_t> columns,
                                   bool all, const DecodeLimits &limits);
    [[noreturn]] void throwError(const char *words) const;
    void makeLabConversion();

    std::unique_ptr<State> m_state;
};

// The TIFF row of the readers' table (picture/pictureformats.h).

// Whether a file name ends in ".tif" or ".tiff", in any letter case.
bool hasTiffExtension(const QString &fileName);
// Whether a file's first bytes are a TIFF or BigTIFF header, either byte order.
bool looksLikeTiff(std::span<const std::uint8_t> head);
// A TiffReader over the file.
std::unique_ptr<PictureReader> openTiff(FileDescriptor file, const QString &path, const ThumbnailOptions &options);

} // namespace varnello
