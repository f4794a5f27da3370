#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

#include <QString>

#include "core/indexsettings.h"
#include "core/texttemplate.h"
#include "picture/picturemetadata.h"

namespace varnello {

// The fields a label line under a thumbnail may use.
inline constexpr const char *labelFields[] = {
    "name", "stem", "width", "height", "filesize", "taken", "camera", "make", "model", "lens",
    "exposure", "aperture", "iso", "focal", "folder", "number", "format"};
// The fields of the caption line at a sheet's foot.
inline constexpr const char *footerFields[] = {"caption", "page", "pages", "folder", "date", "count"};

// The most label lines under a thumbnail: more would make a sheet taller
// than any sheet may be at the larger text sizes.
inline constexpr qsizetype maxLabelLines = 100;
// Why a list of `lines` label lines is refused ("150 label lines; at most
// 100 fit under a thumbnail"), or nothing.
std::optional<QString> labelLinesFault(qsizetype lines);

// Usage errors name the bad field or brace.
TemplateParse parseLabelTemplate(const QString &text);
TemplateParse parseFooterTemplate(const QString &text);

// Whether the line needs the picture's EXIF block.
bool readsMetadata(const TextTemplate &label);
// Whether the line is best cut in the middle: a file name keeps its
// extension and frame counter that way.
bool cutsInTheMiddle(const TextTemplate &label);

// What a label may show of one picture.
struct LabelFacts
{
    QString path;
    // As the cell shows the picture (turned, with auto-orient).
    std::int32_t width = 0;
    std::int32_t height = 0;
    // From 1, in the run's order.
    std::int32_t number = 0;
    std::optional<std::int64_t> fileSize;
    PictureMetadata metadata;
    // The format whose reader read the picture.
    PictureFormat format = PictureFormat::Jpeg;
};

// A field the picture lacks gives nothing.
QString labelText(const TextTemplate &label, const LabelFacts &facts);

struct FooterFacts
{
    QString caption;
    std::int32_t page = 0;
    std::int32_t pages = 0;
    std::int32_t count = 0;
    // The folder of the sheets, its name alone.
    QString folder;
    std::time_t date = 0;
};

QString footerText(const TextTemplate &footer, const FooterFacts &facts);

// How the fields read. "1/250 s", "0.5 s", "2 s".
QString exposureText(ExifFraction seconds);
// "f/8", "f/2.8".
QString apertureText(ExifFraction fNumber);
// "50 mm", "4.3 mm".
QString focalLengthText(ExifFraction millimetres);
// "812 bytes", "640 kB", "2.4 MB" (powers of 1000).
QString fileSizeText(std::int64_t bytes);
// The make without the company's words ("CASIO COMPUTER CO.,LTD." is
// "CASIO", "EASTMAN KODAK COMPANY" is "KODAK").
QString shortMake(const QString &make);
// The model, with the short make before it unless the model already starts
// with the short make's first word ("Canon EOS 40D", "NIKON D750", "Apple
// iPhone 15", "CASIO EX-M2").
QString cameraText(const QString &make, const QString &model);
// The camera's clock time through strftime `format` in the current locale;
// "%z" gives the picture's offset ("+0200"), or nothing when it has none.
QString captureTimeText(const CaptureTime &time, const QString &format);

} // namespace varnello
