// Writes the PNG and TIFF seed pictures (tests/data/png, tests/data/tiff):
// every kind the typed reader suite encodes, small, and a few that carry
// an orientation, a profile, or end early. Run by make-png-tiff-seeds.sh.

#include <cstdio>
#include <string>
#include <vector>

#include <png.h>
#include <tiffio.h>

#include "picture/formatpictures_png_tiff.h"

namespace {

void write(const std::string &path, const std::vector<std::uint8_t> &bytes)
{
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

std::string fileName(std::string name)
{
    for (char &c : name)
        if (c == ' ')
            c = '-';
    return name;
}

// A TIFF structure with IFD0 holding the orientation alone.
std::vector<std::uint8_t> orientationExif(std::uint8_t orientation)
{
    return {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, orientation, 0, 0, 0, 0, 0, 0, 0};
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <tests/data folder>\n", argv[0]);
        return 2;
    }
    const std::string data = argv[1];
    unsigned seed = 1;
    for (const FormatPictureKind &kind : testPngKinds())
        write(data + "/png/" + fileName(kind.name) + ".png", kind.make(29, 21, seed++));
    for (const FormatPictureKind &kind : testTiffKinds())
        write(data + "/tiff/" + fileName(kind.name) + ".tif", kind.make(29, 21, seed++));

    PngPicture png;
    png.width = 12;
    png.height = 8;
    png.samples.assign(12 * 8 * 3, 0);
    for (std::size_t i = 0; i < png.samples.size(); ++i)
        png.samples[i] = std::uint16_t(i * 7 % 256);
    png.exif = orientationExif(6);
    png.iccProfile.clear();
    write(data + "/png/exif-orientation-6.png", encodePng(png));
    std::vector<std::uint8_t> cut = testPngKinds()[0].make(40, 40, 99);
    cut.resize(cut.size() / 2);
    write(data + "/png/cut-in-half.png", cut);

    TiffPicture tiff;
    tiff.width = 12;
    tiff.height = 8;
    tiff.orientation = 8;
    tiff.compression = COMPRESSION_LZW;
    tiff.iccProfile = {0, 0, 0, 16, 'n', 'o', 'n', 'e', 0, 0, 0, 0, 0, 0, 0, 0};
    tiff.samples.assign(12 * 8 * 3, 0);
    for (std::size_t i = 0; i < tiff.samples.size(); ++i)
        tiff.samples[i] = std::uint16_t(i * 5 % 256);
    write(data + "/tiff/orientation-8-profile.tif", encodeTiff(tiff));
    tiff.orientation = 0;
    tiff.rowsPerStrip = 1;
    std::vector<std::uint8_t> damaged = encodeTiff(tiff);
    // Strips of zeros in the middle: LZW data that decodes to nothing.
    for (std::size_t i = 40; i < 120 && i < damaged.size(); ++i)
        damaged[i] = 0;
    write(data + "/tiff/damaged-lzw-strips.tif", damaged);
    return 0;
}
