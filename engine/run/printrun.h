#pragma once

#include <cstdint>
#include <optional>

#include <QString>
#include <QStringList>

#include "core/indexsettings.h"
#include "layout/printlayout.h"
#include "run/indexrun.h"

namespace varnello {

// The label lines of each printed cell: the templates', or the name and size.
std::int32_t printLabelLineCount(const RunOptions &options);

// `pixels` at `pixelsPerInch` in millimetres, to a tenth ("37.9").
QString millimetreText(std::int32_t pixels, std::int32_t pixelsPerInch);

// The print layout of a run (options.print set): the settings' columns and
// rows on the options' paper, the lines measured in the run's type.
PrintGeometry runPrintGeometry(const IndexSettings &settings, const RunOptions &options);

// Why the layout leaves a picture no room ("The cells would be 6.1 mm
// high: ..."), or nothing when it is usable.
std::optional<QString> printLayoutFault(const IndexSettings &settings, const RunOptions &options,
                                        const PrintGeometry &geometry);

} // namespace varnello
