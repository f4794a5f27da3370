#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "core/indexsettings.h"
#include "files/imagefilelist.h"
#include "output/sheetoutput.h"

namespace varnello {

// The folder scan's rules for a run: pictures are the files whose name the
// reader of one of `formats` takes (isPictureFileName); with
// `sheetBaseName`, the sheets an earlier run wrote are not pictures: named
// as JPEG or PNG sheets of it and carrying the sheet mark, or named as those
// of another base name (a page number of up to three digits) and proven by
// the mark's digest (output/sheetmark.h). Only files so named are opened.
ScanRules pictureScanRules(const std::optional<QString> &sheetBaseName = std::nullopt,
                           PictureFormatSet formats = {});

// Of the earlier sheets a scan left out (ImageFileList::earlierSheets), those
// a run writing `format` under `baseName` neither replaces nor removes:
// left out for their mark alone, so the run names them.
QStringList sheetsKeptAside(const QStringList &earlierSheets, const QString &baseName, SheetFormat format);

// list.scan(directory, pictureScanRules(sheetBaseName, formats)).
void scanPictures(ImageFileList &list, const QString &directory,
                  const std::optional<QString> &sheetBaseName = std::nullopt, PictureFormatSet formats = {});

} // namespace varnello
