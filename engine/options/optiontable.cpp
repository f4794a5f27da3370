/*
 * Holds the table of options and the code that reads it: makeRows gives each option a row with its
 * name, kind, limits, texts and, where an OptionSet holds it, the functions that get and put it
 * there as a QVariant. The functions after the table work on a row, not on a certain option: they
 * write its help, turn text into a value and back, and word a refusal. A row's own `parse` or
 * `mustBe` goes before what its kind would do. For the record of a run, optionSetOf first gathers
 * the run's options into an OptionSet, and recordedSettings then walks the rows to pick what is
 * written.
 */
#include "options/optiontable.h"

#include <algorithm>
#include <vector>

#include <QDir>
#include <QJsonArray>

#include "core/standardcolors.h"
#include "layout/printlayout.h"
#include "output/sheetoutput.h"
#include "picture/pictureformats.h"
#include "run/pictureorder.h"
#include "run/printoptions.h"
#include "run/sheettext.h"
#include "tree/shard.h"

namespace varnello {

namespace {

// The member pointer is a template argument, so each field gets a function of its own that a row
// can name as its `get`, with nothing to capture.
template <auto Member>
QVariant sheetValue(const OptionSet &options)
{
    return QVariant::fromValue(options.sheet.*Member);
}

template <auto Member>
void putSheet(OptionSet &options, const QVariant &value)
{
    using Field = std::remove_cvref_t<decltype(options.sheet.*Member)>;
    // Nothing is checked here: limits are tested in optionValue, before a value gets this far. A
    // QVariant that cannot become the field's type gives that type's default value.
    options.sheet.*Member = value.value<Field>();
}

// The same pair as sheetValue and putSheet, for the fields of IndexSettings; a row must use the
// `get` and `put` of the same structure and the same member.
template <auto Member>
QVariant settingsValue(const OptionSet &options)
{
    return QVariant::fromValue(options.settings.*Member);
}

template <auto Member>
void putSettings(OptionSet &options, const QVariant &value)
{
    using Field = std::remove_cvref_t<decltype(options.settings.*Member)>;
    options.settings.*Member = value.value<Field>();
}

// An optional template: none is an invalid QVariant.
template <auto Member>
QVariant templateValue(const OptionSet &options)
{
    const std::optional<QString> &text = options.sheet.*Member;
    return text ? QVariant(*text) : QVariant();
}

// Undoes templateValue: an invalid QVariant clears the template, while an empty but valid text is
// kept as a template that is empty. The two must stay apart, since none means the built-in line.
template <auto Member>
void putTemplate(OptionSet &options, const QVariant &value)
{
    options.sheet.*Member = value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// Returns the parser's message, or nothing when the template is good. No template at all is no
// fault, so the check for an invalid value comes before parsing.
std::optional<QString> footerFault(const QVariant &value)
{
    if (!value.isValid())
        return std::nullopt;
    const TemplateParse parsed = parseFooterTemplate(value.toString());
    return parsed.result ? std::nullopt : std::optional<QString>(parsed.error);
}

// The number of lines is checked before any of them is parsed, and the first template that fails
// gives the message; later ones are not looked at.
std::optional<QString> labelsFault(const QVariant &value)
{
    const QStringList labels = value.toStringList();
    if (const auto fault = labelLinesFault(labels.size()))
        return fault;
    for (const QString &label : labels) {
        if (const TemplateParse parsed = parseLabelTemplate(label); !parsed.result)
            return parsed.error;
    }
    return std::nullopt;
}

// Works for any range whose entries have a `name` in Latin-1; the rows use it for sheet formats,
// print papers and picture orders, so a new entry there shows up among the choices by itself.
template <typename Entries>
QStringList namesOf(const Entries &entries)
{
    QStringList names;
    for (const auto &entry : entries)
        names << QLatin1String(entry.name);
    return names;
}

// The list of papers also holds some that are not marked for the PDF page, so these are left out
// of the choices of "paper".
QStringList pdfPaperNames()
{
    QStringList names;
    for (const NamedPaper &named : papers()) {
        if (named.pdf)
            names << QLatin1String(named.name);
    }
    return names;
}

// Must spell the names as colourName does, in lower case, so that the default shown in the help is
// one of the choices listed.
QStringList colourNames()
{
    QStringList names;
    for (const NamedColor &color : standardColors)
        names << QLatin1String(color.name).toString().toLower();
    return names;
}

// The first entry with this value gives the name when two share it; a colour outside the standard
// ones is written as its decimal number.
QString colourName(TColor value)
{
    for (const NamedColor &color : standardColors) {
        if (color.value == value)
            return QLatin1String(color.name).toString().toLower();
    }
    return QString::number(value);
}

// Gives one spelling for each set: the full set is the single name "all", a part is listed in the
// order of pictureFormats() however it was typed, and an empty set is an empty list. Two equal
// sets therefore compare equal as values.
QStringList formatNames(PictureFormatSet formats)
{
    if (formats == PictureFormatSet::all())
        return {QStringLiteral("all")};
    QStringList names;
    for (const PictureFormatEntry &entry : pictureFormats()) {
        if (formats.contains(entry.format))
            names << QLatin1String(entry.name);
    }
    return names;
}

// The template as it would be written: fields in braces, braces in the
// text doubled.
QString templateText(const TextTemplate &text)
{
    QString written;
    // A piece without a field is plain text, so "a{b" is written "a{{b". With a field, `text`
    // holds the format instead: "taken" with "%Y" gives "{taken:%Y}", and without a format
    // "{taken}".
    for (const TemplatePiece &piece : text.pieces) {
        if (piece.field.isEmpty())
            written += QString(piece.text).replace(u'{', QStringLiteral("{{")).replace(u'}', QStringLiteral("}}"));
        else
            written += u'{' + piece.field + (piece.hasFormat ? u':' + piece.text : QString()) + u'}';
    }
    return written;
}

// Members a row does not name keep their defaults. A row that is to be recorded needs a `get`,
// because recordedSettings calls it without looking, and a Colour row needs `choices`, because
// optionMustBe does the same.
std::vector<OptionRow> makeRows()
{
    const IndexSettings settings;
    const SheetOptions sheet;
    const QString gridLimit = QString::number(printGridLimit);
    std::vector<OptionRow> rows = {
        {.name = "html", .kind = OptionKind::Switch, .scope = OptionScope::Sheet,
         .help = QStringLiteral("Beside the sheets, write a web page (NAME.html, Index.html by default) showing "
                                "each sheet with every thumbnail linking to its picture; with --recursive, also "
                                "index-tree.html at the top of the tree (or of --output) linking every folder's page. "
                                "With --shard, each part adds its folders to that page."),
         .get = sheetValue<&SheetOptions::html>, .put = putSheet<&SheetOptions::html>,
         .inFile = true, .recorded = Recorded::WhenSet, .label = "Write a web page &beside the sheets",
         .summary = "web page"},
        {.name = "layout", .kind = OptionKind::Choice, .scope = OptionScope::Sheet, .valueName = "layout",
         .help = QStringLiteral("screen (default): the sheet as always, in pixels; print: the page is the paper, "
                                "--columns and --rows (1 to %1) divide it inside the margins, each picture at "
                                "--ppi, the text set in points.").arg(gridLimit),
         .choices = [] { return QStringList{QStringLiteral("screen"), QStringLiteral("print")}; },
         .get = [](const OptionSet &o) {
             // The option set holds a bool, but the row speaks in the names of its choices; `put`
             // takes "print" as true and any other text as false.
             return QVariant(o.sheet.printLayout ? QStringLiteral("print") : QStringLiteral("screen"));
         },
         .put = [](OptionSet &o, const QVariant &v) { o.sheet.printLayout = v.toString() == QLatin1String("print"); },
         .parse = [](const QString &text) -> std::optional<QVariant> {
             // Trimmed and lowered, so " Print " becomes "print", the exact spelling that `put`
             // compares with.
             const QString layout = text.trimmed().toLower();
             if (layout == QLatin1String("print") || layout == QLatin1String("screen"))
                 return QVariant(layout);
             return std::nullopt;
         },
         .inFile = true, .recorded = Recorded::WhenSet, .label = "La&yout:"},
        {.name = "landscape", .kind = OptionKind::Switch, .scope = OptionScope::Print,
         .help = QStringLiteral("With --layout print, the paper turned on its side."),
         .get = sheetValue<&SheetOptions::landscape>, .put = putSheet<&SheetOptions::landscape>,
         .inFile = true, .recorded = Recorded::Always, .label = "Lands&cape"},
        {.name = "margin", .kind = OptionKind::Millimetres, .scope = OptionScope::Print, .valueName = "mm",
         .help = QStringLiteral("With --layout print, the margin on every side, nothing drawn in it, {range} "
                                "(default {default})."),
         .low = 0, .high = largestMargin,
         .get = sheetValue<&SheetOptions::margin>, .put = putSheet<&SheetOptions::margin>,
         .inFile = true, .recorded = Recorded::Always, .label = "Margi&ns:"},
        {.name = "ppi", .kind = OptionKind::Integer, .scope = OptionScope::Print, .valueName = "n",
         .help = QStringLiteral("With --layout print, the pictures' resolution and a raster page's, {range} "
                                "(default {default})."),
         .low = lowestPrintResolution, .high = highestPrintResolution,
         .get = sheetValue<&SheetOptions::pixelsPerInch>, .put = putSheet<&SheetOptions::pixelsPerInch>,
         .inFile = true, .recorded = Recorded::Always, .label = "Pictures at:"},
        {.name = "text-size", .kind = OptionKind::Integer, .scope = OptionScope::Print, .valueName = "points",
         .help = QStringLiteral("With --layout print, the labels' size in points, {range} (default {default}); "
                                "header and footer 2 points larger."),
         .low = smallestTextSize, .high = largestTextSize,
         .get = sheetValue<&SheetOptions::textSize>, .put = putSheet<&SheetOptions::textSize>,
         .inFile = true, .recorded = Recorded::Always, .label = "Te&xt size:"},
        {.name = "header", .kind = OptionKind::Template, .scope = OptionScope::Print, .valueName = "template",
         .help = QStringLiteral("With --layout print, a line atop each page, with the fields of --footer "
                                "(default none)."),
         .get = templateValue<&SheetOptions::header>, .put = putTemplate<&SheetOptions::header>,
         .fault = footerFault, .inFile = true, .recorded = Recorded::WhenSet, .label = "He&ader line:"},
        {.name = "thumb-size", .kind = OptionKind::Integer, .scope = OptionScope::Sheet, .valueName = "pixels",
         .help = QStringLiteral("Side of each thumbnail's square: {range} (default {default})."),
         .low = 100, .high = 200, .step = 20,
         .get = settingsValue<&IndexSettings::thumbSize>, .put = putSettings<&IndexSettings::thumbSize>,
         .recorded = Recorded::Always, .oldManifestKey = "thumb_size"},
        {.name = "columns", .kind = OptionKind::Integer, .scope = OptionScope::Sheet, .valueName = "n",
         .help = QStringLiteral("Thumbnails per row, {range} (default {default})."), .low = 3, .high = 9,
         .get = settingsValue<&IndexSettings::thumbsPerRow>, .put = putSettings<&IndexSettings::thumbsPerRow>,
         .recorded = Recorded::Always},
        {.name = "rows", .kind = OptionKind::Integer, .scope = OptionScope::Sheet, .valueName = "n",
         .help = QStringLiteral("Rows per sheet, {range} (default {default})."), .low = 3, .high = 9,
         .get = settingsValue<&IndexSettings::thumbRows>, .put = putSettings<&IndexSettings::thumbRows>,
         .recorded = Recorded::Always},
        {.name = "hspace", .kind = OptionKind::Integer, .scope = OptionScope::Sheet, .valueName = "pixels",
         .help = QStringLiteral("Space between columns and at the sides, {range} (default {default})."),
         .low = 0, .high = 100,
         .get = settingsValue<&IndexSettings::horizontalSpace>,
         .put = putSettings<&IndexSettings::horizontalSpace>, .recorded = Recorded::Always},
        {.name = "vspace", .kind = OptionKind::Integer, .scope = OptionScope::Sheet, .valueName = "pixels",
         .help = QStringLiteral("Space between rows and at the top, {range} (default {default})."),
         .low = 0, .high = 100,
         .get = settingsValue<&IndexSettings::verticalSpace>, .put = putSettings<&IndexSettings::verticalSpace>,
         .recorded = Recorded::Always},
        {.name = "name", .kind = OptionKind::Text, .scope = OptionScope::Sheet, .valueName = "text",
         .help = QStringLiteral("Base name of the sheet files in FOLDER, without '/'; may be empty but "
                                "with pdf (default \"{default}\")."),
         .get = settingsValue<&IndexSettings::indexName>, .put = putSettings<&IndexSettings::indexName>,
         .recorded = Recorded::Always},
        {.name = "caption", .kind = OptionKind::Text, .scope = OptionScope::Sheet, .valueName = "text",
         .help = QStringLiteral("Caption at the foot of every sheet (default none)."),
         .get = settingsValue<&IndexSettings::indexCaption>, .put = putSettings<&IndexSettings::indexCaption>,
         .recorded = Recorded::Always},
        {.name = "background", .kind = OptionKind::Colour, .scope = OptionScope::Sheet, .valueName = "colour",
         .help = QStringLiteral("Background colour (default {default}): {list} (or grey)."),
         .choices = colourNames,
         .get = settingsValue<&IndexSettings::backgroundColor>,
         .put = putSettings<&IndexSettings::backgroundColor>, .recorded = Recorded::Always},
        {.name = "foreground", .kind = OptionKind::Colour, .scope = OptionScope::Sheet, .valueName = "colour",
         .help = QStringLiteral("Colour of texts, outlines and frames (default {default})."),
         .choices = colourNames,
         .get = settingsValue<&IndexSettings::foregroundColor>,
         .put = putSettings<&IndexSettings::foregroundColor>, .recorded = Recorded::Always},
        {.name = "font", .kind = OptionKind::Text, .scope = OptionScope::Sheet, .valueName = "family",
         .help = QStringLiteral("Typeface of the texts (default: the sheet's own)."),
         .get = settingsValue<&IndexSettings::fontName>, .put = putSettings<&IndexSettings::fontName>,
         .recorded = Recorded::Always},
        {.name = "border", .kind = OptionKind::Switch, .scope = OptionScope::Sheet,
         .help = QStringLiteral("Draw a one-pixel outline around each picture."),
         .get = settingsValue<&IndexSettings::addBorder>, .put = putSettings<&IndexSettings::addBorder>,
         .recorded = Recorded::Always},
        {.name = "frame", .kind = OptionKind::Switch, .scope = OptionScope::Sheet,
         .help = QStringLiteral("Fill each cell with the foreground colour behind the picture."),
         .get = settingsValue<&IndexSettings::addFrame>, .put = putSettings<&IndexSettings::addFrame>,
         .recorded = Recorded::Always},
        {.name = "dpi", .kind = OptionKind::Integer, .scope = OptionScope::Sheet, .valueName = "n",
         .help = QStringLiteral("Pixels per inch for the text sizes, {range} (default {default})."),
         .low = 24, .high = 480,
         .get = [](const OptionSet &o) { return QVariant(o.pixelsPerInch); },
         .put = [](OptionSet &o, const QVariant &v) { o.pixelsPerInch = v.toInt(); },
         .recorded = Recorded::Always},
        {.name = "format", .kind = OptionKind::Choice, .scope = OptionScope::Sheet, .valueName = "format",
         .help = QStringLiteral("Sheet file format: jpeg or png, one file per sheet, or pdf, one file "
                                "(name.pdf) with one page per sheet (default {default})."),
         .choices = [] { return namesOf(sheetFormats()); },
         .get = [](const OptionSet &o) { return QVariant(QLatin1String(sheetFormatEntry(o.sheet.format).name)); },
         .put = [](OptionSet &o, const QVariant &v) { o.sheet.format = sheetFormatNamed(v.toString())->format; },
         .parse = [](const QString &text) -> std::optional<QVariant> {
             // Gives back the entry's own name rather than the text typed. The row's `put` looks
             // that name up again and uses the result unchecked, so it may only be handed names
             // that this lookup knows.
             if (const SheetFormatEntry *entry = sheetFormatNamed(text))
                 return QVariant(QLatin1String(entry->name));
             return std::nullopt;
         },
         .inFile = true, .recorded = Recorded::Always, .label = "&Sheet files:"},
        {.name = "paper", .kind = OptionKind::Choice, .scope = OptionScope::Sheet, .valueName = "paper",
         .help = QStringLiteral("PDF page size: sheet (each page the sheet's size at --dpi), a4 or letter "
                                "(the sheet centred, shrunk to fit inside 10 mm margins) (default {default}). "
                                "With --layout print the paper of every format: a4 (default), a3, a5, letter, "
                                "legal, tabloid, or WxHmm or WxHin."),
         .choices = pdfPaperNames,
         .get = [](const OptionSet &o) { return QVariant(QLatin1String(paperSizeName(o.sheet.paper))); },
         .put = [](OptionSet &o, const QVariant &v) { o.sheet.paper = *paperSizeNamed(v.toString()); },
         .parse = [](const QString &text) -> std::optional<QVariant> {
             // Goes from text to paper and back to text, so whatever spelling was accepted, the
             // value is the one paperSizeName gives. `put` dereferences its lookup without a test
             // and relies on that.
             if (const auto paper = paperSizeNamed(text))
                 return QVariant(QLatin1String(paperSizeName(*paper)));
             return std::nullopt;
         },
         .inFile = true, .recorded = Recorded::Always, .label = "&Paper:"},
        // The print layout's paper: the command line's --paper with
        // --layout print, a key of its own in the file, so that neither
        // paper overwrites the other there.
        {.name = "print-paper", .kind = OptionKind::Choice, .scope = OptionScope::Print,
         .choices = [] { return namesOf(printPapers()); },
         .get = [](const OptionSet &o) { return QVariant(QString::fromStdString(printPaperName(o.sheet.printPaper))); },
         .put = [](OptionSet &o, const QVariant &v) {
             // The value must be one that parsePrintPaper accepts, as those from this row's `get`
             // and `parse` are; an empty optional must not be dereferenced.
             o.sheet.printPaper = *parsePrintPaper(v.toString().toStdString());
         },
         .parse = [](const QString &text) -> std::optional<QVariant> {
             // A paper given by its measures passes here too, though it is not among the choices;
             // the value is then the name printPaperName writes for it.
             if (const auto paper = parsePrintPaper(text.trimmed().toStdString()))
                 return QVariant(QString::fromStdString(printPaperName(*paper)));
             return std::nullopt;
         },
         .mustBe = "{list}, or WxHmm or WxHin", .inFile = true, .recorded = Recorded::Always,
         .label = "Pap&er:"},
        {.name = "jobs", .kind = OptionKind::Integer, .scope = OptionScope::CommandLine, .valueName = "n",
         .help = QStringLiteral("Pictures decoded at once, {range}; 1 decodes on the run's own thread "
                                "(default: one per core)."),
         .low = 1, .high = 256},
        {.name = "keep-going", .kind = OptionKind::Switch, .scope = OptionScope::Sheet,
         .help = QStringLiteral("Pass over pictures that cannot be opened or decoded, draw all others, "
                                "list the ones passed over at the end and exit with status 3."),
         .get = sheetValue<&SheetOptions::keepGoing>, .put = putSheet<&SheetOptions::keepGoing>, .inFile = true,
         .label = "&Keep going past pictures that cannot be read; list them at the end", .summary = "keep going"},
        {.name = "auto-orient", .kind = OptionKind::Switch, .scope = OptionScope::Sheet,
         .help = QStringLiteral("Show each picture upright as its EXIF orientation says."),
         .get = sheetValue<&SheetOptions::autoOrient>, .put = putSheet<&SheetOptions::autoOrient>,
         .inFile = true, .recorded = Recorded::Always, .oldManifestKey = "auto_orient",
         .label = "&Upright, as the camera's orientation says", .summary = "upright"},
        {.name = "smooth", .kind = OptionKind::Switch, .scope = OptionScope::Sheet,
         .help = QStringLiteral("Shrink pictures by averaging their pixels, not by picking one of them."),
         .get = sheetValue<&SheetOptions::smooth>, .put = putSheet<&SheetOptions::smooth>,
         .inFile = true, .recorded = Recorded::Always, .label = "S&mooth: shrink by averaging the pixels",
         .summary = "smooth"},
        {.name = "formats", .kind = OptionKind::List, .scope = OptionScope::Sheet, .valueName = "list",
         .help = QStringLiteral("Picture formats to take from FOLDER: all, or a comma list of jpeg, png, tiff, "
                                "webp, heif and raw, or of the files' extensions (jpg, tif, heic, avif, dng, "
                                "nef, ...) (default jpeg)."),
         .get = [](const OptionSet &o) { return QVariant(formatNames(o.sheet.formats)); },
         .put = [](OptionSet &o, const QVariant &v) {
             // None chosen is none, which the dialog refuses.
             const QStringList names = v.toStringList();
             // The names go back through the parser as one text, such as "jpeg,png". A list the
             // parser refuses leaves the default set, and the empty list is caught first because
             // it must not end up as that default.
             o.sheet.formats = names.isEmpty() ? PictureFormatSet::none()
                                               : parsePictureFormats(names.join(u',')).value_or(PictureFormatSet());
         },
         .parse = [](const QString &text) -> std::optional<QVariant> {
             // Normalised through formatNames: a list that names every format comes back as "all",
             // just as `get` would give it.
             if (const auto formats = parsePictureFormats(text))
                 return QVariant(formatNames(*formats));
             return std::nullopt;
         },
         .mustBe = "'all' or format names separated by commas", .inFile = true,
         .recorded = Recorded::WhenSet, .label = "Pictures read:", .summary = "{value}"},
        {.name = "srgb", .kind = OptionKind::Switch, .scope = OptionScope::Sheet,
         .help = QStringLiteral("Convert pictures to sRGB from the ICC profile they embed, or from Adobe RGB "
                                "when their EXIF says so; pictures without either are drawn as they are."),
         .get = sheetValue<&SheetOptions::srgb>, .put = putSheet<&SheetOptions::srgb>,
         .inFile = true, .recorded = Recorded::WhenSet,
         .label = "Colours converted to sR&GB by the picture's profile", .summary = "sRGB"},
        {.name = "previews", .kind = OptionKind::Switch, .scope = OptionScope::Sheet,
         .help = QStringLiteral("Draw a picture from the preview it embeds (a JPEG's EXIF thumbnail) when that "
                                "is at least the thumbnail's size and of the picture's shape: much faster, "
                                "perhaps less sharp."),
         .get = sheetValue<&SheetOptions::previews>, .put = putSheet<&SheetOptions::previews>,
         .inFile = true, .recorded = Recorded::WhenSet,
         .label = "Dra&w from a preview the picture holds, when large enough", .summary = "previews"},
        {.name = "label", .kind = OptionKind::List, .scope = OptionScope::Sheet, .valueName = "template",
         .help = QStringLiteral("A line under each thumbnail, in place of the name and size lines; give it "
                                "once per line. Fields in braces: {name}, {stem}, {width}, {height}, "
                                "{filesize}, {taken} or {taken:strftime format} (default %Y-%m-%d %H:%M; "
                                "%z the picture's offset), {camera} (the model, after the make unless it "
                                "names it), {make}, {model}, {lens}, {exposure}, {aperture}, {iso}, "
                                "{focal}, {folder}, {number}, {format} (jpeg, png, tiff, webp, heif or raw); "
                                "'{{' and '}}' for braces. A field the picture lacks shows nothing. Lines too "
                                "wide are cut with an ellipsis, names in the middle, and the space between "
                                "rows grows to hold them all."),
         .get = sheetValue<&SheetOptions::labels>, .put = putSheet<&SheetOptions::labels>,
         .fault = labelsFault, .inFile = true, .recorded = Recorded::WhenSet, .oldFileKey = "labels",
         .oldManifestKey = "labels", .label = "&Own lines under each thumbnail, one template a line:",
         .summary = "labels"},
        {.name = "footer", .kind = OptionKind::Template, .scope = OptionScope::Sheet, .valueName = "template",
         .help = QStringLiteral("The line at each sheet's foot, with {caption}, {page}, {pages}, {folder}, "
                                "{count} (pictures in the run) and {date} or {date:strftime format} (the "
                                "run's date) (default \"{caption} (Page {page} of {pages})\")."),
         .get = templateValue<&SheetOptions::footer>, .put = putTemplate<&SheetOptions::footer>,
         .fault = footerFault, .inFile = true, .recorded = Recorded::WhenSet, .label = "Own &footer line:",
         .summary = "footer"},
        {.name = "fit", .kind = OptionKind::Switch, .scope = OptionScope::Sheet,
         .help = QStringLiteral("Cut the name and size lines (or the --label lines) to the thumbnail's cell "
                                "with an ellipsis, names in the middle, a space's width apart from their "
                                "neighbours, the space between rows grown to hold them."),
         .get = sheetValue<&SheetOptions::fit>, .put = putSheet<&SheetOptions::fit>,
         .inFile = true, .recorded = Recorded::WhenSet, .label = "Fi&t names to the thumbnails", .summary = "fit"},
        {.name = "sort", .kind = OptionKind::Choice, .scope = OptionScope::Sheet, .valueName = "order",
         .help = QStringLiteral("Order of the pictures: name, taken (EXIF capture time with its offset, a "
                                "time without one read as UTC; pictures without one last, by modification "
                                "time), modified or size; ties in name order (default {default})."),
         .choices = [] { return namesOf(pictureSorts()); },
         .get = [](const OptionSet &o) { return QVariant(QLatin1String(pictureSortName(o.sheet.sort))); },
         .put = [](OptionSet &o, const QVariant &v) { o.sheet.sort = pictureSortNamed(v.toString())->sort; },
         .parse = [](const QString &text) -> std::optional<QVariant> {
             // The name from the entry is the value, so `put` can look it up again and use the
             // pointer without a test for null.
             if (const PictureSortEntry *entry = pictureSortNamed(text))
                 return QVariant(QLatin1String(entry->name));
             return std::nullopt;
         },
         .inFile = true, .label = "Order:", .summary = "by {value}"},
        {.name = "reverse", .kind = OptionKind::Switch, .scope = OptionScope::Sheet,
         .help = QStringLiteral("Turn the order of the pictures back to front."),
         .get = sheetValue<&SheetOptions::reverse>, .put = putSheet<&SheetOptions::reverse>, .inFile = true,
         .label = "Re&versed", .summary = "reversed"},
        {.name = "config", .kind = OptionKind::Path, .scope = OptionScope::CommandLine, .valueName = "file",
         .help = QStringLiteral("Read the sheet options of FILE first, as the window's Options dialog saves "
                                "them (~/.config/Varnello/Varnello.conf), then those given here; its "
                                "recursive, exclude, output and manifest act as those options do. Without "
                                "it no file is read, so the window's options never change a script's "
                                "sheets.")},
        {.name = "dry-run", .kind = OptionKind::Switch, .scope = OptionScope::CommandLine,
         .help = QStringLiteral("List the pictures and the sheets a run would write; write nothing.")},
        {.name = "quiet", .kind = OptionKind::Switch, .scope = OptionScope::CommandLine,
         .help = QStringLiteral("Print nothing but errors.")},
        {.name = "recursive", .kind = OptionKind::Switch, .scope = OptionScope::Tree,
         .help = QStringLiteral("Make sheets for every folder under FOLDER that holds pictures, each in its "
                                "own folder (hidden folders are passed over)."),
         .get = sheetValue<&SheetOptions::recursive>, .put = putSheet<&SheetOptions::recursive>, .inFile = true,
         .label = "&Include sub-folders, each with sheets of its own", .summary = "sub-folders"},
        {.name = "exclude", .kind = OptionKind::List, .scope = OptionScope::Tree, .valueName = "glob",
         .help = QStringLiteral("With --recursive, leave out the folders and files whose path relative to "
                                "FOLDER matches the glob; a glob without '/' matches any name. Repeatable."),
         .get = sheetValue<&SheetOptions::excludes>, .put = putSheet<&SheetOptions::excludes>,
         .parse = [](const QString &text) -> std::optional<QVariant> {
             // Never refuses: " *.tmp, ,raw " gives "*.tmp" and "raw", and a blank text gives an
             // empty list. Blank items are dropped so that no empty glob gets into the list.
             QStringList globs;
             for (const QString &glob : text.split(u',')) {
                 if (!glob.trimmed().isEmpty())
                     globs << glob.trimmed();
             }
             return QVariant(globs);
         },
         .inFile = true, .label = "&Leave out:"},
        {.name = "follow-links", .kind = OptionKind::Switch, .scope = OptionScope::CommandLine,
         .help = QStringLiteral("With --recursive, enter symbolic links to folders (no folder is entered "
                                "twice).")},
        {.name = "output", .kind = OptionKind::Path, .scope = OptionScope::Tree, .valueName = "dir",
         .help = QStringLiteral("Write the sheets into DIR, in a tree mirroring FOLDER's, and nothing into "
                                "FOLDER."),
         .get = sheetValue<&SheetOptions::output>, .put = putSheet<&SheetOptions::output>,
         // The command line reads the file from any folder: a relative path
         // would name a different folder for each.
         .fault = [](const QVariant &value) -> std::optional<QString> {
             const QString path = value.toString();
             // An empty path passes, since it names no folder at all; "sheets" is refused with
             // "must be a full path, not 'sheets'".
             if (path.isEmpty() || QDir::isAbsolutePath(path))
                 return std::nullopt;
             return QStringLiteral("must be a full path, not '%1'").arg(path);
         },
         .inFile = true, .label = "Write sheets to a&nother folder, in a tree like the pictures':",
         .summary = "into another folder"},
        {.name = "shard", .kind = OptionKind::Text, .scope = OptionScope::CommandLine, .valueName = "K/N|auto",
         .help = QStringLiteral("With --recursive, make only the K-th of N disjoint parts of the folders; "
                                "'auto' takes K and N from a Slurm job array or a Kubernetes Indexed Job "
                                "(JOB_COMPLETION_INDEX with %1).").arg(QLatin1String(shardCountVariable))},
        {.name = "manifest", .kind = OptionKind::Switch, .scope = OptionScope::Tree,
         .help = QStringLiteral("Beside each folder's sheets, write NAME.manifest.jsonl: the cell of every "
                                "picture, its size, time and SHA-256, and the settings; a folder whose "
                                "manifest matches its pictures and the settings is left as it is."),
         .get = sheetValue<&SheetOptions::manifest>, .put = putSheet<&SheetOptions::manifest>, .inFile = true,
         .label = "Keep a manifest (re&do only what changed)", .summary = "manifest"},
        {.name = "force", .kind = OptionKind::Switch, .scope = OptionScope::CommandLine,
         .help = QStringLiteral("With --manifest, remake every folder's sheets, up to date or not.")},
        {.name = "verify", .kind = OptionKind::Switch, .scope = OptionScope::CommandLine,
         .help = QStringLiteral("Read every picture again and report, per folder, the files missing, "
                                "changed or new since its manifest; write nothing. Exit status 4 when "
                                "any differ.")},
        {.name = "open-when-done", .kind = OptionKind::Switch, .scope = OptionScope::Window,
         .get = sheetValue<&SheetOptions::openWhenDone>, .put = putSheet<&SheetOptions::openWhenDone>,
         .inFile = true, .oldFileKey = "open_when_done", .label = "Open the s&heets when done",
         .summary = "opened when done"},
    };
    return rows;
}

} // namespace

// Counts the fewest single-character insertions, deletions and replacements that turn `a` into
// `b`, with upper and lower case taken as different. One row of the usual table is enough: after
// pass i, row[j] is the distance between the first i characters of `a` and the first j of `b`. If
// one text is empty, the result is the length of the other.
qsizetype editDistance(const QString &a, const QString &b)
{
    // One place more than `b` has characters, for the empty beginning of `b`; so back() is there
    // even when `b` is empty.
    std::vector<qsizetype> row(std::size_t(b.size()) + 1);
    for (qsizetype j = 0; j <= b.size(); ++j)
        row[std::size_t(j)] = j;
    for (qsizetype i = 1; i <= a.size(); ++i) {
        // Keeps the value up and to the left, which the row has already overwritten by the time it
        // is needed. For "ab" and "b" the row goes from 0 1 to 1 1 and then 2 1, so the distance
        // is 1.
        qsizetype diagonal = row[0];
        row[0] = i;
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const qsizetype above = row[std::size_t(j)];
            row[std::size_t(j)] = std::min({above + 1, row[std::size_t(j) - 1] + 1,
                                            diagonal + (a.at(i - 1) == b.at(j - 1) ? 0 : 1)});
            diagonal = above;
        }
    }
    return row.back();
}

// "a", "b" and "c" become "a, b or c"; a single name stands alone.
QString choiceText(const QStringList &names)
{
    // Also keeps an empty list away from takeLast(), which needs an item to take.
    if (names.size() < 2)
        return names.join(QString());
    QStringList first = names;
    const QString last = first.takeLast();
    return first.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

// The table is built on the first call and never changed after it, so the span and references to
// its rows stay good until the program ends.
std::span<const OptionRow> optionRows()
{
    static const std::vector<OptionRow> rows = makeRows();
    return rows;
}

// For names written in the code: an unknown one ends the program in qFatal. Text that a user typed
// has to be looked for in optionRows() instead.
const OptionRow &optionRow(QAnyStringView name)
{
    for (const OptionRow &row : optionRows()) {
        if (name == QLatin1String(row.name))
            return row;
    }
    qFatal("no option row named %s", qPrintable(name.toString()));
}

// Gives the limits as text: "3 to 9" for columns, and for thumb-size, with its step of 20, "100,
// 120, 140, 160, 180 or 200". The step must be above zero, or the loop over the values would not
// end.
QString optionRange(const OptionRow &row)
{
    // Lengths are held in thousandths of a millimetre, so 0 and 50000 read "0 to 50". The division
    // drops fractions, so limits should be whole millimetres.
    if (row.kind == OptionKind::Millimetres)
        return QStringLiteral("%1 to %2").arg(row.low / 1000).arg(row.high / 1000);
    if (row.step == 1)
        return QStringLiteral("%1 to %2").arg(row.low).arg(row.high);
    QStringList values;
    for (std::int32_t value = row.low; value <= row.high; value += row.step)
        values << QString::number(value);
    return choiceText(values);
}

// Empty for a row without choices, so it can be asked of any row.
QString optionChoices(const OptionRow &row)
{
    return row.choices ? choiceText(row.choices()) : QString();
}

// The text form of a value, the way back from optionValue. The value must come from the row's own
// `get` or have its type, as the kind alone decides how it is read.
QString optionText(const OptionRow &row, const QVariant &value)
{
    switch (row.kind) {
    case OptionKind::Switch:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case OptionKind::Integer:
        return QString::number(value.toInt());
    case OptionKind::Millimetres:
        // Divides by a floating-point number to keep the fraction: 12500 is written "12.5".
        return QString::number(value.toInt() / 1000.0);
    case OptionKind::Colour:
        return colourName(value.toUInt());
    case OptionKind::List:
        return value.toStringList().join(u',');
    case OptionKind::Choice:
    case OptionKind::Text:
    case OptionKind::Template:
    case OptionKind::Path:
        return value.toString();
    }
    // Reached only by a kind outside the cases above. As the switch has no default, a compiler can
    // warn when a new kind is not handled.
    return QString();
}

// Fills in the marks {default}, {range}, {choices} and {list}. Other braces, such as {page} in the
// footer's help, stay as they are because just these marks are replaced.
QString optionHelp(const OptionRow &row)
{
    QString help = row.help;
    if (help.contains(QLatin1String("{default}"))) {
        OptionSet defaults;
        // The default is read from a fresh OptionSet through the row's `get`, so the help follows
        // a change of the default by itself; a row without `get` shows nothing there.
        QString text = row.get ? optionText(row, row.get(defaults)) : QString();
        help.replace(QLatin1String("{default}"), text);
    }
    help.replace(QLatin1String("{range}"), optionRange(row));
    if (row.choices) {
        // {choices} reads "a, b or c" and {list} "a, b, c", for a sentence that goes on after the
        // names.
        help.replace(QLatin1String("{choices}"), optionChoices(row));
        help.replace(QLatin1String("{list}"), row.choices().join(QStringLiteral(", ")));
    }
    return help;
}

// Turns text into the value that the row's `put` takes; no value means the text is refused, and
// optionRefusal words the message. The row's `fault` is not asked here, so a template that does
// not parse still comes back as a value.
std::optional<QVariant> optionValue(const OptionRow &row, const QString &text)
{
    // A row with its own `parse` skips everything below, the limits too, so such a `parse` has to
    // do all the checking.
    if (row.parse)
        return row.parse(text);
    switch (row.kind) {
    case OptionKind::Switch: {
        const QString value = text.trimmed().toLower();
        // Only these two words count, in any case and with spaces around them; "yes" or "1" is
        // refused.
        if (value == QLatin1String("true") || value == QLatin1String("false"))
            return QVariant(value == QLatin1String("true"));
        return std::nullopt;
    }
    case OptionKind::Integer: {
        bool ok = false;
        const int value = text.trimmed().toInt(&ok);
        // The value must lie on a step from the low limit: for thumb-size 140 passes, as 40 % 20
        // is 0, while 130 leaves 10 and is refused. A number too large for an int fails in toInt.
        // The limits are tested first, so the remainder is never taken of a negative number.
        if (!ok || value < row.low || value > row.high || (value - row.low) % row.step != 0)
            return std::nullopt;
        return QVariant(value);
    }
    case OptionKind::Millimetres: {
        // The parsed length is in thousandths of a millimetre, as the row's limits are, so the two
        // compare directly.
        const auto value = parseMillimetres(text.trimmed().toStdString());
        if (!value || *value < row.low || *value > row.high)
            return std::nullopt;
        return QVariant(*value);
    }
    case OptionKind::Colour:
        if (const auto colour = standardColorByName(text))
            return QVariant(*colour);
        return std::nullopt;
    case OptionKind::List:
        // Items are neither trimmed nor dropped: an empty text gives a list with one empty item,
        // not an empty list.
        return QVariant(text.split(u','));
    // These texts pass as they are. Each Choice row in the table has a `parse` that checks the
    // name; one added without it would take any text here.
    case OptionKind::Choice:
    case OptionKind::Text:
    case OptionKind::Template:
    case OptionKind::Path:
        return QVariant(text);
    }
    return std::nullopt;
}

QString optionRefusal(const OptionRow &row, const QString &text)
{
    // Both texts are put in by one call to arg(), so a "%1" inside the refused text is not taken
    // for a place to fill. For columns and "12" it reads "must be 3 to 9, not '12'".
    return QStringLiteral("must be %1, not '%2'").arg(optionMustBe(row), text);
}

// The words after "must be": the row's own `mustBe` first, then what its kind calls for.
QString optionMustBe(const OptionRow &row)
{
    QString mustBe;
    if (row.mustBe) {
        mustBe = QString::fromLatin1(row.mustBe);
        if (row.choices)
            mustBe.replace(QLatin1String("{list}"), row.choices().join(QStringLiteral(", ")));
    } else if (row.kind == OptionKind::Switch) {
        mustBe = QStringLiteral("true or false");
    } else if (row.kind == OptionKind::Integer) {
        mustBe = optionRange(row);
    } else if (row.kind == OptionKind::Millimetres) {
        mustBe = optionRange(row) + QStringLiteral(" (millimetres)");
    } else if (row.kind == OptionKind::Colour) {
        // Calls `choices` without a test, so a Colour row cannot do without it.
        mustBe = QStringLiteral("one of ") + row.choices().join(QStringLiteral(", "));
    } else {
        // Meant for Choice rows. Rows without choices that get here give an empty text, but
        // optionValue refuses nothing for those, so no message is built from it.
        mustBe = optionChoices(row);
    }
    return mustBe;
}

// Puts a run's settings and options back into the form that the rows read. What RunOptions does
// not fill here, such as recursive, excludes, output and manifest, stays at its default; those
// rows set no `recorded`. A new option that is to be recorded must be copied here too, or its
// default would be recorded whatever the run used.
OptionSet optionSetOf(const IndexSettings &settings, const RunOptions &options)
{
    OptionSet set;
    set.settings = settings;
    set.pixelsPerInch = options.pixelsPerInch;
    SheetOptions &sheet = set.sheet;
    sheet.format = options.format;
    sheet.paper = options.paper;
    sheet.autoOrient = options.thumbnails.autoOrient;
    sheet.smooth = options.thumbnails.smooth;
    sheet.keepGoing = options.keepGoing;
    // The run holds parsed templates, so their text is written anew, one line for each label in
    // the same order.
    for (const TextTemplate &label : options.labels)
        sheet.labels << templateText(label);
    if (options.footer)
        sheet.footer = templateText(*options.footer);
    sheet.sort = options.sort;
    sheet.reverse = options.reverse;
    sheet.formats = options.thumbnails.formats;
    sheet.srgb = options.thumbnails.srgb;
    sheet.previews = options.thumbnails.previews;
    // Without print options the layout and its fields stay at their defaults, and recordedSettings
    // then passes over the Print rows.
    if (options.print) {
        const PrintOptions &print = *options.print;
        sheet.printLayout = true;
        sheet.printPaper = print.paper;
        sheet.landscape = print.landscape;
        sheet.margin = print.margin;
        sheet.pixelsPerInch = print.pixelsPerInch;
        sheet.textSize = print.textSize;
        // The header's text comes with the print options as it was written, so unlike the footer
        // it is not rebuilt. With no header parsed, the field keeps its default, none.
        if (print.header)
            sheet.header = print.headerText;
    }
    sheet.fit = options.fitLines;
    sheet.html = options.html;
    return set;
}

// Rows marked Always are written each time; those marked WhenSet only when they differ from the
// default, so `html` is absent from the record of a run without a web page. Adding an option as
// WhenSet therefore leaves the record of runs that do not use it unchanged, while a new Always row
// adds a key to every record of its scope.
QJsonObject recordedSettings(const OptionSet &options)
{
    const OptionSet defaults;
    // A QJsonObject sorts its keys, so moving rows about in the table does not change what is
    // recorded.
    QJsonObject recorded;
    for (const OptionRow &row : optionRows()) {
        // The scope goes before the mark: without the print layout, even margin and ppi, which are
        // marked Always, are left out.
        if (row.recorded == Recorded::No || (row.scope == OptionScope::Print && !options.sheet.printLayout))
            continue;
        const QVariant value = row.get(options);
        // Both values come from the same `get` and so have the same type, which makes the
        // comparison one of the contents.
        if (row.recorded == Recorded::WhenSet && value == row.get(defaults))
            continue;
        const QString key = QLatin1String(row.name);
        switch (row.kind) {
        case OptionKind::Switch:
            recorded.insert(key, value.toBool());
            break;
        case OptionKind::Integer:
            recorded.insert(key, value.toInt());
            break;
        case OptionKind::Millimetres:
            // Written in millimetres, not in the thousandths held: 12500 becomes the number 12.5.
            recorded.insert(key, value.toInt() / 1000.0);
            break;
        case OptionKind::Colour:
            // The wider signed type holds each 32-bit unsigned colour as it is; through an int,
            // the upper half would turn negative.
            recorded.insert(key, qint64(value.toUInt()));
            break;
        case OptionKind::List:
            recorded.insert(key, QJsonArray::fromStringList(value.toStringList()));
            break;
        // Choices, texts, templates and paths are all written as strings.
        default:
            recorded.insert(key, value.toString());
            break;
        }
    }
    // Every format is recorded by name, "all" as the formats it is, as
    // manifests have always held them.
    if (recorded.contains(QStringLiteral("formats"))) {
        // Built from the set itself, not from the row's value, which may be the one word "all".
        // The names follow the order of pictureFormats(), so the same set gives the same array
        // each time.
        QJsonArray names;
        for (const PictureFormatEntry &entry : pictureFormats()) {
            if (options.sheet.formats.contains(entry.format))
                names.append(QLatin1String(entry.name));
        }
        // Replaces the value that the loop put under this key. The test above keeps a default set,
        // which the loop left out, from being added here.
        recorded.insert(QStringLiteral("formats"), names);
    }
    return recorded;
}

} // namespace varnello
