#pragma once

#include <QString>
#include <QStringList>

// A picture kept with the tests (tests/data/), by its file name.
QString testDataPath(const QString &fileName);

// Every file under `root` (hidden ones too), relative to it, sorted.
QStringList filesUnder(const QString &root);

// The folder of real-world JPEGs the sweeps go through; empty when the build
// was configured without one (VARNELLO_CORPUS_DIR) or it is not there.
QString corpusDir();

// Skips the calling test, saying why, when there is no corpus to sweep.
#define VARNELLO_SKIP_WITHOUT_CORPUS()                                                                    \
    do {                                                                                                   \
        if (corpusDir().isEmpty())                                                                         \
            GTEST_SKIP() << "no picture corpus: configure with -DVARNELLO_CORPUS_DIR=<folder> to sweep one"; \
    } while (false)
