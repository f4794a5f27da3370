/*
 * Checks that text under the thumbnails stays in its place, first as strings and then as pixels.
 * The first test measures what fittedText returns on a canvas. The other two write small JPEGs to
 * a temporary folder, let runIndex draw them to a PNG sheet, load that sheet and look at every
 * pixel that is not white, using cellOrigin and the layout from runLayoutSettings to tell which
 * cell and line it belongs to. Line heights come from a separate SheetCanvas, which must have the
 * run's resolution and font size or the expected lines would not match the drawn ones.
 */
#include "draw/celltext.h"

#include <algorithm>
#include <climits>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "draw/sheetcanvas.h"
#include "exifblock.h"
#include "run/indexrun.h"
#include "run/sheetoptions.h"
#include "run/sheettext.h"

using namespace varnello;

namespace {

const QChar ellipsis(0x2026);

// Runs here are not watched: a plain observer hears nothing.
using Quiet = RunObserver;

} // namespace

TEST(FittedText, NeverWiderThanItsRoomAndCutWhereAsked)
{
    // Text is only measured here, never drawn, so the canvas can be far smaller than the widths
    // asked for.
    SheetCanvas canvas(8, 8, 96);
    canvas.setFontSize(10);
    const QString texts[] = {
        QStringLiteral("20260714-Siena-0001.jpg"),
        QStringLiteral("a very long lens name, NIKKOR Z 24-70mm f/4 S, and more words still"),
        QStringLiteral("Wide glyphs: WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW.jpg"),
        // Combining marks and a character outside the BMP are never split.
        QStringLiteral("e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301\U0001F600\U0001F600\U0001F600.jpg"),
    };
    // The widths run from no room at all, where even the ellipsis cannot stay, to 224 pixels, so
    // that the empty, the cut and the unchanged result can all come up.
    const std::int32_t widths[] = {0, 5, 20, 60, 99, 120, 145, 224};
    for (const QString &text : texts) {
        for (const std::int32_t width : widths) {
            for (const TextCut cut : {TextCut::End, TextCut::Middle}) {
                const QString fitted = fittedText(canvas, text, width, cut);
                SCOPED_TRACE(text.toStdString() + " in " + std::to_string(width));
                EXPECT_LE(canvas.textWidth(fitted), width);
                // Text that fits comes back untouched, whichever cut is asked for; the checks
                // further down are for shortened text alone.
                if (canvas.textWidth(text) <= width) {
                    EXPECT_EQ(fitted, text);
                    continue;
                }
                // An empty result is accepted only when the ellipsis by itself is too wide. With
                // any more room, something must show that text was cut.
                if (fitted.isEmpty()) {
                    EXPECT_GT(canvas.textWidth(QString(ellipsis)), width);
                    continue;
                }
                // None of the texts contains an ellipsis, so the single one found marks the cut.
                // What stands before it must be the start of the text and what follows must be its
                // end; for TextCut::End the second part is empty, which endsWith accepts.
                ASSERT_EQ(fitted.count(ellipsis), 1);
                const qsizetype at = fitted.indexOf(ellipsis);
                EXPECT_TRUE(text.startsWith(fitted.left(at)));
                EXPECT_TRUE(text.endsWith(fitted.mid(at + 1)));
                // No half character on either side of the cut.
                EXPECT_FALSE(fitted.mid(at + 1).startsWith(QChar(0x0301)));
                // When the ellipsis is the last character there is nothing after it, so the index
                // falls back to the ellipsis itself and stays in range.
                EXPECT_FALSE(fitted.at(at + 1 < fitted.size() ? at + 1 : at).isLowSurrogate());
                if (cut == TextCut::End) {
                    EXPECT_EQ(at, fitted.size() - 1);
                }
            }
        }
    }
    // A name keeps its extension and frame counter.
    const QString name = fittedText(canvas, texts[0], 120, TextCut::Middle);
    EXPECT_TRUE(name.endsWith(QLatin1String("0001.jpg"))) << name.toStdString();
    EXPECT_TRUE(name.startsWith(QLatin1String("2026"))) << name.toStdString();
}

