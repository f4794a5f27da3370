/*
 * Checks the HTML page that a run writes beside its index sheets. The first three tests call the
 * helpers for links, text and relative folders directly, with fixed cases. The others fill a
 * PageFolder with pictures, let it call runIndex and look at Index.html on disk afterwards; where
 * cells matter, their rectangles are compared with those the layout functions give. Two tests run
 * twice in one folder, with the page and then without it, so the hashes of the first sheets must
 * be taken before the second run.
 */
#include "output/htmlpage.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "core/filename.h"
#include "core/indexerror.h"
#include "files/imagefilelist.h"
#include "layout/sheetlayout.h"
#include "output/sheetmark.h"
#include "run/indexrun.h"
#include "run/printrun.h"
#include "run/sheettext.h"
#include "testsupport.h"
#include "run/picturescan.h"

using namespace varnello;

namespace {

// Overrides the page callback alone; what else a run reports goes to the handlers of RunObserver.
class QuietObserver : public RunObserver
{
public:
    void pageWritten(const QString &path) override { pages << path; }
    QStringList pages;
};

// A file that cannot be opened reads as empty, so a missing page shows up as a failed content
// check and not as an exception.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes `bytes` at the exact name, which QFile would not keep when it is
// not UTF-8.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    // The bytes go straight to the system call, and O_TRUNC lets a test replace a file that is
    // already there.
    const int fd = ::open(encodeFileName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // A failed ASSERT leaves this helper alone: the failure is recorded, but the calling
    // constructor or test goes on.
    ASSERT_EQ(::write(fd, bytes.constData(), std::size_t(bytes.size())), bytes.size());
    ::close(fd);
}

struct Area
{
    // In pixels of the sheet's image, as left, top, right and bottom.
    SheetRect rect;
    // Still percent-encoded, as it stands in the page.
    QByteArray href;
    // Still HTML-escaped, so compare it with htmlEscaped() text and not with the bare name.
    QString alt;
};

// The areas of the page's maps, in the page's order.
std::vector<Area> areasOf(const QByteArray &page)
{
    // Matches only when the attributes come in this order with these quotes. An area written in
    // another form is skipped, which the tests notice as a wrong number of areas. Neither href nor
    // alt may hold a bare double quote, since the capture ends at the first one.
    static const QRegularExpression area(QStringLiteral(
        "<area shape=\"rect\" coords=\"(\\d+),(\\d+),(\\d+),(\\d+)\" href=\"([^\"]*)\" alt=\"([^\"]*)\""));
    std::vector<Area> areas;
    auto it = area.globalMatch(QString::fromUtf8(page));
    while (it.hasNext()) {
        const auto m = it.next();
        areas.push_back({{m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt()},
                         m.captured(5).toLatin1(), m.captured(6)});
    }
    return areas;
}

// The sheets' hashes, by name.
QMap<QString, QByteArray> sheetHashes(const QString &dir)
{
    // Keyed by name, so comparing two maps finds a sheet that is missing, added or changed. The
    // page itself matches neither filter and may come and go between runs.
    QMap<QString, QByteArray> hashes;
    for (const QString &name : QDir(dir).entryList({QStringLiteral("Index*.jpg"), QStringLiteral("Index*.pdf")}))
        hashes.insert(name, QCryptographicHash::hash(readAll(dir + u'/' + name), QCryptographicHash::Sha256));
    return hashes;
}

// Names that need every kind of care in a link and in the text.
const QStringList awkwardNames = {
    QStringLiteral("a b.jpg"), QStringLiteral("c#1.jpg"), QStringLiteral("d?x=1&y=2.jpg"),
    QStringLiteral("e<b>\".jpg"), QStringLiteral("f'g.jpg"), decodeFileName("h\xE9\xFF.jpg"),
    QStringLiteral("i%41.jpg"), QStringLiteral("j\u00e9.jpg"), QStringLiteral("k.jpg"), QStringLiteral("l.jpg"),
};

// A temporary folder of pictures with the settings and options for running over it. Tests change
// the public members before calling run().
struct PageFolder
{
    explicit PageFolder(const QStringList &names)
    {
        const QByteArray picture = readAll(testDataPath(QStringLiteral("hopper.jpg")));
        // The same picture goes under each name, so the cells can be told apart by their names and
        // places, not by what they show.
        for (const QString &name : names)
            writeBytes(directory() + name, picture);
        settings.directory = directory();
        // Nine cells a sheet: the ten awkward names fill Index1 and leave one picture for Index2,
        // so both a full and a nearly empty sheet are covered.
        settings.thumbsPerRow = 3;
        settings.thumbRows = 3;
        options.jobs = 1;
        options.html = true;
    }
    // QTemporaryDir cannot remove a name that is not UTF-8.
    ~PageFolder()
    {
        // Runs before the member `dir` is destroyed, so the odd names are gone when the folder is
        // removed. The whole list is tried whatever names the folder was built with; unlink just
        // fails for those that are absent, and the result is ignored.
        for (const QString &name : awkwardNames)
            ::unlink(encodeFileName(directory() + name).constData());
    }
    QString directory() const { return directoryFromFolderText(dir.path()); }
    QStringList files() const
    {
        // Scans the folder anew at each call. A second run therefore meets the sheets of the
        // first, and the tests that compare hashes hold only if those sheets are not taken for
        // pictures.
        ImageFileList list;
        scanPictures(list, settings.directory);
        return list.paths();
    }
    void run(QuietObserver &observer) { runIndex(settings, files(), options, observer); }

