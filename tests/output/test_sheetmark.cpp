#include "output/sheetmark.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "draw/sheetraster.h"
#include "output/pdfsheetsink.h"
#include "output/sheetoutput.h"
#include "picture/jpeg/jpegreader.h"
#include "output/jpegwriter.h"
#include "testsupport.h"

using namespace varnello;

namespace {

SheetRaster colourfulRaster(std::int32_t width, std::int32_t height)
{
    SheetRaster raster(width, height);
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t *row = raster.scanLine(y);
        for (std::int32_t x = 0; x < width; ++x) {
            row[3 * x] = std::uint8_t(x * 7);
            row[3 * x + 1] = std::uint8_t(y * 5);
            row[3 * x + 2] = std::uint8_t((x + y) * 3);
        }
    }
    return raster;
}

QByteArray bytesOf(const std::vector<std::uint8_t> &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A PDF of `pages` sheets as a run writes it.
QByteArray sheetPdf(const QString &path, int pages)
{
    PdfSheetSink sink(path, PaperSize::Sheet, 96);
    sink.begin();
    const SheetRaster raster = colourfulRaster(40, 30);
    for (int page = 1; page <= pages; ++page)
        sink.addSheet(page, raster, false);
    sink.finish();
    return readAll(path);
}

QByteArray pngWithText(const QString &key, const QString &text)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!key.isEmpty())
        writer.setText(key, text);
    QImage image(8, 8, QImage::Format_RGB888);
    image.fill(Qt::red);
    writer.write(image);
    return bytes;
}

// The JPEG with its first comment segment cut out.
QByteArray withoutComment(const QByteArray &jpeg)
{
    const qsizetype at = jpeg.indexOf("\xFF\xFE");
    if (at < 0)
        return jpeg;
    const int length = (std::uint8_t(jpeg.at(at + 2)) << 8) | std::uint8_t(jpeg.at(at + 3));
    return jpeg.left(at) + jpeg.mid(at + 2 + length);
}

} // namespace

// The mark is words beside the picture: the JPEG's pixels are those of the
// same data without the comment, the PNG's are the raster's, and the PDF
// names it as its Creator where any reader looks.
TEST(SheetMark, EveryFormatCarriesItWithItsPixelsUnchanged)
{
    QTemporaryDir dir;
    const SheetRaster raster = colourfulRaster(61, 47);

    for (bool progressive : {false, true}) {
        const QByteArray jpeg = bytesOf(encodeJpeg(raster, progressive));
        writeAll(dir.filePath(QStringLiteral("sheet.jpg")), jpeg);
        EXPECT_TRUE(carriesSheetMark(dir.filePath(QStringLiteral("sheet.jpg")))) << progressive;
        // Right after the JFIF header, so the reader finds it at once.
        EXPECT_EQ(jpeg.indexOf("\xFF\xFE"), 20);
        EXPECT_EQ(jpeg.mid(24, qsizetype(sizeof sheetMarkText) - 1), QByteArray(sheetMarkText));
        const QByteArray bare = withoutComment(jpeg);
        const DecodedPicture marked = decodeJpeg(reinterpret_cast<const std::uint8_t *>(jpeg.constData()),
                                                 std::size_t(jpeg.size()));
        const DecodedPicture unmarked = decodeJpeg(reinterpret_cast<const std::uint8_t *>(bare.constData()),
                                                   std::size_t(bare.size()));
        EXPECT_EQ(marked.image.pixels, unmarked.image.pixels);
    }

    const QByteArray png = bytesOf(encodePng(raster));
    writeAll(dir.filePath(QStringLiteral("sheet.png")), png);
    EXPECT_TRUE(carriesSheetMark(dir.filePath(QStringLiteral("sheet.png"))));
    const QImage decoded = QImage::fromData(png).convertToFormat(QImage::Format_RGB888);
    ASSERT_EQ(decoded.size(), QSize(61, 47));
    for (int y = 0; y < 47; ++y)
        ASSERT_EQ(std::memcmp(decoded.constScanLine(y), raster.scanLine(y), 61 * 3), 0) << "row " << y;

    const QString pdf = dir.filePath(QStringLiteral("Index.pdf"));
    sheetPdf(pdf, 1);
    EXPECT_TRUE(carriesSheetMark(pdf));
    QProcess pdfinfo;
    pdfinfo.start(QStringLiteral("pdfinfo"), {pdf});
    ASSERT_TRUE(pdfinfo.waitForFinished(60000)) << "pdfinfo (poppler-utils) missing?";
    const QRegularExpression creator(QStringLiteral("^Creator:\\s+%1$").arg(QLatin1String(sheetMarkText)),
                                     QRegularExpression::MultilineOption);
    EXPECT_TRUE(creator.match(QString::fromUtf8(pdfinfo.readAllStandardOutput())).hasMatch());
}

