/*
 * Checks how the text on a sheet is made: a template string is parsed into pieces, and labelText()
 * or footerText() fills them from facts about a picture or a page. Most label facts come from JPEG
 * files written into a temporary directory with a chosen EXIF block and read back through
 * openPicture(). The formatters for exposure, aperture, focal length, file size and camera name
 * are also called directly. Tests whose text depends on the time locale use the CLocale fixture,
 * because month and day names follow a setting of the whole process.
 */
#include "run/sheettext.h"

#include <clocale>
#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "core/indexsettings.h"
#include "exifblock.h"
#include "picture/pictureformats.h"
#include "testsupport.h"

using namespace varnello;

namespace {

// Lines are compared in the C locale (month names), whatever the test's.
class CLocale : public ::testing::Test
{
protected:
    void SetUp() override { std::setlocale(LC_TIME, "C"); }
};

// A picture written into a folder, read back as a labelled run reads it.
struct PictureFile
{
    QString path;
    LabelFacts facts;
};

// Returns the facts as the reader reports them, except for the picture number, which is fixed at
// 7, and the file size, taken from the bytes written. An empty app1 gives a picture without tags.
PictureFile writePicture(const QTemporaryDir &dir, const QString &name, const QByteArray &app1)
{
    const QString path = dir.path() + u'/' + name;
    QFile file(path);
    const QByteArray bytes = jpegWithExif(app1);
    // ADD_FAILURE is used because the ASSERT macros return without a value and so cannot stand in
    // a function that returns one.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
    // Closing flushes the buffered bytes, which openPicture() needs since it opens the file again
    // by its path.
    file.close();
    ThumbnailOptions options;
    options.metadata = true;
    const auto reader = openPicture(path, options);
    return {path, {path, reader->header().width, reader->header().height, 7, bytes.size(),
                   reader->header().metadata, reader->header().format}};
}

// Parses a template that is expected to be good. If it is not, the parser's message is reported
// and an empty template returned, so the caller never dereferences an empty result.
TextTemplate label(const char *text)
{
    const TemplateParse parsed = parseLabelTemplate(QString::fromUtf8(text));
    EXPECT_TRUE(parsed.result) << text << ": " << parsed.error.toStdString();
    return parsed.result.value_or(TextTemplate{});
}

} // namespace

TEST(TextTemplate, ParsesFieldsFormatsAndEscapedBraces)
{
    // Doubled braces stand for one literal brace. Of the three opening braces two make the literal
    // and the third opens the field; after the name the first closing brace ends the field and the
    // other two make a literal, which joins the text " at ".
    const TemplateParse parsed = parseLabelTemplate(QStringLiteral("{{{name}}} at {taken:%H:%M} #{number}"));
    ASSERT_TRUE(parsed.result) << parsed.error.toStdString();
    // The first string of a piece is the field name, empty for plain text. The second is the
    // literal text or the field's format, and the flag tells whether a format was given.
    const std::vector<TemplatePiece> expected = {
        {QString(), QStringLiteral("{"), false},
        {QStringLiteral("name"), QString(), false},
        {QString(), QStringLiteral("} at "), false},
        {QStringLiteral("taken"), QStringLiteral("%H:%M"), true},
        {QString(), QStringLiteral(" #"), false},
        {QStringLiteral("number"), QString(), false},
    };
    EXPECT_EQ(parsed.result->pieces, expected);
    EXPECT_TRUE(parseLabelTemplate(QString()).result);
}

