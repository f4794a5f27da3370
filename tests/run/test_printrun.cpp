/*
 * Runs the index program's print layout end to end on small folders of generated JPEGs and reads
 * the written sheets back with other software: poppler's command-line tools for PDFs, Qt's image
 * reader and plain header bytes for JPEG and PNG pages. A test changes the settings and options of
 * a PrintFolder, calls run(), and hands the path it returns to helpers that turn a tool's printed
 * table, or a rendered page, into values to compare. The changes have to come before run(), and
 * before runPrintGeometry() where a test works out the expected boxes itself. The last test calls
 * runIndex() directly, because there the exception is the expected result.
 */
#include "run/printrun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "core/indexerror.h"
#include "core/filename.h"
#include "files/imagefilelist.h"
#include "output/sheetmark.h"
#include "run/sheettext.h"
#include "testpictures.h"

using namespace varnello;

// The print layout's pages as poppler reads them back: page sizes, the
// pictures' pixels and resolution, the text as text, the links, the
// margins left blank; and the raster pages' pixels and density.

namespace {

// Collects the sheets' paths by page number. The map is ordered, so its first entry is the lowest
// page, which PrintFolder::run() relies on.
class QuietObserver : public RunObserver
{
public:
    void sheetWritten(const QString &path, std::int32_t page) override { sheets[page] = path; }
    std::map<std::int32_t, QString> sheets;
};

// Skips the test, saying so, where poppler-utils are not installed.
#define REQUIRE_POPPLER()                                                                     \
    do {                                                                                      \
        if (QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())              \
            GTEST_SKIP() << "skipped: poppler-utils (pdfinfo, pdfimages, pdftotext) missing"; \
    } while (false)

// Returns the tool's standard output read as UTF-8. A failure is recorded without ending the test,
// and the empty string returned then makes the parsers below find nothing, so callers still need
// their own check on what was found.
QString runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    // The wait comes first: it is false when the program could not start or took over 60 seconds,
    // and the exit status and code mean something only once the process has ended.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << process.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// A picture of `width` x `height` in a colour of its own, so that none is
// taken for the paper.
void writePicture(const QString &path, int width, int height)
{
    // The three bytes are 0x20, at most 159 and at most 96 (a width of 1800 gives 54), so none
    // carries into the next and all stay well below the 250 from which a pixel counts as paper.
    const std::vector<std::uint8_t> bytes = encodeRgbJpeg(width, height, [&](int x, int y) {
        return std::uint32_t(0x200000 + ((x * 7 + y * 3) % 160) * 0x100 + (width % 97));
    });
    QFile file(path);
    // ASSERT_TRUE needs a function returning void, and it leaves only this helper: the calling
    // constructor or test goes on without the picture.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

// The order in `pictures` is the order the files are given to the run, so tests match the results
// to this table by index.
struct Picture
{
    QString name;
    int width;
    int height;
};

// Large ones, tall ones, one smaller than any box; names with a space and
// letters outside ASCII.
const Picture pictures[] = {
    {QStringLiteral("a wide one.jpg"), 1800, 1200},
    {QStringLiteral("b.jpg"), 900, 1350},
    {QStringLiteral("c-\u00e9t\u00e9.jpg"), 1000, 1000},
    {QStringLiteral("d-small.jpg"), 120, 90},
    {QStringLiteral("e.jpg"), 1500, 1000},
};

// With its 3 x 2 grid the five pictures fit on one page; tests that need more pages make the grid
// smaller.
class PrintFolder
{
public:
    PrintFolder()
    {
        // The list is built by hand, not by scanning the folder, so a second run() gets the same
        // five pictures although the first left its sheet beside them.
        for (const Picture &picture : pictures) {
            writePicture(dir.filePath(picture.name), picture.width, picture.height);
            files << dir.filePath(picture.name);
        }
        settings.directory = directoryFromFolderText(dir.path());
        settings.thumbsPerRow = 3;
        settings.thumbRows = 2;
        // `print` has to hold a value before any test writes through `options.print->`.
        options.print = PrintOptions{};
        options.format = SheetFormat::Pdf;
        options.jobs = 1;
    }

    // Returns the path of the lowest page, or an empty string when no sheet was reported. It
    // checks with EXPECT_TRUE because ASSERT_TRUE cannot be used in a function that returns a
    // value. An IndexError is not caught here and reaches the test.
    QString run()
    {
        QuietObserver observer;
        EXPECT_TRUE(runIndex(settings, files, options, observer));
        // Replaced, not merged, so after a second run the map holds that run's sheets alone.
        sheets = observer.sheets;
        return sheets.empty() ? QString() : sheets.begin()->second;
    }

    // Deletes the folder when the PrintFolder goes, so the paths in `files` and `sheets` are good
    // only while it lives.
    QTemporaryDir dir;
    QStringList files;
    IndexSettings settings;
    RunOptions options;
    std::map<std::int32_t, QString> sheets;
};

// One row of `pdfimages -list`: the picture's own pixels, its encoding, and the resolution that
// follows from the size it is placed at.
struct EmbeddedImage
{
    int page;
    int width;
    int height;
    QString encoding;
    int xPpi;
    int yPpi;
};

std::vector<EmbeddedImage> pdfImages(const QString &pdf)
{
    std::vector<EmbeddedImage> images;
    const QStringList lines = runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}).split(u'\n');
    // The first two lines are the column heads and a rule. Fields 3 and 4 are width and height, 8
    // the encoding, 12 and 13 the resolution; the empty piece after the last line break has too
    // few fields and is dropped.
    for (const QString &line : lines.mid(2)) {
        const QStringList f = line.split(u' ', Qt::SkipEmptyParts);
        if (f.size() >= 14)
            images.push_back({f.at(0).toInt(), f.at(3).toInt(), f.at(4).toInt(), f.at(8), f.at(12).toInt(),
                              f.at(13).toInt()});
    }
    return images;
}

