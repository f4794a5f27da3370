#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QString>
#include <QStringList>

#include "core/indexsettings.h"
#include "layout/printlayout.h"
#include "run/indexrun.h"

namespace varnello {

// The print layout of a run (options.print set): the settings' columns and
// rows on the options' paper, the lines measured in the run's type.
PrintGeometry runPrintGeometry(const IndexSettings &settings, const RunOptions &options);

// Why the layout leaves a picture no room ("The cells would be 6.1 mm
// high: ..."), or nothing when it is usable.
std::optional<QString> printLayoutFault(const IndexSettings &settings, const RunOptions &options,
                                        const PrintGeometry &geometry);

// runIndex's work for options.print, on `files` in their final order,
// writing into `writeDirectory`, the folder named `shownDirectory`: the
// same sheet names, replace rules and earlier-sheet removal, the observer
// told alike. Throws IndexError with printLayoutFault's words when the
// layout is not usable.
bool runPrintIndex(const IndexSettings &settings, const QStringList &files, const RunOptions &options,
                   const QString &writeDirectory, const QString &shownDirectory, RunObserver &observer);

} // namespace varnello
