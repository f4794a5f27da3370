#include "output/sheetmark.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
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

// The PNG without its text chunks.
QByteArray withoutText(QByteArray png)
{
    qsizetype at = 8;
    while (at + 8 <= png.size()) {
        const qsizetype length = qsizetype((std::uint8_t(png.at(at)) << 24) | (std::uint8_t(png.at(at + 1)) << 16)
                                           | (std::uint8_t(png.at(at + 2)) << 8) | std::uint8_t(png.at(at + 3)));
        if (png.mid(at + 4, 4) == "tEXt")
            png.remove(at, 12 + length);
        else
            at += 12 + length;
    }
    return png;
}

// The raster as Qt's writer makes a PNG of it without words.
std::vector<std::uint8_t> encodePngWithoutMark(const SheetRaster &raster)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.write(QImage(raster.scanLine(0), raster.width(), raster.height(), raster.bytesPerLine(),
                        QImage::Format_RGB888));
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// The first text chunk of a PNG, whole.
QByteArray textChunk(const QByteArray &png)
{
    const qsizetype at = png.indexOf("tEXt") - 4;
    const qsizetype length = (std::uint8_t(png.at(at + 2)) << 8) | std::uint8_t(png.at(at + 3));
    return png.mid(at, 12 + length);
}

// The JPEG with its first comment segment cut out.
QByteArray withoutComment(QByteArray jpeg)
{
    for (qsizetype at = jpeg.indexOf("\xFF\xFE"); at >= 0; at = jpeg.indexOf("\xFF\xFE")) {
        const int length = (std::uint8_t(jpeg.at(at + 2)) << 8) | std::uint8_t(jpeg.at(at + 3));
        jpeg.remove(at, 2 + length);
    }
    return jpeg;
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
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^Varnello index sheet sha256:[0-9a-f]{64}$"))
                        .match(QString::fromLatin1(jpeg.mid(24, 92))).hasMatch());
        EXPECT_EQ(sheetMarkOf(dir.filePath(QStringLiteral("sheet.jpg"))), SheetMark::Proven);
        // The words alone next, in a comment of their own: what earlier
        // builds look for before they replace a sheet.
        EXPECT_EQ(jpeg.mid(20 + 96, 4 + qsizetype(sizeof sheetMarkText) - 1),
                  QByteArray("\xFF\xFE\x00", 3) + char(sizeof sheetMarkText + 1) + sheetMarkText);
        const QByteArray bare = withoutComment(jpeg);
        // Every other byte is the encoder's own.
        EXPECT_EQ(bare, bytesOf(encodeJpeg(raster, progressive, 0, false)));
        const DecodedPicture marked = decodeJpeg(reinterpret_cast<const std::uint8_t *>(jpeg.constData()),
                                                 std::size_t(jpeg.size()));
        const DecodedPicture unmarked = decodeJpeg(reinterpret_cast<const std::uint8_t *>(bare.constData()),
                                                   std::size_t(bare.size()));
        EXPECT_EQ(marked.image.pixels, unmarked.image.pixels);
    }

    const QByteArray png = bytesOf(encodePng(raster));
    writeAll(dir.filePath(QStringLiteral("sheet.png")), png);
    EXPECT_EQ(sheetMarkOf(dir.filePath(QStringLiteral("sheet.png"))), SheetMark::Proven);
    // And the words alone in a text chunk of their own.
    const QByteArray words = QByteArray("Software", 9) + sheetMarkText;
    EXPECT_TRUE(png.contains(QByteArray(3, '\0') + char(words.size()) + "tEXt" + words));
    // Beside the sheet's other chunks as an image writer puts its text.
    EXPECT_EQ(withoutText(png), bytesOf(encodePngWithoutMark(raster)));
    const QImage decoded = QImage::fromData(png).convertToFormat(QImage::Format_RGB888);
    ASSERT_EQ(decoded.size(), QSize(61, 47));
    for (int y = 0; y < 47; ++y)
        ASSERT_EQ(std::memcmp(decoded.constScanLine(y), raster.scanLine(y), 61 * 3), 0) << "row " << y;

    const QString pdf = dir.filePath(QStringLiteral("Index.pdf"));
    sheetPdf(pdf, 1);
    EXPECT_EQ(sheetMarkOf(pdf), SheetMark::Unproven);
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
    otherComment[20 + 96 + 4] = 'v';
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

