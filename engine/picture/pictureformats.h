#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include <QString>

#include "picture/picturereader.h"

namespace varnello {

class FileDescriptor;
struct ThumbnailOptions;

// One picture format the program reads: its row in the readers' table. To
// read a new format, write its PictureReader in a file of its own and add a
// row here (pictureformats.cpp).
struct PictureFormatEntry
{
    PictureFormat format;
    // As --formats, the options file, the manifest and a label's {format}
    // say it ("jpeg", "png", ...).
    const char *name;
    // Whether a file name is listed as a picture of this format.
    bool (*matchesName)(const QString &fileName);
    // Whether a file's first bytes (pictureHeadBytes, fewer when the file is
    // shorter) are of this format.
    bool (*sniff)(std::span<const std::uint8_t> head);
    // A reader for the open file, its header read. Throws IndexError naming
    // `path` when the header cannot be read.
    std::unique_ptr<PictureReader> (*open)(FileDescriptor file, const QString &path,
                                           const ThumbnailOptions &options);
};

// How many of a file's first bytes the sniffers are shown.
inline constexpr std::size_t pictureHeadBytes = 16;

std::span<const PictureFormatEntry> pictureFormats();

// The format a name says, in any letter case: its own name ("jpeg"), or
// the extension its files go by ("jpg", "tif", "heic", "avif", "dng",
// "nef", ...); none for another name.
std::optional<PictureFormat> pictureFormatNamed(const QString &name);

// The formats a list names: "all", or format names separated by commas
// ("jpeg,png,raw", "jpg,heic,cr2"); none when a name is unknown or the list
// empty.
std::optional<PictureFormatSet> parsePictureFormats(const QString &list);

// Whether the reader of a format in `formats` takes a file of this name:
// what a folder scan lists.
bool isPictureFileName(const QString &fileName, PictureFormatSet formats = {});

// The format's name, as --formats and a label's {format} say it ("jpeg",
// "png", ...).
const char *pictureFormatName(PictureFormat format);

// Opens the picture at `path` and reads its header, with the reader of the
// format its name says when its first bytes agree, else the one its first
// bytes show, else the one its name says, else the table's first, which then reports what is wrong with the content; only
// the formats of options.formats (and JPEG, the table's first) are
// considered. `options` say what will be asked of it. Throws IndexError naming `path`
// ("Cannot open file %s", or the reader's error).
std::unique_ptr<PictureReader> openPicture(const QString &path, const ThumbnailOptions &options);

// The same with the file already open (openPictureFile).
std::unique_ptr<PictureReader> openPicture(FileDescriptor file, const QString &path,
                                           const ThumbnailOptions &options);

} // namespace varnello
