#pragma once

#include <QString>

// A picture kept with the tests (tests/data/), by its file name.
QString testDataPath(const QString &fileName);

// The folder of real-world JPEGs the sweeps go through; empty when the build
// was configured without one (VARNELLO_CORPUS_DIR) or it is not there.
QString corpusDir();

// Skips the calling test, saying why, when there is no corpus to sweep.
#define VARNELLO_SKIP_WITHOUT_CORPUS()                                                                    \
    do {                                                                                                   \
        if (corpusDir().isEmpty())                                                                         \
            GTEST_SKIP() << "no picture corpus: configure with -DVARNELLO_CORPUS_DIR=<folder> to sweep one"; \
    } while (false)
