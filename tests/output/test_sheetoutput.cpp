/*
 * Runs whole index runs over small generated pictures and checks the files they leave, above all
 * the PDF, which is compared page by page with the JPEG sheets of an equal run. Poppler's command
 * line tools read the PDF back, so the checks rest on an outside reader and not on the code that
 * wrote it. Each run gets an output folder of its own while an observer records what was reported.
 * Further tests check the file names of sheets, what a failed run leaves behind, and the
 * arithmetic that places a sheet on its page, which need no outside tools.
 */
#include "output/sheetoutput.h"

#include <gtest/gtest.h>

#include <cmath>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "files/imagefilelist.h"
#include "core/indexerror.h"
#include "run/indexrun.h"
#include "picture/jpeg/jpegreader.h"
#include "output/jpegwriter.h"
#include "output/pdfsheetsink.h"
#include "draw/sheetraster.h"

using namespace varnello;

namespace {

// Keeps what the run reports as plain strings in the order of the calls, so tests can compare
// whole lists. Nothing is cleared between runs: an observer used for two runs holds the first
// run's entries, then the second's.
class SilentObserver : public RunObserver
{
public:
    void pictureStarted(std::int32_t index, std::int32_t, const QString &) override
    {
        statuses << QStringLiteral("started %1").arg(index);
    }
    void sheetSaving(const QString &path, std::int32_t) override { statuses << "saving " + path; }
    void sheetWritten(const QString &path, std::int32_t page) override
    {
        sheets << QStringLiteral("%1 page %2").arg(path).arg(page);
        // Looked up during the call, since a check after the run could not tell whether the file
        // was there when it was reported. Each call overwrites the value, so it ends up speaking
        // for the last page only.
        lastSheetOnDisk = QFile::exists(path);
    }
    QStringList statuses;
    QStringList sheets;
    bool lastSheetOnDisk = false;
};

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns void because the fatal assertions need it. They leave only this function, so a failed
// write marks the test as failed but the caller goes on.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A small colourful picture of its own, so the test needs no files.
QByteArray smallJpeg(int seed)
{
    // The size varies with the seed: seed 1 gives 25 x 17, seed 26 gives 29 x 17. The periods 7
    // and 5 share no factor, so 35 consecutive seeds all differ in size.
    SheetRaster raster(24 + seed % 7, 16 + seed % 5);
    for (std::int32_t y = 0; y < raster.height(); ++y) {
        std::uint8_t *row = raster.scanLine(y);
        for (std::int32_t x = 0; x < raster.width(); ++x) {
            // The cast wraps modulo 256, so large seeds are fine: seed 26 at x = 0 gives 1040,
            // stored as 16.
            row[3 * x] = std::uint8_t(x * 10 + seed * 40);
            row[3 * x + 1] = std::uint8_t(y * 15);
            row[3 * x + 2] = std::uint8_t(seed * 9);
        }
    }
    const std::vector<std::uint8_t> bytes = encodeJpeg(raster, false);
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

// Pictures in one folder, sheets written into another per run, so every run
// sees the same list.
struct Pictures
{
    explicit Pictures(int count)
    {
        for (int i = 1; i <= count; ++i) {
            // Padded to two digits, so that order by name is also order by number: p02 comes
            // before p10.
            const QString path = pictures.filePath(QStringLiteral("p%1.jpg").arg(i, 2, 10, QChar(u'0')));
            writeAll(path, smallJpeg(i));
            files << path;
        }
    }

    // Writes into a fresh folder; returns its path with the separator.
    QString run(const RunOptions &options, SilentObserver &observer)
    {
        // Kept in the member list because a temporary folder is deleted with its object. The
        // returned path thus stays valid as long as this Pictures lives, and a test can still read
        // the first run's sheets after a second run.
        outputs.push_back(std::make_unique<QTemporaryDir>());
        IndexSettings settings;
        // The separator is needed because callers append file names directly, as in directory +
        // "Index.pdf".
        settings.directory = outputs.back()->path() + u'/';
        runIndex(settings, files, options, observer);
        return settings.directory;
    }

    QTemporaryDir pictures;
    QStringList files;
    std::vector<std::unique_ptr<QTemporaryDir>> outputs;
};

// Returns the tool's standard output. A tool that does not start, takes over a minute or exits
// with an error is recorded as a test failure and gives an empty string, so callers go on with
// nothing to parse.
QString runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed (poppler-utils installed?): "
                      << process.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

struct PageSize
{
    // In PDF points, 72 to the inch.
    double width;
    double height;
};

// What poppler's pdfinfo reads: one size per page.
std::vector<PageSize> pdfPageSizes(const QString &pdf)
{
    // With a page range pdfinfo prints a "Page N size:" line for each page instead of a single
    // "Page size:" line. The upper bound may lie beyond the last page.
    const QString info = runTool(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"),
                                                           QStringLiteral("-l"), QStringLiteral("1000"), pdf});
    const QRegularExpression pages(QStringLiteral("^Pages:\\s+(\\d+)$"), QRegularExpression::MultilineOption);
    const QRegularExpression size(QStringLiteral("^Page\\s+\\d+ size:\\s+([\\d.]+) x ([\\d.]+) pts"),
                                  QRegularExpression::MultilineOption);
    std::vector<PageSize> sizes;
    for (auto it = size.globalMatch(info); it.hasNext();) {
        const auto match = it.next();
        sizes.push_back({match.captured(1).toDouble(), match.captured(2).toDouble()});
    }
    // Compares the stated page count with the lines matched, so a size line the expression misses
    // shows up here. Empty output passes as 0 and 0, but runTool has then already recorded the
    // failure.
    EXPECT_EQ(pages.match(info).captured(1).toInt(), int(sizes.size())) << info.toStdString();
    return sizes;
}

struct EmbeddedImage
{
    QString encoding;
    int width;
    int height;
    // Resolution as placed on the page, not one stored in the image: the same pixels drawn smaller
    // give a higher value.
    int xPpi;
};

// pdfimages -list, one row per image.
std::vector<EmbeddedImage> pdfImageList(const QString &pdf)
{
    const QStringList lines = runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf})
                                  .split(u'\n', Qt::SkipEmptyParts);
    std::vector<EmbeddedImage> images;
    // The first two lines are the column headings and the dashes under them.
    for (const QString &line : lines.mid(2)) {
        // Split at runs of spaces, the columns used are 3 and 4 for width and height, 8 for the
        // encoding and 12 for the horizontal resolution. Shorter rows are dropped, which the
        // callers' count check then reveals.
        const QStringList f = line.split(u' ', Qt::SkipEmptyParts);
        if (f.size() >= 14)
            images.push_back({f.at(8), f.at(3).toInt(), f.at(4).toInt(), f.at(12).toInt()});
    }
    return images;
}

