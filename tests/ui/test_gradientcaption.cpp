/*
 * Paints caption bars into images, without a window, and reads the pixels back to check the
 * gradient, the icon's place and the title's colour and start. The shortening of long titles is
 * checked with font metrics, and the scaling of the window with a table. Font details differ
 * between systems, so text is tested by ranges and measured widths, while bands and icon are
 * tested to the pixel.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include "gradientcaption.h"
#include "windowscale.h"

namespace {

// Sized in pixels, so the screen's resolution has no say. Qt takes another font where Verdana is
// not installed.
QFont captionFont()
{
    QFont font(QStringLiteral("Verdana"));
    font.setPixelSize(11);
    font.setBold(true);
    return font;
}

QImage paintCaption(int width, int height, const QString &title, bool active,
                    const QPixmap &icon = QPixmap())
{
    QImage image(width, height, QImage::Format_RGB32);
    // A colour foreign to the bar, so a pixel left unpainted stands out.
    image.fill(Qt::magenta);
    QPainter painter(&image);
    paintGradientCaption(painter, image.rect(), icon, title, captionFont(), active);
    painter.end();
    return image;
}

// Neighbouring pixels of one colour in a row.
struct ColorRun
{
    QRgb color;
    int width;
};

std::vector<ColorRun> runsOfRow(const QImage &image, int y)
{
    std::vector<ColorRun> runs;
    for (int x = 0; x < image.width(); ++x) {
        // Drops the alpha byte, which pixel() sets for this format; colours compared with a run
        // need the same mask.
        const QRgb color = image.pixel(x, y) & 0xFFFFFF;
        // A new run starts at width 0 because the line after it counts the current pixel, so the
        // widths add up to the image's width.
        if (runs.empty() || runs.back().color != color)
            runs.push_back({color, 0});
        ++runs.back().width;
    }
    return runs;
}

TEST(GradientCaption, BandsRiseEvenlyFromAFifthOfTheWay)
{
    for (const bool active : {true, false}) {
        for (const int width : {400, 431, 1000}) {
            SCOPED_TRACE(testing::Message() << "active " << active << ", width " << width);
            const QImage image = paintCaption(width, 18, QString(), active);
            const QColor end = captionEndColor(active);
            // The top row carries neither icon nor text.
            const std::vector<ColorRun> runs = runsOfRow(image, 0);

            const QColor left = QColor::fromRgb(runs.front().color);
            // The quarter hidden on the left is a fifth of the whole stretch, 100 of 500 pixels at
            // width 400, so the first visible colour is about a fifth of the end colour.
            const double fraction = double(left.blue()) / end.blue();
            EXPECT_GT(fraction, 0.15);
            EXPECT_LT(fraction, 0.25);
            EXPECT_EQ(runs.back().color, end.rgb() & 0xFFFFFF);

            // Black to the end colour, never backwards.
            for (std::size_t i = 1; i < runs.size(); ++i) {
                const QColor previous = QColor::fromRgb(runs[i - 1].color);
                const QColor current = QColor::fromRgb(runs[i].color);
                EXPECT_GT(current.red() + current.green() + current.blue(),
                          previous.red() + previous.green() + previous.blue());
            }
            // The stretch is a quarter wider than the area; its 64 bands are
            // equally wide, and the pixels they leave over at the right end
            // take the end colour, so the last run is that much wider.
            const int stretchWidth = width + width / 4;
            // At width 400 the stretch is 500, a band 500 / 64 = 7 and the remainder 500 - 448 =
            // 52. Of the 100 hidden pixels 14 whole bands take 98, which leaves 50 runs: 5 pixels,
            // 48 times 7, then 59, together 400.
            const int bandWidth = stretchWidth / captionGradientSteps;
            const int remainder = stretchWidth - captionGradientSteps * bandWidth;
            // The first run is left out because the area's edge may cut its band, 5 of 7 pixels at
            // width 400.
            for (std::size_t i = 1; i + 1 < runs.size(); ++i)
                EXPECT_EQ(runs[i].width, bandWidth) << "run " << i;
            EXPECT_EQ(runs.back().width, bandWidth + remainder);
            const int hiddenBands = (width / 4) / bandWidth;
            EXPECT_EQ(int(runs.size()), captionGradientSteps - hiddenBands);
        }
    }
}

TEST(GradientCaption, IconCentredInASquareAsHighAsTheBar)
{
    // In a bar 24 high the margin is (24 - 16) / 2 = 4, so the icon covers 4 to 19 both ways; the
    // pixels just inside and outside two corners are tested.
    QPixmap icon(16, 16);
    icon.fill(Qt::red);
    const QImage image = paintCaption(400, 24, QString(), true, icon);
    const QRgb red = QColor(Qt::red).rgb();
    EXPECT_EQ(image.pixel(4, 4), red);
    EXPECT_EQ(image.pixel(19, 19), red);
    EXPECT_NE(image.pixel(3, 3), red);
    EXPECT_NE(image.pixel(20, 20), red);
}

TEST(GradientCaption, TitleIsYellowWhenActiveAndWhiteWhenNot)
{
    // Counts exact matches only. Smoothed edges of letters have mixed colours, hence a lower bound
    // and no fixed number.
    const auto countColor = [](const QImage &image, QRgb color) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += (image.pixel(x, y) & 0xFFFFFF) == (color & 0xFFFFFF);
        return count;
    };
    const QImage active = paintCaption(400, 18, QStringLiteral("Varnello"), true);
    const QImage inactive = paintCaption(400, 18, QStringLiteral("Varnello"), false);
    EXPECT_GT(countColor(active, qRgb(255, 255, 0)), 10);
    EXPECT_EQ(countColor(active, qRgb(255, 255, 255)), 0);
    EXPECT_GT(countColor(inactive, qRgb(255, 255, 255)), 10);
    EXPECT_EQ(countColor(inactive, qRgb(255, 255, 0)), 0);

    // The text starts 2 pixels after the icon square (18 pixels here).
    int firstTextColumn = -1;
    for (int x = 0; x < active.width() && firstTextColumn < 0; ++x)
        for (int y = 0; y < active.height(); ++y)
            if ((active.pixel(x, y) & 0xFFFFFF) == 0xFFFF00) {
                firstTextColumn = x;
                break;
            }
    // 18 + 2 = 20; the few columns above that allow for the blank a letter has on its left. With
    // no yellow found the value stays -1 and fails here.
    EXPECT_GE(firstTextColumn, 20);
    EXPECT_LT(firstTextColumn, 24);
}

TEST(GradientCaption, LongTitlesEndInThreeDots)
{
    const QFontMetrics metrics(captionFont());
    const QString title = QStringLiteral("Varnello - a title far too long for its bar");
    // A title exactly as wide as its room must stay whole.
    EXPECT_EQ(elideWithDots(title, metrics, metrics.horizontalAdvance(title)), title);

    for (const int width : {200, 120, 60, 30}) {
        const QString shown = elideWithDots(title, metrics, width);
        EXPECT_TRUE(shown.endsWith(QStringLiteral("..."))) << shown.toStdString();
        EXPECT_LE(metrics.horizontalAdvance(shown), width) << shown.toStdString();
        // Without its dots the text must be an unchanged beginning of the title.
        EXPECT_TRUE(title.startsWith(shown.chopped(3))) << shown.toStdString();
        // As much of the title as fits: one character more would not.
        const QString longer = title.left(shown.size() - 3 + 1) + QStringLiteral("...");
        EXPECT_GT(metrics.horizontalAdvance(longer), width) << shown.toStdString();
    }

    // Painted: the text stops before the area's end.
    const QImage image = paintCaption(90, 18, title, true);
    for (int y = 0; y < image.height(); ++y)
        EXPECT_NE(image.pixel(89, y) & 0xFFFFFF, 0xFFFF00u);
}

struct ScaleCase
{
    int pixelsPerInch;
    int fontPixels;
    int cellHeight;
    int scaledWidth; // the client area's 492
};

TEST(WindowScale, FollowsTheFontCell)
{
    // The font sizes match 8 points: 8 * 120 / 72 = 13.3 gives 13. Lengths grow with the cell
    // height and not with the resolution: at 120 it is 492 * 16 / 13 = 605.5, rounded to 606,
    // where 120 / 96 would give 615.
    const ScaleCase cases[] = {
        {96, 11, 13, 492},
        {120, 13, 16, 606},
        {144, 16, 19, 719},
        {192, 21, 26, 984},
    };
    for (const ScaleCase &c : cases) {
        SCOPED_TRACE(c.pixelsPerInch);
        EXPECT_EQ(windowFontPixelSize(c.pixelsPerInch), c.fontPixels);
        EXPECT_EQ(windowCellHeight(c.pixelsPerInch), c.cellHeight);
        EXPECT_EQ(scaleLength(492, c.pixelsPerInch), c.scaledWidth);
    }
}

} // namespace
