#include "decodeanddraw.h"

#include <QString>

#include "indexerror.h"
#include "indexrun.h"
#include "indexsettings.h"
#include "jpegcodec.h"
#include "sheetcanvas.h"
#include "sheetlayout.h"

void decodeAndDraw(const std::uint8_t *data, std::size_t size)
{
    DecodedPicture picture;
    try {
        picture = decodeJpeg(data, size);
    } catch (const IndexError &) {
        return; // a refused picture is a correct answer
    }
    IndexSettings settings;
    settings.addBorder = true;
    settings.addFrame = true;
    const LayoutSettings layout = layoutSettings(settings);
    const SheetGeometry geometry = sheetGeometry(layout, 1);
    SheetCanvas canvas(std::int32_t(geometry.sheetWidth), std::int32_t(geometry.sheetHeight), 96);
    canvas.setFontName(settings.fontName);
    canvas.setFontSize(10);
    canvas.clear();
    CellPlacement placement =
        cellPlacement(layout, geometry, 0, picture.image.width, picture.image.height);
    drawCell(canvas, settings, placement, picture.image, QStringLiteral("/f/picture.jpg"),
             picture.image.width, picture.image.height);
}
