/*
 * Computes pixel positions on an index sheet from the grid settings, keeping no state between
 * calls. sheetGeometry comes first: it fits the grid to the picture count and gives the sheet's
 * sides, which sheetSizeUsable must accept before the 32-bit arithmetic of the other functions can
 * be relied on. cellPlacement then takes one slot from cell corner to fitted picture, border and
 * frame. Text and label lines are placed separately, since they need measured widths and line
 * heights.
 */
#include "layout/sheetlayout.h"

#include <algorithm>

namespace varnello {

namespace {

// a / b rounded up, for positive a and b.
std::int64_t divideRoundingUp(std::int64_t a, std::int64_t b)
{
    return a / b + (a % b != 0 ? 1 : 0);
}

} // namespace

SheetGeometry sheetGeometry(const LayoutSettings &settings, std::int32_t pictureCount)
{
    SheetGeometry geometry;
    // A short run shrinks the grid: 7 pictures on a 5 x 4 grid give 5 columns and 2 rows. A count
    // of zero would make the next line divide by zero.
    geometry.columns = pictureCount < settings.thumbsPerRow ? pictureCount : settings.thumbsPerRow;
    const std::int64_t rowsNeeded = divideRoundingUp(pictureCount, geometry.columns);
    geometry.rows = rowsNeeded < settings.thumbRows ? std::int32_t(rowsNeeded) : settings.thumbRows;

    const std::int64_t columns = geometry.columns;
    const std::int64_t rows = geometry.rows;
    // The 64-bit counts widen each product before it can overflow. A space stands before each
    // column and after the last: 3 columns of 120 with space 10 take 360 + 40 = 400. The height's
    // extra 100 is the strip captionPosition writes into.
    geometry.sheetWidth = settings.thumbSize * columns + (columns + 1) * settings.horizontalSpace;
    geometry.sheetHeight = settings.thumbSize * rows + (rows + 1) * settings.verticalSpace + 100;
    geometry.sheetCount = std::int32_t(divideRoundingUp(pictureCount, columns * rows));
    // Taken from the settings, not the shrunken grid; the two differ only when all pictures fit on
    // one sheet.
    geometry.picturesPerSheet = settings.thumbsPerRow * settings.thumbRows;
    return geometry;
}

bool sheetSizeUsable(const SheetGeometry &geometry)
{
    return geometry.sheetWidth >= 1 && geometry.sheetWidth <= maxSheetSide
        && geometry.sheetHeight >= 1 && geometry.sheetHeight <= maxSheetSide;
}

SheetPoint cellOrigin(std::int32_t slot, std::int32_t columns, std::int32_t thumbSize,
                      std::int32_t horizontalSpace, std::int32_t verticalSpace)
{
    // Slots run row by row: slot 7 of 5 columns is column 2, row 1, so with size 120 and spaces of
    // 10 its corner is (270, 140).
    const std::int32_t column = slot % columns;
    const std::int32_t row = slot / columns;
    return {(column + 1) * horizontalSpace + column * thumbSize,
            (row + 1) * verticalSpace + row * thumbSize};
}

PictureFit pictureFit(std::int32_t width, std::int32_t height, std::int32_t thumbSize,
                      std::int32_t cellLeft, std::int32_t cellTop)
{
    PictureFit fit;
    // Rounded to single precision first, on purpose: a 4:3 landscape
    // picture at 120 gets 89 rows, not 90.
    fit.aspectRatio = float(double(width) / double(height));
    const double ratio = fit.aspectRatio;
    std::int32_t fittedWidth;
    std::int32_t fittedHeight;
    std::int32_t left;
    std::int32_t top;
    // The longer side fills the cell, even if that enlarges the picture, and the shorter is
    // truncated and centred: 3:2 at 120 gives 120 x 80, 20 down. A square takes the else branch
    // and fills the cell.
    if (ratio > 1) {
        fittedWidth = thumbSize;
        fittedHeight = std::int32_t(thumbSize / ratio);
        left = cellLeft;
        top = cellTop + (thumbSize - fittedHeight) / 2;
    } else {
        fittedWidth = std::int32_t(thumbSize * ratio);
        fittedHeight = thumbSize;
        left = cellLeft + (thumbSize - fittedWidth) / 2;
        top = cellTop;
    }
    fit.pictureRect = {left, top, left + fittedWidth, top + fittedHeight};
    return fit;
}

SheetRect borderRect(const SheetRect &pictureRect)
{
    return {pictureRect.left - 1, pictureRect.top - 1, pictureRect.right + 1,
            pictureRect.bottom + 1};
}

SheetRect frameRect(std::int32_t cellLeft, std::int32_t cellTop, std::int32_t thumbSize)
{
    return {cellLeft - 1, cellTop - 1, cellLeft + thumbSize + 1, cellTop + thumbSize + 1};
}

TextPositions textPositions(std::int32_t cellLeft, std::int32_t cellTop, std::int32_t thumbSize,
                            std::int32_t nameWidth, std::int32_t sizeWidth,
                            std::int32_t lineHeight)
{
    const std::int32_t nameTop = cellTop + thumbSize + 2;
    return {{cellLeft + (thumbSize - nameWidth) / 2, nameTop},
            {cellLeft + (thumbSize - sizeWidth) / 2, nameTop + lineHeight}};
}

LineRoom labelLineRoom(std::int32_t cellLeft, std::int32_t thumbSize, std::int32_t horizontalSpace)
{
    // Space 10 gives 4 a side and leaves 2 pixels between neighbours; space 9 also gives 4 and
    // leaves 1.
    const std::int32_t side = horizontalSpace > 0 ? (horizontalSpace - 1) / 2 : 0;
    return {cellLeft - side, thumbSize + 2 * side};
}

LineRoom labelLineRoomWithGap(std::int32_t cellLeft, std::int32_t thumbSize, std::int32_t horizontalSpace,
                              std::int32_t gap)
{
    // Rounded down, also below zero: two sides of (space - gap) / 2 leave
    // at least `gap` between neighbours.
    const std::int32_t excess = horizontalSpace - std::max(gap, 1);
    // Plain division would round a negative excess toward zero and lose the gap: space 3 and gap 6
    // give -3, hence -2 a side and 3 + 4 = 7 pixels between rooms, where -1 would leave only 5.
    const std::int32_t side = excess >= 0 ? excess / 2 : -((1 - excess) / 2);
    const std::int32_t width = std::max(thumbSize + 2 * side, 0);
    return {cellLeft - side, width};
}

SheetPoint labelLinePosition(std::int32_t cellLeft, std::int32_t cellTop, std::int32_t thumbSize,
                             std::int32_t horizontalSpace, std::int32_t textWidth,
                             std::int32_t lineHeight, std::int32_t line)
{
    const LineRoom room = labelLineRoom(cellLeft, thumbSize, horizontalSpace);
    // Text wider than the room starts at its left edge instead of moving into the neighbour on the
    // left.
    const std::int32_t free = room.width > textWidth ? room.width - textWidth : 0;
    return {room.left + free / 2, cellTop + thumbSize + 2 + line * lineHeight};
}

std::int32_t verticalSpaceForLines(std::int32_t verticalSpace, std::int32_t lineCount,
                                   std::int32_t lineHeight)
{
    // Two pixels above the first line (as the name line has), the lines,
    // a free pixel, and the next row's frame or border one pixel above its
    // cell.
    const std::int32_t needed = 2 + lineCount * lineHeight + 1 + 1;
    // Two lines of 15 need 34: a space of 10 grows to 34, one of 40 stays.
    return verticalSpace > needed ? verticalSpace : needed;
}

SheetPoint captionPosition(std::int32_t horizontalSpace, std::int32_t sheetHeight)
{
    return {horizontalSpace, sheetHeight - 50};
}

bool sheetCompleteAfter(std::int32_t index, std::int32_t slot, std::int32_t pictureCount,
                        std::int32_t picturesPerSheet)
{
    // The run's last picture gives false even on a full sheet, so the caller must write that sheet
    // itself: with 40 pictures, 20 a sheet, index 19 in slot 19 gives true, index 39 false.
    return index > 0 && (slot + 1) % picturesPerSheet == 0 && index != pictureCount - 1;
}

CellPlacement cellPlacement(const LayoutSettings &settings, const SheetGeometry &geometry,
                            std::int32_t slot, std::int32_t width, std::int32_t height)
{
    CellPlacement placement;
    placement.slot = slot;
    const SheetPoint origin = cellOrigin(slot, geometry.columns, settings.thumbSize,
                                         settings.horizontalSpace, settings.verticalSpace);
    placement.cellLeft = origin.x;
    placement.cellTop = origin.y;
    const PictureFit fit = pictureFit(width, height, settings.thumbSize, origin.x, origin.y);
    placement.aspectRatio = fit.aspectRatio;
    placement.pictureRect = fit.pictureRect;
    placement.borderRect = borderRect(fit.pictureRect);
    placement.frameRect = frameRect(origin.x, origin.y, settings.thumbSize);
    return placement;
}

} // namespace varnello
