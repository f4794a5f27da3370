/*
 * Draws a run's pages as laid out on paper, placing pictures and text by one geometry. That
 * geometry is in pixels while type is measured in points, so m_pages.points() converts wherever
 * the two meet. The constructor plans and checks the geometry before any member that depends on it
 * is built. After begin(), each page goes through startPage(), a drawPicture() or drawFailed() for
 * each slot, and finishPage(), which adds the header and footer before the page goes out.
 */
#include "run/printcomposer.h"

#include <QDir>

#include "core/filename.h"
#include "core/indexerror.h"
#include "run/printrun.h"
#include "run/sheettext.h"

namespace varnello {

namespace {

QString folderNameOf(const QString &directory)
{
    // One trailing slash is dropped so that "/photos/trip/" gives "trip" and not an empty name.
    // The root "/" keeps its slash here and ends up with an empty last component.
    QString folder = directory;
    if (folder.endsWith(u'/') && folder.size() > 1)
        folder.chop(1);
    return displayFileName(folder.mid(folder.lastIndexOf(u'/') + 1));
}

// `path` relative to the folder of the document, as a URI reference: its
// bytes percent-encoded but for the separators.
QString linkTo(const QString &sheetDirectory, const QString &path)
{
    const QString relative = QDir(sheetDirectory).relativeFilePath(path);
    // Encoding keeps characters such as "#" or a space from breaking the reference: "a b/c#1.jpg"
    // becomes "a%20b/c%231.jpg". The result is plain ASCII, so reading it as Latin-1 loses
    // nothing.
    return QString::fromLatin1(encodeFileName(relative).toPercentEncoding("/"));
}

// The plan, or why the layout cannot be made.
PrintGeometry plannedGeometry(const IndexSettings &settings, const RunOptions &options)
{
    const PrintGeometry geometry = runPrintGeometry(settings, options);
    if (const auto fault = printLayoutFault(settings, options, geometry))
        throw IndexError(*fault);
    return geometry;
}

PrintPagesSettings pagesSettings(const IndexSettings &sheetSettings, const QString &shownDirectory,
                                 const RunOptions &options, const PrintGeometry &geometry)
{
    const PrintOptions &print = *options.print;
    const PrintPaper paper = print.paper;
    // Micrometres to points, 72 to the inch, with the sides swapped for landscape: paper ten
    // inches wide comes to 720.
    const double width = (print.landscape ? paper.height : paper.width) * 72.0 / micrometresPerInch;
    const double height = (print.landscape ? paper.width : paper.height) * 72.0 / micrometresPerInch;
    return {sheetSettings.directory + sheetSettings.indexName, options.format, geometry, print.pixelsPerInch,
            width, height, folderNameOf(shownDirectory), sheetSettings.foregroundColor};
}

} // namespace

// Needs options.print to be set. `settings` and `options` are kept as references, so both must
// outlive the composer. The members are initialised in the order they are declared, and m_geometry
// has to stay ahead of m_pageCount and m_pages, which are computed from it. The page count rounds
// up: 25 pictures at 12 a page give (25 + 11) / 12 = 3.
PrintComposer::PrintComposer(const IndexSettings &settings, const IndexSettings &sheetSettings,
                             const QString &shownDirectory, const RunOptions &options, std::int32_t pictureCount,
                             std::time_t date)
    : m_settings(settings), m_options(options), m_print(*options.print),
      m_geometry(plannedGeometry(settings, options)), m_labels(settings.fontName, m_print.textSize),
      m_lines(settings.fontName, m_print.textSize + headerSizeStep),
      m_pageCount((pictureCount + m_geometry.picturesPerPage() - 1) / m_geometry.picturesPerPage()),
      m_pictureCount(pictureCount), m_date(date), m_sheetDirectory(shownDirectory),
      m_pages(pagesSettings(sheetSettings, shownDirectory, options, m_geometry))
{
}

PrintComposer::~PrintComposer() = default;

bool PrintComposer::pageFullAfter(std::int32_t, std::int32_t slot, std::int32_t) const
{
    // Slots count from 0, so with 12 pictures a page slot 11 fills it. A last page with fewer
    // pictures is not reported as full here.
    return slot == m_geometry.picturesPerPage() - 1;
}

void PrintComposer::adjustDecode(ThumbnailOptions &decode) const
{
    // Averaged from the cheapest decode that covers the box: the smooth
    // path, on white paper.
    decode.smooth = true;
    decode.background = 0x00FFFFFF;
    decode.boxWidth = m_geometry.boxWidth;
    decode.boxHeight = m_geometry.boxHeight;
}

void PrintComposer::begin()
{
    m_pages.begin();
}

void PrintComposer::startPage()
{
    m_pages.startPage();
}

void PrintComposer::drawPicture(std::int32_t slot, const SampledPicture &picture, const QString &path,
                                const std::vector<CellLine> &lines)
{
    const RgbImage &image = picture.image;
    // The rectangle depends on the decoded image's own size, while the link below covers the whole
    // cell.
    m_pages.drawPicture(printPictureRect(m_geometry, slot, image.width, image.height), image);
    m_pages.link(printCellRect(m_geometry, slot), linkTo(m_sheetDirectory, path));
    drawLines(slot, lines);
}

void PrintComposer::drawFailed(std::int32_t slot, const QString &, const QString &,
                               const std::vector<CellLine> &lines)
{
    // A failed picture's cell gets text alone, with no image and no link; the lines already carry
    // the name and the reason.
    drawLines(slot, lines);
}

// Each line fitted to its box with "…" and centred in it.
void PrintComposer::drawLines(std::int32_t slot, const std::vector<CellLine> &lines)
{
    const auto widthOf = [this](const QString &text) { return m_labels.width(text); };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const SheetRect box = printLineRect(m_geometry, slot, std::int32_t(i));
        // The type's widths are in points, so the box's width is converted before the text is
        // fitted to it. The centre below is the mean of the two edges, also in points, but the top
        // is passed on in pixels.
        const QString text = fittedTextBy(widthOf, lines[i].text, m_pages.points(box.right - box.left),
                                          lines[i].cut);
        m_pages.drawCentredText(m_labels, m_pages.points(box.left + box.right) / 2, box.top, text);
    }
}

