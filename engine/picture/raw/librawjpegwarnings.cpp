#include "picture/raw/librawjpegwarnings.h"

#include <cstdio>
#include <cstdlib>

#include <dlfcn.h>

#include <jpeglib.h>

namespace varnello {

namespace {

thread_local QString *currentWarning = nullptr;

} // namespace

LibRawJpegWarnings::LibRawJpegWarnings(QString &warning)
    : m_outer(currentWarning)
{
    currentWarning = &warning;
}

LibRawJpegWarnings::~LibRawJpegWarnings()
{
    currentWarning = m_outer;
}

} // namespace varnello

namespace {

using StdError = jpeg_error_mgr *(*)(jpeg_error_mgr *);

// libjpeg's own, found past this program's in the lookup order.
StdError libjpegStdError()
{
    static const StdError real = reinterpret_cast<StdError>(dlsym(RTLD_NEXT, "jpeg_std_error"));
    if (!real) {
        std::fputs("jpeg_std_error: libjpeg's own cannot be found\n", stderr);
        std::abort();
    }
    return real;
}

} // namespace

extern "C" {

static void outputToScope(j_common_ptr info)
{
    char text[JMSG_LENGTH_MAX] = {};
    (*info->err->format_message)(info, text);
    QString *warning = varnello::currentWarning;
    // Outside a reader's scope no picture could be named: the words go
    // nowhere rather than to standard error behind the front end's back.
    if (warning && warning->isEmpty())
        *warning = QString::fromLocal8Bit(text);
}

// Shadows libjpeg's for the whole program (LibRaw's calls bind to the
// program's definition first). Managers that set their own output, as
// ours and libtiff's do, are as before.
jpeg_error_mgr *jpeg_std_error(jpeg_error_mgr *errors)
{
    jpeg_error_mgr *made = libjpegStdError()(errors);
    made->output_message = outputToScope;
    return made;
}

} // extern "C"