// An inch is 25.4 mm, so a 10 mm margin is about 28.35 points.
constexpr double pointsPerMillimetre = 72 / 25.4;

} // namespace

// Names are matched whatever their case, and an unknown or empty one gives null. The page number
// goes into the file name for JPEG and PNG, while a PDF holds all pages and ignores it.
TEST(SheetFormats, NamesExtensionsAndFileNames)
{
    const struct {
        const char *name;
        SheetFormat format;
        const char *pageThree;
    } cases[] = {
        {"jpeg", SheetFormat::Jpeg, "/photos/Trip3.jpg"},
        {"JPG", SheetFormat::Jpeg, "/photos/Trip3.jpg"},
        {"png", SheetFormat::Png, "/photos/Trip3.png"},
        {"Pdf", SheetFormat::Pdf, "/photos/Trip.pdf"},
    };
    for (const auto &c : cases) {
        const SheetFormatEntry *entry = sheetFormatNamed(QString::fromLatin1(c.name));
        ASSERT_NE(entry, nullptr) << c.name;
        EXPECT_EQ(entry->format, c.format) << c.name;
        EXPECT_EQ(sheetOutputFileName({QStringLiteral("/photos/Trip"), c.format}, 3),
                  QLatin1String(c.pageThree));
    }
    EXPECT_EQ(sheetFormatNamed(u"gif"), nullptr);
    EXPECT_EQ(sheetFormatNamed(u""), nullptr);
    EXPECT_FALSE(sheetFormatEntry(SheetFormat::Pdf).onePerSheet());
}