// Page sizes in points, to pdfinfo's three decimals.
std::vector<std::pair<double, double>> pdfPageSizes(const QString &pdf)
{
    // Given a page range, pdfinfo prints a "Page N size:" line for each page; without one it
    // prints a single "Page size:" line, which the pattern below would not match. Pages after the
    // 100th would not be seen.
    const QString info = runTool(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"),
                                                           QStringLiteral("-l"), QStringLiteral("100"), pdf});
    std::vector<std::pair<double, double>> sizes;
    const QRegularExpression size(QStringLiteral("^Page\\s+\\d+ size:\\s+([\\d.]+) x ([\\d.]+) pts"),
                                  QRegularExpression::MultilineOption);
    for (auto it = size.globalMatch(info); it.hasNext();) {
        const auto match = it.next();
        sizes.emplace_back(match.captured(1).toDouble(), match.captured(2).toDouble());
    }
    return sizes;
}

// Gives an empty string when pdfinfo prints no such line. `field` goes into the pattern unescaped,
// so it must not hold characters special to regular expressions.
QString pdfField(const QString &pdf, const QString &field)
{
    const QString info = runTool(QStringLiteral("pdfinfo"), {pdf});
    const QRegularExpression line(QStringLiteral("^%1:\\s+(.*)$").arg(field), QRegularExpression::MultilineOption);
    return line.match(info).captured(1);
}

// A page rendered grey at `dpi`; lightest is 255.
QImage renderedPage(const QString &pdf, int page, int dpi)
{
    // Removed on return; the image has been read into memory by then.
    QTemporaryDir out;
    const QString base = out.filePath(QStringLiteral("page"));
    // With -singlefile pdftoppm adds no page number to the name, so the result is exactly `base`
    // plus ".png".
    runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                         QString::number(page), QStringLiteral("-r"), QString::number(dpi),
                                         QStringLiteral("-gray"), QStringLiteral("-png"),
                                         QStringLiteral("-singlefile"), pdf, base});
    // If the tool failed there is no file and the image is null, which the caller has to check
    // before counting pixels.
    return QImage(base + QStringLiteral(".png")).convertToFormat(QImage::Format_Grayscale8);
}

// Pixels not white outside the `margin` pixels' inner rectangle.
int inkInMargins(const QImage &page, int margin)
{
    int ink = 0;
    for (int y = 0; y < page.height(); ++y) {
        const uchar *row = page.constScanLine(y);
        for (int x = 0; x < page.width(); ++x) {
            // The rows are read as one byte a pixel, so the page must be Format_Grayscale8. A
            // pixel counts as ink below 250, which lets greys just short of white pass as paper.
            const bool inside = x >= margin && x < page.width() - margin && y >= margin && y < page.height() - margin;
            if (!inside && row[x] < 250)
                ++ink;
        }
    }
    return ink;
}

