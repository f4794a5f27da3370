#pragma once

#include <QString>

#include "files/filedescriptor.h"

namespace varnello {

struct TreeFolder;

// The mirror of `relativePath` under the open output root, made as plain
// folders and opened part by part without following a link, so that
// nothing lands outside it.
FileDescriptor openOutputFolder(const FileDescriptor &outputRoot, const QString &outputRootPath,
                                const QString &relativePath);

// Creates the output root and its parents: they may be anything the user
// chose, links included.
FileDescriptor openOutputRoot(const QString &directory);

// The folder the walk found, opened; refused when another stands at its
// path now.
FileDescriptor openWalkedFolder(const TreeFolder &folder);

} // namespace varnello
