#include "run/sheetoptions.h"

#include <vector>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSettings>

#include "options/inireader.h"
#include "options/optiontable.h"
#include "picture/pictureformats.h"
#include "run/sheettext.h"

namespace varnello {

namespace {

// A file's value as Qt's settings give it: a text, a list of texts, or
// nothing.
using FileValues = QHash<QString, QVariant>;

// The key `row` is found under: its name, else the spelling of earlier
// builds; empty when neither is there.
QString keyIn(const FileValues &values, const OptionRow &row)
{
    if (values.contains(QLatin1String(row.name)))
        return QLatin1String(row.name);
    if (row.oldFileKey && values.contains(QLatin1String(row.oldFileKey)))
        return QLatin1String(row.oldFileKey);
    return QString();
}

// The value at `key` by the row's kind: a list may be written with commas
// (several strings to QSettings), one string as itself.
std::optional<QVariant> fileValue(const QVariant &raw, const OptionRow &row, QString &text)
{
    const QStringList list = raw.typeId() == QMetaType::QStringList ? raw.toStringList()
                                                                    : QStringList{raw.toString()};
    if (row.kind == OptionKind::List && !row.parse) {
        text = list.join(u',');
        return QVariant(list);
    }
    text = row.kind == OptionKind::List || row.kind == OptionKind::Path ? list.join(u',') : raw.toString();
    return optionValue(row, text);
}

// The row a misspelt key most likely meant: at most two edits, and fewer
// than half its letters.
const OptionRow *nearestRow(const QString &key)
{
    const OptionRow *nearest = nullptr;
    qsizetype best = 3;
    for (const OptionRow &row : optionRows()) {
        const QString name = QLatin1String(row.name);
        const qsizetype distance = editDistance(key.toLower(), name);
        if (distance < best && distance * 2 < name.size()) {
            best = distance;
            nearest = &row;
        }
    }
    return nearest;
}

const OptionRow *rowNamed(const QString &key)
{
    for (const OptionRow &row : optionRows()) {
        if (key == QLatin1String(row.name))
            return &row;
    }
    return nullptr;
}

bool isFileKey(const QString &key)
{
    for (const OptionRow &row : optionRows()) {
        if (row.inFile && (key == QLatin1String(row.name) || (row.oldFileKey && key == QLatin1String(row.oldFileKey))))
            return true;
    }
    return false;
}

// Why the file's line is none of an options file's: a key outside
// [options], one that names no option or an option of the command line
// alone, a value in Qt's own data form. Nothing when it is one.
std::optional<QString> entryFault(const IniEntry &entry)
{
    const QString group = QLatin1String(sheetOptionsGroup);
    if (entry.section != group) {
        if (entry.section.isEmpty())
            return QStringLiteral("is outside the [%1] section").arg(group);
        return QStringLiteral("is in the section [%1]; an options file has the section [%2] alone")
            .arg(entry.section, group);
    }
    if (!isFileKey(entry.key)) {
        if (const OptionRow *row = rowNamed(entry.key)) {
            const QString elsewhere = QStringLiteral("is given on the command line (--%1), not in the options file")
                                          .arg(QLatin1String(row->name));
            QString text;
            if (row->kind != OptionKind::Text && row->kind != OptionKind::Path && entry.qtKind.isEmpty()
                && !fileValue(entry.value, *row, text))
                return optionRefusal(*row, text) + QStringLiteral(", and ") + elsewhere;
            return elsewhere;
        }
        const OptionRow *nearest = nearestRow(entry.key);
        if (!nearest)
            return QStringLiteral("no such option");
        if (nearest->inFile)
            return QStringLiteral("no such option; did you mean %1?").arg(QLatin1String(nearest->name));
        return QStringLiteral("no such option; --%1 is given on the command line, not in the options file")
            .arg(QLatin1String(nearest->name));
    }
    if (!entry.qtKind.isEmpty())
        return QStringLiteral("holds a value in Qt's own data form (@%1), which no option takes").arg(entry.qtKind);
    return std::nullopt;
}

// The options of the file's lines, or the first line that is wrong and why.
SheetOptionsLoad loadEntries(const std::vector<IniEntry> &entries)
{
    FileValues values;
    for (const IniEntry &entry : entries) {
        if (const auto fault = entryFault(entry)) {
            const QString key = entry.section.isEmpty() ? entry.key : entry.section + u'/' + entry.key;
            return {SheetOptions{}, key, *fault};
        }
        // As Qt's settings read it, the last of a key given twice.
        values.insert(entry.key, entry.value);
    }

    OptionSet set;
    QString badKey;
    QString error;
    const auto fail = [&](const QString &key, const QString &why) {
        if (badKey.isEmpty()) {
            badKey = QStringLiteral("%1/%2").arg(QLatin1String(sheetOptionsGroup), key);
            error = why;
        }
    };
    // The files of earlier builds kept one paper, the print layout's when it
    // was on.
    const bool printPaperUnderPaper = !values.contains(QStringLiteral("print-paper"));
    for (const OptionRow &row : optionRows()) {
        if (!row.inFile || !badKey.isEmpty())
            continue;
        QString key = keyIn(values, row);
        const OptionRow *reading = &row;
        if (row.name == QLatin1String("paper") && set.sheet.printLayout && printPaperUnderPaper)
            reading = &optionRow(u"print-paper");
        if (key.isEmpty())
            continue;
        QString text;
        const std::optional<QVariant> value = fileValue(values.value(key), *reading, text);
        if (!value) {
            fail(key, optionRefusal(*reading, text));
            continue;
        }
        if (reading->fault) {
            if (const auto fault = reading->fault(*value)) {
                fail(key, *fault);
                continue;
            }
        }
        reading->put(set, *value);
    }

    if (!badKey.isEmpty())
        return {SheetOptions{}, badKey, error};
    return {set.sheet, {}, {}};
}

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
    OptionSet set;
    set.sheet = *this;
    const OptionSet standard;
    // The rows' words, in the order the status bar has always listed them.
    for (const char *name : {"formats", "auto-orient", "smooth", "srgb", "previews", "label", "footer", "fit", "sort",
                             "reverse", "keep-going", "recursive", "output", "manifest", "html", "open-when-done"}) {
        const OptionRow &row = optionRow(name);
        const QVariant value = row.get(set);
        if (value != row.get(standard))
            words << QLatin1String(row.summary).toString().replace(QLatin1String("{value}"), optionText(row, value));
    }
    return words;
}

void SheetOptions::save(QSettings &settings) const
{
    // Whatever the file holds that reading it would refuse goes, so that
    // saving from the window mends a file edited by hand.
    const QString prefix = QLatin1String(sheetOptionsGroup) + u'/';
    for (const QString &key : settings.allKeys()) {
        if (!key.startsWith(prefix) || !isFileKey(key.mid(prefix.size())))
            settings.remove(key);
    }
    settings.beginGroup(QLatin1String(sheetOptionsGroup));
    OptionSet set;
    set.sheet = *this;
    for (const OptionRow &row : optionRows()) {
        if (!row.inFile)
            continue;
        const QString key = QLatin1String(row.name);
        // Read under the one spelling from now on.
        if (row.oldFileKey)
            settings.remove(QLatin1String(row.oldFileKey));
        const QVariant value = row.get(set);
        switch (row.kind) {
        case OptionKind::Switch:
            settings.setValue(key, value.toBool());
            break;
        case OptionKind::Integer:
            settings.setValue(key, value.toInt());
            break;
        case OptionKind::List:
            // A list of one is read back as a plain string, which load()
            // takes as well; none leaves the key out.
            if (value.toStringList().isEmpty())
                settings.remove(key);
            else
                settings.setValue(key, value.toStringList());
            break;
        case OptionKind::Template:
        case OptionKind::Path:
            // An empty template is one; an empty path is none.
            if (!value.isValid() || (row.kind == OptionKind::Path && value.toString().isEmpty()))
                settings.remove(key);
            else
                settings.setValue(key, value.toString());
            break;
        default:
            settings.setValue(key, optionText(row, value));
            break;
        }
    }
    settings.endGroup();
}

SheetOptionsLoad loadSheetOptions(QSettings &settings)
{
    std::vector<IniEntry> entries;
    for (const QString &name : settings.allKeys()) {
        IniEntry entry;
        const qsizetype slash = name.indexOf(u'/');
        entry.section = slash < 0 ? QString() : name.left(slash);
        entry.key = name.mid(slash + 1);
        const QVariant value = settings.value(name);
        switch (value.typeId()) {
        case QMetaType::UnknownType:
        case QMetaType::QString:
        case QMetaType::QStringList:
            entry.value = value;
            break;
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Double:
            // Set but not yet written.
            entry.value = value.toString();
            break;
        default:
            entry.qtKind = QLatin1String(value.typeName());
            break;
        }
        entries.push_back(std::move(entry));
    }
    return loadEntries(entries);
}

SheetOptionsLoad loadSheetOptions(const QString &fileName)
{
    QFile file(fileName);
    if (!file.exists())
        return {};
    SheetOptionsLoad unreadable;
    unreadable.unreadable = true;
    if (!file.open(QIODevice::ReadOnly))
        return unreadable;
    // Read no further than an options file may be long.
    const QByteArray data = file.read(maxOptionsFileBytes + 1);
    if (data.size() > maxOptionsFileBytes || file.error() != QFileDevice::NoError)
        return unreadable;
    const IniContents contents = readIni(data);
    if (!contents.wellFormed)
        return unreadable;
    return loadEntries(contents.entries);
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
