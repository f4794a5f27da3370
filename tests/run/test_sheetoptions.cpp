/*
 * Checks that one set of sheet options keeps its meaning in three forms: a SheetOptions value, the
 * RunOptions made from it, and an INI file read through QSettings. The plain tests stay in memory
 * and look at toRunOptions(), summary() and templateError(). The fixture tests put a file into a
 * temporary directory, either with save() or as hand-written text, and compare what load() returns
 * with the value expected. A file with a bad value has to give the defaults, the key at fault and
 * words that help the user.
 */
#include "run/sheetoptions.h"

#include <gtest/gtest.h>

#include <functional>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "picture/pictureformats.h"
#include "run/sheettext.h"

using namespace varnello;

namespace {

// Every option away from its default, templates with the characters an
// INI file quotes or escapes.
SheetOptions everyOptionSet()
{
    SheetOptions options;
    options.format = SheetFormat::Pdf;
    options.paper = PaperSize::Letter;
    options.autoOrient = true;
    options.smooth = true;
    options.keepGoing = true;
    // The first label has a comma, at which an unquoted INI value would be split into a list. The
    // empty third one must keep its place, because the run is expected to have four labels.
    options.labels = {QStringLiteral("{name}, {width} x {height}"), QStringLiteral("\"{camera}\"; 100%"),
                      QString(), QStringLiteral("@{{lens}} = {lens}")};
    options.footer = QStringLiteral("{caption} [{page}/{pages}] {date:%d.%m.%Y}");
    options.sort = PictureSort::Taken;
    options.reverse = true;
    // Starts from the empty set, because the default one already holds a format that would
    // otherwise remain beside Png and Raw.
    options.formats = PictureFormatSet::none();
    options.formats.add(PictureFormat::Png);
    options.formats.add(PictureFormat::Raw);
    options.srgb = true;
    options.previews = true;
    options.fit = true;
    options.html = true;
    options.openWhenDone = true;
    return options;
}

TEST(SheetOptions, DefaultsAreTheRunsOwnAndMakeTodaysRun)
{
    const SheetOptions options;
    EXPECT_TRUE(options.isDefault());
    EXPECT_TRUE(options.summary().isEmpty());
    EXPECT_EQ(options.templateError(), std::nullopt);

    const RunOptions run = options.toRunOptions();
    // The expected values come from a default-constructed RunOptions instead of literals, so a
    // default changed on one side alone makes this test fail.
    const RunOptions engine;
    EXPECT_EQ(run.format, engine.format);
    EXPECT_EQ(run.paper, engine.paper);
    EXPECT_EQ(run.keepGoing, engine.keepGoing);
    EXPECT_EQ(run.thumbnails, engine.thumbnails);
    EXPECT_EQ(run.labels, engine.labels);
    EXPECT_EQ(run.footer, engine.footer);
    EXPECT_EQ(run.sort, engine.sort);
    EXPECT_EQ(run.reverse, engine.reverse);

    // What the front end sets itself passes through untouched.
    RunOptions base;
    base.pixelsPerInch = 120;
    base.jobs = 3;
    base.outputDirectory = QStringLiteral("/out/");
    const RunOptions kept = options.toRunOptions(base);
    EXPECT_EQ(kept.pixelsPerInch, 120);
    EXPECT_EQ(kept.jobs, 3);
    EXPECT_EQ(kept.outputDirectory, QStringLiteral("/out/"));
}

TEST(SheetOptions, EveryOptionReachesTheRunParsedAsTheCommandLineParsesIt)
{
    const SheetOptions options = everyOptionSet();
    const RunOptions run = options.toRunOptions();
    EXPECT_EQ(run.format, SheetFormat::Pdf);
    EXPECT_EQ(run.paper, PaperSize::Letter);
    EXPECT_TRUE(run.keepGoing);
    EXPECT_TRUE(run.thumbnails.autoOrient && run.thumbnails.smooth && run.thumbnails.srgb
                && run.thumbnails.previews);
    EXPECT_EQ(run.thumbnails.formats, options.formats);
    // Stops the test on a wrong count, since the loop below indexes run.labels with the positions
    // of options.labels.
    ASSERT_EQ(run.labels.size(), 4u);
    for (qsizetype i = 0; i < options.labels.size(); ++i)
        EXPECT_EQ(run.labels[std::size_t(i)], *parseLabelTemplate(options.labels[i]).result) << i;
    EXPECT_EQ(run.footer, parseFooterTemplate(*options.footer).result);
    EXPECT_EQ(run.sort, PictureSort::Taken);
    EXPECT_TRUE(run.reverse);
    EXPECT_TRUE(run.fitLines);

    // Fitted without label lines of its own: the name and size lines are
    // the labels, so that the rows make room for them.
    SheetOptions fitted;
    fitted.fit = true;
    const RunOptions fittedRun = fitted.toRunOptions();
    EXPECT_TRUE(fittedRun.fitLines);
    ASSERT_EQ(fittedRun.labels.size(), 2u);
    EXPECT_EQ(fittedRun.labels[0], *parseLabelTemplate(QStringLiteral("{name}")).result);
    EXPECT_EQ(fittedRun.labels[1], *parseLabelTemplate(QStringLiteral("{width} x {height} pixels")).result);
    // The two lines above come from fit alone: without it an empty list of labels stays empty.
    EXPECT_FALSE(SheetOptions{}.toRunOptions().fitLines);
    EXPECT_TRUE(SheetOptions{}.toRunOptions().labels.empty());
    EXPECT_TRUE(run.html);

    // The whole list is compared, so the order counts as well as the wording. Format and paper
    // share the first entry, and the four labels are reported by a single word.
    EXPECT_EQ(options.summary(),
              QStringList({QStringLiteral("PDF LETTER"), QStringLiteral("png,raw"), QStringLiteral("upright"),
                           QStringLiteral("smooth"), QStringLiteral("sRGB"), QStringLiteral("previews"),
                           QStringLiteral("labels"), QStringLiteral("footer"), QStringLiteral("fit"),
                           QStringLiteral("by taken"),
                           QStringLiteral("reversed"), QStringLiteral("keep going"), QStringLiteral("web page"),
                           QStringLiteral("opened when done")}));
}

TEST(SheetOptions, ATemplateThatDoesNotParseIsNamedAsTheCommandLineNamesIt)
{
    SheetOptions options;
    options.labels = {QStringLiteral("{name}"), QStringLiteral("{nmae}")};
    ASSERT_TRUE(options.templateError());
    EXPECT_TRUE(options.templateError()->startsWith(QStringLiteral("Label line 2: ")));
    EXPECT_TRUE(options.templateError()->contains(QStringLiteral("nmae")));

    // The bad label has to go first, so that an error found from here on can only be the footer's.
    options.labels.clear();
    options.footer = QStringLiteral("{page");
    ASSERT_TRUE(options.templateError());
    EXPECT_TRUE(options.templateError()->startsWith(QStringLiteral("Footer: ")));
    // A field of the labels is not one of the footer.
    options.footer = QStringLiteral("{name}");
    EXPECT_TRUE(options.templateError());
    // An empty footer is a valid template, just as an empty label is.
    options.footer = QString();
    EXPECT_EQ(options.templateError(), std::nullopt);
}

// Gives each test a temporary directory and one current options file in it. The counter is part of
// the file name, so fileName(), load() and save targets agree until write() moves on to the next
// file. The directory is removed together with the fixture.
class SheetOptionsFile : public ::testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without its
    // directory.
    void SetUp() override { ASSERT_TRUE(temp.isValid()); }

