#pragma once

#include <cstdint>
#include <string>
#include <vector>

// How a test DNG is made: a raw RGGB mosaic of 16-bit samples, uncompressed,
// and, when there is one, a JPEG preview in IFD0 (the raw data then in its
// SubIFD, as cameras and converters write them).
struct TestDng
{
    // The mosaic's size; LibRaw reads none under 22 pixels a side.
    int width = 64;
    int height = 48;
    // A whole JPEG file, `previewWidth` x `previewHeight`; none when empty.
    std::vector<std::uint8_t> previewJpeg;
    int previewWidth = 0;
    int previewHeight = 0;
    // The TIFF Orientation tag, 1 to 8.
    int orientation = 1;
    unsigned seed = 1;
    std::string make = "Varnello";
    std::string model = "Test Camera";
    // "YYYY:MM:DD HH:MM:SS"; none when empty.
    std::string dateTime;
    // The mosaic's size as its tags claim it, when not the real one (a
    // damaged file); its data is then that of width x height.
    int claimedWidth = 0;
    int claimedHeight = 0;
};

// The DNG file, written with libtiff. Empty when libtiff failed.
std::vector<std::uint8_t> makeTestDng(const TestDng &dng);

// The mosaic's sample at (x, y): smooth colour ramps with seeded noise, so
// that the half-size decode shows a picture and any wrong pixel shows.
std::uint16_t testDngSample(const TestDng &dng, int x, int y);
