#include "options/optiontable.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include "commandline.h"
#include "core/filename.h"
#include "options/inireader.h"
#include "picture/pictureformats.h"
#include "optionsamples.h"
#include "programrun.h"
#include "tree/manifest.h"
#include "testsupport.h"

using namespace varnello;

namespace {

// What the command line needs beside the option for it to mean anything.
QStringList companions(const OptionRow &row)
{
    QStringList arguments;
    if (row.scope == OptionScope::Print || row.name == QLatin1String("layout"))
        arguments << QStringLiteral("--layout") << QStringLiteral("print");
    if (row.name == QLatin1String("paper"))
        arguments << QStringLiteral("--format") << QStringLiteral("pdf");
    if (row.name == QLatin1String("exclude"))
        arguments << QStringLiteral("--recursive");
    return arguments;
}

// The option as typed on the command line.
QStringList flags(const OptionRow &row, const QVariant &value)
{
    // The print paper is --paper with the print layout.
    const QString flag = QStringLiteral("--%1").arg(QLatin1String(
        row.name == QLatin1String("print-paper") ? "paper" : row.name));
    if (row.kind == OptionKind::Switch)
        return {flag};
    if (row.kind == OptionKind::List && row.name != QLatin1String("formats")) {
        QStringList arguments;
        for (const QString &item : value.toStringList())
            arguments << flag << item;
        return arguments;
    }
    return {flag, optionText(row, value)};
}

// The option's value as a request of the command line holds it.
QVariant requested(const OptionRow &row, const CommandLineRequest &request)
{
    if (row.name == QLatin1String("recursive"))
        return request.recursive;
    if (row.name == QLatin1String("exclude"))
        return request.excludes;
    if (row.name == QLatin1String("manifest"))
        return request.manifest;
    if (row.name == QLatin1String("output"))
        return QDir::cleanPath(request.options.outputDirectory);
    return row.get(optionSetOf(request.settings, request.options));
}

CommandLineRequest parsed(QStringList arguments, const QString &folder)
{
    arguments.prepend(QStringLiteral("varnello-sheets"));
    arguments << folder;
    const CommandLineResult result = parseCommandLine(arguments);
    EXPECT_TRUE(result.request) << arguments.join(u' ').toStdString() << ": " << result.error.toStdString();
    return result.request.value_or(CommandLineRequest{});
}

QJsonValue jsonOf(const OptionRow &row, const QVariant &value)
{
    switch (row.kind) {
    case OptionKind::Switch:
        return value.toBool();
    case OptionKind::Integer:
        return value.toInt();
    case OptionKind::Millimetres:
        return value.toInt() / 1000.0;
    case OptionKind::Colour:
        return qint64(value.toUInt());
    case OptionKind::List:
        return QJsonArray::fromStringList(value.toStringList());
    default:
        return value.toString();
    }
}

// Every option, one by one, from the options file (as the window saves
// it) to the command line, and from the command line to the manifest's
// record: each reaches its place under its one name.
TEST(OptionTable, EveryOptionGoesFromFileToCommandLineToManifest)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("options.conf"));
    for (const OptionRow &row : optionRows()) {
        if (!row.put)
            continue;
        SCOPED_TRACE(row.name);
        const QVariant value = otherValue(row);
        OptionSet set;
        if (row.scope == OptionScope::Print)
            set.sheet.printLayout = true;
        // The file's globs are taken with its sub-folders alone.
        set.sheet.recursive = row.name == QLatin1String("exclude");
        row.put(set, value);
        ASSERT_EQ(row.get(set), value);

        if (row.inFile) {
            QFile::remove(file);
            {
                QSettings settings(file, QSettings::IniFormat);
                set.sheet.save(settings);
            }
            const SheetOptionsLoad loaded = loadSheetOptions(file);
            ASSERT_TRUE(loaded.ok()) << loaded.badKey.toStdString() << ": " << loaded.error.toStdString();
            EXPECT_EQ(loaded.options, set.sheet);
            // The window's own option is no business of the command line.
            if (row.scope != OptionScope::Window) {
                EXPECT_EQ(requested(row, parsed({QStringLiteral("--config"), file}, dir.path())), value);
            }
        }
        if (row.help.isEmpty() && row.name != QLatin1String("print-paper"))
            continue;
        const CommandLineRequest request = parsed(companions(row) + flags(row, value), dir.path());
        EXPECT_EQ(requested(row, request), value);

        if (row.recorded != Recorded::No) {
            const QJsonObject recorded = manifestSettings(request.settings, request.options);
            EXPECT_EQ(recorded.value(QLatin1String(row.name)), jsonOf(row, value));
            EXPECT_NE(recorded, manifestSettings(IndexSettings{}, RunOptions{}));
        }
    }
}

