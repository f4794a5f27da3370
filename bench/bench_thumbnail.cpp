// Time of one thumbnail of a picture file of any format, as a run makes it
// (sampled, or with "whole" from the whole decode); peak memory is measured
// around it with /usr/bin/time -v.
// Usage: bench_thumbnail FILE [SIZE] [whole]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/indexerror.h"
#include "core/indexsettings.h"
#include "picture/pictureformats.h"
#include "picture/thumbnailer.h"

using namespace varnello;

namespace {

// Answers whole() alone, so that the thumbnailer samples the whole decode.
class WholeOnly : public PictureReader
{
public:
    explicit WholeOnly(std::unique_ptr<PictureReader> reader) : m_reader(std::move(reader)) {}
    const PictureHeader &header() const override { return m_reader->header(); }
    RgbImage whole(const DecodeLimits &limits) override { return m_reader->whole(limits); }

private:
    std::unique_ptr<PictureReader> m_reader;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [SIZE] [whole]\n", argv[0]);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const std::int32_t size = argc > 2 ? std::atoi(argv[2]) : 200;
    const bool whole = argc > 3 && std::strcmp(argv[3], "whole") == 0;
    ThumbnailOptions options;
    options.formats = PictureFormatSet::all();
    try {
        const auto start = std::chrono::steady_clock::now();
        SampledPicture picture;
        if (whole) {
            WholeOnly reader(openPicture(path, options));
            picture = thumbnailOf(reader, path, size, nullptr, options);
        } else {
            picture = thumbnailOfFile(path, size, nullptr, options);
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%s: %d x %d -> %d x %d in %.3f s%s\n", argv[1], picture.width, picture.height,
                    picture.image.width, picture.image.height, seconds, whole ? " (whole decode)" : "");
    } catch (const IndexError &error) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.what());
        return 1;
    }
    return 0;
}