// Counts over the whole page, margins included. Beside a count of 0 from inkInMargins(), a result
// above zero means that the ink lies within the margins.
int inkInside(const QImage &page)
{
    int ink = 0;
    for (int y = 0; y < page.height(); ++y) {
        const uchar *row = page.constScanLine(y);
        for (int x = 0; x < page.width(); ++x)
            ink += row[x] < 250 ? 1 : 0;
    }
    return ink;
}

} // namespace

// Each paper and orientation gives its exact page, one per sheet, titled
// with the folder's name; nothing is drawn in the margins.
TEST(PrintRun, PdfPagesHaveThePapersSizeAndBlankMargins)
{
    // The skip returns from the function it stands in, so it belongs in the test body itself and
    // not in a helper.
    REQUIRE_POPPLER();
    // `margin` is in thousandths of a millimetre, so 25400 is one inch; the sizes are in points,
    // after turning the paper. A4's 210 mm / 25.4 * 72 gives 595.276.
    const struct {
        const char *paper;
        bool landscape;
        std::int32_t margin;
        double width;
        double height;
    } cases[] = {
        {"a4", false, 10000, 595.276, 841.890},
        {"letter", true, 25400, 792, 612},
        {"a5", true, 5000, 595.276, 419.528},
        {"100x150mm", false, 15000, 283.465, 425.197},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.paper);
        PrintFolder folder;
        folder.options.print->paper = *parsePrintPaper(c.paper);
        folder.options.print->landscape = c.landscape;
        folder.options.print->margin = c.margin;
        // Four cells a page for five pictures, so a second page with a single picture is checked
        // as well.
        folder.settings.thumbsPerRow = 2;
        folder.settings.thumbRows = 2;
        const QString pdf = folder.run();
        const auto sizes = pdfPageSizes(pdf);
        ASSERT_EQ(sizes.size(), 2u);
        for (const auto &[width, height] : sizes) {
            // One step of the third decimal, with a little over for comparing doubles.
            EXPECT_NEAR(width, c.width, 0.0011);
            EXPECT_NEAR(height, c.height, 0.0011);
        }
        EXPECT_EQ(pdfField(pdf, QStringLiteral("Title")), QFileInfo(folder.dir.path()).fileName());
        EXPECT_TRUE(carriesSheetMark(pdf));
        // At 100 dpi, a pixel short of the margin for the renderer's rounding.
        const int margin = int(std::floor(c.margin / 25400.0 * 100)) - 1;
        // For a margin of 10000 the checked strip is 38 pixels wide: 39.37 rounded down, less one.
        for (int page = 1; page <= 2; ++page) {
            const QImage rendered = renderedPage(pdf, page, 100);
            ASSERT_FALSE(rendered.isNull());
            EXPECT_EQ(inkInMargins(rendered, margin), 0) << "page " << page;
            // Keeps an empty page from passing the margin check.
            EXPECT_GT(inkInside(rendered), 1000) << "page " << page;
        }
    }
}

// Over grids and resolutions: every picture is embedded as JPEG with the
// pixels its box at that resolution takes, placed at exactly the asked
// resolution; one smaller than its box keeps its own pixels.
TEST(PrintRun, PicturesAreEmbeddedAtTheAskedResolution)
{
    REQUIRE_POPPLER();
    // With five pictures, 1 x 1 gives five pages and the other grids one.
    const struct {
        std::int32_t columns;
        std::int32_t rows;
        std::int32_t ppi;
    } cases[] = {{3, 2, 300}, {1, 1, 150}, {5, 6, 600}, {2, 3, 200}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows) + " at " + std::to_string(c.ppi));
        PrintFolder folder;
        folder.settings.thumbsPerRow = c.columns;
        folder.settings.thumbRows = c.rows;
        folder.options.print->pixelsPerInch = c.ppi;
        // Uses the same settings and options as the run, so the box in pixels is the one the run
        // should work with; a change made between the two calls would break that.
        const PrintGeometry geometry = runPrintGeometry(folder.settings, folder.options);
        const QString pdf = folder.run();
        const std::vector<EmbeddedImage> images = pdfImages(pdf);
        // Ends the test on a wrong count, since the loop indexes `pictures` by the images'
        // positions.
        ASSERT_EQ(images.size(), std::size(pictures));
        for (std::size_t i = 0; i < images.size(); ++i) {
            const Picture &picture = pictures[i];
            const PictureSize expected = printPictureFit(picture.width, picture.height, geometry.boxWidth,
                                                         geometry.boxHeight);
            SCOPED_TRACE(picture.name.toStdString());
            EXPECT_EQ(images[i].encoding, QStringLiteral("jpeg"));
            EXPECT_EQ(images[i].width, expected.width);
            EXPECT_EQ(images[i].height, expected.height);
            // Pictures fill the pages in order: at 1 x 1 the fifth (i = 4) is on page 5, at 3 x 2
            // all five are on page 1.
            EXPECT_EQ(images[i].page, int(i) / (c.columns * c.rows) + 1);
            // pdfimages rounds the resolution it finds.
            EXPECT_NEAR(images[i].xPpi, c.ppi, 1);
            EXPECT_NEAR(images[i].yPpi, c.ppi, 1);
            // The expected size above comes from the program's own printPictureFit(), so this
            // checks the rule without it: a picture that fits keeps its pixels, and a larger one
            // fills its box in at least one direction.
            if (picture.width <= geometry.boxWidth && picture.height <= geometry.boxHeight) {
                EXPECT_EQ(images[i].width, picture.width);
                EXPECT_EQ(images[i].height, picture.height);
            } else {
                EXPECT_TRUE(images[i].width == geometry.boxWidth || images[i].height == geometry.boxHeight);
            }
        }
    }
}