    QTemporaryDir dir;
    IndexSettings settings;
    RunOptions options;
};

} // namespace

TEST(HtmlPage, LinksArePercentEncodedByteForByte)
{
    const std::pair<QString, QByteArray> cases[] = {
        {QStringLiteral("plain-name_1.~jpg"), "plain-name_1.~jpg"},
        {QStringLiteral("a b.jpg"), "a%20b.jpg"},
        {QStringLiteral("#?&<>\"'%.jpg"), "%23%3F%26%3C%3E%22%27%25.jpg"},
        {QStringLiteral("x:y.jpg"), "x%3Ay.jpg"}, // never read as a scheme
        {QStringLiteral("\u00e9.jpg"), "%C3%A9.jpg"},
        {decodeFileName("caf\xE9.jpg"), "caf%E9.jpg"},
        {QStringLiteral("../pics/a b/"), "../pics/a%20b/"},
    };
    for (const auto &[name, link] : cases)
        EXPECT_EQ(percentEncodedPath(name), link) << name.toStdString();
}

TEST(HtmlPage, TextIsEscapedAndHoldsNoControlCharacters)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("<b>&\"'"), QStringLiteral("&lt;b&gt;&amp;&quot;&#39;")},
        {decodeFileName("caf\xE9"), QStringLiteral("caf\uFFFD")},
        {QStringLiteral("a\u0001b\u007fc"), QStringLiteral("a\uFFFDb\uFFFDc")},
        {QStringLiteral("line\nline"), QStringLiteral("line\nline")},
    };
    for (const auto &[text, escaped] : cases)
        EXPECT_EQ(htmlEscaped(text), escaped);
}

TEST(HtmlPage, RelativeFolders)
{
    // The first folder is where the page lies, the second where the link leads; both end with a
    // slash. The same folder gives an empty text, so a bare file name can follow it.
    EXPECT_EQ(relativeFolder(QStringLiteral("/p/a/"), QStringLiteral("/p/a/")), QString());
    EXPECT_EQ(relativeFolder(QStringLiteral("/p/a/"), QStringLiteral("/p/b/")), QStringLiteral("../b/"));
    // Only the common beginning counts. The two paths share nothing but the root, so the way goes
    // up three folders, although both end in x/y.
    EXPECT_EQ(relativeFolder(QStringLiteral("/out/x/y/"), QStringLiteral("/pics/x/y/")),
              QStringLiteral("../../../pics/x/y/"));
    // From the root there is nothing to go up, so no "../" comes first.
    EXPECT_EQ(relativeFolder(QStringLiteral("/"), QStringLiteral("/pics/")), QStringLiteral("pics/"));
}

