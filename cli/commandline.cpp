#include "commandline.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include <sys/stat.h>

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include "core/filename.h"
#include "core/indexerror.h"
#include "files/imagefilelist.h"
#include "core/standardcolors.h"
#include "consoletext.h"
#include "picture/pictureformats.h"
#include "output/htmlpage.h"
#include "output/sheetoutput.h"
#include "layout/printlayout.h"
#include "run/pictureorder.h"
#include "run/printrun.h"
#include "run/sheetoptions.h"
#include "run/sheettext.h"
#include "varnelloversion.h"

using namespace varnello;

namespace {

constexpr int usageExitCode = 2;

QString colourNames()
{
    QStringList names;
    for (const NamedColor &color : standardColors)
        names << QLatin1String(color.name).toString().toLower();
    return names.join(QStringLiteral(", "));
}

// A whole number in [low, high] with `step` from `low`, or nothing.
std::optional<std::int32_t> boundedNumber(const QString &text, std::int32_t low, std::int32_t high,
                                          std::int32_t step = 1)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok || value < low || value > high || (value - low) % step != 0)
        return std::nullopt;
    return value;
}

// By the name's exact bytes, which Qt's own file functions would not keep.
// False for a path that is not there or not a folder. One the system cannot
// look at (too long a path, a parent the user may not enter) passes: the
// folder check before the run says why in the system's words.
bool mayBeFolder(const QString &path)
{
    struct stat status;
    if (::stat(encodeFileName(path).constData(), &status) == 0)
        return S_ISDIR(status.st_mode);
    return errno != ENOENT && errno != ENOTDIR;
}

// Why `name` cannot be the sheets' base name, or nothing. The sheets go
// into FOLDER itself, so no separator and no ".."; a control character would
// make a name no one can type or read back.
std::optional<QString> baseNameFault(const QString &name, SheetFormat format)
{
    if (name.contains(u'/'))
        return QStringLiteral("--name must be a name without '/', not '%1'").arg(name);
    if (name == QLatin1String(".."))
        return QStringLiteral("--name must not be '..'");
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("--name must not hold control characters");
    }
    if (name.isEmpty() && !sheetFormatEntry(format).onePerSheet())
        return QStringLiteral("--name must not be empty with --format pdf");
    return std::nullopt;
}

// An options file is a short text; anything else given to --config (a
// program, a picture, a log of gigabytes) is named rather than read as an
// empty set of options.
constexpr qint64 maxConfigBytes = 1000 * 1000;