TEST(OptionTable, RangesAndDefaultsInTheHelpComeFromTheRows)
{
    EXPECT_EQ(optionHelp(optionRow("thumb-size")),
              QStringLiteral("Side of each thumbnail's square: 100, 120, 140, 160, 180 or 200 (default 120)."));
    EXPECT_EQ(optionHelp(optionRow("margin")),
              QStringLiteral("With --layout print, the margin on every side, nothing drawn in it, 0 to 50 "
                             "(default 10)."));
    EXPECT_EQ(optionRefusal(optionRow("ppi"), QStringLiteral("1000")),
              QStringLiteral("must be 150 to 600, not '1000'"));
    EXPECT_EQ(optionRefusal(optionRow("paper"), QStringLiteral("a3")),
              QStringLiteral("must be sheet, a4 or letter, not 'a3'"));
}

// The one paper table: the PDF's and the print layout's papers are its
// rows, and a paper both know has the same size in both.
TEST(PaperTable, BothLayoutsNameTheirPapersFromOneTable)
{
    EXPECT_EQ(optionChoices(optionRow("paper")), QStringLiteral("sheet, a4 or letter"));
    EXPECT_EQ(optionChoices(optionRow("print-paper")), QStringLiteral("a4, a3, a5, letter, legal or tabloid"));
    for (const PaperSize paper : {PaperSize::A4, PaperSize::Letter}) {
        const NamedPaper &named = pdfPaper(paper);
        EXPECT_EQ(parsePrintPaper(named.name), named.paper) << named.name;
        EXPECT_EQ(paperSizeNamed(QString::fromLatin1(named.name)), paper);
    }
    EXPECT_EQ(pdfPaper(PaperSize::Sheet).name, std::string_view("sheet"));
    EXPECT_FALSE(parsePrintPaper("sheet"));
}

