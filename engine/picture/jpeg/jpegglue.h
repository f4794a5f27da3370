#pragma once

// What every use of libjpeg shares: the error manager and its jump, the
// release-6a error numbers users see, and the sources a decode reads from.
//
// libjpeg reports an error by calling error_exit, which must not return. It
// formats the message and longjmps back to jpegGuarded(); the caller, which
// owns the buffers, then throws.

#include <atomic>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

class QString;

namespace varnello {

struct JpegErrorManager
{
    jpeg_error_mgr pub; // first, so the library's pointer is ours
    std::jmp_buf jump;
    char text[JMSG_LENGTH_MAX];
    // The first warning's message; pub.num_warnings counts them all.
    char warning[JMSG_LENGTH_MAX];
};

// Makes `errors` the error manager of `object`, before it is created:
// errors jump; warnings (corrupt or truncated data) are counted and the
// first one kept, so that a picture is drawn as far as the decoder gets and
// the user can still be told it was damaged.
void installErrorManager(JpegErrorManager &errors, jpeg_common_struct *object);

// The library's message for the first warning it gave, "Premature end of
// JPEG file" and the like; empty when it gave none.
QString jpegWarning(const JpegErrorManager &errors);

// Runs `steps`, a function of libjpeg calls, under the error manager's jump.
// False when libjpeg reported an error; `object` is destroyed by then
// (destroying it again is harmless).
//
// A longjmp must skip no destructor: `steps` creates no object with a
// destructor, and what it changes lives outside it (captured by reference),
// so nothing here is clobbered by the jump either.
template<typename Steps>
bool jpegGuarded(JpegErrorManager &errors, jpeg_common_struct *object, Steps &&steps)
{
    if (setjmp(errors.jump)) {
        jpeg_destroy(object);
        return false;
    }
    steps();
    return true;
}

// The error libjpeg reported, as IndexError naming `path`: "JPEG error #%d"
// in release 6a's numbers with the library's message as its detail, or "Out
// of system resources" when the decode needed more than its memory budget.
[[noreturn]] void throwJpegError(const JpegErrorManager &errors, const QString &path);

// The number release 6a of the JPEG library gives the installed library's
// message code; codes 6a lacks keep their own number.
int jpeg6aErrorNumber(int installedCode);

// Read size of the file source.
inline constexpr std::size_t jpegSourceBufferBytes = std::size_t(1) << 16;

// Most bytes read in a row outside a scan's data (the header before the
// first scan, the markers between scans and after the last): a real
// picture's markers take far less, and a file of zeros or another tail
// without an end-of-image marker ends being read there.
inline constexpr std::size_t jpegMarkerByteLimit = std::size_t(64) << 20;

// The most memory libjpeg takes to decode the picture whose header `info`
// holds, at the output size and scale it is set to: its buffers, the
// coefficients of every block when the picture comes in several scans, the
// markers it kept. Known before jpeg_start_decompress allocates any of it;
// inside jpegGuarded, after the header.
std::size_t jpegLibraryBytes(jpeg_decompress_struct &info);

// A source over an open file: the file is read as the decoder goes, never
// held whole. Like libjpeg's memory source, data that ends early is followed
// by a fake end-of-image marker (the rest of the picture comes out grey) and
// an empty file is an error. A failed read is an error too, with
// `readFailed` set. After jpegMarkerByteLimit bytes outside a scan's data,
// the file is taken to end there. Raising `cancel` ends the decode at the
// next read, as an error with `cancelled` set.
struct JpegFileSource
{
    jpeg_source_mgr pub; // first, so the library's pointer is ours
    int fd = -1;
    JOCTET *buffer = nullptr; // jpegSourceBufferBytes
    const std::atomic<bool> *cancel = nullptr;
    bool started = false;
    bool readFailed = false;
    bool cancelled = false;
    std::size_t markerBytes = 0; // read in a row outside a scan's data
};

// Inside jpegGuarded: an empty memory source is an error.
void useFileSource(j_decompress_ptr info, JpegFileSource *source);
void useMemorySource(j_decompress_ptr info, const std::uint8_t *data, std::size_t size);

} // namespace varnello
