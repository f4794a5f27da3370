#include "run/picturescan.h"

#include "output/sheetmark.h"
#include "output/sheetoutput.h"
#include "picture/pictureformats.h"

namespace varnello {

namespace {

// Whether `name` is named as a sheet of ours might be under any base name:
// a page number (no leading zero, at most three digits: 999 sheets, some
// 80,000 pictures) right before ".jpg" or ".png", as sheets are written.
// Only such files are opened to look for the mark, so that a folder of
// numbered photos is scanned about as fast as before (a camera's counter
// has four digits or more, or leading zeros).
bool mayBeSheetName(const QString &name, PictureFormatSet formats)
{
    QLatin1String extension;
    if (name.endsWith(QLatin1String(".jpg")))
        extension = QLatin1String(".jpg");
    else if (formats.contains(PictureFormat::Png) && name.endsWith(QLatin1String(".png")))
        extension = QLatin1String(".png");
    else
        return false;
    const qsizetype end = name.size() - extension.size();
    qsizetype start = end;
    while (start > 0 && end - start < 4 && name.at(start - 1) >= u'0' && name.at(start - 1) <= u'9')
        --start;
    // Four or more digits: a camera's counter or a date, not a page.
    const qsizetype digits = end - start;
    return digits > 0 && digits <= 3 && name.at(start) != u'0';
}

} // namespace

ScanRules pictureScanRules(const std::optional<QString> &sheetBaseName, PictureFormatSet formats)
{
    ScanRules rules;
    rules.isPicture = [formats](const QString &name) { return isPictureFileName(name, formats); };
    if (sheetBaseName) {
        rules.isEarlierSheet = [base = *sheetBaseName, formats](const QString &name, const QString &path) {
            // At a name of the run's own, the mark's words alone make a
            // sheet this run replaces or removes, as earlier builds wrote
            // no digest.
            if (sheetPageOfFileName(name, base, SheetFormat::Jpeg) > 0
                || (formats.contains(PictureFormat::Png) && sheetPageOfFileName(name, base, SheetFormat::Png) > 0))
                return carriesSheetMark(path);
            // Sheets of an earlier run under another base name are no
            // pictures either, when their digest proves them.
            return mayBeSheetName(name, formats) && provenSheet(path);
        };
    }
    return rules;
}

QStringList sheetsKeptAside(const QStringList &earlierSheets, const QString &baseName, SheetFormat format)
{
    QStringList kept;
    for (const QString &path : earlierSheets) {
        if (sheetPageOfFileName(path.mid(path.lastIndexOf(u'/') + 1), baseName, format) == 0)
            kept << path;
    }
    return kept;
}

void scanPictures(ImageFileList &list, const QString &directory, const std::optional<QString> &sheetBaseName,
                  PictureFormatSet formats)
{
    list.scan(directory, pictureScanRules(sheetBaseName, formats));
}

} // namespace varnello