// Why `file` is no options file, or nothing.
std::optional<QString> configFileFault(const QString &file)
{
    QFile in(file);
    if (in.size() > maxConfigBytes)
        return QStringLiteral("is not an options file: it has %1 bytes, an options file at most 1 MB")
            .arg(in.size());
    if (!in.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot be read");
    const QByteArray bytes = in.read(maxConfigBytes + 1);
    if (bytes.size() > maxConfigBytes)
        return QStringLiteral("is not an options file: it has more than 1 MB");
    if (bytes.contains('\0'))
        return QStringLiteral("is not an options file: it is not text");
    return std::nullopt;
}

// The folder as the window would hold it: absolute, no trailing separator
// but for the root.
QString absoluteFolder(const QString &folder)
{
    return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

struct PrintOptionNames
{
    const QCommandLineOption &landscape;
    const QCommandLineOption &margin;
    const QCommandLineOption &ppi;
    const QCommandLineOption &textSize;
    const QCommandLineOption &header;
};

// The print layout's options into options.print; without the layout, any of
// them is a usage error. The fault, or nothing.
std::optional<QString> parsePrintOptions(const QCommandLineParser &parser, RunOptions &options,
                                         const PrintOptionNames &names, const QCommandLineOption &paper)
{
    if (!options.print) {
        for (const QCommandLineOption *option : {&names.landscape, &names.margin, &names.ppi, &names.textSize,
                                                 &names.header}) {
            if (parser.isSet(*option))
                return QStringLiteral("--%1 lays out a printed page: give it with --layout print")
                    .arg(option->names().first());
        }
        return std::nullopt;
    }
    PrintOptions &print = *options.print;
    if (parser.isSet(paper)) {
        const auto value = parsePrintPaper(parser.value(paper).toStdString());
        if (!value)
            return QStringLiteral("--paper must be a4, a3, a5, letter, legal, tabloid, or WxHmm or WxHin "
                                  "with sides of 50 to 1200 mm, not '%1'").arg(parser.value(paper));
        print.paper = *value;
    }
    print.landscape = print.landscape || parser.isSet(names.landscape);
    if (parser.isSet(names.margin)) {
        const auto value = parseMillimetres(parser.value(names.margin).toStdString());
        if (!value || *value > largestMargin)
            return QStringLiteral("--margin must be 0 to 50 (millimetres), not '%1'").arg(parser.value(names.margin));
        print.margin = *value;
    }
    if (parser.isSet(names.ppi)) {
        const auto value = boundedNumber(parser.value(names.ppi), lowestPrintResolution, highestPrintResolution);
        if (!value)
            return QStringLiteral("--ppi must be 150 to 600, not '%1'").arg(parser.value(names.ppi));
        print.pixelsPerInch = *value;
    }
    if (parser.isSet(names.textSize)) {
        const auto value = boundedNumber(parser.value(names.textSize), smallestTextSize, largestTextSize);
        if (!value)
            return QStringLiteral("--text-size must be 4 to 24, not '%1'").arg(parser.value(names.textSize));
        print.textSize = *value;
    }
    if (parser.isSet(names.header)) {
        TemplateParse parsed = parseFooterTemplate(parser.value(names.header));
        if (!parsed.result)
            return QStringLiteral("--header: %1").arg(parsed.error);
        print.header = std::move(*parsed.result);
        print.headerText = parser.value(names.header);
    }
    return std::nullopt;
}

// Edits (one character put in, left out or changed) from `a` to `b`.
qsizetype editDistance(const QString &a, const QString &b)
{
    std::vector<qsizetype> row(std::size_t(b.size()) + 1);
    for (qsizetype j = 0; j <= b.size(); ++j)
        row[std::size_t(j)] = j;
    for (qsizetype i = 1; i <= a.size(); ++i) {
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

const QCommandLineOption *optionNamed(const QList<QCommandLineOption> &options, const QString &name)
{
    for (const QCommandLineOption &option : options) {
        if (option.names().contains(name))
            return &option;
    }
    return nullptr;
}

// The long option nearest to a misspelt `name`, when one is near enough to
// be what was meant: at most two edits, and fewer than half its letters.
QString nearestOption(const QList<QCommandLineOption> &options, const QString &name)
{
    QString nearest;
    qsizetype best = 3;
    for (const QCommandLineOption &option : options) {
        for (const QString &candidate : option.names()) {
            if (candidate.size() < 2)
                continue;
            const qsizetype distance = editDistance(name.toLower(), candidate);
            if (distance < best && distance * 2 < candidate.size()) {
                best = distance;
                nearest = candidate;
            }
        }
    }
    return nearest;
}

// The first argument the parser refused, in words that lead on: a long
// option given with one dash, which the parser reads as a row of letters
// ("use --auto-orient"), or a misspelt one ("did you mean --smooth?").
// Empty when the refused argument is none of these: the parser's own words
// then stand.
QString unknownOptionText(const QStringList &arguments, const QList<QCommandLineOption> &options)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--"))
            break;
        if (!argument.startsWith(u'-') || argument.size() < 2)
            continue;
        const bool doubleDash = argument.startsWith(QLatin1String("--"));
        const QString name = argument.mid(doubleDash ? 2 : 1).section(u'=', 0, 0);
        if (const QCommandLineOption *option = optionNamed(options, name)) {
            if (doubleDash || name.size() == 1) {
                // Its value, given apart, is no option whatever it reads.
                if (!option->valueName().isEmpty() && !argument.contains(u'='))
                    ++i;
                continue;
            }
            return QStringLiteral("unknown option '%1': use --%2").arg(argument, name);
        }
        if (!doubleDash && name.size() == 1)
            return QString();
        const QString nearest = nearestOption(options, name);
        if (nearest.isEmpty())
            return QStringLiteral("unknown option '%1'").arg(argument.section(u'=', 0, 0));
        return QStringLiteral("unknown option '%1': did you mean --%2?")
            .arg(argument.section(u'=', 0, 0), nearest);
    }
    return QString();
}

} // namespace

CommandLineResult parseCommandLine(const QStringList &arguments)
{
    const IndexSettings startup;
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Writes index sheets (contact sheets) of the JPEG pictures in FOLDER "
                       "(or the formats --formats names) into FOLDER, as Index1.jpg, Index2.jpg, ..."));
    // Our own help option: Qt's adds --help-all, which lists Qt's options.
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Displays this help."));
    parser.addOption(helpOption);
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption thumbSize(QStringLiteral("thumb-size"),
        QStringLiteral("Side of each thumbnail's square: 100, 120, 140, 160, 180 or 200 (default %1).")
            .arg(startup.thumbSize), QStringLiteral("pixels"));
    const QCommandLineOption columns(QStringLiteral("columns"),
        QStringLiteral("Thumbnails per row, 3 to 9 (default %1).").arg(startup.thumbsPerRow),
        QStringLiteral("n"));
    const QCommandLineOption rows(QStringLiteral("rows"),
        QStringLiteral("Rows per sheet, 3 to 9 (default %1).").arg(startup.thumbRows),
        QStringLiteral("n"));
    const QCommandLineOption hspace(QStringLiteral("hspace"),
        QStringLiteral("Space between columns and at the sides, 0 to 100 (default %1).")
            .arg(startup.horizontalSpace), QStringLiteral("pixels"));
    const QCommandLineOption vspace(QStringLiteral("vspace"),
        QStringLiteral("Space between rows and at the top, 0 to 100 (default %1).")
            .arg(startup.verticalSpace), QStringLiteral("pixels"));
    const QCommandLineOption name(QStringLiteral("name"),
        QStringLiteral("Base name of the sheet files in FOLDER, without '/'; may be empty but "
                       "with pdf (default \"%1\").")
            .arg(startup.indexName), QStringLiteral("text"));
    const QCommandLineOption caption(QStringLiteral("caption"),
        QStringLiteral("Caption at the foot of every sheet (default none)."), QStringLiteral("text"));
    const QCommandLineOption background(QStringLiteral("background"),
        QStringLiteral("Background colour (default white): %1 (or grey).").arg(colourNames()),
        QStringLiteral("colour"));
    const QCommandLineOption foreground(QStringLiteral("foreground"),
        QStringLiteral("Colour of texts, outlines and frames (default black)."),
        QStringLiteral("colour"));
    const QCommandLineOption font(QStringLiteral("font"),
        QStringLiteral("Typeface of the texts (default: the sheet's own)."), QStringLiteral("family"));
    const QCommandLineOption border(QStringLiteral("border"),
        QStringLiteral("Draw a one-pixel outline around each picture."));
    const QCommandLineOption frame(QStringLiteral("frame"),
        QStringLiteral("Fill each cell with the foreground colour behind the picture."));
    const QCommandLineOption dpi(QStringLiteral("dpi"),
        QStringLiteral("Pixels per inch for the text sizes, 24 to 480 (default 96)."),
        QStringLiteral("n"));
    const QCommandLineOption format(QStringLiteral("format"),
        QStringLiteral("Sheet file format: jpeg or png, one file per sheet, or pdf, one file "
                       "(name.pdf) with one page per sheet (default jpeg)."),
        QStringLiteral("format"));
    const QCommandLineOption paper(QStringLiteral("paper"),
        QStringLiteral("PDF page size: sheet (each page the sheet's size at --dpi), a4 or letter "
                       "(the sheet centred, shrunk to fit inside 10 mm margins) (default sheet). With "
                       "--layout print the paper of every format: a4 (default), a3, a5, letter, legal, "
                       "tabloid, or WxHmm or WxHin."),
        QStringLiteral("paper"));
    const QCommandLineOption jobs(QStringLiteral("jobs"),
        QStringLiteral("Pictures decoded at once, 1 to 256; 1 decodes on the run's own thread "
                       "(default: one per core)."),
        QStringLiteral("n"));
    const QCommandLineOption keepGoing(QStringLiteral("keep-going"),
        QStringLiteral("Pass over pictures that cannot be opened or decoded, draw all others, "
                       "list the ones passed over at the end and exit with status 3."));
    const QCommandLineOption autoOrient(QStringLiteral("auto-orient"),
        QStringLiteral("Show each picture upright as its EXIF orientation says."));
    const QCommandLineOption smooth(QStringLiteral("smooth"),
        QStringLiteral("Shrink pictures by averaging their pixels, not by picking one of them."));
    const QCommandLineOption formats(QStringLiteral("formats"),
        QStringLiteral("Picture formats to take from FOLDER: all, or a comma list of jpeg, png, tiff, "
                       "webp, heif and raw, or of the files' extensions (jpg, tif, heic, avif, dng, "
                       "nef, ...) (default jpeg)."),
        QStringLiteral("list"));
    const QCommandLineOption srgb(QStringLiteral("srgb"),
        QStringLiteral("Convert pictures to sRGB from the ICC profile they embed, or from Adobe RGB "
                       "when their EXIF says so; pictures without either are drawn as they are."));
    const QCommandLineOption previews(QStringLiteral("previews"),
        QStringLiteral("Draw a picture from the preview it embeds (a JPEG's EXIF thumbnail) when that "
                       "is at least the thumbnail's size and of the picture's shape: much faster, "
                       "perhaps less sharp."));
    const QCommandLineOption label(QStringLiteral("label"),
        QStringLiteral("A line under each thumbnail, in place of the name and size lines; give it "
                       "once per line. Fields in braces: {name}, {stem}, {width}, {height}, "
                       "{filesize}, {taken} or {taken:strftime format} (default %Y-%m-%d %H:%M; "
                       "%z the picture's offset), {camera} (the model, after the make unless it "
                       "names it), {make}, {model}, {lens}, {exposure}, {aperture}, {iso}, "
                       "{focal}, {folder}, {number}, {format} (jpeg, png, tiff, webp, heif or raw); "
                       "'{{' and '}}' for braces. A field the picture lacks shows nothing. Lines too "
                       "wide are cut with an ellipsis, names in the middle, and the space between "
                       "rows grows to hold them all."),
        QStringLiteral("template"));
    const QCommandLineOption footer(QStringLiteral("footer"),
        QStringLiteral("The line at each sheet's foot, with {caption}, {page}, {pages}, {folder}, "
                       "{count} (pictures in the run) and {date} or {date:strftime format} (the "
                       "run's date) (default \"{caption} (Page {page} of {pages})\")."),
        QStringLiteral("template"));
    const QCommandLineOption sort(QStringLiteral("sort"),
        QStringLiteral("Order of the pictures: name, taken (EXIF capture time with its offset, a "
                       "time without one read as UTC; pictures without one last, by modification "
                       "time), modified or size; ties in name order (default name)."),
        QStringLiteral("order"));
    const QCommandLineOption fit(QStringLiteral("fit"),
        QStringLiteral("Cut the name and size lines (or the --label lines) to the thumbnail's cell "
                       "with an ellipsis, names in the middle, a space's width apart from their "
                       "neighbours, the space between rows grown to hold them."));
    const QCommandLineOption reverse(QStringLiteral("reverse"),
        QStringLiteral("Turn the order of the pictures back to front."));
    const QCommandLineOption config(QStringLiteral("config"),
        QStringLiteral("Read the sheet options of FILE first, as the window's Options dialog saves "
                       "them (~/.config/Varnello/Varnello.conf), then those given here; its "
                       "recursive, exclude, output and manifest act as those options do. Without "
                       "it no file is read, so the window's options never change a script's "
                       "sheets."),
        QStringLiteral("file"));
    const QCommandLineOption dryRun(QStringLiteral("dry-run"),
        QStringLiteral("List the pictures and the sheets a run would write; write nothing."));
    const QCommandLineOption quiet(QStringLiteral("quiet"),
        QStringLiteral("Print nothing but errors."));
    const QCommandLineOption recursive(QStringLiteral("recursive"),
        QStringLiteral("Make sheets for every folder under FOLDER that holds pictures, each in its "
                       "own folder (hidden folders are passed over)."));
    const QCommandLineOption exclude(QStringLiteral("exclude"),
        QStringLiteral("With --recursive, leave out the folders and files whose path relative to "
                       "FOLDER matches the glob; a glob without '/' matches any name. Repeatable."),
        QStringLiteral("glob"));
    const QCommandLineOption followLinks(QStringLiteral("follow-links"),
        QStringLiteral("With --recursive, enter symbolic links to folders (no folder is entered "
                       "twice)."));
    const QCommandLineOption output(QStringLiteral("output"),
        QStringLiteral("Write the sheets into DIR, in a tree mirroring FOLDER's, and nothing into "
                       "FOLDER."),
        QStringLiteral("dir"));
    const QCommandLineOption shard(QStringLiteral("shard"),
        QStringLiteral("With --recursive, make only the K-th of N disjoint parts of the folders; "
                       "'auto' takes K and N from a Slurm job array or a Kubernetes Indexed Job "
                       "(JOB_COMPLETION_INDEX with %1).").arg(QLatin1String(shardCountVariable)),
        QStringLiteral("K/N|auto"));
    const QCommandLineOption manifest(QStringLiteral("manifest"),
        QStringLiteral("Beside each folder's sheets, write NAME.manifest.jsonl: the cell of every "
                       "picture, its size, time and SHA-256, and the settings; a folder whose "
                       "manifest matches its pictures and the settings is left as it is."));
    const QCommandLineOption force(QStringLiteral("force"),
        QStringLiteral("With --manifest, remake every folder's sheets, up to date or not."));
    const QCommandLineOption verify(QStringLiteral("verify"),
        QStringLiteral("Read every picture again and report, per folder, the files missing, "
                       "changed or new since its manifest; write nothing. Exit status 4 when "
                       "any differ."));
    const QCommandLineOption html(QStringLiteral("html"),
        QStringLiteral("Beside the sheets, write a web page (NAME.html, Index.html by default) showing "
                       "each sheet with every thumbnail linking to its picture; with --recursive, also "
                       "index.html at the top of the tree (or of --output) linking every folder's page. "
                       "With --shard, each part adds its folders to that page."));
    // The print layout's own options.
    const QCommandLineOption layout(QStringLiteral("layout"),
        QStringLiteral("screen (default): the sheet as always, in pixels; print: the page is the paper, "
                       "--columns and --rows (1 to 20) divide it inside the margins, each picture at "
                       "--ppi, the text set in points."),
        QStringLiteral("layout"));
    const QCommandLineOption landscape(QStringLiteral("landscape"),
        QStringLiteral("With --layout print, the paper turned on its side."));
    const QCommandLineOption margin(QStringLiteral("margin"),
        QStringLiteral("With --layout print, the margin on every side, nothing drawn in it, 0 to 50 "
                       "(default 10)."), QStringLiteral("mm"));
    const QCommandLineOption ppi(QStringLiteral("ppi"),
        QStringLiteral("With --layout print, the pictures' resolution and a raster page's, 150 to 600 "
                       "(default 300)."), QStringLiteral("n"));
    const QCommandLineOption textSize(QStringLiteral("text-size"),
        QStringLiteral("With --layout print, the labels' size in points, 4 to 24 (default 7); header "
                       "and footer 2 points larger."), QStringLiteral("points"));
    const QCommandLineOption header(QStringLiteral("header"),
        QStringLiteral("With --layout print, a line atop each page, with the fields of --footer "
                       "(default none)."), QStringLiteral("template"));
    QList<QCommandLineOption> options = {html, layout, landscape, margin, ppi, textSize, header,
                       thumbSize, columns, rows, hspace, vspace, name, caption, background,
                       foreground, font, border, frame, dpi, format, paper, jobs, keepGoing, autoOrient,
                       smooth, formats, srgb, previews, label, footer, fit, sort, reverse, config, dryRun, quiet,
                       recursive, exclude,
                       followLinks, output, shard, manifest, force, verify};
    parser.addOptions(options);
    options << helpOption << versionOption;
    parser.addPositionalArgument(QStringLiteral("FOLDER"),
                                 QStringLiteral("Folder of the pictures and of the sheets."));

    CommandLineResult result;
    const QString program = QFileInfo(arguments.value(0)).fileName();
    auto usageError = [&](const QString &message) {
        result.exitCode = usageExitCode;
        result.error = QStringLiteral("%1: %2\nTry '%1 --help'.\n").arg(program, message);
        return result;
    };

    if (!parser.parse(arguments)) {
        const QString unknown = unknownOptionText(arguments, options);
        return usageError(unknown.isEmpty() ? parser.errorText() : unknown);
    }
    if (parser.isSet(helpOption)) {
        // Qt names the program as it was started, build path and all.
        QString help = parser.helpText();
        const qsizetype usageEnd = help.indexOf(QStringLiteral(" [options]"));
        if (help.startsWith(QStringLiteral("Usage: ")) && usageEnd > 0)
            help.replace(7, usageEnd - 7, program);
        result.output = help;
        return result;
    }
    if (parser.isSet(versionOption)) {
        result.output = QStringLiteral("%1 %2\n").arg(program, QStringLiteral(VARNELLO_VERSION));
        return result;
    }

    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1)
        return usageError(positional.isEmpty() ? QStringLiteral("no FOLDER given")
                                               : QStringLiteral("give exactly one FOLDER"));

    CommandLineRequest request;
    IndexSettings &settings = request.settings;
    // The file's tree options, which RunOptions does not hold.
    SheetOptions fileOptions;
    // The file's options first: each option given below overrides its own.
    if (parser.isSet(config)) {
        const QString file = parser.value(config);
        const QFileInfo info(file);
        if (!info.isFile() || !info.isReadable())
            return usageError(QStringLiteral("--config: cannot read '%1'").arg(file));
        if (const auto fault = configFileFault(file))
            return usageError(QStringLiteral("--config: '%1' %2").arg(file, *fault));
        QSettings configFile(file, QSettings::IniFormat);
        const SheetOptionsLoad loaded = loadSheetOptions(configFile);
        if (configFile.status() != QSettings::NoError)
            return usageError(QStringLiteral("--config: '%1' is not an options file").arg(file));
        if (!loaded.ok())
            return usageError(QStringLiteral("--config: %1: %2: %3").arg(file, loaded.badKey, loaded.error));
        request.options = loaded.options.toRunOptions(request.options);
        fileOptions = loaded.options;
        if (parser.isSet(label))
            request.options.labels.clear();
    }
    struct NumberOption {
        const QCommandLineOption &option;
        std::int32_t &field;
        std::int32_t low, high, step;
        const char *allowed;
    };
    std::int32_t pixelsPerInch = request.options.pixelsPerInch;
    std::int32_t jobCount = request.options.jobs;
    // The print layout takes from 1 to 20 columns and rows.
    if (parser.isSet(layout) && parser.value(layout) == QLatin1String("print") && !request.options.print)
        request.options.print = PrintOptions{};
    else if (parser.isSet(layout) && parser.value(layout) == QLatin1String("screen"))
        request.options.print.reset();
    else if (parser.isSet(layout) && parser.value(layout) != QLatin1String("print"))
        return usageError(QStringLiteral("--layout must be screen or print, not '%1'").arg(parser.value(layout)));
    const bool printLayout = request.options.print.has_value();
    const std::int32_t gridLow = printLayout ? 1 : 3;
    const std::int32_t gridHigh = printLayout ? printGridLimit : 9;
    const char *gridAllowed = printLayout ? "1 to 20 with --layout print" : "3 to 9";
    const NumberOption numbers[] = {
        {thumbSize, settings.thumbSize, 100, 200, 20, "100, 120, 140, 160, 180 or 200"},
        {columns, settings.thumbsPerRow, gridLow, gridHigh, 1, gridAllowed},
        {rows, settings.thumbRows, gridLow, gridHigh, 1, gridAllowed},
        {hspace, settings.horizontalSpace, 0, 100, 1, "0 to 100"},
        {vspace, settings.verticalSpace, 0, 100, 1, "0 to 100"},
        {dpi, pixelsPerInch, 24, 480, 1, "24 to 480"},
        {jobs, jobCount, 1, 256, 1, "1 to 256"},
    };
    for (const NumberOption &number : numbers) {
        if (!parser.isSet(number.option))
            continue;
        const QString text = parser.value(number.option);
        const auto value = boundedNumber(text, number.low, number.high, number.step);
        if (!value) {
            return usageError(QStringLiteral("--%1 must be %2, not '%3'")
                                  .arg(number.option.names().first(),
                                       QLatin1String(number.allowed), text));
        }
        number.field = *value;
    }
    request.options.pixelsPerInch = pixelsPerInch;
    request.options.jobs = jobCount;

    struct ColourOption {
        const QCommandLineOption &option;
        TColor &field;
    };
    for (const ColourOption &colour : {ColourOption{background, settings.backgroundColor},
                                       ColourOption{foreground, settings.foregroundColor}}) {
        if (!parser.isSet(colour.option))
            continue;
        const QString text = parser.value(colour.option);
        const auto value = standardColorByName(text);
        if (!value) {
            return usageError(QStringLiteral("--%1 must be one of %2, not '%3'")
                                  .arg(colour.option.names().first(), colourNames(), text));
        }
        colour.field = *value;
    }

    if (parser.isSet(format)) {
        const SheetFormatEntry *entry = sheetFormatNamed(parser.value(format));
        if (!entry)
            return usageError(QStringLiteral("--format must be jpeg, png or pdf, not '%1'")
                                  .arg(parser.value(format)));
        request.options.format = entry->format;
    }
    if (const auto fault = parsePrintOptions(parser, request.options, {landscape, margin, ppi, textSize, header},
                                             paper))
        return usageError(*fault);
    if (parser.isSet(paper) && !printLayout) {
        const PaperSizeEntry *entry = paperSizeNamed(parser.value(paper));
        if (!entry)
            return usageError(QStringLiteral("--paper must be sheet, a4 or letter, not '%1'")
                                  .arg(parser.value(paper)));
        request.options.paper = entry->paper;
        if (request.options.format != SheetFormat::Pdf)
            return usageError(QStringLiteral("--paper sizes the pages of a PDF: give it with --format pdf"));
    }

    if (const auto fault = labelLinesFault(parser.values(label).size()))
        return usageError(QStringLiteral("--label: %1").arg(*fault));
    for (const QString &text : parser.values(label)) {
        TemplateParse parsed = parseLabelTemplate(text);
        if (!parsed.result)
            return usageError(QStringLiteral("--label: %1").arg(parsed.error));
        request.options.labels.push_back(std::move(*parsed.result));
    }
    if (parser.isSet(footer)) {
        TemplateParse parsed = parseFooterTemplate(parser.value(footer));
        if (!parsed.result)
            return usageError(QStringLiteral("--footer: %1").arg(parsed.error));
        request.options.footer = std::move(*parsed.result);
    }
    if (parser.isSet(sort)) {
        const PictureSortEntry *entry = pictureSortNamed(parser.value(sort));
        if (!entry)
            return usageError(QStringLiteral("--sort must be name, taken, modified or size, not '%1'")
                                  .arg(parser.value(sort)));
        request.options.sort = entry->sort;
    }
    request.options.reverse = request.options.reverse || parser.isSet(reverse);
    // After the labels, the file's and the command line's: --fit fits them.
    if (parser.isSet(fit) && !request.options.fitLines)
        fitLinesToCells(request.options);

    if (parser.isSet(name))
        settings.indexName = parser.value(name);
    if (const auto fault = baseNameFault(settings.indexName, request.options.format))
        return usageError(*fault);
    if (parser.isSet(caption))
        settings.indexCaption = parser.value(caption);
    if (parser.isSet(font))
        settings.fontName = parser.value(font);
    settings.addBorder = parser.isSet(border);
    settings.addFrame = parser.isSet(frame);
    request.options.keepGoing = request.options.keepGoing || parser.isSet(keepGoing);
    request.options.thumbnails.autoOrient = request.options.thumbnails.autoOrient || parser.isSet(autoOrient);
    request.options.thumbnails.smooth = request.options.thumbnails.smooth || parser.isSet(smooth);
    if (parser.isSet(formats)) {
        const auto set = parsePictureFormats(parser.value(formats));
        if (!set)
            return usageError(QStringLiteral("--formats must be jpeg, png, tiff, webp, heif, raw or all, "
                                             "or a comma list of them, not '%1'")
                                  .arg(parser.value(formats)));
        request.options.thumbnails.formats = *set;
    }
    request.options.thumbnails.srgb = request.options.thumbnails.srgb || parser.isSet(srgb);
    request.options.thumbnails.previews = request.options.thumbnails.previews || parser.isSet(previews);
    request.options.html = request.options.html || parser.isSet(html);
    request.dryRun = parser.isSet(dryRun);
    request.quiet = parser.isSet(quiet);

    if (!mayBeFolder(positional.first()))
        return usageError(QStringLiteral("'%1' is not a folder").arg(positional.first()));
    request.folder = absoluteFolder(positional.first());
    request.givenFolder = positional.first();
    settings.directory = directoryFromFolderText(request.folder);

    request.recursive = parser.isSet(recursive) || fileOptions.recursive;
    // The file's excludes are its own list; those given here come on top.
    if (fileOptions.recursive)
        request.excludes = fileOptions.excludes;
    request.excludes += parser.values(exclude);
    request.followLinks = parser.isSet(followLinks);
    for (const QCommandLineOption *treeOnly : {&exclude, &followLinks, &shard}) {
        if (parser.isSet(*treeOnly) && !request.recursive)
            return usageError(QStringLiteral("--%1 works over a tree: give it with --recursive")
                                  .arg(treeOnly->names().first()));
    }
    if (parser.isSet(output)) {
        if (parser.value(output).isEmpty())
            return usageError(QStringLiteral("--output must name a folder"));
        request.options.outputDirectory = directoryFromFolderText(absoluteFolder(parser.value(output)));
    } else if (!fileOptions.output.isEmpty()) {
        request.options.outputDirectory = directoryFromFolderText(fileOptions.output);
    }
    if (parser.isSet(shard)) {
        const QString text = parser.value(shard);
        if (text == QLatin1String("auto")) {
            try {
                request.shard = shardFromEnvironment([](const char *variable) {
                    return qEnvironmentVariable(variable);
                });
            } catch (const IndexError &error) {
                return usageError(error.message());
            }
        } else {
            request.shard = parseShard(text);
            if (!request.shard)
                return usageError(QStringLiteral("--shard must be K/N with 1 <= K <= N, or auto, "
                                                 "not '%1'").arg(text));
        }
    }
    request.manifest = parser.isSet(manifest) || fileOptions.manifest;
    request.force = parser.isSet(force);
    request.verify = parser.isSet(verify);
    if (request.force && !request.manifest)
        return usageError(QStringLiteral("--force remakes what a manifest says is up to date: "
                                         "give it with --manifest"));
    if (request.recursive && request.options.html
        && htmlPageFileName(settings.indexName) == QLatin1String(treePageFileName))
        return usageError(QStringLiteral("--name %1 would name the top folder's page %2, the tree's front page: "
                                         "choose another name with --recursive --html")
                              .arg(settings.indexName, QLatin1String(treePageFileName)));
    request.treeRun = request.recursive || !request.options.outputDirectory.isEmpty() || request.manifest
                      || request.verify;

    if (request.options.print) {
        const PrintGeometry geometry = runPrintGeometry(settings, request.options);
        if (const auto fault = printLayoutFault(settings, request.options, geometry))
            return usageError(*fault);
    }
    result.request = std::move(request);
    return result;
}

QString shownPath(const CommandLineRequest &request, const QString &path)
{
    if (path == request.folder)
        return quotedName(request.givenFolder);
    const QString &directory = request.settings.directory;
    if (path.startsWith(directory))
        return quotedName(directoryFromFolderText(request.givenFolder) + path.mid(directory.size()));
    return quotedName(path);
}
