#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// How a test picture is encoded.
struct TestJpegKind
{
    const char *name;
    int components = 3;      // 1 grey, 3 YCbCr, 4 Adobe CMYK or YCCK
    int lumaH = 2;           // first component's sampling; the others 1 x 1
    int lumaV = 2;
    bool progressive = false;
    bool arithmetic = false;
    bool ycck = false;
    int restartRows = 0;
    bool nonInterleaved = false; // one sequential scan per component
};

// Every kind of picture the decoder meets: each chroma sampling, baseline
// and progressive, greyscale, CMYK and YCCK, arithmetic coding, restart
// markers, one scan per component.
const std::vector<TestJpegKind> &testJpegKinds();

// A picture of busy, seeded content (no two neighbours alike), encoded with
// libjpeg as `kind` says.
std::vector<std::uint8_t> encodeTestJpeg(int width, int height, const TestJpegKind &kind,
                                         unsigned seed = 1);

// Offset of the SOF segment's height field in a JPEG, or 0 when there is none.
std::size_t sofDimensionsOffset(const std::vector<std::uint8_t> &jpeg);

// A picture whose pixel (x, y) is `pixel(x, y)` (0xRRGGBB), encoded at
// quality 100 without chroma subsampling; the APP1 block and the ICC
// profile, when given, are written after its start.
std::vector<std::uint8_t> encodeRgbJpeg(int width, int height, const std::function<std::uint32_t(int, int)> &pixel,
                                        const std::vector<std::uint8_t> &icc = {},
                                        const std::vector<std::uint8_t> &app1 = {});
