#pragma once

#include <optional>

#include <QString>

#include "core/indexsettings.h"
#include "files/imagefilelist.h"

namespace varnello {

// The folder scan's rules for a run: pictures are the files whose name the
// reader of one of `formats` takes (isPictureFileName); with
// `sheetBaseName`, the sheets an earlier run wrote (named as JPEG or PNG
// sheets of it, or of another base name with a page number of up to three
// digits, and carrying the sheet mark) are not pictures. Only files so named
// are opened.
ScanRules pictureScanRules(const std::optional<QString> &sheetBaseName = std::nullopt,
                           PictureFormatSet formats = {});

// list.scan(directory, pictureScanRules(sheetBaseName, formats)).
void scanPictures(ImageFileList &list, const QString &directory,
                  const std::optional<QString> &sheetBaseName = std::nullopt, PictureFormatSet formats = {});

} // namespace varnello