// Every thumbnail size at the smallest spaces: every pixel that is not
// background lies in a picture's square, in its cell's label lines (the
// cell's width and half the space beside it), or in the footer's band.
TEST(LabelLines, NoTextOutsideItsCellAndTheSpace)
{
    QTemporaryDir dir;
    // The camera and lens texts are long on purpose: the {lens} line, a long run of W, has to be
    // cut to stay in its cell. Each value is also non-empty, as the ink count at the end expects
    // every label line to show.
    const QByteArray app1 = exifBlock(
        {exifText(0x010F, "A Camera Maker With A Long Name"), exifText(0x0110, "Model 1234567890 Mark IV")},
        {exifText(0x9003, "2026:07:14 14:05:09"),
         exifText(0xA434, "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW")});
    QStringList files;
    for (int i = 1; i <= 7; ++i) {
        const QString path = dir.path() + QStringLiteral("/20260714-Siena-with-a-longer-name-%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Odd files are 40 by 12 and even ones 12 by 40, so wide and tall pictures both appear in
        // the square cells.
        file.write(jpegWithExif(app1, i % 2 ? 40 : 12, i % 2 ? 12 : 40));
        file.close();
        files << path;
    }
    RunOptions options;
    // PNG is lossless, so background pixels come back as exactly white and a plain comparison
    // finds the ink. With a lossy format, noise around the edges would count as stray text.
    options.format = SheetFormat::Png;
    options.jobs = 1;
    options.date = 1784030400;
    for (const char *text : {"{name}", "{taken} {camera}", "{lens}", "{number} {width} x {height}"})
        options.labels.push_back(*parseLabelTemplate(QString::fromLatin1(text)).result);
    options.footer = *parseFooterTemplate(QStringLiteral("{folder} {page} {pages} {date} {count} "
                                                         "and a footer far too long for the sheet"))
                          .result;
    // The height of a line depends on resolution and font size, not on the canvas, so one pixel is
    // enough. Both values must match those the sheet's labels are drawn with.
    SheetCanvas measure(1, 1, options.pixelsPerInch);
    measure.setFontSize(10);
    const std::int32_t lineHeight = measure.textHeight();
    const std::int32_t lines = std::int32_t(options.labels.size());

    for (std::int32_t thumbSize = 100; thumbSize <= 200; thumbSize += 20) {
        for (const std::int32_t hspace : {0, 1, 2, 25}) {
            SCOPED_TRACE("thumb " + std::to_string(thumbSize) + ", hspace " + std::to_string(hspace));
            IndexSettings settings;
            settings.directory = dir.path() + u'/';
            settings.thumbSize = thumbSize;
            settings.thumbsPerRow = 3;
            settings.thumbRows = 3;
            settings.horizontalSpace = hspace;
            // Asking for no vertical space makes the run find the room for the labels itself. The
            // layout must then hold 2 pixels, the lines and 2 more: with four lines of, say, 16
            // pixels, at least 68.
            settings.verticalSpace = 0;
            Quiet quiet;
            ASSERT_TRUE(runIndex(settings, files, options, quiet));
            // The positions below come from this adjusted layout and not from settings, whose
            // vertical space is still 0; with that value every row after the first would be looked
            // for too high.
            const LayoutSettings layout = runLayoutSettings(settings, options);
            ASSERT_GE(layout.verticalSpace, 2 + lines * lineHeight + 2);
            const SheetGeometry geometry = sheetGeometry(layout, std::int32_t(files.size()));

            const QImage sheet(dir.path() + QStringLiteral("/Index1.png"));
            ASSERT_EQ(sheet.width(), geometry.sheetWidth);
            ASSERT_EQ(sheet.height(), geometry.sheetHeight);
            std::vector<std::int32_t> inkPerLine(std::size_t(9 * lines), 0);
            std::int64_t stray = 0;
            for (std::int32_t y = 0; y < sheet.height(); ++y) {
                for (std::int32_t x = 0; x < sheet.width(); ++x) {
                    if (sheet.pixel(x, y) == qRgb(255, 255, 255))
                        continue;
                    // The bottom 50 rows belong to the footer over the full width. A pixel there
                    // is placed from the start, so the slot loop is skipped and footer ink never
                    // counts as a label line.
                    bool placed = y >= sheet.height() - 50;
                    for (std::int32_t slot = 0; slot < 9 && !placed; ++slot) {
                        const SheetPoint cell = cellOrigin(slot, 3, thumbSize, hspace, layout.verticalSpace);
                        const LineRoom room = labelLineRoom(cell.x, thumbSize, hspace);
                        const std::int32_t top = cell.y + thumbSize + 2;
                        if (x >= cell.x && x < cell.x + thumbSize && y >= cell.y && y < cell.y + thumbSize)
                            placed = true;
                        // The label lines start 2 pixels below the square, so no pixel of a slot
                        // is in both areas. Ink in that gap belongs to neither and is stray.
                        if (x >= room.left && x < room.left + room.width && y >= top
                            && y < top + lines * lineHeight) {
                            placed = true;
                            ++inkPerLine[std::size_t(slot * lines + (y - top) / lineHeight)];
                        }
                    }
                    if (!placed)
                        ++stray;
                }
            }
            EXPECT_EQ(stray, 0);
            // Cut, not dropped: every line of the seven cells shows.
            for (std::size_t i = 0; i < std::size_t(7 * lines); ++i)
                EXPECT_GT(inkPerLine[i], 0) << "line " << i % lines << " of cell " << i / lines;
            // Removed so that the next combination cannot pass by reading this sheet again.
            QFile::remove(dir.path() + QStringLiteral("/Index1.png"));
        }
    }
}

// With --fit, the name and size lines (or the label lines) of two
// neighbours keep at least a space's width between their inked pixels, at
// every thumbnail size, at spaces of 0 and 1 and at two text sizes; every
// line shows and the rows make room for them.
TEST(LabelLines, FittedLinesKeepASpaceFromTheirNeighbours)
{
    QTemporaryDir dir;
    QStringList files;
    // Six files fill two whole rows of three, so every cell checked below has a neighbour to keep
    // its distance from and no column is empty.
    for (int i = 1; i <= 6; ++i) {
        const QString path = dir.path()
            + QStringLiteral("/WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW-%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
        // The file is flushed and closed when it goes out of scope at the end of each pass, before
        // any run reads it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(jpegWithExif(QByteArray(), 40 + i, 30));
        files << path;
    }
    struct Lines
    {
        const char *name;
        std::vector<const char *> labels; // none: the name and size lines
    };
    const Lines kinds[] = {{"name and size", {}}, {"labels", {"{stem} {stem}", "{number}"}}};
    for (const Lines &kind : kinds) {
        for (const std::int32_t dpi : {96, 150}) {
            RunOptions options;
            options.format = SheetFormat::Png;
            options.jobs = 1;
            options.pixelsPerInch = dpi;
            for (const char *text : kind.labels)
                options.labels.push_back(*parseLabelTemplate(QString::fromLatin1(text)).result);
            fitLinesToCells(options);
            // Counted after fitLinesToCells, since the first kind starts with no labels: taken
            // earlier, the count would be 0 and the loop over the lines would check nothing.
            const std::int32_t lines = std::int32_t(options.labels.size());
            SheetCanvas measure(1, 1, dpi);
            measure.setFontSize(10);
            const std::int32_t lineHeight = measure.textHeight();
            // The smallest gap allowed, measured at the same resolution as the sheet because it
            // grows with the text.
            const std::int32_t space = measure.textWidth(QStringLiteral(" "));
            for (std::int32_t thumbSize = 100; thumbSize <= 200; thumbSize += 20) {
                for (const std::int32_t hspace : {0, 1}) {
                    SCOPED_TRACE(std::string(kind.name) + ", dpi " + std::to_string(dpi) + ", thumb "
                                 + std::to_string(thumbSize) + ", hspace " + std::to_string(hspace));
                    IndexSettings settings;
                    settings.directory = dir.path() + u'/';
                    settings.thumbSize = thumbSize;
                    settings.thumbsPerRow = 3;
                    settings.thumbRows = 3;
                    settings.horizontalSpace = hspace;
                    settings.verticalSpace = 0;
                    Quiet quiet;
                    ASSERT_TRUE(runIndex(settings, files, options, quiet));
                    const LayoutSettings layout = runLayoutSettings(settings, options);
                    ASSERT_GE(layout.verticalSpace, 2 + lines * lineHeight + 2);
                    const QImage sheet(dir.path() + QStringLiteral("/Index1.png"));
                    // A sheet that is missing or unreadable loads as a null image, which has no
                    // pixels to look at.
                    ASSERT_FALSE(sheet.isNull());
                    for (std::int32_t row = 0; row < 2; ++row) {
                        const SheetPoint first = cellOrigin(row * 3, 3, thumbSize, hspace, layout.verticalSpace);
                        for (std::int32_t line = 0; line < lines; ++line) {
                            // The three cells of a row share their y, so the first one gives the
                            // top of this line for all of them.
                            const std::int32_t top = first.y + thumbSize + 2 + line * lineHeight;
                            // Inked columns of each cell's line, told apart by
                            // the middle of the space between the cells.
                            std::vector<std::int32_t> left(3, INT32_MAX), right(3, -1);
                            for (std::int32_t y = top; y < top + lineHeight; ++y) {
                                for (std::int32_t x = 0; x < sheet.width(); ++x) {
                                    if (sheet.pixel(x, y) == qRgb(255, 255, 255))
                                        continue;
                                    std::int32_t column = 0;
                                    // Moves right while x has reached the next cell's boundary,
                                    // and stops at the last column. At spaces of 0 and 1, hspace /
                                    // 2 is 0, so the boundary is the next cell's left edge: were
                                    // the cells at 0, 100 and 200, x = 150 would pass 100 but not
                                    // 200 and land in column 1.
                                    while (column < 2
                                           && x >= cellOrigin(column + 1, 3, thumbSize, hspace, 0).x - hspace / 2)
                                        ++column;
                                    left[std::size_t(column)] = std::min(left[std::size_t(column)], x);
                                    right[std::size_t(column)] = std::max(right[std::size_t(column)], x);
                                }
                            }
                            // A column without ink still has right at -1. Stopping here also keeps
                            // the starting values out of the subtraction below.
                            for (std::size_t c = 0; c < 3; ++c)
                                ASSERT_GE(right[c], 0) << "no line " << line << " in cell " << c << " of row " << row;
                            EXPECT_GE(left[0], 0);
                            EXPECT_LT(right[2], sheet.width());
                            // Counts the blank columns strictly between two neighbours: ink ending
                            // at 97 and starting again at 103 leaves 103 - 97 - 1 = 5, the columns
                            // 98 to 102.
                            for (std::size_t c = 0; c < 2; ++c)
                                EXPECT_GE(left[c + 1] - right[c] - 1, space)
                                    << "line " << line << ", cells " << c << " and " << c + 1 << " of row " << row;
                        }
                    }
                    QFile::remove(dir.path() + QStringLiteral("/Index1.png"));
                }
            }
        }
    }
}
