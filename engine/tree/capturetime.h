#pragma once

#include <QString>

namespace varnello {

// When the picture at `path` was taken, as its EXIF DateTimeOriginal says
// (DateTime when that is missing), written "2024-05-30T15:56:01" in the
// camera's own time; empty when the file says nothing of it. Reads only the
// head of the file up to the EXIF block.
QString captureTime(const QString &path);

} // namespace varnello
