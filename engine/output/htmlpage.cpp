/*
 * Builds a folder's whole HTML page in memory as bytes. htmlFolderPageText walks the sheets in
 * order and picks by format: a picture with a clickable map, or a link into a PDF with a list of
 * its cells. Names and captions go through htmlEscaped and the sheets' file names in links through
 * percentEncodedPath, but a cell's link is written as it stands, so it must arrive already encoded
 * and fit for a quoted attribute.
 */
#include "output/htmlpage.h"

#include "core/filename.h"

namespace varnello {

namespace {

QString sheetHeading(const HtmlFolderPage &page, std::size_t index)
{
    const QString pageText = QStringLiteral("Page %1 of %2").arg(index + 1).arg(page.sheets.size());
    // The two-argument arg fills both places in one pass, so a %1 or %2 inside the caption stays
    // plain text. Caption "Birds", index 1 and 5 sheets give "Birds (Page 2 of 5)".
    return page.caption.isEmpty() ? pageText : QStringLiteral("%1 (%2)").arg(page.caption, pageText);
}

void appendNumber(QByteArray &text, std::int32_t value)
{
    text += QByteArray::number(value);
}

void appendAreas(QByteArray &text, const HtmlSheet &sheet, std::size_t index)
{
    // Must match the usemap name that htmlFolderPageText gives the picture: index 0 is "sheet-1"
    // in both. If they differ, the picture shows but its areas cannot be clicked.
    const QByteArray mapName = "sheet-" + QByteArray::number(qulonglong(index + 1));
    text += "<map name=\"" + mapName + "\" id=\"" + mapName + "\">\n";
    for (const HtmlCell &cell : sheet.cells) {
        // The lines name the link for a screen reader and in the tooltip.
        const QString alt = htmlEscaped(cell.lines.join(QStringLiteral(", ")));
        // Line breaks are replaced after the escaping; the other way round, the ampersand of the
        // new entity would itself be escaped and show up in the tooltip.
        const QString title = htmlEscaped(cell.lines.join(u'\n')).replace(u'\n', QStringLiteral("&#10;"));
        text += "<area shape=\"rect\" coords=\"";
        appendNumber(text, cell.area.left);
        text += ',';
        appendNumber(text, cell.area.top);
        text += ',';
        appendNumber(text, cell.area.right);
        text += ',';
        appendNumber(text, cell.area.bottom);
        text += "\" href=\"" + cell.link + "\" alt=\"" + alt.toUtf8() + "\" title=\"" + title.toUtf8() + "\">\n";
    }
    text += "</map>\n";
}

// A PDF cannot carry an image map: the page links to the document's page,
// and lists its pictures.
void appendPdfPage(QByteArray &text, const HtmlSheet &sheet, std::size_t index)
{
    // Page numbers in the fragment count from 1, so index 0 opens page 1; this relies on the
    // sheets standing in the order of the document's pages.
    const QByteArray document = percentEncodedPath(sheet.fileName);
    text += "<p><a href=\"" + document + "#page=" + QByteArray::number(qulonglong(index + 1)) + "\">"
            + htmlEscaped(sheet.fileName).toUtf8() + ", page " + QByteArray::number(qulonglong(index + 1))
            + "</a></p>\n<ul>\n";
    for (const HtmlCell &cell : sheet.cells) {
        // value(0) yields an empty string for a cell without lines, where at(0) would be out of
        // range.
        const QString first = cell.lines.value(0);
        const QString rest = cell.lines.mid(1).join(QStringLiteral(", "));
        text += "<li><a href=\"" + cell.link + "\">" + htmlEscaped(first).toUtf8() + "</a>";
        if (!rest.isEmpty())
            text += ", " + htmlEscaped(rest).toUtf8();
        text += "</li>\n";
    }
    text += "</ul>\n";
}

} // namespace

QString htmlPageFileName(const QString &indexName)
{
    return (indexName.isEmpty() ? QStringLiteral("Sheets") : indexName) + QStringLiteral(".html");
}

QString htmlEscaped(const QString &text)
{
    const QString shown = displayFileName(text);
    QString escaped;
    escaped.reserve(shown.size() + 16);
    // Each character is looked at once, so the ampersands put in here are not escaped again: "a<b"
    // becomes "a&lt;b". Both kinds of quote are covered, which lets the result stand inside an
    // attribute.
    for (const QChar c : shown) {
        switch (c.unicode()) {
        case u'&': escaped += QStringLiteral("&amp;"); break;
        case u'<': escaped += QStringLiteral("&lt;"); break;
        case u'>': escaped += QStringLiteral("&gt;"); break;
        case u'"': escaped += QStringLiteral("&quot;"); break;
        case u'\'': escaped += QStringLiteral("&#39;"); break;
        default:
            // A control character other than white space is an error in an
            // HTML document.
            if ((c.unicode() < 0x20 && c != u'\n' && c != u'\t') || (c.unicode() >= 0x7F && c.unicode() < 0xA0))
                escaped += QChar(0xFFFD);
            else
                escaped += c;
        }
    }
    return escaped;
}

QByteArray percentEncodedPath(const QString &path)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = encodeFileName(path);
    QByteArray encoded;
    // At worst every byte becomes three, so the buffer never has to grow.
    encoded.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        // Plain char may be signed; without the cast a byte above 0x7F could give a negative index
        // into `hex`.
        const auto byte = static_cast<unsigned char>(c);
        // The slash stays, to keep folders apart, while a colon is encoded and so cannot be taken
        // for the end of a URL scheme. "a b#.png" gives "a%20b%23.png".
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')
            || byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == '/') {
            encoded += c;
        } else {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0xF];
        }
    }
    return encoded;
}

