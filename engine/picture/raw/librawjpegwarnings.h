#pragma once

#include <QString>

namespace varnello {

// LibRaw decodes some sensor data (lossy DNG, Kodak's JPEG RAW) with
// libjpeg under libjpeg's own error manager, which prints each warning on
// standard error with neither program nor file, whatever --quiet says.
// This program's jpeg_std_error (librawjpegwarnings.cpp) gives every such
// manager an output that hands the words to the scope open on its thread:
// the reader then reports them as its warning, naming the file. Outside a
// scope they are dropped: the engine never prints.
class LibRawJpegWarnings
{
public:
    // The first warning met while the scope lasts goes into `warning`, when
    // that is still empty.
    explicit LibRawJpegWarnings(QString &warning);
    ~LibRawJpegWarnings();
    LibRawJpegWarnings(const LibRawJpegWarnings &) = delete;
    LibRawJpegWarnings &operator=(const LibRawJpegWarnings &) = delete;

private:
    QString *m_outer;
};

} // namespace varnello
