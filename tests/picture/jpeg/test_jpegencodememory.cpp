// Runs out of memory in the middle of encoding a sheet. The failure is
// injected into malloc itself, so this file is a test program of its own.
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include <gtest/gtest.h>

#include "core/indexerror.h"
#include "output/jpegwriter.h"
#include "draw/sheetraster.h"

using namespace varnello;

#if defined(__SANITIZE_ADDRESS__)
#define VARNELLO_MALLOC_REPLACED 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VARNELLO_MALLOC_REPLACED 0
#endif
#endif
#ifndef VARNELLO_MALLOC_REPLACED
#define VARNELLO_MALLOC_REPLACED 1
#endif

namespace {

// Allocations of at least this many bytes fail; 0 lets everything through.
std::atomic<std::size_t> failFrom {0};

} // namespace

#if VARNELLO_MALLOC_REPLACED
extern "C" void *__libc_malloc(std::size_t size);

// Everyone's malloc (libjpeg's and operator new's) comes here first.
extern "C" void *malloc(std::size_t size)
{
    const std::size_t limit = failFrom.load(std::memory_order_relaxed);
    if (limit != 0 && size >= limit) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(size);
}
#endif

TEST(JpegEncodeMemory, RunningOutAfterTheOutputHasGrownIsAnErrorNotACrash)
{
#if !VARNELLO_MALLOC_REPLACED
    GTEST_SKIP() << "the address sanitizer owns malloc in this build";
#endif
    // Noise compresses badly: over 400 KB at quality 90, so the output
    // buffer grows several times before the allocation that fails.
    SheetRaster sheet(700, 700);
    std::uint32_t state = 1;
    for (std::int32_t y = 0; y < sheet.height(); ++y) {
        std::uint8_t *row = sheet.scanLine(y);
        for (std::int32_t x = 0; x < sheet.width() * 3; ++x) {
            state = state * 1664525u + 1013904223u;
            row[x] = std::uint8_t(state >> 24);
        }
    }
    ASSERT_GT(encodeJpeg(sheet, false).size(), std::size_t(300) << 10);

    QString message;
    failFrom = std::size_t(256) << 10;
    try {
        encodeJpeg(sheet, false);
    } catch (const IndexError &error) {
        message = error.message();
    }
    failFrom = 0;
    // Release 6a's number of "Insufficient memory".
    EXPECT_EQ(message, QStringLiteral("JPEG error #53"));
}
