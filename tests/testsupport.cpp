/*
 * Finds the test data and the optional corpus through paths fixed at build time, and lists
 * folders.
 */
#include "testsupport.h"

#include <QDir>
#include <QDirIterator>

QString testDataPath(const QString &fileName)
{
    return QStringLiteral(VARNELLO_TEST_DATA_DIR "/") + fileName;
}

QString corpusDir()
{
    const QString dir = QStringLiteral(VARNELLO_CORPUS_DIR);
    return !dir.isEmpty() && QDir(dir).exists() ? dir : QString();
}

QStringList filesUnder(const QString &root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    // QDirIterator promises no order, so sorting makes two listings comparable.
    files.sort();
    return files;
}
