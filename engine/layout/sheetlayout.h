#pragma once

// Where everything goes on an index sheet: integers in, integers out.
// Division truncates toward zero; the one floating-point value is the
// picture's aspect ratio, kept in single precision.

#include <cstdint>

namespace varnello {

struct LayoutSettings
{
    std::int32_t thumbSize;
    std::int32_t thumbsPerRow;
    std::int32_t thumbRows;
    std::int32_t horizontalSpace;
    std::int32_t verticalSpace;
};

// Right and bottom are exclusive.
struct SheetRect
{
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    friend bool operator==(const SheetRect &, const SheetRect &) = default;
};

struct SheetPoint
{
    std::int32_t x = 0;
    std::int32_t y = 0;

    friend bool operator==(const SheetPoint &, const SheetPoint &) = default;
};

struct SheetGeometry
{
    std::int32_t columns = 0;
    std::int32_t rows = 0;
    // 64 bits so that absurd spacing cannot overflow; see sheetSizeUsable().
    std::int64_t sheetWidth = 0;
    std::int64_t sheetHeight = 0;
    std::int32_t sheetCount = 0;
    std::int32_t picturesPerSheet = 0;
};

struct PictureFit
{
    float aspectRatio = 0;
    SheetRect pictureRect;
};

struct TextPositions
{
    SheetPoint namePosition;
    SheetPoint sizePosition;
};

struct CellPlacement
{
    std::int32_t slot = 0;
    std::int32_t cellLeft = 0;
    std::int32_t cellTop = 0;
    float aspectRatio = 0;
    SheetRect pictureRect;
    SheetRect borderRect;
    SheetRect frameRect;
    // Filled in by the drawing once the two texts are measured.
    SheetPoint namePosition;
    SheetPoint sizePosition;
};

// Largest side a sheet may have: the most a JPEG file can hold.
inline constexpr std::int64_t maxSheetSide = 65500;
// The most pixels a sheet or page may have: beyond this it would take close
// to a gigabyte; no sensible grid or paper needs it.
inline constexpr std::int64_t maxSheetPixels = std::int64_t(1) << 28;

// pictureCount must be at least 1.
SheetGeometry sheetGeometry(const LayoutSettings &settings, std::int32_t pictureCount);

// True when both sides lie in 1 .. maxSheetSide; only then are the other
// layout functions safe from overflow for this geometry.
bool sheetSizeUsable(const SheetGeometry &geometry);

SheetPoint cellOrigin(std::int32_t slot, std::int32_t columns, std::int32_t thumbSize,
                      std::int32_t horizontalSpace, std::int32_t verticalSpace);

// width and height at least 1.
PictureFit pictureFit(std::int32_t width, std::int32_t height, std::int32_t thumbSize,
                      std::int32_t cellLeft, std::int32_t cellTop);

SheetRect borderRect(const SheetRect &pictureRect);

SheetRect frameRect(std::int32_t cellLeft, std::int32_t cellTop, std::int32_t thumbSize);

TextPositions textPositions(std::int32_t cellLeft, std::int32_t cellTop, std::int32_t thumbSize,
                            std::int32_t nameWidth, std::int32_t sizeWidth,
                            std::int32_t lineHeight);

// Where label lines may go under a cell: the cell's width and, on either
// side, half the space beside it less one pixel, so that the lines of two
// neighbours never touch.
struct LineRoom
{
    std::int32_t left = 0;
    std::int32_t width = 0;

    friend bool operator==(const LineRoom &, const LineRoom &) = default;
};

LineRoom labelLineRoom(std::int32_t cellLeft, std::int32_t thumbSize, std::int32_t horizontalSpace);

// The same with at least `gap` pixels (1 or more) between the rooms of two
// neighbours: where the space beside the cells is narrower than that, the
// room is narrower than the cell. Never wider than the cell and its share
// of the space, so a room stays within the sheet.
LineRoom labelLineRoomWithGap(std::int32_t cellLeft, std::int32_t thumbSize, std::int32_t horizontalSpace,
                              std::int32_t gap);

// Top-left corner of label line `line` (from 0), `textWidth` wide at most
// the room's width, centred in the room; the first line stands where the
// name line does.
SheetPoint labelLinePosition(std::int32_t cellLeft, std::int32_t cellTop, std::int32_t thumbSize,
                             std::int32_t horizontalSpace, std::int32_t textWidth,
                             std::int32_t lineHeight, std::int32_t line);

// The space between rows that holds `lineCount` label lines under each
// thumbnail with a free pixel above the next row's frame: `verticalSpace`
// when it already does.
std::int32_t verticalSpaceForLines(std::int32_t verticalSpace, std::int32_t lineCount,
                                   std::int32_t lineHeight);

SheetPoint captionPosition(std::int32_t horizontalSpace, std::int32_t sheetHeight);

// Whether the sheet is complete after picture `index` and must be written
// before the next picture is placed.
bool sheetCompleteAfter(std::int32_t index, std::int32_t slot, std::int32_t pictureCount,
                        std::int32_t picturesPerSheet);

// Cell origin, picture fit, border and frame for one picture; the text
// positions are left for the drawing to fill in.
CellPlacement cellPlacement(const LayoutSettings &settings, const SheetGeometry &geometry,
                            std::int32_t slot, std::int32_t width, std::int32_t height);

} // namespace varnello
