// libFuzzer target: every input goes through the decode-and-draw path.
#include <cstdlib>

#include <QGuiApplication>

#include "decodeanddraw.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Text is drawn with fonts, which need an application; no display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QGuiApplication application(*argc, *argv);
    return 0;
}

// One fuzzer a reader: VARNELLO_FUZZ_FORMAT names its format.
#ifndef VARNELLO_FUZZ_FORMAT
#define VARNELLO_FUZZ_FORMAT Jpeg
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    decodeAndDraw(data, size, varnello::PictureFormat::VARNELLO_FUZZ_FORMAT);
    return 0;
}
