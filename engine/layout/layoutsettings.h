#pragma once

#include "core/indexsettings.h"
#include "layout/sheetlayout.h"

namespace varnello {

// The five numbers the sheet layout needs, from the user's settings; kept
// apart from the layout arithmetic, which knows nothing of them.
LayoutSettings layoutSettings(const IndexSettings &settings);

} // namespace varnello
