#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include <QString>

#include "picture/picturereader.h"

namespace varnello {

class FileDescriptor;
struct ThumbnailOptions;

// Reads a camera RAW picture (DNG, CR2, CR3, CRW, NEF, ARW, RAF, ORF, RW2,
// PEF, SRW, MRW, IIQ, 3FR, Kodak's, ...: rawExtensions()) with LibRaw. The picture is the largest preview the camera embedded
// when it is of the picture's shape and not tiny, decoded by the JPEG
// reader (which samples and reduces it as it does a JPEG file); otherwise
// the sensor data demosaiced at half size. The header is read, and that
// choice made, on construction; header().ownWidth x ownHeight is the
// sensor's output size. Errors name the picture, in LibRaw's words
// ("Unsupported file format or not RAW file") or "Out of system
// resources"; what LibRaw's callbacks say of data drawn anyway ("data
// corrupted at byte N", "unexpected end of file") is the warning.
class RawReader : public PictureReader
{
public:
    // Reads the file as LibRaw asks, never holding it whole.
    RawReader(FileDescriptor file, const QString &path, const ThumbnailOptions &options);
    ~RawReader() override;
    RawReader(const RawReader &) = delete;
    RawReader &operator=(const RawReader &) = delete;

    const PictureHeader &header() const override;
    std::optional<RgbImage> sampled(std::span<const std::int32_t> rows, std::span<const std::int32_t> columns,
                                    const DecodeLimits &limits) override;
    std::optional<RgbImage> reduced(PictureSize atLeast, const DecodeLimits &limits) override;
    std::optional<RgbImage> preview(PictureSize thumb, const DecodeLimits &limits) override;
    RgbImage whole(const DecodeLimits &limits) override;
    QString warning() const override;

private:
    struct State;

    void choosePreview(const ThumbnailOptions &options);
    void previewUnreadable(const QString &why);
    RgbImage decodeRaw(const DecodeLimits &limits);
    [[noreturn]] void throwLibRawError(int code) const;

    std::unique_ptr<State> m_state;
};

// The RAW row of the readers' table (picture/pictureformats.h).

// The RAW formats' file-name extensions, lower case ("dng", "cr2", ...).
std::span<const char *const> rawExtensions();
// Whether a file name's extension is one of the RAW formats', in any case.
bool hasRawExtension(const QString &fileName);
// Whether a file's first bytes are a TIFF's (most RAW formats are built on
// it) or one of the RAW formats' own signatures.
bool looksLikeRaw(std::span<const std::uint8_t> head);
// A RawReader over the file.
std::unique_ptr<PictureReader> openRaw(FileDescriptor file, const QString &path, const ThumbnailOptions &options);

} // namespace varnello