// The names and sizes are text in an embedded subset font; the header and
// footer too.
TEST(PrintRun, TextIsTypeWithItsFontEmbedded)
{
    REQUIRE_POPPLER();
    PrintFolder folder;
    folder.settings.indexCaption = QStringLiteral("Proofs");
    folder.options.print->header = parseFooterTemplate(QStringLiteral("Folder {folder}, {count} pictures")).result;
    const QString pdf = folder.run();
    // The final "-" sends the text to standard output, which is what runTool() returns.
    const QString text = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    for (const Picture &picture : pictures) {
        EXPECT_TRUE(text.contains(picture.name)) << picture.name.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("%1 x %2 pixels").arg(picture.width).arg(picture.height)));
    }
    EXPECT_TRUE(text.contains(QStringLiteral("Proofs (Page 1 of 1)")));
    EXPECT_TRUE(text.contains(QStringLiteral("Folder %1, 5 pictures").arg(QFileInfo(folder.dir.path()).fileName())));
    // Drops the column heads and the rule. The check that follows makes sure the loop has at least
    // one font to look at.
    const QStringList fonts = runTool(QStringLiteral("pdffonts"), {pdf}).split(u'\n', Qt::SkipEmptyParts).mid(2);
    ASSERT_FALSE(fonts.isEmpty());
    for (const QString &font : fonts) {
        // "name type encoding emb sub uni object ID": embedded, subset.
        const QStringList f = font.split(u' ', Qt::SkipEmptyParts);
        ASSERT_GE(f.size(), 7);
        // Counted from the end, because a type such as "CID TrueType" is two words and shifts the
        // fields from the front. Backwards they are the two parts of the object ID, uni, sub and
        // emb.
        EXPECT_EQ(f.at(f.size() - 5), QStringLiteral("yes")) << font.toStdString();
        EXPECT_EQ(f.at(f.size() - 4), QStringLiteral("yes")) << font.toStdString();
    }
}

