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
    options.labels = {QStringLiteral("{name}, {width} x {height}"), QStringLiteral("\"{camera}\"; 100%"),
                      QString(), QStringLiteral("@{{lens}} = {lens}")};
    options.footer = QStringLiteral("{caption} [{page}/{pages}] {date:%d.%m.%Y}");
    options.sort = PictureSort::Taken;
    options.reverse = true;
    options.formats = PictureFormatSet::none();
    options.formats.add(PictureFormat::Png);
    options.formats.add(PictureFormat::Raw);
    options.srgb = true;
    options.previews = true;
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
    ASSERT_EQ(run.labels.size(), 4u);
    for (qsizetype i = 0; i < options.labels.size(); ++i)
        EXPECT_EQ(run.labels[std::size_t(i)], *parseLabelTemplate(options.labels[i]).result) << i;
    EXPECT_EQ(run.footer, parseFooterTemplate(*options.footer).result);
    EXPECT_EQ(run.sort, PictureSort::Taken);
    EXPECT_TRUE(run.reverse);
    EXPECT_TRUE(run.html);

    EXPECT_EQ(options.summary(),
              QStringList({QStringLiteral("PDF LETTER"), QStringLiteral("png,raw"), QStringLiteral("upright"),
                           QStringLiteral("smooth"), QStringLiteral("sRGB"), QStringLiteral("previews"),
                           QStringLiteral("labels"), QStringLiteral("footer"), QStringLiteral("by taken"),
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

    options.labels.clear();
    options.footer = QStringLiteral("{page");
    ASSERT_TRUE(options.templateError());
    EXPECT_TRUE(options.templateError()->startsWith(QStringLiteral("Footer: ")));
    // A field of the labels is not one of the footer.
    options.footer = QStringLiteral("{name}");
    EXPECT_TRUE(options.templateError());
    options.footer = QString();
    EXPECT_EQ(options.templateError(), std::nullopt);
}

class SheetOptionsFile : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(temp.isValid()); }

    QString fileName() const { return temp.filePath(QStringLiteral("Varnello%1.conf").arg(serial)); }

    SheetOptionsLoad load() const
    {
        QSettings settings(fileName(), QSettings::IniFormat);
        return loadSheetOptions(settings);
    }

    // Each text in a file of its own: QSettings keeps a file it has read,
    // and takes one rewritten to the same size within the same
    // millisecond for unchanged.
    void write(const QByteArray &text)
    {
        ++serial;
        QFile file(fileName());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    QTemporaryDir temp;
    int serial = 0;
};

TEST_F(SheetOptionsFile, WhatIsSavedIsLoadedAgain)
{
    SheetOptions oneLabel;
    oneLabel.labels = {QStringLiteral("{stem}, {filesize}")};
    oneLabel.formats = PictureFormatSet::all();
    oneLabel.footer = QString();
    SheetOptions twoFormats;
    twoFormats.formats.add(PictureFormat::Heif);
    twoFormats.format = SheetFormat::Png;
    for (const SheetOptions &options : {everyOptionSet(), oneLabel, twoFormats, SheetOptions{}}) {
        {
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
    write("[options]\nformat=PNG\nsmooth=true\nlabels={name}\nsort=size\nformats=\"jpeg,webp\"\n");
    const SheetOptionsLoad loaded = load();
    ASSERT_TRUE(loaded.ok()) << loaded.badKey.toStdString();
    SheetOptions expected;
    expected.format = SheetFormat::Png;
    expected.smooth = true;
    expected.labels = {QStringLiteral("{name}")};
    expected.sort = PictureSort::Size;
    expected.formats.add(PictureFormat::Webp);
    EXPECT_EQ(loaded.options, expected);

    // No file, or a file without the group: the defaults.
    QFile::remove(fileName());
    EXPECT_TRUE(load().ok());
    EXPECT_TRUE(load().options.isDefault());
}

TEST_F(SheetOptionsFile, ABadValueNamesItsKeyAndGivesTheDefaults)
{
    struct Case
    {
        const char *line;
        const char *key;
        const char *words;
    };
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