// The values the bash completion offers after each option, as the table
// has them: the completion reads the options themselves from --help, but
// its lists of values are its own.
TEST(OptionTable, TheCompletionOffersTheValuesOfTheTable)
{
    QFile completion(QStringLiteral(VARNELLO_SOURCE_DIR "/dist/varnello-sheets.bash"));
    ASSERT_TRUE(completion.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(completion.readAll());
    // "        --columns | --rows)\n ... compgen ... -W '3 4 5' ...".
    const QRegularExpression arm(QStringLiteral("\\n\\s*(--[a-z-]+(?: \\| --[a-z-]+)*)\\)[^;]*?-W '([^']*)'"));
    int arms = 0;
    for (const QRegularExpressionMatch &match : arm.globalMatch(text)) {
        const QStringList offered = match.captured(2).split(QRegularExpression(QStringLiteral("\\s+")),
                                                            Qt::SkipEmptyParts);
        for (const QString &flag : match.captured(1).split(QStringLiteral(" | "))) {
            SCOPED_TRACE(flag.toStdString());
            const QString name = flag.mid(2);
            if (name == QLatin1String("shard"))
                continue;
            const OptionRow &row = optionRow(name);
            QStringList expected;
            if (row.kind == OptionKind::Integer) {
                for (std::int32_t value = row.low; value <= row.high; value += row.step)
                    expected << QString::number(value);
            } else if (row.name == QLatin1String("formats")) {
                expected << QStringLiteral("all");
                for (const PictureFormatEntry &entry : pictureFormats())
                    expected << QLatin1String(entry.name);
            } else if (row.name == QLatin1String("paper")) {
                // Either layout's papers.
                for (const NamedPaper &named : papers())
                    expected << QLatin1String(named.name);
            } else {
                expected = row.choices();
            }
            EXPECT_EQ(offered, expected);
            ++arms;
        }
    }
    EXPECT_GE(arms, 9) << "the completion's lists were not found";
}

class OptionsFile : public ::testing::Test
{
protected:
    QString fileName() const { return m_dir.filePath(QStringLiteral("Varnello.conf")); }
    SheetOptionsLoad load(const QString &name) const { return loadSheetOptions(name); }
    void write(const QByteArray &text) const
    {
        QFile file(fileName());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    QTemporaryDir m_dir;
};

// Every option the files of build-28e590c hold away from its default.
SheetOptions earlierBuildsOptions(bool print)
{
    SheetOptions o;
    o.format = SheetFormat::Pdf;
    // The print layout's file lost this paper: it kept the print paper
    // under the one key.
    o.paper = print ? PaperSize::Sheet : PaperSize::Letter;
    o.autoOrient = o.smooth = o.keepGoing = true;
    o.labels = {QStringLiteral("{name}, {width} x {height}"), QStringLiteral("\"{camera}\"; 100%"),
                QStringLiteral("@{{lens}} = {lens}")};
    o.footer = QStringLiteral("{caption} [{page}/{pages}] {date:%d.%m.%Y}");
    o.sort = PictureSort::Taken;
    o.reverse = true;
    o.formats = PictureFormatSet::none();
    o.formats.add(PictureFormat::Png);
    o.formats.add(PictureFormat::Raw);
    o.srgb = o.previews = o.fit = o.html = o.openWhenDone = true;
    o.recursive = true;
    o.excludes = {QStringLiteral("raw"), QStringLiteral("*.tmp")};
    o.output = QStringLiteral("/srv/sheets");
    o.manifest = true;
    if (print) {
        o.printLayout = true;
        o.printPaper = *parsePrintPaper("a3");
        o.landscape = true;
        o.margin = 12500;
        o.pixelsPerInch = 200;
        o.textSize = 9;
        o.header = QStringLiteral("{folder}");
    }
    return o;
}

// Files the window of the earlier build saved, with its spellings
// (labels, open_when_done) and its one paper key, read as it read them;
// saved again, they take the one spelling and read the same.
TEST_F(OptionsFile, FilesOfTheEarlierBuildReadTheSame)
{
    for (const bool print : {false, true}) {
        SCOPED_TRACE(print ? "print" : "screen");
        const QString earlier = testDataPath(print ? QStringLiteral("build-28e590c/options-print.conf")
                                                   : QStringLiteral("build-28e590c/options-screen.conf"));
        const SheetOptionsLoad loaded = load(earlier);
        ASSERT_TRUE(loaded.ok()) << loaded.badKey.toStdString() << ": " << loaded.error.toStdString();
        EXPECT_EQ(loaded.options, earlierBuildsOptions(print));

        QFile::remove(fileName());
        ASSERT_TRUE(QFile::copy(earlier, fileName()));
        QFile(fileName()).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        {
            QSettings settings(fileName(), QSettings::IniFormat);
            loaded.options.save(settings);
        }
        QSettings settings(fileName(), QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("options"));
        for (const char *old : {"labels", "open_when_done"})
            EXPECT_FALSE(settings.contains(QLatin1String(old))) << old;
        settings.endGroup();
        EXPECT_EQ(load(fileName()).options, earlierBuildsOptions(print));
    }
}

// The fault of the one paper key: a PDF paper of letter saved with the
// print layout on came back as the sheet's size.
TEST_F(OptionsFile, ThePdfPaperSurvivesThePrintLayout)
{
    SheetOptions options;
    options.format = SheetFormat::Pdf;
    options.paper = PaperSize::Letter;
    options.printLayout = true;
    options.printPaper = *parsePrintPaper("tabloid");
    {
        QSettings settings(fileName(), QSettings::IniFormat);
        options.save(settings);
    }
    const SheetOptionsLoad loaded = load(fileName());
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded.options.paper, PaperSize::Letter);
    EXPECT_EQ(loaded.options.printPaper, *parsePrintPaper("tabloid"));

    // Turned back to the screen layout, the PDF is on letter again.
    QSettings settings(fileName(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("options/layout"), QStringLiteral("screen"));
    settings.sync();
    EXPECT_EQ(load(fileName()).options.paper, PaperSize::Letter);
}

// Our reader gives every value as Qt's settings read it, for what they
// write (quotes, escapes, commas, '@', letters beyond ASCII) and for what a
// hand may write (comments, escapes Qt never writes, spaces, line breaks in
// quotes).
TEST_F(OptionsFile, OurReaderReadsValuesAsQtsSettingsDo)
{
    const QStringList texts = {QStringLiteral("a, b"), QStringLiteral(" spaced "), QStringLiteral("@x"),
                               QStringLiteral("@@y"), QStringLiteral("tab\there\nand line"),
                               QStringLiteral("ü € \u0001 x"), QStringLiteral("semi;colon = \"quoted\""),
                               QStringLiteral("back\\slash"), QStringLiteral("@Invalid"), QString()};
    {
        QSettings settings(fileName(), QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("options"));
        for (qsizetype i = 0; i < texts.size(); ++i) {
            settings.setValue(QStringLiteral("text%1").arg(i), texts[i]);
            settings.setValue(QStringLiteral("list%1").arg(i), QStringList{texts[i], texts[(i + 1) % texts.size()]});
        }
    }
    QFile file(fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Append));
    // Lines Qt never writes but reads.
    file.write("hand1 = \\x41\\101z  ; a comment\n; a line of comment\nhand2=\"two\nlines\", 3 \n"
               "hand3=  a\\\n  b\nhand4=@Invalid()\nhand5=\"\"\nhand6=,\n");
    file.close();

    const IniContents contents = readIni([&] {
        QFile in(fileName());
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        return in.readAll();
    }());
    ASSERT_TRUE(contents.wellFormed);
    QSettings settings(fileName(), QSettings::IniFormat);
    ASSERT_EQ(contents.entries.size(), std::size_t(settings.allKeys().size()));
    for (const IniEntry &entry : contents.entries) {
        const QString key = entry.section + u'/' + entry.key;
        EXPECT_EQ(entry.value, settings.value(key)) << key.toStdString();
        EXPECT_TRUE(entry.qtKind.isEmpty()) << key.toStdString();
    }
}

// Every line an options file does not hold is a usage error naming the
// file and the key; a value the command line would refuse has its words.
TEST_F(OptionsFile, WhatAnOptionsFileDoesNotHoldIsAUsageErrorNamingTheKey)
{
    const struct
    {
        QByteArray text;
        const char *message;
    } cases[] = {
        {"[options]\ncolums=5\n",
         "options/colums: no such option; --columns is given on the command line, not in the options file"},
        {"[options]\nsmoth=true\n", "options/smoth: no such option; did you mean smooth?"},
        {"[options]\nFormat=png\n", "options/Format: no such option; did you mean format?"},
        {"[options]\nwhatever=1\n", "options/whatever: no such option"},
        {"[options]\nrows=99\n",
         "options/rows: must be 3 to 9, not '99', and is given on the command line (--rows), not in the options file"},
        {"[options]\nthumb-size=7\n", "options/thumb-size: must be 100, 120, 140, 160, 180 or 200, not '7', and is "
                                       "given on the command line (--thumb-size)"},
        {"[options]\ncaption=Trip\n", "options/caption: is given on the command line (--caption), not in the "
                                       "options file"},
        {"[options]\nppi=7\n", "options/ppi: must be 150 to 600, not '7'"},
        {"[Options]\nformat=png\n",
         "Options/format: is in the section [Options]; an options file has the section [options] alone"},
        {"[view]\nzoom=2\n[options]\nformat=png\n", "view/zoom: is in the section [view]"},
        {"format=png\n[options]\nsmooth=true\n", "format: is outside the [options] section"},
        {"[General]\nformat=png\n", "format: is outside the [options] section"},
        // Qt's settings would decode this and ask for gigabytes.
        {"[options]\nformat=@Variant(\\0\\0\\0\\x7f\\xff\\xff\\xff\\xff\\0\\0\\0\\0)\n",
         "options/format: holds a value in Qt's own data form (@Variant), which no option takes"},
        {"[options]\nlabel={name}, \\100DateTime(x)\n", "options/label: holds a value in Qt's own data form "
                                                            "(@DateTime)"},
        {"[options]\nformat png\n", "is not an options file"},
    };
    for (const auto &c : cases) {
        write(c.text);
        const CommandLineResult result = parseCommandLine(
            {QStringLiteral("varnello-sheets"), QStringLiteral("--config"), fileName(), m_dir.path()});
        EXPECT_EQ(result.exitCode, 2) << c.text.toStdString();
        EXPECT_TRUE(result.error.startsWith(QStringLiteral("varnello-sheets: --config: ")))
            << result.error.toStdString();
        EXPECT_TRUE(result.error.contains(fileName())) << result.error.toStdString();
        EXPECT_TRUE(result.error.contains(QLatin1String(c.message))) << result.error.toStdString();
    }
}

// A print page over what the writers take is a usage error before any
// picture is read, given on the command line or in the options file.
TEST_F(OptionsFile, APrintPageTooLargeIsRefusedWithTheLargestThatFits)
{
    write("[options]\nlayout=print\nprint-paper=841x1189mm\nppi=600\n");
    const QString largest = QStringLiteral("at 600 ppi a paper of its proportions may be at most 583x824mm, and "
                                           "841x1189mm takes at most 416 ppi");
    for (const QStringList &arguments :
         {QStringList{QStringLiteral("--layout=print"), QStringLiteral("--paper=841x1189mm"), QStringLiteral("--ppi=600")},
          QStringList{QStringLiteral("--config"), fileName()},
          QStringList{QStringLiteral("--config"), fileName(), QStringLiteral("--landscape"), QStringLiteral("--format=pdf")}}) {
        const CommandLineResult result =
            parseCommandLine(QStringList{QStringLiteral("varnello-sheets")} + arguments + QStringList{m_dir.path()});
        EXPECT_EQ(result.exitCode, 2) << arguments.join(u' ').toStdString();
        EXPECT_TRUE(result.error.contains(largest)) << result.error.toStdString();
    }
    EXPECT_TRUE(parseCommandLine({QStringLiteral("varnello-sheets"), QStringLiteral("--config"), fileName(),
                                  QStringLiteral("--ppi=416"), m_dir.path()})
                    .request);
}

// What the window saves mends a file that holds lines no options file
// holds, so that the window's next start reads it without a word.
TEST_F(OptionsFile, SavingLeavesOnlyTheOptions)
{
    write("[General]\nstray=1\n[options]\ncolums=5\nsmooth=true\n[view]\nzoom=2\n");
    ASSERT_FALSE(load(fileName()).ok());
    SheetOptions options;
    options.smooth = true;
    {
        QSettings settings(fileName(), QSettings::IniFormat);
        options.save(settings);
    }
    const SheetOptionsLoad loaded = load(fileName());
    ASSERT_TRUE(loaded.ok()) << loaded.badKey.toStdString() << ": " << loaded.error.toStdString();
    EXPECT_EQ(loaded.options, options);
}

// A folder whose manifest, sheets and pictures the earlier build left is up
// to date for the same options: its record reads in today's spellings.
TEST(EarlierManifest, AFolderTheEarlierBuildMadeStaysUpToDate)
{
    struct Case
    {
        const char *folder;
        QStringList arguments;
    };
    const Case cases[] = {
        {"manifest-plain", {"--columns", "3", "--rows", "3", "--thumb-size", "100"}},
        {"manifest-screen",
         {"--auto-orient", "--smooth", "--srgb", "--previews", "--label", "{name}", "--label",
          "{width} x {height} {{x}}", "--footer", "{caption} p{page}", "--fit", "--caption", "Today's",
          "--thumb-size", "100", "--columns", "3", "--rows", "3", "--hspace", "10", "--vspace", "30",
          "--background", "silver", "--foreground", "navy", "--frame", "--border", "--dpi", "72", "--formats",
          "jpeg,png", "--sort", "size", "--reverse", "--html"}},
        {"manifest-print",
         {"--layout", "print", "--paper", "a5", "--landscape", "--margin", "12.5", "--ppi", "150", "--text-size",
          "9", "--header", "{folder} {{x}}", "--columns", "2", "--rows", "2", "--format", "pdf", "--auto-orient"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString earlier = testDataPath(QStringLiteral("build-28e590c/%1").arg(QLatin1String(c.folder)));
        for (const QString &name : QDir(earlier).entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(earlier + u'/' + name, dir.filePath(name)));
        const ManifestFile found = readManifest(dir.filePath(QStringLiteral("Index.manifest.jsonl")));
        ASSERT_EQ(found.state, ManifestState::Ours);
        const std::optional<Manifest> &manifest = found.manifest;
        for (const ManifestEntry &entry : manifest->entries)
            ASSERT_TRUE(QFile::copy(testDataPath(entry.name), dir.filePath(entry.name)));
        // The pictures' and the sheets' times as the manifest recorded them.
        const auto stamp = [&](const QString &name, std::int64_t modified) {
            const timespec times[2] = {{modified / 1000000000, modified % 1000000000},
                                       {modified / 1000000000, modified % 1000000000}};
            ASSERT_EQ(::utimensat(AT_FDCWD, encodeFileName(dir.filePath(name)).constData(), times, 0), 0);
        };
        for (const ManifestEntry &entry : manifest->entries)
            stamp(entry.name, entry.stamp.modified);
        for (const ManifestSheet &sheet : manifest->sheets)
            stamp(sheet.name, sheet.stamp.modified);

        QStringList arguments{QStringLiteral("--manifest")};
        for (const QString &argument : c.arguments)
            arguments << argument;
        const QStringList given = arguments;
        const CommandLineRequest request = parsed(given, dir.path());
        EXPECT_EQ(manifest->settings, manifestSettings(request.settings, request.options));
        const ProgramResult run = runProgram(arguments << dir.path());
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(run.out.contains(QStringLiteral(".: up to date\n"))) << run.out.toStdString();
    }
}

} // namespace