// The reverse of sheetOutputFileName: a page number comes back only for a name the writer itself
// would form, else 0. Hence leading zeros, another case of the base name or extension, and "jpeg"
// are refused. Nine digits are the most accepted, so the ten of 1234567890 give 0.
TEST(SheetFormats, PageOfFileName)
{
    const struct {
        const char *fileName;
        const char *baseName;
        SheetFormat format;
        std::int32_t page;
    } cases[] = {
        {"Index1.jpg", "Index", SheetFormat::Jpeg, 1},
        {"Index12.jpg", "Index", SheetFormat::Jpeg, 12},
        {"Index999999999.jpg", "Index", SheetFormat::Jpeg, 999999999},
        {"Index1.png", "Index", SheetFormat::Png, 1},
        {"7.jpg", "", SheetFormat::Jpeg, 7},
        {"Index1.png", "Index", SheetFormat::Jpeg, 0},
        {"Index1.JPG", "Index", SheetFormat::Jpeg, 0},
        {"Index1.jpeg", "Index", SheetFormat::Jpeg, 0},
        {"Index01.jpg", "Index", SheetFormat::Jpeg, 0},
        {"Index0.jpg", "Index", SheetFormat::Jpeg, 0},
        {"Index.jpg", "Index", SheetFormat::Jpeg, 0},
        {"Index1a.jpg", "Index", SheetFormat::Jpeg, 0},
        {"Index 1.jpg", "Index", SheetFormat::Jpeg, 0},
        {"Index-1.jpg", "Index", SheetFormat::Jpeg, 0},
        {"Index1234567890.jpg", "Index", SheetFormat::Jpeg, 0},
        {"index1.jpg", "Index", SheetFormat::Jpeg, 0},
        {"Trip1.jpg", "Index", SheetFormat::Jpeg, 0},
        {"Index.pdf", "Index", SheetFormat::Pdf, 0},
        {"Index1.pdf", "Index", SheetFormat::Pdf, 0},
        {"a.jpg", "a.jpg", SheetFormat::Jpeg, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(sheetPageOfFileName(QString::fromUtf8(c.fileName), QString::fromUtf8(c.baseName), c.format),
                  c.page)
            << c.fileName << " of " << c.baseName;
    }
    // Digits of other scripts are not page numbers.
    EXPECT_EQ(sheetPageOfFileName(QStringLiteral("Index\u0661.jpg"), QStringLiteral("Index"), SheetFormat::Jpeg), 0);
}

// One page per JPEG sheet, of the paper's size, embedding exactly the bytes
// of that sheet, as poppler reads them back.
TEST(PdfOutput, PagesAndEmbeddedSheetsMatchTheJpegSheets)
{
    // The counts sit around the edge of a sheet: 25 pictures just fill one with the default
    // settings, and the 26th starts a second.
    const struct {
        int pictures;
        PaperSize paper;
        double pageWidth; // 0: the sheet's own size at 96 pixels per inch
        double pageHeight;
    } cases[] = {
        {1, PaperSize::Sheet, 0, 0},        {25, PaperSize::Sheet, 0, 0},
        {26, PaperSize::Sheet, 0, 0},       {1, PaperSize::A4, 595.276, 841.89},
        {25, PaperSize::A4, 595.276, 841.89}, {26, PaperSize::A4, 595.276, 841.89},
        {1, PaperSize::Letter, 612, 792},   {25, PaperSize::Letter, 612, 792},
        {26, PaperSize::Letter, 612, 792},
    };
    // Pictures are made once per count and shared by the three paper sizes, while each run still
    // writes into a new folder.
    std::map<int, std::unique_ptr<Pictures>> folders;
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.pictures << " pictures, paper " << int(c.paper));
        auto &pictures = folders[c.pictures];
        if (!pictures)
            pictures = std::make_unique<Pictures>(c.pictures);
        // Shared by both runs, so the PDF's entries follow those of the JPEG run. That is why the
        // checks below look at the end of the lists.
        SilentObserver observer;
        const QString jpegDir = pictures->run({}, observer);
        RunOptions options;
        options.format = SheetFormat::Pdf;
        options.paper = c.paper;
        const QString pdfDir = pictures->run(options, observer);

        EXPECT_EQ(QDir(pdfDir).entryList(QDir::Files), QStringList{QStringLiteral("Index.pdf")});
        EXPECT_EQ(observer.statuses.back(), "saving " + pdfDir + "Index.pdf");
        const QString pdf = pdfDir + "Index.pdf";
        // Sorting by name equals page order here because there are at most two sheets; Index10
        // would sort before Index2.
        const QStringList sheets = QDir(jpegDir).entryList({QStringLiteral("Index*.jpg")}, QDir::Files,
                                                           QDir::Name);
        ASSERT_EQ(sheets.size(), c.pictures > 25 ? 2 : 1);
        // Each page is told with the one file, there by the last page.
        QStringList pagesTold;
        for (qsizetype page = 1; page <= sheets.size(); ++page)
            pagesTold << QStringLiteral("%1 page %2").arg(pdf).arg(page);
        EXPECT_EQ(observer.sheets.mid(observer.sheets.size() - pagesTold.size()), pagesTold);
        EXPECT_TRUE(observer.lastSheetOnDisk);

        const std::vector<PageSize> pages = pdfPageSizes(pdf);
        const std::vector<EmbeddedImage> images = pdfImageList(pdf);
        // Fatal, because the loop below indexes both vectors by sheet number.
        ASSERT_EQ(pages.size(), std::size_t(sheets.size()));
        ASSERT_EQ(images.size(), std::size_t(sheets.size()));
        for (qsizetype i = 0; i < sheets.size(); ++i) {
            const DecodedPicture sheet = decodeJpegFile(jpegDir + sheets.at(i));
            // From pixels to points at 96 pixels per inch: 800 pixels become 600 points.
            const double width = sheet.image.width * 72.0 / 96;
            const double height = sheet.image.height * 72.0 / 96;
            const double expectedWidth = c.pageWidth > 0 ? c.pageWidth : width;
            const double expectedHeight = c.pageHeight > 0 ? c.pageHeight : height;
            EXPECT_NEAR(pages[i].width, expectedWidth, 0.01);
            EXPECT_NEAR(pages[i].height, expectedHeight, 0.01);
            EXPECT_EQ(images[i].encoding, QStringLiteral("jpeg"));
            EXPECT_EQ(images[i].width, sheet.image.width);
            EXPECT_EQ(images[i].height, sheet.image.height);
            // Shrunk to fit inside 10 mm margins, never enlarged.
            double scale = 1;
            if (c.pageWidth > 0) {
                // The smallest factor wins and 1.0 caps it. On A4 about 538.6 points remain
                // between the side margins, so a sheet 1000 pixels or 750 points wide, if bound by
                // its width, is scaled by 0.718 and shows about 134 pixels per inch.
                scale = std::min({1.0, (c.pageWidth - 20 * pointsPerMillimetre) / width,
                                  (c.pageHeight - 20 * pointsPerMillimetre) / height});
            }
            // The tolerance of 1 is for the whole numbers pdfimages prints.
            EXPECT_NEAR(images[i].xPpi, 96 / scale, 1);
        }

        QTemporaryDir extracted;
        // With -j a JPEG stream is written out as it stands, under a .jpg name. Equal bytes
        // therefore prove that the sheet was embedded without being encoded again.
        runTool(QStringLiteral("pdfimages"), {QStringLiteral("-j"), pdf, extracted.filePath(QStringLiteral("page"))});
        const QStringList embedded = QDir(extracted.path()).entryList(QDir::Files, QDir::Name);
        ASSERT_EQ(embedded.size(), sheets.size());
        for (qsizetype i = 0; i < sheets.size(); ++i) {
            EXPECT_TRUE(embedded.at(i).endsWith(QStringLiteral(".jpg"))) << embedded.at(i).toStdString();
            EXPECT_EQ(readAll(extracted.filePath(embedded.at(i))), readAll(jpegDir + sheets.at(i)))
                << "page " << i + 1;
        }
    }
}

