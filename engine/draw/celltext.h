#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include <QString>

#include "layout/sheetlayout.h"

namespace varnello {

class SheetCanvas;

// Where a line too wide for its room is cut.
enum class TextCut { End, Middle };

// `text` as it fits in `width` pixels of the canvas's font: whole when it
// fits, else cut at whole characters with "…" where the cut is, never
// wider than `width` (empty when not even "…" fits).
QString fittedText(const SheetCanvas &canvas, const QString &text, std::int32_t width, TextCut cut);

// fittedText for text measured otherwise (a printed page's type):
// `widthOf` gives a text's advance in the unit of `width`.
QString fittedTextBy(const std::function<double(const QString &)> &widthOf, const QString &text,
                     double width, TextCut cut);

struct CellLine
{
    QString text;
    TextCut cut = TextCut::End;
};

// The label lines under the cell at (cellLeft, cellTop), one under the
// other, each cut to its room (labelLineRoom) and centred in it. An empty
// line draws nothing and keeps its place. With `keepSpaceBetween`, the
// room leaves the width of a space in the canvas's font between
// neighbours' lines (labelLineRoomWithGap).
void drawCellLines(SheetCanvas &canvas, std::int32_t thumbSize, std::int32_t horizontalSpace,
                   std::int32_t cellLeft, std::int32_t cellTop, std::span<const CellLine> lines,
                   bool keepSpaceBetween = false);

// The caption line `text` at `position` in 14 points, cut at the end to
// `width`; back to 10 points when more cells follow.
void drawFooterText(SheetCanvas &canvas, const QString &text, SheetPoint position, std::int32_t width,
                    bool moreCellsFollow);

} // namespace varnello
