#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <utility>

namespace varnello {

struct PictureHeader;
struct RgbImage;

// The conversion of a picture's 8-bit RGB pixels to sRGB: from the ICC
// profile it embeds, or from Adobe RGB (1998) when it has none and its EXIF
// says so. The intent is perceptual: a wide-gamut picture shown on a sheet
// keeps its gradations in the colours sRGB cannot hold, rather than
// clipping them flat; for the matrix-and-curve profiles cameras and editors
// embed it comes out as relative colorimetric. Conversions are made once
// per profile and shared; applying one is safe on any number of threads.
class SrgbConversion
{
public:
    // Converts nothing.
    SrgbConversion() = default;

    // For a picture of this header: nothing to convert when it has neither
    // a profile nor the EXIF note, or a profile that is not RGB (grey,
    // CMYK), does not parse, or cannot be converted from. Never throws but
    // std::bad_alloc.
    static SrgbConversion forHeader(const PictureHeader &header);
    // From an ICC profile's bytes, as above.
    static SrgbConversion fromProfile(std::span<const std::uint8_t> profile);
    // From Adobe RGB (1998): its primaries, D65 and a gamma of 563/256.
    static SrgbConversion fromAdobeRgb();

    bool converts() const { return m_transform != nullptr; }
    // Every pixel of `image`, in place.
    void apply(RgbImage &image) const;

private:
    explicit SrgbConversion(std::shared_ptr<const void> transform) : m_transform(std::move(transform)) {}

    // The lcms2 transform, owned by the cache and by every conversion that
    // uses it.
    std::shared_ptr<const void> m_transform;
};

} // namespace varnello
