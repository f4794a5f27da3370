#include "picture/picturereader.h"

#include "core/indexerror.h"

namespace varnello {

void checkPictureSize(std::int32_t width, std::int32_t height, const QString &path)
{
    const std::size_t rowBytes = std::size_t(width) * 3;
    if (rowBytes != 0 && std::size_t(height) > maxPictureBytes / rowBytes)
        throw outOfResourcesError(path);
}

} // namespace varnello