// A run that fails part way, before or after the first page, leaves no
// half-written PDF and no temporary file; an earlier PDF stays as it was.
TEST(PdfOutput, FailedRunKeepsTheEarlierPdf)
{
    // Picture 3 fails while the first sheet is being filled; picture 26 is the first of the second
    // sheet, when a page has already gone to the PDF.
    for (int badPicture : {3, 26}) {
        SCOPED_TRACE(badPicture);
        Pictures pictures(26);
        writeAll(pictures.files.at(badPicture - 1), QByteArrayLiteral("not a picture"));
        QTemporaryDir output;
        IndexSettings settings;
        settings.directory = output.path() + u'/';
        {
            // Written through the sink directly, in the order begin, addSheet, finish. Its single
            // tiny sheet differs from anything the run would produce, so a replaced file would be
            // noticed.
            PdfSheetSink earlierSink(settings.directory + "Index.pdf", PaperSize::Sheet, 96);
            earlierSink.begin();
            earlierSink.addSheet(1, SheetRaster(10, 10), false);
            earlierSink.finish();
        }
        const QByteArray earlier = readAll(settings.directory + "Index.pdf");

        RunOptions options;
        options.format = SheetFormat::Pdf;
        SilentObserver observer;
        EXPECT_THROW(runIndex(settings, pictures.files, options, observer), IndexError);
        EXPECT_EQ(QDir(output.path()).entryList(QDir::Files), QStringList{QStringLiteral("Index.pdf")});
        EXPECT_EQ(readAll(settings.directory + "Index.pdf"), earlier);
    }
}