TEST(TextTemplate, BadTemplatesNameWhatIsWrong)
{
    // The footer flag picks the parser, as labels and footers know different fields: {page} is
    // unknown in a label and {name} in a footer.
    struct Case
    {
        const char *text;
        bool footer;
        const char *errorHolds;
    };
    // Positions count from 1, so the brace in "name}" is character 5. A brace opened inside a
    // field makes the outer one the unbalanced one, hence character 1 for "{name {stem}}". Field
    // names are case-sensitive.
    const Case cases[] = {
        {"{nmae}", false, "unknown field {nmae}"},
        {"{Name}", false, "unknown field {Name}"},
        {"{}", false, "unknown field {}"},
        {"{page}", false, "unknown field {page}"},
        {"{taken", false, "unbalanced '{' at character 1"},
        {"{name {stem}}", false, "unbalanced '{' at character 1"},
        {"name}", false, "unbalanced '}' at character 5"},
        {"{width:%d}", false, "{width} takes no format"},
        {"{name}", true, "unknown field {name}"},
        {"Page {page} of {pages", true, "unbalanced '{' at character 16"},
        {"{caption:x}", true, "{caption} takes no format"},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const TemplateParse parsed = c.footer ? parseFooterTemplate(text) : parseLabelTemplate(text);
        EXPECT_FALSE(parsed.result) << c.text;
        EXPECT_TRUE(parsed.error.contains(QLatin1String(c.errorHolds)))
            << c.text << " gave: " << parsed.error.toStdString();
    }
}