// In the narrowest cells the lines are cut with "…", and two neighbours'
// words keep at least a space apart.
TEST(PrintRun, NeighbouringLinesNeverTouchInTheSmallestCells)
{
    REQUIRE_POPPLER();
    PrintFolder folder;
    folder.options.print->paper = *parsePrintPaper("a5");
    folder.settings.thumbsPerRow = 20;
    folder.settings.thumbRows = 5;
    // Wide letters make the names far too long for their cells, and the number comes last, so a
    // name cut at its end loses it.
    for (int i = 0; i < 20; ++i) {
        const QString name = QStringLiteral("WWWWWWWWWWWWWWWWWWWWWWWW_%1.jpg").arg(i, 4, 10, QChar(u'0'));
        writePicture(folder.dir.filePath(name), 400, 300);
        folder.files << folder.dir.filePath(name);
    }
    // Leaves out the fixture's own five pictures, so the twenty long names fill exactly one row of
    // twenty columns.
    folder.files = folder.files.mid(5);
    const PrintGeometry geometry = runPrintGeometry(folder.settings, folder.options);
    // Five rows leave room for pictures on A5; UnusableLayoutIsRefusedBeforeWriting shows that
    // twenty rows of the same width do not.
    ASSERT_TRUE(geometry.usable);
    const QString pdf = folder.run();
    // With -bbox pdftotext gives each word with the corners of its box, in points.
    const QString text = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    const QRegularExpression word(QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" "
                                                 "yMax=\"([\\d.]+)\">([^<]*)</word>"));
    struct Box { double left, top, right, bottom; QString text; };
    std::vector<Box> boxes;
    for (auto it = word.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        boxes.push_back({m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                         m.captured(4).toDouble(), m.captured(5)});
    }
    int cut = 0;
    for (const Box &box : boxes)
        cut += box.text.contains(QChar(0x2026)) ? 1 : 0;
    // At least one cut word for each of the twenty cells on average; without cuts the spacing
    // check would not be looking at full cells.
    EXPECT_GE(cut, 20);
    // A space of 7 pt type is over 1.5 points in any sans face.
    int pairs = 0;
    for (const Box &a : boxes) {
        for (const Box &b : boxes) {
            // Passes over the word itself, words on other lines (tops more than half a point
            // apart) and words that begin further left, so two words of a line are compared once,
            // from the left one.
            if (&a == &b || std::abs(a.top - b.top) > 0.5 || b.left < a.left)
                continue;
            ++pairs;
            EXPECT_GE(b.left - a.right, 1.5) << a.text.toStdString() << " | " << b.text.toStdString();
        }
    }
    // Shows that the loop did compare words: twenty on one line alone would give 190 pairs.
    EXPECT_GT(pairs, 19);
}

// Each cell opens its picture, named relative to the PDF, with the bytes
// of its name percent-encoded; sheets written elsewhere reach back to it.
TEST(PrintRun, CellsLinkToTheirPictures)
{
    REQUIRE_POPPLER();
    // Searches the PDF's raw bytes, so the links have to stand in it uncompressed. Latin-1 turns
    // each byte into one character, so binary data between them cannot upset the search. An
    // address ends at the first closing parenthesis.
    const auto uris = [](const QString &pdf) {
        QFile file(pdf);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QString bytes = QString::fromLatin1(file.readAll());
        QStringList found;
        const QRegularExpression uri(QStringLiteral("/URI \\(([^)]*)\\)"));
        for (auto it = uri.globalMatch(bytes); it.hasNext();)
            found << it.next().captured(1);
        return found;
    };
    // The accented letter is two bytes in UTF-8, hence %C3%A9. The order is that of the pictures.
    const QStringList names{QStringLiteral("a%20wide%20one.jpg"), QStringLiteral("b.jpg"),
                            QStringLiteral("c-%C3%A9t%C3%A9.jpg"), QStringLiteral("d-small.jpg"),
                            QStringLiteral("e.jpg")};
    PrintFolder folder;
    EXPECT_EQ(uris(folder.run()), names);

    QTemporaryDir elsewhere;
    const QString output = elsewhere.filePath(QStringLiteral("sheets/"));
    ASSERT_TRUE(QDir().mkpath(output));
    folder.options.outputDirectory = output;
    const QString pdf = folder.run();
    EXPECT_TRUE(pdf.startsWith(output));
    const QString back = QDir(output).relativeFilePath(folder.dir.path());
    // The way back is a path such as ../../name. The slash is exempt from encoding so that it
    // still separates folders; the names are encoded already and are added as they are.
    QStringList relative;
    for (const QString &name : names)
        relative << QString::fromLatin1(back.toUtf8().toPercentEncoding("/")) + u'/' + name;
    EXPECT_EQ(uris(pdf), relative);
}