TEST(PdfOutput, UncreatableFileFailsBeforeAnyPictureIsRead)
{
    Pictures pictures(2);
    IndexSettings settings;
    // This folder is never created, so the PDF cannot be opened for writing.
    settings.directory = pictures.pictures.filePath(QStringLiteral("missing")) + u'/';
    RunOptions options;
    options.format = SheetFormat::Pdf;
    SilentObserver observer;
    // Caught by hand and not with EXPECT_THROW, as the message has to be compared too.
    try {
        runIndex(settings, pictures.files, options, observer);
        FAIL() << "no error";
    } catch (const IndexError &error) {
        EXPECT_EQ(error.message(), "Cannot create file " + settings.directory + "Index.pdf");
    }
    // Neither a started picture nor a sheet being saved was reported, so the output is opened
    // ahead of the work.
    EXPECT_TRUE(observer.statuses.isEmpty());
}

TEST(PdfOutput, PagePlacementCentresAndNeverEnlarges)
{
    const double a4Width = 210 * pointsPerMillimetre;
    const double a4Height = 297 * pointsPerMillimetre;
    const double margin = 10 * pointsPerMillimetre;

    // A small sheet keeps its size at the given pixels per inch, centred.
    const PdfPagePlacement small = pdfPagePlacement(460, 320, 96, PaperSize::A4);
    // 460 pixels at 96 per inch are 460 * 72 / 96 = 345 points, and 320 are 240. Both fit inside
    // the margins, so the scale stays 1.
    EXPECT_DOUBLE_EQ(small.width, 345);
    EXPECT_DOUBLE_EQ(small.height, 240);
    EXPECT_DOUBLE_EQ(small.left, (a4Width - 345) / 2);
    EXPECT_DOUBLE_EQ(small.top, (a4Height - 240) / 2);

    // A wide sheet is bound by the side margins, keeping its proportions.
    const PdfPagePlacement wide = pdfPagePlacement(2800, 1000, 96, PaperSize::A4);
    EXPECT_NEAR(wide.left, margin, 1e-9);
    // Unscaled it would be 2100 x 750 points; the width must shrink to about 538.6, which takes
    // the height to about 192.
    EXPECT_NEAR(wide.width, a4Width - 2 * margin, 1e-9);
    EXPECT_NEAR(wide.width / wide.height, 2.8, 1e-9);

    // A tall one by the top and bottom margins, on Letter.
    const PdfPagePlacement tall = pdfPagePlacement(750, 5000, 72, PaperSize::Letter);
    EXPECT_DOUBLE_EQ(tall.pageWidth, 612);
    EXPECT_DOUBLE_EQ(tall.pageHeight, 792);
    EXPECT_NEAR(tall.top, margin, 1e-9);
    // At 72 pixels per inch a pixel is a point, so 750 x 5000 exceeds both limits. The height asks
    // for the stronger shrinking, about 0.147 against 0.74, and decides.
    EXPECT_NEAR(tall.height, 792 - 2 * margin, 1e-9);

    // Without a paper size the page is the sheet itself, with no margins: 750 * 72 / 120 = 450 and
    // 1000 * 72 / 120 = 600 points.
    const PdfPagePlacement own = pdfPagePlacement(750, 1000, 120, PaperSize::Sheet);
    EXPECT_DOUBLE_EQ(own.pageWidth, 450);
    EXPECT_DOUBLE_EQ(own.pageHeight, 600);
    EXPECT_DOUBLE_EQ(own.left, 0);
}
