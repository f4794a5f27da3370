#include "picture/picturereader.h"

#include <cstdlib>

#include "core/indexerror.h"

namespace varnello {

void checkPictureSize(std::int32_t width, std::int32_t height, const QString &path)
{
    const std::size_t rowBytes = std::size_t(width) * 3;
    if (rowBytes != 0 && std::size_t(height) > maxPictureBytes / rowBytes)
        throw outOfResourcesError(path);
}

bool previewFits(PictureSize preview, PictureSize thumb)
{
    if (preview.width < thumb.width || preview.height < thumb.height || preview.width <= 0 || preview.height <= 0)
        return false;
    // The thumbnail is the picture fitted into a square, its longer side
    // the square's and the other rounded down. Fitted into the same square,
    // the preview's other side comes out as preview.height * thumb.width /
    // preview.width (or the like), which must be within one pixel of the
    // thumbnail's. Measured against the thumbnail's own, rounded shape
    // instead, a 4:3 camera thumbnail would never stand for its 4:3 photo.
    const std::int64_t across = std::int64_t(preview.width) * thumb.height;
    const std::int64_t down = std::int64_t(preview.height) * thumb.width;
    const std::int64_t difference = std::llabs(across - down);
    return difference <= (thumb.width >= thumb.height ? preview.width : preview.height);
}

} // namespace varnello
