// Writes the RAW seed pictures of tests/data/raw/ (see make-raw-seeds.sh),
// or with --large one camera-sized DNG for measuring: a 6000 x 4000 mosaic
// with a 1620 x 1080 preview, or one of the size given.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "picture/raw/dngpictures.h"
#include "testpictures.h"

namespace {

// Empty bytes, which is how makeTestDng reports failure, count as a failed write, so a caller
// checks one result for both steps.
bool writeFile(const std::string &path, const std::vector<std::uint8_t> &bytes)
{
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = !bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The close comes first in the condition so that it happens even after a failed write. Its
    // result matters because buffered bytes may reach the disk only here.
    return std::fclose(file) == 0 && written;
}

TestDng withPreview(int width, int height, int previewWidth, int previewHeight, unsigned seed)
{
    TestDng dng;
    dng.width = width;
    dng.height = height;
    dng.seed = seed;
    dng.previewWidth = previewWidth;
    dng.previewHeight = previewHeight;
    dng.previewJpeg = encodeTestJpeg(previewWidth, previewHeight, testJpegKinds()[0], seed);
    return dng;
}

} // namespace

int main(int argc, char **argv)
{
    if ((argc == 3 || argc == 5) && std::strcmp(argv[1], "--large") == 0) {
        const int previewWidth = argc == 5 ? std::atoi(argv[3]) : 1620;
        const int previewHeight = argc == 5 ? std::atoi(argv[4]) : 1080;
        TestDng dng = withPreview(6000, 4000, previewWidth, previewHeight, 7);
        dng.dateTime = "2026:05:17 10:11:12";
        return writeFile(argv[2], makeTestDng(dng)) ? 0 : 1;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_raw_seeds <folder>\n"
                             "       make_raw_seeds --large <file.dng> [<preview width> <preview height>]\n");
        return 2;
    }
    const std::string folder = argv[1];
    // 168 x 112 and 48 x 32 are both 3:2, so this preview lies as the mosaic does and the
    // orientation applies to both.
    TestDng turned = withPreview(48, 32, 168, 112, 3);
    turned.orientation = 6;
    TestDng mosaicOnly;
    mosaicOnly.width = 64;
    mosaicOnly.height = 48;
    mosaicOnly.seed = 4;
    // 200 x 100 is 2:1 while the mosaic is 4:3, a mismatch that no quarter turn explains.
    TestDng wrongShape = withPreview(64, 48, 200, 100, 5);
    // 112 x 168 is the mosaic's 3:2 turned to 2:3: a preview already upright beside a mosaic that
    // still needs its turn.
    TestDng upright = withPreview(48, 32, 112, 168, 6);
    upright.orientation = 8;
    // Only the JPEG's bytes are halved. The DNG around them is complete and still states 168 x
    // 112.
    TestDng cut = withPreview(48, 32, 168, 112, 7);
    cut.previewJpeg.resize(cut.previewJpeg.size() / 2);
    TestDng huge = mosaicOnly;
    huge.claimedWidth = 30000;
    huge.claimedHeight = 20000;
    // The chain stops at the first failure, leaving the later files unwritten. The folder must
    // exist, since fopen creates none.
    const bool written = writeFile(folder + "/preview.dng", makeTestDng(withPreview(48, 32, 168, 112, 2)))
        && writeFile(folder + "/preview-turned.dng", makeTestDng(turned))
        && writeFile(folder + "/preview-upright.dng", makeTestDng(upright))
        && writeFile(folder + "/mosaic-only.dng", makeTestDng(mosaicOnly))
        && writeFile(folder + "/preview-wrong-shape.dng", makeTestDng(wrongShape))
        && writeFile(folder + "/preview-cut.dng", makeTestDng(cut))
        && writeFile(folder + "/mosaic-claiming-600-megapixels.dng", makeTestDng(huge));
    return written ? 0 : 1;
}
