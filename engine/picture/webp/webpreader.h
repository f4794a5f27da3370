#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include <QString>

#include "picture/picturereader.h"

namespace varnello {

class FileDescriptor;
struct ThumbnailOptions;

// Reads a WebP picture with libwebp: lossy, lossless, with alpha composed
// over ThumbnailOptions::background; of an animation, the first frame on
// its canvas. The file is read into memory whole on construction (libwebp
// decodes from memory), no more than its RIFF size says and never more
// than decodeMemoryBudget; the header, the EXIF orientation and metadata
// and the ICC profile are read with it, as the options ask. It can reduce,
// by libwebp's scaled decode. Errors name the picture: "Not a WebP
// picture", "WebP error: <what>", "Stream read error", "Out of system
// resources".
class WebpReader : public PictureReader
{
public:
    WebpReader(FileDescriptor file, const QString &path, const ThumbnailOptions &options);
    ~WebpReader() override;
    WebpReader(const WebpReader &) = delete;
    WebpReader &operator=(const WebpReader &) = delete;

    const PictureHeader &header() const override;
    std::optional<RgbImage> reduced(PictureSize atLeast, const DecodeLimits &limits) override;
    RgbImage whole(const DecodeLimits &limits) override;

private:
    struct State;

    RgbImage decode(PictureSize size, const DecodeLimits &limits);

    std::unique_ptr<State> m_state;
};

// The WebP row of the readers' table (picture/pictureformats.h).

// Whether a file name ends in ".webp", in any letter case.
bool hasWebpExtension(const QString &fileName);
// Whether a file's first bytes are a RIFF container of WebP.
bool looksLikeWebp(std::span<const std::uint8_t> head);
std::unique_ptr<PictureReader> openWebp(FileDescriptor file, const QString &path,
                                        const ThumbnailOptions &options);

} // namespace varnello
