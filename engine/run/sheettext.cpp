/*
 * Builds the lines under a thumbnail and the line at a sheet's foot from templates that mix plain
 * words with named fields. parseLabelTemplate and parseFooterTemplate turn the typed text into a
 * TextTemplate, which labelText or footerText later expands with the facts of one picture or one
 * page. The expansion calls a lambda that answers a field by its name, and smaller helpers round,
 * shorten or join the values. Both kinds of date end in strftimeText. A value that is absent is
 * answered with an empty string, not with an error.
 */
#include "run/sheettext.h"

#include <cmath>
#include <string>
#include <vector>

#include <QRegularExpression>
#include <QStringList>

#include "core/filename.h"
#include "picture/pictureformats.h"

namespace varnello {

namespace {

// labelText and footerText look at a piece's own format for these fields alone, so a name added
// here needs a branch there that reads it.
constexpr const char *labelFormatFields[] = {"taken"};
constexpr const char *footerFormatFields[] = {"date"};
// Each label field that labelText answers from facts.metadata. One left out would make
// readsMetadata say no for a line that needs the EXIF block.
constexpr const char *metadataFields[] = {"taken", "camera", "make", "model", "lens", "exposure", "aperture", "iso", "focal"};

QString defaultTakenFormat() { return QStringLiteral("%Y-%m-%d %H:%M"); }
QString defaultDateFormat() { return QStringLiteral("%Y-%m-%d"); }

// One decimal, without a trailing ".0".
QString shortDecimal(double value)
{
    // Rounding comes before the cut, so 2.04 becomes "2.0" and then "2", while 2.84 stays "2.8".
    QString text = QString::number(value, 'f', 1);
    if (text.endsWith(QLatin1String(".0")))
        text.chop(2);
    return text;
}

// strftime works on bytes in the locale's encoding, hence the conversions both ways. The buffer
// grows with the pattern: the 8 bytes of "%Y-%m-%d" give 256 + 8 * 16 = 384. strftime returns 0
// both for an empty result and for one that does not fit, and either way the caller gets an empty
// string.
QString strftimeText(const std::tm &time, const QString &format)
{
    if (format.isEmpty())
        return QString();
    const QByteArray pattern = format.toLocal8Bit();
    std::vector<char> buffer(256 + std::size_t(pattern.size()) * 16);
    const std::size_t length = std::strftime(buffer.data(), buffer.size(), pattern.constData(), &time);
    return QString::fromLocal8Bit(buffer.data(), qsizetype(length));
}

QString fileNameOf(const QString &path)
{
    // A path without a slash gives -1 + 1 = 0 here, so the whole of it is the name.
    return displayFileName(path.mid(path.lastIndexOf(u'/') + 1));
}

QString folderNameOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    // Neither a bare file name nor a file right under the root has a folder name to show;
    // "/a/b/pic.jpg" is cut to "/a/b" and gives "b".
    if (slash <= 0)
        return QString();
    return fileNameOf(path.left(slash));
}

} // namespace

std::optional<QString> labelLinesFault(qsizetype lines)
{
    // The limit itself still passes: 100 lines are accepted, 101 are the first refused.
    if (lines <= maxLabelLines)
        return std::nullopt;
    return QStringLiteral("%1 label lines; at most %2 fit under a thumbnail").arg(lines).arg(maxLabelLines);
}

TemplateParse parseLabelTemplate(const QString &text)
{
    return parseTextTemplate(text, labelFields, labelFormatFields);
}

TemplateParse parseFooterTemplate(const QString &text)
{
    return parseTextTemplate(text, footerFields, footerFormatFields);
}

bool readsMetadata(const TextTemplate &label)
{
    for (const char *field : metadataFields) {
        if (label.uses(QString::fromLatin1(field)))
            return true;
    }
    return false;
}

bool cutsInTheMiddle(const TextTemplate &label)
{
    return label.uses(u"name") || label.uses(u"stem");
}

QString exposureText(ExifFraction seconds)
{
    // The limit lies a little above 0.25 so that a quarter second still reads "1/4 s" whatever the
    // division left in the last digits. 0.004 gives 1 / 0.004 = 250, so "1/250 s"; a third of a
    // second is past the limit and reads "0.3 s".
    const double value = seconds.value();
    // Shutter speeds up to a quarter second are read as fractions.
    if (value < 0.25001)
        return QStringLiteral("1/%1 s").arg(std::llround(1.0 / value));
    return shortDecimal(value) + QStringLiteral(" s");
}

