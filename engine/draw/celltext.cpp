#include "draw/celltext.h"

#include <algorithm>
#include <vector>

#include <QTextBoundaryFinder>

#include "draw/sheetcanvas.h"

namespace varnello {

namespace {

const QChar ellipsis(0x2026);

// The places a text may be cut without splitting a character: grapheme
// cluster boundaries, from 0 to text.size().
std::vector<qsizetype> cutPlaces(const QString &text)
{
    std::vector<qsizetype> places;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = 0; at >= 0; at = finder.toNextBoundary())
        places.push_back(at);
    if (places.back() != text.size())
        places.push_back(text.size());
    return places;
}

// How many clusters at the end a middle cut keeps whole while it can: a
// file name's extension and the frame counter before it ("0001.jpg"),
// which tell photos apart more than the start of their names.
qsizetype keptTail(const QString &text, const std::vector<qsizetype> &places)
{
    qsizetype start = text.lastIndexOf(u'.');
    if (start <= 0)
        start = text.size();
    while (start > 0 && text.at(start - 1).isDigit())
        --start;
    qsizetype clusters = 0;
    for (const qsizetype place : places)
        clusters += place > start ? 1 : 0;
    return clusters;
}

// The text keeping `kept` of its grapheme clusters; a middle cut keeps at
// least `tail` at the end, and the odd one.
QString cutText(const QString &text, const std::vector<qsizetype> &places, qsizetype kept, TextCut cut,
                qsizetype tail)
{
    const qsizetype clusters = qsizetype(places.size()) - 1;
    if (cut == TextCut::End)
        return text.left(places[kept]) + ellipsis;
    const qsizetype end = std::min(kept, std::max((kept + 1) / 2, tail));
    const qsizetype head = kept - end;
    return text.left(places[head]) + ellipsis + text.mid(places[clusters - end]);
}

} // namespace

QString fittedText(const SheetCanvas &canvas, const QString &text, std::int32_t width, TextCut cut)
{
    if (canvas.textWidth(text) <= width)
        return text;
    const std::vector<qsizetype> places = cutPlaces(text);
    const qsizetype clusters = qsizetype(places.size()) - 1;
    const qsizetype tail = cut == TextCut::Middle ? keptTail(text, places) : 0;
    // The most clusters that fit; widths grow with what is kept, all but
    // for kerning, which the final check covers.
    qsizetype low = 0;
    qsizetype high = clusters - 1;
    while (low < high) {
        const qsizetype middle = (low + high + 1) / 2;
        if (canvas.textWidth(cutText(text, places, middle, cut, tail)) <= width)
            low = middle;
        else
            high = middle - 1;
    }
    for (qsizetype kept = low; kept >= 0; --kept) {
        const QString candidate = cutText(text, places, kept, cut, tail);
        if (canvas.textWidth(candidate) <= width)
            return candidate;
    }
    return QString();
}

QString fittedTextBy(const std::function<double(const QString &)> &widthOf, const QString &text,
                     double width, TextCut cut)
{
    if (widthOf(text) <= width)
        return text;
    const std::vector<qsizetype> places = cutPlaces(text);
    const qsizetype tail = cut == TextCut::Middle ? keptTail(text, places) : 0;
    qsizetype low = 0;
    qsizetype high = qsizetype(places.size()) - 2;
    while (low < high) {
        const qsizetype middle = (low + high + 1) / 2;
        if (widthOf(cutText(text, places, middle, cut, tail)) <= width)
            low = middle;
        else
            high = middle - 1;
    }
    for (qsizetype kept = low; kept >= 0; --kept) {
        const QString candidate = cutText(text, places, kept, cut, tail);
        if (widthOf(candidate) <= width)
            return candidate;
    }
    return QString();
}

void drawCellLines(SheetCanvas &canvas, std::int32_t thumbSize, std::int32_t horizontalSpace,
                   std::int32_t cellLeft, std::int32_t cellTop, std::span<const CellLine> lines,
                   bool keepSpaceBetween)
{
    const LineRoom room = keepSpaceBetween
        ? labelLineRoomWithGap(cellLeft, thumbSize, horizontalSpace, canvas.textWidth(QStringLiteral(" ")))
        : labelLineRoom(cellLeft, thumbSize, horizontalSpace);
    const std::int32_t lineHeight = canvas.textHeight();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const QString text = fittedText(canvas, lines[i].text, room.width, lines[i].cut);
        if (text.isEmpty())
            continue;
        const std::int32_t width = canvas.textWidth(text);
        const SheetPoint at = keepSpaceBetween
            ? SheetPoint{room.left + (room.width - width) / 2, cellTop + thumbSize + 2 + std::int32_t(i) * lineHeight}
            : labelLinePosition(cellLeft, cellTop, thumbSize, horizontalSpace, width, lineHeight, std::int32_t(i));
        canvas.writeText(at.x, at.y, text);
    }
}

void drawFooterText(SheetCanvas &canvas, const QString &text, SheetPoint position, std::int32_t width,
                    bool moreCellsFollow)
{
    canvas.setFontSize(14);
    canvas.writeText(position.x, position.y, fittedText(canvas, text, width, TextCut::End));
    if (moreCellsFollow)
        canvas.setFontSize(10);
}

} // namespace varnello
