#pragma once

#include <cstdint>

#include <QString>
#include <QStringList>

#include "core/indexsettings.h"

namespace varnello {

// What a folder without pictures of the run's formats holds instead: what
// another --formats or --recursive would draw.
struct FolderContents
{
    // Files directly in the folder that a reader of another format takes,
    // and their extensions in upper case, each once, in alphabetical
    // order ("HEIC", "PNG").
    std::int64_t otherFormatFiles = 0;
    QStringList otherFormatExtensions;
    // Folders below it, at any depth (hidden ones and links to folders
    // passed over, as a tree run does), that directly hold pictures of the
    // run's formats; and of any format the program reads.
    std::int64_t foldersWithPictures = 0;
    std::int64_t foldersWithAnyPictures = 0;
    // The walk stops after this many folders: the counts are then at least
    // what they say.
    bool walkCut = false;
};

// How many folders the walk of folderContents() looks into at most.
inline constexpr std::int64_t folderContentsWalkLimit = 10000;

// Looks through `directory` (ending with the separator) and the folders
// below it. Folders that cannot be read count as empty.
FolderContents folderContents(const QString &directory, PictureFormatSet formats);

} // namespace varnello
