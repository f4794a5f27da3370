#include "output/pdfstream.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "files/imagefilelist.h"
#include "run/indexrun.h"
#include "run/sheettext.h"
#include "testpictures.h"

using namespace varnello;

// Our PDFs read by qpdf, which repairs nothing and says what it finds; and
// the mending of cairo's cross-reference table on its own.

namespace {

class SheetPaths : public RunObserver
{
public:
    void sheetWritten(const QString &path, std::int32_t page) override { sheets[page] = path; }
    std::map<std::int32_t, QString> sheets;
};

// qpdf's verdict on `pdf`: empty when clean, else what it said.
std::string qpdfComplaints(const QString &pdf)
{
    QProcess process;
    process.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf});
    if (!process.waitForFinished(60000))
        return "qpdf did not finish";
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return {};
    return (process.readAllStandardOutput() + process.readAllStandardError()).toStdString();
}

struct Document
{
    const char *name;
    bool print;
};

void PrintTo(const Document &document, std::ostream *out)
{
    *out << document.name;
}

class PdfCheck : public testing::TestWithParam<Document>
{
};

// Several pages; the print one with a header, labels and a link per picture,
// whose structure is what cairo once left out of its table.
TEST_P(PdfCheck, QpdfFindsNothingWrong)
{
    if (QStandardPaths::findExecutable(QStringLiteral("qpdf")).isEmpty())
        GTEST_SKIP() << "skipped: qpdf missing";
    QTemporaryDir dir;
    QStringList files;
    for (int i = 0; i < 11; ++i) {
        const QString path = dir.filePath(QStringLiteral("p%1.jpg").arg(i, 2, 10, QChar(u'0')));
        const std::vector<std::uint8_t> bytes =
            encodeRgbJpeg(200 + i * 10, 150, [i](int x, int y) { return std::uint32_t(0x204060 + (x + y + i) % 90); });
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
        files << path;
    }
    IndexSettings settings;
    settings.directory = directoryFromFolderText(dir.path());
    settings.thumbsPerRow = 3;
    settings.thumbRows = 3;
    RunOptions options;
    options.format = SheetFormat::Pdf;
    options.jobs = 1;
    if (GetParam().print) {
        options.print = PrintOptions{};
        options.print->header = parseFooterTemplate(QStringLiteral("Page {page} of {pages}")).result;
        options.labels = {*parseLabelTemplate(QStringLiteral("{name}")).result,
                          *parseLabelTemplate(QStringLiteral("{number}")).result};
    }
    SheetPaths observer;
    ASSERT_TRUE(runIndex(settings, files, options, observer));
    ASSERT_FALSE(observer.sheets.empty());
    EXPECT_EQ(qpdfComplaints(observer.sheets.begin()->second), "");
}

INSTANTIATE_TEST_SUITE_P(Layouts, PdfCheck,
                         testing::Values(Document{"Screen", false}, Document{"Print", true}),
                         [](const testing::TestParamInfo<Document> &info) { return info.param.name; });

// A table of four objects as cairo writes it, object 2 at `second`.
std::string table(const char *second)
{
    return std::string("xref\n0 4\n"
                       "0000000000 65535 f \n"
                       "0000000015 00000 n \n")
           + second
           + "0000000120 00000 n \n"
             "trailer\n<< /Size 4 >>\nstartxref\n300\n%%EOF\n";
}

TEST(CrossReference, ObjectsNeverWrittenBecomeFreeAndTheRestStays)
{
    const std::unordered_map<std::uint32_t, std::uint64_t> starts = {{1, 15}, {2, 60}, {3, 120}};
    const std::unordered_map<std::uint32_t, std::uint64_t> twoUnwritten = {{1, 15}, {3, 120}};
    const struct
    {
        const char *what;
        std::string tail;
        const std::unordered_map<std::uint32_t, std::uint64_t> &starts;
        std::string mended;
    } cases[] = {
        {"every object where the table says", table("0000000060 00000 n \n"), starts,
         table("0000000060 00000 n \n")},
        // Cairo's reserved number: the offset where it was reserved.
        {"one never written", table("0000000015 00000 n \n"), twoUnwritten,
         "xref\n0 4\n"
         "0000000002 65535 f \n"
         "0000000015 00000 n \n"
         "0000000000 65535 f \n"
         "0000000120 00000 n \n"
         "trailer\n<< /Size 4 >>\nstartxref\n300\n%%EOF\n"},
        // Not seen beginning anywhere: left as it was rather than lost.
        {"one whose start was not seen", table("0000000077 00000 n \n"), twoUnwritten,
         table("0000000077 00000 n \n")},
        {"not a table of cairo's", "xref\n0 4\nnonsense", starts, "xref\n0 4\nnonsense"},
        {"entries cut short", table("0000000015 00000 n \n").substr(0, 50), twoUnwritten,
         table("0000000015 00000 n \n").substr(0, 50)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mendedCrossReference(c.tail, c.starts), c.mended) << c.what;
}

} // namespace
