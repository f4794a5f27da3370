#pragma once

#include <cstdint>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "layout/sheetlayout.h"
#include "output/sheetoutput.h"

namespace varnello {

// The web page beside a folder's sheets: each sheet as an image with an
// image map whose areas link to the pictures. Plain HTML: no script, no
// style sheet or font fetched, nothing but the sheets themselves loaded.

// What every page of ours opens with, and what tells it from the user's
// own files: a page is replaced or removed only when it starts so.
inline constexpr char htmlPageMark[] = "<!DOCTYPE html>\n<!-- Varnello index page -->\n";

// One cell: the area over its thumbnail and label lines, the picture it
// links to, the lines as its title and alternative text.
struct HtmlCell
{
    SheetRect area;
    // Relative to the page's folder, percent-encoded.
    QByteArray link;
    QStringList lines;
};

struct HtmlSheet
{
    QString fileName; // beside the page
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<HtmlCell> cells;
};

struct HtmlFolderPage
{
    QString folderName; // the folder's own name, for the title
    QString caption;
    SheetFormat format = SheetFormat::Jpeg;
    // One per sheet; with a PDF, each names the document.
    std::vector<HtmlSheet> sheets;
};

// The page's file name for the sheets of `indexName`: "Index.html";
// "Sheets.html" for the empty name, which would otherwise be hidden.
QString htmlPageFileName(const QString &indexName);

// The name of the tree's front page at its top: unlike any folder page of
// the default name by more than letter case, as a camera card's exFAT
// takes "index.html" for "Index.html".
inline constexpr char treePageFileName[] = "index-tree.html";

QByteArray htmlFolderPageText(const HtmlFolderPage &page);

// `text` safe in HTML text and in a quoted attribute; a byte kept from a
// name that is not UTF-8 shows as U+FFFD.
QString htmlEscaped(const QString &text);

// The bytes of `path` (a file name as core/filename.h holds it, '/'
// between parts) as a relative URL: every byte but letters, digits, "-._~"
// and '/' percent-encoded, so that any name, UTF-8 or not, links to the
// very file.
QByteArray percentEncodedPath(const QString &path);

// The relative path from folder `from` to `to` (both absolute, ending with
// '/'), ending with '/'; empty when they are the same.
QString relativeFolder(const QString &from, const QString &to);

} // namespace varnello
