#include "commandline.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include <sys/stat.h>

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/filename.h"
#include "core/indexerror.h"
#include "files/imagefilelist.h"
#include "core/standardcolors.h"
#include "consoletext.h"
#include "picture/pictureformats.h"
#include "output/htmlpage.h"
#include "output/sheetoutput.h"
#include "layout/printlayout.h"
#include "options/optiontable.h"
#include "run/pictureorder.h"
#include "run/printrun.h"
#include "run/sheetoptions.h"
#include "run/sheettext.h"
#include "varnelloversion.h"

using namespace varnello;

namespace {

constexpr int usageExitCode = 2;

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
constexpr qint64 maxConfigBytes = maxOptionsFileBytes;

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
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Writes index sheets (contact sheets) of the JPEG pictures in FOLDER "
                       "(or the formats --formats names) into FOLDER, as Index1.jpg, Index2.jpg, ..."));
    // Our own help option: Qt's adds --help-all, which lists Qt's options.
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Displays this help."));
    parser.addOption(helpOption);
    const QCommandLineOption versionOption = parser.addVersionOption();
    QList<QCommandLineOption> options;
    for (const OptionRow &row : optionRows()) {
        if (!row.help.isEmpty())
            options << QCommandLineOption(QLatin1String(row.name), optionHelp(row), QLatin1String(row.valueName));
    }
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

    const auto given = [&](const OptionRow &row) { return parser.isSet(QLatin1String(row.name)); };
    const auto valueOf = [&](const OptionRow &row) { return parser.value(QLatin1String(row.name)); };
    // The value as typed, no space around it: the file forgives what the
    // command line never took.
    const auto typedValue = [&](const OptionRow &row, const QString &text) -> std::optional<QVariant> {
        const auto value = optionValue(row, text);
        if (!value || text != text.trimmed())
            return std::nullopt;
        return value;
    };
    // "--ppi must be 150 to 600, not 'x'".
    const auto refused = [&](const OptionRow &row, const QString &mustBe) {
        return usageError(QStringLiteral("--%1 must be %2, not '%3'")
                              .arg(QLatin1String(row.name), mustBe, valueOf(row)));
    };

    CommandLineRequest request;
    // Every option the file and the command line share lands here first;
    // the run's options are made from it once all are read.
    OptionSet set;
    // The file's tree options, which RunOptions does not hold.
    SheetOptions fileOptions;
    // The file's options first: each option given below overrides its own.
    const OptionRow &config = optionRow(u"config");
    if (given(config)) {
        const QString file = valueOf(config);
        const QFileInfo info(file);
        if (!info.isFile() || !info.isReadable())
            return usageError(QStringLiteral("--config: cannot read '%1'").arg(file));
        if (const auto fault = configFileFault(file))
            return usageError(QStringLiteral("--config: '%1' %2").arg(file, *fault));
        const SheetOptionsLoad loaded = loadSheetOptions(file);
        if (loaded.unreadable)
            return usageError(QStringLiteral("--config: '%1' is not an options file").arg(file));
        if (!loaded.ok())
            return usageError(QStringLiteral("--config: %1: %2: %3").arg(file, loaded.badKey, loaded.error));
        set.sheet = loaded.options;
        fileOptions = loaded.options;
    }
    std::int32_t jobCount = RunOptions{}.jobs;
    // The print layout takes from 1 to 20 columns and rows.
    const OptionRow &layout = optionRow(u"layout");
    if (given(layout)) {
        const auto value = typedValue(layout, valueOf(layout));
        if (!value || value->toString() != valueOf(layout))
            return refused(layout, optionMustBe(layout));
        layout.put(set, *value);
    }
    const bool printLayout = set.sheet.printLayout;
    for (const char *name : {"thumb-size", "columns", "rows", "hspace", "vspace", "dpi", "jobs"}) {
        const OptionRow &row = optionRow(QLatin1String(name));
        if (!given(row))
            continue;
        const bool grid = row.name == QLatin1String("columns") || row.name == QLatin1String("rows");
        const auto value = grid && printLayout ? boundedNumber(valueOf(row), 1, printGridLimit)
                                               : boundedNumber(valueOf(row), row.low, row.high, row.step);
        if (!value) {
            return refused(row, grid && printLayout
                                    ? QStringLiteral("1 to %1 with --layout print").arg(printGridLimit)
                                    : optionRange(row));
        }
        if (row.put)
            row.put(set, *value);
        else
            jobCount = *value;
    }
    for (const char *name : {"background", "foreground"}) {
        const OptionRow &row = optionRow(QLatin1String(name));
        if (!given(row))
            continue;
        const auto value = optionValue(row, valueOf(row));
        if (!value)
            return refused(row, optionMustBe(row));
        row.put(set, *value);
    }
    const OptionRow &format = optionRow(u"format");
    if (given(format)) {
        const auto value = optionValue(format, valueOf(format));
        if (!value)
            return refused(format, optionMustBe(format));
        format.put(set, *value);
    }

    // The print layout's own options; without the layout, any of them is a
    // usage error.
    const OptionRow &paper = optionRow(u"paper");
    for (const char *name : {"landscape", "margin", "ppi", "text-size", "header"}) {
        if (!printLayout && parser.isSet(QLatin1String(name)))
            return usageError(QStringLiteral("--%1 lays out a printed page: give it with --layout print")
                                  .arg(QLatin1String(name)));
    }
    if (printLayout) {
        const OptionRow &printPaper = optionRow(u"print-paper");
        if (given(paper)) {
            const auto value = typedValue(printPaper, valueOf(paper));
            if (!value)
                return refused(paper, QStringLiteral("%1 with sides of %2 to %3 mm")
                                          .arg(optionMustBe(printPaper))
                                          .arg(smallestPaperSide / 1000)
                                          .arg(largestPaperSide / 1000));
            printPaper.put(set, *value);
        }
        for (const char *name : {"landscape", "margin", "ppi", "text-size"}) {
            const OptionRow &row = optionRow(QLatin1String(name));
            if (!given(row))
                continue;
            if (row.kind == OptionKind::Switch) {
                row.put(set, true);
                continue;
            }
            std::optional<QVariant> value = typedValue(row, valueOf(row));
            if (row.kind == OptionKind::Integer)
                value = boundedNumber(valueOf(row), row.low, row.high, row.step);
            if (!value)
                return refused(row, optionMustBe(row));
            row.put(set, *value);
        }
    }
    // A template refused in the parser's own words: "--footer: unknown field {nmae}".
    const auto templateFault = [&](const OptionRow &row, const QVariant &value) -> std::optional<QString> {
        if (const auto fault = row.fault(value))
            return QStringLiteral("--%1: %2").arg(QLatin1String(row.name), *fault);
        return std::nullopt;
    };
    const OptionRow &header = optionRow(u"header");
    if (printLayout && given(header)) {
        if (const auto fault = templateFault(header, valueOf(header)))
            return usageError(*fault);
        header.put(set, valueOf(header));
    }
    if (given(paper) && !printLayout) {
        const auto value = optionValue(paper, valueOf(paper));
        if (!value)
            return refused(paper, optionMustBe(paper));
        paper.put(set, *value);
        if (set.sheet.format != SheetFormat::Pdf)
            return usageError(QStringLiteral("--paper sizes the pages of a PDF: give it with --format pdf"));
    }

    const OptionRow &label = optionRow(u"label");
    if (given(label)) {
        if (const auto fault = templateFault(label, parser.values(QLatin1String(label.name))))
            return usageError(*fault);
        // The lines given here replace the file's.
        label.put(set, parser.values(QLatin1String(label.name)));
    }
    const OptionRow &footer = optionRow(u"footer");
    if (given(footer)) {
        if (const auto fault = templateFault(footer, valueOf(footer)))
            return usageError(*fault);
        footer.put(set, valueOf(footer));
    }
    const OptionRow &sort = optionRow(u"sort");
    if (given(sort)) {
        const auto value = optionValue(sort, valueOf(sort));
        if (!value)
            return refused(sort, optionMustBe(sort));
        sort.put(set, *value);
    }

    for (const char *name : {"name", "caption", "font"}) {
        const OptionRow &row = optionRow(QLatin1String(name));
        if (given(row))
            row.put(set, valueOf(row));
        if (row.name == QLatin1String("name")) {
            if (const auto fault = baseNameFault(set.settings.indexName, set.sheet.format))
                return usageError(*fault);
        }
    }
    // Switches given turn their option on; the file's stay on without them.
    // --border and --frame are the window's settings, which no file holds.
    for (const OptionRow &row : optionRows()) {
        if (row.kind == OptionKind::Switch && row.put && !row.help.isEmpty() && given(row))
            row.put(set, true);
    }
    const OptionRow &formats = optionRow(u"formats");
    if (given(formats)) {
        const auto value = formats.parse(valueOf(formats));
        if (!value) {
            QStringList names;
            for (const PictureFormatEntry &entry : pictureFormats())
                names << QLatin1String(entry.name);
            return refused(formats, QStringLiteral("%1, or a comma list of them")
                                        .arg(choiceText(names << QStringLiteral("all"))));
        }
        formats.put(set, *value);
    }
    request.settings = set.settings;
    request.options = set.sheet.toRunOptions();
    request.options.pixelsPerInch = set.pixelsPerInch;
    request.options.jobs = jobCount;
    request.dryRun = given(optionRow(u"dry-run"));
    request.quiet = given(optionRow(u"quiet"));
    IndexSettings &settings = request.settings;

    if (!mayBeFolder(positional.first()))
        return usageError(QStringLiteral("'%1' is not a folder").arg(positional.first()));
    request.folder = absoluteFolder(positional.first());
    request.givenFolder = positional.first();
    settings.directory = directoryFromFolderText(request.folder);

    request.recursive = given(optionRow(u"recursive")) || fileOptions.recursive;
    // The file's excludes are its own list; those given here come on top.
    if (fileOptions.recursive)
        request.excludes = fileOptions.excludes;
    request.excludes += parser.values(QStringLiteral("exclude"));
    request.followLinks = parser.isSet(QStringLiteral("follow-links"));
    for (const char *treeOnly : {"exclude", "follow-links", "shard"}) {
        if (parser.isSet(QLatin1String(treeOnly)) && !request.recursive)
            return usageError(QStringLiteral("--%1 works over a tree: give it with --recursive")
                                  .arg(QLatin1String(treeOnly)));
    }
    const OptionRow &output = optionRow(u"output");
    if (given(output)) {
        if (valueOf(output).isEmpty())
            return usageError(QStringLiteral("--output must name a folder"));
        request.options.outputDirectory = directoryFromFolderText(absoluteFolder(valueOf(output)));
    } else if (!fileOptions.output.isEmpty()) {
        request.options.outputDirectory = directoryFromFolderText(fileOptions.output);
    }
    const OptionRow &shard = optionRow(u"shard");
    if (given(shard)) {
        const QString text = valueOf(shard);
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
                return refused(shard, shardMustBe(text));
        }
    }
    request.manifest = set.sheet.manifest;
    request.force = parser.isSet(QStringLiteral("force"));
    request.verify = parser.isSet(QStringLiteral("verify"));
    if (request.force && !request.manifest)
        return usageError(QStringLiteral("--force remakes what a manifest says is up to date: "
                                         "give it with --manifest"));
    if (request.recursive && request.options.html
        && htmlPageFileName(settings.indexName).compare(QLatin1String(treePageFileName), Qt::CaseInsensitive) == 0)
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
