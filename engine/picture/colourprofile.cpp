#include "picture/colourprofile.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QCryptographicHash>

#include <lcms2.h>

#include "picture/picturereader.h"
#include "core/rgbimage.h"

extern "C" {

// lcms2 reports a profile it cannot read through this; the caller learns it
// from the null it returns.
static void ignoreLcmsError(cmsContext, cmsUInt32Number, const char *) {}
}

namespace varnello {

namespace {

// A folder's pictures share a few profiles: the camera's, the editor's.
// Beyond this many, the least recently used is made again when next met.
constexpr std::size_t cachedConversions = 16;

// The transforms made so far, by the SHA-256 of the profile they convert
// from (a profile may take megabytes; its digest is all that is kept); a
// profile that gives none is remembered too, so that it is parsed once.
// Adobe RGB's key is empty, which no digest is.
class TransformCache
{
public:
    TransformCache() : m_context(cmsCreateContext(nullptr, nullptr))
    {
        cmsSetLogErrorHandlerTHR(m_context, ignoreLcmsError);
    }

    // `profile` empty: Adobe RGB.
    std::shared_ptr<const void> transform(std::span<const std::uint8_t> profile)
    {
        const QByteArray key = profile.empty()
            ? QByteArray()
            : QCryptographicHash::hash(QByteArrayView(profile.data(), qsizetype(profile.size())),
                                       QCryptographicHash::Sha256);
        std::lock_guard lock(m_mutex);
        const auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                        [&](const Entry &entry) { return entry.key == key; });
        if (found != m_entries.end()) {
            std::rotate(m_entries.begin(), found, found + 1);
            return m_entries.front().transform;
        }
        Entry entry{key, make(profile)};
        if (m_entries.size() >= cachedConversions)
            m_entries.pop_back();
        m_entries.insert(m_entries.begin(), std::move(entry));
        return m_entries.front().transform;
    }

private:
    struct Entry
    {
        QByteArray key;
        std::shared_ptr<const void> transform;
    };

    // Under the lock: the context is not shared across threads otherwise.
    std::shared_ptr<const void> make(std::span<const std::uint8_t> profile) const
    {
        cmsHPROFILE source = profile.empty() ? adobeRgbProfile()
            : profile.size() > 0xFFFFFFFFu   ? nullptr
                                             : cmsOpenProfileFromMemTHR(m_context, profile.data(),
                                                                        cmsUInt32Number(profile.size()));
        if (!source)
            return nullptr;
        cmsHTRANSFORM transform = nullptr;
        const cmsProfileClassSignature kind = cmsGetDeviceClass(source);
        const bool convertible = cmsGetColorSpace(source) == cmsSigRgbData
            && (kind == cmsSigInputClass || kind == cmsSigDisplayClass || kind == cmsSigOutputClass
                || kind == cmsSigColorSpaceClass);
        if (convertible) {
            cmsHPROFILE srgb = cmsCreate_sRGBProfileTHR(m_context);
            // Without the one-pixel cache a transform keeps no state between
            // calls, so that several threads may run it at once.
            if (srgb) {
                transform = cmsCreateTransformTHR(m_context, source, TYPE_RGB_8, srgb, TYPE_RGB_8,
                                                  INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
                cmsCloseProfile(srgb);
            }
        }
        cmsCloseProfile(source);
        if (!transform)
            return nullptr;
        return std::shared_ptr<const void>(transform, [](const void *t) {
            cmsDeleteTransform(const_cast<void *>(t));
        });
    }

    cmsHPROFILE adobeRgbProfile() const
    {
        const cmsCIExyY whitePoint{0.3127, 0.3290, 1.0};
        const cmsCIExyYTRIPLE primaries{{0.6400, 0.3300, 1.0}, {0.2100, 0.7100, 1.0}, {0.1500, 0.0600, 1.0}};
        cmsToneCurve *gamma = cmsBuildGamma(m_context, 563.0 / 256.0);
        if (!gamma)
            return nullptr;
        cmsToneCurve *curves[3] = {gamma, gamma, gamma};
        cmsHPROFILE profile = cmsCreateRGBProfileTHR(m_context, &whitePoint, &primaries, curves);
        cmsFreeToneCurve(gamma);
        return profile;
    }

    cmsContext m_context;
    std::mutex m_mutex;
    std::vector<Entry> m_entries; // most recently used first
};

// Made on first use and never destroyed: a decode thread may still convert
// while the program exits.
TransformCache &transformCache()
{
    static TransformCache *const cache = new TransformCache;
    return *cache;
}

} // namespace

SrgbConversion SrgbConversion::forHeader(const PictureHeader &header)
{
    if (!header.iccProfile.empty())
        return fromProfile(header.iccProfile);
    if (header.exifAdobeRgb)
        return fromAdobeRgb();
    return SrgbConversion();
}

SrgbConversion SrgbConversion::fromProfile(std::span<const std::uint8_t> profile)
{
    if (profile.empty())
        return SrgbConversion();
    return SrgbConversion(transformCache().transform(profile));
}

SrgbConversion SrgbConversion::fromAdobeRgb()
{
    return SrgbConversion(transformCache().transform({}));
}

void SrgbConversion::apply(RgbImage &image) const
{
    if (!m_transform || image.width <= 0)
        return;
    const auto transform = const_cast<void *>(m_transform.get());
    for (std::int32_t y = 0; y < image.height; ++y)
        cmsDoTransform(transform, image.row(y), image.row(y), cmsUInt32Number(image.width));
}

} // namespace varnello