QString apertureText(ExifFraction fNumber)
{
    return QStringLiteral("f/") + shortDecimal(fNumber.value());
}

QString focalLengthText(ExifFraction millimetres)
{
    return shortDecimal(millimetres.value()) + QStringLiteral(" mm");
}

// Each limit belongs to the next unit: 999 is "999 bytes" and 1000 is "1 kB". Kilobytes are
// rounded to whole numbers, while megabytes and gigabytes keep one decimal unless it is zero, so
// 2440000 is "2.4 MB" and 3000000 is "3 MB".
QString fileSizeText(std::int64_t bytes)
{
    if (bytes < 1000)
        return QStringLiteral("%1 bytes").arg(bytes);
    if (bytes < 1000 * 1000)
        return QStringLiteral("%1 kB").arg(std::llround(double(bytes) / 1e3));
    if (bytes < std::int64_t(1000) * 1000 * 1000)
        return shortDecimal(double(bytes) / 1e6) + QStringLiteral(" MB");
    return shortDecimal(double(bytes) / 1e9) + QStringLiteral(" GB");
}

QString shortMake(const QString &make)
{
    // Words of a company's name, not of its cameras' name: "Electric Co.,Ltd.",
    // "OPTICAL CO.,LTD", "Techwin", and Kodak's "Eastman".
    static const QStringList companyWords = {
        QStringLiteral("AG"), QStringLiteral("CAMERA"), QStringLiteral("CO"), QStringLiteral("COMPANY"),
        QStringLiteral("COMPUTER"), QStringLiteral("CORP"), QStringLiteral("CORPORATION"), QStringLiteral("EASTMAN"),
        QStringLiteral("ELECTRIC"), QStringLiteral("ELECTRONICS"), QStringLiteral("GMBH"), QStringLiteral("IMAGING"),
        QStringLiteral("INC"), QStringLiteral("LIMITED"), QStringLiteral("LTD"), QStringLiteral("OPTICAL"),
        QStringLiteral("TECHWIN")};
    QStringList kept;
    // Commas part words as blanks do, so "CO.,LTD." comes apart into "CO." and "LTD.", and each is
    // compared by itself.
    for (const QString &word : make.split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts)) {
        // The dots are taken off a copy for the comparison only; a word that is kept goes into the
        // result with its dots.
        QString bare = word;
        while (bare.endsWith(u'.'))
            bare.chop(1);
        if (!companyWords.contains(bare, Qt::CaseInsensitive))
            kept.append(word);
    }
    // A make of nothing but listed words is shown whole, since an empty result would make
    // cameraText drop it.
    return kept.isEmpty() ? make.trimmed() : kept.join(u' ');
}

QString cameraText(const QString &fullMake, const QString &model)
{
    const QString make = shortMake(fullMake);
    if (make.isEmpty())
        return model;
    if (model.isEmpty())
        return make;
    // The first word alone is compared, because a make may keep several words after shortening
    // while the model repeats just the first. With "NIKON CORPORATION" and "NIKON D750" the model
    // is returned as it is, without a second "NIKON".
    const QString firstWord = make.section(u' ', 0, 0);
    if (model.startsWith(firstWord, Qt::CaseInsensitive))
        return model;
    return make + u' ' + model;
}