    QString fileName() const { return temp.filePath(QStringLiteral("Varnello%1.conf").arg(serial)); }

    SheetOptionsLoad load() const
    {
        // The format is named because the native one is not a text file on every platform; on
        // Windows it is the registry.
        QSettings settings(fileName(), QSettings::IniFormat);
        return loadSheetOptions(settings);
    }

    // Each text in a file of its own: QSettings keeps a file it has read,
    // and takes one rewritten to the same size within the same
    // millisecond for unchanged.
    void write(const QByteArray &text)
    {
        // Counted before fileName() is called, so that this function and the load() after it both
        // use the new name.
        ++serial;
        QFile file(fileName());
        // A failure returns from write() only, and the calling test goes on. Its load() then finds
        // no file and gives the defaults. On success the QFile closes at the end of the function,
        // which flushes the text before anything reads it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    QTemporaryDir temp;
    int serial = 0;
};

TEST_F(SheetOptionsFile, WhatIsSavedIsLoadedAgain)
{
    SheetOptions oneLabel;
    // One label with a comma inside must come back as one label, not as two.
    oneLabel.labels = {QStringLiteral("{stem}, {filesize}")};
    oneLabel.formats = PictureFormatSet::all();
    oneLabel.footer = QString();
    SheetOptions twoFormats;
    twoFormats.formats.add(PictureFormat::Heif);
    twoFormats.format = SheetFormat::Png;
    // The rounds share one file, since nothing here calls write(). Each save therefore meets the
    // values of the round before, and the defaults, saved last, must still load as defaults after
    // the other three.
    for (const SheetOptions &options : {everyOptionSet(), oneLabel, twoFormats, SheetOptions{}}) {
        {
            // The block ends the life of this QSettings before load() makes its own; its
            // destructor writes pending changes to the file.
            QSettings settings(fileName(), QSettings::IniFormat);
            options.save(settings);
        }
        const SheetOptionsLoad loaded = load();
        EXPECT_TRUE(loaded.ok()) << loaded.badKey.toStdString() << ": " << loaded.error.toStdString();
        EXPECT_EQ(loaded.options, options) << options.summary().join(u' ').toStdString();
    }
}

TEST_F(SheetOptionsFile, AFileWrittenByHandReadsLikeTheCommandLine)
{
    // Format names are read without regard to case, and a single plain text becomes a list of one
    // label. The quotes around jpeg,webp keep QSettings from splitting the value at the comma.
    write("[options]\nformat=PNG\nsmooth=true\nlabels={name}\nsort=size\nformats=\"jpeg,webp\"\n");
    const SheetOptionsLoad loaded = load();
    ASSERT_TRUE(loaded.ok()) << loaded.badKey.toStdString();
    SheetOptions expected;
    expected.format = SheetFormat::Png;
    expected.smooth = true;
    expected.labels = {QStringLiteral("{name}")};
    expected.sort = PictureSort::Size;
    // Only Webp is added, because jpeg is already in the default set.
    expected.formats.add(PictureFormat::Webp);
    EXPECT_EQ(loaded.options, expected);

    // No file, or a file without the group: the defaults.
    QFile::remove(fileName());
    EXPECT_TRUE(load().ok());
    EXPECT_TRUE(load().options.isDefault());
}

TEST_F(SheetOptionsFile, ABadValueNamesItsKeyAndGivesTheDefaults)
{
    // One line of the file, the full key expected in badKey with its group, and a fragment the
    // message must contain.
    struct Case
    {
        const char *line;
        const char *key;
        const char *words;
    };
    // An empty value is an error and not the same as a missing key: reverse= and formats= are
    // rejected, while a key left out takes its default. Templates are parsed during loading too,
    // so a misspelt field is found here and not first in the run.
    const Case cases[] = {
        {"format=gif", "options/format", "jpeg, png or pdf"},
        {"paper=a3", "options/paper", "sheet, a4 or letter"},
        {"smooth=yes", "options/smooth", "true or false"},
        {"reverse=", "options/reverse", "true or false"},
        {"labels={nmae}", "options/labels", "nmae"},
        {"footer={name}", "options/footer", "name"},
        {"sort=date", "options/sort", "name, taken, modified or size"},
        {"formats=jpeg,gif", "options/formats", "jpeg,gif"},
        {"formats=", "options/formats", "format names"},
    };
    for (const Case &c : cases) {
        // A good value beside the bad one is not taken either.
        write(QByteArray("[options]\nsrgb=true\n") + c.line + "\n");
        const SheetOptionsLoad loaded = load();
        EXPECT_EQ(loaded.badKey, QLatin1String(c.key)) << c.line;
        EXPECT_TRUE(loaded.error.contains(QLatin1String(c.words))) << c.line << ": " << loaded.error.toStdString();
        EXPECT_TRUE(loaded.options.isDefault()) << c.line;
    }
}

} // namespace

