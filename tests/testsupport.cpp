#include "testsupport.h"

QString corpusPath(const QString &relative)
{
    return QStringLiteral(VARNELLO_CORPUS_DIR "/") + relative;
}
