#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include <QString>

#include "picture/picturereader.h"

namespace varnello {

class FileDescriptor;
struct ThumbnailOptions;

// Reads a JPEG picture with libjpeg: greyscale through 236 dithered levels
// (all 256 with ThumbnailOptions::smooth), Adobe CMYK and YCCK converted to
// RGB, damaged or truncated data drawn as far as it goes. The header is read
// on construction, with what of the EXIF block and the ICC profile the
// options ask for. It can sample (skipping rows it does not need), reduce
// (scaling in the DCT) and give the EXIF thumbnail as a preview.
// Errors name the picture: "Stream read error", "JPEG error #%d" in release
// 6a's numbers, "Out of system resources".
class JpegReader : public PictureReader
{
public:
    // Reads the file as it goes, never holding it whole.
    JpegReader(FileDescriptor file, const QString &path, const ThumbnailOptions &options);
    // `data` must outlive the reader; errors name no file.
    JpegReader(const std::uint8_t *data, std::size_t size, const ThumbnailOptions &options);
    ~JpegReader() override;
    JpegReader(const JpegReader &) = delete;
    JpegReader &operator=(const JpegReader &) = delete;

    const PictureHeader &header() const override;
    std::optional<RgbImage> sampled(std::span<const std::int32_t> rows, std::span<const std::int32_t> columns,
                                    const DecodeLimits &limits) override;
    std::optional<RgbImage> reduced(PictureSize atLeast, const DecodeLimits &limits) override;
    // The EXIF thumbnail, read with ThumbnailOptions::previews. One that is
    // missing, damaged or not a JPEG is no preview, and no warning.
    std::optional<RgbImage> preview(PictureSize thumb, const DecodeLimits &limits) override;
    RgbImage whole(const DecodeLimits &limits) override;
    // libjpeg's first warning ("Premature end of JPEG file").
    QString warning() const override;

private:
    struct State;

    void readHeader(const ThumbnailOptions &options);
    void prepare() const;
    bool startDecoding(std::size_t ownBytes, std::size_t pictureBytes, const DecodeLimits &limits);
    bool readRows(RgbImage &image, const std::atomic<bool> *cancel);
    // After libjpeg's error: false when it was the source ending a
    // cancelled decode, else throws the error.
    bool cancelledOrThrow() const;
    [[noreturn]] void throwDecodeError() const;

    std::unique_ptr<State> m_state;
};

// Extensions are tested by containment in this text: ".jpg", ".jpeg", ".jpe",
// ".jp", ".j" and a lone "." pass, in any letter case.
extern const char jpegExtensions[];

// The JPEG row of the readers' table (picture/pictureformats.h).

// Whether a file name's extension marks it as a JPEG picture: the part from
// the last "." to the end, only A-Z lowered, non-empty and contained in
// `jpegExtensions`.
bool hasJpegExtension(const QString &fileName);
// What the JPEG reader takes: those names, and ".mpo" (MPO, several JPEG
// pictures one after another, the first drawn).
bool takesJpegName(const QString &fileName);
// Whether a file's first bytes are a JPEG's start of image and first marker.
bool looksLikeJpeg(std::span<const std::uint8_t> head);
// A JpegReader over the file.
std::unique_ptr<PictureReader> openJpeg(FileDescriptor file, const QString &path,
                                        const ThumbnailOptions &options);

// A picture decoded at full size; shares nothing with the drawing, so it
// can be made on any thread.
struct DecodedPicture
{
    RgbImage image;
    bool progressive = false;
};

// The whole picture at full size as a run reads it (236 grey levels, no
// turn): the reference a thumbnail must match. Throws IndexError naming
// `path` ("Cannot open file %s" and the reader's errors).
DecodedPicture decodeJpegFile(const QString &path);

// The same from JPEG data held in memory; the errors name no file.
DecodedPicture decodeJpeg(const std::uint8_t *data, std::size_t size);

} // namespace varnello
