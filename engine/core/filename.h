#pragma once

#include <QByteArray>
#include <QString>

namespace varnello {

// File names as the file system holds them: bytes, not necessarily UTF-8.
// A name is carried in a QString whose bytes that are not valid UTF-8 each
// stand as one lone surrogate U+DC80..U+DCFF, so the exact bytes come back
// for opening the file, and every other character reads as usual.

// Bytes to text; invalid UTF-8 (overlong forms and encoded surrogates too)
// is kept byte by byte as lone surrogates.
QString decodeFileName(const QByteArray &bytes);

// The exact bytes decodeFileName was given. Any other lone surrogate, which
// no decoded name holds, becomes U+FFFD.
QByteArray encodeFileName(const QString &name);

// The text to draw or print: each kept byte becomes U+FFFD.
QString displayFileName(const QString &name);

// Whether the last part of `path` is short enough for its folder's file
// system (NAME_MAX there).
bool fileNameFits(const QString &path);

} // namespace varnello
