#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include <QString>

#include "picture/picturereader.h"

namespace varnello {

class FileDescriptor;
struct ThumbnailOptions;

// Reads the primary picture of a HEIF file (HEIC, AVIF) with libheif,
// which assembles a grid and applies the file's own turn, mirror and crop:
// the header's size is that of the picture as it is to be seen, and its
// orientation is always Normal (an EXIF orientation, which describes the
// same turn, is not applied again). 10- and 12-bit pictures are rounded to
// 8 bits, alpha composed over ThumbnailOptions::background. The file is
// read through its descriptor as libheif asks. A thumbnail image the file
// carries that covers the cell at the picture's shape is drawn in place of
// the picture, with or without --previews (previewAlwaysServes): phones
// store one for just this, and it decodes in a hundredth of the time.
// Errors name the picture: "HEIF error: <libheif's words>", "Stream read
// error", "Out of system resources".
class HeifReader : public PictureReader
{
public:
    HeifReader(FileDescriptor file, const QString &path, const ThumbnailOptions &options);
    ~HeifReader() override;
    HeifReader(const HeifReader &) = delete;
    HeifReader &operator=(const HeifReader &) = delete;

    const PictureHeader &header() const override;
    std::optional<RgbImage> preview(PictureSize thumb, const DecodeLimits &limits) override;
    bool previewAlwaysServes() const override { return true; }
    RgbImage whole(const DecodeLimits &limits) override;

private:
    struct State;

    std::unique_ptr<State> m_state;
};

// The HEIF row of the readers' table (picture/pictureformats.h).

// Whether a file name ends in ".heic", ".heif", ".hif" or ".avif", in any
// letter case.
bool hasHeifExtension(const QString &fileName);
// Whether a file's first bytes are an ISO file type box naming, as its
// major brand, a brand libheif reads.
bool looksLikeHeif(std::span<const std::uint8_t> head);
std::unique_ptr<PictureReader> openHeif(FileDescriptor file, const QString &path,
                                        const ThumbnailOptions &options);

} // namespace varnello
