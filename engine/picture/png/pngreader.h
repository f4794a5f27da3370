#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include <QString>

#include "picture/picturereader.h"

namespace varnello {

class FileDescriptor;
struct ThumbnailOptions;

// Reads a PNG picture with libpng: every colour type and bit depth (16 bits
// rounded to 8), transparency composed over ThumbnailOptions::background,
// interlaced or not. The header is read on construction, with the eXIf
// orientation and metadata and the iCCP profile when asked for. It samples
// row by row, holding one row of the picture (or, when interlaced, the
// sampled rows at full width) besides the thumbnail. Data that ends early or
// is damaged inside the image is drawn as far as it goes, the rest in the
// background, with libpng's words as the warning. Errors name the picture:
// "PNG error: <libpng's words>", "Stream read error", "Out of
// system resources".
class PngReader : public PictureReader
{
public:
    PngReader(FileDescriptor file, const QString &path, const ThumbnailOptions &options);
    ~PngReader() override;
    PngReader(const PngReader &) = delete;
    PngReader &operator=(const PngReader &) = delete;

    const PictureHeader &header() const override;
    std::optional<RgbImage> sampled(std::span<const std::int32_t> rows, std::span<const std::int32_t> columns,
                                    const DecodeLimits &limits) override;
    RgbImage whole(const DecodeLimits &limits) override;
    QString warning() const override;

    struct State;

private:
    std::optional<RgbImage> decode(std::span<const std::int32_t> rows, std::span<const std::int32_t> columns,
                                   bool all, const DecodeLimits &limits);
    [[noreturn]] void throwError() const;

    std::unique_ptr<State> m_state;
};

// The PNG row of the readers' table (picture/pictureformats.h).

// Whether a file name ends in ".png" or ".apng", in any letter case.
bool hasPngExtension(const QString &fileName);
// Whether a file's first bytes are the PNG signature.
bool looksLikePng(std::span<const std::uint8_t> head);
// A PngReader over the file.
std::unique_ptr<PictureReader> openPng(FileDescriptor file, const QString &path, const ThumbnailOptions &options);

} // namespace varnello
