// Decoding speed over a folder of JPEGs, and encoding speed of a sheet.
// Usage: bench_decode FOLDER [ROUNDS]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <QDirIterator>
#include <QFile>
#include <QStringList>

#include "core/indexerror.h"
#include "picture/jpeg/jpegreader.h"
#include "output/jpegwriter.h"
#include "draw/sheetraster.h"

using namespace varnello;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [ROUNDS]\n", argv[0]);
        return 2;
    }
    // atoi gives 0 for text that is no number, so such a ROUNDS, like 0 or a negative one, means
    // one round.
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    QStringList files;
    QDirIterator it(QString::fromLocal8Bit(argv[1]), {QStringLiteral("*.jpg"), QStringLiteral("*.jpeg")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    // The iterator promises no order; sorted, the files are decoded in the same order on each run.
    files.sort();

    // Decoding from memory, so the disk does not count.
    std::vector<QByteArray> contents;
    for (const QString &file : files) {
        QFile f(file);
        contents.push_back(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
    }

    double pixels = 0;
    double seconds = 0;
    int failures = 0;
    for (int round = 0; round < rounds; ++round) {
        for (const QByteArray &data : contents) {
            const auto start = Clock::now();
            try {
                const DecodedPicture picture =
                    decodeJpeg(reinterpret_cast<const std::uint8_t *>(data.constData()), std::size_t(data.size()));
                // Read before the picture goes out of scope, so freeing its pixels is not timed.
                seconds += secondsSince(start);
                // Summed over the rounds: a 4000 x 3000 picture adds 36 Mpixel in 3 rounds.
                pixels += double(picture.image.width) * picture.image.height;
            } catch (const IndexError &) {
                // A failed decode adds its time but no pixels, which lowers the printed speed. It
                // counts once a round, so one bad file makes 3 failures in 3 rounds.
                seconds += secondsSince(start);
                ++failures;
            }
        }
    }
    std::printf("decode: %lld files x %d rounds, %.1f Mpixel in %.3f s = %.1f Mpixel/s (%d failures)\n",
                static_cast<long long>(files.size()), rounds, pixels / 1e6, seconds, pixels / 1e6 / seconds,
                failures);

    SheetRaster sheet(750, 1000);
    for (std::int32_t y = 0; y < sheet.height(); ++y) {
        std::uint8_t *p = sheet.scanLine(y);
        // Here x counts bytes, three to a pixel, so x / 30 changes every 10 pixels. At x = 60, y =
        // 1 the value is 423 ^ 2 = 421, stored as its low byte, 165.
        for (std::int32_t x = 0; x < sheet.width() * 3; ++x)
            p[x] = std::uint8_t((x * 7 + y * 3) ^ (x / 30));
    }
    for (bool progressive : {false, true}) {
        const auto start = Clock::now();
        std::size_t bytes = 0;
        for (int round = 0; round < rounds * 10; ++round)
            bytes = encodeJpeg(sheet, progressive).size();
        // The time covers all the encodes, ten for each round: 0.6 s over 3 rounds is 20 ms a
        // sheet. The size is that of the last one.
        std::printf("encode 750 x 1000 %s: %.2f ms a sheet, %zu bytes\n", progressive ? "progressive" : "baseline",
                    secondsSince(start) * 1000 / (rounds * 10), bytes);
    }
    return 0;
}
