#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "decodeanddraw.h"
#include "testsupport.h"


namespace {

void replayFolder(const QString &folder, const QStringList &patterns, int atLeast)
{
    const QDir dir(folder);
    const QStringList names = dir.entryList(patterns, QDir::Files, QDir::Name);
    EXPECT_GE(names.size(), atLeast) << folder.toStdString();
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        decodeAndDraw(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size()));
    }
}

} // namespace

// The fuzzer's seed corpus: the test pictures.
TEST(FuzzReplay, SeedPicturesPass)
{
    replayFolder(testDataPath(QString()), {QStringLiteral("*.jpg"), QStringLiteral("*.jpeg")}, 10);
}

// Inputs the fuzzer once failed on, kept so they stay mended.
TEST(FuzzReplay, KeptCrashInputsPass)
{
    replayFolder(QStringLiteral(VARNELLO_FUZZ_CRASHES_DIR), {QStringLiteral("*")}, 0);
}
