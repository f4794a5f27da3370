#include "run/sheetoptions.h"

#include <QDir>
#include <QSettings>

#include "picture/pictureformats.h"
#include "run/sheettext.h"

namespace varnello {

namespace {

// The keys read as the command line's options are named, so a file
// written by hand reads like the command that would make the same sheets.
const QString formatKey = QStringLiteral("format");
const QString paperKey = QStringLiteral("paper");
const QString autoOrientKey = QStringLiteral("auto-orient");
const QString smoothKey = QStringLiteral("smooth");
const QString keepGoingKey = QStringLiteral("keep-going");
const QString labelsKey = QStringLiteral("labels");
const QString footerKey = QStringLiteral("footer");
const QString sortKey = QStringLiteral("sort");
const QString reverseKey = QStringLiteral("reverse");
const QString formatsKey = QStringLiteral("formats");
const QString srgbKey = QStringLiteral("srgb");
const QString previewsKey = QStringLiteral("previews");
const QString layoutKey = QStringLiteral("layout");
const QString landscapeKey = QStringLiteral("landscape");
const QString marginKey = QStringLiteral("margin");
const QString ppiKey = QStringLiteral("ppi");
const QString textSizeKey = QStringLiteral("text-size");
const QString headerKey = QStringLiteral("header");
const QString recursiveKey = QStringLiteral("recursive");
const QString excludeKey = QStringLiteral("exclude");
const QString outputKey = QStringLiteral("output");
const QString manifestKey = QStringLiteral("manifest");
const QString htmlKey = QStringLiteral("html");
const QString openKey = QStringLiteral("open_when_done");

// A key that may hold one string or, written with commas, several.
QStringList listValue(QSettings &settings, const QString &key)
{
    const QVariant value = settings.value(key);
    return value.typeId() == QMetaType::QStringList ? value.toStringList() : QStringList{value.toString()};
}
const QString fitKey = QStringLiteral("fit");

QString formatsText(PictureFormatSet formats)
{
    if (formats == PictureFormatSet::all())
        return QStringLiteral("all");
    QStringList names;
    for (const PictureFormatEntry &entry : pictureFormats()) {
        if (formats.contains(entry.format))
            names << QLatin1String(entry.name);
    }
    return names.join(u',');
}

template <typename Entry>
QString namesOf(std::span<const Entry> entries)
{
    QStringList names;
    for (const Entry &entry : entries)
        names << QLatin1String(entry.name);
    const QString last = names.takeLast();
    return names.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

// Reads the group's keys one by one; the first bad value is kept.
class OptionReader
{
public:
    explicit OptionReader(QSettings &settings) : m_settings(settings) {}

    bool has(const QString &key) const { return m_settings.contains(key); }
    QString text(const QString &key) const { return m_settings.value(key).toString(); }

    void readBool(const QString &key, bool &field)
    {
        if (!has(key) || failed())
            return;
        const QString value = text(key).trimmed().toLower();
        if (value == QLatin1String("true"))
            field = true;
        else if (value == QLatin1String("false"))
            field = false;
        else
            fail(key, QStringLiteral("must be true or false, not '%1'").arg(text(key)));
    }

    void fail(const QString &key, const QString &error)
    {
        if (failed())
            return;
        m_badKey = QStringLiteral("%1/%2").arg(QLatin1String(sheetOptionsGroup), key);
        m_error = error;
    }

    bool failed() const { return !m_badKey.isEmpty(); }
    QString badKey() const { return m_badKey; }
    QString error() const { return m_error; }

private:
    QSettings &m_settings;
    QString m_badKey;
    QString m_error;
};

} // namespace

std::optional<QString> SheetOptions::templateError() const
{
    if (const auto fault = labelLinesFault(labels.size()))
        return QStringLiteral("Label lines: %1").arg(*fault);
    for (qsizetype i = 0; i < labels.size(); ++i) {
        const TemplateParse parsed = parseLabelTemplate(labels[i]);
        if (!parsed.result)
            return QStringLiteral("Label line %1: %2").arg(i + 1).arg(parsed.error);
    }
    if (footer) {
        const TemplateParse parsed = parseFooterTemplate(*footer);
        if (!parsed.result)
            return QStringLiteral("Footer: %1").arg(parsed.error);
    }
    if (header) {
        const TemplateParse parsed = parseFooterTemplate(*header);
        if (!parsed.result)
            return QStringLiteral("Header: %1").arg(parsed.error);
    }
    return std::nullopt;
}

RunOptions SheetOptions::toRunOptions(RunOptions base) const
{
    base.format = format;
    base.paper = paper;
    base.keepGoing = keepGoing;
    base.thumbnails.autoOrient = autoOrient;
    base.thumbnails.smooth = smooth;
    base.thumbnails.formats = formats;
    base.thumbnails.srgb = srgb;
    base.thumbnails.previews = previews;
    base.html = html;
    base.labels.clear();
    for (const QString &label : labels) {
        if (TemplateParse parsed = parseLabelTemplate(label); parsed.result)
            base.labels.push_back(std::move(*parsed.result));
    }
    base.footer.reset();
    if (footer) {
        if (TemplateParse parsed = parseFooterTemplate(*footer); parsed.result)
            base.footer = std::move(*parsed.result);
    }
    base.sort = sort;
    base.reverse = reverse;
    base.print.reset();
    if (printLayout) {
        PrintOptions print{printPaper, landscape, margin, pixelsPerInch, textSize, {}, {}};
        if (header) {
            if (TemplateParse parsed = parseFooterTemplate(*header); parsed.result) {
                print.header = std::move(*parsed.result);
                print.headerText = *header;
            }
        }
        base.print = std::move(print);
    }
    base.fitLines = false;
    if (fit)
        fitLinesToCells(base);
    return base;
}

QStringList SheetOptions::summary() const
{
    const SheetOptions defaults;
    QStringList words;
    if (printLayout) {
        words << QStringLiteral("print %1%2, %3 ppi")
                     .arg(QString::fromStdString(printPaperName(printPaper)).toUpper(),
                          landscape ? QStringLiteral(" landscape") : QString())
                     .arg(pixelsPerInch);
    }
    if (format != defaults.format) {
        QString word = QLatin1String(sheetFormatEntry(format).name).toString().toUpper();
        if (format == SheetFormat::Pdf && paper != PaperSize::Sheet && !printLayout)
            word += u' ' + QLatin1String(paperSizeName(paper)).toString().toUpper();
        words << word;
    }
    if (formats != defaults.formats)
        words << formatsText(formats);
    const std::pair<bool, const char *> switches[] = {
        {autoOrient, "upright"}, {smooth, "smooth"}, {srgb, "sRGB"}, {previews, "previews"},
        {!labels.isEmpty(), "labels"}, {footer.has_value(), "footer"}, {fit, "fit"},
    };
    for (const auto &[on, word] : switches) {
        if (on)
            words << QLatin1String(word);
    }
    if (sort != defaults.sort)
        words << QStringLiteral("by %1").arg(QLatin1String(pictureSortName(sort)));
    if (reverse)
        words << QStringLiteral("reversed");
    if (keepGoing)
        words << QStringLiteral("keep going");
    if (recursive)
        words << QStringLiteral("sub-folders");
    if (!output.isEmpty())
        words << QStringLiteral("into another folder");
    if (manifest)
        words << QStringLiteral("manifest");
    if (html)
        words << QStringLiteral("web page");
    if (openWhenDone)
        words << QStringLiteral("opened when done");
    return words;
}

void SheetOptions::save(QSettings &settings) const
{
    settings.beginGroup(QLatin1String(sheetOptionsGroup));
    settings.setValue(formatKey, QLatin1String(sheetFormatEntry(format).name).toString());
    // One paper, as the command line's --paper: the print layout's when on.
    settings.setValue(paperKey, printLayout ? QString::fromStdString(printPaperName(printPaper))
                                            : QLatin1String(paperSizeName(paper)).toString());
    settings.setValue(autoOrientKey, autoOrient);
    settings.setValue(smoothKey, smooth);
    settings.setValue(keepGoingKey, keepGoing);
    // A list of one would be read back as a plain string, which load()
    // takes as well; none leaves the key out.
    if (labels.isEmpty())
        settings.remove(labelsKey);
    else
        settings.setValue(labelsKey, labels);
    if (footer)
        settings.setValue(footerKey, *footer);
    else
        settings.remove(footerKey);
    settings.setValue(sortKey, QLatin1String(pictureSortName(sort)).toString());
    settings.setValue(reverseKey, reverse);
    settings.setValue(formatsKey, formatsText(formats));
    settings.setValue(srgbKey, srgb);
    settings.setValue(previewsKey, previews);
    settings.setValue(layoutKey, printLayout ? QStringLiteral("print") : QStringLiteral("screen"));
    settings.setValue(landscapeKey, landscape);
    settings.setValue(marginKey, QString::number(margin / 1000.0));
    settings.setValue(ppiKey, pixelsPerInch);
    settings.setValue(textSizeKey, textSize);
    if (header)
        settings.setValue(headerKey, *header);
    else
        settings.remove(headerKey);
    settings.setValue(recursiveKey, recursive);
    if (excludes.isEmpty())
        settings.remove(excludeKey);
    else
        settings.setValue(excludeKey, excludes);
    if (output.isEmpty())
        settings.remove(outputKey);
    else
        settings.setValue(outputKey, output);
    settings.setValue(manifestKey, manifest);
    settings.setValue(fitKey, fit);
    settings.setValue(htmlKey, html);
    settings.setValue(openKey, openWhenDone);
    settings.endGroup();
}

SheetOptionsLoad loadSheetOptions(QSettings &settings)
{
    SheetOptions options;
    settings.beginGroup(QLatin1String(sheetOptionsGroup));
    OptionReader reader(settings);

    if (reader.has(formatKey)) {
        if (const SheetFormatEntry *entry = sheetFormatNamed(reader.text(formatKey)))
            options.format = entry->format;
        else
            reader.fail(formatKey, QStringLiteral("must be %1, not '%2'")
                                       .arg(namesOf(sheetFormats()), reader.text(formatKey)));
    }
    if (reader.has(layoutKey)) {
        const QString layout = reader.text(layoutKey).trimmed().toLower();
        if (layout == QLatin1String("print") || layout == QLatin1String("screen"))
            options.printLayout = layout == QLatin1String("print");
        else
            reader.fail(layoutKey, QStringLiteral("must be screen or print, not '%1'").arg(reader.text(layoutKey)));
    }
    if (reader.has(paperKey)) {
        // One key, as the command line's --paper: the paper of the layout
        // in force.
        const QString text = reader.text(paperKey);
        if (options.printLayout) {
            if (const auto printPaper = parsePrintPaper(text.trimmed().toStdString()))
                options.printPaper = *printPaper;
            else
                reader.fail(paperKey, QStringLiteral("must be a4, a3, a5, letter, legal, tabloid, or WxHmm or "
                                                     "WxHin, not '%1'").arg(text));
        } else if (const PaperSizeEntry *entry = paperSizeNamed(text)) {
            options.paper = entry->paper;
        } else {
            reader.fail(paperKey, QStringLiteral("must be %1, not '%2'").arg(namesOf(paperSizes()), text));
        }
    }
    reader.readBool(autoOrientKey, options.autoOrient);
    reader.readBool(smoothKey, options.smooth);
    reader.readBool(keepGoingKey, options.keepGoing);
    if (reader.has(labelsKey)) {
        const QVariant value = settings.value(labelsKey);
        options.labels = value.typeId() == QMetaType::QStringList ? value.toStringList()
                                                                  : QStringList{value.toString()};
        if (const auto fault = labelLinesFault(options.labels.size()))
            reader.fail(labelsKey, *fault);
        for (const QString &label : options.labels) {
            if (const TemplateParse parsed = parseLabelTemplate(label); !parsed.result)
                reader.fail(labelsKey, parsed.error);
        }
    }
    if (reader.has(footerKey)) {
        options.footer = reader.text(footerKey);
        if (const TemplateParse parsed = parseFooterTemplate(*options.footer); !parsed.result)
            reader.fail(footerKey, parsed.error);
    }
    if (reader.has(sortKey)) {
        if (const PictureSortEntry *entry = pictureSortNamed(reader.text(sortKey)))
            options.sort = entry->sort;
        else
            reader.fail(sortKey, QStringLiteral("must be %1, not '%2'")
                                     .arg(namesOf(pictureSorts()), reader.text(sortKey)));
    }
    reader.readBool(reverseKey, options.reverse);
    if (reader.has(formatsKey)) {
        // Written as a list when it names several formats.
        const QVariant value = settings.value(formatsKey);
        const QString list = value.typeId() == QMetaType::QStringList
                                 ? value.toStringList().join(u',')
                                 : value.toString();
        if (const auto formats = parsePictureFormats(list))
            options.formats = *formats;
        else
            reader.fail(formatsKey, QStringLiteral("must be 'all' or format names separated by "
                                                   "commas, not '%1'").arg(list));
    }
    reader.readBool(srgbKey, options.srgb);
    reader.readBool(previewsKey, options.previews);
    reader.readBool(landscapeKey, options.landscape);
    if (reader.has(marginKey)) {
        const auto value = parseMillimetres(reader.text(marginKey).trimmed().toStdString());
        if (value && *value <= largestMargin)
            options.margin = *value;
        else
            reader.fail(marginKey, QStringLiteral("must be 0 to 50 (millimetres), not '%1'").arg(reader.text(marginKey)));
    }
    const struct {
        const QString &key;
        std::int32_t &field;
        std::int32_t low, high;
    } numbers[] = {{ppiKey, options.pixelsPerInch, lowestPrintResolution, highestPrintResolution},
                   {textSizeKey, options.textSize, smallestTextSize, largestTextSize}};
    for (const auto &number : numbers) {
        if (!reader.has(number.key))
            continue;
        bool ok = false;
        const int value = reader.text(number.key).trimmed().toInt(&ok);
        if (ok && value >= number.low && value <= number.high)
            number.field = value;
        else
            reader.fail(number.key, QStringLiteral("must be %1 to %2, not '%3'")
                                        .arg(number.low).arg(number.high).arg(reader.text(number.key)));
    }
    if (reader.has(headerKey)) {
        options.header = reader.text(headerKey);
        if (const TemplateParse parsed = parseFooterTemplate(*options.header); !parsed.result)
            reader.fail(headerKey, parsed.error);
    }
    reader.readBool(recursiveKey, options.recursive);
    if (reader.has(excludeKey)) {
        for (const QString &glob : listValue(settings, excludeKey)) {
            if (!glob.trimmed().isEmpty())
                options.excludes << glob.trimmed();
        }
    }
    if (reader.has(outputKey)) {
        // The command line reads the file from any folder: a relative path
        // would name a different folder for each.
        options.output = listValue(settings, outputKey).join(u',');
        if (!options.output.isEmpty() && !QDir::isAbsolutePath(options.output))
            reader.fail(outputKey, QStringLiteral("must be a full path, not '%1'").arg(options.output));
    }
    reader.readBool(manifestKey, options.manifest);
    reader.readBool(fitKey, options.fit);
    reader.readBool(htmlKey, options.html);
    reader.readBool(openKey, options.openWhenDone);
    settings.endGroup();

    if (reader.failed())
        return {SheetOptions{}, reader.badKey(), reader.error()};
    return {options, {}, {}};
}

void fitLinesToCells(RunOptions &options)
{
    options.fitLines = true;
    if (!options.labels.empty())
        return;
    for (const char *line : {"{name}", "{width} x {height} pixels"}) {
        if (TemplateParse parsed = parseLabelTemplate(QString::fromLatin1(line)); parsed.result)
            options.labels.push_back(std::move(*parsed.result));
    }
}

QString sheetOptionsFileName()
{
    // The window's names (app/), spelled here so that the command line,
    // which calls itself varnello-sheets, names the same file.
    const QString program = QStringLiteral("Varnello");
    // The native form is an INI file on this platform, named ".conf".
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, program, program).fileName();
}

} // namespace varnello