// Every cell's area covers the whole cell, links to the very file and is
// named by the cell's lines; the sheets are those a run without the page
// writes, byte for byte.
TEST(HtmlPage, AreasCoverEachCellAndLinkItsPicture)
{
    PageFolder folder(awkwardNames);
    // Listed before the run; the areas are expected in this same order.
    const QStringList files = folder.files();
    QuietObserver observer;
    folder.run(observer);
    const QString pagePath = folder.directory() + QStringLiteral("Index.html");
    EXPECT_EQ(observer.pages, QStringList{pagePath});
    const QByteArray page = readAll(pagePath);
    ASSERT_TRUE(page.startsWith(htmlPageMark));
    EXPECT_TRUE(carriesSheetMark(pagePath));
    EXPECT_TRUE(page.contains("<img src=\"Index1.jpg\" width=\"460\" height=\"660\" usemap=\"#sheet-1\""))
        << page.toStdString();
    EXPECT_TRUE(page.contains("<img src=\"Index2.jpg\""));
    EXPECT_FALSE(page.contains("<script"));

    const std::vector<Area> areas = areasOf(page);
    // Must stop the test on a mismatch, because the loop uses the index of an area to look up its
    // file.
    ASSERT_EQ(areas.size(), std::size_t(files.size()));
    const LayoutSettings layout = runLayoutSettings(folder.settings, folder.options);
    const SheetGeometry geometry = sheetGeometry(layout, std::int32_t(files.size()));
    for (std::size_t i = 0; i < areas.size(); ++i) {
        const QString name = files.at(qsizetype(i)).mid(folder.directory().size());
        // Decoded once and compared as bytes. The name i%41.jpg shows why the percent sign itself
        // has to be encoded: left bare, it would decode to iA.jpg, another file.
        EXPECT_EQ(QByteArray::fromPercentEncoding(areas[i].href), encodeFileName(name));
        EXPECT_TRUE(areas[i].alt.startsWith(htmlEscaped(name) + QStringLiteral(", "))) << areas[i].alt.toStdString();
        // Coordinates start again on each sheet: with nine cells a sheet, the tenth picture (i =
        // 9) is in slot 0 of the second.
        const std::int32_t slot = std::int32_t(i) % geometry.picturesPerSheet;
        const SheetRect frame = frameRect(cellOrigin(slot, geometry.columns, layout.thumbSize, layout.horizontalSpace,
                                                     layout.verticalSpace).x,
                                          cellOrigin(slot, geometry.columns, layout.thumbSize, layout.horizontalSpace,
                                                     layout.verticalSpace).y, layout.thumbSize);
        const SheetRect &a = areas[i].rect;
        // The area may reach past the frame on the other sides but must go strictly below it,
        // since the cell continues under the picture.
        EXPECT_TRUE(a.left <= frame.left && a.top <= frame.top && a.right >= frame.right && a.bottom > frame.bottom)
            << "cell " << i;
        // Short of the next row and of the neighbours.
        EXPECT_LT(a.bottom, frame.bottom + layout.verticalSpace);
        EXPECT_LT(a.right, frame.right + layout.horizontalSpace);
    }

    const QMap<QString, QByteArray> withPage = sheetHashes(folder.dir.path());
    folder.options.html = false;
    // Writes the sheets again under the same names, this time with no page.
    folder.run(observer);
    EXPECT_EQ(sheetHashes(folder.dir.path()), withPage);
    // A page of ours would show other sheets than a later run's: gone.
    EXPECT_FALSE(QFile::exists(pagePath));
}

// What is not ours at the page's name stops the run before anything is
// written, and a run without the page leaves it alone.
TEST(HtmlPage, PageNotOursIsNeitherReplacedNorRemoved)
{
    PageFolder folder({QStringLiteral("a.jpg"), QStringLiteral("b.jpg")});
    const QString pagePath = folder.directory() + QStringLiteral("Index.html");
    writeBytes(pagePath, "<!DOCTYPE html>\n<p>my own page</p>\n");
    QuietObserver observer;
    try {
        folder.run(observer);
        // FAIL returns from the test, so the part below runs only once the refusal has been seen.
        FAIL() << "no error";
    } catch (const IndexError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Will not replace %1: it is not an index sheet written by Varnello")
                                       .arg(pagePath));
    }
    // No sheet yet: the name of the page has to be checked before the first sheet is saved.
    EXPECT_FALSE(QFile::exists(folder.directory() + QStringLiteral("Index1.jpg")));
    folder.options.html = false;
    folder.run(observer);
    EXPECT_TRUE(QFile::exists(folder.directory() + QStringLiteral("Index1.jpg")));
    EXPECT_EQ(readAll(pagePath), QByteArray("<!DOCTYPE html>\n<p>my own page</p>\n"));
}