TEST_F(CLocale, LabelsOfPicturesWithAndWithoutEachTag)
{
    QTemporaryDir dir;
    // The fractions are not in lowest terms and have to be reduced or divided: 10/2500 reads 1/250
    // s, 80/10 reads f/8 and 243/10 reads 24.3 mm.
    const PictureFile full = writePicture(dir, QStringLiteral("20260714-Siena-0001.jpg"), exifBlock(
        {exifText(0x010F, "NIKON CORPORATION"), exifText(0x0110, "NIKON Z 6_2")},
        {exifRational(0x829A, 10, 2500), exifRational(0x829D, 80, 10), exifShort(0x8827, 3200),
         exifText(0x9003, "2026:07:14 21:05:09"), exifText(0x9011, "+02:00"),
         exifRational(0x920A, 243, 10), exifText(0x9291, "5"), exifText(0xA434, "NIKKOR Z 24-70mm f/4 S")}));
    // Without tags the fields that depend on them become empty text, and the rest of the template
    // stays.
    const PictureFile bare = writePicture(dir, QStringLiteral("scan.JPG"), QByteArray());
    // Lacks a time zone, an ISO value and a focal length. Its name begins with a dot, and only the
    // last suffix is cut off, so the stem is ".hidden" and not empty.
    const PictureFile noZone = writePicture(dir, QStringLiteral(".hidden.jpeg"), exifBlock(
        {exifText(0x0110, "iPhone 15")},
        {exifRational(0x829A, 2, 1), exifRational(0x829D, 16, 10), exifText(0x9003, "2024:02:29 06:07:08")}));
    // The name of a temporary directory differs from run to run, so the expected text is built
    // from it.
    const QString folder = QFileInfo(dir.path()).fileName();

    struct Case
    {
        const char *text;
        // A reference, so the three pictures above must outlive the table.
        const PictureFile &picture;
        QString expected;
    };
    // Spaces around an empty field are kept: without ISO and focal length the text ends in two
    // spaces. In "%%z %z" the first part is an escaped percent sign and gives "%z", while the real
    // %z gives nothing when the zone is unknown. The leap day 2024-02-29 is day 31 + 29 = 060 of
    // its year.
    const Case cases[] = {
        {"{name}", full, QStringLiteral("20260714-Siena-0001.jpg")},
        {"{stem}", full, QStringLiteral("20260714-Siena-0001")},
        {"{stem}", noZone, QStringLiteral(".hidden")},
        {"{width} x {height}", full, QStringLiteral("16 x 12")},
        {"{filesize}", bare, fileSizeText(QFileInfo(bare.path).size())},
        {"{taken}", full, QStringLiteral("2026-07-14 21:05")},
        {"{taken:%d %b %Y, %H:%M:%S %z}", full, QStringLiteral("14 Jul 2026, 21:05:09 +0200")},
        {"{taken:%a %j %%z %z}", noZone, QStringLiteral("Thu 060 %z ")},
        {"{taken}", bare, QString()},
        {"{camera}", full, QStringLiteral("NIKON Z 6_2")},
        {"{camera}", noZone, QStringLiteral("iPhone 15")},
        {"{camera}|{lens}", bare, QStringLiteral("|")},
        {"{lens}", full, QStringLiteral("NIKKOR Z 24-70mm f/4 S")},
        {"{exposure} {aperture} {iso} {focal}", full, QStringLiteral("1/250 s f/8 ISO 3200 24.3 mm")},
        {"{exposure} {aperture} {iso} {focal}", noZone, QStringLiteral("2 s f/1.6  ")},
        {"{exposure}{aperture}{iso}{focal}", bare, QString()},
        {"{folder}/{number}", bare, folder + QStringLiteral("/7")},
        {"{format}", full, QStringLiteral("jpeg")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(labelText(label(c.text), c.picture.facts), c.expected) << c.text;
    // Only the format differs from the bare picture, whose file is scan.JPG. The result "raw"
    // shows that {format} comes from the facts and not from the file suffix.
    LabelFacts raw = bare.facts;
    raw.format = PictureFormat::Raw;
    EXPECT_EQ(labelText(label("{stem}.{format}"), raw), QStringLiteral("scan.raw"));
}

// Makes and models as cameras of several makers wrote them (padded,
// company names in the make, the make repeated in the model or not).
TEST_F(CLocale, CameraNamesFromRealExifBlocks)
{
    struct Case
    {
        const char *block; // tests/data/exif/, the APP1 block of the corpus photo of that name
        // The shortened name for {camera}; make and model below are what {make} and {model} give,
        // with the company words still in place.
        const char *camera;
        const char *make;
        const char *model;
    };
    // The make loses its company words and is put before the model, unless the model already
    // starts with that brand: "CASIO COMPUTER CO.,LTD." and "EX-M2" give "CASIO EX-M2", but "NIKON
    // CORPORATION" and "NIKON D70" give just "NIKON D70".
    const Case cases[] = {
        {"jpg_tests_36-memory_error", "CASIO EX-M2", "CASIO COMPUTER CO.,LTD.", "EX-M2"},
        {"jpg_exif-org_sanyo-vpcg250", "SANYO SR6", "SANYO Electric Co.,Ltd.", "SR6"},
        {"jpg_Kodak_CX7530", "KODAK CX7530 ZOOM DIGITAL CAMERA", "EASTMAN KODAK COMPANY",
         "KODAK CX7530 ZOOM DIGITAL CAMERA"},
        {"jpg_Nikon_D70", "NIKON D70", "NIKON CORPORATION", "NIKON D70"},
        {"jpg_exif-org_olympus-c960", "OLYMPUS C960Z,D460Z", "OLYMPUS OPTICAL CO.,LTD", "C960Z,D460Z"},
        {"jpg_Pentax_K10D", "PENTAX K10D", "PENTAX Corporation", "PENTAX K10D"},
        {"jpg_Ricoh_Caplio_RR330", "Caplio RR330", "Caplio", "RR330"},
        {"jpg_Fujifilm_FinePix_E500", "FUJIFILM FinePix E500", "FUJIFILM", "FinePix E500"},
        {"jpg_mobile_HMD_Nokia_8.3_5G", "HMD Global Nokia 8.3 5G", "HMD Global", "Nokia 8.3 5G"},
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        QFile file(testDataPath(QStringLiteral("exif/%1.exif").arg(QLatin1String(c.block))));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.block;
        const PictureFile picture = writePicture(dir, QStringLiteral("%1.jpg").arg(QLatin1String(c.block)), file.readAll());
        EXPECT_EQ(labelText(label("{camera}"), picture.facts), QString::fromUtf8(c.camera)) << c.block;
        EXPECT_EQ(labelText(label("{make}|{model}"), picture.facts),
                  QStringLiteral("%1|%2").arg(QString::fromUtf8(c.make), QString::fromUtf8(c.model)))
            << c.block;
    }
    // A complete photo from the test data, read without writePicture(), with its make and model
    // handed straight to cameraText().
    ThumbnailOptions options;
    options.metadata = true;
    const PictureMetadata metadata =
        openPicture(testDataPath(QStringLiteral("jpg_Canon_40D.jpg")), options)->header().metadata;
    EXPECT_EQ(cameraText(metadata.make, metadata.model), QStringLiteral("Canon EOS 40D"));
}

// An exposure that reduces to one over a whole number is shown as a fraction, so 10/600 is 1/60 s,
// while 3/10 becomes 0.3 s. Apertures are rounded to one decimal and lose a trailing zero:
// 14142/10000 is f/1.4 and 8/1 is f/8. File sizes use steps of 1000, so 2412345 bytes are 2.4 MB.
TEST(SheetText, HowFieldsRead)
{
    struct Case
    {
        QString text;
        QString expected;
    };
    // The brand is compared with the model without regard to case, so "Leica Camera AG" adds
    // nothing to "LEICA M10". A make of nothing but company words is kept whole, as in "Company
    // Ltd. X1", and a missing model leaves the make alone.
    const Case cases[] = {
        {exposureText({1, 8000}), QStringLiteral("1/8000 s")},
        {exposureText({10, 600}), QStringLiteral("1/60 s")},
        {exposureText({1, 4}), QStringLiteral("1/4 s")},
        {exposureText({3, 10}), QStringLiteral("0.3 s")},
        {exposureText({30, 1}), QStringLiteral("30 s")},
        {apertureText({8, 1}), QStringLiteral("f/8")},
        {apertureText({56, 10}), QStringLiteral("f/5.6")},
        {apertureText({14142, 10000}), QStringLiteral("f/1.4")},
        {focalLengthText({50, 1}), QStringLiteral("50 mm")},
        {fileSizeText(999), QStringLiteral("999 bytes")},
        {fileSizeText(812345), QStringLiteral("812 kB")},
        {fileSizeText(2412345), QStringLiteral("2.4 MB")},
        {fileSizeText(3000000000), QStringLiteral("3 GB")},
        {cameraText(QStringLiteral("Canon"), QStringLiteral("Canon EOS 40D")), QStringLiteral("Canon EOS 40D")},
        {cameraText(QStringLiteral("Apple"), QStringLiteral("iPhone 15")), QStringLiteral("Apple iPhone 15")},
        {cameraText(QStringLiteral("FUJIFILM"), QString()), QStringLiteral("FUJIFILM")},
        {cameraText(QStringLiteral("Eastman Kodak Company"), QStringLiteral("DC210 Zoom (V05.00)")),
         QStringLiteral("Kodak DC210 Zoom (V05.00)")},
        {cameraText(QStringLiteral("OLYMPUS IMAGING CORP.  "), QStringLiteral("E-P3")), QStringLiteral("OLYMPUS E-P3")},
        {cameraText(QStringLiteral("Samsung Techwin"), QStringLiteral("Digimax i50")),
         QStringLiteral("Samsung Digimax i50")},
        {cameraText(QStringLiteral("Leica Camera AG"), QStringLiteral("LEICA M10")), QStringLiteral("LEICA M10")},
        {cameraText(QStringLiteral("Company Ltd."), QStringLiteral("X1")), QStringLiteral("Company Ltd. X1")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.text, c.expected);
}

TEST_F(CLocale, FooterFields)
{
    const TemplateParse parsed =
        parseFooterTemplate(QStringLiteral("{caption} - {folder} - {page}/{pages} - {count} - {date} {date:%B}"));
    ASSERT_TRUE(parsed.result);
    // The footer date is shown in local time. 1784030400 is noon of 2026-07-14 in UTC, but already
    // the next day in a zone twelve hours ahead; tzset() makes the C library take up the changed
    // variable.
    setenv("TZ", "UTC", 1);
    tzset();
    // In order: caption, page, number of pages, picture count, folder and time. The values differ
    // from each other, so two fields mixed up would show in the text.
    const FooterFacts facts{QStringLiteral("Siena"), 2, 3, 61, QStringLiteral("trip"), 1784030400};
    EXPECT_EQ(footerText(*parsed.result, facts), QStringLiteral("Siena - trip - 2/3 - 61 - 2026-07-14 July"));
}
