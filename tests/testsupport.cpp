#include "testsupport.h"

#include <QDir>


QString testDataPath(const QString &fileName)
{
    return QStringLiteral(VARNELLO_TEST_DATA_DIR "/") + fileName;
}

QString corpusDir()
{
    const QString dir = QStringLiteral(VARNELLO_CORPUS_DIR);
    return !dir.isEmpty() && QDir(dir).exists() ? dir : QString();
}
