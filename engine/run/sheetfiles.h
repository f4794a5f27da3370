#pragma once

#include <cstdint>

#include <QString>
#include <QStringList>

#include "core/indexsettings.h"
#include "output/sheetoutput.h"

namespace varnello {

// The files a run meets at its sheets' names. A run replaces only its own
// earlier sheets, which carry the sheet mark, never draws them as pictures,
// and removes those a larger run left beyond its last page.

// `files` without the sheets an earlier run wrote under settings.indexName
// into settings.directory: JPEG sheet names carrying the mark. Opens only
// files so named.
QStringList withoutEarlierSheets(const QStringList &files, const IndexSettings &settings);

// Before anything is written: each of `paths` must be a new name or a
// regular file carrying the mark. Throws IndexError naming the first that
// is not ("Cannot create file %s" for a name too long or a folder).
void checkSheetTargets(const QStringList &paths);

// Removes the marked sheets of settings.indexName in `format` numbered above
// `lastPage` from settings.directory; returns how many went. Throws
// IndexError naming a sheet that cannot be removed.
std::int32_t removeSheetsAbove(const IndexSettings &settings, SheetFormat format,
                               std::int32_t lastPage);

} // namespace varnello
