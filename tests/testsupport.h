#pragma once

#include <QString>

// Folder of real-world JPEGs shared by the tests.
QString corpusPath(const QString &relative);