// Header and footer, then the page goes out.
void PrintComposer::finishPage(std::int32_t pageNumber, bool last, bool)
{
    // Header and footer are filled from the same facts, so their page numbers, counts and folder
    // name agree.
    const FooterFacts facts{m_settings.indexCaption, pageNumber, m_pageCount, m_pictureCount,
                            folderNameOf(m_sheetDirectory), m_date};
    const double width = m_pages.points(m_geometry.printable.right - m_geometry.printable.left);
    const auto widthOf = [this](const QString &text) { return m_lines.width(text); };
    if (m_print.header) {
        m_pages.drawText(m_lines, m_pages.points(m_geometry.headerPosition.x), m_geometry.headerPosition.y,
                         fittedTextBy(widthOf, footerText(*m_print.header, facts), width, TextCut::End));
    }
    // Without a footer template the caption and page number are used. The numbers are put into the
    // literal before it is joined to the caption, so a "%1" in the caption stays as typed.
    // Trimming removes the leading space an empty caption leaves: "(Page 2 of 5)".
    const QString footer = m_options.footer
        ? footerText(*m_options.footer, facts)
        : (m_settings.indexCaption + QStringLiteral(" (Page %1 of %2)").arg(pageNumber).arg(m_pageCount)).trimmed();
    m_pages.drawText(m_lines, m_pages.points(m_geometry.footerPosition.x), m_geometry.footerPosition.y,
                     fittedTextBy(widthOf, footer, width, TextCut::End));
    m_pages.finishPage(pageNumber, last);
}

} // namespace varnello