// What the reader takes for a sheet: our own files only, whatever else
// looks like one.
TEST(SheetMark, ReaderKnowsOurSheetsOnly)
{
    QTemporaryDir dir;
    const QByteArray jpeg = bytesOf(encodeJpeg(colourfulRaster(20, 10), false));
    QByteArray otherComment = jpeg;
    otherComment[24] = 'v';
    QByteArray longerComment = withoutComment(jpeg);
    const QByteArray longer = QByteArray(sheetMarkText) + " and more";
    longerComment.insert(20, QByteArray("\xFF\xFE\x00", 3) + char(longer.size() + 2) + longer);
    QByteArray photo = readAll(testDataPath(QStringLiteral("hopper.jpg")));
    // A photo of ours whose comment comes after a large EXIF block: the
    // reader looks at the head only, where our own sheets have it.
    QByteArray lateComment = withoutComment(jpeg);
    lateComment.insert(2, QByteArray("\xFF\xE1\x20\x00", 4) + QByteArray(0x2000 - 2, 'x'));
    lateComment.insert(2 + 0x2002, jpeg.mid(20, 4 + qsizetype(sizeof sheetMarkText) - 1));
    QByteArray pdfWithMarkInPage;
    {
        const QString path = dir.filePath(QStringLiteral("qt.pdf"));
        QPdfWriter writer(path);
        writer.setCreator(QStringLiteral("another program"));
        QPainter painter(&writer);
        painter.drawText(100, 100, QString::fromLatin1(sheetMarkText));
        painter.end();
        pdfWithMarkInPage = readAll(path);
    }
    const QByteArray pdf = sheetPdf(dir.filePath(QStringLiteral("one.pdf")), 1);
    // So many pages that the information dictionary is far from the end.
    const QByteArray longPdf = sheetPdf(dir.filePath(QStringLiteral("long.pdf")), 120);
    ASSERT_GT(longPdf.size() - longPdf.indexOf(QByteArray("/Creator")), 4096);
    QByteArray pdfOtherCreator = pdf;
    pdfOtherCreator.replace(QByteArray("/Creator (Varnello"), QByteArray("/Creator (Varnellx"));

    const struct {
        const char *name;
        QByteArray bytes;
        bool marked;
    } cases[] = {
        {"jpeg sheet", jpeg, true},
        {"jpeg with another comment", otherComment, false},
        {"jpeg with a longer comment", longerComment, false},
        {"jpeg with the comment beyond the head", lateComment, false},
        {"photo", photo, false},
        {"jpeg head only", jpeg.left(30), false},
        {"png sheet", bytesOf(encodePng(colourfulRaster(20, 10))), true},
        {"png without text", pngWithText({}, {}), false},
        {"png of another program", pngWithText(QStringLiteral("Software"), QStringLiteral("another")), false},
        {"png with the mark under another key", pngWithText(QStringLiteral("Comment"), QLatin1String(sheetMarkText)), false},
        {"pdf sheets", pdf, true},
        {"pdf of many sheets", longPdf, true},
        {"pdf of another creator", pdfOtherCreator, false},
        {"pdf with the words on its page", pdfWithMarkInPage, false},
        {"pdf cut short", pdf.left(pdf.size() - 40), false},
        {"the words alone", QByteArray(sheetMarkText), false},
        {"empty", QByteArray(), false},
    };
    for (const auto &c : cases) {
        const QString path = dir.filePath(QStringLiteral("case"));
        QFile::remove(path);
        writeAll(path, c.bytes);
        EXPECT_EQ(carriesSheetMark(path), c.marked) << c.name;
    }

    // Only the file itself counts: a link to a sheet is not one.
    writeAll(dir.filePath(QStringLiteral("sheet.jpg")), jpeg);
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("sheet.jpg")), dir.filePath(QStringLiteral("link.jpg"))));
    EXPECT_FALSE(carriesSheetMark(dir.filePath(QStringLiteral("link.jpg"))));
    EXPECT_FALSE(carriesSheetMark(dir.filePath(QStringLiteral("missing.jpg"))));
    EXPECT_FALSE(carriesSheetMark(dir.path()));
}
