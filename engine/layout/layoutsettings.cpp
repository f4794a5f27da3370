/*
 * Copies thumbnail size, thumbnails per row, rows and spacing into the layout's struct.
 */
#include "layout/layoutsettings.h"

namespace varnello {

LayoutSettings layoutSettings(const IndexSettings &settings)
{
    return {settings.thumbSize, settings.thumbsPerRow, settings.thumbRows,
            settings.horizontalSpace, settings.verticalSpace};
}

} // namespace varnello