QString captureTimeText(const CaptureTime &time, const QString &format)
{
    std::tm fields{};
    fields.tm_year = time.year - 1900;
    fields.tm_mon = time.month - 1;
    fields.tm_mday = time.day;
    fields.tm_hour = time.hour;
    fields.tm_min = time.minute;
    fields.tm_sec = time.second;
    // Weekday and day of the year for %a, %j and the like.
    std::tm normalised = fields;
    // timegm reads the fields as UTC, so no daylight saving rule of the computer can shift them.
    // It works on a copy and only the two derived fields are taken back, which leaves the clock
    // time as the camera wrote it.
    timegm(&normalised);
    fields.tm_wday = normalised.tm_wday;
    fields.tm_yday = normalised.tm_yday;

    // strftime's own %z would print the computer's zone, not the picture's.
    QString pattern;
    for (qsizetype i = 0; i < format.size(); ++i) {
        // A lone "%" at the end has no letter after it and is copied like plain text.
        if (format.at(i) != u'%' || i + 1 >= format.size()) {
            pattern += format.at(i);
            continue;
        }
        // The character after "%" is consumed together with it, so in "%%z" the pair "%%" is
        // copied first and the "z" stays a plain letter.
        const QChar next = format.at(++i);
        if (next == u'z' || next == u'Z') {
            if (time.offsetMinutes) {
                // The sign is written apart from the digits, so the division works on a positive
                // number: -210 minutes give 210 / 60 = 3 and 210 % 60 = 30, hence "-0330".
                const std::int32_t minutes = std::abs(*time.offsetMinutes);
                pattern += QStringLiteral("%1%2%3")
                               .arg(QChar(*time.offsetMinutes < 0 ? u'-' : u'+'))
                               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
            }
        } else {
            pattern += u'%';
            pattern += next;
        }
    }
    return strftimeText(fields, pattern);
}

// The names compared here have to match labelFields, since a name without a branch falls through
// to the empty string at the end. "camera" joins the shortened make with the model, while "make"
// gives the make as recorded.
QString labelText(const TextTemplate &label, const LabelFacts &facts)
{
    const PictureMetadata &m = facts.metadata;
    return label.expanded([&](const TemplatePiece &piece) -> QString {
        const QString &field = piece.field;
        if (field == QLatin1String("name"))
            return fileNameOf(facts.path);
        if (field == QLatin1String("stem")) {
            const QString name = fileNameOf(facts.path);
            const qsizetype dot = name.lastIndexOf(u'.');
            // A dot in first place belongs to the name, so ".jpg" stays whole; otherwise only the
            // last ending goes and "a.b.jpg" gives "a.b".
            return dot > 0 ? name.left(dot) : name;
        }
        if (field == QLatin1String("width"))
            return QString::number(facts.width);
        if (field == QLatin1String("height"))
            return QString::number(facts.height);
        if (field == QLatin1String("filesize"))
            return facts.fileSize ? fileSizeText(*facts.fileSize) : QString();
        // hasFormat decides, not whether the text is empty: a format given as empty prints nothing
        // instead of the default form.
        if (field == QLatin1String("taken"))
            return m.taken ? captureTimeText(*m.taken, piece.hasFormat ? piece.text : defaultTakenFormat())
                           : QString();
        if (field == QLatin1String("camera"))
            return cameraText(m.make, m.model);
        if (field == QLatin1String("make"))
            return m.make;
        if (field == QLatin1String("model"))
            return m.model;
        if (field == QLatin1String("lens"))
            return m.lens;
        if (field == QLatin1String("exposure"))
            return m.exposureTime ? exposureText(*m.exposureTime) : QString();
        if (field == QLatin1String("aperture"))
            return m.fNumber ? apertureText(*m.fNumber) : QString();
        if (field == QLatin1String("iso"))
            return m.iso ? QStringLiteral("ISO %1").arg(*m.iso) : QString();
        if (field == QLatin1String("focal"))
            return m.focalLength ? focalLengthText(*m.focalLength) : QString();
        if (field == QLatin1String("folder"))
            return folderNameOf(facts.path);
        if (field == QLatin1String("number"))
            return QString::number(facts.number);
        if (field == QLatin1String("format"))
            return QLatin1String(pictureFormatName(facts.format));
        return QString();
    });
}

QString footerText(const TextTemplate &footer, const FooterFacts &facts)
{
    return footer.expanded([&](const TemplatePiece &piece) -> QString {
        const QString &field = piece.field;
        if (field == QLatin1String("caption"))
            return facts.caption;
        if (field == QLatin1String("page"))
            return QString::number(facts.page);
        if (field == QLatin1String("pages"))
            return QString::number(facts.pages);
        if (field == QLatin1String("count"))
            return QString::number(facts.count);
        if (field == QLatin1String("folder"))
            return facts.folder;
        if (field == QLatin1String("date")) {
            std::tm local{};
            // The footer's date is shown in the computer's own time zone, and its format goes to
            // strftime untouched, so "%z" here is the computer's offset, unlike in
            // captureTimeText.
            localtime_r(&facts.date, &local);
            return strftimeText(local, piece.hasFormat ? piece.text : defaultDateFormat());
        }
        return QString();
    });
}

} // namespace varnello