// A file is ours anywhere only when the digest matches what follows it; the
// words alone (sheets of earlier builds, a PDF's Creator) are ours only at
// the names the run writes. Edited and forged copies are the user's files.
TEST(SheetMark, TheDigestProvesTheSheet)
{
    QTemporaryDir dir;
    const QByteArray jpeg = bytesOf(encodeJpeg(colourfulRaster(20, 10), false));
    const QByteArray png = bytesOf(encodePng(colourfulRaster(20, 10)));
    const QByteArray photo = readAll(testDataPath(QStringLiteral("hopper.jpg")));
    const QByteArray comment = jpeg.mid(20, 96);
    ASSERT_TRUE(comment.startsWith("\xFF\xFE"));

    QByteArray earlierJpeg = withoutComment(jpeg);
    earlierJpeg.insert(20, QByteArray("\xFF\xFE\x00", 3) + char(sizeof sheetMarkText + 1) + sheetMarkText);
    QByteArray editedJpeg = jpeg;
    editedJpeg[editedJpeg.size() - 20] = char(editedJpeg.at(editedJpeg.size() - 20) ^ 0x21);
    QByteArray forgedJpeg = photo;
    forgedJpeg.insert(2, comment);
    QByteArray upperCase = jpeg;
    for (qsizetype i = 24 + 28; i < 24 + 92; ++i) {
        if (upperCase.at(i) >= 'a' && upperCase.at(i) <= 'f')
            upperCase[i] = char(upperCase.at(i) - 'a' + 'A');
    }
    ASSERT_NE(upperCase, jpeg);
    QByteArray editedPng = png;
    const qsizetype idat = editedPng.indexOf("IDAT");
    editedPng[idat + 10] = char(editedPng.at(idat + 10) ^ 0x01);
    QByteArray forgedPng = pngWithText({}, {});
    forgedPng.insert(forgedPng.indexOf("IDAT") - 4, textChunk(png));

    const struct {
        const char *name;
        QByteArray bytes;
        SheetMark mark;
    } cases[] = {
        {"jpeg sheet", jpeg, SheetMark::Proven},
        {"png sheet", png, SheetMark::Proven},
        {"jpeg sheet of an earlier build", earlierJpeg, SheetMark::Unproven},
        {"png sheet of an earlier build", pngWithText(QStringLiteral("Software"), QLatin1String(sheetMarkText)),
         SheetMark::Unproven},
        {"edited jpeg sheet, comment kept", editedJpeg, SheetMark::None},
        {"edited png sheet, text kept", editedPng, SheetMark::None},
        {"photo with a sheet's comment", forgedJpeg, SheetMark::None},
        {"png with a sheet's text", forgedPng, SheetMark::None},
        {"jpeg sheet with bytes after its end", jpeg + QByteArray("tail"), SheetMark::None},
        {"jpeg sheet cut short", jpeg.left(jpeg.size() - 2), SheetMark::None},
        {"digest in capitals", upperCase, SheetMark::None},
    };
    for (const auto &c : cases) {
        const QString path = dir.filePath(QStringLiteral("case"));
        QFile::remove(path);
        writeAll(path, c.bytes);
        EXPECT_EQ(sheetMarkOf(path), c.mark) << c.name;
        EXPECT_EQ(provenSheet(path), c.mark == SheetMark::Proven) << c.name;
        EXPECT_EQ(carriesSheetMark(path), c.mark != SheetMark::None) << c.name;
    }
}
