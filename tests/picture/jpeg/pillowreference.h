#pragma once

// Pillow, through the system's Python: an independent JPEG reader and
// writer the tests hold our codec against.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

inline std::vector<std::uint8_t> readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "cannot read " << path.toStdString();
    const QByteArray all = file.readAll();
    return std::vector<std::uint8_t>(all.begin(), all.end());
}

// Runs a script under the system's Python with Pillow, an independent JPEG
// reader; returns what it prints.
inline QString runPython(const QString &script, const QStringList &args)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
    if (!python.waitForFinished(-1) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
        ADD_FAILURE() << "python failed: " << python.readAllStandardError().toStdString();
        return QString();
    }
    return QString::fromUtf8(python.readAllStandardOutput());
}

// Pillow's decoding of `path` as packed RGB (or L for greyscale pictures).
inline std::vector<std::uint8_t> pillowPixels(const QString &path, const char *mode)
{
    QTemporaryDir temp;
    const QString raw = temp.filePath(QStringLiteral("pixels.raw"));
    runPython(QStringLiteral("import sys\nfrom PIL import Image\n"
                             "open(sys.argv[2], 'wb').write(Image.open(sys.argv[1]).convert(sys.argv[3]).tobytes())\n"),
              {path, raw, QString::fromLatin1(mode)});
    return readBytes(raw);
}

struct Difference
{
    double mean = 0;
    int max = 0;
};

inline Difference compare(const std::vector<std::uint8_t> &a, const std::vector<std::uint8_t> &b)
{
    Difference d;
    if (a.size() != b.size() || a.empty()) {
        ADD_FAILURE() << "sizes differ: " << a.size() << " and " << b.size();
        d.max = 256;
        return d;
    }
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const int diff = std::abs(int(a[i]) - int(b[i]));
        sum += diff;
        d.max = std::max(d.max, diff);
    }
    d.mean = sum / double(a.size());
    return d;
}