namespace {

// The print layout with every choice away from its default.
SheetOptions printOptionsSet()
{
    SheetOptions options;
    options.printLayout = true;
    options.format = SheetFormat::Png;
    // Paper and margin are counted in thousandths of a millimetre: 101600 by 152400 is the 101.6 x
    // 152.4 mm that summary() shows, and the margin of 6500 is 6.5 mm.
    options.printPaper = PrintPaper{101600, 152400};
    options.landscape = true;
    options.margin = 6500;
    options.pixelsPerInch = 450;
    options.textSize = 9;
    options.header = QStringLiteral("{folder}, {date:%d.%m.%Y}; page {page}");
    return options;
}

} // namespace

// The print layout goes through the file and reaches the run; the screen
// layout keeps its paper while the print layout's choices wait.
TEST_F(SheetOptionsFile, ThePrintLayoutIsSavedLoadedAndReachesTheRun)
{
    // Landscape, margin, resolution, text size and header keep their unusual values here, and must
    // survive the file although the screen layout does not use them.
    SheetOptions waiting = printOptionsSet();
    waiting.printLayout = false;
    waiting.format = SheetFormat::Pdf;
    // The one paper key holds the paper of the layout in force.
    waiting.paper = PaperSize::Letter;
    // Any other print paper would be lost on saving, and the comparison after loading would fail.
    waiting.printPaper = SheetOptions{}.printPaper;
    for (const SheetOptions &options : {printOptionsSet(), waiting}) {
        {
            QSettings settings(fileName(), QSettings::IniFormat);
            options.save(settings);
        }
        const SheetOptionsLoad loaded = load();
        EXPECT_TRUE(loaded.ok()) << loaded.badKey.toStdString() << ": " << loaded.error.toStdString();
        EXPECT_EQ(loaded.options, options) << options.summary().join(u' ').toStdString();
    }

    const RunOptions run = printOptionsSet().toRunOptions();
    // Has to be fatal, because the lines below dereference run.print.
    ASSERT_TRUE(run.print);
    EXPECT_EQ(run.print->paper, (PrintPaper{101600, 152400}));
    EXPECT_TRUE(run.print->landscape);
    EXPECT_EQ(run.print->margin, 6500);
    EXPECT_EQ(run.print->pixelsPerInch, 450);
    EXPECT_EQ(run.print->textSize, 9);
    ASSERT_TRUE(run.print->header);
    EXPECT_EQ(run.print->headerText, *printOptionsSet().header);
    EXPECT_FALSE(waiting.toRunOptions().print);
    EXPECT_TRUE(printOptionsSet().summary().contains(QStringLiteral("print 101.6X152.4MM landscape, 450 ppi")))
        << printOptionsSet().summary().join(u',').toStdString();

    // With layout=print the paper key is looked up among the print papers, ignoring case, and the
    // screen paper stays at its default. The margin is written in millimetres, so 5 becomes 5000.
    write("[options]\nlayout=print\npaper=A3\nppi=600\nmargin=5\n");
    const SheetOptionsLoad byHand = load();
    ASSERT_TRUE(byHand.ok()) << byHand.error.toStdString();
    EXPECT_TRUE(byHand.options.printLayout);
    EXPECT_EQ(byHand.options.printPaper, *parsePrintPaper("a3"));
    EXPECT_EQ(byHand.options.paper, SheetOptions{}.paper);
    EXPECT_EQ(byHand.options.pixelsPerInch, 600);
    EXPECT_EQ(byHand.options.margin, 5000);

    // Which papers are valid depends on the layout. The message for a6 under layout=print lists a5
    // as a choice, yet paper=a5 by itself is rejected, because without a layout key the screen
    // layout applies.
    const struct {
        const char *lines;
        const char *key;
        const char *words;
    } bad[] = {
        {"layout=poster", "options/layout", "screen or print"},
        {"layout=print\npaper=a6", "options/paper", "a4, a3, a5, letter, legal, tabloid"},
        {"paper=a5", "options/paper", "sheet, a4 or letter"},
        {"margin=60", "options/margin", "0 to 50"},
        {"ppi=100", "options/ppi", "150 to 600"},
        {"text-size=big", "options/text-size", "4 to 24"},
        {"header={name}", "options/header", "name"},
    };
    for (const auto &c : bad) {
        write(QByteArray("[options]\n") + c.lines + "\n");
        const SheetOptionsLoad loaded = load();
        EXPECT_EQ(loaded.badKey, QLatin1String(c.key)) << c.lines;
        EXPECT_TRUE(loaded.error.contains(QLatin1String(c.words))) << c.lines << ": " << loaded.error.toStdString();
        EXPECT_TRUE(loaded.options.isDefault()) << c.lines;
    }
}