// Sheets written elsewhere link back to the pictures' folder; a PDF's page
// links its pages and lists the pictures.
TEST(HtmlPage, OtherFolderAndPdf)
{
    PageFolder folder({QStringLiteral("a b.jpg"), QStringLiteral("c.jpg")});
    QTemporaryDir output;
    folder.options.outputDirectory = directoryFromFolderText(output.path());
    folder.options.format = SheetFormat::Pdf;
    // The angle brackets must reach the heading escaped, as &lt;1&gt;.
    folder.settings.indexCaption = QStringLiteral("Trip <1>");
    QuietObserver observer;
    folder.run(observer);
    const QByteArray page = readAll(folder.options.outputDirectory + QStringLiteral("Index.html"));
    const QString toPictures = relativeFolder(folder.options.outputDirectory, folder.directory());
    // Makes sure the case is a real one: with an empty relative path, the links below would pass
    // without leading to another folder.
    ASSERT_TRUE(toPictures.startsWith(QStringLiteral("../")));
    EXPECT_TRUE(page.contains("<a href=\"Index.pdf#page=1\">Index.pdf, page 1</a>")) << page.toStdString();
    EXPECT_TRUE(page.contains("<li><a href=\"" + percentEncodedPath(toPictures) + "a%20b.jpg\">a b.jpg</a>, "));
    EXPECT_TRUE(page.contains("<h2 id=\"page-1\">Trip &lt;1&gt; (Page 1 of 1)</h2>"));
    EXPECT_FALSE(page.contains("<img"));
}

// With labels, each area is named by its picture first, then by the lines
// that say more; an empty line adds nothing.
TEST(HtmlPage, LabelledCellsAreNamedByTheirPictureFirst)
{
    PageFolder folder({QStringLiteral("a.jpg")});
    // The name stands last and the middle label is empty, so the expected "a.jpg, 1" needs the
    // name moved to the front and the empty line dropped. Each template must be one that parses,
    // as its result is dereferenced at once.
    for (const char *label : {"{number}", "", "{name}"})
        folder.options.labels.push_back(*parseLabelTemplate(QString::fromLatin1(label)).result);
    QuietObserver observer;
    folder.run(observer);
    const std::vector<Area> areas = areasOf(readAll(folder.directory() + QStringLiteral("Index.html")));
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_EQ(areas[0].alt, QStringLiteral("a.jpg, 1"));
}

// On printed pages each area is the printed cell, in the page image's
// pixels, the image at the page's size; the pages are those a run without
// the web page writes, byte for byte.
TEST(HtmlPage, PrintedPagesAreasAreThePrintedCells)
{
    PageFolder folder(awkwardNames);
    // Giving `print` a value turns the run from plain sheets to printed pages.
    folder.options.print = PrintOptions{};
    folder.options.print->pixelsPerInch = 150;
    // Six cells a page, so the ten pictures go on to a second page with four.
    folder.settings.thumbsPerRow = 2;
    folder.settings.thumbRows = 3;
    const QStringList files = folder.files();
    QuietObserver observer;
    folder.run(observer);
    const QString pagePath = folder.directory() + QStringLiteral("Index.html");
    EXPECT_EQ(observer.pages, QStringList{pagePath});
    const QByteArray page = readAll(pagePath);
    const PrintGeometry geometry = runPrintGeometry(folder.settings, folder.options);
    for (const char *sheet : {"Index1.jpg", "Index2.jpg"}) {
        EXPECT_TRUE(page.contains(QStringLiteral("<img src=\"%1\" width=\"%2\" height=\"%3\"")
                                      .arg(QLatin1String(sheet))
                                      .arg(geometry.pageWidth)
                                      .arg(geometry.pageHeight)
                                      .toUtf8()))
            << sheet;
    }
    const std::vector<Area> areas = areasOf(page);
    ASSERT_EQ(areas.size(), std::size_t(files.size()));
    for (std::size_t i = 0; i < areas.size(); ++i) {
        const QString name = files.at(qsizetype(i)).mid(folder.directory().size());
        EXPECT_EQ(QByteArray::fromPercentEncoding(areas[i].href), encodeFileName(name));
        EXPECT_TRUE(areas[i].alt.startsWith(htmlEscaped(name) + QStringLiteral(", "))) << areas[i].alt.toStdString();
        // The cell number starts again on each page, so the seventh picture (i = 6) is compared
        // with cell 0.
        const SheetRect cell = printCellRect(geometry, std::int32_t(i) % geometry.picturesPerPage());
        const SheetRect &a = areas[i].rect;
        // Equal on all four sides, where the areas of plain sheets need only cover the frame.
        EXPECT_TRUE(a.left == cell.left && a.top == cell.top && a.right == cell.right && a.bottom == cell.bottom)
            << "cell " << i;
    }

    const QMap<QString, QByteArray> withPage = sheetHashes(folder.dir.path());
    folder.options.html = false;
    folder.run(observer);
    EXPECT_EQ(sheetHashes(folder.dir.path()), withPage);
    EXPECT_FALSE(QFile::exists(pagePath));
}