QString relativeFolder(const QString &from, const QString &to)
{
    const QStringList fromParts = from.split(u'/', Qt::SkipEmptyParts);
    const QStringList toParts = to.split(u'/', Qt::SkipEmptyParts);
    qsizetype common = 0;
    while (common < fromParts.size() && common < toParts.size() && fromParts.at(common) == toParts.at(common))
        ++common;
    // One step up for each part of `from` beyond the common start, then down through the rest of
    // `to`: "a/b/c" to "a/d" gives "../../d/". Equal folders give an empty string, and any other
    // result ends in a slash, so a file name can follow directly.
    QString relative;
    for (qsizetype i = common; i < fromParts.size(); ++i)
        relative += QStringLiteral("../");
    for (qsizetype i = common; i < toParts.size(); ++i)
        relative += toParts.at(i) + u'/';
    return relative;
}

QByteArray htmlFolderPageText(const HtmlFolderPage &page)
{
    const QByteArray title = htmlEscaped(page.folderName).toUtf8();
    QByteArray text = htmlPageMark;
    text += "<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"generator\" content=\"Varnello\">\n"
            "<title>" + title + "</title>\n"
            // The sheets at their own size, so that the areas' coordinates
            // are the picture's pixels.
            "<style>body{font-family:sans-serif;margin:8px}img{display:block;border:0;max-width:none}"
            "area:focus{outline:3px solid #1a73e8}</style>\n"
            "</head>\n<body>\n<h1>" + title + "</h1>\n";
    const bool images = sheetFormatEntry(page.format).onePerSheet();
    for (std::size_t i = 0; i < page.sheets.size(); ++i) {
        const HtmlSheet &sheet = page.sheets[i];
        const QByteArray number = QByteArray::number(qulonglong(i + 1));
        text += "<h2 id=\"page-" + number + "\">" + htmlEscaped(sheetHeading(page, i)).toUtf8() + "</h2>\n";
        if (!images) {
            appendPdfPage(text, sheet, i);
            continue;
        }
        // Width and height are the sheet's own, in the same pixels as the areas' coordinates;
        // scaling the picture would shift the links away from their cells.
        text += "<img src=\"" + percentEncodedPath(sheet.fileName) + "\" width=\"";
        appendNumber(text, sheet.width);
        text += "\" height=\"";
        appendNumber(text, sheet.height);
        text += "\" usemap=\"#sheet-" + number + "\" alt=\"Index sheet " + number + " of "
                + QByteArray::number(qulonglong(page.sheets.size())) + "\">\n";
        appendAreas(text, sheet, i);
    }
    text += "</body>\n</html>\n";
    return text;
}

} // namespace varnello