// A JPEG or PNG page has the paper's pixels at the asked resolution and
// records it, carries the sheet mark, and keeps the margins blank.
TEST(PrintRun, RasterPagesHaveThePapersPixelsAndRecordTheirDensity)
{
    // The pixels are the paper's size rounded to the nearest: A4 at 150 ppi is 1240.2 x 1753.9, so
    // 1240 x 1754. Landscape swaps the two.
    const struct {
        SheetFormat format;
        const char *paper;
        bool landscape;
        std::int32_t ppi;
        int width;
        int height;
    } cases[] = {
        {SheetFormat::Png, "a4", false, 150, 1240, 1754},
        {SheetFormat::Jpeg, "a4", true, 300, 3508, 2480},
        {SheetFormat::Png, "letter", false, 200, 1700, 2200},
        {SheetFormat::Jpeg, "a5", false, 600, 3496, 4961},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.paper) + " at " + std::to_string(c.ppi));
        PrintFolder folder;
        folder.options.format = c.format;
        folder.options.print->paper = *parsePrintPaper(c.paper);
        folder.options.print->landscape = c.landscape;
        folder.options.print->pixelsPerInch = c.ppi;
        folder.run();
        // Without a sheet for page 1, at(1) below would throw.
        ASSERT_EQ(folder.sheets.size(), 1u);
        const QString path = folder.sheets.at(1);
        EXPECT_TRUE(path.endsWith(c.format == SheetFormat::Png ? QStringLiteral("Index1.png")
                                                               : QStringLiteral("Index1.jpg")));
        EXPECT_TRUE(carriesSheetMark(path));
        const QImage page(path);
        ASSERT_EQ(page.width(), c.width);
        ASSERT_EQ(page.height(), c.height);
        // Turns dots per metre into dots per inch. PNG stores whole dots per metre, so 150 ppi
        // becomes 5906 and reads back as 150.01; hence the tolerance.
        EXPECT_NEAR(page.dotsPerMeterX() * 0.0254, c.ppi, 0.5);
        EXPECT_NEAR(page.dotsPerMeterY() * 0.0254, c.ppi, 0.5);
        if (c.format == SheetFormat::Jpeg) {
            // JFIF: units 1 (per inch) and the density itself.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray head = file.read(20);
            // The start marker, the segment's marker and its length take the first six bytes. The
            // explicit length of 5 keeps the zero byte that ends the identifier.
            EXPECT_EQ(head.mid(6, 5), QByteArray("JFIF\0", 5));
            EXPECT_EQ(int(head.at(13)), 1);
            // The horizontal density, high byte first: 300 is 0x01 and 0x2C. The casts keep a byte
            // over 127 from turning negative where char is signed.
            EXPECT_EQ((std::uint8_t(head.at(14)) << 8) | std::uint8_t(head.at(15)), c.ppi);
        }
        // Ten millimetres in pixels, rounded down: 118 at 300 ppi. The margin is left at the
        // default of PrintOptions here, so that default must keep at least this much blank.
        const int margin = int(10 * c.ppi / 25.4);
        const QImage grey = page.convertToFormat(QImage::Format_Grayscale8);
        EXPECT_EQ(inkInMargins(grey, margin), 0);
        EXPECT_GT(inkInside(grey), 1000);
    }
}

// A layout whose cells cannot hold their lines and a picture, and a page
// larger than the writers take, are refused before anything is written.
TEST(PrintRun, UnusableLayoutIsRefusedBeforeWriting)
{
    // The pixels in the last message follow from paper and resolution: 841 mm / 25.4 * 600 is
    // 19866.1 and 1189 mm gives 28086.6, rounded to 19866 x 28087.
    const struct
    {
        const char *paper;
        std::int32_t grid;
        std::int32_t ppi;
        SheetFormat format;
        const char *words;
    } cases[] = {
        {"a5", 20, 300, SheetFormat::Pdf, "leaves the pictures no room"},
        {"1200x1200mm", 3, 600, SheetFormat::Pdf, "at most 693x693mm, and 1200x1200mm takes at most 346 ppi"},
        {"841x1189mm", 3, 600, SheetFormat::Png, "The print page would be 19866 x 28087 pixels"},
    };
    for (const auto &c : cases) {
        PrintFolder folder;
        folder.options.print->paper = *parsePrintPaper(c.paper);
        folder.options.print->pixelsPerInch = c.ppi;
        folder.options.format = c.format;
        folder.settings.thumbsPerRow = c.grid;
        folder.settings.thumbRows = c.grid;
        QuietObserver observer;
        try {
            // A normal return, whether true or false, goes on to the failure on the next line;
            // only an IndexError counts as a refusal.
            runIndex(folder.settings, folder.files, folder.options, observer);
            ADD_FAILURE() << "no error: " << c.paper;
        } catch (const IndexError &error) {
            EXPECT_TRUE(error.message().contains(QLatin1String(c.words))) << error.what();
        }
        // The fixture's pictures do not begin with "Index", so a match here could only be output
        // of the refused run.
        EXPECT_TRUE(QDir(folder.dir.path()).entryList({QStringLiteral("Index*")}).isEmpty()) << c.paper;
    }
}
